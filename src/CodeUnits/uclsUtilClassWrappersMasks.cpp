// The members of the mask managers and their mask objects, UTF-16 and 8-bit.
//
// A mask object belongs to its manager: the script cannot free it, and one whose manager is gone is
// refused by the live-object check.

#include "CodeUnits/uclsUtilClassWrappersRows.h"
#include "Masks/uclsAnsiMaskManager.h"
#include "Masks/uclsMaskManager.h"

namespace Vesk::UtilClassWrappers {
// Named, so that the unit's files share one translation unit without their helpers meeting.
namespace MaskRows {
namespace {

using Bindings::Part;

template <class M>
TObject* MaskManagerCreate(TClassOf<M> C) {
  return Bindings::CreateInstanceOf(C.Class);
}

// The UTF-16 manager hands its objects out as boxed Objects, the 8-bit one as typed objects.
TBoxedValue NewObjectF(TMaskManager* Self, TExact<UnicodeString> Mask) {
  TMaskObject* O = Self->NewObject(Mask.Value);
  TObject::MarkOwnedByObject(O, true);
  TBoxedValue V;
  StoreInBox<bxObject>(V, static_cast<TObject*>(O));
  return V;
}
TAnsiMaskObject* AnsiNewObjectF(TAnsiMaskManager* Self, TExact<AnsiString> Mask) {
  return Self->NewObject(Mask.Value);
}
// Texts count only when they arrive exactly: an 8-bit one that would lose characters is refused.
template <class O>
bool MatchesF(O* Self, TExact<typename O::StringT> Value) {
  return Self->Matches(Value.Value);
}

template <class O>
auto MaskF(O* Self) {
  return Self->Mask();
}

// The six options of a manager, in the order of their ordinals.
template <class M>
struct TOptionRows {
  using R = TMembersOf<M>;
  static constexpr TClassMember Groups = R::template Property<u"Groups", &M::Groups, &M::SetGroups>();
  static constexpr TClassMember CaseSensitive =
      R::template Property<u"CaseSensitive", &M::CaseSensitive, &M::SetCaseSensitive>();
  static constexpr TClassMember MatchAllStart =
      R::template Property<u"MatchAllStart", &M::MatchAllStart, &M::SetMatchAllStart>();
  static constexpr TClassMember MatchAllEnd = R::template Property<u"MatchAllEnd", &M::MatchAllEnd, &M::SetMatchAllEnd>();
  static constexpr TClassMember RootGroupMatchAll =
      R::template Property<u"RootGroupMatchAll", &M::RootGroupMatchAll, &M::SetRootGroupMatchAll>();
  static constexpr TClassMember RepeatingGroup =
      R::template Property<u"RepeatingGroup", &M::RepeatingGroup, &M::SetRepeatingGroup>();
};

using MM = TMembersOf<TMaskManager>;
using MO = TOptionRows<TMaskManager>;
constinit const TClassMember cTMaskManagerMembers[] = {
    MM::Constructor<u"Create", &MaskManagerCreate<TMaskManager>>(),
    MO::Groups, MO::CaseSensitive, MO::MatchAllStart, MO::MatchAllEnd, MO::RootGroupMatchAll,
    MO::RepeatingGroup,
    MM::Function<u"NewObject", &NewObjectF, Arg<u"Mask", u"UnicodeString", bxUnicodeString>>()};
constinit const TClassMember cTMaskObjectMembers[] = {
    TMembersOf<TMaskObject>::Property<u"Mask", &MaskF<TMaskObject>>(),
    TMembersOf<TMaskObject>::Function<u"Matches", &MatchesF<TMaskObject>,
                                      Arg<u"Value", u"UnicodeString", bxUnicodeString>>()};

using AM = TMembersOf<TAnsiMaskManager>;
using AO = TOptionRows<TAnsiMaskManager>;
constinit const TClassMember cTAnsiMaskManagerMembers[] = {
    AM::Constructor<u"Create", &MaskManagerCreate<TAnsiMaskManager>>(),
    AO::Groups, AO::CaseSensitive, AO::MatchAllStart, AO::MatchAllEnd, AO::RootGroupMatchAll,
    AO::RepeatingGroup,
    AM::Function<Part<u"NewObject">, &AnsiNewObjectF, u"Mask">()};
constinit const TClassMember cTAnsiMaskObjectMembers[] = {
    TMembersOf<TAnsiMaskObject>::Property<u"Mask", &MaskF<TAnsiMaskObject>>(),
    TMembersOf<TAnsiMaskObject>::Function<u"Matches", &MatchesF<TAnsiMaskObject>, u"Value">()};

}  // namespace
}  // namespace MaskRows

TMembers TMaskManagerMembers() noexcept { return MaskRows::cTMaskManagerMembers; }
TMembers TMaskObjectMembers() noexcept { return MaskRows::cTMaskObjectMembers; }
TMembers TAnsiMaskManagerMembers() noexcept { return MaskRows::cTAnsiMaskManagerMembers; }
TMembers TAnsiMaskObjectMembers() noexcept { return MaskRows::cTAnsiMaskObjectMembers; }

}  // namespace Vesk::UtilClassWrappers
