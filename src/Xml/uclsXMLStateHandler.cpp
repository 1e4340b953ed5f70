/*
 * Reads XML by walking a state machine that a subclass builds once through Init. Elements become
 * transitions between states, free-ride transitions cover optional and repeated parts, and
 * sub-states record in a context where to continue. TElementMapper turns qualified names into
 * namespace and name indexes and keeps each open element's xmlns declarations in force until that
 * element ends. TTransitionHashList replaces long runs of start transitions on one state with one
 * hashed lookup. startElement pushes an element stack record, finds the transition, matches the
 * declared attributes and fires the start event through TElementContext; endElement pops the
 * record and fires the end event.
 */
#include "Xml/uclsXMLStateHandler.h"

#include <cstring>

#include "Platform/Core/SysUtils.h"
#include "Utils/uclsHashUtils.h"
#include "Xml/ucstXmlMessages.h"

namespace Vesk {

namespace {

// More successive start-element transitions than this on one state go into a hash list.
constexpr int32_t cMaxListedStartTransitions = 8;

// Registered as the finalizer of the transition record allocator. Only tkStartLookup transitions
// own a hash list, and clearing the pointer keeps a second run from deleting it again.
void FinalizeTransition(void*, void* Data, bool) {
  auto* t = static_cast<TXmlTransition*>(Data);
  if (t->RecTransitionHashList != nullptr) {
    delete t->RecTransitionHashList;
    t->RecTransitionHashList = nullptr;
  }
}

// Prefixes that fit RecPrefixBuf live inside the record and are not deleted; only a longer prefix
// that PushMapping copied to the heap is freed here.
void FinalizeBucket(void*, void* Data, bool) {
  auto* b = static_cast<TElementMapperBucketRecord*>(Data);
  if (b->RecPrefix != nullptr && b->RecPrefix != b->RecPrefixBuf) delete[] b->RecPrefix;
  b->RecPrefix = nullptr;
}

// Orders attributes by RecKey, ascending. Both the declared lists (FinalizeAttributeList) and the
// actual ones (startElement) are sorted with it, which lets MatchAttributes merge them in one
// pass. Comparing rather than subtracting keeps 64-bit keys from overflowing the int result.
int32_t CompareAttributeKeys(const void* A, const void* B) {
  int64_t a = static_cast<const TXmlAttribute*>(A)->RecKey;
  int64_t b = static_cast<const TXmlAttribute*>(B)->RecKey;
  return a < b ? -1 : (a > b ? 1 : 0);
}

// The first colon that is neither the first nor the last character, or -1.
int32_t PrefixColon(const char16_t* QName, int32_t QNameLn) noexcept {
  // Starting at 1 and stopping before the last character makes ":a" and "a:" unprefixed names. For
  // "p:n" the result is 1, giving prefix "p" and local name "n".
  for (int32_t i = 1; i < QNameLn - 1; ++i)
    if (QName[i] == u':') return i;
  return -1;
}

// Only the space character separates words in set and flag values; a tab stays part of a word, so
// that word fails to match.
bool IsBlank(char16_t c) noexcept { return c == u' '; }

// Integer text as the runtime reads it: leading blanks, a sign, then decimal digits or hexadecimal
// digits after "$", "x" or "0x". Hexadecimal text is a 32-bit pattern. Nothing may follow, and a value
// outside [Min, Max] does not convert (it is never cut down to fit).
bool ParseAttributeInteger(std::u16string_view S, int64_t Min, int64_t Max, int64_t& Value) noexcept {
  // Trace of "-$10" for a signed attribute: the sign sets negative, "$" sets hex, v becomes 16,
  // and the bit-pattern branch gives -16. Blanks are skipped only before the sign, so "- 5" fails
  // on its blank.
  std::size_t i = 0;
  while (i < S.size() && (S[i] == u' ' || S[i] == u'\t')) ++i;
  bool negative = false;
  // A sign with nothing after it, such as "-", reaches the empty check below and fails.
  if (i < S.size() && (S[i] == u'+' || S[i] == u'-')) negative = S[i++] == u'-';
  bool hex = false;
  // A lone "x" or "$" marks hexadecimal, as "0x" does. "0" alone stays the decimal zero, because
  // the "0x" test needs a second character.
  if (i < S.size() && (S[i] == u'$' || S[i] == u'x' || S[i] == u'X')) {
    hex = true;
    ++i;
  } else if (i + 1 < S.size() && S[i] == u'0' && (S[i + 1] == u'x' || S[i + 1] == u'X')) {
    hex = true;
    i += 2;
  }
  // Text with no digits (empty, only blanks, only a sign or only a hex marker) does not convert.
  if (i == S.size()) return false;
  uint64_t v = 0;
  for (; i < S.size(); ++i) {
    char16_t c = S[i];
    uint32_t d;
    if (c >= u'0' && c <= u'9') d = uint32_t(c - u'0');
    else if (hex && c >= u'a' && c <= u'f') d = uint32_t(c - u'a' + 10);
    else if (hex && c >= u'A' && c <= u'F') d = uint32_t(c - u'A' + 10);
    else return false;
    // Checked after every digit, so v is at most 0xFFFFFFFF before each step and the product
    // cannot overflow the uint64.
    v = v * (hex ? 16 : 10) + d;
    if (v > 0xFFFFFFFFull) return false;  // no 32-bit attribute holds more
  }
  int64_t r;
  if (hex && Min < 0) {
    // A signed attribute takes hexadecimal text as the bits of its value: $FFFFFFFF is -1.
    r = int32_t(uint32_t(v));
    // Negation wraps within 32 bits: "-$10" is -16 and "-$FFFFFFFF" is 1.
    if (negative) r = int32_t(0u - uint32_t(r));
  } else {
    // Decimal text, and hexadecimal text for an attribute with no negative range, keep their plain
    // value. "-2147483648" fits int32; "-1" is below 0 for an unsigned attribute and fails the
    // range test.
    r = negative ? -int64_t(v) : int64_t(v);
  }
  if (r < Min || r > Max) return false;
  Value = r;
  return true;
}

// Calls Word for each blank-separated word; stops at the first false.
template <class F>
bool ForEachWord(std::u16string_view S, F&& Word) {
  // Runs of blanks are skipped, so "a  b" gives two words. Empty or all-blank text never calls
  // Word and returns true.
  std::size_t i = 0;
  while (i < S.size()) {
    while (i < S.size() && IsBlank(S[i])) ++i;
    std::size_t start = i;
    while (i < S.size() && !IsBlank(S[i])) ++i;
    if (i > start && !Word(S.substr(start, i - start))) return false;
  }
  return true;
}

// Searches the register one character at a time and gives up at the first character that no item
// continues; SearchItem then decides whether the whole name is an item and yields it.
bool FindEnumItem(TBaseEnumItemRegister& Register, std::u16string_view Name, int64_t& Item) {
  Register.SearchStart();
  for (char16_t c : Name)
    if (!Register.SearchAdvance(c)) return false;
  return Register.SearchItem(Item);
}

}  // namespace

// ---- TTransitionHashList ------------------------------------------------------------------------

TTransitionHashList::TTransitionHashList(PXmlTransition InitTransitions, int32_t InitCount) {
  // Sized at three slots per transition, at least three, before Resize rounds up through
  // HashGrowPrimes; with the eight listed start transitions the target is 24. next is read before
  // AppendToSlot clears the link. FItemCount counts the transitions actually walked, and
  // GrowIfNeeded covers a chain longer than InitCount.
  Resize(InitCount > 0 ? uint32_t(InitCount) * 3 : 3);
  for (PXmlTransition t = InitTransitions; t != nullptr;) {
    PXmlTransition next = t->RecNextStateTransition;
    AppendToSlot(t);
    ++FItemCount;
    t = next;
  }
  GrowIfNeeded();
}

// Appends at the tail of the slot's chain, so rehashing keeps the order of same-slot transitions.
// FindTransition returns the first match, so that order decides which of two transitions for one
// name wins.
void TTransitionHashList::AppendToSlot(PXmlTransition Transition) noexcept {
  Transition->RecNextStateTransition = nullptr;
  PXmlTransition* link =
      &FTransitionsArray[SlotOf(Transition->RecNamespaceIndex, Transition->RecElementNameIndex)];
  while (*link != nullptr) link = &(*link)->RecNextStateTransition;
  *link = Transition;
}

// Prepends, so a transition added later for the same namespace and name is found before an earlier
// one, as with transitions listed directly on a state.
void TTransitionHashList::AddTransition(PXmlTransition Transition) {
  PXmlTransition& head =
      FTransitionsArray[SlotOf(Transition->RecNamespaceIndex, Transition->RecElementNameIndex)];
  Transition->RecNextStateTransition = head;
  head = Transition;
  ++FItemCount;
  GrowIfNeeded();
}

// Transition is left untouched when nothing matches. SearchTransition passes a null result, so a
// miss leaves it null.
bool TTransitionHashList::FindTransition(int32_t NamespaceIndex, int32_t ElementNameIndex,
                                         PXmlTransition& Transition) const noexcept {
  for (PXmlTransition t = FTransitionsArray[SlotOf(NamespaceIndex, ElementNameIndex)]; t != nullptr;
       t = t->RecNextStateTransition) {
    if (t->RecElementNameIndex == ElementNameIndex && t->RecNamespaceIndex == NamespaceIndex) {
      Transition = t;
      return true;
    }
  }
  return false;
}

// Grows once the items exceed two thirds of the slots. With 12 slots, the ninth item gives 24 < 27
// and resizes toward a target of 27.
void TTransitionHashList::GrowIfNeeded() {
  if (uint64_t(FHashListCount) * 2 < uint64_t(FItemCount) * 3) Resize(FItemCount * 3);
}

// The target rounds up to the first HashGrowPrimes entry that reaches it, or stays as is when none
// does. Transitions are relinked, not reallocated, and make_unique value-initializes the new
// array, so every slot starts empty.
void TTransitionHashList::Resize(uint32_t Target) {
  uint32_t count = Target;
  for (uint32_t p : HashGrowPrimes) {
    if (p >= Target) {
      count = p;
      break;
    }
  }
  std::unique_ptr<PXmlTransition[]> old = std::move(FTransitionsArray);
  const uint32_t oldCount = FHashListCount;
  FTransitionsArray = std::make_unique<PXmlTransition[]>(count);
  FHashListCount = count;
  for (uint32_t s = 0; s < oldCount; ++s) {
    for (PXmlTransition t = old[s]; t != nullptr;) {
      PXmlTransition next = t->RecNextStateTransition;
      AppendToSlot(t);
      t = next;
    }
  }
}

// ---- TElementMapper -----------------------------------------------------------------------------

TElementMapper::TElementMapper(TXmlRecordAllocater<TXmlAttribute>& AttributeRecordAllocater)
    : FXmlAttributeRecordAllocater(AttributeRecordAllocater),
      FElementMapperBucketRecordAllocater({&FinalizeBucket, nullptr}) {
  CreateXmlNameIndexers(FBaseNameIndexer, FNamespaceIndexer);
}

TElementMapper::~TElementMapper() = default;

// Binds Prefix to the index of Uri while the record stays linked. The record goes to the head of
// its list, so the newest binding of a prefix is found first and an inner declaration shadows an
// outer one. RecAttribIndex keeps the slot, or -1 for the default namespace, so Unlink can find
// the list again. RecReleaseNext threads the record onto Head, the list of one element's
// declarations.
PElementMapperBucketRecord TElementMapper::PushMapping(const char16_t* Prefix, int32_t PrefixLn,
                                                       const char16_t* Uri, int32_t UriLn,
                                                       PElementMapperBucketRecord& Head) {
  const int32_t ns = FNamespaceIndexer->IndexOf(Uri, UriLn);
  PElementMapperBucketRecord b = FElementMapperBucketRecordAllocater.NewRecord();
  // The prefix text is kept in the record because the reader's buffers are valid only during the
  // callback. Short prefixes use RecPrefixBuf; longer ones get a heap copy that FinalizeBucket
  // frees.
  if (PrefixLn <= TElementMapperBucketRecord::PrefixBufLength) {
    std::memcpy(b->RecPrefixBuf, Prefix, sizeof(char16_t) * std::size_t(PrefixLn));
    b->RecPrefix = b->RecPrefixBuf;
  } else {
    char16_t* own = new char16_t[std::size_t(PrefixLn)];
    std::memcpy(own, Prefix, sizeof(char16_t) * std::size_t(PrefixLn));
    b->RecPrefix = own;
  }
  b->RecPrefixLn = PrefixLn;
  b->RecNamespaceIndex = ns;
  b->RecHashValue = CaseSensitiveCharsHash(Prefix, PrefixLn);
  PElementMapperBucketRecord* head;
  // An empty prefix is a default-namespace declaration, kept on its own list rather than in a hash
  // slot.
  if (PrefixLn == 0) {
    b->RecAttribIndex = -1;
    head = &FActiveDefaultNamespace;
  } else {
    b->RecAttribIndex = int32_t(b->RecHashValue % HashSlotCount);
    head = &FElementMapperHashSlots[b->RecAttribIndex];
  }
  b->RecPrev = nullptr;
  // Doubly linked, so a record can be removed from the middle of a chain when its element ends.
  b->RecNext = *head;
  if (*head != nullptr) (*head)->RecPrev = b;
  *head = b;
  b->RecReleaseNext = Head;
  Head = b;
  return b;
}

// Compares the stored hash first, then the length, then the characters. The first match is the
// newest binding of the prefix.
PElementMapperBucketRecord TElementMapper::FindPrefix(const char16_t* Prefix, int32_t PrefixLn,
                                                      uint32_t Hash) const noexcept {
  for (PElementMapperBucketRecord b = FElementMapperHashSlots[Hash % HashSlotCount]; b != nullptr;
       b = b->RecNext) {
    if (b->RecHashValue == Hash && b->RecPrefixLn == PrefixLn &&
        std::memcmp(b->RecPrefix, Prefix, sizeof(char16_t) * std::size_t(PrefixLn)) == 0)
      return b;
  }
  return nullptr;
}

// The list is chosen by RecAttribIndex, so the record must have been linked by PushMapping.
void TElementMapper::Unlink(PElementMapperBucketRecord Bucket) noexcept {
  PElementMapperBucketRecord& head =
      Bucket->RecAttribIndex < 0 ? FActiveDefaultNamespace : FElementMapperHashSlots[Bucket->RecAttribIndex];
  if (Bucket->RecPrev != nullptr) Bucket->RecPrev->RecNext = Bucket->RecNext;
  else head = Bucket->RecNext;
  if (Bucket->RecNext != nullptr) Bucket->RecNext->RecPrev = Bucket->RecPrev;
  Bucket->RecPrev = Bucket->RecNext = nullptr;
}

// Removes the newest binding of the prefix, the record FindPrefix or the default-namespace head
// returns. A prefix with no binding throws SXmlInvalidPrefix.
void TElementMapper::PopMapping(const char16_t* Prefix, int32_t PrefixLn) {
  PElementMapperBucketRecord b = PrefixLn == 0
                                     ? FActiveDefaultNamespace
                                     : FindPrefix(Prefix, PrefixLn, CaseSensitiveCharsHash(Prefix, PrefixLn));
  if (b == nullptr) throw EXmlStateHandler(SXmlInvalidPrefix);
  Unlink(b);
  FElementMapperBucketRecordAllocater.Release(b);
}

// Runs when an element ends or is dropped, removing every declaration it made. Each record unlinks
// itself, so inner and outer bindings of one prefix come undone in any order.
void TElementMapper::LeaveNamespacePrefixes(PElementMapperBucketRecord Head) noexcept {
  while (Head != nullptr) {
    PElementMapperBucketRecord next = Head->RecReleaseNext;
    Unlink(Head);
    FElementMapperBucketRecordAllocater.Release(Head);
    Head = next;
  }
}

// Releases every record on every list without unlinking them one by one. The RecReleaseNext chains
// of open element records then point at released records, so callers run DropElements before this.
void TElementMapper::Reset() noexcept {
  auto drop = [this](PElementMapperBucketRecord& head) {
    while (head != nullptr) {
      PElementMapperBucketRecord next = head->RecNext;
      FElementMapperBucketRecordAllocater.Release(head);
      head = next;
    }
  };
  drop(FActiveDefaultNamespace);
  for (PElementMapperBucketRecord& slot : FElementMapperHashSlots) drop(slot);
}

// A direct-mapped cache in front of the base name indexer; the slot mixes the length with the
// first, middle and last characters. For "ab" the sum is 2*31 + 'a'*7 + 'b' + 'b'*3 = 62 + 679 +
// 98 + 294 = 1133, taken modulo NameCacheSize. A different name landing in the same slot replaces
// the entry. The empty name bypasses the cache, because it has no Name[0].
int32_t TElementMapper::BaseNameIndex(const char16_t* Name, int32_t NameLn) {
  if (NameLn == 0) return FBaseNameIndexer->IndexOf(Name, NameLn);
  const uint32_t slot = (uint32_t(NameLn) * 31u + uint32_t(Name[0]) * 7u + uint32_t(Name[NameLn - 1]) +
                         uint32_t(Name[NameLn / 2]) * 3u) %
                        NameCacheSize;
  TNameCacheEntry& e = FNameCache[slot];
  // A negative Index marks an entry that holds no name yet.
  if (e.Index >= 0 && e.Name.Length() == NameLn &&
      std::memcmp(e.Name.data(), Name, sizeof(char16_t) * std::size_t(NameLn)) == 0)
    return e.Index;
  const int32_t index = FBaseNameIndexer->IndexOf(Name, NameLn);
  // The cached text comes from the indexer, not from the reader's buffer, which is valid only
  // during the callback.
  e.Name = FBaseNameIndexer->Strings(index);
  e.Index = index;
  return index;
}

// A declared binding is found first, so a declaration can bind even "xml". Otherwise "xml" maps to
// XmlNamespaceIndex and any other unbound prefix throws.
int32_t TElementMapper::PrefixNamespace(const char16_t* Prefix, int32_t PrefixLn) const {
  if (PElementMapperBucketRecord b = FindPrefix(Prefix, PrefixLn, CaseSensitiveCharsHash(Prefix, PrefixLn)))
    return b->RecNamespaceIndex;
  // The prefix xml is bound by definition.
  if (std::u16string_view(Prefix, std::size_t(PrefixLn)) == u"xml") return XmlNamespaceIndex;
  throw EXmlStateHandler(SXmlInvalidPrefix);
}

// Unprefixed element names take the innermost default namespace, the head of
// FActiveDefaultNamespace, or no namespace when none is declared.
void TElementMapper::GetQNameIndexes(const char16_t* QName, int32_t QNameLn, int32_t& NamespaceIndex,
                                     int32_t& NameIndex) {
  const int32_t colon = PrefixColon(QName, QNameLn);
  if (colon < 0) {
    NamespaceIndex =
        FActiveDefaultNamespace != nullptr ? FActiveDefaultNamespace->RecNamespaceIndex : XmlNoNamespaceIndex;
    NameIndex = BaseNameIndex(QName, QNameLn);
  } else {
    NamespaceIndex = PrefixNamespace(QName, colon);
    NameIndex = BaseNameIndex(QName + colon + 1, QNameLn - colon - 1);
  }
}

// Unprefixed attribute names are in no namespace even under a default-namespace declaration, as
// XML Namespaces requires.
void TElementMapper::GetQNameIndexesNoDefaultNS(const char16_t* QName, int32_t QNameLn,
                                                int32_t& NamespaceIndex, int32_t& NameIndex) {
  const int32_t colon = PrefixColon(QName, QNameLn);
  if (colon < 0) {
    NamespaceIndex = XmlNoNamespaceIndex;
    NameIndex = BaseNameIndex(QName, QNameLn);
  } else {
    NamespaceIndex = PrefixNamespace(QName, colon);
    NameIndex = BaseNameIndex(QName + colon + 1, QNameLn - colon - 1);
  }
}

// Works in two passes. The first pushes each xmlns declaration onto DeclarationsHead and makes a
// record for every other attribute, in document order, holding its index in Attributes. The second
// resolves prefixes, so in <e a:x="1" xmlns:a="u"> the attribute a:x finds its binding although it
// stands first. On a throw, records made so far are already on the caller's lists, where the
// element's end, DropElements or startElement's clean-up release them.
void TElementMapper::ProcessAtrributes(ISAXAttributes* Attributes,
                                       PElementMapperBucketRecord& DeclarationsHead,
                                       PXmlAttribute& AttributeHead) {
  if (Attributes == nullptr) return;
  const int32_t count = Attributes->getLength();
  // Refused before anything is done per attribute: declarations and attributes are matched by name.
  if (count > cMaxElementAttributes)
    throw EXmlStateHandler(SXmlTooManyAttributes, {count, cMaxElementAttributes});
  // New records go after whatever AttributeHead already holds.
  PXmlAttribute* tail = &AttributeHead;
  while (*tail != nullptr) tail = &(*tail)->RecNext;
  for (int32_t i = 0; i < count; ++i) {
    const char16_t* name;
    int32_t nameLn;
    if (Failed(Attributes->getQName(i, name, nameLn))) throw EXmlStateHandler(SXmlInvalidOperation);
    const std::u16string_view qname(name, std::size_t(nameLn));
    if (qname == u"xmlns" || qname.starts_with(u"xmlns:")) {
      const char16_t* uri;
      int32_t uriLn;
      if (Failed(Attributes->getValue(i, uri, uriLn))) throw EXmlStateHandler(SXmlInvalidOperation);
      // Exactly "xmlns", five characters, declares the default namespace.
      if (nameLn == 5) {
        PushMapping(name, 0, uri, uriLn, DeclarationsHead);
      } else {
        // "xmlns:" alone names no prefix.
        if (nameLn == 6) throw EXmlStateHandler(SXmlInvalidPrefix);
        // The prefix starts after "xmlns:", six characters in.
        PushMapping(name + 6, nameLn - 6, uri, uriLn, DeclarationsHead);
      }
      continue;
    }
    PXmlAttribute a = FXmlAttributeRecordAllocater.NewRecord();
    a->RecAttributeIndex = i;
    *tail = a;
    tail = &a->RecNext;
  }
  // Prefixes resolve only once every declaration of the element is in force.
  for (PXmlAttribute a = AttributeHead; a != nullptr; a = a->RecNext) {
    const char16_t* name;
    int32_t nameLn;
    if (Failed(Attributes->getQName(a->RecAttributeIndex, name, nameLn)))
      throw EXmlStateHandler(SXmlInvalidOperation);
    int32_t ns, index;
    GetQNameIndexesNoDefaultNS(name, nameLn, ns, index);
    a->SetIndexes(ns, index);
  }
}

// Returns every record of the list to the shared attribute allocator.
void TElementMapper::ReleaseAttributes(PXmlAttribute Head) noexcept {
  while (Head != nullptr) {
    PXmlAttribute next = Head->RecNext;
    FXmlAttributeRecordAllocater.Release(Head);
    Head = next;
  }
}

// Combines the element's base name with its namespace URI.
UnicodeString TElementMapper::GetElementDescription(int32_t NamespaceIndex, int32_t ElementNameIndex) const {
  return XmlNameDescription(FBaseNameIndexer->Strings(ElementNameIndex).view(),
                            FNamespaceIndexer->Strings(NamespaceIndex).view());
}

// ---- TElementContext ----------------------------------------------------------------------------

TAttributeReturnValue TElementContext::AttributeValue(PXmlAttribute Attribute, const char16_t*& Value,
                                                      int32_t& ValueLn, TRaiseErrorTypes RaiseErrorOn) {
  // The positions in the declared records belong to the running start callback only.
  if (FSaxAttributes == nullptr || Attribute == nullptr) throw EXmlStateHandler(SXmlInvalidOperation);
  // A declared attribute that the element did not carry has index -1 after MatchAttributes. It is
  // reported only when reNotFound is asked for, and Value is left unchanged.
  if (Attribute->RecAttributeIndex < 0) {
    if (RaiseErrorOn.Contains(reNotFound)) AttributeError(Attribute, reNotFound);
    return arNotFound;
  }
  // Value points into the reader's buffer and is valid only during the current callback.
  if (Failed(FSaxAttributes->getValue(Attribute->RecAttributeIndex, Value, ValueLn)))
    throw EXmlStateHandler(SXmlInvalidOperation);
  return arOk;
}

// Returns arConvertError unless reConvert is asked for; in that case AttributeError throws
// instead.
TAttributeReturnValue TElementContext::ConvertError(PXmlAttribute Attribute, TRaiseErrorTypes RaiseErrorOn) {
  if (RaiseErrorOn.Contains(reConvert)) AttributeError(Attribute, reConvert);
  return arConvertError;
}

// Value is assigned only when the attribute is present.
TAttributeReturnValue TElementContext::AttributeValue(PXmlAttribute Attribute, UnicodeString& Value,
                                                      TRaiseErrorTypes RaiseErrorOn) {
  const char16_t* text;
  int32_t ln;
  TAttributeReturnValue r = AttributeValue(Attribute, text, ln, RaiseErrorOn);
  if (r == arOk) Value = UnicodeString(text, std::size_t(ln));
  return r;
}

// Accepts the whole int32 range: "$FFFFFFFF" gives -1, while "4294967295" is above INT32_MAX and
// fails to convert.
TAttributeReturnValue TElementContext::AttributeValue(PXmlAttribute Attribute, int32_t& Value,
                                                      TRaiseErrorTypes RaiseErrorOn) {
  const char16_t* text;
  int32_t ln;
  TAttributeReturnValue r = AttributeValue(Attribute, text, ln, RaiseErrorOn);
  if (r != arOk) return r;
  int64_t v;
  if (!ParseAttributeInteger({text, std::size_t(ln)}, INT32_MIN, INT32_MAX, v))
    return ConvertError(Attribute, RaiseErrorOn);
  Value = int32_t(v);
  return arOk;
}

// Accepts 0 to UINT32_MAX: "$FFFFFFFF" and "4294967295" both give 4294967295, and "-1" fails to
// convert.
TAttributeReturnValue TElementContext::AttributeValue(PXmlAttribute Attribute, uint32_t& Value,
                                                      TRaiseErrorTypes RaiseErrorOn) {
  const char16_t* text;
  int32_t ln;
  TAttributeReturnValue r = AttributeValue(Attribute, text, ln, RaiseErrorOn);
  if (r != arOk) return r;
  int64_t v;
  if (!ParseAttributeInteger({text, std::size_t(ln)}, 0, UINT32_MAX, v))
    return ConvertError(Attribute, RaiseErrorOn);
  Value = uint32_t(v);
  return arOk;
}

// Only the exact texts "1", "true", "0" and "false" convert; "True" and " true" do not.
TAttributeReturnValue TElementContext::AttributeValue(PXmlAttribute Attribute, bool& Value,
                                                      TRaiseErrorTypes RaiseErrorOn) {
  const char16_t* text;
  int32_t ln;
  TAttributeReturnValue r = AttributeValue(Attribute, text, ln, RaiseErrorOn);
  if (r != arOk) return r;
  const std::u16string_view s(text, std::size_t(ln));
  if (s == u"1" || s == u"true") Value = true;
  else if (s == u"0" || s == u"false") Value = false;
  else return ConvertError(Attribute, RaiseErrorOn);
  return arOk;
}

// Index gets the position of the first exact match in ValueList and stays unchanged when nothing
// matches.
TAttributeReturnValue TElementContext::AttributeValue(PXmlAttribute Attribute, int32_t& Index,
                                                      std::span<const std::u16string_view> ValueList,
                                                      TRaiseErrorTypes RaiseErrorOn) {
  const char16_t* text;
  int32_t ln;
  TAttributeReturnValue r = AttributeValue(Attribute, text, ln, RaiseErrorOn);
  if (r != arOk) return r;
  const std::u16string_view s(text, std::size_t(ln));
  for (std::size_t i = 0; i < ValueList.size(); ++i) {
    if (ValueList[i] == s) {
      Index = int32_t(i);
      return arOk;
    }
  }
  return ConvertError(Attribute, RaiseErrorOn);
}

// The enum variable is written only when the whole text names an item.
TAttributeReturnValue TElementContext::AttributeValueEnum(PXmlAttribute Attribute, void* EnumVar,
                                                          TBaseEnumItemRegister& BaseEnumItemRegister,
                                                          TRaiseErrorTypes RaiseErrorOn) {
  const char16_t* text;
  int32_t ln;
  TAttributeReturnValue r = AttributeValue(Attribute, text, ln, RaiseErrorOn);
  if (r != arOk) return r;
  int64_t item;
  if (!FindEnumItem(BaseEnumItemRegister, {text, std::size_t(ln)}, item))
    return ConvertError(Attribute, RaiseErrorOn);
  BaseEnumItemRegister.CopyToEnum(EnumVar, item);
  return arOk;
}

// Items go into SetVar as each word is found, and SetVar is not cleared first. A word that is no
// item stops the walk with the earlier items already added. Empty text adds nothing and returns
// arOk.
TAttributeReturnValue TElementContext::AttributeValueSet(PXmlAttribute Attribute, void* SetVar,
                                                         TBaseEnumItemRegister& BaseEnumItemRegister,
                                                         TRaiseErrorTypes RaiseErrorOn) {
  const char16_t* text;
  int32_t ln;
  TAttributeReturnValue r = AttributeValue(Attribute, text, ln, RaiseErrorOn);
  if (r != arOk) return r;
  const bool ok = ForEachWord({text, std::size_t(ln)}, [&](std::u16string_view word) {
    int64_t item;
    if (!FindEnumItem(BaseEnumItemRegister, word, item)) return false;
    BaseEnumItemRegister.AddToSet(SetVar, item);
    return true;
  });
  return ok ? arOk : ConvertError(Attribute, RaiseErrorOn);
}

// Flags is cleared first, so it reads 0 after any outcome but arOk. Each word must appear in
// ValueList and adds the Mapping entry at the same position: with ValueList {"a", "b"}, Mapping
// {1, 4} and text "b a b", Flags becomes 5. A Mapping shorter than ValueList throws before the
// value is read.
TAttributeReturnValue TElementContext::AttributeValueMappingFlagsChk(
    PXmlAttribute Attribute, uint32_t& Flags, std::span<const std::u16string_view> ValueList,
    std::span<const uint32_t> Mapping, TRaiseErrorTypes RaiseErrorOn) {
  Flags = 0;
  if (Mapping.size() < ValueList.size()) throw EXmlStateHandler(SXmlInvalidOperation);
  const char16_t* text;
  int32_t ln;
  TAttributeReturnValue r = AttributeValue(Attribute, text, ln, RaiseErrorOn);
  if (r != arOk) return r;
  uint32_t flags = 0;
  const bool ok = ForEachWord({text, std::size_t(ln)}, [&](std::u16string_view word) {
    for (std::size_t i = 0; i < ValueList.size(); ++i) {
      if (ValueList[i] == word) {
        // A flag named twice is still that one flag.
        flags |= Mapping[i];
        return true;
      }
    }
    return false;
  });
  if (!ok) return ConvertError(Attribute, RaiseErrorOn);
  Flags = flags;
  return arOk;
}

// For reNotFound and reConvert the called overload always throws, so no case runs into the next.
void TElementContext::AttributeError(PXmlAttribute Attribute, TRaiseErrorType ErrorKind) {
  switch (ErrorKind) {
    case reNotFound: AttributeError(Attribute, UnicodeString(SXmlAttributeNotFound));
    case reConvert: AttributeError(Attribute, UnicodeString(SXmlAttributeNotConverted));
    case reUnexpected:
      // Attributes of other namespaces (xml:lang, a module's own) may stand on any element.
      if (Attribute->RecNamespaceIndex == XmlNoNamespaceIndex)
        AttributeError(Attribute, UnicodeString(SXmlAttributeNotExpected));
      return;
  }
}

// The message names the attribute, the element and the reason; the throw ends the current
// callback.
void TElementContext::AttributeError(PXmlAttribute Attribute, const UnicodeString& Errormsg) {
  TElementMapper& mapper = FXMLStateHandler.ElementMapper();
  throw EXmlStateHandler(Format(
      SXmlAttributeError, {mapper.GetAttributeDescription(Attribute), GetElementDescription(), Errormsg}));
}

// Uses the indexes that startElement or endElement stored for the current element.
UnicodeString TElementContext::GetElementDescription() const {
  return FXMLStateHandler.GetElementDescription(FNamespaceIndex, FBaseNameIndex);
}

// ---- TXMLStateHandler: grammar ------------------------------------------------------------------

TXMLStateHandler::TXMLStateHandler()
    : FTransitionRecordAllocater({&FinalizeTransition, nullptr}),
      FAttributeSorter(offsetof(TXmlAttribute, RecNext), &CompareAttributeKeys) {
  // The mapper takes the handler's attribute allocator, so records from ProcessAtrributes and from
  // AddAttribute come from one pool.
  FElementMapper = New<TElementMapper>(FXmlAttributeRecordAllocater);
}

TXMLStateHandler::~TXMLStateHandler() = default;

// Builds the grammar once. The start and end states exist before InitializeStates runs, so the
// subclass can connect its own states to them.
void TXMLStateHandler::Init() {
  if (Initialized()) throw EXmlStateHandler(Format(SXmlAlreadyInitialized, {ClassName()}));
  PXMLState start = CreateState();
  PXMLState end = CreateState();
  FStartState = start;
  FEndState = end;
  try {
    InitializeStates(start, end);
  } catch (...) {
    // A grammar that failed half-way is no grammar: Init may be called again.
    FStartState = FEndState = nullptr;
    throw;
  }
}

PXMLState TXMLStateHandler::CreateState() { return FStateRecordAllocater.NewRecord(); }

// Gives a sub-state fresh entry and exit states, for use with SubStateTransition.
void TXMLStateHandler::CreateSubStates(TSubStateRecord& SubStateRecord) {
  SubStateRecord.RecEntry = CreateState();
  SubStateRecord.RecExit = CreateState();
}

// Adds a declared attribute to an element's list; ElementName is the attribute's own name. It is
// prepended with index -1, so FinalizeAttributeList must sort the list before MatchAttributes can
// merge it.
PXmlAttribute TXMLStateHandler::AddAttribute(TXmlAttributeList& AttributeList,
                                             const UnicodeString& ElementName,
                                             const UnicodeString& Namespace) {
  const int32_t ns = FElementMapper->NamespaceIndexer().IndexOf(Namespace);
  const int32_t name = FElementMapper->BaseNameIndexer().IndexOf(ElementName);
  PXmlAttribute a = FXmlAttributeRecordAllocater.NewRecord();
  a->SetIndexes(ns, name);
  a->RecAttributeIndex = -1;
  a->RecNext = AttributeList.RecHead;
  AttributeList.RecHead = a;
  return a;
}

// Sorts by RecKey; empty and single-record lists are already in order.
void TXMLStateHandler::FinalizeAttributeList(TXmlAttributeList& AttributeList) {
  if (AttributeList.RecHead != nullptr && AttributeList.RecHead->RecNext != nullptr)
    AttributeList.RecHead = static_cast<PXmlAttribute>(FAttributeSorter.Sort(AttributeList.RecHead));
}

// Sets only the kind and the target; the caller fills in name indexes, events and any hash list.
PXmlTransition TXMLStateHandler::NewTransition(TXmlTransitionKind Kind, PXMLState ToState) {
  PXmlTransition t = FTransitionRecordAllocater.NewRecord();
  t->RecTransitionKind = Kind;
  t->RecToState = ToState;
  return t;
}

// Transitions are prepended, so the newest one on a state is tried first.
// RecSuccessiveStartTransitions counts the start transitions added since the last transition of
// another kind, and these form a run at the head. With eight allowed, the ninth moves those eight
// into a new hash list, joins them there, and a tkStartLookup transition takes their place at the
// head. Later ones go straight into that list while the lookup still heads the state. Any other
// kind resets the count.
void TXMLStateHandler::AddStateTransition(PXMLState State, PXmlTransition Transition) {
  if (Transition->RecTransitionKind != tkStartElement) {
    State->RecSuccessiveStartTransitions = 0;
  } else if (++State->RecSuccessiveStartTransitions > cMaxListedStartTransitions) {
    PXmlTransition head = State->RecTransitionHead;
    if (head->RecTransitionKind == tkStartLookup) {
      head->RecTransitionHashList->AddTransition(Transition);
      return;
    }
    // The run of start transitions at the head moves into a hash list that one lookup stands for.
    PXmlTransition last = head;
    // The count guarantees eight start transitions at the head, so this walk reaches the eighth
    // without meeting null.
    for (int32_t i = 1; i < cMaxListedStartTransitions; ++i) last = last->RecNextStateTransition;
    PXmlTransition rest = last->RecNextStateTransition;
    last->RecNextStateTransition = nullptr;
    PXmlTransition lookup = NewTransition(tkStartLookup, nullptr);
    lookup->RecTransitionHashList = New<TTransitionHashList>(head, cMaxListedStartTransitions).release();
    lookup->RecTransitionHashList->AddTransition(Transition);
    lookup->RecNextStateTransition = rest;
    State->RecTransitionHead = lookup;
    return;
  }
  Transition->RecNextStateTransition = State->RecTransitionHead;
  State->RecTransitionHead = Transition;
}

// A free ride lets SearchTransition continue from ToState without consuming an element.
void TXMLStateHandler::FreeRideTransition(PXMLState FromState, PXMLState ToState) {
  AddStateTransition(FromState, NewTransition(tkFreeRide, ToState));
}

// Adds an element as a start transition from FromState to the intermediate entry state and an end
// transition from the intermediate exit state onward, linked through RecExitTransition. The
// declared attribute list moves onto the start transition, and both transitions carry Data for
// their events.
void TXMLStateHandler::ElementTransition(const UnicodeString& Namespace, const UnicodeString& ElementName,
                                         TXmlAttributeList& AttributeList, PXMLState FromState,
                                         PXMLState& ToState, PXMLState& IntermediateEntryState,
                                         PXMLState& IntermediateExitState, TElementEvent StartEvent,
                                         TElementEvent EndEvent, TTransitionOptions Options, void* Data) {
  if (Options.Contains(opCreateToState)) ToState = CreateState();
  // opOptional adds a free ride that skips the element. None is added when FromState and ToState
  // are the same state, where skipping needs no transition.
  if (Options.Contains(opOptional) && FromState != ToState) FreeRideTransition(FromState, ToState);
  PXMLState startFrom = FromState;
  PXMLState endTo = ToState;
  // With opRepeating alone, a free ride from ToState back to FromState lets the element start
  // again after it ends. With opRepeatSubstate the element sits inside a new sub-state whose exit
  // rides back to its entry, so the repetitions share one context and leave it together.
  if (Options.Contains(opRepeating)) {
    if (Options.Contains(opRepeatSubstate)) {
      // The whole run of repetitions stays inside one entry of the sub-state.
      PXMLState entry = CreateState();
      PXMLState exit = CreateState();
      // Empty options: optional and repeating behaviour come from the free rides here, not from
      // the sub-state.
      SubStateTransition(FromState, ToState, entry, exit, {});
      FreeRideTransition(exit, entry);
      startFrom = entry;
      endTo = exit;
    } else {
      FreeRideTransition(ToState, FromState);
    }
  }
  // With opUseSuppliedStates the caller's intermediate states are used. Otherwise new ones are
  // made, and opSingleIntermediate makes entry and exit one state, shared by the element's content
  // and its end.
  if (!Options.Contains(opUseSuppliedStates)) {
    IntermediateEntryState = CreateState();
    IntermediateExitState = Options.Contains(opSingleIntermediate) ? IntermediateEntryState : CreateState();
  }
  const int32_t ns = FElementMapper->NamespaceIndexer().IndexOf(Namespace);
  const int32_t name = FElementMapper->BaseNameIndexer().IndexOf(ElementName);
  PXmlTransition start = NewTransition(tkStartElement, IntermediateEntryState);
  start->RecNamespaceIndex = ns;
  start->RecElementNameIndex = name;
  start->RecEvent = StartEvent;
  start->RecAttributeHead = AttributeList.RecHead;
  start->RecData = Data;
  PXmlTransition end = NewTransition(tkEndElement, endTo);
  end->RecNamespaceIndex = ns;
  end->RecElementNameIndex = name;
  end->RecEvent = EndEvent;
  end->RecData = Data;
  start->RecExitTransition = end;
  // Cleared so the list, now held by the start transition, is not attached to another element.
  AttributeList.RecHead = nullptr;
  AddStateTransition(startFrom, start);
  AddStateTransition(IntermediateExitState, end);
}

// Connects FromState to a sub-state. The entry transition carries its own exit transition, which
// SearchTransition keeps in a context, so leaving SubStateExit continues where this entry came
// from. Several entries can share one sub-state, each with its own exit transition on
// SubStateExit.
void TXMLStateHandler::SubStateTransition(PXMLState FromState, PXMLState ToState, PXMLState SubStateEntry,
                                          PXMLState SubStateExit, TSubstateOptions SubstateOptions) {
  PXMLState continuation = ToState;
  // With sopRepeating, leaving the sub-state lands on a new state that rides either back to
  // FromState, to enter again, or on to ToState.
  if (SubstateOptions.Contains(sopRepeating)) {
    continuation = CreateState();
    FreeRideTransition(continuation, FromState);
    FreeRideTransition(continuation, ToState);
  }
  PXmlTransition exit = NewTransition(tkExitSubstate, continuation);
  AddStateTransition(SubStateExit, exit);
  PXmlTransition entry = NewTransition(tkEnterSubstate, SubStateEntry);
  entry->RecExitTransition = exit;
  AddStateTransition(FromState, entry);
  // sopOptional lets FromState skip the sub-state entirely.
  if (SubstateOptions.Contains(sopOptional)) FreeRideTransition(FromState, ToState);
}

// Cascade makes the event apply to nested elements too; startElement copies it into each new stack
// record.
void TXMLStateHandler::AddCharacterEvent(PXMLState State, TCharacterEvent CharacterEvent, bool Cascade) {
  State->RecCharacterEvent = CharacterEvent;
  State->RecCascadeCharacterEvent = Cascade;
}

// DropElements runs this event for an element still open in this state when the parse aborts.
void TXMLStateHandler::AddExceptionEvent(PXMLState State, TExceptionEvent ExceptionEvent) {
  State->RecExceptionEvent = ExceptionEvent;
}

// ---- TXMLStateHandler: reading ------------------------------------------------------------------

PXmlTransition TXMLStateHandler::SearchTransition(PXMLState State, int32_t NamespaceIndex, int32_t NameIndex,
                                               bool End) {
  // Depth-first search from State through free rides and sub-state entries and exits; the first
  // transition found in list order wins, newest first. A state already on the search path in the
  // same context yields nothing, which stops the cycles that repeating grammars create. The flags
  // are saved and restored, so the same state can still be searched under another context.
  if (State->RecProcessing && State->RecProcessingContext == FCurrentContext) return nullptr;
  const bool wasProcessing = State->RecProcessing;
  const PContext wasContext = State->RecProcessingContext;
  State->RecProcessing = true;
  State->RecProcessingContext = FCurrentContext;
  PXmlTransition result = nullptr;
  bool exitTried = false;
  for (PXmlTransition t = State->RecTransitionHead; t != nullptr && result == nullptr;
       t = t->RecNextStateTransition) {
    switch (t->RecTransitionKind) {
      case tkStartElement:
        if (!End && t->RecElementNameIndex == NameIndex && t->RecNamespaceIndex == NamespaceIndex) result = t;
        break;
      case tkStartLookup:
        if (!End) t->RecTransitionHashList->FindTransition(NamespaceIndex, NameIndex, result);
        break;
      case tkFreeRide: result = SearchTransition(t->RecToState, NamespaceIndex, NameIndex, End); break;
      case tkEnterSubstate: {
        // Entering pushes a context that records the exit transition. It stays current only when
        // the match lies inside the sub-state, and is released otherwise.
        PContext c = FContextRecordAllocater.NewRecord();
        c->RecParentContext = FCurrentContext;
        c->RecExitTransition = t->RecExitTransition;
        FCurrentContext = c;
        result = SearchTransition(t->RecToState, NamespaceIndex, NameIndex, End);
        if (result == nullptr) {
          FCurrentContext = c->RecParentContext;
          FContextRecordAllocater.Release(c);
        }
        break;
      }
      case tkExitSubstate: {
        PContext c = FCurrentContext;
        // At the top level there is no context to leave. The search of this state ends here, and
        // transitions listed after this one are not tried.
        if (c == nullptr) {
          t = nullptr;  // ends the whole search of this state with none
          break;
        }
        // Every exit of a state leaves the same context for the same continuation: one try is enough.
        if (exitTried) break;
        exitTried = true;
        // The search continues in the parent context at the continuation of the exit transition
        // stored on entry, not at this transition's own target. On success the left context is
        // released; on failure it is restored for the remaining transitions.
        FCurrentContext = c->RecParentContext;
        result = SearchTransition(c->RecExitTransition->RecToState, NamespaceIndex, NameIndex, End);
        if (result != nullptr) FContextRecordAllocater.Release(c);
        else FCurrentContext = c;
        break;
      }
      case tkEndElement:
        if (End && t->RecElementNameIndex == NameIndex && t->RecNamespaceIndex == NamespaceIndex) result = t;
        break;
    }
    if (t == nullptr) break;
  }
  State->RecProcessing = wasProcessing;
  State->RecProcessingContext = wasContext;
  return result;
}

// Merges the declared and actual lists, both sorted ascending by RecKey. With declared keys {1, 3}
// and actual keys {2, 3}, declared 1 gets -1, actual 2 is reported as unexpected, and declared 3
// gets the actual index. Declared records are shared by every occurrence of the element, so their
// indexes are rewritten at each start.
void TXMLStateHandler::MatchAttributes(PXmlAttribute Declared, PXmlAttribute Actual) {
  PXmlAttribute d = Declared;
  PXmlAttribute a = Actual;
  while (d != nullptr && a != nullptr) {
    if (d->RecKey == a->RecKey) {
      d->RecAttributeIndex = a->RecAttributeIndex;
      d = d->RecNext;
      a = a->RecNext;
    } else if (d->RecKey < a->RecKey) {
      d->RecAttributeIndex = -1;
      d = d->RecNext;
    } else {
      FElementContext.AttributeError(a, reUnexpected);
      a = a->RecNext;
    }
  }
  for (; d != nullptr; d = d->RecNext) d->RecAttributeIndex = -1;
  for (; a != nullptr; a = a->RecNext) FElementContext.AttributeError(a, reUnexpected);
}

UnicodeString TXMLStateHandler::RawName(const char16_t* QName, int32_t QNameLn) const {
  return XmlNameDescription({QName, std::size_t(QNameLn)}, {});
}

HRESULT TXMLStateHandler::startElement(const char16_t*, int32_t, const char16_t*, int32_t,
                                       const char16_t* QName, int32_t QNameLn, ISAXAttributes* Attributes) {
  // endCallback returns the element's attribute records and clears the context, so AttributeValue
  // refuses to run once the callback is over.
  PXmlAttribute actual = nullptr;
  bool resolved = false;
  TElementContext& ctx = FElementContext;
  auto endCallback = [&]() noexcept {
    FElementMapper->ReleaseAttributes(actual);
    actual = nullptr;
    ctx.FSaxAttributes = nullptr;
    ctx.FAttributeHead = nullptr;
    ctx.FData = nullptr;
  };
  try {
    PElementStackRecord rec = FElementStackRecordAllocater.NewRecord();
    rec->RecPrevious = FElementStackRecord;
    // A cascading character event of the parent is inherited; the new state's own event, if any,
    // replaces it below.
    if (FElementStackRecord != nullptr && FElementStackRecord->RecCascadeCharacterEvent) {
      rec->RecCharacterEvent = FElementStackRecord->RecCharacterEvent;
      rec->RecCascadeCharacterEvent = true;
    }
    FElementStackRecord = rec;
    // The element's declarations go onto its stack record, so they last until the element ends or
    // is dropped.
    FElementMapper->ProcessAtrributes(Attributes, rec->RecNamespacePrefixesHead, actual);
    if (actual != nullptr && actual->RecNext != nullptr)
      actual = static_cast<PXmlAttribute>(FAttributeSorter.Sort(actual));
    // Resolved only once the element's own declarations are in force, so <p:e xmlns:p="u"> finds
    // p.
    FElementMapper->GetQNameIndexes(QName, QNameLn, rec->RecNamespaceIndex, rec->RecElementIndex);
    resolved = true;
    ctx.FNamespaceIndex = rec->RecNamespaceIndex;
    ctx.FBaseNameIndex = rec->RecElementIndex;
    ctx.FSaxAttributes = Attributes;
    ctx.FAttributeHead = actual;
    PXmlTransition t = SearchTransition(FCurrentState, rec->RecNamespaceIndex, rec->RecElementIndex, false);
    // UnexpectedStartElementRecord always throws, so a null transition never reaches the lines
    // below. The pushed record stays on the stack, where DropElements releases it.
    if (t == nullptr) {
      ctx.FData = nullptr;
      UnexpectedStartElementRecord(rec);
    }
    MatchAttributes(t->RecAttributeHead, actual);
    rec->RecEndTransition = t->RecExitTransition;
    FCurrentState = t->RecToState;
    // Only a state with its own character event replaces the inherited one.
    if (FCurrentState->RecCharacterEvent) {
      rec->RecCharacterEvent = FCurrentState->RecCharacterEvent;
      rec->RecCascadeCharacterEvent = FCurrentState->RecCascadeCharacterEvent;
    }
    rec->RecExceptionEvent = FCurrentState->RecExceptionEvent;
    if (t->RecEvent) {
      ctx.FData = t->RecData;
      t->RecEvent(ctx);
    }
    endCallback();
    return S_OK;
  } catch (...) {
    endCallback();
    // Before the name has resolved, the error shows the raw qualified name.
    UnicodeString name = resolved
                             ? FElementMapper->GetElementDescription(ctx.FNamespaceIndex, ctx.FBaseNameIndex)
                             : RawName(QName, QNameLn);
    return HandleException(EStartElementEvent(Format(SXmlErrorStartElement, {name, LocationText()})));
  }
}

HRESULT TXMLStateHandler::endElement(const char16_t*, int32_t, const char16_t*, int32_t,
                                     const char16_t* QName, int32_t QNameLn) {
  PElementStackRecord rec = nullptr;
  bool resolved = false;
  int32_t ns = -1, name = -1;
  try {
    // The record is popped before the search; the catch puts it back if anything fails.
    if (FElementStackRecord == nullptr) throw EXmlStateHandler(SXmlElementStackError);
    rec = FElementStackRecord;
    FElementStackRecord = rec->RecPrevious;
    // Resolved before LeaveNamespacePrefixes below, so a prefix declared on this element still
    // resolves.
    FElementMapper->GetQNameIndexes(QName, QNameLn, ns, name);
    resolved = true;
    PXmlTransition t = SearchTransition(FCurrentState, ns, name, true);
    if (t == nullptr) {
      FElementContext.FData = nullptr;
      // Always throws, naming the element that was open.
      UnexpectedEndElementRecord(rec);
    }
    FCurrentState = t->RecToState;
    if (t->RecEvent) {
      FElementContext.FNamespaceIndex = ns;
      FElementContext.FBaseNameIndex = name;
      FElementContext.FData = t->RecData;
      t->RecEvent(FElementContext);
      FElementContext.FData = nullptr;
    }
    // Declarations and the record are released only after the end event has run successfully.
    FElementMapper->LeaveNamespacePrefixes(rec->RecNamespacePrefixesHead);
    FElementStackRecordAllocater.Release(rec);
    return S_OK;
  } catch (...) {
    // The element stays open, so that the failed parse runs its clean-up and leaves its declarations.
    if (rec != nullptr) FElementStackRecord = rec;
    UnicodeString text = resolved ? FElementMapper->GetElementDescription(ns, name) : RawName(QName, QNameLn);
    return HandleException(EEndElementEvent(Format(SXmlErrorEndElement, {text, LocationText()})));
  }
}

// A failing character event becomes an ECharactersEvent naming the innermost open element; outside
// any element the name is empty.
HRESULT TXMLStateHandler::characters(const char16_t* Chars, int32_t CharsLn) {
  try {
    Characters(Chars, CharsLn);
    return S_OK;
  } catch (...) {
    UnicodeString text = FElementStackRecord != nullptr
                             ? FElementMapper->GetElementDescription(FElementStackRecord->RecNamespaceIndex,
                                                                     FElementStackRecord->RecElementIndex)
                             : UnicodeString();
    return HandleException(ECharactersEvent(Format(SXmlErrorCharacters, {text, LocationText()})));
  }
}

// Always succeeds; IgnorableWhitespace does nothing here.
HRESULT TXMLStateHandler::ignorableWhitespace(const char16_t* Chars, int32_t CharsLn) {
  IgnorableWhitespace(Chars, CharsLn);
  return S_OK;
}

// Text outside any element, or in an element with no character event, is dropped.
void TXMLStateHandler::Characters(const char16_t* Chars, int32_t CharCount) {
  if (FElementStackRecord != nullptr && FElementStackRecord->RecCharacterEvent)
    FElementStackRecord->RecCharacterEvent(Chars, CharCount);
}

void TXMLStateHandler::IgnorableWhitespace(const char16_t*, int32_t) {}

// The local head is discarded, so a binding made here is removed only by endPrefixMapping or
// Reset, never when an element ends. Any exception is reported as SXmlInvalidOperation.
HRESULT TXMLStateHandler::startPrefixMapping(const char16_t* Prefix, int32_t PrefixLn, const char16_t* Uri,
                                             int32_t UriLn) {
  try {
    PElementMapperBucketRecord unowned = nullptr;
    FElementMapper->PushMapping(Prefix, PrefixLn, Uri, UriLn, unowned);
    return S_OK;
  } catch (...) {
    return HandleException(EXmlStateHandler(SXmlInvalidOperation));
  }
}

// Removes the newest binding; an unbound prefix surfaces as SXmlInvalidOperation.
HRESULT TXMLStateHandler::endPrefixMapping(const char16_t* Prefix, int32_t PrefixLn) {
  try {
    FElementMapper->PopMapping(Prefix, PrefixLn);
    return S_OK;
  } catch (...) {
    return HandleException(EXmlStateHandler(SXmlInvalidOperation));
  }
}

// Never returns; startElement relies on that before it uses the transition.
void TXMLStateHandler::UnexpectedStartElementRecord(PElementStackRecord Record) {
  throw EUnexpectedElement(
      Format(SXmlUnexpectedStartElement,
             {GetElementDescription(Record->RecNamespaceIndex, Record->RecElementIndex)}));
}

// Never returns; the message names the element taken from the popped record.
void TXMLStateHandler::UnexpectedEndElementRecord(PElementStackRecord Record) {
  throw EUnexpectedElement(Format(
      SXmlUnexpectedEndElement, {GetElementDescription(Record->RecNamespaceIndex, Record->RecElementIndex)}));
}

HRESULT TXMLStateHandler::StartDocument() {
  if (!Initialized()) return SetException(EXmlStateHandler(Format(SXmlNotInitialized, {ClassName()})));
  // Whatever an earlier failed parse left is dropped.
  DropElements(nullptr, false);
  // Contexts and bindings go after the element records, whose release chains point into the
  // mapper's records. The machine then starts again at FStartState.
  DropContexts();
  FElementMapper->Reset();
  FCurrentState = FStartState;
  return S_OK;
}

HRESULT TXMLStateHandler::EndDocument() {
  // Only FEndState itself is accepted; free rides out of the current state are not followed here.
  if (FCurrentState != FEndState)
    return SetException(EEndDocumentEvent(Format(SXmlErrorEndDocument, {LocationText()})));
  // Releases any sub-state contexts still open at the end.
  DropContexts();
  return S_OK;
}

void TXMLStateHandler::ProcessingAborted(const Exception* ExceptionObject, bool& Handled) {
  // Exception events of still-open elements run innermost first, before the bindings and contexts
  // go and the base class handles the exception.
  DropElements(ExceptionObject, true);
  DropContexts();
  FElementMapper->Reset();
  TSAXHandler::ProcessingAborted(ExceptionObject, Handled);
}

// Pops from the innermost element outward, leaving each element's declarations before its record
// is released. StartDocument passes RunHandlers false, so records left by an earlier parse are
// dropped without running their events.
void TXMLStateHandler::DropElements(const Exception* ExceptionObject, bool RunHandlers) noexcept {
  while (PElementStackRecord rec = FElementStackRecord) {
    FElementStackRecord = rec->RecPrevious;
    FElementMapper->LeaveNamespacePrefixes(rec->RecNamespacePrefixesHead);
    if (RunHandlers && rec->RecExceptionEvent) {
      try {
        rec->RecExceptionEvent(ExceptionObject);
      } catch (...) {
        // A clean-up that fails must not hide the failure that made the parse stop.
      }
    }
    FElementStackRecordAllocater.Release(rec);
  }
}

// Releases the whole context chain, back to the top level.
void TXMLStateHandler::DropContexts() noexcept {
  while (PContext c = FCurrentContext) {
    FCurrentContext = c->RecParentContext;
    FContextRecordAllocater.Release(c);
  }
}

}  // namespace Vesk
