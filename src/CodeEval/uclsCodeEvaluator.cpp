/*
 * Binds the code elements of a parse to element services. GetCodeElementServices is the entry
 * point: constants come from a small per-value cache, designators and assignments are bound
 * through the binding provider or else to recorded proxies, and operator lists become
 * left-associative trees of operator element services. When a value is asked for, those trees
 * create operator nodes. Binding recurses once per level, and FBindDepth guards that depth.
 * FArgumentLists keeps one reusable argument list per nesting level. Operator element services are
 * handed out from free lists and tracked by the Clear count, and Clear between expressions takes
 * back the ones only the evaluator still holds.
 */
#include "CodeEval/uclsCodeEvaluator.h"

#include "CodeEval/uclsOperatorFunctions.h"
#include "CodeEval/ucstOperatorMessages.h"
#include "Platform/Core/StackSpace.h"

namespace Vesk {

using namespace CodeEval;

// ---- operator element services ---------------------------------------------------------------------------

TComPtr<IValueProvider> TUnaryOperatorES::GetValueProvider(bool Optimize, TBaseType VType) {
  // A null table means the operator type has no implementation, so binding fails with an error
  // instead of building a node.
  const TUnaryOperatorTables* Tables = GetUnaryOperatorTables(FOperatorType);
  if (!Tables) throw ECodeEvaluator(SUnimplementedOperator);
  // The operand is asked for the same value type the consumer wants. For example, a unary minus
  // under a bxQuantity request asks its operand for bxQuantity.
  return TOperator::ProviderOf(CreateUnaryOperator(FOperatorType, FRightES->GetValueProvider(Optimize, VType), *Tables),
                               Optimize, VType);
}

namespace {

// The value types the operands are asked for: decimal quantities where the consumer wants a quantity
// result of an arithmetic operator, the kinds a cast or an uncertainty needs, otherwise any.
void OperandHints(TOperatorType Op, TBaseType VType, TBaseType& Left, TBaseType& Right) {
  const bool WantsQuantity = VType == bxQuantity;
  const bool WantsDecimalQuantity = VType == bxDecimalQuantity;
  Left = Right = bxVariant;
  switch (Op) {
    case opAdd:
    case opMinus:
    case opFloatDivide:
    case opMultiply:
      // A plain and a decimal quantity request alike ask both operands for decimal quantities. For
      // example, opMultiply with VType bxQuantity gives Left = Right = bxDecimalQuantity.
      if (WantsQuantity || WantsDecimalQuantity) Left = Right = bxDecimalQuantity;
      break;
    case opUnitCast:
      Left = WantsQuantity ? bxQuantity : WantsDecimalQuantity ? bxDecimalQuantity : bxVariant;
      // Whatever VType is, the right operand of a unit cast is asked for a unit string.
      Right = bxUnitString;
      break;
    case opSetUncertainty:
      // With any VType other than the two quantity kinds, both hints stay bxVariant.
      if (WantsQuantity) {
        Left = bxQuantity;
        Right = bxExtended;
      } else if (WantsDecimalQuantity) {
        Left = bxDecimalQuantity;
        Right = bxDecimal;
      }
      break;
    default:
      break;
  }
}

}  // namespace

TComPtr<IValueProvider> TBinaryOperatorES::GetValueProvider(bool Optimize, TBaseType VType) {
  TBaseType LeftHint, RightHint;
  OperandHints(FOperatorType, VType, LeftHint, RightHint);
  // The tables are checked before either operand is bound, so an unimplemented operator throws
  // before any operand work is done.
  const TBinaryOperatorTables* Tables = GetBinaryOperatorTables(FOperatorType);
  if (!Tables) throw ECodeEvaluator(SUnimplementedOperator);
  TComPtr<IValueProvider> Left = FLeftES->GetValueProvider(Optimize, LeftHint);
  TComPtr<IValueProvider> Right = FRightES->GetValueProvider(Optimize, RightHint);
  // A comparison yields a truth value whatever the consumer asked for; every other operator takes
  // the requested type as its generic result type.
  const TBaseType GenericResult = IsComparisonOperator(FOperatorType) ? bxBoolean : VType;
  return TOperator::ProviderOf(CreateBinaryOperator(FOperatorType, std::move(Left), std::move(Right), *Tables, GenericResult),
                               Optimize, VType);
}

TComPtr<IValueProvider> TIsOperatorES::GetValueProvider(bool Optimize, TBaseType) {
  // The VType request is ignored. The left side is always asked for an object, and the right
  // (type) operand builds the test from that provider.
  return FRightES->GetObjectIsClassValueProvider(Optimize, FLeftES->GetValueProvider(Optimize, bxObject));
}

TComPtr<IValueProvider> TAsOperatorES::GetValueProvider(bool Optimize, TBaseType) {
  return FRightES->GetObjectAsTypeValueProvider(Optimize, FLeftES->GetValueProvider(Optimize, bxObject));
}

namespace {
template <class T>
TComPtr<TOperatorES> CreateOperatorES(TOperatorType OperatorType) {
  return TComPtr<TOperatorES>(New<T>(OperatorType));
}
}  // namespace

// One entry per operator type up to opSetUncertainty. Reusable picks one of the evaluator's two
// free lists: 0 for binary and 1 for unary element services.
const std::array<TOperatorServicesClass, opSetUncertainty + 1> OperatorServicesClasses = [] {
  std::array<TOperatorServicesClass, opSetUncertainty + 1> A{};
  // Every type defaults to a reusable binary operator; the loops below override the exceptions.
  for (TOperatorServicesClass& C : A) C = {okBinary, &CreateOperatorES<TBinaryOperatorES>, 0};
  for (TOperatorType Op : {opUnaryAdd, opUnaryMinus, opNot})
    A[Op] = {okUnary, &CreateOperatorES<TUnaryOperatorES>, 1};
  // No factory, so OperatorOf in BuildOperatorChain rejects these and the chain reports an
  // operator-expected error.
  for (TOperatorType Op : {opIn, opDereference, opReference}) A[Op] = {okBinary, nullptr, -1};
  // Is and As keep -1, so each use makes a new node that is never tracked or reused.
  A[opIs] = {okBinary, &CreateOperatorES<TIsOperatorES>, -1};
  A[opAs] = {okBinary, &CreateOperatorES<TAsOperatorES>, -1};
  return A;
}();

// ---- proxy -----------------------------------------------------------------------------------------------

ICodeElementServices& TCodeElementServicesProxy::CheckedStub() const {
  // Every forwarding method below goes through this check, so using a proxy before SetStub throws
  // with the class name instead of dereferencing null.
  if (!FStub) throw ECodeEvaluator(SStubWasNotSet, {ClassName()});
  return *FStub;
}

TComPtr<IProcessItem> TCodeElementServicesProxy::GetProcessItem(bool OptimizeParameters) {
  return CheckedStub().GetProcessItem(OptimizeParameters);
}
TComPtr<IValueProvider> TCodeElementServicesProxy::GetValueProvider(bool Optimize, TBaseType VType) {
  return CheckedStub().GetValueProvider(Optimize, VType);
}
TComPtr<IValueProvider> TCodeElementServicesProxy::GetObjectIsClassValueProvider(
    bool Optimize, const TComPtr<IValueProvider>& ObjectVP) {
  return CheckedStub().GetObjectIsClassValueProvider(Optimize, ObjectVP);
}
TComPtr<IValueProvider> TCodeElementServicesProxy::GetObjectAsTypeValueProvider(
    bool Optimize, const TComPtr<IValueProvider>& ObjectVP) {
  return CheckedStub().GetObjectAsTypeValueProvider(Optimize, ObjectVP);
}
PPResultCache TCodeElementServicesProxy::GetVariable() { return CheckedStub().GetVariable(); }
TComPtr<IProcessItem> TCodeElementServicesProxy::GetVariableStore() {
  return CheckedStub().GetVariableStore();
}

// ---- evaluator -------------------------------------------------------------------------------------------

TCodeEvaluator::TCodeEvaluator(IIdentifierInfoProvider* IdentifierInfoProvider)
    : FIdentifierInfoProvider(IdentifierInfoProvider) {
  // When the provider is null or lacks IIdentifierBindingProvider, FBindingProvider stays null.
  // Identifiers then become proxies and assignments are not bound.
  if (IdentifierInfoProvider) FBindingProvider = Supports<IIdentifierBindingProvider>(IdentifierInfoProvider);
}

TCodeEvaluator::~TCodeEvaluator() { Clear(); }

void TCodeEvaluator::Clear() noexcept {
  // Proxies are dropped before the reclaim, and the generation is raised only afterwards. Nodes of
  // the finished expression that are still held therefore keep their entry and get one more chance
  // at the next Clear before being left to their holders.
  FCodeElementServicesProxys.clear();
  ReclaimOperatorES();
  ++FGeneration;
}

TComPtr<TOperatorES> TCodeEvaluator::MakeOperatorES(TOperatorType OperatorType,
                                                    const TOperatorServicesClass& Class) {
  // A class with Reusable -1 is made anew and not tracked.
  if (Class.Reusable < 0) return Class.Create(OperatorType);
  std::vector<TComPtr<TOperatorES>>& Free = FFreeOperatorES[std::size_t(Class.Reusable)];
  TComPtr<TOperatorES> Node;
  if (Free.empty()) {
    Node = Class.Create(OperatorType);
  } else {
    Node = std::move(Free.back());
    Free.pop_back();
    // Reuse releases the operands the node kept from its previous expression before it takes the
    // new type.
    Node->Reuse(OperatorType);
  }
  // Recording the current generation is what lets ReclaimOperatorES tell this expression's nodes
  // from older ones.
  FOperatorESInUse.push_back({Node, FGeneration, Class.Reusable});
  return Node;
}

// A reference count of 1 means only this entry holds the node.
void TCodeEvaluator::ReclaimOperatorES() noexcept {
  // Taking a node back drops its operands, which can leave another node held by the evaluator alone;
  // another round is needed only when that node was passed over earlier in this one (operands are
  // mostly made after the operator that holds them).
  for (bool Again = true; Again;) {
    Again = false;
    bool PassedOver = false;
    for (TOperatorESInUse& U : FOperatorESInUse) {
      if (!U.Node) continue;
      // Still referenced by a parent node or a consumer; it may become free once its holder is
      // released later in this pass.
      if (U.Node->RefCount() != 1) {
        PassedOver = true;
        continue;
      }
      // Dropping the operands here can bring a child's count down to 1. Example: entries [A, B]
      // with B holding A: A is passed over at count 2, B is freed, A falls to 1, Again becomes
      // true, and the second pass takes A.
      U.Node->Release();
      try {
        FFreeOperatorES[std::size_t(U.List)].push_back(std::move(U.Node));
      } catch (...) {
        // If the free list cannot grow, the node is freed instead, which keeps the method
        // noexcept. U.Node is null either way, so the erase below drops the entry.
        U.Node.Reset();
      }
      Again = Again || PassedOver;
    }
  }
  // Nodes of this expression stay for the next round; older ones still held belong to their holders.
  std::erase_if(FOperatorESInUse,
                [&](const TOperatorESInUse& U) { return !U.Node || U.Generation != FGeneration; });
}

TComPtr<ICodeElementServices> TCodeEvaluator::ConstantServices(const TBoxedValue& Value) {
  uint64_t Bits;
  // Only truth values and integers are cached; any other constant gets a fresh node each time.
  switch (Value.VType) {
    case bxBoolean: Bits = Value.VBoolean; break;
    case bxUInt32: Bits = Value.VUInt32; break;
    // A signed 32-bit value is widened through uint32_t, so -1 becomes 0xFFFFFFFF rather than a
    // sign-extended 64-bit pattern. The type is mixed into the hash and compared below, so this
    // cannot collide with a bxUInt32 of the same bits.
    case bxInt32: Bits = uint32_t(Value.VInt32); break;
    case bxUInt64: Bits = Value.VUInt64; break;
    case bxInt64: Bits = uint64_t(Value.VInt64); break;
    default: return CreateConstantValueProvider(Value);
  }
  // The type goes into the top byte before the multiplication, and the top cConstantSlotBits bits
  // of the product pick one of 64 slots. A lookup therefore spreads over all 64 slots.
  const uint64_t Hash = (Bits ^ (uint64_t(Value.VType) << 56)) * 0x9E3779B97F4A7C15ull;
  TConstantSlot& Slot = FConstants[std::size_t(Hash >> (64 - cConstantSlotBits))];
  // Comparing both type and bits means a collision only replaces the slot; it never returns a node
  // for another value.
  if (!Slot.Node || Slot.VType != Value.VType || Slot.Bits != Bits) {
    Slot.Node = CreateConstantValueProvider(Value);
    Slot.VType = Value.VType;
    Slot.Bits = Bits;
  }
  return Slot.Node;
}

namespace {

// E must not be null; the only caller has already counted at least one child.
PCodeElement FirstChild(PCodeElement E) noexcept { return E->RecChildLinks ? E->RecChildLinks->RecItem : nullptr; }

int32_t ChildCount(PCodeElement E) noexcept {
  int32_t N = 0;
  // A null element counts 0 children, which BindDesignator relies on when there are no parameters.
  for (PConsolidatedRecordLinkRecord L = E ? E->RecChildLinks : nullptr; L; L = L->RecNext) ++N;
  return N;
}

}  // namespace

void TCodeEvaluator::EnterLevel() {
  // The increment stands even when this throws; the caller's TLevel restores the depth.
  if (++FBindDepth > cMaxExpressionDepth) throw ECodeEvaluator(SExpressionTooDeep, {cMaxExpressionDepth});
  // Also a thread with a small stack ends in an error of the system's own.
  CheckStackSpace();
}

bool TCodeEvaluator::GetCodeElementServices(PCodeElement Element, TElementService RequestedService,
                                            TComPtr<ICodeElementServices>& OutPort) {
  // The levels an operator chain adds below this element end with it.
  struct TLevel {
    int32_t& FDepth;
    const int32_t FSaved;
    ~TLevel() { FDepth = FSaved; }
  } Level{FBindDepth, FBindDepth};
  EnterLevel();
  return BindElement(Element, RequestedService, OutPort);
}

bool TCodeEvaluator::BindElement(PCodeElement Element, TElementService RequestedService,
                                 TComPtr<ICodeElementServices>& OutPort) {
  switch (Element->RecType) {
    case etBoxedValueConst: OutPort = ConstantServices(Element->RecBoxedValueConst->RecVarData); return true;
    case etTypedIdentifier: {
      const PTypedIdentifierElementRecord T = Element->RecTypedIdentifierElement;
      TComPtr<ICodeElementServices> S =
          BindDesignator(T->RecIdentifierInfoHandle, T->RecIdentifierConversion, RequestedService, T->RecInstance,
                         T->RecObjectInstanceAsClassInstance, T->RecParameters, nullptr);
      // A null result from the binding provider is reported as an unbound element, not as an
      // error.
      if (!S) return false;
      OutPort = std::move(S);
      return true;
    }
    case etFactor:
    case etTerm:
    case etUnaryTerm:
    case etSimpleExpression:
    case etExpression:
      // Every expression level is a flat list of operands and operators; the nesting of these
      // elements gives the precedence.
      OutPort = BuildOperatorChain(Element->RecChildLinks);
      return true;
    case etArray: {
      // The elements' services are all collected before the array takes them.
      TCodeElementServicesArray Elements;
      for (PConsolidatedRecordLinkRecord L = Element->RecChildLinks; L; L = L->RecNext) {
        TComPtr<ICodeElementServices> S;
        // Inside an array, an element that cannot be bound is an error, not a false result.
        if (!GetCodeElementServices(L->RecItem, esGetValue, S)) throw ECodeEvaluator(SSubexpressionExpected);
        Elements.push_back(std::move(S));
      }
      const TComPtr<TArrayObj> Array = New<TArrayObj>();
      Array->AddElementServices(Elements);
      OutPort = Array;
      return true;
    }
    case etDesignator:
      return BindDesignatorElement(Element, OutPort);
    case etCallStatement: {
      const int32_t N = ChildCount(Element);
      if (N == 0) throw ECodeEvaluator(SEmptyCallStatement);
      if (N > 1) throw ECodeEvaluator(SUnsupportedCallStatement);
      // A call statement is bound for execution, not for a value.
      return GetCodeElementServices(FirstChild(Element), esExecute, OutPort);
    }
    case etAssignmentStatement:
      return BindAssignment(Element, OutPort);
    default:
      // An etOperator element ends here, and the false result lets BuildOperatorChain try it as an
      // operator.
      return false;
  }
}

bool TCodeEvaluator::BindDesignatorElement(PCodeElement Element, TComPtr<ICodeElementServices>& OutPort) {
  const PConsolidatedRecordLinkRecord First = Element->RecChildLinks;
  if (!First) throw ECodeEvaluator(SExpectingIdentifier);
  const PCodeElement Identifier = First->RecItem;
  // An untyped identifier is one that resolution did not find, so its name is reported.
  if (Identifier->RecType == etIdentifier)
    throw ECodeEvaluator(SUnknownIdentifier, {Identifier->RecIdentifier->RecIdentifier});
  if (Identifier->RecType != etTypedIdentifier) throw ECodeEvaluator(SDesignatorToComplexExpectingIdentifier);
  PCodeElement Parameters = nullptr;
  if (const PConsolidatedRecordLinkRecord Second = First->RecNext) {
    // A second child that is not an expression list is ignored, and a third child is refused.
    if (Second->RecItem->RecType == etExpressionList) Parameters = Second->RecItem;
    if (Second->RecNext) throw ECodeEvaluator(SDesignatorToComplex);
  }
  const PTypedIdentifierElementRecord T = Identifier->RecTypedIdentifierElement;
  // A bare designator has no instance and is always bound for reading.
  OutPort = BindDesignator(T->RecIdentifierInfoHandle, T->RecIdentifierConversion, esGetValue, nullptr, false,
                           Parameters, nullptr);
  return true;
}

TComPtr<ICodeElementServices> TCodeEvaluator::BindDesignator(TIdentifierInfoHandle IdentifierInfoHandle,
                                                             TIdentifierConversion IdentifierConversion,
                                                             TElementService RequestedService, PCodeElement Instance,
                                                             bool ObjectInstanceAsClassInstance,
                                                             PCodeElement Parameters, PCodeElement ValueElement) {
  // A deque keeps the lists of the outer levels in place when a deeper level appends its own, so
  // the reference held by Level stays valid.
  if (FArgumentLists.size() == FArgumentDepth) FArgumentLists.emplace_back();
  struct TLevel {
    TCodeEvaluator& E;
    TCodeElementServicesArray& List;
    ~TLevel() {
      List.clear();
      --E.FArgumentDepth;
    }
  } Level{*this, FArgumentLists[FArgumentDepth++]};
  TCodeElementServicesArray& ParameterServices = Level.List;
  // The order is the instance, then the arguments, then the assigned value, and the binding
  // provider receives them in this order.
  ParameterServices.reserve((Instance ? 1 : 0) + ChildCount(Parameters) + (ValueElement ? 1 : 0));
  if (Instance) {
    TComPtr<ICodeElementServices> S;
    if (!GetCodeElementServices(Instance, esGetValue, S)) throw ECodeEvaluator(SCouldNotGetInstanceValueProvider);
    if (ObjectInstanceAsClassInstance && FBindingProvider)
      S = FBindingProvider->GetInstanceAsQualifierServices(IdentifierInfoHandle, S);
    ParameterServices.push_back(std::move(S));
  }
  for (PConsolidatedRecordLinkRecord L = Parameters ? Parameters->RecChildLinks : nullptr; L; L = L->RecNext) {
    TComPtr<ICodeElementServices> S;
    if (!GetCodeElementServices(L->RecItem, esGetValue, S)) throw ECodeEvaluator(SCouldNotGetParameterValueProvider);
    ParameterServices.push_back(std::move(S));
  }
  if (ValueElement) {
    TComPtr<ICodeElementServices> S;
    if (!GetCodeElementServices(ValueElement, esGetValue, S)) throw ECodeEvaluator(SCouldNotGetValueProvider);
    ParameterServices.push_back(std::move(S));
  }
  // The list is cleared when this returns, so the provider keeps only what it copies from it.
  if (FBindingProvider)
    return FBindingProvider->GetElementServices(IdentifierInfoHandle, IdentifierConversion, ParameterServices,
                                                RequestedService);
  const TComPtr<TCodeElementServicesProxy> Proxy = New<TCodeElementServicesProxy>();
  // The proxy takes the list by move, and Level then clears the moved-from list. The proxy stays
  // recorded until Clear.
  Proxy->ParameterServices = std::move(ParameterServices);
  FCodeElementServicesProxys.push_back(Proxy);
  return Proxy;
}

bool TCodeEvaluator::BindAssignment(PCodeElement Element, TComPtr<ICodeElementServices>& Services) {
  // Without a binding provider an assignment is not bound at all, so the caller sees false.
  if (!FBindingProvider) return false;
  const PConsolidatedRecordLinkRecord First = Element->RecChildLinks;
  if (!First) throw ECodeEvaluator(SUnsupportedAssignmentNoDesignator);
  const PConsolidatedRecordLinkRecord Second = First->RecNext;
  if (!Second) throw ECodeEvaluator(SUnsupportedAssignmentNoExpression);
  // Exactly two children: a typed identifier as the target and the value expression.
  if (Second->RecNext || First->RecItem->RecType != etTypedIdentifier) throw ECodeEvaluator(SUnsupportedAssignment);
  const PTypedIdentifierElementRecord T = First->RecItem->RecTypedIdentifierElement;
  // The value element is bound last, after the target's instance and arguments.
  Services = BindDesignator(T->RecIdentifierInfoHandle, T->RecIdentifierConversion, esSetValue, T->RecInstance,
                            T->RecObjectInstanceAsClassInstance, T->RecParameters, Second->RecItem);
  return true;
}

// Binary operators of one list associate to the left; a prefix operator takes the operand after it;
// precedence comes from the nesting the parser built.
TComPtr<ICodeElementServices> TCodeEvaluator::BuildOperatorChain(PConsolidatedRecordLinkRecord Links) {
  // Example for "a - b - c": a becomes Root; the first minus takes a as its left operand and b as
  // its right; the second minus takes the first as its left operand and c as its right. The result
  // is (a - b) - c.
  enum { stStart, stAfterOperand, stAfterOperator } State = stStart;
  TComPtr<ICodeElementServices> Root;
  // The operator still missing its right operand: always inside Root's tree, which holds it.
  TOperatorES* Waiting = nullptr;
  auto OperatorOf = [this](PCodeElement E, TOperatorKind Kind) -> TComPtr<TOperatorES> {
    // A type index outside the table counts as not an operator.
    if (E->RecType != etOperator || E->RecOperator >= OperatorServicesClasses.size()) return nullptr;
    const TOperatorServicesClass& C = OperatorServicesClasses[E->RecOperator];
    // A missing factory or the wrong kind gives null; the caller then throws the error that fits
    // the state.
    if (!C.Create || C.Kind != Kind) return nullptr;
    return MakeOperatorES(E->RecOperator, C);
  };
  // Waiting is never null in stAfterOperator, the only state that calls Attach.
  auto Attach = [&](TComPtr<ICodeElementServices> Right) { Waiting->SetRightES(std::move(Right)); };
  for (PConsolidatedRecordLinkRecord L = Links; L; L = L->RecNext) {
    const PCodeElement E = L->RecItem;
    switch (State) {
      case stStart: {
        TComPtr<ICodeElementServices> S;
        // Operands are tried first. Operator elements fall through because GetCodeElementServices
        // returns false for them.
        if (GetCodeElementServices(E, esGetValue, S)) {
          Root = std::move(S);
          State = stAfterOperand;
        } else if (TComPtr<TOperatorES> Op = OperatorOf(E, okUnary)) {
          // Each operator adds a level, so long chains count toward cMaxExpressionDepth as well.
          EnterLevel();
          Waiting = Op.Get();
          Root = std::move(Op);
          State = stAfterOperator;
        } else {
          throw ECodeEvaluator(SSubExpressionOrUnaryOperatorExpected);
        }
        break;
      }
      case stAfterOperand: {
        TComPtr<TOperatorES> Op = OperatorOf(E, okBinary);
        if (!Op) throw ECodeEvaluator(SBinaryOperatorExpected);
        // The chain associates to the left: each binary operator is one level above the operands before it.
        EnterLevel();
        // Every okBinary entry with a factory makes a TBinaryOperatorES or a subclass of it, so
        // this cast holds.
        static_cast<TBinaryOperatorES*>(Op.Get())->SetLeftES(std::move(Root));
        Waiting = Op.Get();
        Root = std::move(Op);
        State = stAfterOperator;
        break;
      }
      case stAfterOperator: {
        TComPtr<ICodeElementServices> S;
        if (GetCodeElementServices(E, esGetValue, S)) {
          Attach(std::move(S));
          State = stAfterOperand;
        } else if (TComPtr<TOperatorES> Op = OperatorOf(E, okUnary)) {
          EnterLevel();
          // The pointer is taken before Op is moved into the waiting operator. For "- - a", the
          // second minus becomes the first one's operand and then waits for a.
          TOperatorES* Next = Op.Get();
          Attach(std::move(Op));
          Waiting = Next;
        } else {
          throw ECodeEvaluator(SSubExpressionOrUnaryOperatorExpected);
        }
        break;
      }
    }
  }
  // An empty list, or one that ends on an operator, has no complete expression.
  if (State != stAfterOperand) throw ECodeEvaluator(SExpressionExpected);
  return Root;
}

}  // namespace Vesk
