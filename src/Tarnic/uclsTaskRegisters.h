// The task and category registers of a file while it loads: names of tasks are handed out as task
// references (slots) on first use, filled when the task is declared, passed on to the enclosing
// block's register when they remain open at the end of a block, and looked up in the used libraries'
// registers at the outermost level. Categories are ordered lists of task references with a failure
// behaviour. Names compare without regard to case. Loading runs on the main thread; nothing is locked.
#pragma once

#include <vector>

#include "Tarnic/uclsTaskManager.h"
#include "Utils/uclsHashUtils.h"

namespace Vesk {

struct TTaskRegisterDataRecord {
  UnicodeString RecName;
  PTaskClassRecord RecTaskClass = nullptr;
  PTaskBindingRecord RecBindingHead = nullptr;
  PTaskBindingRecord RecBindingTail = nullptr;
};
using PTaskRegisterDataRecord = TTaskRegisterDataRecord*;

class TTaskRegister;
using TTaskRegisterArray = std::vector<TTaskRegister*>;

class TTaskRegister : public TAbstractHashIndex {
  VESK_CLASS(TTaskRegister, TAbstractHashIndex)
  TTaskRegister(const TTaskAllocaters& TaskAllocaters, TTaskManager* TaskManager,
                TTaskRegister* ParentTaskRegister);

  void AddExternalRegister(TTaskRegister* TaskRegister) { FExternalRegisters.push_back(TaskRegister); }
  // The task reference of a name; the same slot for every reference of the name in this register.
  PPTaskClassRecord TaskReference(const UnicodeString& Identifier);
  // Declares a task; "Task "%s" already exists" for a second declaration in this register.
  PTaskClassRecord AddTaskImplementation(const UnicodeString& Identifier,
                                         const TComPtr<ITaskBlock>& TaskBlock);
  // At the end of the owning block: open names go to the parent, or at the outermost level to the used
  // libraries; "Task "%s" is not implemented" when none declares one.
  void ResolveUnboundTasks();
  void AddBinding(PTaskBindingRecord Head);
  bool ResolveBinding(PTaskBindingRecord Head);

  TTaskManager* TaskManager() const noexcept { return FTaskManager; }
  TTaskRegister* ParentTaskRegister() const noexcept { return FParentTaskRegister; }
  PTaskBindingRecord UnboundTaskHead() const noexcept { return FUnboundTaskHead; }

 protected:
  void InitializeParams(TAbstractHashIndexParamsRecord& Params) override;
  bool Compare(const void* Parameter, const void* Data, uint32_t HashValue) override;
  uint32_t DetermineHashValue(const void* Data) override;
  uint32_t DetermineParameterHashValue(const void* Parameter) override;
  void InitializeData(void* Data, const void* Parameter, uint32_t HashValue) override;

 private:
  PTaskRegisterDataRecord FindName(const UnicodeString& Name, bool Create);
  void PushUnbound(PTaskBindingRecord B) noexcept;
  void RemoveUnbound(PTaskBindingRecord B) noexcept;

  TTaskRegisterArray FExternalRegisters;
  TTaskManager* FTaskManager;
  PTaskBindingRecord FUnboundTaskHead = nullptr;
  TTaskRegister* FParentTaskRegister;
};

struct TTaskCategoryRegisterDataRecord {
  UnicodeString RecName;
  PTaskCategoryRecord RecTaskCategory = nullptr;
};

class TTaskCategoryRegister;
using TTaskCategoryRegisterArray = std::vector<TTaskCategoryRegister*>;

class TTaskCategoryRegister : public TAbstractHashIndex {
  VESK_CLASS(TTaskCategoryRegister, TAbstractHashIndex)
  TTaskCategoryRegister(TTaskCategoryRegister* Parent, const TTaskAllocaters& TaskAllocaters);
  ~TTaskCategoryRegister() override;

  void AddExternalCategoryRegister(TTaskCategoryRegister* CategoryRegister) {
    FExternalTaskCategoryRegisters.push_back(CategoryRegister);
  }
  // "Category with name %s already exists" when this register has the name; the description is not kept.
  PTaskCategoryRecord AddDeclaration(const UnicodeString& Name, const UnicodeString& Description);
  bool FindCategory(const UnicodeString& Name, PTaskCategoryRecord& Category);
  // This register, then each parent; "Category with name %s not found".
  PTaskCategoryRecord GetCategory(const UnicodeString& Name);
  void AddCategoryTask(PTaskCategoryRecord TaskCategory, PPTaskClassRecord TaskReference,
                       TFailureBehaviour FailureBehaviour);
  // Copies the members that the used libraries declare for a category of that name, as they are now.
  void ImportFromExternalRegisters(PTaskCategoryRecord TaskCategory, const UnicodeString& Name);

 protected:
  void InitializeParams(TAbstractHashIndexParamsRecord& Params) override;
  bool Compare(const void* Parameter, const void* Data, uint32_t HashValue) override;
  uint32_t DetermineHashValue(const void* Data) override;
  uint32_t DetermineParameterHashValue(const void* Parameter) override;
  void InitializeData(void* Data, const void* Parameter, uint32_t HashValue) override;

 private:
  static void FinalizeCategory(void* Context, void* Data, bool Clearing);

  TTaskCategoryRegisterArray FExternalTaskCategoryRegisters;
  TTaskCategoryRecordAllocater* FTaskCategoryRecordAllocater;
  TTaskCategoryTaskRecordAllocater* FTaskCategoryTaskRecordAllocater;
  TTaskCategoryRegister* FParent;
};

}  // namespace Vesk
