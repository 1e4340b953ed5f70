// Text extracters: match a text against a mask and hand out, as text variables, the characters that
// chosen mask positions consumed. A variable's text is the concatenation, in input order, of what its
// positions consumed along the preferred path (literals before sets before stars and question marks,
// earlier mask positions first: a star takes as little as it can).
//
// One template over the character type: TMaskTextExtracter (UTF-16) here, TAnsiMaskTextExtracter in
// uclsAnsiMaskTextExtracter.h. Masks compile with [aoGroups, aoRepeatingGroup] and the standard table.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "Masks/uclsMaskUtils.h"
#include "Platform/Classes/Bits.h"
#include "Platform/Core/Objects.h"
#include "Platform/Core/Strings.h"
#include "Utils/uclsRecordAllocationUtils.h"
#include "Utils/uclsStringUtils.h"

namespace Vesk {

struct TPathLinkRecord;
using PPathLinkRecord = TPathLinkRecord*;
// One reference on a path record, held for a text variable during one extraction.
struct TPathLinkRecord {
  PPathLinkRecord RecNext;
  PPathRecord RecPath;
};

template <class CharT>
struct TTextVariableRecordT {
  BasicRefString<CharT> RecString;  // the extracted text
  PPathLinkRecord RecPathLinkHead;  // the path records collected in one extraction, in input order
  int32_t RecPathLinkCount;
  TTextVariableRecordT* RecNext;
};

template <class CharT>
struct TTextVariableLinkRecordT {
  TTextVariableLinkRecordT* RecNext;
  TTextVariableRecordT<CharT>* RecTextVariable;
};

class TPathLinkRecordAllocater : public TRecordAllocater {
  VESK_CLASS(TPathLinkRecordAllocater, TRecordAllocater)
  explicit TPathLinkRecordAllocater(Masks::TPathRecordAllocater* Paths);
  PPathLinkRecord NewLink() { return static_cast<PPathLinkRecord>(New()); }
  // Drops every link's reference on its path record and releases the links.
  void ReleaseString(PPathLinkRecord Links);

 protected:
  void InitRecord(void* Data) override;

 private:
  Masks::TPathRecordAllocater* FPaths;
};

template <class CharT>
class TTextVariableLinkRecordAllocaterT : public TRecordAllocater {
  VESK_CLASS(TTextVariableLinkRecordAllocaterT, TRecordAllocater)
  TTextVariableLinkRecordAllocaterT();
  TTextVariableLinkRecordT<CharT>* NewLink() { return static_cast<TTextVariableLinkRecordT<CharT>*>(New()); }

 protected:
  void InitRecord(void* Data) override;
};

template <class CharT>
class TTextVariableRecordAllocaterT : public TRecordAllocater {
  VESK_CLASS(TTextVariableRecordAllocaterT, TRecordAllocater)
  // A finalised variable gives its links back to PathLinks, which outlives this pool.
  explicit TTextVariableRecordAllocaterT(TPathLinkRecordAllocater* PathLinks);
  TTextVariableRecordT<CharT>* NewVariable() { return static_cast<TTextVariableRecordT<CharT>*>(New()); }

 protected:
  void InitRecord(void* Data) override;

 private:
  // Releases the links left over, then the text.
  static void FinalizeVariable(void* PathLinks, void* Data, bool Clearing);
};

template <class CharT>
struct TMaskTextExtracterNames;
template <>
struct TMaskTextExtracterNames<char16_t> {
  static constexpr const char16_t* Name = u"TMaskTextExtracter";
};
template <>
struct TMaskTextExtracterNames<char> {
  static constexpr const char16_t* Name = u"TAnsiMaskTextExtracter";
};

template <class CharT>
class TMaskTextExtracterT : public TObject {
  VESK_CLASS_NAMED(TMaskTextExtracterT, TObject, TMaskTextExtracterNames<CharT>::Name)
  using StringT = BasicRefString<CharT>;
  using PTextVariableRecord = TTextVariableRecordT<CharT>*;
  using PTextVariableLinkRecord = TTextVariableLinkRecordT<CharT>*;

  TMaskTextExtracterT();
  TMaskTextExtracterT(const TMaskTextExtracterT&) = delete;
  TMaskTextExtracterT& operator=(const TMaskTextExtracterT&) = delete;
  ~TMaskTextExtracterT() override;

  const StringT& Mask() const noexcept { return FMask; }
  // Compiles the new mask (an empty one leaves no machine) and forgets the variables of the old one.
  void SetMask(const StringT& Value);

  // A variable fed by every mask position whose bit is set; bits at or beyond the mask's length feed
  // nothing. The record stays valid until the extracter is destroyed.
  PTextVariableRecord CreateTextVariable(const TBits& Mapping);

  // One extraction. On mrExactMatch, mrMatchBounded and mrMatchUnbounded every variable gets its text;
  // otherwise (and without a mask: mrNone) the variables keep the text of the last match.
  TMatchResult Process(IBasicCharacterIndexProvider<CharT>& CharacterProvider);

  PMaskState StartState() const noexcept { return FStartState; }
  TMaskAllocatersRecord& MaskAllocaters() noexcept { return FMaskAllocaters; }

 private:
  std::vector<PTextVariableRecord> FTextVariableArray;      // every variable ever made, in order
  std::vector<PTextVariableLinkRecord> FTransitionMapArray;  // per mask position: the variables it feeds
  PTextVariableRecord FTextVariableRecordHead = nullptr;     // the current mask's variables
  PTextVariableRecord FTextVariableRecordTail = nullptr;
  StringT FMask;
  std::unique_ptr<TPathLinkRecordAllocater> FPathLinkRecordAllocater;
  std::unique_ptr<TTextVariableLinkRecordAllocaterT<CharT>> FTextVariableLinkRecordAllocater;
  std::unique_ptr<TTextVariableRecordAllocaterT<CharT>> FTextVariableRecordAllocater;
  PMaskState FStartState = nullptr;
  TMaskAllocatersRecord FMaskAllocaters;
  std::basic_string<CharT> FBuffer;  // reused while texts are assembled
};

using TTextVariableRecord = TTextVariableRecordT<char16_t>;
using PTextVariableRecord = TTextVariableRecord*;
using TTextVariableLinkRecord = TTextVariableLinkRecordT<char16_t>;
using TTextVariableRecordAllocater = TTextVariableRecordAllocaterT<char16_t>;
using TTextVariableLinkRecordAllocater = TTextVariableLinkRecordAllocaterT<char16_t>;
using TMaskTextExtracter = TMaskTextExtracterT<char16_t>;

extern template class TTextVariableLinkRecordAllocaterT<char16_t>;
extern template class TTextVariableLinkRecordAllocaterT<char>;
extern template class TTextVariableRecordAllocaterT<char16_t>;
extern template class TTextVariableRecordAllocaterT<char>;
extern template class TMaskTextExtracterT<char16_t>;
extern template class TMaskTextExtracterT<char>;

}  // namespace Vesk
