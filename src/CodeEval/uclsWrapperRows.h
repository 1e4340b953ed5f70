// Script-callable wrappers as table rows. A row is the wrapper's class name (as messages spell it), its
// parameter descriptions, its flags and one plain C++ function; the parameter and result types are read
// from the function's signature. One function object class per result type serves every row, with one
// adapter function per signature shape, and the row's class record (TFunctionClass) answers the class
// functions and makes the function object.
//
//   constexpr TParameterInfo cPadParams[] = {{u"S"_us, bxUnicodeString, u"string"_us}, ...};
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
// - TExact<V> is a value read as V is, but only when its getter delivers it exactly (sOk): a text that
//   would lose characters on its way to 8 bits is refused instead of passed on as its best fit;
// - int8_t, int16_t, uint8_t and uint16_t are read through the 32-bit getter of their sign and refused
//   outside their range, as the design's narrow declared types ("Int8", "UInt16", ...) cross;
// - T* with T a TObject class is an object: the receiver when the row's entry is pikSelf (checked by
//   SelfObj), otherwise an argument that may be nil; a freed, foreign or mistyped object is refused;
// - TAssigned<T> is an object argument of class T that must not be nil;
// - TClassOf<T> is a class that descends from T: the receiver (checked by SelfClass) or an argument
//   that may be nil;
// - TComPtr<IInterface> is any interface: the receiver (SelfInt) or an argument; TComPtr<I> with I
//   another interface is an interface value queried for I: the receiver (SelfInt, then the query) or
//   an argument that may be nil; a value without I is refused;
// - TCardinalUpTo<Max> is a Cardinal that must not exceed Max;
// - TPointerTo<R> is a typed pointer whose target type must be R: the receiver (TypedPointer, which
//   also refuses nil) or an argument (a nil pointer of the right type passes);
// - TResultCache& is a by-reference argument (pikOutput or pikInputOutput): the variable's current cache;
// - std::optional<V> is an optional trailing argument of an open list;
// - a type with a static ReadFrom(IValueProvider*, V&) reads itself (false: refused); its row states
//   the parameter's kind with Arg;
// - an enumeration E with type information (TypeInfo<E>) is an Int32 whose low eight bits are the
//   ordinal, as byte-sized enumerations cross from scripts; an ordinal beyond E's last is refused, so
//   that no table indexed by E is ever read past its end.
// A function whose result may be missing or refused returns TRowResult<T>: its Status (sNoValue,
// eInvalidParameter, ...) is answered as it is, and Value only with a status that carries a value.
// An argument that cannot be read makes a function answer eInvalidParameter and a procedure raise
// through RaiseInvalidParameterValue.
//
// The check: MakeWrapperRow compares the descriptions with the signature while the row is made, so a
// wrong row does not compile: one description per parameter (open lists excepted), pikSelf only at a
// receiver type in first place (T*, TClassOf<T>, TComPtr<I>, TPointerTo<R>), pikOutput and
// pikInputOutput exactly at the by-reference parameters, and each kind of the parameter's family
// (value, object, class, interface, pointer; bxVariant goes with any). The error is a call of one of the
// RowShape... functions below, which names what disagrees; the row is in the error's context.
//
// The derived form (DerivedRow) takes parameter names only: kind, "Self", by-reference kind and the
// declared type name come from the C++ type (a class's script name through VESK_CLASS, an
// enumeration's through its type information); Arg<u"Mode", u"Word", bxInt32> states the design's own.
// A member function of the bound class is a row function too (through RowFunction).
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

// An unsigned value read as Cardinal and refused above Max (a 16-bit port number read as "TIdPort").
template <uint32_t Max>
struct TCardinalUpTo {
  uint32_t Value = 0;
};

// A pointer whose type information names R.
template <class R>
struct TPointerTo {
  using TTarget = R;
  R* Pointer = nullptr;
};

// COM arguments, read as the COM bindings read them: TExact<V> only when its getter answers exactly sOk
// (a text read with loss is refused), TOleArgument a boxed value that BoxedValueToOleVariant converts
// with sOk (an object, a class, a quantity, ... has no OLE form and is refused).
template <class V>
struct TExact {
  using TValue = V;
  V Value{};
};
struct TOleArgument {
  OleVariant Value;
};

// A by-reference argument whose script type the signature tells: TOut<V> an "out", TInOut<V> a "var"
// of V's type. Store delivers a value with status sOk (the old one released first).
template <class V, TParameterKind K>
struct TByRefOf {
  using TValue = V;
  static constexpr TParameterKind Kind = K;
  TResultCache& Cache;
  TByRefOf(TResultCache& C) noexcept : Cache(C) {}
  void Store(const V& Value);
};
template <class V>
using TOut = TByRefOf<V, pikOutput>;
template <class V>
using TInOut = TByRefOf<V, pikInputOutput>;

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
struct TIsByRefOf : std::false_type {};
template <class V, TParameterKind K>
struct TIsByRefOf<TByRefOf<V, K>> : std::true_type {};

template <class P>
constexpr bool IsByRef = std::is_same_v<P, TResultCache&> || TIsByRefOf<P>::value;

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

// The narrow integers: read wide, refused outside their range.
template <class P>
constexpr bool IsNarrowInteger = std::is_same_v<P, int8_t> || std::is_same_v<P, int16_t> ||
                                 std::is_same_v<P, uint8_t> || std::is_same_v<P, uint16_t>;

template <class P>
struct TIsClassOf : std::false_type {};
template <class T>
struct TIsClassOf<TClassOf<T>> : std::true_type {};
template <class P>
struct TIsExact : std::false_type {};
template <class V>
struct TIsExact<TExact<V>> : std::true_type {};

template <class P>
struct TIsAssigned : std::false_type {};
template <class T>
struct TIsAssigned<TAssigned<T>> : std::true_type {};
template <class P>
struct TIsCardinalUpTo : std::false_type {};
template <uint32_t Max>
struct TIsCardinalUpTo<TCardinalUpTo<Max>> : std::true_type {
  static constexpr uint32_t cMax = Max;
};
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
  else if constexpr (std::is_enum_v<T>) return bxInt32;  // the ordinal, as enumerations cross to scripts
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

// What the function object of a row is made for: the value type its getter delivers (void for a
// procedure), so that rows whose results differ only in C++ (an enumeration, an object of some class)
// share one.
template <class R>
struct TRowKey {
  using Type = TNative<KindOf<R>()>;
};
template <>
struct TRowKey<void> {
  using Type = void;
};
template <>
struct TRowKey<TBoxedValue> {
  using Type = TBoxedValue;
};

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
  } else if constexpr (TIsExact<V>::value) {
    return P->GetValue(Out.Value) == sOk;
  } else if constexpr (std::is_same_v<V, TOleArgument>) {
    TBoxedValue Box;
    const TProviderResult Read = P->GetValue(Box);
    if (!HasValue(Read)) return false;
    const bool Converted = Read == sOk && BoxedValueToOleVariant(Box, Out.Value) == sOk;
    ClearBoxedValue(Box);
    return Converted;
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
  } else if constexpr (IsNarrowInteger<V>) {
    using W = std::conditional_t<std::is_signed_v<V>, int32_t, uint32_t>;
    W Wide = 0;
    // Out of range when the narrowing does not give the value back.
    if (P->GetValue(Wide) != sOk || static_cast<W>(static_cast<V>(Wide)) != Wide) return false;
    Out = static_cast<V>(Wide);
    return true;
  } else if constexpr (std::is_enum_v<V>) {
    int32_t I = 0;
    if (P->GetValue(I) != sOk) return false;
    const auto Ordinal = static_cast<uint8_t>(I);
    if (Ordinal > TypeInfo<V>()->MaxValue) return false;
    Out = static_cast<V>(Ordinal);
    return true;
  } else if constexpr (TIsCardinalUpTo<V>::value) {
    uint32_t C = 0;
    if (P->GetValue(C) != sOk || C > TIsCardinalUpTo<V>::cMax) return false;
    Out.Value = C;
    return true;
  } else if constexpr (TIsPointerTo<V>::value) {
    TTypedPointer T;
    if (P->GetValue(T) != sOk || T.TypeInfo != TypeInfo<typename V::TTarget>()) return false;
    Out.Pointer = static_cast<typename V::TTarget*>(T.Pointer);
    return true;
  } else if constexpr (requires { V::ReadFrom(P, Out); }) {
    // An argument type of a binding unit that reads and converts itself (its row states its kind).
    return V::ReadFrom(P, Out);
  } else {
    return HasValue(P->GetValue(Out));
  }
}

}  // namespace Detail::Rows

template <class Sig>
class TRowAdapter;

// The function object of every row whose result is delivered as R (void: a procedure). What differs between the
// signatures is a plain function (TRowAdapter<Sig>::Invoke), not a class: a class per signature shape
// (over a thousand of them) brings a set of construction vtables each, which the dynamic loader patches
// at every start of the process.
template <class R>
class TRowFunction final : public Detail::Rows::TBaseOf<R> {
  using TBase = Detail::Rows::TBaseOf<R>;

 public:
  // The typed getter of the result (a procedure has Execute instead).
  using TResult = std::conditional_t<std::is_void_v<R>, bool, std::conditional_t<std::is_same_v<R, TBoxedValue>, TBoxedValue,
                                                                               TNative<Detail::Rows::KindOf<std::conditional_t<std::is_void_v<R>, bool, R>>()>>>;
  using TInvoke = TProviderResult (*)(TRowFunction& Self, TResult* Result);

  using TBase::GetValue;
  TRowFunction(const TFunctionClass& Cls, const TFunctionCreateArgs& Args, TInvoke Invoke)
      : TBase(Cls, Args), FInvoke(Invoke) {}

  TProviderResult GetValue(TResult& Value) override {
    if constexpr (std::is_void_v<R>)
      return TBase::GetValue(Value);
    else
      return FInvoke(*this, &Value);
  }
  void Execute() override {
    if constexpr (std::is_void_v<R>)
      FInvoke(*this, nullptr);
    else
      TBase::Execute();
  }

 private:
  template <class Sig>
  friend class TRowAdapter;
  const TInvoke FInvoke;
};

// The one adapter of a signature shape: reads the arguments, calls the row's function, delivers.
template <class RR, class... A>
class TRowAdapter<RR(A...)> {
  using R = Detail::Rows::TRowValue<RR>;
  using TFunction = TRowFunction<typename Detail::Rows::TRowKey<R>::Type>;
  using TRow = TWrapperRow<RR(A...)>;
  static_assert(std::is_same_v<Detail::Rows::TBaseOf<R>, Detail::Rows::TBaseOf<typename Detail::Rows::TRowKey<R>::Type>>,
                "a row's function object has the typed base of its result");

 public:
  static TComPtr<TAbstractFunction> Make(const TFunctionClass& Cls, const TFunctionCreateArgs& Args) {
    return New<TFunction>(Cls, Args, &Invoke);
  }

 private:
  static TProviderResult Invoke(TFunction& Self, typename TFunction::TResult* Result) {
    return Call(Self, std::index_sequence_for<A...>{}, Result);
  }
  static const TRow& Row(TFunction& Self) noexcept {
    return *reinterpret_cast<const TRow*>(&Self.FunctionClass());
  }
  static bool IsSelfEntry(TFunction& Self) noexcept {
    const TFunctionClass& Cls = Self.FunctionClass();
    return Cls.ParameterCount != 0 && Cls.Parameters[0].RecParameterKind == pikSelf;
  }

  // Reads argument I into Slot; false (with Failed set) when it cannot be used.
  template <std::size_t I, class S>
  static bool ReadArgument(TFunction& Self, S& Slot, int32_t& Failed) {
    using P = std::tuple_element_t<I, std::tuple<A...>>;
    if constexpr (Detail::Rows::IsByRef<P>) {
      constexpr int32_t K = Detail::Rows::PositionAmong<I, A...>(true);
      Slot = *Self.FByRefParameters[K];
      return true;
    } else {
      constexpr int32_t K = Detail::Rows::PositionAmong<I, A...>(false);
      if constexpr (Detail::Rows::TIsOptional<S>::value) {
        if (static_cast<std::size_t>(K) >= Self.FParameters.size()) return true;
        typename S::value_type V{};
        if (!Detail::Rows::ReadValue(Self.FParameters[K].Get(), V)) return (Failed = K, false);
        Slot = std::move(V);
        return true;
      } else {
        // The receiver is checked (and a wrong one reported) by the receiver checks of the base.
        if (K == 0 && IsSelfEntry(Self)) {
          if constexpr (Detail::Rows::IsObjectPointer<S>) {
            Slot = static_cast<S>(Self.SelfObj(std::remove_pointer_t<S>::StaticClass()));
            return true;
          } else if constexpr (Detail::Rows::TIsClassOf<S>::value) {
            Slot.Class = Self.SelfClass(S::TTarget::StaticClass());
            return true;
          } else if constexpr (std::is_same_v<S, TComPtr<IInterface>>) {
            Slot = Self.SelfInt();
            return true;
          } else if constexpr (Detail::Rows::TIsQueried<S>::value) {
            Slot = Self.template SelfIntOf<typename Detail::Rows::TIsQueried<S>::TInterface>();
            return true;
          } else if constexpr (Detail::Rows::TIsPointerTo<S>::value) {
            Slot.Pointer =
                static_cast<typename S::TTarget*>(Self.TypedPointer(TypeInfo<typename S::TTarget>()));
            return true;
          }
        }
        if (!Detail::Rows::ReadValue(Self.FParameters[K].Get(), Slot)) return (Failed = K, false);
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
  static TProviderResult Call(TFunction& Self, std::index_sequence<I...>, TOut* Result) {
    std::tuple<Detail::Rows::TStorage<A>...> Args{};
    int32_t Failed = -1;
    if (!(ReadArgument<I>(Self, std::get<I>(Args), Failed) && ...)) {
      Self.RaiseIfFreedArgument(Failed);
      if constexpr (std::is_void_v<R>) Self.RaiseInvalidParameterValue(Failed);
      return eInvalidParameter;
    }
    if constexpr (std::is_void_v<R>) {
      Row(Self).Function(Pass(std::get<I>(Args))...);
    } else if constexpr (Detail::Rows::TRowValueOf<RR>::HasStatus) {
      RR Res = Row(Self).Function(Pass(std::get<I>(Args))...);
      if (HasValue(Res.Status))
        *Result = std::move(Res.Value);
      else if constexpr (std::is_same_v<R, TBoxedValue>)
        ClearBoxedValue(Res.Value);
      return Res.Status;
    } else if constexpr (std::is_same_v<R, TBoxedValue>) {
      *Result = Row(Self).Function(Pass(std::get<I>(Args))...);
    } else if constexpr (std::is_enum_v<R>) {
      *Result = static_cast<int32_t>(Row(Self).Function(Pass(std::get<I>(Args))...));
    } else {
      *Result = Row(Self).Function(Pass(std::get<I>(Args))...);
    }
    return sOk;
  }
};

template <class V, TParameterKind K>
void TByRefOf<V, K>::Store(const V& Value) {
  ClearResultCache(Cache);
  StoreInBox<Detail::Rows::KindOf<V>()>(Cache.RecValue, Value);
  Cache.RecValueStatus = sOk;
}

// What a row's check reports. Never defined: a call is reached only while a wrong row is made at compile
// time, and then it is the error (its name says what disagrees, the position is 0-based).
void RowShapeCountDiffersFromSignature(int32_t Descriptions, int32_t Parameters);
void RowShapeSelfMissingAtReceiver(int32_t Position);
void RowShapeSelfNotAtReceiver(int32_t Position);
void RowShapeOutputNotAtByRefParameter(int32_t Position);
void RowShapeByRefParameterNotOutput(int32_t Position);
void RowShapeKindOfAnotherFamily(int32_t Position);

namespace Detail::Rows {

// The family of a parameter's type; a kind of another family cannot be read into it.
enum TFamily : uint8_t { fmValue, fmObject, fmClass, fmInterface, fmPointer, fmAny };

template <class P>
struct TIsComPtr : std::false_type {};
template <class I>
struct TIsComPtr<TComPtr<I>> : std::true_type {
  using TInterface = I;
};

template <class P>
consteval TFamily FamilyOf() {
  using V = std::remove_cvref_t<P>;
  if constexpr (IsByRef<P> || std::is_same_v<V, TBoxedValue> || std::is_same_v<V, TOleArgument>) return fmAny;
  else if constexpr (TIsExact<V>::value) return FamilyOf<typename V::TValue>();
  else if constexpr (TIsOptional<V>::value) return FamilyOf<typename V::value_type>();
  else if constexpr (IsObjectPointer<V> || TIsAssigned<V>::value) return fmObject;
  else if constexpr (std::is_same_v<V, TClass> || TIsClassOf<V>::value) return fmClass;
  else if constexpr (TIsComPtr<V>::value) return fmInterface;
  else if constexpr (std::is_same_v<V, TTypedPointer> || TIsPointerTo<V>::value) return fmPointer;
  else return fmValue;
}

constexpr TFamily FamilyOfKind(TBaseType K) noexcept {
  switch (K) {
    case bxObject: return fmObject;
    case bxClass: return fmClass;
    case bxInterface: return fmInterface;
    case bxPointer: return fmPointer;
    case bxVariant: return fmAny;
    default: return fmValue;
  }
}

// A type the receiver of a member can be read as.
template <class P>
constexpr bool IsReceiver = IsObjectPointer<P> || TIsClassOf<P>::value || TIsComPtr<P>::value ||
                            TIsPointerTo<P>::value;

template <class... A>
consteval void CheckShape(const TParameterInfo* Parameters, std::size_t N, bool OpenList) {
  constexpr std::size_t Count = sizeof...(A);
  constexpr TFamily Families[] = {FamilyOf<A>()..., fmAny};
  constexpr bool ByRef[] = {IsByRef<A>..., false};
  constexpr bool Receivers[] = {IsReceiver<std::remove_cvref_t<A>>..., false};
  std::size_t Described = 0;
  while (Described < N && Parameters[Described].RecParameterKind != pikTerminateIndication) ++Described;
  if (!OpenList && Described != Count) {
    if (Described + 1 == Count && Receivers[0] && (Described == 0 || Parameters[0].RecParameterKind != pikSelf))
      RowShapeSelfMissingAtReceiver(0);
    RowShapeCountDiffersFromSignature(static_cast<int32_t>(Described), static_cast<int32_t>(Count));
  }
  for (std::size_t I = 0; I < Described && I < Count; ++I) {
    const TParameterInfo& D = Parameters[I];
    const auto Position = static_cast<int32_t>(I);
    if (D.RecParameterKind == pikSelf && (I != 0 || !Receivers[0])) RowShapeSelfNotAtReceiver(Position);
    const bool Output = D.RecParameterKind == pikOutput || D.RecParameterKind == pikInputOutput;
    if (Output && !ByRef[I]) RowShapeOutputNotAtByRefParameter(Position);
    if (!Output && ByRef[I]) RowShapeByRefParameterNotOutput(Position);
    const TFamily F = FamilyOfKind(D.RecTypeKind);
    if (F != fmAny && Families[I] != fmAny && F != Families[I]) RowShapeKindOfAnotherFamily(Position);
  }
}

}  // namespace Detail::Rows

namespace Detail::Rows {
template <class R, class... A>
consteval TWrapperRow<R(A...)> BuildRow(UnicodeString Name, const TParameterInfo* Parameters, std::size_t N,
                                        R (*Function)(A...), uint8_t Flags) {
  // Built whole: assigning a literal string is no constant expression.
  TWrapperRow<R(A...)> Row{
      TFunctionClass{Name, Parameters, (Flags & rfOpenList) ? -1 : static_cast<int32_t>(N),
                     (Flags & rfDeterministic) != 0, KindOf<TRowValue<R>>(), &TRowAdapter<R(A...)>::Make},
      Function};
  return Row;
}
template <class R, class... A>
consteval TWrapperRow<R(A...)> MakeRow(UnicodeString Name, const TParameterInfo* Parameters, std::size_t N,
                                       R (*Function)(A...), uint8_t Flags) {
  CheckShape<A...>(Parameters, N, (Flags & rfOpenList) != 0);
  return BuildRow(Name, Parameters, N, Function, Flags);
}
}  // namespace Detail::Rows

// A row from its name, parameters, function and flags (TWrapperRowFlag values or-ed). The descriptions
// are checked against the signature (see the top of this file).
template <class R, class... A, std::size_t N>
consteval TWrapperRow<R(A...)> MakeWrapperRow(UnicodeString Name, const TParameterInfo (&Parameters)[N], R (*Function)(A...),
                                              uint8_t Flags = 0) {
  return Detail::Rows::MakeRow(Name, Parameters, N, Function, Flags);
}

// A row over the first Count entries of a longer list (overloads by count that share one list).
template <std::size_t Count, class R, class... A, std::size_t N>
consteval TWrapperRow<R(A...)> MakeWrapperRowPrefix(UnicodeString Name, const TParameterInfo (&Parameters)[N],
                                                    R (*Function)(A...), uint8_t Flags = 0) {
  static_assert(Count <= N, "the list is shorter than the row");
  return Detail::Rows::MakeRow(Name, Parameters, Count, Function, Flags);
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

// ---- the derived form ----------------------------------------------------------------------------------

// A name given as a template argument (a string literal converts to it), put together at compile time
// where needed. Long enough for every wrapper name of the design.
struct TRowName {
  static constexpr std::size_t cCapacity = 72;
  char16_t Chars[cCapacity]{};
  std::size_t Size = 0;
  constexpr TRowName() noexcept = default;
  template <std::size_t N>
  consteval TRowName(const char16_t (&S)[N]) noexcept {
    static_assert(N <= cCapacity, "name too long for a row");
    Append(S);
  }
  consteval explicit TRowName(const char16_t* S) { Append(S); }
  // A name longer than the capacity writes past the array: no constant expression, so no compile.
  consteval TRowName& Append(const char16_t* S) {
    for (; *S; ++S) Chars[Size++] = *S;
    return *this;
  }
  consteval TRowName& Append(const TRowName& S) {
    for (std::size_t I = 0; I < S.Size; ++I) Chars[Size++] = S.Chars[I];
    return *this;
  }
};

// The names one after the other.
template <class... N>
consteval TRowName JoinedName(const N&... Names) {
  TRowName R;
  (R.Append(TRowName(Names)), ...);
  return R;
}

namespace Detail::Rows {
template <std::size_t N>
struct TRowChars {
  char16_t C[N];
};
template <TRowName S>
inline constexpr TRowChars<S.Size + 1> cRowChars = [] {
  TRowChars<S.Size + 1> R{};
  for (std::size_t I = 0; I < S.Size; ++I) R.C[I] = S.Chars[I];
  return R;
}();
}  // namespace Detail::Rows

// The name as a string of a static payload (null when empty): no allocation at registration.
template <TRowName S>
constexpr UnicodeString RowString() noexcept {
  if constexpr (S.Size == 0)
    return {};
  else
    return UnicodeString::FromLiteral(
        Detail::LiteralPayload<Detail::TLiteralChars<char16_t, S.Size + 1>(Detail::Rows::cRowChars<S>.C)>);
}

// One parameter of a derived row: its name, and only where the design declares its own type (the Word
// read as uint32_t, a UInt64 read as Int64) the declared type name and kind.
struct TParamSpec {
  TRowName Name;
  TRowName TypeName;
  TBaseType Kind = bxVariant;
  bool Stated = false;
  template <std::size_t N>
  consteval TParamSpec(const char16_t (&S)[N]) noexcept : Name(S) {}
  consteval TParamSpec(TRowName N, TRowName T, TBaseType K) noexcept : Name(N), TypeName(T), Kind(K), Stated(true) {}
};
template <TRowName Name, TRowName TypeName, TBaseType Kind>
inline constexpr TParamSpec Arg{Name, TypeName, Kind};

// The script name of a class or interface, from VESK_CLASS or VESK_INTERFACE.
template <class T>
consteval TRowName ScriptNameOf() {
  static_assert(std::is_same_v<typename T::TScriptNameOwner, T>,
                "the class has no script name of its own at compile time: state the parameter with Arg");
  return TRowName(T::ScriptNameOf());
}

namespace Detail::Rows {

// What the C++ type of a parameter says of its description.
struct TDerivedParam {
  TBaseType Kind;
  TRowName TypeName;
  TParameterKind ParameterKind = pikInput;
  TParameterMandatoryKind Mandatory = pmRequired;
};

template <class P>
consteval TDerivedParam DeriveParam() {
  using V = std::remove_cvref_t<P>;
  if constexpr (TIsByRefOf<V>::value) {
    TDerivedParam D = DeriveParam<typename V::TValue>();
    D.ParameterKind = V::Kind;
    return D;
  } else if constexpr (TIsOptional<V>::value) {
    TDerivedParam D = DeriveParam<typename V::value_type>();
    D.Mandatory = pmOptional;
    return D;
  } else if constexpr (TIsExact<V>::value) return DeriveParam<typename V::TValue>();
  else if constexpr (std::is_same_v<V, TOleArgument>) return {bxVariant, TRowName(u"OleVariant")};
  else if constexpr (IsObjectPointer<V>) return {bxObject, ScriptNameOf<std::remove_pointer_t<V>>()};
  else if constexpr (TIsAssigned<V>::value || TIsClassOf<V>::value)
    return {TIsAssigned<V>::value ? bxObject : bxClass, ScriptNameOf<typename V::TTarget>()};
  else if constexpr (TIsComPtr<V>::value) {
    if constexpr (TIsQueried<V>::value) return {bxInterface, ScriptNameOf<typename TIsQueried<V>::TInterface>()};
    else return {bxInterface, TRowName(u"IInterface")};
  } else if constexpr (TIsPointerTo<V>::value) {
    // The pointer type of TName is PName.
    const char16_t* Target = TTypeNameOf<typename V::TTarget>::Name;
    return {bxPointer, JoinedName(TRowName(u"P"), TRowName(Target[0] == u'T' ? Target + 1 : Target))};
  }
  else if constexpr (std::is_enum_v<V>) return {bxInt32, TRowName(TTypeNameOf<V>::Name)};
  else if constexpr (TIsCardinalUpTo<V>::value) return {bxUInt32, TRowName(u"Cardinal")};
  else if constexpr (IsNarrowInteger<V>) {
    if constexpr (std::is_same_v<V, int8_t>) return {bxInt32, TRowName(u"Int8")};
    else if constexpr (std::is_same_v<V, int16_t>) return {bxInt32, TRowName(u"Int16")};
    else if constexpr (std::is_same_v<V, uint8_t>) return {bxUInt32, TRowName(u"UInt8")};
    else return {bxUInt32, TRowName(u"UInt16")};
  } else if constexpr (std::is_same_v<V, TBoxedValue>) return {bxVariant, TRowName(u"Variant")};
  else if constexpr (std::is_same_v<V, TClass>) return {bxClass, TRowName(u"TClass")};
  else if constexpr (std::is_same_v<V, TTypedPointer>) return {bxPointer, TRowName(u"Pointer")};
  else {
    constexpr TBaseType K = KindOf<V>();
    const char16_t* Name = u"";
    switch (K) {
      case bxBoolean: Name = u"Boolean"; break;
      case bxInt32: Name = u"Integer"; break;
      case bxUInt32: Name = u"Cardinal"; break;
      case bxInt64: Name = u"Int64"; break;
      case bxUInt64: Name = u"UInt64"; break;
      case bxCurrency: Name = u"Currency"; break;
      case bxExtended: Name = u"Extended"; break;
      case bxAnsiChar: Name = u"AnsiChar"; break;
      case bxWideChar: Name = u"Char"; break;
      case bxAnsiString: Name = u"AnsiString"; break;
      case bxUnicodeString: Name = u"string"; break;
      case bxUnitString: Name = u"UnitString"; break;
      case bxQuantity: Name = u"Quantity"; break;
      case bxDecimal: Name = u"Decimal"; break;
      case bxDecimalQuantity: Name = u"DecimalQuantity"; break;
      default: Name = u"Variant"; break;
    }
    return {K, TRowName(Name)};
  }
}

template <class F>
struct TSignatureOf;
template <class R, class... A>
struct TSignatureOf<R (*)(A...)> {
  using TArgs = std::tuple<A...>;
  static constexpr std::size_t Count = sizeof...(A);
};

// How a parameter is passed, which its C++ type alone tells.
template <class P>
consteval TParameterKind ParameterKindOf() {
  using V = std::remove_cvref_t<P>;
  if constexpr (TIsByRefOf<V>::value) return V::Kind;
  else if constexpr (IsByRef<P>) return pikOutput;
  else return pikInput;
}
template <class P>
constexpr TParameterMandatoryKind MandatoryOf = TIsOptional<std::remove_cvref_t<P>>::value ? pmOptional : pmRequired;

// The descriptions of a row function: "Self" first when the row is a member's, then one per name. A
// member's receiver takes a spec of its own only where the design declares it otherwise (an Arg first).
template <bool HasSelf, auto F, TParamSpec... Specs>
struct TDerivedDescriptions {
  using TArgs = typename TSignatureOf<decltype(F)>::TArgs;
  static constexpr std::size_t Count = TSignatureOf<decltype(F)>::Count;
  static constexpr bool SelfStated = HasSelf && sizeof...(Specs) == Count;
  static_assert(sizeof...(Specs) + (HasSelf && !SelfStated ? 1 : 0) == Count,
                "one parameter name per parameter of the row function (its receiver excepted)");
  static_assert(!HasSelf || (Count > 0 && IsReceiver<std::remove_cvref_t<std::tuple_element_t<0, TArgs>>>),
                "a member's row function takes its receiver first");
  // Of stated length: clang 14 does not index an array of a class template whose bound its initialiser
  // gives ("array without known bound").
  static constexpr TParamSpec cSpecs[sizeof...(Specs) + 1] = {TParamSpec(u"Self"), Specs...};

  template <std::size_t I>
  static constexpr TParameterInfo Entry() {
    using P = std::tuple_element_t<I, TArgs>;
    constexpr bool IsSelf = HasSelf && I == 0;
    constexpr TParamSpec S = cSpecs[SelfStated || !HasSelf ? I + 1 : I];
    constexpr TParameterKind Kind = IsSelf ? pikSelf : ParameterKindOf<P>();
    if constexpr (S.Stated) {
      static_assert(FamilyOfKind(S.Kind) == fmAny || FamilyOf<P>() == fmAny || FamilyOfKind(S.Kind) == FamilyOf<P>(),
                    "Arg states a kind of another family than the parameter's type");
      return {IsSelf ? u"Self"_us : RowString<S.Name>(), S.Kind, RowString<S.TypeName>(), Kind, MandatoryOf<P>};
    } else {
      constexpr TDerivedParam D = DeriveParam<P>();
      return {RowString<S.Name>(), D.Kind, RowString<D.TypeName>(), Kind, MandatoryOf<P>};
    }
  }
  struct TList {
    TParameterInfo Items[Count == 0 ? 1 : Count];
  };
  template <std::size_t... I>
  static constexpr TList Make(std::index_sequence<I...>) {
    return {{Entry<I>()...}};
  }
  // constinit, not constexpr: a constexpr list must also be destroyed at compile time, and the
  // sanitizers' null checks in that destruction (of an inline variable, a weak symbol) fold to nothing.
  static inline constinit const TList cParameters = Make(std::make_index_sequence<Count>{});
};

// A member function as a row function: the receiver becomes the first parameter, const references are
// read as values, a const reference result is delivered as a copy.
template <class P>
using TThunkParam = std::conditional_t<std::is_lvalue_reference_v<P> && std::is_const_v<std::remove_reference_t<P>>,
                                       std::remove_cvref_t<P>, P>;

template <class T, auto M, class R, class... A>
struct TMemberThunk {
  static std::remove_cvref_t<R> Call(T* Self, TThunkParam<A>... Args) { return (Self->*M)(std::move(Args)...); }
};

template <class M>
struct TMethodOf {
  static constexpr bool IsMethod = false;
};
#define VESK_ROW_METHOD_OF(Qualifiers)                                                  \
  template <class R, class C, class... A>                                               \
  struct TMethodOf<R (C::*)(A...) Qualifiers> {                                         \
    static constexpr bool IsMethod = true;                                              \
    template <class T, auto M>                                                          \
    static constexpr auto Thunk() noexcept { return &TMemberThunk<T, M, R, A...>::Call; } \
  };
VESK_ROW_METHOD_OF()
VESK_ROW_METHOD_OF(const)
VESK_ROW_METHOD_OF(noexcept)
VESK_ROW_METHOD_OF(const noexcept)
#undef VESK_ROW_METHOD_OF

template <class F>
struct TPlainFunction {
  using Type = F;
};
template <class R, class... A>
struct TPlainFunction<R (*)(A...) noexcept> {
  using Type = R (*)(A...);
};

}  // namespace Detail::Rows

// The row function of F: F itself, or for a member function of T (or of an ancestor) a thunk that
// takes the receiver first.
template <class T, auto F>
constexpr auto RowFunction() noexcept {
  if constexpr (Detail::Rows::TMethodOf<decltype(F)>::IsMethod)
    return Detail::Rows::TMethodOf<decltype(F)>::template Thunk<T, F>();
  else
    return static_cast<typename Detail::Rows::TPlainFunction<decltype(F)>::Type>(F);
}

// A row whose descriptions come from the signature of its function F (a plain function pointer):
// HasSelf for a member's row (its first parameter is "Self"), then one TParamSpec per parameter.
template <TRowName Name, bool HasSelf, auto F, uint8_t Flags, TParamSpec... Specs>
struct TDerivedRow {
  using TDescriptions = Detail::Rows::TDerivedDescriptions<HasSelf, F, Specs...>;
  static constexpr auto Make() {
    if constexpr (TDescriptions::Count == 0)
      return MakeWrapperRow(RowString<Name>(), F, Flags);
    else
      // Derived, so of the signature's shape (stated kinds are checked where they are read).
      return Detail::Rows::BuildRow(RowString<Name>(), TDescriptions::cParameters.Items, TDescriptions::Count, F,
                                    Flags);
  }
  static inline constinit const auto Row = Make();
};

// The class record of a derived row, for registrations of their own (pointer targets, ...).
template <TRowName Name, bool HasSelf, auto F, TParamSpec... Specs>
inline constexpr const TFunctionClass& DerivedRowClass = TDerivedRow<Name, HasSelf, F, 0, Specs...>::Row.Class;

}  // namespace Vesk
