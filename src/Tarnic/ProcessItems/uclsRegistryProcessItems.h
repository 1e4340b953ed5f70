// The registry statements: OpenRootKey and OpenSubKey hold a key open while their content runs, and
// SetValue and GetValue write and read values of the innermost one. Keys are opened, never created.
//
// Failures raise the operating-system error with the code the failing call returned (the thread's last
// error may belong to another call by then).
#pragma once

#include <cstdint>
#include <vector>

#include "Tarnic/ProcessItems/uclsCoreProcessItems.h"

namespace Vesk {

enum TOnErrorKind : uint8_t { oeSkip, oeRaiseException };

class TAbstractOpenKeyProcessItem : public TBaseProcessItem {
  VESK_CLASS(TAbstractOpenKeyProcessItem, TBaseProcessItem)
  TAbstractOpenKeyProcessItem(IProcessFlowControl* ProcessFlowControl, uint32_t ADesiredSecurity,
                              PPResultCache AReturnIdentifier, TOnErrorKind AOnErrorKind);
  IProcessItemList* InnerProcessItems() const noexcept { return FInnerProcessItems.Get(); }
  // The open key while the statement runs its content, 0 otherwise.
  uint64_t SubKey() const noexcept { return FSubKey; }

 protected:
  // Opens the key; a Windows code on failure.
  virtual uint32_t OpenKey(uint64_t& Key) = 0;
  void InternalExecute() override;

  uint32_t FDesiredSecurity;
  POwnedProcessItemList FInnerProcessItems;
  TOnErrorKind FOnErrorKind;
  PPResultCache FReturnIdentifier;  // null when not asked for
  uint64_t FSubKey = 0;
};

class TOpenRootKeyProcessItem : public TAbstractOpenKeyProcessItem {
  VESK_CLASS(TOpenRootKeyProcessItem, TAbstractOpenKeyProcessItem)
  TOpenRootKeyProcessItem(IProcessFlowControl* ProcessFlowControl, uint64_t AKey, uint32_t ADesiredSecurity,
                          PPResultCache AReturnIdentifier, TOnErrorKind AOnErrorKind)
      : TAbstractOpenKeyProcessItem(ProcessFlowControl, ADesiredSecurity, AReturnIdentifier, AOnErrorKind),
        FKey(AKey) {}

 protected:
  uint32_t OpenKey(uint64_t& Key) override;

 private:
  uint64_t FKey;
};

class TOpenKeyProcessItem : public TAbstractOpenKeyProcessItem {
  VESK_CLASS(TOpenKeyProcessItem, TAbstractOpenKeyProcessItem)
  TOpenKeyProcessItem(IProcessFlowControl* ProcessFlowControl,
                      TComPtr<IValueProvider> ASubKeyNameExpressionProvider, uint32_t ADesiredSecurity,
                      PPResultCache AReturnIdentifier, TOnErrorKind AOnErrorKind,
                      TAbstractOpenKeyProcessItem* AKeyProcessItem)
      : TAbstractOpenKeyProcessItem(ProcessFlowControl, ADesiredSecurity, AReturnIdentifier, AOnErrorKind),
        FKeyProcessItem(AKeyProcessItem),
        FSubKeyNameExpressionProvider(std::move(ASubKeyNameExpressionProvider)) {}

 protected:
  uint32_t OpenKey(uint64_t& Key) override;

 private:
  // The enclosing key statement, which owns this one through its content.
  TAbstractOpenKeyProcessItem* FKeyProcessItem;
  TComPtr<IValueProvider> FSubKeyNameExpressionProvider;
};

// The bytes SetValue writes for a value of DataType (1, 2, 3 or 4): Ansi tells that they go through
// the 8-bit call. False when the value's type cannot be written as DataType; raises "Unsupported
// datatype" for other data types.
bool RegistryValueData(const TBoxedValue& Value, uint32_t DataType, std::vector<uint8_t>& Data, bool& Ansi);

class TRegistrySetValueProcessItem : public TBaseConditionalProcessItem {
  VESK_CLASS(TRegistrySetValueProcessItem, TBaseConditionalProcessItem)
  TRegistrySetValueProcessItem(TComPtr<IValueProvider> AValueNameProvider,
                               TComPtr<IValueProvider> AValueValueProvider,
                               TAbstractOpenKeyProcessItem* AKeyProcessItem, uint32_t ADataType)
      : FDataType(ADataType),
        FValueNameProvider(std::move(AValueNameProvider)),
        FValueValueProvider(std::move(AValueValueProvider)),
        FKeyProcessItem(AKeyProcessItem) {}

 protected:
  void InternalExecute() override;

 private:
  uint32_t FDataType;
  TComPtr<IValueProvider> FValueNameProvider, FValueValueProvider;
  TAbstractOpenKeyProcessItem* FKeyProcessItem;
};

class TRegistryGetValueProcessItem : public TBaseConditionalProcessItem {
  VESK_CLASS(TRegistryGetValueProcessItem, TBaseConditionalProcessItem)
  TRegistryGetValueProcessItem(TComPtr<IValueProvider> AValueNameProvider, PPResultCache Value,
                               TAbstractOpenKeyProcessItem* AKeyProcessItem, uint32_t ADataType)
      : FDataType(ADataType),
        FValueNameProvider(std::move(AValueNameProvider)),
        FValue(Value),
        FKeyProcessItem(AKeyProcessItem) {}

 protected:
  void InternalExecute() override;

 private:
  uint32_t FDataType;
  TComPtr<IValueProvider> FValueNameProvider;
  PPResultCache FValue;
  TAbstractOpenKeyProcessItem* FKeyProcessItem;
};

}  // namespace Vesk
