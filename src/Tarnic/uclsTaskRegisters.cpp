/*
 * Maps task names to task classes, and category names to ordered member lists, with every name
 * matched without regard to case. A task register gives each name one binding, and every reference
 * to that name shares the binding's slot. AddTaskImplementation fills the slot.
 * ResolveUnboundTasks passes each binding that is still empty either to the parent register or, in
 * a register with no parent, to the first external register that implements the name; if none
 * does, it raises STaskNotImplemented. A parent that lacks the task joins the chain to its own
 * binding or puts it on its own unbound list, so the chain climbs further when the parent
 * resolves. Category registers look names up through their parents and can copy members from
 * same-named categories in external registers.
 */
#include "Tarnic/uclsTaskRegisters.h"

#include "Tarnic/ucstTarnicMessages.h"

namespace Vesk {

using namespace TarnicMessages;

// ---- task register ---------------------------------------------------------------------------------

TTaskRegister::TTaskRegister(const TTaskAllocaters&, TTaskManager* TaskManager,
                             TTaskRegister* ParentTaskRegister)
    : TAbstractHashIndex(TRecordFinalizer::Destroying<TTaskRegisterDataRecord>()),
      FTaskManager(TaskManager),
      FParentTaskRegister(ParentTaskRegister) {}

// Records live inside the index, so the index needs their size.
void TTaskRegister::InitializeParams(TAbstractHashIndexParamsRecord& Params) {
  Params.RecDataRecordSize = sizeof(TTaskRegisterDataRecord);
}
// Compare and both hash functions ignore case together, so "Build" and "build" reach the same
// record; a hash that kept case would put equal names into different buckets.
bool TTaskRegister::Compare(const void* Parameter, const void* Data, uint32_t) {
  return SameText(*static_cast<const UnicodeString*>(Parameter),
                  static_cast<const TTaskRegisterDataRecord*>(Data)->RecName);
}
uint32_t TTaskRegister::DetermineHashValue(const void* Data) {
  return CaseInsensitiveStringHash(static_cast<const TTaskRegisterDataRecord*>(Data)->RecName);
}
uint32_t TTaskRegister::DetermineParameterHashValue(const void* Parameter) {
  return CaseInsensitiveStringHash(*static_cast<const UnicodeString*>(Parameter));
}
// Builds the record in place from the looked-up name; the other fields start empty.
void TTaskRegister::InitializeData(void* Data, const void* Parameter, uint32_t) {
  ::new (Data) TTaskRegisterDataRecord{*static_cast<const UnicodeString*>(Parameter)};
}

// Find returns false for a name it had to create, so only a lookup without Create returns nullptr.
PTaskRegisterDataRecord TTaskRegister::FindName(const UnicodeString& Name, bool Create) {
  void* Data = nullptr;
  if (!Find(&Name, Data, Create) && !Create) return nullptr;
  return static_cast<PTaskRegisterDataRecord>(Data);
}

// Pushes at the front. The head has no previous binding, which is how RemoveUnbound recognises it.
void TTaskRegister::PushUnbound(PTaskBindingRecord B) noexcept {
  B->RecPreviousUnboundTask = nullptr;
  B->RecNextUnboundTask = FUnboundTaskHead;
  if (FUnboundTaskHead) FUnboundTaskHead->RecPreviousUnboundTask = B;
  FUnboundTaskHead = B;
}

// A binding with no previous that is not the head is on no list and is left untouched, so a second
// removal does nothing.
void TTaskRegister::RemoveUnbound(PTaskBindingRecord B) noexcept {
  if (B->RecPreviousUnboundTask) B->RecPreviousUnboundTask->RecNextUnboundTask = B->RecNextUnboundTask;
  else if (FUnboundTaskHead == B) FUnboundTaskHead = B->RecNextUnboundTask;
  else return;  // not on this list
  if (B->RecNextUnboundTask) B->RecNextUnboundTask->RecPreviousUnboundTask = B->RecPreviousUnboundTask;
  B->RecNextUnboundTask = B->RecPreviousUnboundTask = nullptr;
}

// The first call for a name creates its binding and later calls return the same slot address. For
// example, two references to one task made before its implementation both see the class once
// AddTaskImplementation writes it. A binding whose name has no class yet goes on the unbound list.
PPTaskClassRecord TTaskRegister::TaskReference(const UnicodeString& Identifier) {
  PTaskRegisterDataRecord R = FindName(Identifier, true);
  if (!R->RecBindingHead) {
    PTaskBindingRecord B = FTaskManager->NewBindingRecord();
    B->RecName = Identifier;
    B->RecSlot = R->RecTaskClass;
    R->RecBindingHead = R->RecBindingTail = B;
    if (!B->RecSlot) PushUnbound(B);
  }
  return &R->RecBindingHead->RecSlot;
}

PTaskClassRecord TTaskRegister::AddTaskImplementation(const UnicodeString& Identifier,
                                                      const TComPtr<ITaskBlock>& TaskBlock) {
  PTaskRegisterDataRecord R = FindName(Identifier, true);
  // A second implementation of a name in the same register is rejected, whatever its case.
  if (R->RecTaskClass) throw EXmlTaskManager(STaskAlreadyExists, {Identifier});
  PTaskClassRecord C = FTaskManager->NewTaskClassRecord();
  R->RecTaskClass = C;
  C->RecTaskBlock = TaskBlock;
  FTaskManager->SetName(C, Identifier);
  // Fills every binding chained under the name, including chains joined from child registers, then
  // takes the head off the unbound list because its slot is now set.
  if (R->RecBindingHead) {
    for (PTaskBindingRecord B = R->RecBindingHead; B; B = B->RecNext) B->RecSlot = C;
    RemoveUnbound(R->RecBindingHead);
  }
  return C;
}

// Every binding still unbound is sent away here, so a task implemented in this register after this
// call is too late for those references.
void TTaskRegister::ResolveUnboundTasks() {
  PTaskBindingRecord B = FUnboundTaskHead;
  while (B) {
    // The parent may link the record into its own unbound list: read the next one first.
    PTaskBindingRecord Next = B->RecNextUnboundTask;
    if (FParentTaskRegister) {
      // Only the chain head is on the list; the parent handles the whole chain through RecNext.
      FParentTaskRegister->AddBinding(B);
    } else {
      bool Bound = false;
      // External registers are tried in order, and the first one that implements the name wins.
      for (TTaskRegister* E : FExternalRegisters)
        if (E->ResolveBinding(B)) {
          Bound = true;
          break;
        }
      if (!Bound) throw EXmlTaskRegister(STaskNotImplemented, {B->RecName});
    }
    B = Next;
  }
  // Every listed binding is now either bound or held by the parent.
  FUnboundTaskHead = nullptr;
}

// Head starts a chain of bindings, linked through RecNext, that comes from a child register.
void TTaskRegister::AddBinding(PTaskBindingRecord Head) {
  PTaskRegisterDataRecord R = FindName(Head->RecName, true);
  // The name is already implemented here, so the slots are filled at once.
  if (R->RecTaskClass) {
    for (PTaskBindingRecord B = Head; B; B = B->RecNext) B->RecSlot = R->RecTaskClass;
    Head->RecNextUnboundTask = Head->RecPreviousUnboundTask = nullptr;
  } else if (R->RecBindingHead) {
    R->RecBindingTail->RecNext = Head;
    PTaskBindingRecord T = Head;
    while (T->RecNext) T = T->RecNext;
    R->RecBindingTail = T;
    Head->RecNextUnboundTask = Head->RecPreviousUnboundTask = nullptr;
  } else {
    R->RecBindingHead = Head;
    PTaskBindingRecord T = Head;
    while (T->RecNext) T = T->RecNext;
    R->RecBindingTail = T;
    PushUnbound(Head);
  }
}

// Looks up without creating, so asking an external register adds no entries to it.
bool TTaskRegister::ResolveBinding(PTaskBindingRecord Head) {
  PTaskRegisterDataRecord R = FindName(Head->RecName, false);
  if (!R || !R->RecTaskClass) return false;
  for (PTaskBindingRecord B = Head; B; B = B->RecNext) B->RecSlot = R->RecTaskClass;
  return true;
}

// ---- category register -----------------------------------------------------------------------------

TTaskCategoryRegister::TTaskCategoryRegister(TTaskCategoryRegister* Parent,
                                             const TTaskAllocaters& TaskAllocaters)
    : TAbstractHashIndex({&FinalizeCategory, this}),
      FTaskCategoryRecordAllocater(TaskAllocaters.RecTaskCategoryRecordAllocater.get()),
      FTaskCategoryTaskRecordAllocater(TaskAllocaters.RecTaskCategoryTaskRecordAllocater.get()),
      FParent(Parent) {}

// Clear runs FinalizeCategory for each record, returning member and category records to the shared
// pools.
TTaskCategoryRegister::~TTaskCategoryRegister() { Clear(); }

// Releases the members from the head on, then the category, then destroys the data record itself.
void TTaskCategoryRegister::FinalizeCategory(void* Context, void* Data, bool) {
  auto* Self = static_cast<TTaskCategoryRegister*>(Context);
  auto* R = static_cast<TTaskCategoryRegisterDataRecord*>(Data);
  if (PTaskCategoryRecord C = R->RecTaskCategory) {
    while (PTaskCategoryTaskRecord M = C->RecTaskHead) {
      C->RecTaskHead = M->RecNext;
      Self->FTaskCategoryTaskRecordAllocater->ReleaseRecord(M);
    }
    Self->FTaskCategoryRecordAllocater->ReleaseRecord(C);
  }
  R->~TTaskCategoryRegisterDataRecord();
}

void TTaskCategoryRegister::InitializeParams(TAbstractHashIndexParamsRecord& Params) {
  Params.RecDataRecordSize = sizeof(TTaskCategoryRegisterDataRecord);
}
bool TTaskCategoryRegister::Compare(const void* Parameter, const void* Data, uint32_t) {
  return SameText(*static_cast<const UnicodeString*>(Parameter),
                  static_cast<const TTaskCategoryRegisterDataRecord*>(Data)->RecName);
}
uint32_t TTaskCategoryRegister::DetermineHashValue(const void* Data) {
  return CaseInsensitiveStringHash(static_cast<const TTaskCategoryRegisterDataRecord*>(Data)->RecName);
}
uint32_t TTaskCategoryRegister::DetermineParameterHashValue(const void* Parameter) {
  return CaseInsensitiveStringHash(*static_cast<const UnicodeString*>(Parameter));
}
void TTaskCategoryRegister::InitializeData(void* Data, const void* Parameter, uint32_t) {
  ::new (Data) TTaskCategoryRegisterDataRecord{*static_cast<const UnicodeString*>(Parameter)};
}

PTaskCategoryRecord TTaskCategoryRegister::AddDeclaration(const UnicodeString& Name, const UnicodeString&) {
  void* Data = nullptr;
  // With Create, Find returns true only when the name already existed, whatever its case.
  if (Find(&Name, Data, true)) throw EXmlTaskManager(SCategoryAlreadyExists, {Name});
  auto* R = static_cast<TTaskCategoryRegisterDataRecord*>(Data);
  R->RecTaskCategory = FTaskCategoryRecordAllocater->NewRecord();
  return R->RecTaskCategory;
}

bool TTaskCategoryRegister::FindCategory(const UnicodeString& Name, PTaskCategoryRecord& Category) {
  // An empty register answers at once without hashing the name.
  if (Count() == 0) return false;
  void* Data = nullptr;
  if (!Find(&Name, Data, false)) return false;
  Category = static_cast<TTaskCategoryRegisterDataRecord*>(Data)->RecTaskCategory;
  return true;
}

// Searches this register and then each ancestor; the nearest declaration wins.
PTaskCategoryRecord TTaskCategoryRegister::GetCategory(const UnicodeString& Name) {
  for (TTaskCategoryRegister* R = this; R; R = R->FParent) {
    PTaskCategoryRecord C = nullptr;
    if (R->FindCategory(Name, C)) return C;
  }
  throw EXmlTaskManager(SCategoryNotFound, {Name});
}

void TTaskCategoryRegister::AddCategoryTask(PTaskCategoryRecord TaskCategory, PPTaskClassRecord TaskReference,
                                            TFailureBehaviour FailureBehaviour) {
  // Appends at the tail so that members keep their order of addition.
  PTaskCategoryTaskRecord M = FTaskCategoryTaskRecordAllocater->NewRecord(TaskReference, FailureBehaviour);
  if (TaskCategory->RecTaskTail) TaskCategory->RecTaskTail->RecNext = M;
  else TaskCategory->RecTaskHead = M;
  TaskCategory->RecTaskTail = M;
}

// Appends, in register order, the members of each same-named category found in the external
// registers. The copies share their task reference slots and failure behaviour, so they see
// bindings made later.
void TTaskCategoryRegister::ImportFromExternalRegisters(PTaskCategoryRecord TaskCategory,
                                                        const UnicodeString& Name) {
  for (TTaskCategoryRegister* E : FExternalTaskCategoryRegisters) {
    PTaskCategoryRecord C = nullptr;
    if (!E->FindCategory(Name, C)) continue;
    for (PTaskCategoryTaskRecord M = C->RecTaskHead; M; M = M->RecNext)
      AddCategoryTask(TaskCategory, M->RecTask, M->RecFailureBehaviour);
  }
}

}  // namespace Vesk
