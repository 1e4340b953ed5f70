// What the data classes use of the script engine: the body of a script procedure or function. The
// engine's procedure and function blocks implement it; data classes call it for virtual methods and
// finalizers. Declared here so that the register's layer needs nothing from the engine's.
#pragma once

#include "Utils/uclsVarRecUtils.h"

namespace Vesk {

class IProcessBlock : public virtual IInterface {
  VESK_INTERFACE(IProcessBlock, "{6C0E5F2A-93B4-4D71-8A3E-2F5B7C19D480}")
 public:
  // Runs the body; for a method, by-value parameter 0 is the Self object's IValueProvider.
  virtual void Execute(TCallingParameters& CallingParameters) = 0;
  // Kind and value type of each parameter of the body.
  virtual TParametersInfoArray GetParameterDefinitions() = 0;
  // The result type of a function body.
  virtual TBaseType GetResultType() = 0;
};

}  // namespace Vesk
