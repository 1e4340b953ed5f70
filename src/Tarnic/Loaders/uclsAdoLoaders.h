// The loader of the database module, in the namespace of scripts followed by "-ado": connection and
// command statements and blocks, the recordset block with its walk and its changes, and the field
// statements that the innermost recordset block resolves.
//
// The three block elements keep their item while their body loads (saved in a backup scope, so that
// blocks of a kind nest); the statements inside take from them what they are not given: a command its
// connection, an execution or a recordset its command, a recordset statement its recordset. Elements
// that load and build nothing ("Recordset.MoveNext", "Parameter.SetValue" and their kin) are accepted
// and do nothing.
#pragma once

#include "Tarnic/Loaders/uclsProcessItemXMLLoader.h"
#include "Tarnic/ProcessItems/uclsAdoProcessItems.h"

namespace Vesk {

class TAdoProcessItemsXMLLoader : public TAbstractProcessItemXMLLoader {
  VESK_CLASS(TAdoProcessItemsXMLLoader, TAbstractProcessItemXMLLoader)
  TAdoProcessItemsXMLLoader() = default;
  void InitializeStates(TXMLStateHandler& XMLStateHandler, TSubStateRecord& ProcessingSubState) override;

 private:
  struct TConnectionOpenBlockAttributes {
    PXmlAttribute Condition, ConnectionString, Connection;
  };
  struct TConnectionCreateAttributes {
    PXmlAttribute Condition, Connection;
  };
  struct TConnectionOpenAttributes {
    PXmlAttribute Condition, Connection, ConnectionString;
  };
  struct TConnectionCloseAttributes {
    PXmlAttribute Condition, Connection;
  };
  struct TConnectionGetConnectionObjectAttributes {
    PXmlAttribute Condition, Connection, Identifier;
  };
  struct TCommandCreateAttributes {
    PXmlAttribute Condition, Connection, Command, CommandText, CommandType, Timeout, Name;
  };
  struct TCommandCreateBlockAttributes {
    PXmlAttribute Condition, Connection, CommandType, Timeout, Name, CommandText, Command;
  };
  struct TCommandExecuteAttributes {
    PXmlAttribute Condition, Command;
  };
  struct TRecordsetOpenBlockAttributes {
    PXmlAttribute Condition, Command, CursorLocation, CursorType, LockType, Options, Recordset;
  };
  struct TRecordsetAttributes {  // "Recordset.Iterate", "Recordset.AddNew", "Recordset.Update"
    PXmlAttribute Condition, Recordset;
  };
  struct TRecordsetDeleteAttributes {
    PXmlAttribute Condition, Recordset, Affect;
  };
  struct TFieldGetValueAttributes {
    PXmlAttribute Condition, Index, Name, Identifier;
  };
  struct TFieldSetValueAttributes {
    PXmlAttribute Condition, Index, Name, Value;
  };
  struct TConditionOnlyAttributes {
    PXmlAttribute Condition;
  };

  void StartConnectionOpenBlock(TElementContext& Context);
  void EndConnectionOpenBlock(TElementContext& Context);
  void StartConnectionCreate(TElementContext& Context);
  void StartConnectionOpen(TElementContext& Context);
  void StartConnectionClose(TElementContext& Context);
  void StartConnectionGetConnectionObject(TElementContext& Context);
  void StartCommandCreate(TElementContext& Context);
  void StartCommandCreateBlock(TElementContext& Context);
  void EndCommandCreateBlock(TElementContext& Context);
  void StartCommandExecute(TElementContext& Context);
  void StartRecordsetOpenBlock(TElementContext& Context);
  void EndRecordsetOpenBlock(TElementContext& Context);
  void StartRecordsetIterate(TElementContext& Context);
  void EndRecordsetIterate(TElementContext& Context);
  void StartRecordsetAddNew(TElementContext& Context);
  void StartRecordsetUpdate(TElementContext& Context);
  void StartRecordsetDelete(TElementContext& Context);
  void StartFieldGetValue(TElementContext& Context);
  void StartFieldSetValue(TElementContext& Context);
  void StartNothing(TElementContext& Context) {}

  // The value of Attribute, or one that reads the variable Default (null: the load error naming What
  // when Required, else no value).
  TComPtr<IValueProvider> InterfaceOrDefault(TElementContext& Context, PXmlAttribute Attribute,
                                             PPResultCache Default, const char16_t* What, bool Required);
  PPResultCache BlockVariable(TElementContext& Context, PXmlAttribute Attribute,
                              const TInterfaceTypeInfo& Type);
  PPField FieldReference(TElementContext& Context, PXmlAttribute Index, PXmlAttribute Name);
  // The values of a new command but its connection.
  TCommandValues CommandValues(TElementContext& Context, PXmlAttribute CommandText, PXmlAttribute CommandType,
                               PXmlAttribute Timeout, PXmlAttribute Name);
  template <class T>
  void EnterBlock(T*& Field);
  template <class T>
  void LeaveBlock(T*& Field);

  TConnectionOpenBlockAttributes FConnectionOpenBlockAttributes{};
  TConnectionCreateAttributes FConnectionCreateAttributes{};
  TConnectionOpenAttributes FConnectionOpenAttributes{};
  TConnectionCloseAttributes FConnectionCloseAttributes{};
  TConnectionGetConnectionObjectAttributes FConnectionGetConnectionObjectAttributes{};
  TCommandCreateAttributes FCommandCreateAttributes{};
  TCommandCreateBlockAttributes FCommandCreateBlockAttributes{};
  TCommandExecuteAttributes FCommandExecuteAttributes{};
  TRecordsetOpenBlockAttributes FRecordsetOpenBlockAttributes{};
  TRecordsetAttributes FRecordsetIterateAttributes{};
  TRecordsetAttributes FRecordsetAddNewAttributes{};
  TRecordsetAttributes FRecordsetUpdateAttributes{};
  TRecordsetDeleteAttributes FRecordsetDeleteAttributes{};
  TFieldGetValueAttributes FFieldGetValueAttributes{};
  TFieldSetValueAttributes FFieldSetValueAttributes{};
  TConditionOnlyAttributes FConditionOnlyAttributes{};

  // The innermost blocks being loaded; null outside one.
  TConnectionOpenBlockProcessItem* FConnectionProcessItem = nullptr;
  TRecordsetOpenBlockProcessItem* FRecordsetOpenBlockProcessItem = nullptr;
  TCommandCreateBlockProcessItem* FCommandCreateBlockProcessItem = nullptr;
};

}  // namespace Vesk
