// TryFinally, TryExcept, Raise and Breakpoint.
//
// Script exceptions are the system's exception objects. A handler part runs after the catch has
// ended, holding the exception through its exception_ptr, so that exceptions raised inside a handler
// need no nesting of C++ handlers; a re-raise rethrows that same object, which keeps the script stack
// that it captured when it was first made.
#include <signal.h>

#include <cxxabi.h>
#include <cstdlib>
#include <fstream>
#include <new>
#include <string>

#include "IdentReg/uclsDataClass.h"
#include "Platform/Core/SysUtils.h"
#include "Tarnic/ProcessItems/uclsCoreProcessItems.h"
#include "Tarnic/uclsExceptions.h"
#include "Tarnic/uclsScriptOwnership.h"
#include "Tarnic/ucstTarnicMessages.h"

namespace Vesk {

using namespace TarnicMessages;

namespace {

// The exceptions that handler parts of this thread are handling now, innermost first, so that a Raise
// of the object bound to a handler's variable raises that exception again instead of a copy.
struct THandledException {
  const TObject* Object;
  const std::exception_ptr* Raised;
  THandledException* Next;
};
thread_local THandledException* GHandledExceptions = nullptr;

// The object that handlers see: the exception itself, or the object a Raise statement carried in one;
// null for an exception without one (not one of the system's, or a Raise of nil).
TObject* HandledObject(const std::exception_ptr& Raised) noexcept {
  try {
    std::rethrow_exception(Raised);
  } catch (EScriptRaiseWithoutObject&) {
    return nullptr;
  } catch (EScriptRaisedObject& E) {
    return E.RaisedObject();
  } catch (Exception& E) {
    return &E;
  } catch (...) {
    return nullptr;
  }
}

// A handled raise of an object the script made ends its life, as it ends a handled exception's.
void FreeHandledObject(const TObject* Handled, const std::exception_ptr& Raised) {
  if (!Handled) return;
  try {
    std::rethrow_exception(Raised);
  } catch (EScriptRaisedObject& E) {
    if (ScriptMayFree(E.RaisedObject())) FreeScriptObject(E.RaisedObject());
  } catch (...) {}
}

// The class name a script knows the object by.
UnicodeString ScriptClassName(TObject* O) {
  if (TDataObject* D = CheckedObjectCast<TDataObject>(O)) return D->DataClassType()->DataClassName();
  return O->ClassName();
}

std::exception_ptr SystemException(const std::exception& E) noexcept {
  try {
    RaiseAsSystemException(E);
  } catch (...) {
    return std::current_exception();
  }
}

}  // namespace

void TTryFinallyProcessItem::InternalExecute() {
  try {
    FTryProcessItems->ExecuteItems();
  } catch (...) {
    FFinallyProcessItems->ExecuteItems();
    throw;
  }
  FFinallyProcessItems->ExecuteItems();
}

TTryFinallyProcessItem::TTryFinallyProcessItem(IProcessFlowControl* AProcessFlowControl)
    : FFinallyProcessItems(New<TOwnedProcessItemList>(AProcessFlowControl)),
      FTryProcessItems(New<TOwnedProcessItemList>(AProcessFlowControl)) {}

TTryExceptProcessItem::TTryExceptProcessItem(IProcessFlowControl* ProcessFlowControl)
    : TAbstractFlowControlProcessItem(ProcessFlowControl),
      FExceptFlowControl(this),
      FTryProcessItems(New<TOwnedProcessItemList>(static_cast<IProcessFlowControl*>(this))) {}

TTryExceptProcessItem::~TTryExceptProcessItem() {
  while (POnBlockLinkRecord Link = FOnBlockLinkHead) {
    FOnBlockLinkHead = Link->RecNext;
    delete Link;
  }
}

IProcessItemList* TTryExceptProcessItem::CreateOnBlock(PPResultCache ExceptionObjVC, TClass ClassType) {
  auto* Link = new TOnBlockLinkRecord{ClassType, nullptr, New<TOwnedProcessItemList>(&FExceptFlowControl),
                                      ExceptionObjVC, nullptr};
  if (FOnBlockLinkTail) FOnBlockLinkTail->RecNext = Link;
  else FOnBlockLinkHead = Link;
  FOnBlockLinkTail = Link;
  return Link->RecProcessItems.Get();
}

IProcessItemList* TTryExceptProcessItem::CreateOnBlock(PPResultCache ExceptionObjVC,
                                                       TBaseDataClass* DataClassType) {
  IProcessItemList* List = CreateOnBlock(ExceptionObjVC, TObject::StaticClass());
  FOnBlockLinkTail->RecDataClass = DataClassType;
  return List;
}

IProcessItemList* TTryExceptProcessItem::OtherwiseProcessItems() {
  if (!FOtherwiseProcessItems) FOtherwiseProcessItems = New<TOwnedProcessItemList>(&FExceptFlowControl);
  return FOtherwiseProcessItems.Get();
}

void TTryExceptProcessItem::TExceptFlowControl::CheckFlowControl(TFlowControl Command, bool& Allowed) {
  if (Command == fcReRaiseException) Allowed = true;
  else FOwner->CheckFlowControl(Command, Allowed);
}

void TTryExceptProcessItem::InternalExecute() {
  std::exception_ptr Raised;
  try {
    FTryProcessItems->ExecuteItems();
    return;
  } catch (abi::__forced_unwind&) {
    throw;  // thread cancellation is no script exception
  } catch (const Exception&) {
    Raised = std::current_exception();
  } catch (const std::exception& E) {
    // A library's own exception that no statement turned into the system's (no position trace is
    // installed, or one that no statement's frame converts: a programming fault of the standard
    // library's, another library's): a handler sees the system's exception, with the position of
    // this statement.
    Raised = SystemException(E);
  } catch (...) {
    Raised = std::current_exception();
  }
  Handle(Raised);
}

void TTryExceptProcessItem::Handle(const std::exception_ptr& Raised) {
  TObject* E = HandledObject(Raised);
  TExecuteKind Kind = ekNormal;
  POnBlockLinkRecord On = nullptr;
  if (E)
    for (On = FOnBlockLinkHead;
         On && !(On->RecDataClass ? On->RecDataClass->ClassOf(E) : E->InheritsFrom(On->RecClass));
         On = On->RecNext) {}
  if (On) {
    // A thrown object was made outside the creation path; scripts that check the object's class see
    // it as what it is while the handler runs.
    if (E->IsPlainObject()) Detail::RecordLiveClass(E, E->ClassType());
    THandledException Handled{E, &Raised, GHandledExceptions};
    GHandledExceptions = &Handled;
    TResultCache& C = **On->RecExceptionObjVC;
    ClearResultCache(C);
    C.RecValue.VObject = E;
    C.RecValue.VType = bxObject;
    C.RecValueStatus = sOk;
    struct TUnbind {
      THandledException& FHandled;
      PPResultCache FVariable;
      ~TUnbind() {
        GHandledExceptions = FHandled.Next;
        // The variable never owned the object: the exception frees it when it is done.
        ClearResultCache(**FVariable);
      }
    } Unbind{Handled, On->RecExceptionObjVC};
    Kind = On->RecProcessItems->ExecuteItems();
  } else if (FOtherwiseProcessItems) {
    THandledException Handled{E, &Raised, GHandledExceptions};
    GHandledExceptions = &Handled;
    struct TUnlink {
      THandledException& FHandled;
      ~TUnlink() { GHandledExceptions = FHandled.Next; }
    } Unlink{Handled};
    Kind = FOtherwiseProcessItems->ExecuteItems();
  } else {
    std::rethrow_exception(Raised);
  }
  if (Kind == exReRaiseException) std::rethrow_exception(Raised);
  FreeHandledObject(E, Raised);
}

void TRaiseProcessItem::InternalExecute() {
  TObject* O = nullptr;
  AcquireValue(this, SExceptionObject, *FValueProvider, O);
  if (!O) throw EScriptRaiseWithoutObject(SRaiseWithoutObject);
  for (THandledException* H = GHandledExceptions; H; H = H->Next)
    if (H->Object == O) std::rethrow_exception(*H->Raised);
  CheckLiveObject(this, O);
  Exception* E = CheckedObjectCast<Exception>(O);
  if (!E) throw EScriptRaisedObject(Format(SRaisedObject, {ScriptClassName(O)}), O);
  // The script made the object and hands it over: the raised copy replaces it.
  std::unique_ptr<Exception> Owned(E);
  Owned->RaiseCopy();
}

bool DebuggerAttached() noexcept {
  std::ifstream Status("/proc/self/status");
  std::string Line;
  while (std::getline(Status, Line))
    if (Line.rfind("TracerPid:", 0) == 0) return std::strtol(Line.c_str() + 10, nullptr, 10) != 0;
  return false;
}

void TBreakpointProcessItem::InternalExecute() {
  if (DebuggerAttached()) ::raise(SIGTRAP);
  else throw EScriptBreakpoint(SBreakpoint);
}

}  // namespace Vesk
