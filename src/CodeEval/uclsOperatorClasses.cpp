/*
 * Builds and evaluates operator nodes over value providers. A generic node reads its operands into
 * boxes at each evaluation, finds the specialization for their run-time value types in the
 * operator tables and runs that row's boxed or typed routine. A specialized node, made when the
 * operands' static types already pick a row, runs the provider-typed row on its bound operands.
 * When no row fits, a thread-local note records the operator and the types, and TakeFailureNote or
 * FailureReason later turns it into words. Bind and BoundOperatorRoutine let a caller reach
 * variables, literals and nested specialized nodes without going through their getters.
 */
#include "CodeEval/uclsOperatorClasses.h"

#include <iterator>
#include <typeinfo>

#include "CodeEval/ucstOperatorMessages.h"
#include "Platform/Core/SysUtils.h"

namespace Vesk {

using namespace CodeEval;

namespace {

// An operand box released on every way out, also when a routine raises.
struct TOperandBox {
  TBoxedValue B;
  // The destructor clears B only when HasValue(R); R is sNoValue until Read runs.
  TProviderResult R = sNoValue;
  TOperandBox() = default;
  TOperandBox(const TOperandBox&) = delete;
  TOperandBox& operator=(const TOperandBox&) = delete;
  ~TOperandBox() {
    if (HasValue(R)) ClearBoxedValue(B);
  }
  // True when the operand delivered sOk; its own code is not passed on.
  bool Read(IValueProvider* P) {
    // R keeps the operand's own code so the destructor can still clear a box that holds a value,
    // even when the caller turns that code into eInvalidOperation.
    R = P->GetValue(B);
    return R == sOk;
  }
};

// The note of the last operator without a routine for its operands' value types.
struct TOperatorPairFailure {
  TOperatorType Operator;
  bool Unary;
  uint16_t Left;   // the operand of a unary operator
  uint16_t Right;
};
// thread_local: each thread has its own single note, and a later NoPair on the same thread
// replaces a note nobody took.
thread_local TOperatorPairFailure GPairFailure{};
thread_local bool GHasPairFailure = false;

// Off the value path: only a failing node comes here.
[[gnu::cold]] TProviderResult NoPair(TOperatorType Operator, uint16_t Left) noexcept {
  // A unary note sets Right to 0 and never reads it.
  GPairFailure = {Operator, true, Left, 0};
  GHasPairFailure = true;
  return eInvalidOperation;
}
[[gnu::cold]] TProviderResult NoPair(TOperatorType Operator, uint16_t Left, uint16_t Right) noexcept {
  GPairFailure = {Operator, false, Left, Right};
  GHasPairFailure = true;
  return eInvalidOperation;
}

// The operators as scripts write them, by TOperatorType.
constexpr const char16_t* cOperatorTexts[] = {
    u"+",  u"-",   u"/",   u"*",   u"+",   u"-",   u"<",  u"<=", u"=", u">=", u">",  u"<>", u"xor", u"or",
    u"div", u"mod", u"and", u"shl", u"shr", u"not", u"in", u"is", u"^", u"@",  u"as", u"~",  u"\u00B1"};
// The table is indexed by TOperatorType, so its length must reach the enum's last value,
// opSetUncertainty.
static_assert(std::size(cOperatorTexts) == opSetUncertainty + 1);

}  // namespace

bool TakeOperatorPairFailure(UnicodeString& Reason) {
  if (!GHasPairFailure) return false;
  // The flag is cleared before formatting, so one note is reported at most once.
  GHasPairFailure = false;
  const TOperatorPairFailure& F = GPairFailure;
  // Operator values past the table are shown as "?".
  const UnicodeString Text(F.Operator <= opSetUncertainty ? cOperatorTexts[F.Operator] : u"?");
  if (F.Unary) Reason = Format(SOperatorNotDefinedFor, {Text, TypeDescription(F.Left)});
  else Reason = Format(SOperatorNotDefinedForPair, {Text, TypeDescription(F.Left), TypeDescription(F.Right)});
  return true;
}

void DiscardOperatorPairFailure() noexcept {
  GHasPairFailure = false;
  // The interface-cast note is dropped as well, so both kinds of note clear together.
  DiscardInterfaceCastFailure();
}

bool TakeFailureNote(TProviderResult R, UnicodeString& Reason) {
  // A refused cast in an argument reaches the statement as the function's invalid parameter.
  const bool Taken = (R == eInvalidOperation && TakeOperatorPairFailure(Reason)) ||
                     ((R == eprConvertError || R == eInvalidParameter) && TakeInterfaceCastFailure(Reason));
  // Both notes are cleared whether or not one was taken, so a stale note cannot explain a later,
  // unrelated failure.
  DiscardOperatorPairFailure();
  return Taken;
}

UnicodeString FailureReason(TProviderResult R) {
  UnicodeString Reason;
  if (TakeFailureNote(R, Reason)) return Reason;
  // Without a matching note, the result code's generic text is the reason.
  return ProviderResultToStr(R);
}

// ---- unary ----------------------------------------------------------------------------------------------

TProviderResult TGenericUnaryOperator::GetValue(TBoxedValue& Value) {
  TOperandBox Op;
  if (!Op.Read(FOperand.Get())) return eInvalidOperation;
  // The lookup uses the type the operand delivered this time, not its static type.
  const int32_t S = FindSpecialization(*FTables, Op.B.VType);
  // Records the operator and the operand type, then yields eInvalidOperation.
  if (S < 0) return NoPair(FOperatorType, Op.B.VType);
  const TUnaryBoxedOperation Operation = FTables->BoxedOperations[S];
  // A row can exist and still lack a boxed routine.
  return Operation ? Operation(Op.B, Value) : eInvalidOperation;
}

template <TBaseType K>
TProviderResult TGenericUnaryOperator::GenericGet(TNative<K>& Value) {
  // The output is emptied first, so every failing return leaves it empty.
  EmptyOutput(Value);
  TOperandBox Op;
  if (!Op.Read(FOperand.Get())) return eInvalidOperation;
  const int32_t S = FindSpecialization(*FTables, Op.B.VType);
  if (S < 0) return NoPair(FOperatorType, Op.B.VType);
  // Column<K> takes the routine for the consumer's native type K from the row; it is null when the
  // row has none.
  const auto Routine = Column<K>(FTables->BoxedTypedRows[S]);
  return Routine ? Routine(Op.B, Value) : eInvalidOperation;
}

// ---- binary ---------------------------------------------------------------------------------------------

TProviderResult TGenericBinaryOperator::GetValue(TBoxedValue& Value) {
  TOperandBox L, R;
  // If the left operand fails, the right one is not read; its box stays unread and is not cleared.
  if (!L.Read(FLeft.Get()) || !R.Read(FRight.Get())) return eInvalidOperation;
  const int32_t S = FindSpecialization(*FTables, L.B.VType, R.B.VType);
  if (S < 0) return NoPair(FOperatorType, L.B.VType, R.B.VType);
  const TBinaryBoxedOperation Operation = FTables->BoxedOperations[S];
  return Operation ? Operation(L.B, R.B, Value) : eInvalidOperation;
}

template <TBaseType K>
TProviderResult TGenericBinaryOperator::GenericGet(TNative<K>& Value) {
  EmptyOutput(Value);
  TOperandBox L, R;
  if (!L.Read(FLeft.Get()) || !R.Read(FRight.Get())) return eInvalidOperation;
  const int32_t S = FindSpecialization(*FTables, L.B.VType, R.B.VType);
  if (S < 0) return NoPair(FOperatorType, L.B.VType, R.B.VType);
  const TBinaryBoxedTypedRow& Row = FTables->BoxedTypedRows[S];
  const auto Routine = Column<K>(Row);
  // Example: a row with only a quantity routine, asked for a decimal quantity, computes Q and
  // converts it; a failed conversion yields eprConvertError.
  if constexpr (K == bxDecimalQuantity) {
    // A specialisation that computes only in quantities still answers a decimal consumer.
    if (!Routine) {
      const auto QuantityRoutine = Column<bxQuantity>(Row);
      if (!QuantityRoutine) return eInvalidOperation;
      TQuantity Q;
      const TProviderResult QR = QuantityRoutine(L.B, R.B, Q);
      if (QR != sOk) return QR;
      return QuantityToDecimalQuantity(Q, Value) ? sOk : eprConvertError;
    }
  }
  return Routine ? Routine(L.B, R.B, Value) : eInvalidOperation;
}

template <TBaseType K>
TProviderResult TSpecializedBinaryOperator::SpecializedGet(TNative<K>& Value) {
  EmptyOutput(Value);
  const auto Routine = Column<K>(*FProviderTypedRow);
  // Only real and decimal-quantity consumers get a fallback when their own column is empty.
  if constexpr (K == bxExtended || K == bxDecimalQuantity) {
    if (!Routine) {
      // The quantity column serves a real consumer (its value alone) and a decimal-quantity consumer;
      // otherwise the boxed evaluation decides.
      if (const auto QuantityRoutine = Column<bxQuantity>(*FProviderTypedRow)) {
        TQuantity Q;
        // The operands are the bound ones, so no provider getter is called here.
        const TProviderResult QR = QuantityRoutine(FLeftOperand, FRightOperand, Q);
        if constexpr (K == bxExtended) {
          if (QR == sOk) {
            // A real consumer gets just Q.RecValue; the rest of the quantity is dropped.
            Value = Q.RecValue;
            return sOk;
          }
        } else {
          if (QR == sOk) return QuantityToDecimalQuantity(Q, Value) ? sOk : eprConvertError;
        }
      }
      // Reached when there is no quantity routine or it did not deliver sOk; the boxed evaluation
      // then looks up the row again by run-time types.
      return GenericGet<K>(Value);
    }
  }
  // Any other K with an empty column fails at once, with no fallback.
  return Routine ? Routine(FLeftOperand, FRightOperand, Value) : eInvalidOperation;
}

// The getters above are defined inline in the header; their templates are instantiated here.
#define VESK_INSTANTIATE_OPERATOR_GETTER(T, K)                                       \
  template TProviderResult TGenericUnaryOperator::GenericGet<K>(TNative<K>&);        \
  template TProviderResult TGenericBinaryOperator::GenericGet<K>(TNative<K>&);       \
  template TProviderResult TSpecializedBinaryOperator::SpecializedGet<K>(TNative<K>&);
// Expands once per listed getter pair, instantiating all three templates for each native kind.
VESK_FOR_EACH_OPERATOR_GETTER(VESK_INSTANTIATE_OPERATOR_GETTER)
#undef VESK_INSTANTIATE_OPERATOR_GETTER

// ---- operands --------------------------------------------------------------------------------------------

TOperand TOperand::Bind(IValueProvider* P) {
  TOperand Operand(P);
  // A null provider gives an operand holding P with the default kind.
  if (!P) return Operand;
  // Only the exact classes: a subclass may answer its getters its own way.
  const std::type_info& Type = typeid(*P);
  if (Type == typeid(TLocalValueProvider)) {
    Operand.Kind = okVariable;
    Operand.Variable = static_cast<TLocalValueProvider*>(P)->GetVariable();
  } else if (Type == typeid(TSpecializedBinaryOperator)) {
    // Without an Int64 routine the getter answers eInvalidOperation: it is asked as any node.
    const auto* Nested = static_cast<TSpecializedBinaryOperator*>(P);
    // Only nested nodes with an Int64 column become okNested; others keep the default kind and are
    // asked as any provider.
    if (const auto Routine = Column<bxInt64>(*Nested->FProviderTypedRow)) {
      Operand.Kind = okNested;
      Operand.NestedRoutine = Routine;
      Operand.NestedLeft = &Nested->FLeftOperand;
      Operand.NestedRight = &Nested->FRightOperand;
    }
  } else if (Type == typeid(TInt32ConstValueProvider) || Type == typeid(TUInt32ConstValueProvider) ||
             Type == typeid(TInt64ConstValueProvider) || Type == typeid(TUInt64ConstValueProvider)) {
    // A literal's Int64 getter answers the same at every evaluation.
    int64_t V = 0;
    // The literal is read once, here, and kept; if that read fails the operand keeps the default
    // kind.
    if (P->GetValue(V) == sOk) {
      Operand.Kind = okLiteral;
      Operand.LiteralValue = V;
    }
  }
  return Operand;
}

namespace {
template <class T>
constexpr TBaseType PlainNumberKind() noexcept {
  // Any T not listed maps to bxExtended; the static_assert below rejects such a T unless its
  // native type is T, as for double.
  if constexpr (std::is_same_v<T, bool>) return bxBoolean;
  else if constexpr (std::is_same_v<T, uint32_t>) return bxUInt32;
  else if constexpr (std::is_same_v<T, uint64_t>) return bxUInt64;
  else if constexpr (std::is_same_v<T, int32_t>) return bxInt32;
  else if constexpr (std::is_same_v<T, int64_t>) return bxInt64;
  else if constexpr (std::is_same_v<T, Currency>) return bxCurrency;
  else return bxExtended;
}
}  // namespace

template <class T>
TOperandRoutine<T> BoundOperatorRoutine(IValueProvider* Source, const TOperand*& Left, const TOperand*& Right) {
  // Only the exact class, as for operands; the getter for T is SpecializedGet, which for the plain
  // numbers runs the column's routine when there is one (and empties nothing).
  if (!Source || typeid(*Source) != typeid(TSpecializedBinaryOperator)) return nullptr;
  const auto* Node = static_cast<const TSpecializedBinaryOperator*>(Source);
  static_assert(std::is_same_v<TNative<PlainNumberKind<T>()>, T>);
  const auto Routine = Column<PlainNumberKind<T>()>(*Node->FProviderTypedRow);
  // Left and Right are written only when a routine exists; otherwise the caller's pointers stay as
  // they were.
  if (Routine) {
    Left = &Node->FLeftOperand;
    Right = &Node->FRightOperand;
  }
  return Routine;
}
// Explicit instantiations for the seven plain number types PlainNumberKind knows.
template TOperandRoutine<bool> BoundOperatorRoutine(IValueProvider*, const TOperand*&, const TOperand*&);
template TOperandRoutine<uint32_t> BoundOperatorRoutine(IValueProvider*, const TOperand*&, const TOperand*&);
template TOperandRoutine<uint64_t> BoundOperatorRoutine(IValueProvider*, const TOperand*&, const TOperand*&);
template TOperandRoutine<int32_t> BoundOperatorRoutine(IValueProvider*, const TOperand*&, const TOperand*&);
template TOperandRoutine<int64_t> BoundOperatorRoutine(IValueProvider*, const TOperand*&, const TOperand*&);
template TOperandRoutine<Currency> BoundOperatorRoutine(IValueProvider*, const TOperand*&, const TOperand*&);
template TOperandRoutine<double> BoundOperatorRoutine(IValueProvider*, const TOperand*&, const TOperand*&);

// ---- construction ---------------------------------------------------------------------------------------

TComPtr<TOperator> CreateUnaryOperator(TOperatorType OperatorType, TComPtr<IValueProvider> Operand,
                                       const TUnaryOperatorTables& Tables) {
  const TBaseType VType = Operand->GetVType();
  // A variant operand can change type between evaluations, so it always gets the generic node,
  // whose result type is then bxVariant.
  const int32_t S = VType == bxVariant ? -1 : FindSpecialization(Tables, VType);
  if (S < 0) return New<TGenericUnaryOperator>(OperatorType, std::move(Operand), Tables, bxVariant);
  // The row's result type becomes the node's type, and its provider-typed row is the one the node
  // runs.
  return New<TSpecializedUnaryOperator>(OperatorType, std::move(Operand), Tables,
                                        static_cast<TBaseType>(Tables.ResultTypes[S]), Tables.ProviderTypedRows[S]);
}

TComPtr<TOperator> CreateBinaryOperator(TOperatorType OperatorType, TComPtr<IValueProvider> Left,
                                        TComPtr<IValueProvider> Right, const TBinaryOperatorTables& Tables,
                                        TBaseType GenericResultType) {
  const TBaseType L = Left->GetVType();
  const TBaseType R = Right->GetVType();
  // If either side is variant the lookup is skipped, and the generic node uses the caller's
  // GenericResultType.
  const int32_t S = L == bxVariant || R == bxVariant ? -1 : FindSpecialization(Tables, L, R);
  if (S < 0)
    return New<TGenericBinaryOperator>(OperatorType, std::move(Left), std::move(Right), Tables, GenericResultType);
  return New<TSpecializedBinaryOperator>(OperatorType, std::move(Left), std::move(Right), Tables,
                                         static_cast<TBaseType>(Tables.ResultTypes[S]), Tables.ProviderTypedRows[S]);
}

}  // namespace Vesk
