// Inside the class library: the member rows of its files and what they share. Include only in the
// unit's own .cpp files (it pulls in the template-heavy wrapper rows).
#pragma once

#include <span>

#include "CodeUnits/uclsBindingRows.h"

namespace Vesk {
class TObject;
namespace UtilClassWrappers {

using Bindings::In;
using Bindings::Out;
using Bindings::Self;
using Bindings::StoreResult;
using Bindings::Str;

// How a member is registered.
enum TMemberKind : uint8_t {
  mkConstructor,        // AddObjectContructor: a class receiver, a new object as result
  mkFunction,           // AddObjectFunction
  mkProcedure,          // AddObjectProcedure
  mkProperty,           // AddObjectProperty: a getter and, when writable, a setter
  mkClassFunction,      // AddClassFunction
  mkClassProperty,      // AddClassProperty: a getter with a class receiver
  mkInterfaceFunction,  // AddInterfaceFunction
};

// The script types the registration names: owner types and the result types of members.
enum TTypeRef : uint8_t {
  trNone,
  trIInterface,
  trIPersist,
  trIPersistFile,
  trIStream,
  trTObject,
  trTPersistent,
  trTCollectionItem,
  trTStream,
  trTHandleStream,
  trTFileStream,
  trTCustomMemoryStream,
  trTMemoryStream,
  trTBytesStream,
  trTSafeArrayStream,
  trTEncoding,
  trTStringStream,
  trTStreamAdapter,
  trTSequentialFileWriteStream,
  trException,
  trEOSError,
  trEVariantError,
  trTStrings,
  trTStringList,
  trTBits,
  trTInterfaceList,
  trTCustomIniFile,
  trTMemIniFile,
  trTIniFile,
  trTList,
  trTObjectList,
  trTOrderedList,
  trTStack,
  trTObjectStack,
  trTQueue,
  trTObjectQueue,
  trTCollection,
  trTOwnedCollection,
  trTComponent,
  trTStringDictionary,
  trTTextColumnManager,
  trTInterpolater,
  trTLineairInterpolater,
  trTLogKeyInterpolater,
  trTQuantityInterpolater,
  trTLineairQuantityInterpolater,
  trTLogKeyQuantityInterpolater,
  trTSamplePointManager,
  trTSamplePoint,
  trTSamplePoint32Manager,
  trTSamplePoint32,
  trTMaskManager,
  trTMaskObject,
  trTAnsiMaskManager,
  trTAnsiMaskObject,
  trTBitCounter8,
  trTBitCounter16,
  trTBitCounter32,
  trTBitCounter64,
  trTIntegerList,
  trTListUInt8,
  trTListUInt16,
  trTListUInt32,
  trTListUInt64,
  trTListInt8,
  trTListInt16,
  trTListInt32,
  trTListInt64,
  trTDigitList,
  trTVolumeInfo,
  trTBaseCharacterTreeRegister,
  trTBaseAnsiCharacterTreeRegister,
  trTCharacterTreeRegister,
  trTCharacterTreeInt64Register,
  trTMappingRegister,
  trTAnsiCharacterTreeRegister,
  trTAnsiCharacterTreeInt64Register,
  trTAnsiMappingRegister,
};

// One member: its script name, how it is registered, its bindings and the result type it names.
struct TClassMember {
  UnicodeString Name;
  TMemberKind Kind;
  const TFunctionClass* Getter;  // the binding (of a property: its getter)
  const TFunctionClass* Setter = nullptr;
  TTypeRef Result = trNone;
  bool IsDefault = false;
};

consteval TClassMember Constructor(UnicodeString Name, const TFunctionClass& C) {
  return {Name, mkConstructor, &C};
}
consteval TClassMember Function(UnicodeString Name, const TFunctionClass& C, TTypeRef Result = trNone) {
  return {Name, mkFunction, &C, nullptr, Result};
}
consteval TClassMember Procedure(UnicodeString Name, const TFunctionClass& C) {
  return {Name, mkProcedure, &C};
}
consteval TClassMember Property(UnicodeString Name, const TFunctionClass& Getter,
                                const TFunctionClass* Setter = nullptr, TTypeRef Result = trNone,
                                bool IsDefault = false) {
  return {Name, mkProperty, &Getter, Setter, Result, IsDefault};
}
consteval TClassMember ClassFunction(UnicodeString Name, const TFunctionClass& C, TTypeRef Result = trNone) {
  return {Name, mkClassFunction, &C, nullptr, Result};
}
consteval TClassMember ClassProperty(UnicodeString Name, const TFunctionClass& Getter, TTypeRef Result) {
  return {Name, mkClassProperty, &Getter, nullptr, Result};
}
consteval TClassMember InterfaceFunction(UnicodeString Name, const TFunctionClass& C) {
  return {Name, mkInterfaceFunction, &C};
}

using TMembers = std::span<const TClassMember>;

// The member rows of each owner type, in registration order.
TMembers IInterfaceMembers() noexcept;
TMembers IPersistMembers() noexcept;
TMembers IPersistFileMembers() noexcept;
TMembers TObjectMembers() noexcept;
TMembers ExceptionMembers() noexcept;
TMembers EOSErrorMembers() noexcept;
TMembers TStreamMembers() noexcept;
TMembers THandleStreamMembers() noexcept;
TMembers TFileStreamMembers() noexcept;
TMembers TCustomMemoryStreamMembers() noexcept;
TMembers TMemoryStreamMembers() noexcept;
TMembers TSafeArrayStreamMembers() noexcept;
TMembers TEncodingMembers() noexcept;
TMembers TStringStreamMembers() noexcept;
TMembers TStreamAdapterMembers() noexcept;
TMembers TSequentialFileWriteStreamMembers() noexcept;
TMembers TStringsMembers() noexcept;
TMembers TStringListMembers() noexcept;
TMembers TBitsMembers() noexcept;
TMembers TInterfaceListMembers() noexcept;
TMembers TCustomIniFileMembers() noexcept;
TMembers TMemIniFileMembers() noexcept;
TMembers TListMembers() noexcept;
TMembers TObjectListMembers() noexcept;
TMembers TOrderedListMembers() noexcept;
TMembers TObjectStackMembers() noexcept;
TMembers TObjectQueueMembers() noexcept;
TMembers TPersistentMembers() noexcept;
TMembers TCollectionMembers() noexcept;
TMembers TOwnedCollectionMembers() noexcept;
TMembers TCollectionItemMembers() noexcept;
TMembers TComponentMembers() noexcept;

// A new object that a constructor hands to the script, which owns it from now on (only then may the
// script free it): a reference-counted one gives up its creation reference, so that it lives without a
// counted reference until an interface to it is taken (and then as long as one is held), as scripts
// expect of such objects.
TObject* HandToScript(TObject* Object) noexcept;

}  // namespace UtilClassWrappers
}  // namespace Vesk
