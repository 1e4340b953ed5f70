#include "Tarnic/ProcessItems/uclsMSXMLProcessItems.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

#include "CodeUnits/TypeLibs/utlbMsXml.h"
#include "Platform/Classes/Streams.h"
#include "Platform/Core/SysUtils.h"
#include "Tarnic/ucstTarnicMessages.h"
#include "Utils/uclsSysUtils.h"

namespace Vesk {

using namespace TarnicMessages;

namespace {

template <class T>
T Read(IValueProvider* VP, const TObject* Item, const char16_t* Name) {
  T Value{};
  if (!VP || VP->GetValue(Value) != sOk) RaiseAcquireError(Item, Name);
  return Value;
}

// The object of VP as interface I; a missing value or an object without I is the acquire error of Name.
template <class I>
TComPtr<I> ReadInterface(IValueProvider* VP, const TObject* Item, const char16_t* Name) {
  auto Result = Supports<I>(Read<TComPtr<IInterface>>(VP, Item, Name));
  if (!Result) RaiseAcquireError(Item, Name);
  return Result;
}

// A value of any type, as the automation Variant it converts to.
OleVariant ReadVariant(IValueProvider* VP, const TObject* Item, const char16_t* Name) {
  TBoxedValue Boxed;
  if (!VP || VP->GetValue(Boxed) != sOk) RaiseAcquireError(Item, Name);
  OleVariant Value;
  const TProviderResult Converted = BoxedValueToOleVariant(Boxed, Value);
  ClearBoxedValue(Boxed);
  if (Converted != sOk) RaiseAcquireError(Item, Name);
  return Value;
}

void Store(PPResultCache Variable, TBoxedValue Value) noexcept {
  TResultCache& C = **Variable;
  ClearResultCache(C);
  C.RecValue = Value;
  C.RecValueStatus = sOk;
}

void StoreInterface(PPResultCache Variable, IInterface* Value) noexcept {
  TBoxedValue V;
  V.SetInterface(Value);
  Store(Variable, V);
}

void StoreString(PPResultCache Variable, const UnicodeString& Value) noexcept {
  TBoxedValue V;
  V.SetUnicodeString(Value);
  Store(Variable, V);
}

// A node is stored when there is one; otherwise the variable is left without a value.
void StoreNodeOrEmpty(PPResultCache Variable, const TComPtr<IXMLDOMNode>& Node) noexcept {
  if (Node) StoreInterface(Variable, Node.Get());
  else ClearResultCache(**Variable);
}

// Closes a descriptor and removes a file that did not become the target, on every path.
struct TPendingFile {
  std::string Name;
  int Fd = -1;
  ~TPendingFile() {
    if (Fd >= 0) ::close(Fd);
    if (!Name.empty()) ::unlink(Name.c_str());
  }
};

}  // namespace

void TDocumentCreateProcessItem::InternalExecute() {
  auto Document = CoDOMDocument60::Create();
  StoreInterface(FDocumentResultCache, Document.Get());
}

void TDocumentLoadFromFileProcessItem::InternalExecute() {
  auto Document = ReadInterface<IXMLDOMDocument>(FDocumentVP.Get(), this, u"XMLDoc");
  const auto FileName = Read<UnicodeString>(FFileNameVP.Get(), this, u"Filename");
  if (!Document->load(Variant(U(NativeFileName(FileName)))))
    throw EXmlProcessItem(Format(SErrorLoadingXmlFile, {FileName}));
}

void TDocumentSaveToFileProcessItem::InternalExecute() {
  auto Document = ReadInterface<IXMLDOMDocument>(FDocumentVP.Get(), this, u"XMLDoc");
  const auto FileName = Read<UnicodeString>(FFileNameVP.Get(), this, u"Filename");
  const UnicodeString Encoding =
      FEncodingVP ? Read<UnicodeString>(FEncodingVP.Get(), this, u"Encoding") : u"utf-8";
  auto Writer = CoMXXMLWriter60::Create();
  auto Memory = New<TMemoryStream>();
  TMemoryStream* Text = Memory.get();
  auto Stream = MakeInterfaced<TStreamAdapter, IStream>(Memory.release(), soOwned);
  Writer->put_output(Variant(Stream));
  Writer->put_indent(true);
  Writer->put_encoding(Encoding);
  auto Reader = CoSAXXMLReader60::Create();
  Reader->putContentHandler(Supports<MsXml::ISAXContentHandler>(Writer).Get());
  // Serialising can fail (a character the encoding cannot carry in a name, a stream error): then no file
  // is touched.
  if (Failed(Reader->parse(Variant(TComPtr<IXMLDOMNode>(Document)))))
    throw EXmlProcessItem(Format(SErrorSavingXmlFile, {FileName}));

  // A new file beside the target, made exclusively, then renamed over it.
  const std::string Target = NativeFileName(FileName);
  TPendingFile Pending;
  Pending.Name = Target + ".XXXXXX";
  Pending.Fd = ::mkstemp(Pending.Name.data());
  if (Pending.Fd < 0) {
    Pending.Name.clear();
    RaiseLastOSError(errno, Target.c_str());
  }
  const mode_t Mask = ::umask(0);
  ::umask(Mask);
  ::fchmod(Pending.Fd, 0666 & ~Mask);
  const auto* Bytes = static_cast<const char*>(Text->Memory());
  int64_t Left = Text->Size();
  while (Left > 0) {
    const ssize_t N = ::write(Pending.Fd, Bytes, static_cast<size_t>(Left));
    if (N < 0 && errno == EINTR) continue;
    if (N <= 0) RaiseLastOSError(N < 0 ? errno : ENOSPC, Target.c_str());
    Bytes += N;
    Left -= N;
  }
  const int Closed = ::close(Pending.Fd);
  Pending.Fd = -1;
  if (Closed != 0) RaiseLastOSError(errno, Target.c_str());
  if (::rename(Pending.Name.c_str(), Target.c_str()) != 0) RaiseLastOSError(errno, Target.c_str());
  Pending.Name.clear();
}

void TDocumentSaveToStringProcessItem::InternalExecute() {
  auto Document = ReadInterface<IXMLDOMDocument>(FDocumentValueProvider.Get(), this, u"XMLDoc");
  StoreString(FSaveToResultCache, Document->xml());
}

void TDocumentSetPropertyProcessItem::InternalExecute() {
  auto Document = ReadInterface<IXMLDOMDocument2>(FDocumentVP.Get(), this, u"XMLDoc");
  const auto Name = Read<UnicodeString>(FNameVP.Get(), this, u"Name");
  Document->setProperty(Name, ReadVariant(FValueVP.Get(), this, u"Value"));
}

void TDocumentBaseCreateElementProcessItem::CreateElement(const UnicodeString& Name,
                                                          const UnicodeString& Namespace) {
  auto Document = ReadInterface<IXMLDOMDocument>(FDocumentVP.Get(), this, u"XMLDoc");
  auto Element = Document->createNode(Variant(int32_t{MsXml::NODE_ELEMENT}), Name, Namespace);
  if (FParentElementVP)
    ReadInterface<IXMLDOMNode>(FParentElementVP.Get(), this, u"ParentElement")->appendChild(Element.Get());
  if (FElementRC) StoreInterface(FElementRC, Element.Get());
}

void TDocumentStaticCreateElementProcessItem::InternalExecute() { CreateElement(FName, FNamespace); }

void TDocumentVariableCreateElementProcessItem::InternalExecute() {
  const auto Name = Read<UnicodeString>(FNameVP.Get(), this, u"Name");
  const UnicodeString Namespace =
      FNamespaceVP ? Read<UnicodeString>(FNamespaceVP.Get(), this, u"Namespace") : UnicodeString();
  CreateElement(Name, Namespace);
}

void TElementBaseSetAttributeProcessItem::SetAttribute(const UnicodeString& Name,
                                                       const UnicodeString& Namespace) {
  auto Element = ReadInterface<IXMLDOMElement>(FElementVP.Get(), this, u"Element");
  auto Attribute =
      Element->ownerDocument()->createNode(Variant(int32_t{MsXml::NODE_ATTRIBUTE}), Name, Namespace);
  Attribute->put_text(ReadVariant(FValueVP.Get(), this, u"Value").AsUnicodeString());
  Element->attributes()->setNamedItem(Attribute.Get());
}

void TElementStaticSetAttributeProcessItem::InternalExecute() { SetAttribute(FName, FNamespace); }

void TElementVariableSetAttributeProcessItem::InternalExecute() {
  const auto Name = Read<UnicodeString>(FNameVP.Get(), this, u"Name");
  const UnicodeString Namespace =
      FNamespaceVP ? Read<UnicodeString>(FNamespaceVP.Get(), this, u"Namespace") : UnicodeString();
  SetAttribute(Name, Namespace);
}

void TNodeSetTextProcessItem::InternalExecute() {
  auto Node = ReadInterface<IXMLDOMNode>(FNodeVP.Get(), this, u"Node");
  Node->put_text(Read<UnicodeString>(FValueVP.Get(), this, u"Value"));
}

void TNodeGetTextProcessItem::InternalExecute() {
  auto Node = ReadInterface<IXMLDOMNode>(FNodeVP.Get(), this, u"Node");
  StoreString(FValueVC, Node->text());
}

void TNodeAppendChildProcessItem::InternalExecute() {
  auto Node = ReadInterface<IXMLDOMNode>(FNodeVP.Get(), this, u"Node");
  auto Child = ReadInterface<IXMLDOMNode>(FChildNodeVP.Get(), this, u"ChildNode");
  Node->appendChild(Child.Get());
}

void TNodeSelectSingleNodeProcessItem::InternalExecute() {
  auto Node = ReadInterface<IXMLDOMNode>(FNodeVP.Get(), this, u"Node");
  const auto Query = Read<UnicodeString>(FQueryStringVP.Get(), this, u"queryString");
  StoreNodeOrEmpty(FReturnNodeVC, Node->selectSingleNode(Query));
}

void TDocumentImportNodeProcessItem::InternalExecute() {
  auto Document = ReadInterface<IXMLDOMDocument3>(FDocumentVP.Get(), this, u"XMLDoc");
  auto Node = ReadInterface<IXMLDOMNode>(FNodeVP.Get(), this, u"Node");
  const bool Deep = Read<bool>(FDeepVP.Get(), this, u"Deep");
  StoreNodeOrEmpty(FReturnNodeVC, Document->importNode(Node.Get(), Deep));
}

void TXSLProcessorCreateProcessItem::InternalExecute() {
  auto StyleSheet = ReadInterface<IXMLDOMNode>(FStyleSheetVP.Get(), this, u"Stylesheet");
  auto Input = ReadInterface<IXMLDOMNode>(FInputVP.Get(), this, u"Input");
  auto Output = Read<TComPtr<IInterface>>(FOutputVP.Get(), this, u"Output");
  if (!Output) RaiseAcquireError(this, u"Output");
  auto Template = CoXSLTemplate60::Create();
  Template->putref_stylesheet(StyleSheet.Get());
  auto Processor = Template->createProcessor();
  Processor->put_input(Variant(Input));
  Processor->put_output(Variant(Output));
  StoreInterface(FProcessorVR, Processor.Get());
}

void TXSLProcessorTransformProcessItem::InternalExecute() {
  auto Processor = ReadInterface<IXSLProcessor>(FProcessorVP.Get(), this, u"Processor");
  const bool Done = Processor->transform();
  TBoxedValue V;
  V.VBoolean = Done;
  V.VType = bxBoolean;
  Store(FResultVR, V);
}

}  // namespace Vesk
