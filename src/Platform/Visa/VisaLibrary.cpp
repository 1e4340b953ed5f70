// Binding the entry points on first use. A binding, once made, is kept for the life of the process
// (ResetVisaLibraryBinding only stops handing it out), so a pointer taken from it never dangles.
#include <atomic>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "Platform/Core/Exceptions.h"
#include "Platform/Core/SysUtils.h"
#include "Platform/Visa/Visa.h"
#include "Platform/Visa/VisaConsts.h"

#include <dlfcn.h>

namespace Vesk::Visa {

namespace {

// What the process's loader answers: the module or the entry point was not found.
constexpr uint32_t cErrorModNotFound = 126;
constexpr uint32_t cErrorProcNotFound = 127;
constexpr const char* cVendorLibrary = "libvisa.so";
constexpr const char* cLibrarySetting = "MORVANE_VISA_LIBRARY";

struct TBinding {
  TVisaEntryPoints Points{};
  uint32_t ErrorCode = 0;  // 0: bound
  UnicodeString Message;
};

std::mutex GBindingLock;
std::atomic<const TBinding*> GCurrent{nullptr};
std::vector<std::unique_ptr<TBinding>> GBindings;  // every binding ever made, under GBindingLock

UnicodeString Text(const char* S) { return UTF8Decode(AnsiString(S ? S : "")); }

template <class F>
bool BindEntry(void* Module, const char* Name, F& Slot, TBinding& B, const char* Path) {
  Slot = reinterpret_cast<F>(dlsym(Module, Name));
  if (Slot) return true;
  B.ErrorCode = cErrorProcNotFound;
  B.Message = Format(SVisaEntryPointMissing, {Text(Path), Text(Name)});
  return false;
}

std::unique_ptr<TBinding> Bind() {
  auto B = std::make_unique<TBinding>();
  const char* Configured = std::getenv(cLibrarySetting);
  const bool IsConfigured = Configured && *Configured;
  const char* Path = IsConfigured ? Configured : cVendorLibrary;
  void* Module = dlopen(Path, RTLD_NOW | RTLD_LOCAL);
  if (!Module) {
    if (!IsConfigured) {
      B->Points = OwnVisaBackend();
      return B;
    }
    B->ErrorCode = cErrorModNotFound;
    B->Message = Format(SVisaLibraryNotLoaded, {Text(Path), Text(dlerror())});
    return B;
  }
  TVisaEntryPoints& P = B->Points;
  const bool Bound = BindEntry(Module, "viOpenDefaultRM", P.viOpenDefaultRM, *B, Path) &&
                     BindEntry(Module, "viOpen", P.viOpen, *B, Path) &&
                     BindEntry(Module, "viClose", P.viClose, *B, Path) &&
                     BindEntry(Module, "viRead", P.viRead, *B, Path) &&
                     BindEntry(Module, "viWrite", P.viWrite, *B, Path) &&
                     BindEntry(Module, "viSetAttribute", P.viSetAttribute, *B, Path) &&
                     BindEntry(Module, "viGetAttribute", P.viGetAttribute, *B, Path) &&
                     BindEntry(Module, "viLock", P.viLock, *B, Path) &&
                     BindEntry(Module, "viUnlock", P.viUnlock, *B, Path) &&
                     BindEntry(Module, "viInstallHandler", P.viInstallHandler, *B, Path) &&
                     BindEntry(Module, "viUninstallHandler", P.viUninstallHandler, *B, Path) &&
                     BindEntry(Module, "viReadSTB", P.viReadSTB, *B, Path) &&
                     BindEntry(Module, "viEnableEvent", P.viEnableEvent, *B, Path) &&
                     BindEntry(Module, "viDisableEvent", P.viDisableEvent, *B, Path);
  // A library that failed is let go; one that serves stays loaded, as its callbacks may run at any time.
  if (!Bound) dlclose(Module);
  return B;
}

}  // namespace

const TVisaEntryPoints& VisaLibrary() {
  const TBinding* B = GCurrent.load(std::memory_order_acquire);
  if (!B) {
    std::lock_guard Guard(GBindingLock);
    B = GCurrent.load(std::memory_order_relaxed);
    if (!B) {
      GBindings.push_back(Bind());
      B = GBindings.back().get();
      GCurrent.store(B, std::memory_order_release);
    }
  }
  if (B->ErrorCode != 0) throw EOSError(B->ErrorCode, B->Message);
  return B->Points;
}

void ResetVisaLibraryBinding() noexcept { GCurrent.store(nullptr, std::memory_order_release); }

}  // namespace Vesk::Visa
