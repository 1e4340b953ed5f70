// Object.Use and Objects.Use: blocks that own objects for their duration. Each object is evaluated,
// checked against a minimal class, bound to a script variable, and after the block (however it ends)
// freed, with the variable left without value. Objects the script does not own are refused.
#pragma once

#include <vector>

#include "IdentReg/uclsDataClass.h"
#include "Tarnic/ProcessItems/uclsCoreProcessItems.h"

namespace Vesk {

class TObjectUseProcessItem : public TConditionalBlockProcessItem {
  VESK_CLASS(TObjectUseProcessItem, TConditionalBlockProcessItem)
  TObjectUseProcessItem(IProcessFlowControl* ProcessFlowControl, TComPtr<IValueProvider> ObjectVP,
                        PPResultCache ObjectRC, TClass MinimalClass);

 protected:
  void InternalExecute() override;

 private:
  TComPtr<IValueProvider> FObjectVP;
  PPResultCache FObjectRC;
  TClass FMinimalClass;
};

class TDataObjectUseProcessItem : public TConditionalBlockProcessItem {
  VESK_CLASS(TDataObjectUseProcessItem, TConditionalBlockProcessItem)
  TDataObjectUseProcessItem(IProcessFlowControl* ProcessFlowControl, TComPtr<IValueProvider> ObjectVP,
                            PPResultCache ObjectRC, TDataClass* MinimalClass);

 protected:
  void InternalExecute() override;

 private:
  TComPtr<IValueProvider> FObjectVP;
  PPResultCache FObjectRC;
  TDataClass* FMinimalClass;
};

enum TObjectsUseKind : uint8_t { okObject, okDataObject };

struct TObjectsUseRegistrationRecord {
  TComPtr<IValueProvider> RecObjectVP;
  PPResultCache RecObjectRC = nullptr;
  TObjectsUseKind RecKind = okObject;
  union {
    TClass RecMinimalClass;
    TDataClass* RecMinimalDataClass;
  };
};
using TObjectsUseRegistrationArray = std::vector<TObjectsUseRegistrationRecord>;

class TObjectsUseProcessItem : public TConditionalBlockProcessItem {
  VESK_CLASS(TObjectsUseProcessItem, TConditionalBlockProcessItem)
  explicit TObjectsUseProcessItem(IProcessFlowControl* ProcessFlowControl)
      : TConditionalBlockProcessItem(ProcessFlowControl) {}
  void AddObject(TComPtr<IValueProvider> ObjectVP, PPResultCache ObjectRC, TClass MinimalClass);
  void AddDataObject(TComPtr<IValueProvider> ObjectVP, PPResultCache ObjectRC, TDataClass* MinimalClass);

 protected:
  void InternalExecute() override;

 private:
  void UseFrom(std::size_t Index);
  TObjectsUseRegistrationArray FObjectsUseRegistrationArray;
};

}  // namespace Vesk
