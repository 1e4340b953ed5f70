// Includes a header of a higher layer: the layering check must refuse it.
#pragma once

#include "Utils/uclsLower.h"
