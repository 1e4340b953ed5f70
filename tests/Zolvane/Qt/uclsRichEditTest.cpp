#include "Zolvane/Qt/uclsRichEdit.h"

#include <QApplication>
#include <QClipboard>
#include <QImage>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QScrollBar>
#include <QWheelEvent>

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <tuple>
#include <vector>

#include "Zolvane/Qt/uclsRTFReportReader.h"

namespace Vesk {
namespace {

QString Q(std::u16string_view S) { return QString::fromUtf16(S.data(), static_cast<qsizetype>(S.size())); }

QString Text(const TReportLines& Lines, int Line) { return Lines.Text(Line).toString(); }

// The character format at Pos of a line, which must be a character of it.
const TReportCharFormat& FormatAt(const TReportLines& Lines, int Line, int Pos) {
  EXPECT_LT(Pos, Lines.Text(Line).size())
      << "no character at " << Pos << " of " << Text(Lines, Line).toStdString();
  return Lines.FormatAt(Line, Pos);
}

// A page fed by the real reporter: each run is reported, ended and streamed by the main thread's loop.
class RichEditTest : public ::testing::Test {
 protected:
  RichEditTest() {
    Page.resize(900, 400);
    Reporter->AddReportTarget(&Page);
  }
  void Run(const std::function<void(IMultiTargetReporter&)>& Body) {
    Reporter->BeginReport();
    Body(*Reporter);
    Reporter->EndReport();
    Stream();
  }
  void Stream() {
    while (Loop.ProcessMessages() > 0) {}
  }

  TRichEdit Page;
  TMessageLoop Loop;
  TComPtr<TMultiTargetRTFEncodingReporter> Reporter = New<TMultiTargetRTFEncodingReporter>(Loop);
};

TEST_F(RichEditTest, EncodedLinesShowTheirTextAndFormats) {
  Run([](IMultiTargetReporter& r) {
    r.Report(0, u"Title", mkHeader1);
    r.Report(0, u"Section", mkHeader3);
    r.Report(0, u"plain text", mkNormal);
    r.Report(0, u"a remark", mkComment);
    r.Report(0, u"went wrong", mkError);
    r.Report(0, u"first point", mkBulletList);
    r.Report(0, u"second point", mkBulletList);
    r.ReportLabelValue(0, u"Voltage", u"5 V");
    r.Report(0, u"after", mkNormal);
  });
  const TReportLines& b = Page.Lines();
  ASSERT_EQ(b.LineCount(), 10);  // the nine lines and the empty paragraph after the last \par
  EXPECT_EQ(Text(b, 9), QString());

  struct TExpect {
    const char* Text;
    qreal PointSize;
    bool Bold, Italic;
    QColor Color;
    qreal LeftMargin;
  };
  const TExpect expected[] = {
      {"Title", 20, true, false, QColor(26, 83, 255), 0},
      {"Section", 12, true, false, QColor(77, 121, 255), 0},
      {"plain text", 10, false, false, QColor(0, 0, 0), 0},
      {"a remark", 10, false, true, QColor(0, 80, 45), 48},
      {"went wrong", 10, false, false, QColor(255, 0, 0), 0},
      {"first point", 10, false, false, QColor(0, 0, 0), 48},
      {"second point", 10, false, false, QColor(0, 0, 0), 48},
  };
  for (std::size_t i = 0; i < std::size(expected); ++i) {
    SCOPED_TRACE(expected[i].Text);
    const auto& e = expected[i];
    const int n = int(i);
    EXPECT_EQ(Text(b, n), QString::fromUtf8(e.Text));
    const TReportCharFormat& f = FormatAt(b, n, 0);
    EXPECT_EQ(f.PointSize, e.PointSize);
    EXPECT_EQ(f.Bold, e.Bold);
    EXPECT_EQ(f.Italic, e.Italic);
    EXPECT_EQ(f.Color, e.Color);
    EXPECT_EQ(b.ParaFormat(n).LeftMargin, e.LeftMargin);
    // The mark of a line written in one format is in that format.
    EXPECT_EQ(b.CharFormat(b.MarkFormatIndex(n)), f);
  }

  // Bullet lines are bullet points, their first-line indent given to the bullet; the lines around
  // them are not.
  EXPECT_TRUE(b.ParaFormat(5).Bullet);
  EXPECT_TRUE(b.ParaFormat(6).Bullet);
  EXPECT_EQ(b.ParaFormat(5).TextIndent, 0);
  EXPECT_FALSE(b.ParaFormat(4).Bullet);
  EXPECT_FALSE(b.ParaFormat(7).Bullet);

  // A label/value line: the label in the label colour, the value in the value colour, six dotted
  // tab stops from 5000 to 10000 twips.
  EXPECT_EQ(Text(b, 7), QStringLiteral("Voltage\t5 V"));
  EXPECT_EQ(FormatAt(b, 7, 0).Color, QColor(60, 0, 120));
  EXPECT_EQ(FormatAt(b, 7, 8).Color, QColor(81, 139, 174));
  EXPECT_EQ(b.ParaFormat(7).LeftMargin, 48);
  const auto tabs = b.ParaFormat(7).Tabs;
  ASSERT_EQ(tabs.size(), 6);
  EXPECT_NEAR(tabs[0].position, 5000 / 15.0, 1e-9);
  EXPECT_NEAR(tabs[5].position, 10000 / 15.0, 1e-9);
  EXPECT_EQ(b.ParaFormat(7).DottedTabs.size(), 6);
  // The next paragraph starts with \pard: no tab stops, no leaders, no indent.
  EXPECT_TRUE(b.ParaFormat(8).Tabs.isEmpty());
  EXPECT_TRUE(b.ParaFormat(8).DottedTabs.isEmpty());
  EXPECT_EQ(b.ParaFormat(8).LeftMargin, 0);
  EXPECT_EQ(FormatAt(b, 8, 0).Color, QColor(0, 0, 0));
  EXPECT_EQ(Page.LastStreamError(), UnicodeString());
}

TEST_F(RichEditTest, EscapedCharactersReadBackAsReported) {
  const std::u16string texts[] = {
      u"a{b}\\c",   u"caf\u00e9 \u00fe\u00a0", u"\u20ac 100 \uFFFD \u4e2d",
      u"tab\there", u"x\u0332 after a letter", u"\u0080\u0081\u0092\u009f \u00a0\u00ff",
  };
  Run([&](IMultiTargetReporter& r) {
    for (const auto& t : texts) r.Report(0, UnicodeString(t), mkNormal);
    r.Report(0, u"5\u0332 of 7", mkNormal);
  });
  const TReportLines& b = Page.Lines();
  ASSERT_EQ(b.LineCount(), int(std::size(texts)) + 2);
  for (std::size_t i = 0; i < std::size(texts); ++i) EXPECT_EQ(Text(b, int(i)), Q(texts[i])) << i;
  // An underlined digit: the mark becomes underlining of the digit alone.
  const int digit = int(std::size(texts));
  EXPECT_EQ(Text(b, digit), QStringLiteral("5 of 7"));
  EXPECT_TRUE(FormatAt(b, digit, 0).Underline);
  EXPECT_FALSE(FormatAt(b, digit, 1).Underline);
  EXPECT_FALSE(FormatAt(b, digit, 5).Underline);
}

TEST_F(RichEditTest, BatchesAppendAndANewRunClearsThePage) {
  Reporter->BeginReport();
  Reporter->Report(0, u"one", mkHeader2);
  Reporter->Report(0, u"two", mkNormal);
  // Let the dispatch thread encode what is queued, then stream it as a batch of its own.
  for (int i = 0; i < 200 && Page.Lines().LineCount() < 3; ++i) {
    Loop.WaitForMessages(50);
    Stream();
  }
  ASSERT_EQ(Page.Lines().LineCount(), 3);
  Reporter->Report(0, u"three", mkComment);
  Reporter->EndReport();
  Stream();
  EXPECT_EQ(Page.toPlainText(), QStringLiteral("one\ntwo\nthree\n"));
  // Every batch starts with fresh formatting: the third line keeps its own style.
  EXPECT_TRUE(FormatAt(Page.Lines(), 2, 0).Italic);
  EXPECT_EQ(Page.Lines().ParaFormat(2).LeftMargin, 48);
  EXPECT_GE(Page.Page().StreamCount(), 3);  // the empty document and at least two batches

  // The saved report is the encoder's document, with every line in it.
  const std::string saved = Page.Page().Document();
  EXPECT_EQ(saved.rfind("{\\rtf1", 0), 0u);
  for (const char* line : {"one\\par", "two\\par", "three\\par"})
    EXPECT_NE(saved.find(line), std::string::npos) << line;

  Run([](IMultiTargetReporter& r) { r.Report(0, u"next run", mkNormal); });
  EXPECT_EQ(Page.toPlainText(), QStringLiteral("next run\n"));
  EXPECT_EQ(Page.Page().Document().find("one"), std::string::npos);
}

// Streams a fixed text into a page as the reporter would.
struct TFixedStream {
  std::string Text;
  std::size_t Pos = 0;
  static uint32_t Callback(uintptr_t Cookie, char* Buffer, int32_t Count, int32_t& Transferred) {
    auto& s = *reinterpret_cast<TFixedStream*>(Cookie);
    const std::size_t n = std::min(s.Text.size() - s.Pos, static_cast<std::size_t>(Count));
    std::memcpy(Buffer, s.Text.data() + s.Pos, n);
    s.Pos += n;
    Transferred = static_cast<int32_t>(n);
    return 0;
  }
  uint32_t Into(TRichEdit& Page, uint32_t Format) {
    TEditStream stream{reinterpret_cast<uintptr_t>(this), 0, &Callback};
    Page.StreamIn(Format, stream);
    return stream.Error;
  }
};

// Dark pixels of Image in Rect.
int DarkPixels(const QImage& Image, const QRect& Rect) {
  int dark = 0;
  for (int y = std::max(Rect.top(), 0); y <= std::min(Rect.bottom(), Image.height() - 1); ++y)
    for (int x = std::max(Rect.left(), 0); x <= std::min(Rect.right(), Image.width() - 1); ++x)
      if (qGray(Image.pixel(x, y)) < 160) ++dark;
  return dark;
}

TEST_F(RichEditTest, ABulletHangsLeftOfItsTextAndAnIndentedLineHasNone) {
  Run([](IMultiTargetReporter& r) {
    r.Report(0, u"a point", mkBulletList);
    r.Report(0, u"a remark", mkComment);
  });
  Page.show();
  const QImage image = Page.viewport()->grab().toImage();
  // The band between the page's edge and the text of each line (both start at the same indent).
  const auto leftOfText = [&](int Line) {
    const QRectF at = Page.CursorRect({Line, 0});
    EXPECT_GT(at.x(), 30);
    return DarkPixels(image, QRect(QPoint(0, int(at.top())), QPoint(int(at.x()) - 2, int(at.bottom()) - 1)));
  };
  EXPECT_EQ(Page.CursorRect({0, 0}).x(), Page.CursorRect({1, 0}).x());
  EXPECT_GT(leftOfText(0), 4);
  EXPECT_EQ(leftOfText(1), 0);
}

TEST(RichEditStreamTest, ABadBatchFailsWithItsPlaceAndChangesNothing) {
  TRichEdit page;
  TFixedStream empty{std::string(cRTFHeader) + "}"};
  ASSERT_EQ(empty.Into(page, SF_RTF), 0u);
  TFixedStream good{std::string(cRTFHeader) + "\\li0\\fs20\\b0\\i0\\cf1 kept\\par\r}"};
  ASSERT_EQ(good.Into(page, SFF_SELECTION | SF_RTF), 0u);
  const std::string document = page.Page().Document();
  // The open line after "kept" in the formats of its mark, to be kept too.
  const auto lastLine = [&] {
    const TReportLines& l = page.Lines();
    return std::tuple(l.LineCount(), l.ParaFormatIndex(l.LineCount() - 1),
                      l.MarkFormatIndex(l.LineCount() - 1));
  };
  const auto kept = lastLine();

  struct TCase {
    std::string Body;
    const char* Message;
  };
  const std::string h(cRTFHeader);
  const TCase cases[] = {
      {"plain text", "RTF at byte 0: the text does not start with {\\rtf"},
      {h + "{lost\\par}", "RTF at byte 346: the text ends inside a group"},
      {h + "lost\\par}}", "RTF at byte 345: text after the end of the document"},
      {h + "lost\\par}\r\nx", "RTF at byte 347: text after the end of the document"},
      {h + "bad \\'4g}", "RTF at byte 340: \\' needs two hexadecimal digits"},
      {h + "bad \\u70000?}", "RTF at byte 340: \\u needs a number from -32768 to 65535"},
      {h + "lost\\", "RTF at byte 340: the text ends with a backslash"},
      {"{\\rtf1 not a batch of the reporter\\par}",
       "The appended RTF document does not start with the report header"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Body);
    TFixedStream bad{c.Body};
    EXPECT_NE(bad.Into(page, SFF_SELECTION | SF_RTF), 0u);
    EXPECT_EQ(ToUTF8(page.LastStreamError()), c.Message);
    EXPECT_EQ(page.toPlainText(), QStringLiteral("kept\n"));
    EXPECT_EQ(page.Page().Document(), document);
    EXPECT_EQ(lastLine(), kept);
  }
}

// Lets the page show what it has taken in.
void Settle(TRichEdit& Page) {
  while (Page.RefreshPending()) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
}

TEST(RichEditStreamTest, APageAtItsEndFollowsTheTextAndOneScrolledBackStays) {
  TRichEdit page;
  page.resize(400, 150);
  page.show();
  auto batch = [](int First) {
    std::string body(cRTFHeader);
    body += "\\li0\\fs20\\b0\\i0\\cf1 ";
    for (int i = First; i < First + 40; ++i) body += "line " + std::to_string(i) + "\\par\r";
    return TFixedStream{body + "}"};
  };
  TFixedStream empty{std::string(cRTFHeader) + "}"};
  ASSERT_EQ(empty.Into(page, SF_RTF), 0u);
  ASSERT_EQ(batch(0).Into(page, SFF_SELECTION | SF_RTF), 0u);
  Settle(page);
  QScrollBar* bar = page.verticalScrollBar();
  ASSERT_GT(bar->maximum(), 0);
  EXPECT_EQ(bar->value(), bar->maximum());
  const int max = bar->maximum();
  ASSERT_EQ(batch(40).Into(page, SFF_SELECTION | SF_RTF), 0u);
  Settle(page);
  EXPECT_GT(bar->maximum(), max);
  EXPECT_EQ(bar->value(), bar->maximum());
  // A reader who scrolled back keeps the place.
  bar->setValue(10);
  ASSERT_EQ(batch(80).Into(page, SFF_SELECTION | SF_RTF), 0u);
  Settle(page);
  EXPECT_EQ(bar->value(), 10);
  EXPECT_EQ(page.Lines().LineCount(), 121);
}

// Batches that arrive faster than the screen needs are taken in at once and shown together: the
// scroll bars move once per refresh interval, and the page still follows the text.
TEST(RichEditStreamTest, BatchesInQuickSuccessionAreShownTogether) {
  TRichEdit page;
  page.resize(400, 150);
  page.show();
  std::string body(cRTFHeader);
  body += "\\fs20 ";
  for (int i = 0; i < 40; ++i) body += "line\\par\r";
  TFixedStream empty{std::string(cRTFHeader) + "}"};
  ASSERT_EQ(empty.Into(page, SF_RTF), 0u);
  Settle(page);
  QScrollBar* bar = page.verticalScrollBar();
  ASSERT_EQ(bar->maximum(), 0);
  // Long enough that the batches below arrive within one interval on any machine.
  page.SetRefreshInterval(1000);
  for (int n = 1; n <= 3; ++n) {
    TFixedStream batch{body + "}"};
    ASSERT_EQ(batch.Into(page, SFF_SELECTION | SF_RTF), 0u);
    EXPECT_EQ(page.Lines().LineCount(), 40 * n + 1);
  }
  // The batches came within the interval after the empty page was shown.
  EXPECT_TRUE(page.RefreshPending());
  EXPECT_EQ(bar->maximum(), 0);
  Settle(page);
  EXPECT_GT(bar->maximum(), 0);
  EXPECT_EQ(bar->value(), bar->maximum());
  EXPECT_GE(page.PositionAt(QPoint(20, page.viewport()->height() - 8)).Line, 115);
}

// A long page shapes only the lines it shows: appending and resizing cost the text, not its layout.
TEST(RichEditStreamTest, ALongPageShapesOnlyTheLinesItShows) {
  TRichEdit page;
  page.resize(600, 300);
  page.show();
  auto buffer = New<TRTFBuffer>(&page);
  TInPlace<TLabelValueQueueRecordAllocater> pool;
  auto* lv = static_cast<PLabelValueQueueRecord>(pool.New());
  lv->RecLabel = u"Channel";
  for (int i = 0; i < 20000; ++i) {
    lv->RecValue = U(std::to_string(i));
    buffer->Write(lv);
    if (i % 5000 == 4999) buffer->UpdateControl();
  }
  QApplication::processEvents();
  Settle(page);
  page.resize(700, 320);
  page.viewport()->repaint();
  const auto shaped = [&] { return page.ShapedLineCount(); };
  ASSERT_EQ(page.Lines().LineCount(), 20001);
  EXPECT_GT(shaped(), 0);
  EXPECT_LT(shaped(), 100);
  // The page followed the text to its end: the last line is the one shown at the bottom.
  QScrollBar* bar = page.verticalScrollBar();
  EXPECT_EQ(bar->value(), bar->maximum());
  EXPECT_GE(page.PositionAt(QPoint(20, page.viewport()->height() - 12)).Line, 19990);
  // Every line has the same height, so a position halfway down the page is halfway through the text.
  bar->setValue(bar->maximum() / 2);
  page.viewport()->repaint();
  const int middle = page.PositionAt(QPoint(20, 4)).Line;
  EXPECT_NEAR(middle, 10000, 30);
  EXPECT_TRUE(page.Lines().Text(middle).startsWith(u"Channel\t"));
  EXPECT_LT(shaped(), 200);
}

// The wheel and the keys scroll the page, and what is painted at the top is the line scrolled to.
TEST(RichEditStreamTest, TheWheelAndTheKeysScrollThePage) {
  TRichEdit page;
  page.resize(400, 150);
  std::string body(cRTFHeader);
  body += "\\fs20 ";
  for (int i = 0; i < 200; ++i) body += "line " + std::to_string(i) + "\\par\r";
  TFixedStream doc{body + "}"};
  ASSERT_EQ(doc.Into(page, SF_RTF), 0u);
  page.show();
  Settle(page);
  QScrollBar* bar = page.verticalScrollBar();
  ASSERT_GT(bar->maximum(), 0);
  const auto topLine = [&] { return page.Lines().Text(page.PositionAt(QPoint(20, 6)).Line).toString(); };
  const auto key = [&](int Key, Qt::KeyboardModifiers Modifiers = {}) {
    QKeyEvent event(QEvent::KeyPress, Key, Modifiers);
    QApplication::sendEvent(&page, &event);
  };
  key(Qt::Key_Home, Qt::ControlModifier);
  EXPECT_EQ(bar->value(), 0);
  EXPECT_EQ(topLine(), QStringLiteral("line 0"));

  const QPointF at(50, 50);
  QWheelEvent wheel(at, page.viewport()->mapToGlobal(at), QPoint(), QPoint(0, -120), Qt::NoButton, Qt::NoModifier,
                    Qt::NoScrollPhase, false);
  QApplication::sendEvent(page.viewport(), &wheel);
  const int wheeled = bar->value();
  EXPECT_GT(wheeled, 0);
  EXPECT_NE(topLine(), QStringLiteral("line 0"));

  key(Qt::Key_PageDown);
  EXPECT_EQ(bar->value(), wheeled + bar->pageStep());
  key(Qt::Key_Down);
  EXPECT_EQ(bar->value(), wheeled + bar->pageStep() + bar->singleStep());

  key(Qt::Key_End, Qt::ControlModifier);
  EXPECT_EQ(bar->value(), bar->maximum());
  // The last line is the empty one after the last paragraph mark.
  EXPECT_GE(page.PositionAt(QPoint(20, page.viewport()->height() - 8)).Line, 199);
}

// A page with nothing in it, before the first stream and after an empty document: nothing to show,
// select, copy or scroll, and a click anywhere stands at its start.
TEST(RichEditStreamTest, AnEmptyPageHasNothingToSelectCopyOrScroll) {
  TRichEdit page;
  page.resize(400, 200);
  page.show();
  const auto expectEmpty = [&] {
    Settle(page);
    EXPECT_EQ(page.Lines().LineCount(), 1);
    EXPECT_EQ(page.toPlainText(), QString());
    for (const QPoint p : {QPoint(0, 0), QPoint(300, 150), QPoint(-20, -20), QPoint(1000, 1000)})
      EXPECT_EQ(page.PositionAt(p), TReportPosition{}) << p.x() << "," << p.y();
    EXPECT_EQ(page.verticalScrollBar()->maximum(), 0);
    EXPECT_EQ(page.horizontalScrollBar()->maximum(), 0);
    page.selectAll();
    EXPECT_EQ(page.SelectedText(), QString());
    QGuiApplication::clipboard()->setText(QStringLiteral("before"));
    page.copy();
    EXPECT_EQ(QGuiApplication::clipboard()->text(), QStringLiteral("before"));
    EXPECT_EQ(DarkPixels(page.viewport()->grab().toImage(), page.viewport()->rect()), 0);
  };
  {
    SCOPED_TRACE("never streamed");
    expectEmpty();
    EXPECT_EQ(page.Page().Document(), std::string());
  }
  {
    SCOPED_TRACE("an empty document");
    TFixedStream empty{std::string(cRTFHeader) + "}"};
    ASSERT_EQ(empty.Into(page, SF_RTF), 0u);
    expectEmpty();
    EXPECT_EQ(page.Page().Document(), std::string(cRTFHeader) + "}");
  }
}

// A line far wider than the page: kept whole, shown where it is scrolled to, selected and copied whole,
// and a click near its end finds its place there.
TEST(RichEditStreamTest, AVeryLongLineIsShownSelectedAndCopiedWhole) {
  constexpr int cLength = 100000;
  TRichEdit page;
  page.resize(600, 200);
  TFixedStream doc{std::string(cRTFHeader) + "\\fs20 short\\par\r\\cf1 " + std::string(cLength, 'x') +
                   "\\cf0  end\\par\rafter\\par\r}"};
  ASSERT_EQ(doc.Into(page, SF_RTF), 0u);
  page.show();
  Settle(page);
  ASSERT_EQ(page.Lines().LineCount(), 4);
  ASSERT_EQ(page.Lines().Text(1).size(), cLength + 4);
  const QString long_ = QString(cLength, u'x') + QStringLiteral(" end");
  EXPECT_EQ(page.Lines().Text(1), long_);

  page.selectAll();
  page.copy();
  EXPECT_EQ(QGuiApplication::clipboard()->text(), QStringLiteral("short\n") + long_ + QStringLiteral("\nafter\n"));
  page.SetSelection({}, {});

  // Scrolled to the end of the long line: its last word is painted there, and a click on it finds it.
  QScrollBar* h = page.horizontalScrollBar();
  const QRectF end = page.CursorRect({1, cLength + 4});
  ASSERT_GT(end.x(), 100000);
  ASSERT_LE(end.x(), h->maximum() + page.viewport()->width());
  h->setValue(int(end.x()) - 300);
  const QRectF shown = page.CursorRect({1, cLength + 4});
  EXPECT_NEAR(shown.x(), 300, 1);
  const QImage image = page.viewport()->grab().toImage();
  const QRectF word = QRectF(page.CursorRect({1, cLength + 1}).topLeft(), shown.bottomRight());
  EXPECT_GT(DarkPixels(image, word.toRect()), 10);
  EXPECT_EQ(DarkPixels(image, QRectF(shown.topRight() + QPointF(3, 0), QSizeF(200, shown.height())).toRect()), 0);
  const TReportPosition at = page.PositionAt(shown.center().toPoint() - QPoint(1, 0));
  EXPECT_EQ(at.Line, 1);
  EXPECT_NEAR(at.Column, cLength + 4, 1);
  page.SetSelection(at, {1, 0});
  EXPECT_EQ(page.SelectedText().size(), at.Column);
  // Only the lines shown have a layout.
  EXPECT_LE(page.ShapedLineCount(), 4);
}

// The report the window saves is the document the reporter streamed into the page, byte for byte, as
// a run without a window keeps and saves it: the fixture was saved from such a run.
TEST(RichEditSaveTest, TheSavedReportIsTheDocumentOfTheFixture) {
  const auto report = [](TRichEditControl& Control) {
    auto buffer = New<TRTFBuffer>(&Control);
    TInPlace<TInformationQueueRecordAllocater> infoPool;
    TInPlace<TLabelValueQueueRecordAllocater> lvPool;
    auto* info = static_cast<PInformationQueueRecord>(infoPool.New());
    auto* lv = static_cast<PLabelValueQueueRecord>(lvPool.New());
    const auto line = [&](std::u16string_view Text, TMarkupKind Kind) {
      info->RecValue = UnicodeString(Text);
      info->RecMarkupKind = Kind;
      buffer->Write(info);
    };
    const auto labelValue = [&](std::u16string_view Label, std::u16string_view Value) {
      lv->RecLabel = UnicodeString(Label);
      lv->RecValue = UnicodeString(Value);
      buffer->Write(lv);
    };
    line(u"Calibration of bench 4", mkHeader1);
    line(u"Supply", mkHeader2);
    labelValue(u"Voltage", u"5.02 V");
    labelValue(u"Resistance of channel", u"4.70 k\u03A9");
    line(u"within {limits} \\ as\tagreed", mkNormal);
    buffer->UpdateControl();
    line(u"Checks", mkHeader3);
    line(u"first point", mkBulletList);
    line(u"second point", mkBulletList);
    line(u"caf\u00e9 \u20ac \u4e2d x\u0332", mkComment);
    line(u"limit exceeded", mkError);
    labelValue(u"Result", u"failed");
    buffer->UpdateControl();
  };
  TRichEdit page;
  report(page);
  TInPlace<TRTFReportPage> batchPage;
  report(batchPage);
  ASSERT_EQ(page.Page().StreamCount(), 3);
  ASSERT_TRUE(page.toPlainText().startsWith(QStringLiteral("Calibration of bench 4\nSupply\nVoltage\t5.02 V\n")))
      << page.toPlainText().toStdString();

  std::ifstream in(MORVANE_SOURCE_DIR "/tests/Zolvane/Qt/data/report-page.rtf", std::ios::binary);
  const std::string fixture((std::istreambuf_iterator<char>(in)), {});
  ASSERT_FALSE(fixture.empty());
  std::string dir = (std::filesystem::temp_directory_path() / "RichEditSaveTest-XXXXXX").string();
  ASSERT_NE(::mkdtemp(dir.data()), nullptr);
  const std::string file = dir + "/page.rtf";
  page.Page().SaveToFile(U(file));
  std::ifstream saved(file, std::ios::binary);
  const std::string written((std::istreambuf_iterator<char>(saved)), {});
  std::filesystem::remove_all(dir);
  EXPECT_EQ(written, fixture);
  EXPECT_EQ(batchPage.Document(), fixture);
}

TEST(RTFReaderTest, ReadsWhatRTFAllowsBeyondTheEncoder) {
  TReportLines doc;
  // Unknown words are ignored, unknown {\* } groups skipped, \plain resets the character format,
  // a negative \u is the same character as its unsigned value, the fallback of \u is skipped
  // whether it is a byte or an escape, and \' gives the character of its code.
  TRTFReportReader::ReplaceIn(
      "{\\rtf1\\ansi{\\colortbl;\\red10\\green20\\blue30;}{\\*\\unknowndest hidden}\\b\\cf1 bold\\plain  "
      "plain "
      "\\u-3?\\u8364\\'80 \\'e9\\'80\\unknownword7 end\\par}",
      doc);
  ASSERT_EQ(doc.LineCount(), 2);
  EXPECT_EQ(Text(doc, 0), Q(u"bold plain \uFFFD\u20ac \u00e9\u0080end"));
  EXPECT_TRUE(FormatAt(doc, 0, 0).Bold);
  EXPECT_EQ(FormatAt(doc, 0, 0).Color, QColor(10, 20, 30));
  EXPECT_FALSE(FormatAt(doc, 0, 5).Bold);
  EXPECT_FALSE(FormatAt(doc, 0, 5).Color.isValid());
}

TEST(RTFReaderTest, OutsizedLengthsAndFontSizesAreKeptToWhatAPageShows) {
  TReportLines doc;
  TRTFReportReader::ReplaceIn("{\\rtf1\\li99999999999\\fi-99999999999\\tx77777777\\fs99999999 big\\par}",
                              doc);
  EXPECT_EQ(Text(doc, 0), QStringLiteral("big"));
  EXPECT_EQ(doc.ParaFormat(0).LeftMargin, 31680 / 15.0);
  EXPECT_EQ(doc.ParaFormat(0).TextIndent, -31680 / 15.0);
  EXPECT_EQ(doc.ParaFormat(0).Tabs.at(0).position, 31680 / 15.0);
  EXPECT_EQ(FormatAt(doc, 0, 0).PointSize, 1638);
}

TEST(RichEditPaintTest, DotLeadersFillTheGapOfDottedTabsOnly) {
  TRichEdit page;
  page.resize(900, 200);
  const std::string h(cRTFHeader);
  TFixedStream doc{h +
                   "\\li720\\fs20\\cf1\\tldot\\tx5000 Label\\tab Value\\par\r"
                   "\\pard\\li720\\tx5000 Label\\tab Value\\par\r}"};
  ASSERT_EQ(doc.Into(page, SF_RTF), 0u);
  page.show();
  const QImage image = page.viewport()->grab().toImage();
  ASSERT_GE(page.Lines().LineCount(), 2);
  // Dark pixels strictly between the end of the label and the start of the value, on the line.
  auto darkInGap = [&](int Line) {
    const QRectF label = page.CursorRect({Line, 5}), value = page.CursorRect({Line, 6});
    const int from = static_cast<int>(label.x()) + 2;
    const int to = static_cast<int>(value.x()) - 2;
    const int top = static_cast<int>(label.top()), bottom = static_cast<int>(label.bottom());
    EXPECT_GT(to - from, 100);
    int dark = 0;
    for (int y = top; y < bottom; ++y)
      for (int x = from; x < to; ++x)
        if (qGray(image.pixel(x, y)) < 160) ++dark;
    return dark;
  };
  EXPECT_GT(darkInGap(0), 20);
  EXPECT_EQ(darkInGap(1), 0);
}

// Tab stops count from the paragraph's left margin, whatever the first-line indent: the text after a
// tab starts at the page's margin, the paragraph's and the stop.
TEST(RichEditPaintTest, TextAfterATabStartsAtItsStop) {
  struct TCase {
    const char* Paragraph;
    qreal Expected;  // pixels from where an unindented line starts
  };
  const TCase cases[] = {
      {"\\li720\\tx5000", 48 + 5000 / 15.0},
      {"\\li720\\fi-360\\tx5000", 48 + 5000 / 15.0},
      {"\\li0\\tx3000\\tx4500", 3000 / 15.0},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Paragraph);
    TRichEdit page;
    page.resize(900, 200);
    TFixedStream doc{std::string(cRTFHeader) + "\\fs20 plain\\par\r\\pard" + c.Paragraph +
                     " Label\\tab Value\\par\r}"};
    ASSERT_EQ(doc.Into(page, SF_RTF), 0u);
    ASSERT_EQ(page.Lines().Text(1), u"Label\tValue");
    EXPECT_NEAR(page.CursorRect({1, 6}).x() - page.CursorRect({0, 0}).x(), c.Expected, 1.0);
  }
}

// A line is as high as its largest font, wherever in the line it stands, and the next line starts
// below it.
TEST(RichEditPaintTest, ALineIsAsHighAsItsLargestFont) {
  TRichEdit page;
  page.resize(600, 300);
  const std::string h(cRTFHeader);
  TFixedStream doc{h + "\\fs40 Big\\fs20  small\\par\r\\fs40 Big\\par\r\\fs20 small\\par\r}"};
  ASSERT_EQ(doc.Into(page, SF_RTF), 0u);
  const QRectF mixed = page.CursorRect({0, 0}), big = page.CursorRect({1, 0}),
               small = page.CursorRect({2, 0});
  EXPECT_EQ(mixed.height(), big.height());
  EXPECT_GT(big.height(), small.height() * 1.5);
  EXPECT_EQ(page.CursorRect({0, 8}).height(), mixed.height());
  EXPECT_EQ(big.top(), mixed.bottom());
  EXPECT_EQ(small.top(), big.bottom());
}

// Text is selected with the mouse (dragging, or Shift with a click), all of it with the select-all key,
// shown in the highlight colour, and copied as plain text.
TEST(RichEditSelectTest, SelectedTextIsHighlightedAndCopied) {
  TRichEdit page;
  page.resize(600, 300);
  TFixedStream doc{std::string(cRTFHeader) + "\\fs20 one two\\par\rthree four\\par\rfive\\par\r}"};
  ASSERT_EQ(doc.Into(page, SF_RTF), 0u);
  page.show();
  const auto at = [&](TReportPosition P) { return page.CursorRect(P).center(); };
  const QPointF belowTheText(20, page.CursorRect({3, 0}).bottom() + 40);
  const auto mouse = [&](QEvent::Type Type, QPointF Where, Qt::KeyboardModifiers Modifiers = {}) {
    const Qt::MouseButtons buttons = Type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::LeftButton;
    QMouseEvent event(Type, Where, page.viewport()->mapToGlobal(Where), Qt::LeftButton, buttons, Modifiers);
    QApplication::sendEvent(page.viewport(), &event);
  };
  const auto key = [&](int Key, Qt::KeyboardModifiers Modifiers) {
    QKeyEvent event(QEvent::KeyPress, Key, Modifiers);
    QApplication::sendEvent(&page, &event);
  };
  struct TCase {
    const char* Name;
    std::function<void()> Gesture;
    QString Expected;
  };
  const TCase cases[] = {
      {"drag",
       [&] {
         mouse(QEvent::MouseButtonPress, at({0, 4}));
         mouse(QEvent::MouseMove, at({1, 5}));
         mouse(QEvent::MouseButtonRelease, at({1, 5}));
       },
       QStringLiteral("two\nthree")},
      {"drag backwards",
       [&] {
         mouse(QEvent::MouseButtonPress, at({1, 5}));
         mouse(QEvent::MouseMove, at({0, 4}));
         mouse(QEvent::MouseButtonRelease, at({0, 4}));
       },
       QStringLiteral("two\nthree")},
      {"click and shift-click",
       [&] {
         mouse(QEvent::MouseButtonPress, at({0, 0}));
         mouse(QEvent::MouseButtonRelease, at({0, 0}));
         mouse(QEvent::MouseButtonPress, at({2, 3}), Qt::ShiftModifier);
         mouse(QEvent::MouseButtonRelease, at({2, 3}), Qt::ShiftModifier);
       },
       QStringLiteral("one two\nthree four\nfiv")},
      {"drag below the text",
       [&] {
         mouse(QEvent::MouseButtonPress, at({1, 6}));
         mouse(QEvent::MouseMove, belowTheText);
         mouse(QEvent::MouseButtonRelease, belowTheText);
       },
       QStringLiteral("four\nfive\n")},
      {"select all", [&] { key(Qt::Key_A, Qt::ControlModifier); },
       QStringLiteral("one two\nthree four\nfive\n")},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    page.SetSelection({}, {});
    QGuiApplication::clipboard()->setText(QStringLiteral("before"));
    c.Gesture();
    EXPECT_EQ(page.SelectedText(), c.Expected);
    key(Qt::Key_C, Qt::ControlModifier);
    EXPECT_EQ(QGuiApplication::clipboard()->text(), c.Expected);
  }

  // The selection is painted in the highlight colour, and nothing else is.
  page.SetSelection({0, 4}, {0, 7});
  const QImage image = page.viewport()->grab().toImage();
  const QColor highlight = page.palette().color(QPalette::Highlight);
  const auto highlighted = [&](TReportPosition From, TReportPosition To) {
    const QRect r = QRectF(page.CursorRect(From).topLeft(), page.CursorRect(To).bottomLeft()).toRect();
    int n = 0;
    for (int y = r.top(); y < r.bottom(); ++y)
      for (int x = r.left(); x < r.right(); ++x)
        if (image.pixelColor(x, y) == highlight) ++n;
    return n;
  };
  EXPECT_GT(highlighted({0, 4}, {0, 7}), 20);
  EXPECT_EQ(highlighted({0, 0}, {0, 3}), 0);
  EXPECT_EQ(highlighted({1, 0}, {1, 10}), 0);
  // A click without a drag selects nothing.
  mouse(QEvent::MouseButtonPress, at({1, 2}));
  mouse(QEvent::MouseButtonRelease, at({1, 2}));
  EXPECT_EQ(page.SelectedText(), QString());
}

// A double click takes the word under the mouse, a third click soon after it the line with its end,
// and either is copied like any selection.
TEST(RichEditSelectTest, ADoubleClickTakesAWordAndAThirdClickTheLine) {
  TRichEdit page;
  page.resize(600, 300);
  TFixedStream doc{std::string(cRTFHeader) + "\\fs20 one two\\par\rthree four-five\\par\rsix\\par\r}"};
  ASSERT_EQ(doc.Into(page, SF_RTF), 0u);
  page.show();
  const auto send = [&](QEvent::Type Type, QPointF Where) {
    const Qt::MouseButtons buttons = Type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::LeftButton;
    QMouseEvent event(Type, Where, page.viewport()->mapToGlobal(Where), Qt::LeftButton, buttons, {});
    QApplication::sendEvent(page.viewport(), &event);
  };
  // The middle of the character at P.
  const auto on = [&](TReportPosition P) {
    const QRectF from = page.CursorRect(P), to = page.CursorRect({P.Line, P.Column + 1});
    return QPointF((from.x() + to.x()) / 2, from.center().y());
  };
  struct TCase {
    const char* Name;
    TReportPosition On;
    int Clicks;
    QString Expected;
  };
  const TCase cases[] = {
      {"a word", {1, 8}, 2, QStringLiteral("four")},
      {"the first word", {0, 1}, 2, QStringLiteral("one")},
      {"the last letter of a word", {0, 6}, 2, QStringLiteral("two")},
      {"a hyphen", {1, 10}, 2, QStringLiteral("-")},
      {"a blank", {0, 3}, 2, QStringLiteral(" ")},
      {"a line", {1, 2}, 3, QStringLiteral("three four-five\n")},
      {"the last line with text", {2, 1}, 3, QStringLiteral("six\n")},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    page.SetSelection({}, {});
    const QPointF at = on(c.On);
    send(QEvent::MouseButtonPress, at);
    send(QEvent::MouseButtonRelease, at);
    send(QEvent::MouseButtonDblClick, at);
    send(QEvent::MouseButtonRelease, at);
    if (c.Clicks == 3) {
      send(QEvent::MouseButtonPress, at);
      send(QEvent::MouseButtonRelease, at);
    }
    EXPECT_EQ(page.SelectedText(), c.Expected);
    QGuiApplication::clipboard()->setText(QStringLiteral("before"));
    page.copy();
    EXPECT_EQ(QGuiApplication::clipboard()->text(), c.Expected);
  }
  // A click after the third is a click again: it selects nothing.
  send(QEvent::MouseButtonPress, on({1, 2}));
  send(QEvent::MouseButtonRelease, on({1, 2}));
  EXPECT_EQ(page.SelectedText(), QString());
}

}  // namespace
}  // namespace Vesk
