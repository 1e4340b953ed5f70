// The read-only script properties of tasks, files, directories and file selections: one wrapper per
// member, registered once at start-up on the global identifier register under the member's name.
#pragma once

#include "Platform/Core/Strings.h"

namespace Vesk {

class TIdentifierRegister;
class TStructuredTypeIdentifierRegistration;

namespace Tarnic {
// The script names of the properties, in registration order.
struct TRegInfo {
  static constexpr int Count = 27;
  UnicodeString RecNames[Count];
};
}  // namespace Tarnic

void InitGeneratedRegNames(Tarnic::TRegInfo& RegInfo);
void RegisterGeneratedObjectFunctions(
    TIdentifierRegister& IdentifierRegister,
    TStructuredTypeIdentifierRegistration& StructuredTypeIdentifierRegistration,
    const Tarnic::TRegInfo& RegInfo);

}  // namespace Vesk
