// Two typed lists for scripts, TExtendedList (reals) and TInt64List (64-bit integers), over the generic
// list of the runtime classes, with their members and registration.
#pragma once

#include <cstdint>

#include "CodeUnits/uclsCodeUnitNames.h"
#include "Platform/Classes/GenericLists.h"

namespace Vesk {

class TIdentifierRegister;
class TStructuredTypeIdentifierRegistration;

class TExtendedList : public TGenericList<double> {
  VESK_CLASS(TExtendedList, TObject)
};
class TInt64List : public TGenericList<int64_t> {
  VESK_CLASS(TInt64List, TObject)
};

namespace ListWrappers {
inline constexpr int32_t cRegistrationCount = 30;
}

// Points Info at the 30 member names: the 15 of TExtendedList, then the same 15 of TInt64List.
void InitListRegNames(TRegInfo& Info);
// Registers the members of both lists with their names from Info.
void RegisterListWrappers(TIdentifierRegister& IdentifierRegister, TStructuredTypeIdentifierRegistration& STR,
                          const TRegInfo& Info);

}  // namespace Vesk
