// The members of the string dictionary (what "CommandlineVariables" is) and the text column manager.
//
// Indexes, spans and widths reach the classes as read: the dictionary refuses a position outside its
// pairs and the column manager a negative column or a span below 1, each with its own error.

#include "CodeUnits/uclsUtilClassWrappersRows.h"
#include "Utils/uclsStringHashIndex.h"
#include "Utils/uclsStringUtils.h"

namespace Vesk::UtilClassWrappers {
namespace {

using Bindings::Default;

// The output receives the value found or, when Name is absent, empty text: never what it held before.
bool DictionaryGetValueF(TStringDictionary* Self, UnicodeString Name, TOut<UnicodeString> Value) {
  UnicodeString Found;
  const bool Exists = Self->GetValue(Name, Found);
  Value.Store(Found);
  return Exists;
}
TObject* DictionaryCreate(TClassOf<TStringDictionary> C) { return Bindings::CreateInstanceOf(C.Class); }
TObject* ColumnManagerCreate(TClassOf<TTextColumnManager> C) { return Bindings::CreateInstanceOf(C.Class); }

using TDictionaryRows = TMembersOf<TStringDictionary>;
constinit const TClassMember cTStringDictionaryMembers[] = {
    TDictionaryRows::Function<u"SetValue", &TStringDictionary::SetValue, u"Name", u"Value", u"DiscardOnExist">(),
    TDictionaryRows::Function<u"GetValue", &DictionaryGetValueF, u"Name", u"Value">(),
    TDictionaryRows::Property<u"Names", &TStringDictionary::GetNames, nullptr, u"Index">(),
    TDictionaryRows::Property<u"Values", &TStringDictionary::GetValues, nullptr, u"Index">(),
    TDictionaryRows::Property<u"Count", &TStringDictionary::Count>(),
    TDictionaryRows::Property<Default<u"NameValue">, &TStringDictionary::GetNameValue, nullptr, u"Name">(),
    TDictionaryRows::Constructor<u"Create", &DictionaryCreate>()};

using TColumnRows = TMembersOf<TTextColumnManager>;
constinit const TClassMember cTTextColumnManagerMembers[] = {
    TColumnRows::Procedure<u"RequestColumnWidth", &TTextColumnManager::RequestColumnWidth, u"ColumIndex", u"Span",
                 u"Width">(),
    TColumnRows::Function<u"GetColumnWidth", &TTextColumnManager::GetColumnWidth, u"ColumIndex", u"Span">(),
    TColumnRows::Property<u"ColumnCount", &TTextColumnManager::ColumnCount>(),
    TColumnRows::Constructor<u"Create", &ColumnManagerCreate>()};

}  // namespace

TMembers TStringDictionaryMembers() noexcept { return cTStringDictionaryMembers; }
TMembers TTextColumnManagerMembers() noexcept { return cTTextColumnManagerMembers; }
DT TStringDictionaryType(TStructuredTypeIdentifierRegistration& STR) { return TypeOf<TStringDictionary>(STR); }
DT TTextColumnManagerType(TStructuredTypeIdentifierRegistration& STR) { return TypeOf<TTextColumnManager>(STR); }

}  // namespace Vesk::UtilClassWrappers
