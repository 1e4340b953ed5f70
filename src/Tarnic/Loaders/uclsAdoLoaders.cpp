/*
 * Registers the elements of the NsAdo namespace with the XML loader and turns each one into
 * process items for connections, commands, recordsets and fields. Each start handler reads its
 * element's attribute fields, builds an item and adds it under the element's Condition.
 * Connection.OpenBlock, Command.CreateBlock and Recordset.OpenBlock keep a pointer to their item
 * in a field for their whole body. Nested elements then default to that block's connection,
 * command or recordset when they omit the attribute. Start and end handlers must pair, since the
 * end handler leaves the scopes its start entered and restores the pointer the start overwrote.
 */
#include "Tarnic/Loaders/uclsAdoLoaders.h"

#include "CodeEval/uclsExpressionObjects.h"
#include "Tarnic/Loaders/uclsLoaderElements.h"
#include "Tarnic/Loaders/ucstLoaderMessages.h"

namespace Vesk {

using namespace LoaderElements;
using namespace LoaderMessages;

// Body registers elements that have content and gives them a start and an end event. Empty
// registers elements that get only a start event. Each attribute name is bound to a member of that
// element's own attribute record, which the handlers then read.
void TAdoProcessItemsXMLLoader::InitializeStates(TXMLStateHandler& H, TSubStateRecord& Sub) {
  using L = TAdoProcessItemsXMLLoader;
  auto [Empty, Body] = ModuleStatements(H, Sub, this, NsAdo);
  using std::pair;

  {
    auto& A = FConnectionOpenBlockAttributes;
    Body(u"Connection.OpenBlock",
         Attributes(H, pair{u"Condition", &A.Condition}, pair{u"ConnectionString", &A.ConnectionString},
                    pair{u"Connection", &A.Connection}),
         Event<&L::StartConnectionOpenBlock>, Event<&L::EndConnectionOpenBlock>);
  }
  Empty(u"Connection.Create",
        Attributes(H, pair{u"Condition", &FConnectionCreateAttributes.Condition},
                   pair{u"Connection", &FConnectionCreateAttributes.Connection}),
        Event<&L::StartConnectionCreate>);
  {
    auto& A = FConnectionOpenAttributes;
    Empty(u"Connection.Open",
          Attributes(H, pair{u"Condition", &A.Condition}, pair{u"Connection", &A.Connection},
                     pair{u"ConnectionString", &A.ConnectionString}),
          Event<&L::StartConnectionOpen>);
  }
  Empty(u"Connection.Close",
        Attributes(H, pair{u"Condition", &FConnectionCloseAttributes.Condition},
                   pair{u"Connection", &FConnectionCloseAttributes.Connection}),
        Event<&L::StartConnectionClose>);
  {
    auto& A = FConnectionGetConnectionObjectAttributes;
    Empty(u"Connection.GetConnectionObject",
          Attributes(H, pair{u"Condition", &A.Condition}, pair{u"Connection", &A.Connection},
                     pair{u"Identifier", &A.Identifier}),
          Event<&L::StartConnectionGetConnectionObject>);
  }
  {
    auto& A = FCommandCreateAttributes;
    Empty(u"Command.Create",
          Attributes(H, pair{u"Condition", &A.Condition}, pair{u"Connection", &A.Connection},
                     pair{u"Command", &A.Command}, pair{u"CommandText", &A.CommandText},
                     pair{u"CommandType", &A.CommandType}, pair{u"Timeout", &A.Timeout},
                     pair{u"Name", &A.Name}),
          Event<&L::StartCommandCreate>);
  }
  {
    auto& A = FCommandCreateBlockAttributes;
    Body(
        u"Command.CreateBlock",
        Attributes(H, pair{u"Condition", &A.Condition}, pair{u"Connection", &A.Connection},
                   pair{u"CommandType", &A.CommandType}, pair{u"Timeout", &A.Timeout}, pair{u"Name", &A.Name},
                   pair{u"CommandText", &A.CommandText}, pair{u"Command", &A.Command}),
        Event<&L::StartCommandCreateBlock>, Event<&L::EndCommandCreateBlock>);
  }
  Empty(u"Command.Execute",
        Attributes(H, pair{u"Condition", &FCommandExecuteAttributes.Condition},
                   pair{u"Command", &FCommandExecuteAttributes.Command}),
        Event<&L::StartCommandExecute>);
  {
    auto& A = FRecordsetOpenBlockAttributes;
    Body(u"Recordset.OpenBlock",
         Attributes(H, pair{u"Condition", &A.Condition}, pair{u"Command", &A.Command},
                    pair{u"CursorLocation", &A.CursorLocation}, pair{u"CursorType", &A.CursorType},
                    pair{u"LockType", &A.LockType}, pair{u"Options", &A.Options},
                    pair{u"Recordset", &A.Recordset}),
         Event<&L::StartRecordsetOpenBlock>, Event<&L::EndRecordsetOpenBlock>);
  }
  // An element with content, but its end handler only leaves the target scope. It saves no block
  // pointer, so elements inside it still reach the enclosing Recordset.OpenBlock.
  Body(u"Recordset.Iterate",
       Attributes(H, pair{u"Condition", &FRecordsetIterateAttributes.Condition},
                  pair{u"Recordset", &FRecordsetIterateAttributes.Recordset}),
       Event<&L::StartRecordsetIterate>, Event<&L::EndRecordsetIterate>);
  Empty(u"Recordset.AddNew",
        Attributes(H, pair{u"Condition", &FRecordsetAddNewAttributes.Condition},
                   pair{u"Recordset", &FRecordsetAddNewAttributes.Recordset}),
        Event<&L::StartRecordsetAddNew>);
  Empty(u"Recordset.Update",
        Attributes(H, pair{u"Condition", &FRecordsetUpdateAttributes.Condition},
                   pair{u"Recordset", &FRecordsetUpdateAttributes.Recordset}),
        Event<&L::StartRecordsetUpdate>);
  {
    auto& A = FRecordsetDeleteAttributes;
    Empty(u"Recordset.Delete",
          Attributes(H, pair{u"Condition", &A.Condition}, pair{u"Recordset", &A.Recordset},
                     pair{u"Affect", &A.Affect}),
          Event<&L::StartRecordsetDelete>);
  }
  {
    auto& A = FFieldGetValueAttributes;
    Empty(u"Field.GetValue",
          Attributes(H, pair{u"Condition", &A.Condition}, pair{u"Index", &A.Index}, pair{u"Name", &A.Name},
                     pair{u"Identifier", &A.Identifier}),
          Event<&L::StartFieldGetValue>);
  }
  {
    auto& A = FFieldSetValueAttributes;
    Empty(u"Field.SetValue",
          Attributes(H, pair{u"Condition", &A.Condition}, pair{u"Index", &A.Index}, pair{u"Name", &A.Name},
                     pair{u"Value", &A.Value}),
          Event<&L::StartFieldSetValue>);
  }
  // Elements without a statement: they take only a condition, which nothing reads.
  const TXmlAttributeList ConditionOnly =
      Attributes(H, pair{u"Condition", &FConditionOnlyAttributes.Condition});
  // All seven names share the one ConditionOnly list, so each binds its Condition to the same
  // member, and all go to StartNothing.
  for (const char16_t* Name :
       {u"Command.SetCommandTimeout", u"Recordset.Open", u"Recordset.Close", u"Recordset.MoveNext",
        u"Recordset.MovePrevious", u"Parameter.SetValue", u"Parameter.GetValue"})
    Empty(Name, ConditionOnly, Event<&L::StartNothing>);
}

// ---- helpers ---------------------------------------------------------------------------------------------

template <class T>
void TAdoProcessItemsXMLLoader::EnterBlock(T*& Field) {
  // Backs up the raw bytes of the pointer field so LeaveBlock can restore it. Then it opens a
  // private-items scope for the identifier and temporary-variable registers. Example: in OpenBlock
  // A holding OpenBlock B, a Command.Create inside B defaults to B's connection; after B ends, the
  // field points to A again.
  FProcessBlockControl->EnterBackupScope(&Field, sizeof(Field), {}, false);
  FProcessBlockControl->EnterPrivateItemsScope({spiIdentifierRegister, spiTempVariablesRegister});
}

template <class T>
void TAdoProcessItemsXMLLoader::LeaveBlock(T*& Field) {
  // Leaves the scopes in the reverse of the order the start handler entered them: the target
  // scope, then the private scope, then the backup scope that restores the field.
  FProcessBlockControl->LeaveProcessItemTargetScope();
  FProcessBlockControl->LeavePrivateItemsScope(false);
  FProcessBlockControl->LeaveBackupScope(&Field, sizeof(Field));
}

// Resolves in three steps. An attribute that is given wins. Otherwise the enclosing block's
// variable is wrapped as an interface-typed local provider. Otherwise the call throws when
// Required is set and gives null when it is not. Example: a Command.Execute without Command inside
// Command.CreateBlock uses the block's command; outside any such block it throws.
TComPtr<IValueProvider> TAdoProcessItemsXMLLoader::InterfaceOrDefault(TElementContext& C,
                                                                      PXmlAttribute Attribute,
                                                                      PPResultCache Default,
                                                                      const char16_t* What, bool Required) {
  if (auto Given = GetValueProviderFromAttribute(C, Attribute, bxInterface, OptionalAttribute)) return Given;
  if (Default) return TComPtr<IValueProvider>(New<TLocalValueProvider>(Default, bxInterface));
  if (Required) throw EXmlLoader(SLoaderErrorAcquiring, {ClassName(), UnicodeString(What)});
  return nullptr;
}

// Without the name attribute, the block gets an anonymous temporary variable. With it, the
// variable is typed by a registration chosen by the address of Type: connection, command, or
// anything else as recordset.
PPResultCache TAdoProcessItemsXMLLoader::BlockVariable(TElementContext& C, PXmlAttribute Attribute,
                                                       const TInterfaceTypeInfo& Type) {
  UnicodeString Name;
  if (C.AttributeValue(Attribute, Name, OptionalAttribute) != arOk)
    return FProcessBlockControl->GetTemporaryVariable();
  TStructuredTypeIdentifierRegistration* STR =
      FProcessBlockControl->GetStructuredTypeIdentifierRegistration();
  PRegistrationBaseRecord TypeID = &Type == &cAdoConnectionTypeInfo ? STR->GetCustomConnection(&Type)
                                   : &Type == &cAdoCommandTypeInfo  ? STR->GetCustomCommand(&Type)
                                                                    : STR->GetCustomRecordset(&Type);
  return GetTempVariableFromAttribute(C, Attribute, TypeID, RequiredAttribute);
}

// Text and type are required, while timeout and name may be absent. The connection and the command
// variable are left to the caller.
TCommandValues TAdoProcessItemsXMLLoader::CommandValues(TElementContext& C, PXmlAttribute CommandText,
                                                        PXmlAttribute CommandType, PXmlAttribute Timeout,
                                                        PXmlAttribute Name) {
  TCommandValues V;
  V.CommandTextVP = GetValueProviderFromAttribute(C, CommandText, bxUnicodeString, RequiredAttribute);
  V.CommandTextTypeVP = GetValueProviderFromAttribute(C, CommandType, bxUInt64, RequiredAttribute);
  V.CommandTimeoutVP = GetValueProviderFromAttribute(C, Timeout, bxInt32, OptionalAttribute);
  V.NameVP = GetValueProviderFromAttribute(C, Name, bxUnicodeString, OptionalAttribute);
  return V;
}

// ---- connections and commands ----------------------------------------------------------------------------

void TAdoProcessItemsXMLLoader::StartConnectionOpenBlock(TElementContext& C) {
  auto& A = FConnectionOpenBlockAttributes;
  // The block is entered before its variable is made, so the variable is created after the private
  // scope opens.
  EnterBlock(FConnectionProcessItem);
  PPResultCache Variable = BlockVariable(C, A.Connection, cAdoConnectionTypeInfo);
  auto Text = GetValueProviderFromAttribute(C, A.ConnectionString, bxUnicodeString, RequiredAttribute);
  auto Item =
      New<TConnectionOpenBlockProcessItem>(FProcessBlockControl->GetProcessFlowControl(), Text, Variable);
  // Set before the target scope is entered, so elements inside the block default to this item's
  // connection.
  FConnectionProcessItem = Item.Get();
  AddProcessItem(C, A.Condition, Item.Get());
  // Items of child elements go into the block's inner list until EndConnectionOpenBlock leaves
  // this scope.
  FProcessBlockControl->EnterProcessItemTargetScope(Target(Item->InnerProcessItems()));
}

void TAdoProcessItemsXMLLoader::EndConnectionOpenBlock(TElementContext&) {
  LeaveBlock(FConnectionProcessItem);
}

void TAdoProcessItemsXMLLoader::StartConnectionCreate(TElementContext& C) {
  // The connection attribute must name a local, which the created connection is stored into.
  PPResultCache Variable =
      GetLocalFromAttribute(C, FConnectionCreateAttributes.Connection, RequiredAttribute);
  AddProcessItem(C, FConnectionCreateAttributes.Condition, New<TConnectionCreateProcessItem>(Variable).Get());
}

void TAdoProcessItemsXMLLoader::StartConnectionOpen(TElementContext& C) {
  auto& A = FConnectionOpenAttributes;
  // The connection is required here and gets no block default; the connection string may be
  // absent.
  auto Conn = GetValueProviderFromAttribute(C, A.Connection, bxInterface, RequiredAttribute);
  auto Text = GetValueProviderFromAttribute(C, A.ConnectionString, bxUnicodeString, OptionalAttribute);
  AddProcessItem(C, A.Condition, New<TConnectionOpenProcessItem>(Conn, Text).Get());
}

void TAdoProcessItemsXMLLoader::StartConnectionClose(TElementContext& C) {
  auto Conn =
      GetValueProviderFromAttribute(C, FConnectionCloseAttributes.Connection, bxInterface, RequiredAttribute);
  AddProcessItem(C, FConnectionCloseAttributes.Condition, New<TConnectionCloseProcessItem>(Conn).Get());
}

void TAdoProcessItemsXMLLoader::StartConnectionGetConnectionObject(TElementContext& C) {
  UnicodeString Connection, Identifier;
  C.AttributeValue(FConnectionGetConnectionObjectAttributes.Connection, Connection, RequiredAttribute);
  C.AttributeValue(FConnectionGetConnectionObjectAttributes.Identifier, Identifier, RequiredAttribute);
}

void TAdoProcessItemsXMLLoader::StartCommandCreate(TElementContext& C) {
  auto& A = FCommandCreateAttributes;
  // In the order of the element's attributes, so that a load error names the first one wrong.
  auto ConnectionVP = InterfaceOrDefault(
      C, A.Connection, FConnectionProcessItem ? FConnectionProcessItem->ConnectionVR() : nullptr,
      u"Connection", false);
  // The command must name a local, unlike Command.CreateBlock, where it may be left out.
  PPResultCache Variable = GetLocalFromAttribute(C, A.Command, RequiredAttribute);
  TCommandValues V = CommandValues(C, A.CommandText, A.CommandType, A.Timeout, A.Name);
  V.ConnectionVP = std::move(ConnectionVP);
  V.CommandVR = Variable;
  AddProcessItem(C, A.Condition, New<TCommandCreateProcessItem>(std::move(V)).Get());
}

void TAdoProcessItemsXMLLoader::StartCommandCreateBlock(TElementContext& C) {
  auto& A = FCommandCreateBlockAttributes;
  // The same order as StartConnectionOpenBlock: scopes first, then the variable, then the item and
  // its target scope.
  EnterBlock(FCommandCreateBlockProcessItem);
  auto ConnectionVP = InterfaceOrDefault(
      C, A.Connection, FConnectionProcessItem ? FConnectionProcessItem->ConnectionVR() : nullptr,
      u"Connection", false);
  PPResultCache Variable = BlockVariable(C, A.Command, cAdoCommandTypeInfo);
  TCommandValues V = CommandValues(C, A.CommandText, A.CommandType, A.Timeout, A.Name);
  V.ConnectionVP = std::move(ConnectionVP);
  V.CommandVR = Variable;
  auto Item =
      New<TCommandCreateBlockProcessItem>(FProcessBlockControl->GetProcessFlowControl(), std::move(V));
  FCommandCreateBlockProcessItem = Item.Get();
  AddProcessItem(C, A.Condition, Item.Get());
  FProcessBlockControl->EnterProcessItemTargetScope(Target(Item->InnerProcessItems()));
}

void TAdoProcessItemsXMLLoader::EndCommandCreateBlock(TElementContext&) {
  LeaveBlock(FCommandCreateBlockProcessItem);
}

void TAdoProcessItemsXMLLoader::StartCommandExecute(TElementContext& C) {
  // Required: the attribute or else the innermost Command.CreateBlock's command; without either,
  // loading fails.
  auto Cmd = InterfaceOrDefault(
      C, FCommandExecuteAttributes.Command,
      FCommandCreateBlockProcessItem ? FCommandCreateBlockProcessItem->CommandVR() : nullptr, u"Command",
      true);
  AddProcessItem(C, FCommandExecuteAttributes.Condition, New<TExecuteCommandProcessItem>(Cmd).Get());
}

// ---- recordsets and fields -------------------------------------------------------------------------------

void TAdoProcessItemsXMLLoader::StartRecordsetOpenBlock(TElementContext& C) {
  auto& A = FRecordsetOpenBlockAttributes;
  EnterBlock(FRecordsetOpenBlockProcessItem);
  // The command comes from the attribute or the innermost Command.CreateBlock, and must resolve
  // one way or the other.
  auto Cmd = InterfaceOrDefault(
      C, A.Command, FCommandCreateBlockProcessItem ? FCommandCreateBlockProcessItem->CommandVR() : nullptr,
      u"Command", true);
  // The cursor, lock and options values are optional; where absent, the item receives a null
  // provider from the optional read.
  auto Location = GetValueProviderFromAttribute(C, A.CursorLocation, bxUInt64, OptionalAttribute);
  auto CursorType = GetValueProviderFromAttribute(C, A.CursorType, bxUInt64, OptionalAttribute);
  auto LockType = GetValueProviderFromAttribute(C, A.LockType, bxUInt64, OptionalAttribute);
  auto Options = GetValueProviderFromAttribute(C, A.Options, bxInt32, OptionalAttribute);
  PPResultCache Variable = BlockVariable(C, A.Recordset, cAdoRecordsetTypeInfo);
  auto Item = New<TRecordsetOpenBlockProcessItem>(FProcessBlockControl->GetProcessFlowControl(), Cmd,
                                                  CursorType, Location, LockType, Options, Variable);
  // Field.GetValue and Field.SetValue inside this block resolve their fields against this item.
  FRecordsetOpenBlockProcessItem = Item.Get();
  AddProcessItem(C, A.Condition, Item.Get());
  FProcessBlockControl->EnterProcessItemTargetScope(Target(Item->InnerProcessItems()));
}

void TAdoProcessItemsXMLLoader::EndRecordsetOpenBlock(TElementContext&) {
  LeaveBlock(FRecordsetOpenBlockProcessItem);
}

namespace {
// Gives null outside any Recordset.OpenBlock, so the callers' required check reports the missing
// recordset.
PPResultCache RecordsetOf(TRecordsetOpenBlockProcessItem* Block) {
  return Block ? Block->RecordsetVR() : nullptr;
}
}  // namespace

void TAdoProcessItemsXMLLoader::StartRecordsetIterate(TElementContext& C) {
  // The recordset comes from the attribute or the innermost Recordset.OpenBlock, and is required.
  auto Rs = InterfaceOrDefault(C, FRecordsetIterateAttributes.Recordset,
                               RecordsetOf(FRecordsetOpenBlockProcessItem), u"Recordset", true);
  auto Item = New<TRecordsetIterateProcessItem>(FProcessBlockControl->GetProcessFlowControl(), Rs);
  AddProcessItem(C, FRecordsetIterateAttributes.Condition, Item.Get());
  // Child items go into the iteration's inner list until EndRecordsetIterate.
  FProcessBlockControl->EnterProcessItemTargetScope(Target(Item->InnerProcessItems()));
}

void TAdoProcessItemsXMLLoader::EndRecordsetIterate(TElementContext&) {
  FProcessBlockControl->LeaveProcessItemTargetScope();
}

// Like Recordset.Update and Recordset.Delete, the recordset is the attribute's or the open
// block's, and must resolve.
void TAdoProcessItemsXMLLoader::StartRecordsetAddNew(TElementContext& C) {
  auto Rs = InterfaceOrDefault(C, FRecordsetAddNewAttributes.Recordset,
                               RecordsetOf(FRecordsetOpenBlockProcessItem), u"Recordset", true);
  AddProcessItem(C, FRecordsetAddNewAttributes.Condition, New<TRecordsetAddNewProcessItem>(Rs).Get());
}

void TAdoProcessItemsXMLLoader::StartRecordsetUpdate(TElementContext& C) {
  auto Rs = InterfaceOrDefault(C, FRecordsetUpdateAttributes.Recordset,
                               RecordsetOf(FRecordsetOpenBlockProcessItem), u"Recordset", true);
  AddProcessItem(C, FRecordsetUpdateAttributes.Condition, New<TRecordsetUpdateProcessItem>(Rs).Get());
}

void TAdoProcessItemsXMLLoader::StartRecordsetDelete(TElementContext& C) {
  auto& A = FRecordsetDeleteAttributes;
  auto Rs =
      InterfaceOrDefault(C, A.Recordset, RecordsetOf(FRecordsetOpenBlockProcessItem), u"Recordset", true);
  // Affect is optional, read as an unsigned 64-bit value.
  auto Affect = GetValueProviderFromAttribute(C, A.Affect, bxUInt64, OptionalAttribute);
  AddProcessItem(C, A.Condition, New<TRecordsetDeleteProcessItem>(Rs, Affect).Get());
}

// Index wins over Name. Example: Index="2" with Name="Total" gives field 2, and Name is not read
// at all. Fields resolve only against the innermost Recordset.OpenBlock, since the element has no
// recordset attribute.
PPField TAdoProcessItemsXMLLoader::FieldReference(TElementContext& C, PXmlAttribute IndexAttribute,
                                                  PXmlAttribute NameAttribute) {
  int32_t Index = 0;
  UnicodeString Name;
  const bool HasIndex = C.AttributeValue(IndexAttribute, Index, OptionalAttribute) == arOk;
  const bool HasName = !HasIndex && C.AttributeValue(NameAttribute, Name, OptionalAttribute) == arOk;
  // Checked before the block, so an element with neither attribute reports that first, even
  // outside a recordset block.
  if (!HasIndex && !HasName) throw EXmlLoader(SNoFieldReference, {ClassName()});
  if (!FRecordsetOpenBlockProcessItem) throw EXmlLoader(SNoRecordsetForField, {ClassName()});
  return HasIndex ? FRecordsetOpenBlockProcessItem->GetFieldRef(Index)
                  : FRecordsetOpenBlockProcessItem->GetFieldRef(Name);
}

void TAdoProcessItemsXMLLoader::StartFieldGetValue(TElementContext& C) {
  auto& A = FFieldGetValueAttributes;
  PPField Field = FieldReference(C, A.Index, A.Name);
  // The read value is stored into this required local.
  PPResultCache Target = GetLocalFromAttribute(C, A.Identifier, RequiredAttribute);
  AddProcessItem(C, A.Condition, New<TFieldGetValueProcessItem>(Field, Target).Get());
}

void TAdoProcessItemsXMLLoader::StartFieldSetValue(TElementContext& C) {
  auto& A = FFieldSetValueAttributes;
  PPField Field = FieldReference(C, A.Index, A.Name);
  // Required, read as a variant so any value type can be written to the field.
  auto Value = GetValueProviderFromAttribute(C, A.Value, bxVariant, RequiredAttribute);
  AddProcessItem(C, A.Condition, New<TFieldSetValueProcessItem>(Field, Value).Get());
}

}  // namespace Vesk
