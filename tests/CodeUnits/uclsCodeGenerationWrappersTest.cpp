/*
 * Runs scripts against a text file slicer. The fixture writes a file into a temporary directory
 * and puts its name into the script variable SPath. Scripts then create a TTextFileSlicer on it,
 * read and set named fragments, and write the file back. The tests cover byte encodings, which
 * object owns a fragment, that an unchanged region leaves the file untouched, and the messages for
 * missing fragments and unterminated regions. SSl, SFrag and SPath are registered once in the
 * shared world and reset after each test.
 */
#include "CodeUnits/uclsCodeGenerationWrappers.h"

#include <gtest/gtest.h>

#include <deque>
#include <chrono>
#include <filesystem>
#include <string>

#include "CodeGen/uclsCodeGeneration.h"
#include "CodeUnitsTestSupport.h"
#include "Tarnic/uclsScriptOwnership.h"
#include "TestTempDir.h"

namespace Vesk::CodeUnits::Testing {
namespace {

// A slicer, a fragment and the path of the file, as scripts declare them.
struct TSlicerVariables {
  // Deques keep element addresses stable on emplace_back, so the cache and slot pointers handed
  // out earlier stay valid as more variables are added.
  std::deque<TResultCache> Caches;
  std::deque<TResultCache*> Slots;
  TResultCache* Path = nullptr;
  TResultCache* Slicer = nullptr;
  // AddLocal receives the address of a slot that points at the cache, not the cache itself, so the
  // register reaches the value through one more pointer.
  TResultCache& Add(const char16_t* Name, DT Type) {
    TResultCache& C = Caches.emplace_back();
    Slots.push_back(&C);
    World().Register.AddLocal(UnicodeString(Name), &Slots.back(), Type, {sOk});
    return C;
  }
  TSlicerVariables() {
    auto& STR = *World().STR;
    Slicer = &Add(u"SSl", STR.GetTTextFileSlicer(TTextFileSlicer::StaticClass()));
    Add(u"SFrag", STR.GetTNamedTextFragment(TNamedTextFragment::StaticClass()));
    Path = &Add(u"SPath", STR.GetBaseTypeType(bxUnicodeString));
  }
};

TSlicerVariables& SlicerVariables() {
  // The function-local static registers the three names only once for all tests, because
  // registering them again would repeat the same locals.
  static TSlicerVariables V;
  return V;
}

class CodeGenerationWrappers : public Vesk::Testing::TempDirTest {
 protected:
  void SetUp() override {
    TempDirTest::SetUp();
    // Called only for its side effect: the first test builds and registers the variables.
    SlicerVariables();
  }
  void TearDown() override {
    // A slicer the test left behind is freed with its fragments.
    TResultCache& S = *SlicerVariables().Slicer;
    // Only an sOk object value can be a live slicer; any other status or type leaves nothing to
    // free.
    TObject* O = S.RecValueStatus == sOk && S.RecValue.VType == bxObject ? S.RecValue.VObject : nullptr;
    // The liveness and ScriptMayFree checks skip an object this code should not free, such as a
    // slicer the test already freed with SSl.Free.
    if (O && TObject::IsLiveObject(O) && ScriptMayFree(O)) FreeScriptObject(O);
    // The variables are reset through scripts so the next test starts from nil and an empty path.
    Execute(u"SSl := ObjNil");
    Execute(u"SFrag := ObjNil");
    ClearResultCache(*SlicerVariables().Path);
    TempDirTest::TearDown();
  }
  // The path cache is cleared before the new name is stored, so the earlier string is released
  // rather than overwritten.
  void UseFile(const char* Leaf, const std::string& Bytes) {
    WriteFile(Leaf, Bytes);
    TResultCache& P = *SlicerVariables().Path;
    ClearResultCache(P);
    StoreInBox<bxUnicodeString>(P.RecValue, Name(Leaf));
    P.RecValueStatus = sOk;
  }
};

// Text in an encoding, with or without its byte-order mark.
std::string Encoded(const std::u16string& Text, const char* Encoding) {
  std::string Out;
  const std::string E = Encoding;
  if (E == "utf-8" || E == "ansi") {
    if (E == "utf-8") Out = "\xEF\xBB\xBF";
    return Out + ToUTF8(UnicodeString(Text));
  }
  const bool Big = E == "utf-16be";
  Out = Big ? "\xFE\xFF" : "\xFF\xFE";
  for (const char16_t C : Text) {
    const char Lo = char(C & 0xFF), Hi = char(C >> 8);
    Out += Big ? std::string{Hi, Lo} : std::string{Lo, Hi};
  }
  return Out;
}

TEST_F(CodeGenerationWrappers, RegionsAreReadAndWrittenBackInTheFilesEncoding) {
  const std::u16string Before = u"head /*--<Gen*/old/*>--*/ tail", After = u"head /*--<Gen*/n\u00e9w/*>--*/ tail";
  for (const char* Encoding : {"utf-8", "utf-16le", "utf-16be"}) {
    SCOPED_TRACE(Encoding);
    UseFile("gen.cs", Encoded(Before, Encoding));
    Execute(u"SSl := TTextFileSlicer.Create(SPath, ObjNil, TEncapsulationType.etCSharp)");
    EXPECT_EQ(Eval(u"SSl['Gen']"), "sOk: old");
    Execute(u"SSl['Gen'] := 'n\u00e9w'");
    EXPECT_EQ(Eval(u"SSl.Fragment['gen']"), "sOk: n\u00e9w");
    // The file is compared with After in the same encoding, mark included, so the write-back must
    // keep the file's encoding.
    Execute(u"SSl.UpdateFile");
    EXPECT_EQ(ReadFile("gen.cs"), Encoded(After, Encoding));
    Execute(u"SSl.Free");
  }
  // No mark: the ANSI code page.
  UseFile("plain.cs", "a /*--<X*/\xE9/*>--*/");
  Execute(u"SSl := TTextFileSlicer.Create(SPath, ObjNil, TEncapsulationType.etCSharp)");
  EXPECT_EQ(Eval(u"SSl['X']"), "sOk: \u00e9");
  Execute(u"SSl.Free");
  // A given encoding counts whatever mark the file starts with.
  UseFile("given.cs", "/*--<X*/\xC3\xA9/*>--*/");
  // With an encoding given, the two bytes are read as UTF-8 and give the expected character.
  Execute(u"SSl := TTextFileSlicer.Create(SPath, TEncoding.UTF8, TEncapsulationType.etCSharp)");
  EXPECT_EQ(Eval(u"SSl['X']"), "sOk: \u00e9");
}

TEST_F(CodeGenerationWrappers, FragmentsBelongToTheirSlicer) {
  // In XML the region markers are comments. The later lookup of 'body' finds the region named
  // 'Body', so fragment names match regardless of case.
  UseFile("gen.xml", "<a><!--<-<Body-->text<!-->->--></a>");
  Execute(u"SSl := TTextFileSlicer.Create(SPath, ObjNil, TEncapsulationType.etXml)");
  EXPECT_EQ(Eval(u"SSl.FindFragment('missing', False) = ObjNil"), "sOk: True");
  EXPECT_EQ(RaisedMessage([] { Eval(u"SSl.FindFragment('missing', True)"); }), "Fragment not found: missing");
  EXPECT_EQ(RaisedMessage([] { Eval(u"SSl['missing']"); }), "Fragment not found: missing");
  EXPECT_EQ(RaisedMessage([] { Execute(u"SSl['missing'] := 'x'"); }), "Fragment not found: missing");
  EXPECT_EQ(RaisedMessage([] { Execute(u"SSl.SetFragment('missing', 'x', True)"); }), "Fragment not found: missing");
  Execute(u"SSl.SetFragment('missing', 'x', False)");
  Execute(u"SFrag := SSl.FindFragment('body', True)");
  EXPECT_EQ(Eval(u"SFrag.Text"), "sOk: text");
  Execute(u"SFrag.Text := 'more'");
  EXPECT_EQ(Eval(u"SSl['Body']"), "sOk: more");
  Execute(u"SSl.SaveToFile(SPath)");
  EXPECT_EQ(ReadFile("gen.xml"), "<a><!--<-<Body-->more<!-->->--></a>");
  // A fragment belongs to its slicer, so freeing it directly from the script must raise.
  EXPECT_NE(RaisedMessage([] { Execute(u"SFrag.Free"); }), "(nothing raised)");
  Execute(u"SSl.Free");
  Execute(u"SSl := ObjNil");
  // The fragment died with its slicer.
  EXPECT_NE(RaisedMessage([] { Eval(u"SFrag.Text"); }), "(nothing raised)");
}

TEST_F(CodeGenerationWrappers, UpdateWritesOnlyChangesAndBadFilesRaise) {
  UseFile("same.pas", "x {$REGION 'R'}keep{$ENDREGION} y");
  Execute(u"SSl := TTextFileSlicer.Create(SPath, ObjNil, TEncapsulationType.etDelphi)");
  const auto Before = std::filesystem::last_write_time(Path("same.pas"));
  // The file's time is moved an hour back. If the same time is still there after UpdateFile,
  // writing the unchanged text 'keep' left the file alone.
  std::filesystem::last_write_time(Path("same.pas"), Before - std::chrono::hours(1));
  Execute(u"SSl['R'] := 'keep'");
  Execute(u"SSl.UpdateFile");
  EXPECT_EQ(std::filesystem::last_write_time(Path("same.pas")), Before - std::chrono::hours(1));
  Execute(u"SSl.Free");
  Execute(u"SSl := ObjNil");

  UseFile("open.cs", "a /*--<Gen*/ never closed");
  EXPECT_EQ(RaisedMessage([] { Execute(u"SSl := TTextFileSlicer.Create(SPath, ObjNil, TEncapsulationType.etCSharp)"); }),
            "Unterminated named text fragment (Gen)");
  // An encapsulation type outside the enumeration is no argument.
  EXPECT_EQ(Eval(u"TTextFileSlicer.Create(SPath, ObjNil, 3)"), "eInvalidParameter");
  // The enumeration's ordinals, with Low and High as its bounds. The 3 refused above is one past
  // High.
  ExpectAll({{u"TEncapsulationType.etDelphi", "sOk: 0"},
             {u"TEncapsulationType.etCSharp", "sOk: 1"},
             {u"TEncapsulationType.etXml", "sOk: 2"},
             {u"TEncapsulationType.Low", "sOk: 0"},
             {u"TEncapsulationType.High", "sOk: 2"}});
}

}  // namespace
}  // namespace Vesk::CodeUnits::Testing
