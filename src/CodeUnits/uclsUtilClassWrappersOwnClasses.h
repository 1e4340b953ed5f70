// The system's own utility classes the class library binds (interpolaters, sample points, masks,
// counters, integer lists, volume information, character-tree and mapping registers), for the unit's
// table of owner types.
#pragma once

#include "Masks/uclsAnsiMaskManager.h"
#include "Masks/uclsMaskManager.h"
#include "Utils/uclsAnsiCharacterTreeRegister.h"
#include "Utils/uclsBitCounters.h"
#include "Utils/uclsCharacterTreeRegister.h"
#include "Utils/uclsIntegerLists.h"
#include "Utils/uclsInterpolaterClasses.h"
#include "Utils/uclsQuantityInterpolaterClasses.h"
#include "Utils/uclsSamplePoint32Classes.h"
#include "Utils/uclsSamplePointClasses.h"
#include "Utils/uclsSysUtils.h"
