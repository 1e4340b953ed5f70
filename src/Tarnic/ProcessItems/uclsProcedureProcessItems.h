// The wrappers through which expressions and call statements run script procedures, functions,
// virtual methods and constructors. The register holds, for each declared routine, one of the
// function classes below with the routine's body as its data; the evaluator makes a wrapper per call
// and binds the call's arguments to it. Argument 0 of a method call is Self.
//
// A function's result comes back through a result cache of the call's own: the body's result slot is
// pointed at it on entry, so a recursive function keeps one result per level.
#pragma once

#include "CodeEval/uclsExpressionObjects.h"
#include "IdentReg/uclsDataClass.h"
#include "IdentReg/uintProcessItem.h"

namespace Vesk {

// ---- procedures ------------------------------------------------------------------------------------

class TProcessBlockProcessItem : public TProcessItemProcedure {
  VESK_CLASS(TProcessBlockProcessItem, TProcessItemProcedure)
  // Args.Data: the body's IProcessBlock.
  TProcessBlockProcessItem(const TFunctionClass& Cls, const TFunctionCreateArgs& Args);
  static const TFunctionClass& FunctionClassRecord();

  void Execute() override;
  TParametersInfoArray ParametersInfoEx(int32_t CallingParameterCount) override;

 protected:
  // Runs Body as a procedure with the bound arguments.
  void RunProcedure(IProcessBlock* Body);
  TComPtr<IProcessBlock> FProcessBlock;
};

// Args.Context: the virtual-method slot (TVirtualMethodSlot) that the call names.
class TBaseProcessBlockVirtualMethodPI : public TProcessBlockProcessItem {
  VESK_CLASS(TBaseProcessBlockVirtualMethodPI, TProcessBlockProcessItem)
  TBaseProcessBlockVirtualMethodPI(const TFunctionClass& Cls, const TFunctionCreateArgs& Args);

 protected:
  int32_t FSlotIndex;
  TDataClass* FDataClass;
};

class TProcessBlockVirtualObjectProcedurePI : public TBaseProcessBlockVirtualMethodPI {
  VESK_CLASS(TProcessBlockVirtualObjectProcedurePI, TBaseProcessBlockVirtualMethodPI)
  using TBaseProcessBlockVirtualMethodPI::TBaseProcessBlockVirtualMethodPI;
  static const TFunctionClass& FunctionClassRecord();
  void Execute() override;
};

class TProcessBlockVirtualClassProcedurePI : public TBaseProcessBlockVirtualMethodPI {
  VESK_CLASS(TProcessBlockVirtualClassProcedurePI, TBaseProcessBlockVirtualMethodPI)
  using TBaseProcessBlockVirtualMethodPI::TBaseProcessBlockVirtualMethodPI;
  static const TFunctionClass& FunctionClassRecord();
  void Execute() override;
};

// ---- functions -------------------------------------------------------------------------------------

// A function body's last definition is its result; a call passes the definitions before it.
class TProcessItemFunction : public TParameterAbstractFunction {
  VESK_CLASS(TProcessItemFunction, TParameterAbstractFunction)
  using TParameterAbstractFunction::GetValue;
  TProcessItemFunction(const TFunctionClass& Cls, const TFunctionCreateArgs& Args);
  static const TFunctionClass& FunctionClassRecord();

  TBaseType GetVType() override { return FProcessBlock->GetResultType(); }
  TBaseType GetClassBaseType() override { return FProcessBlock->GetResultType(); }
  TProviderResult GetValue(TBoxedValue& Value) override;
  TParametersInfoArray ParametersInfoEx(int32_t CallingParameterCount) override;

 protected:
  // Runs Body as a function: the result's status, and the value moved into Value when there is one.
  TProviderResult RunFunction(IProcessBlock* Body, TBoxedValue& Value);
  TComPtr<IProcessBlock> FProcessBlock;
};

class TDeterministicProcessItemFunction : public TProcessItemFunction {
  VESK_CLASS(TDeterministicProcessItemFunction, TProcessItemFunction)
  using TProcessItemFunction::TProcessItemFunction;
  static const TFunctionClass& FunctionClassRecord();
  bool IsDeterministic() override { return true; }
};

// Args.Context: the virtual-method slot (TVirtualMethodSlot) that the call names.
class TProcessItemVirtualMethodFunction : public TProcessItemFunction {
  VESK_CLASS(TProcessItemVirtualMethodFunction, TProcessItemFunction)
  TProcessItemVirtualMethodFunction(const TFunctionClass& Cls, const TFunctionCreateArgs& Args);

 protected:
  TDataClass* FDataClass;
  int32_t FSlotIndex;
};

class TProcessItemVirtualObjectFunction : public TProcessItemVirtualMethodFunction {
  VESK_CLASS(TProcessItemVirtualObjectFunction, TProcessItemVirtualMethodFunction)
  using TProcessItemVirtualMethodFunction::GetValue;
  using TProcessItemVirtualMethodFunction::TProcessItemVirtualMethodFunction;
  static const TFunctionClass& FunctionClassRecord();
  TProviderResult GetValue(TBoxedValue& Value) override;
};

class TDeterministicProcessItemVirtualObjectFunction : public TProcessItemVirtualObjectFunction {
  VESK_CLASS(TDeterministicProcessItemVirtualObjectFunction, TProcessItemVirtualObjectFunction)
  using TProcessItemVirtualObjectFunction::TProcessItemVirtualObjectFunction;
  static const TFunctionClass& FunctionClassRecord();
  bool IsDeterministic() override { return true; }
};

class TProcessItemVirtualClassFunction : public TProcessItemVirtualMethodFunction {
  VESK_CLASS(TProcessItemVirtualClassFunction, TProcessItemVirtualMethodFunction)
  using TProcessItemVirtualMethodFunction::GetValue;
  using TProcessItemVirtualMethodFunction::TProcessItemVirtualMethodFunction;
  static const TFunctionClass& FunctionClassRecord();
  TProviderResult GetValue(TBoxedValue& Value) override;
};

class TDeterministicProcessItemVirtualClassFunction : public TProcessItemVirtualClassFunction {
  VESK_CLASS(TDeterministicProcessItemVirtualClassFunction, TProcessItemVirtualClassFunction)
  using TProcessItemVirtualClassFunction::TProcessItemVirtualClassFunction;
  static const TFunctionClass& FunctionClassRecord();
  bool IsDeterministic() override { return true; }
};

// Args.Context: the data class whose constructor this is. Argument 0 names the class to make (a
// class reference may name a subclass); the body runs as a procedure with the new object as Self.
class TProcessItemConstructorFunction : public TProcessItemFunction {
  VESK_CLASS(TProcessItemConstructorFunction, TProcessItemFunction)
  using TProcessItemFunction::GetValue;
  TProcessItemConstructorFunction(const TFunctionClass& Cls, const TFunctionCreateArgs& Args);
  static const TFunctionClass& FunctionClassRecord();

  TBaseType GetVType() override { return bxObject; }
  TBaseType GetClassBaseType() override { return bxObject; }
  TProviderResult GetValue(TBoxedValue& Value) override;
  TProviderResult GetValue(TObject*& Value) override;
  // A constructor has no result definition: every definition is an argument.
  TParametersInfoArray ParametersInfoEx(int32_t CallingParameterCount) override;

 private:
  TDataClass* FDataClass;
};

}  // namespace Vesk
