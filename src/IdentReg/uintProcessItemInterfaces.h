// How statements are collected into blocks and how flow commands (Break, Exit, Continue, Retry,
// re-raise) travel outwards through nested blocks. Declared here because the register's scopes hand
// these interfaces on; the script engine implements them.
#pragma once

#include <cstdint>

#include "Platform/Core/Interfaces.h"
#include "Utils/uclsVarRecUtils.h"

namespace Vesk {

// The flow state of an item list.
enum TExecuteKind : uint8_t {
  ekNormal,
  ekBreak,
  ekBreakContinue,
  ekBreakRetry,
  ekBreakExit,
  exReRaiseException
};

// The command of a flow-control statement.
enum TFlowControl : uint8_t { fcBreak, fcExit, fcContinue, fcRetry, fcReRaiseException };

// The kind of a declared parameter of a script procedure or function.
enum TProcessItemParameterKind : uint8_t { pkResult, pkInput, pkOutput, pkInputOutput };

// Weak by contract: every implementer answers the reference-count calls without counting, so holding
// one never keeps a block alive.
class IProcessFlowControl : public virtual IInterface {
  VESK_INTERFACE(IProcessFlowControl, "{5D1B8E0A-7C34-4F2E-9A61-3E8B0C2D4F17}")
 public:
  // Run time: a statement issues Command.
  virtual void ExecuteFlowControl(TFlowControl Command) = 0;
  // Load time: the caller sets Allowed to false and reads it afterwards; a construct that does not
  // decide leaves it untouched or passes the question on.
  virtual void CheckFlowControl(TFlowControl Command, bool& Allowed) = 0;
};

class IProcessItemList : public virtual IInterface {
  VESK_INTERFACE(IProcessItemList, "{A84C2F61-0B3D-4E95-8C7A-1F5D6E2B9A03}")
 public:
  // The list is complete.
  virtual void EndAddItems() = 0;
  virtual void AddItem(const TComPtr<IProcessItem>& Item) = 0;
  // The list's own flow control, for the statements placed in it (not counted).
  virtual IProcessFlowControl* GetProcessFlowControl() = 0;
};

}  // namespace Vesk
