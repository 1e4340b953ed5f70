// A member's row whose descriptions lack "Self": the receiver would be read from the first argument.
#include "CodeEval/uclsWrapperRows.h"

namespace Vesk {
class TKennel : public TObject {
  VESK_CLASS(TKennel, TObject)
};
int32_t Feed(TKennel* Self, int32_t Portions) { return Portions; }
constexpr TParameterInfo cFeedParams[] = {{u"Portions"_us, bxInt32, u"Integer"_us, pikInput}};
constinit const auto cFeedRow = MakeWrapperRow(u"TKennelFeedFunction"_us, cFeedParams, &Feed);
}  // namespace Vesk
