// The expression objects: what the nodes of a bound expression are. Every node is an IValueProvider
// that delivers its value through one typed getter; TBaseValueProvider converts that value into every
// other value type by one conversion matrix (ConvertBoxedValue), and constant subtrees fold into
// constants. Here also: constants, locals, operator bases, the is/as nodes, array literals, the bases of
// every script-callable wrapper, and assignments.
//
// Nodes are used by one thread at a time and take no locks.
#pragma once

#include <cstdint>
#include <span>
#include <type_traits>
#include <variant>

#include "CodeEval/uclsCodeParserTypes.h"
#include "CodeEval/uclsExceptions.h"
#include "CodeEval/uintExpressionInterfaces.h"
#include "CodeEval/ucstExpressionObjectsMessages.h"
#include "Utils/uclsUnitUtils.h"
#include "Utils/uclsVarRecUtils.h"

namespace Vesk {

// ---- the conversion matrix --------------------------------------------------------------------------
// Reads the box in place (it is never changed; strings are shared, interfaces counted) and converts it
// to the getter's type: sOk, eprConvertError for a refused kind or a value out of range, eprOverFlow for
// a decimal beyond Int64, or the code-page conversion's own sStringConversionDataLoss. On failure the
// output is not written (strings and interfaces are left empty by the callers).

TProviderResult ConvertBoxedValue(const TBoxedValue& V, bool& Out);
TProviderResult ConvertBoxedValue(const TBoxedValue& V, TTypedPointer& Out);
TProviderResult ConvertBoxedValue(const TBoxedValue& V, uint32_t& Out);
TProviderResult ConvertBoxedValue(const TBoxedValue& V, uint64_t& Out);
TProviderResult ConvertBoxedValue(const TBoxedValue& V, int32_t& Out);
TProviderResult ConvertBoxedValue(const TBoxedValue& V, int64_t& Out);
TProviderResult ConvertBoxedValue(const TBoxedValue& V, Currency& Out);
TProviderResult ConvertBoxedValue(const TBoxedValue& V, double& Out);
TProviderResult ConvertBoxedValue(const TBoxedValue& V, char& Out);
TProviderResult ConvertBoxedValue(const TBoxedValue& V, char16_t& Out);
TProviderResult ConvertBoxedValue(const TBoxedValue& V, AnsiString& Out);
TProviderResult ConvertBoxedValue(const TBoxedValue& V, UnicodeString& Out);
TProviderResult ConvertBoxedValue(const TBoxedValue& V, TClass& Out);
TProviderResult ConvertBoxedValue(const TBoxedValue& V, TObject*& Out);
TProviderResult ConvertBoxedValue(const TBoxedValue& V, TComPtr<IInterface>& Out);
TProviderResult ConvertBoxedValue(const TBoxedValue& V, TBaseDataClass*& Out);
TProviderResult ConvertBoxedValue(const TBoxedValue& V, TUnitString& Out);
TProviderResult ConvertBoxedValue(const TBoxedValue& V, TQuantity& Out);
TProviderResult ConvertBoxedValue(const TBoxedValue& V, TDecimal& Out);
TProviderResult ConvertBoxedValue(const TBoxedValue& V, TDecimalQuantity& Out);
// Not a getter type: only bxGUID is accepted (for the GUID constant).
TProviderResult ConvertBoxedValue(const TBoxedValue& V, TGUID& Out);

// The native type that holds a value of kind K (strings and interfaces as counted handles).
template <TBaseType K>
struct TNativeOf {
  using Type = std::remove_cvref_t<decltype(std::declval<TBoxedValue&>().*Detail::BoxedField<K>())>;
};
template <>
struct TNativeOf<bxAnsiString> {
  using Type = AnsiString;
};
template <>
struct TNativeOf<bxUnicodeString> {
  using Type = UnicodeString;
};
// An object reads as the pointer its reference gives (TObjectReference).
template <>
struct TNativeOf<bxObject> {
  using Type = TObject*;
};
template <>
struct TNativeOf<bxInterface> {
  using Type = TComPtr<IInterface>;
};
template <TBaseType K>
using TNative = typename TNativeOf<K>::Type;

// A box that refers to Value's payload without owning it (no count taken): read it, never clear it.
template <TBaseType K>
inline TBoxedValue BorrowedBox(const TNative<K>& Value) noexcept {
  TBoxedValue B;
  if constexpr (K == bxAnsiString)
    B.VAnsiString.FPayload = Value.RawData();
  else if constexpr (K == bxUnicodeString)
    B.VUnicodeString.FPayload = Value.RawData();
  else if constexpr (K == bxInterface)
    B.VInterface = Value.Get();
  else
    B.*Detail::BoxedField<K>() = Value;
  B.VType = K;
  return B;
}

// Stores Value into the empty box (a string or interface as a new reference).
template <TBaseType K>
inline void StoreInBox(TBoxedValue& B, const TNative<K>& Value) noexcept {
  if constexpr (K == bxAnsiString)
    B.SetAnsiString(Value);
  else if constexpr (K == bxUnicodeString)
    B.SetUnicodeString(Value);
  else if constexpr (K == bxInterface)
    B.SetInterface(Value.Get());
  else {
    B.*Detail::BoxedField<K>() = Value;
    B.VType = K;
  }
}

// Strings and interfaces are emptied before a getter writes them, so that a failing getter leaves none.
template <class T>
inline void EmptyOutput(T& Out) noexcept {
  if constexpr (std::is_same_v<T, AnsiString> || std::is_same_v<T, UnicodeString>)
    Out = T();
  else if constexpr (std::is_same_v<T, TComPtr<IInterface>>)
    Out.Reset();
}

// The typed getters of IValueProvider, listed once for the classes that override them all.
#define VESK_FOR_EACH_GETTER_TYPE(X)                                                                   \
  X(TTypedPointer) X(bool) X(uint32_t) X(uint64_t) X(int32_t) X(int64_t) X(Currency) X(double) X(char) \
  X(char16_t) X(AnsiString) X(UnicodeString) X(TClass) X(TObject*) X(TComPtr<IInterface>) X(TBaseDataClass*) \
  X(TUnitString) X(TQuantity) X(TDecimal) X(TDecimalQuantity)

class TBaseValueProvider;

// An operand as a specialised binary operator node binds it (uclsOperatorClasses.h).
struct TOperand;
template <class T>
using TOperandRoutine = TProviderResult (*)(const TOperand& Left, const TOperand& Right, T& Value);
// When Source is a specialised binary operator node whose getter for T runs a typed routine of its own:
// that routine, with the node's bound operands in Left and Right (calling it is the getter without the
// virtual call); else null. For the plain number getters (uclsOperatorClasses.cpp).
template <class T>
TOperandRoutine<T> BoundOperatorRoutine(IValueProvider* Source, const TOperand*& Left, const TOperand*& Right);

// ---- element services -------------------------------------------------------------------------------

// The default answers of ICodeElementServices: refusals, and is/as nodes built on the element's value.
class TBaseCodeElementServices : public TInterfacedObject, public ICodeElementServices {
  VESK_CLASS(TBaseCodeElementServices, TInterfacedObject)
  virtual PPResultCache GetVariable() override;
  TComPtr<IProcessItem> GetVariableStore() override { return nullptr; }
  TComPtr<IValueProvider> GetValueProvider(bool Optimize, TBaseType VType) override;
  TComPtr<IProcessItem> GetProcessItem(bool OptimizeParameters) override;
  TComPtr<IValueProvider> GetObjectIsClassValueProvider(bool Optimize, const TComPtr<IValueProvider>& ObjectVP) override;
  TComPtr<IValueProvider> GetObjectAsTypeValueProvider(bool Optimize, const TComPtr<IValueProvider>& ObjectVP) override;
  void Release() override {}

  // The class name used in messages (a table-made wrapper's own class name).
  virtual UnicodeString ElementClassName() const { return ClassName(); }
  // Raises ENotImplemented with Fmt filled with the class name.
  [[noreturn]] void RaiseNotImplemented(const char16_t* Fmt) const;
};

// ---- the value-provider base ------------------------------------------------------------------------

class TBaseValueProvider : public TBaseCodeElementServices, public IValueProvider {
  VESK_CLASS(TBaseValueProvider, TBaseCodeElementServices)
  TComPtr<IValueProvider> GetValueProvider(bool Optimize, TBaseType VType) override;

  bool IsConstant() override { return false; }
  virtual UnicodeString GetDescription();
  UnicodeString Description() { return GetDescription(); }
  TBaseType GetVType() override { return bxVariant; }

  // Raises ENotImplemented: every node overrides it or the getters its consumers call.
  TProviderResult GetValue(TBoxedValue& Value) override;
#define VESK_DECLARE_GETTER(T) TProviderResult GetValue(T& Value) override;
  VESK_FOR_EACH_GETTER_TYPE(VESK_DECLARE_GETTER)
#undef VESK_DECLARE_GETTER

  // Evaluates Provider once (through the getter of VType) and makes a constant of the result; a failing
  // result becomes a constant of that failure; an evaluation that raises leaves Provider unfolded.
  static TComPtr<IValueProvider> FoldConstant(const TComPtr<IValueProvider>& Provider, TBaseType VType);

 protected:
  // The object's own boxed getter, then the matrix.
  template <class T>
  TProviderResult ConvertFromBoxedGetter(T& Out) {
    EmptyOutput(Out);
    TBoxedValue B;
    const TProviderResult R = GetValue(B);
    if (!HasValue(R)) return R;
    TProviderResult C;
    try {
      C = ConvertBoxedValue(B, Out);
    } catch (...) {
      ClearBoxedValue(B);
      throw;
    }
    ClearBoxedValue(B);
    return MergeProviderResult(R, C);
  }
};

// Picks the constant class by Value.VType (1 .. 23) and makes it from the box.
TComPtr<ICodeElementServices> CreateConstantValueProvider(const TBoxedValue& Value);

namespace Detail {
template <class T>
concept PlainInteger = std::is_same_v<T, int32_t> || std::is_same_v<T, int64_t> || std::is_same_v<T, uint32_t> ||
                       std::is_same_v<T, uint64_t>;
// True when every value of the integer kind K is a value of the integer type T.
template <TBaseType K, class T>
concept WidensInteger = (K == bxInt32 || K == bxInt64 || K == bxUInt32 || K == bxUInt64) && PlainInteger<T> &&
                        (sizeof(T) > sizeof(TNative<K>)
                             ? std::is_signed_v<T> || !std::is_signed_v<TNative<K>>
                             : sizeof(T) == sizeof(TNative<K>) && std::is_signed_v<T> == std::is_signed_v<TNative<K>>);

// The matrix's answer for an integer box read as an integer type that holds all its values, without a
// call: the operators read their integer operands this way on every evaluation. False: ask the matrix.
template <class T>
inline bool ReadWideningInteger(const TBoxedValue& B, T& Out) noexcept {
  if constexpr (PlainInteger<T>) {
    switch (B.VType) {
      case bxInt32:
        if constexpr (WidensInteger<bxInt32, T>) return Out = B.VInt32, true;
        break;
      case bxInt64:
        if constexpr (WidensInteger<bxInt64, T>) return Out = B.VInt64, true;
        break;
      case bxUInt32:
        if constexpr (WidensInteger<bxUInt32, T>) return Out = B.VUInt32, true;
        break;
      case bxUInt64:
        if constexpr (WidensInteger<bxUInt64, T>) return Out = B.VUInt64, true;
        break;
      default: break;
    }
  }
  return false;
}
}  // namespace Detail

// Getters that read a box in place instead of going through the boxed getter: TDerived::PeekValue(
// Scratch, Status) returns the box to read (Scratch may be filled with a borrowed view) and its status.
template <class TBase, class TDerived>
class TInPlaceGetters : public TBase {
 public:
  using TBase::TBase;
  using TBase::GetValue;
  TProviderResult GetValue(TBoxedValue& Value) override {
    TBoxedValue Scratch;
    TProviderResult R;
    const TBoxedValue* B = static_cast<TDerived*>(this)->PeekValue(Scratch, R);
    if (HasValue(R)) CopyBoxedValue(Value, *B);
    return R;
  }
#define VESK_INPLACE_GETTER(T) \
  TProviderResult GetValue(T& Value) override { return static_cast<TDerived*>(this)->ReadTyped(Value); }
  VESK_FOR_EACH_GETTER_TYPE(VESK_INPLACE_GETTER)
#undef VESK_INPLACE_GETTER

 protected:
  // TDerived may read some types its own way and hand the rest to ReadInPlace.
  template <class T>
  TProviderResult ReadTyped(T& Out) {
    return ReadInPlace(Out);
  }
  template <class T>
  TProviderResult ReadInPlace(T& Out) {
    EmptyOutput(Out);
    TBoxedValue Scratch;
    TProviderResult R;
    const TBoxedValue* B = static_cast<TDerived*>(this)->PeekValue(Scratch, R);
    if (!HasValue(R)) return R;
    if (Detail::ReadWideningInteger(*B, Out)) return MergeProviderResult(R, sOk);
    return MergeProviderResult(R, ConvertBoxedValue(*B, Out));
  }
};

// ---- constants --------------------------------------------------------------------------------------

class TConstantValueProvider : public TBaseValueProvider {
  VESK_CLASS(TConstantValueProvider, TBaseValueProvider)
  // A constant is never folded again.
  TComPtr<IValueProvider> GetValueProvider(bool Optimize, TBaseType VType) override;
  bool IsConstant() override { return true; }
  [[noreturn]] static void RaiseSetValueAsBoxedValueError(TClass Cls);
};

namespace Detail {
// Keeps the unit strings a constant holds alive across the unit register's clean-up.
class TUnitHolder {
 public:
  TUnitHolder() = default;
  TUnitHolder(const TUnitHolder&) = delete;
  TUnitHolder& operator=(const TUnitHolder&) = delete;
  ~TUnitHolder() { Unregister(); }
  // Registers a callback that reports Unit (nothing when Unit is nil).
  void Hold(PUnitString Unit);
  void Unregister() noexcept;
  bool Registered() const noexcept { return FRegistration != nullptr; }

 private:
  PUsedUnitStringsCallbackRecord FRegistration = nullptr;
};

template <TBaseType K>
constexpr PUnitString UnitOf(const TNative<K>& V) noexcept {
  if constexpr (K == bxUnitString)
    return V.RecValue;
  else if constexpr (K == bxQuantity || K == bxDecimalQuantity)
    return V.RecUnit;
  else
    return nullptr;
}
}  // namespace Detail

// A constant of kind K holding its value natively; every getter reads it in place through the matrix.
template <TBaseType K>
class TTypedConstValueProvider : public TInPlaceGetters<TConstantValueProvider, TTypedConstValueProvider<K>> {
  using TBase = TInPlaceGetters<TConstantValueProvider, TTypedConstValueProvider<K>>;

 public:
  using TValue = TNative<K>;
  using TBase::GetValue;
  explicit TTypedConstValueProvider(const TValue& Value) : FValue(Value) { HoldUnit(); }
  // The boxed-value constructor: the box converted as the value's own getter converts it; a refused
  // box raises EConstantInit naming Cls.
  TTypedConstValueProvider(const TBoxedValue& Value, TClass Cls, bool RefuseLoss = false) {
    const TProviderResult R = ConvertBoxedValue(Value, FValue);
    if (R != sOk && (RefuseLoss || R != sStringConversionDataLoss)) TConstantValueProvider::RaiseSetValueAsBoxedValueError(Cls);
    HoldUnit();
  }
  TBaseType GetVType() override { return K; }
  const TBoxedValue* PeekValue(TBoxedValue& Scratch, TProviderResult& Status) noexcept {
    // Plain payloads go straight into the scratch box: copying a whole temporary box after its
    // narrow stores stalls the store forwarding on every read of a constant.
    if constexpr (K == bxAnsiString || K == bxUnicodeString || K == bxInterface) {
      Scratch = BorrowedBox<K>(FValue);
    } else {
      Scratch.*Detail::BoxedField<K>() = FValue;
      Scratch.VType = K;
    }
    Status = sOk;
    return &Scratch;
  }
  const TValue& Value() const noexcept { return FValue; }

  // An integer read as an integer type that holds every value of K needs no matrix: integer literals
  // (UInt32) meet the operators' Int64 reads on every evaluation.
  template <class T>
  TProviderResult ReadTyped(T& Out) {
    if constexpr (Detail::WidensInteger<K, T>) {
      Out = FValue;
      return sOk;
    } else {
      return this->ReadInPlace(Out);
    }
  }

 protected:
  TValue FValue{};

 private:
  void HoldUnit() {
    if constexpr (K == bxUnitString || K == bxQuantity || K == bxDecimalQuantity) FUnits.Hold(Detail::UnitOf<K>(FValue));
  }
  [[no_unique_address]] std::conditional_t<K == bxUnitString || K == bxQuantity || K == bxDecimalQuantity,
                                           Detail::TUnitHolder, std::monostate>
      FUnits;
};

#define VESK_TYPED_CONST(Name, K, ...)                                                             \
  class Name : public TTypedConstValueProvider<K> {                                                \
    VESK_CLASS(Name, TConstantValueProvider)                                                       \
    using TTypedConstValueProvider<K>::GetValue;                                                   \
    explicit Name(const TNative<K>& Value) : TTypedConstValueProvider<K>(Value) {}                 \
    explicit Name(const TBoxedValue& Value) : TTypedConstValueProvider<K>(Value, StaticClass(), ##__VA_ARGS__) {} \
  };

VESK_TYPED_CONST(TBooleanConstValueProvider, bxBoolean)
VESK_TYPED_CONST(TPointerConstValueProvider, bxPointer)
VESK_TYPED_CONST(TUInt32ConstValueProvider, bxUInt32)
VESK_TYPED_CONST(TUInt64ConstValueProvider, bxUInt64)
VESK_TYPED_CONST(TInt64ConstValueProvider, bxInt64)
VESK_TYPED_CONST(TCurrencyConstValueProvider, bxCurrency)
VESK_TYPED_CONST(TExtendedConstValueProvider, bxExtended)
VESK_TYPED_CONST(TAnsiCharConstValueProvider, bxAnsiChar, true)
VESK_TYPED_CONST(TWideCharConstValueProvider, bxWideChar)
VESK_TYPED_CONST(TAnsiStringConstValueProvider, bxAnsiString, true)
VESK_TYPED_CONST(TObjectConstValueProvider, bxObject)
VESK_TYPED_CONST(TInterfaceConstValueProvider, bxInterface)
VESK_TYPED_CONST(TDataclassConstValueProvider, bxDataClass)
VESK_TYPED_CONST(TUnitStringConstValueProvider, bxUnitString)
VESK_TYPED_CONST(TDecimalQuantityConstValueProvider, bxDecimalQuantity)
#undef VESK_TYPED_CONST

// Plain constructor takes an Int64: callers pass values of the Int32 range.
class TInt32ConstValueProvider : public TTypedConstValueProvider<bxInt32> {
  VESK_CLASS(TInt32ConstValueProvider, TConstantValueProvider)
  using TTypedConstValueProvider<bxInt32>::GetValue;
  explicit TInt32ConstValueProvider(int64_t Value) : TTypedConstValueProvider<bxInt32>(static_cast<int32_t>(Value)) {}
  explicit TInt32ConstValueProvider(const TBoxedValue& Value) : TTypedConstValueProvider<bxInt32>(Value, StaticClass()) {}
};

class TUnicodeStringConstValueProvider : public TTypedConstValueProvider<bxUnicodeString> {
  VESK_CLASS(TUnicodeStringConstValueProvider, TConstantValueProvider)
  using TTypedConstValueProvider<bxUnicodeString>::GetValue;
  explicit TUnicodeStringConstValueProvider(const UnicodeString& Value) : TTypedConstValueProvider(Value) {}
  explicit TUnicodeStringConstValueProvider(const TBoxedValue& Value) : TTypedConstValueProvider(Value, StaticClass()) {}
  // Converted once (code page 1252) and kept with its code.
  TProviderResult GetValue(AnsiString& Value) override;

 private:
  AnsiString FAnsiValue;
  TProviderResult FAnsiStatus = sNoValue;
};

class TClassConstValueProvider : public TTypedConstValueProvider<bxClass> {
  VESK_CLASS(TClassConstValueProvider, TConstantValueProvider)
  using TTypedConstValueProvider<bxClass>::GetValue;
  explicit TClassConstValueProvider(TClass Value) : TTypedConstValueProvider(Value) {}
  explicit TClassConstValueProvider(const TBoxedValue& Value) : TTypedConstValueProvider(Value, StaticClass()) {}
  // A class named in the script is tested without evaluating a class operand at run time.
  TComPtr<IValueProvider> GetObjectIsClassValueProvider(bool Optimize, const TComPtr<IValueProvider>& ObjectVP) override;
  TComPtr<IValueProvider> GetObjectAsTypeValueProvider(bool Optimize, const TComPtr<IValueProvider>& ObjectVP) override;
};

class TGUIDConstValueProvider : public TTypedConstValueProvider<bxGUID> {
  VESK_CLASS(TGUIDConstValueProvider, TConstantValueProvider)
  using TTypedConstValueProvider<bxGUID>::GetValue;
  explicit TGUIDConstValueProvider(const TGUID& Value) : TTypedConstValueProvider(Value) {}
  explicit TGUIDConstValueProvider(const TBoxedValue& Value) : TTypedConstValueProvider(Value, StaticClass()) {}
};

// The value of a name that denotes an interface type: its identifier; "as" with it yields the interface.
class TInterfaceReferenceConstValueProvider : public TGUIDConstValueProvider {
  VESK_CLASS(TInterfaceReferenceConstValueProvider, TGUIDConstValueProvider)
  using TGUIDConstValueProvider::TGUIDConstValueProvider;
  // "is" answers by the interface too: with the base's class test a GUID would never be a class.
  TComPtr<IValueProvider> GetObjectIsClassValueProvider(bool Optimize,
                                                        const TComPtr<IValueProvider>& ObjectVP) override;
  TComPtr<IValueProvider> GetObjectAsTypeValueProvider(bool Optimize, const TComPtr<IValueProvider>& ObjectVP) override;
};

class TQuantityConstValueProvider : public TTypedConstValueProvider<bxQuantity> {
  VESK_CLASS(TQuantityConstValueProvider, TConstantValueProvider)
  using TTypedConstValueProvider<bxQuantity>::GetValue;
  explicit TQuantityConstValueProvider(const TQuantity& Value) : TTypedConstValueProvider(Value) {}
  // Every source of the TQuantity getter but a plain decimal.
  explicit TQuantityConstValueProvider(const TBoxedValue& Value)
      : TTypedConstValueProvider(CheckNotDecimal(Value, StaticClass()), StaticClass()) {}

 private:
  static const TBoxedValue& CheckNotDecimal(const TBoxedValue& Value, TClass Cls);
};

class TDecimalConstValueProvider : public TTypedConstValueProvider<bxDecimal> {
  VESK_CLASS(TDecimalConstValueProvider, TConstantValueProvider)
  using TTypedConstValueProvider<bxDecimal>::GetValue;
  explicit TDecimalConstValueProvider(const TDecimal& Value) : TTypedConstValueProvider(Value) {}
  explicit TDecimalConstValueProvider(const TBoxedValue& Value) : TTypedConstValueProvider(Value, StaticClass()) {}
  // Converted once and kept; a conversion that raises keeps nothing.
  TProviderResult GetValue(double& Value) override;

 private:
  double FExtendedValue = 0.0;
  TProviderResult FExtendedStatus = sNoValue;
};

// A decimal literal or folded decimal: static type Extended, the exact decimal for the decimal getters.
class TDecimalAsExtendedConstValueProvider : public TExtendedConstValueProvider {
  VESK_CLASS(TDecimalAsExtendedConstValueProvider, TExtendedConstValueProvider)
  using TExtendedConstValueProvider::GetValue;
  explicit TDecimalAsExtendedConstValueProvider(const TDecimal& Value);
  explicit TDecimalAsExtendedConstValueProvider(const TBoxedValue& Value);
  TProviderResult GetValue(TDecimal& Value) override;
  TProviderResult GetValue(TDecimalQuantity& Value) override;

 private:
  TDecimal FDecimalValue;
};

// A decimal quantity literal or folded one: static type Quantity, the exact value for the decimal getters.
class TDecimalQuantityAsQuantityConstValueProvider : public TQuantityConstValueProvider {
  VESK_CLASS(TDecimalQuantityAsQuantityConstValueProvider, TQuantityConstValueProvider)
  using TQuantityConstValueProvider::GetValue;
  explicit TDecimalQuantityAsQuantityConstValueProvider(const TDecimalQuantity& Value);
  explicit TDecimalQuantityAsQuantityConstValueProvider(const TBoxedValue& Value);
  TProviderResult GetValue(TDecimal& Value) override;
  TProviderResult GetValue(TDecimalQuantity& Value) override;

 private:
  TDecimalQuantity FDecimalQuantityValue;
};

// Any boxed value with a result code; a failing one answers that code from every getter.
class TBoxedValueConstValueProvider
    : public TInPlaceGetters<TConstantValueProvider, TBoxedValueConstValueProvider> {
  VESK_CLASS(TBoxedValueConstValueProvider, TConstantValueProvider)
  using TInPlaceGetters::GetValue;
  TBoxedValueConstValueProvider(const TBoxedValue& Value, TProviderResult ValueStatus);
  explicit TBoxedValueConstValueProvider(const TBoxedValue& Value) : TBoxedValueConstValueProvider(Value, sOk) {}
  ~TBoxedValueConstValueProvider() override;
  TBaseType GetVType() override;
  const TBoxedValue* PeekValue(TBoxedValue&, TProviderResult& Status) noexcept {
    Status = FValue.RecValueStatus;
    return &FValue.RecValue;
  }

 private:
  TResultCache FValue;
  Detail::TUnitHolder FUnits;
};

// ---- locals -----------------------------------------------------------------------------------------

// A script variable: reads the variable's current cache through its slot at every evaluation.
// RestrictedUnit and AcceptedResults are the variable's own, as its assignments use them.
class TLocalValueProvider : public TInPlaceGetters<TBaseValueProvider, TLocalValueProvider> {
  VESK_CLASS(TLocalValueProvider, TBaseValueProvider)
  using TInPlaceGetters::GetValue;
  TLocalValueProvider(PPResultCache Value, TBaseType VType, PUnitString RestrictedUnit = nullptr,
                      TProviderResults AcceptedResults = {sOk})
      : FValue(Value), FVType(VType), FRestrictedUnit(RestrictedUnit), FAcceptedResults(AcceptedResults) {
    FUnits.Hold(RestrictedUnit);
  }
  PPResultCache GetVariable() override { return FValue; }
  TComPtr<IProcessItem> GetVariableStore() override;
  TBaseType GetVType() override { return FVType; }
  const TBoxedValue* PeekValue(TBoxedValue&, TProviderResult& Status) noexcept {
    TResultCache* Cache = *FValue;
    Status = Cache->RecValueStatus;
    return &Cache->RecValue;
  }

 protected:
  PPResultCache FValue;
  TBaseType FVType;

 private:
  PUnitString FRestrictedUnit;
  TProviderResults FAcceptedResults;
  Detail::TUnitHolder FUnits;
};

// A variable declared with a class type: an object of another class is refused.
class TLocalObjectValueProvider : public TLocalValueProvider {
  VESK_CLASS(TLocalObjectValueProvider, TLocalValueProvider)
  using TLocalValueProvider::GetValue;
  TLocalObjectValueProvider(PPResultCache Value, TClass ObjectClass, TProviderResults AcceptedResults = {sOk})
      : TLocalValueProvider(Value, bxObject, nullptr, AcceptedResults), FObjectClass(ObjectClass) {}
  TProviderResult GetValue(TBoxedValue& Value) override;
  TProviderResult GetValue(TObject*& Value) override;

 private:
  TClass FObjectClass;
};

// ---- operators and fixed-type bases -----------------------------------------------------------------

enum TOperatorKind : uint8_t { okUnary, okBinary };

class TOperator : public TBaseValueProvider {
  VESK_CLASS(TOperator, TBaseValueProvider)
  explicit TOperator(TOperatorType OperatorType) : FOperatorType(OperatorType) {}
  TOperatorType OperatorType() const noexcept { return FOperatorType; }
  // A node answers for itself unless it is folded; binding relies on that (see ProviderOf).
  TComPtr<IValueProvider> GetValueProvider(bool Optimize, TBaseType VType) final {
    return TBaseValueProvider::GetValueProvider(Optimize, VType);
  }
  // The provider a node just made stands for: the node itself, handed over, unless folding is asked for.
  static TComPtr<IValueProvider> ProviderOf(TComPtr<TOperator> Node, bool Optimize, TBaseType VType) {
    if (!Optimize) return Node;
    return Node->GetValueProvider(Optimize, VType);
  }

 protected:
  TOperatorType FOperatorType;
};

class TUnaryOperator : public TOperator {
  VESK_CLASS(TUnaryOperator, TOperator)
  TUnaryOperator(TOperatorType OperatorType, TComPtr<IValueProvider> Operand)
      : TOperator(OperatorType), FOperand(std::move(Operand)) {}
  bool IsConstant() override { return FOperand->IsConstant(); }

 protected:
  TComPtr<IValueProvider> FOperand;
};

class TBinaryOperator : public TOperator {
  VESK_CLASS(TBinaryOperator, TOperator)
  TBinaryOperator(TOperatorType OperatorType, TComPtr<IValueProvider> Left, TComPtr<IValueProvider> Right)
      : TOperator(OperatorType), FLeft(std::move(Left)), FRight(std::move(Right)) {}
  bool IsConstant() override { return FLeft->IsConstant() && FRight->IsConstant(); }

 protected:
  TComPtr<IValueProvider> FLeft;
  TComPtr<IValueProvider> FRight;
};

// A node of one fixed type K: its one typed getter (which subclasses override) feeds the boxed getter.
template <TBaseType K>
class TFixedTypeValueProvider : public TBaseValueProvider {
 public:
  using TBaseValueProvider::GetValue;
  TBaseType GetVType() override { return K; }
  TProviderResult GetValue(TNative<K>&) override {
    this->RaiseNotImplemented(CodeEval::STypedMethodNotImplemented);
  }
  TProviderResult GetValue(TBoxedValue& Value) override {
    TNative<K> V{};
    const TProviderResult R = GetValue(V);
    if (HasValue(R)) StoreInBox<K>(Value, V);
    return R;
  }
};

class TBooleanValueProvider : public TFixedTypeValueProvider<bxBoolean> {
  VESK_CLASS(TBooleanValueProvider, TBaseValueProvider)
};
class TObjectValueProvider : public TFixedTypeValueProvider<bxObject> {
  VESK_CLASS(TObjectValueProvider, TBaseValueProvider)
};
class TInterfaceValueProvider : public TFixedTypeValueProvider<bxInterface> {
  VESK_CLASS(TInterfaceValueProvider, TBaseValueProvider)
};

// ---- is and as --------------------------------------------------------------------------------------

// The class test of is/as. An object handed in from a script is checked against the live-object registry
// and never read: a freed or foreign pointer is not an instance of anything.
enum TInstanceTest : uint8_t { itNil, itInstance, itOtherClass, itNotLive };
TInstanceTest TestInstance(TObject* Object, TClass Cls) noexcept;

class TClassTypeIsOperatorBooleanValueProvider : public TBooleanValueProvider {
  VESK_CLASS(TClassTypeIsOperatorBooleanValueProvider, TBooleanValueProvider)
  using TBooleanValueProvider::GetValue;
  TClassTypeIsOperatorBooleanValueProvider(TComPtr<IValueProvider> ObjectVP, TClass Cls)
      : FObject(std::move(ObjectVP)), FClass(Cls) {}
  TProviderResult GetValue(bool& Value) override;

 private:
  TComPtr<IValueProvider> FObject;
  TClass FClass;
};

class TClassTypeAsOperatorValueProvider : public TObjectValueProvider {
  VESK_CLASS(TClassTypeAsOperatorValueProvider, TObjectValueProvider)
  using TObjectValueProvider::GetValue;
  TClassTypeAsOperatorValueProvider(TComPtr<IValueProvider> ObjectVP, TClass Cls)
      : FObject(std::move(ObjectVP)), FClass(Cls) {}
  TProviderResult GetValue(TObject*& Value) override;

 private:
  TComPtr<IValueProvider> FObject;
  TClass FClass;
};

class TBaseClassTypeIsOperatorBooleanValueProvider : public TBooleanValueProvider {
  VESK_CLASS(TBaseClassTypeIsOperatorBooleanValueProvider, TBooleanValueProvider)
  using TBooleanValueProvider::GetValue;
  TBaseClassTypeIsOperatorBooleanValueProvider(TComPtr<IValueProvider> ObjectVP, TComPtr<IValueProvider> ClassVP)
      : FObject(std::move(ObjectVP)), FClassOperand(std::move(ClassVP)) {}
  TProviderResult GetValue(bool& Value) override;

 private:
  TComPtr<IValueProvider> FObject;
  TComPtr<IValueProvider> FClassOperand;
};

class TBaseClassTypeAsOperatorBooleanValueProvider : public TObjectValueProvider {
  VESK_CLASS(TBaseClassTypeAsOperatorBooleanValueProvider, TObjectValueProvider)
  using TObjectValueProvider::GetValue;
  TBaseClassTypeAsOperatorBooleanValueProvider(TComPtr<IValueProvider> ObjectVP, TComPtr<IValueProvider> ClassVP)
      : FObject(std::move(ObjectVP)), FClassOperand(std::move(ClassVP)) {}
  TProviderResult GetValue(TObject*& Value) override;

 private:
  TComPtr<IValueProvider> FObject;
  TComPtr<IValueProvider> FClassOperand;
};

// What the three `as` nodes that deliver an interface keep: the operand and the interface asked for.
class TInterfaceAsOperatorBase : public TInterfaceValueProvider {
 public:
  using TInterfaceValueProvider::GetValue;
  TInterfaceAsOperatorBase(TComPtr<IValueProvider> Operand, const TGUID& IID)
      : FOperand(std::move(Operand)), FIID(IID) {}

 protected:
  TComPtr<IValueProvider> FOperand;
  TGUID FIID;
};

class TInterfaceFromObjectAsOperatorValueProvider : public TInterfaceAsOperatorBase {
  VESK_CLASS(TInterfaceFromObjectAsOperatorValueProvider, TInterfaceValueProvider)
  using TInterfaceAsOperatorBase::TInterfaceAsOperatorBase;
  using TInterfaceAsOperatorBase::GetValue;
  TProviderResult GetValue(TComPtr<IInterface>& Value) override;
};

class TInterfaceFromInterfaceAsOperatorValueProvider : public TInterfaceAsOperatorBase {
  VESK_CLASS(TInterfaceFromInterfaceAsOperatorValueProvider, TInterfaceValueProvider)
  using TInterfaceAsOperatorBase::TInterfaceAsOperatorBase;
  using TInterfaceAsOperatorBase::GetValue;
  TProviderResult GetValue(TComPtr<IInterface>& Value) override;
};

class TInterfaceAsOperatorValueProvider : public TInterfaceAsOperatorBase {
  VESK_CLASS(TInterfaceAsOperatorValueProvider, TInterfaceValueProvider)
  using TInterfaceAsOperatorBase::TInterfaceAsOperatorBase;
  using TInterfaceAsOperatorBase::GetValue;
  TProviderResult GetValue(TComPtr<IInterface>& Value) override;
};

// `is` with an interface type: True when the operand's object or interface supports the interface; nil
// gives False. A freed or foreign object, or a value that is neither, is eInvalidOperand, as with a class.
class TInterfaceIsOperatorBooleanValueProvider : public TBooleanValueProvider {
  VESK_CLASS(TInterfaceIsOperatorBooleanValueProvider, TBooleanValueProvider)
  using TBooleanValueProvider::GetValue;
  TInterfaceIsOperatorBooleanValueProvider(TComPtr<IValueProvider> Operand, const TGUID& IID)
      : FOperand(std::move(Operand)), FIID(IID) {}
  TProviderResult GetValue(bool& Value) override;

 private:
  TComPtr<IValueProvider> FOperand;
  TGUID FIID;
};

// Why the last interface cast was refused (eprConvertError): the object's class, or an interface, and
// the interface asked for. Taken by whoever reports that failure; taking or discarding drops it, so
// that it never explains a later one.
bool TakeInterfaceCastFailure(UnicodeString& Reason);
void DiscardInterfaceCastFailure() noexcept;

// The class of an object, for class members reached through an instance.
class TObjectAsClassTypeValueProvider : public TBaseValueProvider {
  VESK_CLASS(TObjectAsClassTypeValueProvider, TBaseValueProvider)
  using TBaseValueProvider::GetValue;
  explicit TObjectAsClassTypeValueProvider(TComPtr<ICodeElementServices> ObjectServices)
      : FObjectServices(std::move(ObjectServices)) {}
  TComPtr<IValueProvider> GetValueProvider(bool Optimize, TBaseType VType) override;
  void Release() override { FObjectServices.Reset(); }
  TBaseType GetVType() override { return bxClass; }
  TProviderResult GetValue(TClass& Value) override;
  TProviderResult GetValue(TBoxedValue& Value) override;

 private:
  TComPtr<ICodeElementServices> FObjectServices;
  TComPtr<IValueProvider> FObject;
};

// An array literal.
class TArrayObj : public TBaseValueProvider {
  VESK_CLASS(TArrayObj, TBaseValueProvider)
  using TBaseValueProvider::GetValue;
  TArrayObj() = default;
  void AddElementServices(std::span<const TComPtr<ICodeElementServices>> List);
  TComPtr<IValueProvider> GetValueProvider(bool Optimize, TBaseType VType) override;
  void Release() override;
  TBaseType GetVType() override { return bxArray; }
  TProviderResult GetValue(TBoxedValue& Value) override;

 private:
  bool FElementsBound = false;
  TProviderInitArray FElements;
};

// ---- function and procedure bases -------------------------------------------------------------------

class TAbstractFunction;

// What the creator of a wrapper hands it: the two registration pointers, the caller (ignored by the
// bases) and the number of arguments of this call, the receiver included.
struct TFunctionCreateArgs {
  void* Context = nullptr;
  void* Data = nullptr;
  TObject* Caller = nullptr;
  int32_t CallingParameterCount = 0;
};

// The class record of a wrapper: what its class functions answer, and its virtual constructor. It is
// plain constant data (names are literals), so that thousands of them cost no start-up allocation.
struct TFunctionClass {
  UnicodeString Name;  // the wrapper's class name, for messages
  const TParameterInfo* Parameters = nullptr;
  int32_t ParameterCount = 0;  // -1: an open list that ends with a pikTerminateIndication entry
  bool Deterministic = false;
  TBaseType ClassBaseType = bxVariant;
  TComPtr<TAbstractFunction> (*Factory)(const TFunctionClass& Cls, const TFunctionCreateArgs& Args) = nullptr;
  // Only for classes whose list follows the registration context; null: ParameterCount.
  int32_t (*ParameterCountOf)(void* Context, void* Data) = nullptr;
  // Only for open lists; null: every count.
  bool (*Acceptable)(void* Context, void* Data, int32_t ParameterCount) = nullptr;
  void (*ReleaseContextOf)(void* Context, void* Data, int32_t ParameterCount) = nullptr;

  bool IsDeterministic() const noexcept { return Deterministic; }
  int32_t ParametersInfo(PParametersInfo& Info) const noexcept {
    if (ParameterCount != 0) Info = Parameters;
    return ParameterCount;
  }
  int32_t GetParameterCount(void* Context, void* Data) const {
    return ParameterCountOf ? ParameterCountOf(Context, Data) : ParameterCount;
  }
  bool AcceptableParameterCount(void* Context, void* Data, int32_t Count) const {
    return Acceptable ? Acceptable(Context, Data, Count) : true;
  }
  void ReleaseContext(void* Context, void* Data, int32_t Count) const {
    if (ReleaseContextOf) ReleaseContextOf(Context, Data, Count);
  }
  TBaseType GetClassBaseType() const noexcept { return ClassBaseType; }
  // The virtual constructor.
  TComPtr<TAbstractFunction> Create(void* Context, void* Data, TObject* Caller, int32_t CallingParameterCount) const;
};

// The factory of a hand-written wrapper class T (constructor T(const TFunctionClass&, const TFunctionCreateArgs&)).
template <class T>
TComPtr<TAbstractFunction> MakeFunction(const TFunctionClass& Cls, const TFunctionCreateArgs& Args) {
  return New<T>(Cls, Args);
}

class TAbstractFunction : public TBaseValueProvider, public IProcessItem {
  VESK_CLASS(TAbstractFunction, TBaseValueProvider)
  TAbstractFunction(const TFunctionClass& Cls, const TFunctionCreateArgs&) : FClass(&Cls) {}

  const TFunctionClass& FunctionClass() const noexcept { return *FClass; }
  UnicodeString ElementClassName() const override { return FClass->Name; }

  virtual bool IsDeterministic() { return FClass->IsDeterministic(); }
  // A function called as a statement: its value is dropped, an error result raises.
  void Execute() override;
  // Without arguments: the object itself; with any, EInvalidParameters.
  virtual TComPtr<ICodeElementServices> Bind(const TCodeElementServicesArray& ParameterServices);
  virtual int32_t ParametersInfo(PParametersInfo& Info) { return FClass->ParametersInfo(Info); }
  // The parameter list of one call (an open list expanded to CallingParameterCount entries).
  virtual TParametersInfoArray ParametersInfoEx(int32_t CallingParameterCount);
  virtual TBaseType GetClassBaseType() { return FClass->GetClassBaseType(); }

  TComPtr<IProcessItem> GetProcessItem(bool OptimizeParameters) override;
  bool IsConstant() override { return IsDeterministic(); }

  [[noreturn]] void RaiseInvalidParameterValue(int32_t Index);
  [[noreturn]] void RaiseInvalidOutputParameterValue(int32_t Index);

 protected:
  // Execute's check of a typed getter's result.
  void CheckFunctionResult(TProviderResult R);

 private:
  [[noreturn]] void RaiseParameterError(int32_t Index, bool Output);
  const TFunctionClass* FClass;
};

// A function with arguments: by-value arguments become value providers, by-reference ones variable slots.
class TParameterAbstractFunction : public TAbstractFunction {
  VESK_CLASS(TParameterAbstractFunction, TAbstractFunction)
  using TAbstractFunction::TAbstractFunction;
  TComPtr<ICodeElementServices> Bind(const TCodeElementServicesArray& ParameterServices) override;
  virtual void InitParameters(bool Optimize);
  TComPtr<IValueProvider> GetValueProvider(bool Optimize, TBaseType VType) override;
  TComPtr<IProcessItem> GetProcessItem(bool OptimizeParameters) override;
  void Release() override { FParameterInits.clear(); }
  bool IsConstant() override;

  // The receiver of a member call (element 0 of FParameters), checked. A freed or foreign object is
  // reported as not assigned and never read.
  TObject* SelfObj(TClass MinimalClass) {
    TObject* O = nullptr;
    if (!FParameters.empty() && FParameters[0]->GetValue(O) == sOk && O && FSelfCheck.Passes(O, MinimalClass))
      return O;
    RaiseSelfObjError(O, MinimalClass);
  }
  TClass SelfClass(TClass MinimalClass) {
    TClass C = nullptr;
    if (!FParameters.empty() && FParameters[0]->GetValue(C) == sOk && C && C->InheritsFrom(MinimalClass)) return C;
    RaiseSelfClassError(C, MinimalClass);
  }
  TComPtr<IInterface> SelfInt() {
    TComPtr<IInterface> I;
    if (!FParameters.empty() && FParameters[0]->GetValue(I) == sOk && I) return I;
    RaiseSelfIntError(I);
  }
  // The receiver queried for interface I; a value without it is refused naming the interface.
  template <class I>
  TComPtr<I> SelfIntOf() {
    TComPtr<I> Q = Supports<I>(SelfInt());
    if (!Q) RaiseSelfIntNotSupported(Detail::InterfaceName(I::IID));
    return Q;
  }
  void* TypedPointer(PTypeInfo RequestedType) {
    TTypedPointer P;
    if (!FParameters.empty() && FParameters[0]->GetValue(P) == sOk && P.Pointer && P.TypeInfo == RequestedType) return P.Pointer;
    RaiseTypedPointerError(P, RequestedType);
  }

  const TFunctionParameters& Parameters() const noexcept { return FParameters; }
  const TByRefParameters& ByRefParameters() const noexcept { return FByRefParameters; }

  // After a call: every out or in-out argument that holds a value is stored again into its variable as
  // an assignment to it would store it. One that cannot be leaves its variable empty and raises the
  // assignment's error, its message led by the parameter's name; after a call that raised (CallFailed)
  // nothing more is raised, the call's own exception tells what went wrong.
  void StoreByRefArguments(bool CallFailed);

 protected:
  TFunctionParameters FParameters;
  TByRefParameters FByRefParameters;
  TCodeElementServicesArray FParameterInits;

  // After by-value argument Index could not be used: a freed object there is the instance error, as
  // for a freed receiver; anything else returns.
  void RaiseIfFreedArgument(int32_t Index);

 private:
  // An out or in-out argument whose variable converts what it takes (a variable of a declared type).
  struct TByRefStore {
    TComPtr<IProcessItem> RecStore;
    int32_t RecByRefIndex;  // in FByRefParameters
    int32_t RecPosition;    // in the parameter list, from 1
    UnicodeString RecName;
    UnicodeString RecTypeName;
  };
  std::vector<TByRefStore> FByRefStores;
  // The receiver's check: a member called in a loop meets objects of one class again and again.
  TLiveObjectCheck FSelfCheck;
  // Each repeats the read so that the message names what failed.
  [[noreturn]] void RaiseSelfObjError(TObject* O, TClass MinimalClass);
  [[noreturn]] void RaiseSelfClassError(TClass C, TClass MinimalClass);
  [[noreturn]] void RaiseSelfIntError(const TComPtr<IInterface>& I);
  [[noreturn]] void RaiseSelfIntNotSupported(const char16_t* InterfaceName);
  [[noreturn]] void RaiseTypedPointerError(const TTypedPointer& P, PTypeInfo RequestedType);
};

// A function without arguments that always counts as constant.
class TConstantAbstractFunction : public TAbstractFunction {
  VESK_CLASS(TConstantAbstractFunction, TAbstractFunction)
  using TAbstractFunction::TAbstractFunction;
  bool IsConstant() override { return true; }
};

// ---- typed function bases ---------------------------------------------------------------------------

class TTypedParameterAbstractFunction : public TParameterAbstractFunction {
  VESK_CLASS(TTypedParameterAbstractFunction, TParameterAbstractFunction)
  using TParameterAbstractFunction::TParameterAbstractFunction;
  using TParameterAbstractFunction::GetValue;
  TProviderResult GetValue(TBoxedValue&) override { RaiseNotImplemented(CodeEval::STypedMethodNotImplemented); }
};

// The base of a wrapper that delivers type K: it overrides the typed getter of K, the base boxes it.
template <TBaseType K>
class TTypedFunctionValueProvider : public TTypedParameterAbstractFunction {
 public:
  using TTypedParameterAbstractFunction::TTypedParameterAbstractFunction;
  using TTypedParameterAbstractFunction::GetValue;
  TBaseType GetVType() override { return K; }
  TBaseType GetClassBaseType() override { return K; }
  TProviderResult GetValue(TNative<K>&) override {
    RaiseNotImplemented(K == bxUnicodeString ? CodeEval::STypedMethodNotOverriden : CodeEval::STypedMethodNotImplemented);
  }
  TProviderResult GetValue(TBoxedValue& Value) override {
    TNative<K> V{};
    const TProviderResult R = GetValue(V);
    if (HasValue(R)) StoreInBox<K>(Value, V);
    return R;
  }
  void Execute() override {
    TNative<K> V{};
    CheckFunctionResult(GetValue(V));
  }
};

#define VESK_TYPED_FUNCTION(Name, K)                                  \
  class Name : public TTypedFunctionValueProvider<K> {                \
    VESK_CLASS(Name, TTypedParameterAbstractFunction)                 \
    using TTypedFunctionValueProvider<K>::TTypedFunctionValueProvider; \
    using TTypedFunctionValueProvider<K>::GetValue;                   \
  };
VESK_TYPED_FUNCTION(TBooleanFunctionValueProvider, bxBoolean)
VESK_TYPED_FUNCTION(TUInt64FunctionValueProvider, bxUInt64)
VESK_TYPED_FUNCTION(TInt64FunctionValueProvider, bxInt64)
VESK_TYPED_FUNCTION(TCurrencyFunctionValueProvider, bxCurrency)
VESK_TYPED_FUNCTION(TExtendedFunctionValueProvider, bxExtended)
VESK_TYPED_FUNCTION(TWideCharFunctionValueProvider, bxWideChar)
VESK_TYPED_FUNCTION(TAnsiStringFunctionValueProvider, bxAnsiString)
VESK_TYPED_FUNCTION(TUnicodeStringFunctionValueProvider, bxUnicodeString)
VESK_TYPED_FUNCTION(TObjectFunctionValueProvider, bxObject)
VESK_TYPED_FUNCTION(TClassFunctionValueProvider, bxClass)
VESK_TYPED_FUNCTION(TInterfaceFunctionValueProvider, bxInterface)
VESK_TYPED_FUNCTION(TDataclassFunctionValueProvider, bxDataClass)
VESK_TYPED_FUNCTION(TUnitStringFunctionValueProvider, bxUnitString)
VESK_TYPED_FUNCTION(TQuantityFunctionValueProvider, bxQuantity)
VESK_TYPED_FUNCTION(TDecimalFunctionValueProvider, bxDecimal)
VESK_TYPED_FUNCTION(TDecimalQuantityFunctionValueProvider, bxDecimalQuantity)
VESK_TYPED_FUNCTION(TTypedPointerFunctionValueProvider, bxPointer)
#undef VESK_TYPED_FUNCTION

// The three bases that answer a wider type straight from the typed getter, without a box.
class TUInt32FunctionValueProvider : public TTypedFunctionValueProvider<bxUInt32> {
  VESK_CLASS(TUInt32FunctionValueProvider, TTypedParameterAbstractFunction)
  using TTypedFunctionValueProvider::TTypedFunctionValueProvider;
  using TTypedFunctionValueProvider::GetValue;
  TProviderResult GetValue(uint64_t& Value) override { return Widen<uint32_t>(Value); }
  TProviderResult GetValue(int64_t& Value) override { return Widen<uint32_t>(Value); }

 protected:
  template <class TNarrow, class TWide>
  TProviderResult Widen(TWide& Value) {
    TNarrow V{};
    const TProviderResult R = GetValue(V);
    if (HasValue(R)) Value = V;
    return R;
  }
};

class TInt32FunctionValueProvider : public TTypedFunctionValueProvider<bxInt32> {
  VESK_CLASS(TInt32FunctionValueProvider, TTypedParameterAbstractFunction)
  using TTypedFunctionValueProvider::TTypedFunctionValueProvider;
  using TTypedFunctionValueProvider::GetValue;
  TProviderResult GetValue(int64_t& Value) override {
    int32_t V = 0;
    const TProviderResult R = GetValue(V);
    if (HasValue(R)) Value = V;
    return R;
  }
};

class TAnsiCharFunctionValueProvider : public TTypedFunctionValueProvider<bxAnsiChar> {
  VESK_CLASS(TAnsiCharFunctionValueProvider, TTypedParameterAbstractFunction)
  using TTypedFunctionValueProvider::TTypedFunctionValueProvider;
  using TTypedFunctionValueProvider::GetValue;
  // The byte taken as the code unit, without code-page conversion.
  TProviderResult GetValue(char16_t& Value) override {
    char V = 0;
    const TProviderResult R = GetValue(V);
    if (HasValue(R)) Value = static_cast<char16_t>(static_cast<uint8_t>(V));
    return R;
  }
};

// An untyped pointer: wrappers override GetPointerValue; the typed pointer has no type information.
class TPointerFunctionValueProvider : public TTypedParameterAbstractFunction {
  VESK_CLASS(TPointerFunctionValueProvider, TTypedParameterAbstractFunction)
  using TTypedParameterAbstractFunction::TTypedParameterAbstractFunction;
  using TTypedParameterAbstractFunction::GetValue;
  virtual TProviderResult GetPointerValue(void*& Value);
  TBaseType GetVType() override { return bxPointer; }
  TBaseType GetClassBaseType() override { return bxPointer; }
  TProviderResult GetValue(TTypedPointer& Value) override;
  TProviderResult GetValue(TBoxedValue& Value) override;
  void Execute() override;
};

// A wrapper whose result type varies: it overrides the boxed getter.
class TBoxedValueFunctionValueProvider : public TTypedParameterAbstractFunction {
  VESK_CLASS(TBoxedValueFunctionValueProvider, TTypedParameterAbstractFunction)
  using TTypedParameterAbstractFunction::TTypedParameterAbstractFunction;
  using TTypedParameterAbstractFunction::GetValue;
};

// A wrapper without a result: it overrides Execute; it cannot stand where a value is expected.
class TProcessItemProcedure : public TTypedParameterAbstractFunction {
  VESK_CLASS(TProcessItemProcedure, TTypedParameterAbstractFunction)
  using TTypedParameterAbstractFunction::TTypedParameterAbstractFunction;
  using TTypedParameterAbstractFunction::GetValue;
  TComPtr<IValueProvider> GetValueProvider(bool Optimize, TBaseType VType) override;
  TProviderResult GetValue(TBoxedValue& Value) override;
  void Execute() override;
};

// A host variable: the slot whose address the registration's Context holds, read at every evaluation.
class TValueRefFunction : public TInPlaceGetters<TAbstractFunction, TValueRefFunction> {
  VESK_CLASS(TValueRefFunction, TAbstractFunction)
  using TInPlaceGetters::GetValue;
  TValueRefFunction(const TFunctionClass& Cls, const TFunctionCreateArgs& Args)
      : TInPlaceGetters(Cls, Args), FSlot(static_cast<TResultCache*>(Args.Context)) {}
  bool IsDeterministic() override { return false; }
  const TBoxedValue* PeekValue(TBoxedValue&, TProviderResult& Status) noexcept {
    Status = FSlot->RecValueStatus;
    return &FSlot->RecValue;
  }

 private:
  TResultCache* FSlot;
};

// ---- assignment -------------------------------------------------------------------------------------

// The element services of an assignment: asked for its process item, it builds the assignment of the
// variable's kind.
class TVariableAssignmentProcessItemObject : public TBaseCodeElementServices {
  VESK_CLASS(TVariableAssignmentProcessItemObject, TBaseCodeElementServices)
  // RestrictedUnit: the declared unit of a quantity variable, or null.
  TVariableAssignmentProcessItemObject(PPResultCache Variable, TComPtr<ICodeElementServices> Source, TBaseType VType,
                                       const TUnitString* RestrictedUnit, TProviderResults AcceptedResults);
  TComPtr<IProcessItem> GetProcessItem(bool OptimizeParameters) override;
  void Release() override;
  // Takes another assignment without a restricted unit; false (nothing changed) when this one has one.
  bool Reuse(PPResultCache Variable, TComPtr<ICodeElementServices> Source, TBaseType VType,
             TProviderResults AcceptedResults);

  // The executable assignment: reads the source with the getter of the variable's type, checks the
  // code against the accepted ones, stores value and code.
  class TBaseAssignment : public TInterfacedObject, public IProcessItem {
    VESK_CLASS(TBaseAssignment, TInterfacedObject)
    TBaseAssignment(PPResultCache Variable, TComPtr<IValueProvider> Source, TProviderResults AcceptedResults)
        : FAcceptedResults(AcceptedResults), FVariable(Variable), FSource(std::move(Source)) {}

   protected:
    // Raises EInvalidAssignment unless R is accepted.
    void CheckAccepted(TProviderResult R) const;
    TProviderResults FAcceptedResults;
    PPResultCache FVariable;
    TComPtr<IValueProvider> FSource;
  };

  // Getter kind G, stored kind S; Restricted: the declared unit replaces a compatible one.
  template <TBaseType G, TBaseType S, bool Restricted = false>
  class TTypedAssignment : public TBaseAssignment {
   public:
    TTypedAssignment(PPResultCache Variable, TComPtr<IValueProvider> Source, TProviderResults AcceptedResults)
        : TBaseAssignment(Variable, std::move(Source), AcceptedResults) {
      if constexpr (cPlainNumber)
        FSourceRoutine = BoundOperatorRoutine<TNative<G>>(FSource.Get(), FSourceLeft, FSourceRight);
    }
    void Execute() override;

   protected:
    // A number stored as the kind it is read as: the variable's payload can be written in place.
    static constexpr bool cPlainNumber = S == G && (S == bxBoolean || S == bxUInt32 || S == bxUInt64 ||
                                                    S == bxInt32 || S == bxInt64 || S == bxCurrency ||
                                                    S == bxExtended);
    // An assignment of an operator's result is one node: the operator's routine is called in place of
    // its getter (plain numbers only; null otherwise).
    TOperandRoutine<TNative<G>> FSourceRoutine = nullptr;
    const TOperand* FSourceLeft = nullptr;
    const TOperand* FSourceRight = nullptr;
    TUnitString FDeclaredUnit;  // Restricted only
  };

  // The restricted-unit assignments keep their declared unit alive across the unit register's clean-up.
  template <TBaseType G>
  class TRestrictedUnitAssignment : public TTypedAssignment<G, G, true> {
   public:
    TRestrictedUnitAssignment(PPResultCache Variable, TComPtr<IValueProvider> Source, TProviderResults AcceptedResults,
                              TUnitString DeclaredUnit)
        : TTypedAssignment<G, G, true>(Variable, std::move(Source), AcceptedResults) {
      this->FDeclaredUnit = DeclaredUnit;
      FUnits.Hold(DeclaredUnit.RecValue);
    }
    PUnitString DeclaredUnit() const noexcept { return this->FDeclaredUnit.RecValue; }

   private:
    Detail::TUnitHolder FUnits;
  };

#define VESK_ASSIGNMENT(Name, ...)                                         \
  class Name : public TTypedAssignment<__VA_ARGS__> {                      \
    VESK_CLASS(Name, TBaseAssignment)                                      \
    using TTypedAssignment<__VA_ARGS__>::TTypedAssignment;                 \
  };
  VESK_ASSIGNMENT(TBooleanAssignment, bxBoolean, bxBoolean)
  VESK_ASSIGNMENT(TUInt32Assignment, bxUInt32, bxUInt32)
  VESK_ASSIGNMENT(TUInt64Assignment, bxUInt64, bxUInt64)
  VESK_ASSIGNMENT(TInt32Assignment, bxInt32, bxInt32)
  VESK_ASSIGNMENT(TInt64Assignment, bxInt64, bxInt64)
  VESK_ASSIGNMENT(TCurrencyAssignment, bxCurrency, bxCurrency)
  VESK_ASSIGNMENT(TExtendedAssignment, bxExtended, bxExtended)
  VESK_ASSIGNMENT(TAnsiCharAssignment, bxAnsiChar, bxAnsiString)
  VESK_ASSIGNMENT(TWideCharAssignment, bxWideChar, bxUnicodeString)
  VESK_ASSIGNMENT(TAnsiStringAssignment, bxAnsiString, bxAnsiString)
  VESK_ASSIGNMENT(TUnicodeStringAssignment, bxUnicodeString, bxUnicodeString)
  VESK_ASSIGNMENT(TObjectAssignment, bxObject, bxObject)
  VESK_ASSIGNMENT(TInterfaceAssignment, bxInterface, bxInterface)
  VESK_ASSIGNMENT(TQuantityAssignment, bxQuantity, bxQuantity)
  VESK_ASSIGNMENT(TDecimalAssignment, bxDecimal, bxDecimal)
  VESK_ASSIGNMENT(TDecimalQuantityAssignment, bxDecimalQuantity, bxDecimalQuantity)
  // Every other kind: the box as delivered, moved into the cache.
  VESK_ASSIGNMENT(TVarTypeAssignment, bxVariant, bxVariant)
#undef VESK_ASSIGNMENT

  class TQuantityRestrictedUnitAssignment : public TRestrictedUnitAssignment<bxQuantity> {
    VESK_CLASS(TQuantityRestrictedUnitAssignment, TBaseAssignment)
    using TRestrictedUnitAssignment::TRestrictedUnitAssignment;
  };
  class TDecimalQuantityRestrictedUnitAssignment : public TRestrictedUnitAssignment<bxDecimalQuantity> {
    VESK_CLASS(TDecimalQuantityRestrictedUnitAssignment, TBaseAssignment)
    using TRestrictedUnitAssignment::TRestrictedUnitAssignment;
  };

 private:
  TComPtr<ICodeElementServices> FSource;
  PPResultCache FVariable;
  TBaseType FVType;
  TProviderResults FAcceptedResults;
  bool FUnitRestricted = false;
  TUnitString FDeclaredUnit;
  Detail::TUnitHolder FUnits;
};

}  // namespace Vesk
