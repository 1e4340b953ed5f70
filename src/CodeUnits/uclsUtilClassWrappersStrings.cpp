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

using Bindings::Default;
using Bindings::ValueAs;

// Forwarders only where the script member differs from the C++ one: a reference or const argument that
// scripts pass as an object, a default argument scripts cannot give, an object read back through the
// live check, an ordinal kept as the script wrote it.

void AddStringsF(TStrings* Self, TAssigned<TStrings> Strings) { Self->AddStrings(*Strings.Object); }
void AssignF(TStrings* Self, TPersistent* Source) { Self->Assign(Source); }
bool EqualsF(TStrings* Self, TAssigned<TStrings> Strings) { return Self->Equals(*Strings.Object); }
int32_t IndexOfObjectF(TStrings* Self, TObject* AObject) { return Self->IndexOfObject(AObject); }
void LoadFromFileF(TStrings* Self, UnicodeString FileName) { Self->LoadFromFile(FileName); }
void LoadFromStreamF(TStrings* Self, TAssigned<TStream> Stream) { Self->LoadFromStream(*Stream.Object); }
void SaveToFileF(TStrings* Self, UnicodeString FileName) { Self->SaveToFile(FileName); }
void SaveToStreamF(TStrings* Self, TAssigned<TStream> Stream) { Self->SaveToStream(*Stream.Object); }
TObject* GetObjectsF(TStrings* Self, int32_t Index) {
  return CheckedObjectCast<TObject>(Self->Objects(Index));
}

TObject* StringListCreate(TClassOf<TStringList> C) { return Bindings::CreateInstanceOf(C.Class); }
// Index receives the position whether S was found or not; it is untouched when S cannot be read.
bool FindF(TStringList* Self, UnicodeString S, TOut<int32_t> Index) {
  int32_t I = 0;
  const bool Found = Self->Find(S, I);
  Index.Store(I);
  return Found;
}
// Only the low 8 bits are the ordinal (258 is dupError, -1 is 255); the getter widens it unsigned.
int32_t GetDuplicatesF(TStringList* Self) { return Self->Duplicates(); }
void SetDuplicatesF(TStringList* Self, int32_t Value) {
  Self->SetDuplicates(static_cast<TDuplicates>(static_cast<uint8_t>(Value)));
}

using S = TMembersOf<TStrings>;
constinit const TClassMember cTStringsMembers[] = {
    S::Function<u"Add", &TStrings::Add, u"S">(),
    S::Function<u"AddObject", &TStrings::AddObject, u"S", u"AObject">(),
    S::Procedure<u"Append", &TStrings::Append, u"S">(),
    S::Procedure<u"AddStrings", &AddStringsF, u"Strings">(),
    S::Procedure<u"Assign", &AssignF, u"Source">(),
    S::Procedure<u"BeginUpdate", &TStrings::BeginUpdate>(),
    S::Procedure<u"Clear", &TStrings::Clear>(),
    S::Procedure<u"Delete", &TStrings::Delete, u"Index">(),
    S::Procedure<u"EndUpdate", &TStrings::EndUpdate>(),
    S::Function<u"Equals", &EqualsF, u"Strings">(),
    S::Procedure<u"Exchange", &TStrings::Exchange, u"Index1", u"Index2">(),
    S::Function<u"IndexOf", &TStrings::IndexOf, u"S">(),
    S::Function<u"IndexOfName", &TStrings::IndexOfName, u"Name">(),
    S::Function<u"IndexOfObject", &IndexOfObjectF, u"AObject">(),
    S::Procedure<u"Insert", &TStrings::Insert, u"Index", u"S">(),
    S::Procedure<u"InsertObject", &TStrings::InsertObject, u"Index", u"S", u"AObject">(),
    S::Procedure<u"LoadFromFile", &LoadFromFileF, u"FileName">(),
    S::Procedure<u"LoadFromStream", &LoadFromStreamF, u"Stream">(),
    S::Procedure<u"Move", &TStrings::Move, u"CurIndex", u"NewIndex">(),
    S::Procedure<u"SaveToFile", &SaveToFileF, u"FileName">(),
    S::Procedure<u"SaveToStream", &SaveToStreamF, u"Stream">(),
    S::Property<u"Capacity", &TStrings::Capacity, &TStrings::SetCapacity>(),
    S::Property<u"CommaText", &TStrings::CommaText, &TStrings::SetCommaText>(),
    S::Property<u"Count", &TStrings::Count>(),
    S::Property<u"Delimiter", &TStrings::Delimiter, &TStrings::SetDelimiter>(),
    S::Property<u"DelimitedText", &TStrings::DelimitedText, &TStrings::SetDelimitedText>(),
    S::Property<u"Names", &TStrings::Names, nullptr, u"Index">(),
    S::Property<u"Objects", &GetObjectsF, &TStrings::SetObjects, u"Index">(),
    S::Property<u"QuoteChar", &TStrings::QuoteChar, &TStrings::SetQuoteChar>(),
    S::Property<u"Values", &TStrings::Values, &TStrings::SetValues, u"Name">(),
    S::Property<u"ValueFromIndex", &TStrings::ValueFromIndex, &TStrings::SetValueFromIndex, u"Index">(),
    S::Property<u"NameValueSeparator", &TStrings::NameValueSeparator, &TStrings::SetNameValueSeparator>(),
    S::Property<Default<u"Strings">, &TStrings::Strings, &TStrings::SetStrings, u"Index">(),
    S::Property<u"Text", &TStrings::Text, &TStrings::SetText>(),
    S::Property<u"DefaultEncoding", &TStrings::DefaultEncoding, &TStrings::SetDefaultEncoding>(),
    S::Property<u"Encoding", &TStrings::Encoding>(),
    S::Property<u"LineBreak", &TStrings::LineBreak, &TStrings::SetLineBreak>()};

using L = TMembersOf<TStringList>;
constinit const TClassMember cTStringListMembers[] = {
    L::Constructor<u"Create", &StringListCreate>(),
    L::Function<u"Find", &FindF, u"S", u"Index">(),
    L::Procedure<u"Sort", &TStringList::Sort>(),
    L::Property<ValueAs<u"Duplicates", u"TDuplicates", bxInt32>, &GetDuplicatesF, &SetDuplicatesF>(),
    L::Property<u"Sorted", &TStringList::Sorted, &TStringList::SetSorted>(),
    L::Property<u"CaseSensitive", &TStringList::CaseSensitive, &TStringList::SetCaseSensitive>()};

}  // namespace

TMembers TStringsMembers() noexcept { return cTStringsMembers; }
TMembers TStringListMembers() noexcept { return cTStringListMembers; }

}  // namespace Vesk::UtilClassWrappers
