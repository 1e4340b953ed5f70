// What a loaded script unit offers and uses at run time: the factory of its task manager and
// registers (implemented by the loaders), the keeper of what lives as long as the unit, and the view
// of a library that its users see.
#pragma once

#include <memory>

#include "IdentReg/uclsDataClass.h"
#include "IdentReg/uclsIdentifierRegister.h"
#include "Tarnic/uclsTaskRegisters.h"

namespace Vesk {

class IScriptObjectManager : public virtual IInterface {
  VESK_INTERFACE(IScriptObjectManager, "{7AC2D915-04E8-4B6F-9D31-C58F2E6A0B47}")
 public:
  virtual std::unique_ptr<TTaskManager> CreateTaskManager() = 0;
  virtual std::unique_ptr<TTaskRegister> CreateTaskRegister(TTaskManager* TaskManager,
                                                            TTaskRegister* ParentTaskRegister) = 0;
  virtual std::unique_ptr<TTaskCategoryRegister> CreateTaskCategoryRegister(
      TTaskCategoryRegister* Parent) = 0;
};

class IObjectLifetimeManager : public virtual IInterface {
  VESK_INTERFACE(IObjectLifetimeManager, "{3F6E8B20-D1C7-4A95-8E42-1B9A07C5D6E3}")
 public:
  // The block keeps a reference and calls ReleaseReferences on it when it goes.
  virtual void AddToRelease(const TComPtr<IReleaseReferences>& Item) = 0;
  // The block owns Item from now on.
  virtual void AddObjectToRelease(std::unique_ptr<TObject> Item) = 0;
  virtual void AddDataClassTypeToRelease(TDataClass* DataClassType) = 0;
};

class ILibrary : public virtual IInterface {
  VESK_INTERFACE(ILibrary, "{B84D1F07-6E3A-4C29-A5D8-92F0E4B7C361}")
 public:
  // Each answers what exists now; nothing is created.
  virtual TIdentifierRegister* GetExportedIdentifiers() = 0;
  virtual TTaskManager* GetExportedTaskManager() = 0;
  virtual TTaskRegister* GetExportedTaskRegister() = 0;
  virtual TTaskCategoryRegister* GetExportedTaskCategoryRegister() = 0;
  virtual void Initialize() = 0;
  virtual void Finalize() = 0;
};

}  // namespace Vesk
