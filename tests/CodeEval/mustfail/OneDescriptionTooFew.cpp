// One description fewer than the row function's parameters: the adapter would read past its arguments.
#include "CodeEval/uclsWrapperRows.h"

namespace Vesk {
class TKennel : public TObject {
  VESK_CLASS(TKennel, TObject)
};
int32_t Feed(TKennel* Self, int32_t Portions, int32_t Times) { return Portions * Times; }
constexpr TParameterInfo cFeedParams[] = {{u"Self"_us, bxObject, u"TKennel"_us, pikSelf},
                                          {u"Portions"_us, bxInt32, u"Integer"_us, pikInput}};
constinit const auto cFeedRow = MakeWrapperRow(u"TKennelFeedFunction"_us, cFeedParams, &Feed);
}  // namespace Vesk
