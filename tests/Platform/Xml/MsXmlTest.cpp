#include "Platform/Xml/MsXml.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <fstream>

#include "Platform/Classes/Streams.h"
#include "Platform/Core/ComObj.h"

namespace Vesk::MsXml {
namespace {

namespace fs = std::filesystem;

class MsXmlTest : public ::testing::Test {
 protected:
  void SetUp() override {
    RegisterMsXmlClasses();
    const char* Root = std::getenv("MORVANE_TEST_TMP");
    fs::path Base = Root ? fs::path(Root) : fs::temp_directory_path();
    fs::create_directories(Base);
    std::string Tmpl = (Base / "msxml-XXXXXX").string();
    ASSERT_NE(::mkdtemp(Tmpl.data()), nullptr);
    Dir = Tmpl;
  }
  void TearDown() override {
    std::error_code Ec;
    fs::remove_all(Dir, Ec);
  }
  std::string Path(const std::string& Leaf) const { return (Dir / Leaf).string(); }
  void WriteFile(const std::string& Leaf, std::string_view Bytes) const {
    std::ofstream(Path(Leaf), std::ios::binary) << Bytes;
  }
  std::string ReadFile(const std::string& Leaf) const {
    std::ifstream F(Path(Leaf), std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(F), {});
  }
  static TComPtr<IXMLDOMDocument3> Parse(std::u16string_view Text) {
    auto Doc = NewDomDocument();
    EXPECT_TRUE(Doc->loadXML(UnicodeString(Text))) << ToUTF8(Doc->parseError()->reason());
    return Doc;
  }
  // Serialises a document the way scripts save one: the reader walks it into a writer on a file.
  void SaveThroughWriter(IXMLDOMDocument* Doc, const std::string& Leaf, const UnicodeString& Encoding) {
    auto Writer = Supports<IMXWriter>(CreateComObject(CLASS_MXXMLWriter60));
    auto Reader = Supports<ISAXXMLReader>(CreateComObject(CLASS_SAXXMLReader60));
    ASSERT_TRUE(Writer && Reader);
    auto File = New<TFileStream>(U(Path(Leaf)), fmCreate);
    auto Stream = MakeInterfaced<TStreamAdapter, IStream>(File.release(), soOwned);
    Writer->put_output(Variant(Stream));
    Writer->put_indent(true);
    Writer->put_encoding(Encoding);
    ASSERT_EQ(Reader->putContentHandler(Supports<ISAXContentHandler>(Writer).Get()), S_OK);
    ASSERT_EQ(Reader->parse(Variant(TComPtr<IXMLDOMNode>(Doc))), S_OK);
  }
  fs::path Dir;
};

TEST_F(MsXmlTest, BuildsNamespacedElementsAndAttributesAndTextIsNeverMarkup) {
  auto Doc = NewDomDocument();
  auto Root = Doc->createNode(Variant(int32_t{NODE_ELEMENT}), u"p:root", u"urn:a");
  Doc->appendChild(Root.Get());
  auto Child = Doc->createNode(Variant(UnicodeString(u"element")), u"child", u"");
  Root->appendChild(Child.Get());
  Child->put_text(u"a & b <c>");
  auto Attr = Doc->createNode(Variant(int32_t{NODE_ATTRIBUTE}), u"q:id", u"urn:b");
  Attr->put_text(u"1 & \"2\"");
  EXPECT_EQ(Root->attributes()->setNamedItem(Attr.Get()), nullptr);
  auto Plain = Doc->createAttribute(u"plain");
  Plain->put_text(u"x");
  Root->attributes()->setNamedItem(Plain.Get());

  EXPECT_EQ(Child->text(), u"a & b <c>");
  EXPECT_EQ(Child->xml(), u"<child>a &amp; b &lt;c&gt;</child>");
  EXPECT_EQ(Root->nodeName(), u"p:root");
  EXPECT_EQ(Root->baseName(), u"root");
  EXPECT_EQ(Root->namespaceURI(), u"urn:a");
  EXPECT_EQ(Attr->namespaceURI(), u"urn:b");
  EXPECT_EQ(Attr->nodeName(), u"q:id");
  EXPECT_EQ(Attr->text(), u"1 & \"2\"");
  // Declarations count among the attributes, with the namespace of namespace declarations.
  auto Map = Root->attributes();
  ASSERT_EQ(Map->length(), 4);
  EXPECT_EQ(Map->item(0)->nodeName(), u"xmlns:p");
  EXPECT_EQ(Map->item(0)->namespaceURI(), u"http://www.w3.org/2000/xmlns/");
  EXPECT_EQ(Map->item(0)->text(), u"urn:a");
  EXPECT_EQ(Map->getQualifiedItem(u"id", u"urn:b"), Attr);

  // What was built reads back the same after a round trip through text.
  auto Back = Parse(Doc->xml().view());
  auto Id = Back->selectSingleNode(u"/*/@*[local-name()='id']");
  ASSERT_TRUE(Id);
  EXPECT_EQ(Id->namespaceURI(), u"urn:b");
  EXPECT_EQ(Id->text(), u"1 & \"2\"");
  EXPECT_EQ(Back->documentElement()->firstChild()->text(), u"a & b <c>");
}

TEST_F(MsXmlTest, OneProxyPerNodeAndDetachedNodesLiveWhileReferenced) {
  auto Doc = Parse(u"<r><a>1</a><b/></r>");
  auto Root = Doc->documentElement();
  EXPECT_EQ(Root->firstChild(), Root->firstChild());
  EXPECT_EQ(Root->firstChild()->nextSibling(), Root->lastChild());
  auto A = Root->removeChild(Root->firstChild().Get());
  auto Orphan = Doc->createElement(u"orphan");
  auto Text = Doc->createTextNode(u"t");
  Orphan->appendChild(Text.Get());
  Doc.Reset();
  Root.Reset();
  // The document went with its last reference but its nodes still hold it.
  EXPECT_EQ(A->xml(), u"<a>1</a>");
  EXPECT_EQ(A->parentNode(), nullptr);
  EXPECT_EQ(Orphan->xml(), u"<orphan>t</orphan>");
  EXPECT_EQ(Text->parentNode(), TComPtr<IXMLDOMNode>(Orphan));
  // Moving a node between parents keeps it the same node.
  auto Owner = A->ownerDocument();
  Owner->documentElement()->appendChild(A.Get());
  EXPECT_EQ(Owner->documentElement()->lastChild(), A);
}

TEST_F(MsXmlTest, NodeNamesKindsAndKindInterfaces) {
  auto Doc = Parse(u"<?xml version='1.0'?><!DOCTYPE r><r>t<![CDATA[c]]><!--m--><?pi d?><e/></r>");
  struct TCase {
    DOMNodeType Kind;
    const char16_t* Name;
    TGUID Iid;
  };
  const TCase Cases[] = {
      {NODE_TEXT, u"#text", IXMLDOMText::IID},
      {NODE_CDATA_SECTION, u"#cdata-section", IXMLDOMCDATASection::IID},
      {NODE_COMMENT, u"#comment", IXMLDOMComment::IID},
      {NODE_PROCESSING_INSTRUCTION, u"pi", IXMLDOMProcessingInstruction::IID},
      {NODE_ELEMENT, u"e", IXMLDOMElement::IID},
  };
  auto Child = Doc->documentElement()->firstChild();
  for (const auto& C : Cases) {
    ASSERT_TRUE(Child);
    EXPECT_EQ(Child->nodeType(), C.Kind);
    EXPECT_EQ(Child->nodeName(), C.Name);
    void* P = nullptr;
    EXPECT_EQ(Child->QueryInterface(C.Iid, &P), S_OK) << ToUTF8(C.Name);
    if (P) static_cast<IInterface*>(Child.Get())->_Release();
    // No node answers for another kind's interface: an element is never a text and so on.
    P = nullptr;
    const TGUID Other = C.Kind == NODE_ELEMENT ? IXMLDOMText::IID : IXMLDOMElement::IID;
    EXPECT_EQ(Child->QueryInterface(Other, &P), E_NOINTERFACE) << ToUTF8(C.Name);
    Child = Child->nextSibling();
  }
  EXPECT_EQ(Doc->nodeName(), u"#document");
  // The XML declaration opens the document as a processing instruction, the document type follows.
  EXPECT_EQ(Doc->firstChild()->nodeType(), NODE_PROCESSING_INSTRUCTION);
  EXPECT_EQ(Doc->firstChild()->nodeName(), u"xml");
  EXPECT_EQ(Doc->firstChild()->text(), u"version='1.0'");
  EXPECT_EQ(Doc->firstChild()->nextSibling()->nodeType(), NODE_DOCUMENT_TYPE);
  EXPECT_FALSE(Supports<IXMLDOMElement>(Doc));
}

TEST_F(MsXmlTest, LoadReportsMalformedInputAndLeavesAnEmptyDocument) {
  struct TCase {
    const char* Bytes;
    int32_t Line;
  };
  const TCase Cases[] = {{"<r>\n<a></b>\n</r>", 2}, {"<r>", 1}, {"", 0}, {"<r/><s/>", 1}};
  for (const auto& C : Cases) {
    WriteFile("bad.xml", C.Bytes);
    auto Doc = Parse(u"<old/>");
    EXPECT_FALSE(Doc->load(Variant(U(Path("bad.xml"))))) << C.Bytes;
    EXPECT_EQ(Doc->parseError()->errorCode(), XML_E_NOTWELLFORMED);
    EXPECT_FALSE(Doc->parseError()->reason().IsEmpty());
    if (C.Line > 0) {
      EXPECT_EQ(Doc->parseError()->line(), C.Line) << C.Bytes;
    }
    EXPECT_EQ(Doc->documentElement(), nullptr);
  }
  auto Doc = NewDomDocument();
  EXPECT_FALSE(Doc->load(Variant(U(Path("missing.xml")))));
  WriteFile("good.xml", "<r a='1'>\n  <s/>\n</r>");
  EXPECT_TRUE(Doc->load(Variant(U(Path("good.xml")))));
  EXPECT_EQ(Doc->parseError()->errorCode(), S_OK);
  // White space between elements is dropped unless the document preserves it.
  EXPECT_EQ(Doc->documentElement()->firstChild()->nodeName(), u"s");
  Doc->put_preserveWhiteSpace(true);
  ASSERT_TRUE(Doc->load(Variant(U(Path("good.xml")))));
  EXPECT_EQ(Doc->documentElement()->firstChild()->nodeName(), u"#text");
}

TEST_F(MsXmlTest, NodesOfAReplacedTreeStayUsable) {
  auto Doc = Parse(u"<first><a>1</a></first>");
  auto A = Doc->documentElement()->firstChild();
  ASSERT_TRUE(Doc->loadXML(u"<second/>"));
  EXPECT_EQ(A->xml(), u"<a>1</a>");
  EXPECT_EQ(Doc->documentElement()->nodeName(), u"second");
  // A node of the old tree cannot join the new one without an import.
  EXPECT_THROW(Doc->documentElement()->appendChild(A.Get()), EOleSysError);
  auto Copy = Doc->importNode(A.Get(), true);
  Doc->documentElement()->appendChild(Copy.Get());
  EXPECT_EQ(Doc->documentElement()->xml(), u"<second><a>1</a></second>");
}

TEST_F(MsXmlTest, LoadsFromAStream) {
  auto Memory = New<TMemoryStream>();
  const std::string Bytes = "<r>\xE2\x82\xAC</r>";
  Memory->WriteBuffer(Bytes.data(), static_cast<int64_t>(Bytes.size()));
  Memory->SetPosition(0);
  auto Stream = MakeInterfaced<TStreamAdapter, IStream>(Memory.release(), soOwned);
  auto Doc = NewDomDocument();
  ASSERT_TRUE(Doc->load(Variant(Stream)));
  EXPECT_EQ(Doc->documentElement()->text(), u"\u20AC");
  EXPECT_THROW(Doc->load(Variant(int32_t{3})), EOleSysError);
}

TEST_F(MsXmlTest, ExternalEntitiesAreNotReadUnlessAsked) {
  WriteFile("secret.txt", "SECRET");
  const std::string Text =
      "<!DOCTYPE r [<!ENTITY x SYSTEM \"file://" + Path("secret.txt") + "\">]><r>&x;</r>";
  WriteFile("xxe.xml", Text);
  auto Doc = NewDomDocument();
  ASSERT_TRUE(Doc->load(Variant(U(Path("xxe.xml")))));
  EXPECT_EQ(Doc->documentElement()->text().view().find(u"SECRET"), std::u16string_view::npos);
  EXPECT_EQ(Doc->xml().view().find(u"SECRET"), std::u16string_view::npos);
  EXPECT_EQ(Doc->documentElement()->firstChild()->nodeType(), NODE_ENTITY_REFERENCE);
  // A document may forbid a DTD altogether.
  Doc->setProperty(u"ProhibitDTD", Variant(true));
  EXPECT_FALSE(Doc->load(Variant(U(Path("xxe.xml")))));
  // Asked for, the entity is substituted (never over the network).
  auto Resolving = NewDomDocument();
  Resolving->put_resolveExternals(true);
  ASSERT_TRUE(Resolving->load(Variant(U(Path("xxe.xml")))));
  EXPECT_EQ(Resolving->documentElement()->text(), u"SECRET");
}

TEST_F(MsXmlTest, SelectsWithSelectionNamespaces) {
  auto Doc = Parse(u"<r xmlns='urn:d' xmlns:x='urn:x'><x:a n='1'/><b n='2'/><x:a n='3'/></r>");
  Doc->setProperty(u"SelectionNamespaces", Variant(UnicodeString(u"xmlns:d='urn:d'  xmlns:y=\"urn:x\"")));
  struct TCase {
    const char16_t* Query;
    const char16_t* FirstN;  // null: no match
    int32_t Count;
  };
  const TCase Cases[] = {
      {u"/d:r/y:a", u"1", 2}, {u"//d:b", u"2", 1}, {u"/d:r/*[@n>1]", u"2", 2},
      {u"//b", nullptr, 0},   {u"/r", nullptr, 0},
  };
  for (const auto& C : Cases) {
    auto Found = Doc->selectSingleNode(C.Query);
    EXPECT_EQ(Doc->selectNodes(C.Query)->length(), C.Count) << ToUTF8(C.Query);
    if (!C.FirstN) {
      EXPECT_EQ(Found, nullptr) << ToUTF8(C.Query);
      continue;
    }
    ASSERT_TRUE(Found) << ToUTF8(C.Query);
    EXPECT_EQ(Supports<IXMLDOMElement>(Found)->getAttribute(u"n").AsUnicodeString(), C.FirstN);
  }
  // Relative to the node asked, and the same proxies as the tree gives.
  auto B = Doc->selectSingleNode(u"//d:b");
  EXPECT_EQ(B->selectSingleNode(u"preceding-sibling::y:a"), Doc->documentElement()->firstChild());
  for (const char16_t* Bad : {u"//[", u"count(//d:b)", u"//z:a"})
    EXPECT_THROW(Doc->selectSingleNode(Bad), EOleSysError) << ToUTF8(Bad);
  for (const char16_t* Bad : {u"xmlns:='u'", u"xmlns:a=u", u"a='u'", u"xmlns:a='u"})
    EXPECT_THROW(Doc->setProperty(u"SelectionNamespaces", Variant(UnicodeString(Bad))), EOleSysError)
        << ToUTF8(Bad);
  EXPECT_THROW(Doc->setProperty(u"NoSuchProperty", Variant(true)), EOleSysError);
}

TEST_F(MsXmlTest, ImportsNodesOfAnotherDocument) {
  auto Source = Parse(u"<s xmlns:p='urn:p'><p:a k='v'><b/></p:a></s>");
  auto Target = Parse(u"<t/>");
  auto A = Source->documentElement()->firstChild();
  EXPECT_THROW(Target->documentElement()->appendChild(A.Get()), EOleSysError);
  auto Shallow = Target->importNode(A.Get(), false);
  auto Deep = Target->importNode(A.Get(), true);
  EXPECT_EQ(Shallow->parentNode(), nullptr);
  EXPECT_FALSE(Shallow->hasChildNodes());
  Target->documentElement()->appendChild(Deep.Get());
  EXPECT_EQ(Deep->namespaceURI(), u"urn:p");
  EXPECT_EQ(Target->selectNodes(u"//b")->length(), 1);
  EXPECT_EQ(Source->selectNodes(u"//b")->length(), 1);  // the source is unchanged
}

TEST_F(MsXmlTest, DocumentKeepsOneRootAndRefusesCycles) {
  auto Doc = Parse(u"<r><a/></r>");
  auto Second = Doc->createElement(u"second");
  EXPECT_THROW(Doc->appendChild(Second.Get()), EOleSysError);
  auto A = Doc->documentElement()->firstChild();
  EXPECT_THROW(A->appendChild(Doc->documentElement().Get()), EOleSysError);
  EXPECT_THROW(A->appendChild(A.Get()), EOleSysError);
  EXPECT_THROW(Doc->createElement(u"bad name"), EOleSysError);
  EXPECT_THROW(Doc->createNode(Variant(UnicodeString(u"nonsense")), u"x", u""), EOleSysError);
}

TEST_F(MsXmlTest, WriterSavesInTheEncodingAskedForAndReadsBack) {
  auto Doc = Parse(u"<r a='\u00e9'><e>\u20ac \u0100 &amp;</e><!--c--></r>");
  struct TCase {
    const char16_t* Encoding;
    std::string Start;     // the first bytes of the file
    std::string Contains;  // how the text shows in the file
  };
  const TCase Cases[] = {
      {u"utf-8", "<?xml version=\"1.0\" encoding=\"utf-8\" standalone=\"no\"?>\r\n<r a=\"\xC3\xA9\">",
       "\xE2\x82\xAC \xC4\x80 &amp;"},
      {u"windows-1252", "<?xml version=\"1.0\" encoding=\"windows-1252\"", "\x80 &#256; &amp;"},
      {u"utf-16", std::string("\xFF\xFE<\0?\0", 6), std::string("\xAC\x20", 2)},
  };
  for (const auto& C : Cases) {
    SaveThroughWriter(Doc.Get(), "out.xml", C.Encoding);
    const std::string Bytes = ReadFile("out.xml");
    EXPECT_EQ(Bytes.substr(0, C.Start.size()), C.Start) << ToUTF8(C.Encoding);
    EXPECT_NE(Bytes.find(C.Contains), std::string::npos) << ToUTF8(C.Encoding);
    auto Back = NewDomDocument();
    ASSERT_TRUE(Back->load(Variant(U(Path("out.xml"))))) << ToUTF8(Back->parseError()->reason());
    EXPECT_EQ(Back->documentElement()->firstChild()->text(), u"\u20ac \u0100 &");
    EXPECT_EQ(Supports<IXMLDOMElement>(Back->documentElement())->getAttribute(u"a").AsUnicodeString(),
              u"\u00e9");
    EXPECT_EQ(Back->documentElement()->lastChild()->nodeType(), NODE_COMMENT);
  }
  auto Writer = Supports<IMXWriter>(CreateComObject(CLASS_MXXMLWriter));
  EXPECT_THROW(Writer->put_encoding(u"no-such-encoding"), EOleSysError);
}

TEST_F(MsXmlTest, WriterIndentsNestedElementsAndKeepsMixedContent) {
  auto Doc = Parse(u"<r><a><b/></a><m>x<i>y</i>z</m></r>");
  auto Writer = Supports<IMXWriter>(CreateComObject(CLASS_MXXMLWriter60));
  auto Reader = Supports<ISAXXMLReader>(CreateComObject(CLASS_SAXXMLReader60));
  Writer->put_indent(true);
  Writer->put_omitXMLDeclaration(true);
  Reader->putContentHandler(Supports<ISAXContentHandler>(Writer).Get());
  ASSERT_EQ(Reader->parse(Variant(TComPtr<IXMLDOMNode>(Doc))), S_OK);
  EXPECT_EQ(Writer->output().AsUnicodeString(),
            u"<r>\r\n\t<a>\r\n\t\t<b/>\r\n\t</a>\r\n\t<m>x<i>y</i>z</m>\r\n</r>\r\n");
  EXPECT_EQ(Reader->parse(Variant(int32_t{1})), E_INVALIDARG);
  EXPECT_EQ(Reader->parse(Variant(UnicodeString(u"<broken"))), XML_E_NOTWELLFORMED);
}

constexpr const char16_t* Sheet =
    u"<xsl:stylesheet version='1.0' xmlns:xsl='http://www.w3.org/1999/XSL/Transform'>"
    u"<xsl:output method='xml' omit-xml-declaration='yes'/>"
    u"<xsl:template match='/'><out><xsl:for-each select='//i'><v><xsl:value-of "
    u"select='.'/></v></xsl:for-each></out>"
    u"</xsl:template></xsl:stylesheet>";

TEST_F(MsXmlTest, TransformsIntoADocumentOrText) {
  auto Style = Parse(Sheet);
  auto Input = Parse(u"<l><i>1</i><i>2</i></l>");
  auto Template = Supports<IXSLTemplate>(CreateComObject(CLASS_XSLTemplate60));
  Template->putref_stylesheet(Style.Get());
  auto Processor = Template->createProcessor();
  Processor->put_input(Variant(TComPtr<IXMLDOMNode>(Input)));
  auto Output = NewDomDocument();
  Processor->put_output(Variant(TComPtr<IXMLDOMNode>(Output)));
  EXPECT_TRUE(Processor->transform());
  EXPECT_EQ(Output->documentElement()->xml(), u"<out><v>1</v><v>2</v></out>");
  auto Text = Template->createProcessor();
  Text->put_input(Variant(TComPtr<IXMLDOMNode>(Input)));
  EXPECT_TRUE(Text->transform());
  EXPECT_EQ(Text->output().AsUnicodeString(), u"<out><v>1</v><v>2</v></out>\n");

  auto Broken = Parse(
      u"<xsl:stylesheet version='1.0' xmlns:xsl='http://www.w3.org/1999/XSL/Transform'>"
      u"<xsl:template match='/'><xsl:value-of select='//['/></xsl:template></xsl:stylesheet>");
  EXPECT_THROW(Template->putref_stylesheet(Broken.Get()), EOleSysError);
  EXPECT_THROW(Supports<IXSLTemplate>(CreateComObject(CLASS_XSLTemplate60))->createProcessor(), EOleSysError);
}

TEST_F(MsXmlTest, StyleSheetsCannotWriteFilesOrReadOthersUnlessAllowed) {
  const std::string Target = Path("written.txt");
  auto Writing = Parse(U("<xsl:stylesheet version='1.0' xmlns:xsl='http://www.w3.org/1999/XSL/Transform' "
                         "xmlns:exsl='http://exslt.org/common' extension-element-prefixes='exsl'>"
                         "<xsl:template match='/'><exsl:document href='" +
                         Target +
                         "'><x/></exsl:document><done/></xsl:template>"
                         "</xsl:stylesheet>")
                           .view());
  auto Input = Parse(u"<l/>");
  auto Template = Supports<IXSLTemplate>(CreateComObject(CLASS_XSLTemplate60));
  Template->putref_stylesheet(Writing.Get());
  auto Processor = Template->createProcessor();
  Processor->put_input(Variant(TComPtr<IXMLDOMNode>(Input)));
  EXPECT_THROW(Processor->transform(), EOleSysError);
  EXPECT_FALSE(fs::exists(Target));

  WriteFile("other.xml", "<o>OTHER</o>");
  const std::string Reading =
      "<xsl:stylesheet version='1.0' xmlns:xsl='http://www.w3.org/1999/XSL/Transform'>"
      "<xsl:output method='text'/><xsl:template match='/'><xsl:value-of select=\"document('file://" +
      Path("other.xml") + "')/o\"/></xsl:template></xsl:stylesheet>";
  for (bool Allow : {false, true}) {
    auto Style = Parse(U(Reading).view());
    Style->setProperty(u"AllowDocumentFunction", Variant(Allow));
    Template->putref_stylesheet(Style.Get());
    auto P = Template->createProcessor();
    P->put_input(Variant(TComPtr<IXMLDOMNode>(Input)));
    if (!Allow) {
      EXPECT_THROW(P->transform(), EOleSysError);
      continue;
    }
    EXPECT_TRUE(P->transform());
    EXPECT_EQ(P->output().AsUnicodeString(), u"OTHER");
  }
}

TEST_F(MsXmlTest, CharactersXmlDoesNotAllowAreRefusedWhereTheyAreSet) {
  auto Doc = Parse(u"<r a='1'>t</r>");
  auto Root = Doc->documentElement();
  const std::u16string Refused[] = {std::u16string(u"a\0b", 3), u"\x01", u"x\x1F", u"\xFFFE", u"\xFFFF",
                                    u"\xD800", u"\xDC00x", u"x\xD800y"};
  for (const std::u16string& Text : Refused) {
    SCOPED_TRACE(ToUTF8(UnicodeString(Text)));
    const UnicodeString T(Text);
    EXPECT_THROW(Root->setAttribute(u"a", Variant(T)), EOleSysError);
    EXPECT_THROW(Root->put_text(T), EOleSysError);
    EXPECT_THROW(Doc->createTextNode(T), EOleSysError);
    EXPECT_THROW(Doc->createComment(T), EOleSysError);
    EXPECT_THROW(Doc->createCDATASection(T), EOleSysError);
    EXPECT_THROW(Doc->createProcessingInstruction(u"pi", T), EOleSysError);
    EXPECT_THROW(Doc->createElement(u"e" + T), EOleSysError);
    EXPECT_THROW(Doc->createNode(Variant(int32_t{NODE_ELEMENT}), u"p:e", T), EOleSysError);
    EXPECT_EQ(Doc->documentElement()->xml(), u"<r a=\"1\">t</r>");
  }
  try {
    Root->setAttribute(u"a", Variant(UnicodeString(std::u16string(u"x\0", 2))));
  } catch (const EOleSysError& E) {
    EXPECT_EQ(E.Message(), u"The character U+0000 is not allowed in an XML document.");
  }
  // What XML allows goes in and comes back, through a saved file too.
  const UnicodeString Allowed(u"pair \U0001F600 \uFFFD \uE000 \uD7FF");
  const UnicodeString Spaces(u"tab\t lf\n cr\r");
  Root->setAttribute(u"a", Variant(Allowed));
  Root->put_text(Spaces + Allowed);
  SaveThroughWriter(Doc.Get(), "allowed.xml", u"utf-8");
  auto Back = NewDomDocument();
  Back->put_preserveWhiteSpace(true);
  ASSERT_TRUE(Back->load(Variant(U(Path("allowed.xml"))))) << ToUTF8(Back->parseError()->reason());
  EXPECT_EQ(Back->documentElement()->getAttribute(u"a").AsUnicodeString(), Allowed);
  EXPECT_EQ(Back->documentElement()->text(), u"tab\t lf\n cr\n" + Allowed);  // a CR reads back as LF
}

TEST_F(MsXmlTest, EntityReferencesThatExpandFarBeyondTheDocumentDoNotLoad) {
  const std::string Ten(10000, 'x');
  std::string Refs;
  for (int I = 0; I < 200; ++I) Refs += "&a;";
  std::string Nested, Outer;
  for (int I = 0; I < 100; ++I) Nested += "&a;";
  for (int I = 0; I < 100; ++I) Outer += "&b;";
  struct TCase {
    std::string Text;
    bool Loads;
  };
  const TCase Cases[] = {
      // 2 MB from 12 KB, in the body and in an attribute
      {"<!DOCTYPE r [<!ENTITY a '" + Ten + "'>]><r>" + Refs + "</r>", false},
      {"<!DOCTYPE r [<!ENTITY a '" + Ten + "'>]><r v='" + Refs + "'/>", false},
      // entities of entities: 100 x 100 x 200 characters from a few kilobytes
      {"<!DOCTYPE r [<!ENTITY a '" + std::string(200, 'y') + "'><!ENTITY b '" + Nested + "'>]><r>" + Outer +
           "</r>",
       false},
      // ordinary use: under a million characters, or not much more than the document itself
      {"<!DOCTYPE r [<!ENTITY a '" + Ten + "'>]><r>&a;&a;&a;</r>", true},
      {"<!DOCTYPE r [<!ENTITY b '&#169;'>]><r>" + Outer + "</r>", true},
  };
  for (const TCase& C : Cases) {
    SCOPED_TRACE(C.Text.substr(0, 60));
    WriteFile("entities.xml", C.Text);
    for (bool FromFile : {false, true}) {
      auto Doc = NewDomDocument();
      const bool Loaded = FromFile ? Doc->load(Variant(U(Path("entities.xml")))) : Doc->loadXML(U(C.Text));
      EXPECT_EQ(Loaded, C.Loads) << FromFile;
      if (C.Loads) continue;
      EXPECT_EQ(Doc->parseError()->errorCode(), XML_E_NOTWELLFORMED);
      EXPECT_EQ(Doc->parseError()->reason(),
                u"The entity references expand to more than 5 times the document's own size.");
      EXPECT_EQ(Doc->documentElement(), nullptr);
    }
  }
}

TEST_F(MsXmlTest, AttributesOfTextAndEntityReferencesReadExpanded) {
  auto Doc = Parse(u"<!DOCTYPE r [<!ENTITY a 'xy'><!ENTITY b '[&a;&#33;&a;]'>]><r v='1&b;2&lt;&a;' w='&a;'/>");
  auto Root = Doc->documentElement();
  EXPECT_EQ(Root->getAttribute(u"v").AsUnicodeString(), u"1[xy!xy]2<xy");
  EXPECT_EQ(Root->getAttribute(u"w").AsUnicodeString(), u"xy");
  EXPECT_EQ(Root->getAttributeNode(u"v")->text(), u"1[xy!xy]2<xy");
  EXPECT_EQ(Root->getAttributeNode(u"v")->nodeValue().AsUnicodeString(), u"1[xy!xy]2<xy");
  SaveThroughWriter(Doc.Get(), "out.xml", u"utf-8");
  EXPECT_NE(ReadFile("out.xml").find("<r v=\"1[xy!xy]2&lt;xy\" w=\"xy\"/>"), std::string::npos) << ReadFile("out.xml");
}

TEST_F(MsXmlTest, ADeepCopyDeeperThanADocumentMayBeIsRefused) {
  for (int32_t Levels : {256, 257}) {
    SCOPED_TRACE(Levels);
    auto Doc = Parse(u"<r/>");
    TComPtr<IXMLDOMNode> Top = Doc->createElement(u"e");
    TComPtr<IXMLDOMNode> Bottom = Top;
    for (int32_t I = 0; I < Levels; ++I) Bottom = Bottom->appendChild(Doc->createElement(u"e").Get());
    auto Other = Parse(u"<o/>");
    EXPECT_TRUE(Other->importNode(Top.Get(), false));
    EXPECT_TRUE(Top->cloneNode(false));
    if (Levels <= 256) {
      EXPECT_TRUE(Other->importNode(Top.Get(), true));
      EXPECT_TRUE(Top->cloneNode(true));
      continue;
    }
    try {
      Other->importNode(Top.Get(), true);
      ADD_FAILURE() << "imported";
    } catch (const EOleSysError& E) {
      EXPECT_EQ(E.Message(), u"The node has more than 256 levels below it and cannot be copied.");
    }
    EXPECT_THROW(Top->cloneNode(true), EOleSysError);
    // A copy of a part that is shallow enough still works.
    EXPECT_TRUE(Other->importNode(Top->firstChild()->firstChild().Get(), true));
  }
}

TEST_F(MsXmlTest, ATextResultIsNotTakenForADocument) {
  auto Input = Parse(u"<l><i>1</i><i>2</i></l>");
  auto Template = Supports<IXSLTemplate>(CreateComObject(CLASS_XSLTemplate60));
  const char16_t* Sheets[] = {
      u"<xsl:stylesheet version='1.0' xmlns:xsl='http://www.w3.org/1999/XSL/Transform'>"
      u"<xsl:output method='text'/><xsl:template match='/'>n=<xsl:value-of select='count(//i)'/>"
      u"</xsl:template></xsl:stylesheet>",
      // text at the top without the text method
      u"<xsl:stylesheet version='1.0' xmlns:xsl='http://www.w3.org/1999/XSL/Transform'>"
      u"<xsl:template match='/'>loose <e/></xsl:template></xsl:stylesheet>",
  };
  for (const char16_t* Sheet : Sheets) {
    Template->putref_stylesheet(Parse(Sheet).Get());
    auto Output = Parse(u"<kept/>");
    auto P = Template->createProcessor();
    P->put_input(Variant(TComPtr<IXMLDOMNode>(Input)));
    P->put_output(Variant(TComPtr<IXMLDOMNode>(Output)));
    EXPECT_THROW(P->transform(), EOleSysError);
    EXPECT_EQ(Output->documentElement()->xml(), u"<kept/>");
  }
  // As text, the same sheet transforms.
  auto P = Template->createProcessor();
  P->put_input(Variant(TComPtr<IXMLDOMNode>(Input)));
  EXPECT_TRUE(P->transform());
  EXPECT_NE(P->output().AsUnicodeString().view().find(u"loose <e/>"), std::u16string_view::npos);
}

TEST_F(MsXmlTest, LoadErrorsReachTheParseErrorNotStandardError) {
  fs::create_directories(Path("dir.xml"));
  auto Doc = NewDomDocument();
  ::testing::internal::CaptureStderr();
  const bool Loaded = Doc->load(Variant(U(Path("dir.xml"))));
  const std::string Printed = ::testing::internal::GetCapturedStderr();
  EXPECT_FALSE(Loaded);
  EXPECT_EQ(Printed, "");
  EXPECT_NE(Doc->parseError()->reason().view().find(u"Is a directory"), std::u16string_view::npos)
      << ToUTF8(Doc->parseError()->reason());
}

TEST_F(MsXmlTest, ClassesAreRegisteredByClassIdAndProgId) {
  const TGUID Ids[] = {CLASS_DOMDocument60, CLASS_FreeThreadedDOMDocument60,
                       CLASS_XSLTemplate60, CLASS_SAXXMLReader60,
                       CLASS_MXXMLWriter,   CLASS_MXXMLWriter60};
  for (const auto& Id : Ids) EXPECT_TRUE(CreateComObject(Id));
  // Every creation is a new object.
  EXPECT_NE(CreateComObject(CLASS_DOMDocument60), CreateComObject(CLASS_DOMDocument60));
  TGUID Found;
  ASSERT_EQ(CLSIDFromString(u"msxml2.domdocument.6.0", Found), S_OK);
  EXPECT_EQ(Found, CLASS_DOMDocument60);
}

// A failing call of the layer: the HRESULT it raised, or S_OK when it raised nothing.
template <class F>
HRESULT RaisedBy(F&& Call) {
  try {
    Call();
    return S_OK;
  } catch (const EOleSysError& E) {
    return E.ErrorCode;
  }
}

TEST_F(MsXmlTest, MalformedMarkupLoadsAsFalseWithTheReason) {
  auto Doc = Parse(u"<keep/>");
  for (const char16_t* Text : {u"<a>", u"", u"<a></b>", u"<?xml version='1.0'?>"}) {
    EXPECT_FALSE(Doc->loadXML(Text)) << ToUTF8(Text);
    EXPECT_EQ(Doc->parseError()->errorCode(), XML_E_NOTWELLFORMED);
    EXPECT_FALSE(Doc->parseError()->reason().IsEmpty());
    EXPECT_EQ(Doc->documentElement(), nullptr);
    EXPECT_FALSE(Doc->hasChildNodes());
  }
  // Without a declaration in the text there is none in the tree.
  Doc = Parse(u"<a/>");
  EXPECT_EQ(Doc->firstChild()->nodeType(), NODE_ELEMENT);
  EXPECT_EQ(Doc->xml(), u"<a/>\r\n");
}

TEST_F(MsXmlTest, CharacterDataCountsUtf16CodeUnits) {
  // "a", U+1F600 as two code units, "b".
  const std::u16string Text = u"a\U0001F600b";
  ASSERT_EQ(Text.size(), 4u);
  struct TCase {
    const char* What;
    std::function<void(IXMLDOMCharacterData&)> Edit;
    HRESULT Raised;
    std::u16string After;
  };
  const TCase Cases[] = {
      {"replace the pair", [](auto& T) { T.replaceData(1, 2, u"x"); }, S_OK, u"axb"},
      {"insert after the pair", [](auto& T) { T.insertData(3, u"-"); }, S_OK, u"a\U0001F600-b"},
      {"insert at the end", [](auto& T) { T.insertData(4, u"!"); }, S_OK, u"a\U0001F600b!"},
      {"count past the end stops there", [](auto& T) { T.deleteData(3, 100); }, S_OK, u"a\U0001F600"},
      {"append", [](auto& T) { T.appendData(u"\U0001F600"); }, S_OK, u"a\U0001F600b\U0001F600"},
      {"half a pair would remain", [](auto& T) { T.deleteData(1, 1); }, E_INVALIDARG, Text},
      {"offset past the end", [](auto& T) { T.insertData(5, u"x"); }, E_INVALIDARG, Text},
      {"negative offset", [](auto& T) { T.deleteData(-1, 1); }, E_INVALIDARG, Text},
      {"negative count", [](auto& T) { T.replaceData(0, -1, u"x"); }, E_INVALIDARG, Text},
  };
  for (const auto& C : Cases) {
    auto Doc = Parse(u"<r/>");
    auto Node = Doc->createTextNode(UnicodeString(Text));
    Doc->documentElement()->appendChild(Node.Get());
    EXPECT_EQ(RaisedBy([&] { C.Edit(*Node); }), C.Raised) << C.What;
    EXPECT_EQ(Node->data().view(), C.After) << C.What;
    EXPECT_EQ(Node->length(), static_cast<int32_t>(C.After.size())) << C.What;
  }
  auto Doc = Parse(u"<r/>");
  auto Node = Doc->createComment(UnicodeString(Text));
  EXPECT_EQ(Node->substringData(1, 2).view(), u"\U0001F600");
  EXPECT_EQ(Node->substringData(4, 9).view(), u"");
  EXPECT_EQ(RaisedBy([&] { Node->substringData(5, 0); }), E_INVALIDARG);
}

TEST_F(MsXmlTest, SplitTextAndNormalizeJoinTheSameText) {
  auto Doc = Parse(u"<r>ab\U0001F600cd<e/></r>");
  auto Text = Supports<IXMLDOMText>(Doc->documentElement()->firstChild());
  auto Rest = Text->splitText(2);
  EXPECT_EQ(Text->data(), u"ab");
  EXPECT_EQ(Rest->data().view(), u"\U0001F600cd");
  EXPECT_EQ(Text->nextSibling(), TComPtr<IXMLDOMNode>(Rest));
  EXPECT_EQ(RaisedBy([&] { Text->splitText(3); }), E_INVALIDARG);
  auto Empty = Rest->splitText(Rest->length());
  EXPECT_EQ(Doc->documentElement()->childNodes()->length(), 4);
  Supports<IXMLDOMElement>(Doc->documentElement())->normalize();
  EXPECT_EQ(Doc->documentElement()->childNodes()->length(), 2);
  EXPECT_EQ(Text->data().view(), u"ab\U0001F600cd");
  // The joined nodes left the tree but stay usable.
  EXPECT_EQ(Rest->parentNode(), nullptr);
  EXPECT_EQ(Empty->data(), u"");
}

TEST_F(MsXmlTest, ChildListsAndElementListsAreLive) {
  auto Doc = Parse(u"<r><a/><b><a/></b></r>");
  auto Root = Doc->documentElement();
  auto Children = Root->childNodes();
  auto As = Doc->getElementsByTagName(u"a");
  auto All = Supports<IXMLDOMElement>(Root)->getElementsByTagName(u"*");
  EXPECT_EQ(Children->length(), 2);
  EXPECT_EQ(As->length(), 2);
  EXPECT_EQ(All->length(), 3);
  // A removed node is gone from the lists, kept alive by the script, and back when re-inserted.
  auto First = As->nextNode();
  auto Removed = Root->removeChild(Root->firstChild().Get());
  EXPECT_EQ(Children->length(), 1);
  EXPECT_EQ(As->length(), 1);
  EXPECT_EQ(Removed->nodeName(), u"a");
  Root->appendChild(Removed.Get());
  EXPECT_EQ(Children->length(), 2);
  EXPECT_EQ(Children->item(1), Removed);
  // The walk goes on where it is, also over nodes added meanwhile.
  auto Added = Root->appendChild(Doc->createElement(u"a").Get());
  std::vector<TComPtr<IXMLDOMNode>> Rest;
  while (auto N = As->nextNode()) Rest.push_back(N);
  ASSERT_EQ(Rest.size(), 2u);
  EXPECT_EQ(Rest[0], Removed);
  EXPECT_EQ(Rest[1], Added);
  As->reset();
  EXPECT_EQ(As->nextNode(), As->item(0));
  EXPECT_EQ(As->item(3), nullptr);
  EXPECT_EQ(As->item(-1), nullptr);
  // A list of the document follows a load.
  ASSERT_TRUE(Doc->loadXML(u"<x><a/><a/><a/><a/></x>"));
  EXPECT_EQ(As->length(), 4);
  EXPECT_EQ(Children->length(), 3);  // the old root's children, in the retired tree
}

TEST_F(MsXmlTest, TextAndTypedValuesArePlainText) {
  auto Doc = Parse(u"<r><e/></r>");
  auto E = Doc->documentElement()->firstChild();
  E->put_text(u"a&b");
  EXPECT_EQ(E->text(), u"a&b");
  EXPECT_EQ(E->xml(), u"<e>a&amp;b</e>");
  EXPECT_EQ(E->nodeTypedValue().AsUnicodeString(), u"a&b");
  E->put_nodeTypedValue(Variant(UnicodeString(u"<x/>")));
  EXPECT_EQ(E->xml(), u"<e>&lt;x/&gt;</e>");
  EXPECT_TRUE(E->nodeValue().IsNull());
  EXPECT_EQ(E->nodeTypeString(), u"element");
  EXPECT_EQ(E->firstChild()->nodeTypeString(), u"text");
  EXPECT_EQ(Doc->nodeTypeString(), u"document");
  // replaceChild puts the new node where the old one was and hands the old one back.
  auto New = Doc->createComment(u"c");
  auto Old = Doc->documentElement()->replaceChild(New.Get(), E.Get());
  EXPECT_EQ(Old, E);
  EXPECT_EQ(Doc->documentElement()->xml(), u"<r><!--c--></r>");
  // The document's one element can be replaced, and a refused replacement changes nothing.
  auto Other = Parse(u"<o/>");
  EXPECT_EQ(RaisedBy([&] { Doc->replaceChild(Other->documentElement().Get(), Doc->documentElement().Get()); }),
            E_INVALIDARG);
  EXPECT_EQ(Doc->documentElement()->nodeName(), u"r");
  Doc->replaceChild(Doc->createElement(u"s").Get(), Doc->documentElement().Get());
  EXPECT_EQ(Doc->documentElement()->nodeName(), u"s");
}

TEST_F(MsXmlTest, AttributeNodesAndIds) {
  auto Doc = Parse(u"<!DOCTYPE r [<!ATTLIST e id ID #IMPLIED>]><r><e id='k' n='1'/></r>");
  auto E = Supports<IXMLDOMElement>(Doc->documentElement()->firstChild());
  EXPECT_EQ(Doc->nodeFromID(u"k"), TComPtr<IXMLDOMNode>(E));
  EXPECT_EQ(Doc->nodeFromID(u"none"), nullptr);
  auto N = E->getAttributeNode(u"n");
  ASSERT_TRUE(N);
  EXPECT_EQ(E->removeAttributeNode(N.Get()), N);
  EXPECT_TRUE(E->getAttribute(u"n").IsNull());
  EXPECT_EQ(RaisedBy([&] { E->removeAttributeNode(N.Get()); }), E_INVALIDARG);
  EXPECT_EQ(E->setAttributeNode(N.Get()), nullptr);
  EXPECT_EQ(E->getAttribute(u"n").AsUnicodeString(), u"1");
}

TEST_F(MsXmlTest, DocumentTypeShowsItsEntitiesAndNotations) {
  auto Doc = Parse(
      u"<!DOCTYPE r [<!NOTATION gif PUBLIC 'image/gif'><!ENTITY pic SYSTEM 'p.gif' NDATA gif>"
      u"<!ENTITY txt 'text'>]><r/>");
  auto Type = Supports<IXMLDOMDocumentType>(Doc->firstChild());
  ASSERT_TRUE(Type);
  EXPECT_EQ(Type->name(), u"r");
  auto Entities = Type->entities();
  ASSERT_EQ(Entities->length(), 2);
  auto Pic = Supports<IXMLDOMEntity>(Entities->getNamedItem(u"pic"));
  ASSERT_TRUE(Pic);
  EXPECT_EQ(Pic->nodeType(), NODE_ENTITY);
  EXPECT_EQ(Pic->systemId().AsUnicodeString(), u"p.gif");
  EXPECT_TRUE(Pic->publicId().IsNull());
  EXPECT_EQ(Pic->notationName(), u"gif");
  EXPECT_EQ(Supports<IXMLDOMEntity>(Entities->getNamedItem(u"txt"))->notationName(), u"");
  auto Notations = Type->notations();
  ASSERT_EQ(Notations->length(), 1);
  auto Gif = Supports<IXMLDOMNotation>(Notations->item(0));
  ASSERT_TRUE(Gif);
  EXPECT_EQ(Gif->nodeName(), u"gif");
  EXPECT_EQ(Gif->publicId().AsUnicodeString(), u"image/gif");
  EXPECT_EQ(Type->notations()->item(0), TComPtr<IXMLDOMNode>(Gif));
  // Declarations are no tree nodes: they go nowhere and cannot be removed or copied.
  EXPECT_EQ(RaisedBy([&] { Doc->documentElement()->appendChild(Pic.Get()); }), E_FAIL);
  EXPECT_EQ(RaisedBy([&] { Type->removeChild(Pic.Get()); }), E_INVALIDARG);
  EXPECT_EQ(RaisedBy([&] { Gif->cloneNode(true); }), E_FAIL);
  EXPECT_EQ(RaisedBy([&] { Entities->removeNamedItem(u"pic"); }), E_FAIL);
}

TEST_F(MsXmlTest, SaveWritesTheWholeFileInTheDeclaredEncodingOrNothing) {
  auto Doc = Parse(u"<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?><r>\u00e9\u20ac</r>");
  Doc->save(Variant(UnicodeString(U(Path("l1.xml")))));
  EXPECT_EQ(ReadFile("l1.xml"), "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>\r\n<r>\xE9&#8364;</r>\r\n");
  auto Back = NewDomDocument();
  ASSERT_TRUE(Back->load(Variant(UnicodeString(U(Path("l1.xml"))))));
  EXPECT_EQ(Back->documentElement()->text(), u"\u00e9\u20ac");
  EXPECT_EQ(Back->url(), U(Path("l1.xml")));
  EXPECT_EQ(Back->readyState(), 4);
  // Without a declaration: UTF-8, no declaration written.
  auto Plain = Parse(u"<r>\u00e9</r>");
  Plain->save(Variant(UnicodeString(U(Path("u8.xml")))));
  EXPECT_EQ(ReadFile("u8.xml"), "<r>\xC3\xA9</r>\r\n");
  // Into another document: a copy.
  auto Copy = NewDomDocument();
  Plain->save(Variant(TComPtr<IInterface>(Copy)));
  EXPECT_EQ(Copy->documentElement()->text(), u"\u00e9");
  // A directory that does not exist: refused, nothing left behind; an existing file stays whole.
  EXPECT_EQ(RaisedBy([&] { Plain->save(Variant(UnicodeString(U(Path("no/such.xml"))))); }), E_ACCESSDENIED);
  fs::permissions(Dir, fs::perms::owner_read | fs::perms::owner_exec);
  const bool Writable = ::access(Dir.c_str(), W_OK) == 0;  // root writes anyway
  if (!Writable) EXPECT_EQ(RaisedBy([&] { Doc->save(Variant(UnicodeString(U(Path("u8.xml"))))); }), E_ACCESSDENIED);
  fs::permissions(Dir, fs::perms::owner_all);
  if (!Writable) EXPECT_EQ(ReadFile("u8.xml"), "<r>\xC3\xA9</r>\r\n");
  EXPECT_EQ(std::distance(fs::directory_iterator(Dir), fs::directory_iterator()), Writable ? 2 : 2);
  EXPECT_EQ(RaisedBy([&] { Plain->save(Variant(int32_t{1})); }), E_INVALIDARG);
}

TEST_F(MsXmlTest, TheDeclarationIsTheWritersToWrite) {
  auto Doc = Parse(u"<?xml version='1.0'?><r/>");
  auto Writer = Supports<IMXWriter>(CreateComObject(CLASS_MXXMLWriter60));
  auto Reader = Supports<ISAXXMLReader>(CreateComObject(CLASS_SAXXMLReader60));
  Writer->put_omitXMLDeclaration(true);
  ASSERT_EQ(Reader->putContentHandler(Supports<ISAXContentHandler>(Writer).Get()), S_OK);
  ASSERT_EQ(Reader->parse(Variant(TComPtr<IXMLDOMNode>(Doc))), S_OK);
  EXPECT_EQ(Writer->output().AsUnicodeString(), u"<r/>");
  Writer->put_disableOutputEscaping(true);
  EXPECT_TRUE(Writer->disableOutputEscaping());
  ASSERT_EQ(Reader->parse(Variant(UnicodeString(u"<r>&lt;b/&gt;</r>"))), S_OK);
  EXPECT_EQ(Writer->output().AsUnicodeString(), u"<r><b/></r>");
  // The other handler slots keep what they are given.
  TComPtr<ISAXErrorHandler> Got;
  EXPECT_EQ(Reader->getErrorHandler(Got), S_OK);
  EXPECT_EQ(Got, nullptr);
}

// The message a call raised, or "(nothing raised)".
template <class F>
std::string RaisedMessage(F&& Call) {
  try {
    Call();
    return "(nothing raised)";
  } catch (const EOleSysError& E) {
    return ToUTF8(E.Message());
  }
}

TEST_F(MsXmlTest, CommentsAndInstructionsThatASavedDocumentCouldNotHoldAreRefused) {
  auto Doc = NewDomDocument();
  auto Declaration = Doc->createProcessingInstruction(u"xml", u"version=\"1.0\" encoding=\"UTF-8\"");
  Doc->appendChild(Declaration.Get());
  auto Root = Doc->createElement(u"r");
  Doc->appendChild(Root.Get());
  auto Kept = Doc->createComment(u"a");
  Root->appendChild(Kept.Get());
  struct TCase {
    const char* What;
    std::function<void()> Call;
    const char* Message;  // null: only that it raises
  };
  const TCase Cases[] = {
      {"injected instruction", [&] { Doc->createProcessingInstruction(u"t", u"a ?><injected evil=\"1\"/><?t b"); },
       "The processing instruction data \"a ?><injected evil=\"1\"/><?t b\" is not allowed in an XML document: it "
       "cannot contain \"?>\"."},
      {"comment with --", [&] { Doc->createComment(u"a -- b --"); },
       "The comment \"a -- b --\" is not allowed in an XML document: a comment cannot contain \"--\" or end in \"-\"."},
      {"comment ending in -", [&] { Doc->createComment(u"a -"); }, nullptr},
      {"comment data made to end in -", [&] { Kept->put_data(u"b-"); }, nullptr},
      {"comment joined into --", [&] { Kept->appendData(u"--b"); }, nullptr},
      {"comment joined to end in -", [&] { Kept->appendData(u"-"); }, nullptr},
      {"instruction data set later", [&] { Declaration->put_data(u"version='1.0'?>"); }, nullptr},
      {"target XML", [&] { Doc->createProcessingInstruction(u"XML", u"x"); },
       "\"XML\" cannot be the target of a processing instruction: names of the form \"xml\" are reserved."},
      {"target Xml by kind", [&] { Doc->createNode(Variant(int32_t{NODE_PROCESSING_INSTRUCTION}), u"Xml", u""); },
       nullptr},
      {"declaration that is none", [&] { Doc->createProcessingInstruction(u"xml", u"hello"); },
       "\"hello\" is not the data of an XML declaration: it takes version=\"1.0\", then encoding and standalone if "
       "wanted."},
      {"declaration in an element",
       [&] { Root->appendChild(Doc->createProcessingInstruction(u"xml", u"version='1.0'").Get()); },
       "The XML declaration can only be the first node of a document."},
      {"second declaration",
       [&] {
         Doc->insertBefore(Doc->createProcessingInstruction(u"xml", u"version='1.0'").Get(),
                           Variant(TComPtr<IInterface>(Declaration)));
       },
       nullptr},
      {"declaration moved last", [&] { Doc->appendChild(Declaration.Get()); }, nullptr},
      {"a node before the declaration",
       [&] { Doc->insertBefore(Doc->createComment(u"c").Get(), Variant(TComPtr<IInterface>(Declaration))); }, nullptr},
  };
  for (const TCase& C : Cases) {
    const std::string Message = RaisedMessage(C.Call);
    EXPECT_NE(Message, "(nothing raised)") << C.What;
    if (C.Message) EXPECT_EQ(Message, C.Message) << C.What;
  }
  // What XML allows goes in, and the saved document loads again as it was.
  Root->appendChild(Doc->createComment(u"-a - b-c").Get());
  Root->appendChild(Doc->createProcessingInstruction(u"t", u"a ? > b ?").Get());
  Root->appendChild(Doc->createProcessingInstruction(u"xml-stylesheet", u"href='s.xsl'").Get());
  Doc->save(Variant(U(Path("saved.xml"))));
  auto Back = NewDomDocument();
  ASSERT_TRUE(Back->load(Variant(U(Path("saved.xml"))))) << ToUTF8(Back->parseError()->reason());
  EXPECT_EQ(Back->xml(), Doc->xml());
  EXPECT_EQ(Back->documentElement()->xml(), u"<r><!--a--><!---a - b-c--><?t a ? > b ??><?xml-stylesheet href='s.xsl'?></r>");
}

TEST_F(MsXmlTest, OnlyRegularFilesLoadAndOthersAreRefusedNamingTheFile) {
  ASSERT_EQ(::mkfifo(Path("pipe.xml").c_str(), 0600), 0);
  struct TCase {
    const char* Leaf;
    const char* Reason;
  };
  for (const TCase& C : {TCase{"pipe.xml", "Not a regular file"}, TCase{"missing.xml", "No such file or directory"}}) {
    auto Doc = Parse(u"<keep/>");
    EXPECT_FALSE(Doc->load(Variant(U(Path(C.Leaf))))) << C.Leaf;  // a pipe without a writer: no wait
    EXPECT_EQ(ToUTF8(Doc->parseError()->reason()),
              "The file \"" + Path(C.Leaf) + "\" cannot be loaded: " + C.Reason);
    EXPECT_EQ(Doc->parseError()->errorCode(), XML_E_NOTWELLFORMED);
    EXPECT_FALSE(Doc->documentElement());
    EXPECT_EQ(Doc->url(), u"");
  }
}

TEST_F(MsXmlTest, TheWritersOutputIsAStreamOrEmptyAndOtherValuesAreItsOwnError) {
  auto Writer = Supports<IMXWriter>(CreateComObject(CLASS_MXXMLWriter60));
  ASSERT_TRUE(Writer);
  auto Doc = NewDomDocument();
  for (const Variant& Output :
       {Variant(TComPtr<IInterface>(Doc)), Variant(UnicodeString()), Variant(UnicodeString(u"out.xml")), Variant(int32_t{1})}) {
    EXPECT_EQ(RaisedMessage([&] { Writer->put_output(Output); }),
              "The output must be a stream, or empty for text (read back from output).");
    EXPECT_EQ(RaisedBy([&] { Writer->put_output(Output); }), E_INVALIDARG);
  }
  Writer->put_output(Variant());
  EXPECT_EQ(Writer->output().AsUnicodeString(), u"");
}

}  // namespace
}  // namespace Vesk::MsXml
