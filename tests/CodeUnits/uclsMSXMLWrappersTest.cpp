/*
 * Tests the script bindings for MSXML DOM documents, nodes, the SAX reader and the XML writer.
 * Script variables are typed by interface, and fixed nil, quantity and class values are set once,
 * then released when the static holder is destroyed. Each test starts with a fresh DOM document
 * created through script, and TearDown clears only the per-test variables. The tests cover the
 * record of registered names, editing a document from script, the binding's checks on receivers
 * and arguments, and the reader driving the writer.
 */
#include <gtest/gtest.h>

#include <deque>
#include <sstream>

#include "CodeUnits/uclsBindingRows.h"
#include "CodeUnits/uclsMSXMLWrappers.h"
#include "CodeUnitsTestSupport.h"
#include "TypeLibs/utlbMsXml.h"

namespace Vesk {

// Declares, without defining, the specialization for each interface the variables use, so TypeOf
// below knows those specializations exist.
#define VESK_TEST_XML_INFO(Name) \
  template <>                    \
  PInterfaceTypeInfo Bindings::InterfaceTypeInfoOf<MsXml::Name>() noexcept;
VESK_TEST_XML_INFO(IXMLDOMNode)
VESK_TEST_XML_INFO(IXMLDOMText)
VESK_TEST_XML_INFO(IXMLDOMNodeList)
VESK_TEST_XML_INFO(IXMLDOMDocument3)
VESK_TEST_XML_INFO(IMXWriter)
VESK_TEST_XML_INFO(ISAXXMLReader)
#undef VESK_TEST_XML_INFO

namespace {

using namespace CodeUnits::Testing;

// Script variables of the XML tests, declared with their script types.
struct TXmlVariables {
  // Name, cache and a slot pointing at the cache stay together; the register holds &Slot, which
  // deque growth keeps valid.
  struct TVariable {
    std::u16string Name;
    TResultCache Cache;
    TResultCache* Slot = nullptr;
  };
  std::deque<TVariable> Items;

  TResultCache& Add(const char16_t* Name, DT Type) {
    auto& V = Items.emplace_back();
    V.Name = Name;
    V.Slot = &V.Cache;
    World().Register.AddLocal(UnicodeString(Name), &V.Slot, Type, {sOk});
    return V.Cache;
  }
  TXmlVariables() {
    auto& STR = *World().STR;
    using Bindings::TypeOf;
    Add(u"DomDoc", TypeOf<IXMLDOMDocument3>(STR));
    for (const char16_t* N : {u"DomNode", u"DomNilNode"}) Add(N, TypeOf<IXMLDOMNode>(STR));
    Add(u"DomText", TypeOf<IXMLDOMText>(STR));
    Add(u"DomList", TypeOf<IXMLDOMNodeList>(STR));
    Add(u"DomWriter", TypeOf<IMXWriter>(STR));
    Add(u"DomReader", TypeOf<ISAXXMLReader>(STR));
    Add(u"DomOut", STR.GetBaseTypeType(bxVariant));
    // Holds a quantity value, which setProperty must refuse as an OleVariant.
    TResultCache& Q = Add(u"DomQ", STR.GetBaseTypeType(bxQuantity));
    Q.RecValue.VQuantity = TQuantity(3.0, 0.1, nullptr);
    Q.RecValue.VType = bxQuantity;
    Q.RecValueStatus = sOk;
    TResultCache& Nil = Add(u"DomNilObj", STR.GetTObject(TObject::StaticClass()));
    StoreInBox<bxObject>(Nil.RecValue, static_cast<TObject*>(nullptr));
    Nil.RecValueStatus = sOk;
    // An empty interface pointer, so any call made through it reports that the instance is not
    // assigned.
    TResultCache& NilNode = (*this)[u"DomNilNode"];
    StoreInBox<bxInterface>(NilNode.RecValue, TComPtr<IInterface>());
    NilNode.RecValueStatus = sOk;
    // A class reference declared as CoMXXMLWriter60's that holds CoMXXMLWriter.
    STR.GetCoMXXMLWriter60(CoMXXMLWriter60::StaticClass());
    auto& R = World().Register;
    TResultCache& Other = Add(u"DomWriterClass", &R.GetClassOfObjectQualifier(
                                                   CoMXXMLWriter60::StaticClass(), u"CoMXXMLWriter60Class"_us,
                                                   R.GetClassQualifier(CoMXXMLWriter60::StaticClass()))->RecBase);
    StoreInBox<bxClass>(Other.RecValue, CoMXXMLWriter::StaticClass());
    Other.RecValueStatus = sOk;
  }
  // Runs at static destruction, releasing any interface references the variables still hold.
  ~TXmlVariables() {
    for (auto& V : Items) ClearResultCache(V.Cache);
  }
  // An unknown name records a test failure and returns the first cache so the test can continue.
  TResultCache& operator[](const char16_t* Name) {
    for (auto& V : Items)
      if (V.Name == Name) return V.Cache;
    ADD_FAILURE() << "no variable " << ToUTF8(UnicodeString(Name));
    return Items.front().Cache;
  }
};

TXmlVariables& XmlVars() {
  static TXmlVariables V;
  return V;
}

class XmlBindings : public ::testing::Test {
 protected:
  void SetUp() override {
    XmlVars();
    // Every test starts from a newly created document.
    Execute(u"DomDoc := CoDOMDocument60.Create");
  }
  void TearDown() override {
    // Only the per-test variables are cleared; the fixed nil, quantity and class variables keep
    // their values for later tests.
    for (const char16_t* N : {u"DomDoc", u"DomNode", u"DomText", u"DomList", u"DomWriter", u"DomReader", u"DomOut"})
      ClearResultCache(XmlVars()[N]);
  }
};

TEST_F(XmlBindings, TheRecordHoldsAllNamesInRegistrationOrder) {
  TRegInfo Info;
  InitMSXMLRegNames(Info);
  const char* Expected =
      "insertBefore replaceChild removeChild appendChild hasChildNodes nodeType nodeName nodeValue parentNode "
      "childNodes firstChild lastChild previousSibling nextSibling attributes ownerDocument nodeTypeString text "
      "specified definition nodeTypedValue xml parsed namespaceURI prefix baseName name value getAttribute "
      "setAttribute removeAttribute getAttributeNode setAttributeNode removeAttributeNode getElementsByTagName "
      "normalize tagName substringData appendData insertData deleteData replaceData data length splitText "
      "publicId systemId notationName publicId systemId name entities notations nextNode reset item length "
      "target data createElement createDocumentFragment createTextNode createComment createCDATASection "
      "createProcessingInstruction createAttribute createEntityReference getElementsByTagName createNode "
      "nodeFromID load abort loadXML save documentElement readyState url async validateOnParse "
      "resolveExternals preserveWhiteSpace flush output encoding byteOrderMark indent standalone "
      "omitXMLDeclaration version disableOutputEscaping _AddRef getEntityResolver putEntityResolver "
      "getContentHandler putContentHandler getDTDHandler putDTDHandler getErrorHandler putErrorHandler parse "
      "setProperty getProperty importNode Create CreateRemote Create CreateRemote Create CreateRemote Create "
      "CreateRemote Create CreateRemote";
  std::istringstream Names(Expected);
  // The text is split on whitespace. Repeats such as publicId, systemId and the five
  // Create/CreateRemote pairs count separately, for 113 names.
  std::vector<std::string> Want{std::istream_iterator<std::string>(Names), {}};
  ASSERT_EQ(Want.size(), 113u);
  ASSERT_EQ(Info.RecNames.size(), 113u);
  for (std::size_t K = 0; K < Want.size(); ++K) EXPECT_EQ(ToUTF8(Info.RecNames[K]), Want[K]) << K;
}

TEST_F(XmlBindings, ScriptsBuildWalkAndEditDocuments) {
  ExpectAll({{u"DomDoc.loadXML('<a>')", "sOk: False"},
             {u"DomDoc.loadXML('<r k=\"v\"><e/>x</r>')", "sOk: True"},
             {u"DomDoc.documentElement.nodeName", "sOk: r"},
             {u"DomDoc.documentElement.firstChild.nodeType", "sOk: 1"},
             {u"DomDoc.documentElement.childNodes.length", "sOk: 2"},
             {u"DomDoc.documentElement.childNodes[1].text", "sOk: x"},
             {u"DomDoc.documentElement.getAttribute('k')", "sOk: v"},
             {u"DomDoc.documentElement.getAttribute('none')", "sOk: "},
             {u"DomDoc.getElementsByTagName('e').item[0].nodeName", "sOk: e"},
             {u"DomDoc.createElement(DomNilObj)", "eInvalidParameter"},
             {u"DomDoc.getProperty('SelectionLanguage')", "sOk: XPath"}});
  // U+1F600 takes two UTF-16 units, so the text has length 4 and substringData(1, 2) returns the
  // whole emoji.
  Execute(u"DomText := DomDoc.createTextNode('a\U0001F600b')");
  ExpectAll({{u"DomText.length", "sOk: 4"}, {u"DomText.substringData(1, 2)", "sOk: \U0001F600"}});
  // Replacing those two units with 'x' leaves axb.
  Execute(u"DomText.replaceData(1, 2, 'x')");
  EXPECT_EQ(Eval(u"DomText.data"), "sOk: axb");
  Execute(u"DomDoc.documentElement.appendChild(DomText)");
  // Setting text replaces the element's children. The ampersand comes back escaped in the xml
  // property.
  Execute(u"DomDoc.documentElement.text := 'a&b'");
  EXPECT_EQ(Eval(u"DomDoc.documentElement.xml"), "sOk: <r k=\"v\">a&amp;b</r>");
  // An offset outside the text is the document's error.
  EXPECT_EQ(RaisedMessage([] { Execute(u"DomText.deleteData(9, 1)"); }), "The offset or count lies outside the text.");
}

TEST_F(XmlBindings, BadReceiversAndArgumentsGiveTheBindingsMessages) {
  Execute(u"DomText := DomDoc.createTextNode('abc')");
  Execute(u"DomWriter := CoMXXMLWriter60.Create");
  EXPECT_EQ(RaisedMessage([] { Eval(u"DomNilNode.text"); }), "IXMLDOMNodeGettextFunction: instance is not assigned");
  const struct {
    const char16_t* Code;
    const char* Message;
  } Cases[] = {
      {u"DomDoc.save(DomNilObj)", "IXMLDOMDocumentsaveProcedure: invalid value for parameter 2 (destination: OleVariant)"},
      {u"DomDoc.setProperty('ProhibitDTD', DomQ)",
       "IXMLDOMDocument2setPropertyProcedure: invalid value for parameter 3 (value: OleVariant)"},
      {u"DomDoc.async := 'maybe'", "IXMLDOMDocumentSetasyncProcedure: invalid value for parameter 2 (Value: WordBool)"},
      {u"DomText.replaceData(0, 1, DomNilObj)",
       "IXMLDOMCharacterDatareplaceDataProcedure: invalid value for parameter 4 (data: WideString)"},
      {u"DomWriter.indent := 'sometimes'", "IMXWriterSetindentProcedure: invalid value for parameter 2 (Value: WordBool)"},
      {u"DomNilNode.appendChild(DomNilNode)", "IXMLDOMNodeappendChildFunction: instance is not assigned"},
  };
  // Every case fails before the call reaches the DOM, so the text node keeps its original data.
  for (const auto& C : Cases)
    EXPECT_EQ(RaisedMessage([&] { Execute(C.Code); }), C.Message) << ToUTF8(UnicodeString(C.Code));
  // Nothing was called: the text is whole.
  EXPECT_EQ(Eval(u"DomText.data"), "sOk: abc");
}

TEST_F(XmlBindings, TheReaderDrivesTheWriterAndAnswersHResults) {
  Execute(u"DomWriter := CoMXXMLWriter60.Create");
  Execute(u"DomReader := CoSAXXMLReader60.Create");
  Execute(u"DomWriter.omitXMLDeclaration := True");
  // getContentHandler is asked before any handler has been set. A zero result marks success, while
  // the malformed parse returns a negative HRESULT instead of raising.
  ExpectAll({{u"DomReader.getContentHandler(DomOut)", "sOk: 0"},
             {u"DomReader.putContentHandler(DomWriter)", "sOk: 0"},
             {u"DomReader.parse('<a b=\"1\"/>')", "sOk: 0"},
             {u"DomWriter.output", "sOk: <a b=\"1\"/>"},
             {u"DomReader.parse('<a>')", "sOk: -1072896767"},
             {u"DomReader.parse(DomNilObj)", "eInvalidParameter"},
             {u"DomWriter.indent", "sOk: False"},
             {u"DomWriter.version", "sOk: 1.0"}});
  // The writer made by the other creator is another object of the same script type.
  Execute(u"DomWriter := CoMXXMLWriter.Create");
  // A writer from the unversioned creator starts with UTF-16 encoding.
  EXPECT_EQ(Eval(u"DomWriter.encoding"), "sOk: UTF-16");
  // CreateRemote raises instead of creating a writer.
  EXPECT_EQ(RaisedMessage([] { Execute(u"DomWriter := CoMXXMLWriter.CreateRemote('elsewhere.example')"); }),
            "DCOM not installed");
}

}  // namespace
}  // namespace Vesk
