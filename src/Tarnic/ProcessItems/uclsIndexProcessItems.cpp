/*
 * Runs the Index.MapValue and Index.FindValue statements. Each run resolves the mapping from the
 * Index expression and passes it the key and value providers and the optional result variables.
 * When a Found variable was bound, it then stores whether the key was found.
 */
#include "Tarnic/ProcessItems/uclsIndexProcessItems.h"

#include "Tarnic/ucstTarnicMessages.h"

namespace Vesk {

using namespace TarnicMessages;

namespace {

// The mapping the Index expression names. Nil names none and is refused like any other non-mapping.
TAbstractBoxedValueMappingHashIndex& MappingOf(const TObject* Item, IValueProvider& IndexVP) {
  return AcquireObjectOf<TAbstractBoxedValueMappingHashIndex>(Item, SIndex, IndexVP);
}

// An unbound Found variable is skipped. A bound one loses any earlier value and receives a Boolean
// with status sOk.
void StoreFound(PPResultCache RC, bool Found) noexcept {
  if (!RC) return;
  TResultCache& C = **RC;
  ClearResultCache(C);
  C.RecValue.VBoolean = Found;
  C.RecValue.VType = bxBoolean;
  C.RecValueStatus = sOk;
}

}  // namespace

TIndexMapValueProcessItem::TIndexMapValueProcessItem(
    TMappingOptions Flags, TComPtr<IValueProvider> IndexExpressionProvider, TComPtr<IValueProvider> KeyVP,
    TComPtr<IValueProvider> ValueVP, PPResultCache FoundResultCache, PPResultCache PrevValueResultCache)
    : FFlags(Flags),
      FIndexExpressionProvider(std::move(IndexExpressionProvider)),
      FKeyVP(std::move(KeyVP)),
      FValueVP(std::move(ValueVP)),
      FFoundResultCache(FoundResultCache),
      FPrevValueResultCache(PrevValueResultCache) {
  if (FFlags.Contains(TMappingOption::DiscardOnExist)) FFlags.Include(TMappingOption::NoErrorOnExist);
}

void TIndexMapValueProcessItem::InternalExecute() {
  TAbstractBoxedValueMappingHashIndex& Mapping = MappingOf(this, *FIndexExpressionProvider);
  // The previous-value variable is emptied before mapping, so it carries no value from an earlier
  // run unless MapValue writes one.
  if (FPrevValueResultCache) ClearResultCache(**FPrevValueResultCache);
  const bool Found = Mapping.MapValue(FKeyVP.Get(), FValueVP.Get(), FPrevValueResultCache, FFlags);
  StoreFound(FFoundResultCache, Found);
}

void TIndexFindValueProcessItem::InternalExecute() {
  TAbstractBoxedValueMappingHashIndex& Mapping = MappingOf(this, *FIndexExpressionProvider);
  const bool Found = Mapping.FindValue(FKeyVP.Get(), FValueResultCache, FFlags);
  StoreFound(FFoundRecCacheRecord, Found);
}

}  // namespace Vesk
