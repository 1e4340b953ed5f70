// The members of string lists (TStrings, TStringList).
//
// Indexes, counts and capacities reach the list as read: the list checks them and raises its own
// errors. A nil list or stream that the wrapped member would use is refused as an invalid argument.
// The objects of lines are plain references: a line whose object the script freed delivers nil.

#include "CodeUnits/uclsUtilClassWrappersRows.h"
#include "Platform/Classes/Encodings.h"
#include "Platform/Classes/Streams.h"
#include "Platform/Classes/StringLists.h"

namespace Vesk::UtilClassWrappers {
namespace {

// ---- TStrings ------------------------------------------------------------------------------------------

int32_t AddF(TStrings* Self, UnicodeString S) { return Self->Add(S); }
int32_t AddObjectF(TStrings* Self, UnicodeString S, TObject* AObject) { return Self->AddObject(S, AObject); }
void AppendF(TStrings* Self, UnicodeString S) { Self->Append(S); }
void AddStringsF(TStrings* Self, TAssigned<TStrings> Strings) { Self->AddStrings(*Strings.Object); }
void AssignF(TStrings* Self, TPersistent* Source) { Self->Assign(Source); }
void BeginUpdateF(TStrings* Self) { Self->BeginUpdate(); }
void ClearF(TStrings* Self) { Self->Clear(); }
void DeleteF(TStrings* Self, int32_t Index) { Self->Delete(Index); }
void EndUpdateF(TStrings* Self) { Self->EndUpdate(); }
bool EqualsF(TStrings* Self, TAssigned<TStrings> Strings) { return Self->Equals(*Strings.Object); }
void ExchangeF(TStrings* Self, int32_t Index1, int32_t Index2) { Self->Exchange(Index1, Index2); }
int32_t IndexOfF(TStrings* Self, UnicodeString S) { return Self->IndexOf(S); }
int32_t IndexOfNameF(TStrings* Self, UnicodeString Name) { return Self->IndexOfName(Name); }
int32_t IndexOfObjectF(TStrings* Self, TObject* AObject) { return Self->IndexOfObject(AObject); }
void InsertF(TStrings* Self, int32_t Index, UnicodeString S) { Self->Insert(Index, S); }
void InsertObjectF(TStrings* Self, int32_t Index, UnicodeString S, TObject* AObject) {
  Self->InsertObject(Index, S, AObject);
}
void LoadFromFileF(TStrings* Self, UnicodeString FileName) { Self->LoadFromFile(FileName); }
void LoadFromStreamF(TStrings* Self, TAssigned<TStream> Stream) { Self->LoadFromStream(*Stream.Object); }
void MoveF(TStrings* Self, int32_t CurIndex, int32_t NewIndex) { Self->Move(CurIndex, NewIndex); }
void SaveToFileF(TStrings* Self, UnicodeString FileName) { Self->SaveToFile(FileName); }
void SaveToStreamF(TStrings* Self, TAssigned<TStream> Stream) { Self->SaveToStream(*Stream.Object); }
int32_t GetCapacityF(TStrings* Self) { return Self->Capacity(); }
void SetCapacityF(TStrings* Self, int32_t Value) { Self->SetCapacity(Value); }
UnicodeString GetCommaTextF(TStrings* Self) { return Self->CommaText(); }
void SetCommaTextF(TStrings* Self, UnicodeString Value) { Self->SetCommaText(Value); }
int32_t GetCountF(TStrings* Self) { return Self->Count(); }
char16_t GetDelimiterF(TStrings* Self) { return Self->Delimiter(); }
void SetDelimiterF(TStrings* Self, char16_t Value) { Self->SetDelimiter(Value); }
UnicodeString GetDelimitedTextF(TStrings* Self) { return Self->DelimitedText(); }
void SetDelimitedTextF(TStrings* Self, UnicodeString Value) { Self->SetDelimitedText(Value); }
UnicodeString GetNamesF(TStrings* Self, int32_t Index) { return Self->Names(Index); }
TObject* GetObjectsF(TStrings* Self, int32_t Index) {
  return CheckedObjectCast<TObject>(Self->Objects(Index));
}
void SetObjectsF(TStrings* Self, int32_t Index, TObject* Value) { Self->SetObjects(Index, Value); }
char16_t GetQuoteCharF(TStrings* Self) { return Self->QuoteChar(); }
void SetQuoteCharF(TStrings* Self, char16_t Value) { Self->SetQuoteChar(Value); }
UnicodeString GetValuesF(TStrings* Self, UnicodeString Name) { return Self->Values(Name); }
void SetValuesF(TStrings* Self, UnicodeString Name, UnicodeString Value) { Self->SetValues(Name, Value); }
UnicodeString GetValueFromIndexF(TStrings* Self, int32_t Index) { return Self->ValueFromIndex(Index); }
void SetValueFromIndexF(TStrings* Self, int32_t Index, UnicodeString Value) {
  Self->SetValueFromIndex(Index, Value);
}
char16_t GetNameValueSeparatorF(TStrings* Self) { return Self->NameValueSeparator(); }
void SetNameValueSeparatorF(TStrings* Self, char16_t Value) { Self->SetNameValueSeparator(Value); }
UnicodeString GetStringsF(TStrings* Self, int32_t Index) { return Self->Strings(Index); }
void SetStringsF(TStrings* Self, int32_t Index, UnicodeString Value) { Self->SetStrings(Index, Value); }
UnicodeString GetTextF(TStrings* Self) { return Self->Text(); }
void SetTextF(TStrings* Self, UnicodeString Value) { Self->SetText(Value); }
TObject* GetDefaultEncodingF(TStrings* Self) { return Self->DefaultEncoding(); }
void SetDefaultEncodingF(TStrings* Self, TEncoding* Value) { Self->SetDefaultEncoding(Value); }
TObject* GetEncodingF(TStrings* Self) { return Self->Encoding(); }
UnicodeString GetLineBreakF(TStrings* Self) { return Self->LineBreak(); }
void SetLineBreakF(TStrings* Self, UnicodeString Value) { Self->SetLineBreak(Value); }

constexpr UnicodeString cTStrings = u"TStrings"_us;
constinit const TParameterInfo cSelf[] = {Self(bxObject, cTStrings)};
constinit const TParameterInfo cS[] = {Self(bxObject, cTStrings), Str(u"S"_us)};
constinit const TParameterInfo cSObject[] = {Self(bxObject, cTStrings), Str(u"S"_us),
                                             In(u"AObject"_us, bxObject, u"TObject"_us)};
constinit const TParameterInfo cStrings[] = {Self(bxObject, cTStrings),
                                             In(u"Strings"_us, bxObject, cTStrings)};
constinit const TParameterInfo cSource[] = {Self(bxObject, cTStrings),
                                            In(u"Source"_us, bxObject, u"TPersistent"_us)};
constinit const TParameterInfo cIndex[] = {Self(bxObject, cTStrings),
                                           In(u"Index"_us, bxInt32, u"Integer"_us)};
constinit const TParameterInfo cIndex12[] = {Self(bxObject, cTStrings),
                                             In(u"Index1"_us, bxInt32, u"Integer"_us),
                                             In(u"Index2"_us, bxInt32, u"Integer"_us)};
constinit const TParameterInfo cName[] = {Self(bxObject, cTStrings), Str(u"Name"_us)};
constinit const TParameterInfo cAObject[] = {Self(bxObject, cTStrings),
                                             In(u"AObject"_us, bxObject, u"TObject"_us)};
constinit const TParameterInfo cIndexS[] = {Self(bxObject, cTStrings),
                                            In(u"Index"_us, bxInt32, u"Integer"_us), Str(u"S"_us)};
constinit const TParameterInfo cIndexSObject[] = {Self(bxObject, cTStrings),
                                                  In(u"Index"_us, bxInt32, u"Integer"_us), Str(u"S"_us),
                                                  In(u"AObject"_us, bxObject, u"TObject"_us)};
constinit const TParameterInfo cFileName[] = {Self(bxObject, cTStrings), Str(u"FileName"_us)};
constinit const TParameterInfo cStream[] = {Self(bxObject, cTStrings),
                                            In(u"Stream"_us, bxObject, u"TStream"_us)};
constinit const TParameterInfo cMoveParams[] = {Self(bxObject, cTStrings),
                                                In(u"CurIndex"_us, bxInt32, u"Integer"_us),
                                                In(u"NewIndex"_us, bxInt32, u"Integer"_us)};
constinit const TParameterInfo cSetInt[] = {Self(bxObject, cTStrings),
                                            In(u"Value"_us, bxInt32, u"Integer"_us)};
constinit const TParameterInfo cSetStr[] = {Self(bxObject, cTStrings), Str(u"Value"_us)};
constinit const TParameterInfo cSetChar[] = {Self(bxObject, cTStrings),
                                             In(u"Value"_us, bxWideChar, u"Char"_us)};
constinit const TParameterInfo cSetObject[] = {Self(bxObject, cTStrings),
                                               In(u"Index"_us, bxInt32, u"Integer"_us),
                                               In(u"Value"_us, bxObject, u"TObject"_us)};
constinit const TParameterInfo cSetValuesParams[] = {Self(bxObject, cTStrings), Str(u"Name"_us),
                                                     Str(u"Value"_us)};
constinit const TParameterInfo cSetIndexStr[] = {Self(bxObject, cTStrings),
                                                 In(u"Index"_us, bxInt32, u"Integer"_us), Str(u"Value"_us)};
constinit const TParameterInfo cSetEncoding[] = {Self(bxObject, cTStrings),
                                                 In(u"Value"_us, bxObject, u"TEncoding"_us)};

constinit const auto cAdd = MakeWrapperRow(u"TStringsAddFunction"_us, cS, &AddF);
constinit const auto cAddObject = MakeWrapperRow(u"TStringsAddObjectFunction"_us, cSObject, &AddObjectF);
constinit const auto cAppend = MakeWrapperRow(u"TStringsAppendProcedure"_us, cS, &AppendF);
constinit const auto cAddStrings = MakeWrapperRow(u"TStringsAddStringsProcedure"_us, cStrings, &AddStringsF);
constinit const auto cAssign = MakeWrapperRow(u"TStringsAssignProcedure"_us, cSource, &AssignF);
constinit const auto cBeginUpdate = MakeWrapperRow(u"TStringsBeginUpdateProcedure"_us, cSelf, &BeginUpdateF);
constinit const auto cClear = MakeWrapperRow(u"TStringsClearProcedure"_us, cSelf, &ClearF);
constinit const auto cDelete = MakeWrapperRow(u"TStringsDeleteProcedure"_us, cIndex, &DeleteF);
constinit const auto cEndUpdate = MakeWrapperRow(u"TStringsEndUpdateProcedure"_us, cSelf, &EndUpdateF);
constinit const auto cEquals = MakeWrapperRow(u"TStringsEqualsFunction"_us, cStrings, &EqualsF);
constinit const auto cExchange = MakeWrapperRow(u"TStringsExchangeProcedure"_us, cIndex12, &ExchangeF);
constinit const auto cIndexOf = MakeWrapperRow(u"TStringsIndexOfFunction"_us, cS, &IndexOfF);
constinit const auto cIndexOfName = MakeWrapperRow(u"TStringsIndexOfNameFunction"_us, cName, &IndexOfNameF);
constinit const auto cIndexOfObject =
    MakeWrapperRow(u"TStringsIndexOfObjectFunction"_us, cAObject, &IndexOfObjectF);
constinit const auto cInsert = MakeWrapperRow(u"TStringsInsertProcedure"_us, cIndexS, &InsertF);
constinit const auto cInsertObject =
    MakeWrapperRow(u"TStringsInsertObjectProcedure"_us, cIndexSObject, &InsertObjectF);
constinit const auto cLoadFromFile =
    MakeWrapperRow(u"TStringsLoadFromFileProcedure"_us, cFileName, &LoadFromFileF);
constinit const auto cLoadFromStream =
    MakeWrapperRow(u"TStringsLoadFromStreamProcedure"_us, cStream, &LoadFromStreamF);
constinit const auto cMove = MakeWrapperRow(u"TStringsMoveProcedure"_us, cMoveParams, &MoveF);
constinit const auto cSaveToFile = MakeWrapperRow(u"TStringsSaveToFileProcedure"_us, cFileName, &SaveToFileF);
constinit const auto cSaveToStream =
    MakeWrapperRow(u"TStringsSaveToStreamProcedure"_us, cStream, &SaveToStreamF);
constinit const auto cGetCapacity = MakeWrapperRow(u"TStringsGetCapacityFunction"_us, cSelf, &GetCapacityF);
constinit const auto cSetCapacity =
    MakeWrapperRow(u"TStringsSetCapacityProcedure"_us, cSetInt, &SetCapacityF);
constinit const auto cGetCommaText =
    MakeWrapperRow(u"TStringsGetCommaTextFunction"_us, cSelf, &GetCommaTextF);
constinit const auto cSetCommaText =
    MakeWrapperRow(u"TStringsSetCommaTextProcedure"_us, cSetStr, &SetCommaTextF);
constinit const auto cGetCount = MakeWrapperRow(u"TStringsGetCountFunction"_us, cSelf, &GetCountF);
constinit const auto cGetDelimiter =
    MakeWrapperRow(u"TStringsGetDelimiterFunction"_us, cSelf, &GetDelimiterF);
constinit const auto cSetDelimiter =
    MakeWrapperRow(u"TStringsSetDelimiterProcedure"_us, cSetChar, &SetDelimiterF);
constinit const auto cGetDelimitedText =
    MakeWrapperRow(u"TStringsGetDelimitedTextFunction"_us, cSelf, &GetDelimitedTextF);
constinit const auto cSetDelimitedText =
    MakeWrapperRow(u"TStringsSetDelimitedTextProcedure"_us, cSetStr, &SetDelimitedTextF);
constinit const auto cGetNames = MakeWrapperRow(u"TStringsGetNamesFunction"_us, cIndex, &GetNamesF);
constinit const auto cGetObjects = MakeWrapperRow(u"TStringsGetObjectsFunction"_us, cIndex, &GetObjectsF);
constinit const auto cSetObjects =
    MakeWrapperRow(u"TStringsSetObjectsProcedure"_us, cSetObject, &SetObjectsF);
constinit const auto cGetQuoteChar =
    MakeWrapperRow(u"TStringsGetQuoteCharFunction"_us, cSelf, &GetQuoteCharF);
constinit const auto cSetQuoteChar =
    MakeWrapperRow(u"TStringsSetQuoteCharProcedure"_us, cSetChar, &SetQuoteCharF);
constinit const auto cGetValues = MakeWrapperRow(u"TStringsGetValuesFunction"_us, cName, &GetValuesF);
constinit const auto cSetValues =
    MakeWrapperRow(u"TStringsSetValuesProcedure"_us, cSetValuesParams, &SetValuesF);
constinit const auto cGetValueFromIndex =
    MakeWrapperRow(u"TStringsGetValueFromIndexFunction"_us, cIndex, &GetValueFromIndexF);
constinit const auto cSetValueFromIndex =
    MakeWrapperRow(u"TStringsSetValueFromIndexProcedure"_us, cSetIndexStr, &SetValueFromIndexF);
constinit const auto cGetNameValueSeparator =
    MakeWrapperRow(u"TStringsGetNameValueSeparatorFunction"_us, cSelf, &GetNameValueSeparatorF);
constinit const auto cSetNameValueSeparator =
    MakeWrapperRow(u"TStringsSetNameValueSeparatorProcedure"_us, cSetChar, &SetNameValueSeparatorF);
constinit const auto cGetStrings = MakeWrapperRow(u"TStringsGetStringsFunction"_us, cIndex, &GetStringsF);
constinit const auto cSetStrings =
    MakeWrapperRow(u"TStringsSetStringsProcedure"_us, cSetIndexStr, &SetStringsF);
constinit const auto cGetText = MakeWrapperRow(u"TStringsGetTextFunction"_us, cSelf, &GetTextF);
constinit const auto cSetText = MakeWrapperRow(u"TStringsSetTextProcedure"_us, cSetStr, &SetTextF);
constinit const auto cGetDefaultEncoding =
    MakeWrapperRow(u"TStringsGetDefaultEncodingFunction"_us, cSelf, &GetDefaultEncodingF);
constinit const auto cSetDefaultEncoding =
    MakeWrapperRow(u"TStringsSetDefaultEncodingProcedure"_us, cSetEncoding, &SetDefaultEncodingF);
constinit const auto cGetEncoding = MakeWrapperRow(u"TStringsGetEncodingFunction"_us, cSelf, &GetEncodingF);
constinit const auto cGetLineBreak =
    MakeWrapperRow(u"TStringsGetLineBreakFunction"_us, cSelf, &GetLineBreakF);
constinit const auto cSetLineBreak =
    MakeWrapperRow(u"TStringsSetLineBreakProcedure"_us, cSetStr, &SetLineBreakF);

// ---- TStringList ---------------------------------------------------------------------------------------

TObject* StringListCreate(TClassOf<TStringList> C) { return HandToScript(C.Class->Create()); }
// Index receives the position whether S was found or not; it is untouched when S cannot be read.
bool FindF(TStringList* Self, UnicodeString S, TResultCache& Index) {
  int32_t I = 0;
  const bool Found = Self->Find(S, I);
  StoreResult<bxInt32>(Index, I);
  return Found;
}
void SortF(TStringList* Self) { Self->Sort(); }
// Only the low 8 bits are the ordinal (258 is dupError, -1 is 255); the getter widens it unsigned.
int32_t GetDuplicatesF(TStringList* Self) { return Self->Duplicates(); }
void SetDuplicatesF(TStringList* Self, int32_t Value) {
  Self->SetDuplicates(static_cast<TDuplicates>(static_cast<uint8_t>(Value)));
}
bool GetSortedF(TStringList* Self) { return Self->Sorted(); }
void SetSortedF(TStringList* Self, bool Value) { Self->SetSorted(Value); }
bool GetCaseSensitiveF(TStringList* Self) { return Self->CaseSensitive(); }
void SetCaseSensitiveF(TStringList* Self, bool Value) { Self->SetCaseSensitive(Value); }

constexpr UnicodeString cTStringList = u"TStringList"_us;
constinit const TParameterInfo cListClassSelf[] = {Self(bxClass, cTStringList)};
constinit const TParameterInfo cListSelf[] = {Self(bxObject, cTStringList)};
constinit const TParameterInfo cFind[] = {Self(bxObject, cTStringList), Str(u"S"_us),
                                          Out(u"Index"_us, bxInt32, u"Integer"_us)};
constinit const TParameterInfo cSetDuplicates[] = {Self(bxObject, cTStringList),
                                                   In(u"Value"_us, bxInt32, u"TDuplicates"_us)};
constinit const TParameterInfo cSetBool[] = {Self(bxObject, cTStringList),
                                             In(u"Value"_us, bxBoolean, u"Boolean"_us)};

constinit const auto cListCreate =
    MakeWrapperRow(u"TStringListCreateFunction"_us, cListClassSelf, &StringListCreate);
constinit const auto cFindRow = MakeWrapperRow(u"TStringListFindFunction"_us, cFind, &FindF);
constinit const auto cSort = MakeWrapperRow(u"TStringListSortProcedure"_us, cListSelf, &SortF);
constinit const auto cGetDuplicates =
    MakeWrapperRow(u"TStringListGetDuplicatesFunction"_us, cListSelf, &GetDuplicatesF);
constinit const auto cSetDuplicatesRow =
    MakeWrapperRow(u"TStringListSetDuplicatesProcedure"_us, cSetDuplicates, &SetDuplicatesF);
constinit const auto cGetSorted = MakeWrapperRow(u"TStringListGetSortedFunction"_us, cListSelf, &GetSortedF);
constinit const auto cSetSorted = MakeWrapperRow(u"TStringListSetSortedProcedure"_us, cSetBool, &SetSortedF);
constinit const auto cGetCaseSensitive =
    MakeWrapperRow(u"TStringListGetCaseSensitiveFunction"_us, cListSelf, &GetCaseSensitiveF);
constinit const auto cSetCaseSensitive =
    MakeWrapperRow(u"TStringListSetCaseSensitiveProcedure"_us, cSetBool, &SetCaseSensitiveF);

// ---- member tables -------------------------------------------------------------------------------------

constinit const TClassMember cTStringsMembers[] = {
    Function(u"Add"_us, cAdd.Class),
    Function(u"AddObject"_us, cAddObject.Class),
    Procedure(u"Append"_us, cAppend.Class),
    Procedure(u"AddStrings"_us, cAddStrings.Class),
    Procedure(u"Assign"_us, cAssign.Class),
    Procedure(u"BeginUpdate"_us, cBeginUpdate.Class),
    Procedure(u"Clear"_us, cClear.Class),
    Procedure(u"Delete"_us, cDelete.Class),
    Procedure(u"EndUpdate"_us, cEndUpdate.Class),
    Function(u"Equals"_us, cEquals.Class),
    Procedure(u"Exchange"_us, cExchange.Class),
    Function(u"IndexOf"_us, cIndexOf.Class),
    Function(u"IndexOfName"_us, cIndexOfName.Class),
    Function(u"IndexOfObject"_us, cIndexOfObject.Class),
    Procedure(u"Insert"_us, cInsert.Class),
    Procedure(u"InsertObject"_us, cInsertObject.Class),
    Procedure(u"LoadFromFile"_us, cLoadFromFile.Class),
    Procedure(u"LoadFromStream"_us, cLoadFromStream.Class),
    Procedure(u"Move"_us, cMove.Class),
    Procedure(u"SaveToFile"_us, cSaveToFile.Class),
    Procedure(u"SaveToStream"_us, cSaveToStream.Class),
    Property(u"Capacity"_us, cGetCapacity.Class, &cSetCapacity.Class),
    Property(u"CommaText"_us, cGetCommaText.Class, &cSetCommaText.Class),
    Property(u"Count"_us, cGetCount.Class),
    Property(u"Delimiter"_us, cGetDelimiter.Class, &cSetDelimiter.Class),
    Property(u"DelimitedText"_us, cGetDelimitedText.Class, &cSetDelimitedText.Class),
    Property(u"Names"_us, cGetNames.Class),
    Property(u"Objects"_us, cGetObjects.Class, &cSetObjects.Class, trTObject),
    Property(u"QuoteChar"_us, cGetQuoteChar.Class, &cSetQuoteChar.Class),
    Property(u"Values"_us, cGetValues.Class, &cSetValues.Class),
    Property(u"ValueFromIndex"_us, cGetValueFromIndex.Class, &cSetValueFromIndex.Class),
    Property(u"NameValueSeparator"_us, cGetNameValueSeparator.Class, &cSetNameValueSeparator.Class),
    Property(u"Strings"_us, cGetStrings.Class, &cSetStrings.Class, trNone, true),
    Property(u"Text"_us, cGetText.Class, &cSetText.Class),
    Property(u"DefaultEncoding"_us, cGetDefaultEncoding.Class, &cSetDefaultEncoding.Class, trTEncoding),
    Property(u"Encoding"_us, cGetEncoding.Class, nullptr, trTEncoding),
    Property(u"LineBreak"_us, cGetLineBreak.Class, &cSetLineBreak.Class)};
constinit const TClassMember cTStringListMembers[] = {
    Constructor(u"Create"_us, cListCreate.Class),
    Function(u"Find"_us, cFindRow.Class),
    Procedure(u"Sort"_us, cSort.Class),
    Property(u"Duplicates"_us, cGetDuplicates.Class, &cSetDuplicatesRow.Class),
    Property(u"Sorted"_us, cGetSorted.Class, &cSetSorted.Class),
    Property(u"CaseSensitive"_us, cGetCaseSensitive.Class, &cSetCaseSensitive.Class)};

}  // namespace

TMembers TStringsMembers() noexcept { return cTStringsMembers; }
TMembers TStringListMembers() noexcept { return cTStringListMembers; }

}  // namespace Vesk::UtilClassWrappers
