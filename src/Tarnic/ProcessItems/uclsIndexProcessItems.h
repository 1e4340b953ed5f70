// Index.MapValue and Index.FindValue: the script's key and value expressions and result variables go
// straight to a key-to-value mapping object, which converts keys and values in its own types. The
// options decide which mapping failures are errors and which give a False result.
#pragma once

#include "Tarnic/ProcessItems/uclsCoreProcessItems.h"
#include "Utils/uclsVarRecIndexes.h"

namespace Vesk {

class TIndexMapValueProcessItem : public TBaseConditionalProcessItem {
  VESK_CLASS(TIndexMapValueProcessItem, TBaseConditionalProcessItem)
  // DiscardOnExist implies NoErrorOnExist.
  TIndexMapValueProcessItem(TMappingOptions Flags, TComPtr<IValueProvider> IndexExpressionProvider,
                            TComPtr<IValueProvider> KeyVP, TComPtr<IValueProvider> ValueVP,
                            PPResultCache FoundResultCache, PPResultCache PrevValueResultCache);

 protected:
  void InternalExecute() override;

 private:
  TMappingOptions FFlags;
  TComPtr<IValueProvider> FIndexExpressionProvider, FKeyVP, FValueVP;
  PPResultCache FFoundResultCache, FPrevValueResultCache;  // null when not asked for
};

class TIndexFindValueProcessItem : public TBaseConditionalProcessItem {
  VESK_CLASS(TIndexFindValueProcessItem, TBaseConditionalProcessItem)
  TIndexFindValueProcessItem(TFindOptions Flags, TComPtr<IValueProvider> IndexExpressionProvider,
                             TComPtr<IValueProvider> KeyVP, PPResultCache FoundResultCache,
                             PPResultCache ValueResultCache)
      : FFlags(Flags),
        FIndexExpressionProvider(std::move(IndexExpressionProvider)),
        FKeyVP(std::move(KeyVP)),
        FFoundRecCacheRecord(FoundResultCache),
        FValueResultCache(ValueResultCache) {}

 protected:
  void InternalExecute() override;

 private:
  TFindOptions FFlags;
  TComPtr<IValueProvider> FIndexExpressionProvider, FKeyVP;
  PPResultCache FFoundRecCacheRecord, FValueResultCache;  // null when not asked for
};

}  // namespace Vesk
