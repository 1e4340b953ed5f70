/*
 * Tests reporters that encode report items as RTF, one buffer per registered target index, and
 * stream that text into rich-edit page controls through a message loop. A run is framed by
 * BeginReport and EndReport; Report and ReportLabelValue append style words only where the style
 * changes, then the escaped text and a paragraph end, and processing the loop's messages hands
 * pending text to the controls as documents made of cRTFHeader, a body and a closing brace. The
 * cached reporter also keeps a run's items for iteration until the outermost EndReport. Further
 * tests cover saving a page, controls whose streams fail or read in odd sizes, report file names
 * and a worker thread reporting while the main thread streams.
 */
#include "Utils/uclsRichEditMultiTargetReporter.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "TestTempDir.h"
#include "Utils/RTFSubsetReader.h"
#include "Utils/uclsUtilsExceptions.h"

namespace Vesk {
namespace {

using Testing::TRTFDocument;
using Testing::TRTFSubsetReader;

// One run over a reporter with page controls: the test reports, ends the run and reads the encoded
// text before the main thread streams it.
class RTFReporterTest : public ::testing::Test {
 protected:
  // Registers the three pages as targets 0, 1 and 2; any other index has no buffer.
  explicit RTFReporterTest(int Targets = 1) {
    for (int i = 0; i < 3; ++i) Reporter->AddReportTarget(&Pages[i]);
  }
  // No message is processed between EndReport and the read, so PendingText still holds the whole
  // encoded run.
  std::string EncodeRun(const std::function<void(IMultiTargetReporter&)>& Body, int Target = 0) {
    Reporter->BeginReport();
    Body(*Reporter);
    Reporter->EndReport();
    return Reporter->GetBuffer(Target).PendingText();
  }
  // A one-item run to target 0, so the result starts with the full set of style words.
  std::string Line(std::u16string_view Text, TMarkupKind Kind = mkNormal) {
    return EncodeRun([&](IMultiTargetReporter& r) { r.Report(0, UnicodeString(Text), Kind); });
  }

  TMessageLoop Loop;
  TInPlace<TRTFReportPage> Pages[3];
  // Declared after Loop and Pages, so both exist when the reporter is built and outlive it when
  // members are destroyed.
  TComPtr<TCachedMultiTargetRTFEncodingReporter> Reporter = New<TCachedMultiTargetRTFEncodingReporter>(Loop);
};

// The style words of a normal line when nothing was written before it: indent 0, font size 20
// half-points, not bold or italic, colour 1.
constexpr std::string_view cNormal = "\\li0\\fs20\\b0\\i0\\cf1 ";

TEST_F(RTFReporterTest, HeaderIsTheDocumentOpeningOf336Bytes) {
  // The chunked stream test requests 335, 336 and 337 bytes around this length.
  EXPECT_EQ(cRTFHeader.size(), 336u);
  EXPECT_TRUE(cRTFHeader.starts_with("{\\rtf1\\ansi\\deff0\r{\\fonttbl{\\f0\\fmodern\\fcharset0 Consolas;}}\r"));
  EXPECT_TRUE(cRTFHeader.ends_with("\\red0\\green80\\blue45;}\r{\\ltrch}\r"));
}

TEST_F(RTFReporterTest, CharactersAreEscapedByteExactly) {
  struct TCase {
    std::u16string Text;
    std::string Encoded;
  } cases[] = {
      {u"a{b}", "a\\{b\\}"},
      {u"back\\slash", "back\\\\slash"},
      {u"\u00E9", "\\'e9"},
      {u"\u00FE\u00FF", "\\'fe\\u255?"},
      // \'80..\'9f would read as code page 1252's characters (the euro sign, ...): those go out as \u.
      {u"\u0080\u0081\u009F\u00A0", "\\u128?\\u129?\\u159?\\'a0"},
      {u"\u20AC", "\\u8364?"},
      {u"\t\x01", "\\'09\\'01"},
      {u"\x7F~", "\x7F~"},
      // Above 32767 the parameter is the signed 16-bit value.
      {u"\uFFFD", "\\u-3?"},
      {u"\u8000", "\\u-32768?"},
      {u"5\u0332", "\\ul 5\\ulnone "},
      {u"5", "5"},
      {u"a\u0332", "a\\u818?"},
      {u"12\u0332" u"3", "1\\ul 2\\ulnone 3"},
      {u"9\u0332\u0332", "\\ul 9\\ulnone \\u818?"},
  };
  // Each case is its own run, so each expected line begins with cNormal and ends with \par and a
  // carriage return.
  for (const auto& c : cases)
    EXPECT_EQ(Line(c.Text), std::string(cNormal) + c.Encoded + "\\par\r") << ToUTF8(UnicodeString(c.Text));
}

// Only changed words are written: the second normal line has none; the comment changes indent,
// italic and colour; the header sets indent 0, size 40, bold, italic off and colour 3; the error
// changes only size, bold and colour; the bullet item restarts the paragraph with \pard and its
// bullet group, then writes every word.
TEST_F(RTFReporterTest, StyleWordsAreWrittenOnlyWhenTheyChange) {
  std::string text = EncodeRun([](IMultiTargetReporter& r) {
    r.Report(0, u"one", mkNormal);
    r.Report(0, u"two", mkNormal);
    r.Report(0, u"note", mkComment);
    r.Report(0, u"Title", mkHeader1);
    r.Report(0, u"bad", mkError);
    r.Report(0, u"item", mkBulletList);
  });
  EXPECT_EQ(text,
            "\\li0\\fs20\\b0\\i0\\cf1 one\\par\r"
            "two\\par\r"
            "\\li720\\i\\cf11 note\\par\r"
            "\\li0\\fs40\\b\\i0\\cf3 Title\\par\r"
            "\\fs20\\b0\\cf2 bad\\par\r"
            "\\pard{\\*\\pn\\pnlvlblt\\pnindent0{\\pntxtb\\'B7}}\\fi-360\\li720\\fs20\\b0\\i0\\cf1 item\\par\r");
}

// A label-value line sets six dotted tab stops from 5000 to 10000 twips once, indents 720 and
// colours label 9 and value 10; the next plain line starts with \pard to drop those stops and then
// writes every style word.
TEST_F(RTFReporterTest, LabelValueLinesSetTheirTabStops) {
  std::string text = EncodeRun([](IMultiTargetReporter& r) {
    r.ReportLabelValue(0, u"Name", u"x{1}");
    r.ReportLabelValue(0, u"Size", u"2");
    r.Report(0, u"after", mkNormal);
  });
  const std::string tabs = "\\tldot\\tx5000\\tldot\\tx6000\\tldot\\tx7000\\tldot\\tx8000\\tldot\\tx9000\\tldot\\tx10000";
  EXPECT_EQ(text,
            tabs + "\\li720\\fs20\\b0\\i0\\cf9 Name\\tab\\cf10 x\\{1\\}\\par\r"
                   "\\cf9 Size\\tab\\cf10 2\\par\r"
                   "\\pard\\li0\\fs20\\b0\\i0\\cf1 after\\par\r");
}

TEST_F(RTFReporterTest, ALineLongerThanAPageContinuesOnTheNext) {
  std::u16string longText(70000, u'x');
  // cNormal is 20 bytes, so the brace at index 65483 is encoded at byte 65503 of the line, and its
  // two-byte escape must still come out whole.
  longText[65503 - cNormal.size()] = u'{';  // an escape across the page end
  std::string expected(70000, 'x');
  expected.replace(65503 - cNormal.size(), 1, "\\{");
  EXPECT_EQ(Line(longText), std::string(cNormal) + expected + "\\par\r");
}

// The default index set during a run sends items for -1 to target 2 until a nested BeginReport
// sets it back to 0; each buffer starts with its own full style words.
TEST_F(RTFReporterTest, DefaultTargetIsSetForLaterCallsAndResetByBeginReport) {
  Reporter->BeginReport();
  Reporter->SetDefaultTargetIndex(2);
  Reporter->Report(-1, u"to two", mkNormal);
  Reporter->BeginReport();  // nested: the default goes back to 0, the run goes on
  Reporter->Report(-1, u"to zero", mkNormal);
  Reporter->EndReport();
  Reporter->EndReport();
  EXPECT_EQ(Reporter->GetBuffer(2).PendingText(), std::string(cNormal) + "to two\\par\r");
  EXPECT_EQ(Reporter->GetBuffer(0).PendingText(), std::string(cNormal) + "to zero\\par\r");
}

TEST_F(RTFReporterTest, ItemsForATargetWithoutABufferAreNotWritten) {
  std::string text = EncodeRun([](IMultiTargetReporter& r) {
    // Only -1 stands for the default target: 7 and -5 name no buffer and their items are dropped
    // without error.
    r.Report(7, u"nowhere", mkNormal);
    r.Report(-5, u"nowhere", mkNormal);
    r.Report(0, u"here", mkNormal);
  });
  EXPECT_EQ(text, std::string(cNormal) + "here\\par\r");
}

TEST_F(RTFReporterTest, ReportsOutsideARunAreDropped) {
  // Reported before any BeginReport, so nothing of it reaches the buffer of the next run.
  Reporter->Report(0, u"early", mkNormal);
  EXPECT_EQ(Line(u"in run"), std::string(cNormal) + "in run\\par\r");
}

// The page a control keeps is one valid document; the saved file reads back with its formatting.
class RTFReportPageTest : public Testing::TempDirTest {
 protected:
  TMessageLoop Loop;
  TInPlace<TRTFReportPage> Page;
  // The reporter without a cache, with the single page added as target 0 by each test.
  TComPtr<TMultiTargetRTFEncodingReporter> Reporter = New<TMultiTargetRTFEncodingReporter>(Loop);
};

TEST_F(RTFReportPageTest, SavedPageIsAValidDocumentWithItsLinesAndStyles) {
  Reporter->AddReportTarget(&Page);
  Reporter->BeginReport();
  Reporter->Report(0, u"Results", mkHeader2);
  Reporter->ReportLabelValue(0, u"Voltage", u"5\u0332 V \u00B1 1 \u03A9");
  // Processing here streams the first two items while the run is still open, so the page receives
  // at least two streams.
  Loop.ProcessMessages();
  // A second batch after the first was shown.
  Reporter->Report(0, u"Failed {x}", mkError);
  Reporter->Report(0, u"point", mkBulletList);
  Reporter->EndReport();
  while (Loop.ProcessMessages() > 0) {}
  ASSERT_GE(Page.StreamCount(), 2);
  Page.SaveToFile(Name("page.rtf"));
  std::string saved = ReadFile("page.rtf");
  // The saved file holds exactly the page's document.
  EXPECT_EQ(saved, Page.Document());
  TRTFDocument doc = TRTFSubsetReader::Read(saved);
  EXPECT_EQ(doc.ColorCount, 12);
  EXPECT_EQ(doc.Fonts, std::vector<std::string>{"Consolas"});
  ASSERT_EQ(doc.Paragraphs.size(), 4u);
  EXPECT_EQ(doc.Paragraphs[0].Text(), u"Results");
  EXPECT_TRUE(doc.Paragraphs[0].Runs[0].Bold);
  EXPECT_EQ(doc.Paragraphs[0].Runs[0].FontSize, 30);
  EXPECT_EQ(doc.Paragraphs[0].Runs[0].Color, 4);
  // The combining mark is gone from the text; it shows only as the underline on 5 in the value
  // run.
  EXPECT_EQ(doc.Paragraphs[1].Text(), u"Voltage\t5 V \u00B1 1 \u03A9");
  EXPECT_EQ(doc.Paragraphs[1].TabStops, 6);
  EXPECT_EQ(doc.Paragraphs[1].LeftIndent, 720);
  ASSERT_GE(doc.Paragraphs[1].Runs.size(), 3u);
  EXPECT_EQ(doc.Paragraphs[1].Runs[0].Color, 9);
  EXPECT_EQ(doc.Paragraphs[1].Runs[1].Color, 10);
  EXPECT_TRUE(doc.Paragraphs[1].Runs[1].Underline);
  EXPECT_EQ(doc.Paragraphs[1].Runs[1].Text, u"5");
  EXPECT_EQ(doc.Paragraphs[2].Text(), u"Failed {x}");
  EXPECT_FALSE(doc.Paragraphs[2].Runs[0].Bold);
  EXPECT_EQ(doc.Paragraphs[2].Runs[0].Color, 2);
  // The error line after the label-value line carries no tab stops, so those stops ended with
  // their paragraph.
  EXPECT_EQ(doc.Paragraphs[2].TabStops, 0);
  EXPECT_EQ(doc.Paragraphs[3].Text(), u"point");
  EXPECT_TRUE(doc.Paragraphs[3].Bullet);
}

// Every character up to U+00FF, U+0080..U+009F among them, reads back as reported.
TEST_F(RTFReportPageTest, CharactersReadBackAsReported) {
  std::u16string text;
  // All code units from 1 to 0xFF in one line, then a label and value built from U+0080..U+009F,
  // must read back unchanged.
  for (char16_t c = 1; c <= 0xFF; ++c) text += c;
  Reporter->AddReportTarget(&Page);
  Reporter->BeginReport();
  Reporter->Report(0, UnicodeString(text), mkNormal);
  Reporter->ReportLabelValue(0, u"\u0085\u0080", u"\u009D \u0092");
  Reporter->EndReport();
  while (Loop.ProcessMessages() > 0) {}
  TRTFDocument doc = TRTFSubsetReader::Read(Page.Document());
  ASSERT_EQ(doc.Paragraphs.size(), 2u);
  EXPECT_EQ(doc.Paragraphs[0].Text(), text);
  EXPECT_EQ(doc.Paragraphs[1].Text(), u"\u0085\u0080\t\u009D \u0092");
}

TEST_F(RTFReportPageTest, ANewRunClearsThePage) {
  Reporter->AddReportTarget(&Page);
  // Each run is streamed fully before the next begins, and the page then holds only the second
  // run's line.
  for (const char16_t* text : {u"first run", u"second run"}) {
    Reporter->BeginReport();
    Reporter->Report(0, text, mkNormal);
    Reporter->EndReport();
    while (Loop.ProcessMessages() > 0) {}
  }
  TRTFDocument doc = TRTFSubsetReader::Read(Page.Document());
  ASSERT_EQ(doc.Paragraphs.size(), 1u);
  EXPECT_EQ(doc.Paragraphs[0].Text(), u"second run");
}

TEST_F(RTFReportPageTest, SavingReplacesTheOldFileOnlyWhenComplete) {
  Reporter->AddReportTarget(&Page);
  Reporter->BeginReport();
  Reporter->Report(0, u"new", mkNormal);
  Reporter->EndReport();
  while (Loop.ProcessMessages() > 0) {}
  WriteFile("r.rtf", "old");
  // Saving over an existing file leaves only that file in the directory, holding the page's
  // document.
  Page.SaveToFile(Name("r.rtf"));
  EXPECT_EQ(ReadFile("r.rtf"), Page.Document());
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(Dir), {}), 1);
  // A directory that does not exist: the error names the file and nothing is left behind.
  try {
    Page.SaveToFile(Name("missing/r.rtf"));
    FAIL() << "no error";
  } catch (const EFCreateError& e) {
    EXPECT_NE(e.Message().view().find(u"missing/r.rtf"), std::u16string_view::npos) << e.what();
  }
}

// A control whose appending streams fail: it stops updating, the other targets go on, and the pages of
// the failed batches are reused rather than lost.
class TFailingControl final : public TRichEditControl {
 public:
  int Streams = 0;
  // Reads one chunk through the callback and then, for a stream with SFF_SELECTION in its format,
  // reports an error, so only the streams that add to the text fail.
  void StreamIn(uint32_t Format, TEditStream& Stream) override {
    ++Streams;
    int32_t got = 0;
    char chunk[64];
    Stream.Error = Stream.Callback(Stream.Cookie, chunk, sizeof chunk, got);
    if ((Format & SFF_SELECTION) != 0) Stream.Error = 1;
  }
};

// Target 0 gets long lines, more than one page per run, and target 1 a short line each time; over
// three runs the failing control is streamed to at least twice, and the page holds the 5000 lines
// of the last run.
TEST_F(RTFReportPageTest, AFailingControlStopsUpdatingAndTheOthersGoOn) {
  TFailingControl failing;
  Reporter->AddReportTarget(&failing);
  Reporter->AddReportTarget(&Page);
  for (int run = 0; run < 3; ++run) {
    Reporter->BeginReport();
    for (int i = 0; i < 5000; ++i) {
      Reporter->Report(0, u"lost line of some length to fill more than one page", mkNormal);
      Reporter->Report(1, u"kept", mkNormal);
    }
    Reporter->EndReport();
    while (Loop.ProcessMessages() > 0) {}
  }
  EXPECT_GE(failing.Streams, 2);
  EXPECT_EQ(TRTFSubsetReader::Read(Page.Document()).Paragraphs.size(), 5000u);
}

// Reads every stream in requests of a fixed size and keeps the raw documents.
class TChunkedControl final : public TRichEditControl {
 public:
  // Chunk is the byte count of every read request.
  explicit TChunkedControl(int32_t Chunk) : FChunk(Chunk) {}
  std::vector<std::string> Documents;
  void StreamIn(uint32_t, TEditStream& Stream) override {
    std::string doc;
    std::vector<char> chunk(static_cast<std::size_t>(FChunk));
    for (;;) {
      int32_t got = 0;
      // The callback fills at most FChunk bytes and reports the count in got; a count of 0 ends
      // the document, and an error ends the stream without keeping it.
      Stream.Error = Stream.Callback(Stream.Cookie, chunk.data(), FChunk, got);
      if (Stream.Error != 0) return;
      if (got == 0) break;
      ASSERT_LE(got, FChunk);
      doc.append(chunk.data(), static_cast<std::size_t>(got));
    }
    Documents.push_back(doc);
  }

 private:
  int32_t FChunk;
};

TEST_F(RTFReportPageTest, StreamsDeliverTheSameDocumentsWhateverTheRequestSize) {
  std::u16string longText(70000, u'y');
  // Request sizes from one byte, around the header's 336 bytes, at 65504 and beyond the whole
  // document: each must yield the same two documents, the bare one for the run's start and the
  // full one.
  for (int32_t chunk : {1, 7, 335, 336, 337, 4096, 65504, 200000}) {
    // A fresh loop, control and reporter for each size, so no stream of one size reaches another.
    TMessageLoop loop;
    TChunkedControl control(chunk);
    auto reporter = New<TMultiTargetRTFEncodingReporter>(loop);
    reporter->AddReportTarget(&control);
    reporter->BeginReport();
    reporter->Report(0, UnicodeString(longText), mkNormal);
    reporter->Report(0, u"end", mkNormal);
    reporter->EndReport();
    while (loop.ProcessMessages() > 0) {}
    ASSERT_EQ(control.Documents.size(), 2u) << chunk;
    EXPECT_EQ(control.Documents[0], std::string(cRTFHeader) + "}") << chunk;
    EXPECT_EQ(control.Documents[1], std::string(cRTFHeader) + std::string(cNormal) + std::string(70000, 'y') +
                                        "\\par\rend\\par\r}")
        << chunk;
  }
}

// Forward and back slashes turn into underscores, each dot in a run of two or more does too, a
// lone dot or an empty description becomes one underscore, and a single dot inside a name stays;
// .rtf is appended and a trailing slash on the directory is not doubled.
TEST(ReportFileNameTest, DescriptionsCannotLeaveTheReportDirectory) {
  struct TCase {
    const char16_t* Description;
    const char16_t* Path;
  } cases[] = {
      {u"Main report", u"/r/Main report.rtf"},
      {u"v1.2 results", u"/r/v1.2 results.rtf"},
      {u"../../etc/passwd", u"/r/______etc_passwd.rtf"},
      {u"..", u"/r/__.rtf"},
      {u"a\\b/c", u"/r/a_b_c.rtf"},
      {u"x...y", u"/r/x___y.rtf"},
      {u"", u"/r/_.rtf"},
      {u".", u"/r/_.rtf"},
  };
  for (const auto& c : cases) EXPECT_EQ(ReportFileName(u"/r", c.Description), UnicodeString(c.Path)) << ToUTF8(UnicodeString(c.Description));
  EXPECT_EQ(ReportFileName(u"/r/", u"a"), UnicodeString(u"/r/a.rtf"));
}

// ---- the cache and its iterator ----

class TCollect : public TInterfacedObject, public IIterateReporter {
 public:
  std::vector<std::u16string> Seen;
  std::size_t StopAfter = SIZE_MAX;
  void IterateInformation(const UnicodeString& Text, TMarkupKind Kind, bool& Continue) override {
    Seen.push_back(std::u16string(Text.view()) + u"/" + char16_t(u'0' + Kind));
    Continue = Seen.size() < StopAfter;
  }
  void IterateLabelValue(const UnicodeString& LabelText, const UnicodeString& Value, bool& Continue) override {
    Seen.push_back(std::u16string(LabelText.view()) + u"=" + std::u16string(Value.view()));
    Continue = Seen.size() < StopAfter;
  }
};

// The cached reporter's iterator for target 0 visits only that target's items, in reporting order,
// stops when asked, and visits nothing once the run has ended.
TEST_F(RTFReporterTest, CachedTargetIteratesItsOwnItemsInOrder) {
  Reporter->BeginReport();
  Reporter->Report(0, u"a", mkNormal);
  Reporter->Report(1, u"other", mkNormal);
  Reporter->ReportLabelValue(0, u"k", u"v");
  Reporter->Report(0, u"c", mkComment);
  TInPlace<TCollect> all;
  Reporter->GetIterator(0)->Iterate(&all);
  EXPECT_EQ(all.Seen, (std::vector<std::u16string>{u"a/0", u"k=v", u"c/7"}));
  TInPlace<TCollect> first;
  first.StopAfter = 1;
  Reporter->GetIterator(0)->Iterate(&first);
  EXPECT_EQ(first.Seen.size(), 1u);
  Reporter->EndReport();
  // The run's end gives every cached record back.
  TInPlace<TCollect> after;
  Reporter->GetIterator(0)->Iterate(&after);
  EXPECT_TRUE(after.Seen.empty());
}

// Reports each visited line again, with ! added, to target 0 while the iteration runs.
class TEcho : public TCollect {
 public:
  IMultiTargetReporter* Target = nullptr;
  void IterateInformation(const UnicodeString& Text, TMarkupKind Kind, bool& Continue) override {
    TCollect::IterateInformation(Text, Kind, Continue);
    Target->Report(0, Text + u"!", Kind);
  }
};

// The echoed item is not visited but is still encoded after the original.
TEST_F(RTFReporterTest, ItemsReportedDuringAnIterationAreNotVisited) {
  Reporter->BeginReport();
  Reporter->Report(0, u"a", mkNormal);
  TInPlace<TEcho> echo;
  echo.Target = Reporter.Get();
  Reporter->GetIterator(0)->Iterate(&echo);
  EXPECT_EQ(echo.Seen, std::vector<std::u16string>{u"a/0"});
  Reporter->EndReport();
  EXPECT_EQ(Reporter->GetBuffer(0).PendingText(), std::string(cNormal) + "a\\par\ra!\\par\r");
}

// The inner EndReport keeps the cached items, so both lines are still visited before the outer
// end.
TEST_F(RTFReporterTest, NestedRunsKeepTheCacheUntilTheOutermostEnd) {
  Reporter->BeginReport();
  Reporter->Report(0, u"outer", mkNormal);
  Reporter->BeginReport();
  Reporter->Report(0, u"inner", mkNormal);
  Reporter->EndReport();
  TInPlace<TCollect> seen;
  Reporter->GetIterator(0)->Iterate(&seen);
  EXPECT_EQ(seen.Seen, (std::vector<std::u16string>{u"outer/0", u"inner/0"}));
  Reporter->EndReport();
  EXPECT_EQ(Reporter->GetBuffer(0).PendingText(), std::string(cNormal) + "outer\\par\rinner\\par\r");
}

// The uncached reporter refuses GetIterator with EUnsupported.
TEST(ReportSerializerTest, PlainReporterHasNoIterator) {
  TMessageLoop loop;
  auto reporter = New<TMultiTargetRTFEncodingReporter>(loop);
  try {
    reporter->GetIterator(0);
    FAIL() << "no error";
  } catch (const EUnsupported& e) {
    EXPECT_EQ(e.Message(), u"Operation not supported");
  }
}

// The worker reports while the main thread streams: every line arrives once, in order.
TEST(RTFReporterThreads, WorkerReportsWhileTheMainThreadStreams) {
  TMessageLoop loop;
  TInPlace<TRTFReportPage> page;
  auto reporter = New<TCachedMultiTargetRTFEncodingReporter>(loop);
  reporter->AddReportTarget(&page);
  constexpr int cLines = 20000;
  // Atomic, so the main thread's loop sees the worker's store made after EndReport.
  std::atomic<bool> done{false};
  std::thread worker([&] {
    reporter->BeginReport();
    for (int i = 0; i < cLines; ++i) {
      // Every third line is a label-value item that reads back as n, a tab and the number; the
      // others alternate between normal and comment by parity.
      if (i % 3 == 0)
        reporter->ReportLabelValue(0, u"n", UnicodeString(U(std::to_string(i))));
      else
        reporter->Report(0, UnicodeString(U(std::to_string(i))), i % 2 ? mkNormal : mkComment);
    }
    reporter->EndReport();
    done = true;
  });
  while (!done) {
    loop.WaitForMessages(10);
    loop.ProcessMessages();
  }
  worker.join();
  // Messages posted before done was seen but not yet processed are handled here.
  while (loop.ProcessMessages() > 0) {}
  TRTFDocument doc = TRTFSubsetReader::Read(page.Document());
  ASSERT_EQ(doc.Paragraphs.size(), static_cast<std::size_t>(cLines));
  for (int i = 0; i < cLines; ++i) {
    std::u16string expected = (i % 3 == 0 ? u"n\t" : u"") + std::u16string(U(std::to_string(i)).view());
    ASSERT_EQ(doc.Paragraphs[i].Text(), expected) << i;
  }
}

}  // namespace
}  // namespace Vesk
