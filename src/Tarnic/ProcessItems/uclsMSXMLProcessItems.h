// The statements of the XML document module: documents (create, load, save to a file or a string,
// properties, import), elements and attributes, node text, children and XPath selection, and XSL
// processors.
//
// Every statement reads its values when it runs and asks each for the interface it works on (a
// document, an element, a node, a processor); a value that is missing, or an object that does not offer
// that interface, raises the acquire error of its attribute, so no call ever reaches an object of the
// wrong kind. Failures of the XML component raise its COM error with the component's text. A statement
// that raises leaves the variables it would write unchanged.
#pragma once

#include <array>
#include <memory>
#include <vector>

#include "Tarnic/ProcessItems/uclsCoreProcessItems.h"

namespace Vesk {

class TUnicodeStringIndexer;

class TDocumentCreateProcessItem : public TBaseConditionalProcessItem {
  VESK_CLASS(TDocumentCreateProcessItem, TBaseConditionalProcessItem)
  explicit TDocumentCreateProcessItem(PPResultCache DocumentResultCache)
      : FDocumentResultCache(DocumentResultCache) {}

 protected:
  void InternalExecute() override;

 private:
  PPResultCache FDocumentResultCache;
};

// Writes the document indented through the XML writer in the encoding given ("utf-8" by default) into
// a new file beside the target, which replaces the target only once the whole text is written: a failed
// save raises and leaves an existing file whole.
class TDocumentSaveToFileProcessItem : public TBaseConditionalProcessItem {
  VESK_CLASS(TDocumentSaveToFileProcessItem, TBaseConditionalProcessItem)
  TDocumentSaveToFileProcessItem(TComPtr<IValueProvider> DocumentVP, TComPtr<IValueProvider> FileNameVP,
                                 TComPtr<IValueProvider> EncodingVP)
      : FDocumentVP(std::move(DocumentVP)),
        FFileNameVP(std::move(FileNameVP)),
        FEncodingVP(std::move(EncodingVP)) {}

 protected:
  void InternalExecute() override;

 private:
  TComPtr<IValueProvider> FDocumentVP, FFileNameVP, FEncodingVP;
};

class TDocumentLoadFromFileProcessItem : public TBaseConditionalProcessItem {
  VESK_CLASS(TDocumentLoadFromFileProcessItem, TBaseConditionalProcessItem)
  TDocumentLoadFromFileProcessItem(TComPtr<IValueProvider> DocumentVP, TComPtr<IValueProvider> FileNameVP)
      : FDocumentVP(std::move(DocumentVP)), FFileNameVP(std::move(FileNameVP)) {}

 protected:
  void InternalExecute() override;

 private:
  TComPtr<IValueProvider> FDocumentVP, FFileNameVP;
};

class TDocumentSetPropertyProcessItem : public TBaseConditionalProcessItem {
  VESK_CLASS(TDocumentSetPropertyProcessItem, TBaseConditionalProcessItem)
  TDocumentSetPropertyProcessItem(TComPtr<IValueProvider> DocumentVP, TComPtr<IValueProvider> NameVP,
                                  TComPtr<IValueProvider> ValueVP)
      : FDocumentVP(std::move(DocumentVP)), FNameVP(std::move(NameVP)), FValueVP(std::move(ValueVP)) {}

 protected:
  void InternalExecute() override;

 private:
  TComPtr<IValueProvider> FDocumentVP, FNameVP, FValueVP;
};

// A query that matches nothing leaves "ReturnNode" without a value.
class TNodeSelectSingleNodeProcessItem : public TBaseConditionalProcessItem {
  VESK_CLASS(TNodeSelectSingleNodeProcessItem, TBaseConditionalProcessItem)
  TNodeSelectSingleNodeProcessItem(TComPtr<IValueProvider> NodeVP, TComPtr<IValueProvider> QueryStringVP,
                                   PPResultCache ReturnNodeVC)
      : FNodeVP(std::move(NodeVP)), FReturnNodeVC(ReturnNodeVC), FQueryStringVP(std::move(QueryStringVP)) {}

 protected:
  void InternalExecute() override;

 private:
  TComPtr<IValueProvider> FNodeVP;
  PPResultCache FReturnNodeVC;
  TComPtr<IValueProvider> FQueryStringVP;
};

class TNodeAppendChildProcessItem : public TBaseConditionalProcessItem {
  VESK_CLASS(TNodeAppendChildProcessItem, TBaseConditionalProcessItem)
  TNodeAppendChildProcessItem(TComPtr<IValueProvider> NodeVP, TComPtr<IValueProvider> ChildNodeVP)
      : FNodeVP(std::move(NodeVP)), FChildNodeVP(std::move(ChildNodeVP)) {}

 protected:
  void InternalExecute() override;

 private:
  TComPtr<IValueProvider> FNodeVP, FChildNodeVP;
};

class TNodeSetTextProcessItem : public TBaseConditionalProcessItem {
  VESK_CLASS(TNodeSetTextProcessItem, TBaseConditionalProcessItem)
  TNodeSetTextProcessItem(TComPtr<IValueProvider> NodeVP, TComPtr<IValueProvider> ValueVP)
      : FNodeVP(std::move(NodeVP)), FValueVP(std::move(ValueVP)) {}

 protected:
  void InternalExecute() override;

 private:
  TComPtr<IValueProvider> FNodeVP, FValueVP;
};

class TNodeGetTextProcessItem : public TBaseConditionalProcessItem {
  VESK_CLASS(TNodeGetTextProcessItem, TBaseConditionalProcessItem)
  TNodeGetTextProcessItem(TComPtr<IValueProvider> NodeVP, PPResultCache ValueVC)
      : FNodeVP(std::move(NodeVP)), FValueVC(ValueVC) {}

 protected:
  void InternalExecute() override;

 private:
  TComPtr<IValueProvider> FNodeVP;
  PPResultCache FValueVC;
};

class TDocumentImportNodeProcessItem : public TBaseConditionalProcessItem {
  VESK_CLASS(TDocumentImportNodeProcessItem, TBaseConditionalProcessItem)
  TDocumentImportNodeProcessItem(TComPtr<IValueProvider> DocumentVP, TComPtr<IValueProvider> NodeVP,
                                 TComPtr<IValueProvider> DeepVP, PPResultCache ReturnNodeVC)
      : FDocumentVP(std::move(DocumentVP)),
        FNodeVP(std::move(NodeVP)),
        FDeepVP(std::move(DeepVP)),
        FReturnNodeVC(ReturnNodeVC) {}

 protected:
  void InternalExecute() override;

 private:
  TComPtr<IValueProvider> FDocumentVP, FNodeVP, FDeepVP;
  PPResultCache FReturnNodeVC;
};

class TDocumentBaseCreateElementProcessItem : public TBaseConditionalProcessItem {
  VESK_CLASS(TDocumentBaseCreateElementProcessItem, TBaseConditionalProcessItem)
  TDocumentBaseCreateElementProcessItem(TComPtr<IValueProvider> DocumentVP,
                                        TComPtr<IValueProvider> ParentElementVP, PPResultCache ElementRC)
      : FDocumentVP(std::move(DocumentVP)),
        FParentElementVP(std::move(ParentElementVP)),
        FElementRC(ElementRC) {}

 protected:
  // Creates the element Name in Namespace, appends it to the parent when there is one and stores it.
  void CreateElement(const UnicodeString& Name, const UnicodeString& Namespace);
  TComPtr<IValueProvider> FDocumentVP, FParentElementVP;
  PPResultCache FElementRC;
};

class TDocumentStaticCreateElementProcessItem : public TDocumentBaseCreateElementProcessItem {
  VESK_CLASS(TDocumentStaticCreateElementProcessItem, TDocumentBaseCreateElementProcessItem)
  TDocumentStaticCreateElementProcessItem(TComPtr<IValueProvider> DocumentVP,
                                          TComPtr<IValueProvider> ParentElementVP, UnicodeString Name,
                                          UnicodeString Namespace, PPResultCache ElementRC)
      : TDocumentBaseCreateElementProcessItem(std::move(DocumentVP), std::move(ParentElementVP), ElementRC),
        FName(std::move(Name)),
        FNamespace(std::move(Namespace)) {}

 protected:
  void InternalExecute() override;

 private:
  UnicodeString FName, FNamespace;
};

class TDocumentVariableCreateElementProcessItem : public TDocumentBaseCreateElementProcessItem {
  VESK_CLASS(TDocumentVariableCreateElementProcessItem, TDocumentBaseCreateElementProcessItem)
  TDocumentVariableCreateElementProcessItem(TComPtr<IValueProvider> DocumentVP,
                                            TComPtr<IValueProvider> ParentElementVP,
                                            TComPtr<IValueProvider> NameVP,
                                            TComPtr<IValueProvider> NamespaceVP, PPResultCache ElementRC)
      : TDocumentBaseCreateElementProcessItem(std::move(DocumentVP), std::move(ParentElementVP), ElementRC),
        FNameVP(std::move(NameVP)),
        FNamespaceVP(std::move(NamespaceVP)) {}

 protected:
  void InternalExecute() override;

 private:
  TComPtr<IValueProvider> FNameVP, FNamespaceVP;
};

class TElementBaseSetAttributeProcessItem : public TBaseConditionalProcessItem {
  VESK_CLASS(TElementBaseSetAttributeProcessItem, TBaseConditionalProcessItem)
  TElementBaseSetAttributeProcessItem(TComPtr<IValueProvider> ElementVP, TComPtr<IValueProvider> ValueVP)
      : FElementVP(std::move(ElementVP)), FValueVP(std::move(ValueVP)) {}

 protected:
  void SetAttribute(const UnicodeString& Name, const UnicodeString& Namespace);
  TComPtr<IValueProvider> FElementVP, FValueVP;
};

class TElementStaticSetAttributeProcessItem : public TElementBaseSetAttributeProcessItem {
  VESK_CLASS(TElementStaticSetAttributeProcessItem, TElementBaseSetAttributeProcessItem)
  TElementStaticSetAttributeProcessItem(TComPtr<IValueProvider> ElementVP, TComPtr<IValueProvider> ValueVP,
                                        UnicodeString Name, UnicodeString Namespace)
      : TElementBaseSetAttributeProcessItem(std::move(ElementVP), std::move(ValueVP)),
        FName(std::move(Name)),
        FNamespace(std::move(Namespace)) {}

 protected:
  void InternalExecute() override;

 private:
  UnicodeString FName, FNamespace;
};

class TElementVariableSetAttributeProcessItem : public TElementBaseSetAttributeProcessItem {
  VESK_CLASS(TElementVariableSetAttributeProcessItem, TElementBaseSetAttributeProcessItem)
  TElementVariableSetAttributeProcessItem(TComPtr<IValueProvider> ElementVP, TComPtr<IValueProvider> ValueVP,
                                          TComPtr<IValueProvider> NameVP, TComPtr<IValueProvider> NamespaceVP)
      : TElementBaseSetAttributeProcessItem(std::move(ElementVP), std::move(ValueVP)),
        FNameVP(std::move(NameVP)),
        FNamespaceVP(std::move(NamespaceVP)) {}

 protected:
  void InternalExecute() override;

 private:
  TComPtr<IValueProvider> FNameVP, FNamespaceVP;
};

class TDocumentSaveToStringProcessItem : public TBaseConditionalProcessItem {
  VESK_CLASS(TDocumentSaveToStringProcessItem, TBaseConditionalProcessItem)
  TDocumentSaveToStringProcessItem(TComPtr<IValueProvider> DocumentValueProvider,
                                   PPResultCache SaveToResultCache)
      : FDocumentValueProvider(std::move(DocumentValueProvider)), FSaveToResultCache(SaveToResultCache) {}

 protected:
  void InternalExecute() override;

 private:
  TComPtr<IValueProvider> FDocumentValueProvider;
  PPResultCache FSaveToResultCache;
};

class TXSLProcessorCreateProcessItem : public TBaseConditionalProcessItem {
  VESK_CLASS(TXSLProcessorCreateProcessItem, TBaseConditionalProcessItem)
  TXSLProcessorCreateProcessItem(TComPtr<IValueProvider> StyleSheetVP, TComPtr<IValueProvider> InputVP,
                                 TComPtr<IValueProvider> OutputVP, PPResultCache ProcessorVR)
      : FProcessorVR(ProcessorVR),
        FStyleSheetVP(std::move(StyleSheetVP)),
        FOutputVP(std::move(OutputVP)),
        FInputVP(std::move(InputVP)) {}

 protected:
  void InternalExecute() override;

 private:
  PPResultCache FProcessorVR;
  TComPtr<IValueProvider> FStyleSheetVP, FOutputVP, FInputVP;
};

class TXSLProcessorTransformProcessItem : public TBaseConditionalProcessItem {
  VESK_CLASS(TXSLProcessorTransformProcessItem, TBaseConditionalProcessItem)
  TXSLProcessorTransformProcessItem(TComPtr<IValueProvider> ProcessorVP, PPResultCache ResultVR)
      : FResultVR(ResultVR), FProcessorVP(std::move(ProcessorVP)) {}

 protected:
  void InternalExecute() override;

 private:
  PPResultCache FResultVR;
  TComPtr<IValueProvider> FProcessorVP;
};

// ---- reading a document from a pipe --------------------------------------------------------------------

// The two pipe statements load a document from what another party writes while their inner block runs.
// A reader thread parses the bytes as they arrive into a private document, which becomes the script's
// document when the reader has ended, so the inner block never races the reader. Whatever the pipe
// delivered is judged when the statement ends: a document that is malformed or cut off, a read error,
// or (for the anonymous pipe) a writer still writing 1,000 ms after the block raises EXmlProcessItem;
// no writer, or one that writes nothing, leaves the document empty without an error.
class TDocumentStreamFromPipeBase : public TBaseConditionalProcessItem {
  VESK_CLASS(TDocumentStreamFromPipeBase, TBaseConditionalProcessItem)
  TDocumentStreamFromPipeBase(IProcessFlowControl* ProcessFlowControl, TComPtr<IValueProvider> DocumentVP,
                              TComPtr<IValueProvider> PipeNameVP);
  IProcessItemList* InnerProcessItems() const noexcept { return FInnerProcessItems.Get(); }

 protected:
  TComPtr<IValueProvider> FDocumentVP;
  TComPtr<IValueProvider> FPipeNameVP;
  POwnedProcessItemList FInnerProcessItems;
};

// "Document.StreamFromNamedPipe": the pipe is a Unix-domain socket (mode 0600) in a directory of the
// user's own (mode 0700), named after what follows "\\.\pipe\" in the pipe name; the reader accepts only
// a peer of the same user. A connection that no writer made before the block ends is given up.
class TDocumentStreamFromNamedPipeProcessItem : public TDocumentStreamFromPipeBase {
  VESK_CLASS(TDocumentStreamFromNamedPipeProcessItem, TDocumentStreamFromPipeBase)
  using TDocumentStreamFromPipeBase::TDocumentStreamFromPipeBase;

 protected:
  void InternalExecute() override;
};

// "Document.StreamFromPipe": an anonymous pipe whose write end the inner block gets in "PipeHandle" (a
// handle of the handle table, typically given to a child process as its output). The name is read but
// names nothing: the pipe has none.
class TDocumentStreamFromPipeProcessItem : public TDocumentStreamFromPipeBase {
  VESK_CLASS(TDocumentStreamFromPipeProcessItem, TDocumentStreamFromPipeBase)
  TDocumentStreamFromPipeProcessItem(IProcessFlowControl* ProcessFlowControl,
                                     TComPtr<IValueProvider> DocumentVP, TComPtr<IValueProvider> PipeNameVP,
                                     PPResultCache PipeHandle)
      : TDocumentStreamFromPipeBase(ProcessFlowControl, std::move(DocumentVP), std::move(PipeNameVP)),
        FPipeHandle(PipeHandle) {}

 protected:
  void InternalExecute() override;

 private:
  PPResultCache FPipeHandle;
};

// The socket path of a named pipe ("\\.\pipe\name" or "//./pipe/name"); raises EOSError 123 for a name of
// another form. The directory is made (0700) when missing and must be the user's own.
std::string NamedPipeSocketPath(const UnicodeString& PipeName);

// ---- iterating child nodes ------------------------------------------------------------------------------

// "Node.IterateChilds": walks the direct children of a node once, in document order, and runs the
// handler of each child's kind: for elements the handler of its base name and namespace URI (matched by
// the indexes of two name indexers, so that dispatch compares no strings), else the one for other
// elements; for the other kinds one handler each. A handler's attribute mappings bind the element's
// attributes to variables, and a strict handler refuses attributes it does not map (namespace
// declarations and the xml namespace's attributes excepted).
//
// Handlers and mappings are kept in arrays sorted by their 64-bit key (namespace index in the high half,
// base-name index in the low half): a binary search finds the handler of an element, one sort of the
// element's attributes and one merge with the handler's mappings bind them. The arrays are filled while
// loading and read-only at run time. The next sibling is read before a handler runs, so a handler may
// move or remove its own child.
class TNodeIterateChildsProcessItem : public TBaseConditionalProcessItem, public IProcessFlowControl {
  VESK_CLASS(TNodeIterateChildsProcessItem, TBaseConditionalProcessItem)
  // The kinds other than elements with a handler, in the order of their elements.
  enum TNodeKind : uint8_t {
    nkOtherElement,
    nkText,
    nkCDATA,
    nkEntityReference,
    nkEntity,
    nkProcessingInstruction,
    nkComment,
    nkDocumentType,
    nkNotation
  };
  static constexpr int cNodeKindCount = nkNotation + 1;

  TNodeIterateChildsProcessItem(IProcessFlowControl* ProcessFlowControl, TComPtr<IValueProvider> NodeVP);
  ~TNodeIterateChildsProcessItem() override;

  // Declares a handler; ETarnic "Element "%s" is already registered" for a second one of the same names.
  IProcessItemList* GetOnElementProcessItems(const UnicodeString& baseName, const UnicodeString& namespaceURI,
                                             bool StrictAttributes, PPResultCache NodeRC);
  // Declares a mapping of the handler declared last; ETarnic "Attribute "%s" is already registered".
  void AddElementAttribute(const UnicodeString& baseName, const UnicodeString& namespaceURI, bool Required,
                           PPResultCache NodeRC);
  // Declares the handler of a kind; ETarnic "Invalid operation" for a second one.
  IProcessItemList* GetKindProcessItems(TNodeKind Kind, PPResultCache NodeRC);

  // IProcessFlowControl: Break and Continue stay with the iteration, Retry is not allowed, Exit and
  // re-raise go to the enclosing flow control.
  void CheckFlowControl(TFlowControl Command, bool& Allowed) override;
  void ExecuteFlowControl(TFlowControl Command) override;

 protected:
  void InternalExecute() override;

 private:
  struct TMapping {
    uint64_t Key;
    PPResultCache Node;
    bool Required;
  };
  struct THandler {
    uint64_t Key;
    PPResultCache Node;
    bool StrictAttributes;
    POwnedProcessItemList Items;
    std::vector<TMapping> Mappings;  // ascending keys
  };
  struct TKindHandler {
    POwnedProcessItemList Items;
    PPResultCache Node = nullptr;
  };
  uint64_t KeyOf(const UnicodeString& baseName, const UnicodeString& namespaceURI);
  const THandler* FindHandler(uint64_t Key) const noexcept;
  // Runs a handler's list with Node in its variable and returns its result; the variable is emptied
  // afterwards, whatever happens.
  TExecuteKind RunList(IProcessItemList* Items, PPResultCache Variable, IInterface* Node);
  TExecuteKind RunElementHandler(const THandler& Handler, IInterface* Element);

  IProcessFlowControl* FProcessFlowControl;
  TComPtr<IValueProvider> FNodeVP;
  std::unique_ptr<TUnicodeStringIndexer> FBaseNameIndexer, FNamespaceIndexer;
  std::vector<THandler> FHandlers;  // ascending keys
  uint64_t FActiveOnElement = 0;    // key of the handler declared last
  bool FHasActiveOnElement = false;
  std::array<TKindHandler, cNodeKindCount> FKinds;
};

}  // namespace Vesk
