/*
 * Builds classes at run time. A class packs its fields into a record layout, keeps the field
 * managers that finalize fields and report their unit strings, and keeps a table of virtual method
 * slots. Objects are records from the class's pool, held on a doubly linked list per class. A
 * child copies its parent's layout, slot table and finalize settings when it is constructed, so
 * the parent's layout is frozen once it has a child or an object. A slot points at a record from
 * blocks of 16. A child shares its parent's record until it opens the slot, which gives it its own
 * record for SetVirtualMethod to fill once. Freeing an object runs the finalizer slot's body and
 * then the destructor, which unlinks the object, finalizes its fields and returns its record.
 */
#include "IdentReg/uclsDataClass.h"

#include <climits>
#include <cstring>
#include <exception>

#include "IdentReg/ucstIdentRegMessages.h"
#include "Platform/Core/SysUtils.h"

namespace Vesk {

using namespace IdentReg;

// ---- field types ---------------------------------------------------------------------------------

const std::array<std::u16string_view, FieldTypeCount> FieldTypeNames = {
    u"boolean",    u"pointer",       u"uint32",  u"uint64", u"int32",     u"int64",     u"currency",
    u"extended",   u"ansistring",    u"unicodestring", u"variant", u"object", u"class", u"interface",
    u"dataclass",  u"unitstring",    u"quantity", u"decimal", u"decimalquantity",
};

// Scans the names in order and compares them exactly, so "uint32" gives index 2. An unknown name
// returns false and leaves FieldType unchanged.
bool FieldTypeOfName(std::u16string_view Name, TFieldType& FieldType) noexcept {
  for (int i = 0; i < FieldTypeCount; ++i)
    if (FieldTypeNames[static_cast<size_t>(i)] == Name) {
      FieldType = static_cast<TFieldType>(i);
      return true;
    }
  return false;
}

TFieldType FieldTypeOfBaseType(TBaseType VType) noexcept {
  switch (VType) {
    case bxBoolean: return ftBoolean;
    case bxPointer: return ftPointer;
    case bxUInt32: return ftUInt32;
    case bxUInt64: return ftUInt64;
    case bxInt32: return ftInt32;
    case bxInt64: return ftInt64;
    case bxCurrency: return ftCurrency;
    case bxExtended: return IdentReg::ftExtended;
    case bxAnsiString: return ftAnsiString;
    case bxUnicodeString: return ftUnicodeString;
    case bxObject: return ftObject;
    case bxClass: return ftClass;
    case bxInterface: return ftInterface;
    case bxDataClass: return ftDataClass;
    case bxUnitString: return ftUnitString;
    case bxQuantity: return ftQuantity;
    case bxDecimal: return ftDecimal;
    case bxDecimalQuantity: return ftDecimalQuantity;
    default: return ftVariant;  // characters, arrays, GUIDs and no declared type
  }
}

// ---- virtual method slots ------------------------------------------------------------------------

void TVirtualMethodSlot::SetSignature(TVirtualMethodKind Kind, const TParametersInfoArray& ParameterDefinitions) {
  // A slot's signature is set once, by the first body installed through its declaring class.
  if (FKind != vmkUnknown) throw EVirtualMethod(SSignatureAlreadySet);
  FParameterDefinitions = ParameterDefinitions;
  FKind = Kind;
}

void TVirtualMethodSlot::CheckSignature(TVirtualMethodKind Kind, const TParametersInfoArray& ParameterDefinitions) const {
  if (FKind == vmkUnknown) throw EVirtualMethod(SSignatureUnknown);
  // Only the kind, the count and each parameter's parameter kind and type kind are compared. The
  // loop stops at the first difference.
  bool Differ = Kind != FKind || ParameterDefinitions.size() != FParameterDefinitions.size();
  for (size_t i = 0; !Differ && i < ParameterDefinitions.size(); ++i)
    Differ = ParameterDefinitions[i].RecParameterKind != FParameterDefinitions[i].RecParameterKind ||
             ParameterDefinitions[i].RecTypeKind != FParameterDefinitions[i].RecTypeKind;
  if (Differ) throw EVirtualMethod(SSignatureDiffer);
}

// ---- the class -----------------------------------------------------------------------------------

TDataClass::TDataClass(TDataClass* Parent, const UnicodeString& DataClassName)
    : FDataClassName(DataClassName), FParent(Parent) {
  if (Parent) {
    // Counts the children, so that AllocData refuses to grow a layout they have already copied.
    ++Parent->FDerivedCount;
    FInheritanceDepth = Parent->FInheritanceDepth + 1;
    // Copies the parent's line and then appends this class, so entry d is the ancestor at depth d,
    // and the last entry is this class.
    FInheritanceLine = Parent->FInheritanceLine;
    // The records are shared: a body installed in the parent later is seen here until a slot is opened.
    FVirtualMethodSlots = Parent->FVirtualMethodSlots;
    FDataSize = Parent->FDataSize;
    // A child's own fields are pushed in front of the inherited chain, so they are finalized
    // before the parent's fields.
    FToFinalizeHead = Parent->FToFinalizeHead;
    FFinalizeSlotIndex = Parent->FFinalizeSlotIndex;
    FFinalizeDataClass = Parent->FFinalizeDataClass;
  }
  FInheritanceLine.push_back(this);
}

// A class may be freed after its parent (the program frees its classes in any order): it does not
// touch its parent here. Objects still alive (a finalizer failed during the last release) are freed
// without their finalizer, so that their fields and blocks are not lost.
TDataClass::~TDataClass() {
  while (FOwnedHead) delete FOwnedHead;
  if (FUsedUnitStringCallback) UnitRegister().UnRegisterCallback(FUsedUnitStringCallback);
  // Supply blocks newest first, releasing the bodies they hold; a long chain is unwound iteratively.
  while (FVirtualMethodSlotsSupplyHead)
    FVirtualMethodSlotsSupplyHead = std::move(FVirtualMethodSlotsSupplyHead->RecNext);
  // Frees the field managers one at a time in the order they were added, before the record pool is
  // reset.
  for (auto& F : FFields) {
    std::unique_ptr<TBasicFieldManagement> Freed = std::move(F);
  }
  FRecordAllocater.reset();
}

void TDataClass::AllocData(uint64_t Size, int32_t& Offset, const UnicodeString& Identifier) {
  // Children copied the layout and objects were made with it: a new field would overlap them.
  if (FDerivedCount != 0 || FRecordAllocater)
    throw EDataClassInvalidOperation(Format(SDataClassLayoutInUse, {Identifier, FDataClassName}));
  // Written as a subtraction so the check cannot overflow itself. With FDataSize at 100, any Size
  // above INT32_MAX − 100 is refused.
  if (Size > static_cast<uint64_t>(INT32_MAX - FDataSize))
    throw EDataClassInvalidOperation(Format(SDataSizeOverflow, {Identifier, FDataClassName, INT32_MAX}));
  // Fields are packed end to end at the current size, with no padding added.
  Offset = FDataSize;
  FDataSize += static_cast<int32_t>(Size);
}

void TDataClass::AllocBit(int32_t& Offset, uint32_t& Mask, const UnicodeString& Identifier) {
  // Bits share one 4-byte word. After the 32nd bit the mask shifts to 0, so the next call
  // allocates a new word.
  if (FBitMask == 0) {
    AllocData(4, FBitOffset, Identifier);
    FBitMask = 1;
  }
  Offset = FBitOffset;
  Mask = FBitMask;
  FBitMask <<= 1;
}

void TDataClass::AddField(std::unique_ptr<TBasicFieldManagement> F) {
  TBasicFieldManagement* P = F.get();
  // Grows the capacity in steps of 16.
  if (FFields.size() == FFields.capacity()) FFields.reserve(FFields.size() + 16);
  FFields.push_back(std::move(F));
  FInitParameterCount += P->InitParamCount();
  // Each new field goes to the head of the chain, so fields are finalized in reverse order of
  // addition.
  if (P->NeedsFinalize()) {
    P->FNextToFinalize = FToFinalizeHead;
    FToFinalizeHead = P;
  }
  if (P->NeedsUnitStringCallback()) {
    UnitRegister().RegisterCallback(FUsedUnitStringCallback,
                                    [this](TUsedUnitStringsRegister& R) { ReportObjectUnitStrings(R); });
    P->FNextToUnitStringCallback = FToUnitStringCallbackHead;
    FToUnitStringCallbackHead = P;
  }
}

// For each live object, each field on the callback chain reports from that object's data. Then
// every field reports its own strings.
void TDataClass::ReportObjectUnitStrings(TUsedUnitStringsRegister& Registration) {
  for (TDataObject* O = FOwnedHead; O; O = O->FNextOwned)
    for (TBasicFieldManagement* F = FToUnitStringCallbackHead; F; F = F->FNextToUnitStringCallback)
      F->ReportUsedUnitStrings(O->FData, Registration);
  for (const auto& F : FFields) F->ReportUsedUnitStrings(Registration);
}

// ---- virtual methods -----------------------------------------------------------------------------

PVirtualMethodRecord TDataClass::NewVirtualMethodRecord(TDataClass* DataClassType) {
  // Records come in blocks of 16 that are never moved, so a slot can keep a raw pointer to its
  // record.
  if (!FVirtualMethodSlotsSupplyHead || FVirtualMethodSlotsSupplyHead->RecCount == 16) {
    auto Block = std::make_unique<TVirtualMethodRecordSupply>();
    Block->RecNext = std::move(FVirtualMethodSlotsSupplyHead);
    FVirtualMethodSlotsSupplyHead = std::move(Block);
  }
  TVirtualMethodRecordSupply& S = *FVirtualMethodSlotsSupplyHead;
  // RecDataClassType is the slot's declaring class, and RecOverrideDataClassType is the class that
  // owns this record.
  PVirtualMethodRecord R = &S.RecVirtualMethodRecords[static_cast<size_t>(S.RecCount++)];
  R->RecDataClassType = DataClassType;
  R->RecOverrideDataClassType = this;
  return R;
}

void TDataClass::CheckSlotIndex(int32_t SlotIndex) const {
  if (SlotIndex < 0 || SlotIndex >= VirtualMethodSlotCount()) throw EDataClassInvalidOperation(SInvalidVirtualMethodIndex);
}

int32_t TDataClass::NewVirtualMethodSlotIndex() {
  PVirtualMethodRecord R = NewVirtualMethodRecord(this);
  FVirtualMethodSlots.push_back(R);
  return VirtualMethodSlotCount() - 1;
}

// Refused when the slot was declared in this class, or when DataClass is not its declaring class.
// Opening the slot stops later bodies set here from reaching the parent or any sibling.
void TDataClass::OpenVirtualMethodSlot(int32_t SlotIndex, TDataClass* DataClass) {
  CheckSlotIndex(SlotIndex);
  PVirtualMethodRecord Current = FVirtualMethodSlots[static_cast<size_t>(SlotIndex)];
  if (Current->RecDataClassType == this) throw EDataClassInvalidOperation(SVirtualMethodAlreadyOverriden);
  if (Current->RecDataClassType != DataClass) throw EDataClassInvalidOperation(SInvalidVirtualMethodClass);
  FVirtualMethodSlots[static_cast<size_t>(SlotIndex)] = NewVirtualMethodRecord(DataClass);
}

void TDataClass::SetVirtualMethod(TVirtualMethodSlot& VirtualMethodSlot, const TComPtr<IProcessBlock>& Value,
                                  TVirtualMethodKind Kind) {
  if (!Value) throw EDataClassInvalidOperation(SInvalidOperation);
  const int32_t i = VirtualMethodSlot.SlotIndex();
  CheckSlotIndex(i);
  PVirtualMethodRecord R = FVirtualMethodSlots[static_cast<size_t>(i)];
  // A body can only go into a record this class owns, meaning one it declared or opened. A record
  // shared with the parent is refused.
  if (R->RecOverrideDataClassType != this) throw EDataClassInvalidOperation(SVirtualMethodNotMarked);
  if (R->RecDataClassType != VirtualMethodSlot.DataClass()) throw EDataClassInvalidOperation(SInvalidVirtualMethodClass);
  if (R->RecExecInt) throw EDataClassInvalidOperation(SVirtualMethodAlreadySet);
  // The declaring class fixes the signature, and every override must match it.
  if (VirtualMethodSlot.DataClass() == this)
    VirtualMethodSlot.SetSignature(Kind, Value->GetParameterDefinitions());
  else
    VirtualMethodSlot.CheckSignature(Kind, Value->GetParameterDefinitions());
  R->RecExecInt = Value;
}

TComPtr<IProcessBlock> TDataClass::GetVirtualMethod(int32_t SlotIndex, TDataClass* DataClass) const {
  CheckSlotIndex(SlotIndex);
  PVirtualMethodRecord R = FVirtualMethodSlots[static_cast<size_t>(SlotIndex)];
  // The caller must name the slot's declaring class. A slot with no body raises an error instead
  // of returning null.
  if (R->RecDataClassType != DataClass) throw EDataClassInvalidOperation(SInvalidVirtualMethodClass);
  if (!R->RecExecInt) throw EDataClassInvalidOperation(SVirtualMethodNotImplemented);
  return R->RecExecInt;
}

void TDataClass::SetFinalizeProcedureSlot(int32_t SlotIndex, TDataClass* DataClass) {
  CheckSlotIndex(SlotIndex);
  // The finalizer is set once per class. Its body is looked up at each free, so a body installed
  // later still runs.
  if (FFinalizeProcedureIsSet) throw EDataClassInvalidOperation(SFinalizationAlreadySet);
  FFinalizeSlotIndex = SlotIndex;
  FFinalizeDataClass = DataClass;
  FFinalizeProcedureIsSet = true;
}

// ---- objects -------------------------------------------------------------------------------------

TDataObject* TDataClass::NewObject() {
  // A record pool needs a record of some size: a class without fields still gets an 8-byte block.
  if (!FRecordAllocater)
    FRecordAllocater = New<TRecordAllocater>(static_cast<uint32_t>(std::max(FDataSize, 8)), 0x10000, alNativeSize, plGlobal);
  void* Block = FRecordAllocater->New();
  // Clears only FDataSize bytes. The 8-byte minimum matters only to the pool.
  std::memset(Block, 0, static_cast<size_t>(FDataSize));
  TDataObject* O;
  try {
    O = New<TDataObject>(this, static_cast<uint8_t*>(Block)).release();
  } catch (...) {
    // Returns the record when the object cannot be built, so a failed construction does not keep a
    // record.
    FRecordAllocater->Release(Block);
    throw;
  }
  // Made for a script, which may free it; the class releases what is left at the end.
  TObject::MarkOwnedByScript(O, true);
  // Pushes the object onto the front of the class's owned list.
  O->FNextOwned = FOwnedHead;
  if (FOwnedHead) FOwnedHead->FPreviousOwned = O;
  FOwnedHead = O;
  return O;
}

void TDataClass::RunFinalizer(const TComPtr<IProcessBlock>& Body, TDataObject* Object) {
  // The object is marked before the body runs, so the finalizer never runs twice on it, even after
  // a failure.
  Object->FFinalized = true;
  TCallingParameters P;
  P.RecByValueParameters.emplace_back(static_cast<IValueProvider*>(Object));
  Body->Execute(P);
}

void TDataClass::FreeObject(TDataObject* Object) {
  TDataClass* C = Object->FDataClassType;
  // Keeps the failure so the object is still deleted before the exception is raised again.
  std::exception_ptr Failure;
  if (C->FFinalizeDataClass && !Object->FFinalized) {
    try {
      C->RunFinalizer(C->GetVirtualMethod(C->FFinalizeSlotIndex, C->FFinalizeDataClass), Object);
    } catch (...) {
      Object->FFinalized = true;
      Failure = std::current_exception();
    }
  }
  delete Object;
  if (Failure) std::rethrow_exception(Failure);
}

void TDataClass::ReleaseObjects() {
  // Runs every finalizer while all objects still exist. If one raises, the exception leaves before
  // anything is freed, and objects it did not reach stay unfinalized.
  if (FFinalizeDataClass && FOwnedHead) {
    const TComPtr<IProcessBlock> Body = GetVirtualMethod(FFinalizeSlotIndex, FFinalizeDataClass);
    for (TDataObject* O = FOwnedHead; O; O = O->FNextOwned)
      if (!O->FFinalized) RunFinalizer(Body, O);
  }
  // A finalizer that made new objects has them finalized by FreeObject.
  while (FOwnedHead) FreeObject(FOwnedHead);
}

int32_t TDataClass::ObjectCount() const noexcept {
  int32_t n = 0;
  for (TDataObject* O = FOwnedHead; O; O = O->FNextOwned) ++n;
  return n;
}

// ---- class tests ---------------------------------------------------------------------------------

bool TDataClass::InheritsFromDataObjectClass(const TDataClass* DataClassType) const noexcept {
  // A constant-time test. A class at depth 3 inherits from a class at depth 1 exactly when entry 1
  // of its line is that class.
  if (!DataClassType || FInheritanceDepth < DataClassType->FInheritanceDepth) return false;
  return FInheritanceLine[DataClassType->FInheritanceDepth] == DataClassType;
}

bool TDataClass::InheritsFromDataClass(TBaseDataClass* DataClassType) {
  TDataClass* C = CheckedObjectCast<TDataClass>(DataClassType);
  // Returns false when the cast gives null.
  return C && InheritsFromDataObjectClass(C);
}

bool TDataClass::ClassOf(TObject* Instance) {
  TDataObject* O = LiveDataObject(Instance);
  // Returns false for an instance that LiveDataObject does not resolve to a data object.
  return O && O->FDataClassType->InheritsFromDataObjectClass(this);
}

int32_t TDataClass::TotalInitParameterCount() const noexcept {
  int32_t n = 0;
  // Adds up the counts along the parent chain, because each class counts only the fields it added.
  for (const TDataClass* C = this; C; C = C->FParent) n += C->FInitParameterCount;
  return n;
}

// ---- the object ----------------------------------------------------------------------------------

// Never runs the finalizer (which may raise): TDataClass::FreeObject does that first.
TDataObject::~TDataObject() {
  TDataClass* C = FDataClassType;
  // Unlinks the object from its class's list and moves the head when it was first.
  if (FPreviousOwned) FPreviousOwned->FNextOwned = FNextOwned;
  else C->FOwnedHead = FNextOwned;
  if (FNextOwned) FNextOwned->FPreviousOwned = FPreviousOwned;
  // Runs each field finalizer on the chain, inherited fields included, before the record goes back
  // to the pool.
  for (TBasicFieldManagement* F = C->FToFinalizeHead; F; F = F->FNextToFinalize) F->Finalize(FData);
  C->FRecordAllocater->Release(FData);
}

TProviderResult TDataObject::GetValue(TBoxedValue& Value) {
  // Gives the object to the caller as a boxed object value.
  Value.VObject = this;
  Value.VType = bxObject;
  return sOk;
}

TProviderResult TDataObject::GetValue(TObject*& Value) {
  Value = this;
  return sOk;
}

TProviderResult TDataObject::GetDataClass(TBaseDataClass*& Value) {
  Value = FDataClassType;
  return sOk;
}

}  // namespace Vesk
