/*
 * Keeps an ordered list of strings, each paired with an optional object pointer. TStrings builds
 * every general operation (adding, moving, name=value access, joining and splitting text,
 * delimited text, loading and saving) only from virtual Get, GetObject, Put, PutObject, Insert,
 * Delete and GetCount. TStringList stores items in a vector and overrides those methods directly,
 * adding sorting, duplicate rules and optional ownership of the objects. Many edits run inside a
 * TStringsUpdate held for the call, and BeginUpdate/EndUpdate keep a nesting count that
 * TStringList turns into OnChanging/OnChange notifications. Loading decodes bytes and splits them
 * with SetText; saving joins lines with Text and then encodes them.
 */
#include "Platform/Classes/StringLists.h"

#include <algorithm>
#include <iterator>
#include <new>
#include <string>
#include <utility>

#include "Platform/Classes/Encodings.h"
#include "Platform/Classes/Streams.h"
#include "Platform/Core/SysUtils.h"

namespace Vesk {

using namespace ClassesConsts;

namespace {

// Turns text built on the side into a list string; text beyond what a string can hold is an
// out-of-memory condition of the system's own, not a wrapped length.
UnicodeString MakeString(std::u16string_view s) {
  try {
    return UnicodeString(s);
  } catch (const std::bad_alloc&) {
    throw EOutOfMemory(SysConst::SOutOfMemory);
  }
}

// Any code unit at or below space counts as blank, so tab, CR and LF count too; blanks matter only
// when StrictDelimiter is off.
bool IsBlank(char16_t c) noexcept { return c <= u' '; }

}  // namespace

// ==== TStrings =====================================================================================

TStrings::TStrings() : FLineBreak(u"\r\n"), FOptions{soWriteBOM, soTrailingLineBreak, soUseLocale} {}

TStrings::~TStrings() = default;

// Both overloads are noreturn, so callers such as the duplicate switch in TStringList::AddObject
// never fall through after them.
[[noreturn]] void TStrings::Error(const char16_t* Msg, int32_t Data) { throw EStringListError(Msg, {Data}); }

[[noreturn]] void TStrings::Error(const char16_t* Msg) { throw EStringListError(Msg); }

// Appends by inserting at the current count and reports that index; TStringList overrides this to
// honour its sorted order.
int32_t TStrings::Add(const UnicodeString& S) {
  int32_t result = GetCount();
  Insert(result, S);
  return result;
}

// The object goes to whatever index Add reports, so it follows its string even where a subclass
// chose the position.
int32_t TStrings::AddObject(const UnicodeString& S, TObject* AObject) {
  int32_t result = Add(S);
  PutObject(result, AObject);
  return result;
}

// Each line goes through AddObject, so the receiving list's own rules, such as sorting and
// duplicates, apply to every line.
void TStrings::AddStrings(const TStrings& Strings) {
  TStringsUpdate update(*this);
  if (&Strings == this) {
    // Adding to the list being read would shift what is still to be read.
    int32_t n = GetCount();
    std::vector<std::pair<UnicodeString, TObject*>> copy;
    copy.reserve(static_cast<std::size_t>(n));
    for (int32_t i = 0; i < n; ++i) copy.emplace_back(Get(i), GetObject(i));
    for (auto& [s, o] : copy) AddObject(s, o);
    return;
  }
  for (int32_t i = 0; i < Strings.GetCount(); ++i) AddObject(Strings.Get(i), Strings.GetObject(i));
}

void TStrings::Assign(const TPersistent* Source) {
  if (Source && Source->Is<TStrings>()) {
    auto* src = static_cast<const TStrings*>(Source);
    // Clearing first would leave nothing to copy.
    if (src == this) return;
    TStringsUpdate update(*this);
    Clear();
    // Encodings are taken through KeepEncoding, so a non-standard encoding owned by the source is
    // cloned rather than shared.
    KeepEncoding(src->FDefaultEncoding, FDefaultEncoding, FOwnedDefaultEncoding);
    KeepEncoding(src->FEncoding, FEncoding, FOwnedEncoding);
    FLineBreak = src->FLineBreak;
    FDelimiter = src->FDelimiter;
    FQuoteChar = src->FQuoteChar;
    FNameValueSeparator = src->FNameValueSeparator;
    FOptions = src->FOptions;
    AddStrings(*src);
    return;
  }
  inherited::Assign(Source);
}

// In the base class PutObject discards the object, so only the string lands unless a subclass
// stores objects.
void TStrings::InsertObject(int32_t Index, const UnicodeString& S, TObject* AObject) {
  Insert(Index, S);
  PutObject(Index, AObject);
}

void TStrings::Exchange(int32_t Index1, int32_t Index2) {
  int32_t n = GetCount();
  CheckIndex(Index1, n);
  CheckIndex(Index2, n);
  // In the base class every Put is a Delete plus an InsertObject, and one update scope covers all
  // four writes.
  TStringsUpdate update(*this);
  UnicodeString s = Get(Index1);
  TObject* o = GetObject(Index1);
  Put(Index1, Get(Index2));
  PutObject(Index1, GetObject(Index2));
  Put(Index2, s);
  PutObject(Index2, o);
}

void TStrings::Move(int32_t CurIndex, int32_t NewIndex) {
  if (CurIndex == NewIndex) return;
  int32_t n = GetCount();
  CheckIndex(CurIndex, n);
  CheckIndex(NewIndex, n);
  TStringsUpdate update(*this);
  UnicodeString s = Get(CurIndex);
  TObject* o = GetObject(CurIndex);
  Delete(CurIndex);
  try {
    // NewIndex counts positions after the delete; with three lines, Move(0, 2) leaves two lines
    // and inserts at 2, which appends.
    InsertObject(NewIndex, s, o);
  } catch (...) {
    // Put the line back rather than lose it.
    InsertObject(CurIndex, s, o);
    throw;
  }
}

// Compares strings exactly rather than through CompareStrings, and ignores objects and settings.
bool TStrings::Equals(const TStrings& Strings) const {
  int32_t n = GetCount();
  if (n != Strings.GetCount()) return false;
  for (int32_t i = 0; i < n; ++i)
    if (Get(i) != Strings.Get(i)) return false;
  return true;
}

int32_t TStrings::IndexOf(const UnicodeString& S) const {
  int32_t n = GetCount();
  for (int32_t i = 0; i < n; ++i)
    if (CompareStrings(Get(i).view(), S.view()) == 0) return i;
  return -1;
}

int32_t TStrings::IndexOfName(const UnicodeString& Name) const {
  int32_t n = GetCount();
  for (int32_t i = 0; i < n; ++i) {
    UnicodeString s = Get(i);
    // The name is the text before the first separator: with '=', "a=b=c" has the name "a". A line
    // without a separator never matches.
    std::size_t p = s.Find(FNameValueSeparator);
    if (p != UnicodeString::npos && CompareStrings(s.view().substr(0, p), Name.view()) == 0) return i;
  }
  return -1;
}

int32_t TStrings::IndexOfObject(const TObject* AObject) const {
  int32_t n = GetCount();
  for (int32_t i = 0; i < n; ++i)
    if (GetObject(i) == AObject) return i;
  return -1;
}

TObject* TStrings::GetObject(int32_t Index) const {
  // The base class stores no objects, so after checking the index it has none to return.
  CheckIndex(Index, GetCount());
  return nullptr;
}

void TStrings::Put(int32_t Index, const UnicodeString& S) {
  // The object is read before the delete, so the line keeps it when the new string is inserted at
  // the same index.
  TObject* o = GetObject(Index);
  TStringsUpdate update(*this);
  Delete(Index);
  InsertObject(Index, S, o);
}

// Lists without object storage ignore objects.
void TStrings::PutObject(int32_t Index, TObject* AObject) {}

void TStrings::BeginUpdate() {
  // Only the first of nested BeginUpdate calls reaches SetUpdateState, and only the last matching
  // EndUpdate does so again.
  if (FUpdateCount == 0) SetUpdateState(true);
  ++FUpdateCount;
}

void TStrings::EndUpdate() {
  // Unmatched EndUpdate calls are ignored rather than driving the count negative.
  if (FUpdateCount <= 0) return;
  if (--FUpdateCount == 0) SetUpdateState(false);
}

int TStrings::CompareStrings(std::u16string_view S1, std::u16string_view S2) const {
  // The base class always compares without case, using locale rules only when UseLocale is set.
  return UseLocale() ? AnsiCompareText(S1, S2) : CompareText(S1, S2);
}

// ---- name=value pairs ------------------------------------------------------------------------------

UnicodeString TStrings::Names(int32_t Index) const {
  UnicodeString s = Get(Index);
  std::size_t p = s.Find(FNameValueSeparator);
  // A line without a separator has an empty name.
  return p == UnicodeString::npos ? UnicodeString() : s.SubStr(0, p);
}

UnicodeString TStrings::Values(const UnicodeString& Name) const {
  int32_t i = IndexOfName(Name);
  // An absent name and an empty value both give an empty string.
  return i < 0 ? UnicodeString() : ValueFromIndex(i);
}

void TStrings::SetValues(const UnicodeString& Name, const UnicodeString& Value) {
  int32_t i = IndexOfName(Name);
  // An empty value removes the pair; otherwise the line is rebuilt as Name, separator and Value,
  // replacing the line that has that name or being appended.
  if (!Value.empty()) {
    // Checked before anything changes, so that a refused value leaves no half-made line behind.
    CheckPutAllowed();
    UnicodeString line = Name + FNameValueSeparator + Value;
    if (i < 0) Add(line);
    else Put(i, line);
  } else if (i >= 0) {
    Delete(i);
  }
}

UnicodeString TStrings::ValueFromIndex(int32_t Index) const {
  // A negative index gives an empty value instead of an error; other bad indexes are caught by
  // Get.
  if (Index < 0) return UnicodeString();
  UnicodeString s = Get(Index);
  std::size_t p = s.Find(FNameValueSeparator);
  // Everything after the first separator is the value: "a=b=c" gives "b=c".
  return p == UnicodeString::npos ? UnicodeString() : s.SubStr(p + 1);
}

void TStrings::SetValueFromIndex(int32_t Index, const UnicodeString& Value) {
  if (!Value.empty()) {
    CheckPutAllowed();
    // A negative index appends a line with an empty name; rebuilding through Names turns a line
    // without a separator, such as "abc", into "=Value".
    if (Index < 0) Add(UnicodeString(1, FNameValueSeparator) + Value);
    else Put(Index, Names(Index) + FNameValueSeparator + Value);
  } else if (Index >= 0) {
    Delete(Index);
  }
}

// ---- text forms ------------------------------------------------------------------------------------

UnicodeString TStrings::Text() const {
  int32_t n = GetCount();
  if (n == 0) return UnicodeString();
  std::vector<UnicodeString> lines;
  lines.reserve(static_cast<std::size_t>(n));
  std::size_t total = 0;
  for (int32_t i = 0; i < n; ++i) {
    lines.push_back(Get(i));
    // Sizes are summed before the single allocation. For "ab" and "c" with "\r\n", the total is 4
    // + 3 = 7, or 5 ("ab\r\nc") without the trailing break.
    total += lines.back().size() + FLineBreak.size();
  }
  // At least one line exists here, so one break can always be taken off.
  if (!TrailingLineBreak()) total -= FLineBreak.size();
  UnicodeString result;
  try {
    result.SetLength(total);
  } catch (const std::bad_alloc&) {
    throw EOutOfMemory(SysConst::SOutOfMemory);
  }
  // The total can be zero, for example one empty line with no trailing break.
  if (total == 0) return result;
  char16_t* d = result.UniqueData();
  for (std::size_t i = 0; i < lines.size(); ++i) {
    d = std::copy(lines[i].begin(), lines[i].end(), d);
    if (i + 1 < lines.size() || TrailingLineBreak()) d = std::copy(FLineBreak.begin(), FLineBreak.end(), d);
  }
  return result;
}

// Lines are split before Clear, so a failure while splitting leaves the list unchanged.
void TStrings::SetText(const UnicodeString& Value) {
  std::vector<UnicodeString> lines;
  std::u16string_view s = Value.view();
  const std::size_t n = s.size();
  if (n == 0) {
    // nothing: an empty text has no lines
  } else if (FLineBreak.empty()) {
    lines.push_back(Value);
  } else if (FLineBreak == u"\r\n") {
    std::size_t p = 0;
    while (p < n) {
      std::size_t start = p;
      while (p < n && s[p] != u'\r' && s[p] != u'\n') ++p;
      lines.emplace_back(s.substr(start, p - start));
      if (p < n && s[p] == u'\r') ++p;
      if (p < n && s[p] == u'\n') ++p;
    }
  } else {
    std::u16string_view lb = FLineBreak.view();
    std::size_t p = 0;
    while (p < n) {
      // Other breaks must match exactly. Text ending in the break also ends the loop without an
      // empty last line.
      std::size_t q = s.find(lb, p);
      if (q == std::u16string_view::npos) {
        lines.emplace_back(s.substr(p));
        break;
      }
      lines.emplace_back(s.substr(p, q - p));
      p = q + lb.size();
    }
  }
  TStringsUpdate update(*this);
  Clear();
  for (const UnicodeString& line : lines) Add(line);
}

// Items holding the quote, the delimiter or (when not strict) a blank are quoted, with inner
// quotes doubled: ["a b", "z"] with ',' and '"' gives "\"a b\",z". Empty items in a longer list
// are written as nothing, so ["", "a"] gives ",a".
UnicodeString TStrings::GetDelimited(char16_t Delim, char16_t Quote) const {
  int32_t n = GetCount();
  if (n == 0) return UnicodeString();
  // A single empty line must not read back as no line at all.
  if (n == 1 && Get(0).empty()) return UnicodeString(std::u16string{Quote, Quote});
  const bool strict = StrictDelimiter();
  std::u16string out;
  for (int32_t i = 0; i < n; ++i) {
    UnicodeString s = Get(i);
    bool quote = false;
    for (char16_t c : s) {
      if (c == Quote || c == Delim || (!strict && IsBlank(c))) {
        quote = true;
        break;
      }
    }
    if (quote) {
      out += Quote;
      for (char16_t c : s) {
        if (c == Quote) out += Quote;
        out += c;
      }
      out += Quote;
    } else {
      out.append(s.view());
    }
    if (i + 1 < n) out += Delim;
  }
  return MakeString(out);
}

// When not strict, blanks end an unquoted item as well as the delimiter does: "a b,c" gives a, b
// and c. Strict mode keeps blanks inside items. "a,,b" gives a, an empty item and b.
void TStrings::SetDelimited(const UnicodeString& Value, char16_t Delim, char16_t Quote) {
  const bool strict = StrictDelimiter();
  std::vector<UnicodeString> items;
  std::u16string_view s = Value.view();
  const std::size_t n = s.size();
  std::size_t p = 0;
  auto skipBlanks = [&] {
    if (!strict)
      while (p < n && IsBlank(s[p])) ++p;
  };
  skipBlanks();
  // Every round consumes at least one character: a quoted item its opening quote, an empty unquoted
  // item the blank or delimiter that ended it.
  while (p < n) {
    if (s[p] == Quote) {
      ++p;
      std::u16string item;
      while (p < n) {
        if (s[p] == Quote) {
          if (p + 1 < n && s[p + 1] == Quote) {
            item += Quote;
            p += 2;
            continue;
          }
          // Text right after a closing quote is not part of the item; it starts the next one.
          ++p;
          break;
        }
        item += s[p++];
      }
      // An unterminated quote takes the rest of the text.
      items.push_back(MakeString(item));
    } else {
      std::size_t start = p;
      while (p < n && (strict || !IsBlank(s[p])) && s[p] != Delim) ++p;
      items.emplace_back(s.substr(start, p - start));
    }
    skipBlanks();
    if (p < n && s[p] == Delim) {
      // A delimiter at the very end stands before one more, empty item.
      if (p + 1 == n) items.emplace_back();
      ++p;
      skipBlanks();
    }
  }
  TStringsUpdate update(*this);
  Clear();
  for (const UnicodeString& item : items) Add(item);
}

UnicodeString TStrings::DelimitedText() const { return GetDelimited(FDelimiter, FQuoteChar); }

void TStrings::SetDelimitedText(const UnicodeString& Value) { SetDelimited(Value, FDelimiter, FQuoteChar); }

// Comma and double quote are fixed here whatever FDelimiter and FQuoteChar hold, but
// StrictDelimiter still applies.
UnicodeString TStrings::CommaText() const { return GetDelimited(u',', u'"'); }

void TStrings::SetCommaText(const UnicodeString& Value) { SetDelimited(Value, u',', u'"'); }

// ---- files, streams and encodings ------------------------------------------------------------------

TEncoding* TStrings::DefaultEncoding() const { return FDefaultEncoding ? FDefaultEncoding : TEncoding::ANSI(); }

void TStrings::SetDefaultEncoding(TEncoding* Value) { KeepEncoding(Value, FDefaultEncoding, FOwnedDefaultEncoding); }

void TStrings::SetEncoding(TEncoding* Value) { KeepEncoding(Value, FEncoding, FOwnedEncoding); }

void TStrings::KeepEncoding(TEncoding* Value, TEncoding*& Slot, std::unique_ptr<TEncoding>& Owned) {
  // Setting the pointer the slot already holds, including the list's own clone, changes nothing.
  if (Value == Slot) return;
  // Null and standard encodings are stored as given and are never owned; any clone held before is
  // freed.
  if (!Value || TEncoding::IsStandardEncoding(Value)) {
    Slot = Value;
    Owned.reset();
    return;
  }
  // The caller keeps its object and may free it at once; the list works on a copy of its own.
  std::unique_ptr<TEncoding> copy = Value->Clone();
  Slot = copy.get();
  Owned = std::move(copy);
}

std::vector<uint8_t> TStrings::EncodeText(TEncoding* Encoding) const {
  // The encoding comes from the argument first, then the list's own encoding, then
  // DefaultEncoding, which falls back to ANSI.
  TEncoding* enc = Encoding ? Encoding : FEncoding ? FEncoding : DefaultEncoding();
  UnicodeString text = Text();
  TBytes bytes;
  try {
    // The preamble starts the bytes only when WriteBOM is set.
    if (WriteBOM()) bytes = enc->GetPreamble();
    enc->AppendBytes(text.view(), bytes);
  } catch (const std::bad_alloc&) {
    throw EOutOfMemory(SysConst::SOutOfMemory);
  }
  return bytes;
}

void TStrings::LoadFromStream(TStream& Stream, TEncoding* Encoding) {
  // Everything from the position to the end; a position past the end reads nothing.
  int64_t size = std::max<int64_t>(Stream.Size() - Stream.Position(), 0);
  // Larger sizes are refused before any allocation is tried.
  if (size > INT32_MAX) throw EOutOfMemory(SysConst::SOutOfMemory);
  TBytes buffer;
  UnicodeString text;
  TEncoding* enc = Encoding;
  try {
    buffer.resize(static_cast<std::size_t>(size));
    Stream.ReadBuffer(buffer.data(), size);
    // The result is taken as the count of leading bytes to skip, and enc as it stands afterwards
    // decodes the rest.
    int32_t bom = TEncoding::GetBufferEncoding(buffer, enc, DefaultEncoding());
    text = enc->GetString(std::span<const uint8_t>(buffer).subspan(static_cast<std::size_t>(bom)));
  } catch (const std::bad_alloc&) {
    throw EOutOfMemory(SysConst::SOutOfMemory);
  }
  TStringsUpdate update(*this);
  // The encoding used for loading becomes the list's encoding, so a later save without an argument
  // uses it again.
  SetEncoding(enc);
  SetText(text);
}

void TStrings::LoadFromFile(const UnicodeString& FileName, TEncoding* Encoding) {
  // The file stays open for reading, with writes by others denied, until loading ends.
  TFileStream stream(FileName, fmOpenRead | fmShareDenyWrite);
  LoadFromStream(stream, Encoding);
}

void TStrings::SaveToStream(TStream& Stream, TEncoding* Encoding) const {
  TBytes bytes = EncodeText(Encoding);
  // Writes at the stream's current position.
  Stream.WriteBuffer(bytes.data(), static_cast<int64_t>(bytes.size()));
}

void TStrings::SaveToFile(const UnicodeString& FileName, TEncoding* Encoding) const {
  // Encoded first, then written whole into a new file that replaces the old one: a failure at any
  // point leaves an existing file as it was.
  TBytes bytes = EncodeText(Encoding);
  WriteFileReplacing(FileName, bytes.data(), static_cast<int64_t>(bytes.size()));
}

// ==== TStringList ==================================================================================

TStringList::~TStringList() {
  // The handlers are dropped first, so nothing done during destruction can reach them.
  OnChange = nullptr;
  OnChanging = nullptr;
  if (FOwnsObjects) ReleaseObjects(FList);
}

void TStringList::ReleaseObjects(std::vector<TStringItem>& Items) noexcept {
  // Each item's slot is cleared before its object is deleted, so no item is left pointing at a
  // freed object.
  for (TStringItem& item : Items) {
    TObject* o = item.OwnedObject();
    item.SetObject(nullptr);
    delete o;
  }
}

void TStringList::Changed() {
  // Notifications fire only while no update is open; a batch therefore yields the pair sent
  // through SetUpdateState instead of one per edit.
  if (UpdateCount() == 0 && OnChange) OnChange(this);
}

void TStringList::Changing() {
  if (UpdateCount() == 0 && OnChanging) OnChanging(this);
}

void TStringList::SetUpdateState(bool Updating) {
  // BeginUpdate calls this before raising its count and EndUpdate after lowering it to zero.
  if (Updating) Changing();
  else Changed();
}

int32_t TStringList::Add(const UnicodeString& S) { return AddObject(S, nullptr); }

int32_t TStringList::AddObject(const UnicodeString& S, TObject* AObject) {
  int32_t index;
  if (!FSorted) {
    index = GetCount();
  } else if (Find(S, index)) {
    switch (FDuplicates) {
      case dupIgnore:
        // The existing index is returned and the object passed in is not stored.
        return index;
      case dupError:
        Error(SDuplicateString);
      default:
        break;  // dupAccept, and every ordinal the enumeration does not name
    }
  }
  InsertItem(index, S, AObject);
  return index;
}

void TStringList::Assign(const TPersistent* Source) {
  if (Source && Source->Is<TStringList>() && Source != this) {
    auto* src = static_cast<const TStringList*>(Source);
    // Take the source's rules first and its lines in its order: a source that is sorted is sorted
    // under the same comparison, and one that is not keeps its order and its duplicates.
    TStringsUpdate update(*this);
    // With FSorted cleared, the inherited copy appends in source order instead of searching, and
    // the flag is restored afterwards.
    FSorted = false;
    FDuplicates = src->FDuplicates;
    FCaseSensitive = src->FCaseSensitive;
    inherited::Assign(Source);
    FSorted = src->FSorted;
    return;
  }
  // A self-assignment reaches the base class, which returns without changes.
  inherited::Assign(Source);
}

void TStringList::Clear() {
  if (FList.empty()) {
    // An empty list only gives back spare capacity and sends no notifications.
    FList.shrink_to_fit();
    return;
  }
  Changing();
  std::vector<TStringItem> old;
  // FList is already empty while the owned objects are deleted.
  old.swap(FList);
  if (FOwnsObjects) ReleaseObjects(old);
  Changed();
}

void TStringList::Delete(int32_t Index) {
  CheckIndex(Index, GetCount());
  Changing();
  // The object is taken before the erase and deleted after it, and only when the list owns
  // objects.
  TObject* o = FList[static_cast<std::size_t>(Index)].OwnedObject();
  FList.erase(FList.begin() + Index);
  if (FOwnsObjects) delete o;
  Changed();
}

void TStringList::Insert(int32_t Index, const UnicodeString& S) { InsertObject(Index, S, nullptr); }

void TStringList::InsertObject(int32_t Index, const UnicodeString& S, TObject* AObject) {
  if (FSorted) Error(SSortedListError);
  // Index may equal the count, which appends.
  if (Index < 0 || Index > GetCount()) Error(SListIndexError, Index);
  InsertItem(Index, S, AObject);
}

void TStringList::InsertItem(int32_t Index, const UnicodeString& S, TObject* AObject) {
  // Shared by AddObject and InsertObject; the sorted check belongs to the callers.
  if (GetCount() >= MaxListSize) Error(SListCapacityError, GetCount());
  Changing();
  FList.insert(FList.begin() + Index, TStringItem{S, AObject});
  Changed();
}

void TStringList::Exchange(int32_t Index1, int32_t Index2) {
  int32_t n = GetCount();
  CheckIndex(Index1, n);
  CheckIndex(Index2, n);
  Changing();
  // Whole items are swapped, so objects move with their strings.
  std::swap(FList[static_cast<std::size_t>(Index1)], FList[static_cast<std::size_t>(Index2)]);
  Changed();
}

void TStringList::Move(int32_t CurIndex, int32_t NewIndex) {
  if (CurIndex == NewIndex) return;
  // Moving a line out of its sorted place is refused up front, before the line leaves the list.
  if (FSorted) Error(SSortedListError);
  int32_t n = GetCount();
  CheckIndex(CurIndex, n);
  CheckIndex(NewIndex, n);
  Changing();
  auto first = FList.begin();
  // In [a,b,c,d], Move(1, 3) rotates positions 1 to 3 into [a,c,d,b], and Move(3, 1) gives
  // [a,d,b,c].
  if (CurIndex < NewIndex) std::rotate(first + CurIndex, first + CurIndex + 1, first + NewIndex + 1);
  else std::rotate(first + NewIndex, first + CurIndex, first + CurIndex + 1);
  Changed();
}

int32_t TStringList::IndexOf(const UnicodeString& S) const {
  if (FSorted) {
    int32_t index;
    // Binary search on a sorted list finds the first of several equal lines.
    return Find(S, index) ? index : -1;
  }
  for (std::size_t i = 0; i < FList.size(); ++i)
    if (CompareStrings(FList[i].FString.view(), S.view()) == 0) return static_cast<int32_t>(i);
  return -1;
}

// Finds the lower bound: Index is the first position not less than S, whether or not it was found.
// In [a,c,e], S = "d" ends with lo = 2, so Index is 2 and the result is false. The list must be in
// CompareStrings order.
bool TStringList::Find(const UnicodeString& S, int32_t& Index) const {
  int32_t lo = 0;
  int32_t hi = GetCount() - 1;
  bool found = false;
  while (lo <= hi) {
    int32_t mid = lo + (hi - lo) / 2;
    int c = CompareStrings(FList[static_cast<std::size_t>(mid)].FString.view(), S.view());
    if (c < 0) {
      lo = mid + 1;
    } else {
      hi = mid - 1;
      if (c == 0) found = true;
    }
  }
  Index = lo;
  return found;
}

void TStringList::SortBy(const std::function<bool(int32_t, int32_t)>& Less) {
  const std::size_t n = FList.size();
  // Sort a permutation while the lines stay where they are, so that a comparison by index always
  // reads the list as it was; a merge sort stays within bounds whatever the comparison answers.
  std::vector<int32_t> perm(n), tmp(n);
  for (std::size_t i = 0; i < n; ++i) perm[i] = static_cast<int32_t>(i);
  // Bottom-up merge over runs of 1, 2, 4 and so on; ties take the left element, so equal lines
  // keep their order.
  for (std::size_t width = 1; width < n; width *= 2) {
    for (std::size_t lo = 0; lo < n; lo += 2 * width) {
      std::size_t mid = std::min(lo + width, n);
      std::size_t hi = std::min(lo + 2 * width, n);
      std::size_t i = lo, j = mid, k = lo;
      while (i < mid && j < hi) tmp[k++] = Less(perm[j], perm[i]) ? perm[j++] : perm[i++];
      while (i < mid) tmp[k++] = perm[i++];
      while (j < hi) tmp[k++] = perm[j++];
    }
    perm.swap(tmp);
  }
  // A comparison that changed the list's length leaves nothing sound to reorder.
  if (FList.size() != n) return;
  // The items are moved out and then placed back in the order the permutation gives.
  std::vector<TStringItem> items(std::make_move_iterator(FList.begin()), std::make_move_iterator(FList.end()));
  for (std::size_t k = 0; k < n; ++k) FList[k] = std::move(items[static_cast<std::size_t>(perm[k])]);
}

void TStringList::Sort() {
  // A list already flagged sorted, or with fewer than two lines, is left alone.
  if (FSorted || FList.size() < 2) return;
  Changing();
  // The list's own comparison is a strict weak order that raises nothing, so the lines themselves are
  // sorted in place (CustomSort, whose comparison may do anything, sorts a permutation instead).
  std::stable_sort(FList.begin(), FList.end(), [this](const TStringItem& a, const TStringItem& b) {
    return CompareStrings(a.FString.view(), b.FString.view()) < 0;
  });
  Changed();
}

void TStringList::CustomSort(const TStringListSortCompare& Compare) {
  if (FSorted || FList.size() < 2 || !Compare) return;
  Changing();
  // Compare receives the list and two indexes; a negative answer puts the first before the second.
  SortBy([this, &Compare](int32_t a, int32_t b) { return Compare(*this, a, b) < 0; });
  Changed();
}

void TStringList::SetSorted(bool Value) {
  if (FSorted == Value) return;
  // Sort runs while FSorted is still false, since Sort skips lists flagged as sorted.
  if (Value) Sort();
  FSorted = Value;
}

void TStringList::SetCaseSensitive(bool Value) {
  if (FCaseSensitive == Value) return;
  FCaseSensitive = Value;
  if (FSorted) {
    // The flag is lowered so that Sort actually re-sorts under the new comparison.
    FSorted = false;
    Sort();
    FSorted = true;
  }
}

UnicodeString TStringList::Get(int32_t Index) const {
  CheckIndex(Index, GetCount());
  return FList[static_cast<std::size_t>(Index)].FString;
}

TObject* TStringList::GetObject(int32_t Index) const {
  CheckIndex(Index, GetCount());
  return FList[static_cast<std::size_t>(Index)].Object();
}

void TStringList::Put(int32_t Index, const UnicodeString& S) {
  // Changing a string in place could break the sorted order, so it is refused; objects can still
  // be replaced.
  if (FSorted) Error(SSortedListError);
  CheckIndex(Index, GetCount());
  Changing();
  FList[static_cast<std::size_t>(Index)].FString = S;
  Changed();
}

void TStringList::PutObject(int32_t Index, TObject* AObject) {
  CheckIndex(Index, GetCount());
  Changing();
  FList[static_cast<std::size_t>(Index)].SetObject(AObject);
  Changed();
}

void TStringList::DoSetCapacity(int32_t NewCapacity) {
  if (NewCapacity < GetCount() || NewCapacity > MaxListSize) Error(SListCapacityError, NewCapacity);
  // Items are moved into a vector reserved at exactly the new capacity.
  if (static_cast<std::size_t>(NewCapacity) == FList.capacity()) return;
  std::vector<TStringItem> items;
  try {
    items.reserve(static_cast<std::size_t>(NewCapacity));
  } catch (const std::bad_alloc&) {
    throw EOutOfMemory(SysConst::SOutOfMemory);
  }
  std::move(FList.begin(), FList.end(), std::back_inserter(items));
  FList.swap(items);
}

int TStringList::CompareStrings(std::u16string_view S1, std::u16string_view S2) const {
  // Case sensitivity selects the exact or case-blind comparison, and UseLocale selects the
  // locale-aware forms.
  if (UseLocale()) return FCaseSensitive ? AnsiCompareStr(S1, S2) : AnsiCompareText(S1, S2);
  return FCaseSensitive ? CompareStr(S1, S2) : CompareText(S1, S2);
}

void TStringList::CheckPutAllowed() const {
  // SetValues and SetValueFromIndex call this before changing anything, since a sorted list
  // refuses Put.
  if (FSorted) Error(SSortedListError);
}

}  // namespace Vesk
