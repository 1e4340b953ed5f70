#include "Zolvane/Qt/uclsReportLines.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

namespace Vesk {
namespace {

QString Str(std::u16string_view S) { return QString::fromUtf16(S.data(), qsizetype(S.size())); }

// The lines as text, one entry a line, and the runs of each as "format:text".
std::vector<QString> LineTexts(const TReportLines& Lines) {
  std::vector<QString> texts;
  for (int n = 0; n < Lines.LineCount(); ++n) texts.push_back(Lines.Text(n).toString());
  return texts;
}

std::vector<QString> RunTexts(const TReportLines& Lines, int Line) {
  std::vector<QString> runs;
  for (const TReportLines::TRun& run : Lines.Runs(Line))
    runs.push_back(QString::number(run.Format) + u':' + Lines.RunText(Line, run).toString());
  return runs;
}

TEST(ReportLines, AnEmptyStoreIsOneEmptyLineInThePagesFormats) {
  TReportLines lines;
  ASSERT_EQ(lines.LineCount(), 1);
  EXPECT_TRUE(lines.Text(0).isEmpty());
  EXPECT_TRUE(lines.Runs(0).empty());
  EXPECT_EQ(lines.ToPlainText(), QString());
  EXPECT_EQ(lines.TextBetween({0, 0}, {5, 9}), QString());
  EXPECT_EQ(lines.FormatAt(0, 0), TReportCharFormat{});
  EXPECT_EQ(lines.ParaFormat(0), TReportParaFormat{});

  // Clear forgets text and formats alike.
  TReportCharFormat bold;
  bold.Bold = true;
  lines.AppendText(u"x", lines.AddCharFormat(bold));
  lines.NewLine(0, 0);
  lines.Clear();
  EXPECT_EQ(lines.LineCount(), 1);
  EXPECT_EQ(lines.CharFormatCount(), 1);
  EXPECT_EQ(lines.ToPlainText(), QString());
}

TEST(ReportLines, AppendedTextKeepsItsLinesRunsAndFormats) {
  TReportLines lines;
  TReportCharFormat label, value;
  label.Bold = true;
  value.Color = QColor(81, 139, 174);
  const int l = lines.AddCharFormat(label), v = lines.AddCharFormat(value);
  // Equal formats are entered once.
  EXPECT_EQ(lines.AddCharFormat(label), l);
  EXPECT_NE(l, v);
  TReportParaFormat tabbed;
  tabbed.LeftMargin = 48;
  tabbed.Tabs.append(QTextOption::Tab(5000 / 15.0, QTextOption::LeftTab));
  const int p = lines.AddParaFormat(tabbed);
  EXPECT_EQ(lines.AddParaFormat(tabbed), p);

  lines.SetLineFormats(p, v);
  lines.AppendText(u"Voltage", l);
  lines.AppendLatin1("\t", l);
  lines.AppendText(u"5 ", v);
  lines.AppendText(u"", l);  // nothing: no run of its own
  lines.AppendLatin1("V", v);
  lines.NewLine(0, 0);
  lines.AppendText(u"\u03A9 second", 0);
  lines.NewLine(0, 0);

  EXPECT_EQ(LineTexts(lines), (std::vector<QString>{Str(u"Voltage\t5 V"), Str(u"\u03A9 second"), QString()}));
  // Text of one format that meets stays one run, whichever way it was appended.
  EXPECT_EQ(RunTexts(lines, 0), (std::vector<QString>{"1:Voltage\t", "2:5 V"}));
  EXPECT_EQ(RunTexts(lines, 1), (std::vector<QString>{Str(u"0:\u03A9 second")}));
  EXPECT_TRUE(lines.Runs(2).empty());
  EXPECT_EQ(lines.ParaFormatIndex(0), p);
  EXPECT_EQ(lines.ParaFormat(0).LeftMargin, 48);
  EXPECT_EQ(lines.MarkFormatIndex(0), v);

  // The format of each character; the mark's at and after the line's end.
  struct TCase {
    int Line, Column;
    const TReportCharFormat& Expected;
  };
  const TReportCharFormat plain;
  const TCase cases[] = {
      {0, 0, label}, {0, 7, label}, {0, 8, value}, {0, 10, value}, {0, 11, value},
      {0, 500, value}, {0, -3, label}, {1, 0, plain}, {2, 0, plain},
  };
  for (const TCase& c : cases)
    EXPECT_EQ(lines.FormatAt(c.Line, c.Column), c.Expected) << c.Line << ":" << c.Column;

  EXPECT_EQ(lines.ToPlainText(), Str(u"Voltage\t5 V\n\u03A9 second\n"));
}

TEST(ReportLines, ALineContinuedByTheNextBatchAndCutBack) {
  TReportLines lines;
  lines.AppendText(u"first", 0);
  lines.NewLine(0, 0);
  lines.AppendText(u"sec", 0);
  const TReportLines::TEnd end = lines.End();
  const std::vector<QString> before = LineTexts(lines);

  // The next batch goes on in the open line, in the same run.
  TReportCharFormat italic;
  italic.Italic = true;
  const int i = lines.AddCharFormat(italic);
  lines.AppendText(u"ond", 0);
  lines.AppendText(u" more", i);
  lines.NewLine(i, i);
  lines.AppendText(u"third", i);
  EXPECT_EQ(LineTexts(lines), (std::vector<QString>{"first", "second more", "third"}));
  EXPECT_EQ(RunTexts(lines, 1), (std::vector<QString>{"0:second", "1: more"}));
  EXPECT_EQ(lines.ParaFormatIndex(2), i);

  // A refused batch is cut back: text, runs, lines and the open line's formats as they were.
  lines.CutBackTo(end);
  EXPECT_EQ(LineTexts(lines), before);
  EXPECT_EQ(RunTexts(lines, 1), (std::vector<QString>{"0:sec"}));
  EXPECT_EQ(lines.ParaFormatIndex(1), 0);
  EXPECT_EQ(lines.MarkFormatIndex(1), 0);
  lines.AppendText(u"ond", 0);
  EXPECT_EQ(RunTexts(lines, 1), (std::vector<QString>{"0:second"}));
}

TEST(ReportLines, TextBetweenTwoPlacesInEitherOrder) {
  TReportLines lines;
  for (const char16_t* text : {u"one two", u"three\u2028four", u"", u"five", u"5\u00a0V\u2029next"}) {
    lines.AppendText(text, 0);
    lines.NewLine(0, 0);
  }
  struct TCase {
    TReportPosition From, To;
    QString Expected;
  };
  const TCase cases[] = {
      {{0, 4}, {0, 7}, "two"},
      {{0, 4}, {1, 3}, "two\nthr"},
      {{1, 3}, {0, 4}, "two\nthr"},  // backwards
      // A line break inside a line is a line break of the text.
      {{1, 0}, {1, 10}, "three\nfour"},
      {{1, 10}, {3, 2}, "\n\nfi"},
      // Columns past a line's end stand at its end; lines outside the text at its first or last.
      {{0, 99}, {1, 2}, "\nth"},
      {{0, -5}, {0, 3}, "one"},
      {{-4, 0}, {99, 99}, "one two\nthree\nfour\n\nfive\n5 V\nnext\n"},
      // A no-break space copies as a space, as from a text document.
      {{4, 0}, {4, 3}, "5 V"},
      {{2, 0}, {2, 0}, ""},
  };
  for (const TCase& c : cases)
    EXPECT_EQ(lines.TextBetween(c.From, c.To), c.Expected)
        << c.From.Line << ":" << c.From.Column << " - " << c.To.Line << ":" << c.To.Column;
}

TEST(ReportLines, AVeryLongLineIsOneLineWithItsWholeText) {
  TReportLines lines;
  TReportCharFormat bold;
  bold.Bold = true;
  const int b = lines.AddCharFormat(bold);
  const std::string label(300000, 'a');
  const std::u16string value(200000, u'\u00e9');
  lines.AppendLatin1(label, b);
  lines.AppendText(value, 0);
  lines.NewLine(0, 0);
  lines.AppendText(u"after", 0);
  ASSERT_EQ(lines.LineCount(), 2);
  EXPECT_EQ(lines.Text(0).size(), 500000);
  EXPECT_EQ(lines.FormatAt(0, 299999), bold);
  EXPECT_EQ(lines.FormatAt(0, 300000), TReportCharFormat{});
  EXPECT_EQ(lines.TextBetween({0, 299998}, {0, 300002}), Str(u"aa\u00e9\u00e9"));
  EXPECT_EQ(lines.ToPlainText(), QString::fromLatin1(label.data(), qsizetype(label.size())) + QString::fromStdU16String(value) + QStringLiteral("\nafter"));
}

// The text is held in chunks that a line never crosses: whatever their size, the store holds the same
// lines, runs and text, also when a batch is cut back after a line moved on to a new chunk.
TEST(ReportLines, ChunksOfAnySizeHoldTheSameLines) {
  struct TSnapshot {
    std::vector<QString> Lines;
    std::vector<std::vector<QString>> Runs;
    QString Plain, Between;
    bool operator==(const TSnapshot&) const = default;
  };
  const auto snapshot = [](const TReportLines& Lines) {
    TSnapshot s{LineTexts(Lines), {}, Lines.ToPlainText(), Lines.TextBetween({1, 2}, {3, 4})};
    for (int n = 0; n < Lines.LineCount(); ++n) s.Runs.push_back(RunTexts(Lines, n));
    return s;
  };
  // Batches of lines; each snapshot is taken after a batch, the second batch is cut back.
  const auto fill = [&](TReportLines& Lines) {
    std::vector<TSnapshot> seen;
    TReportCharFormat bold;
    bold.Bold = true;
    const int b = Lines.AddCharFormat(bold);
    Lines.AppendText(u"first line", 0);
    Lines.NewLine(0, 0);
    Lines.AppendLatin1("sec", b);
    seen.push_back(snapshot(Lines));
    const TReportLines::TEnd end = Lines.End();
    Lines.AppendText(u"ond \u00e9", b);
    for (int i = 0; i < 20; ++i) {
      Lines.NewLine(0, b);
      Lines.AppendLatin1(std::string(std::size_t(i % 7), char('a' + i)), i % 2 ? b : 0);
      Lines.AppendText(u"!", 0);
    }
    seen.push_back(snapshot(Lines));
    Lines.CutBackTo(end);
    seen.push_back(snapshot(Lines));
    Lines.AppendText(u"ond", b);
    Lines.NewLine(0, 0);
    Lines.AppendLatin1(std::string(50, 'z'), 0);
    Lines.NewLine(0, 0);
    Lines.AppendText(u"last", b);
    seen.push_back(snapshot(Lines));
    return seen;
  };
  TReportLines reference;
  const std::vector<TSnapshot> expected = fill(reference);
  ASSERT_EQ(expected[2], expected[0]);
  EXPECT_EQ(expected[3].Lines[1], QStringLiteral("second"));
  EXPECT_EQ(expected[3].Runs[1], (std::vector<QString>{"1:second"}));
  for (const std::size_t size : {1, 2, 3, 5, 16, 64}) {
    TReportLines lines(size);
    EXPECT_EQ(fill(lines), expected) << "chunks of " << size;
  }
}

}  // namespace
}  // namespace Vesk
