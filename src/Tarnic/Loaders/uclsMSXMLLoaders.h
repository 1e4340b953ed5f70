// The loaders of the XML document module, in the namespace of scripts followed by "-xml": documents,
// elements and attributes, node text, children and selection, XSL processors, and the two pipe
// statements, whose content is a block of statements; then "Node.IterateChilds" with its handlers.
#pragma once

#include "Tarnic/Loaders/uclsProcessItemXMLLoader.h"

namespace Vesk {

class TMSXMLProcessItemsXMLLoader : public TAbstractProcessItemXMLLoader {
  VESK_CLASS(TMSXMLProcessItemsXMLLoader, TAbstractProcessItemXMLLoader)
  TMSXMLProcessItemsXMLLoader() = default;
  void InitializeStates(TXMLStateHandler& XMLStateHandler, TSubStateRecord& ProcessingSubState) override;

  // The attribute handles of each element, in the order declared.
  struct TXSLProcessorCreateAttributes {
    PXmlAttribute Condition, StyleSheet, Output, Input, Identifier;
  };
  struct TXSLProcessorTransformAttributes {
    PXmlAttribute Condition, Processor, Result;
  };
  struct TDocumentCreateAttributes {
    PXmlAttribute Condition, Identifier;
  };
  struct TDocumentCreateElementAttributes {
    PXmlAttribute Condition, Element, Document, ParentElement, Name, Namespace, NameExpression,
        NamespaceExpression;
  };
  struct TElementSetAttributeAttributes {
    PXmlAttribute Condition, Element, Value, Name, Namespace, NameExpression, NamespaceExpression;
  };
  struct TDocumentSaveToFileAttributes {
    PXmlAttribute Condition, Document, Filename, Encoding;
  };
  struct TDocumentLoadFromFileAttributes {
    PXmlAttribute Condition, Document, Filename;
  };
  struct TDocumentSaveToStringAttributes {
    PXmlAttribute Condition, Document, Identifier;
  };
  struct TDocumentSetPropertyAttributes {
    PXmlAttribute Condition, Document, Name, Value;
  };
  struct TNodeSetTextAttributes {
    PXmlAttribute Condition, Node, Value;
  };
  using TNodeGetTextAttributes = TNodeSetTextAttributes;
  struct TDocumentImportNodeAttributes {
    PXmlAttribute Condition, Document, Node, ReturnNode, Deep;
  };
  struct TNodeSelectSingleNodeAttributes {
    PXmlAttribute Condition, Node, ReturnNode, queryString;
  };
  struct TNodeAppendChildAttributes {
    PXmlAttribute Condition, Node, ChildNode;
  };
  struct TDocumentStreamFromNamedPipeAttributes {
    PXmlAttribute Condition, Document, PipeName;
  };
  struct TDocumentStreamFromPipeAttributes {
    PXmlAttribute Condition, Document, PipeName, PipeHandle;
  };

 private:
  void StartXSLProcessorCreate(TElementContext& Context);
  void StartXSLProcessorTransform(TElementContext& Context);
  void StartDocumentCreate(TElementContext& Context);
  void StartDocumentCreateElement(TElementContext& Context);
  void StartElementSetAttribute(TElementContext& Context);
  void StartDocumentSaveToFile(TElementContext& Context);
  void StartDocumentLoadFromFile(TElementContext& Context);
  void StartDocumentSaveToString(TElementContext& Context);
  void StartDocumentSetProperty(TElementContext& Context);
  void StartNodeSetText(TElementContext& Context);
  void StartNodeGetText(TElementContext& Context);
  void StartDocumentImportNode(TElementContext& Context);
  void StartNodeSelectSingleNode(TElementContext& Context);
  void StartNodeAppendChild(TElementContext& Context);
  void StartDocumentStreamFromNamedPipe(TElementContext& Context);
  void EndDocumentStreamFromNamedPipe(TElementContext& Context);
  void StartDocumentStreamFromPipe(TElementContext& Context);
  void EndDocumentStreamFromPipe(TElementContext& Context);

  TXSLProcessorCreateAttributes FXSLProcessorCreateAttributes{};
  TXSLProcessorTransformAttributes FXSLProcessorTransformAttributes{};
  TDocumentCreateAttributes FDocumentCreateAttributes{};
  TDocumentCreateElementAttributes FDocumentCreateElementAttributes{};
  TElementSetAttributeAttributes FElementSetAttributeAttributes{};
  TDocumentSaveToFileAttributes FDocumentSaveToFileAttributes{};
  TDocumentLoadFromFileAttributes FDocumentLoadFromFileAttributes{};
  TDocumentSaveToStringAttributes FDocumentSaveToStringAttributes{};
  TDocumentSetPropertyAttributes FDocumentSetPropertyAttributes{};
  TNodeSetTextAttributes FNodeSetTextAttributes{};
  TNodeGetTextAttributes FNodeGetTextAttributes{};
  TDocumentImportNodeAttributes FDocumentImportNodeAttributes{};
  TNodeSelectSingleNodeAttributes FNodeSelectSingleNodeAttributes{};
  TNodeAppendChildAttributes FNodeAppendChildAttributes{};
  TDocumentStreamFromNamedPipeAttributes FDocumentStreamFromNamedPipeAttributes{};
  TDocumentStreamFromPipeAttributes FDocumentStreamFromPipeAttributes{};
};

class TNodeIterateChildsProcessItem;

// "Node.IterateChilds" with its handlers: any number of "OnElement" (each with "Attribute" mappings and
// a "Block" of statements), then at most one of each other kind's handler, in a fixed order. The
// statement being loaded is saved in a backup scope while its handlers load, so an iteration may stand
// inside a handler of another. Each handler loads in a private scope that holds its variables.
class TNodeIterateChildsProcessItemXMLLoader : public TAbstractProcessItemXMLLoader {
  VESK_CLASS(TNodeIterateChildsProcessItemXMLLoader, TAbstractProcessItemXMLLoader)
  TNodeIterateChildsProcessItemXMLLoader() = default;
  void InitializeStates(TXMLStateHandler& XMLStateHandler, TSubStateRecord& ProcessingSubState) override;

  struct TNodeIterateChildsAttributes {
    PXmlAttribute Node, Condition;
  };
  struct TOnElementAttributes {
    PXmlAttribute BaseName, NamespaceURI, Node, StrictAttributes;
  };
  struct TAttributeAttributes {
    PXmlAttribute BaseName, NamespaceURI, Node, Required;
  };
  // The nine kind handlers share one list of the one attribute "Node".
  struct TOnKindAttributes {
    PXmlAttribute Node;
  };

 private:
  void StartNodeIterateChilds(TElementContext& Context);
  void EndNodeIterateChilds(TElementContext& Context);
  void StartOnElement(TElementContext& Context);
  void StartAttribute(TElementContext& Context);
  template <int Kind>
  void StartOnKind(TElementContext& Context);
  void EndHandler(TElementContext& Context);
  PRegistrationBaseRecord NodeType();

  TNodeIterateChildsAttributes FNodeIterateChildsAttributes{};
  TOnElementAttributes FOnElementAttributes{};
  TAttributeAttributes FAttributeAttributes{};
  TOnKindAttributes FOnKindAttributes{};
  TNodeIterateChildsProcessItem* FProcessItem = nullptr;
};

}  // namespace Vesk
