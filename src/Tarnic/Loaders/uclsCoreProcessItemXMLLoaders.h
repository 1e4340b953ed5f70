// The loaders of the core statements: loops, blocks, exception handling, Choose and flow control. One
// loader object serves every occurrence of its elements; loaders that carry the item of an open outer
// element to its children save that field in a backup scope, so nested elements each see their own.
#pragma once

#include "Tarnic/Loaders/uclsProcessItemXMLLoader.h"
#include "Tarnic/ProcessItems/uclsCoreProcessItems.h"

namespace Vesk {

class TForLoopProcessItemXMLLoader : public TAbstractProcessItemXMLLoader {
  VESK_CLASS(TForLoopProcessItemXMLLoader, TAbstractProcessItemXMLLoader)
  struct TForLoopAttributes {
    PXmlAttribute Indexer = nullptr, From = nullptr, ToAttrib = nullptr, Reverse = nullptr;
  };
  void InitializeStates(TXMLStateHandler& XMLStateHandler, TSubStateRecord& ProcessingSubState) override;

 private:
  void Start(TElementContext& Context);
  void End(TElementContext& Context);
  TForLoopAttributes FForLoopAttributes;
};

// WhileLoop and RepeatUntilLoop differ only in the item they build.
template <class TLoopItem>
class TConditionalLoopProcessItemXMLLoader : public TAbstractProcessItemXMLLoader {
  VESK_CLASS(TConditionalLoopProcessItemXMLLoader, TAbstractProcessItemXMLLoader)
  explicit TConditionalLoopProcessItemXMLLoader(const char16_t* ElementName) noexcept
      : FElementName(ElementName) {}
  void InitializeStates(TXMLStateHandler& XMLStateHandler, TSubStateRecord& ProcessingSubState) override;

 private:
  void Start(TElementContext& Context);
  void End(TElementContext& Context);
  const char16_t* FElementName;
  PXmlAttribute FExpression = nullptr;
};

class TWhileLoopProcessItemXMLLoader : public TConditionalLoopProcessItemXMLLoader<TWhileLoopProcessItem> {
  VESK_CLASS(TWhileLoopProcessItemXMLLoader, TConditionalLoopProcessItemXMLLoader<TWhileLoopProcessItem>)
  TWhileLoopProcessItemXMLLoader() noexcept : TConditionalLoopProcessItemXMLLoader(u"WhileLoop") {}
};

class TRepeatProcessItemXMLLoader : public TConditionalLoopProcessItemXMLLoader<TRepeatUntilLoopProcessItem> {
  VESK_CLASS(TRepeatProcessItemXMLLoader, TConditionalLoopProcessItemXMLLoader<TRepeatUntilLoopProcessItem>)
  TRepeatProcessItemXMLLoader() noexcept : TConditionalLoopProcessItemXMLLoader(u"RepeatUntilLoop") {}
};

// ConditionalBlock (condition attribute Expression) and Block (Condition).
class TConditionalBlockProcessItemXMLLoader : public TAbstractProcessItemXMLLoader {
  VESK_CLASS(TConditionalBlockProcessItemXMLLoader, TAbstractProcessItemXMLLoader)
  struct TConditionalBlockAttributes {
    PXmlAttribute Expression = nullptr;
  };
  struct TBlockAttributes {
    PXmlAttribute Condition = nullptr;
  };
  void InitializeStates(TXMLStateHandler& XMLStateHandler, TSubStateRecord& ProcessingSubState) override;

 private:
  void Start(TElementContext& Context);
  void End(TElementContext& Context);
  TConditionalBlockAttributes FConditionalBlockAttributes;
  TBlockAttributes FBlockAttributes;
};

}  // namespace Vesk
