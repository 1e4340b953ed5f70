// The templates of both the wide and the 8-bit character tree registers; each is instantiated here
// for both character types.
#include "Utils/uclsCharacterTreeRegister.h"

#include <bit>
#include <cstdlib>
#include <cstring>

#include "Platform/Core/SysUtils.h"
#include "Utils/uclsAnsiCharacterTreeRegister.h"

namespace Vesk {

namespace {

// Characters order as unsigned code units (AnsiChar is signed in C++).
template <class CharT>
auto Code(CharT c) noexcept {
  // Casting to the unsigned type makes a char of value -23 count as 233, so it orders after 'z'
  // (122) in every level, for both character types alike.
  return static_cast<std::make_unsigned_t<CharT>>(c);
}

template <class CharT>
bool IsWhiteSpace(CharT c) noexcept {
  // Only space, tab, CR and LF count; GetFlags skips them between keys when AllowWhiteSpace is
  // set.
  return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

}  // namespace

// ---- pools -------------------------------------------------------------------------------------------

template <class CharT>
void TCharNodeRecordAllocaterT<CharT>::InitRecord(void* Data) {
  // All bytes zero, so a new record's links are null and RecIsKeyEnd is false until a key ends on
  // it.
  std::memset(Data, 0, sizeof(TCharNodeRecordT<CharT>));
}

template <class CharT>
void TCharNodeLinkRecordAllocaterT<CharT>::InitRecord(void* Data) {
  std::memset(Data, 0, sizeof(TCharNodeLinkRecordT<CharT>));
}

// ---- TBaseCharacterTreeRegister ------------------------------------------------------------------------

template <class CharT>
auto TBaseCharacterTreeRegisterT<CharT>::FindInLevel(PNode level, CharT Chr) const noexcept -> PNode {
  // Each level is a binary search tree of the characters that can follow one prefix, linked by
  // RecLess and RecMore. The sought character is passed through Fold, as InsertKey stored it, so
  // both sides compare in the same form.
  auto c = Code(Fold(Chr));
  while (level != nullptr) {
    auto lc = Code(level->RecChar);
    if (c == lc) return level;
    level = c < lc ? level->RecLess : level->RecMore;
  }
  return nullptr;
}

template <class CharT>
void TBaseCharacterTreeRegisterT<CharT>::CheckNode(PNode Node) const {
  // Null and nodes not from this register's pool are refused alike, so a node handed back by a
  // caller cannot lead into another register's tree.
  if (Node == nullptr) throw ECharacterTreeRegister(SCharTreeNodeNotAssigned, {this->ClassName()});
  if (!this->IsPoolRecord(Node)) throw ECharacterTreeRegister(SCharTreeNodeForeign, {this->ClassName()});
}

template <class CharT>
auto TBaseCharacterTreeRegisterT<CharT>::Find(CharT Chr, PNode Node) const -> PNode {
  CheckNode(Node);
  // Searches the level that follows Node, that is, the characters that can come after Node's
  // prefix.
  return FindInLevel(Node->RecNextCharRoot, Chr);
}

template <class CharT>
auto TBaseCharacterTreeRegisterT<CharT>::FindKey(ViewT Key) const noexcept -> PNode {
  // InsertKey refuses empty keys, so none can be registered.
  if (Key.empty()) return nullptr;
  PNode level = FRoot;
  PNode node = nullptr;
  for (CharT ch : Key) {
    node = FindInLevel(level, ch);
    if (node == nullptr) return nullptr;
    level = node->RecNextCharRoot;
  }
  // Walking a prefix of a longer key succeeds, but that node is no key end: with only "abc"
  // registered, "ab" stops on the 'b' node and answers null.
  return node->RecIsKeyEnd ? node : nullptr;
}

template <class CharT>
auto TBaseCharacterTreeRegisterT<CharT>::InsertKey(ViewT Key) -> PNode {
  if (Key.empty()) throw ECharacterTreeRegister(SCharTreeEmptyKey, {this->ClassName()});
  // link points at the pointer the next node hangs from, so a missing node is created in place
  // without a second search.
  PNode* link = &FRoot;
  for (std::size_t i = 0;; ++i) {
    CharT ch = Fold(Key[i]);
    auto c = Code(ch);
    PNode node = *link;
    while (node != nullptr && Code(node->RecChar) != c) {
      // Inserting "ac" after "ab": 'a' is found at the top, 'c' is greater than 'b' in a's level,
      // so the new node hangs from b's RecMore.
      link = c < Code(node->RecChar) ? &node->RecLess : &node->RecMore;
      node = *link;
    }
    if (node == nullptr) {
      node = this->NewNode();
      node->RecChar = ch;
      *link = node;
    }
    if (i + 1 == Key.size()) {
      // A duplicate key raises only here, after the whole path already exists.
      if (node->RecIsKeyEnd) throw ECharacterTreeRegister(SCharTreeDuplicateKey);
      node->RecIsKeyEnd = true;
      return node;
    }
    link = &node->RecNextCharRoot;
  }
}

template <class CharT>
void TBaseCharacterTreeRegisterT<CharT>::Add(const StringT& Key, int64_t Item, TObject* Obj) {
  // InsertKey raises for an empty or duplicate key before any value is stored.
  PNode node = InsertKey(Key.view());
  node->RecInt64 = Item;
  node->RecObject = Obj;
}

template <class CharT>
bool TBaseCharacterTreeRegisterT<CharT>::GetItem(ViewT Key, int64_t& Item, TObject*& Obj) const {
  PNode node = FindKey(Key);
  // On a miss the outputs are left as they were.
  if (node == nullptr) return false;
  Item = node->RecInt64;
  Obj = node->RecObject;
  return true;
}

template <class CharT>
int64_t TBaseCharacterTreeRegisterT<CharT>::GetIDsByKey(ViewT Key) const {
  PNode node = FindKey(Key);
  // Unlike GetItem, a missing key raises, with the key in the message.
  if (node == nullptr) throw ECharacterTreeRegister(SCharTreeKeyNotFound, {Traits::ToUnicode(Key)});
  return node->RecInt64;
}

template <class CharT>
TObject* TBaseCharacterTreeRegisterT<CharT>::GetObjectsByKey(ViewT Key) const {
  PNode node = FindKey(Key);
  if (node == nullptr) throw ECharacterTreeRegister(SCharTreeKeyNotFound, {Traits::ToUnicode(Key)});
  return node->RecObject;
}

template <class CharT>
bool TBaseCharacterTreeRegisterT<CharT>::SearchAdvance(CharT Chr) noexcept {
  // The level to search follows from the node reached, so balancing between two steps is harmless.
  PNode level = FSearchNode != nullptr ? FSearchNode->RecNextCharRoot : FSearchRoot;
  // The search keeps its place between calls: the first step searches FSearchRoot, every later one
  // searches the level after the node reached.
  PNode node = FindInLevel(level, Chr);
  // A character that continues no key leaves the search where it was, so the caller can try
  // another.
  if (node == nullptr) return false;
  FSearchNode = node;
  FSearchRoot = node->RecNextCharRoot;
  return true;
}

template <class CharT>
bool TBaseCharacterTreeRegisterT<CharT>::SearchObject(TObject*& Obj) const noexcept {
  // A search standing inside a key, or on no node yet, has no object.
  if (FSearchNode == nullptr || !FSearchNode->RecIsKeyEnd) return false;
  Obj = FSearchNode->RecObject;
  return true;
}

namespace {

// Builds a balanced level from the next Count cells of an ordered cell list, advancing Cursor past
// them; the root is the cell at (Count - 1) div 2. Depth is log2 of the level's size.
template <class CharT>
TCharNodeRecordT<CharT>* BuildLevel(TCharNodeLinkRecordT<CharT>*& cursor, std::size_t count) noexcept {
  // Empty ranges end the recursion; each call takes one cell as its root.
  if (count == 0) return nullptr;
  // With count 5, lower is 2: cells 0 and 1 form the RecLess side, cell 2 becomes the root and
  // cells 3 and 4 the RecMore side.
  std::size_t lower = (count - 1) / 2;
  TCharNodeRecordT<CharT>* less = BuildLevel(cursor, lower);
  TCharNodeRecordT<CharT>* root = cursor->RecNode;
  // Cells are consumed in list order, so the in-order position of each node matches its place in
  // the ordered list.
  cursor = cursor->RecNext;
  root->RecLess = less;
  root->RecMore = BuildLevel(cursor, count - 1 - lower);
  return root;
}

}  // namespace

template <class CharT>
void TBaseCharacterTreeRegisterT<CharT>::Optimize() {
  using PLinkRecord = TCharNodeLinkRecordT<CharT>*;
  TCharNodeLinkRecordAllocaterT<CharT> links(0x10000, alNativeSize, plGlobal);

  // Levels still to balance, each named by the node it follows (null: the first level). Keys may be
  // long and levels degenerate, so both walks use cell lists rather than recursion.
  PLinkRecord pending = links.NewLink();
  while (pending != nullptr) {
    PLinkRecord cell = pending;
    pending = cell->RecNext;
    // levelRef is the pointer that holds the level's root, so storing the rebuilt root relinks the
    // level in place.
    PNode* levelRef = cell->RecNode != nullptr ? &cell->RecNode->RecNextCharRoot : &FRoot;
    // Only the level reference was needed from this cell, so it is returned to the pool before the
    // walk.
    links.Release(cell);
    if (*levelRef == nullptr) continue;

    // In-order walk of the level into an ordered list of cells.
    PLinkRecord stack = nullptr;
    PLinkRecord orderedHead = nullptr;
    PLinkRecord orderedTail = nullptr;
    std::size_t count = 0;
    PNode node = *levelRef;
    while (node != nullptr || stack != nullptr) {
      while (node != nullptr) {
        // Every node gets exactly one cell: pushed here while descending RecLess, later moved onto
        // the ordered list.
        PLinkRecord c = links.NewLink();
        c->RecNode = node;
        c->RecNext = stack;
        stack = c;
        node = node->RecLess;
      }
      PLinkRecord c = stack;
      stack = c->RecNext;
      c->RecNext = nullptr;
      if (orderedTail != nullptr) orderedTail->RecNext = c; else orderedHead = c;
      orderedTail = c;
      ++count;
      // After a node is listed, its RecMore subtree is walked next, which keeps the list in
      // ascending character order.
      node = c->RecNode->RecMore;
    }

    PLinkRecord cursor = orderedHead;
    *levelRef = BuildLevel<CharT>(cursor, count);

    for (PLinkRecord c = orderedHead; c != nullptr;) {
      PLinkRecord next = c->RecNext;
      // A node with a following level reuses its cell as a pending entry for that level; the
      // others go back to the pool.
      if (c->RecNode->RecNextCharRoot != nullptr) {
        c->RecNext = pending;
        pending = c;
      } else {
        links.Release(c);
      }
      c = next;
    }
  }
  // A search that has not advanced yet stands on the old top-level root, which balancing may have
  // moved; a search past its first step follows its node's level and needs no change.
  if (FSearchNode == nullptr && FSearchRoot != nullptr) FSearchRoot = FRoot;
}

// ---- TCharacterTreeRegister ------------------------------------------------------------------------------

template <class CharT>
bool TCharacterTreeRegisterT<CharT>::GetItem(ViewT Key, TObject*& Item) const {
  // Answers only the object; a key found still needs RecIsKeyEnd, which FindKey has checked.
  PNode node = this->FindKey(Key);
  if (node == nullptr) return false;
  Item = node->RecObject;
  return true;
}

template <class CharT>
bool TCharacterTreeRegisterT<CharT>::GetNodeItem(PNode Node, TObject*& Item) const {
  this->CheckNode(Node);
  // A node inside a longer key carries no item: false, with Item untouched.
  if (!Node->RecIsKeyEnd) return false;
  Item = Node->RecObject;
  return true;
}

// ---- TCharacterTreeInt64Register ------------------------------------------------------------------------

template <class CharT>
bool TCharacterTreeInt64RegisterT<CharT>::GetItem(ViewT Key, int64_t& Item) const {
  // As the object register's GetItem, but answering the 64-bit item.
  PNode node = this->FindKey(Key);
  if (node == nullptr) return false;
  Item = node->RecInt64;
  return true;
}

template <class CharT>
bool TCharacterTreeInt64RegisterT<CharT>::GetNodeItem(PNode Node, int64_t& Item) const {
  this->CheckNode(Node);
  // Only a key end carries an item; otherwise false with Item untouched.
  if (!Node->RecIsKeyEnd) return false;
  Item = Node->RecInt64;
  return true;
}

template <class CharT>
bool TCharacterTreeInt64RegisterT<CharT>::SearchItem(int64_t& Item) const noexcept {
  // Same rule as SearchObject, answering the item.
  if (this->FSearchNode == nullptr || !this->FSearchNode->RecIsKeyEnd) return false;
  Item = this->FSearchNode->RecInt64;
  return true;
}

// ---- TMappingRegister ---------------------------------------------------------------------------------------

template <class CharT>
TMappingRegisterT<CharT>::~TMappingRegisterT() {
  // The array is only ever allocated with realloc; freeing null does nothing.
  std::free(FMappingArray);
}

template <class CharT>
void TMappingRegisterT<CharT>::Add(const StringT& Key, int64_t Item, TObject* Obj) {
  if (Key.IsEmpty()) throw ECharacterTreeRegister(SCharTreeEmptyKey, {this->ClassName()});
  // Items index the mapping array directly, so each must lie between 0 and MaxMappingItem.
  if (Item < 0 || Item > MaxMappingItem)
    throw ECharacterTreeRegister(SCharTreeItemOutOfRange, {this->ClassName(), Item, MaxMappingItem});
  if (Item > FHighItem && Item >= int64_t(FCapacity)) {
    // Capacity is rounded up to the next multiple of 16 past Item: Item 20 on an empty array gives
    // (20 / 16 + 1) * 16 = 32 entries, 0 to 31.
    uint32_t capacity = uint32_t((Item / 16 + 1) * 16);
    void* p = std::realloc(FMappingArray, std::size_t(capacity) * sizeof(PNode));
    if (p == nullptr) throw EOutOfMemory(SysConst::SOutOfMemory);
    FMappingArray = static_cast<PMappingArray>(p);
    // Only the new entries are zeroed; the null entries are what marks an item as free.
    std::memset(FMappingArray + FCapacity, 0, std::size_t(capacity - FCapacity) * sizeof(PNode));
    FCapacity = capacity;
  }
  // Entries up to the capacity are null unless registered, also above the highest item.
  if (FMappingArray[Item] != nullptr) throw ECharacterTreeRegister(SCharTreeMappingAlreadyRegistered);
  PNode node = this->InsertKey(Key.view());
  node->RecInt64 = Item;
  node->RecObject = Obj;
  // RecKey keeps the key as given, unfolded, which is what GetKey and FlagsToString hand back.
  node->RecKey = Key;
  FMappingArray[Item] = node;
  if (Item > FHighItem) FHighItem = Item;
}

template <class CharT>
void TMappingRegisterT<CharT>::AddAlias(const StringT& Key, int64_t Item) {
  // The item must already be registered, or GetObjects raises.
  TObject* obj = GetObjects(Item);
  // The base Add only hangs another key on the tree: the mapping entry still names the first key's
  // node, so GetKey answers the original key, not the alias.
  Base::Add(Key, Item, obj);
}

template <class CharT>
bool TMappingRegisterT<CharT>::GetItem(ViewT Key, int64_t& Item) const {
  PNode node = this->FindKey(Key);
  if (node == nullptr) return false;
  Item = node->RecInt64;
  return true;
}

template <class CharT>
bool TMappingRegisterT<CharT>::SearchItem(int64_t& Item) const noexcept {
  if (this->FSearchNode == nullptr || !this->FSearchNode->RecIsKeyEnd) return false;
  Item = this->FSearchNode->RecInt64;
  return true;
}

template <class CharT>
bool TMappingRegisterT<CharT>::GetKey(int64_t Item, StringT& Key) const {
  PNode node = NodeOfItem(Item);
  if (node == nullptr) {
    // A missing item also clears Key, so the caller never sees a stale name.
    Key.Clear();
    return false;
  }
  Key = node->RecKey;
  return true;
}

template <class CharT>
bool TMappingRegisterT<CharT>::GetObject(int64_t Item, TObject*& Obj) const {
  PNode node = NodeOfItem(Item);
  if (node == nullptr) {
    // On a miss Obj is set to null, not left as it was.
    Obj = nullptr;
    return false;
  }
  Obj = node->RecObject;
  return true;
}

template <class CharT>
auto TMappingRegisterT<CharT>::GetKeys(int64_t Item) const -> StringT {
  PNode node = NodeOfItem(Item);
  // The raising twin of GetKey, used by FlagsToString.
  if (node == nullptr) throw ECharacterTreeRegister(SCharTreeMappingNotRegistered);
  return node->RecKey;
}

template <class CharT>
TObject* TMappingRegisterT<CharT>::GetObjects(int64_t Item) const {
  PNode node = NodeOfItem(Item);
  if (node == nullptr) throw ECharacterTreeRegister(SCharTreeMappingNotRegistered);
  return node->RecObject;
}

template <class CharT>
bool TMappingRegisterT<CharT>::GetFlags(ViewT KeySet, uint64_t& Flags, CharT Seperator, bool AllowWhiteSpace) const {
  // ExpectKey: a key or white space must follow; InKey: inside a key; AfterKey: white space
  // followed a key, so a separator is also allowed.
  enum { ExpectKey, InKey, AfterKey } state = ExpectKey;
  uint64_t bits = 0;
  PNode node = nullptr;
  auto complete = [&]() noexcept {
    // Input stopping on a prefix fails, as does a key whose item cannot be a bit of a 64-bit word
    // (outside 0 to 63).
    if (!node->RecIsKeyEnd || node->RecInt64 < 0 || node->RecInt64 > 63) return false;
    bits |= uint64_t(1) << node->RecInt64;
    return true;
  };
  for (CharT ch : KeySet) {
    switch (state) {
      case ExpectKey:
      case AfterKey:
        // A character that starts a key wins over the separator, and a separator right after
        // another separator or at the start fails.
        if (PNode start = this->FindInLevel(this->FRoot, ch)) {
          node = start;
          state = InKey;
        } else if (state == AfterKey && ch == Seperator) {
          state = ExpectKey;
        } else if (!(AllowWhiteSpace && IsWhiteSpace(ch))) {
          return false;
        }
        break;
      case InKey:
        // Continuing the current key wins over ending it, so a separator that also continues a key
        // is read as part of it.
        if (PNode next = this->FindInLevel(node->RecNextCharRoot, ch)) {
          node = next;
          break;
        }
        // With "read" as 0, "write" as 2, ',' and white space allowed, "read, write" sets bits 0
        // and 2, giving 5; "readwrite" fails, since 'w' neither continues "read" nor separates.
        if (!complete()) return false;
        if (ch == Seperator) state = ExpectKey;
        else if (AllowWhiteSpace && IsWhiteSpace(ch)) state = AfterKey;
        else return false;
        break;
    }
  }
  // Input ending inside a key completes that key; empty input gives 0 and true. Flags is written
  // only on success.
  if (state == InKey && !complete()) return false;
  Flags = bits;
  return true;
}

template <class CharT>
auto TMappingRegisterT<CharT>::FlagsToString(uint64_t Flags, CharT Seperator, bool AllowWhiteSpace) const -> StringT {
  StringT result;
  bool first = true;
  while (Flags != 0) {
    // countr_zero names the lowest set bit, and Flags & (Flags - 1) clears it, so keys come out
    // from bit 0 upward: 5 gives bit 0's key, then bit 2's.
    int bit = std::countr_zero(Flags);
    Flags &= Flags - 1;
    // A set bit with no registered item raises.
    StringT key = GetKeys(bit);
    if (!first) {
      result += Seperator;
      // With white space allowed the text matches what GetFlags reads back, e.g. "read, write".
      if (AllowWhiteSpace) result += CharT(' ');
    }
    result += key;
    first = false;
  }
  return result;
}

template <class CharT>
void TMappingRegisterT<CharT>::Optimize() {
  Base::Optimize();
  // Entries above FHighItem are all null, so trimming the array to FHighItem + 1 loses no
  // registration.
  uint32_t capacity = uint32_t(FHighItem + 1);
  if (capacity == FCapacity) return;
  // No item registered: the array goes entirely and the next Add allocates it again.
  if (capacity == 0) {
    std::free(FMappingArray);
    FMappingArray = nullptr;
  } else {
    void* p = std::realloc(FMappingArray, std::size_t(capacity) * sizeof(PNode));
    if (p == nullptr) throw EOutOfMemory(SysConst::SOutOfMemory);
    FMappingArray = static_cast<PMappingArray>(p);
  }
  FCapacity = capacity;
}

// Explicit instantiations for the wide character type.
template class TCharNodeRecordAllocaterT<char16_t>;
template class TCharNodeLinkRecordAllocaterT<char16_t>;
template class TBaseCharacterTreeRegisterT<char16_t>;
template class TCharacterTreeRegisterT<char16_t>;
template class TCharacterTreeInt64RegisterT<char16_t>;
template class TMappingRegisterT<char16_t>;

// The 8-bit instantiations that uclsAnsiCharacterTreeRegister.h declares extern, so other units
// use these rather than their own.
template class TCharNodeRecordAllocaterT<char>;
template class TCharNodeLinkRecordAllocaterT<char>;
template class TBaseCharacterTreeRegisterT<char>;
template class TCharacterTreeRegisterT<char>;
template class TCharacterTreeInt64RegisterT<char>;
template class TMappingRegisterT<char>;

}  // namespace Vesk
