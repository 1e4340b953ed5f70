// Script-callable wrappers as table rows. A row is the wrapper's class name (as messages spell it), its
// parameter descriptions, its flags and one plain C++ function; the parameter and result types are read
// from the function's signature. One adapter class per signature shape serves every row of that shape,
// and the row's class record (TFunctionClass) answers the class functions and makes the adapter.
//
//   constinit const TParameterInfo cPadParams[] = {{u"S"_us, bxUnicodeString, u"string"_us}, ...};
//   constinit const auto cPadRow = MakeWrapperRow(u"TPadFunction"_us, cPadParams, &Pad, rfDeterministic);
//
// Signature rules:
// - the result type picks the typed base (void: a procedure; TBoxedValue: a boxed-value function);
//   TRowResult<T> is a T with a result code of its own, for functions that can fail (the value is
//   delivered only when the code has one);
// - a value parameter (bool, the integer types, Currency, double, char, char16_t, AnsiString,
//   UnicodeString, TClass, TComPtr<IInterface>, TBaseDataClass*, TUnitString, TQuantity, TDecimal,
//   TDecimalQuantity, TTypedPointer) is read with the getter of its type; const TBoxedValue& with the
//   boxed getter (the adapter clears the box after the call);
// - T* with T a TObject class is an object: the receiver when the row's entry is pikSelf (checked by
//   SelfObj), otherwise an argument that may be nil; a freed, foreign or mistyped object is refused;
// - TAssigned<T> is an object argument of class T that must not be nil;
// - TClassOf<T> is a class that descends from T: the receiver (checked by SelfClass) or an argument
//   that may be nil;
// - TComPtr<IInterface> is any interface: the receiver (SelfInt) or an argument; TComPtr<I> with I
//   another interface is an interface value queried for I: the receiver (SelfInt, then the query) or
//   an argument that may be nil; a value without I is refused;
// - TPointerTo<R> is a typed pointer whose target type must be R: the receiver (TypedPointer, which
//   also refuses nil) or an argument (a nil pointer of the right type passes);
// - TResultCache& is a by-reference argument (pikOutput or pikInputOutput): the variable's current cache;
// - std::optional<V> is an optional trailing argument of an open list;
// - an enumeration E with type information (TypeInfo<E>) is an Int32 whose low eight bits are the
//   ordinal, as byte-sized enumerations cross from scripts; an ordinal beyond E's last is refused, so
//   that no table indexed by E is ever read past its end.
// A function whose result may be missing or refused returns TRowResult<T>: its Status (sNoValue,
// eInvalidParameter, ...) is answered as it is, and Value only with a status that carries a value.
// An argument that cannot be read makes a function answer eInvalidParameter and a procedure raise
// through RaiseInvalidParameterValue.
//
// Include this header only in binding files (and tests): it is template-heavy.
#pragma once

#include <cstddef>
#include <optional>
#include <tuple>
#include <type_traits>
#include <utility>

#include "CodeEval/uclsExpressionObjects.h"

namespace Vesk {

enum TWrapperRowFlag : uint8_t {
  rfDeterministic = 1,  // the result depends on the arguments alone: the call may be folded
  rfOpenList = 2,       // the parameter array ends with a pikTerminateIndication entry
};

// A row function's result with its own code: `return eInvalidOperation;` fails, `return V;` succeeds.
template <class T>
struct TRowResult {
  T Value{};
  TProviderResult Status = sOk;
  TRowResult(T V) noexcept(std::is_nothrow_move_constructible_v<T>) : Value(std::move(V)) {}
  TRowResult(TProviderResult S) noexcept : Status(S) {}
  TRowResult(T V, TProviderResult S) noexcept(std::is_nothrow_move_constructible_v<T>)
      : Value(std::move(V)), Status(S) {}
  TRowResult(TProviderResult S, T V) noexcept(std::is_nothrow_move_constructible_v<T>)
      : Value(std::move(V)), Status(S) {}
  static TRowResult NoValue() noexcept { return TProviderResult(sNoValue); }
  static TRowResult Invalid() noexcept { return TProviderResult(eInvalidParameter); }
};

// A class reference that descends from T (nil only as an argument).
template <class T>
struct TClassOf {
  using TTarget = T;
  TClass Class = nullptr;
};

// An object argument that must be assigned: nil is refused like a mistyped object.
template <class T>
struct TAssigned {
  using TTarget = T;
  T* Object = nullptr;
  T* operator->() const noexcept { return Object; }
};

// A pointer whose type information names R.
template <class R>
struct TPointerTo {
  using TTarget = R;
  R* Pointer = nullptr;
};

template <class Sig>
struct TWrapperRow;

template <class R, class... A>
struct TWrapperRow<R(A...)> {
  TFunctionClass Class;  // first, so that the adapter finds the row from its class record
  R (*Function)(A...);
};

namespace Detail::Rows {

template <class T>
struct TIsOptional : std::false_type {};
template <class T>
struct TIsOptional<std::optional<T>> : std::true_type {};

template <class P>
constexpr bool IsByRef = std::is_same_v<P, TResultCache&>;

// The value type of a row's result (TRowResult<T> delivers a T).
template <class R>
struct TRowValueOf {
  using Type = R;
  static constexpr bool HasStatus = false;
};
template <class T>
struct TRowValueOf<TRowResult<T>> {
  using Type = T;
  static constexpr bool HasStatus = true;
};
template <class R>
using TRowValue = typename TRowValueOf<R>::Type;

// A boxed argument: the adapter owns it while the call runs and clears it afterwards, so that an
// argument read before a failing one is not leaked. The function takes it as const TBoxedValue&.
struct TOwnedBox {
  TBoxedValue V;
  TOwnedBox() = default;
  TOwnedBox(const TOwnedBox&) = delete;
  TOwnedBox& operator=(const TOwnedBox&) = delete;
  ~TOwnedBox() { ClearBoxedValue(V); }
};

// TBaseDataClass* is a value kind of its own (a data class), although the class derives from TObject.
template <class P>
constexpr bool IsObjectPointer = std::is_pointer_v<P> && std::is_base_of_v<TObject, std::remove_pointer_t<P>> &&
                                 !std::is_same_v<P, TBaseDataClass*>;

template <class P>
struct TIsClassOf : std::false_type {};
template <class T>
struct TIsClassOf<TClassOf<T>> : std::true_type {};
template <class P>
struct TIsAssigned : std::false_type {};
template <class T>
struct TIsAssigned<TAssigned<T>> : std::true_type {};
template <class P>
struct TIsPointerTo : std::false_type {};
template <class R>
struct TIsPointerTo<TPointerTo<R>> : std::true_type {};
// TComPtr<I> of an interface other than IInterface: queried for I.
template <class P>
struct TIsQueried : std::false_type {};
template <class I>
struct TIsQueried<TComPtr<I>> : std::bool_constant<!std::is_same_v<I, IInterface>> {
  using TInterface = I;
};

// What an argument is held in while the call runs.
template <class P>
using TStorage = std::conditional_t<IsByRef<P>, TResultCache*,
                                    std::conditional_t<std::is_same_v<std::remove_cvref_t<P>, TBoxedValue>, TOwnedBox,
                                                       std::remove_cvref_t<P>>>;

// The value-type code of a result type.
template <class R>
constexpr TBaseType KindOf() {
  using T = TRowValue<std::remove_cvref_t<R>>;
  if constexpr (std::is_same_v<T, bool>) return bxBoolean;
  else if constexpr (std::is_same_v<T, TTypedPointer>) return bxPointer;
  else if constexpr (std::is_same_v<T, uint32_t>) return bxUInt32;
  else if constexpr (std::is_same_v<T, uint64_t>) return bxUInt64;
  else if constexpr (std::is_same_v<T, int32_t>) return bxInt32;
  else if constexpr (std::is_same_v<T, int64_t>) return bxInt64;
  else if constexpr (std::is_same_v<T, Currency>) return bxCurrency;
  else if constexpr (std::is_same_v<T, double>) return bxExtended;
  else if constexpr (std::is_same_v<T, char>) return bxAnsiChar;
  else if constexpr (std::is_same_v<T, char16_t>) return bxWideChar;
  else if constexpr (std::is_same_v<T, AnsiString>) return bxAnsiString;
  else if constexpr (std::is_same_v<T, UnicodeString>) return bxUnicodeString;
  else if constexpr (IsObjectPointer<T>) return bxObject;
  else if constexpr (std::is_same_v<T, TClass> || TIsClassOf<T>::value) return bxClass;
  else if constexpr (std::is_same_v<T, TComPtr<IInterface>> || TIsQueried<T>::value) return bxInterface;
  else if constexpr (std::is_same_v<T, TBaseDataClass*>) return bxDataClass;
  else if constexpr (std::is_same_v<T, TUnitString>) return bxUnitString;
  else if constexpr (std::is_same_v<T, TQuantity>) return bxQuantity;
  else if constexpr (std::is_same_v<T, TDecimal>) return bxDecimal;
  else if constexpr (std::is_same_v<T, TDecimalQuantity>) return bxDecimalQuantity;
  else if constexpr (std::is_same_v<T, TBoxedValue> || std::is_void_v<T>) return bxVariant;
  else static_assert(sizeof(T) == 0, "no value type for this result type");
}

// The typed base of each kind.
template <TBaseType K> struct TBaseOfKind;
template <> struct TBaseOfKind<bxBoolean> { using Type = TBooleanFunctionValueProvider; };
template <> struct TBaseOfKind<bxPointer> { using Type = TTypedPointerFunctionValueProvider; };
template <> struct TBaseOfKind<bxUInt32> { using Type = TUInt32FunctionValueProvider; };
template <> struct TBaseOfKind<bxUInt64> { using Type = TUInt64FunctionValueProvider; };
template <> struct TBaseOfKind<bxInt32> { using Type = TInt32FunctionValueProvider; };
template <> struct TBaseOfKind<bxInt64> { using Type = TInt64FunctionValueProvider; };
template <> struct TBaseOfKind<bxCurrency> { using Type = TCurrencyFunctionValueProvider; };
template <> struct TBaseOfKind<bxExtended> { using Type = TExtendedFunctionValueProvider; };
template <> struct TBaseOfKind<bxAnsiChar> { using Type = TAnsiCharFunctionValueProvider; };
template <> struct TBaseOfKind<bxWideChar> { using Type = TWideCharFunctionValueProvider; };
template <> struct TBaseOfKind<bxAnsiString> { using Type = TAnsiStringFunctionValueProvider; };
template <> struct TBaseOfKind<bxUnicodeString> { using Type = TUnicodeStringFunctionValueProvider; };
template <> struct TBaseOfKind<bxObject> { using Type = TObjectFunctionValueProvider; };
template <> struct TBaseOfKind<bxClass> { using Type = TClassFunctionValueProvider; };
template <> struct TBaseOfKind<bxInterface> { using Type = TInterfaceFunctionValueProvider; };
template <> struct TBaseOfKind<bxDataClass> { using Type = TDataclassFunctionValueProvider; };
template <> struct TBaseOfKind<bxUnitString> { using Type = TUnitStringFunctionValueProvider; };
template <> struct TBaseOfKind<bxQuantity> { using Type = TQuantityFunctionValueProvider; };
template <> struct TBaseOfKind<bxDecimal> { using Type = TDecimalFunctionValueProvider; };
template <> struct TBaseOfKind<bxDecimalQuantity> { using Type = TDecimalQuantityFunctionValueProvider; };

template <class R0, class R = TRowValue<R0>>
using TBaseOf = std::conditional_t<std::is_void_v<R>, TProcessItemProcedure,
                                   std::conditional_t<std::is_same_v<R, TBoxedValue>, TBoxedValueFunctionValueProvider,
                                                      typename TBaseOfKind<KindOf<std::conditional_t<
                                                          std::is_void_v<R> || std::is_same_v<R, TBoxedValue>, bool,
                                                          R>>()>::Type>>;

// The position of parameter I among the by-value (or by-reference) arguments.
template <std::size_t I, class... A>
constexpr int32_t PositionAmong(bool ByRef) {
  constexpr bool Refs[] = {IsByRef<A>..., false};
  int32_t N = 0;
  for (std::size_t K = 0; K < I; ++K)
    if (Refs[K] == ByRef) ++N;
  return N;
}

// Reads one by-value argument; false when it cannot be used.
template <class V>
bool ReadValue(IValueProvider* P, V& Out) {
  if constexpr (std::is_same_v<V, TOwnedBox>) {
    return HasValue(P->GetValue(Out.V));
  } else if constexpr (IsObjectPointer<V>) {
    TObject* O = nullptr;
    if (P->GetValue(O) != sOk) return false;
    if (!O) {
      Out = nullptr;
      return true;
    }
    Out = CheckedObjectCast<std::remove_pointer_t<V>>(O);
    return Out != nullptr;
  } else if constexpr (TIsAssigned<V>::value) {
    TObject* O = nullptr;
    if (P->GetValue(O) != sOk) return false;
    Out.Object = CheckedObjectCast<typename V::TTarget>(O);
    return Out.Object != nullptr;
  } else if constexpr (TIsClassOf<V>::value) {
    TClass C = nullptr;
    if (P->GetValue(C) != sOk || (C && !C->InheritsFrom(V::TTarget::StaticClass()))) return false;
    Out.Class = C;
    return true;
  } else if constexpr (TIsQueried<V>::value) {
    TComPtr<IInterface> I;
    if (P->GetValue(I) != sOk) return false;
    if (!I) {
      Out = nullptr;
      return true;
    }
    Out = Supports<typename TIsQueried<V>::TInterface>(I);
    return static_cast<bool>(Out);
  } else if constexpr (std::is_enum_v<V>) {
    int32_t I = 0;
    if (P->GetValue(I) != sOk) return false;
    const auto Ordinal = static_cast<uint8_t>(I);
    if (Ordinal > TypeInfo<V>()->MaxValue) return false;
    Out = static_cast<V>(Ordinal);
    return true;
  } else if constexpr (TIsPointerTo<V>::value) {
    TTypedPointer T;
    if (P->GetValue(T) != sOk || T.TypeInfo != TypeInfo<typename V::TTarget>()) return false;
    Out.Pointer = static_cast<typename V::TTarget*>(T.Pointer);
    return true;
  } else {
    return HasValue(P->GetValue(Out));
  }
}

}  // namespace Detail::Rows

// The one adapter of a signature shape: reads the arguments, calls the row's function, delivers.
template <class Sig>
class TRowAdapter;

template <class RR, class... A>
class TRowAdapter<RR(A...)> final : public Detail::Rows::TBaseOf<Detail::Rows::TRowValue<RR>> {
  using R = Detail::Rows::TRowValue<RR>;
  using TBase = Detail::Rows::TBaseOf<R>;
  using TRow = TWrapperRow<RR(A...)>;

 public:
  using TBase::GetValue;
  TRowAdapter(const TFunctionClass& Cls, const TFunctionCreateArgs& Args) : TBase(Cls, Args) {}

  static TComPtr<TAbstractFunction> Make(const TFunctionClass& Cls, const TFunctionCreateArgs& Args) {
    return New<TRowAdapter>(Cls, Args);
  }

  // The typed getter of the result (a procedure has Execute instead).
  using TResult = std::conditional_t<std::is_void_v<R>, bool, std::conditional_t<std::is_same_v<R, TBoxedValue>, TBoxedValue,
                                                                               TNative<Detail::Rows::KindOf<std::conditional_t<std::is_void_v<R>, bool, R>>()>>>;
  TProviderResult GetValue(TResult& Value) override {
    if constexpr (std::is_void_v<R>)
      return TBase::GetValue(Value);
    else
      return Call(std::index_sequence_for<A...>{}, &Value);
  }
  void Execute() override {
    if constexpr (std::is_void_v<R>)
      Call(std::index_sequence_for<A...>{}, static_cast<bool*>(nullptr));
    else
      TBase::Execute();
  }

 private:
  const TRow& Row() const noexcept { return *reinterpret_cast<const TRow*>(&this->FunctionClass()); }
  bool IsSelfEntry() const noexcept {
    const TFunctionClass& Cls = this->FunctionClass();
    return Cls.ParameterCount != 0 && Cls.Parameters[0].RecParameterKind == pikSelf;
  }

  // Reads argument I into Slot; false (with Failed set) when it cannot be used.
  template <std::size_t I, class S>
  bool ReadArgument(S& Slot, int32_t& Failed) {
    using P = std::tuple_element_t<I, std::tuple<A...>>;
    if constexpr (Detail::Rows::IsByRef<P>) {
      constexpr int32_t K = Detail::Rows::PositionAmong<I, A...>(true);
      Slot = *this->FByRefParameters[K];
      return true;
    } else {
      constexpr int32_t K = Detail::Rows::PositionAmong<I, A...>(false);
      if constexpr (Detail::Rows::TIsOptional<S>::value) {
        if (static_cast<std::size_t>(K) >= this->FParameters.size()) return true;
        typename S::value_type V{};
        if (!Detail::Rows::ReadValue(this->FParameters[K].Get(), V)) return (Failed = K, false);
        Slot = std::move(V);
        return true;
      } else {
        // The receiver is checked (and a wrong one reported) by the receiver checks of the base.
        if (K == 0 && IsSelfEntry()) {
          if constexpr (Detail::Rows::IsObjectPointer<S>) {
            Slot = static_cast<S>(this->SelfObj(std::remove_pointer_t<S>::StaticClass()));
            return true;
          } else if constexpr (Detail::Rows::TIsClassOf<S>::value) {
            Slot.Class = this->SelfClass(S::TTarget::StaticClass());
            return true;
          } else if constexpr (std::is_same_v<S, TComPtr<IInterface>>) {
            Slot = this->SelfInt();
            return true;
          } else if constexpr (Detail::Rows::TIsQueried<S>::value) {
            Slot = this->template SelfIntOf<typename Detail::Rows::TIsQueried<S>::TInterface>();
            return true;
          } else if constexpr (Detail::Rows::TIsPointerTo<S>::value) {
            Slot.Pointer =
                static_cast<typename S::TTarget*>(this->TypedPointer(TypeInfo<typename S::TTarget>()));
            return true;
          }
        }
        if (!Detail::Rows::ReadValue(this->FParameters[K].Get(), Slot)) return (Failed = K, false);
        return true;
      }
    }
  }

  template <class S>
  static decltype(auto) Pass(S& Slot) {
    if constexpr (std::is_same_v<S, TResultCache*>)
      return *Slot;
    else if constexpr (std::is_same_v<S, Detail::Rows::TOwnedBox>)
      return static_cast<const TBoxedValue&>(Slot.V);
    else
      return std::move(Slot);
  }

  template <std::size_t... I, class TOut>
  TProviderResult Call(std::index_sequence<I...>, TOut* Result) {
    std::tuple<Detail::Rows::TStorage<A>...> Args{};
    int32_t Failed = -1;
    if (!(ReadArgument<I>(std::get<I>(Args), Failed) && ...)) {
      this->RaiseIfFreedArgument(Failed);
      if constexpr (std::is_void_v<R>) this->RaiseInvalidParameterValue(Failed);
      return eInvalidParameter;
    }
    if constexpr (std::is_void_v<R>) {
      Row().Function(Pass(std::get<I>(Args))...);
    } else if constexpr (Detail::Rows::TRowValueOf<RR>::HasStatus) {
      RR Res = Row().Function(Pass(std::get<I>(Args))...);
      if (HasValue(Res.Status))
        *Result = std::move(Res.Value);
      else if constexpr (std::is_same_v<R, TBoxedValue>)
        ClearBoxedValue(Res.Value);
      return Res.Status;
    } else if constexpr (std::is_same_v<R, TBoxedValue>) {
      *Result = Row().Function(Pass(std::get<I>(Args))...);
    } else {
      *Result = Row().Function(Pass(std::get<I>(Args))...);
    }
    return sOk;
  }
};

// A row from its name, parameters, function and flags (TWrapperRowFlag values or-ed).
template <class R, class... A, std::size_t N>
consteval TWrapperRow<R(A...)> MakeWrapperRow(UnicodeString Name, const TParameterInfo (&Parameters)[N], R (*Function)(A...),
                                              uint8_t Flags = 0) {
  // Built whole: assigning a literal string is no constant expression.
  TWrapperRow<R(A...)> Row{
      TFunctionClass{Name, Parameters, (Flags & rfOpenList) ? -1 : static_cast<int32_t>(N),
                     (Flags & rfDeterministic) != 0, Detail::Rows::KindOf<Detail::Rows::TRowValue<R>>(),
                     &TRowAdapter<R(A...)>::Make},
      Function};
  return Row;
}

// A row without parameters.
template <class R>
consteval TWrapperRow<R()> MakeWrapperRow(UnicodeString Name, R (*Function)(), uint8_t Flags = 0) {
  TWrapperRow<R()> Row{
      TFunctionClass{Name, nullptr, 0, (Flags & rfDeterministic) != 0,
                     Detail::Rows::KindOf<Detail::Rows::TRowValue<R>>(), &TRowAdapter<R()>::Make},
      Function};
  return Row;
}

}  // namespace Vesk
