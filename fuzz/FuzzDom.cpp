// XML documents from bytes: the bytes load into a DOM document under the safe defaults, every node is
// walked (names, values, text, attributes), the document is serialised through the writer and the SAX
// reader, and the text loads again. What must hold: nothing but the component's own errors leaves, a
// document that loaded serialises, what was written loads again with the same element count, and no
// object outlives the run.
#include <cstdint>

#include "FuzzSupport.h"
#include "Platform/Classes/Streams.h"
#include "Platform/Core/Objects.h"
#include "Platform/Xml/MsXml.h"

using namespace Vesk;
using namespace Vesk::MsXml;

namespace {

// Visits every node below Node; the number of elements.
int32_t Walk(const TComPtr<IXMLDOMNode>& Node, int Depth) {
  int32_t Elements = Node->nodeType() == NODE_ELEMENT ? 1 : 0;
  (void)Node->nodeName();
  (void)Node->baseName();
  (void)Node->namespaceURI();
  (void)Node->nodeValue();
  if (auto Attributes = Node->attributes())
    for (int32_t I = 0, N = Attributes->length(); I < N; ++I) {
      auto A = Attributes->item(I);
      MORVANE_FUZZ_REQUIRE(A && A->nodeType() == NODE_ATTRIBUTE);
      (void)A->text();
      (void)A->xml();
    }
  if (Depth > 300) return Elements;
  for (auto Child = Node->firstChild(); Child; Child = Child->nextSibling()) {
    MORVANE_FUZZ_REQUIRE(Child->parentNode() == Node);
    Elements += Walk(Child, Depth + 1);
  }
  return Elements;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, std::size_t Size) {
  RegisterMsXmlClasses();
  {
    auto Memory = New<TMemoryStream>();
    Memory->WriteBuffer(Data, static_cast<int64_t>(Size));
    Memory->SetPosition(0);
    auto Stream = MakeInterfaced<TStreamAdapter, IStream>(Memory.release(), soOwned);
    auto Doc = NewDomDocument();
    if (!Doc->load(Variant(Stream))) {
      MORVANE_FUZZ_REQUIRE(Doc->parseError()->errorCode() != S_OK);
      MORVANE_FUZZ_REQUIRE(!Doc->documentElement());
      return 0;
    }
    const int32_t Elements = Walk(Doc, 0);
    (void)Doc->xml();
    auto Writer = Supports<IMXWriter>(CreateComObject(CLASS_MXXMLWriter60));
    auto Reader = Supports<ISAXXMLReader>(CreateComObject(CLASS_SAXXMLReader60));
    Writer->put_indent(true);
    Reader->putContentHandler(Supports<ISAXContentHandler>(Writer).Get());
    MORVANE_FUZZ_REQUIRE(Reader->parse(Variant(TComPtr<IXMLDOMNode>(Doc))) == S_OK);
    auto Again = NewDomDocument();
    const UnicodeString Text = Writer->output().AsUnicodeString();
    // What the writer wrote is well-formed (entity references it cannot carry are left out).
    MORVANE_FUZZ_REQUIRE(Again->loadXML(Text));
    MORVANE_FUZZ_REQUIRE(Walk(Again, 0) == Elements);
  }
  return 0;
}
