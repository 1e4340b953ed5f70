/*
 * Registers the registry module's statements and builds their statements from attribute words
 * mapped to registry constants through parallel tables. OpenRootKey and OpenSubKey are block
 * elements with start and end events. SetValue and GetValue are empty elements. A key start saves
 * the current key pointer in a backup scope, adds its statement and makes it the current key, then
 * sends the following statements into that key's inner items. EndOpenKey leaves both scopes in
 * reverse order, which restores the enclosing key. Value statements and sub-keys bind to whichever
 * key is current when they start.
 */
#include "Tarnic/Loaders/uclsRegistryLoaders.h"

#include <array>
#include <string_view>

#include "Tarnic/Loaders/uclsLoaderElements.h"
#include "Tarnic/Loaders/ucstLoaderMessages.h"
#include "Utils/uclsRegistryStore.h"

namespace Vesk {

using namespace LoaderElements;
using namespace LoaderMessages;

namespace {

constexpr const char16_t* NsRegistry = u"urn:morvane:script-registry";

// Parallel to cRootKeys: the index of the matched word selects the root key at the same index, so
// both arrays must keep the same order.
constexpr std::array<std::u16string_view, 5> cRootWords{
    u"HKEY_CLASSES_ROOT", u"HKEY_CURRENT_CONFIG", u"HKEY_CURRENT_USER", u"HKEY_LOCAL_MACHINE", u"HKEY_USERS"};
constexpr std::array<uint64_t, 5> cRootKeys{HKEY_CLASSES_ROOT, HKEY_CURRENT_CONFIG, HKEY_CURRENT_USER,
                                            HKEY_LOCAL_MACHINE, HKEY_USERS};

constexpr std::array<std::u16string_view, 12> cFlagWords{
    u"ALL_ACCESS",  u"CREATE_LINK", u"CREATE_SUB_KEY", u"ENUMERATE_SUB_KEYS", u"EXECUTE",     u"NOTIFY",
    u"QUERY_VALUE", u"READ",        u"SET_VALUE",      u"WOW64_32KEY",        u"WOW64_64KEY", u"WRITE"};
// Each value belongs to the word at the same index in cFlagWords; adding a word means adding its
// value at the matching position.
constexpr std::array<uint32_t, 12> cFlagValues{0xF003F, 0x20,    0x4, 0x8,   0x20019, 0x10,
                                               0x1,     0x20019, 0x2, 0x200, 0x100,   0x20006};

// The matched index is cast straight to TOnErrorKind, so this order must follow that enumeration.
constexpr std::array<std::u16string_view, 2> cOnErrorWords{u"Skip", u"RaiseException"};

constexpr std::array<std::u16string_view, 11> cDataTypeWords{u"REG_BINARY",
                                                             u"REG_DWORD",
                                                             u"REG_DWORD_LITTLE_ENDIAN",
                                                             u"REG_DWORD_BIG_ENDIAN",
                                                             u"REG_EXPAND_SZ",
                                                             u"REG_LINK",
                                                             u"REG_MULTI_SZ",
                                                             u"REG_NONE",
                                                             u"REG_QWORD",
                                                             u"REG_QWORD_LITTLE_ENDIAN",
                                                             u"REG_SZ"};
// Several words share one value. "REG_DWORD_LITTLE_ENDIAN" matches index 2, and cDataTypes[2] is
// REG_DWORD. Likewise, index 9 maps to REG_QWORD.
constexpr std::array<uint32_t, 11> cDataTypes{REG_BINARY,    REG_DWORD, REG_DWORD,    REG_DWORD_BIG_ENDIAN,
                                              REG_EXPAND_SZ, REG_LINK,  REG_MULTI_SZ, REG_NONE,
                                              REG_QWORD,     REG_QWORD, REG_SZ};

uint32_t Flags(TElementContext& C, PXmlAttribute Attribute) {
  uint32_t Value = 0;
  // The attribute is optional, and the result starts at 0, which is what is returned when no words
  // are given.
  C.AttributeValueMappingFlagsChk(Attribute, Value, cFlagWords, cFlagValues, OptionalAttribute);
  return Value;
}

TOnErrorKind OnError(TElementContext& C, PXmlAttribute Attribute) {
  // When OnError is absent, Index keeps oeRaiseException.
  int32_t Index = oeRaiseException;
  C.AttributeValue(Attribute, Index, cOnErrorWords, OptionalAttribute);
  return static_cast<TOnErrorKind>(Index);
}

uint32_t DataType(TElementContext& C, PXmlAttribute Attribute) {
  int32_t Index = 0;
  C.AttributeValue(Attribute, Index, cDataTypeWords, RequiredAttribute);
  return cDataTypes[static_cast<std::size_t>(Index)];
}

}  // namespace

void TRegistryProcessItemXMLLoader::InitializeStates(TXMLStateHandler& H, TSubStateRecord& Sub) {
  using L = TRegistryProcessItemXMLLoader;
  // Empty registers elements without content that have only a start event. Body registers elements
  // with content, given a start and an end event.
  auto [Empty, Body] = ModuleStatements(H, Sub, this, NsRegistry);
  using std::pair;
  {
    auto& A = FOpenRootKeyAttributes;
    Body(u"OpenRootKey",
         Attributes(H, pair{u"Condition", &A.Condition}, pair{u"Root", &A.Root}, pair{u"Flags", &A.Flags},
                    pair{u"ReturnIdentifier", &A.ReturnIdentifier}, pair{u"OnError", &A.OnError}),
         Event<&L::StartOpenRootKey>, Event<&L::EndOpenKey>);
  }
  {
    auto& A = FOpenSubKeyAttributes;
    Body(u"OpenSubKey",
         Attributes(H, pair{u"Condition", &A.Condition}, pair{u"ReturnIdentifier", &A.ReturnIdentifier},
                    pair{u"Flags", &A.Flags}, pair{u"OnError", &A.OnError},
                    pair{u"SubKeyExpression", &A.SubKeyExpression}),
         Event<&L::StartOpenSubKey>, Event<&L::EndOpenKey>);
  }
  {
    auto& A = FSetValueAttributes;
    Empty(
        u"SetValue",
        Attributes(H, pair{u"Condition", &A.Condition}, pair{u"ValueNameExpression", &A.ValueNameExpression},
                   pair{u"ValueExpression", &A.ValueExpression}, pair{u"DataType", &A.DataType}),
        Event<&L::StartSetValue>);
  }
  {
    auto& A = FGetValueAttributes;
    Empty(
        u"GetValue",
        Attributes(H, pair{u"Condition", &A.Condition}, pair{u"ValueNameExpression", &A.ValueNameExpression},
                   pair{u"ValueIdentifier", &A.ValueIdentifier}, pair{u"DataType", &A.DataType}),
        Event<&L::StartGetValue>);
  }
}

// Throws for a key-dependent statement that has no enclosing key element, for example a SetValue
// at the top level.
TAbstractOpenKeyProcessItem& TRegistryProcessItemXMLLoader::SuperKey() const {
  if (!FAbstractOpenKeyBlockProcessItem) throw EXmlLoader(UnicodeString(SNoSuperKeyProcessItem));
  return *FAbstractOpenKeyBlockProcessItem;
}

void TRegistryProcessItemXMLLoader::AddKey(TElementContext& C, PXmlAttribute Condition,
                                           const TComPtr<TAbstractOpenKeyProcessItem>& Item) {
  // The statement is added to the enclosing target first; only after that is it made the current
  // key, and the target switched to its own inner items until EndOpenKey.
  AddProcessItem(C, Condition, Item.Get());
  FAbstractOpenKeyBlockProcessItem = Item.Get();
  FProcessBlockControl->EnterProcessItemTargetScope(Target(Item->InnerProcessItems()));
}

void TRegistryProcessItemXMLLoader::StartOpenRootKey(TElementContext& C) {
  const auto& A = FOpenRootKeyAttributes;
  // Saves the enclosing key pointer for this element. For OpenRootKey > OpenSubKey > SetValue, the
  // SetValue binds to the sub-key, and after the sub-key ends, the pointer returns to the root
  // key.
  FProcessBlockControl->EnterBackupScope(&FAbstractOpenKeyBlockProcessItem,
                                         sizeof FAbstractOpenKeyBlockProcessItem, {}, false);
  int32_t Root = 0;
  C.AttributeValue(A.Root, Root, cRootWords, RequiredAttribute);
  const uint32_t Access = Flags(C, A.Flags);
  PPResultCache Return = GetLocalFromAttribute(C, A.ReturnIdentifier, OptionalAttribute);
  const TOnErrorKind OnErrorKind = OnError(C, A.OnError);
  AddKey(
      C, A.Condition,
      New<TOpenRootKeyProcessItem>(FProcessBlockControl->GetProcessFlowControl(),
                                   cRootKeys[static_cast<std::size_t>(Root)], Access, Return, OnErrorKind));
}

void TRegistryProcessItemXMLLoader::StartOpenSubKey(TElementContext& C) {
  const auto& A = FOpenSubKeyAttributes;
  FProcessBlockControl->EnterBackupScope(&FAbstractOpenKeyBlockProcessItem,
                                         sizeof FAbstractOpenKeyBlockProcessItem, {}, false);
  // Must run before AddKey replaces the current pointer, so that Parent is the enclosing key and
  // not this one. Without an enclosing key this throws.
  TAbstractOpenKeyProcessItem& Parent = SuperKey();
  PPResultCache Return = GetLocalFromAttribute(C, A.ReturnIdentifier, OptionalAttribute);
  const uint32_t Access = Flags(C, A.Flags);
  const TOnErrorKind OnErrorKind = OnError(C, A.OnError);
  auto SubKey = GetValueProviderFromAttribute(C, A.SubKeyExpression, bxUnicodeString, RequiredAttribute);
  AddKey(C, A.Condition,
         New<TOpenKeyProcessItem>(FProcessBlockControl->GetProcessFlowControl(), std::move(SubKey), Access,
                                  Return, OnErrorKind, &Parent));
}

void TRegistryProcessItemXMLLoader::EndOpenKey(TElementContext&) {
  // This is the reverse of the start order: leave the inner-items target first, then restore the
  // saved key pointer.
  FProcessBlockControl->LeaveProcessItemTargetScope();
  FProcessBlockControl->LeaveBackupScope(&FAbstractOpenKeyBlockProcessItem,
                                         sizeof FAbstractOpenKeyBlockProcessItem);
}

void TRegistryProcessItemXMLLoader::StartSetValue(TElementContext& C) {
  const auto& A = FSetValueAttributes;
  // Binds to the innermost open key.
  TAbstractOpenKeyProcessItem& Key = SuperKey();
  auto Name = GetValueProviderFromAttribute(C, A.ValueNameExpression, bxUnicodeString, RequiredAttribute);
  auto Value = GetValueProviderFromAttribute(C, A.ValueExpression, bxVariant, RequiredAttribute);
  const uint32_t Type = DataType(C, A.DataType);
  AddProcessItem(C, A.Condition,
                 New<TRegistrySetValueProcessItem>(std::move(Name), std::move(Value), &Key, Type).Get());
}

void TRegistryProcessItemXMLLoader::StartGetValue(TElementContext& C) {
  const auto& A = FGetValueAttributes;
  TAbstractOpenKeyProcessItem& Key = SuperKey();
  auto Name = GetValueProviderFromAttribute(C, A.ValueNameExpression, bxUnicodeString, RequiredAttribute);
  // The local that receives the read value is required. The DataType attribute, which is also
  // required, is mapped through cDataTypes.
  PPResultCache Value = GetLocalFromAttribute(C, A.ValueIdentifier, RequiredAttribute);
  const uint32_t Type = DataType(C, A.DataType);
  AddProcessItem(C, A.Condition, New<TRegistryGetValueProcessItem>(std::move(Name), Value, &Key, Type).Get());
}

}  // namespace Vesk
