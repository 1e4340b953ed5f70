// Inside the class library: the member rows of its files and what they share. Include only in the
// unit's own .cpp files (it pulls in the template-heavy wrapper rows).
#pragma once

#include "CodeUnits/uclsBindingRows.h"

namespace Vesk {
// These forward declarations are enough for the InterfaceTypeInfoOf specialisations at the end of
// the file, which name the types only as template arguments.
class IPersist;
class IPersistFile;
class IStream;
namespace UtilClassWrappers {

using Bindings::In;
using Bindings::Out;
using Bindings::Self;
using Bindings::StoreResult;
using Bindings::Str;

using Bindings::ClassFunction;
using Bindings::ClassProperty;
using Bindings::Constructor;
using Bindings::Function;
using Bindings::HandToScript;
using Bindings::InterfaceFunction;
using Bindings::Procedure;
using Bindings::Property;
using Bindings::TClassMember;
using Bindings::TMembers;
using Bindings::TMembersOf;
using Bindings::TypeOf;

// The member rows of each owner type, in registration order.
TMembers IInterfaceMembers() noexcept;
// The tables for IInterface through EOSError are defined in uclsUtilClassWrappersObjects.cpp. Each
// getter is declared noexcept, so a definition may not throw.
TMembers IPersistMembers() noexcept;
TMembers IPersistFileMembers() noexcept;
TMembers TObjectMembers() noexcept;
TMembers ExceptionMembers() noexcept;
TMembers EOSErrorMembers() noexcept;
// The stream getters share this one header, so any of the unit's .cpp files can reach another
// file's table without seeing its classes.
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
TMembers TStringDictionaryMembers() noexcept;
TMembers TTextColumnManagerMembers() noexcept;
// The owner types of the members above, for a block in a file that need not see the classes.
DT TStringDictionaryType(TStructuredTypeIdentifierRegistration& STR);
// Like the one above, this takes the structured-type registration by reference. It returns the
// owner type that registration holds, in the same way that RegisterStreamExtWrappers gets
// TStream's type through STR.GetTStream.
DT TTextColumnManagerType(TStructuredTypeIdentifierRegistration& STR);
// The system's own utility classes.
TMembers TInterpolaterMembers() noexcept;
TMembers TLineairInterpolaterMembers() noexcept;
TMembers TLogKeyInterpolaterMembers() noexcept;
TMembers TQuantityInterpolaterMembers() noexcept;
TMembers TLineairQuantityInterpolaterMembers() noexcept;
TMembers TLogKeyQuantityInterpolaterMembers() noexcept;
TMembers TSamplePointManagerMembers() noexcept;
TMembers TSamplePointMembers() noexcept;
TMembers TSamplePoint32ManagerMembers() noexcept;
TMembers TSamplePoint32Members() noexcept;
// These four mask tables are defined in uclsUtilClassWrappersMasks.cpp. There the UTF-16 and 8-bit
// managers share one option-row template.
TMembers TMaskManagerMembers() noexcept;
TMembers TMaskObjectMembers() noexcept;
TMembers TAnsiMaskManagerMembers() noexcept;
TMembers TAnsiMaskObjectMembers() noexcept;
TMembers TBitCounter8Members() noexcept;
TMembers TBitCounter16Members() noexcept;
TMembers TBitCounter32Members() noexcept;
TMembers TBitCounter64Members() noexcept;
TMembers TIntegerListMembers() noexcept;
TMembers TListUInt8Members() noexcept;
TMembers TListUInt16Members() noexcept;
TMembers TListUInt32Members() noexcept;
TMembers TListUInt64Members() noexcept;
TMembers TListInt8Members() noexcept;
TMembers TListInt16Members() noexcept;
TMembers TListInt32Members() noexcept;
TMembers TListInt64Members() noexcept;
TMembers TDigitListMembers() noexcept;
TMembers TVolumeInfoMembers() noexcept;
TMembers TBaseCharacterTreeRegisterMembers() noexcept;
TMembers TBaseAnsiCharacterTreeRegisterMembers() noexcept;
TMembers TCharacterTreeRegisterMembers() noexcept;
TMembers TCharacterTreeInt64RegisterMembers() noexcept;
TMembers TMappingRegisterMembers() noexcept;
TMembers TAnsiCharacterTreeRegisterMembers() noexcept;
TMembers TAnsiCharacterTreeInt64RegisterMembers() noexcept;
TMembers TAnsiMappingRegisterMembers() noexcept;

}  // namespace UtilClassWrappers

// The descriptions of the interfaces the class library binds, for the catalogue.
template <>
PInterfaceTypeInfo Bindings::InterfaceTypeInfoOf<IInterface>() noexcept;
// An explicit specialisation has to be declared before any use that would instantiate the primary
// template. Declaring them here makes every file that includes this header see them first.
template <>
PInterfaceTypeInfo Bindings::InterfaceTypeInfoOf<IPersist>() noexcept;
template <>
PInterfaceTypeInfo Bindings::InterfaceTypeInfoOf<IPersistFile>() noexcept;
template <>
PInterfaceTypeInfo Bindings::InterfaceTypeInfoOf<IStream>() noexcept;
}  // namespace Vesk
