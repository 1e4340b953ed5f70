// Loaders of the simple statements (Execute, Pause, Free, CreateDirectoryChangeObject and
// Breakpoint.CompileTime), the grouped loader through which a module hands in its loaders as one, and
// the word registers of the DisabledChecks and PercUse attributes.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "Tarnic/Loaders/uclsProcessBlockXMLLoader.h"
#include "Tarnic/uintProcessingStateControl.h"
#include "Xml/uclsBaseEnumItemRegister.h"

namespace Vesk {

// Stands for a group of sub-loaders, which it owns: towards the process-block loader it behaves like one
// loader that declares all their elements. A module's group adds its loaders in Init.
class TGroupedProcessItemXMLLoader : public TAbstractProcessItemXMLLoader {
  VESK_CLASS(TGroupedProcessItemXMLLoader, TAbstractProcessItemXMLLoader)
  void AddProcessItemXMLLoader(std::unique_ptr<TAbstractProcessItemXMLLoader> Loader);
  virtual void Init() {}
  void InitializeStates(TXMLStateHandler& XMLStateHandler, TSubStateRecord& ProcessingSubState) override;
  void SetProcessBlockControl(IProcessBlockControl* Value) override;

 private:
  std::vector<std::unique_ptr<TAbstractProcessItemXMLLoader>> FXMLLoaders;
};

// Execute: a statement written as text; a Condition wraps it.
class TExecuteStatementProcessItemXMLLoader : public TAbstractProcessItemXMLLoader {
  VESK_CLASS(TExecuteStatementProcessItemXMLLoader, TAbstractProcessItemXMLLoader)
  struct TExecuteAttributes {
    PXmlAttribute Statement = nullptr, Condition = nullptr;
  };
  void InitializeStates(TXMLStateHandler& XMLStateHandler, TSubStateRecord& ProcessingSubState) override;

 private:
  void Start(TElementContext& Context);
  TExecuteAttributes FExecuteAttributes;
};

// Pause waits for the user; with an ExitCondition it leaves the enclosing routine, so it is allowed only
// where an exit is.
class TPauseXMLLoader : public TAbstractProcessItemXMLLoader {
  VESK_CLASS(TPauseXMLLoader, TAbstractProcessItemXMLLoader)
  explicit TPauseXMLLoader(TComPtr<IProcessingStateControl> ProcessingStateControl)
      : FProcessingStateControl(std::move(ProcessingStateControl)) {}
  struct TPauseAttributes {
    PXmlAttribute ExitCondition = nullptr, Condition = nullptr;
  };
  void InitializeStates(TXMLStateHandler& XMLStateHandler, TSubStateRecord& ProcessingSubState) override;

 private:
  void Start(TElementContext& Context);
  TPauseAttributes FPauseAttributes;
  TComPtr<IProcessingStateControl> FProcessingStateControl;
};

// Free: the object of an expression or of a variable, exactly one of the two.
class TFreeProcessItemXMLLoader : public TAbstractProcessItemXMLLoader {
  VESK_CLASS(TFreeProcessItemXMLLoader, TAbstractProcessItemXMLLoader)
  struct TFreeAttributes {
    PXmlAttribute Condition = nullptr, Expression = nullptr, Identifier = nullptr;
  };
  void InitializeStates(TXMLStateHandler& XMLStateHandler, TSubStateRecord& ProcessingSubState) override;

 private:
  void Start(TElementContext& Context);
  TFreeAttributes FFreeAttributes;
};

class TCreateDirectoryChangeObjectXMLLoader : public TAbstractProcessItemXMLLoader {
  VESK_CLASS(TCreateDirectoryChangeObjectXMLLoader, TAbstractProcessItemXMLLoader)
  struct TCreateDirectoryChangeObjectAttributes {
    PXmlAttribute Condition = nullptr, Directory = nullptr, WatchSubTree = nullptr, NotifyFilter = nullptr,
                  HandleObjectIdentifier = nullptr;
  };
  void InitializeStates(TXMLStateHandler& XMLStateHandler, TSubStateRecord& ProcessingSubState) override;

 private:
  void Start(TElementContext& Context);
  TCreateDirectoryChangeObjectAttributes FCreateDirectoryChangeObjectAttributes;
};

// Breakpoint.CompileTime stops in the debugger while the file is read; without one it does nothing.
class TBreakpointCompileTimeProcessItemXMLLoader : public TAbstractProcessItemXMLLoader {
  VESK_CLASS(TBreakpointCompileTimeProcessItemXMLLoader, TAbstractProcessItemXMLLoader)
  void InitializeStates(TXMLStateHandler& XMLStateHandler, TSubStateRecord& ProcessingSubState) override;

 private:
  void Start(TElementContext& Context);
};

// ---- word registers of enumeration attributes -----------------------------------------------------

enum TPercUseKind : uint8_t { pukOnlyValue, pukOnlyRelativeUncertainty, pukBoth };

// The words of DisabledChecks ("empty", "dataloss", "error"); a set is one byte of bits.
class TValueStatusChecksItemRegister : public TBaseEnumItemRegister {
  VESK_CLASS(TValueStatusChecksItemRegister, TBaseEnumItemRegister)
  TValueStatusChecksItemRegister();
  void AddToSet(void* SetValue, int64_t EnumValue) override;
};

// The words of PercUse ("OnlyValue", "OnlyRelativeUncertainty", "Both").
class TPercUseItemRegister : public TBaseEnumItemRegister {
  VESK_CLASS(TPercUseItemRegister, TBaseEnumItemRegister)
  TPercUseItemRegister();
  void CopyToEnum(void* EnumValue, int64_t OrdValue) override;
};

}  // namespace Vesk

VESK_DECLARE_TYPEINFO(Vesk::TValueStatusCheckType)
VESK_DECLARE_TYPEINFO(Vesk::TPercUseKind)
