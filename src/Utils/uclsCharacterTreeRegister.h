// Character tree registers: string keys mapped to an object and a 64-bit item number, searchable one
// character at a time, so that a reader can recognise a key while characters stream in.
//
//   TCharacterTreeRegister       key -> object
//   TCharacterTreeInt64Register  key -> item number
//   TMappingRegister             key <-> item number, with aliases and conversion of bit sets
//
// The tree is a ternary search tree: the first level holds the first characters of all keys; each
// node's RecNextCharRoot level holds the characters that follow it. Levels are binary search trees
// by character, not balanced while keys are added; Optimize balances them all.
//
// Every class is one template over the character type: the wide registers (string keys) are declared
// here, their 8-bit twins (AnsiString keys) in uclsAnsiCharacterTreeRegister.h. Case-insensitive
// registers fold only 'a'..'z' to 'A'..'Z'; keys are stored folded.
//
// The register is its own node pool. Keys are only added, never removed. One incremental search at a
// time per register; no locking.
#pragma once

#include <cstdint>
#include <string_view>
#include <type_traits>

#include "Platform/Core/Objects.h"
#include "Platform/Core/Strings.h"
#include "Utils/uclsRecordAllocationUtils.h"
#include "Utils/uclsUtilsExceptions.h"
#include "Utils/ucstUtilsMessages.h"

namespace Vesk {

// What differs between the wide and the 8-bit registers.
template <class CharT>
struct TCharacterTreeTraits;

template <>
struct TCharacterTreeTraits<char16_t> {
  using StringT = UnicodeString;
  using ViewT = std::u16string_view;
  static constexpr const char16_t* NodeAllocaterName = u"TCharNodeRecordAllocater";
  static constexpr const char16_t* LinkAllocaterName = u"TCharNodeLinkRecordAllocater";
  static constexpr const char16_t* BaseRegisterName = u"TBaseCharacterTreeRegister";
  static constexpr const char16_t* ObjectRegisterName = u"TCharacterTreeRegister";
  static constexpr const char16_t* Int64RegisterName = u"TCharacterTreeInt64Register";
  static constexpr const char16_t* MappingRegisterName = u"TMappingRegister";
  static UnicodeString ToUnicode(ViewT s) { return UnicodeString(s); }
};

template <>
struct TCharacterTreeTraits<char> {
  using StringT = AnsiString;
  using ViewT = std::string_view;
  static constexpr const char16_t* NodeAllocaterName = u"TAnsiCharNodeRecordAllocater";
  static constexpr const char16_t* LinkAllocaterName = u"TCharNodeLinkRecordAllocater";
  static constexpr const char16_t* BaseRegisterName = u"TBaseAnsiCharacterTreeRegister";
  static constexpr const char16_t* ObjectRegisterName = u"TAnsiCharacterTreeRegister";
  static constexpr const char16_t* Int64RegisterName = u"TAnsiCharacterTreeInt64Register";
  static constexpr const char16_t* MappingRegisterName = u"TAnsiMappingRegister";
  static UnicodeString ToUnicode(ViewT s) { return AnsiToUnicode(s, CP_ACP_1252); }
};

// One tree node (64 bytes).
template <class CharT>
struct TCharNodeRecordT {
  TCharNodeRecordT* RecLess;          // this level: smaller characters
  TCharNodeRecordT* RecMore;          // this level: larger characters
  TCharNodeRecordT* RecNextCharRoot;  // root of the level of the characters that follow this one
  CharT RecChar;
  typename TCharacterTreeTraits<CharT>::StringT RecKey;  // the key as registered (mapping register only)
  bool RecIsKeyEnd;                   // a registered key ends here
  TObject* RecObject;
  int64_t RecInt64;
};

// A temporary list cell used while balancing.
template <class CharT>
struct TCharNodeLinkRecordT {
  TCharNodeRecordT<CharT>* RecNode;
  TCharNodeLinkRecordT* RecNext;
};

// Pool of tree nodes: a new node is zero-filled; finalising one releases its key (its destructor).
template <class CharT>
class TCharNodeRecordAllocaterT : public TRecordAllocater {
  VESK_CLASS_NAMED(TCharNodeRecordAllocaterT, TRecordAllocater, TCharacterTreeTraits<CharT>::NodeAllocaterName)
  using PNode = TCharNodeRecordT<CharT>*;

  TCharNodeRecordAllocaterT(uint32_t MaxPageSize, TRecordAlignment RecordAlignment, TRecordPoolLevel PoolLevel)
      : TRecordAllocater(sizeof(TCharNodeRecordT<CharT>), MaxPageSize, RecordAlignment, PoolLevel,
                         TRecordFinalizer::Destroying<TCharNodeRecordT<CharT>>()) {}

  PNode NewNode() { return static_cast<PNode>(New()); }

 protected:
  void InitRecord(void* Data) override;
};

// Pool of link cells (16 bytes, zero-filled).
template <class CharT>
class TCharNodeLinkRecordAllocaterT : public TRecordAllocater {
  VESK_CLASS_NAMED(TCharNodeLinkRecordAllocaterT, TRecordAllocater, TCharacterTreeTraits<CharT>::LinkAllocaterName)
  using PLinkRecord = TCharNodeLinkRecordT<CharT>*;

  TCharNodeLinkRecordAllocaterT(uint32_t MaxPageSize, TRecordAlignment RecordAlignment, TRecordPoolLevel PoolLevel)
      : TRecordAllocater(sizeof(TCharNodeLinkRecordT<CharT>), MaxPageSize, RecordAlignment, PoolLevel) {}

  PLinkRecord NewLink() { return static_cast<PLinkRecord>(New()); }

 protected:
  void InitRecord(void* Data) override;
};

template <class CharT>
class TBaseCharacterTreeRegisterT : public TCharNodeRecordAllocaterT<CharT> {
  VESK_CLASS_NAMED(TBaseCharacterTreeRegisterT, TCharNodeRecordAllocaterT<CharT>,
                   TCharacterTreeTraits<CharT>::BaseRegisterName)
  using TScriptNameOwner = TBaseCharacterTreeRegisterT;
  static constexpr const char16_t* ScriptNameOf() noexcept { return TCharacterTreeTraits<CharT>::BaseRegisterName; }
  using Traits = TCharacterTreeTraits<CharT>;
  using StringT = typename Traits::StringT;
  using ViewT = typename Traits::ViewT;
  using PNode = TCharNodeRecordT<CharT>*;

  explicit TBaseCharacterTreeRegisterT(bool CaseSensitive)
      : TCharNodeRecordAllocaterT<CharT>(0x10000, alNativeSize, plGlobal), FCaseInSensitive(!CaseSensitive) {}

  // Inserts the key and stores Item and Obj on its end node. Raises "Duplicate key" for a key already
  // present and refuses an empty key.
  virtual void Add(const StringT& Key, int64_t Item, TObject* Obj);
  // Both values of a registered key; an empty key is never found.
  bool GetItem(ViewT Key, int64_t& Item, TObject*& Obj) const;
  // The same, raising "Key "%s" could not be found" for an unknown key.
  int64_t GetIDsByKey(ViewT Key) const;
  TObject* GetObjectsByKey(ViewT Key) const;

  // The first-level node of a character (folded when case-insensitive), or null.
  PNode Find(CharT Chr) const noexcept { return FindInLevel(FRoot, Chr); }
  // The node of a character in the level after Node, or null. Node must be a node of this register.
  PNode Find(CharT Chr, PNode Node) const;

  // Incremental search: SearchStart, then SearchAdvance per character (False, state unchanged, when
  // the character does not continue any key); SearchObject reports the object where a key ends.
  void SearchStart() noexcept {
    FSearchNode = nullptr;
    FSearchRoot = FRoot;
  }
  bool SearchAdvance(CharT Chr) noexcept;
  bool SearchObject(TObject*& Obj) const noexcept;

  // Balances every level.
  virtual void Optimize();

 protected:
  CharT Fold(CharT c) const noexcept { return FCaseInSensitive && c >= 'a' && c <= 'z' ? CharT(c - 32) : c; }
  PNode FindInLevel(PNode level, CharT Chr) const noexcept;
  // The end node of a registered key, or null.
  PNode FindKey(ViewT Key) const noexcept;
  // Walks and extends the tree for Key and marks its end node; raises for an empty or duplicate key.
  PNode InsertKey(ViewT Key);
  // Nodes come back from scripts, which may keep one past the life of its register or hand it to
  // another register: only this register's own nodes are read.
  void CheckNode(PNode Node) const;

  PNode FRoot = nullptr;
  PNode FSearchRoot = nullptr;
  PNode FSearchNode = nullptr;
  bool FCaseInSensitive;
};

template <class CharT>
class TCharacterTreeRegisterT : public TBaseCharacterTreeRegisterT<CharT> {
  VESK_CLASS_NAMED(TCharacterTreeRegisterT, TBaseCharacterTreeRegisterT<CharT>,
                   TCharacterTreeTraits<CharT>::ObjectRegisterName)
  using TScriptNameOwner = TCharacterTreeRegisterT;
  static constexpr const char16_t* ScriptNameOf() noexcept { return TCharacterTreeTraits<CharT>::ObjectRegisterName; }
  using Base = TBaseCharacterTreeRegisterT<CharT>;
  using typename Base::PNode;
  using typename Base::StringT;
  using typename Base::ViewT;
  using Base::Base;
  using Base::Add;
  using Base::GetItem;

  // Stores the object with item number -1.
  void Add(const StringT& Key, TObject* Item) { this->Add(Key, -1, Item); }
  bool GetItem(ViewT Key, TObject*& Item) const;
  // The node's object when a key ends there.
  bool GetNodeItem(PNode Node, TObject*& Item) const;
  // The object at the search node when a key ends there.
  bool SearchItem(TObject*& Item) const noexcept { return this->SearchObject(Item); }
};

template <class CharT>
class TCharacterTreeInt64RegisterT : public TBaseCharacterTreeRegisterT<CharT> {
  VESK_CLASS_NAMED(TCharacterTreeInt64RegisterT, TBaseCharacterTreeRegisterT<CharT>,
                   TCharacterTreeTraits<CharT>::Int64RegisterName)
  using TScriptNameOwner = TCharacterTreeInt64RegisterT;
  static constexpr const char16_t* ScriptNameOf() noexcept { return TCharacterTreeTraits<CharT>::Int64RegisterName; }
  using Base = TBaseCharacterTreeRegisterT<CharT>;
  using typename Base::PNode;
  using typename Base::ViewT;
  using Base::Base;
  using Base::GetItem;

  bool GetItem(ViewT Key, int64_t& Item) const;
  bool GetNodeItem(PNode Node, int64_t& Item) const;
  bool SearchItem(int64_t& Item) const noexcept;
};

template <class CharT>
class TMappingRegisterT : public TBaseCharacterTreeRegisterT<CharT> {
  VESK_CLASS_NAMED(TMappingRegisterT, TBaseCharacterTreeRegisterT<CharT>,
                   TCharacterTreeTraits<CharT>::MappingRegisterName)
  using TScriptNameOwner = TMappingRegisterT;
  static constexpr const char16_t* ScriptNameOf() noexcept { return TCharacterTreeTraits<CharT>::MappingRegisterName; }
  using Base = TBaseCharacterTreeRegisterT<CharT>;
  using typename Base::PNode;
  using typename Base::StringT;
  using typename Base::ViewT;
  using PMappingArray = PNode*;

  // The highest item number a mapping accepts: the item table holds one entry per number up to the
  // highest registered, so numbers are kept to what a table can reasonably hold.
  static constexpr int64_t MaxMappingItem = 0xFFFFFF;

  TMappingRegisterT(bool CaseSensitive, bool OwnsObjects) : Base(CaseSensitive), FOwnsObjects(OwnsObjects) {}
  ~TMappingRegisterT() override;

  // Item numbers are 0 .. MaxMappingItem. Raises "Mapping was already registered" for a used item
  // number and "Duplicate key" for a key already present.
  void Add(const StringT& Key, int64_t Item, TObject* Obj) override;
  // A further key for a registered item ("Mapping was not registered" otherwise), with its object;
  // GetKey keeps returning the key given to Add.
  void AddAlias(const StringT& Key, int64_t Item);

  using Base::GetItem;
  bool GetItem(ViewT Key, int64_t& Item) const;
  bool SearchItem(int64_t& Item) const noexcept;

  // False (Key empty, Obj null) for an unregistered item.
  bool GetKey(int64_t Item, StringT& Key) const;
  bool GetObject(int64_t Item, TObject*& Obj) const;
  // The same, raising "Mapping was not registered".
  StringT GetKeys(int64_t Item) const;
  TObject* GetObjects(int64_t Item) const;

  // Reads a set of keys separated by Seperator (and, with AllowWhiteSpace, white space) into the bits
  // of their item numbers (0 .. 63). False, with Flags untouched, for a malformed set.
  bool GetFlags(ViewT KeySet, uint64_t& Flags, CharT Seperator, bool AllowWhiteSpace) const;
  // The keys of the set bits, lowest first, joined by Seperator (and a blank with AllowWhiteSpace).
  StringT FlagsToString(uint64_t Flags, CharT Seperator, bool AllowWhiteSpace) const;

  // Balances the tree and shrinks the item table to the highest item.
  void Optimize() override;
  // The highest item number registered; -1 while the register is empty.
  int64_t HighItem() const noexcept { return FHighItem; }

 protected:
  PNode NodeOfItem(int64_t Item) const noexcept {
    return Item < 0 || Item > FHighItem ? nullptr : FMappingArray[Item];
  }

  bool FOwnsObjects;
  PMappingArray FMappingArray = nullptr;
  uint32_t FCapacity = 0;
  int64_t FHighItem = -1;
};

// The wide registers.
using TCharNodeRecord = TCharNodeRecordT<char16_t>;
using PWideCharNodeRecord = TCharNodeRecord*;
using TCharNodeLinkRecord = TCharNodeLinkRecordT<char16_t>;
using PCharNodeLinkRecord = TCharNodeLinkRecord*;
using TCharNodeRecordAllocater = TCharNodeRecordAllocaterT<char16_t>;
using TCharNodeLinkRecordAllocater = TCharNodeLinkRecordAllocaterT<char16_t>;
using TBaseCharacterTreeRegister = TBaseCharacterTreeRegisterT<char16_t>;
using TCharacterTreeRegister = TCharacterTreeRegisterT<char16_t>;
using TCharacterTreeInt64Register = TCharacterTreeInt64RegisterT<char16_t>;
using TMappingRegister = TMappingRegisterT<char16_t>;

static_assert(sizeof(TCharNodeRecord) == 64);
static_assert(sizeof(TCharNodeLinkRecord) == 16);

extern template class TCharNodeRecordAllocaterT<char16_t>;
extern template class TCharNodeLinkRecordAllocaterT<char16_t>;
extern template class TBaseCharacterTreeRegisterT<char16_t>;
extern template class TCharacterTreeRegisterT<char16_t>;
extern template class TCharacterTreeInt64RegisterT<char16_t>;
extern template class TMappingRegisterT<char16_t>;

}  // namespace Vesk
