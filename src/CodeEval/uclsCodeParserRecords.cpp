/*
 * Record pools and lookup tables for the code parser. Code elements hold reference-counted
 * children through link records, and their payloads (boxed values, identifiers, typed identifiers,
 * scaled unit strings) live in separate pools. Releasing elements, paths and grammar contexts is
 * done with explicit work lists instead of recursion, so a text nested to any depth cannot exhaust
 * the stack. Reserved words are found by a hash register, and plain ASCII texts of reserved-word
 * length take a faster path over a table grouped by length and first letter. A separate processor
 * turns the reserved words into a merged character tree, and two tables map each transition kind
 * to the text the error reporter prints.
 */
#include "CodeEval/uclsCodeParserRecords.h"

#include <cstring>

#include "CodeEval/uclsExceptions.h"
#include "CodeEval/ucstCodeParserMessages.h"

namespace Vesk {

// ---- payload pools ------------------------------------------------------------------------------

void TConsolidatedBoxedValueConstRecordAllocater::FinalizeBoxedValue(void*, void* Data, bool) {
  // Runs only when the pool itself finalises a record. It does the same clearing as the
  // etBoxedValueConst branch of ReleasePayload, which clears the record before giving it back.
  ClearBoxedValue(static_cast<PConsolidatedBoxedValueConstRecord>(Data)->RecVarData);
}

void TConsolidatedIdentifierRecordAllocater::FinalizeIdentifier(void*, void* Data, bool) {
  // Assigning an empty string gives up the identifier text the record held.
  static_cast<PConsolidatedIdentifierRecord>(Data)->RecIdentifier = UnicodeString();
}

void TParsedExpressionRecordAllocater::FinalizeParsedExpression(void*, void* Data, bool) {
  auto* p = static_cast<PParsedExpression>(Data);
  // The pointer is nulled after delete[], so finalising the same record a second time deletes
  // nothing, since delete[] of a null pointer does nothing.
  delete[] p->RecBestMatchingItems;
  p->RecBestMatchingItems = nullptr;
}

// ---- elements -----------------------------------------------------------------------------------

TCodeElementRecordAllocater::TCodeElementRecordAllocater(uint32_t MaxPageSize, TRecordAlignment Alignment)
    : TFreeListRecordAllocater(MaxPageSize, Alignment, {&FinalizeElement, this}),
      FBoxedValues(MaxPageSize, Alignment),
      FIdentifiers(MaxPageSize, Alignment),
      FTypedIdentifiers(MaxPageSize, Alignment),
      FScaledUnitStrings(MaxPageSize, Alignment),
      FLinks(MaxPageSize, Alignment) {}

// Clear runs in the destructor body, before the member pools are destroyed. Every element still in
// use therefore gives its payload back through FinalizeElement while those pools exist.
TCodeElementRecordAllocater::~TCodeElementRecordAllocater() { Clear(); }

PCodeElement TCodeElementRecordAllocater::NewTypedIdentiferElement(TElementType ElementType, PCodeElement Instance,
                                                                   TIdentifierInfoHandle IdentifierInfoHandle,
                                                                   TIdentifierConversion IdentifierConversion,
                                                                   PCodeElement Parameters) {
  PCodeElement e = New(ElementType);
  // Only a typed identifier gets the extra fields. For any other type the arguments are ignored
  // and no references are taken.
  if (ElementType != etTypedIdentifier) return e;
  PTypedIdentifierElementRecord t = e->RecTypedIdentifierElement;
  t->RecInstance = Instance;
  t->RecIdentifierInfoHandle = IdentifierInfoHandle;
  t->RecIdentifierConversion = IdentifierConversion;
  t->RecParameters = Parameters;
  // The element owns one reference to its instance and one to its parameters. ReleaseElements
  // drops both when the element's own count reaches 0.
  if (Instance != nullptr) AddRef(Instance);
  if (Parameters != nullptr) AddRef(Parameters);
  return e;
}

void TCodeElementRecordAllocater::ReleaseLinks(PConsolidatedRecordLinkRecord Head) noexcept {
  PCodeElement work = nullptr;
  while (Head != nullptr) {
    PConsolidatedRecordLinkRecord next = Head->RecNext;
    PCodeElement child = Head->RecItem;
    FLinks.Release(Head);
    // RecNext is reused to link the children that reached 0. They are all freed in one
    // ReleaseElements call, instead of one call per child.
    if (--child->RecRefCount == 0) {
      child->RecNext = work;
      work = child;
    }
    Head = next;
  }
  if (work != nullptr) ReleaseElements(work);
}

inline void TCodeElementRecordAllocater::ReleasePayload(PCodeElement Element) noexcept {
  // The two frequent kinds are finalised here, without the pools' hooks.
  switch (Element->RecType) {
    case etBoxedValueConst:
      if (PConsolidatedBoxedValueConstRecord r = Element->RecBoxedValueConst; r != nullptr) {
        // The boxed value is cleared here before ReleaseFinalized. ReleaseFinalized is called on a
        // record whose contents have already been finalised.
        ClearBoxedValue(r->RecVarData);
        FBoxedValues.ReleaseFinalized(r);
      }
      break;
    case etIdentifier:
      if (PConsolidatedIdentifierRecord r = Element->RecIdentifier; r != nullptr) {
        r->RecIdentifier = UnicodeString();
        FIdentifiers.ReleaseFinalized(r);
      }
      break;
    case etTypedIdentifier:
      // A typed identifier's instance and parameters are not dropped here. ReleaseElements drops
      // them before it calls this method.
      if (Element->RecTypedIdentifierElement != nullptr) FTypedIdentifiers.Release(Element->RecTypedIdentifierElement);
      break;
    case etScaledUnitString:
      if (Element->RecScaledUnitString != nullptr) FScaledUnitStrings.Release(Element->RecScaledUnitString);
      break;
    default: break;
  }
  // Nulls the payload pointer through RecBoxedValueConst after every branch, so the element refers
  // to no payload once it is recycled.
  Element->RecBoxedValueConst = nullptr;
}

// Breadth-first: every element of the work list gives its children whose count reaches 0 to the next
// work list, so a tree as deep as the text never deepens the stack.
void TCodeElementRecordAllocater::ReleaseElements(PCodeElement Element) noexcept {
  PCodeElement work = Element;
  PCodeElement freed = nullptr;
  while (work != nullptr) {
    PCodeElement next = nullptr;
    auto drop = [&next](PCodeElement child) {
      if (child != nullptr && --child->RecRefCount == 0) {
        child->RecNext = next;
        next = child;
      }
    };
    while (work != nullptr) {
      PCodeElement e = work;
      work = e->RecNext;
      // The loop walks to the last link to find the end of the chain. Every child is dropped on
      // the way, and the whole chain is then recycled with one call.
      if (PConsolidatedRecordLinkRecord l = e->RecChildLinks; l != nullptr) {
        // The links are a chain already: it goes back in one piece.
        for (;; l = l->RecNext) {
          drop(l->RecItem);
          if (l->RecNext == nullptr) break;
        }
        FLinks.RecycleChain(e->RecChildLinks, l);
      }
      if (HasPayload(e->RecType)) {
        if (e->RecType == etTypedIdentifier && e->RecTypedIdentifierElement != nullptr) {
          // These two references were taken in NewTypedIdentiferElement. Dropping them here puts
          // the instance or the parameters on the next work list if their count reaches 0.
          drop(e->RecTypedIdentifierElement->RecInstance);
          drop(e->RecTypedIdentifierElement->RecParameters);
        }
        ReleasePayload(e);
      }
      // Its count is 0 already.
      e->RecType = etWhiteSpace;
      e->RecChildLinks = nullptr;
      // Freed elements are pushed onto the front of the list. The first element pushed, Element
      // itself, stays at the far end, and RecycleChain gets the list as head and tail.
      e->RecNext = freed;
      freed = e;
    }
    work = next;
  }
  // Element was freed first: it ends the chain.
  RecycleChain(freed, Element);
}

// An element still in use when the pool is cleared gives its payload back; a freed one has none.
void TCodeElementRecordAllocater::FinalizeElement(void* Self, void* Data, bool) {
  PCodeElement e = static_cast<PCodeElement>(Data);
  static_cast<TCodeElementRecordAllocater*>(Self)->ReleasePayload(e);
  // The type is reset, as in ReleaseElements, so a later pass over the same element finds no
  // payload.
  e->RecType = etWhiteSpace;
}

// ---- paths --------------------------------------------------------------------------------------

// Follows the chain of predecessors while their counts reach 0; a consolidated step's success tail that
// reaches 0 waits on a list (linked through RecNext) until the chain ends.
void TPathRecordAllocater::Release(PPath Item) noexcept {
  PPath pending = nullptr;
  PPath freed = nullptr;
  PPath p = Item;
  for (;;) {
    // A tail whose count reaches 0 is put aside on the pending list while the walk goes on along
    // RecPrev. Each pending tail is taken up once the current predecessor chain stops.
    if (PPath tail = p->RecConsolidatedPathTail; tail != nullptr && --tail->RecRefCount == 0) {
      tail->RecNext = pending;
      pending = tail;
    }
    // The step gives up its reference to the element it built. ReleaseRef may free that element
    // and its subtree.
    if (p->RecConsolidatedElement != nullptr) FElements.ReleaseRef(p->RecConsolidatedElement);
    const PPath prev = p->RecPrev;
    // No field is cleared: every step is filled whole when it is handed out again.
    p->RecNext = freed;
    freed = p;
    // Predecessors shared with other steps keep a count above 0. The walk stops at the first
    // predecessor still in use.
    if (prev != nullptr && --prev->RecRefCount == 0) {
      p = prev;
      continue;
    }
    if (pending == nullptr) break;
    p = pending;
    pending = p->RecNext;
  }
  // Item was freed first: it ends the chain.
  RecycleChain(freed, Item);
}

// ---- grammar contexts ---------------------------------------------------------------------------

inline void TGrammarContextAllocater::Free(PGrammarContext Item) noexcept {
  // Only contexts still marked live are on the live list. DetachLive clears the mark, so Free does
  // not touch list links it has reset.
  if (Item->RecLive) {
    if (Item->RecLivePrev != nullptr)
      Item->RecLivePrev->RecLiveNext = Item->RecLiveNext;
    else
      FLiveHead = Item->RecLiveNext;
    if (Item->RecLiveNext != nullptr) Item->RecLiveNext->RecLivePrev = Item->RecLivePrev;
  }
  PPath tail = Item->RecPathTail;
  Item->RecPathTail = nullptr;
  Recycle(Item);
  // The path tail is released after the context is recycled. Releasing paths may free elements,
  // but it never touches this context again.
  FPaths.ReleaseRefChk(tail);
}

void TGrammarContextAllocater::ReleaseRefChk(PGrammarContext Item) noexcept {
  // Parents are walked in a loop: a chain of contexts is as deep as the text's nesting. Joined aliases
  // whose count reaches 0 wait on a list (linked through RecJoinedNext, which they no longer need).
  PGrammarContext pending = nullptr;
  for (;;) {
    // The loop walks up the parents while each count reaches 0. A parent still referenced
    // elsewhere ends the inner loop.
    while (Item != nullptr && --Item->RecRefCount == 0) {
      for (PGrammarContext a = Item->RecJoinedHead; a != nullptr;) {
        PGrammarContext next = a->RecJoinedNext;
        if (--a->RecRefCount == 0) {
          a->RecJoinedNext = pending;
          pending = a;
        }
        a = next;
      }
      PGrammarContext parent = Item->RecParentContext;
      Free(Item);
      Item = parent;
    }
    if (pending == nullptr) return;
    Item = pending;
    pending = Item->RecJoinedNext;
    ++Item->RecRefCount;  // its count is 0 already: the loop takes it down again
  }
}

void TGrammarContextAllocater::ReleaseAllLive() noexcept {
  // A running invocation holds the enter steps of the callers waiting on it: no context owns them.
  for (PGrammarContext c = FLiveHead; c != nullptr; c = c->RecLiveNext) {
    // The path heads held by the aliases of live invocations are released first. Only then are the
    // contexts freed, because the aliases are reached through RecAliasHead.
    for (PGrammarContext a = c->RecAliasHead; a != nullptr; a = a->RecAliasNext) FPaths.ReleaseRefChk(a->RecPathHead);
    c->RecAliasHead = nullptr;
  }
  while (FLiveHead != nullptr) Free(FLiveHead);
}

void TGrammarContextAllocater::DetachLive() noexcept {
  // Every context is unmarked and unlinked, but none is freed. Contexts detached here are later
  // freed without touching the live list.
  for (PGrammarContext c = FLiveHead; c != nullptr;) {
    PGrammarContext next = c->RecLiveNext;
    c->RecLive = false;
    c->RecLiveNext = c->RecLivePrev = nullptr;
    c = next;
  }
  FLiveHead = nullptr;
}

// ---- queued states ------------------------------------------------------------------------------

void TQueuedStateRecordAllocater::ReleaseQueue(TStateQueueRecord& Queue) noexcept {
  PQueuedStateRecord q = Queue.RecHead;
  // The queue is reset before its records are released, so it never points at freed records, even
  // part way through.
  Queue = {};
  while (q != nullptr) {
    PQueuedStateRecord next = q->RecNext;
    Release(q);
    q = next;
  }
}

// ---- reserved words -----------------------------------------------------------------------------

TReservedWordsRegister::TReservedWordsRegister()
    : TAbstractHashIndex(TRecordFinalizer::Destroying<TReservedWordDataRecord>()) {
  for (int k = 0; k < cReservedWordCount; ++k) {
    std::u16string_view word = ReservedWordTexts[k];
    void* data = nullptr;
    // Find with true inserts a record that InitializeData fills. If the word is found already
    // present, it was listed twice, and construction fails with a fatal exception.
    if (Find(&word, data, true)) throw CodeEval::ECodeEvalaluationFatalException(SReservedWordAlreadyRegistered);
    static_cast<TReservedWordDataRecord*>(data)->RecReservedWordKind = static_cast<TReservedWordKind>(k);
    // For each length and first letter, this sets one bit for each last letter that occurs. Index
    // arithmetic assumes every word is lower-case a..z.
    FLastLetters[word.size()][word.front() - u'a'] |= uint32_t(1) << (word.back() - u'a');
  }
  // The words in order of length and first letter (all are lower-case ASCII letters), each group in
  // the order of the kinds: counted, then placed.
  uint8_t next[cMaxReservedWordLength + 1][26] = {};
  // Counting sort, first pass: the number of words for each length and first letter.
  for (std::u16string_view word : ReservedWordTexts) ++next[word.size()][word.front() - u'a'];
  int at = 0;
  for (std::size_t n = 0; n <= cMaxReservedWordLength; ++n)
    for (int first = 0; first <= 26; ++first) {
      FWordsFrom[n][first] = static_cast<uint8_t>(at);
      if (first == 26) continue;
      const int count = next[n][first];
      next[n][first] = static_cast<uint8_t>(at);
      at += count;
    }
  for (int k = 0; k < cReservedWordCount; ++k) {
    const std::u16string_view word = ReservedWordTexts[k];
    // Words are placed in order of kind, so each group keeps the order of ReservedWordKind.
    FWordsByStart[next[word.size()][word.front() - u'a']++] = static_cast<TReservedWordKind>(k);
  }
}

// Four characters at a time, then the rest one by one.
bool TReservedWordsRegister::IsAscii(std::u16string_view Word) noexcept {
  const char16_t* p = Word.data();
  std::size_t n = Word.size();
  uint64_t any = 0;
  for (; n >= 4; p += 4, n -= 4) {
    uint64_t four;
    std::memcpy(&four, p, sizeof(four));
    any |= four;
  }
  for (; n > 0; ++p, --n) any |= *p;
  // Each 16-bit lane is tested for bits 7 to 15 set. A character is ASCII exactly when it is below
  // 0x80, and OR-ing all lanes together finds any lane that fails.
  return (any & 0xFF80FF80FF80FF80u) == 0;
}

// Texts that pass the inline test by length and first and last letter (or whose ends lie outside
// ASCII): only ASCII letters fold to ASCII letters, so a plain ASCII text is a word exactly when it
// equals one letter by letter, ignoring case; it is compared with the few words of its length and first
// letter. Any other character may fold to a letter and goes through the register.
bool TReservedWordsRegister::FindPossibleReservedWord(std::u16string_view Word, TReservedWordKind& Kind) {
  const std::size_t n = Word.size();
  // Word.front() is read on this path, so Word must not be empty.
  if (n <= cMaxReservedWordLength && IsAscii(Word)) {
    const unsigned first = Letter(Word.front());
    for (int i = FWordsFrom[n][first]; i < FWordsFrom[n][first + 1]; ++i) {
      const std::u16string_view w = ReservedWordTexts[FWordsByStart[i]];
      std::size_t j = 1;
      while (j < n && (Word[j] | 0x20) == w[j]) ++j;
      if (j == n) {
        Kind = FWordsByStart[i];
        return true;
      }
    }
    return false;
  }
  void* data = nullptr;
  // Find with false only looks the word up and inserts nothing. Non-ASCII texts are compared by
  // AnsiSameText, which may fold them to a word.
  if (!Find(&Word, data, false)) return false;
  Kind = static_cast<const TReservedWordDataRecord*>(data)->RecReservedWordKind;
  return true;
}

bool TReservedWordsRegister::Compare(const void* Parameter, const void* Data, uint32_t) {
  // Compare ignores case. ReservedWordHash must therefore give equal values for any two texts it
  // finds equal, or Find would miss them.
  return AnsiSameText(static_cast<const TReservedWordDataRecord*>(Data)->RecWord,
                      *static_cast<const std::u16string_view*>(Parameter));
}

void TReservedWordsRegister::InitializeParams(TAbstractHashIndexParamsRecord& Params) {
  Params.RecDataRecordSize = sizeof(TReservedWordDataRecord);
}

uint32_t TReservedWordsRegister::DetermineHashValue(const void* Data) {
  return ReservedWordHash(static_cast<const TReservedWordDataRecord*>(Data)->RecWord);
}

uint32_t TReservedWordsRegister::DetermineParameterHashValue(const void* Parameter) {
  return ReservedWordHash(*static_cast<const std::u16string_view*>(Parameter));
}

void TReservedWordsRegister::InitializeData(void* Data, const void* Parameter, uint32_t) {
  auto* r = static_cast<TReservedWordDataRecord*>(Data);
  // The record is zeroed first, so RecReservedWordKind starts at 0 until the constructor sets it.
  std::memset(static_cast<void*>(r), 0, sizeof *r);
  const auto& key = *static_cast<const std::u16string_view*>(Parameter);
  r->RecWord = UnicodeString(key.data(), key.size());
}

namespace {
// Orders two chains character by character along RecFirst; a word before the longer words it begins.
int32_t CompareWordChains(const void* Data1, const void* Data2) {
  auto a = static_cast<const TReservedwordCharLinkRecord*>(Data1);
  auto b = static_cast<const TReservedwordCharLinkRecord*>(Data2);
  while (a != nullptr && b != nullptr) {
    if (a->RecChar != b->RecChar) return a->RecChar < b->RecChar ? -1 : 1;
    a = a->RecFirst;
    b = b->RecFirst;
  }
  // A chain that ends first sorts before the chain it begins. For example, "in" against "int" is
  // equal through 'n', then "in" runs out, giving -1.
  return a == nullptr ? (b == nullptr ? 0 : -1) : 1;
}
}  // namespace

TReservedwordCharLinkProcessor::TReservedwordCharLinkProcessor(uint32_t MaxPageSize, TRecordAlignment Alignment)
    : TZeroedRecordAllocater(MaxPageSize, Alignment),
      FSingleLinkedListMergeSorter(offsetof(TReservedwordCharLinkRecord, RecNext), &CompareWordChains) {}

void TReservedwordCharLinkProcessor::Process() {
  PReservedwordCharLinkRecord head = nullptr;
  PReservedwordCharLinkRecord tail = nullptr;
  // Each word becomes one chain. Its first character goes onto the top-level sibling list through
  // RecNext, and each further character hangs from the one before it through RecFirst.
  for (int k = 0; k < cReservedWordCount; ++k) {
    const auto kind = static_cast<TReservedWordKind>(k);
    PReservedwordCharLinkRecord prev = nullptr;
    for (char16_t c : ReservedWordTexts[k]) {
      // Process relies on fresh records having null RecNext and RecFirst and empty word sets. The
      // last node of each chain never has RecFirst set.
      PReservedwordCharLinkRecord n = NewRecord();
      n->RecChar = c;
      n->RecReservedWords.Include(kind);
      if (prev == nullptr) {
        if (tail != nullptr)
          tail->RecNext = n;
        else
          head = n;
        tail = n;
      } else {
        prev->RecFirst = n;
      }
      prev = n;
    }
    // Only the node of a word's last character records the word as ending there. Every node on the
    // way records it in RecReservedWords.
    prev->RecReservedWordsFinal.Include(kind);
  }
  // Sorting whole chains puts words that begin alike next to each other. Siblings with the same
  // character therefore meet as neighbours at every level MergeLevel visits.
  head = static_cast<PReservedwordCharLinkRecord>(FSingleLinkedListMergeSorter.SortedOptimizedSort(head));
  MergeLevel(head);
  FReservedwordCharLinkRecordHead = head;
}

// Merges siblings of equal character; a node that absorbed one merges its own level below the same
// way. The recursion is bounded by the length of the longest word.
void TReservedwordCharLinkProcessor::MergeLevel(PReservedwordCharLinkRecord Level) {
  for (PReservedwordCharLinkRecord n = Level; n != nullptr; n = n->RecNext) {
    bool absorbed = false;
    // Each following sibling with the same character is absorbed. Its subtree is appended after
    // n's children and its word sets are added to n's. For "in", "int", "is" the top 'i' nodes
    // merge, and the 'n' nodes below then merge into one node with "int"'s 't' under it.
    while (n->RecNext != nullptr && n->RecNext->RecChar == n->RecChar) {
      PReservedwordCharLinkRecord s = n->RecNext;
      n->RecNext = s->RecNext;
      if (n->RecFirst == nullptr) {
        n->RecFirst = s->RecFirst;
      } else {
        PReservedwordCharLinkRecord last = n->RecFirst;
        while (last->RecNext != nullptr) last = last->RecNext;
        last->RecNext = s->RecFirst;
      }
      n->RecReservedWords += s->RecReservedWords;
      n->RecReservedWordsFinal += s->RecReservedWordsFinal;
      Release(s);
      absorbed = true;
    }
    // A node that absorbed nothing still has only one word's single chain below it, so only
    // absorbing nodes need their lower level merged.
    if (absorbed) MergeLevel(n->RecFirst);
  }
}

// ---- transition descriptions --------------------------------------------------------------------

namespace {
// Description number of each transition kind, indexed by CodeEval::TTransitionKind.
constexpr uint8_t TransitionDescriptionIndexes[] = {
    0, 1, 0, 0, 0, 2, 3, 0, 4, 6, 5, 6, 6, 9, 7, 8, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20, 21, 22,
    23, 24, 25, 26, 27, 28, 29, 30, 31, 33, 34, 35, 32, 36, 37, 38, 39, 40, 41, 42, 43, 44, 45, 46, 47,
    48, 49, 50, 51, 52, 53, 54, 55, 56, 57, 58, 59, 60, 61, 62, 63, 64, 65, 66, 67, 68, 69, 70, 71, 72,
    73, 74, 75, 76, 77, 78, 79, 80, 78, 81, 82, 83, 84, 85, 86, 87, 88, 89, 90, 91, 92, 93, 94, 95, 96,
    97, 98, 99, 100, 101, 102, 103, 104, 105, 106, 107, 108, 109, 110, 111, 112, 113, 114, 115, 116,
    117, 118, 119, 120, 121, 122, 123, 124, 125, 126, 127, 88, 128, 129, 130, 131, 88, 132, 133, 134,
    135, 136, 137, 138, 139, 140, 141, 142, 143, 144, 145,
};

// The texts the error reporter prints for what was expected, by description number.
constexpr const char16_t* TransitionDescriptions[] = {
    u"",  // 0
    u"end of code",  // 1
    u"identifier: A..Z, _",  // 2
    u"identifier continued: A..Z, 0..9, _",  // 3
    u"quoted string: '",  // 4
    u"quoted string terminator:  '",  // 5
    u"string character",  // 6
    u"numerical character: #",  // 7
    u"hexadecimal digit indicator: $",  // 8
    u"quote character: '",  // 9
    u"digit: 0..9",  // 10
    u"heximal digit: 0..9, A..F",  // 11
    u"fracional number part: .",  // 12
    u"exponent sign: +, -",  // 13
    u"exponent indicator: e",  // 14
    u"white space",  // 15
    u"parameterlist: (",  // 16
    u"closure of parameterlist: )",  // 17
    u"expressionlist seperator: ,",  // 18
    u"array: [",  // 19
    u"closure of array: ]",  // 20
    u"item seperator: ,",  // 21
    u"compound expression: (",  // 22
    u"compound expression terminator: )",  // 23
    u"unary operator: +, -, not",  // 24
    u"operator: *, /, ~, div, mod, and, shl, shr, is",  // 25
    u"operator: +, -, or, xor",  // 26
    u"operator: <, <=, =, =>, >, <>",  // 27
    u"Formal parameters: (",  // 28
    u"closure of formal parameters: )",  // 29
    u"identifier list seperator: ,",  // 30
    u"modifier: var, const, out",  // 31
    u"type specifier: :",  // 32
    u"formal parameter seperator: ;",  // 33
    u"function type specifier: :",  // 34
    u"semicolon: ;",  // 35
    u"property type specifier: :",  // 36
    u"start enumuration: (",  // 37
    u"end enumuration: )",  // 38
    u"qualified identifier seperator: .",  // 39
    u"type: class",  // 40
    u"structured type closure: end",  // 41
    u"type: interface",  // 42
    u"procedure kind: function",  // 43
    u"procedure kind: class function",  // 44
    u"procedure kind: procedure",  // 45
    u"procedure kind: class procedure",  // 46
    u"procedure kind: constructor",  // 47
    u"procedure kind: destructor",  // 48
    u"property declaration: property",  // 49
    u"property specifier: read",  // 50
    u"property specifier: write",  // 51
    u"type: set",  // 52
    u"set specifier: of",  // 53
    u"type section: type",  // 54
    u"directive(s)",  // 55
    u"visibility: private, protected, public, published",  // 56
    u"class heritage: (",  // 57
    u"closure of class heritage: )",  // 58
    u"interface heritage: (",  // 59
    u"closure of interface heritage: )",  // 60
    u"parameter default specifier: =",  // 61
    u"uses clause: uses <IdentList>;",  // 62
    u"const section",  // 63
    u"var section",  // 64
    u"DeclSection",  // 65
    u"label section",  // 66
    u"ProcedureDeclSection",  // 67
    u"ProcedureDecl",  // 68
    u"FunctionDecl",  // 69
    u"interface section: interface",  // 70
    u"implementation section: implementation",  // 71
    u"unit clause: unit <unitname>;",  // 72
    u"end of unit: end.",  // 73
    u"end dot: .",  // 74
    u"begin compound statement: begin",  // 75
    u"end compound statement: end",  // 76
    u"dereference: ^",  // 77
    u"inherited: inherited",  // 78
    u"call statement: <Designator>",  // 79
    u"assignment: <Designator>:= <Expression>",  // 80
    u"goto statement: goto <label>",  // 81
    u"assignment operator: :=",  // 82
    u"assignment operator:  =",  // 83
    u"label: <Label> :",  // 84
    u"label colon: :",  // 85
    u"if statement: if",  // 86
    u"then clause: then",  // 87
    u"else clause: else",  // 88
    u"repeat statement: repeat",  // 89
    u"until clause: until",  // 90
    u"while statement: while",  // 91
    u"do clause: do",  // 92
    u"for statement: for",  // 93
    u"to clause: to",  // 94
    u"downto clause: downtto",  // 95
    u"record type: record",  // 96
    u"nil: nil",  // 97
    u"interface GUID: [",  // 98
    u"closure of interface GUID: ]",  // 99
    u"with statement: with",  // 100
    u"forward declaration: class|interface|dispinterface",  // 101
    u"subrange spec: ..",  // 102
    u"end of subrange spec: .",  // 103
    u"array type: array",  // 104
    u"open array dimensions: [",  // 105
    u"closure of array dimensions: ]",  // 106
    u"array dimension seperator: ,",  // 107
    u"array of clause: of",  // 108
    u"class of type: class of",  // 109
    u"class of type: of",  // 110
    u"pointer type: ^",  // 111
    u"interface method type: procedure|function",  // 112
    u"interface method target spec: =",  // 113
    u"variable default specifier: =",  // 114
    u"variable section: var|threadvar",  // 115
    u"const section: const",  // 116
    u"const spec: =",  // 117
    u"raise statement: raise",  // 118
    u"raise at clause: at",  // 119
    u"try finally statement: try",  // 120
    u"finally clause: finally",  // 121
    u"adress reference: @",  // 122
    u"try except statement: try",  // 123
    u"except clause: except",  // 124
    u"on clause: on",  // 125
    u"exception type specifier: :",  // 126
    u"do clause: do",  // 127
    u"case label seperator: ,",  // 128
    u"case selector colon: :",  // 129
    u"case statement: case",  // 130
    u"case of clause: of",  // 131
    u"label definition section: label",  // 132
    u"class predicator: class",  // 133
    u"enum assignment specifier: =",  // 134
    u"enum element list seperator: ,",  // 135
    u"unit string",  // 136
    u"start of unit string: ⌠",  // 137
    u"end of unit string: ⌡",  // 138
    u"unit symbol character: a..z, A..Z, ..",  // 139
    u"unit negative exponent operator: ⁻",  // 140
    u"unit factor operator: ·",  // 141
    u"unit exponent digit: ⁰..⁹",  // 142
    u"significant digit modifier: _",  // 143
    u"uncertainty indicator: ±",  // 144
    u"relative uncertainty indicator: %",  // 145
};
// One description index is required for each transition kind.
static_assert(sizeof(TransitionDescriptionIndexes) == cTransitionKindCount);
constexpr int cTransitionDescriptionCount = sizeof(TransitionDescriptions) / sizeof(TransitionDescriptions[0]);
static_assert(cTransitionDescriptionCount == 146);
}  // namespace

uint8_t GetTransitionDescriptionIndex(CodeEval::TTransitionKind Kind) noexcept {
  // A kind outside the table maps to index 0 instead of reading past the array.
  return Kind < cTransitionKindCount ? TransitionDescriptionIndexes[Kind] : 0;
}

UnicodeString GetTransitionDescription(uint8_t Index) {
  // An index past the table gives a default UnicodeString instead of reading beyond the array.
  return Index < cTransitionDescriptionCount ? UnicodeString(TransitionDescriptions[Index]) : UnicodeString();
}

}  // namespace Vesk
