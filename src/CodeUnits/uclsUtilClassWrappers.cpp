#include "CodeUnits/uclsUtilClassWrappers.h"

#include <array>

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

constexpr const char16_t* cUnitName = u"uclsUtilClassWrappers";

using Bindings::Bound;
using Bindings::FillBlockNames;
using Bindings::Known;
using Bindings::PositionCount;
using Bindings::RegisterBlocks;
using Bindings::TClassBlock;
using Bindings::Waiting;

const TInterfaceTypeInfo cIPersistInfo{u"IPersist", IPersist::IID, &IInterfaceTypeInfo};
const TInterfaceTypeInfo cIPersistFileInfo{u"IPersistFile", IPersistFile::IID, &cIPersistInfo};
const TInterfaceTypeInfo cIStreamInfo{u"IStream", IStream::IID, &IInterfaceTypeInfo};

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
    Waiting(5, u"TInterpolater (interpolaters)"),
    Waiting(1, u"TLineairInterpolater (interpolaters)"),
    Waiting(1, u"TLogKeyInterpolater (interpolaters)"),
    Waiting(6, u"TQuantityInterpolater (interpolaters)"),
    Waiting(1, u"TLineairQuantityInterpolater (interpolaters)"),
    Waiting(1, u"TLogKeyQuantityInterpolater (interpolaters)"),
    Waiting(4, u"TSamplePointManager (sample points)"),
    Waiting(8, u"TSamplePoint (sample points)"),
    Waiting(5, u"TSamplePoint32Manager (sample points)"),
    Waiting(8, u"TSamplePoint32 (sample points)"),
    Waiting(8, u"TMaskManager (masks)"),
    Waiting(2, u"TMaskObject (masks)"),
    Waiting(8, u"TAnsiMaskManager (masks)"),
    Waiting(2, u"TAnsiMaskObject (masks)"),
    Waiting(4, u"TBitCounter8 (bit counters)"),
    Waiting(4, u"TBitCounter16 (bit counters)"),
    Waiting(4, u"TBitCounter32 (bit counters)"),
    Waiting(4, u"TBitCounter64 (bit counters)"),
    Waiting(2, u"TIntegerList (integer lists)"),
    Waiting(3, u"TListUInt8 (typed integer lists)"),
    Waiting(3, u"TListUInt16 (typed integer lists)"),
    Waiting(3, u"TListUInt32 (typed integer lists)"),
    Waiting(3, u"TListUInt64 (typed integer lists)"),
    Waiting(3, u"TListInt8 (typed integer lists)"),
    Waiting(3, u"TListInt16 (typed integer lists)"),
    Waiting(3, u"TListInt32 (typed integer lists)"),
    Waiting(3, u"TListInt64 (typed integer lists)"),
    Waiting(3, u"TDigitList (digit lists)"),
    Waiting(7, u"TVolumeInfo (volume information)"),
    Waiting(7, u"TBaseCharacterTreeRegister (character trees)"),
    Waiting(7, u"TBaseAnsiCharacterTreeRegister (character trees)"),
    Waiting(5, u"TCharacterTreeRegister (character trees)"),
    Waiting(5, u"TCharacterTreeInt64Register (character trees)"),
    Waiting(20, u"TMappingRegister (mapping registers)"),
    Waiting(5, u"TAnsiCharacterTreeRegister (character trees)"),
    Waiting(5, u"TAnsiCharacterTreeInt64Register (character trees)"),
    Waiting(20, u"TAnsiMappingRegister (mapping registers)"),
};

static_assert(PositionCount(cBlocks) == cRegistrationCount, "the blocks do not fill the name record");

using TNames = std::array<UnicodeString, cRegistrationCount>;
const TNames& Names() {
  static const TNames N = [] {
    TNames Built;
    FillBlockNames(cBlocks, Built, cUnitName);
    return Built;
  }();
  return N;
}

}  // namespace

int32_t FilledPositionCount() noexcept {
  int32_t N = 0;
  for (const TClassBlock& B : cBlocks)
    if (B.Members) N += B.Count;
  return N;
}

}  // namespace UtilClassWrappers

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

void InitUtilClassRegNames(TRegInfo& Info) { Info.RecNames = Names(); }

void RegisterUtilClassWrappers(TIdentifierRegister& IdentifierRegister,
                               TStructuredTypeIdentifierRegistration& STR, const TRegInfo& Info) {
  TRegNameReader Reader(Info, cUnitName);
  RegisterBlocks(IdentifierRegister, STR, Reader, cBlocks);
  Reader.Done();
}

}  // namespace Vesk
