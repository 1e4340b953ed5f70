// The text extracters of both twins; instantiated here for char16_t and char.
#include "Masks/uclsMaskTextExtracter.h"

#include <algorithm>
#include <cstring>

#include "Masks/uclsAnsiMaskTextExtracter.h"
#include "Masks/uclsMasks.h"

namespace Vesk {

// ---- pools ------------------------------------------------------------------------------------------------

TPathLinkRecordAllocater::TPathLinkRecordAllocater(Masks::TPathRecordAllocater* Paths)
    : TRecordAllocater(sizeof(TPathLinkRecord), cMaskPoolPageSize, alNativeSize, plGlobal), FPaths(Paths) {}

// A zeroed link has no successor and no path.
void TPathLinkRecordAllocater::InitRecord(void* Data) { std::memset(Data, 0, sizeof(TPathLinkRecord)); }

void TPathLinkRecordAllocater::ReleaseString(PPathLinkRecord Links) {
  while (Links != nullptr) {
    // The successor is read before Release, because a released record belongs to the pool again. A
    // null list does nothing.
    PPathLinkRecord next = Links->RecNext;
    FPaths->DropReference(Links->RecPath);
    Release(Links);
    Links = next;
  }
}

template <class CharT>
TTextVariableLinkRecordAllocaterT<CharT>::TTextVariableLinkRecordAllocaterT()
    : TRecordAllocater(sizeof(TTextVariableLinkRecordT<CharT>), cMaskPoolPageSize, alNativeSize, plGlobal) {}

template <class CharT>
void TTextVariableLinkRecordAllocaterT<CharT>::InitRecord(void* Data) {
  std::memset(Data, 0, sizeof(TTextVariableLinkRecordT<CharT>));
}

template <class CharT>
TTextVariableRecordAllocaterT<CharT>::TTextVariableRecordAllocaterT(TPathLinkRecordAllocater* PathLinks)
    : TRecordAllocater(sizeof(TTextVariableRecordT<CharT>), cMaskPoolPageSize, alNativeSize, plGlobal,
                       {&FinalizeVariable, PathLinks}) {}

template <class CharT>
void TTextVariableRecordAllocaterT<CharT>::InitRecord(void* Data) {
  // A zero-filled string is a valid empty one.
  std::memset(Data, 0, sizeof(TTextVariableRecordT<CharT>));
}

// Called by the pool with the PathLinks pointer given in the constructor as its context; the third
// argument is ignored.
template <class CharT>
void TTextVariableRecordAllocaterT<CharT>::FinalizeVariable(void* PathLinks, void* Data, bool) {
  auto v = static_cast<TTextVariableRecordT<CharT>*>(Data);
  // Links are left here only when an extraction stopped between collecting and assembling.
  static_cast<TPathLinkRecordAllocater*>(PathLinks)->ReleaseString(v->RecPathLinkHead);
  v->RecPathLinkHead = nullptr;
  v->RecPathLinkCount = 0;
  v->RecString.Clear();
}

// ---- the extracter ---------------------------------------------------------------------------------------

template <class CharT>
TMaskTextExtracterT<CharT>::TMaskTextExtracterT() {
  CreateMaskAllocaters(FMaskAllocaters);
  // The path link pool drops references into the path pool, so the mask pools must exist first.
  FPathLinkRecordAllocater = New<TPathLinkRecordAllocater>(FMaskAllocaters.RecPath.get());
  FTextVariableLinkRecordAllocater = New<TTextVariableLinkRecordAllocaterT<CharT>>();
  // The variable pool's finaliser releases links into the path link pool, so that pool is created
  // before it.
  FTextVariableRecordAllocater = New<TTextVariableRecordAllocaterT<CharT>>(FPathLinkRecordAllocater.get());
}

template <class CharT>
TMaskTextExtracterT<CharT>::~TMaskTextExtracterT() {
  // Variables first: their finaliser gives leftover links (and so path references) back.
  FTextVariableRecordAllocater.reset();
  FTextVariableLinkRecordAllocater.reset();
  // Path links go before FreeMaskAllocaters because releasing them drops references in the path
  // pool.
  FPathLinkRecordAllocater.reset();
  FreeMaskAllocaters(FMaskAllocaters);
}

template <class CharT>
void TMaskTextExtracterT<CharT>::SetMask(const StringT& Value) {
  // An unchanged mask keeps both the machine and the current variables.
  if (Value == FMask) return;
  FMask = Value;
  PMaskState old = FStartState;
  // The field is cleared before the release, so it never points at a released machine.
  FStartState = nullptr;
  ReleaseMask(old, FMaskAllocaters);
  // The old map goes back to its pool; the old variables stay valid (callers may hold them) but are
  // fed no more.
  for (PTextVariableLinkRecord& head : FTransitionMapArray)
    while (head != nullptr) {
      PTextVariableLinkRecord next = head->RecNext;
      FTextVariableLinkRecordAllocater->Release(head);
      head = next;
    }
  // Old variables leave the current list, so Process no longer touches them; FTextVariableArray
  // still holds them.
  FTextVariableRecordHead = FTextVariableRecordTail = nullptr;
  // One slot per mask character; for example, the mask a*b gives three slots, all empty.
  FTransitionMapArray.assign(static_cast<std::size_t>(FMask.Length()), nullptr);
  // An empty mask leaves no machine, so Process answers mrNone.
  if (!FMask.IsEmpty()) {
    PMaskState endState = nullptr;
    // The options are fixed here and do not come from any manager.
    FStartState = CompileMaskT<CharT>(FMask.view(), FMaskAllocaters, endState, {aoGroups, aoRepeatingGroup}, nullptr);
  }
}

template <class CharT>
auto TMaskTextExtracterT<CharT>::CreateTextVariable(const TBits& Mapping) -> PTextVariableRecord {
  // Reserving first means push_back cannot throw after a record has been taken from the pool.
  FTextVariableArray.reserve(FTextVariableArray.size() + 1);
  PTextVariableRecord v = FTextVariableRecordAllocater->NewVariable();
  FTextVariableArray.push_back(v);
  if (FTextVariableRecordTail != nullptr) FTextVariableRecordTail->RecNext = v;
  else FTextVariableRecordHead = v;
  FTextVariableRecordTail = v;
  // Bits beyond the mask are ignored: a 5-bit mapping over a 3-character mask looks at bits 0 to 2
  // only.
  const int32_t n = std::min<int32_t>(Mapping.Size(), static_cast<int32_t>(FTransitionMapArray.size()));
  for (int32_t i = 0; i < n; ++i)
    if (Mapping.Bits(i)) {
      PTextVariableLinkRecord link = FTextVariableLinkRecordAllocater->NewLink();
      link->RecTextVariable = v;
      // Prepended, so one position can feed several variables.
      link->RecNext = FTransitionMapArray[std::size_t(i)];
      FTransitionMapArray[std::size_t(i)] = link;
    }
  return v;
}

template <class CharT>
TMatchResult TMaskTextExtracterT<CharT>::Process(IBasicCharacterIndexProvider<CharT>& CharacterProvider) {
  for (PTextVariableRecord v = FTextVariableRecordHead; v != nullptr; v = v->RecNext) {
    FPathLinkRecordAllocater->ReleaseString(v->RecPathLinkHead);  // left over only by an exception
    v->RecPathLinkHead = nullptr;
    v->RecPathLinkCount = 0;
  }
  // Without a mask the variables keep their text.
  if (FStartState == nullptr) return mrNone;
  TCharacterStateVisitRecordAllocater& visits = *FMaskAllocaters.RecCharacterStateVisit;
  PCharacterStateVisit found = nullptr;
  const TMatchResult result = MatchMaskPathT<CharT>(FStartState, CharacterProvider, found, FMaskAllocaters);
  // No match, or a partial one, leaves every variable's previous text in place.
  if (result <= mrPartialMatch) {
    visits.ReleaseList(found);
    return result;
  }
  // The hold below drops one reference on the chosen path when the method leaves, including when
  // it leaves by an exception.
  PPathRecord path = SelectBestPath(found);
  visits.ReleaseList(found);
  struct TPathHold {
    Masks::TPathRecordAllocater& Paths;
    PPathRecord Path;
    ~TPathHold() { Paths.DropReference(Path); }
  } hold{*FMaskAllocaters.RecPath, path};

  // Backwards and in front: every variable's links end in input order.
  for (PPathRecord p = path; p != nullptr; p = p->RecLink) {
    const int32_t position = p->RecTransition->RecTransitionIndex;
    // Transitions that are not at a mask position in range feed no variable.
    if (position < 0 || std::size_t(position) >= FTransitionMapArray.size()) continue;
    for (PTextVariableLinkRecord l = FTransitionMapArray[std::size_t(position)]; l != nullptr; l = l->RecNext) {
      PTextVariableRecord v = l->RecTextVariable;
      PPathLinkRecord link = FPathLinkRecordAllocater->NewLink();
      link->RecPath = p;
      // Each link keeps its path record alive until the texts are assembled below.
      ++p->RecRefCount;
      // Walking backwards while prepending puts links in input order: visiting c, then b, then a
      // yields the list a, b, c.
      link->RecNext = v->RecPathLinkHead;
      v->RecPathLinkHead = link;
      ++v->RecPathLinkCount;
    }
  }
  for (PTextVariableRecord v = FTextVariableRecordHead; v != nullptr; v = v->RecNext) {
    FBuffer.clear();
    for (PPathLinkRecord l = v->RecPathLinkHead; l != nullptr; l = l->RecNext)
      FBuffer.push_back(static_cast<CharT>(l->RecPath->RecWideCharacter));
    // A variable that none of its positions fed gets an empty string.
    v->RecString = StringT(FBuffer.data(), FBuffer.size());
    PPathLinkRecord links = v->RecPathLinkHead;
    // The head is detached before the links are released, so the variable never points at freed
    // links.
    v->RecPathLinkHead = nullptr;
    v->RecPathLinkCount = 0;
    FPathLinkRecordAllocater->ReleaseString(links);
  }
  return result;
}

template class TTextVariableLinkRecordAllocaterT<char16_t>;
template class TTextVariableLinkRecordAllocaterT<char>;
template class TTextVariableRecordAllocaterT<char16_t>;
template class TTextVariableRecordAllocaterT<char>;
template class TMaskTextExtracterT<char16_t>;
template class TMaskTextExtracterT<char>;

}  // namespace Vesk
