// The function and procedure bases, the typed function bases and the assignments.
#include "CodeEval/uclsExpressionObjects.h"

#include "CodeEval/uclsOperatorClasses.h"
#include "Platform/Core/SysUtils.h"

namespace Vesk {

using namespace CodeEval;

// ---- the class record -------------------------------------------------------------------------------

TComPtr<TAbstractFunction> TFunctionClass::Create(void* Context, void* Data, TObject* Caller,
                                                  int32_t CallingParameterCount) const {
  // The record hands itself and the four call arguments, packed unchanged into one
  // TFunctionCreateArgs, to its Factory, and the factory decides what is built.
  return Factory(*this, TFunctionCreateArgs{Context, Data, Caller, CallingParameterCount});
}

// ---- TAbstractFunction ------------------------------------------------------------------------------

void TAbstractFunction::CheckFunctionResult(TProviderResult R) {
  // Only these six results count as a failed function call. Every other result returns silently,
  // including results that carry no value.
  switch (R) {
    case eprOverFlow:
    case eprConvertError:
    case eInvalidParameter:
    case eInvalidOperand:
    case eInvalidOperation:
    case eUnitMismatch:
      // The message names no reason: a note of why must not explain a later failure.
      DiscardOperatorPairFailure();
      // ElementClassName fills the message, so the error names the function that failed.
      throw EFunctionResultError(SInvalidFunctionResult, {ElementClassName()});
    default: break;
  }
}

void TAbstractFunction::Execute() {
  TBoxedValue B;
  // Running a function as a statement evaluates it through the boxed getter and throws the value
  // away.
  const TProviderResult R = GetValue(B);
  // The box is cleared only when the result says it carries a value. Clearing happens before the
  // check, so the box is already released if the check throws.
  if (HasValue(R)) ClearBoxedValue(B);
  CheckFunctionResult(R);
}

TComPtr<ICodeElementServices> TAbstractFunction::Bind(const TCodeElementServicesArray& ParameterServices) {
  // A plain function takes no parameters, so any bound services at all are rejected. The element
  // acts as its own code-element services.
  if (!ParameterServices.empty()) throw EInvalidParameters(SUnexpectedParameters, {ElementClassName()});
  return TComPtr<ICodeElementServices>(static_cast<ICodeElementServices*>(this));
}

TComPtr<IProcessItem> TAbstractFunction::GetProcessItem(bool) {
  // The flag is ignored: with no parameters to prepare, the function is its own process item.
  return TComPtr<IProcessItem>(static_cast<IProcessItem*>(this));
}

TParametersInfoArray TAbstractFunction::ParametersInfoEx(int32_t CallingParameterCount) {
  PParametersInfo P = nullptr;
  const int32_t N = ParametersInfo(P);
  // A non-negative N is a fixed list of exactly N entries, returned whatever the calling count. A
  // negative N marks a list that ends at a terminator entry and is expanded below to fit the
  // arguments.
  if (N >= 0) return TParametersInfoArray(P, P + N);
  // A negative calling count is treated as zero.
  const int32_t Count = std::max(CallingParameterCount, 0);
  TParametersInfoArray Result(static_cast<std::size_t>(Count));
  // Every slot starts as pikSelf. If more arguments are given than the list describes, the loop
  // ends at the terminator and the extra slots keep that kind.
  for (auto& E : Result) E.RecParameterKind = pikSelf;
  int32_t I = 0, J = 0;
  auto RaiseNeedsValue = [&](const TParameterInfo& E) {
    throw EInvalidParameters(SParameterNeedsAValue, {ElementClassName(), CallingParameterCount, E.RecName, E.RecTypeName});
  };
  // E moves only past a non-open entry. An open entry stays current and fills every later slot
  // until the arguments run out, so any entry after it is never reached.
  for (const TParameterInfo* E = P; E->RecParameterKind != pikTerminateIndication; ++I) {
    const bool Open = E->RecParameterKind == pikInputOpen || E->RecParameterKind == pikOutputOpen ||
                      E->RecParameterKind == pikInputOutputOpen;
    // With the arguments used up, stopping is allowed at an optional entry, or at an open entry
    // that has already taken at least one argument. Any other entry is missing its value.
    if (I == Count) {
      if (E->RecMandatoryKind == pmOptional || (Open && J > 0)) break;
      RaiseNeedsValue(*E);
    }
    TParameterInfo& R = Result[static_cast<std::size_t>(I)];
    if (Open) {
      // Each copy of an open parameter is named from the base name and J, its zero-based index
      // among the copies.
      R.RecName = Format(SOpenParameterName, {E->RecName, J});
      R.RecTypeKind = E->RecTypeKind;
      R.RecTypeName = E->RecTypeName;
      // Each open kind maps to its single-value counterpart, and every copy is required.
      R.RecParameterKind = E->RecParameterKind == pikInputOpen    ? pikInput
                           : E->RecParameterKind == pikOutputOpen ? pikOutput
                                                                  : pikInputOutput;
      R.RecMandatoryKind = pmRequired;
      ++J;
    } else {
      R = *E;
      ++E;
    }
  }
  return Result;
}

void TAbstractFunction::RaiseParameterError(int32_t Index, bool Output) {
  // The error names the parameter and its type; a note of why the value failed must not outlive it.
  DiscardOperatorPairFailure();
  PParametersInfo P = nullptr;
  // Only the declared list is walked. A negative N skips the loop and ends at the by-ref error.
  const int32_t N = ParametersInfo(P);
  int32_t Count = 0;
  for (int32_t K = 0; K < N; ++K) {
    const TParameterKind Kind = P[K].RecParameterKind;
    // Inputs (self and input) and outputs (output and in-out) are counted separately, and Index is
    // matched within its own group. Example: for [self, out A, in B], input Index 1 is B at K ==
    // 2, reported as position 3.
    const bool Counted = Output ? (Kind == pikOutput || Kind == pikInputOutput) : (Kind == pikSelf || Kind == pikInput);
    if (!Counted) continue;
    if (Count == Index)
      throw EInvalidParameterValue(SInvalidParameterValue, {ElementClassName(), K + 1, P[K].RecName, P[K].RecTypeName});
    ++Count;
  }
  // An Index beyond the matching parameters raises this error instead.
  throw CodeEval::EInvalidOperation(SInvalidByRefParameter, {ElementClassName(), Index});
}

void TAbstractFunction::RaiseInvalidParameterValue(int32_t Index) { RaiseParameterError(Index, false); }
// Because the two groups are numbered apart, the same Index names different parameters in these
// two calls.
void TAbstractFunction::RaiseInvalidOutputParameterValue(int32_t Index) { RaiseParameterError(Index, true); }

// ---- TParameterAbstractFunction ---------------------------------------------------------------------

namespace {
// A call with out or in-out arguments into variables of declared types: every evaluation and execution
// of the call is followed by the stores of those arguments.
class TByRefStoringCall : public TBaseValueProvider, public IProcessItem {
  VESK_CLASS(TByRefStoringCall, TBaseValueProvider)
  explicit TByRefStoringCall(TParameterAbstractFunction* Call) : FCall(Call) {}
  // The name and the type are the wrapped call's, so messages and type checks see the call itself.
  UnicodeString ElementClassName() const override { return FCall->ElementClassName(); }
  TBaseType GetVType() override { return FCall->GetVType(); }
  TProviderResult GetValue(TBoxedValue& Value) override { return Evaluate(Value); }
#define VESK_STORING_GETTER(T) \
  TProviderResult GetValue(T& Value) override { return Evaluate(Value); }
  // Every typed getter goes through the same Evaluate template, so the stores follow whichever
  // getter is used.
  VESK_FOR_EACH_GETTER_TYPE(VESK_STORING_GETTER)
#undef VESK_STORING_GETTER
  void Execute() override {
    // If the call throws, the stores still run with CallFailed true, their own failures are
    // swallowed, and the call's exception propagates. After a successful call, a store failure is
    // thrown.
    try {
      static_cast<IProcessItem*>(FCall.Get())->Execute();
    } catch (...) {
      FCall->StoreByRefArguments(true);
      throw;
    }
    FCall->StoreByRefArguments(false);
  }

 private:
  template <class T>
  TProviderResult Evaluate(T& Value) {
    TProviderResult R;
    try {
      R = static_cast<IValueProvider*>(FCall.Get())->GetValue(Value);
    } catch (...) {
      FCall->StoreByRefArguments(true);
      throw;
    }
    if constexpr (std::is_same_v<T, TBoxedValue>) {
      // The caller owns the box only when the getter returns.
      try {
        FCall->StoreByRefArguments(false);
      } catch (...) {
        // A store that throws after a successful boxed read would otherwise lose the value in the
        // box along with the exception.
        if (HasValue(R)) ClearBoxedValue(Value);
        throw;
      }
    } else {
      FCall->StoreByRefArguments(false);
    }
    return R;
  }
  TComPtr<TParameterAbstractFunction> FCall;
};
}  // namespace

// Binding checks the count against the expanded list, which for a fixed list means exactly the
// declared count. The services are only kept here; InitParameters later turns them into providers.
TComPtr<ICodeElementServices> TParameterAbstractFunction::Bind(const TCodeElementServicesArray& ParameterServices) {
  TComPtr<ICodeElementServices> Result(static_cast<ICodeElementServices*>(this));
  const int32_t Count = static_cast<int32_t>(ParameterServices.size());
  if (static_cast<int32_t>(ParametersInfoEx(Count).size()) != Count)
    throw EInvalidParameters(SCannotInitializeWithParameterServices, {ElementClassName(), Count});
  FParameterInits = ParameterServices;
  return Result;
}

// Runs on every GetValueProvider and GetProcessItem and rebuilds the providers from the services
// kept by Bind. Without a prior Bind, N is clipped to zero and no parameters are bound.
void TParameterAbstractFunction::InitParameters(bool Optimize) {
  PParametersInfo P = nullptr;
  int32_t N = ParametersInfo(P);
  TParametersInfoArray Expanded;
  if (N < 0) {
    Expanded = ParametersInfoEx(static_cast<int32_t>(FParameterInits.size()));
    P = Expanded.data();
    N = static_cast<int32_t>(Expanded.size());
  }
  // A list that does not match the bound services (a second binding after Release) binds nothing.
  if (static_cast<std::size_t>(N) > FParameterInits.size()) N = static_cast<int32_t>(FParameterInits.size());
  TFunctionParameters Values;
  TByRefParameters ByRef;
  std::vector<TByRefStore> Stores;
  for (int32_t K = 0; K < N; ++K) {
    switch (P[K].RecParameterKind) {
      case pikSelf:
      // Self and input parameters become value providers, each asked for its declared type kind.
      case pikInput: Values.push_back(FParameterInits[K]->GetValueProvider(Optimize, P[K].RecTypeKind)); break;
      case pikOutput:
      case pikInputOutput:
        // Output and in-out parameters are bound by variable. Only a variable that returns a store
        // gets a record, which keeps its index into ByRef plus the 1-based position, name and type
        // used in messages.
        ByRef.push_back(FParameterInits[K]->GetVariable());
        if (TComPtr<IProcessItem> Store = FParameterInits[K]->GetVariableStore())
          Stores.push_back({std::move(Store), static_cast<int32_t>(ByRef.size()) - 1, K + 1, P[K].RecName,
                            P[K].RecTypeName});
        break;
      // Any other kind, such as an open kind in a fixed list, is rejected.
      default: throw Exception(SInvalidOperationPlain);
    }
  }
  // The three lists are replaced only after every parameter is prepared, so a throw midway leaves
  // the previous lists in place.
  FParameters = std::move(Values);
  FByRefParameters = std::move(ByRef);
  FByRefStores = std::move(Stores);
}

TComPtr<IValueProvider> TParameterAbstractFunction::GetValueProvider(bool Optimize, TBaseType VType) {
  InitParameters(Optimize);
  // A call that has stores is wrapped, so that every evaluation also stores its by-ref arguments.
  // Without stores, the usual provider is returned.
  if (!FByRefStores.empty()) return New<TByRefStoringCall>(this);
  return TBaseValueProvider::GetValueProvider(Optimize, VType);
}

TComPtr<IProcessItem> TParameterAbstractFunction::GetProcessItem(bool OptimizeParameters) {
  InitParameters(OptimizeParameters);
  if (!FByRefStores.empty()) return New<TByRefStoringCall>(this);
  return TComPtr<IProcessItem>(static_cast<IProcessItem*>(this));
}

void TParameterAbstractFunction::StoreByRefArguments(bool CallFailed) {
  // Variables the call left without a value are skipped. A failing store clears its variable.
  // After a failed call every store failure is swallowed so the call's error stands; otherwise the
  // first failure is thrown.
  for (const TByRefStore& S : FByRefStores) {
    // RecByRefIndex points into FByRefParameters, which InitParameters filled in the same pass as
    // the stores.
    TResultCache& C = **FByRefParameters[S.RecByRefIndex];
    if (!HasValue(C.RecValueStatus)) continue;
    try {
      S.RecStore->Execute();
    } catch (const Exception& E) {
      // A value of another kind than the variable's never stays in it.
      ClearResultCache(C);
      if (CallFailed) continue;
      DiscardOperatorPairFailure();
      // The assignment's own error, told where it arose.
      const UnicodeString Where =
          Format(SByRefArgumentNotStored, {ElementClassName(), S.RecPosition, S.RecName, S.RecTypeName});
      try {
        // The copy thrown by RaiseCopy gets the position prefix and is rethrown, leaving the
        // caught E unchanged.
        E.RaiseCopy();
      } catch (Exception& Copy) {
        Copy.SetMessage(Where + Copy.Message());
        throw;
      }
    } catch (...) {
      ClearResultCache(C);
      // An exception that is not an Exception passes through unchanged, and only after a
      // successful call.
      if (!CallFailed) throw;
    }
  }
}

bool TParameterAbstractFunction::IsConstant() {
  // Any by-ref argument makes the call non-constant, because executing it writes variables.
  // Otherwise the call is constant only when it is deterministic and every input is constant.
  if (!FByRefParameters.empty() || !IsDeterministic()) return false;
  for (const auto& P : FParameters)
    if (!P->IsConstant()) return false;
  return true;
}

void TParameterAbstractFunction::RaiseSelfObjError(TObject* O, TClass MinimalClass) {
  // The first parameter is read again to tell the three faults apart: no value, no live instance,
  // or an instance of the wrong class. The passed O is overwritten by this read.
  if (FParameters.empty() || FParameters[0]->GetValue(O) != sOk) throw ESelfReference(SCouldNotAcquireInstance, {ElementClassName()});
  // A freed or foreign pointer is never read: it counts as no instance.
  if (!O || !TObject::IsLiveObject(O)) throw ESelfReference(SInstanceNotAssigned, {ElementClassName()});
  throw ESelfReference(SInstanceOfWrongClass, {ElementClassName(), O->ClassName(), MinimalClass->ClassName()});
}

void TParameterAbstractFunction::RaiseIfFreedArgument(int32_t Index) {
  // An out-of-range index is ignored rather than reported.
  if (Index < 0 || static_cast<std::size_t>(Index) >= FParameters.size()) return;
  IValueProvider* P = FParameters[Index].Get();
  TObject* O = nullptr;
  // Only an object that is non-nil yet no longer live raises. Nil objects and non-object arguments
  // pass.
  if (P->GetVType() == bxObject && P->GetValue(O) == sOk && O && !TObject::IsLiveObject(O))
    throw ESelfReference(SInstanceNotAssigned, {ElementClassName()});
}

void TParameterAbstractFunction::RaiseSelfClassError(TClass C, TClass MinimalClass) {
  if (FParameters.empty() || FParameters[0]->GetValue(C) != sOk) throw ESelfReference(SCouldNotAcquireClass, {ElementClassName()});
  // A readable, non-nil class can only have failed the check by being the wrong class.
  if (!C) throw ESelfReference(SClassCannotBeNil, {ElementClassName()});
  throw ESelfReference(SClassIsWrong, {ElementClassName(), C->ClassName(), MinimalClass->ClassName()});
}

void TParameterAbstractFunction::RaiseSelfIntError(const TComPtr<IInterface>&) {
  TComPtr<IInterface> I;
  // The given interface is ignored. With a readable first parameter, the error is always that no
  // instance is assigned.
  if (FParameters.empty() || FParameters[0]->GetValue(I) != sOk) throw ESelfReference(SCouldNotAcquireInstance, {ElementClassName()});
  throw ESelfReference(SInstanceNotAssigned, {ElementClassName()});
}

void TParameterAbstractFunction::RaiseSelfIntNotSupported(const char16_t* InterfaceName) {
  throw ESelfReference(SInstanceLacksInterface, {ElementClassName(), UnicodeString(InterfaceName)});
}

void TParameterAbstractFunction::RaiseTypedPointerError(const TTypedPointer&, PTypeInfo RequestedType) {
  TTypedPointer P;
  const UnicodeString Requested(RequestedType ? RequestedType->Name : u"");
  if (FParameters.empty() || FParameters[0]->GetValue(P) != sOk)
    throw ESelfReference(SCouldNotAcquireTypedPointer, {ElementClassName()});
  if (!P.Pointer) throw ESelfReference(STypedPointerIsNil, {ElementClassName()});
  // A pointer that has type info names both the found type and the requested type. A non-nil
  // pointer without type info gets its own message.
  if (P.TypeInfo) throw ESelfReference(SWrongPointerType, {ElementClassName(), UnicodeString(P.TypeInfo->Name), Requested});
  throw ESelfReference(SPointerMissingType, {ElementClassName(), Requested});
}

// ---- typed bases and procedures ---------------------------------------------------------------------

TProviderResult TPointerFunctionValueProvider::GetPointerValue(void*&) { RaiseNotImplemented(STypedMethodNotImplemented); }

TProviderResult TPointerFunctionValueProvider::GetValue(TTypedPointer& Value) {
  void* P = nullptr;
  const TProviderResult R = GetPointerValue(P);
  // A pointer from GetPointerValue carries no type info, and Value is written only when R has a
  // value.
  if (HasValue(R)) Value = TTypedPointer{P, nullptr};
  return R;
}

TProviderResult TPointerFunctionValueProvider::GetValue(TBoxedValue& Value) {
  void* P = nullptr;
  const TProviderResult R = GetPointerValue(P);
  if (HasValue(R)) {
    Value.VPointer = TTypedPointer{P, nullptr};
    Value.VType = bxPointer;
  }
  return R;
}

void TPointerFunctionValueProvider::Execute() {
  void* P = nullptr;
  // Execute runs the pointer getter only for its effect and checks its result.
  CheckFunctionResult(GetPointerValue(P));
}

TComPtr<IValueProvider> TProcessItemProcedure::GetValueProvider(bool, TBaseType) {
  // A procedure yields no value, so asking for a provider or for a boxed value always throws, each
  // with its own message.
  throw CodeEval::EInvalidOperation(SDoesNotProvideAValue, {ElementClassName()});
}

TProviderResult TProcessItemProcedure::GetValue(TBoxedValue&) {
  throw CodeEval::EInvalidOperation(SProcedureCannotProvideAValue, {ElementClassName()});
}

// The base Execute raises not-implemented.
void TProcessItemProcedure::Execute() { RaiseNotImplemented(SProcedureMethodNotImplemented); }

// ---- assignment -------------------------------------------------------------------------------------

TVariableAssignmentProcessItemObject::TVariableAssignmentProcessItemObject(PPResultCache Variable,
                                                                           TComPtr<ICodeElementServices> Source,
                                                                           TBaseType VType,
                                                                           const TUnitString* RestrictedUnit,
                                                                           TProviderResults AcceptedResults)
    : FSource(std::move(Source)), FVariable(Variable), FVType(VType), FAcceptedResults(AcceptedResults) {
  // Only a given unit makes the assignment restricted. Its copy in FDeclaredUnit is what the
  // restricted quantity assignments receive, and the unit's value is passed to FUnits.Hold.
  if (RestrictedUnit) {
    FDeclaredUnit = *RestrictedUnit;
    FUnitRestricted = true;
    FUnits.Hold(FDeclaredUnit.RecValue);
  }
}

TComPtr<IProcessItem> TVariableAssignmentProcessItemObject::GetProcessItem(bool OptimizeParameters) {
  // The source is asked for a provider of the variable's own kind, so each typed assignment reads
  // values already in that kind.
  TComPtr<IValueProvider> Source = FSource->GetValueProvider(OptimizeParameters, FVType);
  // Only one branch makes an item: it takes the source over.
  auto Make = [&]<class T>() -> TComPtr<IProcessItem> { return New<T>(FVariable, std::move(Source), FAcceptedResults); };
  switch (FVType) {
    case bxBoolean: return Make.operator()<TBooleanAssignment>();
    case bxUInt32: return Make.operator()<TUInt32Assignment>();
    case bxUInt64: return Make.operator()<TUInt64Assignment>();
    case bxInt32: return Make.operator()<TInt32Assignment>();
    case bxInt64: return Make.operator()<TInt64Assignment>();
    case bxCurrency: return Make.operator()<TCurrencyAssignment>();
    case bxExtended: return Make.operator()<TExtendedAssignment>();
    case bxAnsiChar: return Make.operator()<TAnsiCharAssignment>();
    case bxWideChar: return Make.operator()<TWideCharAssignment>();
    case bxAnsiString: return Make.operator()<TAnsiStringAssignment>();
    case bxUnicodeString: return Make.operator()<TUnicodeStringAssignment>();
    case bxObject: return Make.operator()<TObjectAssignment>();
    case bxInterface: return Make.operator()<TInterfaceAssignment>();
    case bxQuantity:
      // The restricted classes also take the declared unit. Source is passed here directly because
      // Make was not called on this branch.
      if (FUnitRestricted) return New<TQuantityRestrictedUnitAssignment>(FVariable, Source, FAcceptedResults, FDeclaredUnit);
      return Make.operator()<TQuantityAssignment>();
    case bxDecimal: return Make.operator()<TDecimalAssignment>();
    case bxDecimalQuantity:
      if (FUnitRestricted)
        return New<TDecimalQuantityRestrictedUnitAssignment>(FVariable, Source, FAcceptedResults, FDeclaredUnit);
      return Make.operator()<TDecimalQuantityAssignment>();
    // Any kind not listed goes through the boxed variant assignment.
    default: return Make.operator()<TVarTypeAssignment>();
  }
}

namespace {
// The kinds an assignment converts its value to; a variable of any other kind takes a value as it is.
bool ConvertsOnAssignment(TBaseType VType) noexcept {
  switch (VType) {
    case bxBoolean:
    case bxUInt32:
    case bxUInt64:
    case bxInt32:
    case bxInt64:
    case bxCurrency:
    case bxExtended:
    case bxAnsiChar:
    case bxWideChar:
    case bxAnsiString:
    case bxUnicodeString:
    case bxObject:
    case bxInterface:
    case bxQuantity:
    case bxDecimal:
    case bxDecimalQuantity: return true;
    default: return false;
  }
}
}  // namespace

TComPtr<IProcessItem> TLocalValueProvider::GetVariableStore() {
  // A variable of a kind the assignment does not convert needs no store, and InitParameters reads
  // null as no store.
  if (!ConvertsOnAssignment(FVType)) return nullptr;
  // Unit lives only until the return. The process item is built inside that time, and the
  // constructor copies the unit.
  const TUnitString Unit{FRestrictedUnit};
  // The local itself is the source, so the store reads the local's own value and assigns it back
  // through the typed assignment for FVType.
  return New<TVariableAssignmentProcessItemObject>(FValue, TComPtr<ICodeElementServices>(this), FVType,
                                                   FRestrictedUnit ? &Unit : nullptr, FAcceptedResults)
      ->GetProcessItem(false);
}

bool TVariableAssignmentProcessItemObject::Reuse(PPResultCache Variable, TComPtr<ICodeElementServices> Source,
                                                 TBaseType VType, TProviderResults AcceptedResults) {
  // A restricted assignment refuses reuse and keeps its declared unit. Otherwise all four fields
  // are rebound and true is returned.
  if (FUnitRestricted) return false;
  FSource = std::move(Source);
  FVariable = Variable;
  FVType = VType;
  FAcceptedResults = AcceptedResults;
  return true;
}

void TVariableAssignmentProcessItemObject::Release() {
  // The source's Release is called before the reference is dropped.
  if (FSource) FSource->Release();
  FSource.Reset();
}

void TVariableAssignmentProcessItemObject::TBaseAssignment::CheckAccepted(TProviderResult R) const {
  if (FAcceptedResults.Contains(R)) return;
  // Any result outside FAcceptedResults throws, with the reason from FailureReason.
  throw EInvalidAssignment(SCouldNotRetrieveAValidValue, {FailureReason(R)});
}

template <TBaseType G, TBaseType S, bool Restricted>
void TVariableAssignmentProcessItemObject::TTypedAssignment<G, S, Restricted>::Execute() {
  // The source is asked once per execution, whatever it answers.
  if constexpr (G == bxVariant) {
    TBoxedValue V;
    const TProviderResult R = FSource->GetValue(V);
    // For a variant target, an unaccepted result frees the box before CheckAccepted throws.
    if (!FAcceptedResults.Contains(R)) {
      if (HasValue(R)) ClearBoxedValue(V);
      CheckAccepted(R);
    }
    TResultCache& C = **FVariable;
    // The old contents are released before the new box is moved in. The status is set even for an
    // accepted result without a value.
    ClearResultCache(C);
    if (HasValue(R)) C.RecValue = V;  // the cache takes the box over
    C.RecValueStatus = R;
  } else {
    // A plain number is written by every answer that has a value and read only after one.
    TNative<G> V;
    // Other kinds start from a default value, so V never holds indeterminate contents.
    if constexpr (!cPlainNumber) V = TNative<G>{};
    TProviderResult R;
    if constexpr (cPlainNumber) {
      // When FSourceRoutine is set, it computes the value directly from the two operand providers
      // instead of calling FSource.
      R = FSourceRoutine ? FSourceRoutine(*FSourceLeft, *FSourceRight, V) : FSource->GetValue(V);
      // The usual case before the general one below: sOk into a variable of this kind.
      if (R == sOk && FAcceptedResults.Contains(sOk)) {
        TResultCache& C = **FVariable;
        // The box already holds this kind, so only the field and the status change. For example,
        // an Int32 counter incremented in a loop is overwritten in place.
        if (HasValue(C.RecValueStatus) && C.RecValue.VType == S) {
          C.RecValue.*Detail::BoxedField<S>() = V;
          C.RecValueStatus = sOk;
          return;
        }
      }
    } else {
      R = FSource->GetValue(V);
    }
    // CheckAccepted is called only for a rejected result, and in that case it always throws.
    if (!FAcceptedResults.Contains(R)) CheckAccepted(R);
    if (HasValue(R)) {
      // AdoptCompatibleUnit runs before the variable is touched, so if it throws the old value
      // stays.
      if constexpr (Restricted) AdoptCompatibleUnit(V.RecUnit, FDeclaredUnit.RecValue);
      TResultCache& C = **FVariable;
      // A variable that holds a number of this kind already has nothing to release: only the payload
      // and the code change (most assignments in loops).
      if constexpr (cPlainNumber) {
        if (HasValue(C.RecValueStatus) && C.RecValue.VType == S) {
          C.RecValue.*Detail::BoxedField<S>() = V;
          C.RecValueStatus = R;
          return;
        }
      }
      ClearResultCache(C);
      // Characters are stored as one-character strings of the matching width.
      if constexpr (G == bxAnsiChar)
        C.RecValue.SetAnsiString(AnsiString(&V, 1));
      else if constexpr (G == bxWideChar)
        C.RecValue.SetUnicodeString(UnicodeString(&V, 1));
      else
        StoreInBox<S>(C.RecValue, V);
      C.RecValueStatus = R;
    } else {
      TResultCache& C = **FVariable;
      // An accepted result without a value empties the variable and keeps only the status.
      ClearResultCache(C);
      C.RecValueStatus = R;
    }
  }
}

}  // namespace Vesk
