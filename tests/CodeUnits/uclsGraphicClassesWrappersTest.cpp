/*
 * Tests the script wrappers for PNG images, bitmaps and the abstract graphic class, checking each
 * result's "status: value" text or the message it raises. A function-local static registers a
 * fixed set of typed script variables with the shared world once, however many tests run. Before
 * each test, SetUp points GPath at a file named image.png and creates a fresh memory stream and
 * string list through script. After each test, TearDown clears every variable and frees any object
 * the script still owns. Each test runs script text through Execute or Eval and compares what
 * comes back.
 */
#include "CodeUnits/uclsGraphicClassesWrappers.h"

#include <gtest/gtest.h>

#include <deque>
#include <string>

#include "CodeUnitsTestSupport.h"
#include "Platform/Classes/StringLists.h"
#include "Platform/Classes/Streams.h"
#include "Platform/Graphics/Png.h"
#include "Tarnic/uclsScriptOwnership.h"
#include "TestTempDir.h"

namespace Vesk::CodeUnits::Testing {
namespace {

// Images, a stream, a string list, an object and a path of the shared world, as scripts declare them.
struct TGraphicVariables {
  // A deque, so emplace_back never moves earlier caches. Slots points at them and the register
  // holds those slot addresses.
  std::deque<TResultCache> Caches;
  // Entry K points at Caches[K]. The register gets &Slots.back(), which stays valid because deque
  // push_back keeps references to existing elements.
  std::deque<TResultCache*> Slots;
  std::deque<std::u16string> Names;
  // Registers one local script variable of the given type. Caches, Slots and Names grow together,
  // so index K means the same variable in all three, which operator[] relies on.
  TResultCache& Add(const char16_t* Name, DT Type) {
    TResultCache& C = Caches.emplace_back();
    Slots.push_back(&C);
    Names.emplace_back(Name);
    World().Register.AddLocal(UnicodeString(Name), &Slots.back(), Type, {sOk});
    return C;
  }
  TGraphicVariables() {
    auto& STR = *World().STR;
    Add(u"GGr", STR.GetTGraphic(TGraphic::StaticClass()));
    Add(u"GBmp", STR.GetTBitmap(TBitmap::StaticClass()));
    // Two variables of one PNG type let a test save with one image and load into another.
    for (const char16_t* N : {u"GPng", u"GPng2"}) Add(N, STR.GetTPngImage(TPngImage::StaticClass()));
    Add(u"GStrm", STR.GetTMemoryStream(TMemoryStream::StaticClass()));
    Add(u"GList", STR.GetTStringList(TStringList::StaticClass()));
    Add(u"GObj", STR.GetTObject());
    Add(u"GPath", STR.GetBaseTypeType(bxUnicodeString));
  }
  // Linear search by name. A name that was never added throws logic_error.
  TResultCache& operator[](std::u16string_view Name) {
    for (std::size_t K = 0; K < Names.size(); ++K)
      if (Names[K] == Name) return Caches[K];
    throw std::logic_error("no such variable");
  }
};

// Built on the first call and kept until the process ends, so the world registration happens
// exactly once.
TGraphicVariables& GraphicVariables() {
  static TGraphicVariables V;
  return V;
}

class GraphicWrappers : public Vesk::Testing::TempDirTest {
 protected:
  void SetUp() override {
    TempDirTest::SetUp();
    // GPath is reset before every test, so a test that reassigns it cannot affect the next one.
    TResultCache& P = GraphicVariables()[u"GPath"];
    StoreInBox<bxUnicodeString>(P.RecValue, Name("image.png"));
    P.RecValueStatus = sOk;
    Execute(u"GStrm := TMemoryStream.Create");
    Execute(u"GList := TStringList.Create");
  }
  // What the script made and still owns is freed; every variable is cleared.
  void TearDown() override {
    for (TResultCache& C : GraphicVariables().Caches) {
      // The object is read before ClearResultCache resets the cache. It is freed only if it is
      // still live and the script may free it, which skips owned objects such as a canvas or a
      // header.
      TObject* O = C.RecValueStatus == sOk && C.RecValue.VType == bxObject ? C.RecValue.VObject : nullptr;
      ClearResultCache(C);
      if (O && TObject::IsLiveObject(O) && ScriptMayFree(O)) FreeScriptObject(O);
    }
    TempDirTest::TearDown();
  }
  // Raised evaluates an expression and RunRaised executes a statement. Both return the raised
  // message, or "(nothing raised)" if the code ran without raising.
  static std::string Raised(const char16_t* Code) {
    return RaisedMessage([&] { Eval(Code); });
  }
  static std::string RunRaised(const char16_t* Code) {
    return RaisedMessage([&] { Execute(Code); });
  }
};

TEST_F(GraphicWrappers, BlankPngImagesAndTheirProperties) {
  // The arguments are colour type, bit depth, width and height, as the expected Width, Height and
  // error text below show.
  Execute(u"GPng := TPngImage.CreateBlank(2, 8, 10, 20)");
  Execute(u"GGr := GPng");
  ExpectAll({{u"GPng.Width", "sOk: 10"},
             {u"GPng.Height", "sOk: 20"},
             {u"GGr.Width", "sOk: 10"},
             {u"GGr.Height", "sOk: 20"},
             {u"GPng.TransparencyMode", "sOk: 0"},
             {u"GPng.Empty", "sOk: False"},
             {u"GGr.SupportsPartialTransparency", "sOk: False"},
             {u"GPng.HasPixelInformation", "sOk: False"},
             {u"GPng.Header = GPng.Header", "sOk: True"},
             {u"GPng.Scanline[19] <> GPng.Scanline[0]", "sOk: True"},
             {u"TPngImage.CreateBlank(-1, 8, 10, 20)", "eInvalidParameter"}});
  // Height 20 gives valid scanlines 0 to 19, so index 20 is refused.
  EXPECT_EQ(Raised(u"GPng.Scanline[20]"), "Scanline 20 is outside the image (0 to 19)");
  EXPECT_EQ(Raised(u"TPngImage.CreateBlank(1, 8, 2, 2)"), "Unsupported PNG color type 1 with bit depth 8");
  // A value of 1000 reads back as 65535, while 100000 is kept as given.
  Execute(u"GPng.MaxIdatSize := 1000");
  EXPECT_EQ(Eval(u"GPng.MaxIdatSize"), "sOk: 65535");
  Execute(u"GPng.MaxIdatSize := 100000");
  EXPECT_EQ(Eval(u"GPng.MaxIdatSize"), "sOk: 100000");
  Execute(u"GPng.CreateAlpha");
  EXPECT_EQ(Eval(u"GPng.TransparencyMode"), "sOk: 2");
  Execute(u"GPng.RemoveTransparency");
  Execute(u"GPng.Resize(3, 4)");
  // After Resize(3, 4), reading through GGr gives 3 * 100 + 4 = 304.
  EXPECT_EQ(Eval(u"GGr.Width * 100 + GGr.Height"), "sOk: 304");
  EXPECT_EQ(RunRaised(u"GPng.Resize(0, 4)"), "Invalid image size (0 x 4)");
  Execute(u"GPng2 := TPngImage.Create");
  EXPECT_EQ(Eval(u"GPng2.Empty"), "sOk: True");
  EXPECT_EQ(Raised(u"GPng2.Header"), "The PNG image has no header");
}

TEST_F(GraphicWrappers, TextChunksTakeOnlyWhatCodePage1252Holds) {
  Execute(u"GPng := TPngImage.CreateBlank(6, 8, 40, 30)");
  // é exists in code page 1252 and is stored as byte E9. Ω does not, so the binding refuses that
  // argument before the image is touched.
  Execute(u"GPng.AddtEXt('Title', 'Caf\u00e9')");
  Execute(u"GPng.AddzTXt('Comment', 'packed text')");
  EXPECT_EQ(RunRaised(u"GPng.AddtEXt('\u03a9', 'x')"),
            "TPngImageAddtEXtProcedure: invalid value for parameter 2 (Keyword: AnsiString)");
  EXPECT_EQ(RunRaised(u"GPng.AddzTXt('Key', '\u03a9')"),
            "TPngImageAddzTXtProcedure: invalid value for parameter 3 (Text: AnsiString)");
  Execute(u"GPng.SaveToFile(GPath)");
  Execute(u"GPng2 := TPngImage.Create");
  Execute(u"GPng2.LoadFromFile(GPath)");
  EXPECT_EQ(Eval(u"GPng2.Width"), "sOk: 40");
  const auto* P = CheckedObjectCast<TPngImage>(GraphicVariables()[u"GPng2"].RecValue.VObject);
  ASSERT_NE(P, nullptr);
  // Both text chunks survive the save and reload, in the order they were added.
  ASSERT_EQ(P->Chunks().size(), 2u);
  EXPECT_EQ(static_cast<const TChunkText*>(P->Chunks()[0].get())->Text(), AnsiString("Caf\xE9"));
  EXPECT_EQ(static_cast<const TChunkText*>(P->Chunks()[1].get())->Text(), "packed text"_as);
}

TEST_F(GraphicWrappers, StreamsMustBeStreamsAndEachClassKnowsItsFormat) {
  Execute(u"GPng := TPngImage.CreateBlank(0, 8, 2, 2)");
  Execute(u"GPng.SaveToStream(GStrm)");
  // The stream is rewound so the format checks read the PNG signature; the row after them shows
  // they leave Position at 0.
  Execute(u"GStrm.Position := 0");
  ExpectAll({{u"TPngImage.CanLoadFromStream(GStrm)", "sOk: True"},
             {u"TBitmap.CanLoadFromStream(GStrm)", "sOk: False"},
             {u"TGraphic.CanLoadFromStream(GStrm)", "sOk: False"},
             {u"GStrm.Position", "sOk: 0"},
             {u"TPngImage.CanLoadFromStream(GList)", "eInvalidParameter"},
             {u"TPngImage.CanLoadFromStream(ObjNil)", "eInvalidParameter"}});
  EXPECT_EQ(RunRaised(u"GPng.LoadFromStream(GList)"),
            "TPngImageLoadFromStreamProcedure: invalid value for parameter 2 (Stream: TStream)");
  // Failing() makes argument conversion fail, so SetSize never runs and Width stays 2.
  EXPECT_EQ(RunRaised(u"GPng.SetSize(Failing(), 1)"),
            "TGraphicSetSizeProcedure: invalid value for parameter 2 (AWidth: Integer)");
  EXPECT_EQ(Eval(u"GPng.Width"), "sOk: 2");
  Execute(u"GPng2 := TPngImage.Create");
  Execute(u"GPng2.LoadFromStream(GStrm)");
  EXPECT_EQ(Eval(u"GPng2.Height"), "sOk: 2");
  // A corrupt image is the class's error at the script; the image stays as it was.
  Execute(u"GStrm.Position := 23");
  // Byte 23 lies inside the IHDR data (8-byte signature, then 4-byte length and 4-byte type put
  // the data at 16 to 28), so changing it breaks that chunk's CRC.
  Execute(u"GStrm.WriteDataUInt8(9)");
  Execute(u"GStrm.Position := 0");
  EXPECT_EQ(RunRaised(u"GPng2.LoadFromStream(GStrm)"), "The PNG chunk \"IHDR\" has an invalid CRC");
  EXPECT_EQ(Eval(u"GPng2.Height"), "sOk: 2");
}

TEST_F(GraphicWrappers, BitmapsTheirCanvasAndTheirFiles) {
  Execute(u"GBmp := TBitmap.Create");
  // HandleAllocated turns True only once Canvas has been read.
  ExpectAll({{u"GBmp.Empty", "sOk: True"},
             {u"GBmp.HandleAllocated", "sOk: False"},
             {u"GBmp.Canvas = GBmp.Canvas", "sOk: True"},
             {u"GBmp.HandleAllocated", "sOk: True"}});
  Execute(u"GObj := GBmp.Canvas");
  // The canvas belongs to the bitmap, so a script Free is refused.
  EXPECT_NE(RunRaised(u"GObj.Free"), "(nothing raised)");
  Execute(u"GBmp.Dormant");
  EXPECT_EQ(Eval(u"GBmp.HandleAllocated"), "sOk: False");
  // The canvas died with Dormant: the old object is refused, a new one comes.
  EXPECT_NE(Raised(u"GObj.ClassName"), "(nothing raised)");
  Execute(u"GObj := GBmp.Canvas");
  EXPECT_EQ(Eval(u"GObj.ClassName"), "sOk: TCanvas");
  Execute(u"GBmp.SetSize(7, 5)");
  Execute(u"GBmp.Monochrome := True");
  EXPECT_EQ(Eval(u"GBmp.Monochrome"), "sOk: True");
  Execute(u"GBmp.IgnorePalette := True");
  EXPECT_EQ(Eval(u"GBmp.IgnorePalette"), "sOk: True");
  Execute(u"GBmp.Modified := False");
  // Changing Width after Modified := False sets Modified back to True.
  Execute(u"GBmp.Width := 9");
  EXPECT_EQ(Eval(u"GBmp.Modified"), "sOk: True");
  Execute(u"GBmp.SaveToFile(GPath + '.bmp')");
  Execute(u"GGr := TBitmap.Create");
  Execute(u"GGr.LoadFromFile(GPath + '.bmp')");
  // The 9 by 5 bitmap reloads as 9 * 100 + 5 = 905.
  EXPECT_EQ(Eval(u"GGr.Width * 100 + GGr.Height"), "sOk: 905");
  EXPECT_EQ(RunRaised(u"GBmp.LoadFromResourceName(0, 'LOGO')"), "Resource LOGO not found");
  EXPECT_EQ(RunRaised(u"GBmp.LoadFromResourceID(0, 3)"), "Resource #3 not found");
  Execute(u"GPng := TPngImage.Create");
  EXPECT_EQ(RunRaised(u"GPng.LoadFromResourceID(0, 3)"), "Resource #3 not found");
  // Assign copies the bitmap's size into the PNG.
  Execute(u"GPng.Assign(GBmp)");
  EXPECT_EQ(Eval(u"GPng.Width"), "sOk: 9");
}

TEST_F(GraphicWrappers, TheAbstractGraphicAndTheHeadersOwner) {
  Execute(u"GGr := TGraphic.Create");
  // Width on the abstract class raises, yet SupportsPartialTransparency still returns a value.
  EXPECT_EQ(Raised(u"GGr.Width"), "Abstract Error");
  EXPECT_EQ(Eval(u"GGr.SupportsPartialTransparency"), "sOk: False");
  Execute(u"GPng := TPngImage.CreateBlank(3, 1, 4, 4)");
  Execute(u"GObj := GPng.Header");
  EXPECT_EQ(Eval(u"GObj.ClassName"), "sOk: TChunkIHDR");
  // The header belongs to the image: Free is refused, and once the image is freed the header
  // object is refused too.
  EXPECT_NE(RunRaised(u"GObj.Free"), "(nothing raised)");
  Execute(u"GPng.Free");
  EXPECT_NE(Raised(u"GObj.ClassName"), "(nothing raised)");
}

}  // namespace
}  // namespace Vesk::CodeUnits::Testing
