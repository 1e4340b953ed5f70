#include "CodeUnits/uclsUtilFunctionWrappersRows.h"
namespace Vesk::UtilFunctionWrappers {
std::span<const TUtilRow> SystemRows() noexcept { return {}; }
}
