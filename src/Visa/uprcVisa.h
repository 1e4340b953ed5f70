// The instrument library's entry points as the instrument classes call them: bound on the first call
// (Platform/Visa/Visa.h says from where), so that the program starts and runs scripts without a library.
#pragma once

#include "Platform/Visa/Visa.h"

namespace Vesk {

using Visa::ViSession;
using Visa::ViStatus;

// The bound entry points; raises the loader's error when the library cannot serve.
inline const Visa::TVisaEntryPoints& Vi() { return Visa::VisaLibrary(); }

}  // namespace Vesk
