// The expression nodes of data classes: property accessors of plain and indexed fields, the generic
// constructors, and the nodes of a data class used as a value (is, as, the class of an instance).
// None is deterministic: reads and constructions are never folded into constants.
#include <algorithm>
#include <exception>

#include "IdentReg/uclsDataClass.h"
#include "IdentReg/ucstIdentRegMessages.h"
#include "Platform/Core/SysUtils.h"

namespace Vesk {

using namespace IdentReg;

namespace {

// The receiver of an accessor: a live data object whose class is FieldClass or derives from it. A
// freed object is refused by the live-object registry before it is read.
TDataObject* CheckedSelf(TParameterAbstractFunction& F, const TDataClass* FieldClass) {
  // SelfObj reads parameter 0 as a TDataObject before anything else. The inheritance test accepts
  // the field's own class and any class derived from it. Any other class raises against parameter
  // 0.
  auto* O = static_cast<TDataObject*>(F.SelfObj(TDataObject::StaticClass()));
  if (!O->DataClassType()->InheritsFromDataObjectClass(FieldClass)) F.RaiseInvalidParameterValue(0);
  return O;
}

// ---- plain fields ---------------------------------------------------------------------------------

class TDataClassGetPropertyFunction : public TTypedParameterAbstractFunction {
  // A node that reads one plain field of a data object. It gets its result by forwarding every
  // typed read to the field management it was created with.
  VESK_CLASS(TDataClassGetPropertyFunction, TTypedParameterAbstractFunction)
  using TTypedParameterAbstractFunction::GetValue;
  // Args.Context is the field management that TFieldManagement::GetPropertyGetter passes as the
  // first argument of Create.
  TDataClassGetPropertyFunction(const TFunctionClass& Cls, const TFunctionCreateArgs& Args)
      : TTypedParameterAbstractFunction(Cls, Args), FField(static_cast<TFieldManagement*>(Args.Context)) {}
  // The node reports the field's own value type, not the bxVariant result declared in
  // cDataClassGetPropertyFunction.
  TBaseType GetVType() override { return FField->GetVType(); }
  // Each read calls Self(), so the receiver is fetched and class-checked again on every
  // evaluation, not once at creation.
  TProviderResult GetValue(TBoxedValue& Value) override { return FField->GetValue(Self(), Value); }
#define VESK_GETTER(T) \
  TProviderResult GetValue(T& Value) override { return FField->GetValue(Self(), Value); }
  // One override per native type, each delegating to the field's matching typed read. Unlike the
  // indexed getter, double goes through the same path as every other type here.
  VESK_GETTER(bool) VESK_GETTER(TTypedPointer) VESK_GETTER(uint32_t) VESK_GETTER(uint64_t) VESK_GETTER(int32_t)
  VESK_GETTER(int64_t) VESK_GETTER(Currency) VESK_GETTER(double) VESK_GETTER(AnsiString) VESK_GETTER(UnicodeString)
  VESK_GETTER(TClass) VESK_GETTER(TObject*) VESK_GETTER(TComPtr<IInterface>)
#undef VESK_GETTER

 private:
  // The receiver is never cached; a different object can arrive on each evaluation.
  TDataObject* Self() { return CheckedSelf(*this, FField->DataClassType()); }
  TFieldManagement* FField;
};

class TDataClassSetPropertyFunction : public TProcessItemProcedure {
  VESK_CLASS(TDataClassSetPropertyFunction, TProcessItemProcedure)
  using TProcessItemProcedure::GetValue;
  TDataClassSetPropertyFunction(const TFunctionClass& Cls, const TFunctionCreateArgs& Args)
      : TProcessItemProcedure(Cls, Args), FField(static_cast<TFieldManagement*>(Args.Context)) {}
  // The class is checked before anything is written, so a receiver of the wrong class is refused
  // without touching the object.
  void Execute() override {
    TDataObject* O = CheckedSelf(*this, FField->DataClassType());
    // The Value parameter's provider is handed over as it is, so the field decides which typed
    // read to make from it.
    FField->SetValue(O, FParameters[1]);
  }

 private:
  TFieldManagement* FField;
};

// ---- indexed fields -------------------------------------------------------------------------------

// Parameter 1 is the index; one that cannot be read or lies outside the field is the parameter-2 error
// (the boxed read answers eInvalidParameter instead), checked where an unreadable index is.
class TDataClassGetIndexedPropertyFunction : public TTypedParameterAbstractFunction {
  VESK_CLASS(TDataClassGetIndexedPropertyFunction, TTypedParameterAbstractFunction)
  using TTypedParameterAbstractFunction::GetValue;
  TDataClassGetIndexedPropertyFunction(const TFunctionClass& Cls, const TFunctionCreateArgs& Args)
      : TTypedParameterAbstractFunction(Cls, Args), FField(static_cast<TIndexedFieldManagement*>(Args.Context)) {}
  TBaseType GetVType() override { return FField->GetVType(); }

  // Refuses silently: the boxed read answers eInvalidParameter for an index it cannot use.
  TProviderResult GetValue(TBoxedValue& Value) override {
    auto* O = static_cast<TDataObject*>(SelfObj(TDataObject::StaticClass()));
    uint32_t Index = 0;
    if (FParameters[1]->GetValue(Index) != sOk || !FField->ValidIndex(Index)) return eInvalidParameter;
    if (!O->DataClassType()->InheritsFromDataObjectClass(FField->DataClassType())) RaiseInvalidParameterValue(0);
    return FField->GetValue(O, Index, Value);
  }
  // The index is acquired before the class is checked.
  TProviderResult GetValue(double& Value) override {
    auto* O = static_cast<TDataObject*>(SelfObj(TDataObject::StaticClass()));
    const uint32_t Index = CheckedIndex(AcquireIndex());
    if (!O->DataClassType()->InheritsFromDataObjectClass(FField->DataClassType())) RaiseInvalidParameterValue(0);
    return FField->GetValue(O, Index, Value);
  }
// The remaining typed reads follow the opposite order. CheckedSelf runs first, so a wrong class is
// reported before an unreadable or out-of-range index.
#define VESK_GETTER(T)                                                 \
  TProviderResult GetValue(T& Value) override {                        \
    TDataObject* O = CheckedSelf(*this, FField->DataClassType());      \
    return FField->GetValue(O, CheckedIndex(AcquireIndex()), Value);   \
  }
  VESK_GETTER(bool) VESK_GETTER(TTypedPointer) VESK_GETTER(uint32_t) VESK_GETTER(uint64_t) VESK_GETTER(int32_t)
  VESK_GETTER(int64_t) VESK_GETTER(Currency) VESK_GETTER(AnsiString) VESK_GETTER(UnicodeString)
  VESK_GETTER(TClass) VESK_GETTER(TObject*) VESK_GETTER(TComPtr<IInterface>)
#undef VESK_GETTER

 private:
  // The Index parameter must deliver a uint32_t. Any other result raises rather than returning a
  // provider error.
  uint32_t AcquireIndex() {
    uint32_t Index = 0;
    if (FParameters[1]->GetValue(Index) != sOk) RaiseInvalidParameterValue(1);
    return Index;
  }
  // Range validity is left wholly to the field management. An invalid index raises against the
  // same parameter as an unreadable one.
  uint32_t CheckedIndex(uint32_t Index) {
    if (!FField->ValidIndex(Index)) RaiseInvalidParameterValue(1);
    return Index;
  }
  TIndexedFieldManagement* FField;
};

class TDataClassSetIndexedPropertyFunction : public TProcessItemProcedure {
  VESK_CLASS(TDataClassSetIndexedPropertyFunction, TProcessItemProcedure)
  using TProcessItemProcedure::GetValue;
  TDataClassSetIndexedPropertyFunction(const TFunctionClass& Cls, const TFunctionCreateArgs& Args)
      : TProcessItemProcedure(Cls, Args), FField(static_cast<TIndexedFieldManagement*>(Args.Context)) {}
  // Order here is class first, then index, then the write. The Value parameter is the third one,
  // FParameters[2].
  void Execute() override {
    TDataObject* O = CheckedSelf(*this, FField->DataClassType());
    uint32_t Index = 0;
    // An unreadable index and an out-of-range index raise the same error.
    if (FParameters[1]->GetValue(Index) != sOk || !FField->ValidIndex(Index)) RaiseInvalidParameterValue(1);
    FField->SetValue(O, Index, FParameters[2]);
  }

 private:
  TIndexedFieldManagement* FField;
};

// Each getter and setter takes the receiver as a pikSelf parameter typed TDataObject.
constinit const TParameterInfo cGetPropertyParameters[] = {
    {u"Self"_us, bxObject, u"TDataObject"_us, pikSelf, pmRequired},
};
// Value has no type name, so any boxed value is passed to the field, which makes the conversion.
constinit const TParameterInfo cSetPropertyParameters[] = {
    {u"Self"_us, bxObject, u"TDataObject"_us, pikSelf, pmRequired},
    {u"Value"_us, bxVariant, {}, pikInput, pmRequired},
};
// The indexed forms put Index, as UInt32, between Self and any Value.
constinit const TParameterInfo cGetIndexedPropertyParameters[] = {
    {u"Self"_us, bxObject, u"TDataObject"_us, pikSelf, pmRequired},
    {u"Index"_us, bxUInt32, u"UInt32"_us, pikInput, pmRequired},
};
constinit const TParameterInfo cSetIndexedPropertyParameters[] = {
    {u"Self"_us, bxObject, u"TDataObject"_us, pikSelf, pmRequired},
    {u"Index"_us, bxUInt32, u"UInt32"_us, pikInput, pmRequired},
    {u"Value"_us, bxVariant, {}, pikInput, pmRequired},
};

// The count after each table equals that table's number of entries: 1, 2, 2 and 3.
constinit const TFunctionClass cDataClassGetPropertyFunction{
    u"TDataClassGetPropertyFunction"_us, cGetPropertyParameters, 1, false, bxVariant,
    &MakeFunction<TDataClassGetPropertyFunction>};
constinit const TFunctionClass cDataClassSetPropertyFunction{
    u"TDataClassSetPropertyFunction"_us, cSetPropertyParameters, 2, false, bxVariant,
    &MakeFunction<TDataClassSetPropertyFunction>};
constinit const TFunctionClass cDataClassGetIndexedPropertyFunction{
    u"TDataClassGetIndexedPropertyFunction"_us, cGetIndexedPropertyParameters, 2, false, bxVariant,
    &MakeFunction<TDataClassGetIndexedPropertyFunction>};
constinit const TFunctionClass cDataClassSetIndexedPropertyFunction{
    u"TDataClassSetIndexedPropertyFunction"_us, cSetIndexedPropertyParameters, 3, false, bxVariant,
    &MakeFunction<TDataClassSetIndexedPropertyFunction>};

// ---- generic constructors -------------------------------------------------------------------------

// Arguments 1, 2, ... go to the fields root class first, each class's own fields in declaration order;
// the first field without an argument ends the initialisation.
void InitFields(TDataObject* O, const TFunctionParameters& Parameters) {
  // Index starts at 1 because parameter 0 is the class, or Self, rather than a field argument. It
  // is handed to every field in turn.
  int32_t Index = 1;
  for (TDataClass* C : O->DataClassType()->InheritanceLine())
    for (int32_t i = 0; i < C->FieldCount(); ++i)
      if (C->Field(i)->InitFromParameters(O, Parameters, Index)) return;
}

// One plain input without value-type hint per argument, named after the class argument and the fields.
TParametersInfoArray FieldInitDescriptions(const TDataClass* Registered, int32_t CallingParameterCount,
                                           const UnicodeString& FirstName) {
  // A negative calling count is clamped to 0, giving an empty array.
  TParametersInfoArray R(static_cast<size_t>(std::max(CallingParameterCount, 0)));
  for (auto& E : R) E.RecTypeKind = static_cast<TBaseType>(0xFFFF);
  if (R.empty()) return R;
  // Entry 0 describes the class or receiver argument. Its name is given by the caller: ClassType
  // for the function, Self for the procedure.
  R[0].RecName = FirstName;
  size_t k = 1;
  // Names are handed out in the same order InitFields consumes arguments. A field taking n init
  // parameters names n entries, and the loop stops when the array is full. For example, a count of
  // 4 with fields A (1 parameter) and B (2 parameters) gives FirstName, A, B, B. Entries past the
  // last field stay unnamed.
  for (TDataClass* C : Registered->InheritanceLine())
    for (int32_t i = 0; i < C->FieldCount(); ++i)
      for (int32_t n = 0; n < C->Field(i)->InitParamCount() && k < R.size(); ++n) R[k++].RecName = C->Field(i)->Identifier();
  return R;
}

bool AcceptsFieldArguments(void*, void* Data, int32_t ParameterCount) {
  // The +1 allows for the ClassType or Self argument. For example, a class whose fields take 3
  // init parameters in total accepts up to 4 arguments. Any smaller count, including 0, is
  // accepted.
  return ParameterCount <= static_cast<TDataClass*>(Data)->TotalInitParameterCount() + 1;
}

TDataClass* DeliveredClass(const TFunctionParameters& Parameters) {
  TBaseDataClass* C = nullptr;
  // No parameters, or a first parameter that does not read as a class, gives nullptr. Callers turn
  // that into eInvalidParameter.
  if (Parameters.empty() || Parameters[0]->GetValue(C) != sOk) return nullptr;
  return CheckedObjectCast<TDataClass>(C);
}

class TDataObjectGenericConstructorFunction : public TObjectFunctionValueProvider {
  VESK_CLASS(TDataObjectGenericConstructorFunction, TTypedParameterAbstractFunction)
  using TObjectFunctionValueProvider::TObjectFunctionValueProvider;
  using TObjectFunctionValueProvider::GetValue;
  // The class delivered at run time is made, not the registered one.
  TProviderResult GetValue(TObject*& Value) override {
    // No field arguments are consumed here, so the new object keeps what NewObject gave it.
    TDataClass* C = DeliveredClass(FParameters);
    if (!C) return eInvalidParameter;
    Value = C->NewObject();
    return sOk;
  }
};

class TDataObjectGenericConstructorProcedure : public TProcessItemProcedure {
  VESK_CLASS(TDataObjectGenericConstructorProcedure, TProcessItemProcedure)
  using TProcessItemProcedure::TProcessItemProcedure;
  using TProcessItemProcedure::GetValue;
  // An inherited "Create" without field arguments leaves the object as it is.
  void Execute() override {}
};

class TDataObjectGenericConstructorSetFieldsFunction : public TObjectFunctionValueProvider {
  VESK_CLASS(TDataObjectGenericConstructorSetFieldsFunction, TTypedParameterAbstractFunction)
  TDataObjectGenericConstructorSetFieldsFunction(const TFunctionClass& Cls, const TFunctionCreateArgs& Args)
      : TObjectFunctionValueProvider(Cls, Args), FDataClass(static_cast<TDataClass*>(Args.Data)) {}
  using TObjectFunctionValueProvider::GetValue;
  TParametersInfoArray ParametersInfoEx(int32_t CallingParameterCount) override {
    return FieldInitDescriptions(FDataClass, CallingParameterCount, u"ClassType"_us);
  }
  // A failing field leaves no half-made object behind; its own error passes on.
  TProviderResult GetValue(TObject*& Value) override {
    TDataClass* C = DeliveredClass(FParameters);
    if (!C) return eInvalidParameter;
    // The object is made first and filled afterwards, so any error from InitFields must free it.
    TDataObject* O = C->NewObject();
    try {
      InitFields(O, FParameters);
    } catch (...) {
      // The failure is captured before the nested try, so an exception thrown by FreeObject cannot
      // replace it.
      std::exception_ptr Failure = std::current_exception();
      try {
        C->FreeObject(O);
      } catch (...) {
        // The field's error is what went wrong; a finalizer failing on the half-made object is not.
      }
      std::rethrow_exception(Failure);
    }
    // Value is set only after every field has initialised successfully.
    Value = O;
    return sOk;
  }

 private:
  TDataClass* FDataClass;
};

class TDataObjectGenericConstructorSetFieldsProcedure : public TProcessItemProcedure {
  VESK_CLASS(TDataObjectGenericConstructorSetFieldsProcedure, TProcessItemProcedure)
  TDataObjectGenericConstructorSetFieldsProcedure(const TFunctionClass& Cls, const TFunctionCreateArgs& Args)
      : TProcessItemProcedure(Cls, Args), FDataClass(static_cast<TDataClass*>(Args.Data)) {}
  using TProcessItemProcedure::GetValue;
  // The first entry is named Self, matching cSetFieldsProcedureParameters.
  TParametersInfoArray ParametersInfoEx(int32_t CallingParameterCount) override {
    return FieldInitDescriptions(FDataClass, CallingParameterCount, u"Self"_us);
  }
  // Anything but a live data object (nil included) leaves everything as it is.
  void Execute() override {
    TObject* O = nullptr;
    // An unreadable Self returns silently, with no error and no change.
    if (FParameters.empty() || FParameters[0]->GetValue(O) != sOk) return;
    // The field arguments start at parameter 1, as in the function form.
    if (TDataObject* D = LiveDataObject(O)) InitFields(D, FParameters);
  }

 private:
  TDataClass* FDataClass;
};

constinit const TParameterInfo cConstructorFunctionParameters[] = {
    {u"ClassType"_us, bxObject, u"TDataClassType"_us, pikInput, pmRequired},
};
// A pikTerminateIndication entry closes each open-ended table. These tables go with the count -1
// below.
constinit const TParameterInfo cConstructorProcedureParameters[] = {
    {u"Self"_us, bxObject, u"TDataObject"_us, pikInputOpen, pmRequired},
    {{}, {}, {}, pikTerminateIndication, pmRequired},
};
// The FieldInits entry is a single open variant input that stands for every field argument. Their
// names come from FieldInitDescriptions.
constinit const TParameterInfo cSetFieldsFunctionParameters[] = {
    {u"ClassType"_us, bxObject, u"TDataClassType"_us, pikInputOpen, pmRequired},
    {u"FieldInits"_us, bxVariant, u"TBoxedValue"_us, pikInputOpen, pmRequired},
    {{}, {}, {}, pikTerminateIndication, pmRequired},
};
constinit const TParameterInfo cSetFieldsProcedureParameters[] = {
    {u"Self"_us, bxObject, u"TDataObject"_us, pikInput, pmRequired},
    {u"FieldInits"_us, bxVariant, u"TBoxedValue"_us, pikInputOpen, pmRequired},
    {{}, {}, {}, pikTerminateIndication, pmRequired},
};

}  // namespace

constinit const TFunctionClass cDataObjectGenericConstructorFunction{
    u"TDataObjectGenericConstructorFunction"_us, cConstructorFunctionParameters, 1, false, bxObject,
    &MakeFunction<TDataObjectGenericConstructorFunction>};
constinit const TFunctionClass cDataObjectGenericConstructorProcedure{
    u"TDataObjectGenericConstructorProcedure"_us, cConstructorProcedureParameters, -1, false, bxVariant,
    &MakeFunction<TDataObjectGenericConstructorProcedure>};
// AcceptsFieldArguments is attached here to the two set-fields classes only, so only their
// argument counts are bounded by the class's init parameters.
constinit const TFunctionClass cDataObjectGenericConstructorSetFieldsFunction{
    u"TDataObjectGenericConstructorSetFieldsFunction"_us, cSetFieldsFunctionParameters, -1, false, bxObject,
    &MakeFunction<TDataObjectGenericConstructorSetFieldsFunction>, nullptr, &AcceptsFieldArguments};
constinit const TFunctionClass cDataObjectGenericConstructorSetFieldsProcedure{
    u"TDataObjectGenericConstructorSetFieldsProcedure"_us, cSetFieldsProcedureParameters, -1, false, bxVariant,
    &MakeFunction<TDataObjectGenericConstructorSetFieldsProcedure>, nullptr, &AcceptsFieldArguments};

// ---- accessors of the field managements -----------------------------------------------------------

TComPtr<TAbstractFunction> TFieldManagement::GetPropertyGetter(int32_t CallingParameterCount) {
  // Passing this as the first argument of Create is what the accessor constructors read back from
  // Args.Context. CallingParameterCount is passed through unchanged.
  return cDataClassGetPropertyFunction.Create(this, nullptr, nullptr, CallingParameterCount);
}
TComPtr<TAbstractFunction> TFieldManagement::GetPropertySetter(int32_t CallingParameterCount) {
  return cDataClassSetPropertyFunction.Create(this, nullptr, nullptr, CallingParameterCount);
}
TComPtr<TAbstractFunction> TIndexedFieldManagement::GetPropertyGetter(int32_t CallingParameterCount) {
  // The indexed accessors receive a TIndexedFieldManagement the same way, and their constructors
  // cast it back accordingly.
  return cDataClassGetIndexedPropertyFunction.Create(this, nullptr, nullptr, CallingParameterCount);
}
TComPtr<TAbstractFunction> TIndexedFieldManagement::GetPropertySetter(int32_t CallingParameterCount) {
  return cDataClassSetIndexedPropertyFunction.Create(this, nullptr, nullptr, CallingParameterCount);
}

// ---- a data class as a value ----------------------------------------------------------------------

TComPtr<TDataClassTypeConstValueProvider> TDataClassTypeConstValueProvider::CreateFromBox(const TBoxedValue& Value) {
  // Only a box holding a data class is accepted; any other VType raises a set-value error naming
  // this provider class.
  if (Value.VType != bxDataClass) RaiseSetValueAsBoxedValueError(StaticClass());
  TDataClass* C = CheckedObjectCast<TDataClass>(Value.VDataClassType);
  // A box whose class fails the cast to TDataClass throws instead of making a provider around
  // nullptr.
  if (!C) throw EInvalidCast(u"Invalid class typecast"_us);
  return New<TDataClassTypeConstValueProvider>(C);
}

TComPtr<IValueProvider> TDataClassTypeConstValueProvider::GetObjectIsClassValueProvider(
    bool, const TComPtr<IValueProvider>& ObjectVP) {
  // The bool argument is ignored. The is-node keeps the object's provider and this class, and
  // tests them at each evaluation.
  return New<TDataClassTypeIsOperatorBooleanValueProvider>(ObjectVP, FClassObj);
}

TComPtr<IValueProvider> TDataClassTypeConstValueProvider::GetObjectAsTypeValueProvider(
    bool, const TComPtr<IValueProvider>& ObjectVP) {
  return New<TDataClassTypeAsOperatorValueProvider>(ObjectVP, FClassObj);
}

TProviderResult TDataClassTypeConstValueProvider::GetValue(TBoxedValue& Value) {
  // The boxed form and the typed form below both return FClassObj; only the packaging differs.
  Value.VDataClassType = FClassObj;
  Value.VType = bxDataClass;
  return sOk;
}

TProviderResult TDataClassTypeConstValueProvider::GetValue(TBaseDataClass*& Value) {
  Value = FClassObj;
  return sOk;
}

TProviderResult TDataClassTypeIsOperatorBooleanValueProvider::GetValue(bool& Value) {
  TObject* O = nullptr;
  // Only a failed read of the object is an error. A nil, freed or non-data object yields false,
  // not an error.
  if (FObject->GetValue(O) != sOk) return eInvalidOperand;
  TDataObject* D = LiveDataObject(O);
  Value = D && D->DataClassType()->InheritsFromDataObjectClass(FDataClass);
  return sOk;
}

TProviderResult TDataClassTypeAsOperatorValueProvider::GetValue(TObject*& Value) {
  TObject* O = nullptr;
  // The object provider's own error is passed on unchanged, unlike the is-node, which replaces it
  // with eInvalidOperand.
  const TProviderResult R = FObject->GetValue(O);
  if (R != sOk) return R;
  TDataObject* D = LiveDataObject(O);
  // A nil or freed object converts with the same eprConvertError as an object of an unrelated
  // class.
  if (!D || !D->DataClassType()->InheritsFromDataObjectClass(FDataClass)) return eprConvertError;
  // The result is the same object, only vouched for as being of FDataClass or a derived class.
  Value = D;
  return sOk;
}

TComPtr<IValueProvider> TDataObjectAsDataClassTypeValueProvider::GetValueProvider(bool, TBaseType) {
  // The instance is requested as an object and stored. The GetValue methods read FInstanceVP, so
  // this must run before them.
  FInstanceVP = FInstanceES->GetValueProvider(true, bxObject);
  return TComPtr<IValueProvider>(static_cast<IValueProvider*>(this));
}

TProviderResult TDataObjectAsDataClassTypeValueProvider::GetValue(TBaseDataClass*& Value) {
  TObject* O = nullptr;
  // An unreadable instance gives eInvalidParameter. A nil or freed one gives eprConvertError.
  if (FInstanceVP->GetValue(O) != sOk) return eInvalidParameter;
  TDataObject* D = LiveDataObject(O);
  if (!D) return eprConvertError;
  // The class returned is the instance's own, most derived class, not any class it inherits from.
  Value = D->DataClassType();
  return sOk;
}

TProviderResult TDataObjectAsDataClassTypeValueProvider::GetValue(TBoxedValue& Value) {
  TBaseDataClass* C = nullptr;
  // The boxed read goes through the typed read, so both forms answer the same errors for the same
  // instance.
  const TProviderResult R = GetValue(C);
  if (R != sOk) return R;
  Value.VDataClassType = C;
  Value.VType = bxDataClass;
  return sOk;
}

}  // namespace Vesk
