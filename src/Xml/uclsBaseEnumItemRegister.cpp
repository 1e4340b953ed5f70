/*
 * Builds a name-to-ordinal register from an enumeration's type information: each value name, less
 * DiscardPrefix where it starts with it, is added with its ordinal. The register is optimized
 * once, after all names are in. Storing an ordinal into a variable is left to subclasses.
 */
#include "Xml/uclsBaseEnumItemRegister.h"

#include "Xml/ucstXmlMessages.h"

namespace Vesk {

TBaseEnumItemRegister::TBaseEnumItemRegister(PTypeInfo TypeInfo, const UnicodeString& DiscardPrefix,
                                             bool CaseSensitive)
    : TCharacterTreeInt64Register(CaseSensitive) {
  if (TypeInfo == nullptr || TypeInfo->Kind != tkEnumeration)
    throw EBaseEnumItemRegister(SEnumerationTypeExpected);
  const std::u16string_view prefix = DiscardPrefix.view();
  // MinValue to MaxValue inclusive, so every value of the type gets one entry; with prefix "ek",
  // "ekRead" is added as "Read".
  for (int64_t v = TypeInfo->MinValue; v <= TypeInfo->MaxValue; ++v) {
    UnicodeString name = TypeInfo->GetEnumName(v);
    // A name that is nothing but the prefix keeps it: an empty name could not be written.
    if (!prefix.empty() && name.Length() > int32_t(prefix.size()) && name.view().starts_with(prefix))
      name = name.SubStr(prefix.size());
    Add(name, v, nullptr);
  }
  // Called once, after the last Add, so that no name is added after it.
  Optimize();
}

// The base class cannot know the variable's type, so both storing methods raise until a subclass
// overrides them.
void TBaseEnumItemRegister::AddToSet(void*, int64_t) { throw EBaseEnumItemRegister(SAddToSetNotImplemented); }

void TBaseEnumItemRegister::CopyToEnum(void*, int64_t) {
  throw EBaseEnumItemRegister(SCopyToEnumNotImplemented);
}

}  // namespace Vesk
