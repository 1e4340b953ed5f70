// PLACEHOLDER until the utility function library lands in this folder: weak definitions, so that the
// library's own ones replace them. Delete this file when it arrives: in a static library a weak
// definition in an object that is linked anyway can keep the real object from being pulled in.
#include "CodeUnits/uclsUtilFunctionWrappers.h"

namespace Vesk {

__attribute__((weak)) void InitUtilFunctionRegNames(TRegInfo& RegInfo) { RegInfo.RecNames = {}; }

__attribute__((weak)) void RegisterUtilFunctionWrappers(TIdentifierRegister&,
                                                        TStructuredTypeIdentifierRegistration&,
                                                        const TRegInfo& RegInfo) {
  TRegNameReader(RegInfo, u"uclsUtilFunctionWrappers").Done();
}

}  // namespace Vesk
