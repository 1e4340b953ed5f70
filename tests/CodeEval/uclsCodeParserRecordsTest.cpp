#include "CodeEval/uclsCodeParserRecords.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string_view>
#include <vector>

namespace Vesk::CodeEval::Testing {
namespace {

constexpr int cLongChain = 200000;  // far deeper than any stack could recurse

TEST(CodeParserRecords, ReleasingALongPathDoesNotRecurse) {
  TCodeElementRecordAllocater elements(65536, alNativeSize);
  TPathRecordAllocater paths(65536, alNativeSize, elements);
  auto buildChain = [&] {
    PPath p = nullptr;
    for (int i = 0; i < cLongChain; ++i) {
      PPath next = paths.ExtendPath(p, nullptr, i, u'x');
      if (p != nullptr) --p->RecActiveCount;
      p = next;
    }
    // A consolidated element hangs on the last step and goes with it.
    p->RecConsolidatedElement = elements.New(etIdentifier);
    TCodeElementRecordAllocater::AddRef(p->RecConsolidatedElement);
    return p;
  };
  PPath tail = buildChain();
  TPathRecordAllocater::AddRef(tail);
  paths.ReleaseRef(tail);
  const uint32_t used = paths.UsedRecords();
  // Every step went back: a second chain of the same length takes no new record.
  tail = buildChain();
  TPathRecordAllocater::AddRef(tail);
  EXPECT_EQ(paths.UsedRecords(), used);
  paths.ReleaseRef(tail);
}

TEST(CodeParserRecords, ReleasingADeepTreeDoesNotRecurse) {
  TCodeElementRecordAllocater elements(65536, alNativeSize);
  PCodeElement root = nullptr;
  for (int i = 0; i < cLongChain; ++i) {
    PConsolidatedRecordLinkRecord head = nullptr, tail = nullptr;
    if (root != nullptr) elements.Link(root, head, tail);
    root = elements.New(i % 2 ? etExpression : etIdentifier, head);
    if (i % 2 == 0) root->RecIdentifier->RecIdentifier = UnicodeString(u"payload");
  }
  TCodeElementRecordAllocater::AddRef(root);
  elements.ReleaseRef(root);
  EXPECT_EQ(root->RecType, etWhiteSpace);
  EXPECT_EQ(root->RecChildLinks, nullptr);
}

TEST(CodeParserRecords, ASharedElementLivesUntilItsLastParentGoes) {
  TCodeElementRecordAllocater elements(65536, alNativeSize);
  PCodeElement shared = elements.New(etIdentifier);
  shared->RecIdentifier->RecIdentifier = UnicodeString(u"shared");
  PCodeElement parents[2];
  for (PCodeElement& parent : parents) {
    PConsolidatedRecordLinkRecord head = nullptr, tail = nullptr;
    elements.Link(shared, head, tail);
    parent = elements.New(etFactor, head);
    TCodeElementRecordAllocater::AddRef(parent);
  }
  EXPECT_EQ(shared->RecRefCount, 2);
  elements.ReleaseRef(parents[0]);
  ASSERT_EQ(shared->RecType, etIdentifier);
  EXPECT_EQ(shared->RecIdentifier->RecIdentifier, UnicodeString(u"shared"));
  elements.ReleaseRef(parents[1]);
  EXPECT_EQ(shared->RecType, etWhiteSpace);
}

TEST(CodeParserRecords, AReusedElementTakesTheNewKindAndPayload) {
  TCodeElementRecordAllocater elements(65536, alNativeSize);
  PCodeElement e = elements.New(etIdentifier);
  e->RecIdentifier->RecIdentifier = UnicodeString(u"old");
  TCodeElementRecordAllocater::AddRef(e);
  elements.ReleaseRef(e);
  PCodeElement again = elements.New(etBoxedValueConst);
  EXPECT_EQ(again, e);  // from the free list
  ASSERT_NE(again->RecBoxedValueConst, nullptr);
  EXPECT_EQ(again->RecBoxedValueConst->RecVarData.VType, 0);
  again->RecBoxedValueConst->RecVarData.SetUnicodeString(UnicodeString(u"owned by the pool"));
  // Left in use: clearing the pool gives the payload back (LeakSanitizer watches the string).
  elements.Clear();
}

TEST(CodeParserRecords, TypedIdentifierElementsCountTheirInstanceAndParameters) {
  TCodeElementRecordAllocater elements(65536, alNativeSize);
  PCodeElement instance = elements.New(etIdentifier);
  PCodeElement parameters = elements.New(etExpressionList);
  int handle = 0;
  PCodeElement e = elements.NewTypedIdentiferElement(etTypedIdentifier, instance, &handle, icTypeAsClass, parameters);
  EXPECT_EQ(instance->RecRefCount, 1);
  EXPECT_EQ(parameters->RecRefCount, 1);
  EXPECT_EQ(e->RecTypedIdentifierElement->RecIdentifierInfoHandle, &handle);
  EXPECT_FALSE(e->RecTypedIdentifierElement->RecObjectInstanceAsClassInstance);
  TCodeElementRecordAllocater::AddRef(e);
  elements.ReleaseRef(e);
  EXPECT_EQ(instance->RecType, etWhiteSpace);
  EXPECT_EQ(parameters->RecType, etWhiteSpace);
}

TEST(CodeParserRecords, CharacterEventChains) {
  TCharacterEventRecordAllocater events(65536, alNativeSize);
  PCharacterEventRecord a = events.New(0, u'a', ctCharacter);
  events.ReleaseLinkedList(a, nullptr);  // a nil tail gives nothing back
  EXPECT_NE(events.New(1, u'b', ctCharacter), a);
  events.ReleaseLinkedList(a, a);
  EXPECT_EQ(events.New(2, u'c', ctCharacter), a);
}

// Runs of events are linked after the last one read, whatever the free list holds: nothing, a chain
// given back (handed out again in its order), a chain shorter than the run, or records on top of it.
TEST(CodeParserRecords, CharacterEventRuns) {
  const std::u16string_view text = u"abcdefghijklmnopqrstuvwxyz";
  TCharacterEventRecordAllocater events(65536, alNativeSize);
  std::vector<PCharacterEventRecord> seen;
  // Checks the run after Last against the text from At on and returns its last event.
  const auto run = [&](PCharacterEventRecord Last, int32_t At, int32_t Count) {
    PCharacterEventRecord end = events.NewRun(Last, At, text.data() + At, Count);
    PCharacterEventRecord e = Last;
    for (int32_t i = 0; i < Count; ++i) {
      e = e->RecNext;
      EXPECT_NE(e, nullptr);
      if (e == nullptr) return end;
      EXPECT_EQ(e->RecCharIndex, At + i);
      EXPECT_EQ(e->RecChar, text[static_cast<std::size_t>(At + i)]);
      EXPECT_EQ(e->RecEventType, ctCharacter);
      EXPECT_EQ(std::count(seen.begin(), seen.end(), e), 0) << "an event handed out twice";
      seen.push_back(e);
    }
    EXPECT_EQ(e, end);
    EXPECT_EQ(end->RecNext, nullptr);
    return end;
  };
  PCharacterEventRecord first = events.New(0, u'a', ctCharacter);
  seen.push_back(first);
  PCharacterEventRecord last = run(first, 1, 4);  // an empty free list
  last = run(last, 5, 1);
  const uint32_t used = events.UsedRecords();
  events.ReleaseLinkedList(first, last);
  seen.clear();
  // Six given back: a run of nine takes them and three more.
  first = events.New(0, u'a', ctCharacter);
  seen.push_back(first);
  last = run(first, 1, 9);
  EXPECT_EQ(events.UsedRecords(), used + 4);
  // Records given back one by one on top of a chain: the run goes on from them into the chain.
  PCharacterEventRecord single1 = events.New(10, u'k', ctCharacter);
  PCharacterEventRecord single2 = events.New(11, u'l', ctCharacter);
  events.ReleaseLinkedList(first, last);
  events.ReleaseLinkedList(single1, single1);
  events.ReleaseLinkedList(single2, single2);
  seen.clear();
  first = events.New(0, u'a', ctCharacter);
  EXPECT_EQ(first, single2);
  seen.push_back(first);
  last = run(first, 1, 13);
  EXPECT_EQ(first->RecNext, single1);
  EXPECT_EQ(events.UsedRecords(), used + 8);
  events.ReleaseLinkedList(first, last);
}

TEST(CodeParserRecords, TransitionDescriptions) {
  EXPECT_EQ(GetTransitionDescriptionIndex(tkEnterHexNumber), 8);
  EXPECT_EQ(GetTransitionDescription(8), UnicodeString(u"hexadecimal digit indicator: $"));
  EXPECT_EQ(GetTransitionDescription(GetTransitionDescriptionIndex(tkChar)), UnicodeString());
  EXPECT_EQ(GetTransitionDescription(GetTransitionDescriptionIndex(tkCaseElse)), UnicodeString(u"else clause: else"));
  EXPECT_EQ(GetTransitionDescription(GetTransitionDescriptionIndex(tkUncertaintyPercentage)),
            UnicodeString(u"relative uncertainty indicator: %"));
  EXPECT_EQ(GetTransitionDescription(200), UnicodeString());
}

TEST(ReservedWords, RegisterIgnoresCase) {
  TReservedWordsRegister words;
  const struct {
    std::u16string_view Text;
    int Kind;  // -1: not a reserved word
  } cases[] = {{u"Then", rwThen}, {u"THEN", rwThen},   {u"then", rwThen}, {u"thenx", -1}, {u"", -1},
               {u"abstract", rwAbstract}, {u"XOR", rwXor}, {u"resourcestring", rwResourcestring}, {u"If", rwIf}};
  for (const auto& c : cases) {
    TReservedWordKind kind = rwAbstract;
    EXPECT_EQ(words.FindReservedWord(c.Text, kind), c.Kind >= 0) << std::string(c.Text.begin(), c.Text.end());
    if (c.Kind >= 0) {
      EXPECT_EQ(kind, c.Kind);
    }
  }
  EXPECT_EQ(words.Count(), 92u);
}

// The register tells plain ASCII texts apart by length and first and last letter, then compares them
// with the few words that share those, letter by letter; it hashes only texts outside ASCII.
TEST(ReservedWords, EveryWordInAnyCaseAndItsNearMisses) {
  TReservedWordsRegister words;
  for (int k = 0; k < cReservedWordCount; ++k) {
    const std::u16string lower(ReservedWordTexts[k]);
    std::u16string upper = lower, first = lower, alternating = lower, middle = lower;
    for (char16_t& c : upper) c = static_cast<char16_t>(c - 32);
    first[0] = static_cast<char16_t>(first[0] - 32);
    for (std::size_t i = 1; i < alternating.size(); i += 2) alternating[i] = static_cast<char16_t>(alternating[i] - 32);
    // A letter inside changed ("whale" beside "while" and "write"), or a character that is a letter
    // once its case bit is set ("@" and "[" become "`" and "{").
    char16_t& m = middle[middle.size() / 2];
    m = m == u'q' ? u'x' : u'q';
    std::u16string symbol = lower;
    symbol[lower.size() / 2] = lower.size() % 2 != 0 ? u'@' : u'[';
    for (const std::u16string& w : {lower, upper, first, alternating}) {
      TReservedWordKind kind = rwAbstract;
      EXPECT_TRUE(words.FindReservedWord(w, kind) && kind == k) << std::string(w.begin(), w.end());
    }
    for (const std::u16string& w : {lower + u"s", u"_" + lower, lower.substr(1), lower.substr(0, lower.size() - 1) + u"1",
                                    middle, symbol}) {
      TReservedWordKind kind = rwAbstract;
      TReservedWordKind other = rwAbstract;
      const bool isWord = [&] {
        for (int j = 0; j < cReservedWordCount; ++j)
          if (ReservedWordTexts[j] == w) return (other = static_cast<TReservedWordKind>(j)), true;
        return false;
      }();
      EXPECT_EQ(words.FindReservedWord(w, kind), isWord) << std::string(w.begin(), w.end());
      if (isWord) {
        EXPECT_EQ(kind, other);
      }
    }
  }
  TReservedWordKind kind = rwAbstract;
  EXPECT_FALSE(words.FindReservedWord(u"implementations", kind));
  EXPECT_FALSE(words.FindReservedWord(u"x", kind));
  // Characters outside ASCII are folded as the register folds them ("ſ" is a long s).
  EXPECT_TRUE(words.FindReservedWord(u"\u017Fet", kind) && kind == rwSet);
  EXPECT_FALSE(words.FindReservedWord(u"s\u00E9t", kind));
  // Wherever the one character outside ASCII stands (the Kelvin sign is a k), the word is found.
  int folded = 0;
  for (int k = 0; k < cReservedWordCount; ++k)
    for (std::size_t i = 0; i < ReservedWordTexts[k].size(); ++i) {
      std::u16string w(ReservedWordTexts[k]);
      if (w[i] != u's' && w[i] != u'k') continue;
      w[i] = w[i] == u's' ? u'\u017F' : u'\u212A';
      ++folded;
      kind = rwAbstract;
      EXPECT_TRUE(words.FindReservedWord(w, kind) && kind == k) << std::string(w.begin(), w.end()) << " at " << i;
    }
  EXPECT_GT(folded, 20);
}

TEST(ReservedWords, TrieSharesPrefixes) {
  TReservedwordCharLinkProcessor trie(16384, alNativeSize);
  trie.Process();
  PReservedwordCharLinkRecord i = trie.Head();
  char16_t previous = 0;
  for (PReservedwordCharLinkRecord n = trie.Head(); n != nullptr; n = n->RecNext) {
    EXPECT_LT(previous, n->RecChar);  // ordered, no two siblings alike
    previous = n->RecChar;
    if (n->RecChar == u'i') i = n;
  }
  ASSERT_EQ(i->RecChar, u'i');
  EXPECT_EQ(i->RecReservedWords, (TReservedWordKinds{rwIf, rwImplementation, rwIn, rwIndex, rwInherited,
                                                      rwInitialization, rwInline, rwInterface, rwIs}));
  PReservedwordCharLinkRecord n = i->RecFirst;
  while (n != nullptr && n->RecChar != u'n') n = n->RecNext;
  ASSERT_NE(n, nullptr);
  EXPECT_EQ(n->RecReservedWordsFinal, TReservedWordKinds{rwIn});
  // Every word can be spelled along the trie and ends where it says.
  for (int k = 0; k < cReservedWordCount; ++k) {
    PReservedwordCharLinkRecord level = trie.Head(), node = nullptr;
    for (char16_t c : ReservedWordTexts[k]) {
      node = level;
      while (node != nullptr && node->RecChar != c) node = node->RecNext;
      ASSERT_NE(node, nullptr);
      level = node->RecFirst;
    }
    EXPECT_TRUE(node->RecReservedWordsFinal.Contains(static_cast<TReservedWordKind>(k)));
  }
}

}  // namespace
}  // namespace Vesk::CodeEval::Testing
