// Name records of the code units. Every name a script uses without declaring it is registered once at
// start-up; a code unit keeps the script names of its name-taking registrations (functions, procedures,
// members) in a constant table of literals, in registration order, apart from the code that registers
// them. The unit's name-fill routine points a TRegInfo at that table; its registration routine reads one
// name per registration call through a TRegNameReader, which refuses to run past the table and checks
// at the end that every name was read, so that table and registration code cannot drift apart.
// Registrations whose names are no member names (enumeration constants, constant tables) use no record.
#pragma once

#include <span>

#include "CodeUnits/ucstCodeUnitsMessages.h"
#include "Platform/Core/Exceptions.h"

namespace Vesk {

VESK_EXCEPTION(ECodeUnitRegistration, Exception)

// A unit's name record: a view of its constant name table (empty until the name-fill routine ran).
struct TRegInfo {
  std::span<const UnicodeString> RecNames;
};

// The second name record of a unit whose registration routine reads two (the same kind of view).
struct TRegInfoEx : TRegInfo {};

// Reads a name record in order, once.
class TRegNameReader {
 public:
  TRegNameReader(const TRegInfo& Info, const char16_t* UnitName) noexcept
      : FNames(Info.RecNames), FUnitName(UnitName) {}
  // The name of the next registration call.
  const UnicodeString& Next() {
    if (FNext == FNames.size())
      throw ECodeUnitRegistration(CodeUnits::SNameRecordExhausted,
                                  {FUnitName, static_cast<int32_t>(FNames.size())});
    return FNames[FNext++];
  }
  // Every name must have fed one registration.
  void Done() const {
    if (FNext != FNames.size())
      throw ECodeUnitRegistration(
          CodeUnits::SNameRecordNotConsumed,
          {FUnitName, static_cast<int32_t>(FNames.size()), static_cast<int32_t>(FNext)});
  }

 private:
  std::span<const UnicodeString> FNames;
  const char16_t* FUnitName;
  std::size_t FNext = 0;
};

}  // namespace Vesk
