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

const TInterfaceTypeInfo cIPersistInfo{u"IPersist", IPersist::IID, &IInterfaceTypeInfo};
const TInterfaceTypeInfo cIPersistFileInfo{u"IPersistFile", IPersistFile::IID, &cIPersistInfo};
const TInterfaceTypeInfo cIStreamInfo{u"IStream", IStream::IID, &IInterfaceTypeInfo};

// The catalogue's id of a type (registered with its ancestors on first use).
DT TypeOf(TStructuredTypeIdentifierRegistration& STR, TTypeRef T) {
  switch (T) {
    case trIInterface: return STR.GetIInterface(&IInterfaceTypeInfo);
    case trIPersist: return STR.GetIPersist(&cIPersistInfo);
    case trIPersistFile: return STR.GetIPersistFile(&cIPersistFileInfo);
    case trIStream: return STR.GetIStream(&cIStreamInfo);
    case trTObject: return STR.GetTObject(TObject::StaticClass());
    case trTPersistent: return STR.GetTPersistent(TPersistent::StaticClass());
    case trTStream: return STR.GetTStream(TStream::StaticClass());
    case trTHandleStream: return STR.GetTHandleStream(THandleStream::StaticClass());
    case trTFileStream: return STR.GetTFileStream(TFileStream::StaticClass());
    case trTCustomMemoryStream: return STR.GetTCustomMemoryStream(TCustomMemoryStream::StaticClass());
    case trTMemoryStream: return STR.GetTMemoryStream(TMemoryStream::StaticClass());
    case trTBytesStream: return STR.GetTBytesStream(TBytesStream::StaticClass());
    case trTSafeArrayStream: return STR.GetTSafeArrayStream(TSafeArrayStream::StaticClass());
    case trTEncoding: return STR.GetTEncoding(TEncoding::StaticClass());
    case trTStringStream: return STR.GetTStringStream(TStringStream::StaticClass());
    case trTStreamAdapter: return STR.GetTStreamAdapter(TStreamAdapter::StaticClass());
    case trTSequentialFileWriteStream:
      return STR.GetTSequentialFileWriteStream(TSequentialFileWriteStream::StaticClass());
    case trException: return STR.GetException(Exception::StaticClass());
    case trEOSError: return STR.GetEOSError(EOSError::StaticClass());
    case trEVariantError: return STR.GetEVariantError(EVariantError::StaticClass());
    case trTStrings: return STR.GetTStrings(TStrings::StaticClass());
    case trTStringList: return STR.GetTStringList(TStringList::StaticClass());
    case trTCustomIniFile: return STR.GetTCustomIniFile(TCustomIniFile::StaticClass());
    case trTMemIniFile: return STR.GetTMemIniFile(TMemIniFile::StaticClass());
    case trTIniFile: return STR.GetTIniFile(TIniFile::StaticClass());
    case trTList: return STR.GetTList(TList::StaticClass());
    case trTObjectList: return STR.GetTObjectList(TObjectList::StaticClass());
    case trTOrderedList: return STR.GetTOrderedList(TOrderedList::StaticClass());
    case trTObjectStack: return STR.GetTObjectStack(TObjectStack::StaticClass());
    case trTObjectQueue: return STR.GetTObjectQueue(TObjectQueue::StaticClass());
    case trTBits: return STR.GetTBits(TBits::StaticClass());
    case trTInterfaceList: return STR.GetTInterfaceList(TInterfaceList::StaticClass());
    case trTCollection: return STR.GetTCollection(TCollection::StaticClass());
    case trTOwnedCollection: return STR.GetTOwnedCollection(TOwnedCollection::StaticClass());
    case trTCollectionItem: return STR.GetTCollectionItem(TCollectionItem::StaticClass());
    case trTComponent: return STR.GetTComponent(TComponent::StaticClass());
    case trTStack: return STR.GetTStack(TStack::StaticClass());
    case trTQueue: return STR.GetTQueue(TQueue::StaticClass());
    default: return nullptr;  // the types of owners not bound yet
  }
}

// An owner type in the registration order: the run of positions its members take. A block without a
// member table keeps its positions free for the binding of its type (What says which); a block without
// positions only makes its type known to scripts (for declarations, "is" and "as").
struct TClassBlock {
  TTypeRef Owner;
  int16_t First;  // 0 for a type made known only
  int16_t Count;
  TMembers (*Members)() noexcept;
  const char16_t* What;  // of a block not bound yet: its members
};

constexpr TClassBlock Bound(TTypeRef Owner, int16_t First, int16_t Count, TMembers (*Members)() noexcept) {
  return {Owner, First, Count, Members, nullptr};
}
constexpr TClassBlock Known(TTypeRef Owner) { return {Owner, 0, 0, nullptr, nullptr}; }
constexpr TClassBlock Waiting(TTypeRef Owner, int16_t First, int16_t Count, const char16_t* What) {
  return {Owner, First, Count, nullptr, What};
}

constexpr TClassBlock cBlocks[] = {
    Bound(trIInterface, 1, 1, &IInterfaceMembers),
    Bound(trIPersist, 2, 1, &IPersistMembers),
    Known(trTCollectionItem),
    Bound(trIPersistFile, 3, 5, &IPersistFileMembers),
    Bound(trTObject, 8, 15, &TObjectMembers),
    Known(trTPersistent),
    Bound(trTStream, 23, 4, &TStreamMembers),
    Bound(trTHandleStream, 27, 2, &THandleStreamMembers),
    Bound(trTFileStream, 29, 3, &TFileStreamMembers),
    Bound(trTCustomMemoryStream, 32, 3, &TCustomMemoryStreamMembers),
    Bound(trTMemoryStream, 35, 3, &TMemoryStreamMembers),
    Known(trTBytesStream),
    Bound(trTSafeArrayStream, 38, 2, &TSafeArrayStreamMembers),
    Bound(trTEncoding, 40, 11, &TEncodingMembers),
    Bound(trTStringStream, 51, 8, &TStringStreamMembers),
    Bound(trTStrings, 59, 37, &TStringsMembers),
    Bound(trTStringList, 96, 6, &TStringListMembers),
    Bound(trTBits, 102, 4, &TBitsMembers),
    Bound(trTInterfaceList, 106, 16, &TInterfaceListMembers),
    Bound(trTCustomIniFile, 122, 26, &TCustomIniFileMembers),
    Bound(trTMemIniFile, 148, 8, &TMemIniFileMembers),
    Known(trTIniFile),
    Bound(trTStreamAdapter, 156, 4, &TStreamAdapterMembers),
    Bound(trTSequentialFileWriteStream, 160, 2, &TSequentialFileWriteStreamMembers),
    Bound(trException, 162, 2, &ExceptionMembers),
    Bound(trEOSError, 164, 1, &EOSErrorMembers),
    Known(trEVariantError),
    Bound(trTList, 165, 20, &TListMembers),
    Bound(trTObjectList, 185, 15, &TObjectListMembers),
    Bound(trTOrderedList, 200, 6, &TOrderedListMembers),
    Known(trTStack),
    Bound(trTObjectStack, 206, 3, &TObjectStackMembers),
    Known(trTQueue),
    Bound(trTObjectQueue, 209, 3, &TObjectQueueMembers),
    Bound(trTPersistent, 212, 2, &TPersistentMembers),
    Bound(trTCollection, 214, 16, &TCollectionMembers),
    Bound(trTOwnedCollection, 230, 1, &TOwnedCollectionMembers),
    Bound(trTCollectionItem, 231, 7, &TCollectionItemMembers),
    Bound(trTComponent, 238, 3, &TComponentMembers),
    Waiting(trTStringDictionary, 241, 7, u"TStringDictionary (string dictionary)"),
    Waiting(trTTextColumnManager, 248, 4, u"TTextColumnManager (text columns)"),
    Waiting(trTInterpolater, 252, 5, u"TInterpolater (interpolaters)"),
    Waiting(trTLineairInterpolater, 257, 1, u"TLineairInterpolater (interpolaters)"),
    Waiting(trTLogKeyInterpolater, 258, 1, u"TLogKeyInterpolater (interpolaters)"),
    Waiting(trTQuantityInterpolater, 259, 6, u"TQuantityInterpolater (interpolaters)"),
    Waiting(trTLineairQuantityInterpolater, 265, 1, u"TLineairQuantityInterpolater (interpolaters)"),
    Waiting(trTLogKeyQuantityInterpolater, 266, 1, u"TLogKeyQuantityInterpolater (interpolaters)"),
    Waiting(trTSamplePointManager, 267, 4, u"TSamplePointManager (sample points)"),
    Waiting(trTSamplePoint, 271, 8, u"TSamplePoint (sample points)"),
    Waiting(trTSamplePoint32Manager, 279, 5, u"TSamplePoint32Manager (sample points)"),
    Waiting(trTSamplePoint32, 284, 8, u"TSamplePoint32 (sample points)"),
    Waiting(trTMaskManager, 292, 8, u"TMaskManager (masks)"),
    Waiting(trTMaskObject, 300, 2, u"TMaskObject (masks)"),
    Waiting(trTAnsiMaskManager, 302, 8, u"TAnsiMaskManager (masks)"),
    Waiting(trTAnsiMaskObject, 310, 2, u"TAnsiMaskObject (masks)"),
    Waiting(trTBitCounter8, 312, 4, u"TBitCounter8 (bit counters)"),
    Waiting(trTBitCounter16, 316, 4, u"TBitCounter16 (bit counters)"),
    Waiting(trTBitCounter32, 320, 4, u"TBitCounter32 (bit counters)"),
    Waiting(trTBitCounter64, 324, 4, u"TBitCounter64 (bit counters)"),
    Waiting(trTIntegerList, 328, 2, u"TIntegerList (integer lists)"),
    Waiting(trTListUInt8, 330, 3, u"TListUInt8 (typed integer lists)"),
    Waiting(trTListUInt16, 333, 3, u"TListUInt16 (typed integer lists)"),
    Waiting(trTListUInt32, 336, 3, u"TListUInt32 (typed integer lists)"),
    Waiting(trTListUInt64, 339, 3, u"TListUInt64 (typed integer lists)"),
    Waiting(trTListInt8, 342, 3, u"TListInt8 (typed integer lists)"),
    Waiting(trTListInt16, 345, 3, u"TListInt16 (typed integer lists)"),
    Waiting(trTListInt32, 348, 3, u"TListInt32 (typed integer lists)"),
    Waiting(trTListInt64, 351, 3, u"TListInt64 (typed integer lists)"),
    Waiting(trTDigitList, 354, 3, u"TDigitList (digit lists)"),
    Waiting(trTVolumeInfo, 357, 7, u"TVolumeInfo (volume information)"),
    Waiting(trTBaseCharacterTreeRegister, 364, 7, u"TBaseCharacterTreeRegister (character trees)"),
    Waiting(trTBaseAnsiCharacterTreeRegister, 371, 7, u"TBaseAnsiCharacterTreeRegister (character trees)"),
    Waiting(trTCharacterTreeRegister, 378, 5, u"TCharacterTreeRegister (character trees)"),
    Waiting(trTCharacterTreeInt64Register, 383, 5, u"TCharacterTreeInt64Register (character trees)"),
    Waiting(trTMappingRegister, 388, 20, u"TMappingRegister (mapping registers)"),
    Waiting(trTAnsiCharacterTreeRegister, 408, 5, u"TAnsiCharacterTreeRegister (character trees)"),
    Waiting(trTAnsiCharacterTreeInt64Register, 413, 5, u"TAnsiCharacterTreeInt64Register (character trees)"),
    Waiting(trTAnsiMappingRegister, 418, 20, u"TAnsiMappingRegister (mapping registers)"),
};

// The name record: the members' names at their positions, empty where a block waits for its binding.
// A block whose members do not fill its positions exactly, or a gap between blocks, is a fault of the
// tables above and stops the registration.
using TNames = std::array<UnicodeString, cRegistrationCount>;
TNames BuildNames() {
  TNames Names;
  int32_t Next = 1;
  for (const TClassBlock& B : cBlocks) {
    if (B.Count == 0) continue;
    if (B.First != Next)
      throw ECodeUnitRegistration(CodeUnits::SBindingTableMismatch,
                                  {cUnitName, UnicodeString(u"the table"), int32_t(B.First), Next});
    if (B.Members) {
      const TMembers M = B.Members();
      if (static_cast<int32_t>(M.size()) != B.Count)
        throw ECodeUnitRegistration(CodeUnits::SBindingTableMismatch,
                                    {cUnitName, M.empty() ? UnicodeString() : M[0].Name,
                                     static_cast<int32_t>(M.size()), int32_t(B.Count)});
      for (std::size_t K = 0; K < M.size(); ++K) Names[static_cast<std::size_t>(B.First - 1) + K] = M[K].Name;
    }
    Next += B.Count;
  }
  if (Next != cRegistrationCount + 1)
    throw ECodeUnitRegistration(CodeUnits::SBindingTableMismatch,
                                {cUnitName, UnicodeString(u"the table"), Next - 1, cRegistrationCount});
  return Names;
}

const TNames& Names() {
  static const TNames N = BuildNames();
  return N;
}

void RegisterMember(TIdentifierRegister& R, TStructuredTypeIdentifierRegistration& STR, DT Owner,
                    const UnicodeString& Name, const TClassMember& M) {
  const DT Result = M.Result == trNone ? nullptr : TypeOf(STR, M.Result);
  switch (M.Kind) {
    case mkConstructor: R.AddObjectContructor(Name, Owner, *M.Getter); break;
    case mkFunction: R.AddObjectFunction(Name, Owner, *M.Getter, Result); break;
    case mkProcedure: R.AddObjectProcedure(Name, Owner, *M.Getter); break;
    case mkProperty: R.AddObjectProperty(Name, Owner, M.Getter, M.Setter, Result, M.IsDefault); break;
    case mkClassFunction: R.AddClassFunction(Name, Owner, *M.Getter, Result); break;
    case mkClassProperty: R.AddClassProperty(Name, Owner, M.Getter, nullptr, Result, false); break;
    case mkInterfaceFunction: R.AddInterfaceFunction(Name, Owner, *M.Getter); break;
  }
}

}  // namespace

int32_t FilledPositionCount() noexcept {
  int32_t N = 0;
  for (const TClassBlock& B : cBlocks)
    if (B.Members) N += B.Count;
  return N;
}

}  // namespace UtilClassWrappers

using namespace UtilClassWrappers;

void InitUtilClassRegNames(TRegInfo& Info) { Info.RecNames = Names(); }

void RegisterUtilClassWrappers(TIdentifierRegister& IdentifierRegister,
                               TStructuredTypeIdentifierRegistration& STR, const TRegInfo& Info) {
  TRegNameReader Reader(Info, cUnitName);
  for (const TClassBlock& B : cBlocks) {
    if (!B.Members) {
      // A type made known; a block still waiting for its binding passes its names by.
      if (B.Count == 0 && !B.What) TypeOf(STR, B.Owner);
      for (int32_t K = 0; K < B.Count; ++K) Reader.Next();
      continue;
    }
    const DT Owner = TypeOf(STR, B.Owner);
    for (const TClassMember& M : B.Members())
      RegisterMember(IdentifierRegister, STR, Owner, Reader.Next(), M);
  }
  Reader.Done();
}

}  // namespace Vesk
