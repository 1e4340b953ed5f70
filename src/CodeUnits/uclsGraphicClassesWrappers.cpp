// The members of the graphic classes. Streams must be assigned (a nil stream is an invalid argument);
// sizes, rows and colour schemes reach the image classes, which refuse what they cannot hold with their
// own errors. The canvas and the header belong to their image: delivered as objects the script cannot
// free, which die with the image (a later use is refused by the live-object check).

#include "CodeUnits/uclsGraphicClassesWrappers.h"

#include <array>

#include "CodeEval/uclsExceptions.h"
#include "CodeEval/ucstExpressionObjectsMessages.h"
#include "CodeUnits/uclsBindingRows.h"
#include "IdentReg/uclsIdentifierRegister.h"
#include "IdentReg/uclsStructuredTypes.h"
#include "Platform/Classes/Streams.h"
#include "Platform/Graphics/Png.h"
#include "Utils/uclsVarRecUtils.h"

namespace Vesk {
namespace GraphicClassesWrappers {
namespace {

constexpr const char16_t* cUnitName = u"uclsGraphicClassesWrappers";

using Bindings::TClassBlock;
using Bindings::TClassMember;
using Bindings::TMembersOf;
using Bindings::TypeOf;

// The object of an image part, as a value whose class only the run time knows.
TBoxedValue PartBox(TObject* Part) {
  TObject::MarkOwnedByObject(Part, true);
  TBoxedValue V;
  StoreInBox<bxObject>(V, Part);
  return V;
}

// Every graphic class has a virtual constructor: the receiver's class is the class made.
TObject* GraphicCreate(TClassOf<TGraphic> C) { return Bindings::CreateInstanceOf(C.Class); }
TObject* BitmapCreate(TClassOf<TBitmap> C) { return Bindings::CreateInstanceOf(C.Class); }
TObject* PngCreate(TClassOf<TPngImage> C) { return Bindings::CreateInstanceOf(C.Class); }
TObject* PngCreateBlank(TClassOf<TPngImage> C, uint32_t ColorType, uint32_t Bitdepth, int32_t cx, int32_t cy) {
  std::unique_ptr<TObject> Made(Bindings::CreateInstanceOf(C.Class));
  static_cast<TPngImage*>(Made.get())->CreateBlank(ColorType, Bitdepth, cx, cy);
  return Made.release();
}

bool CanLoadFromStreamF(TClassOf<TGraphic> C, TAssigned<TStream> Stream) {
  return TGraphic::CanLoadFromStream(C.Class, *Stream.Object);
}
void LoadFromStreamF(TGraphic* Self, TAssigned<TStream> Stream) { Self->LoadFromStream(*Stream.Object); }
void SaveToStreamF(TGraphic* Self, TAssigned<TStream> Stream) { Self->SaveToStream(*Stream.Object); }
void PngLoadFromStreamF(TPngImage* Self, TAssigned<TStream> Stream) { Self->LoadFromStream(*Stream.Object); }

// PNG text is single-byte text: a character that code page 1252 cannot hold is an invalid argument, not
// a "?" in the file (the row's own AnsiString reading would accept the lossy conversion).
AnsiString TextArgument(const UnicodeString& Text, const char16_t* Wrapper, int32_t Position, const char16_t* Name) {
  AnsiString Result;
  if (UnicodeStringToAnsiString(Text, Result) != sOk)
    throw CodeEval::EInvalidParameterValue(CodeEval::SInvalidParameterValue,
                                           {Wrapper, Position, Name, u"AnsiString"});
  return Result;
}
void AddtEXtF(TPngImage* Self, UnicodeString Keyword, UnicodeString Text) {
  constexpr const char16_t* cWrapper = u"TPngImageAddtEXtProcedure";
  Self->AddtEXt(TextArgument(Keyword, cWrapper, 2, u"Keyword"), TextArgument(Text, cWrapper, 3, u"Text"));
}
void AddzTXtF(TPngImage* Self, UnicodeString Keyword, UnicodeString Text) {
  constexpr const char16_t* cWrapper = u"TPngImageAddzTXtProcedure";
  Self->AddzTXt(TextArgument(Keyword, cWrapper, 2, u"Keyword"), TextArgument(Text, cWrapper, 3, u"Text"));
}

TBoxedValue GetCanvasF(TBitmap* Self) { return PartBox(Self->Canvas()); }
TBoxedValue GetHeaderF(TPngImage* Self) { return PartBox(Self->Header()); }
// A row address for the script to hand on; no member here reads or writes through it.
TTypedPointer GetScanlineF(TPngImage* Self, int32_t Index) { return TTypedPointer{Self->Scanline(Index), nullptr}; }
int32_t GetTransparencyModeF(TPngImage* Self) { return Self->TransparencyMode(); }

using G = TMembersOf<TGraphic>;
constinit const TClassMember cTGraphicMembers[] = {
    G::Constructor<u"Create", &GraphicCreate>(),
    G::Procedure<u"LoadFromFile", &TGraphic::LoadFromFile, u"Filename">(),
    G::Procedure<u"SaveToFile", &TGraphic::SaveToFile, u"Filename">(),
    G::ClassFunction<u"CanLoadFromStream", &CanLoadFromStreamF, u"Stream">(),
    G::Procedure<u"LoadFromStream", &LoadFromStreamF, u"Stream">(),
    G::Procedure<u"SaveToStream", &SaveToStreamF, u"Stream">(),
    G::Procedure<u"SetSize", &TGraphic::SetSize, u"AWidth", u"AHeight">(),
    G::Property<u"Empty", &TGraphic::Empty>(),
    G::Property<u"Height", &TGraphic::Height, &TGraphic::SetHeight>(),
    G::Property<u"Modified", &TGraphic::Modified, &TGraphic::SetModified>(),
    G::Property<u"Transparent", &TGraphic::Transparent, &TGraphic::SetTransparent>(),
    G::Property<u"Width", &TGraphic::Width, &TGraphic::SetWidth>(),
    G::Property<u"SupportsPartialTransparency", &TGraphic::SupportsPartialTransparency>()};

using B = TMembersOf<TBitmap>;
constinit const TClassMember cTBitmapMembers[] = {
    B::Constructor<u"Create", &BitmapCreate>(),
    B::Procedure<u"Dormant", &TBitmap::Dormant>(),
    B::Procedure<u"FreeImage", &TBitmap::FreeImage>(),
    B::Function<u"HandleAllocated", &TBitmap::HandleAllocated>(),
    B::Procedure<u"LoadFromResourceName", &TBitmap::LoadFromResourceName, Arg<u"Instance", u"THandle", bxUInt64>,
                 Arg<u"ResName", u"String", bxUnicodeString>>(),
    B::Procedure<u"LoadFromResourceID", &TBitmap::LoadFromResourceID, Arg<u"Instance", u"THandle", bxUInt64>,
                 u"ResID">(),
    B::Property<u"Canvas", &GetCanvasF>(),
    B::Property<u"IgnorePalette", &TBitmap::IgnorePalette, &TBitmap::SetIgnorePalette>(),
    B::Property<u"Monochrome", &TBitmap::Monochrome, &TBitmap::SetMonochrome>()};

using P = TMembersOf<TPngImage>;
constinit const TClassMember cTPngImageMembers[] = {
    P::Procedure<u"Resize", &TPngImage::Resize, u"CX", u"CY">(),
    P::Procedure<u"CreateAlpha", &TPngImage::CreateAlpha>(),
    P::Procedure<u"RemoveTransparency", &TPngImage::RemoveTransparency>(),
    P::Procedure<u"AddtEXt", &AddtEXtF, Arg<u"Keyword", u"AnsiString", bxAnsiString>,
                 Arg<u"Text", u"AnsiString", bxAnsiString>>(),
    P::Procedure<u"AddzTXt", &AddzTXtF, Arg<u"Keyword", u"AnsiString", bxAnsiString>,
                 Arg<u"Text", u"AnsiString", bxAnsiString>>(),
    P::Property<u"Scanline", &GetScanlineF, nullptr, u"Index">(),
    P::Function<u"HasPixelInformation", &TPngImage::HasPixelInformation>(),
    P::Property<u"Header", &GetHeaderF>(),
    P::Property<u"TransparencyMode", &GetTransparencyModeF>(),
    P::Property<u"Width", &TPngImage::Width>(),
    P::Property<u"Height", &TPngImage::Height>(),
    P::Property<u"MaxIdatSize", &TPngImage::MaxIdatSize, &TPngImage::SetMaxIdatSize>(),
    P::Property<u"Empty", &TPngImage::Empty>(),
    P::Constructor<u"Create", &PngCreate>(),
    P::Constructor<u"CreateBlank", &PngCreateBlank, Arg<u"ColorType", u"Cardinal", bxUInt32>,
                   Arg<u"Bitdepth", u"Cardinal", bxUInt32>, u"cx", u"cy">(),
    P::Procedure<u"LoadFromStream", &PngLoadFromStreamF, u"Stream">(),
    P::Procedure<u"LoadFromResourceName", &TPngImage::LoadFromResourceName, Arg<u"Instance", u"HInst", bxVariant>,
                 Arg<u"Name", u"String", bxUnicodeString>>(),
    P::Procedure<u"LoadFromResourceID", &TPngImage::LoadFromResourceID, Arg<u"Instance", u"HInst", bxVariant>,
                 u"ResID">()};

// TStream first: the declared class of the Stream arguments.
constexpr TClassBlock cBlocks[] = {
    Bindings::Known(TypeOf<TStream>),
    Bindings::Bound<cTGraphicMembers>(TypeOf<TGraphic>),
    Bindings::Bound<cTBitmapMembers>(TypeOf<TBitmap>),
    Bindings::Bound<cTPngImageMembers>(TypeOf<TPngImage>),
};
constexpr int32_t cNameCount = Bindings::PositionCount(cBlocks);
static_assert(cNameCount == 40, "the unit registers forty names");

const auto& Names() { return Bindings::BlockNamesOf<cBlocks>(cUnitName); }

}  // namespace
}  // namespace GraphicClassesWrappers

void InitGraphicClassesRegNames(TRegInfo& Info) { Info.RecNames = GraphicClassesWrappers::Names(); }

void RegisterGraphicClassesWrappers(TIdentifierRegister& IdentifierRegister,
                                    TStructuredTypeIdentifierRegistration& STR, const TRegInfo& Info) {
  TRegNameReader Reader(Info, GraphicClassesWrappers::cUnitName);
  Bindings::RegisterBlocks(IdentifierRegister, STR, Reader, GraphicClassesWrappers::cBlocks);
  Reader.Done();
}

}  // namespace Vesk
