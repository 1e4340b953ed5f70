/*
 * Splits a text file into fragments at named-region markers and rebuilds it from them, and adds
 * three string helpers for generated code. The constructor reads the whole file into FBuf, settles
 * the encoding and runs SliceText. SliceText walks the bytes with a three-state marker search and
 * calls AddTextFragment for each piece. Fragments point into FBuf and are chained in file order,
 * and each region also gets a TNamedTextFragment in a sorted, case-insensitive list. Scripts read
 * and replace regions through those objects. Content joins the chain for SaveToFile and
 * UpdateFile, which share WriteContent.
 */
#include "CodeGen/uclsCodeGeneration.h"

#include <algorithm>
#include <cstring>
#include <span>

#include <sys/stat.h>

#include "Platform/Classes/Streams.h"
#include "Platform/Core/SysUtils.h"
#include "Utils/uclsSysUtils.h"

namespace Vesk {

namespace {

// The three markers of one encapsulation type, as UTF-16 text; SliceText encodes them into the
// file's encoding before it searches.
struct TMarkers {
  const char16_t* StartPrefix;
  const char16_t* StartSuffix;
  const char16_t* End;
};

// Indexed by TEncapsulationType, so the rows must stay in the enum's order; the constructor maps
// any out-of-range type to etDelphi before the lookup.
constexpr TMarkers Markers[] = {
    /* etDelphi */ {u"{$REGION '", u"'}", u"{$ENDREGION}"},
    /* etCSharp */ {u"/*--<", u"*/", u"/*>--*/"},
    /* etXml    */ {u"<!--<-<", u"-->", u"<!-->->-->"},
};

[[noreturn]] void CodeGenError(const char16_t* Msg) { throw EVeskCodeGenUclsCodeGenerationException(Msg); }
[[noreturn]] void CodeGenError(const char16_t* Msg, const UnicodeString& Arg) {
  throw EVeskCodeGenUclsCodeGenerationException(Msg, {Arg});
}

// The size of one code unit: the step of the marker search.
int64_t CodeUnitSize(uint32_t codePage) noexcept {
  // Code pages 1200 and 1201 are UTF-16 and 12000 and 12001 are UTF-32 (little and big endian), so
  // there a marker can only begin on a 2- or 4-byte boundary; every other encoding steps one byte
  // at a time.
  switch (codePage) {
    case 1200: case 1201: return 2;
    case 12000: case 12001: return 4;
    default: return 1;
  }
}

// A replaced region yields its new bytes; every other fragment yields its slice of FBuf.
std::span<const uint8_t> BytesOf(const TTextFragment& f) noexcept {
  if (f.RecType == tfVariableNewText) return f.RecNewData;
  return {f.RecOriginalData, std::size_t(f.RecLength)};
}

}  // namespace

// ---- TNamedTextFragment -------------------------------------------------------------------------------

UnicodeString TNamedTextFragment::Text() const {
  const std::span<const uint8_t> bytes = BytesOf(*FTextFragment);
  // An empty fragment returns an empty string without asking the encoding to decode nothing.
  if (bytes.empty()) return UnicodeString();
  UnicodeString text;
  if (!FSlicer->Encoding()->TryGetString(bytes, text)) RaiseOSError(WinError::ERROR_NO_UNICODE_TRANSLATION);
  return text;
}

void TNamedTextFragment::SetText(const UnicodeString& Value) {
  // Only the new bytes are set: RecOriginalData and RecLength stay, so the region keeps its place
  // in the chain.
  FTextFragment->RecNewData = FSlicer->Encoding()->GetBytes(Value.view());
  FTextFragment->RecType = tfVariableNewText;
}

// ---- TTextFileSlicer ----------------------------------------------------------------------------------

TTextFileSlicer::TTextFileSlicer(const UnicodeString& Filename, TEncoding* Encoding,
                                 TEncapsulationType EncapsulationType)
    : FNamedTextFragments(New<TStringList>(true)), FFilename(Filename) {
  FNamedTextFragments->SetUseLocale(true);
  FNamedTextFragments->SetCaseSensitive(false);
  FNamedTextFragments->SetSorted(true);
  {
    // The stream is closed at the end of this block, before slicing starts.
    TFileStream f(OSNameToUnicode(NativeFileName(Filename)), fmOpenRead | fmShareDenyWrite);
    const int64_t size = f.Size();
    FBuf.resize(std::size_t(size));
    f.ReadBuffer(FBuf.data(), size);
  }
  // A caller's encoding may be freed before the slicer: keep a copy unless it is a shared one.
  if (Encoding && !TEncoding::IsStandardEncoding(Encoding)) {
    FOwnedEncoding = Encoding->Clone();
    Encoding = FOwnedEncoding.get();
  }
  FEncoding = Encoding;
  // Reads the byte-order mark at the start of FBuf and returns its length in bytes, so SliceText
  // can keep the mark as its own fragment and start searching behind it. This must come after the
  // copy above, so that FEncoding already points at the slicer's own encoding when the mark is
  // matched.
  const int32_t bomLength = TEncoding::GetBufferEncoding(FBuf, FEncoding, TEncoding::ANSI());
  if (uint32_t(EncapsulationType) > etXml) EncapsulationType = etDelphi;
  SliceText(bomLength, EncapsulationType);
}

TTextFileSlicer::~TTextFileSlicer() = default;

void TTextFileSlicer::AddTextFragment(TTextFragmentType Type, int64_t Start, int64_t End, const UnicodeString& Name) {
  // FFragments is a deque, so adding a record never moves earlier ones; the RecNext links and the
  // TNamedTextFragment pointers into it stay valid.
  TTextFragment& f = FFragments.emplace_back();
  f.RecOriginalData = FBuf.data() + Start;
  f.RecLength = End - Start;
  f.RecName = Name;
  f.RecType = Type;
  if (FTail) FTail->RecNext = &f;
  else FHead = &f;
  FTail = &f;
  // Only regions are named and listed; the mark and static text stop here.
  if (Type != tfVariableOriginalText) return;
  if (Name.IsEmpty()) CodeGenError(SCodeGenMissingFragmentName);
  int32_t index = 0;
  // The sorted list compares without regard to case, so "Header" and "HEADER" in one file count as
  // duplicates.
  if (FNamedTextFragments->Find(Name, index)) CodeGenError(SCodeGenFragmentExists, Name);
  auto named = New<TNamedTextFragment>(&f, this);
  FNamedTextFragments->AddObject(Name, named.get());
  // Released only after AddObject returns, so if AddObject throws, the unique pointer still frees
  // the object.
  named.release();  // the list owns it now
}

// Three states: stOutside looks for the start prefix, stName for the start suffix, stRegion for
// the end marker. For etDelphi, "a{$REGION 'X'}b{$ENDREGION}c" gives the static fragment
// "a{$REGION 'X'}", region X with text "b", and the static fragment "{$ENDREGION}c". Markers
// therefore fall into static text, and the end marker opens the next static fragment.
void TTextFileSlicer::SliceText(int32_t BOMLength, TEncapsulationType EncapsulationType) {
  const TMarkers& m = Markers[EncapsulationType];
  const TBytes startPrefix = FEncoding->GetBytes(m.StartPrefix);
  const TBytes startSuffix = FEncoding->GetBytes(m.StartSuffix);
  const TBytes endMarker = FEncoding->GetBytes(m.End);
  const int64_t step = CodeUnitSize(FEncoding->CodePage());
  const int64_t size = int64_t(FBuf.size());
  const uint8_t* buf = FBuf.data();

  if (BOMLength > 0) AddTextFragment(tfBOM, 0, BOMLength, UnicodeString());
  // pos is the search position and fragmentStart the start of the fragment being built.
  // segmentStart is where the text since the last marker begins; that text is decoded at each
  // candidate match.
  int64_t pos = BOMLength, fragmentStart = BOMLength, segmentStart = BOMLength;
  enum { stOutside, stName, stRegion } state = stOutside;
  UnicodeString name, segment;
  for (;;) {
    const TBytes& marker = state == stOutside ? startPrefix : state == stName ? startSuffix : endMarker;
    const int64_t len = int64_t(marker.size());
    // The loop ends when fewer bytes remain than the current marker needs; the state then tells
    // whether the file ended inside a marker or a region.
    if (size - pos < len) break;
    if (std::memcmp(buf + pos, marker.data(), std::size_t(len)) != 0 ||
        !FEncoding->TryGetString({buf + segmentStart, std::size_t(pos - segmentStart)}, segment)) {
      // On a mismatch, or a candidate inside a character, the search moves one code unit on.
      pos += step;
      continue;
    }
    switch (state) {
      case stOutside:
        state = stName;
        pos += len;
        segmentStart = pos;
        break;
      case stName:
        // The decoded bytes between prefix and suffix are the name; an empty name raises later, in
        // AddTextFragment.
        name = segment;
        state = stRegion;
        pos += len;
        // The static fragment runs up to and including the start suffix.
        AddTextFragment(tfStaticText, fragmentStart, pos, UnicodeString());
        fragmentStart = segmentStart = pos;
        break;
      case stRegion:
        state = stOutside;
        AddTextFragment(tfVariableOriginalText, fragmentStart, pos, name);
        // The region stops before the end marker, which starts the next static fragment.
        fragmentStart = pos;
        pos += len;
        segmentStart = pos;
        break;
    }
  }
  switch (state) {
    case stOutside:
      // Adds any text behind the last end marker; a file that ends exactly on a marker adds
      // nothing.
      if (fragmentStart < size) AddTextFragment(tfStaticText, fragmentStart, size, UnicodeString());
      break;
    // CodeGenError never returns, so neither case falls through.
    case stName: CodeGenError(SCodeGenUnterminatedStart);
    case stRegion: CodeGenError(SCodeGenUnterminatedFragment, name);
  }
}

TNamedTextFragment* TTextFileSlicer::FindFragment(const UnicodeString& Name, bool ExceptionOnNotFound) {
  int32_t index = 0;
  if (FNamedTextFragments->Find(Name, index))
    return static_cast<TNamedTextFragment*>(FNamedTextFragments->Objects(index));
  if (ExceptionOnNotFound) CodeGenError(SCodeGenFragmentNotFound, Name);
  return nullptr;
}

// Raises for an unknown name, so the pointer used here is never null.
UnicodeString TTextFileSlicer::GetFragment(const UnicodeString& Name) { return FindFragment(Name, true)->Text(); }

void TTextFileSlicer::SetFragment(const UnicodeString& Name, const UnicodeString& Text, bool ExceptionOnNotFound) {
  // Without ExceptionOnNotFound, a null result skips the assignment.
  if (TNamedTextFragment* f = FindFragment(Name, ExceptionOnNotFound)) f->SetText(Text);
}

TBytes TTextFileSlicer::Content() const {
  TBytes content;
  // Walks the chain from FHead, so the output keeps file order with the mark first.
  for (PTextFragment p = FHead; p; p = p->RecNext) {
    const std::span<const uint8_t> bytes = BytesOf(*p);
    content.insert(content.end(), bytes.begin(), bytes.end());
  }
  return content;
}

void TTextFileSlicer::WriteContent(const UnicodeString& Filename, const TBytes& Content) {
  WriteFileReplacing(OSNameToUnicode(NativeFileName(Filename)), Content.data(), int64_t(Content.size()));
  // Writing the slicer's own file (under whatever name) changes what UpdateFile compares with.
  struct stat written {}, own {};
  // Matching device and inode numbers identify the same file even under another path or a hard
  // link; if either stat fails, FWritten stays as it was.
  if (::stat(NativeFileName(Filename).c_str(), &written) == 0 && ::stat(NativeFileName(FFilename).c_str(), &own) == 0 &&
      written.st_dev == own.st_dev && written.st_ino == own.st_ino)
    FWritten = Content;
}

void TTextFileSlicer::SaveToFile(const UnicodeString& Filename) { WriteContent(Filename, Content()); }

void TTextFileSlicer::UpdateFile() {
  // Compared with what the file holds as far as the slicer knows: the bytes read, or those it wrote
  // there last. Comparing only with the bytes read would skip a region set back to its first text
  // after an earlier update, and leave the file with the text in between.
  const TBytes content = Content();
  // Once FWritten is set, it replaces FBuf as the reference; equal bytes return without writing,
  // so the modification time is kept.
  if (content == (FWritten ? *FWritten : FBuf)) return;
  WriteContent(FFilename, content);
}

// ---- text helpers ---------------------------------------------------------------------------------------

UnicodeString IndentText(const UnicodeString& Text, int32_t IndentLevel, int32_t IndentSize) {
  // Computed in 64 bits, so a large level times size cannot overflow before the check below.
  const int64_t indent = int64_t(IndentLevel) * int64_t(IndentSize);
  if (indent <= 0) return Text;
  const std::u16string_view text = Text.view();
  // Which lines get the indent: those with something other than CR, LF and blanks.
  int64_t lines = 0;
  bool content = false;
  for (char16_t c : text) {
    if (c == u'\n') {
      // A line counts only when it holds content; the last line, which has no line feed, is
      // counted after the loop.
      lines += content;
      content = false;
    } else if (c != u'\r' && c != u' ') {
      content = true;
    }
  }
  lines += content;
  if (lines == 0) return Text;
  // Level and size come from scripts: refuse a text the string cannot hold before allocating it.
  if (indent > (int64_t(INT32_MAX) - int64_t(text.size())) / lines) throw EOutOfMemory(SysConst::SOutOfMemory);
  // For example, level 2 and size 4 on "a\n\nb" give 8 blanks before "a" and before "b" and none
  // on the empty line: 2 lines, 16 blanks added.
  std::u16string out;
  out.reserve(text.size() + std::size_t(indent * lines));
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find(u'\n', start);
    // end points behind the line feed, so each line keeps its own line ending; a last line without
    // one runs to the end of the text.
    end = end == std::u16string_view::npos ? text.size() : end + 1;
    const std::u16string_view line = text.substr(start, end - start);
    if (line.find_first_not_of(u"\r\n ") != std::u16string_view::npos) out.append(std::size_t(indent), u' ');
    out += line;
    start = end;
  }
  return UnicodeString(out);
}

namespace {
bool IsAsciiLetter(char16_t c) noexcept { return (c >= u'A' && c <= u'Z') || (c >= u'a' && c <= u'z'); }
bool IsAsciiDigit(char16_t c) noexcept { return c >= u'0' && c <= u'9'; }
char16_t Capital(char16_t c) noexcept { return c >= u'a' && c <= u'z' ? char16_t(c - 32) : c; }
}  // namespace

// For example, "2nd item-list" with InitCap false: the leading digit is skipped, giving "nd"; the
// blank ends the word and is dropped; "i" starts a new word as "I"; the hyphen is dropped and "l"
// becomes "L". The result is "ndItemList".
UnicodeString TextToIdentifier(const UnicodeString& Description, bool InitCap) {
  const std::u16string_view text = Description.view();
  std::u16string out;
  std::size_t i = 0;
  while (i < text.size() && !IsAsciiLetter(text[i]) && text[i] != u'_') ++i;
  if (i == text.size()) return u"AIdentifier";
  out += InitCap ? Capital(text[i]) : text[i];
  bool inWord = true;
  for (++i; i < text.size(); ++i) {
    const char16_t c = text[i];
    if (inWord) {
      // An underscore inside a word ends it like a blank does; only between words does it start a
      // word, and then it is kept.
      if (IsAsciiLetter(c) || IsAsciiDigit(c)) out += c;
      else inWord = false;  // the character that ends a word is dropped
    } else if (IsAsciiLetter(c) || IsAsciiDigit(c) || c == u'_') {
      out += Capital(c);
      inWord = true;
    }
  }
  return UnicodeString(out);
}

// For example, "a'b" stays one run as "'a''b'"; "'x" gives "#39+'x'"; and "a", CR, LF, "b" gives
// "'a'+#13#10+'b'", since codes follow each other without "+".
UnicodeString TextToDelphiLiteral(const UnicodeString& Text) {
  const std::u16string_view text = Text.view();
  if (text.empty()) return u"''";
  std::u16string out;
  bool runOpen = false, previousCoded = false;
  for (char16_t c : text) {
    // While a run is open, an apostrophe is doubled inside the run instead; only outside a run
    // does it become #39.
    if (c < 32 || (c == u'\'' && !runOpen)) {
      if (runOpen) out += u"'+";
      runOpen = false;
      out += u'#';
      out += IntToStr(c).view();
      previousCoded = true;
    } else {
      // A "+" is written only when a coded character comes before; the first run of the literal
      // opens with a bare quote.
      if (!runOpen) out += previousCoded ? u"+'" : u"'";
      runOpen = true;
      if (c == u'\'') out += u"''";
      else out += c;
      previousCoded = false;
    }
  }
  if (runOpen) out += u'\'';
  return UnicodeString(out);
}

}  // namespace Vesk
