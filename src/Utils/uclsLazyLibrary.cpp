/*
 * Wrappers over dlopen, binding immediately and locally, and dlsym, called by lazy library tables.
 */
#include "Utils/uclsLazyLibrary.h"

#include <dlfcn.h>

namespace Vesk::Detail {

void* OpenLazyLibrary(const char* SoName) noexcept { return ::dlopen(SoName, RTLD_NOW | RTLD_LOCAL); }

void* LazyLibrarySymbol(void* Handle, const char* Name) noexcept { return ::dlsym(Handle, Name); }

}  // namespace Vesk::Detail
