// The VISA COM object model as this system declares it: sessions and messages, the resource manager,
// formatted I/O and the conflict table manager, in the method order of the published type library, and
// the system's own classes behind them over the instrument library (Visa.h). Every method answers an
// HRESULT and never raises; a failing library call answers its VISA status as the HRESULT (bit 31 set),
// a library that cannot be loaded VI_ERROR_LIBRARY_NFOUND.
//
// Types: a BSTR is a UnicodeString, a WordBool a VARIANT_BOOL (WordBool below; any non-zero value reads as true), a Smallint int16_t, a PSafeArray a tagSAFEARRAY*; out arguments are references. The
// C++ name of "_Set_IO" is Set_IO (a leading underscore and capital is reserved in C++).
//
// Our classes:
// - resource manager: Open makes a message session; FindRsrc matches the expression (the standard's
//   "?", "*", "[...]" patterns, case-insensitive) against the resources this process has open through
//   any manager, as the library has no search; ParseRsrc understands the names the backend opens;
// - message session: the attributes of the library session; Init opens, Close closes (the interface
//   stays usable for a new Init); AssertTrigger sends "*TRG\n" (the rule for message-based sockets);
//   Clear is not supported;
// - formatted I/O: a write buffer flushed by the writes that ask for it (always before a read) and a
//   read buffer filled from Read calls of the IO session; numbers, lists and IEEE 488.2 blocks ("#<n>
//   <length><bytes>" and "#0<bytes>\n") by the element types of VisaFormattedIO.h;
// - conflict table manager: an empty table that keeps no handlers.
#pragma once

#include <cstdint>

#include "Platform/Core/Interfaces.h"
#include "Platform/Core/Strings.h"
#include "Platform/Variants/SafeArrays.h"
#include "Platform/Variants/Variants.h"

namespace Vesk::Visa {

// A COM Boolean (a WordBool: -1 true, 0 false), a type of its own so that it is never taken for a
// Smallint.
enum WordBool : int16_t { WordFalse = 0, WordTrue = -1 };

class IVisaSession : public virtual IInterface {
  VESK_INTERFACE(IVisaSession, "{DB8CBF03-D6D3-11D4-AA51-00A024EE30BD}")
  virtual HRESULT Get_ComponentVersion(int32_t& pVal) noexcept = 0;
  virtual HRESULT Get_SpecVersion(int32_t& pVal) noexcept = 0;
  virtual HRESULT Get_HardwareInterfaceName(UnicodeString& pVal) noexcept = 0;
  virtual HRESULT Get_HardwareInterfaceNumber(int16_t& pVal) noexcept = 0;
  virtual HRESULT Get_HardwareInterfaceType(int16_t& pVal) noexcept = 0;
  virtual HRESULT Get_LockState(uint32_t& pVal) noexcept = 0;
  virtual HRESULT Get_OptionString(UnicodeString& pVal) noexcept = 0;
  virtual HRESULT Get_ProgID(UnicodeString& pVal) noexcept = 0;
  virtual HRESULT Get_ResourceName(UnicodeString& pVal) noexcept = 0;
  virtual HRESULT Get_SessionType(UnicodeString& pVal) noexcept = 0;
  virtual HRESULT Get_SoftwareManufacturerID(int16_t& pVal) noexcept = 0;
  virtual HRESULT Get_SoftwareManufacturerName(UnicodeString& pVal) noexcept = 0;
  virtual HRESULT Get_Timeout(int32_t& pVal) noexcept = 0;
  virtual HRESULT Set_Timeout(int32_t pVal) noexcept = 0;
  virtual HRESULT Get_LastStatus(HRESULT& pVal) noexcept = 0;
  virtual HRESULT GetAttribute(int32_t attribute, Variant& pAttrState) noexcept = 0;
  virtual HRESULT SetAttribute(int32_t attribute, const Variant& attrState) noexcept = 0;
  virtual HRESULT LockRsrc(uint32_t type_, int32_t lockTimeout, const UnicodeString& requestedKey,
                           UnicodeString& pAccessKey) noexcept = 0;
  virtual HRESULT UnlockRsrc() noexcept = 0;
  virtual HRESULT Init(const UnicodeString& ResourceName, uint32_t mode, int32_t initTimeout,
                       const UnicodeString& OptionString) noexcept = 0;
  virtual HRESULT Close() noexcept = 0;
};

class IBaseMessage : public IVisaSession {
  VESK_INTERFACE(IBaseMessage, "{DB8CBF04-D6D3-11D4-AA51-00A024EE30BD}")
  virtual HRESULT Get_IOProtocol(uint32_t& pVal) noexcept = 0;
  virtual HRESULT Set_IOProtocol(uint32_t pVal) noexcept = 0;
  virtual HRESULT Get_SendEndEnabled(WordBool& pVal) noexcept = 0;
  virtual HRESULT Set_SendEndEnabled(WordBool pVal) noexcept = 0;
  virtual HRESULT Get_TerminationCharacter(uint8_t& pVal) noexcept = 0;
  virtual HRESULT Set_TerminationCharacter(uint8_t pVal) noexcept = 0;
  virtual HRESULT Get_TerminationCharacterEnabled(WordBool& pVal) noexcept = 0;
  virtual HRESULT Set_TerminationCharacterEnabled(WordBool pVal) noexcept = 0;
  virtual HRESULT AssertTrigger(uint32_t protocol) noexcept = 0;
  virtual HRESULT Clear() noexcept = 0;
  virtual HRESULT ReadSTB(int16_t& pStatusByte) noexcept = 0;
};

class IMessage : public IBaseMessage {
  VESK_INTERFACE(IMessage, "{DB8CBF05-D6D3-11D4-AA51-00A024EE30BD}")
  // A new one-dimensional VT_UI1 array of the bytes read; the caller destroys it.
  virtual HRESULT Read(int32_t count, tagSAFEARRAY*& pBuffer) noexcept = 0;
  virtual HRESULT ReadString(int32_t count, UnicodeString& pBuffer) noexcept = 0;
  // Buffer: a one-dimensional VT_UI1 array of at least count elements; it is not changed.
  virtual HRESULT Write(tagSAFEARRAY*& buffer, int32_t count, int32_t& pRetCount) noexcept = 0;
  virtual HRESULT WriteString(const UnicodeString& buffer, int32_t& pRetCount) noexcept = 0;
};

class IResourceManager : public virtual IInterface {
  VESK_INTERFACE(IResourceManager, "{DB8CBF02-D6D3-11D4-AA51-00A024EE30BD}")
  virtual HRESULT Get_SoftwareManufacturerName(UnicodeString& pVal) noexcept = 0;
  virtual HRESULT Get_SoftwareManufacturerID(int16_t& pVal) noexcept = 0;
  virtual HRESULT Get_Description(UnicodeString& pDesc) noexcept = 0;
  virtual HRESULT Get_ComponentVersion(int32_t& pVal) noexcept = 0;
  virtual HRESULT Get_ProgID(UnicodeString& pVal) noexcept = 0;
  virtual HRESULT Get_SpecVersion(int32_t& pVal) noexcept = 0;
  // A new one-dimensional VT_BSTR array of the matching names (null when none matches); the caller
  // destroys it.
  virtual HRESULT FindRsrc(const UnicodeString& expr, tagSAFEARRAY*& pFindList) noexcept = 0;
  virtual HRESULT Open(const UnicodeString& ResourceName, uint32_t mode, int32_t openTimeout,
                       const UnicodeString& OptionString, TComPtr<IVisaSession>& vi) noexcept = 0;
  virtual HRESULT ParseRsrc(const UnicodeString& ResourceName, int16_t& pInterfaceType, int16_t& pInterfaceNumber,
                            UnicodeString& pSessionType) noexcept = 0;
};

class IResourceManager3 : public IResourceManager {
  VESK_INTERFACE(IResourceManager3, "{DB8CBF20-D6D3-11D4-AA51-00A024EE30BD}")
  virtual HRESULT ParseRsrcEx(const UnicodeString& ResourceName, int16_t& pInterfaceType, int16_t& pInterfaceNumber,
                              UnicodeString& pSessionType, UnicodeString& pUnaliasedExpandedResourceName,
                              UnicodeString& pAliasIfExists) noexcept = 0;
};

class IFormattedIO488 : public virtual IInterface {
  VESK_INTERFACE(IFormattedIO488, "{DB8CBF1A-D6D3-11D4-AA51-00A024EE30BD}")
  virtual HRESULT Get_IO(TComPtr<IMessage>& pVal) noexcept = 0;
  virtual HRESULT Set_IO(IMessage* pVal) noexcept = 0;
  virtual HRESULT Get_InstrumentBigEndian(WordBool& pVal) noexcept = 0;
  virtual HRESULT Set_InstrumentBigEndian(WordBool pVal) noexcept = 0;
  virtual HRESULT WriteString(const UnicodeString& data, WordBool flushAndEND) noexcept = 0;
  virtual HRESULT WriteNumber(const Variant& data, uint32_t type_, WordBool flushAndEND) noexcept = 0;
  virtual HRESULT WriteList(const Variant& data, uint32_t type_, const UnicodeString& listSeperator,
                            WordBool flushAndEND) noexcept = 0;
  virtual HRESULT WriteIEEEBlock(const UnicodeString& Command, const Variant& data, WordBool flushAndEND) noexcept = 0;
  virtual HRESULT ReadString(UnicodeString& pData) noexcept = 0;
  virtual HRESULT ReadNumber(uint32_t type_, WordBool flushToEND, Variant& pData) noexcept = 0;
  virtual HRESULT ReadList(uint32_t type_, const UnicodeString& listSeperator, Variant& pData) noexcept = 0;
  virtual HRESULT ReadIEEEBlock(uint32_t type_, WordBool seekToBlock, WordBool flushToEND,
                                Variant& pData) noexcept = 0;
  virtual HRESULT FlushWrite(WordBool sendEND) noexcept = 0;
  virtual HRESULT FlushRead() noexcept = 0;
  // Mask: IO_IN_BUF (16), IO_OUT_BUF (32) or both; Size 1 to cMaxFormattedBufferSize.
  virtual HRESULT SetBufferSize(uint32_t mask, int32_t size) noexcept = 0;
};

class IVisaConflictTableManager : public virtual IInterface {
  VESK_INTERFACE(IVisaConflictTableManager, "{DB8CBF1B-D6D3-11D4-AA51-00A024EE30BD}")
  virtual HRESULT Get_StoreConflictsOnly(WordBool& pVal) noexcept = 0;
  virtual HRESULT Set_StoreConflictsOnly(WordBool pVal) noexcept = 0;
  virtual HRESULT Get_ConflictTableFilename(UnicodeString& pVal) noexcept = 0;
  virtual HRESULT Get_NumberOfResources(int32_t& pVal) noexcept = 0;
  virtual HRESULT CreateHandler(int16_t interfaceType, int16_t interfaceNumber, const UnicodeString& SessionType,
                                const UnicodeString& vsrmGuid, uint32_t type_, const UnicodeString& miscComments) noexcept = 0;
  virtual HRESULT DeleteHandler(int16_t interfaceType, int16_t interfaceNumber, const UnicodeString& SessionType,
                                const UnicodeString& vsrmGuid) noexcept = 0;
  virtual HRESULT DeleteHandlerByGUID(const UnicodeString& vsrmGuid) noexcept = 0;
  virtual HRESULT DeleteResourceByIndex(int32_t tableIndex) noexcept = 0;
  virtual HRESULT FindChosenHandler(int16_t interfaceType, int16_t interfaceNumber, const UnicodeString& SessionType,
                                    UnicodeString& pVsrmGuid, uint32_t& pType) noexcept = 0;
  virtual HRESULT QueryResource(int32_t tableIndex, int16_t& pInterfaceType, int16_t& pInterfaceNumber,
                                UnicodeString& pSessionType, int16_t& pNumHandlers) noexcept = 0;
  virtual HRESULT QueryResourceHandler(int32_t tableIndex, int16_t handlerIndex, UnicodeString& pVsrmGuid,
                                       uint32_t& pType, UnicodeString& pMiscComments) noexcept = 0;
  virtual HRESULT FlushToFile() noexcept = 0;
};

inline constexpr TGUID CLASS_ResourceManager = TGUID::FromLiteral("{DB8CBF1C-D6D3-11D4-AA51-00A024EE30BD}");
inline constexpr TGUID CLASS_FormattedIO488 = TGUID::FromLiteral("{DB8CBF1D-D6D3-11D4-AA51-00A024EE30BD}");
inline constexpr TGUID CLASS_VisaConflictTableManager = TGUID::FromLiteral("{DB8CBF1F-D6D3-11D4-AA51-00A024EE30BD}");

// The buffer masks of SetBufferSize and the largest buffer it accepts (a script cannot make the
// formatted I/O object hold more).
inline constexpr uint32_t IO_IN_BUF = 16;
inline constexpr uint32_t IO_OUT_BUF = 32;
inline constexpr int32_t cMaxFormattedBufferSize = 1 << 24;

// Registers the three classes (idempotent, any thread).
void RegisterVisaComClasses();

}  // namespace Vesk::Visa
