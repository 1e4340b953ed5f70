// XSL templates and processors over libxslt. A template compiles a copy of its style sheet's document;
// every transformation runs under security preferences that forbid writing files, creating
// directories and network access, and reading files (the document() function) unless the style sheet's
// document allowed it with "AllowDocumentFunction".
#include <libxslt/imports.h>
#include <libxslt/security.h>
#include <libxslt/transform.h>
#include <libxslt/xsltInternals.h>
#include <libxslt/xsltutils.h>

#include <mutex>

#include "Platform/Classes/Streams.h"
#include "Platform/Core/SysUtils.h"
#include "Platform/Xml/MsXmlImpl.h"

namespace Vesk::MsXml::Impl {

namespace {

// What libxslt reports while a sheet compiles or runs, per thread (its error hook is global).
thread_local std::string GXsltMessages;

void CollectXsltMessage(void*, const char* Format, ...) {
  char Buffer[1024];
  va_list Args;
  va_start(Args, Format);
  vsnprintf(Buffer, sizeof Buffer, Format, Args);
  va_end(Args);
  if (GXsltMessages.size() < 4096) GXsltMessages += Buffer;
}

UnicodeString TakeMessages() {
  std::string M = std::move(GXsltMessages);
  GXsltMessages.clear();
  while (!M.empty() && (M.back() == '\n' || M.back() == ' ')) M.pop_back();
  for (char& C : M)
    if (C == '\n') C = ' ';
  return U(M);
}

// InitXslt runs its body once per process through call_once. It installs the global generic error
// hook and the default security preferences that compiling a sheet uses. putref_stylesheet calls
// it before each compile, so both are in place before libxslt first reports anything.
void InitXslt() {
  static std::once_flag Once;
  std::call_once(Once, [] {
    xsltSetGenericErrorFunc(nullptr, CollectXsltMessage);
    // Compiling a sheet (its imports and includes) goes by the default preferences: no network, no writes.
    xsltSecurityPrefsPtr Prefs = xsltNewSecurityPrefs();
    xsltSetSecurityPrefs(Prefs, XSLT_SECPREF_WRITE_FILE, xsltSecurityForbid);
    xsltSetSecurityPrefs(Prefs, XSLT_SECPREF_CREATE_DIRECTORY, xsltSecurityForbid);
    xsltSetSecurityPrefs(Prefs, XSLT_SECPREF_READ_NETWORK, xsltSecurityForbid);
    xsltSetSecurityPrefs(Prefs, XSLT_SECPREF_WRITE_NETWORK, xsltSecurityForbid);
    xsltSetDefaultSecurityPrefs(Prefs);
  });
}

// A result that a document can hold: no text at its top, one element at most. A sheet whose output
// method is "text" gives text nodes there.
bool IsDocumentResult(xmlDocPtr Result) noexcept {
  // Only element nodes are counted; comments and processing instructions pass. Example: a result
  // holding a comment and one element gives true, two elements give false, and a text node
  // anywhere gives false at once.
  int Elements = 0;
  for (xmlNodePtr N = Result->children; N; N = N->next) {
    if (N->type == XML_ELEMENT_NODE) ++Elements;
    else if (N->type == XML_TEXT_NODE || N->type == XML_CDATA_SECTION_NODE || N->type == XML_ENTITY_REF_NODE)
      return false;
  }
  return Elements <= 1;
}

// TStylesheet owns the compiled sheet, and freeing the sheet also frees the document copy it was
// parsed from. It is held through shared_ptr by the template and by each processor it created, so
// a processor keeps working after its template compiles another sheet.
struct TStylesheet {
  xsltStylesheetPtr Sheet = nullptr;
  // Taken from the style sheet's document at compile time; later changes to that document do not
  // reach an already compiled sheet.
  bool AllowDocumentFunction = false;
  ~TStylesheet() {
    if (Sheet) xsltFreeStylesheet(Sheet);
  }
};

// Fails with E_INVALIDARG unless the variant holds an interface that supports IXMLDOMNode.
TDomNodeBase& NodeOfVariant(const Variant& V) {
  auto Node = Supports<IXMLDOMNode>(V.AsInterface());
  if (!Node) Fail(E_INVALIDARG, SNotOurNode);
  return ImplOf(Node.Get());
}

class TXslProcessor final : public TXmlDispatchObject, public virtual IXSLProcessor {
  VESK_CLASS(TXslProcessor, TXmlDispatchObject)
  TXslProcessor() = default;
  explicit TXslProcessor(std::shared_ptr<TStylesheet> Sheet) : FSheet(std::move(Sheet)) {}

  void put_input(const Variant& Input) override {
    // Called only for its check, so a rejected input throws before FInput changes and the previous
    // input stays.
    NodeOfVariant(Input);
    FInput = Input;
  }
  Variant input() override { return FInput; }
  void put_output(const Variant& Output) override {
    if (!Output.IsEmpty()) {
      auto I = Output.AsInterface();
      if (!Supports<IXMLDOMDocument>(I) && !Supports<ISequentialStream>(I)) Fail(E_INVALIDARG, SOutputKind);
    }
    FOutput = Output;
    // A new output target drops any text kept from an earlier transformation.
    FText = UnicodeString();
  }
  // With no output object set, this gives the text of the last transformation, or an empty string
  // before any has run.
  Variant output() override { return FOutput.IsEmpty() ? Variant(FText) : FOutput; }

  bool transform() override {
    if (FInput.IsEmpty()) Fail(E_FAIL, SNoInput);
    TDomNodeBase& Input = NodeOfVariant(FInput);
    xmlDocPtr Source = Input.Tree()->Doc;
    xsltStylesheetPtr Sheet = FSheet->Sheet;
    // Cleared first so that an error text names only what this run reported.
    GXsltMessages.clear();
    xsltTransformContextPtr Ctx = xsltNewTransformContext(Sheet, Source);
    if (!Ctx) Fail(E_OUTOFMEMORY, OleErrorMessage(E_OUTOFMEMORY));
    // Per-run preferences replace the defaults on this context. Reading files stays allowed only
    // when the sheet's document allowed the document function. The preferences are freed after the
    // context that points to them.
    xsltSecurityPrefsPtr Prefs = xsltNewSecurityPrefs();
    xsltSetSecurityPrefs(Prefs, XSLT_SECPREF_WRITE_FILE, xsltSecurityForbid);
    xsltSetSecurityPrefs(Prefs, XSLT_SECPREF_CREATE_DIRECTORY, xsltSecurityForbid);
    xsltSetSecurityPrefs(Prefs, XSLT_SECPREF_READ_NETWORK, xsltSecurityForbid);
    xsltSetSecurityPrefs(Prefs, XSLT_SECPREF_WRITE_NETWORK, xsltSecurityForbid);
    if (!FSheet->AllowDocumentFunction)
      xsltSetSecurityPrefs(Prefs, XSLT_SECPREF_READ_FILE, xsltSecurityForbid);
    xsltSetCtxtSecurityPrefs(Prefs, Ctx);
    xsltSetTransformErrorFunc(Ctx, nullptr, CollectXsltMessage);
    xmlDocPtr Result;
    {
      // While the apply call runs, libxml2 reports (for example from documents the sheet loads) go
      // to the same collector as the transform's own errors.
      TXmlErrorCapture Capture(nullptr, CollectXsltMessage);
      Result = xsltApplyStylesheetUser(Sheet, Source, nullptr, nullptr, nullptr, Ctx);
    }
    // A returned document alone is not taken as success: the context state is read before the
    // context is freed, and an error or stopped state fails the run.
    const bool Ok = Result && Ctx->state != XSLT_STATE_ERROR && Ctx->state != XSLT_STATE_STOPPED;
    xsltFreeTransformContext(Ctx);
    xsltFreeSecurityPrefs(Prefs);
    if (!Ok) {
      if (Result) xmlFreeDoc(Result);
      Fail(XSLT_E_FAILED, Format(STransformError, {TakeMessages()}));
    }
    // A successful run discards warnings so they do not show up in a later error text.
    GXsltMessages.clear();
    if (auto Doc = Supports<IXMLDOMDocument>(FOutput.IsEmpty() ? nullptr : FOutput.AsInterface())) {
      auto& Target = dynamic_cast<TDomDocument&>(ImplOf(Doc.Get()));
      const xmlChar* Method = nullptr;
      // Looks through the sheet's imports for the output method in effect.
      XSLT_GET_IMPORT_PTR(Method, Sheet, method)
      if ((Method && xmlStrEqual(Method, reinterpret_cast<const xmlChar*>("text"))) || !IsDocumentResult(Result)) {
        xmlFreeDoc(Result);
        Fail(XSLT_E_FAILED, Format(STransformError, {UnicodeString(STextResult)}));
      }
      // The result tree is handed to the target document and is not freed here.
      Target.AdoptTree(Result);
      return true;
    }
    xmlChar* Bytes = nullptr;
    int Length = 0;
    // Serializes by the sheet's own output settings; for stream output and text output alike.
    const int Saved = xsltSaveResultToString(&Bytes, &Length, Result, Sheet);
    xmlFreeDoc(Result);
    // With no bytes returned, Text stays empty rather than reading from a null pointer.
    std::string Text(Bytes ? reinterpret_cast<const char*>(Bytes) : "",
                     Bytes ? static_cast<size_t>(Length) : 0);
    xmlFree(Bytes);
    // Checked after the buffer is freed, so a failed save frees it as well.
    if (Saved != 0) Fail(XSLT_E_FAILED, Format(STransformError, {UnicodeString(SWriteFailed)}));
    if (auto Stream = Supports<ISequentialStream>(FOutput.IsEmpty() ? nullptr : FOutput.AsInterface())) {
      size_t Done = 0;
      // Write may take fewer bytes than offered, so the loop resumes at Done. Example: 10000 bytes
      // written as 4096, 4096 and 1808. A successful write of zero bytes is treated as a failure
      // so the loop cannot spin.
      while (Done < Text.size()) {
        uint32_t Wrote = 0;
        const HRESULT Hr =
            Stream->Write(Text.data() + Done, static_cast<uint32_t>(Text.size() - Done), &Wrote);
        if (Failed(Hr) || Wrote == 0) FailWrite(Stream.Get(), Hr);
        Done += Wrote;
      }
    } else {
      FText = U(Text);
    }
    return true;
  }

 private:
  std::shared_ptr<TStylesheet> FSheet;
  Variant FInput;
  Variant FOutput;
  UnicodeString FText;
};

class TXslTemplate final : public TXmlDispatchObject, public virtual IXSLTemplate {
  VESK_CLASS(TXslTemplate, TXmlDispatchObject)
  void putref_stylesheet(IXMLDOMNode* Stylesheet) override {
    // Installs the error hook and the default preferences before the first compile.
    InitXslt();
    TDomNodeBase& Node = ImplOf(Stylesheet);
    TDomDocument& Doc = DocumentOf(Node);
    // A deep copy (flag 1) of the node's whole document, so compiling and later edits to the
    // caller's document do not affect each other.
    xmlDocPtr Copy = xmlCopyDoc(Node.Tree()->Doc, 1);
    if (!Copy) Fail(E_OUTOFMEMORY, OleErrorMessage(E_OUTOFMEMORY));
    GXsltMessages.clear();
    auto Sheet = std::make_shared<TStylesheet>();
    {
      TXmlErrorCapture Capture(nullptr, CollectXsltMessage);
      Sheet->Sheet = xsltParseStylesheetDoc(Copy);  // owns the copy from here on, when it compiles
    }
    // When compiling returns null, the copy is still the caller's and is freed here. A sheet that
    // compiled with errors is freed by TStylesheet's destructor when Sheet goes out of scope, and
    // the copy goes with it.
    if (!Sheet->Sheet || Sheet->Sheet->errors > 0) {
      if (!Sheet->Sheet) xmlFreeDoc(Copy);
      Fail(XSLT_E_FAILED, Format(SStylesheetError, {TakeMessages()}));
    }
    Sheet->AllowDocumentFunction = Doc.AllowDocumentFunction();
    // The fields change only after a clean compile, so a failing call leaves the previous sheet
    // and node in place.
    FSheet = std::move(Sheet);
    FStylesheetNode = Stylesheet;
  }
  TComPtr<IXMLDOMNode> stylesheet() override { return FStylesheetNode; }
  TComPtr<IXSLProcessor> createProcessor() override {
    // Fails until a style sheet has compiled.
    if (!FSheet) Fail(E_FAIL, SNoStylesheet);
    return MakeInterfaced<TXslProcessor, IXSLProcessor>(FSheet);
  }

 private:
  std::shared_ptr<TStylesheet> FSheet;
  TComPtr<IXMLDOMNode> FStylesheetNode;
};

}  // namespace

TComPtr<IInterface> NewXslTemplate() { return MakeInterfaced<TXslTemplate, IXSLTemplate>(); }

}  // namespace Vesk::MsXml::Impl
