// The loader of the XML document module, in the namespace of scripts followed by "-xml": documents,
// elements and attributes, node text, children and selection, and XSL processors. No element of it has
// content.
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
};

}  // namespace Vesk
