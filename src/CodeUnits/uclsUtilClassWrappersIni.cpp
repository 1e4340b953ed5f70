// The members of ini files (TCustomIniFile, TMemIniFile); TIniFile is known to scripts as a type.
//
// A nil list or stream that the wrapped member would use is refused as an invalid argument. File
// errors of the ini classes (a save that cannot be written, a file name that names nothing) are their
// own exceptions and reach the script unchanged.

#include "CodeUnits/uclsUtilClassWrappersRows.h"
#include "Platform/Classes/Encodings.h"
#include "Platform/Classes/IniFiles.h"
#include "Platform/Classes/Streams.h"
#include "Platform/Classes/StringLists.h"

namespace Vesk::UtilClassWrappers {
namespace {

// ---- TCustomIniFile ------------------------------------------------------------------------------------

using S = const UnicodeString&;

// Each wrapper takes Self first, then the script's arguments in the order of its parameter list
// below, and forwards them to the ini member of the same name; strings arrive by value and bind to
// the members' const references for the call.
bool SectionExistsF(TCustomIniFile* Self, UnicodeString Section) { return Self->SectionExists(Section); }
UnicodeString ReadStringF(TCustomIniFile* Self, UnicodeString Section, UnicodeString Ident,
                          UnicodeString Default) {
  return Self->ReadString(Section, Ident, Default);
}
// Passes Section, Ident and Value through as given, with no checking here; the ini class decides
// what an empty section or ident means.
void WriteStringF(TCustomIniFile* Self, UnicodeString Section, UnicodeString Ident, UnicodeString Value) {
  Self->WriteString(Section, Ident, Value);
}
// The integer crosses as a 32-bit value both ways, matching the Longint declared in cReadIntegerP
// and cWriteIntegerP.
int32_t ReadIntegerF(TCustomIniFile* Self, UnicodeString Section, UnicodeString Ident, int32_t Default) {
  return Self->ReadInteger(Section, Ident, Default);
}
void WriteIntegerF(TCustomIniFile* Self, UnicodeString Section, UnicodeString Ident, int32_t Value) {
  Self->WriteInteger(Section, Ident, Value);
}
bool ReadBoolF(TCustomIniFile* Self, UnicodeString Section, UnicodeString Ident, bool Default) {
  return Self->ReadBool(Section, Ident, Default);
}
void WriteBoolF(TCustomIniFile* Self, UnicodeString Section, UnicodeString Ident, bool Value) {
  Self->WriteBool(Section, Ident, Value);
}
// Value.Object is dereferenced without a check of its own, relying on TAssigned having refused a
// nil stream before the call; the integer result of ReadBinaryStream is returned unchanged.
int32_t ReadBinaryStreamF(TCustomIniFile* Self, UnicodeString Section, UnicodeString Name,
                          TAssigned<TStream> Value) {
  return Self->ReadBinaryStream(Section, Name, *Value.Object);
}
void WriteBinaryStreamF(TCustomIniFile* Self, UnicodeString Section, UnicodeString Name,
                        TAssigned<TStream> Value) {
  Self->WriteBinaryStream(Section, Name, *Value.Object);
}
// The typed readers and writers of dates, times and floats share one shape.
template <double (TCustomIniFile::*Read)(S, S, double) const>
double ReadDoubleF(TCustomIniFile* Self, UnicodeString Section, UnicodeString Name, double Default) {
  // Read is a pointer-to-member template argument, so each of ReadDate, ReadDateTime, ReadFloat
  // and ReadTime gets its own instantiation and function address for MakeWrapperRow; a member
  // whose signature differs from (S, S, double) const does not compile here.
  return (Self->*Read)(Section, Name, Default);
}
// Same shape as ReadDoubleF but for the non-const writers; dates and times cross as plain doubles,
// which is why their parameter lists declare bxExtended.
template <void (TCustomIniFile::*Write)(S, S, double)>
void WriteDoubleF(TCustomIniFile* Self, UnicodeString Section, UnicodeString Name, double Value) {
  (Self->*Write)(Section, Name, Value);
}
// The list is filled by the ini class; this wrapper neither clears nor creates it, so the script
// owns the list before and after the call.
void ReadSectionF(TCustomIniFile* Self, UnicodeString Section, TAssigned<TStrings> Strings) {
  Self->ReadSection(Section, *Strings.Object);
}
void ReadSectionsF(TCustomIniFile* Self, TAssigned<TStrings> Strings) { Self->ReadSections(*Strings.Object); }
void ReadSectionValuesF(TCustomIniFile* Self, UnicodeString Section, TAssigned<TStrings> Strings) {
  Self->ReadSectionValues(Section, *Strings.Object);
}
// EraseSection removes a whole section, DeleteKey a single ident within one; both only forward.
void EraseSectionF(TCustomIniFile* Self, UnicodeString Section) { Self->EraseSection(Section); }
void DeleteKeyF(TCustomIniFile* Self, UnicodeString Section, UnicodeString Ident) {
  Self->DeleteKey(Section, Ident);
}
// UpdateFile takes no arguments beyond Self, so it uses cSelf, the list holding only the object.
void UpdateFileF(TCustomIniFile* Self) { Self->UpdateFile(); }
bool ValueExistsF(TCustomIniFile* Self, UnicodeString Section, UnicodeString Ident) {
  return Self->ValueExists(Section, Ident);
}
// Exposed below as the read-only property FileName; no setter is given, so a script cannot rename
// a TCustomIniFile through it.
UnicodeString GetFileNameF(TCustomIniFile* Self) { return Self->FileName(); }
// The base constructor only stores the name: TIniFile then works on that file, TCustomIniFile itself
// has no storage. TMemIniFile runs its own constructor (loading the file), so that it never lacks the
// state its members need; no other script-visible class descends from these.
TRowResult<TObject*> CustomIniCreate(TClassOf<TCustomIniFile> C, UnicodeString FileName) {
  // Classes are matched exactly, one comparison each, so a request for TIniFile builds a TIniFile
  // and not a base object; any other class, even one derived from these three, falls through to
  // eInvalidParameter.
  if (C.Class == TCustomIniFile::StaticClass()) return HandToScript(Detail::Create<TCustomIniFile>(FileName));
  if (C.Class == TIniFile::StaticClass()) return HandToScript(Detail::Create<TIniFile>(FileName));
  if (C.Class == TMemIniFile::StaticClass()) return HandToScript(Detail::Create<TMemIniFile>(FileName));
  return eInvalidParameter;
}

// The declared type of Self in every TCustomIniFile row, shared so that all rows name the same
// class.
constexpr UnicodeString cIni = u"TCustomIniFile"_us;
constexpr TParameterInfo cSelf[] = {Self(bxObject, cIni)};
// Each list begins with Self and then describes the wrapper's remaining parameters in order; a
// list is shared by every row whose wrapper has that exact shape, as cSection is by SectionExists
// and EraseSection.
constexpr TParameterInfo cSection[] = {Self(bxObject, cIni), Str(u"Section"_us)};
constexpr TParameterInfo cReadStringP[] = {Self(bxObject, cIni), Str(u"Section"_us), Str(u"Ident"_us),
                                                 Str(u"Default"_us)};
// Declares its strings through In with bxUnicodeString and the String type name, while the read
// rows use Str; both lists describe three string arguments after Self.
constexpr TParameterInfo cWriteStringP[] = {
    Self(bxObject, cIni), In(u"Section"_us, bxUnicodeString, u"String"_us),
    In(u"Ident"_us, bxUnicodeString, u"String"_us), In(u"Value"_us, bxUnicodeString, u"String"_us)};
constexpr TParameterInfo cReadIntegerP[] = {Self(bxObject, cIni), Str(u"Section"_us), Str(u"Ident"_us),
                                                  In(u"Default"_us, bxInt32, u"Longint"_us)};
constexpr TParameterInfo cWriteIntegerP[] = {Self(bxObject, cIni), Str(u"Section"_us), Str(u"Ident"_us),
                                                   In(u"Value"_us, bxInt32, u"Longint"_us)};
constexpr TParameterInfo cReadBoolP[] = {Self(bxObject, cIni), Str(u"Section"_us), Str(u"Ident"_us),
                                               In(u"Default"_us, bxBoolean, u"Boolean"_us)};
constexpr TParameterInfo cWriteBoolP[] = {Self(bxObject, cIni), Str(u"Section"_us), Str(u"Ident"_us),
                                                In(u"Value"_us, bxBoolean, u"Boolean"_us)};
constexpr TParameterInfo cBinaryP[] = {Self(bxObject, cIni), Str(u"Section"_us), Str(u"Name"_us),
                                             In(u"Value"_us, bxObject, u"TStream"_us)};
// Shared by ReadDate, ReadDateTime and ReadTime; ReadFloat has its own list only to declare Double
// instead of TDateTime as the type of Default.
constexpr TParameterInfo cReadDateP[] = {Self(bxObject, cIni), Str(u"Section"_us), Str(u"Name"_us),
                                               In(u"Default"_us, bxExtended, u"TDateTime"_us)};
constexpr TParameterInfo cReadFloatP[] = {Self(bxObject, cIni), Str(u"Section"_us), Str(u"Name"_us),
                                                In(u"Default"_us, bxExtended, u"Double"_us)};
constexpr TParameterInfo cWriteDateP[] = {Self(bxObject, cIni), Str(u"Section"_us), Str(u"Name"_us),
                                                In(u"Value"_us, bxExtended, u"TDateTime"_us)};
constexpr TParameterInfo cWriteFloatP[] = {Self(bxObject, cIni), Str(u"Section"_us), Str(u"Name"_us),
                                                 In(u"Value"_us, bxExtended, u"Double"_us)};
// The TStrings argument is an object parameter; the wrappers receive it as TAssigned<TStrings> and
// dereference it.
constexpr TParameterInfo cSectionStrings[] = {Self(bxObject, cIni), Str(u"Section"_us),
                                                    In(u"Strings"_us, bxObject, u"TStrings"_us)};
constexpr TParameterInfo cStrings[] = {Self(bxObject, cIni),
                                             In(u"Strings"_us, bxObject, u"TStrings"_us)};
constexpr TParameterInfo cDeleteKeyP[] = {Self(bxObject, cIni),
                                                In(u"Section"_us, bxUnicodeString, u"String"_us),
                                                In(u"Ident"_us, bxUnicodeString, u"String"_us)};
constexpr TParameterInfo cSectionIdent[] = {Self(bxObject, cIni), Str(u"Section"_us), Str(u"Ident"_us)};
// The constructor's first entry is the class, not an instance, which is why it is declared bxClass
// while every other list starts with bxObject.
constexpr TParameterInfo cCreateP[] = {Self(bxClass, cIni), Str(u"FileName"_us)};

// Each row pairs a name with a parameter list and a wrapper function; the member tables below
// refer to the row only through its Class field.
constinit const auto cSectionExists =
    MakeWrapperRow(u"TCustomIniFileSectionExistsFunction"_us, cSection, &SectionExistsF);
constinit const auto cReadString =
    MakeWrapperRow(u"TCustomIniFileReadStringFunction"_us, cReadStringP, &ReadStringF);
constinit const auto cWriteString =
    MakeWrapperRow(u"TCustomIniFileWriteStringProcedure"_us, cWriteStringP, &WriteStringF);
constinit const auto cReadInteger =
    MakeWrapperRow(u"TCustomIniFileReadIntegerFunction"_us, cReadIntegerP, &ReadIntegerF);
constinit const auto cWriteInteger =
    MakeWrapperRow(u"TCustomIniFileWriteIntegerProcedure"_us, cWriteIntegerP, &WriteIntegerF);
constinit const auto cReadBool = MakeWrapperRow(u"TCustomIniFileReadBoolFunction"_us, cReadBoolP, &ReadBoolF);
constinit const auto cWriteBool =
    MakeWrapperRow(u"TCustomIniFileWriteBoolProcedure"_us, cWriteBoolP, &WriteBoolF);
constinit const auto cReadBinaryStream =
    MakeWrapperRow(u"TCustomIniFileReadBinaryStreamFunction"_us, cBinaryP, &ReadBinaryStreamF);
// The four date, time and float readers differ only in the member pointer given to ReadDoubleF
// and, for ReadFloat, in the parameter list.
constinit const auto cReadDate =
    MakeWrapperRow(u"TCustomIniFileReadDateFunction"_us, cReadDateP, &ReadDoubleF<&TCustomIniFile::ReadDate>);
constinit const auto cReadDateTime = MakeWrapperRow(u"TCustomIniFileReadDateTimeFunction"_us, cReadDateP,
                                                    &ReadDoubleF<&TCustomIniFile::ReadDateTime>);
constinit const auto cReadFloat = MakeWrapperRow(u"TCustomIniFileReadFloatFunction"_us, cReadFloatP,
                                                 &ReadDoubleF<&TCustomIniFile::ReadFloat>);
constinit const auto cReadTime =
    MakeWrapperRow(u"TCustomIniFileReadTimeFunction"_us, cReadDateP, &ReadDoubleF<&TCustomIniFile::ReadTime>);
constinit const auto cWriteBinaryStream =
    MakeWrapperRow(u"TCustomIniFileWriteBinaryStreamProcedure"_us, cBinaryP, &WriteBinaryStreamF);
constinit const auto cWriteDate = MakeWrapperRow(u"TCustomIniFileWriteDateProcedure"_us, cWriteDateP,
                                                 &WriteDoubleF<&TCustomIniFile::WriteDate>);
constinit const auto cWriteDateTime = MakeWrapperRow(u"TCustomIniFileWriteDateTimeProcedure"_us, cWriteDateP,
                                                     &WriteDoubleF<&TCustomIniFile::WriteDateTime>);
constinit const auto cWriteFloat = MakeWrapperRow(u"TCustomIniFileWriteFloatProcedure"_us, cWriteFloatP,
                                                  &WriteDoubleF<&TCustomIniFile::WriteFloat>);
constinit const auto cWriteTime = MakeWrapperRow(u"TCustomIniFileWriteTimeProcedure"_us, cWriteDateP,
                                                 &WriteDoubleF<&TCustomIniFile::WriteTime>);
constinit const auto cReadSection =
    MakeWrapperRow(u"TCustomIniFileReadSectionProcedure"_us, cSectionStrings, &ReadSectionF);
constinit const auto cReadSections =
    MakeWrapperRow(u"TCustomIniFileReadSectionsProcedure"_us, cStrings, &ReadSectionsF);
constinit const auto cReadSectionValues =
    MakeWrapperRow(u"TCustomIniFileReadSectionValuesProcedure"_us, cSectionStrings, &ReadSectionValuesF);
constinit const auto cEraseSection =
    MakeWrapperRow(u"TCustomIniFileEraseSectionProcedure"_us, cSection, &EraseSectionF);
constinit const auto cDeleteKey =
    MakeWrapperRow(u"TCustomIniFileDeleteKeyProcedure"_us, cDeleteKeyP, &DeleteKeyF);
constinit const auto cUpdateFile =
    MakeWrapperRow(u"TCustomIniFileUpdateFileProcedure"_us, cSelf, &UpdateFileF);
constinit const auto cValueExists =
    MakeWrapperRow(u"TCustomIniFileValueExistsFunction"_us, cSectionIdent, &ValueExistsF);
constinit const auto cGetFileName =
    MakeWrapperRow(u"TCustomIniFileGetFileNameFunction"_us, cSelf, &GetFileNameF);
// The one constructor row for TCustomIniFile, shared by TIniFile and TMemIniFile requests through
// the class check in CustomIniCreate.
constinit const auto cCreate = MakeWrapperRow(u"TCustomIniFileCreateFunction"_us, cCreateP, &CustomIniCreate);

// ---- TMemIniFile ---------------------------------------------------------------------------------------

void ClearF(TMemIniFile* Self) { Self->Clear(); }
// Both list wrappers take the TStrings through TAssigned; GetStrings fills the given list from the
// file's contents and SetStrings loads the contents from it.
void GetStringsF(TMemIniFile* Self, TAssigned<TStrings> List) { Self->GetStrings(*List.Object); }
// Reload is passed straight to Rename; what happens to the loaded contents depends on that flag in
// TMemIniFile.
void RenameF(TMemIniFile* Self, UnicodeString FileName, bool Reload) { Self->Rename(FileName, Reload); }
void SetStringsF(TMemIniFile* Self, TAssigned<TStrings> List) { Self->SetStrings(*List.Object); }
// The getter and setter pair become the one CaseSensitive property in cTMemIniFile.
bool GetCaseSensitiveF(TMemIniFile* Self) { return Self->CaseSensitive(); }
void SetCaseSensitiveF(TMemIniFile* Self, bool Value) { Self->SetCaseSensitive(Value); }
TRowResult<TObject*> MemIniCreate(TClassOf<TMemIniFile> C, UnicodeString FileName) {
  // Only TMemIniFile itself is accepted; a derived class request returns eInvalidParameter instead
  // of building a TMemIniFile under another class's name.
  if (C.Class != TMemIniFile::StaticClass()) return eInvalidParameter;
  return HandToScript(Detail::Create<TMemIniFile>(FileName));
}
// The encoding is passed as received, with no TAssigned wrapper, so a nil encoding reaches the
// TMemIniFile constructor unchanged.
TRowResult<TObject*> MemIniCreateEncoding(TClassOf<TMemIniFile> C, UnicodeString FileName,
                                          TEncoding* Encoding) {
  if (C.Class != TMemIniFile::StaticClass()) return eInvalidParameter;
  return HandToScript(Detail::Create<TMemIniFile>(FileName, Encoding));
}
// The widest of the three constructors; each adds one argument to the previous one and repeats the
// same exact class check.
TRowResult<TObject*> MemIniCreateCase(TClassOf<TMemIniFile> C, UnicodeString FileName, TEncoding* Encoding,
                                      bool CaseSensitive) {
  if (C.Class != TMemIniFile::StaticClass()) return eInvalidParameter;
  return HandToScript(Detail::Create<TMemIniFile>(FileName, Encoding, CaseSensitive));
}

// The declared type of Self in every TMemIniFile row.
constexpr UnicodeString cMem = u"TMemIniFile"_us;
constexpr TParameterInfo cMemSelf[] = {Self(bxObject, cMem)};
constexpr TParameterInfo cListP[] = {Self(bxObject, cMem), In(u"List"_us, bxObject, u"TStrings"_us)};
constexpr TParameterInfo cRenameP[] = {Self(bxObject, cMem), Str(u"FileName"_us),
                                             In(u"Reload"_us, bxBoolean, u"Boolean"_us)};
// Used only by SetCaseSensitive; the getter takes cMemSelf.
constexpr TParameterInfo cSetBoolP[] = {Self(bxObject, cMem),
                                              In(u"Value"_us, bxBoolean, u"Boolean"_us)};
// The three constructor lists grow in step with MemIniCreate, MemIniCreateEncoding and
// MemIniCreateCase, so each list must keep the same argument order as its function.
constexpr TParameterInfo cMemCreateP[] = {Self(bxClass, cMem), Str(u"FileName"_us)};
constexpr TParameterInfo cMemCreateEncodingP[] = {Self(bxClass, cMem), Str(u"FileName"_us),
                                                        In(u"Encoding"_us, bxObject, u"TEncoding"_us)};
constexpr TParameterInfo cMemCreateCaseP[] = {Self(bxClass, cMem), Str(u"FileName"_us),
                                                    In(u"Encoding"_us, bxObject, u"TEncoding"_us),
                                                    In(u"CaseSensitive"_us, bxBoolean, u"Boolean"_us)};

// Row names must differ from one another even for overloads, hence the 01 and 02 suffixes on the
// second and third Create rows.
constinit const auto cClear = MakeWrapperRow(u"TMemIniFileClearProcedure"_us, cMemSelf, &ClearF);
constinit const auto cGetStrings = MakeWrapperRow(u"TMemIniFileGetStringsProcedure"_us, cListP, &GetStringsF);
constinit const auto cRename = MakeWrapperRow(u"TMemIniFileRenameProcedure"_us, cRenameP, &RenameF);
constinit const auto cSetStrings = MakeWrapperRow(u"TMemIniFileSetStringsProcedure"_us, cListP, &SetStringsF);
constinit const auto cGetCaseSensitive =
    MakeWrapperRow(u"TMemIniFileGetCaseSensitiveFunction"_us, cMemSelf, &GetCaseSensitiveF);
constinit const auto cSetCaseSensitive =
    MakeWrapperRow(u"TMemIniFileSetCaseSensitiveProcedure"_us, cSetBoolP, &SetCaseSensitiveF);
constinit const auto cMemCreate = MakeWrapperRow(u"TMemIniFileCreateFunction"_us, cMemCreateP, &MemIniCreate);
// Registered with the Encoding list, so a script call with two arguments after the class can match
// this row rather than cMemCreate.
constinit const auto cMemCreate01 =
    MakeWrapperRow(u"TMemIniFileCreateFunction01"_us, cMemCreateEncodingP, &MemIniCreateEncoding);
constinit const auto cMemCreate02 =
    MakeWrapperRow(u"TMemIniFileCreateFunction02"_us, cMemCreateCaseP, &MemIniCreateCase);

// ---- member tables -------------------------------------------------------------------------------------

constinit const TClassMember cTCustomIniFile[] = {
    Function(u"SectionExists"_us, cSectionExists.Class),
    Function(u"ReadString"_us, cReadString.Class),
    Procedure(u"WriteString"_us, cWriteString.Class),
    Function(u"ReadInteger"_us, cReadInteger.Class),
    Procedure(u"WriteInteger"_us, cWriteInteger.Class),
    Function(u"ReadBool"_us, cReadBool.Class),
    Procedure(u"WriteBool"_us, cWriteBool.Class),
    Function(u"ReadBinaryStream"_us, cReadBinaryStream.Class),
    Function(u"ReadDate"_us, cReadDate.Class),
    Function(u"ReadDateTime"_us, cReadDateTime.Class),
    Function(u"ReadFloat"_us, cReadFloat.Class),
    Function(u"ReadTime"_us, cReadTime.Class),
    Procedure(u"WriteBinaryStream"_us, cWriteBinaryStream.Class),
    Procedure(u"WriteDate"_us, cWriteDate.Class),
    Procedure(u"WriteDateTime"_us, cWriteDateTime.Class),
    Procedure(u"WriteFloat"_us, cWriteFloat.Class),
    Procedure(u"WriteTime"_us, cWriteTime.Class),
    Procedure(u"ReadSection"_us, cReadSection.Class),
    Procedure(u"ReadSections"_us, cReadSections.Class),
    Procedure(u"ReadSectionValues"_us, cReadSectionValues.Class),
    Procedure(u"EraseSection"_us, cEraseSection.Class),
    Procedure(u"DeleteKey"_us, cDeleteKey.Class),
    Procedure(u"UpdateFile"_us, cUpdateFile.Class),
    Function(u"ValueExists"_us, cValueExists.Class),
    Property(u"FileName"_us, cGetFileName.Class),
    Constructor(u"Create"_us, cCreate.Class)};
// Lists only what TMemIniFile adds; the members of TCustomIniFile are in the other table.
constinit const TClassMember cTMemIniFile[] = {
    Procedure(u"Clear"_us, cClear.Class),
    Procedure(u"GetStrings"_us, cGetStrings.Class),
    Procedure(u"Rename"_us, cRename.Class),
    Procedure(u"SetStrings"_us, cSetStrings.Class),
    Property(u"CaseSensitive"_us, cGetCaseSensitive.Class, &cSetCaseSensitive.Class),
    Constructor(u"Create"_us, cMemCreate.Class),
    Constructor(u"Create"_us, cMemCreate01.Class),
    Constructor(u"Create"_us, cMemCreate02.Class)};

}  // namespace

// The tables are constinit arrays with static storage, so the TMembers returned here stays valid
// for the life of the program.
TMembers TCustomIniFileMembers() noexcept { return cTCustomIniFile; }
TMembers TMemIniFileMembers() noexcept { return cTMemIniFile; }

}  // namespace Vesk::UtilClassWrappers
