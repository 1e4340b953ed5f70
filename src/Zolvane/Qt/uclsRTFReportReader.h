// A reader of the RTF that the report encoder writes, into the lines of a report page (TReportLines).
//
// The subset: one top-level group opening with \rtf; a font table and a colour table (entry 0 the
// default colour); \fs (half points), \cf, \b, \i, \ul, \ulnone, \plain; \pard, \par, \li, \fi, \tab,
// \tx with \tldot; \'hh and \u with its one fallback character; the bullet paragraphs of
// {\*\pn\pnlvlblt ...}. Other control words are ignored and other {\* ...} groups skipped, as RTF
// readers do. \'hh gives the character of that code (the encoder escapes UTF-16 code units below 255
// by their value), so the text shown is exactly the text reported.
//
// The reader writes the lines as it reads; when the text is not a document of the subset it raises
// ERTFReadError with the byte offset and cuts the lines back to what they were, so a bad batch leaves
// the page as it was.
//
// RTF lengths are in twips; the page lays its lines out in pixels of 96 dpi: 15 twips to the pixel.
#pragma once

#include <QColor>
#include <QList>
#include <QString>
#include <QStringList>
#include <QTextOption>

#include <string_view>
#include <utility>
#include <vector>

#include "Platform/Core/Exceptions.h"
#include "Zolvane/Qt/uclsReportLines.h"

namespace Vesk {

VESK_EXCEPTION(ERTFReadError, EReadError)

constexpr qreal TwipsToPixels(int32_t Twips) { return Twips / 15.0; }

class TRTFReportReader {
 public:
  // Appends the paragraphs of Rtf at the end of Lines, the first continuing their last line.
  static void AppendTo(std::string_view Rtf, TReportLines& Lines);
  // Lines are replaced by the paragraphs of Rtf (and stay as they were when it raises).
  static void ReplaceIn(std::string_view Rtf, TReportLines& Lines);

 private:
  TRTFReportReader(std::string_view Rtf, TReportLines& Lines) : FText(Rtf), FLines(Lines) {}

  struct TCharState {
    bool Bold = false, Italics = false, Underline = false;
    int32_t Color = 0;
    int32_t FontSize = 24;  // half points
    int32_t Font = -1;      // -1: the default font
    friend bool operator==(const TCharState&, const TCharState&) = default;
  };
  struct TParaState {
    int32_t LeftIndent = 0, FirstIndent = 0;  // twips
    bool Bullet = false;
    bool NextTabDotted = false;
    QList<QTextOption::Tab> Tabs;
    QList<qreal> DottedTabs;
    friend bool operator==(const TParaState&, const TParaState&) = default;
  };
  enum class TDestination : uint8_t { Text, FontTable, ColorTable, Numbering, Skip };
  struct TGroupState {
    TCharState Char;
    TParaState Para;
    TDestination Destination = TDestination::Text;
    bool BulletNumbering = false;  // a {\*\pn ...} group that asks for bullets
  };
  struct TFont {
    QStringList Families;
    bool FixedPitch = false;
  };

  void Parse();
  void ControlWord(TGroupState& State);
  void ApplyWord(TGroupState& State, std::string_view Word, bool HasParam, int32_t Param);
  void AddChar(TGroupState& State, char16_t C);
  // Text bytes that are characters of the text as they stand (no escapes, no line ends).
  void AddText(TGroupState& State, std::string_view Bytes);
  // The last line takes the formats of State; the result is the character format of its text.
  int LineFormats(const TGroupState& State);
  void EndParagraph(TGroupState& State);
  int CharFormat(const TCharState& State);
  TReportCharFormat MakeCharFormat(const TCharState& State) const;
  static TReportParaFormat MakeParaFormat(const TParaState& Para);
  [[noreturn]] void Fail(const char16_t* Message) const;

  std::string_view FText;
  std::size_t FPos = 0;
  int32_t FDefaultFont = 0;
  std::vector<TFont> FFonts;
  QString FFontName;
  bool FFontFixedPitch = false;
  int32_t FFontNumber = -1;
  bool FIgnorable = false;      // "\*" seen: the next control word names a destination
  std::vector<QColor> FColors;  // invalid: the default colour
  int32_t FRed = 0, FGreen = 0, FBlue = 0;
  bool FColorSet = false;
  int32_t FSkipFallback = 0;  // characters of a \u fallback still to skip
  TReportLines& FLines;
  // The formats of this document entered in the lines: a document has a handful of states and
  // thousands of runs.
  std::vector<std::pair<TCharState, int>> FCharFormats;
  TParaState FLastPara;
  int FLastParaIndex = -1;
};

}  // namespace Vesk
