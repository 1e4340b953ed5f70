// TXMLStateHandler: reads program and library files through a grammar of states and transitions that
// the element loaders declare once, before the first file.
//
// A loader declares each element with ElementTransition (namespace, local name, the attributes it
// reads, start and end events, options) and reuses nested grammars through sub-states. While a file
// is read the handler resolves namespace prefixes itself, finds the transition that allows the element
// where it stands, matches the element's attributes against the declared ones (an undeclared
// attribute without namespace is an error), routes character data to the element that asked for it
// and wraps every failure with the element and the file position.
//
// Elements and attributes are compared by the integer indexes of the two name indexers, never as
// text. All records live in the handler's pools and are zero-filled when handed out.
//
// The grammar is built by Init (which calls InitializeStates) and is read-only afterwards. Attribute
// values can be read only in the start event of their element.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <memory>
#include <span>
#include <string_view>

#include "Platform/Core/Sets.h"
#include "Utils/uclsRecordAllocationUtils.h"
#include "Utils/uclsRecordUtils.h"
#include "Utils/uclsStringHashIndex.h"
#include "Xml/uclsBaseEnumItemRegister.h"
#include "Xml/uclsSAXHandler.h"

namespace Vesk {

class TElementContext;
class TTransitionHashList;
class TXMLStateHandler;

// A callback bound to an object (a method pointer with its receiver), small and trivially copyable
// so that pooled records can hold it.
template <class... Args>
struct TXmlEvent {
  void (*Proc)(void* Self, Args...) = nullptr;
  void* Self = nullptr;

  explicit operator bool() const noexcept { return Proc != nullptr; }
  void operator()(Args... A) const { Proc(Self, A...); }

  // TXmlEvent<...>::Of<&TLoader::StartFoo>(loader)
  template <auto Method, class C>
  static TXmlEvent Of(C* Obj) noexcept {
    return {[](void* S, Args... A) { (static_cast<C*>(S)->*Method)(A...); }, Obj};
  }
};
using TElementEvent = TXmlEvent<TElementContext&>;
using TCharacterEvent = TXmlEvent<const char16_t*, int32_t>;
// The object is the recorded exception, null when the parse failed without one.
using TExceptionEvent = TXmlEvent<const Exception*>;

enum TXmlTransitionKind : uint8_t {
  tkStartElement,
  tkStartLookup,
  tkFreeRide,
  tkEnterSubstate,
  tkExitSubstate,
  tkEndElement
};
enum TTransitionOption : uint8_t {
  opOptional,
  opRepeating,
  opSingleIntermediate,
  opUseSuppliedStates,
  opCreateToState,
  opRepeatSubstate
};
using TTransitionOptions = TSet<TTransitionOption, 8>;
enum TSubstateOption : uint8_t { sopOptional, sopRepeating };
using TSubstateOptions = TSet<TSubstateOption, 8>;
enum TRaiseErrorType : uint8_t { reNotFound, reConvert, reUnexpected };
using TRaiseErrorTypes = TSet<TRaiseErrorType, 8>;
enum TAttributeReturnValue : uint8_t { arOk, arNotFound, arConvertError };

// What loaders pass: every error for a required attribute, conversion and unexpectedness for an
// optional one.
inline constexpr TRaiseErrorTypes RequiredAttribute{reNotFound, reConvert, reUnexpected};
inline constexpr TRaiseErrorTypes OptionalAttribute{reConvert, reUnexpected};

struct TXMLState;
using PXMLState = TXMLState*;
struct TXmlTransition;
using PXmlTransition = TXmlTransition*;
struct TContext;
using PContext = TContext*;
struct TXmlAttribute;
using PXmlAttribute = TXmlAttribute*;
struct TElementMapperBucketRecord;
using PElementMapperBucketRecord = TElementMapperBucketRecord*;
struct TElementStackRecord;
using PElementStackRecord = TElementStackRecord*;

struct TXMLState {
  PXmlTransition RecTransitionHead;      // newest first
  bool RecProcessing;                 // the transition search is walking this state
  PContext RecProcessingContext;      // in this sub-state context
  TCharacterEvent RecCharacterEvent;  // for elements entered into this state
  TExceptionEvent RecExceptionEvent;  // clean-up for elements entered into this state
  bool RecCascadeCharacterEvent;      // the character handler also serves nested elements
  int32_t RecSuccessiveStartTransitions;
};

struct TXmlTransition {
  PXmlTransition RecNextStateTransition;  // next of the same state, or of the same hash chain
  int32_t RecNamespaceIndex;
  int32_t RecElementNameIndex;
  PXMLState RecToState;
  PXmlTransition RecExitTransition;  // start element: its end transition; sub-state entry: its exit
  TXmlTransitionKind RecTransitionKind;
  TElementEvent RecEvent;
  PXmlAttribute RecAttributeHead;              // start element: the declared attributes, sorted
  TTransitionHashList* RecTransitionHashList;  // lookup: owned
  void* RecData;
};

// One entered sub-state.
struct TContext {
  PContext RecParentContext;
  PXmlTransition RecExitTransition;
};

struct TSubStateRecord {
  PXMLState RecEntry = nullptr;
  PXMLState RecExit = nullptr;
};

struct TXmlAttribute {
  PXmlAttribute RecNext;
  int32_t RecAttributeIndex;  // position in the running element's attributes, -1 when absent
  int32_t RecNamespaceIndex;
  int32_t RecNameIndex;
  int64_t RecKey;  // the sort key: name index in the high half, namespace index in the low half

  void SetIndexes(int32_t NamespaceIndex, int32_t NameIndex) noexcept {
    RecNamespaceIndex = NamespaceIndex;
    RecNameIndex = NameIndex;
    RecKey = int64_t((uint64_t(uint32_t(NameIndex)) << 32) | uint32_t(NamespaceIndex));
  }
};

struct TXmlAttributeList {
  PXmlAttribute RecHead = nullptr;
};

// One namespace declaration.
struct TElementMapperBucketRecord {
  static constexpr int32_t PrefixBufLength = 8;
  uint32_t RecHashValue;
  int32_t RecNamespaceIndex;
  const char16_t* RecPrefix;  // RecPrefixBuf, or a buffer of its own for a longer prefix
  int32_t RecPrefixLn;
  char16_t RecPrefixBuf[PrefixBufLength];
  int32_t RecAttribIndex;  // the hash slot, -1 for a default-namespace declaration
  PElementMapperBucketRecord RecPrev;
  PElementMapperBucketRecord RecNext;
  PElementMapperBucketRecord RecReleaseNext;  // the declarations of one element
};

// One open element.
struct TElementStackRecord {
  int32_t RecNamespaceIndex;
  int32_t RecElementIndex;
  PXmlTransition RecEndTransition;
  TCharacterEvent RecCharacterEvent;
  bool RecCascadeCharacterEvent;
  TExceptionEvent RecExceptionEvent;
  PElementStackRecord RecPrevious;
  PElementMapperBucketRecord RecNamespacePrefixesHead;
};

// A pool of zero-filled records of one type.
template <class R>
class TXmlRecordAllocater : public TRecordAllocater {
 public:
  explicit TXmlRecordAllocater(TRecordFinalizer Finalizer = {})
      : TRecordAllocater(sizeof(R), 0x10000, alNativeSize, plGlobal, Finalizer) {}
  R* NewRecord() { return static_cast<R*>(New()); }

 protected:
  void InitRecord(void* Data) override { std::memset(Data, 0, sizeof(R)); }
};

// Start-element transitions of one state in a hash table by (namespace, name) index.
class TTransitionHashList : public TObject {
  VESK_CLASS(TTransitionHashList, TObject)
  // The transitions of the chain (linked by RecNextStateTransition) keep their order.
  TTransitionHashList(PXmlTransition InitTransitions, int32_t InitCount);
  ~TTransitionHashList() override = default;
  void AddTransition(PXmlTransition Transition);
  bool FindTransition(int32_t NamespaceIndex, int32_t ElementNameIndex,
                      PXmlTransition& Transition) const noexcept;
  uint32_t ItemCount() const noexcept { return FItemCount; }
  uint32_t SlotCount() const noexcept { return FHashListCount; }

 private:
  uint32_t SlotOf(int32_t NamespaceIndex, int32_t ElementNameIndex) const noexcept {
    return (uint32_t(NamespaceIndex) * 2654435761u + uint32_t(ElementNameIndex) * 1487996239u) %
           FHashListCount;
  }
  void AppendToSlot(PXmlTransition Transition) noexcept;
  void Resize(uint32_t Target);
  void GrowIfNeeded();

  std::unique_ptr<PXmlTransition[]> FTransitionsArray;
  uint32_t FHashListCount = 0;
  uint32_t FItemCount = 0;
};

// The most attributes (namespace declarations included) one element of a program file may have: far
// more than a program can mean, and few enough that the per-attribute work stays small.
inline constexpr int32_t cMaxElementAttributes = 10000;

// Namespace declarations in force and the resolution of qualified names to indexes.
class TElementMapper : public TObject {
  VESK_CLASS(TElementMapper, TObject)
  static constexpr uint32_t HashSlotCount = 1229;

  explicit TElementMapper(TXmlRecordAllocater<TXmlAttribute>& AttributeRecordAllocater);
  ~TElementMapper() override;

  // Declares Prefix (empty: the default namespace) and links the declaration into Head.
  PElementMapperBucketRecord PushMapping(const char16_t* Prefix, int32_t PrefixLn, const char16_t* Uri,
                                         int32_t UriLn, PElementMapperBucketRecord& Head);
  // Removes the newest declaration of Prefix; "Invalid prefix" when there is none.
  void PopMapping(const char16_t* Prefix, int32_t PrefixLn);
  // Declarations among the attributes are made at once and linked into DeclarationsHead; the other
  // attributes come back in AttributeHead as pooled records with their positions and indexes.
  void ProcessAtrributes(ISAXAttributes* Attributes, PElementMapperBucketRecord& DeclarationsHead,
                         PXmlAttribute& AttributeHead);
  // Element names take the default namespace; attribute names without prefix have none.
  void GetQNameIndexes(const char16_t* QName, int32_t QNameLn, int32_t& NamespaceIndex, int32_t& NameIndex);
  void GetQNameIndexesNoDefaultNS(const char16_t* QName, int32_t QNameLn, int32_t& NamespaceIndex,
                                  int32_t& NameIndex);
  // Removes every declaration of the chain and releases it.
  void LeaveNamespacePrefixes(PElementMapperBucketRecord Head) noexcept;
  // Removes every declaration in force (after a failed parse).
  void Reset() noexcept;
  UnicodeString GetElementDescription(int32_t NamespaceIndex, int32_t ElementNameIndex) const;
  UnicodeString GetAttributeDescription(PXmlAttribute Attribute) const {
    return GetElementDescription(Attribute->RecNamespaceIndex, Attribute->RecNameIndex);
  }
  void ReleaseAttributes(PXmlAttribute Head) noexcept;

  TUnicodeStringIndexer& BaseNameIndexer() noexcept { return *FBaseNameIndexer; }
  TUnicodeStringIndexer& NamespaceIndexer() noexcept { return *FNamespaceIndexer; }

 private:
  // The base-name index of a local name, through a small cache: a file names the same few elements
  // and attributes over and over.
  int32_t BaseNameIndex(const char16_t* Name, int32_t NameLn);
  int32_t PrefixNamespace(const char16_t* Prefix, int32_t PrefixLn) const;
  PElementMapperBucketRecord FindPrefix(const char16_t* Prefix, int32_t PrefixLn,
                                        uint32_t Hash) const noexcept;
  void Unlink(PElementMapperBucketRecord Bucket) noexcept;

  TXmlRecordAllocater<TXmlAttribute>& FXmlAttributeRecordAllocater;
  TXmlRecordAllocater<TElementMapperBucketRecord> FElementMapperBucketRecordAllocater;
  std::unique_ptr<TUnicodeStringIndexer> FBaseNameIndexer;
  std::unique_ptr<TUnicodeStringIndexer> FNamespaceIndexer;
  struct TNameCacheEntry {
    UnicodeString Name;
    int32_t Index = -1;
  };
  static constexpr uint32_t NameCacheSize = 64;
  TNameCacheEntry FNameCache[NameCacheSize];
  PElementMapperBucketRecord FActiveDefaultNamespace = nullptr;
  PElementMapperBucketRecord FElementMapperHashSlots[HashSlotCount] = {};
};

// What an element's events see: its names and, in the start event, its attributes as typed values.
class TElementContext : public TObject {
  VESK_CLASS(TElementContext, TObject)
  explicit TElementContext(TXMLStateHandler& Handler) : FXMLStateHandler(Handler) {}

  // The raw text; every reader below starts with it, so a missing attribute behaves alike in all.
  TAttributeReturnValue AttributeValue(PXmlAttribute Attribute, const char16_t*& Value, int32_t& ValueLn,
                                       TRaiseErrorTypes RaiseErrorOn);
  TAttributeReturnValue AttributeValue(PXmlAttribute Attribute, UnicodeString& Value,
                                       TRaiseErrorTypes RaiseErrorOn);
  // Decimal, or up to eight hexadecimal digits after "$", "x" or "0x" (a 32-bit pattern).
  TAttributeReturnValue AttributeValue(PXmlAttribute Attribute, int32_t& Value,
                                       TRaiseErrorTypes RaiseErrorOn);
  // 0 .. 4294967295, decimal or hexadecimal as above.
  TAttributeReturnValue AttributeValue(PXmlAttribute Attribute, uint32_t& Value,
                                       TRaiseErrorTypes RaiseErrorOn);
  // Exactly "0", "1", "true" or "false".
  TAttributeReturnValue AttributeValue(PXmlAttribute Attribute, bool& Value, TRaiseErrorTypes RaiseErrorOn);
  // Index of the first entry equal to the text (case-sensitive).
  TAttributeReturnValue AttributeValue(PXmlAttribute Attribute, int32_t& Index,
                                       std::span<const std::u16string_view> ValueList,
                                       TRaiseErrorTypes RaiseErrorOn);
  TAttributeReturnValue AttributeValueEnum(PXmlAttribute Attribute, void* EnumVar,
                                           TBaseEnumItemRegister& BaseEnumItemRegister,
                                           TRaiseErrorTypes RaiseErrorOn);
  // Blank-separated names, each added to SetVar (which is not cleared first).
  TAttributeReturnValue AttributeValueSet(PXmlAttribute Attribute, void* SetVar,
                                          TBaseEnumItemRegister& BaseEnumItemRegister,
                                          TRaiseErrorTypes RaiseErrorOn);
  // Flags starts at 0; each blank-separated word sets the mapping of its ValueList entry.
  TAttributeReturnValue AttributeValueMappingFlagsChk(PXmlAttribute Attribute, uint32_t& Flags,
                                                      std::span<const std::u16string_view> ValueList,
                                                      std::span<const uint32_t> Mapping,
                                                      TRaiseErrorTypes RaiseErrorOn);

  // Raise EXmlStateHandler "Attribuut ... on element ..."; reUnexpected only for an attribute
  // without namespace.
  void AttributeError(PXmlAttribute Attribute, TRaiseErrorType ErrorKind);
  [[noreturn]] void AttributeError(PXmlAttribute Attribute, const UnicodeString& Errormsg);

  UnicodeString GetElementDescription() const;
  int32_t NamespaceIndex() const noexcept { return FNamespaceIndex; }
  int32_t BaseNameIndex() const noexcept { return FBaseNameIndex; }
  void* Data() const noexcept { return FData; }
  TXMLStateHandler& Handler() const noexcept { return FXMLStateHandler; }

 private:
  friend class TXMLStateHandler;
  TAttributeReturnValue ConvertError(PXmlAttribute Attribute, TRaiseErrorTypes RaiseErrorOn);

  ISAXAttributes* FSaxAttributes = nullptr;
  int32_t FBaseNameIndex = -1;
  int32_t FNamespaceIndex = -1;
  TXMLStateHandler& FXMLStateHandler;
  PXmlAttribute FAttributeHead = nullptr;
  void* FData = nullptr;
};

class TXMLStateHandler : public TSAXHandler {
  VESK_CLASS(TXMLStateHandler, TSAXHandler)
  TXMLStateHandler();
  ~TXMLStateHandler() override;

  // Builds the grammar once; a second call raises "%s is already initialized".
  void Init();

  // ---- grammar building (inside InitializeStates) ----
  PXMLState CreateState();
  void CreateSubStates(TSubStateRecord& SubStateRecord);
  void InitAttributeList(TXmlAttributeList& AttributeList) noexcept { AttributeList.RecHead = nullptr; }
  // ElementName is the attribute's local name; Namespace is empty for none.
  PXmlAttribute AddAttribute(TXmlAttributeList& AttributeList, const UnicodeString& ElementName,
                             const UnicodeString& Namespace);
  void FinalizeAttributeList(TXmlAttributeList& AttributeList);
  // Declares one element; the attribute list passes to it and is left empty.
  void ElementTransition(const UnicodeString& Namespace, const UnicodeString& ElementName,
                         TXmlAttributeList& AttributeList, PXMLState FromState, PXMLState& ToState,
                         PXMLState& IntermediateEntryState, PXMLState& IntermediateExitState,
                         TElementEvent StartEvent, TElementEvent EndEvent, TTransitionOptions Options,
                         void* Data);
  void SubStateTransition(PXMLState FromState, PXMLState ToState, PXMLState SubStateEntry,
                          PXMLState SubStateExit, TSubstateOptions SubstateOptions);
  void SubStateTransition(PXMLState FromState, PXMLState ToState, const TSubStateRecord& SubState,
                          TSubstateOptions SubstateOptions) {
    SubStateTransition(FromState, ToState, SubState.RecEntry, SubState.RecExit, SubstateOptions);
  }
  // A move that reads nothing: what may follow To may follow From.
  void FreeMove(PXMLState FromState, PXMLState ToState) { FreeRideTransition(FromState, ToState); }
  void AddCharacterEvent(PXMLState State, TCharacterEvent CharacterEvent, bool Cascade);
  void AddExceptionEvent(PXMLState State, TExceptionEvent ExceptionEvent);

  UnicodeString GetElementDescription(int32_t NamespaceIndex, int32_t ElementNameIndex) const {
    return FElementMapper->GetElementDescription(NamespaceIndex, ElementNameIndex);
  }
  TElementMapper& ElementMapper() noexcept { return *FElementMapper; }
  bool Initialized() const noexcept { return FStartState != nullptr; }

  // ISAXContentHandler
  HRESULT startElement(const char16_t* NamespaceUri, int32_t NamespaceUriLn, const char16_t* LocalName,
                       int32_t LocalNameLn, const char16_t* QName, int32_t QNameLn,
                       ISAXAttributes* Attributes) override;
  HRESULT endElement(const char16_t* NamespaceUri, int32_t NamespaceUriLn, const char16_t* LocalName,
                     int32_t LocalNameLn, const char16_t* QName, int32_t QNameLn) override;
  HRESULT characters(const char16_t* Chars, int32_t CharsLn) override;
  // Only an element with a character handler takes text; a subclass that takes text in Characters
  // itself answers here too.
  bool charactersWanted() override {
    return FElementStackRecord != nullptr && static_cast<bool>(FElementStackRecord->RecCharacterEvent);
  }
  HRESULT ignorableWhitespace(const char16_t* Chars, int32_t CharsLn) override;
  HRESULT startPrefixMapping(const char16_t* Prefix, int32_t PrefixLn, const char16_t* Uri,
                             int32_t UriLn) override;
  HRESULT endPrefixMapping(const char16_t* Prefix, int32_t PrefixLn) override;

 protected:
  HRESULT StartDocument() override;
  HRESULT EndDocument() override;
  void ProcessingAborted(const Exception* ExceptionObject, bool& Handled) override;
  virtual void Characters(const char16_t* Chars, int32_t CharCount);
  virtual void IgnorableWhitespace(const char16_t* Chars, int32_t CharCount);
  [[noreturn]] virtual void UnexpectedStartElementRecord(PElementStackRecord Record);
  [[noreturn]] virtual void UnexpectedEndElementRecord(PElementStackRecord Record);
  virtual void InitializeStates(PXMLState StartState, PXMLState EndState) = 0;

  PXMLState FStartState = nullptr;
  PXMLState FEndState = nullptr;
  PXMLState FCurrentState = nullptr;

 private:
  PXmlTransition NewTransition(TXmlTransitionKind Kind, PXMLState ToState);
  void AddStateTransition(PXMLState State, PXmlTransition Transition);
  void FreeRideTransition(PXMLState FromState, PXMLState ToState);
  PXmlTransition SearchTransition(PXMLState State, int32_t NamespaceIndex, int32_t NameIndex, bool End);
  void MatchAttributes(PXmlAttribute Declared, PXmlAttribute Actual);
  void DropContexts() noexcept;
  void DropElements(const Exception* ExceptionObject, bool RunHandlers) noexcept;
  UnicodeString RawName(const char16_t* QName, int32_t QNameLn) const;

  TXmlRecordAllocater<TXMLState> FStateRecordAllocater;
  TXmlRecordAllocater<TXmlAttribute> FXmlAttributeRecordAllocater;
  TXmlRecordAllocater<TXmlTransition> FTransitionRecordAllocater;
  TXmlRecordAllocater<TContext> FContextRecordAllocater;
  TXmlRecordAllocater<TElementStackRecord> FElementStackRecordAllocater;
  std::unique_ptr<TElementMapper> FElementMapper;
  PContext FCurrentContext = nullptr;
  TInPlace<TElementContext> FElementContext{*this};
  PElementStackRecord FElementStackRecord = nullptr;
  TSingleLinkedListMergeSorter FAttributeSorter;
};

}  // namespace Vesk
