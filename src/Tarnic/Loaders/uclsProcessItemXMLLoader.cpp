/*
 * Helpers shared by the statement loaders: each one reads an attribute's text through the element
 * context and resolves it through the process-block control against the current scope.
 * Expressions, constants, data types, locals, temporary variables, statements, report targets and
 * units are all read this way. Adding items follows one path: an optional boolean condition is
 * read, the item is wrapped in a conditional item or given the condition itself, and
 * AddConditioned hands it to the control with its source position.
 */
#include "Tarnic/Loaders/uclsProcessItemXMLLoader.h"

#include "Tarnic/Loaders/ucstLoaderMessages.h"

namespace Vesk {

using namespace LoaderMessages;

// Returns nullptr when the attribute is not read as arOk, for example an absent optional one. The
// text is passed as a pointer and length view, so no UnicodeString is built for it.
TComPtr<IValueProvider> TAbstractProcessItemXMLLoader::GetValueProviderFromAttribute(
    TElementContext& Context, PXmlAttribute Attribute, TBaseType VType, TRaiseErrorTypes RaiseErrorTypes) {
  const char16_t* Text;
  int32_t Length;
  if (Context.AttributeValue(Attribute, Text, Length, RaiseErrorTypes) != arOk) return nullptr;
  return FProcessBlockControl->GetExpressionValueProvider({Text, std::size_t(Length)}, VType);
}

// A constant attribute must compile to a provider that reports IsConstant; otherwise SNotConstant
// is thrown with the text. A constant whose GetValue does not return sOk throws SNotValid. When
// the attribute is not arOk, its result is returned and Value stays unchanged.
template <class T>
TAttributeReturnValue TAbstractProcessItemXMLLoader::ReadConstant(TElementContext& Context,
                                                                  PXmlAttribute Attribute, TBaseType VType,
                                                                  T& Value,
                                                                  TRaiseErrorTypes RaiseErrorTypes) {
  UnicodeString Text;
  const TAttributeReturnValue R = Context.AttributeValue(Attribute, Text, RaiseErrorTypes);
  if (R != arOk) return R;
  TComPtr<IValueProvider> Provider = FProcessBlockControl->GetExpressionValueProvider(Text, VType);
  if (!Provider->IsConstant()) throw EXmlLoader(SNotConstant, {Text});
  if (Provider->GetValue(Value) != sOk) throw EXmlLoader(SNotValid, {Text});
  return arOk;
}

// The expression type handed to ReadConstant follows the type of Value: bxUnicodeString here, then
// bxBoolean, bxUnitString and bxDecimal in the overloads below.
TAttributeReturnValue TAbstractProcessItemXMLLoader::GetConstExpressionValueFromAttribute(
    TElementContext& Context, PXmlAttribute Attribute, UnicodeString& Value,
    TRaiseErrorTypes RaiseErrorTypes) {
  return ReadConstant(Context, Attribute, bxUnicodeString, Value, RaiseErrorTypes);
}

TAttributeReturnValue TAbstractProcessItemXMLLoader::GetConstExpressionValueFromAttribute(
    TElementContext& Context, PXmlAttribute Attribute, bool& Value, TRaiseErrorTypes RaiseErrorTypes) {
  return ReadConstant(Context, Attribute, bxBoolean, Value, RaiseErrorTypes);
}

TAttributeReturnValue TAbstractProcessItemXMLLoader::GetConstExpressionValueFromAttribute(
    TElementContext& Context, PXmlAttribute Attribute, TUnitString& Value, TRaiseErrorTypes RaiseErrorTypes) {
  return ReadConstant(Context, Attribute, bxUnitString, Value, RaiseErrorTypes);
}

TAttributeReturnValue TAbstractProcessItemXMLLoader::GetConstExpressionValueFromAttribute(
    TElementContext& Context, PXmlAttribute Attribute, TDecimal& Value, TRaiseErrorTypes RaiseErrorTypes) {
  return ReadConstant(Context, Attribute, bxDecimal, Value, RaiseErrorTypes);
}

// Looked up in the identifier register of the current scope; nullptr when the attribute is not
// read.
PRegistrationBaseRecord TAbstractProcessItemXMLLoader::GetDataTypeInfoFromAttribute(
    TElementContext& Context, PXmlAttribute Attribute, TRaiseErrorTypes RaiseErrorTypes) {
  UnicodeString Text;
  if (Context.AttributeValue(Attribute, Text, RaiseErrorTypes) != arOk) return nullptr;
  return FProcessBlockControl->GetIdentifierRegister()->GetDataTypeInfo(Text);
}

PPResultCache TAbstractProcessItemXMLLoader::GetLocalFromAttribute(TElementContext& Context,
                                                                   PXmlAttribute Attribute,
                                                                   TRaiseErrorTypes RaiseErrorTypes) {
  UnicodeString Text;
  if (Context.AttributeValue(Attribute, Text, RaiseErrorTypes) != arOk) return nullptr;
  return FProcessBlockControl->GetLocal(Text);
}

// DT is cleared first, so a caller whose attribute is absent sees nullptr for both the result and
// the type.
PPResultCache TAbstractProcessItemXMLLoader::GetLocalFromAttribute(TElementContext& Context,
                                                                   PXmlAttribute Attribute,
                                                                   PRegistrationBaseRecord& DT,
                                                                   TRaiseErrorTypes RaiseErrorTypes) {
  DT = nullptr;
  UnicodeString Text;
  if (Context.AttributeValue(Attribute, Text, RaiseErrorTypes) != arOk) return nullptr;
  return FProcessBlockControl->GetLocal(Text, DT);
}

// Declares a new temporary variable, named by the attribute, in the current temporary-variables
// scope rather than looking up an existing one.
PPResultCache TAbstractProcessItemXMLLoader::GetTempVariableFromAttribute(TElementContext& Context,
                                                                          PXmlAttribute Attribute,
                                                                          PRegistrationBaseRecord TypeID,
                                                                          TRaiseErrorTypes RaiseErrorTypes) {
  UnicodeString Text;
  if (Context.AttributeValue(Attribute, Text, RaiseErrorTypes) != arOk) return nullptr;
  return FProcessBlockControl->AddTempVariable(Text, TypeID);
}

// A variable is declared even when the attribute is absent: the attribute is always read as
// optional, and DefaultIdentifier is used instead.
PPResultCache TAbstractProcessItemXMLLoader::GetTempVariableFromAttributeDefault(
    TElementContext& Context, PXmlAttribute Attribute, PRegistrationBaseRecord TypeID,
    const UnicodeString& DefaultIdentifier) {
  UnicodeString Text;
  if (Context.AttributeValue(Attribute, Text, OptionalAttribute) != arOk) Text = DefaultIdentifier;
  return FProcessBlockControl->AddTempVariable(Text, TypeID);
}

TComPtr<IProcessItem> TAbstractProcessItemXMLLoader::GetStatementFromAttribute(
    TElementContext& Context, PXmlAttribute Attribute, TRaiseErrorTypes RaiseErrorTypes) {
  // The text is compiled where the reader holds it.
  const char16_t* Text;
  int32_t Length;
  if (Context.AttributeValue(Attribute, Text, Length, RaiseErrorTypes) != arOk) return nullptr;
  return FProcessBlockControl->GetStatement({Text, std::size_t(Length)});
}

// -1 stands for "no report target" when the attribute is not read.
int32_t TAbstractProcessItemXMLLoader::GetReportTargetFromAttribute(TElementContext& Context,
                                                                    PXmlAttribute Attribute,
                                                                    TRaiseErrorTypes RaiseErrorTypes) {
  UnicodeString Text;
  if (Context.AttributeValue(Attribute, Text, RaiseErrorTypes) != arOk) return -1;
  return FProcessBlockControl->GetReportTargetIndex(Text);
}

PUnit TAbstractProcessItemXMLLoader::GetUnitFromAttribute(TElementContext& Context, PXmlAttribute Attribute,
                                                          TRaiseErrorTypes RaiseErrorTypes) {
  UnicodeString Text;
  if (Context.AttributeValue(Attribute, Text, RaiseErrorTypes) != arOk) return nullptr;
  return FProcessBlockControl->GetUnit(Text);
}

// Gives nullptr when script stack info is disabled; otherwise it gives the file, line and column
// that the handler reports for the element being read.
PScriptStackInfoRecord TAbstractProcessItemXMLLoader::GetStackInfo(TElementContext& Context) {
  if (!ScriptStackInfoEnabled()) return nullptr;
  UnicodeString Filename;
  int32_t Line = 0, Column = 0;
  Context.Handler().GetLocationInfo(Filename, Line, Column);
  return NewScriptStackInfo(Filename, Line, Column);
}

void TAbstractProcessItemXMLLoader::AddConditioned(TElementContext& Context, const TComPtr<IProcessItem>& Item) {
  // The position is taken last: a record that no item holds yet must not meet an exception.
  FProcessBlockControl->AddProcessItem(Item, GetStackInfo(Context));
}

// A raw item that derives from TBaseConditionalProcessItem takes the condition through
// ProcessItemInt and builds its own item from it. Any other item is wrapped in
// TMakeConditionalProcessItem only when a condition exists. It is then passed on with a null
// attribute, so the condition is not read a second time.
void TAbstractProcessItemXMLLoader::AddProcessItem(TElementContext& Context, PXmlAttribute ConditionAttribute,
                                                   TBaseProcessItem* ProcessItem) {
  TComPtr<IProcessItem> Item(static_cast<IProcessItem*>(ProcessItem));
  TComPtr<IValueProvider> Condition;
  // A null ConditionAttribute means the statement has no condition attribute, so the item is added
  // unconditioned.
  if (ConditionAttribute)
    Condition = GetValueProviderFromAttribute(Context, ConditionAttribute, bxBoolean, OptionalAttribute);
  if (auto* Conditional = dynamic_cast<TBaseConditionalProcessItem*>(ProcessItem))
    AddConditioned(Context, Conditional->ProcessItemInt(Condition));
  else
    AddProcessItem(
        Context, nullptr,
        Condition ? TComPtr<IProcessItem>(New<TMakeConditionalProcessItem>(Condition, Item)) : Item);
}

// Same as above, but for an item that is already an interface: with a condition it is wrapped in
// TMakeConditionalProcessItem, and without one it is added as it is.
void TAbstractProcessItemXMLLoader::AddProcessItem(TElementContext& Context, PXmlAttribute ConditionAttribute,
                                                   const TComPtr<IProcessItem>& ProcessItem) {
  TComPtr<IValueProvider> Condition;
  if (ConditionAttribute)
    Condition = GetValueProviderFromAttribute(Context, ConditionAttribute, bxBoolean, OptionalAttribute);
  if (Condition)
    AddConditioned(Context, TComPtr<IProcessItem>(New<TMakeConditionalProcessItem>(Condition, ProcessItem)));
  else AddConditioned(Context, ProcessItem);
}

}  // namespace Vesk
