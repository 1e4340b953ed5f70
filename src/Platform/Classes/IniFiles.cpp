/*
 * Reads and writes ini-style text. TCustomIniFile turns integers, booleans, floats, dates and
 * hex-encoded streams into strings and back through string and section methods that descendants
 * supply. TMemIniFile keeps the whole file in memory as sections of name/value pairs, with hash
 * indexes from name to position that fold A–Z unless case-sensitive; it loads in its constructor
 * and writes only in UpdateFile. Each shown TIniFile method loads a fresh TMemIniFile from the
 * file and, for changes, saves it straight back. ClassifyIniLine and FindIniTextError judge lines
 * of ini text on their own.
 */
#include "Platform/Classes/IniFiles.h"

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <system_error>

#include "Platform/Classes/ClassesConsts.h"
#include "Platform/Classes/Encodings.h"
#include "Platform/Classes/Streams.h"
#include "Platform/Classes/StringLists.h"
#include "Platform/Core/DateTime.h"
#include "Platform/Core/SysUtils.h"

namespace Vesk {

namespace {

// Strips every code unit at or below the space, control characters included, from both ends; an
// all-blank view becomes empty.
std::u16string_view TrimView(std::u16string_view S) noexcept {
  while (!S.empty() && S.front() <= u' ') S.remove_prefix(1);
  while (!S.empty() && S.back() <= u' ') S.remove_suffix(1);
  return S;
}

// The 1-based column of the first character that is not a blank.
int32_t FirstColumn(std::u16string_view Line) noexcept {
  std::size_t i = 0;
  while (i < Line.size() && Line[i] <= u' ') ++i;
  // An empty or all-blank line gives its length plus one, e.g. "  " gives 3.
  return static_cast<int32_t>(i + 1);
}

// A lone CR or a lone LF is enough.
bool HasLineBreak(std::u16string_view S) noexcept { return S.find_first_of(u"\r\n") != S.npos; }

// Refuses what the file would read back as something else: a line break starts a new line (a new
// section or value), "]" may end a section name early, "=" ends a name.
void CheckWritable(const UnicodeString& Section, const UnicodeString& Ident, const UnicodeString& Value) {
  using namespace ClassesConsts;
  // The checks run in a fixed order: line breaks in section, name, value, then the bracket, then
  // the "=". An input with several faults reports the first of these.
  if (HasLineBreak(Section.view())) throw EIniFileException(SIniLineBreak, {u"section name", Section});
  if (HasLineBreak(Ident.view())) throw EIniFileException(SIniLineBreak, {u"value name", Ident});
  if (HasLineBreak(Value.view())) throw EIniFileException(SIniLineBreak, {u"value", Value});
  if (Section.view().find(u']') != std::u16string_view::npos)
    throw EIniFileException(SIniSectionBracket, {Section});
  // Only the name is checked for "=": SetStrings splits a line at its first "=", so one inside the
  // value reads back intact.
  if (Ident.view().find(u'=') != std::u16string_view::npos) throw EIniFileException(SIniNameEquals, {Ident});
}

}  // namespace

// Column is the 1-based first non-blank column, except for an unclosed section. Example: "  [abc"
// gives 3, plus the trimmed length 4, so 7, one past the last character.
TIniLineKind ClassifyIniLine(std::u16string_view Line, int32_t& Column) noexcept {
  Column = FirstColumn(Line);
  const std::u16string_view s = TrimView(Line);
  // Blank and comment tests come before the bracket test, so ";[x" is a comment.
  if (s.empty()) return ilkBlank;
  if (s.front() == u';') return ilkComment;
  if (s.front() == u'[') {
    // A lone "[" is its own last character and is not "]", so it is an open section; "[]" is a
    // section with an empty name.
    if (s.back() == u']') return ilkSection;
    Column += static_cast<int32_t>(s.size());
    return ilkOpenSection;
  }
  const std::size_t eq = s.find(u'=');
  // A line without "=" is still a value. Only an "=" with nothing but blanks before it is an empty
  // name, e.g. " = x".
  if (eq != std::u16string_view::npos && TrimView(s.substr(0, eq)).empty()) return ilkEmptyName;
  return ilkValue;
}

// Returns the 1-based number of the first line that breaks a rule, with Column and Message set for
// it. Returns 0 when every line passes; then Message is untouched and Column holds what the last
// classified line gave.
int32_t FindIniTextError(const TStrings& Lines, int32_t& Column, const char16_t*& Message) {
  bool inSection = false;
  for (int32_t i = 0; i < Lines.Count(); ++i) {
    const UnicodeString line = Lines.Strings(i);
    switch (ClassifyIniLine(line.view(), Column)) {
      case ilkBlank:
      case ilkComment: continue;
      case ilkSection: inSection = true; continue;
      case ilkValue:
        // Comments and blank lines may come before the first section; a value may not.
        if (inSection) continue;
        Message = ClassesConsts::SIniValueOutsideSection;
        return i + 1;
      case ilkOpenSection: Message = ClassesConsts::SIniSectionNotClosed; return i + 1;
      case ilkEmptyName: Message = ClassesConsts::SIniEmptyName; return i + 1;
    }
  }
  return 0;
}

// ==== TCustomIniFile ================================================================================

bool TCustomIniFile::SectionExists(const UnicodeString& Section) const {
  // Goes through ReadSection, so a section that exists but holds no values counts as absent here.
  TInPlace<TStringList> names;
  ReadSection(Section, names);
  return names.Count() > 0;
}

int32_t TCustomIniFile::ReadInteger(const UnicodeString& Section, const UnicodeString& Ident,
                                    int32_t Default) const {
  // An empty default makes a missing value and an empty one both fall back to Default. Text that
  // is no integer does too, through StrToIntDef.
  const UnicodeString text = ReadString(Section, Ident, UnicodeString());
  return text.IsEmpty() ? Default : StrToIntDef(text.view(), Default);
}

void TCustomIniFile::WriteInteger(const UnicodeString& Section, const UnicodeString& Ident, int32_t Value) {
  WriteString(Section, Ident, IntToStr(Value));
}

bool TCustomIniFile::ReadBool(const UnicodeString& Section, const UnicodeString& Ident, bool Default) const {
  // Any non-zero integer reads as true, e.g. "2". Text that is no integer gives Default.
  return ReadInteger(Section, Ident, Default ? 1 : 0) != 0;
}

void TCustomIniFile::WriteBool(const UnicodeString& Section, const UnicodeString& Ident, bool Value) {
  WriteString(Section, Ident, Value ? u"1"_us : u"0"_us);
}

bool TCustomIniFile::ValueExists(const UnicodeString& Section, const UnicodeString& Ident) const {
  // The base form lists every name of the section. TMemIniFile and TIniFile replace it with a
  // direct lookup.
  TInPlace<TStringList> names;
  ReadSection(Section, names);
  return names.IndexOf(Ident) >= 0;
}

// The string and section methods below are left to descendants; on the base they raise through
// AbstractError.
UnicodeString TCustomIniFile::ReadString(const UnicodeString&, const UnicodeString&,
                                         const UnicodeString&) const {
  AbstractError();
}
void TCustomIniFile::WriteString(const UnicodeString&, const UnicodeString&, const UnicodeString&) {
  AbstractError();
}
void TCustomIniFile::ReadSection(const UnicodeString&, TStrings&) const { AbstractError(); }
void TCustomIniFile::ReadSections(TStrings&) const { AbstractError(); }
void TCustomIniFile::ReadSectionValues(const UnicodeString&, TStrings&) const { AbstractError(); }
void TCustomIniFile::EraseSection(const UnicodeString&) { AbstractError(); }
void TCustomIniFile::DeleteKey(const UnicodeString&, const UnicodeString&) { AbstractError(); }
void TCustomIniFile::UpdateFile() { AbstractError(); }

void TCustomIniFile::WriteBinaryStream(const UnicodeString& Section, const UnicodeString& Name,
                                       TStream& Value) {
  static constexpr char16_t cHex[] = u"0123456789ABCDEF";
  // Only the bytes from the current position on are written. A position past the end gives a
  // negative size, which is clamped to zero, so an empty value is written.
  const int64_t size = Value.Size() - Value.Position();
  std::vector<uint8_t> bytes(static_cast<std::size_t>(std::max<int64_t>(size, 0)));
  if (!bytes.empty()) Value.ReadBuffer(bytes.data(), static_cast<int64_t>(bytes.size()));
  std::u16string text;
  text.reserve(bytes.size() * 2);
  for (uint8_t b : bytes) {
    // Two upper-case digits per byte, high nibble first, e.g. bytes 0x0A 0xFF become "0AFF".
    text += cHex[b >> 4];
    text += cHex[b & 15];
  }
  WriteString(Section, Name, UnicodeString(text));
}

int32_t TCustomIniFile::ReadBinaryStream(const UnicodeString& Section, const UnicodeString& Name,
                                         TStream& Value) const {
  const UnicodeString text = ReadString(Section, Name, UnicodeString());
  auto digit = [](char16_t c) -> int {
    if (c >= u'0' && c <= u'9') return c - u'0';
    if (c >= u'a' && c <= u'f') return c - u'a' + 10;
    if (c >= u'A' && c <= u'F') return c - u'A' + 10;
    return -1;
  };
  const std::u16string_view v = text.view();
  std::vector<uint8_t> bytes;
  bytes.reserve(v.size() / 2);
  // Decoding stops at the first pair holding a non-hex character and keeps the bytes before it; a
  // trailing odd digit is ignored. Example: "0AzB" yields one byte, 0x0A. The bytes go to the
  // stream's current position, and the count is returned.
  for (std::size_t i = 0; i + 1 < v.size(); i += 2) {
    const int hi = digit(v[i]), lo = digit(v[i + 1]);
    if (hi < 0 || lo < 0) break;
    bytes.push_back(static_cast<uint8_t>(hi << 4 | lo));
  }
  if (!bytes.empty()) Value.WriteBuffer(bytes.data(), static_cast<int64_t>(bytes.size()));
  return static_cast<int32_t>(bytes.size());
}

namespace {
bool ReadDateTimeText(const UnicodeString& Text, double& Value) noexcept {
  // Empty text is refused before parsing, so a missing value gives the caller's Default.
  return !Text.IsEmpty() && TryStrToDateTime(Text.view(), Value);
}
}  // namespace

double TCustomIniFile::ReadDate(const UnicodeString& Section, const UnicodeString& Name,
                                double Default) const {
  double v;
  // Only the whole-day part is kept, truncated toward zero: 3.75 gives 3.
  return ReadDateTimeText(ReadString(Section, Name, UnicodeString()), v) ? std::trunc(v) : Default;
}

double TCustomIniFile::ReadDateTime(const UnicodeString& Section, const UnicodeString& Name,
                                    double Default) const {
  double v;
  return ReadDateTimeText(ReadString(Section, Name, UnicodeString()), v) ? v : Default;
}

double TCustomIniFile::ReadTime(const UnicodeString& Section, const UnicodeString& Name,
                                double Default) const {
  double v;
  // The fraction is taken without sign, since trunc rounds toward zero. Example: -2.25 gives -2.25
  // - (-2) = -0.25, which becomes 0.25.
  return ReadDateTimeText(ReadString(Section, Name, UnicodeString()), v) ? std::fabs(v - std::trunc(v))
                                                                         : Default;
}

double TCustomIniFile::ReadFloat(const UnicodeString& Section, const UnicodeString& Name,
                                 double Default) const {
  const UnicodeString text = ReadString(Section, Name, UnicodeString());
  double v;
  return !text.IsEmpty() && TryStrToFloat(text.view(), v) ? v : Default;
}

void TCustomIniFile::WriteDate(const UnicodeString& Section, const UnicodeString& Name, double Value) {
  WriteString(Section, Name, FormatDateTime(u"ddddd", Value));
}

void TCustomIniFile::WriteDateTime(const UnicodeString& Section, const UnicodeString& Name, double Value) {
  WriteString(Section, Name, DateTimeToStr(Value));
}

void TCustomIniFile::WriteTime(const UnicodeString& Section, const UnicodeString& Name, double Value) {
  WriteString(Section, Name, FormatDateTime(u"tt", Value));
}

void TCustomIniFile::WriteFloat(const UnicodeString& Section, const UnicodeString& Name, double Value) {
  WriteString(Section, Name, FloatToStr(Value));
}

// ==== TMemIniFile ===================================================================================

TMemIniFile::TMemIniFile(const UnicodeString& FileName, TEncoding* Encoding, bool CaseSensitive)
    : TCustomIniFile(FileName), FEncoding(Encoding), FCaseSensitive(CaseSensitive) {
  // The index is built before loading, because a missing file makes LoadValues only clear it, not
  // rebuild it.
  IndexAll();
  LoadValues();
}

namespace {
constexpr char16_t FoldAZ(char16_t C, bool Fold) noexcept {
  // Only ASCII A–Z fold, adding 32 to reach a–z; other letters keep their case.
  return Fold && C >= u'A' && C <= u'Z' ? C + 32 : C;
}
}  // namespace

std::size_t IniFiles::TNameHash::operator()(std::u16string_view S) const noexcept {
  // Hashing the folded units puts names that differ only in A–Z case in the same bucket, which
  // TNameEqual needs.
  uint64_t h = 14695981039346656037ull;  // FNV-1a over the folded code units
  for (char16_t c : S) h = (h ^ FoldAZ(c, Fold)) * 1099511628211ull;
  return static_cast<std::size_t>(h);
}

bool IniFiles::TNameEqual::operator()(std::u16string_view A, std::u16string_view B) const noexcept {
  // Folding maps one unit to one unit, so names of different lengths never match.
  if (A.size() != B.size()) return false;
  for (std::size_t i = 0; i < A.size(); ++i)
    if (FoldAZ(A[i], Fold) != FoldAZ(B[i], Fold)) return false;
  return true;
}

// Positions are indexes into Values, so any erase must be followed by this rebuild. emplace keeps
// the first of repeated names, so a lookup finds the earliest value of that name.
void TMemIniFile::IndexSection(TIniSection& Section) {
  TNameIndex index = NewIndex();
  for (std::size_t i = 0; i < Section.Values.size(); ++i)
    index.emplace(std::u16string(Section.Values[i].Name.view()), static_cast<uint32_t>(i));
  Section.Index = std::move(index);
}

// Rebuilds both levels. Sections are located only through FSectionIndex, so after a change of
// positions or case rule, lookups would be wrong without this.
void TMemIniFile::IndexAll() {
  TNameIndex index = NewIndex();
  for (std::size_t i = 0; i < FSections.size(); ++i) {
    index.emplace(std::u16string(FSections[i].Name.view()), static_cast<uint32_t>(i));
    IndexSection(FSections[i]);
  }
  FSectionIndex = std::move(index);
}

void TMemIniFile::Clear() {
  FSections.clear();
  FSectionIndex.clear();
}

void TMemIniFile::SetCaseSensitive(bool Value) {
  FCaseSensitive = Value;
  // After the switch, names that differed only in case collide; emplace keeps the first, and later
  // ones become unreachable by lookup.
  IndexAll();
}

TMemIniFile::~TMemIniFile() = default;

// Used by the linear scans in EraseSection, DeleteKey and SetStrings; lookups by name go through
// the hash indexes instead.
bool TMemIniFile::SameName(const UnicodeString& A, const UnicodeString& B) const noexcept {
  return FCaseSensitive ? A.view() == B.view() : SameText(A.view(), B.view());
}

const TMemIniFile::TIniSection* TMemIniFile::FindSection(const UnicodeString& Section) const noexcept {
  const auto it = FSectionIndex.find(Section.view());
  // The mapped value is a position in FSections, valid only until sections are removed or
  // reordered without IndexAll.
  return it == FSectionIndex.end() ? nullptr : &FSections[it->second];
}

TMemIniFile::TIniSection* TMemIniFile::FindSection(const UnicodeString& Section) noexcept {
  // The non-const overload reuses the const lookup; casting away const is sound because *this is
  // non-const here.
  return const_cast<TIniSection*>(std::as_const(*this).FindSection(Section));
}

const TMemIniFile::TIniValue* TMemIniFile::FindValue(const UnicodeString& Section,
                                                     const UnicodeString& Ident) const noexcept {
  if (const TIniSection* s = FindSection(Section)) {
    const auto it = s->Index.find(Ident.view());
    if (it != s->Index.end()) return &s->Values[it->second];
  }
  return nullptr;
}

UnicodeString TMemIniFile::ReadString(const UnicodeString& Section, const UnicodeString& Ident,
                                      const UnicodeString& Default) const {
  const TIniValue* v = FindValue(Section, Ident);
  return v ? v->Value : Default;
}

bool TMemIniFile::ValueExists(const UnicodeString& Section, const UnicodeString& Ident) const {
  return FindValue(Section, Ident) != nullptr;
}

void TMemIniFile::WriteString(const UnicodeString& Section, const UnicodeString& Ident,
                              const UnicodeString& Value) {
  // The check comes before any change, so a refused write leaves the content as it was.
  CheckWritable(Section, Ident, Value);
  if (const TIniValue* v = FindValue(Section, Ident)) {
    // An existing value is overwritten in place; the name keeps the spelling it was first written
    // with.
    const_cast<TIniValue*>(v)->Value = Value;
    return;
  }
  TIniSection* s = FindSection(Section);
  if (!s) {
    // The index entry first: should it fail, the content is as it was.
    const auto at = static_cast<uint32_t>(FSections.size());
    FSections.reserve(FSections.size() + 1);
    FSectionIndex.emplace(std::u16string(Section.view()), at);
    s = &FSections.emplace_back(TIniSection{Section, {}, NewIndex()});
  }
  // Values follow the same order: room first, then the index entry, whose position is the size the
  // value will take, then the value itself.
  s->Values.reserve(s->Values.size() + 1);
  s->Index.emplace(std::u16string(Ident.view()), static_cast<uint32_t>(s->Values.size()));
  s->Values.push_back({Ident, Value});
}

void TMemIniFile::ReadSection(const UnicodeString& Section, TStrings& Strings) const {
  TStringsUpdate update(Strings);
  // The list is cleared even when the section is missing, leaving it empty.
  Strings.Clear();
  if (const TIniSection* s = FindSection(Section))
    for (const TIniValue& v : s->Values) Strings.Add(v.Name);
}

void TMemIniFile::ReadSections(TStrings& Strings) const {
  TStringsUpdate update(Strings);
  Strings.Clear();
  for (const TIniSection& s : FSections) Strings.Add(s.Name);
}

void TMemIniFile::ReadSectionValues(const UnicodeString& Section, TStrings& Strings) const {
  TStringsUpdate update(Strings);
  Strings.Clear();
  if (const TIniSection* s = FindSection(Section))
    for (const TIniValue& v : s->Values) Strings.Add(v.Name + u'=' + v.Value);
}

void TMemIniFile::EraseSection(const UnicodeString& Section) {
  // Removes every section of that name under the current case rule; positions shift, so both
  // indexes are rebuilt.
  std::erase_if(FSections, [&](const TIniSection& s) { return SameName(s.Name, Section); });
  IndexAll();
}

void TMemIniFile::DeleteKey(const UnicodeString& Section, const UnicodeString& Ident) {
  // Removes only the first value of that name, then reindexes the section, since later positions
  // moved down by one.
  if (TIniSection* s = FindSection(Section))
    if (auto it = std::find_if(s->Values.begin(), s->Values.end(),
                               [&](const TIniValue& v) { return SameName(v.Name, Ident); });
        it != s->Values.end()) {
      s->Values.erase(it);
      IndexSection(*s);
    }
}

// Appends without clearing List; each section is followed by a blank line. Comments of a loaded
// file are not reproduced, since SetStrings drops them.
void TMemIniFile::GetStrings(TStrings& List) const {
  TStringsUpdate update(List);
  for (const TIniSection& s : FSections) {
    List.Add(u"["_us + s.Name + u']');
    for (const TIniValue& v : s.Values) List.Add(v.Name + u'=' + v.Value);
    List.Add(UnicodeString());
  }
}

// Builds into a local vector and moves it in at the end, so a throw part-way leaves the old
// content. Values before any section are dropped, and a repeated header continues the first
// section of that name.
void TMemIniFile::SetStrings(const TStrings& List) {
  std::vector<TIniSection> sections;
  TIniSection* current = nullptr;
  for (int32_t i = 0; i < List.Count(); ++i) {
    const UnicodeString line = List.Strings(i);
    int32_t column = 0;
    const TIniLineKind kind = ClassifyIniLine(line.view(), column);
    const std::u16string_view s = TrimView(line.view());
    if (kind == ilkSection) {
      // The text inside the brackets is kept untrimmed: "[ a ]" names section " a ".
      const UnicodeString name(s.substr(1, s.size() - 2));
      auto it = std::find_if(sections.begin(), sections.end(),
                             [&](const TIniSection& x) { return SameName(x.Name, name); });
      current = it != sections.end() ? &*it : &sections.emplace_back(TIniSection{name, {}, {}});
    } else if ((kind == ilkValue || kind == ilkEmptyName || kind == ilkOpenSection) && current) {
      const std::size_t eq = s.find(u'=');
      if (eq == std::u16string_view::npos) current->Values.push_back({UnicodeString(s), UnicodeString()});
      else
        current->Values.push_back(
            {UnicodeString(TrimView(s.substr(0, eq))), UnicodeString(TrimView(s.substr(eq + 1)))});
    }
  }
  FSections = std::move(sections);
  IndexAll();
}

void TMemIniFile::Rename(const UnicodeString& FileName, bool Reload) {
  // Without Reload the content stays, so the next UpdateFile writes it under the new name.
  FFileName = FileName;
  if (Reload) LoadValues();
}

void TMemIniFile::LoadValues() {
  std::string path = OSNameFromUnicode(FFileName.view());
  // Backslashes become slashes only for the existence check; the stream below opens FFileName as
  // given.
  std::replace(path.begin(), path.end(), '\\', '/');
  std::error_code ec;
  // A missing or non-regular path gives an empty ini, as does a failed check whose error is
  // swallowed in ec; it will be saved with a byte-order mark.
  if (path.empty() || !std::filesystem::is_regular_file(path, ec)) {
    Clear();
    FWriteBOM = true;
    return;
  }
  TBytes bytes;
  {
    TFileStream file(FFileName, fmOpenRead | fmShareDenyWrite);
    const int64_t size = file.Size();
    // Sizes past INT32_MAX are refused as out of memory before any allocation.
    if (size > INT32_MAX) throw EOutOfMemory(SysConst::SOutOfMemory);
    bytes.resize(static_cast<std::size_t>(size));
    file.ReadBuffer(bytes.data(), size);
  }
  TEncoding* given = LiveEncoding();
  TEncoding* encoding = given;
  // mark is the length of the byte-order mark found, skipped by the subspan below.
  const int32_t mark = TEncoding::GetBufferEncoding(bytes, encoding, TEncoding::UTF8());
  const std::span<const uint8_t> body = std::span<const uint8_t>(bytes).subspan(static_cast<std::size_t>(mark));
  UnicodeString text;
  // Without a mark, bytes that are not UTF-8 come from another editor's code page: read as UTF-8 they
  // would turn into U+FFFD and the next save would lose them for good.
  if (given || mark > 0 || !encoding->TryGetString(body, text)) {
    if (!given && mark == 0) encoding = TEncoding::ANSI();
    text = encoding->GetString(body);
  }
  TInPlace<TStringList> lines;
  lines.SetText(text);
  // The encoding actually used is kept, so UpdateFile writes the file back the same way.
  FEncoding = encoding;
  SetStrings(lines);
  // A file read without a byte-order mark is written back without one.
  FWriteBOM = mark > 0;
}

void TMemIniFile::UpdateFile() {
  TInPlace<TStringList> lines;
  GetStrings(lines);
  lines.SetWriteBOM(FWriteBOM);
  TEncoding* encoding = LiveEncoding();
  // With no live encoding the file is saved as UTF-8.
  lines.SaveToFile(FFileName, encoding ? encoding : TEncoding::UTF8());
}

TEncoding* TMemIniFile::LiveEncoding() const noexcept {
  // The encoding is not ours: once its owner freed it, the file's own default (UTF-8) stands in.
  return FEncoding && TObject::IsLiveObjectOf(FEncoding, TEncoding::StaticClass()) ? FEncoding : nullptr;
}

// ==== TIniFile ======================================================================================

// The file's content as a memory ini; its encoding (detected on loading) is kept for the save.
UnicodeString TIniFile::ReadString(const UnicodeString& Section, const UnicodeString& Ident,
                                   const UnicodeString& Default) const {
  // Every read loads and parses the whole file again; nothing is cached between calls.
  return TInPlace<TMemIniFile>(FFileName).ReadString(Section, Ident, Default);
}

void TIniFile::WriteString(const UnicodeString& Section, const UnicodeString& Ident,
                           const UnicodeString& Value) {
  // Load, change, save: the file is rewritten on each write, even when the value is unchanged.
  TInPlace<TMemIniFile> ini(FFileName);
  ini.WriteString(Section, Ident, Value);
  ini.UpdateFile();
}

void TIniFile::ReadSection(const UnicodeString& Section, TStrings& Strings) const {
  TInPlace<TMemIniFile>(FFileName).ReadSection(Section, Strings);
}

void TIniFile::ReadSections(TStrings& Strings) const {
  TInPlace<TMemIniFile>(FFileName).ReadSections(Strings);
}

void TIniFile::ReadSectionValues(const UnicodeString& Section, TStrings& Strings) const {
  TInPlace<TMemIniFile>(FFileName).ReadSectionValues(Section, Strings);
}

void TIniFile::EraseSection(const UnicodeString& Section) {
  TInPlace<TMemIniFile> ini(FFileName);
  TInPlace<TStringList> names;
  ini.ReadSections(names);
  if (names.IndexOf(Section) < 0) return;  // nothing to erase: the file is not rewritten
  ini.EraseSection(Section);
  ini.UpdateFile();
}

void TIniFile::DeleteKey(const UnicodeString& Section, const UnicodeString& Ident) {
  TInPlace<TMemIniFile> ini(FFileName);
  // A missing key leaves the file untouched rather than rewriting it.
  if (!ini.ValueExists(Section, Ident)) return;
  ini.DeleteKey(Section, Ident);
  ini.UpdateFile();
}

bool TIniFile::ValueExists(const UnicodeString& Section, const UnicodeString& Ident) const {
  return TInPlace<TMemIniFile>(FFileName).ValueExists(Section, Ident);
}

}  // namespace Vesk
