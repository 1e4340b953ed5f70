// The type catalogue of the identifier register: registers the catalogue's types in a register,
// registers the standard type names once, and maps value types to their standard type.
#pragma once

#include <array>

#include "IdentReg/uclsTypeIdentifierRegistration.h"

namespace Vesk {

class TIdentifierRegister;

class TStructuredTypeIdentifierIdentifierRegisterRegistration : public TStructuredTypeIdentifierRegistration {
  VESK_CLASS(TStructuredTypeIdentifierIdentifierRegisterRegistration, TStructuredTypeIdentifierRegistration)
  TStructuredTypeIdentifierIdentifierRegisterRegistration() = default;

  // Binds the catalogue to the register that adopts it and registers the standard types there.
  void Bind(TIdentifierRegister* IdentifierRegister);
  // The standard type of a value type; null for bxArray, bxDataClass and values outside 1 .. 23.
  DT GetBaseTypeType(TBaseType BaseType) const noexcept override {
    return BaseType >= 1 && BaseType <= cBaseTypeCount ? FBaseTypeTypes[BaseType] : nullptr;
  }

 protected:
  DT RegisterClassType(DT& Field, TClass RegClass, const UnicodeString& RegIdentifier) override;
  DT RegisterInterfaceType(DT& Field, DT Parent, PInterfaceTypeInfo InterfaceTypeInfo,
                           const UnicodeString& RegIdentifier) override;
  DT RegisterSimpleType(DT& Field, PTypeInfo TypeInfo, const UnicodeString& RegIdentifier) override;
  DT RegisterQuantityType(DT& Field, PUnitString ConsistsOf, const UnicodeString& Identifier) override;
  DT RegisterDecimalQuantityType(DT& Field, PUnitString ConsistsOf, const UnicodeString& Identifier) override;
  DT RegisterPointerType(DT& Field, PTypeInfo PointerTypeInfo, const UnicodeString& Identifier) override;

 private:
  void RegisterStandardTypes();
  DT RegisterQuantity(DT& Field, PUnitString ConsistsOf, const UnicodeString& Identifier, TIdentifierRegKind Kind);

  TIdentifierRegister* FIdentifierRegister = nullptr;
  std::array<DT, cBaseTypeCount + 1> FBaseTypeTypes{};
};

}  // namespace Vesk
