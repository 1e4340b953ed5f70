// The state handler through a toy grammar declared with its primitives, the way element loaders do.
#include "Xml/uclsXMLStateHandler.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Platform/Core/SysUtils.h"
#include "Xml/XmlTestSupport.h"

namespace Vesk::XmlToy {
enum TToyKind : uint8_t { pkFirst, pkSecond, pkThird, Other };
}
VESK_DECLARE_TYPEINFO(Vesk::XmlToy::TToyKind)
VESK_ENUM_TYPEINFO(Vesk::XmlToy::TToyKind, u"pkFirst", u"pkSecond", u"pkThird", u"Other")

namespace Vesk {
namespace {

using Testing::ChainText;
using Testing::TMemoryStream;
using Testing::Utf8;
using XmlToy::TToyKind;

constexpr const char16_t* NsScript = u"urn:morvane:script";
constexpr const char16_t* NsReport = u"urn:morvane:script-report";

// Program (root) holds statements: S0 .. S9, r:Report, Text, Para, Block (statements again), Pair
// (First then an optional Second), First and Dup (declared twice). Fragment is a root that does not
// end the document.
class TToyHandler : public TXMLStateHandler {
  VESK_CLASS(TToyHandler, TXMLStateHandler)

 public:
  // Events in order: Program(name); ' "name" of namespace "ns"#tag' for tagged starts; ' /tag' for
  // ends; Report(text); Text(gathered); and aborted(message).
  std::string Log;
  // The error types passed for optional attributes; a test sets this to {reUnexpected} to read
  // conversion results instead of raising.
  TRaiseErrorTypes Optional = OptionalAttribute;
  // Results of the typed reads of the last Program element.
  TAttributeReturnValue CountResult = arNotFound, SizeResult = arNotFound, FlagResult = arNotFound,
                        ModeResult = arNotFound, KindResult = arNotFound, KindsResult = arNotFound,
                        OptionsResult = arNotFound;
  // Preset values show when a read leaves its variable alone.
  int32_t Count = 0, Mode = -1;
  uint32_t Size = 0, Options = 0;
  bool Flag = false;
  TToyKind Kind = XmlToy::Other;
  TSet<TToyKind> Kinds;

 protected:
  // Builds the grammar once: Program goes from StartState to EndState, with a shared statement
  // sub-state inside it and the elements reachable there. Each ElementTransition fills the entry
  // and exit states of the new element through its out-parameters and may write the to-state,
  // which is why t is reset from stmts.RecExit before each call.
  void InitializeStates(PXMLState StartState, PXMLState EndState) override {
    TXmlAttributeList al;
    InitAttributeList(al);
    // al is reset below for Text and then passed to every later element.
    FName = AddAttribute(al, u"Name"_us, {});
    FCount = AddAttribute(al, u"Count"_us, {});
    FSize = AddAttribute(al, u"Size"_us, {});
    FFlag = AddAttribute(al, u"Flag"_us, {});
    FMode = AddAttribute(al, u"Mode"_us, {});
    FKind = AddAttribute(al, u"Kind"_us, {});
    FKinds = AddAttribute(al, u"Kinds"_us, {});
    FOptions = AddAttribute(al, u"Options"_us, {});
    FinalizeAttributeList(al);
    // Closing Program must end the document; entry and exit come back filled.
    PXMLState to = EndState, entry = nullptr, exit = nullptr;
    ElementTransition(NsScript, u"Program"_us, al, StartState, to, entry, exit,
                      Event<&TToyHandler::StartProgram>(), Event<&TToyHandler::EndElement>(), {}, nullptr);

    TSubStateRecord stmts;
    CreateSubStates(stmts);
    // Any number of statements, including none, between Program's entry and exit.
    SubStateTransition(entry, exit, stmts, {sopOptional, sopRepeating});

    PXMLState ie, ix;
    // Ten statements, S0 to S9, each tagged with its index; the test checks that all ten match
    // through the lookup.
    for (int i = 0; i < 10; ++i) {
      TXmlAttributeList none;
      InitAttributeList(none);
      PXMLState t = stmts.RecExit;
      ElementTransition(NsScript, U("S" + std::to_string(i)), none, stmts.RecEntry, t, ie, ix,
                        Event<&TToyHandler::StartTagged>(), {}, {opSingleIntermediate}, Tag(i));
    }
    InitAttributeList(al);
    FText = AddAttribute(al, u"Text"_us, {});
    FinalizeAttributeList(al);
    PXMLState t = stmts.RecExit;
    // Report lives in the report namespace, so inside Program it needs the r: prefix.
    ElementTransition(NsReport, u"Report"_us, al, stmts.RecEntry, t, ie, ix,
                      Event<&TToyHandler::StartReport>(), {}, {opSingleIntermediate}, nullptr);

    // Text gathers its own characters; Para also those of the Em elements inside it.
    PXMLState textState, paraState, em1, em2;
    t = stmts.RecExit;
    ElementTransition(NsScript, u"Text"_us, al, stmts.RecEntry, t, textState, ix, {},
                      Event<&TToyHandler::EndText>(), {opSingleIntermediate}, nullptr);
    // false: characters inside nested elements do not reach Chars, so <Text>a<Em>b</Em>c</Text>
    // gathers "ac".
    AddCharacterEvent(textState, TCharacterEvent::Of<&TToyHandler::Chars>(this), false);
    t = textState;
    // Em leads back to textState, so text may follow it.
    ElementTransition(NsScript, u"Em"_us, al, textState, t, em1, em2, {}, {}, {opSingleIntermediate},
                      nullptr);
    t = stmts.RecExit;
    ElementTransition(NsScript, u"Para"_us, al, stmts.RecEntry, t, paraState, ix, {},
                      Event<&TToyHandler::EndText>(), {opSingleIntermediate}, nullptr);
    // true: characters of a nested Em cascade to Chars, giving "xyz" for
    // <Para>x<Em>y</Em>z</Para>.
    AddCharacterEvent(paraState, TCharacterEvent::Of<&TToyHandler::Chars>(this), true);
    t = paraState;
    ElementTransition(NsScript, u"Em"_us, al, paraState, t, em1, em2, {}, {}, {opSingleIntermediate},
                      nullptr);

    PXMLState blockEntry, blockExit;
    t = stmts.RecExit;
    ElementTransition(NsScript, u"Block"_us, al, stmts.RecEntry, t, blockEntry, blockExit,
                      Event<&TToyHandler::StartTagged>(), Event<&TToyHandler::EndElement>(), {}, Tag(100));
    // Block reuses the statement sub-states, so statements nest to any depth; BlockAborted runs
    // for each Block still open when a failure unwinds.
    SubStateTransition(blockEntry, blockExit, stmts, {sopOptional, sopRepeating});
    AddExceptionEvent(blockEntry, TExceptionEvent::Of<&TToyHandler::BlockAborted>(this));

    PXMLState pairEntry, pairExit, fi, fx;
    t = stmts.RecExit;
    ElementTransition(NsScript, u"Pair"_us, al, stmts.RecEntry, t, pairEntry, pairExit, {}, {}, {}, nullptr);
    // second is where First leads; from it, the optional Second or the optional statement
    // sub-state reaches pairExit, and since First has no opOptional, an empty Pair fails.
    PXMLState second = CreateState();
    ElementTransition(NsScript, u"First"_us, al, pairEntry, second, fi, fx,
                      Event<&TToyHandler::StartTagged>(), {}, {opSingleIntermediate}, Tag(200));
    PXMLState pe = pairExit;
    ElementTransition(NsScript, u"Second"_us, al, second, pe, fi, fx, {}, {},
                      {opOptional, opSingleIntermediate}, nullptr);
    SubStateTransition(second, pairExit, stmts, {sopOptional});

    t = stmts.RecExit;
    // First is also a statement on its own, tagged 300; the test gets 200 inside Pair and 300
    // outside, chosen by the current state.
    ElementTransition(NsScript, u"First"_us, al, stmts.RecEntry, t, fi, fx,
                      Event<&TToyHandler::StartTagged>(), {}, {opSingleIntermediate}, Tag(300));
    // Dup is declared twice from the same state; the test shows that the later one, 402, is used.
    for (int i : {401, 402}) {
      t = stmts.RecExit;
      ElementTransition(NsScript, u"Dup"_us, al, stmts.RecEntry, t, fi, fx,
                        Event<&TToyHandler::StartTagged>(), {}, {opSingleIntermediate}, Tag(i));
    }

    // List: one or more Item, the run inside one sub-state entry; Bag: any number of Item; Opt: an
    // optional Head before a required Tail.
    PXMLState listEntry, listExit, bagEntry, bagExit, optEntry, optExit;
    t = stmts.RecExit;
    ElementTransition(NsScript, u"List"_us, al, stmts.RecEntry, t, listEntry, listExit, {}, {}, {}, nullptr);
    PXMLState le = listExit;
    // Item has no opOptional here, so an empty List fails; opRepeating lets one Item follow
    // another.
    ElementTransition(NsScript, u"Item"_us, al, listEntry, le, fi, fx, Event<&TToyHandler::StartTagged>(), {},
                      {opRepeating, opRepeatSubstate, opSingleIntermediate}, Tag(500));
    t = stmts.RecExit;
    ElementTransition(NsScript, u"Bag"_us, al, stmts.RecEntry, t, bagEntry, bagExit, {}, {},
                      {opSingleIntermediate}, nullptr);
    PXMLState be = bagEntry;
    // Item returns to bagEntry and is optional, so Bag takes zero or more of them; anything else,
    // such as Tail, is unexpected.
    ElementTransition(NsScript, u"Item"_us, al, bagEntry, be, fi, fx, Event<&TToyHandler::StartTagged>(), {},
                      {opOptional, opRepeating, opSingleIntermediate}, Tag(600));
    t = stmts.RecExit;
    ElementTransition(NsScript, u"Opt"_us, al, stmts.RecEntry, t, optEntry, optExit, {}, {}, {}, nullptr);
    PXMLState afterHead = nullptr;
    // opCreateToState fills the null afterHead with a new state, from which Tail then starts; two
    // Heads or a missing Tail fail.
    ElementTransition(NsScript, u"Head"_us, al, optEntry, afterHead, fi, fx, {}, {},
                      {opOptional, opCreateToState, opSingleIntermediate}, nullptr);
    PXMLState oe = optExit;
    ElementTransition(NsScript, u"Tail"_us, al, afterHead, oe, fi, fx, {}, {}, {opSingleIntermediate},
                      nullptr);

    // notEnd is not EndState, so a document holding only Fragment fails at endDocument.
    PXMLState notEnd = CreateState();
    ElementTransition(NsScript, u"Fragment"_us, al, StartState, notEnd, fi, fx, {}, {},
                      {opSingleIntermediate}, nullptr);
  }

 private:
  // Binds a member function of this handler as an element event.
  template <auto M>
  TElementEvent Event() {
    return TElementEvent::Of<M>(this);
  }
  // Carries an integer in the element's data pointer; StartTagged and EndElement read it back with
  // C.Data(), and transitions that pass nullptr log 0.
  static void* Tag(intptr_t I) { return reinterpret_cast<void*>(I); }

  // Name is required; every other attribute is read with Optional, and its result is kept for the
  // test to check.
  void StartProgram(TElementContext& C) {
    UnicodeString name;
    C.AttributeValue(FName, name, RequiredAttribute);
    Log += "Program(" + Utf8(name) + ")";
    CountResult = C.AttributeValue(FCount, Count, Optional);
    SizeResult = C.AttributeValue(FSize, Size, Optional);
    FlagResult = C.AttributeValue(FFlag, Flag, Optional);
    // "slow" appears twice; the test expects index 0 for it.
    static constexpr std::u16string_view modes[] = {u"slow", u"fast", u"slow"};
    ModeResult = C.AttributeValue(FMode, Mode, modes, Optional);
    // Kind and Kinds go through FKindRegister, whose "pk" prefix makes "Second" mean pkSecond.
    KindResult = C.AttributeValueEnum(FKind, &Kind, FKindRegister, Optional);
    KindsResult = C.AttributeValueSet(FKinds, &Kinds, FKindRegister, Optional);
    static constexpr std::u16string_view words[] = {u"read", u"write", u"exec"};
    static constexpr uint32_t bits[] = {1, 2, 4};
    // Space-separated words map to bits that are combined: "write exec write" gives 2 | 4 = 6.
    OptionsResult = C.AttributeValueMappingFlagsChk(FOptions, Options, words, bits, Optional);
  }
  void StartTagged(TElementContext& C) {
    Log += " " + Utf8(C.Handler().GetElementDescription(C.NamespaceIndex(), C.BaseNameIndex())) + "#" +
           std::to_string(reinterpret_cast<intptr_t>(C.Data()));
  }
  void EndElement(TElementContext& C) { Log += " /" + std::to_string(reinterpret_cast<intptr_t>(C.Data())); }
  void StartReport(TElementContext& C) {
    UnicodeString text;
    C.AttributeValue(FText, text, RequiredAttribute);
    // A Report with Text='boom' raises from the start event.
    if (text == u"boom") throw EConvertError(u"boom"_us);
    Log += " Report(" + Utf8(text) + ")";
  }
  void Chars(const char16_t* Chars, int32_t Count) {
    std::u16string_view s(Chars, std::size_t(Count));
    // Any '!' in a chunk raises from the character event.
    if (s.find(u'!') != s.npos) throw EConvertError(u"no shouting"_us);
    FGathered += s;
  }
  // Logs and clears the gathered text, so each Text or Para starts empty; "fail-end" raises from
  // the end event.
  void EndText(TElementContext&) {
    const std::string text = Utf8(UnicodeString(FGathered));
    FGathered.clear();
    if (text == "fail-end") throw EConvertError(u"end refused"_us);
    Log += " Text(" + text + ")";
  }
  // Logs the message of the failure it is given, or "-" without one, then raises itself; the test
  // shows that the original error still comes out.
  void BlockAborted(const Exception* E) {
    Log += " aborted(" + (E ? Utf8(E->Message()) : std::string("-")) + ")";
    throw EConvertError(u"clean-up failed too"_us);
  }

  PXmlAttribute FName, FCount, FSize, FFlag, FMode, FKind, FKinds, FOptions, FText;
  std::u16string FGathered;
  TInPlace<TEnumItemRegister<TToyKind>> FKindRegister{u"pk"_us};
};

class XMLStateHandlerTest : public ::testing::Test {
 protected:
  // Each test gets a handler whose grammar is already built.
  void SetUp() override { H.Init(); }

  // "" when the document loads, else the messages of the raised exception chain.
  std::string Parse(const std::string& Body) {
    auto stream = MakeInterfaced<TMemoryStream, ISequentialStream>(Body);
    // Log then holds only this parse's events; on failure, ChainText gives the messages of the
    // exception chain.
    H.Log.clear();
    try {
      H.Process(stream.Get());
      return "";
    } catch (const Exception& e) {
      return ChainText(e);
    }
  }
  // Wraps Content in a Program with the script namespace as default, r bound to the report
  // namespace, and Name='p' followed by Attributes.
  std::string Program(const std::string& Attributes, const std::string& Content = "") {
    return "<Program xmlns='urn:morvane:script' xmlns:r='urn:morvane:script-report' Name='p' " + Attributes +
           ">" + Content + "</Program>";
  }

  TInPlace<TToyHandler> H;
};

// The pattern: "*" any text, "#" a number.
MATCHER_P(WrappedAs, Pattern, "") { return Testing::MatchesGlob(arg, Pattern); }

// The description the handler gives Program in messages.
const std::string ProgramDesc = "\"Program\" of namespace \"urn:morvane:script\"";
// The position suffix that messages carry.
const std::string At = " on line # and column #";

TEST_F(XMLStateHandlerTest, ReadsNestedStatementsThroughSubStatesAndLookups) {
  // Nested Blocks end as /100 each, a Report inside a Block logs its text, and Program ends with
  // /0 from its null data.
  EXPECT_EQ(Parse(Program("",
                          "<S0/><S9/><S4></S4><Block><S8/><Block/><r:Report Text='hi'/></Block><Pair><First/>"
                          "</Pair><Pair><First/><Second/></Pair><First/><Dup/>")),
            "");
  // All ten successive statements match (through the lookup), First resolves by where it stands and
  // the declaration made last wins.
  const std::string s = "\"%s\" of namespace \"urn:morvane:script\"";
  EXPECT_EQ(
      H.Log,
      "Program(p) \"S0\" of namespace \"urn:morvane:script\"#0 \"S9\" of namespace \"urn:morvane:script\"#9"
      " \"S4\" of namespace \"urn:morvane:script\"#4 \"Block\" of namespace \"urn:morvane:script\"#100"
      " \"S8\" of namespace \"urn:morvane:script\"#8 \"Block\" of namespace \"urn:morvane:script\"#100 /100"
      " Report(hi) /100 \"First\" of namespace \"urn:morvane:script\"#200"
      " \"First\" of namespace \"urn:morvane:script\"#200 \"First\" of namespace \"urn:morvane:script\"#300"
      " \"Dup\" of namespace \"urn:morvane:script\"#402 /0");
  // An empty Program logs only its start and its end.
  EXPECT_EQ(Parse(Program("")), "");
  EXPECT_EQ(H.Log, "Program(p) /0");
}

TEST_F(XMLStateHandlerTest, ResolvesPrefixesItself) {
  // Any prefix bound to the script namespace works, not only the default.
  EXPECT_EQ(Parse("<s:Program xmlns:s='urn:morvane:script' Name='p'><s:S1/></s:Program>"), "");
  // A prefix declared on the element itself, a long one, and one shadowed inside.
  EXPECT_EQ(
      Parse(Program("",
                    "<q:Report xmlns:q='urn:morvane:script-report' Text='a'/>"
                    "<reportingmodule:Report xmlns:reportingmodule='urn:morvane:script-report' Text='b'/>"
                    "<Block xmlns:r='urn:elsewhere'><r:S1 xmlns:r='urn:morvane:script'/></Block>"
                    "<r:Report Text='c'/>")),
      "");
  EXPECT_EQ(H.Log,
            "Program(p) Report(a) Report(b) \"Block\" of namespace \"urn:morvane:script\"#100 "
            "\"S1\" of namespace \"urn:morvane:script\"#1 /100 Report(c) /0");
  // After its element the declaration is gone.
  EXPECT_THAT(
      Parse(Program("", "<q:Report xmlns:q='urn:morvane:script-report' Text='a'/><q:Report Text='b'/>")),
      WrappedAs("Error handling start of \"q:Report\"" + At + " | Invalid prefix"));
  // A default namespace changes what a name means.
  EXPECT_THAT(Parse(Program("", "<S1 xmlns='urn:morvane:script-report'/>")),
              WrappedAs("Error handling start of \"S1\" of namespace \"urn:morvane:script-report\"" + At +
                        " | Unexpected start of element \"S1\" of namespace \"urn:morvane:script-report\""));
}

TEST_F(XMLStateHandlerTest, FailedParseLeavesNoDeclarationForTheNext) {
  // The undeclared child fails while xmlns:s is still in force.
  EXPECT_NE(Parse("<s:Program xmlns:s='urn:morvane:script' Name='p'><s:Nope/></s:Program>"), "");
  // If s: were left over from the failed parse this would load; instead it reports Invalid prefix.
  EXPECT_THAT(Parse("<s:Program Name='p'/>"),
              WrappedAs("Error handling start of \"s:Program\"" + At + " | Invalid prefix"));
  EXPECT_EQ(Parse(Program("")), "");
}

TEST_F(XMLStateHandlerTest, MatchesAttributesAgainstTheDeclaredOnes) {
  // Other namespaces may add attributes anywhere; an undeclared one without namespace is an error.
  EXPECT_EQ(Parse(Program("r:Extra='1' xml:lang='en'")), "");
  EXPECT_THAT(Parse(Program("Bogus='1'")),
              WrappedAs("Error handling start of " + ProgramDesc + At + " | Attribuut \"Bogus\" on element " +
                        ProgramDesc + " was not expected"));
  EXPECT_THAT(Parse("<Program xmlns='urn:morvane:script'/>"),
              WrappedAs("Error handling start of " + ProgramDesc + At + " | Attribuut \"Name\" on element " +
                        ProgramDesc + " could not be found"));
  // Absent optional attributes report so and leave the variable alone.
  H.Count = 77;
  EXPECT_EQ(Parse(Program("")), "");
  EXPECT_EQ(H.CountResult, arNotFound);
  EXPECT_EQ(H.Count, 77);
}

struct TTypedCase {
  const char* Attribute;
  TAttributeReturnValue Result;
  int64_t Value;  // the integer, Boolean, index, enumeration or set bits read
};

TEST_F(XMLStateHandlerTest, TypedReadersConvertExactlyAndRefuseWhatDoesNotFit) {
  // Worked cases: "$FFFFFFFF" fits Count as the bit pattern -1, but "2147483648" overflows;
  // leading spaces pass, while a trailing one fails; Size takes up to 4294967295 and no sign; Flag
  // and Mode match case-sensitively; Kinds splits on runs of spaces, so "First  Third " gives bits
  // 0 and 2, which is 0b101, while a comma fails.
  const TTypedCase cases[] = {
      {"Count='0x1F'", arOk, 31},
      {"Count='$1F'", arOk, 31},
      {"Count='x1f'", arOk, 31},
      {"Count='  -12'", arOk, -12},
      {"Count='2147483647'", arOk, INT32_MAX},
      {"Count='-2147483648'", arOk, INT32_MIN},
      {"Count='$FFFFFFFF'", arOk, -1},
      {"Count='2147483648'", arConvertError, 0},
      {"Count='4294967297'", arConvertError, 0},
      {"Count='$100000000'", arConvertError, 0},
      {"Count='12 '", arConvertError, 0},
      {"Count=''", arConvertError, 0},
      {"Count='0x'", arConvertError, 0},
      {"Size='4294967295'", arOk, 4294967295},
      {"Size='$FFFFFFFF'", arOk, 4294967295},
      {"Size='4294967296'", arConvertError, 0},
      {"Size='-1'", arConvertError, 0},
      {"Flag='true'", arOk, 1},
      {"Flag='0'", arOk, 0},
      {"Flag='True'", arConvertError, 0},
      {"Mode='fast'", arOk, 1},
      {"Mode='slow'", arOk, 0},
      {"Mode='Fast'", arConvertError, 0},
      {"Kind='Second'", arOk, XmlToy::pkSecond},
      {"Kind='Other'", arOk, XmlToy::Other},
      {"Kind='pkSecond'", arConvertError, 0},
      {"Kind='second'", arConvertError, 0},
      {"Kinds='First  Third '", arOk, 0b101},
      {"Kinds=''", arOk, 0},
      {"Kinds='First,Third'", arConvertError, 0},
      {"Options='write exec write'", arOk, 6},
      {"Options=''", arOk, 0},
      {"Options='read all'", arConvertError, 0},
  };
  // reUnexpected alone makes conversion errors come back as arConvertError instead of raising, so
  // every parse must load.
  H.Optional = {reUnexpected};
  for (const TTypedCase& c : cases) {
    // Each variable is reset, since the handler persists across cases.
    H.Count = 0;
    H.Size = 0;
    H.Flag = false;
    H.Mode = -1;
    H.Kind = XmlToy::pkFirst;
    H.Kinds = {};
    ASSERT_EQ(Parse(Program(c.Attribute)), "") << c.Attribute;
    const std::string a = c.Attribute;
    TAttributeReturnValue r;
    int64_t v;
    // Kinds is tested before Kind because "Kinds" also starts with "Kind"; each case reads the
    // variable that its attribute names.
    if (a.starts_with("Count")) r = H.CountResult, v = H.Count;
    else if (a.starts_with("Size")) r = H.SizeResult, v = H.Size;
    else if (a.starts_with("Flag")) r = H.FlagResult, v = H.Flag;
    else if (a.starts_with("Mode")) r = H.ModeResult, v = H.Mode;
    else if (a.starts_with("Kinds")) r = H.KindsResult, v = int64_t(H.Kinds.LowBits());
    else if (a.starts_with("Kind")) r = H.KindResult, v = H.Kind;
    else r = H.OptionsResult, v = H.Options;
    EXPECT_EQ(r, c.Result) << c.Attribute;
    // Values are compared only for successful reads.
    if (c.Result == arOk) {
      EXPECT_EQ(v, c.Value) << c.Attribute;
    }
  }
  // With conversion errors requested the same texts raise, wrapped with the element and position.
  H.Optional = OptionalAttribute;
  EXPECT_THAT(Parse("<Program xmlns='urn:morvane:script'\n Name='p' Count='2147483648'/>"),
              WrappedAs("Error handling start of " + ProgramDesc +
                        " on line 2 and column # | Attribuut \"Count\" on "
                        "element " +
                        ProgramDesc + " could not be converted"));
}

TEST_F(XMLStateHandlerTest, ElementsOutOfPlaceAreUnexpected) {
  EXPECT_THAT(Parse(Program("", "<Nope/>")),
              WrappedAs("Error handling start of \"Nope\" of namespace \"urn:morvane:script\"" + At +
                        " | Unexpected start of element \"Nope\" of namespace \"urn:morvane:script\""));
  // Pair requires First, so its end right after the start is unexpected.
  EXPECT_THAT(Parse(Program("", "<Pair></Pair>")),
              WrappedAs("Error handling end of \"Pair\" of namespace \"urn:morvane:script\"" + At +
                        " | Unexpected end of element \"Pair\" of namespace \"urn:morvane:script\""));
  // Fragment leaves the parse outside the end state, so the document end fails.
  EXPECT_THAT(Parse("<Fragment xmlns='urn:morvane:script'/>"), WrappedAs("Error handling endDocument" + At));
  // An unclosed S1 raises the reader's own mismatch error, not the handler's.
  EXPECT_THAT(Parse("<Program xmlns='urn:morvane:script' Name='p'><S1></Program>"),
              WrappedAs("*mismatch*" + At));
}

TEST_F(XMLStateHandlerTest, FailuresOfEventsAreWrappedAndOpenElementsCleanUp) {
  EXPECT_THAT(
      Parse(Program("", "<Block><Block>\n<r:Report Text='boom'/></Block></Block>")),
      WrappedAs("Error handling start of \"Report\" of namespace \"urn:morvane:script-report\" on line 2 and "
                "column # | boom"));
  // Innermost first, each with the recorded exception; a clean-up that fails hides nothing.
  EXPECT_THAT(H.Log, ::testing::EndsWith(" aborted(Error handling start of \"Report\" of namespace "
                                         "\"urn:morvane:script-report\" on line 2 and column 22)"
                                         " aborted(Error handling start of \"Report\" of namespace "
                                         "\"urn:morvane:script-report\" on line 2 and column 22)"));
  EXPECT_THAT(Parse(Program("", "<Block><Text>fail-end</Text></Block>")),
              WrappedAs("Error handling end of \"Text\" of namespace \"urn:morvane:script\"" + At +
                        " | end refused"));
  // A failing end event also aborts the Block around it.
  EXPECT_THAT(H.Log, ::testing::HasSubstr("aborted(Error handling end of \"Text\""));
  EXPECT_THAT(Parse(Program("", "<Text>a!</Text>")),
              WrappedAs("Error handling characters of \"Text\" of namespace \"urn:morvane:script\"" + At +
                        " | no shouting"));
  // After these failures, a plain Block still loads.
  EXPECT_EQ(Parse(Program("", "<Block/>")), "");
}

TEST_F(XMLStateHandlerTest, OptionsMakeElementsOptionalAndRepeating) {
  for (const char* ok : {"<List><Item/></List>", "<List><Item/><Item/><Item/></List>", "<Bag/>",
                         "<Bag><Item/><Item/></Bag>", "<Opt><Tail/></Opt>", "<Opt><Head/><Tail/></Opt>"})
    EXPECT_EQ(Parse(Program("", ok)), "") << ok;
  // List's Items are tagged 500 and Bag's 600, although both are named Item: the enclosing state
  // decides.
  EXPECT_EQ(Parse(Program("", "<List><Item/><Item/></List><Bag><Item/></Bag>")), "");
  EXPECT_EQ(H.Log,
            "Program(p) \"Item\" of namespace \"urn:morvane:script\"#500 \"Item\" of namespace "
            "\"urn:morvane:script\"#500 \"Item\" of namespace \"urn:morvane:script\"#600 /0");
  const std::pair<const char*, const char*> bad[] = {
      {"<List></List>", "Unexpected end of element \"List\""},
      {"<Opt><Head/><Head/><Tail/></Opt>", "Unexpected start of element \"Head\""},
      {"<Opt><Head/></Opt>", "Unexpected end of element \"Opt\""},
      {"<Bag><Tail/></Bag>", "Unexpected start of element \"Tail\""},
  };
  // Each bad case names the element that broke the grammar.
  for (auto [text, message] : bad)
    EXPECT_THAT(Parse(Program("", text)), ::testing::HasSubstr(message)) << text;
}

TEST_F(XMLStateHandlerTest, CharactersReachTheElementThatAskedAndCascadeOnlyWhenAsked) {
  EXPECT_EQ(Parse(Program("", "<Text>a<Em>b</Em>c</Text><Para>x<Em>y</Em>z</Para><Text>&lt;&#65;</Text>")),
            "");
  // Text drops Em's "b", Para keeps "y", and references arrive decoded as "<A".
  EXPECT_EQ(H.Log, "Program(p) Text(ac) Text(xyz) Text(<A) /0");
}

TEST_F(XMLStateHandlerTest, GrammarIsBuiltOnceAndNeededBeforeReading) {
  try {
    // SetUp has already called Init, so a second call raises.
    H.Init();
    FAIL();
  } catch (const EXmlStateHandler& e) {
    EXPECT_EQ(e.Message(), u"TToyHandler is already initialized");
  }
  TInPlace<TToyHandler> fresh;
  auto stream = MakeInterfaced<TMemoryStream, ISequentialStream>(Program(""));
  try {
    // Without Init, Process refuses.
    fresh.Process(stream.Get());
    FAIL();
  } catch (const EXmlStateHandler& e) {
    EXPECT_EQ(e.Message(), u"TToyHandler is not initialized");
  }
}

TEST(TransitionHashListTest, KeepsEveryTransitionFindableAsItGrowsAndTriesTheNewestFirst) {
  // 200 transitions keyed by (i mod 3, i div 3), so every key is distinct; the first 8 are chained
  // through RecNextStateTransition and handed to the list as one run.
  std::vector<TXmlTransition> t(200);
  for (std::size_t i = 0; i < t.size(); ++i) {
    t[i] = {};
    t[i].RecNamespaceIndex = int32_t(i % 3);
    t[i].RecElementNameIndex = int32_t(i / 3);
    if (i + 1 < 8) t[i].RecNextStateTransition = &t[i + 1];
  }
  auto list = New<TTransitionHashList>(&t[0], 8);
  // The rest are added one by one, so the table has to grow.
  for (std::size_t i = 8; i < t.size(); ++i) list->AddTransition(&t[i]);
  EXPECT_EQ(list->ItemCount(), 200u);
  // The load stays at most two thirds: slots times 2 is at least items times 3.
  EXPECT_GE(uint64_t(list->SlotCount()) * 2, uint64_t(list->ItemCount()) * 3);
  for (std::size_t i = 0; i < t.size(); ++i) {
    PXmlTransition found = nullptr;
    ASSERT_TRUE(list->FindTransition(t[i].RecNamespaceIndex, t[i].RecElementNameIndex, found));
    EXPECT_EQ(found, &t[i]);
  }
  PXmlTransition found = nullptr;
  // Namespace 5 was never used, so the lookup fails.
  EXPECT_FALSE(list->FindTransition(5, 0, found));
  TXmlTransition newer{};
  newer.RecNamespaceIndex = 1;
  newer.RecElementNameIndex = 1;
  // Key (1, 1) is also t[4]'s (4 mod 3 = 1, 4 div 3 = 1); the newer entry must be found first.
  list->AddTransition(&newer);
  ASSERT_TRUE(list->FindTransition(1, 1, found));
  EXPECT_EQ(found, &newer);
}

}  // namespace
}  // namespace Vesk
