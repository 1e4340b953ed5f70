// Images for scripts: TGraphic, TBitmap and TPngImage, created, loaded, edited and saved as objects.
#pragma once

#include "CodeUnits/uclsCodeUnitNames.h"

namespace Vesk {

class TIdentifierRegister;
class TStructuredTypeIdentifierRegistration;

// Points Info at the 40 member names: 13 of TGraphic, 9 of TBitmap, 18 of TPngImage.
void InitGraphicClassesRegNames(TRegInfo& Info);
void RegisterGraphicClassesWrappers(TIdentifierRegister& IdentifierRegister,
                                    TStructuredTypeIdentifierRegistration& STR, const TRegInfo& Info);

}  // namespace Vesk
