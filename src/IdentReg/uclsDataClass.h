// Classes that scripts declare themselves (TDataClass) and their objects (TDataObject).
//
// A class lays out one raw data block per object when it is declared: every field management asks the
// class for its bytes (AllocData) or, for a plain Boolean, for one bit of a shared 32-bit word
// (AllocBit). Fields are packed without alignment, so every access goes through memcpy. A derived
// class's block starts with its parent's layout. Blocks come zero-filled from a per-class record pool;
// zero is the valid initial state of every field type.
//
// Virtual methods: the table is indexed by slot index and holds pointers to records handed out in
// blocks of 16. A class shares its parent's records until it opens a slot for overriding, so a body
// installed in the parent later is still seen by children that did not override it.
//
// Safety rules, each tested:
// - a finalizer that raises still lets its object release its fields and data block (the exception
//   still reaches the script); destructors never throw;
// - every element index is checked before the data block is touched;
// - a class whose fields would not fit the 32-bit data size is refused when the field is declared;
// - a class refuses new fields once a class derives from it or objects were made (they would overlap);
// - objects still alive when their class is freed are freed with it (without finalizer), not lost;
// - objects handed in by scripts are checked against the live-object registry, never dereferenced
//   when freed.
//
// Single-threaded: classes are declared while loading, objects used by the thread that runs the
// program.
#pragma once

#include <array>
#include <memory>
#include <string_view>
#include <vector>

#include "CodeEval/uclsExpressionObjects.h"
#include "IdentReg/uclsExceptions.h"
#include "IdentReg/uintProcessItem.h"
#include "Utils/uclsRecordAllocationUtils.h"
#include "Utils/uclsUnitUtils.h"

namespace Vesk {

using PPUnitString = PUnitString*;

// The declared type of a field. Its values live in the area's namespace: ftExtended also names a
// floating-point kind of the run-time type descriptions.
namespace IdentReg {
enum TFieldType : uint8_t {
  ftBoolean, ftPointer, ftUInt32, ftUInt64, ftInt32, ftInt64, ftCurrency, ftExtended, ftAnsiString,
  ftUnicodeString, ftVariant, ftObject, ftClass, ftInterface, ftDataClass, ftUnitString, ftQuantity, ftDecimal,
  ftDecimalQuantity,
};
}  // namespace IdentReg
using IdentReg::TFieldType;
constexpr int FieldTypeCount = IdentReg::ftDecimalQuantity + 1;

// The type names of field declarations ("boolean" ... "decimalquantity"), by ordinal.
extern const std::array<std::u16string_view, FieldTypeCount> FieldTypeNames;
// Exact, case-sensitive match of a declared type name.
bool FieldTypeOfName(std::u16string_view Name, TFieldType& FieldType) noexcept;
// The field type of a field declared with a registered type of value type VType (ftVariant for types
// without a field type of their own).
TFieldType FieldTypeOfBaseType(TBaseType VType) noexcept;

class TDataClass;
class TDataObject;
class TBasicFieldManagement;
class TFieldManagement;
class TIndexedFieldManagement;

enum TVirtualMethodKind : uint8_t { vmkUnknown, vmkProcedure, vmkFunction };

struct TVirtualMethodRecord {
  TComPtr<IProcessBlock> RecExecInt;     // the body; null until implemented
  TDataClass* RecDataClassType;          // the class that introduced the slot
  TDataClass* RecOverrideDataClassType;  // the class that owns this record
};
using PVirtualMethodRecord = TVirtualMethodRecord*;

struct TVirtualMethodRecordSupply {
  std::array<TVirtualMethodRecord, 16> RecVirtualMethodRecords{};
  int32_t RecCount = 0;
  std::unique_ptr<TVirtualMethodRecordSupply> RecNext;  // the previous block
};

// One declared virtual method name, kept by the identifier register.
class TVirtualMethodSlot : public TObject {
  VESK_CLASS(TVirtualMethodSlot, TObject)
  TVirtualMethodSlot(int32_t SlotIndex, TDataClass* DataClass) : FDataClass(DataClass), FSlotIndex(SlotIndex) {}
  void SetSignature(TVirtualMethodKind Kind, const TParametersInfoArray& ParameterDefinitions);
  // An override must match the introducing method by kind, count, parameter kinds and value types.
  void CheckSignature(TVirtualMethodKind Kind, const TParametersInfoArray& ParameterDefinitions) const;

  TDataClass* DataClass() const noexcept { return FDataClass; }
  int32_t SlotIndex() const noexcept { return FSlotIndex; }
  TVirtualMethodKind Kind() const noexcept { return FKind; }
  const TParametersInfoArray& ParameterDefinitions() const noexcept { return FParameterDefinitions; }

 private:
  TDataClass* FDataClass;
  int32_t FSlotIndex;
  TVirtualMethodKind FKind = vmkUnknown;
  TParametersInfoArray FParameterDefinitions;
};

// ---- the class -----------------------------------------------------------------------------------

class TDataClass : public TBaseDataClass {
  VESK_CLASS(TDataClass, TBaseDataClass)
  TDataClass(TDataClass* Parent, const UnicodeString& DataClassName);
  // Objects still alive are freed without their finalizer: the runner releases them after each run.
  ~TDataClass() override;
  TDataClass(const TDataClass&) = delete;
  TDataClass& operator=(const TDataClass&) = delete;

  // ---- declaration ----
  TFieldManagement* NewField(const UnicodeString& Identifier, TFieldType FieldType, PPUnitString UnitString);
  TIndexedFieldManagement* NewIndexedField(const UnicodeString& Identifier, TFieldType FieldType, uint32_t Count,
                                           PPUnitString UnitString);
  // Offset := the data size so far; the data size grows by Size. Refuses a size that does not fit.
  // Identifier names the field in the message.
  void AllocData(uint64_t Size, int32_t& Offset, const UnicodeString& Identifier = {});
  // One bit of a 32-bit word reserved on demand.
  void AllocBit(int32_t& Offset, uint32_t& Mask, const UnicodeString& Identifier = {});

  int32_t NewVirtualMethodSlotIndex();
  void OpenVirtualMethodSlot(int32_t SlotIndex, TDataClass* DataClass);
  void SetVirtualMethod(TVirtualMethodSlot& VirtualMethodSlot, const TComPtr<IProcessBlock>& Value,
                        TVirtualMethodKind Kind);
  // The body to call for an object of this class.
  TComPtr<IProcessBlock> GetVirtualMethod(int32_t SlotIndex, TDataClass* DataClass) const;
  void SetFinalizeProcedureSlot(int32_t SlotIndex, TDataClass* DataClass);

  // ---- run time ----
  // A new object, every field in its zero state; no constructor runs.
  TDataObject* NewObject();
  // Runs every pending finalizer, then frees every object. A raising finalizer ends it at once and frees
  // nothing; a later call finishes the job without running any finalizer twice.
  void ReleaseObjects();
  // Frees one object: its finalizer (once), then its fields and block, which are released even when the
  // finalizer raises; the finalizer's exception then passes on.
  void FreeObject(TDataObject* Object);

  // ---- class tests ----
  bool InheritsFromDataObjectClass(const TDataClass* DataClassType) const noexcept;
  bool InheritsFromDataClass(TBaseDataClass* DataClassType) override;
  bool ClassOf(TObject* Instance) override;
  int32_t TotalInitParameterCount() const noexcept;

  // ---- readers ----
  TDataClass* Parent() const noexcept { return FParent; }
  const UnicodeString& DataClassName() const noexcept { return FDataClassName; }
  int32_t DataSize() const noexcept { return FDataSize; }
  uint32_t InheritanceDepth() const noexcept { return FInheritanceDepth; }
  const std::vector<TDataClass*>& InheritanceLine() const noexcept { return FInheritanceLine; }
  int32_t FieldCount() const noexcept { return static_cast<int32_t>(FFields.size()); }
  TBasicFieldManagement* Field(int32_t I) const noexcept { return FFields[static_cast<size_t>(I)].get(); }
  int32_t InitParameterCount() const noexcept { return FInitParameterCount; }
  int32_t VirtualMethodSlotCount() const noexcept { return static_cast<int32_t>(FVirtualMethodSlots.size()); }
  TDataObject* OwnedHead() const noexcept { return FOwnedHead; }
  int32_t ObjectCount() const noexcept;

 private:
  friend class TDataObject;
  void AddField(std::unique_ptr<TBasicFieldManagement> F);
  PVirtualMethodRecord NewVirtualMethodRecord(TDataClass* DataClassType);
  void CheckSlotIndex(int32_t SlotIndex) const;
  // Runs the finalizer on Object (marking it finalized first).
  void RunFinalizer(const TComPtr<IProcessBlock>& Body, TDataObject* Object);
  void ReportObjectUnitStrings(TUsedUnitStringsRegister& Registration);

  std::vector<TDataClass*> FInheritanceLine;
  uint32_t FInheritanceDepth = 0;
  TDataObject* FOwnedHead = nullptr;
  int32_t FInitParameterCount = 0;
  std::unique_ptr<TRecordAllocater> FRecordAllocater;
  int32_t FDataSize = 0;
  std::vector<std::unique_ptr<TBasicFieldManagement>> FFields;
  UnicodeString FDataClassName;
  TBasicFieldManagement* FToFinalizeHead = nullptr;
  uint32_t FBitMask = 0;
  int32_t FBitOffset = 0;
  TDataClass* FParent;
  std::vector<PVirtualMethodRecord> FVirtualMethodSlots;
  std::unique_ptr<TVirtualMethodRecordSupply> FVirtualMethodSlotsSupplyHead;
  int32_t FFinalizeSlotIndex = 0;
  TDataClass* FFinalizeDataClass = nullptr;
  bool FFinalizeProcedureIsSet = false;
  PUsedUnitStringsCallbackRecord FUsedUnitStringCallback = nullptr;
  TBasicFieldManagement* FToUnitStringCallbackHead = nullptr;
  // Classes made with this one as parent: they copied the layout, so it is fixed.
  int32_t FDerivedCount = 0;
};

// ---- the object ----------------------------------------------------------------------------------

// An instance of a TDataClass. Not reference counted: its class owns it.
class TDataObject : public TBaseDataObject {
  VESK_CLASS(TDataObject, TBaseDataObject)
  TDataObject(TDataClass* DataClassType, uint8_t* Data) noexcept : FData(Data), FDataClassType(DataClassType) {}
  // Unlinks the object from its class and releases its fields and data block; never raises and never
  // runs the finalizer (TDataClass::FreeObject runs it first).
  ~TDataObject() override;
  using TBaseDataObject::GetValue;
  TProviderResult GetValue(TBoxedValue& Value) override;
  TProviderResult GetValue(TObject*& Value) override;
  bool IsConstant() override { return false; }
  TBaseType GetVType() override { return bxObject; }
  TProviderResult GetDataClass(TBaseDataClass*& Value) override;

  uint8_t* Data() const noexcept { return FData; }
  TDataClass* DataClassType() const noexcept { return FDataClassType; }
  bool Finalized() const noexcept { return FFinalized; }
  TDataObject* NextOwned() const noexcept { return FNextOwned; }

 private:
  friend class TDataClass;
  TDataObject* FNextOwned = nullptr;
  TDataObject* FPreviousOwned = nullptr;
  uint8_t* FData;
  TDataClass* FDataClassType;
  bool FFinalized = false;
};

// ---- field managements ---------------------------------------------------------------------------

#define VESK_FOR_EACH_FIELD_GETTER_TYPE(X)                                                                   \
  X(bool) X(uint32_t) X(uint64_t) X(int32_t) X(int64_t) X(double) X(Currency) X(TTypedPointer) X(TClass) \
  X(TObject*) X(TComPtr<IInterface>) X(TBaseDataClass*) X(UnicodeString) X(AnsiString) X(TQuantity)   \
  X(TUnitString) X(TDecimal) X(TDecimalQuantity)

// The common base of plain and indexed fields. Owned by its class.
class TBasicFieldManagement : public TObject {
  VESK_CLASS(TBasicFieldManagement, TObject)
  TBasicFieldManagement(TDataClass* DataClassType, const UnicodeString& Identifier)
      : FDataClassType(DataClassType), FIdentifier(Identifier) {}

  virtual bool NeedsFinalize() const noexcept { return true; }
  virtual bool NeedsUnitStringCallback() const noexcept { return false; }
  // The units one object's data holds in this field.
  virtual void ReportUsedUnitStrings(const uint8_t* Data, TUsedUnitStringsRegister& Registration) const {}
  // The field's declared unit.
  virtual void ReportUsedUnitStrings(TUsedUnitStringsRegister& Registration) const {}
  virtual TBaseType GetVType() const noexcept { return bxVariant; }
  virtual void Finalize(uint8_t* Data) noexcept {}
  virtual void Clear(TDataObject* DataObject) {}
  // Consumes constructor arguments from Index on; True: no argument is left, initialisation stops.
  virtual bool InitFromParameters(TDataObject* DataObject, const TFunctionParameters& Parameters, int32_t& Index) {
    return true;
  }
  virtual TComPtr<TAbstractFunction> GetPropertyGetter(int32_t CallingParameterCount) = 0;
  virtual TComPtr<TAbstractFunction> GetPropertySetter(int32_t CallingParameterCount) = 0;
  // Arguments of a read, the object included.
  virtual int32_t PropertyParamCount() const noexcept { return 1; }
  virtual int32_t InitParamCount() const noexcept { return 1; }
  UnicodeString FieldTypeName() const { return {}; }

  TDataClass* DataClassType() const noexcept { return FDataClassType; }
  const UnicodeString& Identifier() const noexcept { return FIdentifier; }
  int32_t Offset() const noexcept { return FOffset; }

  // "%s: error acquiring value (%s)" with the object's class name and this field's class name.
  [[noreturn]] void RaiseAcquireValueFailure(TDataObject* DataObject) const;

 protected:
  // FOffset := the class's data size, which grows by Size.
  void ReserveData(uint64_t Size);

  int32_t FOffset = 0;

 private:
  friend class TDataClass;
  friend class TDataObject;
  TBasicFieldManagement* FNextToFinalize = nullptr;
  TBasicFieldManagement* FNextToUnitStringCallback = nullptr;
  TDataClass* FDataClassType;
  UnicodeString FIdentifier;
};

// A plain field: one value. The typed getters of the base read the boxed value and convert it.
class TFieldManagement : public TBasicFieldManagement {
  VESK_CLASS(TFieldManagement, TBasicFieldManagement)
  using TBasicFieldManagement::TBasicFieldManagement;

  virtual TProviderResult GetValue(TDataObject* DataObject, TBoxedValue& Value);
#define VESK_FIELD_GETTER(T) virtual TProviderResult GetValue(TDataObject* DataObject, T& Value);
  VESK_FOR_EACH_FIELD_GETTER_TYPE(VESK_FIELD_GETTER)
#undef VESK_FIELD_GETTER
  virtual void SetValue(TDataObject* DataObject, const TComPtr<IValueProvider>& Provider);

  bool InitFromParameters(TDataObject* DataObject, const TFunctionParameters& Parameters, int32_t& Index) override;
  TComPtr<TAbstractFunction> GetPropertyGetter(int32_t CallingParameterCount) override;
  TComPtr<TAbstractFunction> GetPropertySetter(int32_t CallingParameterCount) override;
};

// A fixed-length array field; valid indexes are 0 to Count - 1 and every other one is refused: the
// getters answer eInvalidParameter, SetValue raises.
class TIndexedFieldManagement : public TBasicFieldManagement {
  VESK_CLASS(TIndexedFieldManagement, TBasicFieldManagement)
  TIndexedFieldManagement(TDataClass* DataClassType, const UnicodeString& Identifier, uint32_t Count)
      : TBasicFieldManagement(DataClassType, Identifier), FCount(Count) {}

  virtual TProviderResult GetValue(TDataObject* DataObject, uint32_t Index, TBoxedValue& Value);
#define VESK_FIELD_GETTER(T) virtual TProviderResult GetValue(TDataObject* DataObject, uint32_t Index, T& Value);
  VESK_FOR_EACH_FIELD_GETTER_TYPE(VESK_FIELD_GETTER)
#undef VESK_FIELD_GETTER
  virtual void SetValue(TDataObject* DataObject, uint32_t Index, const TComPtr<IValueProvider>& Provider);

  bool InitFromParameters(TDataObject* DataObject, const TFunctionParameters& Parameters, int32_t& Index) override;
  TComPtr<TAbstractFunction> GetPropertyGetter(int32_t CallingParameterCount) override;
  TComPtr<TAbstractFunction> GetPropertySetter(int32_t CallingParameterCount) override;
  int32_t PropertyParamCount() const noexcept override { return 2; }
  int32_t InitParamCount() const noexcept override { return static_cast<int32_t>(FCount); }

  uint32_t Count() const noexcept { return FCount; }
  bool ValidIndex(uint32_t Index) const noexcept { return Index < FCount; }

 protected:
  [[noreturn]] void RaiseIndexOutOfRange(uint32_t Index) const;

  uint32_t FCount;
};

// ---- expression nodes ------------------------------------------------------------------------------

// The generic constructors, registered under "Create" on a data object type with the TDataClass as
// registration data: the function form makes an object, the procedure form is an inherited call on an
// existing one.
extern const TFunctionClass cDataObjectGenericConstructorFunction;
extern const TFunctionClass cDataObjectGenericConstructorProcedure;
extern const TFunctionClass cDataObjectGenericConstructorSetFieldsFunction;
extern const TFunctionClass cDataObjectGenericConstructorSetFieldsProcedure;

// A data class used as a value; the right operand of is and as.
class TDataClassTypeConstValueProvider : public TConstantValueProvider {
  VESK_CLASS(TDataClassTypeConstValueProvider, TConstantValueProvider)
  using TConstantValueProvider::GetValue;
  explicit TDataClassTypeConstValueProvider(TDataClass* Value) : FClassObj(Value) {}
  // The constant rebuilt from a box: bxDataClass holding a TDataClass.
  static TComPtr<TDataClassTypeConstValueProvider> CreateFromBox(const TBoxedValue& Value);
  TComPtr<IValueProvider> GetObjectIsClassValueProvider(bool Optimize, const TComPtr<IValueProvider>& ObjectVP) override;
  TComPtr<IValueProvider> GetObjectAsTypeValueProvider(bool Optimize, const TComPtr<IValueProvider>& ObjectVP) override;
  TBaseType GetVType() override { return bxDataClass; }
  TProviderResult GetValue(TBoxedValue& Value) override;
  TProviderResult GetValue(TBaseDataClass*& Value) override;

 private:
  TDataClass* FClassObj;
};

class TDataClassTypeIsOperatorBooleanValueProvider : public TBooleanValueProvider {
  VESK_CLASS(TDataClassTypeIsOperatorBooleanValueProvider, TBooleanValueProvider)
  using TBooleanValueProvider::GetValue;
  TDataClassTypeIsOperatorBooleanValueProvider(TComPtr<IValueProvider> ObjectVP, TDataClass* DataClass)
      : FObject(std::move(ObjectVP)), FDataClass(DataClass) {}
  TProviderResult GetValue(bool& Value) override;

 private:
  TComPtr<IValueProvider> FObject;
  TDataClass* FDataClass;
};

class TDataClassTypeAsOperatorValueProvider : public TObjectValueProvider {
  VESK_CLASS(TDataClassTypeAsOperatorValueProvider, TObjectValueProvider)
  using TObjectValueProvider::GetValue;
  TDataClassTypeAsOperatorValueProvider(TComPtr<IValueProvider> ObjectVP, TDataClass* DataClass)
      : FObject(std::move(ObjectVP)), FDataClass(DataClass) {}
  TProviderResult GetValue(TObject*& Value) override;

 private:
  TComPtr<IValueProvider> FObject;
  TDataClass* FDataClass;
};

// The data class of an instance, for class members reached through an object.
class TDataObjectAsDataClassTypeValueProvider : public TBaseValueProvider {
  VESK_CLASS(TDataObjectAsDataClassTypeValueProvider, TBaseValueProvider)
  using TBaseValueProvider::GetValue;
  explicit TDataObjectAsDataClassTypeValueProvider(TComPtr<ICodeElementServices> InstanceES)
      : FInstanceES(std::move(InstanceES)) {}
  TComPtr<IValueProvider> GetValueProvider(bool Optimize, TBaseType VType) override;
  void Release() override { FInstanceES.Reset(); }
  TBaseType GetVType() override { return bxDataClass; }
  TProviderResult GetValue(TBoxedValue& Value) override;
  TProviderResult GetValue(TBaseDataClass*& Value) override;

 private:
  TComPtr<ICodeElementServices> FInstanceES;
  TComPtr<IValueProvider> FInstanceVP;
};

// The live data object a pointer from a script stands for; null for nil, freed or foreign pointers.
inline TDataObject* LiveDataObject(TObject* O) noexcept { return CheckedObjectCast<TDataObject>(O); }

}  // namespace Vesk
