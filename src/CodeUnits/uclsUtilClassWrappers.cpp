/*
 * Registers the runtime class library's members from the single table cBlocks, walked in order.
 * Each Bound entry gives an owner type, its run of name-record positions and its member table, and
 * a compile-time check makes the runs add up to cRegistrationCount. InitUtilClassRegNames points a
 * TRegInfo at the names built from the same table; RegisterUtilClassWrappers reads those names
 * back in the same order through a TRegNameReader while RegisterBlocks walks the table. Three
 * interface type infos chain to their parents and are handed out, with IInterface's own info,
 * through InterfaceTypeInfoOf specializations.
 */
#include "CodeUnits/uclsUtilClassWrappers.h"

#include <array>

#include "CodeUnits/uclsUtilClassWrappersOwnClasses.h"
#include "CodeUnits/uclsUtilClassWrappersRows.h"
#include "IdentReg/uclsIdentifierRegister.h"
#include "IdentReg/uclsStructuredTypes.h"
#include "Platform/Classes/Bits.h"
#include "Platform/Classes/Collections.h"
#include "Platform/Classes/IniFiles.h"
#include "Platform/Classes/Lists.h"
#include "Platform/Classes/Persistent.h"
#include "Platform/Classes/Streams.h"
#include "Platform/Classes/StringLists.h"
#include "Platform/Core/ComObj.h"
#include "Utils/uclsActiveXUtils.h"
#include "Xml/uclsSAXHandler.h"

namespace Vesk {
namespace UtilClassWrappers {
namespace {

// The same unit name builds the name record and opens the reader, so both refer to one record.
constexpr const char16_t* cUnitName = u"uclsUtilClassWrappers";

using Bindings::Bound;
using Bindings::Known;
using Bindings::PositionCount;
using Bindings::RegisterBlocks;
using Bindings::TClassBlock;
using Bindings::Waiting;

// Each interface info points to its parent's info: IPersistFile to IPersist, IPersist and IStream
// to IInterface.
const TInterfaceTypeInfo cIPersistInfo{u"IPersist", IPersist::IID, &IInterfaceTypeInfo};
const TInterfaceTypeInfo cIPersistFileInfo{u"IPersistFile", IPersistFile::IID, &cIPersistInfo};
const TInterfaceTypeInfo cIStreamInfo{u"IStream", IStream::IID, &IInterfaceTypeInfo};

// Positions follow table order, so inserting, removing or reordering an entry, or changing a
// count, moves every later name. Each count must match the length of its member table, as with
// TBits, 4, and TInterfaceList, 16.
constexpr TClassBlock cBlocks[] = {
    Bound(TypeOf<IInterface>, 1, &IInterfaceMembers),
    Bound(TypeOf<IPersist>, 1, &IPersistMembers),
    Known(TypeOf<TCollectionItem>),
    Bound(TypeOf<IPersistFile>, 5, &IPersistFileMembers),
    Bound(TypeOf<TObject>, 15, &TObjectMembers),
    Known(TypeOf<TPersistent>),
    Bound(TypeOf<TStream>, 4, &TStreamMembers),
    Bound(TypeOf<THandleStream>, 2, &THandleStreamMembers),
    Bound(TypeOf<TFileStream>, 3, &TFileStreamMembers),
    Bound(TypeOf<TCustomMemoryStream>, 3, &TCustomMemoryStreamMembers),
    Bound(TypeOf<TMemoryStream>, 3, &TMemoryStreamMembers),
    Known(TypeOf<TBytesStream>),
    Bound(TypeOf<TSafeArrayStream>, 2, &TSafeArrayStreamMembers),
    Bound(TypeOf<TEncoding>, 11, &TEncodingMembers),
    Bound(TypeOf<TStringStream>, 8, &TStringStreamMembers),
    Bound(TypeOf<TStrings>, 37, &TStringsMembers),
    Bound(TypeOf<TStringList>, 6, &TStringListMembers),
    Bound(TypeOf<TBits>, 4, &TBitsMembers),
    Bound(TypeOf<TInterfaceList>, 16, &TInterfaceListMembers),
    Bound(TypeOf<TCustomIniFile>, 26, &TCustomIniFileMembers),
    Bound(TypeOf<TMemIniFile>, 8, &TMemIniFileMembers),
    Known(TypeOf<TIniFile>),
    Bound(TypeOf<TStreamAdapter>, 4, &TStreamAdapterMembers),
    Bound(TypeOf<TSequentialFileWriteStream>, 2, &TSequentialFileWriteStreamMembers),
    Bound(TypeOf<Exception>, 2, &ExceptionMembers),
    Bound(TypeOf<EOSError>, 1, &EOSErrorMembers),
    Known(TypeOf<EVariantError>),
    Bound(TypeOf<TList>, 20, &TListMembers),
    Bound(TypeOf<TObjectList>, 15, &TObjectListMembers),
    Bound(TypeOf<TOrderedList>, 6, &TOrderedListMembers),
    Known(TypeOf<TStack>),
    Bound(TypeOf<TObjectStack>, 3, &TObjectStackMembers),
    Known(TypeOf<TQueue>),
    Bound(TypeOf<TObjectQueue>, 3, &TObjectQueueMembers),
    Bound(TypeOf<TPersistent>, 2, &TPersistentMembers),
    Bound(TypeOf<TCollection>, 16, &TCollectionMembers),
    Bound(TypeOf<TOwnedCollection>, 1, &TOwnedCollectionMembers),
    Bound(TypeOf<TCollectionItem>, 7, &TCollectionItemMembers),
    Bound(TypeOf<TComponent>, 3, &TComponentMembers),
    Bound(&TStringDictionaryType, 7, &TStringDictionaryMembers),
    Bound(&TTextColumnManagerType, 4, &TTextColumnManagerMembers),
    Bound(TypeOf<TInterpolater>, 5, &TInterpolaterMembers),
    Bound(TypeOf<TLineairInterpolater>, 1, &TLineairInterpolaterMembers),
    Bound(TypeOf<TLogKeyInterpolater>, 1, &TLogKeyInterpolaterMembers),
    Bound(TypeOf<TQuantityInterpolater>, 6, &TQuantityInterpolaterMembers),
    Bound(TypeOf<TLineairQuantityInterpolater>, 1, &TLineairQuantityInterpolaterMembers),
    Bound(TypeOf<TLogKeyQuantityInterpolater>, 1, &TLogKeyQuantityInterpolaterMembers),
    Bound(TypeOf<TSamplePointManager>, 4, &TSamplePointManagerMembers),
    Bound(TypeOf<TSamplePoint>, 8, &TSamplePointMembers),
    Bound(TypeOf<TSamplePoint32Manager>, 5, &TSamplePoint32ManagerMembers),
    Bound(TypeOf<TSamplePoint32>, 8, &TSamplePoint32Members),
    Bound(TypeOf<TMaskManager>, 8, &TMaskManagerMembers),
    Bound(TypeOf<TMaskObject>, 2, &TMaskObjectMembers),
    Bound(TypeOf<TAnsiMaskManager>, 8, &TAnsiMaskManagerMembers),
    Bound(TypeOf<TAnsiMaskObject>, 2, &TAnsiMaskObjectMembers),
    Bound(TypeOf<TBitCounter8>, 4, &TBitCounter8Members),
    Bound(TypeOf<TBitCounter16>, 4, &TBitCounter16Members),
    Bound(TypeOf<TBitCounter32>, 4, &TBitCounter32Members),
    Bound(TypeOf<TBitCounter64>, 4, &TBitCounter64Members),
    Bound(TypeOf<TIntegerList>, 2, &TIntegerListMembers),
    Bound(TypeOf<TListUInt8>, 3, &TListUInt8Members),
    Bound(TypeOf<TListUInt16>, 3, &TListUInt16Members),
    Bound(TypeOf<TListUInt32>, 3, &TListUInt32Members),
    Bound(TypeOf<TListUInt64>, 3, &TListUInt64Members),
    Bound(TypeOf<TListInt8>, 3, &TListInt8Members),
    Bound(TypeOf<TListInt16>, 3, &TListInt16Members),
    Bound(TypeOf<TListInt32>, 3, &TListInt32Members),
    Bound(TypeOf<TListInt64>, 3, &TListInt64Members),
    Bound(TypeOf<TDigitList>, 3, &TDigitListMembers),
    Bound(TypeOf<TVolumeInfo>, 7, &TVolumeInfoMembers),
    Bound(TypeOf<TBaseCharacterTreeRegister>, 7, &TBaseCharacterTreeRegisterMembers),
    Bound(TypeOf<TBaseAnsiCharacterTreeRegister>, 7, &TBaseAnsiCharacterTreeRegisterMembers),
    Bound(TypeOf<TCharacterTreeRegister>, 5, &TCharacterTreeRegisterMembers),
    Bound(TypeOf<TCharacterTreeInt64Register>, 5, &TCharacterTreeInt64RegisterMembers),
    Bound(TypeOf<TMappingRegister>, 20, &TMappingRegisterMembers),
    Bound(TypeOf<TAnsiCharacterTreeRegister>, 5, &TAnsiCharacterTreeRegisterMembers),
    Bound(TypeOf<TAnsiCharacterTreeInt64Register>, 5, &TAnsiCharacterTreeInt64RegisterMembers),
    Bound(TypeOf<TAnsiMappingRegister>, 20, &TAnsiMappingRegisterMembers),
};

// Fails the build whenever the counts of the table no longer sum to the 437 positions of the name
// record.
static_assert(PositionCount(cBlocks) == cRegistrationCount, "the blocks do not fill the name record");

// The names come from the same cBlocks table that registration walks, so both sides keep the same
// order.
const auto& Names() { return Bindings::BlockNamesOf<cBlocks>(cUnitName); }

}  // namespace

// Only entries with a member table add their count: Bound(TypeOf<IInterface>, 1, ...) adds 1,
// while an entry whose Members is null adds nothing.
int32_t FilledPositionCount() noexcept {
  int32_t N = 0;
  for (const TClassBlock& B : cBlocks)
    if (B.Members) N += B.Count;
  return N;
}

}  // namespace UtilClassWrappers

// IInterface maps to the shared IInterfaceTypeInfo; the three specializations after it map to this
// unit's own records.
template <>
PInterfaceTypeInfo Bindings::InterfaceTypeInfoOf<IInterface>() noexcept {
  return &IInterfaceTypeInfo;
}
template <>
PInterfaceTypeInfo Bindings::InterfaceTypeInfoOf<IPersist>() noexcept {
  return &UtilClassWrappers::cIPersistInfo;
}
template <>
PInterfaceTypeInfo Bindings::InterfaceTypeInfoOf<IPersistFile>() noexcept {
  return &UtilClassWrappers::cIPersistFileInfo;
}
template <>
PInterfaceTypeInfo Bindings::InterfaceTypeInfoOf<IStream>() noexcept {
  return &UtilClassWrappers::cIStreamInfo;
}

using namespace UtilClassWrappers;

// Only sets RecNames; RegisterUtilClassWrappers reads the names through the Info filled here.
void InitUtilClassRegNames(TRegInfo& Info) { Info.RecNames = Names(); }

void RegisterUtilClassWrappers(TIdentifierRegister& IdentifierRegister,
                               TStructuredTypeIdentifierRegistration& STR, const TRegInfo& Info) {
  TRegNameReader Reader(Info, cUnitName);
  // The reader is consumed in table order, the k-th name feeding the k-th registration.
  RegisterBlocks(IdentifierRegister, STR, Reader, cBlocks);
  // Called after every block, so the reader is closed only once all names have been consumed.
  Reader.Done();
}

}  // namespace Vesk
