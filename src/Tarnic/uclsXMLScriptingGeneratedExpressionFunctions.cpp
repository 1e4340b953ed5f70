#include "Tarnic/uclsXMLScriptingGeneratedExpressionFunctions.h"

#include "CodeEval/uclsWrapperRows.h"
#include "IdentReg/uclsIdentifierRegister.h"
#include "IdentReg/uclsTypeIdentifierRegistration.h"
#include "Tarnic/uclsFileSelectionManager.h"
#include "Tarnic/uclsXmlScriptingTaskInfo.h"

namespace Vesk {

namespace {

// The properties, in registration order: object type and member (the member's name is the script
// name; the wrapper class, as messages name it, is the type's name, "Get", the member and "Function").
// clang-format off
#define VESK_GENERATED_GETTERS(X) \
  X(TTask, Description) \
  X(TTask, Hint) \
  X(TTask, Name) \
  X(TTask, Status) \
  X(TTask, Kind) \
  X(TTask, InstanceObject) \
  X(TTask, Executed) \
  X(TFile, Path) \
  X(TFile, Filename) \
  X(TFile, Extension) \
  X(TFile, RelativePath) \
  X(TFile, DirectoryPath) \
  X(TFile, RelativeDirectoryPath) \
  X(TFile, Attributes) \
  X(TFile, FileSize) \
  X(TFile, CreationTime) \
  X(TFile, LastAccessTime) \
  X(TFile, LastWriteTime) \
  X(TDirectory, Path) \
  X(TDirectory, Directoryname) \
  X(TDirectory, RelativePath) \
  X(TDirectory, CreationTime) \
  X(TDirectory, LastAccessTime) \
  X(TDirectory, LastWriteTime) \
  X(TDirectory, Attributes) \
  X(TFileSelection, HasExtendedFileData) \
  X(TFileSelection, IsEmpty)
// clang-format on

// The receiver of each object type.
#define VESK_SELF_PARAMS(Type)                       \
  constexpr TParameterInfo c##Type##Self[] = { \
      {u"Self"_us, bxObject, u## #Type##_us, pikSelf, pmRequired}};
VESK_SELF_PARAMS(TTask)
VESK_SELF_PARAMS(TFile)
VESK_SELF_PARAMS(TDirectory)
VESK_SELF_PARAMS(TFileSelection)
#undef VESK_SELF_PARAMS

// Reads one member; the row's adapter has checked the receiver.
template <class T, auto Member>
auto ReadMember(T* Self) {
  return (Self->*Member)();
}

#define VESK_GETTER_ROW(Type, Member)                         \
  constinit const auto c##Type##Member##Row = MakeWrapperRow( \
      u"" #Type "Get" #Member "Function"_us, c##Type##Self, &ReadMember<Type, &Type::Member>);
VESK_GENERATED_GETTERS(VESK_GETTER_ROW)
#undef VESK_GETTER_ROW

enum TObjectType : uint8_t { otTTask, otTFile, otTDirectory, otTFileSelection };

struct TGeneratedProperty {
  TObjectType ObjectType;
  const TFunctionClass* Getter;
  UnicodeString Name;
};

#define VESK_PROPERTY_ENTRY(Type, Member) {ot##Type, &c##Type##Member##Row.Class, u## #Member##_us},
constinit const TGeneratedProperty cProperties[] = {VESK_GENERATED_GETTERS(VESK_PROPERTY_ENTRY)};
#undef VESK_PROPERTY_ENTRY
static_assert(std::size(cProperties) == Tarnic::TRegInfo::Count);

}  // namespace

void InitGeneratedRegNames(Tarnic::TRegInfo& RegInfo) {
  for (int I = 0; I < Tarnic::TRegInfo::Count; ++I) RegInfo.RecNames[I] = cProperties[I].Name;
}

void RegisterGeneratedObjectFunctions(TIdentifierRegister& IdentifierRegister,
                                      TStructuredTypeIdentifierRegistration& STR,
                                      const Tarnic::TRegInfo& RegInfo) {
  const PRegistrationBaseRecord Types[] = {
      STR.GetTTask(TTask::StaticClass()), STR.GetTFile(TFile::StaticClass()),
      STR.GetTDirectory(TDirectory::StaticClass()), STR.GetTFileSelection(TFileSelection::StaticClass())};
  // The task's instance object is declared a TObject; every other result type follows from the getter.
  const PRegistrationBaseRecord InstanceObjectType = STR.GetTObject(TObject::StaticClass());
  for (int I = 0; I < Tarnic::TRegInfo::Count; ++I) {
    const TGeneratedProperty& P = cProperties[I];
    const bool IsInstanceObject = P.Getter == &cTTaskInstanceObjectRow.Class;
    IdentifierRegister.AddObjectProperty(RegInfo.RecNames[I], Types[P.ObjectType], P.Getter, nullptr,
                                         IsInstanceObject ? InstanceObjectType : nullptr);
  }
  STR.GetTTaskRef(TTaskRef::StaticClass());
}

}  // namespace Vesk
