// The members of streams, encodings and the two COM stream classes.
//
// A constructor makes an instance of the class given. Constructors with arguments run the C++
// constructor of their own class; no script-visible class descends from one of them with a
// construction of its own, and a class given that is not exactly theirs is refused rather than made
// half. Stream arguments that the wrapped member would use are refused when nil; stream and encoding
// failures are the classes' own exceptions and reach the script unchanged.

#include "CodeUnits/uclsActiveXFunctionWrappers.h"
#include "CodeUnits/uclsUtilClassWrappersRows.h"
#include "Platform/Classes/Streams.h"
#include "Platform/Core/Exceptions.h"
#include "Platform/Variants/SafeArrays.h"
#include "Utils/uclsActiveXUtils.h"
#include "Utils/uclsHandleTable.h"
#include "Xml/uclsSAXHandler.h"

namespace Vesk::UtilClassWrappers {
namespace {

// The instance of a constructor with arguments; null (an argument error) for a class it cannot make.
template <class T, class... A>
TRowResult<TObject*> Construct(TClassOf<T> C, A&&... Args) {
  // Refuses any class except T itself, before anything is built, so nothing is left half-made. For
  // example, a script class that descends from TStringStream fails here with eInvalidParameter.
  // Otherwise the arguments are forwarded unchanged to T's C++ constructor, and the new object
  // goes through HandToScript.
  if (C.Class != T::StaticClass()) return eInvalidParameter;
  return HandToScript(Detail::Create<T>(std::forward<A>(Args)...));
}

// ---- TStream -------------------------------------------------------------------------------------------

// Only the low byte of the origin counts (258 is 2); an origin beyond the three raises in the stream.
int64_t SeekF(TStream* Self, int64_t Offset, int32_t Origin) {
  // The origin is cast to uint8_t before it becomes a TSeekOrigin. So -1 arrives as 255, which is
  // beyond the three origins, and the stream raises its own error rather than this wrapper.
  return Self->Seek(Offset, static_cast<TSeekOrigin>(static_cast<uint8_t>(Origin)));
}
int64_t CopyFromF(TStream* Self, TAssigned<TStream> Source, int64_t Count) {
  // Source is a TAssigned, so a nil source is refused before this line runs. Count goes to
  // CopyFrom as read. Every call passes the same fixed third argument, 0x100000 (1048576).
  return Self->CopyFrom(Source.Object, Count, 0x100000);
}
// These four forwarders are the getters and setters behind the Position and Size properties in
// cTStream. Values pass through as read, and any range check is left to the stream itself.
int64_t GetPositionF(TStream* Self) { return Self->Position(); }
void SetPositionF(TStream* Self, int64_t Value) { Self->SetPosition(Value); }
int64_t GetSizeF(TStream* Self) { return Self->Size(); }
void SetSizeF(TStream* Self, int64_t Value) { Self->SetSize(Value); }

// Each parameter table starts with a Self entry for the receiver. bxObject marks instance members,
// and bxClass marks constructors and class-level members, which receive a class instead.
constexpr TParameterInfo cStreamSelf[] = {Self(bxObject, u"TStream"_us)};
// Origin is declared to scripts as a 32-bit integer named TSeekOrigin. That is why SeekF takes an
// int32_t and narrows it itself.
constexpr TParameterInfo cSeekParams[] = {Self(bxObject, u"TStream"_us),
                                                In(u"Offset"_us, bxInt64, u"Int64"_us),
                                                In(u"Origin"_us, bxInt32, u"TSeekOrigin"_us)};
// Source is declared as an object of type TStream; the TAssigned in CopyFromF adds the nil refusal
// on top of this.
constexpr TParameterInfo cCopyFromParams[] = {Self(bxObject, u"TStream"_us),
                                                    In(u"Source"_us, bxObject, u"TStream"_us),
                                                    In(u"Count"_us, bxInt64, u"Int64"_us)};
// SetPosition and SetSize share this table, because both take the receiver plus one Int64 named
// Value.
constexpr TParameterInfo cStreamSetInt64[] = {Self(bxObject, u"TStream"_us),
                                                    In(u"Value"_us, bxInt64, u"Int64"_us)};

// Each row ties a row name, a parameter table and a forwarder together. The member tables at the
// end refer to the rows only through their Class field.
constinit const auto cSeek = MakeWrapperRow(u"TStreamSeekFunction"_us, cSeekParams, &SeekF);
constinit const auto cCopyFrom = MakeWrapperRow(u"TStreamCopyFromFunction"_us, cCopyFromParams, &CopyFromF);
constinit const auto cGetPosition =
    MakeWrapperRow(u"TStreamGetPositionFunction"_us, cStreamSelf, &GetPositionF);
constinit const auto cSetPosition =
    MakeWrapperRow(u"TStreamSetPositionProcedure"_us, cStreamSetInt64, &SetPositionF);
constinit const auto cGetSize = MakeWrapperRow(u"TStreamGetSizeFunction"_us, cStreamSelf, &GetSizeF);
constinit const auto cSetSize = MakeWrapperRow(u"TStreamSetSizeProcedure"_us, cStreamSetInt64, &SetSizeF);

// ---- THandleStream, TFileStream ------------------------------------------------------------------------

// A handle stream over a descriptor that a script names by its handle-table number. It holds the
// table's object, so the descriptor stays open while the stream lives even when the script closes the
// number, and its Handle is that number again. It declares no class of its own: scripts see a
// THandleStream.
class TTableHandleStream final : public THandleStream {
 public:
  // The base is built first, from Object->Descriptor(). Only after that is Object moved into
  // FObject, because FNumber and FObject are declared after the base. Object must therefore be
  // non-null here; HandleStreamCreate checks this before it constructs.
  TTableHandleStream(uint64_t Number, std::shared_ptr<TDescriptorObject> Object) noexcept
      : THandleStream(static_cast<THandle>(Object->Descriptor())),
        FNumber(Number),
        FObject(std::move(Object)) {}
  // The number the script created the stream with. GetHandleF reports this in place of the
  // descriptor.
  uint64_t Number() const noexcept { return FNumber; }

 private:
  // The handle-table number exactly as the script passed it.
  uint64_t FNumber;
  // A shared reference to the table's object. It is released only when this stream is destroyed,
  // whatever the script does with the number meanwhile.
  std::shared_ptr<TDescriptorObject> FObject;
};

// A script may hand over only handle-table numbers of objects that carry a descriptor, never one of the
// process's own descriptors: a number that names nothing or an object without one is refused.
TRowResult<TObject*> HandleStreamCreate(TClassOf<THandleStream> C, uint64_t AHandle) {
  // The same exact-class check as Construct, done first so that a wrong class never reaches the
  // handle table.
  if (C.Class != THandleStream::StaticClass()) return eInvalidParameter;
  // Null when the number names nothing or names an object that is not a TDescriptorObject; both
  // cases end in the same eInvalidParameter.
  std::shared_ptr<TDescriptorObject> Object = FindHandleOf<TDescriptorObject>(AHandle);
  if (!Object) return eInvalidParameter;
  // Builds the subclass, not a plain THandleStream, so that the table object travels with the
  // stream.
  return HandToScript(Detail::Create<TTableHandleStream>(AHandle, std::move(Object)));
}
uint64_t GetHandleF(THandleStream* Self) {
  // Only streams made by HandleStreamCreate pass this cast. For example, a stream created from
  // number 7 whose descriptor is 12 reads back 7. Any other THandleStream reports its raw Handle.
  if (const auto* Table = dynamic_cast<const TTableHandleStream*>(Self)) return Table->Number();
  return Self->Handle();
}

// Mode is a Word: read unsigned, so that a negative mode fails like one above 65535.
TRowResult<TObject*> FileStreamCreate(TClassOf<TFileStream> C, UnicodeString AFileName, uint32_t Mode) {
  // The check runs before the class check in Construct, and both failures give eInvalidParameter.
  // A script -1 arrives here as 4294967295 and is refused; 65535 is the largest mode accepted.
  if (Mode > 0xFFFF) return eInvalidParameter;
  // After the check the narrowing is lossless, so the file stream receives exactly the mode the
  // script gave.
  return Construct(C, AFileName, static_cast<uint16_t>(Mode));
}
TRowResult<TObject*> FileStreamCreateRights(TClassOf<TFileStream> C, UnicodeString AFileName, uint32_t Mode,
                                            uint32_t Rights) {
  // The same mode check as FileStreamCreate. Rights is not checked and reaches the constructor
  // unchanged.
  if (Mode > 0xFFFF) return eInvalidParameter;
  return Construct(C, AFileName, static_cast<uint16_t>(Mode), Rights);
}
// FileName is read-only for scripts, since cTFileStream gives it no setter.
UnicodeString GetFileNameF(TFileStream* Self) { return Self->FileName(); }

// AHandle is unsigned 64-bit to match the handle-table numbers that TTableHandleStream stores.
constexpr TParameterInfo cHandleStreamCreateParams[] = {Self(bxClass, u"THandleStream"_us),
                                                              In(u"AHandle"_us, bxUInt64, u"THandle"_us)};
constexpr TParameterInfo cHandleStreamSelf[] = {Self(bxObject, u"THandleStream"_us)};
// Mode is declared to scripts as a 32-bit integer. The forwarders read it as uint32_t, which is
// what makes negative values fail the range check.
constexpr TParameterInfo cFileStreamCreateParams[] = {
    Self(bxClass, u"TFileStream"_us), Str(u"AFileName"_us), In(u"Mode"_us, bxInt32, u"Word"_us)};
// Differs from the two-argument form only by the trailing Rights. The two Create constructors are
// told apart by their argument count.
constexpr TParameterInfo cFileStreamCreateRightsParams[] = {
    Self(bxClass, u"TFileStream"_us), Str(u"AFileName"_us), In(u"Mode"_us, bxInt32, u"Word"_us),
    In(u"Rights"_us, bxUInt32, u"Cardinal"_us)};
// The receiver alone, used by the FileName getter.
constexpr TParameterInfo cFileStreamSelf[] = {Self(bxObject, u"TFileStream"_us)};

// These rows back THandleStream's Create and Handle and TFileStream's two Create overloads and
// FileName.
constinit const auto cHandleStreamCreate =
    MakeWrapperRow(u"THandleStreamCreateFunction"_us, cHandleStreamCreateParams, &HandleStreamCreate);
constinit const auto cGetHandle =
    MakeWrapperRow(u"THandleStreamGetHandleFunction"_us, cHandleStreamSelf, &GetHandleF);
constinit const auto cFileStreamCreate =
    MakeWrapperRow(u"TFileStreamCreateFunction"_us, cFileStreamCreateParams, &FileStreamCreate);
constinit const auto cFileStreamCreateRights =
    MakeWrapperRow(u"TFileStreamCreateFunction01"_us, cFileStreamCreateRightsParams, &FileStreamCreateRights);
constinit const auto cGetFileName =
    MakeWrapperRow(u"TFileStreamGetFileNameFunction"_us, cFileStreamSelf, &GetFileNameF);

// ---- TCustomMemoryStream, TMemoryStream, TSafeArrayStream ----------------------------------------------

void SaveToStreamF(TCustomMemoryStream* Self, TAssigned<TStream> Stream) {
  // A nil target is refused through TAssigned before SaveToStream runs.
  Self->SaveToStream(Stream.Object);
}
void SaveToFileF(TCustomMemoryStream* Self, UnicodeString FileName) { Self->SaveToFile(FileName); }
// Only the buffer address is filled in; the second field is always nullptr. Memory is read-only
// for scripts, because cTCustomMemoryStream gives it no setter.
TTypedPointer GetMemoryF(TCustomMemoryStream* Self) { return {Self->Memory(), nullptr}; }
void MemoryClearF(TMemoryStream* Self) { Self->Clear(); }
// As with SaveToStreamF, a nil source stream is refused before LoadFromStream is reached.
void LoadFromStreamF(TMemoryStream* Self, TAssigned<TStream> Stream) { Self->LoadFromStream(Stream.Object); }
void LoadFromFileF(TMemoryStream* Self, UnicodeString FileName) { Self->LoadFromFile(FileName); }
void SafeArrayClearF(TSafeArrayStream* Self) { Self->Clear(); }
// The pointer goes to the stream as given, and the stream's own boolean result is returned to the
// script unchanged.
bool SetSafeArrayF(TSafeArrayStream* Self, TPointerTo<tagSAFEARRAY> SafeArray) {
  return Self->SetSafeArray(SafeArray.Pointer);
}

// These tables serve three classes. TCustomMemoryStream has the save members and Memory,
// TMemoryStream has Clear and the loads, and TSafeArrayStream has Clear and SetSafeArray.
constexpr TParameterInfo cCustomMemorySelf[] = {Self(bxObject, u"TCustomMemoryStream"_us)};
constexpr TParameterInfo cSaveToStreamParams[] = {Self(bxObject, u"TCustomMemoryStream"_us),
                                                        In(u"Stream"_us, bxObject, u"TStream"_us)};
constexpr TParameterInfo cSaveToFileParams[] = {Self(bxObject, u"TCustomMemoryStream"_us),
                                                      Str(u"FileName"_us)};
constexpr TParameterInfo cMemorySelf[] = {Self(bxObject, u"TMemoryStream"_us)};
constexpr TParameterInfo cLoadFromStreamParams[] = {Self(bxObject, u"TMemoryStream"_us),
                                                          In(u"Stream"_us, bxObject, u"TStream"_us)};
constexpr TParameterInfo cLoadFromFileParams[] = {Self(bxObject, u"TMemoryStream"_us),
                                                        Str(u"FileName"_us)};
constexpr TParameterInfo cSafeArraySelf[] = {Self(bxObject, u"TSafeArrayStream"_us)};
// SafeArray is declared as a raw pointer named PSafeArray. The script passes an address, which
// TPointerTo carries through to SetSafeArrayF.
constexpr TParameterInfo cSetSafeArrayParams[] = {Self(bxObject, u"TSafeArrayStream"_us),
                                                        In(u"SafeArray"_us, bxPointer, u"PSafeArray"_us)};

// Each row here corresponds to one forwarder above. The rows are referenced only from the member
// tables at the end.
constinit const auto cSaveToStream =
    MakeWrapperRow(u"TCustomMemoryStreamSaveToStreamProcedure"_us, cSaveToStreamParams, &SaveToStreamF);
constinit const auto cSaveToFile =
    MakeWrapperRow(u"TCustomMemoryStreamSaveToFileProcedure"_us, cSaveToFileParams, &SaveToFileF);
constinit const auto cGetMemory =
    MakeWrapperRow(u"TCustomMemoryStreamGetMemoryFunction"_us, cCustomMemorySelf, &GetMemoryF);
constinit const auto cMemoryClear =
    MakeWrapperRow(u"TMemoryStreamClearProcedure"_us, cMemorySelf, &MemoryClearF);
constinit const auto cLoadFromStream =
    MakeWrapperRow(u"TMemoryStreamLoadFromStreamProcedure"_us, cLoadFromStreamParams, &LoadFromStreamF);
constinit const auto cLoadFromFile =
    MakeWrapperRow(u"TMemoryStreamLoadFromFileProcedure"_us, cLoadFromFileParams, &LoadFromFileF);
constinit const auto cSafeArrayClear =
    MakeWrapperRow(u"TSafeArrayStreamClearProcedure"_us, cSafeArraySelf, &SafeArrayClearF);
constinit const auto cSetSafeArray =
    MakeWrapperRow(u"TSafeArrayStreamSetSafeArrayFunction"_us, cSetSafeArrayParams, &SetSafeArrayF);

// ---- TEncoding -----------------------------------------------------------------------------------------

// New encodings belong to the script; the shared ones to the runtime (Free refuses them).
TObject* CloneF(TEncoding* Self) { return HandToScript(Self->Clone().release()); }
// The code page is not checked here. The fresh encoding from GetEncoding is released from its
// owning pointer and handed to the script, like the result of Clone.
TObject* GetEncodingF(TClassOf<TEncoding>, int32_t CodePage) {
  return HandToScript(TEncoding::GetEncoding(CodePage).release());
}
// These six return the runtime's shared instances directly, without HandToScript, and so without
// passing ownership to the script. The class argument goes unused.
TObject* AnsiF(TClassOf<TEncoding>) { return TEncoding::ANSI(); }
TObject* AsciiF(TClassOf<TEncoding>) { return TEncoding::ASCII(); }
TObject* BigEndianUnicodeF(TClassOf<TEncoding>) { return TEncoding::BigEndianUnicode(); }
TObject* UnicodeF(TClassOf<TEncoding>) { return TEncoding::Unicode(); }
TObject* Utf7F(TClassOf<TEncoding>) { return TEncoding::UTF7(); }
TObject* Utf8F(TClassOf<TEncoding>) { return TEncoding::UTF8(); }
// The code page is returned as an unsigned 32-bit value.
uint32_t GetCodePageF(TEncoding* Self) { return Self->CodePage(); }
UnicodeString GetEncodingNameF(TEncoding* Self) { return Self->EncodingName(); }
bool GetIsSingleByteF(TEncoding* Self) { return Self->IsSingleByte(); }

// cEncodingSelf serves the instance members Clone, CodePage, EncodingName and IsSingleByte.
// cEncodingClassSelf serves the six shared-encoding class properties.
constexpr TParameterInfo cEncodingSelf[] = {Self(bxObject, u"TEncoding"_us)};
constexpr TParameterInfo cEncodingClassSelf[] = {Self(bxClass, u"TEncoding"_us)};
// GetEncoding is a class-level member, so its Self is a class. CodePage is declared as Integer and
// reaches TEncoding::GetEncoding as read.
constexpr TParameterInfo cGetEncodingParams[] = {Self(bxClass, u"TEncoding"_us),
                                                       In(u"CodePage"_us, bxInt32, u"Integer"_us)};

// Clone and GetEncoding are the two rows whose results belong to the script; the other encoding
// rows return shared or plain values.
constinit const auto cClone = MakeWrapperRow(u"TEncodingCloneFunction"_us, cEncodingSelf, &CloneF);
constinit const auto cGetEncoding =
    MakeWrapperRow(u"TEncodingGetEncodingFunction"_us, cGetEncodingParams, &GetEncodingF);
constinit const auto cAnsi = MakeWrapperRow(u"TEncodingANSIFunction"_us, cEncodingClassSelf, &AnsiF);
constinit const auto cAscii = MakeWrapperRow(u"TEncodingASCIIFunction"_us, cEncodingClassSelf, &AsciiF);
constinit const auto cBigEndianUnicode =
    MakeWrapperRow(u"TEncodingBigEndianUnicodeFunction"_us, cEncodingClassSelf, &BigEndianUnicodeF);
constinit const auto cGetCodePage =
    MakeWrapperRow(u"TEncodingGetCodePageFunction"_us, cEncodingSelf, &GetCodePageF);
constinit const auto cGetEncodingName =
    MakeWrapperRow(u"TEncodingGetEncodingNameFunction"_us, cEncodingSelf, &GetEncodingNameF);
constinit const auto cGetIsSingleByte =
    MakeWrapperRow(u"TEncodingGetIsSingleByteFunction"_us, cEncodingSelf, &GetIsSingleByteF);
constinit const auto cUnicode = MakeWrapperRow(u"TEncodingUnicodeFunction"_us, cEncodingClassSelf, &UnicodeF);
constinit const auto cUtf7 = MakeWrapperRow(u"TEncodingUTF7Function"_us, cEncodingClassSelf, &Utf7F);
constinit const auto cUtf8 = MakeWrapperRow(u"TEncodingUTF8Function"_us, cEncodingClassSelf, &Utf8F);

// ---- TStringStream -------------------------------------------------------------------------------------

TRowResult<TObject*> StringStreamCreate(TClassOf<TStringStream> C) { return Construct(C); }
// The text is passed to the constructor as read. Like every Create here, this refuses a class that
// is not exactly TStringStream.
TRowResult<TObject*> StringStreamCreateText(TClassOf<TStringStream> C, UnicodeString AString) {
  return Construct(C, AString);
}
TRowResult<TObject*> StringStreamCreateEncoding(TClassOf<TStringStream> C, UnicodeString AString,
                                                TAssigned<TEncoding> AEncoding, bool AOwnsEncoding) {
  // A nil encoding is refused through TAssigned. AOwnsEncoding reaches the constructor unchanged,
  // and with it whether the stream or the script is responsible for the encoding.
  return Construct(C, AString, AEncoding.Object, AOwnsEncoding);
}
TRowResult<TObject*> StringStreamCreateCodePage(TClassOf<TStringStream> C, UnicodeString AString,
                                                int32_t ACodePage) {
  // The code page is not checked here; TStringStream's constructor receives it as read.
  return Construct(C, AString, ACodePage);
}
// Count is not checked by the wrapper and reaches ReadString as read.
UnicodeString ReadStringF(TStringStream* Self, int32_t Count) { return Self->ReadString(Count); }
void WriteStringF(TStringStream* Self, UnicodeString AString) { Self->WriteString(AString); }
UnicodeString GetDataStringF(TStringStream* Self) { return Self->DataString(); }
// The stream's own encoding, or nil once the script freed one the stream did not own.
TObject* GetStreamEncodingF(TStringStream* Self) { return CheckedObjectCast<TEncoding>(Self->Encoding()); }

// One table for each Create overload, with zero to three arguments after the class.
constexpr TParameterInfo cStringStreamClassSelf[] = {Self(bxClass, u"TStringStream"_us)};
constexpr TParameterInfo cStringStreamCreateText[] = {Self(bxClass, u"TStringStream"_us),
                                                            Str(u"AString"_us)};
// AEncoding is declared as an object of type TEncoding, so scripts pass an encoding instance.
// AOwnsEncoding is a plain Boolean.
constexpr TParameterInfo cStringStreamCreateEncoding[] = {
    Self(bxClass, u"TStringStream"_us), Str(u"AString"_us), In(u"AEncoding"_us, bxObject, u"TEncoding"_us),
    In(u"AOwnsEncoding"_us, bxBoolean, u"Boolean"_us)};
constexpr TParameterInfo cStringStreamCreateCodePage[] = {
    Self(bxClass, u"TStringStream"_us), Str(u"AString"_us), In(u"ACodePage"_us, bxInt32, u"Integer"_us)};
constexpr TParameterInfo cStringStreamSelf[] = {Self(bxObject, u"TStringStream"_us)};
// Count is declared as a Longint and maps onto the int32_t of ReadStringF.
constexpr TParameterInfo cReadStringParams[] = {Self(bxObject, u"TStringStream"_us),
                                                      In(u"Count"_us, bxInt32, u"Longint"_us)};
constexpr TParameterInfo cWriteStringParams[] = {Self(bxObject, u"TStringStream"_us),
                                                       Str(u"AString"_us)};

// The four Create rows are numbered apart only by their suffix. cTStringStream lists all four
// under the one name Create.
constinit const auto cStringStreamCreate =
    MakeWrapperRow(u"TStringStreamCreateFunction"_us, cStringStreamClassSelf, &StringStreamCreate);
constinit const auto cStringStreamCreate01 =
    MakeWrapperRow(u"TStringStreamCreateFunction01"_us, cStringStreamCreateText, &StringStreamCreateText);
constinit const auto cStringStreamCreate02 = MakeWrapperRow(
    u"TStringStreamCreateFunction02"_us, cStringStreamCreateEncoding, &StringStreamCreateEncoding);
constinit const auto cStringStreamCreate03 = MakeWrapperRow(
    u"TStringStreamCreateFunction03"_us, cStringStreamCreateCodePage, &StringStreamCreateCodePage);
constinit const auto cReadString =
    MakeWrapperRow(u"TStringStreamReadStringFunction"_us, cReadStringParams, &ReadStringF);
constinit const auto cWriteString =
    MakeWrapperRow(u"TStringStreamWriteStringProcedure"_us, cWriteStringParams, &WriteStringF);
constinit const auto cGetDataString =
    MakeWrapperRow(u"TStringStreamGetDataStringFunction"_us, cStringStreamSelf, &GetDataStringF);
// This row backs the read-only Encoding property, which returns nil rather than a freed object.
constinit const auto cGetStreamEncoding =
    MakeWrapperRow(u"TStringStreamGetEncodingFunction"_us, cStringStreamSelf, &GetStreamEncodingF);

// ---- TStreamAdapter, TSequentialFileWriteStream --------------------------------------------------------

// Only the low byte of the ownership counts; only soOwned (1) hands the stream over.
TRowResult<TObject*> StreamAdapterCreate(TClassOf<TStreamAdapter> C, TAssigned<TStream> Stream,
                                         int32_t Ownership) {
  // The byte cast maps 257 to 1, which hands the stream over, while 256 becomes 0. A nil Stream is
  // refused through TAssigned before Construct runs.
  return Construct(C, Stream.Object, static_cast<TStreamOwnership>(static_cast<uint8_t>(Ownership)));
}
// The adapted stream, or nil once it was freed.
TObject* GetAdaptedStreamF(TStreamAdapter* Self) { return CheckedObjectCast<TStream>(Self->Stream()); }
// The ownership value is widened to a 32-bit integer for the script.
int32_t GetStreamOwnershipF(TStreamAdapter* Self) { return Self->StreamOwnership(); }
void SetStreamOwnershipF(TStreamAdapter* Self, int32_t Value) {
  // Uses the same low-byte narrowing as StreamAdapterCreate, so a value read back through the
  // getter always lies between 0 and 255.
  Self->SetStreamOwnership(static_cast<TStreamOwnership>(static_cast<uint8_t>(Value)));
}
// From here on the object lives as long as its interface references.
TComPtr<IStream> AdapterGetIStreamF(TStreamAdapter* Self) { return StreamAdapterToIStream(Self); }

TRowResult<TObject*> SequentialWriteCreate(TClassOf<TSequentialFileWriteStream> C, UnicodeString Filename) {
  // Only the file name is passed. The class must be exactly TSequentialFileWriteStream, or
  // Construct refuses it.
  return Construct(C, Filename);
}
TComPtr<IStream> SequentialGetIStreamF(TSequentialFileWriteStream* Self) {
  // The object is first viewed as an IInterface, and Supports is asked for IStream on that. The
  // result is returned to the script as a counted interface reference.
  return Supports<IStream>(static_cast<IInterface*>(Self));
}

// Ownership is declared as a 32-bit integer named TStreamOwnership, which is why both ownership
// forwarders narrow it to a byte.
constexpr TParameterInfo cAdapterCreateParams[] = {
    Self(bxClass, u"TStreamAdapter"_us), In(u"Stream"_us, bxObject, u"TStream"_us),
    In(u"Ownership"_us, bxInt32, u"TStreamOwnership"_us)};
constexpr TParameterInfo cAdapterSelf[] = {Self(bxObject, u"TStreamAdapter"_us)};
constexpr TParameterInfo cAdapterSetOwnership[] = {Self(bxObject, u"TStreamAdapter"_us),
                                                         In(u"Value"_us, bxInt32, u"TStreamOwnership"_us)};
// Filename is the only argument besides the class.
constexpr TParameterInfo cSequentialCreateParams[] = {Self(bxClass, u"TSequentialFileWriteStream"_us),
                                                            Str(u"Filename"_us)};
constexpr TParameterInfo cSequentialSelf[] = {Self(bxObject, u"TSequentialFileWriteStream"_us)};

// These rows back TStreamAdapter's Create, Stream, StreamOwnership and GetIStream, and
// TSequentialFileWriteStream's Create and GetIStream.
constinit const auto cAdapterCreate =
    MakeWrapperRow(u"TStreamAdapterCreateFunction"_us, cAdapterCreateParams, &StreamAdapterCreate);
constinit const auto cGetAdaptedStream =
    MakeWrapperRow(u"TStreamAdapterGetStreamFunction"_us, cAdapterSelf, &GetAdaptedStreamF);
constinit const auto cGetStreamOwnership =
    MakeWrapperRow(u"TStreamAdapterGetStreamOwnershipFunction"_us, cAdapterSelf, &GetStreamOwnershipF);
constinit const auto cSetStreamOwnership = MakeWrapperRow(u"TStreamAdapterSetStreamOwnershipProcedure"_us,
                                                          cAdapterSetOwnership, &SetStreamOwnershipF);
constinit const auto cAdapterGetIStream =
    MakeWrapperRow(u"TStreamAdapterGetIStreamFunction"_us, cAdapterSelf, &AdapterGetIStreamF);
constinit const auto cSequentialCreate = MakeWrapperRow(u"TSequentialFileWriteStreamCreateFunction"_us,
                                                        cSequentialCreateParams, &SequentialWriteCreate);
constinit const auto cSequentialGetIStream = MakeWrapperRow(
    u"TSequentialFileWriteStreamGetIStreamFunction"_us, cSequentialSelf, &SequentialGetIStreamF);

// ---- member tables -------------------------------------------------------------------------------------

constinit const TClassMember cTStream[] = {Function(u"Seek"_us, cSeek.Class),
                                           Function(u"CopyFrom"_us, cCopyFrom.Class),
                                           Property(u"Position"_us, cGetPosition.Class, &cSetPosition.Class),
                                           Property(u"Size"_us, cGetSize.Class, &cSetSize.Class)};
// Handle has no setter, so scripts can read the number but not change it.
constinit const TClassMember cTHandleStream[] = {Constructor(u"Create"_us, cHandleStreamCreate.Class),
                                                 Property(u"Handle"_us, cGetHandle.Class)};
// Two constructors share the name Create; they differ by the extra Rights argument.
constinit const TClassMember cTFileStream[] = {Constructor(u"Create"_us, cFileStreamCreate.Class),
                                               Constructor(u"Create"_us, cFileStreamCreateRights.Class),
                                               Property(u"FileName"_us, cGetFileName.Class)};
// Memory has a getter only, while SaveToStream and SaveToFile are procedures with no result.
constinit const TClassMember cTCustomMemoryStream[] = {Procedure(u"SaveToStream"_us, cSaveToStream.Class),
                                                       Procedure(u"SaveToFile"_us, cSaveToFile.Class),
                                                       Property(u"Memory"_us, cGetMemory.Class)};
// Clear, LoadFromStream and LoadFromFile are all procedures; any failure comes from the stream as
// its own exception.
constinit const TClassMember cTMemoryStream[] = {Procedure(u"Clear"_us, cMemoryClear.Class),
                                                 Procedure(u"LoadFromStream"_us, cLoadFromStream.Class),
                                                 Procedure(u"LoadFromFile"_us, cLoadFromFile.Class)};
// SetSafeArray is a function because the stream reports success as a boolean.
constinit const TClassMember cTSafeArrayStream[] = {Procedure(u"Clear"_us, cSafeArrayClear.Class),
                                                    Function(u"SetSafeArray"_us, cSetSafeArray.Class)};
// Clone, GetEncoding and the six class properties declare their result as TEncoding, while
// CodePage, EncodingName and IsSingleByte return plain values. All the properties are read-only.
constinit const TClassMember cTEncoding[] = {
    Function(u"Clone"_us, cClone.Class, TypeOf<TEncoding>),
    ClassFunction(u"GetEncoding"_us, cGetEncoding.Class, TypeOf<TEncoding>),
    ClassProperty(u"ANSI"_us, cAnsi.Class, TypeOf<TEncoding>),
    ClassProperty(u"ASCII"_us, cAscii.Class, TypeOf<TEncoding>),
    ClassProperty(u"BigEndianUnicode"_us, cBigEndianUnicode.Class, TypeOf<TEncoding>),
    Property(u"CodePage"_us, cGetCodePage.Class),
    Property(u"EncodingName"_us, cGetEncodingName.Class),
    Property(u"IsSingleByte"_us, cGetIsSingleByte.Class),
    ClassProperty(u"Unicode"_us, cUnicode.Class, TypeOf<TEncoding>),
    ClassProperty(u"UTF7"_us, cUtf7.Class, TypeOf<TEncoding>),
    ClassProperty(u"UTF8"_us, cUtf8.Class, TypeOf<TEncoding>)};
// Four Create overloads, taking nothing, a string, a string with an encoding and an ownership
// flag, or a string with a code page. Encoding has no setter and declares its result as TEncoding.
constinit const TClassMember cTStringStream[] = {
    Constructor(u"Create"_us, cStringStreamCreate.Class),
    Constructor(u"Create"_us, cStringStreamCreate01.Class),
    Constructor(u"Create"_us, cStringStreamCreate02.Class),
    Constructor(u"Create"_us, cStringStreamCreate03.Class),
    Function(u"ReadString"_us, cReadString.Class),
    Procedure(u"WriteString"_us, cWriteString.Class),
    Property(u"DataString"_us, cGetDataString.Class),
    Property(u"Encoding"_us, cGetStreamEncoding.Class, nullptr, TypeOf<TEncoding>)};
// Stream is read-only and typed TStream. StreamOwnership is the only writable property. GetIStream
// returns an IStream interface rather than an object.
constinit const TClassMember cTStreamAdapter[] = {
    Constructor(u"Create"_us, cAdapterCreate.Class),
    Property(u"Stream"_us, cGetAdaptedStream.Class, nullptr, TypeOf<TStream>),
    Property(u"StreamOwnership"_us, cGetStreamOwnership.Class, &cSetStreamOwnership.Class),
    Function(u"GetIStream"_us, cAdapterGetIStream.Class, TypeOf<IStream>)};
// Create plus GetIStream. Scripts get no stream members here beyond those two.
constinit const TClassMember cTSequentialFileWriteStream[] = {
    Constructor(u"Create"_us, cSequentialCreate.Class),
    Function(u"GetIStream"_us, cSequentialGetIStream.Class, TypeOf<IStream>)};

}  // namespace

// Each accessor returns one of the constinit tables above, so the member lists are fixed before
// any script runs and never change at run time.
TMembers TStreamMembers() noexcept { return cTStream; }
TMembers THandleStreamMembers() noexcept { return cTHandleStream; }
TMembers TFileStreamMembers() noexcept { return cTFileStream; }
TMembers TCustomMemoryStreamMembers() noexcept { return cTCustomMemoryStream; }
TMembers TMemoryStreamMembers() noexcept { return cTMemoryStream; }
TMembers TSafeArrayStreamMembers() noexcept { return cTSafeArrayStream; }
TMembers TEncodingMembers() noexcept { return cTEncoding; }
TMembers TStringStreamMembers() noexcept { return cTStringStream; }
TMembers TStreamAdapterMembers() noexcept { return cTStreamAdapter; }
TMembers TSequentialFileWriteStreamMembers() noexcept { return cTSequentialFileWriteStream; }

}  // namespace Vesk::UtilClassWrappers
