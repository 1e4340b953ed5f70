/*
 * Keeps a process-wide copy of the environment as a map from UTF-16 name to value, guarded by one
 * mutex and filled from the C library's environ on the first call to any of the four table
 * functions. Reads, sets, removes and the block for a started process all go through that copy,
 * and none of them writes the C library's environment.
 */
#include "Utils/uclsEnvironment.h"

#include <map>
#include <mutex>

#include "Platform/Core/Exceptions.h"

extern char** environ;

namespace Vesk {

namespace {

struct TEnvironmentTable {
  std::mutex Lock;
  bool Loaded = false;
  // Keyed by code units, so lookups are case-sensitive and EnvironmentBlock's lines come out in
  // UTF-16 code-unit order.
  std::map<std::u16string, std::u16string> Values;

  // Called with the lock held.
  void Load() {
    if (Loaded) return;
    // Set before the loop so later calls return at once; entries are read only this once, so later
    // changes to environ are never seen here.
    Loaded = true;
    for (char** E = environ; E && *E; ++E) {
      const std::string_view Line(*E);
      const std::size_t Eq = Line.find('=');
      // Skips entries without '=' and ones with an empty name such as "=x"; the first '=' splits,
      // so "A=b=c" gives name A and value "b=c".
      if (Eq == 0 || Eq == std::string_view::npos) continue;
      const UnicodeString Name = UTF8ToUnicode(Line.substr(0, Eq));
      const UnicodeString Value = UTF8ToUnicode(Line.substr(Eq + 1));
      // emplace keeps the first of duplicate names: after "A=1" and then "A=2", A stays "1".
      Values.emplace(std::u16string(Name.view()), std::u16string(Value.view()));
    }
  }
};

TEnvironmentTable& Table() {
  static TEnvironmentTable T;
  return T;
}

void CheckName(std::u16string_view Name) {
  if (!IsValidEnvironmentName(Name)) RaiseOSError(WinError::ERROR_INVALID_PARAMETER);
}

}  // namespace

bool IsValidEnvironmentName(std::u16string_view Name) noexcept {
  return !Name.empty() && Name.find(u'=') == std::u16string_view::npos &&
         Name.find(u'\0') == std::u16string_view::npos;
}

bool GetEnvironmentValue(std::u16string_view Name, UnicodeString& Value) {
  TEnvironmentTable& T = Table();
  std::lock_guard<std::mutex> Guard(T.Lock);
  T.Load();
  const auto It = T.Values.find(std::u16string(Name));
  if (It == T.Values.end()) return false;
  Value = UnicodeString(It->second);
  return true;
}

void SetEnvironmentValue(std::u16string_view Name, std::u16string_view Value) {
  CheckName(Name);
  if (Value.find(u'\0') != std::u16string_view::npos) RaiseOSError(WinError::ERROR_INVALID_PARAMETER);
  TEnvironmentTable& T = Table();
  std::lock_guard<std::mutex> Guard(T.Lock);
  T.Load();
  T.Values.insert_or_assign(std::u16string(Name), std::u16string(Value));
}

void RemoveEnvironmentValue(std::u16string_view Name) {
  CheckName(Name);
  TEnvironmentTable& T = Table();
  std::lock_guard<std::mutex> Guard(T.Lock);
  T.Load();
  T.Values.erase(std::u16string(Name));
}

std::vector<std::string> EnvironmentBlock() {
  TEnvironmentTable& T = Table();
  std::lock_guard<std::mutex> Guard(T.Lock);
  T.Load();
  std::vector<std::string> Block;
  Block.reserve(T.Values.size());
  for (const auto& [Name, Value] : T.Values)
    Block.push_back(UnicodeToUTF8(Name) + "=" + UnicodeToUTF8(Value));
  return Block;
}

}  // namespace Vesk
