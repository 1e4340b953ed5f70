// The database statements. The block statements hold what they open only while they run: a connection
// block closes its connection and a recordset block cancels a pending edit and closes its recordset
// however the body ends, and both clear their variable, so that nothing half-written is committed and no
// object outlives its block through the variable.
#include "Tarnic/ProcessItems/uclsAdoProcessItems.h"

#include "IdentReg/uclsTypeIdentifierRegistration.h"
#include "Tarnic/uclsRunBudget.h"
#include "Tarnic/ucstTarnicMessages.h"

namespace Vesk {

using namespace TarnicMessages;
using namespace AdoItems;

namespace {
// Ancestors that carry no members of their own: ids of ours.
const TInterfaceTypeInfo cConnection15Info{u"Connection15", TGUID::FromLiteral("{6D0A1F3E-52B7-4C19-9E84-3A7B0C5D2E80}"),
                                           &cAdoObjTypeInfo};
// The third argument names the parent, so the entries form chains, for example Recordset to
// Recordset21 to Recordset20 to Recordset15 to _ADO to IDispatch to IInterfaceTypeInfo.
const TInterfaceTypeInfo cRecordset15Info{u"Recordset15", TGUID::FromLiteral("{6D0A1F3E-52B7-4C19-9E84-3A7B0C5D2E81}"),
                                          &cAdoObjTypeInfo};
const TInterfaceTypeInfo cRecordset20Info{u"Recordset20", TGUID::FromLiteral("{6D0A1F3E-52B7-4C19-9E84-3A7B0C5D2E82}"),
                                          &cRecordset15Info};
const TInterfaceTypeInfo cRecordset21Info{u"Recordset21", TGUID::FromLiteral("{6D0A1F3E-52B7-4C19-9E84-3A7B0C5D2E83}"),
                                          &cRecordset20Info};
const TInterfaceTypeInfo cCommand15Info{u"Command15", TGUID::FromLiteral("{6D0A1F3E-52B7-4C19-9E84-3A7B0C5D2E84}"),
                                        &cAdoObjTypeInfo};
const TInterfaceTypeInfo cCommand25Info{u"Command25", TGUID::FromLiteral("{6D0A1F3E-52B7-4C19-9E84-3A7B0C5D2E85}"),
                                        &cCommand15Info};
const TInterfaceTypeInfo cField20Info{u"Field20", TGUID::FromLiteral("{6D0A1F3E-52B7-4C19-9E84-3A7B0C5D2E86}"),
                                      &cAdoObjTypeInfo};
}  // namespace

// Root of the chains in this file: each info defined here reaches this one through its parent
// pointers.
const TInterfaceTypeInfo cAdoDispatchTypeInfo{u"IDispatch", IDispatch::IID, &IInterfaceTypeInfo};
const TInterfaceTypeInfo cAdoObjTypeInfo{u"_ADO", AdoObj::IID, &cAdoDispatchTypeInfo};
const TInterfaceTypeInfo cAdoCollectionTypeInfo{u"_Collection", AdoCollection::IID, &cAdoDispatchTypeInfo};
const TInterfaceTypeInfo cAdoDynaCollectionTypeInfo{u"_DynaCollection", AdoDynaCollection::IID,
                                                    &cAdoCollectionTypeInfo};
const TInterfaceTypeInfo cAdoPropertyTypeInfo{u"Property", AdoProperty::IID, &cAdoDispatchTypeInfo};
const TInterfaceTypeInfo cAdoPropertiesTypeInfo{u"Properties", AdoProperties::IID, &cAdoCollectionTypeInfo};
const TInterfaceTypeInfo cAdoErrorTypeInfo{u"Error", AdoError::IID, &cAdoDispatchTypeInfo};
const TInterfaceTypeInfo cAdoErrorsTypeInfo{u"Errors", AdoErrors::IID, &cAdoCollectionTypeInfo};
// Field hangs under the local Field20 entry rather than directly under _ADO.
const TInterfaceTypeInfo cAdoFieldTypeInfo{u"Field", Field::IID, &cField20Info};
const TInterfaceTypeInfo cAdoFieldsTypeInfo{u"Fields", Fields::IID, &cAdoCollectionTypeInfo};
const TInterfaceTypeInfo cAdoParameterTypeInfo{u"_Parameter", Parameter::IID, &cAdoObjTypeInfo};
const TInterfaceTypeInfo cAdoParametersTypeInfo{u"Parameters", AdoParameters::IID, &cAdoDynaCollectionTypeInfo};
const TInterfaceTypeInfo cAdoRecordTypeInfo{u"_Record", AdoRecord::IID, &cAdoObjTypeInfo};
// Connection, Command and Recordset each sit on top of a versioned chain from the local entries.
const TInterfaceTypeInfo cAdoConnectionTypeInfo{u"Connection", Connection::IID, &cConnection15Info};
const TInterfaceTypeInfo cAdoCommandTypeInfo{u"Command", Command::IID, &cCommand25Info};
const TInterfaceTypeInfo cAdoRecordsetTypeInfo{u"Recordset", Recordset::IID, &cRecordset21Info};

// Hands over only the connection, command and recordset infos; no other info here is passed by
// this function.
void RegisterAdoTypes(TStructuredTypeIdentifierRegistration& STR) {
  STR.GetCustomConnection(&cAdoConnectionTypeInfo);
  STR.GetCustomCommand(&cAdoCommandTypeInfo);
  STR.GetCustomRecordset(&cAdoRecordsetTypeInfo);
}

namespace {

template <class T>
T Read(IValueProvider* VP, const TObject* Item, const char16_t* Name) {
  // Value-initialised, so T starts at zero or empty before the provider fills it.
  T Value{};
  // Any result other than sOk raises, so the caller receives a value only after a successful read.
  if (VP->GetValue(Value) != sOk) RaiseAcquireError(Item, Name);
  return Value;
}

// The object of kind I that VP gives; anything else is the acquire error.
template <class I>
TComPtr<I> ReadObject(IValueProvider* VP, const TObject* Item, const char16_t* Name) {
  TComPtr<IInterface> P;
  void* Out = nullptr;
  // A failed read, a null interface and a failed QueryInterface all raise the same acquire error
  // naming Item and Name.
  if (VP->GetValue(P) != sOk || !P || Failed(P->QueryInterface(I::IID, &Out))) RaiseAcquireError(Item, Name);
  // QueryInterface hands back a counted reference, so Adopt takes it over without adding another.
  return TComPtr<I>::Adopt(static_cast<I*>(Out));
}

void StoreInterface(PPResultCache Variable, IInterface* Object) noexcept {
  TResultCache& C = **Variable;
  // Clearing first releases whatever the variable held before the new interface goes in.
  ClearResultCache(C);
  C.RecValue.SetInterface(Object);
  C.RecValueStatus = sOk;
}

// Clears a variable when the statement that filled it ends, however it ends.
struct TClearOnExit {
  PPResultCache Variable;
  // Runs on every exit from the enclosing scope, including exceptions, so the variable never keeps
  // the object after the statement.
  ~TClearOnExit() { ClearResultCache(**Variable); }
};

// Runs Body; when it raises, Cleanup runs with its own failures dropped so that the body's exception is
// the one that continues; when it does not, Cleanup's failures are reported.
template <class B, class C>
void RunThenCleanUp(B&& Body, C&& Cleanup) {
  try {
    Body();
  } catch (...) {
    try {
      Cleanup();
    } catch (...) {}
    // A bare throw rethrows the body's own exception, not anything raised by Cleanup.
    throw;
  }
  // Sits outside the try, so a failure here on the normal path is not caught and does not make
  // Cleanup run a second time.
  Cleanup();
}

}  // namespace

// ---- connections and commands ---------------------------------------------------------------------------

TConnectionOpenBlockProcessItem::TConnectionOpenBlockProcessItem(IProcessFlowControl* ProcessFlowControl,
                                                                 TComPtr<IValueProvider> ConnectionStringVP,
                                                                 PPResultCache ConnectionVR)
    : FConnectionStringVP(std::move(ConnectionStringVP)),
      FInnerProcessItems(New<TOwnedProcessItemList>(ProcessFlowControl)),
      FConnectionVR(ConnectionVR) {}

// The order is: read the connection string, create the connection, store it, arm the clear, open,
// then run the body with close as cleanup.
void TConnectionOpenBlockProcessItem::InternalExecute() {
  UnicodeString Text;
  // A failed read raises before any connection exists or the variable is touched.
  if (FConnectionStringVP->GetValue(Text) != sOk)
    throw EXmlProcessItem(UnicodeString(SConnectionStringError));
  TComPtr<Connection> Conn = CreateAdoConnection();
  StoreInterface(FConnectionVR, Conn.Get());
  // Declared right after the store, so the variable is cleared on every later exit, including an
  // Open that throws.
  TClearOnExit Clear{FConnectionVR};
  // Open sits outside RunThenCleanUp, so a connection that fails to open is not closed, only
  // cleared from the variable.
  Conn->Open(Text, {}, {}, 0);
  RunThenCleanUp([&] { FInnerProcessItems->ExecuteItems(); }, [&] { Conn->Close(); });
}

void TConnectionCreateProcessItem::InternalExecute() {
  // Nothing clears this variable afterwards, so the unopened connection stays in it after the
  // statement.
  StoreInterface(FConnectionRC, CreateAdoConnection().Get());
}

void TConnectionOpenProcessItem::InternalExecute() {
  auto Conn = ReadObject<Connection>(FConnectionVP.Get(), this, u"Connection");
  UnicodeString Text;
  // Without a ConnectionString provider, Text stays empty and Open is called with the empty
  // string.
  if (FConnectionStringVP) Text = Read<UnicodeString>(FConnectionStringVP.Get(), this, u"ConnectionString");
  Conn->Open(Text, {}, {}, 0);
}

void TConnectionCloseProcessItem::InternalExecute() {
  ReadObject<Connection>(FConnectionVP.Get(), this, u"Connection")->Close();
}

// Text and type are always read; timeout, connection and name are read only when their provider is
// present. Any failed read raises before the variable is changed.
void TCommandValues::Make(const TObject* Item) const {
  TComPtr<Command> Cmd = CreateAdoCommand();
  Cmd->SetCommandText(Read<UnicodeString>(CommandTextVP.Get(), Item, u"CommandText"));
  // ADO's values pass as their 32-bit patterns: adCmdUnspecified is 4294967295 in a script.
  Cmd->SetCommandType(static_cast<int32_t>(Read<uint32_t>(CommandTextTypeVP.Get(), Item, u"CommandType")));
  if (CommandTimeoutVP)
    Cmd->SetCommandTimeout(Read<int32_t>(CommandTimeoutVP.Get(), Item, u"CommandTimeout"));
  if (ConnectionVP)
    Cmd->SetActiveConnection(ReadObject<Connection>(ConnectionVP.Get(), Item, u"Connection").Get());
  if (NameVP) Cmd->SetName(Read<UnicodeString>(NameVP.Get(), Item, u"Name"));
  // Stored last, so a failure in any read above leaves the variable untouched.
  StoreInterface(CommandVR, Cmd.Get());
}

void TCommandCreateBlockProcessItem::InternalExecute() {
  FValues.Make(this);
  // No clear on exit here, unlike the open blocks, so the command stays in its variable after the
  // block ends.
  FInnerProcessItems->ExecuteItems();
}

void TExecuteCommandProcessItem::InternalExecute() {
  Variant Affected;
  // The affected-records count lands in Affected and is not used further.
  ReadObject<Command>(FCommandVP.Get(), this, u"Command")
      ->Execute(Affected, EmptyParam(), Ado::adExecuteNoRecords);
}

// ---- recordsets ----------------------------------------------------------------------------------------

TRecordsetOpenBlockProcessItem::TRecordsetOpenBlockProcessItem(
    IProcessFlowControl* ProcessFlowControl, TComPtr<IValueProvider> CommandVP,
    TComPtr<IValueProvider> CursorTypeVP, TComPtr<IValueProvider> CursorLocationVP,
    TComPtr<IValueProvider> LockTypeVP, TComPtr<IValueProvider> OptionsVP, PPResultCache RecordsetVR)
    : TConditionalBreakableBlockProcessItem(ProcessFlowControl),
      FCommandVP(std::move(CommandVP)),
      FCursorTypeVP(std::move(CursorTypeVP)),
      FLockTypeVP(std::move(LockTypeVP)),
      FOptionsVP(std::move(OptionsVP)),
      FRecordsetVR(RecordsetVR),
      FCursorLocationVP(std::move(CursorLocationVP)) {}

// Each step moves the next record into the head, so the old head is destroyed with an empty
// RecNext and the destructor chain never goes deep.
TRecordsetOpenBlockProcessItem::~TRecordsetOpenBlockProcessItem() {
  // A long list is freed without recursion.
  while (FFieldManagementHead) FFieldManagementHead = std::move(FFieldManagementHead->RecNext);
}

AdoItems::PFieldManagementRecord TRecordsetOpenBlockProcessItem::NewReference() {
  auto R = std::make_unique<AdoItems::TFieldManagementRecord>();
  // Slots are numbered in creation order: three references get 0, 1 and 2, while the list holds
  // them as 2, 1, 0.
  R->RecSlotIndex = FSlotCount++;
  R->RecNext = std::move(FFieldManagementHead);
  FFieldManagementHead = std::move(R);
  // The list owns the record; the raw pointer stays valid as long as this block exists.
  return FFieldManagementHead.get();
}

PPField TRecordsetOpenBlockProcessItem::GetFieldRef(int32_t Index) {
  AdoItems::PFieldManagementRecord R = NewReference();
  R->RecReferenceKind = fkIndex;
  R->RecIndex = Index;
  // The caller holds the address of RecField, which ResolveAndRun later points at a slot or leaves
  // null.
  return &R->RecField;
}

PPField TRecordsetOpenBlockProcessItem::GetFieldRef(const UnicodeString& Name) {
  AdoItems::PFieldManagementRecord R = NewReference();
  R->RecReferenceKind = fkName;
  // The name is looked up only when the block runs, not here.
  R->RecName = Name;
  return &R->RecField;
}

void TRecordsetOpenBlockProcessItem::ResolveAndRun(Recordset& Rs) {
  // The slots of an outer run of this block (recursion) are kept aside and put back afterwards.
  struct TRestore {
    TRecordsetOpenBlockProcessItem* Item;
    TFieldSlots Kept;
    ~TRestore() {
      Item->FActiveSlots = std::move(Kept);
      for (AdoItems::PFieldManagementRecord R = Item->FFieldManagementHead.get(); R; R = R->RecNext.get()) {
        const auto Slot = static_cast<std::size_t>(R->RecSlotIndex);
        // Each record points back into the restored outer slots, or becomes null where that slot
        // is missing or empty; after a top-level run Kept is empty, so every record becomes null.
        R->RecField = Slot < Item->FActiveSlots.size() && Item->FActiveSlots[Slot] ? &Item->FActiveSlots[Slot]
                                                                                   : nullptr;
      }
    }
  } Restore{this, std::move(FActiveSlots)};
  // A fresh set of FSlotCount empty slots, one per reference created.
  FActiveSlots = TFieldSlots(static_cast<std::size_t>(FSlotCount));
  // Cleared first, so any record not resolved in this run reads null rather than a field of an
  // outer run.
  for (AdoItems::PFieldManagementRecord R = FFieldManagementHead.get(); R; R = R->RecNext.get())
    R->RecField = nullptr;
  for (AdoItems::PFieldManagementRecord R = FFieldManagementHead.get(); R; R = R->RecNext.get()) {
    // The field collection is fetched again for each reference.
    TComPtr<Fields> F = Rs.GetFields();
    TComPtr<Field>& Slot = FActiveSlots[static_cast<std::size_t>(R->RecSlotIndex)];
    Slot = R->RecReferenceKind == fkIndex ? F->Item(Variant(R->RecIndex))
                                          : F->Item(Variant::FromOleStr(R->RecName));
    // A lookup that yields no field leaves the pointer null; the get and set value statements then
    // do nothing for that field.
    if (Slot) R->RecField = &Slot;
  }
  // The body runs with this run's slots in place; Restore swaps the outer ones back afterwards.
  FInnerProcessItems->ExecuteItems();
}

void TRecordsetOpenBlockProcessItem::InternalExecute() {
  TComPtr<Recordset> Rs = CreateAdoRecordset();
  // These defaults are passed to Open whenever the matching provider is absent.
  int32_t CursorType = Ado::adOpenUnspecified, LockType = Ado::adLockUnspecified, Options = 0;
  auto Cmd = ReadObject<Command>(FCommandVP.Get(), this, u"Command");
  if (FCursorTypeVP)
    CursorType = static_cast<int32_t>(Read<uint32_t>(FCursorTypeVP.Get(), this, u"CursorType"));
  if (FLockTypeVP) LockType = static_cast<int32_t>(Read<uint32_t>(FLockTypeVP.Get(), this, u"LockType"));
  if (FOptionsVP) Options = Read<int32_t>(FOptionsVP.Get(), this, u"Options");
  if (FCursorLocationVP)
    Rs->SetCursorLocation(
        static_cast<int32_t>(Read<uint32_t>(FCursorLocationVP.Get(), this, u"CursorLocation")));
  // Stored before Open, so the body and any statement inside it can reach the recordset through
  // the variable.
  StoreInterface(FRecordsetVR, Rs.Get());
  TClearOnExit Clear{FRecordsetVR};
  // Open sits outside RunThenCleanUp, so a failing Open skips the cancel-and-close cleanup while
  // the variable is still cleared.
  Rs->Open(Variant(Cmd), EmptyParam(), CursorType, LockType, Options);
  RunThenCleanUp(
      [&] { ResolveAndRun(*Rs); },
      [&] {
        // A recordset that is already closed, for example by the body, needs no cleanup.
        if (Rs->State() == Ado::adStateClosed) return;
        // A record added or changed by a body that did not finish is never written.
        if (!Rs->Bof() && !Rs->Eof() && (Rs->EditMode() & (Ado::adEditInProgress | Ado::adEditAdd)) != 0)
          Rs->CancelUpdate();
        Rs->Close();
      });
}

void TRecordsetIterateProcessItem::InternalExecute() {
  TComPtr<Recordset> Rs = ReadObject<Recordset>(FRecordsetVP.Get(), this, u"Recordset");
  // An empty recordset is at Eof at once, so the body never runs.
  while (!Rs->Eof()) {
    // Charged once per record, before the body runs.
    ChargeRunStep();
    const TExecuteKind Kind = FInnerProcessItems->ExecuteItems();
    // ekNormal and ekBreakContinue both go on to the next record; any other kind leaves the loop
    // still on the current record.
    if (Kind != ekNormal && Kind != ekBreakContinue) break;
    Rs->MoveNext();
  }
}

TComPtr<Recordset> TAbstractRecordsetProcessItem::GetRecordset() {
  // Shared by the recordset statements, so each raises the same acquire error naming Recordset.
  return ReadObject<Recordset>(FRecordsetVP.Get(), this, u"Recordset");
}

void TRecordsetDeleteProcessItem::InternalExecute() {
  uint32_t Affect = Ado::adAffectCurrent;
  // Read as uint32 and cast when passed on, so, as with the command type, large values reach ADO
  // as their 32-bit pattern.
  if (FAffectVP) Affect = Read<uint32_t>(FAffectVP.Get(), this, u"Affect");
  GetRecordset()->Delete(static_cast<int32_t>(Affect));
}

// ---- fields --------------------------------------------------------------------------------------------

void StoreFieldValue(TResultCache& Cache, const Variant& Value) {
  // The cache is cleared first; for VT_EMPTY it is left as ClearResultCache leaves it, without the
  // sOk status set at the end.
  ClearResultCache(Cache);
  TBoxedValue& B = Cache.RecValue;
  const TVarData& D = Value.Data();
  switch (D.VType) {
    case VT_EMPTY: return;
    // All signed 8-, 16- and 32-bit variants widen into VInt32.
    case VT_I1:
      B.VInt32 = D.VShortInt;
      B.VType = bxInt32;
      break;
    case VT_I2:
      B.VInt32 = D.VSmallInt;
      B.VType = bxInt32;
      break;
    case VT_I4:
      B.VInt32 = D.VInteger;
      B.VType = bxInt32;
      break;
    // Single, double and date values all go into VExtended, a date as its numeric value.
    case VT_R4:
      B.VExtended = D.VSingle;
      B.VType = bxExtended;
      break;
    case VT_R8:
      B.VExtended = D.VDouble;
      B.VType = bxExtended;
      break;
    case VT_DATE:
      B.VExtended = D.VDate;
      B.VType = bxExtended;
      break;
    case VT_CY:
      B.VCurrency = D.VCurrency;
      B.VType = bxCurrency;
      break;
    case VT_BSTR: B.SetUnicodeString(Value.AsUnicodeString()); break;
    case VT_BOOL:
      // Any nonzero VARIANT_BOOL counts as true.
      B.VBoolean = D.VBoolean != 0;
      B.VType = bxBoolean;
      break;
    // Unsigned 8- and 16-bit values fit VUInt32, but VT_UI4 goes to VUInt64; for example
    // 4000000000 is stored as bxUInt64.
    case VT_UI1:
      B.VUInt32 = D.VByte;
      B.VType = bxUInt32;
      break;
    case VT_UI2:
      B.VUInt32 = D.VWord;
      B.VType = bxUInt32;
      break;
    case VT_UI4:
      B.VUInt64 = D.VLongWord;
      B.VType = bxUInt64;
      break;
    case VT_I8:
      B.VInt64 = D.VInt64;
      B.VType = bxInt64;
      break;
    // Every other variant type is kept whole as a variant.
    default: B.SetVariant(Value); break;
  }
  Cache.RecValueStatus = sOk;
}

void TFieldGetValueProcessItem::InternalExecute() {
  TResultCache& Target = **FResultValueVR;
  // Cleared first, so a field that did not resolve leaves the result variable empty.
  ClearResultCache(Target);
  // Reads through the pointer that ResolveAndRun set; a null pointer skips the read.
  if (PField Slot = *FField) StoreFieldValue(Target, (*Slot)->Value());
}

void TFieldSetValueProcessItem::InternalExecute() {
  struct TBox {
    TBoxedValue V;
    // The destructor releases the box on every exit, including the raise below.
    ~TBox() { ClearBoxedValue(V); }
  } Box;
  const TProviderResult R = FValueVP->GetValue(Box.V);
  // The box holds a value only when the result says it delivered one.
  if (!HasValue(R)) Box.V.VType = {};
  // No value leaves the field as it is; a value that is there but cannot be written is an error, never
  // dropped in silence.
  if (R == sNoValue) return;
  Variant V;
  // A failed read and a failed conversion to a variant both raise, passing the provider's result
  // along.
  if (R != sOk || BoxedValueToVariant(Box.V, V, true) != sOk)
    RaiseAcquireError(this, u"Value", *FValueVP, bxVariant, R);
  // With a value in hand but no resolved field, the write is skipped.
  if (PField Slot = *FField) (*Slot)->SetValue(VarToOle(V));
}

}  // namespace Vesk
