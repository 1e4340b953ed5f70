// Shell links for scripts: the constant "CLSID_ShellLink", with which CreateComObject makes a link,
// and nine setters of the link ("IShellLink"), each answering the link's HRESULT without raising. The
// link is saved and loaded through IPersistFile as a freedesktop desktop entry.
#pragma once

#include <cstdint>

#include "CodeUnits/uclsCodeUnitNames.h"
#include "Platform/Core/ComObj.h"

namespace Vesk {

class TIdentifierRegister;
class TStructuredTypeIdentifierRegistration;

inline constexpr TGUID CLSID_ShellLink = TGUID::FromLiteral("{00021401-0000-0000-C000-000000000046}");

// The shell's wide-character link interface, in its method order (the item-id list members left out:
// there is no shell namespace here). Every member answers an HRESULT and raises nothing.
class IShellLinkW : public virtual IInterface {
  VESK_INTERFACE(IShellLinkW, "{000214F9-0000-0000-C000-000000000046}")
  virtual HRESULT GetPath(UnicodeString& File) noexcept = 0;
  virtual HRESULT GetDescription(UnicodeString& Name) noexcept = 0;
  virtual HRESULT SetDescription(const char16_t* Name) noexcept = 0;
  virtual HRESULT GetWorkingDirectory(UnicodeString& Dir) noexcept = 0;
  virtual HRESULT SetWorkingDirectory(const char16_t* Dir) noexcept = 0;
  virtual HRESULT GetArguments(UnicodeString& Args) noexcept = 0;
  virtual HRESULT SetArguments(const char16_t* Args) noexcept = 0;
  virtual HRESULT GetHotkey(uint16_t& Hotkey) noexcept = 0;
  virtual HRESULT SetHotkey(uint16_t Hotkey) noexcept = 0;
  virtual HRESULT GetShowCmd(int32_t& ShowCmd) noexcept = 0;
  virtual HRESULT SetShowCmd(int32_t ShowCmd) noexcept = 0;
  virtual HRESULT GetIconLocation(UnicodeString& IconPath, int32_t& Icon) noexcept = 0;
  virtual HRESULT SetIconLocation(const char16_t* IconPath, int32_t Icon) noexcept = 0;
  virtual HRESULT SetRelativePath(const char16_t* PathRel, uint32_t Reserved) noexcept = 0;
  // S_OK when the target exists, 0x80070002 (file not found) otherwise; nothing is searched.
  virtual HRESULT Resolve(uint64_t Wnd, uint32_t Flags) noexcept = 0;
  virtual HRESULT SetPath(const char16_t* File) noexcept = 0;
};

// Registers the link class under CLSID_ShellLink (idempotent).
void RegisterShellLinkClass();

// Points Info at the nine member names, in registration order.
void InitShellObjRegNames(TRegInfo& Info);
void RegisterShellObjWrappers(TIdentifierRegister& IdentifierRegister, TStructuredTypeIdentifierRegistration& STR,
                              const TRegInfo& Info);
void RegisterShellObjConstants(TIdentifierRegister& IdentifierRegister);

}  // namespace Vesk
