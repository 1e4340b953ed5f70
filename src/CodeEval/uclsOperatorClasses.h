// Table-driven operator dispatch and the operator nodes.
//
// Every evaluable operator has one set of constant tables: a specialisation index over the operand's
// value type (unary, 24 entries) or over value-type pairs (binary, 24 x 24, entry left * 24 + right),
// one static result type per specialisation, one promotion chain per specialisation (the boxed result)
// and two rows of 23 typed routines per specialisation: column k delivers value type k + 1, null where
// the specialisation does not offer that output. Provider-typed rows read the operands through their
// typed getters (the specialised nodes: no box is built); boxed-typed rows and chains work on boxes
// (the generic nodes). All of it is constexpr data built from short declarations by the templates of
// uclsOperatorFunctions.h (MakeUnaryOperatorTables, MakeBinaryOperatorTables); nothing is filled at
// start-up.
//
// An operator family plugs in by declaring a policy (working types per operand/output and the
// computation) and its specialisations, and by naming its tables routine in the operator's slot of
// UnaryTablesRoutines or BinaryTablesRoutines (uclsOperatorFunctions.cpp).
#pragma once

#include <array>
#include <cstdint>
#include <tuple>

#include "CodeEval/uclsExpressionObjects.h"

namespace Vesk {

constexpr int cValueTypeSlots = 24;  // value type codes 0 .. 23

// ---- operands of the specialised binary nodes -----------------------------------------------------------

class TSpecializedBinaryOperator;

// An operand as a specialised binary node binds it. Most operands of integer arithmetic in loops are a
// plain variable, an integer literal or another specialised node: their integer reads need no virtual
// call. A variable's cache is read in place when it holds, with sOk, a value that widens to the working
// type; anything else asks the node's getter, which gives the same answer the slow way. Each operand is
// evaluated once per read either way.
struct TOperand {
  enum TKind : uint8_t { okNode, okVariable, okLiteral, okNested };
  // A node read through its getters only (also what the tables' tests hand in).
  TOperand(IValueProvider* P) noexcept : Provider(P) {}
  // Looks at P once: a plain variable keeps its slot, an integer literal its value, a specialised node
  // itself.
  static TOperand Bind(IValueProvider* P);

  // The typed getter's answer for T, sOk or not.
  template <class T>
  [[gnu::always_inline]] bool Read(T& Out) const {
    if constexpr (Detail::PlainInteger<T>) {
      if (Kind == okVariable) {
        const TResultCache& C = **Variable;
        if (C.RecValueStatus == sOk) {
          if constexpr (std::is_same_v<T, int64_t>)
            if (C.RecValue.VType == bxInt32) return Out = C.RecValue.VInt32, true;
          if (Detail::ReadWideningInteger(C.RecValue, Out)) return true;
        }
      } else if constexpr (std::is_same_v<T, int64_t>) {
        if (Kind == okLiteral) return Out = LiteralValue, true;
        if (Kind == okNested) return NestedRoutine(*NestedLeft, *NestedRight, Out) == sOk;
      }
    }
    return Provider->GetValue(Out) == sOk;
  }

  IValueProvider* Provider;
  TKind Kind = okNode;
  PPResultCache Variable = nullptr;
  int64_t LiteralValue = 0;
  // okNested: the node's Int64 routine over its own bound operands, which its Int64 getter calls.
  TOperandRoutine<int64_t> NestedRoutine = nullptr;
  const TOperand* NestedLeft = nullptr;
  const TOperand* NestedRight = nullptr;
};

// ---- routine kinds ------------------------------------------------------------------------------------

template <class T>
using TUnaryProviderRoutine = TProviderResult (*)(IValueProvider* Operand, T& Value);
template <class T>
using TBinaryProviderRoutine = TOperandRoutine<T>;
template <class T>
using TUnaryBoxedRoutine = TProviderResult (*)(const TBoxedValue& Operand, T& Value);
template <class T>
using TBinaryBoxedRoutine = TProviderResult (*)(const TBoxedValue& Left, const TBoxedValue& Right, T& Value);
using TUnaryBoxedOperation = TProviderResult (*)(const TBoxedValue& Operand, TBoxedValue& Result);
using TBinaryBoxedOperation = TProviderResult (*)(const TBoxedValue& Left, const TBoxedValue& Right,
                                                  TBoxedValue& Result);

// One row: 23 typed routines, column K - 1 delivering value type K.
template <template <class> class R>
using TOperationRow =
    std::tuple<R<TNative<bxBoolean>>, R<TNative<bxPointer>>, R<TNative<bxUInt32>>, R<TNative<bxUInt64>>,
               R<TNative<bxInt32>>, R<TNative<bxInt64>>, R<TNative<bxCurrency>>, R<TNative<bxExtended>>,
               R<TNative<bxAnsiChar>>, R<TNative<bxWideChar>>, R<TNative<bxAnsiString>>,
               R<TNative<bxUnicodeString>>, R<TNative<bxVariant>>, R<TNative<bxObject>>, R<TNative<bxClass>>,
               R<TNative<bxInterface>>, R<TNative<bxArray>>, R<TNative<bxGUID>>, R<TNative<bxDataClass>>,
               R<TNative<bxUnitString>>, R<TNative<bxQuantity>>, R<TNative<bxDecimal>>,
               R<TNative<bxDecimalQuantity>>>;
static_assert(std::tuple_size_v<TOperationRow<TUnaryBoxedRoutine>> == cBaseTypeCount);

using TUnaryProviderTypedRow = TOperationRow<TUnaryProviderRoutine>;
using TBinaryProviderTypedRow = TOperationRow<TBinaryProviderRoutine>;
using TUnaryBoxedTypedRow = TOperationRow<TUnaryBoxedRoutine>;
using TBinaryBoxedTypedRow = TOperationRow<TBinaryBoxedRoutine>;

template <TBaseType K, class TRow>
constexpr auto Column(const TRow& Row) noexcept {
  return std::get<K - 1>(Row);
}

// ---- the tables ---------------------------------------------------------------------------------------

// The five tables of one operator, always handed out together. Entries of Index are specialisation
// numbers or -1.
struct TUnaryOperatorTables {
  const int32_t* Index;  // 24 entries
  const int16_t* ResultTypes;
  const TUnaryBoxedOperation* BoxedOperations;
  const TUnaryBoxedTypedRow* BoxedTypedRows;
  const TUnaryProviderTypedRow* ProviderTypedRows;
  int32_t SpecializationCount;
};

struct TBinaryOperatorTables {
  const int32_t* Index;  // 24 x 24 entries
  const int16_t* ResultTypes;
  const TBinaryBoxedOperation* BoxedOperations;
  const TBinaryBoxedTypedRow* BoxedTypedRows;
  const TBinaryProviderTypedRow* ProviderTypedRows;
  int32_t SpecializationCount;
};

// The specialisation of a value type (or pair); -1 when unsupported, also for codes outside 0 .. 23,
// which are never used as an index.
inline int32_t FindSpecialization(const TUnaryOperatorTables& T, uint32_t VType) noexcept {
  return VType < cValueTypeSlots ? T.Index[VType] : -1;
}
inline int32_t FindSpecialization(const TBinaryOperatorTables& T, uint32_t Left, uint32_t Right) noexcept {
  return Left < cValueTypeSlots && Right < cValueTypeSlots ? T.Index[Left * cValueTypeSlots + Right] : -1;
}

// The operator that last found no routine for the value types its operands delivered on this thread
// (generic nodes only: a specialised one was chosen for types that have one) is noted, so that the
// statement that fails on it can say why: the node's result code is a plain eInvalidOperation.
// Takes the note as its text ("operator + is not defined for UnicodeString and Extended"); false when
// there is none. The note is gone afterwards.
bool TakeOperatorPairFailure(UnicodeString& Reason);
// Drops the note (and that of a refused interface cast): a failure that has another cause must not be
// explained by an older one.
void DiscardOperatorPairFailure() noexcept;
// Why a value could not be had, for a statement's error: the operator's note for eInvalidOperation and
// the refused interface cast's for eprConvertError (or the invalid parameter of the function it was
// handed to) when there is one, else the result's own text. A note left is dropped either way, so that it
// cannot explain a later failure.
UnicodeString FailureReason(TProviderResult R);
// The note that explains R, as FailureReason takes it; False (and no note left) when there is none.
bool TakeFailureNote(TProviderResult R, UnicodeString& Reason);

// The tables routine of an operator type; null for operators without tables (and for those whose
// family is not built in).
const TUnaryOperatorTables* GetUnaryOperatorTables(TOperatorType OperatorType) noexcept;
const TBinaryOperatorTables* GetBinaryOperatorTables(TOperatorType OperatorType) noexcept;

// The six comparisons: their nodes report Boolean whatever they were bound with.
constexpr bool IsComparisonOperator(TOperatorType Op) noexcept { return Op >= opSmallerThan && Op <= opNotEqual; }

// ---- operator nodes -----------------------------------------------------------------------------------

// The getters every operator node overrides (the four others come from the base, through the boxed
// getter): type and its value type code.
#define VESK_FOR_EACH_OPERATOR_GETTER(X)                                                                  \
  X(bool, bxBoolean) X(TTypedPointer, bxPointer) X(uint32_t, bxUInt32) X(uint64_t, bxUInt64)               \
  X(int32_t, bxInt32) X(int64_t, bxInt64) X(Currency, bxCurrency) X(double, bxExtended)                    \
  X(AnsiString, bxAnsiString) X(UnicodeString, bxUnicodeString) X(TClass, bxClass) X(TObject*, bxObject)   \
  X(TComPtr<IInterface>, bxInterface) X(TQuantity, bxQuantity) X(TDecimal, bxDecimal)                      \
  X(TDecimalQuantity, bxDecimalQuantity)

// Decides at every evaluation, from the operand's run-time type.
class TGenericUnaryOperator : public TUnaryOperator {
  VESK_CLASS(TGenericUnaryOperator, TUnaryOperator)
  using TBaseValueProvider::GetValue;
  TGenericUnaryOperator(TOperatorType OperatorType, TComPtr<IValueProvider> Operand,
                        const TUnaryOperatorTables& Tables, TBaseType ResultType)
      : TUnaryOperator(OperatorType, std::move(Operand)), FResultType(ResultType), FTables(&Tables) {}
  TBaseType GetVType() override { return FResultType; }
  TProviderResult GetValue(TBoxedValue& Value) override;
#define VESK_DECLARE_OPERATOR_GETTER(T, K) \
  TProviderResult GetValue(T& Value) override { return GenericGet<K>(Value); }
  VESK_FOR_EACH_OPERATOR_GETTER(VESK_DECLARE_OPERATOR_GETTER)
#undef VESK_DECLARE_OPERATOR_GETTER

 protected:
  template <TBaseType K>
  TProviderResult GenericGet(TNative<K>& Value);

  TBaseType FResultType;
  const TUnaryOperatorTables* FTables;
};

// Bound to one specialisation: reads the operand through its typed getter and computes unboxed.
class TSpecializedUnaryOperator : public TGenericUnaryOperator {
  VESK_CLASS(TSpecializedUnaryOperator, TGenericUnaryOperator)
  using TGenericUnaryOperator::GetValue;
  TSpecializedUnaryOperator(TOperatorType OperatorType, TComPtr<IValueProvider> Operand,
                            const TUnaryOperatorTables& Tables, TBaseType ResultType,
                            const TUnaryProviderTypedRow& ProviderTypedRow)
      : TGenericUnaryOperator(OperatorType, std::move(Operand), Tables, ResultType),
        FProviderTypedRow(&ProviderTypedRow) {}
#define VESK_DECLARE_OPERATOR_GETTER(T, K)          \
  TProviderResult GetValue(T& Value) override {     \
    EmptyOutput(Value);                             \
    const auto R = Column<K>(*FProviderTypedRow);   \
    return R ? R(FOperand.Get(), Value) : eInvalidOperation; \
  }
  VESK_FOR_EACH_OPERATOR_GETTER(VESK_DECLARE_OPERATOR_GETTER)
#undef VESK_DECLARE_OPERATOR_GETTER

 protected:
  const TUnaryProviderTypedRow* FProviderTypedRow;
};

class TGenericBinaryOperator : public TBinaryOperator {
  VESK_CLASS(TGenericBinaryOperator, TBinaryOperator)
  using TBaseValueProvider::GetValue;
  TGenericBinaryOperator(TOperatorType OperatorType, TComPtr<IValueProvider> Left, TComPtr<IValueProvider> Right,
                         const TBinaryOperatorTables& Tables, TBaseType ResultType)
      : TBinaryOperator(OperatorType, std::move(Left), std::move(Right)), FResultType(ResultType), FTables(&Tables) {}
  TBaseType GetVType() override { return IsComparisonOperator(FOperatorType) ? bxBoolean : FResultType; }
  TProviderResult GetValue(TBoxedValue& Value) override;
#define VESK_DECLARE_OPERATOR_GETTER(T, K) \
  TProviderResult GetValue(T& Value) override { return GenericGet<K>(Value); }
  VESK_FOR_EACH_OPERATOR_GETTER(VESK_DECLARE_OPERATOR_GETTER)
#undef VESK_DECLARE_OPERATOR_GETTER

 protected:
  template <TBaseType K>
  TProviderResult GenericGet(TNative<K>& Value);

  TBaseType FResultType;
  const TBinaryOperatorTables* FTables;
};

class TSpecializedBinaryOperator : public TGenericBinaryOperator {
  VESK_CLASS(TSpecializedBinaryOperator, TGenericBinaryOperator)
  using TGenericBinaryOperator::GetValue;
  TSpecializedBinaryOperator(TOperatorType OperatorType, TComPtr<IValueProvider> Left, TComPtr<IValueProvider> Right,
                             const TBinaryOperatorTables& Tables, TBaseType ResultType,
                             const TBinaryProviderTypedRow& ProviderTypedRow)
      : TGenericBinaryOperator(OperatorType, std::move(Left), std::move(Right), Tables, ResultType),
        FProviderTypedRow(&ProviderTypedRow),
        FLeftOperand(TOperand::Bind(FLeft.Get())),
        FRightOperand(TOperand::Bind(FRight.Get())) {}
#define VESK_DECLARE_OPERATOR_GETTER(T, K) \
  TProviderResult GetValue(T& Value) override { return SpecializedGet<K>(Value); }
  VESK_FOR_EACH_OPERATOR_GETTER(VESK_DECLARE_OPERATOR_GETTER)
#undef VESK_DECLARE_OPERATOR_GETTER

 protected:
  template <TBaseType K>
  TProviderResult SpecializedGet(TNative<K>& Value);

  const TBinaryProviderTypedRow* FProviderTypedRow;
  TOperand FLeftOperand;
  TOperand FRightOperand;

  friend struct TOperand;
  template <class T>
  friend TOperandRoutine<T> BoundOperatorRoutine(IValueProvider*, const TOperand*&, const TOperand*&);
};

// Builds the node for Operand: specialised when its static type selects a specialisation, else generic
// with result type Variant.
// The operands are taken by value, so that a caller that is done with them moves them in.
TComPtr<TOperator> CreateUnaryOperator(TOperatorType OperatorType, TComPtr<IValueProvider> Operand,
                                       const TUnaryOperatorTables& Tables);
// GenericResultType: what a generic node reports (the requested type; comparisons report Boolean anyway).
TComPtr<TOperator> CreateBinaryOperator(TOperatorType OperatorType, TComPtr<IValueProvider> Left,
                                        TComPtr<IValueProvider> Right, const TBinaryOperatorTables& Tables,
                                        TBaseType GenericResultType);

}  // namespace Vesk
