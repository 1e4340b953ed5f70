// Shared libraries that most runs never call (the X client library, systemd's D-Bus client) are opened
// on first use instead of by the dynamic loader at every start, where they and their dependencies cost
// a batch run more than its own work. A library is a table of function pointers whose types come from
// the library's own header, filled once from dlsym:
//
//   #define VESK_FOO_FUNCTIONS(X) X(foo_open) X(foo_close)
//   VESK_LAZY_LIBRARY(TFooLibrary, "libfoo.so.1", VESK_FOO_FUNCTIONS)
//   if (const TFooLibrary* Foo = TFooLibrary::Get()) Foo->foo_open(...);
//
// Get() answers null when the library or one of its functions cannot be found; callers report that as
// the service being unavailable. The table is made once per process, thread-safely, and the library is
// never closed.
#pragma once

namespace Vesk {

namespace Detail {
// dlopen with immediate binding; null when the library cannot be opened.
void* OpenLazyLibrary(const char* SoName) noexcept;
void* LazyLibrarySymbol(void* Handle, const char* Name) noexcept;

template <class Fn>
bool ResolveLazyFunction(void* Handle, const char* Name, Fn& Out) noexcept {
  void* P = LazyLibrarySymbol(Handle, Name);
  if (!P) return false;
  Out = reinterpret_cast<Fn>(P);
  return true;
}
}  // namespace Detail

#define VESK_LAZY_FUNCTION_MEMBER(F) decltype(&::F) F = nullptr;
#define VESK_LAZY_FUNCTION_RESOLVE(F) Ok = Ok && Detail::ResolveLazyFunction(Handle, #F, T.F);

#define VESK_LAZY_LIBRARY(Name, SoName, Functions)                        \
  struct Name {                                                           \
    Functions(VESK_LAZY_FUNCTION_MEMBER)                                  \
    static const Name* Get() noexcept {                                   \
      static const Name* const Table = []() -> const Name* {              \
        static Name T;                                                    \
        void* Handle = Detail::OpenLazyLibrary(SoName);                   \
        bool Ok = Handle != nullptr;                                      \
        Functions(VESK_LAZY_FUNCTION_RESOLVE)                             \
        return Ok ? &T : nullptr;                                         \
      }();                                                                \
      return Table;                                                       \
    }                                                                     \
  };

}  // namespace Vesk
