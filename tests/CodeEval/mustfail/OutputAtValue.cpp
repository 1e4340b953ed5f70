// An "out" description at a parameter passed by value: the adapter would read a variable that is none.
#include "CodeEval/uclsWrapperRows.h"

namespace Vesk {
class TKennel : public TObject {
  VESK_CLASS(TKennel, TObject)
};
int32_t Feed(TKennel* Self, int32_t Portions) { return Portions; }
constexpr TParameterInfo cFeedParams[] = {{u"Self"_us, bxObject, u"TKennel"_us, pikSelf},
                                          {u"Portions"_us, bxInt32, u"Integer"_us, pikOutput}};
constinit const auto cFeedRow = MakeWrapperRow(u"TKennelFeedFunction"_us, cFeedParams, &Feed);
}  // namespace Vesk
