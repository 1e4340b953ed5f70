// The runtime's COM error exception (a failed HRESULT raised as an exception) and the registry of the
// system's own COM-like classes. There is no COM here: a class is created only when the system
// registered it, in-process; remote activation does not exist.
#pragma once

#include <string_view>

#include "Platform/Core/Exceptions.h"
#include "Platform/Core/Interfaces.h"
#include "Platform/Core/Strings.h"

namespace Vesk {

class EOleError : public Exception {
  VESK_CLASS(EOleError, Exception)
  using Exception::Exception;
  EOleError() = default;
  [[noreturn]] void RaiseCopy() const override { throw *this; }
};

// A failed COM call; ErrorCode is its HRESULT.
class EOleSysError : public EOleError {
  VESK_CLASS(EOleSysError, EOleError)
  EOleSysError() = default;
  EOleSysError(const UnicodeString& msg, HRESULT errorCode) : EOleError(msg), ErrorCode(errorCode) {}
  [[noreturn]] void RaiseCopy() const override { throw *this; }
  HRESULT ErrorCode = 0;
};

// A failed call of a COM server that described its error: Source names the component that raised it
// ("ADODB.Recordset", an ODBC driver), the message is the server's description.
class EOleException : public EOleSysError {
  VESK_CLASS(EOleException, EOleSysError)
  EOleException() = default;
  EOleException(const UnicodeString& msg, HRESULT errorCode, const UnicodeString& source,
                const UnicodeString& helpFile = {}, int32_t helpContext = 0)
      : EOleSysError(msg, errorCode), Source(source), HelpFile(helpFile), HelpContext(helpContext) {}
  [[noreturn]] void RaiseCopy() const override { throw *this; }
  UnicodeString Source;
  UnicodeString HelpFile;
  int32_t HelpContext = 0;
};

// The class identifier of a persistent COM object.
class IPersist : public virtual IInterface {
  VESK_INTERFACE(IPersist, "{0000010C-0000-0000-C000-000000000046}")
  virtual HRESULT GetClassID(TGUID& classID) noexcept = 0;
};

// A COM object kept in a file. Remember is a Windows BOOL (True is passed as -1).
class IPersistFile : public IPersist {
  VESK_INTERFACE(IPersistFile, "{0000010B-0000-0000-C000-000000000046}")
  // S_OK when changed since the last save, S_FALSE when not.
  virtual HRESULT IsDirty() noexcept = 0;
  virtual HRESULT Load(const char16_t* fileName, int32_t mode) noexcept = 0;
  virtual HRESULT Save(const char16_t* fileName, int32_t remember) noexcept = 0;
  virtual HRESULT SaveCompleted(const char16_t* fileName) noexcept = 0;
  // The current file name; left empty when there is none.
  virtual HRESULT GetCurFile(UnicodeString& fileName) noexcept = 0;
};

// An object that does not offer the interface a caller casts it to.
VESK_EXCEPTION(EIntfCastError, Exception)

inline constexpr const char16_t* SIntfCastError = u"Interface not supported";
inline constexpr const char16_t* SClassNotRegistered = u"Class not registered";
inline constexpr const char16_t* SDCOMNotInstalled = u"DCOM not installed";

// The system's text of an HRESULT: that of its Windows error code for facility 7, else "Unspecified
// error" and its kin for the common codes, else the code in hexadecimal.
UnicodeString OleErrorMessage(HRESULT hr);
// Raises EOleSysError for a failed HRESULT; succeeds silently otherwise.
void OleCheck(HRESULT hr);

using TComClassFactory = TComPtr<IInterface> (*)();

// Registers (or replaces) the class ClassID under ProgID (may be empty). Safe from any thread.
void RegisterComClass(const TGUID& ClassID, const UnicodeString& ProgID, TComClassFactory Factory);
void UnregisterComClass(const TGUID& ClassID) noexcept;
// A GUID in braces, or the programmatic id of a registered class (case-insensitive): S_OK and its id;
// CO_E_CLASSSTRING for any other text.
HRESULT CLSIDFromString(std::u16string_view Text, TGUID& ClassID) noexcept;
// A new instance of a registered class; raises EOleSysError REGDB_E_CLASSNOTREG for an unknown id.
// Nothing is cached: every call asks the class for a new object.
TComPtr<IInterface> CreateComObject(const TGUID& ClassID);
// The same on the machine MachineName: an empty name or this computer's own (in any case) creates
// locally; any other machine raises EOleError "DCOM not installed", as nothing here activates remotely.
TComPtr<IInterface> CreateRemoteComObject(const UnicodeString& MachineName, const TGUID& ClassID);

}  // namespace Vesk
