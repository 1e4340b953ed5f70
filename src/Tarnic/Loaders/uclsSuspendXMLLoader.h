// The loader of Suspend and its resume handlers. One instance serves every Suspend of the grammar; the
// item whose element is being read is kept in a field that a backup scope saves, so that a Suspend
// nested in a handler of another leaves the outer one's handlers where they belong.
#pragma once

#include <memory>
#include <vector>

#include "Tarnic/Loaders/uclsProcessItemXMLLoader.h"
#include "Tarnic/ProcessItems/uclsSuspendProcessItems.h"

namespace Vesk {

class TSuspendXMLLoader : public TAbstractProcessItemXMLLoader {
  VESK_CLASS(TSuspendXMLLoader, TAbstractProcessItemXMLLoader)
  explicit TSuspendXMLLoader(TComPtr<IProcessingStateControl> ProcessingStateControl);
  ~TSuspendXMLLoader() override;

  void InitializeStates(TXMLStateHandler& XMLStateHandler, TSubStateRecord& ProcessingSubState) override;
  // Declares ElementName with its resume handlers between the two states; the handlers hold statements
  // of ProcessingSubState. Each declaration has attribute handles of its own.
  void DeclareSuspendElement(TXMLStateHandler& XMLStateHandler, const UnicodeString& ElementName,
                             PXMLState FromState, PXMLState ToState, TSubStateRecord& ProcessingSubState);

 protected:
  // Adds the built item to the block; a loader that owns its Suspend elsewhere takes it instead.
  virtual void AddSuspendItem(const TComPtr<IProcessItem>& ProcessItem,
                              PScriptStackInfoRecord ScriptStackInfo);

 private:
  // The attribute handles of one declaration, handed to the events as their data.
  struct TDeclaration {
    PXmlAttribute SuspendCondition = nullptr;
    PXmlAttribute ResumeRequestCondition = nullptr;
    PXmlAttribute BreakRequestCondition = nullptr, IssueExit = nullptr;
    PXmlAttribute TimedCondition = nullptr, Duration = nullptr, AbsoluteTime = nullptr;
    PXmlAttribute EventHandleCondition = nullptr, Handle = nullptr;
    PXmlAttribute DirectoryChangeCondition = nullptr, HandleObject = nullptr;
  };
  static const TDeclaration& Declaration(TElementContext& Context) {
    return *static_cast<const TDeclaration*>(Context.Data());
  }

  void StartSuspend(TElementContext& Context);
  void EndSuspend(TElementContext& Context);
  void StartResumeRequest(TElementContext& Context);
  void StartBreakRequest(TElementContext& Context);
  void StartTimed(TElementContext& Context);
  void StartEventHandle(TElementContext& Context);
  void StartDirectoryChange(TElementContext& Context);
  void EndResume(TElementContext& Context);
  TComPtr<IValueProvider> Condition(TElementContext& Context, PXmlAttribute Attribute);
  // Hands Item to the Suspend being read; the statements inside the element become its body.
  void AddResume(std::unique_ptr<TBaseResumeItem> Item);

  TComPtr<IProcessingStateControl> FProcessingStateControl;
  TSuspendProcessItem* FProcessItem = nullptr;  // not counted: the block holds the item
  std::vector<std::unique_ptr<TDeclaration>> FDeclarations;
};

}  // namespace Vesk
