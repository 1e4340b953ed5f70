#include "CodeUnits/uclsCodeGenerationWrappers.h"

#include "CodeGen/uclsCodeGeneration.h"
#include "CodeUnits/uclsBindingRows.h"
#include "IdentReg/uclsIdentifierRegister.h"
#include "IdentReg/uclsStructuredTypes.h"
#include "Platform/Core/TypInfo.h"

VESK_DECLARE_TYPEINFO(Vesk::TEncapsulationType)
VESK_ENUM_TYPEINFO(Vesk::TEncapsulationType, u"etDelphi", u"etCSharp", u"etXml")

namespace Vesk {
namespace CodeGenerationWrappers {
namespace {

constexpr const char16_t* cUnitName = u"uclsCodeGenerationWrappers";

using Bindings::Part;
using Bindings::TClassBlock;
using Bindings::TClassMember;
using Bindings::TMembersOf;
using Bindings::TypeOf;

// The slicer is made with its arguments, so on the class the script names only when that is the
// slicer's own (nothing derives from it). A value outside the enumeration never reaches it: the row
// refuses it as an invalid argument.
TObject* SlicerCreate(TClassOf<TTextFileSlicer>, UnicodeString Filename, TEncoding* Encoding,
                      TEncapsulationType EncapsulationType) {
  return New<TTextFileSlicer>(Filename, Encoding, EncapsulationType).release();
}
TNamedTextFragment* FindFragmentF(TTextFileSlicer* Self, UnicodeString Name, bool ExceptionOnNotFound) {
  return Self->FindFragment(Name, ExceptionOnNotFound);
}
UnicodeString GetFragmentF(TTextFileSlicer* Self, UnicodeString name) { return Self->GetFragment(name); }
void SetFragmentExcF(TTextFileSlicer* Self, UnicodeString name, UnicodeString Value) {
  Self->SetFragmentExc(name, Value);
}

// The "Fragment" setter's class name takes the suffix 01 ("SetFragment" is a procedure of its own).
constexpr TRowName cGetFragmentName = u"TTextFileSlicerGetFragmentFunction";
constexpr TRowName cSetFragment01Name = u"TTextFileSlicerSetFragmentProcedure01";
constexpr const TFunctionClass& cGetFragment = DerivedRowClass<cGetFragmentName, true, &GetFragmentF, u"name">;
constexpr const TFunctionClass& cSetFragment01 =
    DerivedRowClass<cSetFragment01Name, true, &SetFragmentExcF, u"name", u"Value">;

using F = TMembersOf<TNamedTextFragment>;
constinit const TClassMember cTNamedTextFragmentMembers[] = {
    F::Property<u"Text", &TNamedTextFragment::Text, &TNamedTextFragment::SetText>()};

// The fragments belong to their slicer: the script cannot free one, and one used after its slicer was
// freed is refused.
using S = TMembersOf<TTextFileSlicer>;
constinit const TClassMember cTTextFileSlicerMembers[] = {
    S::Constructor<u"Create", &SlicerCreate, u"Filename", u"Encoding", u"EncapsulationType">(),
    S::Function<Part<u"FindFragment">, &FindFragmentF, u"Name", u"ExceptionOnNotFound">(),
    S::Procedure<u"SetFragment", &TTextFileSlicer::SetFragment, u"Name", u"Text", u"ExceptionOnNotFound">(),
    S::Procedure<u"SaveToFile", &TTextFileSlicer::SaveToFile, u"Filename">(),
    S::Procedure<u"UpdateFile", &TTextFileSlicer::UpdateFile>(),
    Bindings::Property(u"Fragment"_us, cGetFragment, &cSetFragment01, nullptr, true)};

// TEncoding first, so that the constructor's Encoding argument has its type.
constexpr TClassBlock cBlocks[] = {
    Bindings::Known(TypeOf<TEncoding>),
    Bindings::Bound<cTNamedTextFragmentMembers>(TypeOf<TNamedTextFragment>),
    Bindings::Bound<cTTextFileSlicerMembers>(TypeOf<TTextFileSlicer>),
};
constexpr int32_t cNameCount = Bindings::PositionCount(cBlocks);
static_assert(cNameCount == 7, "the unit registers seven names");

const auto& Names() { return Bindings::BlockNamesOf<cBlocks>(cUnitName); }

}  // namespace
}  // namespace CodeGenerationWrappers

void InitCodeGenerationRegNames(TRegInfo& Info) { Info.RecNames = CodeGenerationWrappers::Names(); }

void RegisterCodeGenerationWrappers(TIdentifierRegister& IdentifierRegister,
                                    TStructuredTypeIdentifierRegistration& STR, const TRegInfo& Info) {
  RegisterCodeGenerationClasses(IdentifierRegister, STR, Info);
  IdentifierRegister.AddEnumerationConstants(TypeInfo<TEncapsulationType>(), true);
}

void RegisterCodeGenerationClasses(TIdentifierRegister& IdentifierRegister,
                                   TStructuredTypeIdentifierRegistration& STR, const TRegInfo& Info) {
  TRegNameReader Reader(Info, CodeGenerationWrappers::cUnitName);
  Bindings::RegisterBlocks(IdentifierRegister, STR, Reader, CodeGenerationWrappers::cBlocks);
  Reader.Done();
}

}  // namespace Vesk
