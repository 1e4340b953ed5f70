// The statements of the database module: a connection open for a block, connection and command objects,
// executing commands, a recordset open over a command for a block with its field references, walking
// its records, adding, updating and deleting records, and reading and writing fields.
//
// Every statement reads its values when it runs; a value that cannot be read raises the acquire error
// with the name the statement gives it. The database objects are those of Platform/Ado; their failures
// raise EOleException, which passes through like any script exception after the block statements have
// closed and cleared what they opened.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "Platform/Ado/Ado.h"
#include "Tarnic/ProcessItems/uclsCoreProcessItems.h"

namespace Vesk {

class TStructuredTypeIdentifierRegistration;

// The script types of the objects the statements keep in variables, with the ancestors scripts know
// them by (a Connection is a Connection15, an _ADO, an IDispatch), so that the members bound on an
// ancestor answer on them whoever registers the type first.
extern const TInterfaceTypeInfo cAdoConnectionTypeInfo;
extern const TInterfaceTypeInfo cAdoCommandTypeInfo;
extern const TInterfaceTypeInfo cAdoRecordsetTypeInfo;
// The other types of the object model, for its bindings.
extern const TInterfaceTypeInfo cAdoDispatchTypeInfo;
extern const TInterfaceTypeInfo cAdoObjTypeInfo;
extern const TInterfaceTypeInfo cAdoCollectionTypeInfo;
extern const TInterfaceTypeInfo cAdoDynaCollectionTypeInfo;
extern const TInterfaceTypeInfo cAdoPropertyTypeInfo;
extern const TInterfaceTypeInfo cAdoPropertiesTypeInfo;
extern const TInterfaceTypeInfo cAdoErrorTypeInfo;
extern const TInterfaceTypeInfo cAdoErrorsTypeInfo;
extern const TInterfaceTypeInfo cAdoFieldTypeInfo;
extern const TInterfaceTypeInfo cAdoFieldsTypeInfo;
extern const TInterfaceTypeInfo cAdoParameterTypeInfo;
extern const TInterfaceTypeInfo cAdoParametersTypeInfo;
extern const TInterfaceTypeInfo cAdoRecordTypeInfo;
// Makes the three types known to scripts, so that a program can declare variables of them.
void RegisterAdoTypes(TStructuredTypeIdentifierRegistration& STR);

// ---- connections and commands ---------------------------------------------------------------------------

class TConnectionOpenBlockProcessItem : public TBaseProcessItem {
  VESK_CLASS(TConnectionOpenBlockProcessItem, TBaseProcessItem)
  TConnectionOpenBlockProcessItem(IProcessFlowControl* ProcessFlowControl,
                                  TComPtr<IValueProvider> ConnectionStringVP, PPResultCache ConnectionVR);
  IProcessItemList* InnerProcessItems() const noexcept { return FInnerProcessItems.Get(); }
  PPResultCache ConnectionVR() const noexcept { return FConnectionVR; }

 protected:
  void InternalExecute() override;

 private:
  TComPtr<IValueProvider> FConnectionStringVP;
  POwnedProcessItemList FInnerProcessItems;
  PPResultCache FConnectionVR;
};

class TConnectionCreateProcessItem : public TBaseConditionalProcessItem {
  VESK_CLASS(TConnectionCreateProcessItem, TBaseConditionalProcessItem)
  explicit TConnectionCreateProcessItem(PPResultCache ConnectionRC) : FConnectionRC(ConnectionRC) {}

 protected:
  void InternalExecute() override;

 private:
  PPResultCache FConnectionRC;
};

class TConnectionOpenProcessItem : public TBaseConditionalProcessItem {
  VESK_CLASS(TConnectionOpenProcessItem, TBaseConditionalProcessItem)
  TConnectionOpenProcessItem(TComPtr<IValueProvider> ConnectionVP, TComPtr<IValueProvider> ConnectionStringVP)
      : FConnectionVP(std::move(ConnectionVP)), FConnectionStringVP(std::move(ConnectionStringVP)) {}

 protected:
  void InternalExecute() override;

 private:
  TComPtr<IValueProvider> FConnectionVP, FConnectionStringVP;
};

class TConnectionCloseProcessItem : public TBaseConditionalProcessItem {
  VESK_CLASS(TConnectionCloseProcessItem, TBaseConditionalProcessItem)
  explicit TConnectionCloseProcessItem(TComPtr<IValueProvider> ConnectionVP)
      : FConnectionVP(std::move(ConnectionVP)) {}

 protected:
  void InternalExecute() override;

 private:
  TComPtr<IValueProvider> FConnectionVP;
};

// What a new command is made of; shared by "Command.Create" and "Command.CreateBlock".
struct TCommandValues {
  PPResultCache CommandVR = nullptr;
  TComPtr<IValueProvider> CommandTextVP, CommandTextTypeVP, CommandTimeoutVP, ConnectionVP, NameVP;
  // A new command from the values, stored in CommandVR.
  void Make(const TObject* Item) const;
};

class TCommandCreateProcessItem : public TBaseConditionalProcessItem {
  VESK_CLASS(TCommandCreateProcessItem, TBaseConditionalProcessItem)
  explicit TCommandCreateProcessItem(TCommandValues Values) : FValues(std::move(Values)) {}

 protected:
  void InternalExecute() override { FValues.Make(this); }

 private:
  TCommandValues FValues;
};

class TCommandCreateBlockProcessItem : public TConditionalBreakableBlockProcessItem {
  VESK_CLASS(TCommandCreateBlockProcessItem, TConditionalBreakableBlockProcessItem)
  TCommandCreateBlockProcessItem(IProcessFlowControl* ProcessFlowControl, TCommandValues Values)
      : TConditionalBreakableBlockProcessItem(ProcessFlowControl), FValues(std::move(Values)) {}
  PPResultCache CommandVR() const noexcept { return FValues.CommandVR; }

 protected:
  void InternalExecute() override;

 private:
  TCommandValues FValues;
};

class TExecuteCommandProcessItem : public TBaseConditionalProcessItem {
  VESK_CLASS(TExecuteCommandProcessItem, TBaseConditionalProcessItem)
  explicit TExecuteCommandProcessItem(TComPtr<IValueProvider> CommandVP) : FCommandVP(std::move(CommandVP)) {}

 protected:
  void InternalExecute() override;

 private:
  TComPtr<IValueProvider> FCommandVP;
};

// ---- recordsets and fields ---------------------------------------------------------------------------

// The field references of a recordset block; their own namespace because the identifier register has
// a record of the same name for the fields of script classes.
namespace AdoItems {
// A field reference of a recordset block: the slot of the block's current run, null outside a run.
using PField = TComPtr<Field>*;
using PPField = PField*;

enum TReferenceKind : uint8_t { fkIndex, fkName };

struct TFieldManagementRecord {
  int32_t RecSlotIndex = 0;
  TReferenceKind RecReferenceKind = fkIndex;
  int32_t RecIndex = 0;
  UnicodeString RecName;
  PField RecField = nullptr;
  std::unique_ptr<TFieldManagementRecord> RecNext;
};
using PFieldManagementRecord = TFieldManagementRecord*;
using TFieldSlots = std::vector<TComPtr<Field>>;
}  // namespace AdoItems
using AdoItems::PField;
using AdoItems::PPField;

class TRecordsetOpenBlockProcessItem : public TConditionalBreakableBlockProcessItem {
  VESK_CLASS(TRecordsetOpenBlockProcessItem, TConditionalBreakableBlockProcessItem)
  TRecordsetOpenBlockProcessItem(IProcessFlowControl* ProcessFlowControl, TComPtr<IValueProvider> CommandVP,
                                 TComPtr<IValueProvider> CursorTypeVP,
                                 TComPtr<IValueProvider> CursorLocationVP, TComPtr<IValueProvider> LockTypeVP,
                                 TComPtr<IValueProvider> OptionsVP, PPResultCache RecordsetVR);
  ~TRecordsetOpenBlockProcessItem() override;
  PPResultCache RecordsetVR() const noexcept { return FRecordsetVR; }
  // A new reference, resolved each time the block opens its recordset.
  PPField GetFieldRef(int32_t Index);
  PPField GetFieldRef(const UnicodeString& Name);

 protected:
  void InternalExecute() override;

 private:
  AdoItems::PFieldManagementRecord NewReference();
  void ResolveAndRun(Recordset& Rs);

  TComPtr<IValueProvider> FCommandVP, FCursorTypeVP, FLockTypeVP, FOptionsVP;
  PPResultCache FRecordsetVR;
  std::unique_ptr<AdoItems::TFieldManagementRecord> FFieldManagementHead;
  int32_t FSlotCount = 0;
  AdoItems::TFieldSlots FActiveSlots;
  TComPtr<IValueProvider> FCursorLocationVP;
};

class TRecordsetIterateProcessItem : public TConditionalBreakableBlockProcessItem {
  VESK_CLASS(TRecordsetIterateProcessItem, TConditionalBreakableBlockProcessItem)
  TRecordsetIterateProcessItem(IProcessFlowControl* ProcessFlowControl, TComPtr<IValueProvider> RecordsetVP)
      : TConditionalBreakableBlockProcessItem(ProcessFlowControl), FRecordsetVP(std::move(RecordsetVP)) {}

 protected:
  void InternalExecute() override;

 private:
  TComPtr<IValueProvider> FRecordsetVP;
};

class TAbstractRecordsetProcessItem : public TBaseConditionalProcessItem {
  VESK_CLASS(TAbstractRecordsetProcessItem, TBaseConditionalProcessItem)
  explicit TAbstractRecordsetProcessItem(TComPtr<IValueProvider> RecordsetVP)
      : FRecordsetVP(std::move(RecordsetVP)) {}

 protected:
  TComPtr<Recordset> GetRecordset();
  TComPtr<IValueProvider> FRecordsetVP;
};

class TRecordsetAddNewProcessItem : public TAbstractRecordsetProcessItem {
  VESK_CLASS(TRecordsetAddNewProcessItem, TAbstractRecordsetProcessItem)
  using TAbstractRecordsetProcessItem::TAbstractRecordsetProcessItem;

 protected:
  void InternalExecute() override { GetRecordset()->AddNew(); }
};

class TRecordsetUpdateProcessItem : public TAbstractRecordsetProcessItem {
  VESK_CLASS(TRecordsetUpdateProcessItem, TAbstractRecordsetProcessItem)
  using TAbstractRecordsetProcessItem::TAbstractRecordsetProcessItem;

 protected:
  void InternalExecute() override { GetRecordset()->Update(); }
};

class TRecordsetDeleteProcessItem : public TAbstractRecordsetProcessItem {
  VESK_CLASS(TRecordsetDeleteProcessItem, TAbstractRecordsetProcessItem)
  TRecordsetDeleteProcessItem(TComPtr<IValueProvider> RecordsetVP, TComPtr<IValueProvider> AffectVP)
      : TAbstractRecordsetProcessItem(std::move(RecordsetVP)), FAffectVP(std::move(AffectVP)) {}

 protected:
  void InternalExecute() override;

 private:
  TComPtr<IValueProvider> FAffectVP;
};

class TFieldGetValueProcessItem : public TBaseProcessItem {
  VESK_CLASS(TFieldGetValueProcessItem, TBaseProcessItem)
  TFieldGetValueProcessItem(PPField AField, PPResultCache ResultValueVR)
      : FField(AField), FResultValueVR(ResultValueVR) {}

 protected:
  void InternalExecute() override;

 private:
  PPField FField;
  PPResultCache FResultValueVR;
};

class TFieldSetValueProcessItem : public TBaseConditionalProcessItem {
  VESK_CLASS(TFieldSetValueProcessItem, TBaseConditionalProcessItem)
  TFieldSetValueProcessItem(PPField AField, TComPtr<IValueProvider> ValueVP)
      : FField(AField), FValueVP(std::move(ValueVP)) {}

 protected:
  void InternalExecute() override;

 private:
  PPField FField;
  TComPtr<IValueProvider> FValueVP;
};

// Stores a field's value in Cache by its Variant type (nothing for an empty Variant).
void StoreFieldValue(TResultCache& Cache, const Variant& Value);

}  // namespace Vesk
