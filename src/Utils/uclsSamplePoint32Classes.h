// Sample points with 32-bit values and counts and 64-bit sums; the same family as
// uclsSamplePointClasses.h, which holds the code and describes it.
#pragma once

#include "Utils/uclsSamplePointClasses.h"

namespace Vesk {

using TSamplePoint32RangeRecord = Detail::TSampleRangeRecord<int32_t, uint32_t>;
using TSamplePoint32RangeRecordPage = Detail::TSampleRangeRecordPage<TSamplePoint32RangeRecord>;
using TSamplePoint32Manager = Detail::TSamplePointManagerT<Detail::TSamplePoint32Traits>;
using TSamplePoint32 = Detail::TSamplePointT<Detail::TSamplePoint32Traits>;

}  // namespace Vesk
