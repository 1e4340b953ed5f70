// Shared inside the unit uclsSystemFunctionWrappers (its .cpp files), not part of its interface.
#pragma once

#include <vector>

#include "Utils/uclsVarRecUtils.h"

namespace Vesk {

class TIdentifierRegister;
class TStructuredTypeIdentifierRegistration;

namespace Detail {
// Boxed arguments of one call, released on every path out of it.
class TBoxList {
 public:
  explicit TBoxList(std::size_t Count) : FBoxes(Count) {}
  TBoxList(const TBoxList&) = delete;
  TBoxList& operator=(const TBoxList&) = delete;
  ~TBoxList() {
    for (TBoxedValue& B : FBoxes) ClearBoxedValue(B);
  }
  TBoxedValue& operator[](std::size_t I) noexcept { return FBoxes[I]; }

 private:
  std::vector<TBoxedValue> FBoxes;
};
}  // namespace Detail

namespace SystemFunctions {
// The status tests, "CatchFloatE" and the flag functions (registered after "EncodeDateTime").
void RegisterValueTests(TIdentifierRegister& Register, TStructuredTypeIdentifierRegistration& STR);
// The reference tests and the environment procedures (registered after the base-type properties).
void RegisterAssignedAndEnvironment(TIdentifierRegister& Register,
                                    TStructuredTypeIdentifierRegistration& STR);
}  // namespace SystemFunctions

}  // namespace Vesk
