// The 8-bit twins of the character tree registers: AnsiString keys, AnsiChar characters and
// separators; every algorithm, message and exception is that of the wide registers
// (uclsCharacterTreeRegister.h), from the same templates.
#pragma once

#include "Utils/uclsCharacterTreeRegister.h"

namespace Vesk {

using TAnsiCharNodeRecord = TCharNodeRecordT<char>;
using PAnsiCharNodeRecord = TAnsiCharNodeRecord*;
using TAnsiCharNodeRecordAllocater = TCharNodeRecordAllocaterT<char>;
using TBaseAnsiCharacterTreeRegister = TBaseCharacterTreeRegisterT<char>;
using TAnsiCharacterTreeRegister = TCharacterTreeRegisterT<char>;
using TAnsiCharacterTreeInt64Register = TCharacterTreeInt64RegisterT<char>;
using TAnsiMappingRegister = TMappingRegisterT<char>;

// The 8-bit unit names its node record and link pool as the wide one does.
namespace AnsiCharacterTree {
using TCharNodeRecord = TCharNodeRecordT<char>;
using TCharNodeLinkRecord = TCharNodeLinkRecordT<char>;
using TCharNodeLinkRecordAllocater = TCharNodeLinkRecordAllocaterT<char>;
}  // namespace AnsiCharacterTree

static_assert(sizeof(TCharNodeRecordT<char>) == 64);

extern template class TCharNodeRecordAllocaterT<char>;
extern template class TCharNodeLinkRecordAllocaterT<char>;
extern template class TBaseCharacterTreeRegisterT<char>;
extern template class TCharacterTreeRegisterT<char>;
extern template class TCharacterTreeInt64RegisterT<char>;
extern template class TMappingRegisterT<char>;

}  // namespace Vesk
