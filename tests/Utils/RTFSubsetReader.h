// A reader of the RTF that the report pages hold, strict enough to tell a broken document: one
// top-level group that starts with \rtf1 and ends the text, balanced groups, 7-bit bytes only, known
// escapes, and \'hh read as RTF readers read it under \ansi (code page 1252). It gives back the
// paragraphs with their text runs and character formatting.
#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "Platform/Core/Strings.h"

namespace Vesk::Testing {

// One stretch of text whose characters share one formatting; FontSize counts half-points as RTF's
// \fs does, so 24 is the 12-point size a run keeps until \fs changes it or \plain resets it.
struct TRTFRun {
  std::u16string Text;
  bool Bold = false;
  bool Italics = false;
  bool Underline = false;
  int Color = 0;
  int FontSize = 24;
};

struct TRTFParagraph {
  std::vector<TRTFRun> Runs;
  int LeftIndent = 0;
  bool Bullet = false;
  int TabStops = 0;
  // Joins the text of all runs in order, so a paragraph's text can be checked without regard to
  // where formatting splits it.
  std::u16string Text() const {
    std::u16string t;
    for (const auto& r : Runs) t += r.Text;
    return t;
  }
};

struct TRTFDocument {
  int ColorCount = 0;  // entries of the colour table, the default entry included
  std::vector<std::string> Fonts;
  std::vector<TRTFParagraph> Paragraphs;
};

class TRTFSubsetReader {
 public:
  // Parses the whole text in one pass and returns the document; any rule the text breaks ends the
  // read with the std::runtime_error thrown by Fail.
  static TRTFDocument Read(std::string_view Text) {
    TRTFSubsetReader r(Text);
    r.Parse();
    return r.FDoc;
  }

 private:
  // State that belongs to a group: '{' pushes a copy and '}' restores it, so formatting set inside
  // a group ends with the group; Destination 3 swallows all text.
  struct TState {
    TRTFRun Char;
    int LeftIndent = 0;
    bool Bullet = false;
    int TabStops = 0;
    int Destination = 0;  // 0 text, 1 font table, 2 colour table, 3 skipped
  };

  explicit TRTFSubsetReader(std::string_view Text) : FText(Text) {}

  [[noreturn]] void Fail(const std::string& What) const {
    throw std::runtime_error("RTF at byte " + std::to_string(FPos) + ": " + What);
  }

  void Parse() {
    // Every byte is checked before parsing, so the rest of the reader can treat each char as a
    // 7-bit value.
    for (unsigned char c : FText)
      if (c >= 128) Fail("byte above 127");
    // The "rtf1" that follows is then read as the control word rtf with parameter 1, which Apply
    // ignores.
    if (FText.substr(0, 6) != "{\\rtf1") Fail("no {\\rtf1 at the start");
    std::vector<TState> stack;
    TState st;
    // Set by the first '{'; once the outer group has closed the stack is empty again, and a
    // further '{' fails.
    bool started = false;
    while (FPos < FText.size()) {
      char c = FText[FPos];
      if (c == '{') {
        if (started && stack.empty()) Fail("text after the document");
        started = true;
        stack.push_back(st);
        ++FPos;
        // "{\*" opens an ignorable destination: its text and the text of nested groups, which
        // inherit the state, are dropped.
        if (FText.substr(FPos, 2) == "\\*") {
          st.Destination = 3;
          FPos += 2;
        }
      } else if (c == '}') {
        if (stack.empty()) Fail("unbalanced }");
        // A font entry such as "{\f0\fmodern Courier;}" stores its name when its own group closes;
        // when the font table's group closes the name is already stored and empty, so nothing is
        // added twice.
        if (st.Destination == 1 && !FFontName.empty()) FDoc.Fonts.push_back(FFontName), FFontName.clear();
        st = stack.back();
        stack.pop_back();
        ++FPos;
        // After the outer group closes, the loop consumes any trailing line ends to the end of the
        // text.
        if (stack.empty() && FPos != FText.size()) {
          // Only line ends may follow the document.
          for (; FPos < FText.size(); ++FPos)
            if (FText[FPos] != '\r' && FText[FPos] != '\n') Fail("text after the document");
        }
      } else if (c == '\\') {
        ControlWord(st);
      } else if (c == '\r' || c == '\n') {
        // Line ends are not text in RTF and are skipped in every destination.
        ++FPos;
      } else {
        if (!started) Fail("text outside the document");
        ++FPos;
        AddChar(st, static_cast<char16_t>(static_cast<unsigned char>(c)));
      }
    }
    if (!stack.empty()) Fail("unclosed group");
    // Text after the last \par still forms a paragraph; a final \par leaves FPara without runs, so
    // no extra paragraph is added here.
    if (!FPara.Runs.empty()) FDoc.Paragraphs.push_back(FPara);
  }

  // Routes a character by destination: the font table collects name bytes, the colour table counts
  // ';', and only destination 0 adds text.
  void AddChar(TState& st, char16_t c) {
    if (st.Destination == 1) {
      if (c == ';') return;
      // Spaces are dropped only while the name is still empty, so leading blanks vanish and inner
      // ones stay.
      if (c != ' ' || !FFontName.empty()) FFontName += static_cast<char>(c);
      return;
    }
    if (st.Destination == 2) {
      // Each entry, the empty default one included, ends with ';', so
      // "{\colortbl;\red0\green0\blue0;}" counts 2.
      if (c == ';') ++FDoc.ColorCount;
      return;
    }
    if (st.Destination != 0) return;
    // A new run starts when the formatting differs from the last run's: "a\b b" gives the runs "a"
    // and a bold "b".
    if (FPara.Runs.empty() || !SameFormat(FPara.Runs.back(), st.Char)) {
      FPara.Runs.push_back(st.Char);
      FPara.Runs.back().Text.clear();
    }
    FPara.Runs.back().Text += c;
    // Paragraph properties are copied on every character, so a paragraph takes those in force at
    // its last character.
    FPara.LeftIndent = st.LeftIndent;
    FPara.Bullet = st.Bullet;
    FPara.TabStops = st.TabStops;
  }

  static bool SameFormat(const TRTFRun& a, const TRTFRun& b) {
    return a.Bold == b.Bold && a.Italics == b.Italics && a.Underline == b.Underline && a.Color == b.Color &&
           a.FontSize == b.FontSize;
  }

  void ControlWord(TState& st) {
    ++FPos;  // the backslash
    if (FPos >= FText.size()) Fail("backslash at the end");
    char c = FText[FPos];
    if (c == '\\' || c == '{' || c == '}') {
      ++FPos;
      AddChar(st, static_cast<char16_t>(c));
      return;
    }
    if (c == '\'') {
      if (FPos + 2 >= FText.size()) Fail("short escape");
      // "\'e9" yields v = 0xE9, and FPos moves past the quote and both hex digits.
      int v = std::stoi(std::string(FText.substr(FPos + 1, 2)), nullptr, 16);
      FPos += 3;
      // The header says \ansi: a byte stands for its character in code page 1252, as RTF readers take it.
      AddChar(st, Cp1252ToChar(static_cast<unsigned char>(v)));
      return;
    }
    // Of the control symbols, only \\, \{, \} and \' are known; any other, such as "\~", fails.
    if (!IsAlpha(c)) Fail(std::string("unknown control symbol ") + c);
    std::size_t start = FPos;
    while (FPos < FText.size() && IsAlpha(FText[FPos])) ++FPos;
    std::string word(FText.substr(start, FPos - start));
    bool hasParam = false;
    long param = 0;
    std::size_t pstart = FPos;
    // The parameter is an optional '-' followed by digits, so "\li-360" gives -360.
    if (FPos < FText.size() && (FText[FPos] == '-' || IsDigit(FText[FPos]))) {
      ++FPos;
      while (FPos < FText.size() && IsDigit(FText[FPos])) ++FPos;
      param = std::stol(std::string(FText.substr(pstart, FPos - pstart)));
      hasParam = true;
    }
    if (FPos < FText.size() && FText[FPos] == ' ') ++FPos;  // the delimiter belongs to the word
    Apply(st, word, hasParam, param);
  }

  void Apply(TState& st, const std::string& w, bool hasParam, long p) {
    // These words are accepted and ignored; any word that no branch below names fails, so the
    // reader keeps to this list.
    if (w == "rtf" || w == "ansi" || w == "deff" || w == "fmodern" || w == "fcharset" || w == "ltrch" ||
        w == "f" || w == "red" || w == "green" || w == "blue" || w == "pnlvlblt" || w == "pnindent" || w == "fi" ||
        w == "tldot")
      return;
    if (w == "fonttbl") { st.Destination = 1; return; }
    if (w == "colortbl") { st.Destination = 2; return; }
    // \pn opens a numbering group whose text is skipped; it leaves a bullet pending for the next
    // \li.
    if (w == "pn" || w == "pntxtb") { st.Destination = 3; if (w == "pn") FBulletPending = true; return; }
    if (w == "par") {
      if (st.Destination == 0) {
        // Only body text ends a paragraph; "\par\par" also adds a paragraph with no runs.
        FDoc.Paragraphs.push_back(FPara);
        FPara = {};
      }
      return;
    }
    // \pard also drops a pending bullet, so a bullet needs the order \pard, {\pn ...}, \li.
    if (w == "pard") { st.LeftIndent = 0; st.Bullet = false; st.TabStops = 0; FBulletPending = false; return; }
    if (w == "plain") { st.Char = {}; return; }
    if (w == "tab") { AddChar(st, u'\t'); return; }
    // Only the number of tab stops is kept; the position parameter is ignored.
    if (w == "tx") { ++st.TabStops; return; }
    if (w == "li") { st.LeftIndent = static_cast<int>(p); ApplyBullet(st); return; }
    if (w == "b") { st.Char.Bold = !hasParam || p != 0; return; }
    if (w == "i") { st.Char.Italics = !hasParam || p != 0; return; }
    if (w == "ul") { st.Char.Underline = !hasParam || p != 0; return; }
    if (w == "ulnone") { st.Char.Underline = false; return; }
    if (w == "cf") { st.Char.Color = static_cast<int>(p); return; }
    if (w == "fs") { st.Char.FontSize = static_cast<int>(p); return; }
    if (w == "u") {
      if (!hasParam || p < -32768 || p > 32767) Fail("\\u needs a signed 16-bit parameter");
      AddChar(st, static_cast<char16_t>(static_cast<int16_t>(p)));
      // The fallback character that follows is skipped.
      if (FPos < FText.size() && FText[FPos] == '?') ++FPos;
      else Fail("\\u without its fallback ?");
      return;
    }
    Fail("unknown control word \\" + w);
  }

  // The pending flag is consumed whether it was set or not, so only the first \li after \pn sets a
  // bullet.
  void ApplyBullet(TState& st) {
    if (FBulletPending) st.Bullet = true;
    FBulletPending = false;
  }

  static bool IsAlpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
  static bool IsDigit(char c) { return c >= '0' && c <= '9'; }

  // A view only: Read keeps the text alive for the whole parse.
  std::string_view FText;
  std::size_t FPos = 0;
  TRTFDocument FDoc;
  // The paragraph being built lives outside the group state, so closing a group does not end it.
  TRTFParagraph FPara;
  std::string FFontName;
  // Set by \pn and cleared by \pard or by the next \li.
  bool FBulletPending = false;
};

}  // namespace Vesk::Testing
