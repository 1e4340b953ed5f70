// The code evaluator: turns the code elements of a parse into element services, from which the caller
// takes a value provider, a statement or a variable. Constants become constant nodes, designators are
// bound through the identifier register, operator lists become trees of operator element services, and
// those make the operator nodes of uclsOperatorClasses when a value is asked for: specialised where the
// operands' static types select a specialisation, generic otherwise.
//
// Used on the loading thread only; the nodes it makes may be evaluated on any thread.
#pragma once

#include <array>
#include <deque>
#include <vector>

#include "CodeEval/uclsCodeParserRecords.h"
#include "CodeEval/uclsOperatorClasses.h"

namespace Vesk {

enum TElementService : uint8_t { esExecute, esGetValue, esSetValue };

// What the evaluator asks of the identifier register beyond name look-up (the register implements it
// beside IIdentifierInfoProvider).
class IIdentifierBindingProvider : public virtual IInterface {
  VESK_INTERFACE(IIdentifierBindingProvider, "{0E6B1F4A-7D2C-4A93-8C5E-2F9D61B3A7C4}")
 public:
  // Binds a resolved identifier with the services of its instance, arguments and assigned value.
  virtual TComPtr<ICodeElementServices> GetElementServices(TIdentifierInfoHandle IdentifierInfoHandle,
                                                           TIdentifierConversion IdentifierConversion,
                                                           const TCodeElementServicesArray& ParameterServices,
                                                           TElementService RequestedService) = 0;
  // Wraps instance services in a cast to the member's declaring type.
  virtual TComPtr<ICodeElementServices> GetInstanceAsQualifierServices(
      TIdentifierInfoHandle IdentifierInfoHandle, const TComPtr<ICodeElementServices>& InstanceServices) = 0;
};

// ---- operator element services ---------------------------------------------------------------------------

class TOperatorES : public TBaseCodeElementServices {
  VESK_CLASS(TOperatorES, TBaseCodeElementServices)
  explicit TOperatorES(TOperatorType OperatorType) : FOperatorType(OperatorType) {}
  TOperatorType OperatorType() const noexcept { return FOperatorType; }
  // Makes the node new for another operator (the evaluator hands out nodes again).
  void Reuse(TOperatorType OperatorType) {
    Release();
    FOperatorType = OperatorType;
  }
  const TComPtr<ICodeElementServices>& RightES() const noexcept { return FRightES; }
  void SetRightES(TComPtr<ICodeElementServices> Value) { FRightES = std::move(Value); }

 protected:
  TOperatorType FOperatorType;
  TComPtr<ICodeElementServices> FRightES;
};

class TUnaryOperatorES : public TOperatorES {
  VESK_CLASS(TUnaryOperatorES, TOperatorES)
  using TOperatorES::TOperatorES;
  TComPtr<IValueProvider> GetValueProvider(bool Optimize, TBaseType VType) override;
  void Release() override { FRightES.Reset(); }
};

class TBinaryOperatorES : public TOperatorES {
  VESK_CLASS(TBinaryOperatorES, TOperatorES)
  using TOperatorES::TOperatorES;
  const TComPtr<ICodeElementServices>& LeftES() const noexcept { return FLeftES; }
  void SetLeftES(TComPtr<ICodeElementServices> Value) { FLeftES = std::move(Value); }
  TComPtr<IValueProvider> GetValueProvider(bool Optimize, TBaseType VType) override;
  void Release() override {
    FRightES.Reset();
    FLeftES.Reset();
  }

 protected:
  TComPtr<ICodeElementServices> FLeftES;
};

// The type operand (right) decides how the test or cast is made.
class TIsOperatorES : public TBinaryOperatorES {
  VESK_CLASS(TIsOperatorES, TBinaryOperatorES)
  using TBinaryOperatorES::TBinaryOperatorES;
  TComPtr<IValueProvider> GetValueProvider(bool Optimize, TBaseType VType) override;
};

class TAsOperatorES : public TBinaryOperatorES {
  VESK_CLASS(TAsOperatorES, TBinaryOperatorES)
  using TBinaryOperatorES::TBinaryOperatorES;
  TComPtr<IValueProvider> GetValueProvider(bool Optimize, TBaseType VType) override;
};

// The element-services class of each operator type: its kind (asked before anything is made) and its
// factory; no factory for in, dereference and reference, which cannot be evaluated.
struct TOperatorServicesClass {
  TOperatorKind Kind;
  TComPtr<TOperatorES> (*Create)(TOperatorType OperatorType);
  // The evaluator's list of nodes of this class to hand out again; -1 for classes made anew each time.
  int8_t Reusable;
};
extern const std::array<TOperatorServicesClass, opSetUncertainty + 1> OperatorServicesClasses;

// ---- the proxy of an unbound identifier ------------------------------------------------------------------

// Stands for an identifier bound by an evaluator without identifier provider; forwards to Stub.
class TCodeElementServicesProxy : public TInterfacedObject, public ICodeElementServices {
  VESK_CLASS(TCodeElementServicesProxy, TInterfacedObject)
  TComPtr<IProcessItem> GetProcessItem(bool OptimizeParameters) override;
  TComPtr<IValueProvider> GetValueProvider(bool Optimize, TBaseType VType) override;
  TComPtr<IValueProvider> GetObjectIsClassValueProvider(bool Optimize, const TComPtr<IValueProvider>& ObjectVP) override;
  TComPtr<IValueProvider> GetObjectAsTypeValueProvider(bool Optimize, const TComPtr<IValueProvider>& ObjectVP) override;
  PPResultCache GetVariable() override;
  TComPtr<IProcessItem> GetVariableStore() override;
  void Release() override { FStub.Reset(); }

  PConsolidatedIdentifierRecord Identifier = nullptr;
  const TComPtr<ICodeElementServices>& Stub() const noexcept { return FStub; }
  void SetStub(TComPtr<ICodeElementServices> Value) { FStub = std::move(Value); }
  TCodeElementServicesArray ParameterServices;

 private:
  ICodeElementServices& CheckedStub() const;
  TComPtr<ICodeElementServices> FStub;
};

// ---- the evaluator ---------------------------------------------------------------------------------------

// The deepest expression the evaluator binds: each operator and each nested element (a bracket, an
// argument, an element of an array) is a level. Binding, and later evaluating and freeing the bound
// providers, recurse once per level, so an expression deeper than a program can mean is refused with
// ECodeEvaluator instead of exhausting the native stack.
inline constexpr int32_t cMaxExpressionDepth = 1024;

class TCodeEvaluator : public TObject {
  VESK_CLASS(TCodeEvaluator, TObject)
  // The provider may be null: identifiers then bind to proxies.
  explicit TCodeEvaluator(IIdentifierInfoProvider* IdentifierInfoProvider);
  ~TCodeEvaluator() override;

  // False for an element kind the evaluator does not handle (OutPort unchanged); ECodeEvaluator for a
  // malformed element.
  bool GetCodeElementServices(PCodeElement Element, TElementService RequestedService,
                              TComPtr<ICodeElementServices>& OutPort);
  // Drops the proxies made since the last Clear and takes back the operator nodes nobody holds.
  void Clear() noexcept;
  const std::vector<TComPtr<TCodeElementServicesProxy>>& CodeElementServicesProxys() const noexcept {
    return FCodeElementServicesProxys;
  }

 private:
  TComPtr<ICodeElementServices> BuildOperatorChain(PConsolidatedRecordLinkRecord Links);
  bool BindElement(PCodeElement Element, TElementService RequestedService,
                   TComPtr<ICodeElementServices>& OutPort);
  void EnterLevel();
  TComPtr<ICodeElementServices> BindDesignator(TIdentifierInfoHandle IdentifierInfoHandle,
                                               TIdentifierConversion IdentifierConversion,
                                               TElementService RequestedService, PCodeElement Instance,
                                               bool ObjectInstanceAsClassInstance, PCodeElement Parameters,
                                               PCodeElement ValueElement);
  bool BindAssignment(PCodeElement Element, TComPtr<ICodeElementServices>& Services);
  bool BindDesignatorElement(PCodeElement Element, TComPtr<ICodeElementServices>& OutPort);
  TComPtr<TOperatorES> MakeOperatorES(TOperatorType OperatorType, const TOperatorServicesClass& Class);
  void ReclaimOperatorES() noexcept;
  TComPtr<ICodeElementServices> ConstantServices(const TBoxedValue& Value);

  std::vector<TComPtr<TCodeElementServicesProxy>> FCodeElementServicesProxys;
  // The argument lists being collected, one per nesting level, kept with their capacity.
  std::deque<TCodeElementServicesArray> FArgumentLists;
  std::size_t FArgumentDepth = 0;
  // Levels of the expression being bound above the current element (cMaxExpressionDepth).
  int32_t FBindDepth = 0;
  // Operator nodes only carry an expression until its consumer has made the value providers, one
  // expression at a time: the evaluator keeps the nodes it handed out (with the Clear count of their
  // expression) and hands them out again once only it holds them, instead of making and freeing them
  // for every expression. A node still held after the next Clear is left to its holder.
  struct TOperatorESInUse {
    TComPtr<TOperatorES> Node;
    uint32_t Generation;
    int8_t List;
  };
  std::vector<TOperatorESInUse> FOperatorESInUse;
  std::array<std::vector<TComPtr<TOperatorES>>, 2> FFreeOperatorES;
  uint32_t FGeneration = 0;
  // Numbers and truth values recur across a program's statements and their constant nodes hold nothing
  // but the value: one node serves each value recently met (a small table by value, replaced on a miss).
  struct TConstantSlot {
    TComPtr<ICodeElementServices> Node;
    uint64_t Bits = 0;
    TBaseType VType{};
  };
  static constexpr unsigned cConstantSlotBits = 6;
  std::array<TConstantSlot, std::size_t(1) << cConstantSlotBits> FConstants;
  TComPtr<IIdentifierInfoProvider> FIdentifierInfoProvider;
  TComPtr<IIdentifierBindingProvider> FBindingProvider;
};

}  // namespace Vesk
