// The members every object and class has, the message of an exception, the code of an operating-system
// error, and the COM persistence interfaces.
//
// The interface members query their receiver for the interface they call (a value without it is the
// receiver error naming the interface) and deliver the HRESULT as it is: a failing call raises nothing.

#include <cxxabi.h>

#include <cstdlib>
#include <memory>
#include <string>

#include "CodeUnits/uclsUtilClassWrappersRows.h"
#include "CodeUnits/ucstCodeUnitsMessages.h"
#include "Platform/Classes/Encodings.h"
#include "Platform/Core/ComObj.h"
#include "Tarnic/uclsScriptOwnership.h"

namespace Vesk::UtilClassWrappers {
namespace {

// ---- COM interfaces ------------------------------------------------------------------------------------

// The object's IInterface stands for the interface obtained: every member queries for what it needs.
TRowResult<int32_t> QueryInterfaceF(TComPtr<IInterface> Self, const TBoxedValue& IID, TResultCache& Obj) {
  // The IID arrives as a boxed value and must convert to a GUID first. If it does not, the
  // function returns eInvalidParameter before any query is made, and Obj is left untouched.
  TGUID G;
  if (BoxedValueToGUID(IID, G) != sOk) return eInvalidParameter;
  void* P = nullptr;
  const HRESULT R = Self->QueryInterface(G, &P);
  TComPtr<IInterface> Got;
  // Even on S_OK, a null P leaves Got empty. On success, Obj receives the receiver itself rather
  // than P. The release below gives back the extra reference that P carried, so the object's count
  // stays balanced.
  if (R == S_OK && P) {
    Got = Self;
    // The query added its reference through the object's IInterface.
    Self->_Release();
  }
  // Obj is written on every path past the GUID conversion; a refused query stores an empty
  // interface. R, for example E_NOINTERFACE, goes back to the script unchanged.
  StoreResult<bxInterface>(Obj, Got);
  return R;
}

// ClassID receives G whatever the call returned. The script has to test the returned HRESULT
// before trusting the GUID.
int32_t GetClassIDF(TComPtr<IPersist> Self, TResultCache& ClassID) {
  TGUID G;
  const HRESULT R = Self->GetClassID(G);
  StoreResult<bxGUID>(ClassID, G);
  return R;
}
// The HRESULT is passed through as is, so a script can tell S_FALSE (1, not dirty) from S_OK (0,
// dirty).
int32_t IsDirtyF(TComPtr<IPersistFile> Self) { return Self->IsDirty(); }
// FileName is a by-value parameter, so the pointer from c_str stays valid until the call returns.
// Mode goes through unchanged as the open-mode flags.
int32_t LoadF(TComPtr<IPersistFile> Self, UnicodeString FileName, int32_t Mode) {
  return Self->Load(FileName.c_str(), Mode);
}
// A Windows BOOL: True is all bits set.
int32_t SaveF(TComPtr<IPersistFile> Self, UnicodeString FileName, bool Remember) {
  return Self->Save(FileName.c_str(), Remember ? -1 : 0);
}
int32_t SaveCompletedF(TComPtr<IPersistFile> Self, UnicodeString FileName) {
  return Self->SaveCompleted(FileName.c_str());
}
// Name is stored into FileName even when the call fails. In that case the script must rely on the
// returned HRESULT.
int32_t GetCurFileF(TComPtr<IPersistFile> Self, TResultCache& FileName) {
  UnicodeString Name;
  const HRESULT R = Self->GetCurFile(Name);
  StoreResult<bxUnicodeString>(FileName, Name);
  return R;
}

// Each table lists the receiver first and then the wrapper function's remaining parameters in the
// same order. An Out entry matches a TResultCache& argument that the function fills.
constexpr TParameterInfo cQueryInterfaceParams[] = {Self(bxInterface, u"IInterface"_us),
                                                          In(u"IID"_us, bxGUID, u"TGUID"_us),
                                                          Out(u"Obj"_us, bxInterface, u"IInterface"_us)};
constexpr TParameterInfo cGetClassIDParams[] = {Self(bxInterface, u"IPersist"_us),
                                                      Out(u"classID"_us, bxGUID, u"TCLSID"_us)};
// IsDirty takes nothing but its receiver, so its table is the Self entry alone.
constexpr TParameterInfo cPersistFileSelf[] = {Self(bxInterface, u"IPersistFile"_us)};
constexpr TParameterInfo cLoadParams[] = {Self(bxInterface, u"IPersistFile"_us),
                                                In(u"pszFileName"_us, bxUnicodeString, u"POleStr"_us),
                                                In(u"dwMode"_us, bxInt32, u"Longint"_us)};
constexpr TParameterInfo cSaveParams[] = {Self(bxInterface, u"IPersistFile"_us),
                                                In(u"pszFileName"_us, bxUnicodeString, u"POleStr"_us),
                                                In(u"fRemember"_us, bxBoolean, u"BOOL"_us)};
constexpr TParameterInfo cSaveCompletedParams[] = {
    Self(bxInterface, u"IPersistFile"_us), In(u"pszFileName"_us, bxUnicodeString, u"POleStr"_us)};
constexpr TParameterInfo cGetCurFileParams[] = {Self(bxInterface, u"IPersistFile"_us),
                                                      Out(u"pszFileName"_us, bxUnicodeString, u"POleStr"_us)};

// Each row pairs a binding-class name with a parameter table and a function. The member tables at
// the end of the namespace refer to these rows through their Class.
constinit const auto cQueryInterface =
    MakeWrapperRow(u"IInterfaceQueryInterfaceFunction"_us, cQueryInterfaceParams, &QueryInterfaceF);
constinit const auto cGetClassID =
    MakeWrapperRow(u"IPersistGetClassIDFunction"_us, cGetClassIDParams, &GetClassIDF);
constinit const auto cIsDirty =
    MakeWrapperRow(u"IPersistFileIsDirtyFunction"_us, cPersistFileSelf, &IsDirtyF);
constinit const auto cLoad = MakeWrapperRow(u"IPersistFileLoadFunction"_us, cLoadParams, &LoadF);
constinit const auto cSave = MakeWrapperRow(u"IPersistFileSaveFunction"_us, cSaveParams, &SaveF);
constinit const auto cSaveCompleted =
    MakeWrapperRow(u"IPersistFileSaveCompletedFunction"_us, cSaveCompletedParams, &SaveCompletedF);
constinit const auto cGetCurFile =
    MakeWrapperRow(u"IPersistFileGetCurFileFunction"_us, cGetCurFileParams, &GetCurFileF);

// ---- TObject -------------------------------------------------------------------------------------------

// The class given, made through its own factory: a descendant comes out as itself, in its default state.
TObject* ObjectCreate(TClassOf<TObject> C) { return HandToScript(Bindings::CreateInstanceOf(C.Class)); }

// Only what the script owns (ScriptMayFree); nothing is freed twice (a freed receiver never gets here).
void ObjectFree(TObject* Self) {
  // A receiver the script does not own raises EInvalidPointer, naming this procedure and the
  // receiver's class. In that case nothing is freed.
  if (!ScriptMayFree(Self))
    throw EInvalidPointer(CodeUnits::SObjectNotScriptOwned, {u"TObjectFreeProcedure"_us, Self->ClassName()});
  FreeScriptObject(Self);
}

// ClassType needs an object receiver. The class functions that follow take a class, so they also
// work when called on a class reference.
TClass ClassTypeF(TObject* Self) { return Self->ClassType(); }
UnicodeString ClassNameF(TClassOf<TObject> C) { return C.Class->ClassName(); }
bool ClassNameIsF(TClassOf<TObject> C, UnicodeString Name) { return C.Class->ClassNameIs(Name.view()); }
TClass ClassParentF(TClassOf<TObject> C) { return C.Class->Parent; }
// Classes carry no run-time type information of the runtime's kind.
TTypedPointer ClassInfoF(TClassOf<TObject>) { return {}; }
// The size is narrowed to int32_t for the script.
int32_t InstanceSizeF(TClassOf<TObject> C) { return static_cast<int32_t>(C.Class->InstanceSize); }
bool InheritsFromF(TClassOf<TObject> C, TClassOf<TObject> AClass) {
  // A nil AClass answers False instead of being handed to InheritsFrom.
  return AClass.Class && C.Class->InheritsFrom(AClass.Class);
}

// The unit of a class is the namespace that declares it ("Vesk", "Vesk.Tarnic").
UnicodeString UnitNameF(TClassOf<TObject> C) {
  // For example, the demangled name "Vesk::Tarnic::TFoo" is cut at its last "::" to
  // "Vesk::Tarnic", and each remaining "::" becomes ".", giving "Vesk.Tarnic". A failed demangle,
  // or a name with no namespace, gives an empty string.
  int Status = 0;
  // __cxa_demangle returns a malloc'ed buffer, so the unique_ptr releases it with std::free on
  // every return path.
  std::unique_ptr<char, decltype(&std::free)> Name(
      abi::__cxa_demangle(C.Class->Type->name(), nullptr, nullptr, &Status), &std::free);
  if (Status != 0 || !Name) return {};
  std::string Qualified(Name.get());
  const std::size_t Last = Qualified.rfind("::");
  if (Last == std::string::npos) return {};
  std::string Unit = Qualified.substr(0, Last);
  // After each replacement the string is one character shorter, so the search continues from P + 1
  // without skipping a separator.
  for (std::size_t P = Unit.find("::"); P != std::string::npos; P = Unit.find("::", P + 1))
    Unit.replace(P, 2, ".");
  return UTF8ToUnicode(Unit);
}
// This joins the unit and Name with a dot, for example "Vesk.Tarnic" and "TFoo" giving
// "Vesk.Tarnic.TFoo". When the unit is empty it falls back to ClassName() alone.
UnicodeString QualifiedClassNameF(TClassOf<TObject> C) {
  const UnicodeString Unit = UnitNameF(C);
  if (Unit.IsEmpty()) return C.Class->ClassName();
  std::u16string Q(Unit.view());
  Q += u'.';
  Q += C.Class->Name;
  return UnicodeString(Q);
}

// Equality is identity of the object pointer, so two distinct objects are never equal here.
bool EqualsF(TObject* Self, TObject* Obj) { return Self == Obj; }
// The hash is the address cut to 32 bits. On a 64-bit build, different objects can therefore share
// a hash.
int32_t GetHashCodeF(TObject* Self) { return static_cast<int32_t>(reinterpret_cast<uintptr_t>(Self)); }
UnicodeString ToStringF(TObject* Self) { return Self->ClassName(); }

// A bxObject receiver means the member needs an instance, while a bxClass receiver accepts a class
// reference.
constexpr TParameterInfo cObjectSelf[] = {Self(bxObject, u"TObject"_us)};
constexpr TParameterInfo cObjectClassSelf[] = {Self(bxClass, u"TObject"_us)};
constexpr TParameterInfo cClassNameIsParams[] = {Self(bxClass, u"TObject"_us), Str(u"Name"_us)};
constexpr TParameterInfo cInheritsFromParams[] = {Self(bxClass, u"TObject"_us),
                                                        In(u"AClass"_us, bxClass, u"TClass"_us)};
constexpr TParameterInfo cEqualsParams[] = {Self(bxObject, u"TObject"_us),
                                                  In(u"Obj"_us, bxObject, u"TObject"_us)};

// Create takes a class receiver, so the class the script names decides what is built.
constinit const auto cObjectCreate =
    MakeWrapperRow(u"TObjectCreateFunction"_us, cObjectClassSelf, &ObjectCreate);
constinit const auto cObjectFree = MakeWrapperRow(u"TObjectFreeProcedure"_us, cObjectSelf, &ObjectFree);
constinit const auto cClassType = MakeWrapperRow(u"TObjectClassTypeFunction"_us, cObjectSelf, &ClassTypeF);
constinit const auto cClassName =
    MakeWrapperRow(u"TObjectClassNameFunction"_us, cObjectClassSelf, &ClassNameF);
constinit const auto cClassNameIs =
    MakeWrapperRow(u"TObjectClassNameIsFunction"_us, cClassNameIsParams, &ClassNameIsF);
constinit const auto cClassParent =
    MakeWrapperRow(u"TObjectClassParentFunction"_us, cObjectClassSelf, &ClassParentF);
constinit const auto cClassInfo =
    MakeWrapperRow(u"TObjectClassInfoFunction"_us, cObjectClassSelf, &ClassInfoF);
constinit const auto cInstanceSize =
    MakeWrapperRow(u"TObjectInstanceSizeFunction"_us, cObjectClassSelf, &InstanceSizeF);
constinit const auto cInheritsFrom =
    MakeWrapperRow(u"TObjectInheritsFromFunction"_us, cInheritsFromParams, &InheritsFromF);
constinit const auto cQualifiedClassName =
    MakeWrapperRow(u"TObjectQualifiedClassNameFunction"_us, cObjectClassSelf, &QualifiedClassNameF);
constinit const auto cUnitName = MakeWrapperRow(u"TObjectUnitNameFunction"_us, cObjectClassSelf, &UnitNameF);
// The unit scope is the unit name, as the runtime has it.
constinit const auto cUnitScope =
    MakeWrapperRow(u"TObjectUnitScopeFunction"_us, cObjectClassSelf, &UnitNameF);
constinit const auto cEquals = MakeWrapperRow(u"TObjectEqualsFunction"_us, cEqualsParams, &EqualsF);
constinit const auto cGetHashCode =
    MakeWrapperRow(u"TObjectGetHashCodeFunction"_us, cObjectSelf, &GetHashCodeF);
constinit const auto cToString = MakeWrapperRow(u"TObjectToStringFunction"_us, cObjectSelf, &ToStringF);

// ---- Exception, EOSError -------------------------------------------------------------------------------

// Every exception class can be made empty, so the class given (EConvertError, ...) comes out as itself.
TObject* ExceptionCreate(TClassOf<Exception> C, UnicodeString Msg) {
  // The static_cast relies on C being Exception or a descendant, which the TClassOf<Exception>
  // parameter carries. The message is set before the object is handed to the script.
  TObject* O = Bindings::CreateInstanceOf(C.Class);
  static_cast<Exception*>(O)->SetMessage(Msg);
  return HandToScript(O);
}
UnicodeString ExceptionMessage(Exception* Self) { return Self->Message(); }
// The operating-system code is delivered unsigned, as EOSError stores it.
uint32_t OSErrorCode(EOSError* Self) { return Self->ErrorCode; }

constexpr TParameterInfo cExceptionCreateParams[] = {Self(bxClass, u"Exception"_us), Str(u"Msg"_us)};
constexpr TParameterInfo cExceptionSelf[] = {Self(bxObject, u"Exception"_us)};
constexpr TParameterInfo cOSErrorSelf[] = {Self(bxObject, u"EOSError"_us)};

constinit const auto cExceptionCreate =
    MakeWrapperRow(u"ExceptionCreateFunction"_us, cExceptionCreateParams, &ExceptionCreate);
constinit const auto cExceptionMessage =
    MakeWrapperRow(u"ExceptionGetMessageFunction"_us, cExceptionSelf, &ExceptionMessage);
constinit const auto cOSErrorCode =
    MakeWrapperRow(u"EOSErrorGetErrorCodeFunction"_us, cOSErrorSelf, &OSErrorCode);

// ---- member tables -------------------------------------------------------------------------------------

constinit const TClassMember cIInterface[] = {InterfaceFunction(u"QueryInterface"_us, cQueryInterface.Class)};
// Each entry gives a script name and the binding class of its row. Function, ClassFunction and
// Constructor follow the receiver kind declared in that row's table.
constinit const TClassMember cIPersist[] = {InterfaceFunction(u"GetClassID"_us, cGetClassID.Class)};
constinit const TClassMember cIPersistFile[] = {
    InterfaceFunction(u"IsDirty"_us, cIsDirty.Class), InterfaceFunction(u"Load"_us, cLoad.Class),
    InterfaceFunction(u"Save"_us, cSave.Class), InterfaceFunction(u"SaveCompleted"_us, cSaveCompleted.Class),
    InterfaceFunction(u"GetCurFile"_us, cGetCurFile.Class)};
// ClassType and ClassParent pass TypeOf<TObject>, which gives their results the TObject type.
constinit const TClassMember cTObject[] = {Constructor(u"Create"_us, cObjectCreate.Class),
                                           Procedure(u"Free"_us, cObjectFree.Class),
                                           Function(u"ClassType"_us, cClassType.Class, TypeOf<TObject>),
                                           ClassFunction(u"ClassName"_us, cClassName.Class),
                                           ClassFunction(u"ClassNameIs"_us, cClassNameIs.Class),
                                           ClassFunction(u"ClassParent"_us, cClassParent.Class, TypeOf<TObject>),
                                           ClassFunction(u"ClassInfo"_us, cClassInfo.Class),
                                           ClassFunction(u"InstanceSize"_us, cInstanceSize.Class),
                                           ClassFunction(u"InheritsFrom"_us, cInheritsFrom.Class),
                                           ClassFunction(u"QualifiedClassName"_us, cQualifiedClassName.Class),
                                           ClassFunction(u"UnitName"_us, cUnitName.Class),
                                           ClassFunction(u"UnitScope"_us, cUnitScope.Class),
                                           Function(u"Equals"_us, cEquals.Class),
                                           Function(u"GetHashCode"_us, cGetHashCode.Class),
                                           Function(u"ToString"_us, cToString.Class)};
// Message is a property backed only by the getter row, so the table offers no setter.
constinit const TClassMember cException[] = {Constructor(u"Create"_us, cExceptionCreate.Class),
                                             Property(u"Message"_us, cExceptionMessage.Class)};
constinit const TClassMember cEOSError[] = {Property(u"ErrorCode"_us, cOSErrorCode.Class)};

}  // namespace

// Each getter converts a constinit array with static storage, so the view it returns never
// dangles.
TMembers IInterfaceMembers() noexcept { return cIInterface; }
TMembers IPersistMembers() noexcept { return cIPersist; }
TMembers IPersistFileMembers() noexcept { return cIPersistFile; }
TMembers TObjectMembers() noexcept { return cTObject; }
TMembers ExceptionMembers() noexcept { return cException; }
TMembers EOSErrorMembers() noexcept { return cEOSError; }

}  // namespace Vesk::UtilClassWrappers
