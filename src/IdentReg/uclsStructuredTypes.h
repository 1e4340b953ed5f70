// The type catalogue: the standard script-visible types, registered once in the root register and
// cached here, and the table from value types to their standard type.
#pragma once

#include <array>

#include "IdentReg/uclsIdentifierRegistrationRecords.h"

namespace Vesk {

class TIdentifierRegister;

class TStructuredTypeIdentifierRegistration : public TObject {
  VESK_CLASS(TStructuredTypeIdentifierRegistration, TObject)

  // Binds the catalogue to the register that adopts it and registers the standard types there.
  void Bind(TIdentifierRegister* IdentifierRegister);
  // The standard type of a value type; null for bxArray, bxDataClass and values outside 1 .. 23.
  DT GetBaseTypeType(TBaseType BaseType) const noexcept {
    return BaseType >= 1 && BaseType <= cBaseTypeCount ? FBaseTypeTypes[BaseType] : nullptr;
  }
  // The standard type registered under Name (a catalogue field), or null.
  DT GetStandardType(const UnicodeString& Name) const noexcept;
  DT GetTObject() const noexcept { return FTObject; }
  DT GetIInterface() const noexcept { return FIInterface; }

 private:
  void RegisterStandardTypes();

  TIdentifierRegister* FIdentifierRegister = nullptr;
  std::array<DT, cBaseTypeCount + 1> FBaseTypeTypes{};
  struct TStandard {
    const char16_t* Name;
    DT Type;
  };
  std::vector<TStandard> FStandardTypes;
  DT FTObject = nullptr;
  DT FIInterface = nullptr;
};

}  // namespace Vesk
