// Date text of VT_DATE values, in the process-wide format settings.
#include "Platform/Core/DateTime.h"
#include "Platform/Variants/VariantsImpl.h"

namespace Vesk::Detail {

UnicodeString VarDateToText(double dt) { return DateTimeToStr(dt); }

bool VarTextToDate(std::u16string_view s, double& dt) noexcept { return TryStrToDateTime(s, dt); }

}  // namespace Vesk::Detail
