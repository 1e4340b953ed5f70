#include "Zolvane/Qt/uclsRTFReportReader.h"

#include <algorithm>
#include <utility>

#include "Zolvane/ucstZolvaneMessages.h"

namespace Vesk {

namespace {

bool IsAlpha(char C) { return (C >= 'a' && C <= 'z') || (C >= 'A' && C <= 'Z'); }
bool IsDigit(char C) { return C >= '0' && C <= '9'; }
int HexValue(char C) {
  if (C >= '0' && C <= '9') return C - '0';
  if (C >= 'a' && C <= 'f') return C - 'a' + 10;
  if (C >= 'A' && C <= 'F') return C - 'A' + 10;
  return -1;
}

// A parameter longer than this is cut: no control word of the subset needs more digits, and the
// value cannot overflow.
constexpr int cMaxParamDigits = 10;
constexpr int64_t cParamLimit = 1'000'000'000;
// Lengths and font sizes are kept to what a page can show (22 inches, 1638 points), so a damaged
// document cannot ask Qt for a page or a font of absurd size.
constexpr int32_t cMaxTwips = 31680;
constexpr int32_t cMaxHalfPoints = 3276;

}  // namespace

void TRTFReportReader::AppendTo(std::string_view Rtf, TReportLines& Lines) {
  const TReportLines::TEnd end = Lines.End();
  try {
    TRTFReportReader(Rtf, Lines).Parse();
  } catch (...) {
    Lines.CutBackTo(end);
    throw;
  }
}

void TRTFReportReader::ReplaceIn(std::string_view Rtf, TReportLines& Lines) {
  TReportLines lines;
  AppendTo(Rtf, lines);
  Lines = std::move(lines);
}

void TRTFReportReader::Fail(const char16_t* Message) const {
  throw ERTFReadError(Message, {static_cast<int32_t>(FPos)});
}

void TRTFReportReader::Parse() {
  // Line ends before the document are allowed; the document itself starts with {\rtf.
  while (FPos < FText.size() && (FText[FPos] == '\r' || FText[FPos] == '\n')) ++FPos;
  if (FText.substr(FPos, 5) != "{\\rtf") Fail(SRTFReadNotADocument);
  std::vector<TGroupState> stack;
  TGroupState state;
  bool started = false;
  while (FPos < FText.size()) {
    const char c = FText[FPos];
    if (c == '{') {
      if (started && stack.empty()) Fail(SRTFReadTextAfterDocument);
      started = true;
      stack.push_back(state);
      state.BulletNumbering = false;
      FSkipFallback = 0;
      ++FPos;
      if (FText.substr(FPos, 2) == "\\*") {
        FIgnorable = true;
        FPos += 2;
      }
    } else if (c == '}') {
      // Nothing but line ends may follow the outermost group, so a "}" always closes one.
      if (stack.empty()) Fail(SRTFReadTextAfterDocument);
      // The numbering group sets a property of the paragraph it stands in.
      const bool bullet = state.Destination == TDestination::Numbering && state.BulletNumbering;
      state = stack.back();
      stack.pop_back();
      if (bullet) state.Para.Bullet = true;
      FSkipFallback = 0;
      FIgnorable = false;
      ++FPos;
      if (stack.empty()) {
        for (; FPos < FText.size(); ++FPos)
          if (FText[FPos] != '\r' && FText[FPos] != '\n') Fail(SRTFReadTextAfterDocument);
      }
    } else if (c == '\\') {
      ControlWord(state);
    } else if (c == '\r' || c == '\n') {
      ++FPos;
    } else if (FSkipFallback == 0 && state.Destination == TDestination::Text) {
      // Most of a report is text between control words: it goes in at once.
      FIgnorable = false;
      const std::size_t end = std::min(FText.find_first_of("{}\\\r\n", FPos), FText.size());
      AddText(state, FText.substr(FPos, end - FPos));
      FPos = end;
    } else {
      ++FPos;
      FIgnorable = false;
      AddChar(state, static_cast<char16_t>(static_cast<unsigned char>(c)));
    }
  }
  if (!stack.empty()) Fail(SRTFReadUnclosedGroup);
}

void TRTFReportReader::ControlWord(TGroupState& State) {
  const std::size_t start = FPos;
  if (FPos + 1 >= FText.size()) Fail(SRTFReadBackslashAtEnd);
  ++FPos;
  const char c = FText[FPos];
  if (c == '\'') {
    const int hi = FPos + 1 < FText.size() ? HexValue(FText[FPos + 1]) : -1;
    const int lo = FPos + 2 < FText.size() ? HexValue(FText[FPos + 2]) : -1;
    if (hi < 0 || lo < 0) {
      FPos = start;
      Fail(SRTFReadBadHexEscape);
    }
    FPos += 3;
    AddChar(State, static_cast<char16_t>(hi * 16 + lo));
    return;
  }
  if (!IsAlpha(c)) {
    ++FPos;
    FSkipFallback = 0;
    switch (c) {
      case '\\':
      case '{':
      case '}': AddChar(State, static_cast<char16_t>(c)); break;
      case '~': AddChar(State, 0x00A0); break;  // non-breaking space
      case '_': AddChar(State, 0x2011); break;  // non-breaking hyphen
      default: break;                           // other symbols (\-, \|, ...) show nothing
    }
    return;
  }
  while (FPos < FText.size() && IsAlpha(FText[FPos])) ++FPos;
  const std::string_view word = FText.substr(start + 1, FPos - start - 1);
  bool hasParam = false;
  bool negative = false;
  int64_t param = 0;
  if (FPos < FText.size() && FText[FPos] == '-' && FPos + 1 < FText.size() && IsDigit(FText[FPos + 1])) {
    negative = true;
    ++FPos;
  }
  for (int digits = 0; FPos < FText.size() && IsDigit(FText[FPos]); ++FPos, ++digits) {
    hasParam = true;
    if (digits < cMaxParamDigits) param = param * 10 + (FText[FPos] - '0');
  }
  if (param > cParamLimit) param = cParamLimit;
  if (negative) param = -param;
  if (FPos < FText.size() && FText[FPos] == ' ') ++FPos;  // the delimiter belongs to the word
  if (word == "u") {
    if (!hasParam || param < -32768 || param > 65535) {
      FPos = start;
      Fail(SRTFReadBadUnicode);
    }
    // Readers that take the parameter as a signed word and those that do not read the same character.
    AddChar(State, static_cast<char16_t>(static_cast<uint16_t>(param)));
    FSkipFallback = 1;
    return;
  }
  FSkipFallback = 0;
  ApplyWord(State, word, hasParam, static_cast<int32_t>(param));
}

void TRTFReportReader::ApplyWord(TGroupState& State, std::string_view Word, bool HasParam, int32_t Param) {
  TCharState& ch = State.Char;
  TParaState& para = State.Para;
  const bool ignorable = std::exchange(FIgnorable, false);
  if (ignorable) {
    // The one destination of the subset behind "\*"; every other such group is skipped.
    State.Destination = Word == "pn" ? TDestination::Numbering : TDestination::Skip;
    return;
  }
  if (State.Destination == TDestination::Skip) return;
  if (State.Destination == TDestination::Numbering) {
    if (Word == "pnlvlblt") State.BulletNumbering = true;
    else if (Word == "pntxtb" || Word == "pntxta") State.Destination = TDestination::Skip;
    return;
  }
  if (Word == "fonttbl") {
    State.Destination = TDestination::FontTable;
  } else if (Word == "colortbl") {
    State.Destination = TDestination::ColorTable;
  } else if (Word == "deff") {
    FDefaultFont = Param;
  } else if (Word == "f") {
    if (State.Destination == TDestination::FontTable) {
      FFontNumber = Param;
      FFontName.clear();
      FFontFixedPitch = false;
    } else {
      ch.Font = Param;
    }
  } else if (Word == "fmodern") {
    FFontFixedPitch = true;
  } else if (Word == "red" || Word == "green" || Word == "blue") {
    (Word == "red" ? FRed : Word == "green" ? FGreen : FBlue) = std::clamp(Param, 0, 255);
    FColorSet = true;
  } else if (Word == "par") {
    EndParagraph(State);
  } else if (Word == "pard") {
    para = TParaState{};
  } else if (Word == "plain") {
    ch = TCharState{};
  } else if (Word == "tab") {
    AddChar(State, u'\t');
  } else if (Word == "li") {
    para.LeftIndent = std::clamp(Param, -cMaxTwips, cMaxTwips);
  } else if (Word == "fi") {
    para.FirstIndent = std::clamp(Param, -cMaxTwips, cMaxTwips);
  } else if (Word == "tldot") {
    para.NextTabDotted = true;
  } else if (Word == "tx") {
    const qreal position = TwipsToPixels(std::clamp(Param, 0, cMaxTwips));
    para.Tabs.append(QTextOption::Tab(position, QTextOption::LeftTab));
    if (std::exchange(para.NextTabDotted, false)) para.DottedTabs.append(position);
  } else if (Word == "b") {
    ch.Bold = !HasParam || Param != 0;
  } else if (Word == "i") {
    ch.Italics = !HasParam || Param != 0;
  } else if (Word == "ul") {
    ch.Underline = !HasParam || Param != 0;
  } else if (Word == "ulnone") {
    ch.Underline = false;
  } else if (Word == "cf") {
    ch.Color = Param;
  } else if (Word == "fs") {
    if (Param > 0) ch.FontSize = std::min(Param, cMaxHalfPoints);
  }
  // Any other word (\rtf, \ansi, \ltrch, \fcharset, ...) changes nothing that the page shows.
}

void TRTFReportReader::AddChar(TGroupState& State, char16_t C) {
  if (FSkipFallback > 0) {
    --FSkipFallback;
    return;
  }
  switch (State.Destination) {
    case TDestination::FontTable:
      if (C == u';') {
        if (FFontNumber >= 0) {
          if (static_cast<std::size_t>(FFontNumber) >= FFonts.size())
            FFonts.resize(static_cast<std::size_t>(FFontNumber) + 1);
          TFont& font = FFonts[static_cast<std::size_t>(FFontNumber)];
          font.Families = QStringList{FFontName.trimmed()};
          // A font of the document's machine may be missing here: a fixed-pitch one stands in.
          if (FFontFixedPitch) font.Families.append(QStringLiteral("monospace"));
          font.FixedPitch = FFontFixedPitch;
          FCharFormats.clear();
        }
        FFontNumber = -1;
        FFontName.clear();
      } else {
        FFontName.append(QChar(C));
      }
      return;
    case TDestination::ColorTable:
      if (C == u';') {
        FColors.push_back(FColorSet ? QColor(FRed, FGreen, FBlue) : QColor());
        FCharFormats.clear();
        FRed = FGreen = FBlue = 0;
        FColorSet = false;
      }
      return;
    case TDestination::Numbering:
    case TDestination::Skip: return;
    case TDestination::Text: break;
  }
  // A line break inside a reported line stays inside its paragraph.
  if (C == u'\r' || C == u'\n') C = QChar::LineSeparator;
  FLines.AppendText(QStringView(&C, 1), LineFormats(State));
}

void TRTFReportReader::AddText(TGroupState& State, std::string_view Bytes) {
  // A byte of the text is the character of its code, as with \'hh.
  FLines.AppendLatin1(Bytes, LineFormats(State));
}

int TRTFReportReader::LineFormats(const TGroupState& State) {
  // A line has the paragraph format in force at its last character (or its mark) and, until its mark,
  // ends in the format of its last character.
  if (FLastParaIndex < 0 || !(FLastPara == State.Para)) {
    FLastPara = State.Para;
    FLastParaIndex = FLines.AddParaFormat(MakeParaFormat(State.Para));
  }
  const int format = CharFormat(State.Char);
  FLines.SetLineFormats(FLastParaIndex, format);
  return format;
}

int TRTFReportReader::CharFormat(const TCharState& State) {
  for (const auto& [state, index] : FCharFormats)
    if (state == State) return index;
  FCharFormats.emplace_back(State, FLines.AddCharFormat(MakeCharFormat(State)));
  return FCharFormats.back().second;
}

void TRTFReportReader::EndParagraph(TGroupState& State) {
  if (State.Destination != TDestination::Text) return;
  // The line after the mark starts without a paragraph format.
  FLines.NewLine(0, LineFormats(State));
}

TReportCharFormat TRTFReportReader::MakeCharFormat(const TCharState& State) const {
  TReportCharFormat f;
  f.Bold = State.Bold;
  f.Italic = State.Italics;
  f.Underline = State.Underline;
  f.PointSize = State.FontSize / 2.0;
  if (State.Color > 0 && static_cast<std::size_t>(State.Color) < FColors.size())
    f.Color = FColors[static_cast<std::size_t>(State.Color)];
  const int32_t font = State.Font >= 0 ? State.Font : FDefaultFont;
  if (font >= 0 && static_cast<std::size_t>(font) < FFonts.size() &&
      !FFonts[static_cast<std::size_t>(font)].Families.isEmpty()) {
    const TFont& ft = FFonts[static_cast<std::size_t>(font)];
    f.Families = ft.Families;
    f.FixedPitch = ft.FixedPitch;
  }
  return f;
}

TReportParaFormat TRTFReportReader::MakeParaFormat(const TParaState& Para) {
  TReportParaFormat f;
  f.LeftMargin = TwipsToPixels(Para.LeftIndent);
  // A bullet hangs in the paragraph's margin; the first-line indent only made room for it.
  f.TextIndent = Para.Bullet ? 0 : TwipsToPixels(Para.FirstIndent);
  f.Bullet = Para.Bullet;
  f.Tabs = Para.Tabs;
  f.DottedTabs = Para.DottedTabs;
  return f;
}

}  // namespace Vesk
