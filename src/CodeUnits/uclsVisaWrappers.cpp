// Decisions of the instrument bindings:
// - a COM member is one row over the method: its arguments are mapped by their COM type (TComArg below),
//   so that reading, converting, passing and writing back are written once for all 79 members; the
//   members with input-output arguments convert the variables' current values by hand;
// - an interface receiver or argument is asked for the declared interface: a value of another interface
//   is refused like any unreadable argument (a nil IO passes as nil);
// - Smallint inputs are refused outside -32768..32767, IEEEBinaryType and BufferMask above 32 bits;
// - WriteBlob refuses a nil stream (an invalid parameter), as the layer needs one;
// - the SAFEARRAYs Read and FindRsrc hand out belong to the script, which frees them with
//   "SafeArrayDestroy";
// - the manager, the resources OpenResource makes and the streams of ReadBlob are the script's; the
//   service-request event belongs to its resource (a script cannot free it, and it dies with it).
#include "CodeUnits/uclsVisaWrappers.h"

#include <array>
#include <tuple>
#include <type_traits>
#include <utility>

#include "CodeUnits/uclsActiveXFunctionWrappers.h"
#include "CodeUnits/uclsBindingRows.h"
#include "IdentReg/uclsIdentifierRegister.h"
#include "Platform/Classes/Streams.h"
#include "TypeLibs/utlbVisaComLib.h"
#include "Visa/uclsVisa.h"

namespace Vesk {
namespace VisaWrappers {

// The creator classes as scripts see them: class references only, never instantiated.
class CoResourceManager : public TObject {
  // The class has no state; it exists only as the receiver type of the Create and CreateRemote
  // class functions registered further down.
  VESK_CLASS(CoResourceManager, TObject)
};
class CoFormattedIO488 : public TObject {
  VESK_CLASS(CoFormattedIO488, TObject)
};
class CoVisaConflictTableManager : public TObject {
  VESK_CLASS(CoVisaConflictTableManager, TObject)
};

// Each record holds an interface's name, its IID and its parent's record, so IMessage chains to
// IBaseMessage, then IVisaSession, then the root interface record.
const TInterfaceTypeInfo cIVisaSessionInfo{u"IVisaSession", IVisaSession::IID, &IInterfaceTypeInfo};
const TInterfaceTypeInfo cIBaseMessageInfo{u"IBaseMessage", IBaseMessage::IID, &cIVisaSessionInfo};
const TInterfaceTypeInfo cIMessageInfo{u"IMessage", IMessage::IID, &cIBaseMessageInfo};
const TInterfaceTypeInfo cIResourceManagerInfo{u"IResourceManager", IResourceManager::IID, &IInterfaceTypeInfo};
// IResourceManager3 chains to IResourceManager, so both records name a parent rather than the root
// directly.
const TInterfaceTypeInfo cIResourceManager3Info{u"IResourceManager3", IResourceManager3::IID, &cIResourceManagerInfo};
const TInterfaceTypeInfo cIFormattedIO488Info{u"IFormattedIO488", IFormattedIO488::IID, &IInterfaceTypeInfo};
const TInterfaceTypeInfo cIVisaConflictTableManagerInfo{u"IVisaConflictTableManager", IVisaConflictTableManager::IID,
                                                        &IInterfaceTypeInfo};

}  // namespace VisaWrappers

// Specializes Bindings::InterfaceTypeInfoOf for each interface so the binding templates find the
// matching record, and with it the IID a receiver or argument is asked for.
#define VESK_VISA_INTERFACE_INFO(I)                                             \
  template <>                                                                   \
  PInterfaceTypeInfo Bindings::InterfaceTypeInfoOf<I>() noexcept {              \
    return &VisaWrappers::c##I##Info;                                           \
  }
VESK_VISA_INTERFACE_INFO(IVisaSession)
VESK_VISA_INTERFACE_INFO(IBaseMessage)
VESK_VISA_INTERFACE_INFO(IMessage)
VESK_VISA_INTERFACE_INFO(IResourceManager)
VESK_VISA_INTERFACE_INFO(IResourceManager3)
VESK_VISA_INTERFACE_INFO(IFormattedIO488)
VESK_VISA_INTERFACE_INFO(IVisaConflictTableManager)
#undef VESK_VISA_INTERFACE_INFO

namespace VisaWrappers {
namespace {

using namespace Bindings;
using Visa::WordBool;
using Visa::WordFalse;
using Visa::WordTrue;

// The same unit name labels both the reader in RegisterVisaWrappers and the name record built by
// Names, so the two must stay identical.
constexpr const char16_t* cUnitName = u"uclsVisaWrappers";
using THR = TRowResult<int32_t>;

// ---- COM arguments ----------------------------------------------------------------------------------------

// How an argument of a COM method crosses: the row's parameter (P), what is passed (L, a local that
// starts empty), how an input is read into it (false: the argument cannot be used) and how an output is
// written back.
template <class A>
struct TComArg;

// A plain input: Read copies the script value into the local, Pass hands the local to the method,
// Write does nothing.
template <class V>
struct TComValue {
  using P = V;
  using L = V;
  // The comma expression stores the value and then yields true, so a plain input is never refused.
  static bool Read(const P& In, L& Local) { return Local = In, true; }
  static L& Pass(L& Local) { return Local; }
  template <class Q>
  static void Write(Q&, L&) {}
};
template <> struct TComArg<int32_t> : TComValue<int32_t> {};
template <> struct TComArg<uint32_t> : TComValue<uint32_t> {};
// A const UnicodeString& parameter of the method gets its own UnicodeString local, which stays
// alive for the whole call.
template <> struct TComArg<const UnicodeString&> : TComValue<UnicodeString> {};
// WordBool: True passes -1.
template <>
struct TComArg<WordBool> : TComValue<WordBool> {
  using P = bool;
  // A script true becomes WordTrue and false becomes WordFalse before the call.
  static bool Read(bool In, WordBool& Local) { return Local = In ? WordTrue : WordFalse, true; }
};
// Byte: the low eight bits of an Int32, without a range check.
template <>
struct TComArg<uint8_t> : TComValue<uint8_t> {
  using P = int32_t;
  // For example 321 (0x141) is passed as 65 (0x41); the upper bits are dropped.
  static bool Read(int32_t In, uint8_t& Local) { return Local = static_cast<uint8_t>(In), true; }
};
// Smallint: an Int32 in -32768..32767.
template <>
struct TComArg<int16_t> : TComValue<int16_t> {
  using P = int32_t;
  static bool Read(int32_t In, int16_t& Local) {
    // For example 32767 passes, while 32768 or -32769 returns false and the whole row is refused
    // before the COM call.
    if (In < -32768 || In > 32767) return false;
    return Local = static_cast<int16_t>(In), true;
  }
};
// OleVariant: a boxed value with a variant form.
template <>
struct TComArg<const Variant&> : TComValue<Variant> {
  using P = const TBoxedValue&;
  // A box with no variant form fails the conversion, and the row is refused like any other
  // unreadable input.
  static bool Read(const TBoxedValue& In, Variant& Local) { return BoxedValueToOleVariant(In, Local) == sOk; }
};
template <>
struct TComArg<IMessage*> : TComValue<TComPtr<IMessage>> {
  // The local TComPtr keeps its interface for the duration of Run, and only its raw pointer goes
  // to the method.
  static IMessage* Pass(TComPtr<IMessage>& Local) { return Local.Get(); }
};
// Outputs: the local is written back as the script type, whatever the HRESULT.
template <class V, class S = V>
struct TComOut {
  using P = TOut<S>;
  using L = V;
  // The script variable is not read: the local starts value-initialized by the tuple in Run, e.g.
  // 0 or an empty string.
  static bool Read(const P&, L&) { return true; }
  static L& Pass(L& Local) { return Local; }
  // The static_cast widens the COM type to the script type, e.g. a Smallint -2 is stored as the
  // Int32 -2.
  static void Write(P& Out, L& Local) { Out.Store(static_cast<S>(Local)); }
};
template <> struct TComArg<int32_t&> : TComOut<int32_t> {};
template <> struct TComArg<int16_t&> : TComOut<int16_t, int32_t> {};  // sign-extended
// A Byte of 200 is stored as the Int32 200, never as a negative number.
template <> struct TComArg<uint8_t&> : TComOut<uint8_t, int32_t> {};   // zero-extended
template <> struct TComArg<uint32_t&> : TComOut<uint32_t> {};
template <> struct TComArg<UnicodeString&> : TComOut<UnicodeString> {};
template <>
struct TComArg<WordBool&> : TComOut<WordBool, bool> {
  // Any non-zero WordBool, not only WordTrue, is stored as true.
  static void Write(P& Out, WordBool& Local) { Out.Store(Local != 0); }
};
template <>
struct TComArg<tagSAFEARRAY*&> : TComOut<tagSAFEARRAY*, TTypedPointer> {
  // The stored pointer carries the SAFEARRAY type tag, which is the form MessageWrite later
  // accepts as its buffer.
  static void Write(P& Out, tagSAFEARRAY*& Local) { Out.Store(TTypedPointer{Local, TypeInfo<tagSAFEARRAY>()}); }
};
template <class I>
struct TComInterfaceOut : TComOut<TComPtr<I>, TComPtr<IInterface>> {
  using P = TOut<TComPtr<IInterface>>;
  // The interface-specific pointer is converted to a generic IInterface pointer before storing,
  // since the output parameter type is TOut<TComPtr<IInterface>>.
  static void Write(P& Out, TComPtr<I>& Local) { Out.Store(TComPtr<IInterface>(Local)); }
};
template <> struct TComArg<TComPtr<IVisaSession>&> : TComInterfaceOut<IVisaSession> {};
template <> struct TComArg<TComPtr<IMessage>&> : TComInterfaceOut<IMessage> {};
// OleVariant output: the variant as it came, boxed (empty ones too).
template <>
struct TComArg<Variant&> {
  using P = TResultCache&;
  using L = Variant;
  static bool Read(TResultCache&, Variant&) { return true; }
  static Variant& Pass(Variant& Local) { return Local; }
  // The cache is cleared before the box is stored with status sOk, so the variable reads as
  // holding a value even when the variant came back empty.
  static void Write(TResultCache& Cache, Variant& Local) {
    TBoxedValue Box;
    VariantToBoxedValue(Local, Box, true);
    ClearResultCache(Cache);
    Cache.RecValue = Box;
    Cache.RecValueStatus = sOk;
  }
};

// The row function of COM method M of interface I.
template <auto M, class Sig = decltype(M)>
struct TComCall;
template <auto M, class I, class... A>
struct TComCall<M, HRESULT (I::*)(A...) noexcept> {
  static THR Call(TComPtr<I> Self, typename TComArg<A>::P... Args) {
    // The index sequence pairs the K-th row argument with the K-th local inside Run.
    return Run(Self, std::index_sequence_for<A...>{}, Args...);
  }

 private:
  template <std::size_t... K, class... Q>
  static THR Run(TComPtr<I>& Self, std::index_sequence<K...>, Q&... Args) {
    // Value-initialized, so every output starts empty or zero and every input local is empty until
    // Read fills it.
    std::tuple<typename TComArg<A>::L...> Locals{};
    // The && fold stops at the first refused input: nothing after it is read, the method is not
    // called and no output is written.
    if (!(TComArg<A>::Read(Args, std::get<K>(Locals)) && ...)) return THR::Invalid();
    const HRESULT R = (Self.Get()->*M)(TComArg<A>::Pass(std::get<K>(Locals))...);
    (TComArg<A>::Write(Args, std::get<K>(Locals)), ...);
    // sOk only means the row ran; a failing HRESULT reaches the script as the result value, not as
    // a refused call.
    return {sOk, R};
  }
};
template <auto M>
inline constexpr auto Com = &TComCall<M>::Call;

// A method without arguments.
template <auto M, class Sig = decltype(M)>
struct TComCall0;
template <auto M, class I>
struct TComCall0<M, HRESULT (I::*)() noexcept> {
  // With no argument nothing can be refused, so the HRESULT is returned directly as the Int32
  // result.
  static int32_t Call(TComPtr<I> Self) { return (Self.Get()->*M)(); }
};

// The wrapper's class name: the interface, the member without underscores, "Function".
template <class I, TRowName Member>
consteval TMemberSpec MakeComName() {
  // For IFormattedIO488 and "_Set_IO" the member name stays "_Set_IO" while the class name is the
  // interface's script name followed by "SetIO" and "Function".
  TMemberSpec S(u"");
  S.Name = Member;
  TRowName N = ScriptNameOf<I>();
  for (std::size_t K = 0; K < Member.Size; ++K)
    if (Member.Chars[K] != u'_') N.Chars[N.Size++] = Member.Chars[K];
  N.Append(u"Function");
  S.ClassName = N;
  return S;
}
template <class I, TRowName Member>
inline constexpr TMemberSpec ComName = MakeComName<I, Member>();

// The design's declared types of the COM arguments.
template <TRowName N> inline constexpr TParamSpec WS = Arg<N, u"WideString", bxUnicodeString>;
template <TRowName N> inline constexpr TParamSpec Int = Arg<N, u"Integer", bxInt32>;
template <TRowName N> inline constexpr TParamSpec HRes = Arg<N, u"HResult", bxInt32>;
// Smallint is declared as a variant while the row reads it through an Int32 parameter, to which
// TComArg<int16_t> applies the -32768..32767 check.
template <TRowName N> inline constexpr TParamSpec Small = Arg<N, u"Smallint", bxVariant>;
template <TRowName N> inline constexpr TParamSpec WB = Arg<N, u"WordBool", bxBoolean>;
template <TRowName N> inline constexpr TParamSpec Ole = Arg<N, u"OleVariant", bxVariant>;
template <TRowName N> inline constexpr TParamSpec Byte = Arg<N, u"Byte", bxInt32>;
template <TRowName N> inline constexpr TParamSpec PSA = Arg<N, u"PSafeArray", bxPointer>;
template <TRowName N> inline constexpr TParamSpec Mode = Arg<N, u"AccessMode", bxUInt32>;
template <TRowName N> inline constexpr TParamSpec ASCII = Arg<N, u"IEEEASCIIType", bxUInt32>;
template <TRowName N> inline constexpr TParamSpec Handler = Arg<N, u"ConflictHandlerType", bxUInt32>;

// ---- members with input-output arguments --------------------------------------------------------------

// The current value of a variable as a Smallint, a wide string or a Cardinal; false when it has none or
// it does not convert.
bool Current(const TResultCache& C, int16_t& V) {
  // RecValueStatus other than sOk means the variable holds no value; then, or when the conversion
  // fails, the caller refuses the whole row.
  return C.RecValueStatus == sOk && BoxedValueToSmallInt(C.RecValue, V, 0) == sOk;
}
bool Current(const TResultCache& C, UnicodeString& V) {
  return C.RecValueStatus == sOk && BoxedValueToWideString(C.RecValue, V) == sOk;
}
bool Current(const TResultCache& C, uint32_t& V) {
  return C.RecValueStatus == sOk && BoxedValueToCardinal(C.RecValue, V, 0) == sOk;
}
// The Smallint result is stored into the Int32 variable sign-extended, e.g. -5 stays -5.
void WriteBack(TInOut<int32_t>& Var, int16_t V) { Var.Store(V); }
void WriteBack(TInOut<UnicodeString>& Var, const UnicodeString& V) { Var.Store(V); }
void WriteBack(TInOut<uint32_t>& Var, uint32_t V) { Var.Store(V); }

using TSmallVar = TInOut<int32_t>;
using TTextVar = TInOut<UnicodeString>;

THR ParseRsrc(TComPtr<IResourceManager> Self, UnicodeString Name, TSmallVar Type, TSmallVar Number, TTextVar Session) {
  // In-out arguments cannot use TComArg, whose outputs ignore the variable's value; here every
  // variable's current value is read first and passed in.
  int16_t T = 0, N = 0;
  UnicodeString S;
  // Any variable without a usable value refuses the row before the COM call, leaving all three
  // variables untouched.
  if (!Current(Type.Cache, T) || !Current(Number.Cache, N) || !Current(Session.Cache, S)) return THR::Invalid();
  const HRESULT R = Self->ParseRsrc(Name, T, N, S);
  // All three variables are written back whatever the HRESULT, matching the generic outputs of
  // TComCall.
  WriteBack(Type, T);
  WriteBack(Number, N);
  WriteBack(Session, S);
  return {sOk, R};
}

THR ParseRsrcEx(TComPtr<IResourceManager3> Self, UnicodeString Name, TSmallVar Type, TSmallVar Number,
                TTextVar Session, TTextVar Expanded, TTextVar Alias) {
  // The same pattern as ParseRsrc with five in-out variables; the reads short-circuit, so the
  // first failure stops the rest and the method is not called.
  int16_t T = 0, N = 0;
  UnicodeString S, E, A;
  if (!Current(Type.Cache, T) || !Current(Number.Cache, N) || !Current(Session.Cache, S) ||
      !Current(Expanded.Cache, E) || !Current(Alias.Cache, A))
    return THR::Invalid();
  const HRESULT R = Self->ParseRsrcEx(Name, T, N, S, E, A);
  WriteBack(Type, T);
  WriteBack(Number, N);
  WriteBack(Session, S);
  WriteBack(Expanded, E);
  WriteBack(Alias, A);
  return {sOk, R};
}

// Write's buffer must hold a typed pointer to a SAFEARRAY; whatever the method leaves in it goes back.
THR MessageWrite(TComPtr<IMessage> Self, TInOut<TTypedPointer> Buffer, int32_t Count, TOut<int32_t> RetCount) {
  const TResultCache& C = Buffer.Cache;
  // Only a bxPointer tagged with the SAFEARRAY type info is accepted, such as the pointer Read's
  // buffer output stores; an untagged pointer or another type is refused.
  if (C.RecValueStatus != sOk || C.RecValue.VType != bxPointer ||
      C.RecValue.VPointer.TypeInfo != TypeInfo<tagSAFEARRAY>())
    return THR::Invalid();
  tagSAFEARRAY* Array = static_cast<tagSAFEARRAY*>(C.RecValue.VPointer.Pointer);
  int32_t Written = 0;
  // Written starts at 0, so RetCount reports 0 when the method leaves it unchanged.
  const HRESULT R = Self->Write(Array, Count, Written);
  Buffer.Store(TTypedPointer{Array, TypeInfo<tagSAFEARRAY>()});
  RetCount.Store(Written);
  return {sOk, R};
}

// IEEEBinaryType and BufferMask: read as UInt64, accepted up to 32 bits.
THR ReadIEEEBlock(TComPtr<IFormattedIO488> Self, uint64_t Type, bool Seek, bool Flush, TResultCache& Data) {
  // The mask is read as UInt64 so that values above 32 bits can be refused: 4294967295 passes,
  // 4294967296 returns Invalid.
  if (Type > 0xFFFFFFFFu) return THR::Invalid();
  Variant V;
  const HRESULT R = Self->ReadIEEEBlock(static_cast<uint32_t>(Type), Seek ? WordTrue : WordFalse,
                                        Flush ? WordTrue : WordFalse, V);
  // The variant result goes through the same writer as the other OleVariant outputs, so it is
  // boxed and stored with status sOk.
  TComArg<Variant&>::Write(Data, V);
  return {sOk, R};
}
THR SetBufferSize(TComPtr<IFormattedIO488> Self, uint64_t Mask, int32_t Size) {
  // Same 32-bit limit as ReadIEEEBlock, checked before the narrowing cast so no high bits are
  // silently dropped.
  if (Mask > 0xFFFFFFFFu) return THR::Invalid();
  return {sOk, Self->SetBufferSize(static_cast<uint32_t>(Mask), Size)};
}

THR FindChosenHandler(TComPtr<IVisaConflictTableManager> Self, int32_t Type, int32_t Number, UnicodeString Session,
                      TTextVar Guid, TInOut<uint32_t> HandlerType) {
  int16_t T = 0, N = 0;
  UnicodeString G;
  uint32_t H = 0;
  // Type and Number arrive as plain Int32 inputs and get the Smallint range check; Guid and
  // HandlerType are in-out and read their current values.
  if (!TComArg<int16_t>::Read(Type, T) || !TComArg<int16_t>::Read(Number, N) || !Current(Guid.Cache, G) ||
      !Current(HandlerType.Cache, H))
    return THR::Invalid();
  const HRESULT R = Self->FindChosenHandler(T, N, Session, G, H);
  WriteBack(Guid, G);
  WriteBack(HandlerType, H);
  return {sOk, R};
}
THR QueryResource(TComPtr<IVisaConflictTableManager> Self, int32_t Index, TSmallVar Type, TSmallVar Number,
                  TTextVar Session, TSmallVar Handlers) {
  // Index goes through unchanged as Int32; the other four are in-out variables read before the
  // call and written back after it.
  int16_t T = 0, N = 0, H = 0;
  UnicodeString S;
  if (!Current(Type.Cache, T) || !Current(Number.Cache, N) || !Current(Session.Cache, S) || !Current(Handlers.Cache, H))
    return THR::Invalid();
  const HRESULT R = Self->QueryResource(Index, T, N, S, H);
  WriteBack(Type, T);
  WriteBack(Number, N);
  WriteBack(Session, S);
  WriteBack(Handlers, H);
  return {sOk, R};
}
THR QueryResourceHandler(TComPtr<IVisaConflictTableManager> Self, int32_t Index, int32_t HandlerIndex, TTextVar Guid,
                         TInOut<uint32_t> Type, TTextVar Comments) {
  int16_t H = 0;
  UnicodeString G, C;
  uint32_t T = 0;
  // Only HandlerIndex is narrowed to a Smallint; Index is passed as it came.
  if (!TComArg<int16_t>::Read(HandlerIndex, H) || !Current(Guid.Cache, G) || !Current(Type.Cache, T) ||
      !Current(Comments.Cache, C))
    return THR::Invalid();
  const HRESULT R = Self->QueryResourceHandler(Index, H, G, T, C);
  WriteBack(Guid, G);
  WriteBack(Type, T);
  WriteBack(Comments, C);
  return {sOk, R};
}

// ---- IVisaSession, IBaseMessage, IMessage ------------------------------------------------------------------

using S = IVisaSession;
using TS = TMembersOf<IVisaSession>;
// Each row names its wrapper through ComName, gives the row function, then the parameter specs;
// getters and setters share the name pVal, their direction coming from the COM signature.
constinit const TClassMember cSessionMembers[] = {
    TS::InterfaceFunction<ComName<S, u"Get_ComponentVersion">, Com<&S::Get_ComponentVersion>, Int<u"pVal">>(),
    TS::InterfaceFunction<ComName<S, u"Get_SpecVersion">, Com<&S::Get_SpecVersion>, Int<u"pVal">>(),
    TS::InterfaceFunction<ComName<S, u"Get_HardwareInterfaceName">, Com<&S::Get_HardwareInterfaceName>, WS<u"pVal">>(),
    TS::InterfaceFunction<ComName<S, u"Get_HardwareInterfaceNumber">, Com<&S::Get_HardwareInterfaceNumber>, Small<u"pVal">>(),
    TS::InterfaceFunction<ComName<S, u"Get_HardwareInterfaceType">, Com<&S::Get_HardwareInterfaceType>, Small<u"pVal">>(),
    TS::InterfaceFunction<ComName<S, u"Get_LockState">, Com<&S::Get_LockState>, Mode<u"pVal">>(),
    TS::InterfaceFunction<ComName<S, u"Get_OptionString">, Com<&S::Get_OptionString>, WS<u"pVal">>(),
    TS::InterfaceFunction<ComName<S, u"Get_ProgID">, Com<&S::Get_ProgID>, WS<u"pVal">>(),
    TS::InterfaceFunction<ComName<S, u"Get_ResourceName">, Com<&S::Get_ResourceName>, WS<u"pVal">>(),
    TS::InterfaceFunction<ComName<S, u"Get_SessionType">, Com<&S::Get_SessionType>, WS<u"pVal">>(),
    TS::InterfaceFunction<ComName<S, u"Get_SoftwareManufacturerID">, Com<&S::Get_SoftwareManufacturerID>, Small<u"pVal">>(),
    TS::InterfaceFunction<ComName<S, u"Get_SoftwareManufacturerName">, Com<&S::Get_SoftwareManufacturerName>, WS<u"pVal">>(),
    TS::InterfaceFunction<ComName<S, u"Get_Timeout">, Com<&S::Get_Timeout>, Int<u"pVal">>(),
    TS::InterfaceFunction<ComName<S, u"Set_Timeout">, Com<&S::Set_Timeout>, Int<u"pVal">>(),
    TS::InterfaceFunction<ComName<S, u"Get_LastStatus">, Com<&S::Get_LastStatus>, HRes<u"pVal">>(),
    TS::InterfaceFunction<ComName<S, u"GetAttribute">, Com<&S::GetAttribute>, Int<u"attribute">, Ole<u"pAttrState">>(),
    TS::InterfaceFunction<ComName<S, u"SetAttribute">, Com<&S::SetAttribute>, Int<u"attribute">, Ole<u"attrState">>(),
    TS::InterfaceFunction<ComName<S, u"LockRsrc">, Com<&S::LockRsrc>, Mode<u"type_">, Int<u"lockTimeout">,
                          WS<u"requestedKey">, WS<u"pAccessKey">>(),
    TS::InterfaceFunction<ComName<S, u"UnlockRsrc">, &TComCall0<&S::UnlockRsrc>::Call>(),
    TS::InterfaceFunction<ComName<S, u"Init">, Com<&S::Init>, WS<u"ResourceName">, Mode<u"mode">, Int<u"initTimeout">,
                          WS<u"OptionString">>(),
    TS::InterfaceFunction<ComName<S, u"Close">, &TComCall0<&S::Close>::Call>(),
};

using B = IBaseMessage;
using TB = TMembersOf<IBaseMessage>;
// IOProtocol and TriggerProtocol use Arg directly because no alias above covers those declared
// types.
constinit const TClassMember cBaseMessageMembers[] = {
    TB::InterfaceFunction<ComName<B, u"Get_IOProtocol">, Com<&B::Get_IOProtocol>, Arg<u"pVal", u"IOProtocol", bxUInt32>>(),
    TB::InterfaceFunction<ComName<B, u"Set_IOProtocol">, Com<&B::Set_IOProtocol>, Arg<u"pVal", u"IOProtocol", bxUInt32>>(),
    TB::InterfaceFunction<ComName<B, u"Get_SendEndEnabled">, Com<&B::Get_SendEndEnabled>, WB<u"pVal">>(),
    TB::InterfaceFunction<ComName<B, u"Set_SendEndEnabled">, Com<&B::Set_SendEndEnabled>, WB<u"pVal">>(),
    TB::InterfaceFunction<ComName<B, u"Get_TerminationCharacter">, Com<&B::Get_TerminationCharacter>, Byte<u"pVal">>(),
    TB::InterfaceFunction<ComName<B, u"Set_TerminationCharacter">, Com<&B::Set_TerminationCharacter>, Byte<u"pVal">>(),
    TB::InterfaceFunction<ComName<B, u"Get_TerminationCharacterEnabled">, Com<&B::Get_TerminationCharacterEnabled>,
                          WB<u"pVal">>(),
    TB::InterfaceFunction<ComName<B, u"Set_TerminationCharacterEnabled">, Com<&B::Set_TerminationCharacterEnabled>,
                          WB<u"pVal">>(),
    TB::InterfaceFunction<ComName<B, u"AssertTrigger">, Com<&B::AssertTrigger>,
                          Arg<u"protocol", u"TriggerProtocol", bxUInt32>>(),
    TB::InterfaceFunction<ComName<B, u"Clear">, &TComCall0<&B::Clear>::Call>(),
    TB::InterfaceFunction<ComName<B, u"ReadSTB">, Com<&B::ReadSTB>, Small<u"pStatusByte">>(),
};

using M = IMessage;
using TM = TMembersOf<IMessage>;
// Read hands out a tagged SAFEARRAY pointer and Write, through MessageWrite, accepts exactly that
// form.
constinit const TClassMember cMessageMembers[] = {
    TM::InterfaceFunction<ComName<M, u"Read">, Com<&M::Read>, Int<u"count">, PSA<u"pBuffer">>(),
    TM::InterfaceFunction<ComName<M, u"ReadString">, Com<&M::ReadString>, Int<u"count">, WS<u"pBuffer">>(),
    TM::InterfaceFunction<ComName<M, u"Write">, &MessageWrite, PSA<u"buffer">, Int<u"count">, Int<u"pRetCount">>(),
    TM::InterfaceFunction<ComName<M, u"WriteString">, Com<&M::WriteString>, WS<u"buffer">, Int<u"pRetCount">>(),
};

// ---- IResourceManager, IResourceManager3 --------------------------------------------------------------

using R = IResourceManager;
using TR = TMembersOf<IResourceManager>;
// Open's vi output comes back through TComInterfaceOut as a generic interface pointer; ParseRsrc
// uses the hand-written in-out row.
constinit const TClassMember cResourceManagerMembers[] = {
    TR::InterfaceFunction<ComName<R, u"Get_SoftwareManufacturerName">, Com<&R::Get_SoftwareManufacturerName>, WS<u"pVal">>(),
    TR::InterfaceFunction<ComName<R, u"Get_SoftwareManufacturerID">, Com<&R::Get_SoftwareManufacturerID>, Small<u"pVal">>(),
    TR::InterfaceFunction<ComName<R, u"Get_Description">, Com<&R::Get_Description>, WS<u"pDesc">>(),
    TR::InterfaceFunction<ComName<R, u"Get_ComponentVersion">, Com<&R::Get_ComponentVersion>, Int<u"pVal">>(),
    TR::InterfaceFunction<ComName<R, u"Get_ProgID">, Com<&R::Get_ProgID>, WS<u"pVal">>(),
    TR::InterfaceFunction<ComName<R, u"Get_SpecVersion">, Com<&R::Get_SpecVersion>, Int<u"pVal">>(),
    TR::InterfaceFunction<ComName<R, u"FindRsrc">, Com<&R::FindRsrc>, WS<u"expr">, PSA<u"pFindList">>(),
    TR::InterfaceFunction<ComName<R, u"Open">, Com<&R::Open>, WS<u"ResourceName">, Mode<u"mode">, Int<u"openTimeout">,
                          WS<u"OptionString">, Arg<u"vi", u"IVisaSession", bxInterface>>(),
    TR::InterfaceFunction<ComName<R, u"ParseRsrc">, &ParseRsrc, WS<u"ResourceName">, Small<u"pInterfaceType">,
                          Small<u"pInterfaceNumber">, WS<u"pSessionType">>(),
};
// IResourceManager3 adds only ParseRsrcEx here; its record chains to IResourceManager.
constinit const TClassMember cResourceManager3Members[] = {
    TMembersOf<IResourceManager3>::InterfaceFunction<
        ComName<IResourceManager3, u"ParseRsrcEx">, &ParseRsrcEx, WS<u"ResourceName">, Small<u"pInterfaceType">,
        Small<u"pInterfaceNumber">, WS<u"pSessionType">, WS<u"pUnaliasedExpandedResourceName">, WS<u"pAliasIfExists">>(),
};

// ---- IFormattedIO488 ------------------------------------------------------------------------------------

using F = IFormattedIO488;
using TF = TMembersOf<IFormattedIO488>;
// ReadIEEEBlock and SetBufferSize use hand-written rows so their 32-bit limits are checked on
// UInt64 values; Get_IO returns an IMessage through TComInterfaceOut.
constinit const TClassMember cFormattedIOMembers[] = {
    TF::InterfaceFunction<ComName<F, u"Get_IO">, Com<&F::Get_IO>, Arg<u"pVal", u"IMessage", bxInterface>>(),
    TF::InterfaceFunction<ComName<F, u"_Set_IO">, Com<&F::Set_IO>, Arg<u"pVal", u"IMessage", bxInterface>>(),
    TF::InterfaceFunction<ComName<F, u"Get_InstrumentBigEndian">, Com<&F::Get_InstrumentBigEndian>, WB<u"pVal">>(),
    TF::InterfaceFunction<ComName<F, u"Set_InstrumentBigEndian">, Com<&F::Set_InstrumentBigEndian>, WB<u"pVal">>(),
    TF::InterfaceFunction<ComName<F, u"WriteString">, Com<&F::WriteString>, WS<u"data">, WB<u"flushAndEND">>(),
    TF::InterfaceFunction<ComName<F, u"WriteNumber">, Com<&F::WriteNumber>, Ole<u"data">, ASCII<u"type_">,
                          WB<u"flushAndEND">>(),
    TF::InterfaceFunction<ComName<F, u"WriteList">, Com<&F::WriteList>, Ole<u"data">, ASCII<u"type_">,
                          WS<u"listSeperator">, WB<u"flushAndEND">>(),
    TF::InterfaceFunction<ComName<F, u"WriteIEEEBlock">, Com<&F::WriteIEEEBlock>, WS<u"Command">, Ole<u"data">,
                          WB<u"flushAndEND">>(),
    TF::InterfaceFunction<ComName<F, u"ReadString">, Com<&F::ReadString>, WS<u"pData">>(),
    TF::InterfaceFunction<ComName<F, u"ReadNumber">, Com<&F::ReadNumber>, ASCII<u"type_">, WB<u"flushToEND">,
                          Ole<u"pData">>(),
    TF::InterfaceFunction<ComName<F, u"ReadList">, Com<&F::ReadList>, ASCII<u"type_">, WS<u"listSeperator">,
                          Ole<u"pData">>(),
    TF::InterfaceFunction<ComName<F, u"ReadIEEEBlock">, &ReadIEEEBlock, Arg<u"type_", u"IEEEBinaryType", bxVariant>,
                          WB<u"seekToBlock">, WB<u"flushToEND">, Ole<u"pData">>(),
    TF::InterfaceFunction<ComName<F, u"FlushWrite">, Com<&F::FlushWrite>, WB<u"sendEND">>(),
    TF::InterfaceFunction<ComName<F, u"FlushRead">, &TComCall0<&F::FlushRead>::Call>(),
    TF::InterfaceFunction<ComName<F, u"SetBufferSize">, &SetBufferSize, Arg<u"mask", u"BufferMask", bxVariant>,
                          Int<u"size">>(),
};

// ---- IVisaConflictTableManager ------------------------------------------------------------------------

using C = IVisaConflictTableManager;
using TC = TMembersOf<IVisaConflictTableManager>;
// FindChosenHandler, QueryResource and QueryResourceHandler are the hand-written in-out rows;
// FlushToFile takes no argument.
constinit const TClassMember cConflictTableMembers[] = {
    TC::InterfaceFunction<ComName<C, u"Get_StoreConflictsOnly">, Com<&C::Get_StoreConflictsOnly>, WB<u"pVal">>(),
    TC::InterfaceFunction<ComName<C, u"Set_StoreConflictsOnly">, Com<&C::Set_StoreConflictsOnly>, WB<u"pVal">>(),
    TC::InterfaceFunction<ComName<C, u"Get_ConflictTableFilename">, Com<&C::Get_ConflictTableFilename>, WS<u"pVal">>(),
    TC::InterfaceFunction<ComName<C, u"Get_NumberOfResources">, Com<&C::Get_NumberOfResources>, Int<u"pVal">>(),
    TC::InterfaceFunction<ComName<C, u"CreateHandler">, Com<&C::CreateHandler>, Small<u"interfaceType">,
                          Small<u"interfaceNumber">, WS<u"SessionType">, WS<u"vsrmGuid">, Handler<u"type_">,
                          WS<u"miscComments">>(),
    TC::InterfaceFunction<ComName<C, u"DeleteHandler">, Com<&C::DeleteHandler>, Small<u"interfaceType">,
                          Small<u"interfaceNumber">, WS<u"SessionType">, WS<u"vsrmGuid">>(),
    TC::InterfaceFunction<ComName<C, u"DeleteHandlerByGUID">, Com<&C::DeleteHandlerByGUID>, WS<u"vsrmGuid">>(),
    TC::InterfaceFunction<ComName<C, u"DeleteResourceByIndex">, Com<&C::DeleteResourceByIndex>, Int<u"tableIndex">>(),
    TC::InterfaceFunction<ComName<C, u"FindChosenHandler">, &FindChosenHandler, Small<u"interfaceType">,
                          Small<u"interfaceNumber">, WS<u"SessionType">, WS<u"pVsrmGuid">, Handler<u"pType">>(),
    TC::InterfaceFunction<ComName<C, u"QueryResource">, &QueryResource, Int<u"tableIndex">, Small<u"pInterfaceType">,
                          Small<u"pInterfaceNumber">, WS<u"pSessionType">, Small<u"pNumHandlers">>(),
    TC::InterfaceFunction<ComName<C, u"QueryResourceHandler">, &QueryResourceHandler, Int<u"tableIndex">,
                          Small<u"handlerIndex">, WS<u"pVsrmGuid">, Handler<u"pType">, WS<u"pMiscComments">>(),
    TC::InterfaceFunction<ComName<C, u"FlushToFile">, &TComCall0<&C::FlushToFile>::Call>(),
};

// ---- the creator classes --------------------------------------------------------------------------------

template <class Creator, class Script>
auto CreateOf(TClassOf<Script>) {
  // The script class reference is ignored; the result is whatever the creator's Create returns.
  return Creator::Create();
}
template <class Creator, class Script>
auto CreateRemoteOf(TClassOf<Script>, UnicodeString MachineName) {
  // The machine name is passed through unchanged to the creator's CreateRemote.
  return Creator::CreateRemote(MachineName);
}
template <class Creator, class Script>
constexpr std::array<TClassMember, 2> CreatorMembers() {
  // Each creator class gets the same two class functions, the second with one parameter named
  // MachineName.
  return {TMembersOf<Script>::template ClassFunction<u"Create", &CreateOf<Creator, Script>>(),
          TMembersOf<Script>::template ClassFunction<u"CreateRemote", &CreateRemoteOf<Creator, Script>, u"MachineName">()};
}
// Vesk::CoResourceManager is the creator from the type library, while the unqualified
// CoResourceManager is the stateless script class declared above.
constinit const auto cCoResourceManagerMembers = CreatorMembers<Vesk::CoResourceManager, CoResourceManager>();
constinit const auto cCoFormattedIO488Members = CreatorMembers<Vesk::CoFormattedIO488, CoFormattedIO488>();
constinit const auto cCoConflictTableMembers =
    CreatorMembers<Vesk::CoVisaConflictTableManager, CoVisaConflictTableManager>();

// ---- the instrument classes -----------------------------------------------------------------------------

template <TRowName N> inline constexpr TParamSpec U32 = Arg<N, u"UInt32", bxUInt32>;

// TVisaResource::AnsiRead has overloads with and without BufSize, so one free function per form
// lets each row name a single function.
AnsiString AnsiRead(TVisaResource* R) { return R->AnsiRead(); }
AnsiString AnsiRead01(TVisaResource* R, uint32_t BufSize) { return R->AnsiRead(BufSize); }
AnsiString AnsiReadNoLF(TVisaResource* R) { return R->AnsiReadNoLF(); }
AnsiString AnsiReadNoLF01(TVisaResource* R, uint32_t BufSize) { return R->AnsiReadNoLF(BufSize); }
// The output is written only after the read returned.
AnsiString AnsiReadCommandParamNoLF(TVisaResource* R, TOut<AnsiString> Command) {
  // Because the result is read into Cmd first, an exception from the read leaves the script's
  // Command variable unchanged.
  AnsiString Cmd;
  AnsiString Result = R->AnsiReadCommandParamNoLF(Cmd);
  Command.Store(Cmd);
  return Result;
}
AnsiString AnsiReadCommandParamNoLF01(TVisaResource* R, TOut<AnsiString> Command, uint32_t BufSize) {
  AnsiString Cmd;
  AnsiString Result = R->AnsiReadCommandParamNoLF(Cmd, BufSize);
  Command.Store(Cmd);
  return Result;
}
AnsiString AnsiQueryCommandParamNoLF(TVisaResource* R, AnsiString Query, TOut<AnsiString> Command) {
  AnsiString Cmd;
  AnsiString Result = R->AnsiQueryCommandParamNoLF(Query, Cmd);
  Command.Store(Cmd);
  return Result;
}
// A free function like the AnsiRead adapters, giving the row one plain function with a uint32_t
// result.
uint32_t ReadSTB(TVisaResource* R) { return R->ReadSTB(); }
TBoxedValue ReadBlob(TVisaResource* R, uint32_t BufSize) {
  TBoxedValue Box;
  // The stream ReadBlob returns is handed to the script and boxed as an object, so the script owns
  // and frees it.
  StoreInBox<bxObject>(Box, HandToScript(R->ReadBlob(BufSize)));
  return Box;
}
// Stream.Object is the stream the TAssigned parameter carries.
void WriteBlob(TVisaResource* R, TAssigned<TStream> Stream) { R->WriteBlob(Stream.Object); }

using TE = TMembersOf<TVisaEvent>;
// Handle is registered with a getter only, so scripts can read it but not set it.
constinit const TClassMember cEventMembers[] = {
    TE::Procedure<u"SetEvent", &TVisaEvent::SetEvent>(),
    TE::Property<u"Enabled", &TVisaEvent::Enabled, &TVisaEvent::SetEnabled>(),
    TE::Property<u"ManualReset", &TVisaEvent::ManualReset, &TVisaEvent::SetManualReset>(),
    TE::Property<u"Handle", &TVisaEvent::Handle>(),
};

using TV = TMembersOf<TVisaResource>;
// The second form of each overload gets an explicit wrapper class name ending in 01, so the two
// wrapper classes of one script name differ.
constinit const TClassMember cResourceMembers[] = {
    TV::Function<u"AnsiRead", &AnsiRead>(),
    TV::Function<Named<u"AnsiRead", u"TVisaResourceAnsiReadFunction01">, &AnsiRead01, U32<u"BufSize">>(),
    TV::Function<u"AnsiQuery", &TVisaResource::AnsiQuery, u"Query">(),
    TV::Function<u"AnsiQueryNoLF", &TVisaResource::AnsiQueryNoLF, u"Query">(),
    TV::Function<u"AnsiQueryCommandParamNoLF", &AnsiQueryCommandParamNoLF, u"Query", u"Command">(),
    TV::Function<u"AnsiReadNoLF", &AnsiReadNoLF>(),
    TV::Function<Named<u"AnsiReadNoLF", u"TVisaResourceAnsiReadNoLFFunction01">, &AnsiReadNoLF01, U32<u"BufSize">>(),
    TV::Function<u"AnsiReadCommandParamNoLF", &AnsiReadCommandParamNoLF, u"Command">(),
    TV::Function<Named<u"AnsiReadCommandParamNoLF", u"TVisaResourceAnsiReadCommandParamNoLFFunction01">,
                 &AnsiReadCommandParamNoLF01, u"Command", U32<u"BufSize">>(),
    TV::Procedure<u"AnsiWrite", &TVisaResource::AnsiWrite, u"Value">(),
    TV::Procedure<u"ExclusiveLock", &TVisaResource::ExclusiveLock, U32<u"Timeout">>(),
    TV::Procedure<u"Unlock", &TVisaResource::Unlock>(),
    TV::Function<u"ReadSTB", &ReadSTB>(),
    TV::Function<u"ReadBlob", &ReadBlob, U32<u"BufSize">>(),
    TV::Procedure<u"WriteBlob", &WriteBlob, u"Stream">(),
    TV::Property<ValueAs<u"Timeout", u"UInt32", bxUInt32>, &TVisaResource::Timeout, &TVisaResource::SetTimeout>(),
    TV::Property<Part<u"ServiceRequestEvent">, &TVisaResource::ServiceRequestEvent>(),
};

TVisaResourceManager* ManagerCreate(TClassOf<TVisaResourceManager> Class) {
  // The instance is of the class reference the script passed, created through CreateInstanceOf and
  // cast to the manager type.
  return static_cast<TVisaResourceManager*>(Bindings::CreateInstanceOf(Class.Class));
}
TVisaResource* OpenResource(TVisaResourceManager* M, AnsiString Name, uint32_t Mode, uint32_t Timeout) {
  // The resource the manager opens is handed to the script, which then owns it.
  return static_cast<TVisaResource*>(HandToScript(M->OpenResource(Name, Mode, Timeout)));
}

using TRM = TMembersOf<TVisaResourceManager>;
constinit const TClassMember cManagerMembers[] = {
    TRM::Constructor<u"Create", &ManagerCreate>(),
    TRM::Function<u"OpenResource", &OpenResource, u"Name", U32<u"Mode">, U32<u"Timeout">>(),
};

// ---- the registration order -------------------------------------------------------------------------------

constexpr TClassBlock cBlocks[] = {
    Bound<cSessionMembers>(TypeOf<IVisaSession>),
    Bound<cBaseMessageMembers>(TypeOf<IBaseMessage>),
    Bound<cMessageMembers>(TypeOf<IMessage>),
    Bound<cResourceManagerMembers>(TypeOf<IResourceManager>),
    Bound<cResourceManager3Members>(TypeOf<IResourceManager3>),
    Bound<cFormattedIOMembers>(TypeOf<IFormattedIO488>),
    Bound<cConflictTableMembers>(TypeOf<IVisaConflictTableManager>),
    Bound<cCoResourceManagerMembers>(TypeOf<CoResourceManager>),
    Bound<cCoFormattedIO488Members>(TypeOf<CoFormattedIO488>),
    Bound<cCoConflictTableMembers>(TypeOf<CoVisaConflictTableManager>),
    Known(TypeOf<TVisaObject>),
    Known(TypeOf<TStream>),
    Bound<cEventMembers>(TypeOf<TVisaEvent>),
    Bound<cResourceMembers>(TypeOf<TVisaResource>),
    Bound<cManagerMembers>(TypeOf<TVisaResourceManager>),
};
// Bound attaches a member table to a type and Known carries none; the positions these blocks take
// must equal cRegistrationCount, and moving a block changes which recorded name each position
// reads.
static_assert(PositionCount(cBlocks) == cRegistrationCount, "the member tables do not match the name record");

// The name record is derived from the blocks themselves, so it follows their order.
const auto& Names() { return Bindings::BlockNamesOf<cBlocks>(cUnitName); }

}  // namespace
}  // namespace VisaWrappers

using namespace VisaWrappers;

// Must run before RegisterVisaWrappers, whose reader takes its names from Info.RecNames.
void InitVisaRegNames(TRegInfo& Info) { Info.RecNames = Names(); }

void RegisterVisaWrappers(TIdentifierRegister& R, TStructuredTypeIdentifierRegistration& STR, const TRegInfo& Info) {
  TRegNameReader Reader(Info, cUnitName);
  // The blocks are registered in table order, each taking its names from the reader in turn.
  RegisterBlocks(R, STR, Reader, cBlocks);
  Reader.Done();
}

}  // namespace Vesk
