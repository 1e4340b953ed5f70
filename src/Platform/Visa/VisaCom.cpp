// The system's own VISA COM classes over the instrument library.
#include "Platform/Visa/VisaCom.h"

#include <algorithm>
#include <cctype>
#include <chrono>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "Platform/Core/ComObj.h"
#include "Platform/Visa/Visa.h"
#include "Platform/Visa/VisaFormattedIO.h"

namespace Vesk::Visa {

namespace {

// Reported unchanged by both the resource manager's and each session's Get_ComponentVersion;
// neither reads it from the library.
constexpr int32_t cComComponentVersion = 0x00010000;
constexpr int32_t cComSpecVersion = 0x00500800;
constexpr const char16_t* cComManufacturer = u"Morvane";
constexpr uint32_t cStringAttributeFlag = 0x80000000;  // string attributes have bit 31 set

// The bound library, or VI_ERROR_LIBRARY_NFOUND when none can serve.
ViStatus Library(const TVisaEntryPoints*& P) noexcept {
  // Any exception from VisaLibrary becomes VI_ERROR_LIBRARY_NFOUND, so the noexcept callers only
  // ever see a status.
  try {
    P = &VisaLibrary();
    return VI_SUCCESS;
  } catch (...) {
    return VI_ERROR_LIBRARY_NFOUND;
  }
}

// Narrow uses UnicodeToAnsi's default conversion, while Wide below decodes with code page 1252.
// Resource names, lock keys and written text all reach the library through Narrow.
std::string Narrow(const UnicodeString& S) {
  const AnsiString A = UnicodeToAnsi(S.view());
  return std::string(A.view());
}
UnicodeString Wide(std::string_view S) { return AnsiToUnicode(S, 1252); }

// A resource manager session of the library, closed by its last holder (a manager or the sessions
// opened through it).
struct TManagerSession {
  // The entry points are kept with the id, so the destructor closes the session through the same
  // library that opened it.
  const TVisaEntryPoints* P;
  ViSession Id;
  TManagerSession(const TVisaEntryPoints* Library, ViSession Session) noexcept : P(Library), Id(Session) {}
  TManagerSession(const TManagerSession&) = delete;
  TManagerSession& operator=(const TManagerSession&) = delete;
  // Runs when the last shared_ptr goes, which is after the manager object and every session opened
  // through it have dropped their reference. The close status is ignored.
  ~TManagerSession() { P->viClose(Id); }
};
using PManagerSession = std::shared_ptr<TManagerSession>;

// On any failure Out is left untouched, so an empty caller pointer stays empty and a later call
// can retry.
ViStatus OpenManager(PManagerSession& Out) {
  const TVisaEntryPoints* P = nullptr;
  if (const ViStatus S = Library(P); ViFailed(S)) return S;
  ViSession Id = 0;
  if (const ViStatus S = P->viOpenDefaultRM(&Id); ViFailed(S)) return S;
  Out = std::make_shared<TManagerSession>(P, Id);
  return VI_SUCCESS;
}

// The names of the sessions open through these classes, for FindRsrc.
std::mutex GOpenLock;
// A multiset because one resource can be open in several sessions at once. Each Open adds one
// entry and each Close removes exactly one, so a name stays listed until its last session closes.
// Guarded by GOpenLock.
std::multiset<std::string> GOpenNames;

// The standard's search patterns: "?" one character, "*" any run, "[...]" a set ("!" or "^" first
// negates, "a-z" a range); letters match in either case.
bool Matches(std::string_view Pattern, std::string_view Text) {
  auto Lower = [](char C) { return static_cast<char>(std::tolower(static_cast<unsigned char>(C))); };
  // Matching is greedy with one backtrack point: StarP is the last '*' seen and StarT the text
  // position where it stopped. On a mismatch the star absorbs one more character and matching
  // restarts just after it. Example "A*C" against "ABBC": 'A' matches, and '*' sets StarP 1 and
  // StarT 1. 'C' fails on each 'B', and each time T moves to ++StarT. At T 3 'C' matches and the
  // pattern is used up.
  std::size_t P = 0, T = 0, StarP = std::string_view::npos, StarT = 0;
  while (T < Text.size()) {
    // A star consumes no text here; it only records where to resume, so consecutive stars just
    // move the backtrack point.
    if (P < Pattern.size() && Pattern[P] == '*') {
      StarP = P++;
      StarT = T;
      continue;
    }
    bool One = false;
    // Next is where the pattern resumes if this character matches: one past a plain character, or
    // one past a set's closing bracket.
    std::size_t Next = P + 1;
    if (P < Pattern.size() && Pattern[P] == '[') {
      std::size_t K = P + 1;
      // Negation applies only when '!' or '^' is the set's first character; anywhere else they are
      // ordinary members.
      const bool Negate = K < Pattern.size() && (Pattern[K] == '!' || Pattern[K] == '^');
      if (Negate) ++K;
      bool In = false;
      for (; K < Pattern.size() && Pattern[K] != ']'; ++K) {
        // A range needs a character after the '-' that is not the closing bracket, so in "[a-]"
        // the '-' is a literal member. Both ends are lowered, so "[A-Z]" also accepts 'q'.
        if (K + 2 < Pattern.size() && Pattern[K + 1] == '-' && Pattern[K + 2] != ']') {
          In |= Lower(Text[T]) >= Lower(Pattern[K]) && Lower(Text[T]) <= Lower(Pattern[K + 2]);
          K += 2;
        } else {
          In |= Lower(Text[T]) == Lower(Pattern[K]);
        }
      }
      if (K < Pattern.size()) {
        // For a negated set the result is flipped: "[!0-9]" against 'x' gives In false and Negate
        // true, so One is true.
        One = In != Negate;
        Next = K + 1;
      }
    } else if (P < Pattern.size()) {
      // Once the pattern is used up One stays false, so leftover text can only be taken by an
      // earlier star.
      One = Pattern[P] == '?' || Lower(Pattern[P]) == Lower(Text[T]);
    }
    if (One) {
      P = Next;
      ++T;
    } else if (StarP != std::string_view::npos) {
      P = StarP + 1;
      T = ++StarT;
    } else {
      return false;
    }
  }
  while (P < Pattern.size() && Pattern[P] == '*') ++P;
  return P == Pattern.size();
}

// ---- message session ------------------------------------------------------------------------------------

class TVisaComSession final : public TInterfacedObject, public IMessage {
  VESK_CLASS(TVisaComSession, TInterfacedObject)
  ~TVisaComSession() override { Close(); }

  ViStatus Open(PManagerSession Manager, const UnicodeString& Name, uint32_t Mode, int32_t Timeout,
                const UnicodeString& Option) noexcept {
    // Reopening an open object first closes the previous session and removes its name from
    // GOpenNames.
    Close();
    try {
      const std::string Text = Narrow(Name);
      ViSession Id = 0;
      const ViStatus S = Manager->P->viOpen(Manager->Id, Text.c_str(), Mode, static_cast<uint32_t>(Timeout), &Id);
      // On failure nothing is stored. FSession stays 0 after the Close above, so later calls
      // report VI_ERROR_INV_OBJECT until a successful Open or Init.
      if (ViFailed(S)) return Done(S);
      FManager = std::move(Manager);
      FSession = Id;
      FOption = Option;
      char Buf[VI_FIND_BUFLEN] = {};
      // The name the library reports is preferred, so FindRsrc lists that form. The caller's text
      // is kept only if the attribute read fails.
      FName = ViFailed(FManager->P->viGetAttribute(Id, VI_ATTR_RSRC_NAME, Buf)) ? Text : std::string(Buf);
      std::lock_guard Guard(GOpenLock);
      // The name is registered only after the session is set up, so FindRsrc never lists a session
      // that failed to open.
      GOpenNames.insert(FName);
      return Done(S);
    } catch (...) {
      return Done(VI_ERROR_ALLOC);
    }
  }

  // IVisaSession
  HRESULT Get_ComponentVersion(int32_t& pVal) noexcept override { return pVal = cComComponentVersion, Done(VI_SUCCESS); }
  HRESULT Get_SpecVersion(int32_t& pVal) noexcept override { return Attribute(VI_ATTR_RSRC_SPEC_VERSION, pVal); }
  HRESULT Get_HardwareInterfaceName(UnicodeString& pVal) noexcept override { return Text(VI_ATTR_INTF_INST_NAME, pVal); }
  HRESULT Get_HardwareInterfaceNumber(int16_t& pVal) noexcept override { return Attribute(VI_ATTR_INTF_NUM, pVal); }
  HRESULT Get_HardwareInterfaceType(int16_t& pVal) noexcept override { return Attribute(VI_ATTR_INTF_TYPE, pVal); }
  HRESULT Get_LockState(uint32_t& pVal) noexcept override { return Attribute(VI_ATTR_RSRC_LOCK_STATE, pVal); }
  HRESULT Get_OptionString(UnicodeString& pVal) noexcept override { return pVal = FOption, Done(VI_SUCCESS); }
  HRESULT Get_ProgID(UnicodeString& pVal) noexcept override { return pVal = u"VISA.BasicIO"_us, Done(VI_SUCCESS); }
  HRESULT Get_ResourceName(UnicodeString& pVal) noexcept override { return Text(VI_ATTR_RSRC_NAME, pVal); }
  HRESULT Get_SessionType(UnicodeString& pVal) noexcept override {
    if (!FSession) return Done(VI_ERROR_INV_OBJECT);
    TResourceNameParts Parts;
    pVal = ParseResourceName(FName, Parts) ? Wide(Parts.ResourceClass) : Wide(FName.substr(FName.rfind("::") + 2));
    return Done(VI_SUCCESS);
  }
  HRESULT Get_SoftwareManufacturerID(int16_t& pVal) noexcept override { return Attribute(VI_ATTR_RSRC_MANF_ID, pVal); }
  HRESULT Get_SoftwareManufacturerName(UnicodeString& pVal) noexcept override { return Text(VI_ATTR_RSRC_MANF_NAME, pVal); }
  HRESULT Get_Timeout(int32_t& pVal) noexcept override { return Attribute(VI_ATTR_TMO_VALUE, pVal); }
  HRESULT Set_Timeout(int32_t pVal) noexcept override { return SetAttr(VI_ATTR_TMO_VALUE, static_cast<uint32_t>(pVal)); }
  HRESULT Get_LastStatus(HRESULT& pVal) noexcept override { return pVal = FLastStatus, S_OK; }
  HRESULT GetAttribute(int32_t attribute, Variant& pAttrState) noexcept override {
    const auto A = static_cast<ViAttr>(attribute);
    try {
      // Bit 31 selects the string path; every other attribute is read as a number through
      // Attribute's 64-bit slot.
      if (A & cStringAttributeFlag) {
        UnicodeString V;
        const HRESULT R = Text(A, V);
        if (Succeeded(R)) pAttrState = Variant(V);
        return R;
      }
      uint64_t V = 0;
      const HRESULT R = Attribute(A, V);
      // Values up to 0x7FFFFFFF come back as a 32-bit variant; larger ones, such as 0x80000000,
      // come back as 64-bit unsigned.
      if (Succeeded(R)) pAttrState = V <= 0x7FFFFFFF ? Variant(static_cast<int32_t>(V)) : Variant(V);
      return R;
    } catch (...) {
      return Done(VI_ERROR_ALLOC);
    }
  }
  HRESULT SetAttribute(int32_t attribute, const Variant& attrState) noexcept override {
    try {
      // An exception from AsUInt64, raised for a variant with no numeric reading, is reported as
      // VI_ERROR_NSUP_ATTR_STATE.
      return SetAttr(static_cast<ViAttr>(attribute), attrState.AsUInt64());
    } catch (...) {
      return Done(VI_ERROR_NSUP_ATTR_STATE);
    }
  }
  HRESULT LockRsrc(uint32_t type_, int32_t lockTimeout, const UnicodeString& requestedKey,
                   UnicodeString& pAccessKey) noexcept override {
    if (!FSession) return Done(VI_ERROR_INV_OBJECT);
    try {
      const std::string Key = Narrow(requestedKey);
      char Access[VI_FIND_BUFLEN] = {};
      // An empty requested key is passed as a null pointer, not as an empty string.
      const ViStatus S = FManager->P->viLock(FSession, type_, static_cast<uint32_t>(lockTimeout),
                                             Key.empty() ? nullptr : Key.c_str(), Access);
      // Forcing the last byte to zero keeps Wide from reading past the buffer, whatever the
      // library wrote.
      Access[VI_FIND_BUFLEN - 1] = '\0';
      // On failure pAccessKey keeps its previous value.
      if (!ViFailed(S)) pAccessKey = Wide(Access);
      return Done(S);
    } catch (...) {
      return Done(VI_ERROR_ALLOC);
    }
  }
  HRESULT UnlockRsrc() noexcept override { return FSession ? Done(FManager->P->viUnlock(FSession)) : Done(VI_ERROR_INV_OBJECT); }
  HRESULT Init(const UnicodeString& ResourceName, uint32_t mode, int32_t initTimeout,
               const UnicodeString& OptionString) noexcept override {
    PManagerSession Manager;
    // Init opens a resource manager session for this session alone. That session is closed when
    // this one closes or is destroyed and drops the last reference.
    if (const ViStatus S = OpenManager(Manager); ViFailed(S)) return Done(S);
    return Open(std::move(Manager), ResourceName, mode, initTimeout, OptionString);
  }
  HRESULT Close() noexcept override {
    if (!FSession) return Done(VI_SUCCESS);
    // The resource session is closed through the library before FManager is released, because
    // releasing it may close the manager session it was opened from.
    const ViStatus S = FManager->P->viClose(FSession);
    {
      std::lock_guard Guard(GOpenLock);
      // Erasing by iterator removes a single entry; erasing by key would drop the name for every
      // other open session of the same resource.
      if (auto It = GOpenNames.find(FName); It != GOpenNames.end()) GOpenNames.erase(It);
    }
    FSession = 0;
    FManager.reset();
    return Done(S);
  }

  // IBaseMessage
  HRESULT Get_IOProtocol(uint32_t& pVal) noexcept override { return Attribute(VI_ATTR_IO_PROT, pVal); }
  HRESULT Set_IOProtocol(uint32_t pVal) noexcept override { return SetAttr(VI_ATTR_IO_PROT, pVal); }
  HRESULT Get_SendEndEnabled(WordBool& pVal) noexcept override { return Flag(VI_ATTR_SEND_END_EN, pVal); }
  // Any nonzero WordBool is stored as 1.
  HRESULT Set_SendEndEnabled(WordBool pVal) noexcept override { return SetAttr(VI_ATTR_SEND_END_EN, pVal != 0); }
  HRESULT Get_TerminationCharacter(uint8_t& pVal) noexcept override { return Attribute(VI_ATTR_TERMCHAR, pVal); }
  HRESULT Set_TerminationCharacter(uint8_t pVal) noexcept override { return SetAttr(VI_ATTR_TERMCHAR, pVal); }
  HRESULT Get_TerminationCharacterEnabled(WordBool& pVal) noexcept override { return Flag(VI_ATTR_TERMCHAR_EN, pVal); }
  HRESULT Set_TerminationCharacterEnabled(WordBool pVal) noexcept override {
    return SetAttr(VI_ATTR_TERMCHAR_EN, pVal != 0);
  }
  HRESULT AssertTrigger(uint32_t protocol) noexcept override {
    // Only protocol 0 is accepted. The trigger goes out as the five bytes "*TRG\n" through the
    // ordinary write path.
    if (protocol != 0) return Done(VI_ERROR_INV_PROT);
    return WriteBytes("*TRG\n", 5);
  }
  HRESULT Clear() noexcept override { return Done(FSession ? VI_ERROR_NSUP_OPER : VI_ERROR_INV_OBJECT); }
  HRESULT ReadSTB(int16_t& pStatusByte) noexcept override {
    if (!FSession) return Done(VI_ERROR_INV_OBJECT);
    uint16_t V = 0;
    const ViStatus S = FManager->P->viReadSTB(FSession, &V);
    // Written even when the read fails.
    pStatusByte = static_cast<int16_t>(V);
    return Done(S);
  }

  // IMessage
  HRESULT Read(int32_t count, tagSAFEARRAY*& pBuffer) noexcept override {
    // Cleared first, so a failing call never leaves the caller's old array pointer in place.
    pBuffer = nullptr;
    if (!FSession) return Done(VI_ERROR_INV_OBJECT);
    if (count < 0) return Done(VI_ERROR_INV_PARAMETER);
    tagSAFEARRAY* Array = SafeArrayCreateVector(VT_UI1, 0, static_cast<uint32_t>(count));
    if (!Array) return Done(VI_ERROR_ALLOC);
    void* Data = nullptr;
    uint32_t Got = 0;
    SafeArrayAccessData(Array, &Data);
    const ViStatus S = FManager->P->viRead(FSession, static_cast<unsigned char*>(Data), static_cast<uint32_t>(count), &Got);
    SafeArrayUnaccessData(Array);
    // The array is shrunk to the bytes actually read, clamped to count; count 100 with Got 12
    // gives a 12-element array. It is returned even when the read failed, holding whatever
    // arrived.
    const tagSAFEARRAYBOUND Bound{std::min(Got, static_cast<uint32_t>(count)), 0};
    SafeArrayRedim(Array, &Bound);
    pBuffer = Array;
    return Done(S);
  }
  HRESULT ReadString(int32_t count, UnicodeString& pBuffer) noexcept override {
    if (!FSession) return Done(VI_ERROR_INV_OBJECT);
    if (count < 0) return Done(VI_ERROR_INV_PARAMETER);
    try {
      std::string Buf(static_cast<std::size_t>(count), '\0');
      uint32_t Got = 0;
      const ViStatus S = FManager->P->viRead(FSession, reinterpret_cast<unsigned char*>(Buf.data()),
                                             static_cast<uint32_t>(count), &Got);
      // Got is clamped so a larger reported count never keeps bytes beyond the buffer.
      Buf.resize(std::min<std::size_t>(Got, Buf.size()));
      pBuffer = Wide(Buf);
      return Done(S);
    } catch (...) {
      return Done(VI_ERROR_ALLOC);
    }
  }
  HRESULT Write(tagSAFEARRAY*& buffer, int32_t count, int32_t& pRetCount) noexcept override {
    pRetCount = 0;
    if (!FSession) return Done(VI_ERROR_INV_OBJECT);
    VARTYPE Vt = VT_EMPTY;
    int32_t Low = 0, High = -1;
    // Accepts only one-dimensional arrays of signed or unsigned bytes whose element count is at
    // least count. The count, High - Low + 1, is computed in 64 bits so extreme bounds cannot
    // overflow; bounds 0..9 accept a count of up to 10.
    if (!buffer || !SafeArrayIsValid(buffer) || SafeArrayGetDim(buffer) != 1 || SafeArrayGetVartype(buffer, &Vt) != S_OK ||
        (Vt != VT_UI1 && Vt != VT_I1) || SafeArrayGetLBound(buffer, 1, &Low) != S_OK ||
        SafeArrayGetUBound(buffer, 1, &High) != S_OK || count < 0 || int64_t(count) > int64_t(High) - Low + 1)
      return Done(VI_ERROR_INV_PARAMETER);
    void* Data = nullptr;
    if (SafeArrayAccessData(buffer, &Data) != S_OK) return Done(VI_ERROR_INV_PARAMETER);
    uint32_t Written = 0;
    const ViStatus S = FManager->P->viWrite(FSession, static_cast<const unsigned char*>(Data),
                                            static_cast<uint32_t>(count), &Written);
    SafeArrayUnaccessData(buffer);
    // Reported even when the write fails.
    pRetCount = static_cast<int32_t>(Written);
    return Done(S);
  }
  HRESULT WriteString(const UnicodeString& buffer, int32_t& pRetCount) noexcept override {
    pRetCount = 0;
    try {
      // The text is converted to ANSI first, so pRetCount counts bytes of that conversion.
      const std::string Bytes = Narrow(buffer);
      uint32_t Written = 0;
      const HRESULT R = WriteBytes(Bytes.data(), static_cast<uint32_t>(Bytes.size()), &Written);
      pRetCount = static_cast<int32_t>(Written);
      return R;
    } catch (...) {
      return Done(VI_ERROR_ALLOC);
    }
  }

 private:
  // Every status passes through here, so Get_LastStatus reflects the last call; the VISA status
  // itself is the returned HRESULT.
  HRESULT Done(ViStatus S) noexcept { return FLastStatus = S; }

  HRESULT WriteBytes(const char* Bytes, uint32_t Count, uint32_t* Written = nullptr) noexcept {
    if (!FSession) return Done(VI_ERROR_INV_OBJECT);
    uint32_t N = 0;
    const ViStatus S = FManager->P->viWrite(FSession, reinterpret_cast<const unsigned char*>(Bytes), Count, &N);
    if (Written) *Written = N;
    return Done(S);
  }
  // A numeric attribute, read through a zeroed 64-bit slot (every width fits; little-endian).
  template <class T>
  HRESULT Attribute(ViAttr A, T& Value) noexcept {
    if (!FSession) return Done(VI_ERROR_INV_OBJECT);
    // The slot is zeroed so a narrower attribute leaves the high bytes 0, and the cast to T keeps
    // the low bytes. For example, a 16-bit value 5 reads back as Raw 5. Value is written only on
    // success.
    uint64_t Raw = 0;
    const ViStatus S = FManager->P->viGetAttribute(FSession, A, &Raw);
    if (!ViFailed(S)) Value = static_cast<T>(Raw);
    return Done(S);
  }
  HRESULT Flag(ViAttr A, WordBool& Value) noexcept {
    uint16_t V = 0;
    const HRESULT R = Attribute(A, V);
    // Any nonzero stored value maps to WordTrue.
    if (Succeeded(R)) Value = V ? WordTrue : WordFalse;
    return R;
  }
  HRESULT Text(ViAttr A, UnicodeString& Value) noexcept {
    if (!FSession) return Done(VI_ERROR_INV_OBJECT);
    // One byte past the library's buffer length stays zero, so the text is terminated even when
    // all VI_FIND_BUFLEN bytes are filled.
    char Buf[VI_FIND_BUFLEN + 1] = {};
    const ViStatus S = FManager->P->viGetAttribute(FSession, A, Buf);
    if (!ViFailed(S)) {
      try {
        Value = Wide(Buf);
      } catch (...) {
        return Done(VI_ERROR_ALLOC);
      }
    }
    return Done(S);
  }
  HRESULT SetAttr(ViAttr A, uint64_t Value) noexcept {
    if (!FSession) return Done(VI_ERROR_INV_OBJECT);
    return Done(FManager->P->viSetAttribute(FSession, A, Value));
  }

  // Shared with the resource manager and with other sessions opened through it; empty while
  // closed.
  PManagerSession FManager;
  ViSession FSession = 0;
  // The entry this session added to GOpenNames, kept so Close removes that same entry.
  std::string FName;
  UnicodeString FOption;
  // Set by every call routed through Done, successful ones included.
  HRESULT FLastStatus = S_OK;
};

// ---- resource manager -----------------------------------------------------------------------------------

class TVisaComResourceManager final : public TInterfacedObject, public IResourceManager3 {
  VESK_CLASS(TVisaComResourceManager, TInterfacedObject)
  HRESULT Get_SoftwareManufacturerName(UnicodeString& pVal) noexcept override { return pVal = cComManufacturer, S_OK; }
  // The manager's identity values are constants here; none is read from the library.
  HRESULT Get_SoftwareManufacturerID(int16_t& pVal) noexcept override { return pVal = 0, S_OK; }
  HRESULT Get_Description(UnicodeString& pDesc) noexcept override {
    return pDesc = u"Morvane instrument resource manager"_us, S_OK;
  }
  HRESULT Get_ComponentVersion(int32_t& pVal) noexcept override { return pVal = cComComponentVersion, S_OK; }
  HRESULT Get_ProgID(UnicodeString& pVal) noexcept override { return pVal = u"VISA.GlobalRM"_us, S_OK; }
  HRESULT Get_SpecVersion(int32_t& pVal) noexcept override { return pVal = cComSpecVersion, S_OK; }
  // The list comes from GOpenNames alone, so it holds only sessions open through these classes
  // that match expr.
  HRESULT FindRsrc(const UnicodeString& expr, tagSAFEARRAY*& pFindList) noexcept override {
    pFindList = nullptr;
    try {
      const std::string Pattern = Narrow(expr);
      std::vector<std::string> Found;
      {
        std::lock_guard Guard(GOpenLock);
        // GOpenNames is sorted, so copies of one name are adjacent and comparing with the last
        // kept name lists each only once.
        for (const std::string& Name : GOpenNames)
          if (Matches(Pattern, Name) && (Found.empty() || Found.back() != Name)) Found.push_back(Name);
      }
      // The manager keeps no last status; results are only returned.
      if (Found.empty()) return VI_ERROR_RSRC_NFOUND;
      tagSAFEARRAY* List = SafeArrayCreateVector(VT_BSTR, 0, static_cast<uint32_t>(Found.size()));
      if (!List) return VI_ERROR_ALLOC;
      for (std::size_t K = 0; K < Found.size(); ++K) {
        const int32_t Index[1] = {static_cast<int32_t>(K)};
        const UnicodeString Name = Wide(Found[K]);
        SafeArrayPutElement(List, std::span<const int32_t>(Index), &Name);
      }
      pFindList = List;
      return VI_SUCCESS;
    } catch (...) {
      return VI_ERROR_ALLOC;
    }
  }
  HRESULT Open(const UnicodeString& ResourceName, uint32_t mode, int32_t openTimeout, const UnicodeString& OptionString,
               TComPtr<IVisaSession>& vi) noexcept override {
    vi = nullptr;
    // The resource manager session is opened on first use and then shared by every session this
    // manager opens. A failure leaves FManager empty, so the next Open retries.
    if (!FManager)
      if (const ViStatus S = OpenManager(FManager); ViFailed(S)) return S;
    try {
      auto Session = MakeInterfaced<TVisaComSession>();
      const ViStatus S = Session->Open(FManager, ResourceName, mode, openTimeout, OptionString);
      // On failure the new object is released with Session, and vi stays null.
      if (ViFailed(S)) return S;
      // A success warning from the library is returned as is, with vi set.
      vi = TComPtr<IVisaSession>(Session.Get());
      return S;
    } catch (...) {
      return VI_ERROR_ALLOC;
    }
  }
  HRESULT ParseRsrc(const UnicodeString& ResourceName, int16_t& pInterfaceType, int16_t& pInterfaceNumber,
                    UnicodeString& pSessionType) noexcept override {
    // Forwards to ParseRsrcEx and discards its two extra outputs.
    UnicodeString Expanded, Alias;
    return ParseRsrcEx(ResourceName, pInterfaceType, pInterfaceNumber, pSessionType, Expanded, Alias);
  }
  HRESULT ParseRsrcEx(const UnicodeString& ResourceName, int16_t& pInterfaceType, int16_t& pInterfaceNumber,
                      UnicodeString& pSessionType, UnicodeString& pUnaliasedExpandedResourceName,
                      UnicodeString& pAliasIfExists) noexcept override {
    try {
      TResourceNameParts Parts;
      // Parsing is done locally by ParseResourceName; the library is not called.
      if (!ParseResourceName(Narrow(ResourceName), Parts)) return VI_ERROR_INV_RSRC_NAME;
      pInterfaceType = static_cast<int16_t>(Parts.InterfaceType);
      pInterfaceNumber = static_cast<int16_t>(Parts.InterfaceNumber);
      pSessionType = Wide(Parts.ResourceClass);
      pUnaliasedExpandedResourceName = Wide(Parts.Canonical);
      // No alias lookup is done, so the alias comes back empty.
      pAliasIfExists = UnicodeString();
      return VI_SUCCESS;
    } catch (...) {
      return VI_ERROR_ALLOC;
    }
  }

 private:
  // Empty until the first Open opens it, then held for this object's lifetime.
  PManagerSession FManager;
};

// ---- formatted I/O --------------------------------------------------------------------------------------

class TVisaComFormattedIO final : public TInterfacedObject, public IFormattedIO488 {
  VESK_CLASS(TVisaComFormattedIO, TInterfacedObject)
  HRESULT Get_IO(TComPtr<IMessage>& pVal) noexcept override { return pVal = FIO, S_OK; }
  // Switching sessions drops both buffers: unsent output is discarded rather than written to the
  // old session.
  HRESULT Set_IO(IMessage* pVal) noexcept override {
    FIO = pVal;
    FIn.clear();
    FOut.clear();
    return S_OK;
  }
  HRESULT Get_InstrumentBigEndian(WordBool& pVal) noexcept override {
    return pVal = FBigEndian ? WordTrue : WordFalse, S_OK;
  }
  HRESULT Set_InstrumentBigEndian(WordBool pVal) noexcept override { return FBigEndian = pVal != 0, S_OK; }
  HRESULT WriteString(const UnicodeString& data, WordBool flushAndEND) noexcept override {
    try {
      // Buffered as ANSI bytes. Nothing is sent unless flushAndEND is set or the buffer reaches
      // FOutSize.
      return Append(Narrow(data), flushAndEND);
    } catch (...) {
      return VI_ERROR_ALLOC;
    }
  }
  HRESULT WriteNumber(const Variant& data, uint32_t type_, WordBool flushAndEND) noexcept override {
    std::string Text;
    // A formatting error returns before Append, so the output buffer is unchanged.
    if (const int32_t S = FormatNumber(data, type_, Text); S != VI_SUCCESS) return S;
    return Append(std::move(Text), flushAndEND);
  }
  HRESULT WriteList(const Variant& data, uint32_t type_, const UnicodeString& listSeperator,
                    WordBool flushAndEND) noexcept override {
    try {
      std::string Text;
      if (const int32_t S = FormatList(data, type_, Narrow(listSeperator), Text); S != VI_SUCCESS) return S;
      return Append(std::move(Text), flushAndEND);
    } catch (...) {
      return VI_ERROR_ALLOC;
    }
  }
  HRESULT WriteIEEEBlock(const UnicodeString& Command, const Variant& data, WordBool flushAndEND) noexcept override {
    try {
      std::string Bytes;
      if (const int32_t S = EncodeIEEEBlock(data, FBigEndian, Bytes); S != VI_SUCCESS) return S;
      // Command, block header and payload are appended as one string, so they are buffered and
      // sent together.
      return Append(Narrow(Command) + IEEEBlockHeader(Bytes.size()) + Bytes, flushAndEND);
    } catch (...) {
      return VI_ERROR_ALLOC;
    }
  }
  HRESULT ReadString(UnicodeString& pData) noexcept override {
    try {
      std::size_t End = 0;
      // FillLine sends buffered output first, so a query written without a flush still gets its
      // reply.
      if (const HRESULT R = FillLine(End); Failed(R)) return R;
      // The returned string includes the line feed, because End counts it.
      pData = Wide(std::string_view(FIn).substr(0, End));
      FIn.erase(0, End);
      return S_OK;
    } catch (...) {
      return VI_ERROR_ALLOC;
    }
  }
  HRESULT ReadNumber(uint32_t type_, WordBool flushToEND, Variant& pData) noexcept override {
    try {
      std::size_t End = 0;
      if (const HRESULT R = FillLine(End); Failed(R)) return R;
      // A token ends at the first ',' or ';' within the line; with neither, it runs to End, line
      // feed included. Example: "1.5,2.5\n" gives End 8 and Cut 3, so "1.5" is parsed and four
      // bytes are erased, leaving "2.5\n".
      std::size_t Cut = FIn.find_first_of(",;", 0);
      if (Cut == std::string::npos || Cut >= End) Cut = End;
      if (const int32_t S = ParseNumberToken(std::string_view(FIn).substr(0, Cut), type_, pData); S != VI_SUCCESS)
        return S;
      // With flushToEND the rest of the line goes; without it only the token and its separator go,
      // keeping later tokens. A parse failure above erases nothing.
      FIn.erase(0, flushToEND || Cut >= End ? End : Cut + 1);
      return S_OK;
    } catch (...) {
      return VI_ERROR_ALLOC;
    }
  }
  HRESULT ReadList(uint32_t type_, const UnicodeString& listSeperator, Variant& pData) noexcept override {
    try {
      std::size_t End = 0;
      if (const HRESULT R = FillLine(End); Failed(R)) return R;
      if (const int32_t S = ParseList(std::string_view(FIn).substr(0, End), type_, listSeperator.view(), pData);
          S != VI_SUCCESS)
        return S;
      FIn.erase(0, End);
      return S_OK;
    } catch (...) {
      return VI_ERROR_ALLOC;
    }
  }
  HRESULT ReadIEEEBlock(uint32_t type_, WordBool seekToBlock, WordBool flushToEND,
                        Variant& pData) noexcept override {
    try {
      // Buffered output goes first, so the query that produces the block is sent.
      if (const HRESULT R = Flush(); Failed(R)) return R;
      // In binary mode the termination character is off for the whole loop, so line feeds inside
      // the payload do not end a read.
      TReadOperation Operation(FIO.Get(), true);
      TIEEEBlock Block;
      for (;;) {
        // Each pass rescans the buffer, including newly read bytes, until the header and the whole
        // payload are present.
        const TBlockScan Scan = ScanIEEEBlock(FIn, seekToBlock != 0, Block);
        if (Scan == bsMalformed) {
          // A malformed block discards everything buffered.
          FIn.clear();
          return VI_ERROR_INV_FMT;
        }
        if (Scan == bsComplete) break;
        if (const HRESULT R = Fill(Operation); Failed(R)) return R;
      }
      if (const int32_t S = DecodeIEEEBlock(std::string_view(FIn).substr(Block.DataStart, Block.DataLength), type_,
                                            FBigEndian, pData);
          S != VI_SUCCESS)
        return S;
      // Consumed covers what the scan took for the block; any later bytes stay for later reads.
      FIn.erase(0, Block.Consumed);
      if (flushToEND) {
        // Drops the rest of the line through the next line feed, or everything when no line feed
        // is buffered.
        const std::size_t End = FIn.find('\n');
        FIn.erase(0, End == std::string::npos ? FIn.size() : End + 1);
      }
      return S_OK;
    } catch (...) {
      return VI_ERROR_ALLOC;
    }
  }
  // The flag argument is ignored.
  HRESULT FlushWrite(WordBool) noexcept override { return Flush(); }
  // Drops buffered input only; the session is not called.
  HRESULT FlushRead() noexcept override { return FIn.clear(), S_OK; }
  HRESULT SetBufferSize(uint32_t mask, int32_t size) noexcept override {
    // The mask must be nonzero and hold only the input and output bits, and size must lie in
    // 1..cMaxFormattedBufferSize. For example, IO_IN_BUF | IO_OUT_BUF with 512 sets both sizes.
    if (mask == 0 || (mask & ~(IO_IN_BUF | IO_OUT_BUF)) || size < 1 || size > cMaxFormattedBufferSize)
      return E_INVALIDARG;
    // The input size is the request size of each session read in Fill; the output size is the
    // level at which Append flushes.
    if (mask & IO_IN_BUF) FInSize = size;
    if (mask & IO_OUT_BUF) FOutSize = size;
    return S_OK;
  }

 private:
  // Keeps Bytes for the next flush; sends when asked to or when the buffer is full.
  HRESULT Append(std::string Bytes, WordBool FlushNow) noexcept {
    try {
      FOut += Bytes;
    } catch (...) {
      return VI_ERROR_ALLOC;
    }
    // The whole buffer goes out in one write, even past FOutSize: with 4096, appending 3000 bytes
    // twice sends all 6000 at once.
    if (FlushNow || FOut.size() >= static_cast<std::size_t>(FOutSize)) return Flush();
    return S_OK;
  }
  HRESULT Flush() noexcept {
    // With nothing buffered, no session call is made.
    if (FOut.empty()) return S_OK;
    if (!FIO) return VI_ERROR_INV_OBJECT;
    tagSAFEARRAY* Array = SafeArrayCreateVector(VT_UI1, 0, static_cast<uint32_t>(FOut.size()));
    if (!Array) return VI_ERROR_ALLOC;
    void* Data = nullptr;
    SafeArrayAccessData(Array, &Data);
    std::copy(FOut.begin(), FOut.end(), static_cast<char*>(Data));
    SafeArrayUnaccessData(Array);
    int32_t Written = 0;
    const HRESULT R = FIO->Write(Array, static_cast<int32_t>(FOut.size()), Written);
    SafeArrayDestroy(Array);
    // Cleared whether or not the write succeeded, so failed output is not retried on the next
    // flush.
    FOut.clear();
    return R;
  }
  // One formatted read. Its time-out runs from its start for the whole operation: a device that streams
  // without the end the read waits for would otherwise keep every single read of the session short and
  // the operation going. A block read takes the bytes without stopping at a line feed (binary data holds
  // them). What it changes of the session comes back at its end.
  class TReadOperation {
   public:
    // FStart is taken here, so the deadline counts from the start of the operation.
    TReadOperation(IMessage* IO, bool Binary) noexcept : FIO(IO), FStart(TClock::now()) {
      if (!Binary || !IO) return;
      WordBool On = WordFalse;
      // Set only when the character was enabled and switching it off succeeded, so the destructor
      // restores only what this object changed.
      FTermCharOff = Succeeded(IO->Get_TerminationCharacterEnabled(On)) && On != 0 &&
                     Succeeded(IO->Set_TerminationCharacterEnabled(WordFalse));
    }
    ~TReadOperation() {
      // The time-out saved on the second read was still the session's own, so this puts back the
      // caller's value.
      if (FTimeoutChanged) FIO->Set_Timeout(FTimeout);
      if (FTermCharOff) FIO->Set_TerminationCharacterEnabled(WordTrue);
    }
    TReadOperation(const TReadOperation&) = delete;
    TReadOperation& operator=(const TReadOperation&) = delete;

    // Before each read of the session after the first: VI_ERROR_TMO once the time-out has passed, else
    // the session waits only for what is left of it.
    HRESULT BeforeRead() noexcept {
      // The first read runs with the session's time-out unchanged; the counter advances on every
      // call.
      if (!FIO || FReads++ == 0) return S_OK;
      // The session's time-out is read once, before anything changes it. An infinite time-out
      // means no deadline.
      if (FReads == 2)
        FHasDeadline = Succeeded(FIO->Get_Timeout(FTimeout)) && static_cast<uint32_t>(FTimeout) != cInfinite;
      if (!FHasDeadline) return S_OK;
      const auto Left =
          std::chrono::duration_cast<std::chrono::milliseconds>(
              FStart + std::chrono::milliseconds(static_cast<uint32_t>(FTimeout)) - TClock::now())
              .count();
      // Example: with a 2000 ms time-out, a read starting 1500 ms into the operation waits at most
      // 500 ms. One starting at 2100 ms fails at once with VI_ERROR_TMO.
      if (Left <= 0) return VI_ERROR_TMO;
      // Stays set once any shortening succeeds, so the destructor restores the time-out even if a
      // later set fails.
      FTimeoutChanged |= Succeeded(FIO->Set_Timeout(static_cast<int32_t>(Left)));
      return S_OK;
    }

   private:
    using TClock = std::chrono::steady_clock;
    static constexpr uint32_t cInfinite = 0xFFFFFFFF;
    IMessage* FIO;
    TClock::time_point FStart;
    int32_t FTimeout = 0;
    uint32_t FReads = 0;
    bool FHasDeadline = false;
    bool FTimeoutChanged = false;
    bool FTermCharOff = false;
  };

  // One read of the IO session appended to the read buffer. A reply that the buffer would hold past
  // the largest size a script can give it ends the operation, dropped.
  HRESULT Fill(TReadOperation& Operation) noexcept {
    if (!FIO) return VI_ERROR_INV_OBJECT;
    // The cap is checked before each read, so the buffer can pass it by up to one read of FInSize
    // before it is dropped.
    if (FIn.size() >= static_cast<std::size_t>(cMaxFormattedBufferSize)) {
      FIn.clear();
      FIn.shrink_to_fit();
      return VI_ERROR_ALLOC;
    }
    if (const HRESULT R = Operation.BeforeRead(); Failed(R)) return R;
    tagSAFEARRAY* Array = nullptr;
    const HRESULT R = FIO->Read(FInSize, Array);
    if (Array) {
      void* Data = nullptr;
      int32_t High = -1;
      // An empty array gives High -1, so nothing is appended.
      SafeArrayGetUBound(Array, 1, &High);
      SafeArrayAccessData(Array, &Data);
      try {
        // Bytes are kept even when R is a failure, such as a time-out after part of a reply.
        FIn.append(static_cast<const char*>(Data), static_cast<std::size_t>(High + 1));
      } catch (...) {
        SafeArrayUnaccessData(Array);
        SafeArrayDestroy(Array);
        return VI_ERROR_ALLOC;
      }
      SafeArrayUnaccessData(Array);
      SafeArrayDestroy(Array);
      if (Succeeded(R) && High < 0) return VI_ERROR_IO;  // a read that brings nothing would never end
    }
    return R;
  }
  // Sends what waits, then reads until the buffer holds a line; End is its length with the line feed.
  HRESULT FillLine(std::size_t& End) noexcept {
    if (const HRESULT R = Flush(); Failed(R)) return R;
    TReadOperation Operation(FIO.Get(), false);
    // The search resumes from the previous buffer end, so bytes already checked are not scanned
    // again.
    std::size_t Searched = 0;
    for (;;) {
      const std::size_t At = FIn.find('\n', Searched);
      if (At != std::string::npos) {
        End = At + 1;
        return S_OK;
      }
      Searched = FIn.size();
      if (const HRESULT R = Fill(Operation); Failed(R)) return R;
    }
  }

  TComPtr<IMessage> FIO;
  // Block payloads are encoded and decoded big-endian unless this is changed.
  bool FBigEndian = true;
  // FIn holds bytes read but not yet consumed; FOut holds formatted output not yet sent.
  std::string FIn, FOut;
  int32_t FInSize = 4096;
  int32_t FOutSize = 4096;
};

// ---- conflict table manager -----------------------------------------------------------------------------

class TVisaComConflictTableManager final : public TInterfacedObject, public IVisaConflictTableManager {
  // Keeps no table. Counts are zero, lookups and deletions report not found or an invalid
  // parameter, creating a handler is not supported, and only the StoreConflictsOnly flag is kept.
  VESK_CLASS(TVisaComConflictTableManager, TInterfacedObject)
  HRESULT Get_StoreConflictsOnly(WordBool& pVal) noexcept override {
    return pVal = FStoreConflictsOnly ? WordTrue : WordFalse, S_OK;
  }
  HRESULT Set_StoreConflictsOnly(WordBool pVal) noexcept override { return FStoreConflictsOnly = pVal != 0, S_OK; }
  HRESULT Get_ConflictTableFilename(UnicodeString& pVal) noexcept override { return pVal = UnicodeString(), S_OK; }
  HRESULT Get_NumberOfResources(int32_t& pVal) noexcept override { return pVal = 0, S_OK; }
  HRESULT CreateHandler(int16_t, int16_t, const UnicodeString&, const UnicodeString&, uint32_t,
                        const UnicodeString&) noexcept override {
    return VI_ERROR_NSUP_OPER;
  }
  HRESULT DeleteHandler(int16_t, int16_t, const UnicodeString&, const UnicodeString&) noexcept override {
    return VI_ERROR_RSRC_NFOUND;
  }
  HRESULT DeleteHandlerByGUID(const UnicodeString&) noexcept override { return VI_ERROR_RSRC_NFOUND; }
  HRESULT DeleteResourceByIndex(int32_t) noexcept override { return VI_ERROR_INV_PARAMETER; }
  HRESULT FindChosenHandler(int16_t, int16_t, const UnicodeString&, UnicodeString&, uint32_t&) noexcept override {
    return VI_ERROR_RSRC_NFOUND;
  }
  HRESULT QueryResource(int32_t, int16_t&, int16_t&, UnicodeString&, int16_t&) noexcept override {
    return VI_ERROR_INV_PARAMETER;
  }
  HRESULT QueryResourceHandler(int32_t, int16_t, UnicodeString&, uint32_t&, UnicodeString&) noexcept override {
    return VI_ERROR_INV_PARAMETER;
  }
  HRESULT FlushToFile() noexcept override { return S_OK; }

 private:
  bool FStoreConflictsOnly = false;
};

}  // namespace

void RegisterVisaComClasses() {
  // call_once makes repeated or concurrent calls register the three classes once.
  static std::once_flag Once;
  std::call_once(Once, [] {
    // Each creation makes a new manager, so managers created separately do not share a resource
    // manager session.
    RegisterComClass(CLASS_ResourceManager, u"VISA.GlobalRM", []() -> TComPtr<IInterface> {
      return MakeInterfaced<TVisaComResourceManager, IResourceManager3>();
    });
    RegisterComClass(CLASS_FormattedIO488, u"VISA.BasicFormattedIO", []() -> TComPtr<IInterface> {
      return MakeInterfaced<TVisaComFormattedIO, IFormattedIO488>();
    });
    RegisterComClass(CLASS_VisaConflictTableManager, u"VISA.ConflictTableManager", []() -> TComPtr<IInterface> {
      return MakeInterfaced<TVisaComConflictTableManager, IVisaConflictTableManager>();
    });
  });
}

}  // namespace Vesk::Visa
