// The loader of Index.MapValue and Index.FindValue. The option names of their Flags attributes are
// matched without regard to the case of ASCII letters.
#pragma once

#include <memory>

#include "Tarnic/Loaders/uclsProcessItemXMLLoader.h"
#include "Tarnic/ProcessItems/uclsIndexProcessItems.h"
#include "Xml/uclsBaseEnumItemRegister.h"

namespace Vesk {

class TMappingOptionsItemRegister : public TEnumItemRegister<TMappingOption> {
 public:
  TMappingOptionsItemRegister() : TEnumItemRegister<TMappingOption>(UnicodeString(), false) {}
};

class TFindOptionsItemRegister : public TEnumItemRegister<TFindOption> {
 public:
  TFindOptionsItemRegister() : TEnumItemRegister<TFindOption>(UnicodeString(), false) {}
};

class TIndexProcessItemXMLLoader : public TAbstractProcessItemXMLLoader {
  VESK_CLASS(TIndexProcessItemXMLLoader, TAbstractProcessItemXMLLoader)
  TIndexProcessItemXMLLoader() = default;
  ~TIndexProcessItemXMLLoader() override;
  void InitializeStates(TXMLStateHandler& XMLStateHandler, TSubStateRecord& ProcessingSubState) override;

 private:
  void StartMapValue(TElementContext& Context);
  void StartFindValue(TElementContext& Context);

  struct {
    PXmlAttribute Condition = nullptr, Flags = nullptr, Found = nullptr, PreviousValue = nullptr,
                  Key = nullptr, Value = nullptr, Index = nullptr;
  } FIndexMapValueAttributes;
  struct {
    PXmlAttribute Condition = nullptr, Flags = nullptr, Index = nullptr, Key = nullptr, Found = nullptr,
                  Value = nullptr;
  } FIndexFindValueAttributes;
  // Made at the first element that needs them.
  std::unique_ptr<TMappingOptionsItemRegister> FMappingOptionsIndexer;
  std::unique_ptr<TFindOptionsItemRegister> FFindOptionsIndexer;
};

}  // namespace Vesk

VESK_DECLARE_TYPEINFO(Vesk::TMappingOption)
VESK_DECLARE_TYPEINFO(Vesk::TFindOption)
