/*
 * Exposes a script constructor named Create for each of eighteen key-to-value mapping classes. One
 * X-macro list of the classes is expanded three times: into a Self parameter list per class, into
 * a wrapper row per class that calls MappingCreate, and into cConstructors, which ties each class
 * to its structured-type getter and its wrapper row. InitVarRecIndexesRegNames points the
 * registration info at cNames, and RegisterVarRecIndexesWrappers reads those names back in the
 * order of cConstructors, one per constructor.
 */
#include "CodeUnits/uclsVarRecIndexesWrappers.h"

#include "CodeUnits/uclsBindingRows.h"
#include "CodeUnits/uclsUtilClassWrappersRows.h"
#include "IdentReg/uclsIdentifierRegister.h"
#include "IdentReg/uclsStructuredTypes.h"
#include "Utils/uclsVarRecIndexes.h"

namespace Vesk {
namespace {

using namespace Bindings;

// The receiver is the class named or a descendant (the row checks it); the new mapping is empty and of
// that class.
template <class T>
TObject* MappingCreate(TClassOf<T> C) {
  // C.Class is the class reference the script called Create on, so a descendant of T yields an
  // instance of that descendant; the new object is handed to the script, which frees it.
  return UtilClassWrappers::HandToScript(Bindings::CreateInstanceOf(C.Class));
}

// One constructor row per mapping class: its wrapper class name, Self declared as the class, the
// catalogue getter of its type.
#define VESK_MAPPING_CREATE_ROWS(X)                                                                   \
  X(TMappingBoxedValueToBoxedValue)                                                                   \
  X(TMappingInt64ToInt64) X(TMappingInt64ToObject) X(TMappingDecimalQuantityToObject)                 \
      X(TMappingCaseSensitiveStringToString) X(TMappingCaseInSensitiveStringToString)                 \
          X(TMappingCaseSensitiveStringToInt64) X(TMappingCaseInSensitiveStringToInt64)               \
              X(TMappingCaseSensitiveStringToBoxedValue) X(TMappingCaseInSensitiveStringToBoxedValue) \
                  X(TMappingCaseSensitiveUnicodeStringToInt64)                                        \
                      X(TMappingCaseInSensitiveUnicodeStringToInt64)                                  \
                          X(TMappingCaseSensitiveUnicodeStringToUnicodeString)                        \
                              X(TMappingCaseInSensitiveUnicodeStringToUnicodeString)                  \
                                  X(TMappingCaseSensitiveUnicodeStringToBoxedValue)                   \
                                      X(TMappingCaseInSensitiveUnicodeStringToBoxedValue)             \
                                          X(TMappingCaseSensitiveUnicodeStringToObject)               \
                                              X(TMappingCaseInSensitiveUnicodeStringToObject)

// For TMappingInt64ToInt64 this defines cTMappingInt64ToInt64Self, a one-entry parameter list
// whose Self is a bxClass declared with the stringized class name.
#define VESK_PARAMS(N) constexpr TParameterInfo c##N##Self[] = {Self(bxClass, u## #N##_us)};
VESK_MAPPING_CREATE_ROWS(VESK_PARAMS)
#undef VESK_PARAMS

#define VESK_ROW(N)                   \
  constinit const auto c##N##Create = \
      MakeWrapperRow(u## #N u"CreateFunction"_us, c##N##Self, &MappingCreate<N>);
VESK_MAPPING_CREATE_ROWS(VESK_ROW)
#undef VESK_ROW

struct TConstructorRow {
  DT (TStructuredTypeIdentifierRegistration::*Getter)(TClass);
  TClass (*Class)() noexcept;
  const TFunctionClass* Wrapper;
};

// Each entry keeps the catalogue getter, the class getter and the wrapper row together, in the
// same list order that the registration loop walks.
#define VESK_TABLE(N) {&TStructuredTypeIdentifierRegistration::Get##N, &N::StaticClass, &c##N##Create.Class},
constexpr TConstructorRow cConstructors[] = {VESK_MAPPING_CREATE_ROWS(VESK_TABLE)};
#undef VESK_TABLE
#undef VESK_MAPPING_CREATE_ROWS

constexpr std::size_t cCount = std::size(cConstructors);
// Adding a class to the list also needs one more Create in cNames, whose size follows cCount.
static_assert(cCount == 18);

constinit const UnicodeString cNames[cCount] = {
    u"Create"_us, u"Create"_us, u"Create"_us, u"Create"_us, u"Create"_us, u"Create"_us,
    u"Create"_us, u"Create"_us, u"Create"_us, u"Create"_us, u"Create"_us, u"Create"_us,
    u"Create"_us, u"Create"_us, u"Create"_us, u"Create"_us, u"Create"_us, u"Create"_us};

}  // namespace

void InitVarRecIndexesRegNames(TRegInfo& Info) { Info.RecNames = cNames; }

void RegisterVarRecIndexesWrappers(TIdentifierRegister& IdentifierRegister,
                                   TStructuredTypeIdentifierRegistration& STR, const TRegInfo& Info) {
  TRegNameReader Reader(Info, u"uclsVarRecIndexesWrappers");
  // The common base is a script type of its own, without members.
  STR.GetTBoxedValueMappingHashIndex(TAbstractBoxedValueMappingHashIndex::StaticClass());
  // Each row obtains its structured type through the getter, then adds the constructor under the
  // next name from the reader.
  for (const TConstructorRow& R : cConstructors)
    IdentifierRegister.AddObjectContructor(Reader.Next(), (STR.*R.Getter)(R.Class()), *R.Wrapper);
  Reader.Done();
}

}  // namespace Vesk
