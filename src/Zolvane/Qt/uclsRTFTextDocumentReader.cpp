#include "Zolvane/Qt/uclsRTFTextDocumentReader.h"

#include <QTextBlock>
#include <QTextCursor>
#include <QTextList>
#include <QTextListFormat>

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

TRTFTextDocumentReader::TRTFTextDocumentReader(std::string_view Rtf) : FText(Rtf) { Parse(); }

void TRTFTextDocumentReader::Fail(const char16_t* Message) const {
  throw ERTFReadError(Message, {static_cast<int32_t>(FPos)});
}

TRTFTextDocumentReader::TParagraph& TRTFTextDocumentReader::CurrentParagraph() {
  if (FParagraphs.empty() || FParagraphs.back().Ended) FParagraphs.emplace_back();
  return FParagraphs.back();
}

void TRTFTextDocumentReader::Parse() {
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
    } else {
      ++FPos;
      FIgnorable = false;
      AddChar(state, static_cast<char16_t>(static_cast<unsigned char>(c)));
    }
  }
  if (!stack.empty()) Fail(SRTFReadUnclosedGroup);
}

void TRTFTextDocumentReader::ControlWord(TGroupState& State) {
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

void TRTFTextDocumentReader::ApplyWord(TGroupState& State, std::string_view Word, bool HasParam,
                                       int32_t Param) {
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

void TRTFTextDocumentReader::AddChar(TGroupState& State, char16_t C) {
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
  TParagraph& p = CurrentParagraph();
  p.Para = State.Para;
  if (p.Runs.empty() || !(p.Runs.back().State == State.Char)) p.Runs.push_back(TRun{QString(), State.Char});
  p.Runs.back().Text.append(QChar(C));
}

void TRTFTextDocumentReader::EndParagraph(TGroupState& State) {
  if (State.Destination != TDestination::Text) return;
  TParagraph& p = CurrentParagraph();
  p.Para = State.Para;
  p.Mark = State.Char;
  p.Ended = true;
}

QTextCharFormat TRTFTextDocumentReader::CharFormat(const TCharState& State) const {
  // A batch has a handful of states and thousands of runs.
  for (const auto& [state, format] : FCharFormats)
    if (state == State) return format;
  QTextCharFormat f = MakeCharFormat(State);
  FCharFormats.emplace_back(State, f);
  return f;
}

QTextCharFormat TRTFTextDocumentReader::MakeCharFormat(const TCharState& State) const {
  QTextCharFormat f;
  f.setFontWeight(State.Bold ? QFont::Bold : QFont::Normal);
  f.setFontItalic(State.Italics);
  f.setFontUnderline(State.Underline);
  f.setFontPointSize(State.FontSize / 2.0);
  if (State.Color > 0 && static_cast<std::size_t>(State.Color) < FColors.size() &&
      FColors[static_cast<std::size_t>(State.Color)].isValid())
    f.setForeground(FColors[static_cast<std::size_t>(State.Color)]);
  const int32_t font = State.Font >= 0 ? State.Font : FDefaultFont;
  if (font >= 0 && static_cast<std::size_t>(font) < FFonts.size() &&
      !FFonts[static_cast<std::size_t>(font)].Families.isEmpty()) {
    const TFont& ft = FFonts[static_cast<std::size_t>(font)];
    f.setFontFamilies(ft.Families);
    f.setFontFixedPitch(ft.FixedPitch);
    if (ft.FixedPitch) f.setFontStyleHint(QFont::TypeWriter);
  }
  return f;
}

QTextBlockFormat TRTFTextDocumentReader::BlockFormat(const TParaState& Para) {
  QTextBlockFormat f;
  f.setLeftMargin(TwipsToPixels(Para.LeftIndent));
  // A bullet hangs in the list's own margin; the first-line indent only made room for it.
  f.setTextIndent(Para.Bullet ? 0 : TwipsToPixels(Para.FirstIndent));
  f.setTabPositions(Para.Tabs);
  if (!Para.DottedTabs.isEmpty()) f.setProperty(cDotLeaderTabsProperty, QVariant::fromValue(Para.DottedTabs));
  return f;
}

void TRTFTextDocumentReader::AppendTo(QTextDocument& Document) const {
  QTextCursor cursor(&Document);
  cursor.movePosition(QTextCursor::End);
  cursor.beginEditBlock();
  // Every call into the document costs far more than its characters: a run of paragraphs in one
  // paragraph format, each ending in the format of its mark, goes in as one text whose paragraph
  // separators make the blocks (each new block takes the format of the one it splits).
  QString pending;
  const TCharState* pendingState = nullptr;
  const TParaState* blockPara = nullptr;  // the format of the cursor's block, when set by this call
  const auto flush = [&] {
    if (pendingState == nullptr) return;
    cursor.insertText(pending, CharFormat(*pendingState));
    pending.clear();
    pendingState = nullptr;
  };
  for (const TParagraph& p : FParagraphs) {
    static const TCharState cPlain{};
    const TCharState& blockChar = p.Ended ? p.Mark : p.Runs.empty() ? cPlain : p.Runs.back().State;
    const bool samePara = blockPara != nullptr && !p.Para.Bullet && SamePara(*blockPara, p.Para);
    // A block made by a pending separator has the format and mark of the one before.
    if (!samePara || pendingState == nullptr || !(*pendingState == blockChar)) {
      flush();
      if (!samePara) {
        cursor.setBlockFormat(BlockFormat(p.Para));
        blockPara = &p.Para;
      }
      cursor.setBlockCharFormat(CharFormat(blockChar));
    }
    if (p.Para.Bullet) {
      // Consecutive bullet paragraphs form one list.
      const QTextBlock previous = cursor.block().previous();
      QTextList* list = previous.isValid() ? previous.textList() : nullptr;
      if (list != nullptr) {
        list->add(cursor.block());
      } else {
        QTextListFormat bullets;
        bullets.setStyle(QTextListFormat::ListDisc);
        bullets.setIndent(0);
        cursor.createList(bullets);
      }
      // A list paragraph's block is its own.
      blockPara = nullptr;
    }
    for (std::size_t i = 0; i < p.Runs.size(); ++i) {
      const TRun& run = p.Runs[i];
      if (p.Ended && !p.Para.Bullet && i + 1 == p.Runs.size() && run.State == p.Mark) {
        if (pendingState != nullptr && !(*pendingState == run.State)) flush();
        pending += run.Text;
        pendingState = &run.State;
        continue;
      }
      flush();
      cursor.insertText(run.Text, CharFormat(run.State));
    }
    if (!p.Ended) continue;
    if (pendingState != nullptr && *pendingState == p.Mark && !p.Para.Bullet) {
      pending += QChar::ParagraphSeparator;
      continue;
    }
    flush();
    cursor.insertBlock(QTextBlockFormat(), CharFormat(p.Mark));
    blockPara = nullptr;
  }
  flush();
  // The block after the last paragraph starts without a paragraph format, as one made by insertBlock.
  if (blockPara != nullptr && !FParagraphs.empty() && FParagraphs.back().Ended)
    cursor.setBlockFormat(QTextBlockFormat());
  cursor.endEditBlock();
}

bool TRTFTextDocumentReader::SamePara(const TParaState& A, const TParaState& B) {
  return A.LeftIndent == B.LeftIndent && A.FirstIndent == B.FirstIndent && A.Bullet == B.Bullet &&
         A.Tabs == B.Tabs && A.DottedTabs == B.DottedTabs;
}

void TRTFTextDocumentReader::ReplaceIn(QTextDocument& Document) const {
  Document.clear();
  AppendTo(Document);
}

}  // namespace Vesk
