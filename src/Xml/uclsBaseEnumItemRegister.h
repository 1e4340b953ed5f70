// Registers of the value names of one enumeration type, for attributes that take an enumeration value
// or a blank-separated set of them.
//
// TBaseEnumItemRegister maps each value name (less a common prefix) to its ordinal, case-sensitively.
// How an ordinal is stored depends on the variable's type, which only a subclass knows: it overrides
// CopyToEnum or AddToSet. TEnumItemRegister<E> does both for an enumeration E and TSet<E>.
#pragma once

#include <cstdint>

#include "Platform/Core/Sets.h"
#include "Platform/Core/TypInfo.h"
#include "Utils/uclsCharacterTreeRegister.h"
#include "Xml/uclsXmlExceptions.h"

namespace Vesk {

class TBaseEnumItemRegister : public TCharacterTreeInt64Register {
  VESK_CLASS(TBaseEnumItemRegister, TCharacterTreeInt64Register)
  // Raises EBaseEnumItemRegister when TypeInfo is no enumeration. A name that starts with
  // DiscardPrefix is registered without it; others under their full name. A register that is not
  // CaseSensitive folds the ASCII letters of the names it searches.
  TBaseEnumItemRegister(PTypeInfo TypeInfo, const UnicodeString& DiscardPrefix, bool CaseSensitive = true);

  // SetValue / EnumVar point to the caller's variable, whose type the subclass knows.
  virtual void AddToSet(void* SetValue, int64_t OrdValue);
  virtual void CopyToEnum(void* EnumVar, int64_t OrdValue);
};

template <class E>
class TEnumItemRegister : public TBaseEnumItemRegister {
 public:
  explicit TEnumItemRegister(const UnicodeString& DiscardPrefix, bool CaseSensitive = true)
      : TBaseEnumItemRegister(TypeInfo<E>(), DiscardPrefix, CaseSensitive) {}
  void AddToSet(void* SetValue, int64_t OrdValue) override {
    static_cast<TSet<E>*>(SetValue)->Include(static_cast<E>(OrdValue));
  }
  void CopyToEnum(void* EnumVar, int64_t OrdValue) override {
    *static_cast<E*>(EnumVar) = static_cast<E>(OrdValue);
  }
};

}  // namespace Vesk
