/*
 * Implements the registry statements. An open-key item opens its key, runs its nested items while
 * the key is held, and then closes it; the value items read and write through the enclosing
 * open-key item's SubKey. RegistryValueData turns a boxed script value into the bytes for a
 * registry data type, and SetValue passes them to the wide or the 8-bit write call. GetValue
 * learns the stored type when none is fixed and converts text or DWORD data into its result
 * variable. A missing value on read clears the variable; other failures raise OS or conversion
 * errors.
 */
#include "Tarnic/ProcessItems/uclsRegistryProcessItems.h"

#include <cstring>

#include "Platform/Core/WinErrorCodes.h"
#include "Tarnic/ucstTarnicMessages.h"
#include "Utils/uclsRegistryStore.h"

namespace Vesk {

using namespace TarnicMessages;

namespace {

// A first buffer of 512 characters: most texts fit, longer ones cost one more query.
constexpr uint32_t cFirstTextBuffer = 1024;

// Raised whenever the value's type and the registry data type do not match, on read and on write.
[[noreturn]] void RaiseConvertError(const TObject* Item) {
  throw EXmlProcessItem(SRegistryErrorConverting, {Item->ClassName()});
}

void StoreInt32(PPResultCache Variable, int32_t Value) noexcept {
  // A null Variable means no return variable was asked for, so nothing is stored.
  if (!Variable) return;
  TResultCache& C = **Variable;
  ClearResultCache(C);
  C.RecValue.VInt32 = Value;
  C.RecValue.VType = bxInt32;
  C.RecValueStatus = sOk;
}

// Appends Count elements as raw bytes in memory order, so Count 3 of char16_t adds 6 bytes.
template <class T>
void AppendBytes(std::vector<uint8_t>& Data, const T* Bytes, std::size_t Count) {
  const auto* P = reinterpret_cast<const uint8_t*>(Bytes);
  Data.insert(Data.end(), P, P + Count * sizeof(T));
}

template <class T>
void AppendValue(std::vector<uint8_t>& Data, T Value) {
  AppendBytes(Data, &Value, 1);
}

// Clears the boxed value on every exit path, including raised errors.
struct TBox {
  TBoxedValue V;
  ~TBox() { ClearBoxedValue(V); }
};

}  // namespace

// ---- keys ---------------------------------------------------------------------------------------------

TAbstractOpenKeyProcessItem::TAbstractOpenKeyProcessItem(IProcessFlowControl* ProcessFlowControl,
                                                         uint32_t ADesiredSecurity,
                                                         PPResultCache AReturnIdentifier,
                                                         TOnErrorKind AOnErrorKind)
    : FDesiredSecurity(ADesiredSecurity),
      FInnerProcessItems(New<TOwnedProcessItemList>(ProcessFlowControl)),
      FOnErrorKind(AOnErrorKind),
      FReturnIdentifier(AReturnIdentifier) {}

void TAbstractOpenKeyProcessItem::InternalExecute() {
  uint64_t Key = 0;
  // A nonzero code means the open failed. With oeRaiseException it raises; otherwise the code goes
  // to the return variable and the nested items are skipped.
  if (const uint32_t Code = OpenKey(Key)) {
    if (FOnErrorKind == oeRaiseException) RaiseOSError(Code);
    StoreInt32(FReturnIdentifier, static_cast<int32_t>(Code));
    return;
  }
  // 0 in the return variable reports success.
  StoreInt32(FReturnIdentifier, 0);
  // SubKey() is what the nested open and value items read, so it must be set before the content
  // runs.
  FSubKey = Key;
  // The guard closes the key and resets SubKey to 0 even when a nested item raises, so a later
  // statement never sees a closed handle.
  struct TCloseOnExit {
    uint64_t& SubKey;
    ~TCloseOnExit() {
      RegCloseKeyOS(SubKey);
      SubKey = 0;
    }
  } Close{FSubKey};
  FInnerProcessItems->ExecuteItems();
}

uint32_t TOpenRootKeyProcessItem::OpenKey(uint64_t& Key) {
  return RegOpenKeyExOS(FKey, nullptr, FDesiredSecurity, Key);
}

uint32_t TOpenKeyProcessItem::OpenKey(uint64_t& Key) {
  UnicodeString Name;
  // The name is read first, so a name failure is raised before the check for an enclosing key. A
  // parent's SubKey is 0 whenever this item runs outside the parent's content.
  AcquireValue(this, SSubKeyName, *FSubKeyNameExpressionProvider, Name);
  if (!FKeyProcessItem || !FKeyProcessItem->SubKey())
    throw EXmlProcessItem(UnicodeString(SOpenKeyWithoutKeyContext));
  return RegOpenKeyExOS(FKeyProcessItem->SubKey(), &Name, FDesiredSecurity, Key);
}

// ---- values -------------------------------------------------------------------------------------------

bool RegistryValueData(const TBoxedValue& Value, uint32_t DataType, std::vector<uint8_t>& Data, bool& Ansi) {
  Data.clear();
  Ansi = false;
  // REG_SZ, REG_EXPAND_SZ, REG_BINARY and REG_DWORD are handled; any other type raises at the end
  // of this switch.
  switch (DataType) {
    case REG_SZ:
    case REG_EXPAND_SZ:
      switch (Value.VType) {
        case bxWideChar: AppendValue(Data, Value.VWideChar); break;
        // UTF-16 text: "ab" gives 4 bytes plus a 2-byte terminator, 6 in all.
        case bxUnicodeString: {
          const std::u16string_view Text = Value.VUnicodeString.View();
          AppendBytes(Data, Text.data(), Text.size());
          break;
        }
        case bxBoolean:
        case bxInt32:
        case bxInt64:
        case bxCurrency:
        case bxExtended:
        case bxAnsiChar:
        case bxAnsiString: {
          AnsiString Text;
          // Numbers, booleans and 8-bit values are converted to 8-bit text and written through the
          // 8-bit call; a failed conversion returns false.
          if (BoxedValueToAnsiString(Value, Text, 0x3FF) != sOk) return false;
          Ansi = true;
          AppendBytes(Data, Text.view().data(), Text.view().size());
          // A single zero byte terminates 8-bit text: "ab" gives 'a', 'b', 0. Empty text stays at
          // zero bytes.
          if (!Data.empty()) Data.push_back(0);
          return true;
        }
        default: return false;
      }
      // The empty text is written without its terminator.
      if (!Data.empty()) AppendValue(Data, char16_t(0));
      return true;
    // Binary data is the value's own bytes with no terminator and no conversion: an Int32 gives 4
    // bytes, "ab" as UTF-16 gives 4.
    case REG_BINARY:
      switch (Value.VType) {
        case bxBoolean: AppendValue(Data, static_cast<uint8_t>(Value.VBoolean)); return true;
        case bxInt32: AppendValue(Data, Value.VInt32); return true;
        case bxInt64: AppendValue(Data, Value.VInt64); return true;
        case bxCurrency: AppendValue(Data, Value.VCurrency); return true;
        case bxExtended: AppendValue(Data, Value.VExtended); return true;
        case bxAnsiChar: AppendValue(Data, Value.VAnsiChar); return true;
        case bxWideChar: AppendValue(Data, Value.VWideChar); return true;
        case bxAnsiString: {
          const auto Text = Value.VAnsiString.View();
          AppendBytes(Data, Text.data(), Text.size());
          return true;
        }
        case bxUnicodeString: {
          const std::u16string_view Text = Value.VUnicodeString.View();
          AppendBytes(Data, Text.data(), Text.size());
          return true;
        }
        default: return false;
      }
    // Only integers within 0..0xFFFFFFFF are accepted; negative or larger values return false
    // instead of wrapping.
    case REG_DWORD: {
      uint32_t D = 0;
      switch (Value.VType) {
        case bxUInt32: D = Value.VUInt32; break;
        case bxUInt64:
          if (Value.VUInt64 > 0xFFFFFFFFu) return false;
          D = static_cast<uint32_t>(Value.VUInt64);
          break;
        case bxInt32:
          if (Value.VInt32 < 0) return false;
          D = static_cast<uint32_t>(Value.VInt32);
          break;
        case bxInt64:
          if (Value.VInt64 < 0 || Value.VInt64 > 0xFFFFFFFFll) return false;
          D = static_cast<uint32_t>(Value.VInt64);
          break;
        default: return false;
      }
      // Least significant byte first: 0x01020304 is written as 04 03 02 01.
      for (int Shift = 0; Shift < 32; Shift += 8) Data.push_back(static_cast<uint8_t>(D >> Shift));
      return true;
    }
    default: throw EXmlProcessItem(UnicodeString(SUnsupportedDatatype));
  }
}

void TRegistrySetValueProcessItem::InternalExecute() {
  UnicodeString Name;
  AcquireValue(this, SValueName, *FValueNameProvider, Name);
  TBox Box;
  const TProviderResult R = FValueValueProvider->GetValue(Box.V);
  // When the provider reports no value, the type is reset so that the box counts as empty when
  // TBox clears it on exit.
  if (!HasValue(R)) Box.V.VType = {};
  if (R != sOk) RaiseAcquireError(this, SValue);
  std::vector<uint8_t> Data;
  bool Ansi = false;
  // A failed conversion raises before anything is written.
  if (!RegistryValueData(Box.V, FDataType, Data, Ansi)) RaiseConvertError(this);
  const uint32_t Size = static_cast<uint32_t>(Data.size());
  // The Ansi flag from RegistryValueData picks the call; on the 8-bit path the name is converted
  // to 8-bit as well.
  const uint32_t Code = Ansi
                            ? RegSetValueExAOS(FKeyProcessItem->SubKey(), UnicodeToAnsi(Name.view()),
                                               FDataType, Data.data(), Size)
                            : RegSetValueExWOS(FKeyProcessItem->SubKey(), Name, FDataType, Data.data(), Size);
  if (Code) RaiseOSError(Code);
}

void TRegistryGetValueProcessItem::InternalExecute() {
  UnicodeString Name;
  AcquireValue(this, SValueName, *FValueNameProvider, Name);
  const uint64_t Key = FKeyProcessItem->SubKey();
  TResultCache& Target = **FValue;
  uint32_t T = FDataType, Stored = 0, Size = 0;
  // REG_NONE as the item's type means "whatever is stored": a query without a buffer learns the
  // stored type, and the read continues as that type.
  if (T == REG_NONE) {
    const uint32_t Code = RegQueryValueExOS(Key, Name, Stored, nullptr, Size);
    // A missing value clears the variable instead of raising, here and on each later query.
    if (Code == WinError::ERROR_FILE_NOT_FOUND) return ClearResultCache(Target);
    if (Code) RaiseOSError(Code);
    // A value stored as REG_NONE has no type to read it as, so it is a conversion error.
    if (Stored == REG_NONE) RaiseConvertError(this);
    T = Stored;
  }
  if (T == REG_SZ || T == REG_EXPAND_SZ) {
    // The read starts with cFirstTextBuffer bytes. On ERROR_MORE_DATA, Size holds the count needed
    // and the query repeats with a larger buffer: a need of 3000 bytes gives 3001.
    std::vector<uint8_t> Buffer(cFirstTextBuffer);
    for (;;) {
      Size = static_cast<uint32_t>(Buffer.size());
      const uint32_t Code = RegQueryValueExOS(Key, Name, Stored, Buffer.data(), Size);
      if (Code == WinError::ERROR_MORE_DATA) {
        // A byte more than asked, so that an odd count still holds its last character.
        Buffer.assign(Size + 1ull, 0);
        continue;
      }
      if (Code == WinError::ERROR_FILE_NOT_FOUND) return ClearResultCache(Target);
      if (Code) RaiseOSError(Code);
      break;
    }
    // With a fixed text type, a value stored as REG_NONE reads as no value and clears the
    // variable; any other non-text type is a conversion error.
    if (Stored == REG_NONE) return ClearResultCache(Target);
    if (Stored != REG_SZ && Stored != REG_EXPAND_SZ) RaiseConvertError(this);
    // Size is in bytes, and halving drops an odd last byte: 7 bytes give 3 characters.
    std::u16string Text(Size / 2, u'\0');
    std::memcpy(Text.data(), Buffer.data(), Text.size() * 2);
    // Removes one trailing terminator if the stored text has one.
    if (!Text.empty() && Text.back() == 0) Text.pop_back();
    ClearResultCache(Target);
    Target.RecValue.SetUnicodeString(UnicodeString(std::u16string_view(Text)));
    Target.RecValueStatus = sOk;
    return;
  }
  if (T == REG_DWORD) {
    uint8_t Bytes[4] = {};
    Size = sizeof Bytes;
    // The buffer holds exactly 4 bytes, so a larger stored value fails the query and raises.
    const uint32_t Code = RegQueryValueExOS(Key, Name, Stored, Bytes, Size);
    if (Code == WinError::ERROR_FILE_NOT_FOUND) return ClearResultCache(Target);
    if (Code) RaiseOSError(Code);
    // Fewer than 4 bytes, or another stored type, is a conversion error.
    if (Stored != REG_DWORD || Size != 4) RaiseConvertError(this);
    ClearResultCache(Target);
    // Assembled least significant byte first. The top byte is widened to uint32_t before the
    // 24-bit shift, so the shift is not done in a signed int.
    Target.RecValue.VUInt32 =
        Bytes[0] | Bytes[1] << 8 | Bytes[2] << 16 | static_cast<uint32_t>(Bytes[3]) << 24;
    Target.RecValue.VType = bxUInt32;
    Target.RecValueStatus = sOk;
    return;
  }
  // REG_BINARY and every other type, whether fixed or stored, end here.
  throw EXmlProcessItem(UnicodeString(SUnsupportedDatatype));
}

}  // namespace Vesk
