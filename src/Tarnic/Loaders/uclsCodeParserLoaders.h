// The loader of CodeElement.Examine and CodeElement.ExamineChildElements with their On and Else
// blocks. Examine elements nest: the one whose blocks are being read is saved around each.
#pragma once

#include <memory>

#include "Tarnic/Loaders/uclsProcessItemXMLLoader.h"
#include "Tarnic/ProcessItems/uclsCodeParserProcessItems.h"
#include "Xml/uclsBaseEnumItemRegister.h"

namespace Vesk {

// The element type names without "et", for the conversion error of a name that is none of them.
class TElementTypesItemRegister : public TBaseEnumItemRegister {
  VESK_CLASS(TElementTypesItemRegister, TBaseEnumItemRegister)
  TElementTypesItemRegister();
  void AddToSet(void* SetValue, int64_t OrdValue) override;
};

class TCodeParserProcessItemXMLLoader : public TAbstractProcessItemXMLLoader {
  VESK_CLASS(TCodeParserProcessItemXMLLoader, TAbstractProcessItemXMLLoader)
  TCodeParserProcessItemXMLLoader() = default;
  ~TCodeParserProcessItemXMLLoader() override;
  void InitializeStates(TXMLStateHandler& XMLStateHandler, TSubStateRecord& ProcessingSubState) override;

 private:
  struct TExamineKind {
    bool Children;
    PXmlAttribute Condition = nullptr, Element = nullptr, ChildElement = nullptr, ElementTypes = nullptr;
  };
  void StartExamine(TElementContext& Context);
  void EndExamine(TElementContext& Context);
  void StartOn(TElementContext& Context);
  void StartElse(TElementContext& Context);
  void EndBlock(TElementContext& Context);

  TExamineKind FKinds[2] = {{false}, {true}};
  TBaseExamineProcessItem* FBaseCodeElementExamine = nullptr;
  std::unique_ptr<TElementTypesItemRegister> FElementTypesIndexer;
};

}  // namespace Vesk
