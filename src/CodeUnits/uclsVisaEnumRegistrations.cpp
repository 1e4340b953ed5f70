/*
 * Registers the enumeration type TAccessMode and adds each name and value of cAccessModes as a
 * constant of that type, in table order.
 */
#include "CodeUnits/uclsVisaEnumRegistrations.h"

#include "IdentReg/uclsIdentifierRegister.h"

namespace Vesk {

namespace {

struct TAccessModeConstant {
  UnicodeString Name;
  int32_t Value;
};
constinit const TAccessModeConstant cAccessModes[] = {
    {u"NO_LOCK"_us, 0}, {u"EXCLUSIVE_LOCK"_us, 1}, {u"SHARED_LOCK"_us, 2}, {u"LOAD_CONFIG"_us, 4}};

}  // namespace

void RegisterVisaEnumerations(TIdentifierRegister& Register) {
  // Every constant attaches to this enumeration's base record.
  PRegistrationBaseRecord Type = &Register.GetEnumerationQualifier(nullptr, u"TAccessMode"_us)->RecBase;
  for (const TAccessModeConstant& C : cAccessModes) Register.AddConstant(C.Name, C.Value, Type);
}

}  // namespace Vesk
