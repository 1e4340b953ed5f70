#include "Zolvane/Qt/uclsRichEdit.h"

#include <QAbstractTextDocumentLayout>
#include <QApplication>
#include <QImage>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextLayout>
#include <QTextList>

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "Zolvane/Qt/uclsRTFTextDocumentReader.h"

namespace Vesk {
namespace {

QString Q(std::u16string_view S) { return QString::fromUtf16(S.data(), static_cast<qsizetype>(S.size())); }

std::vector<QTextBlock> Blocks(const QTextDocument& Doc) {
  std::vector<QTextBlock> blocks;
  for (QTextBlock b = Doc.begin(); b.isValid(); b = b.next()) blocks.push_back(b);
  return blocks;
}

// The character format at offset Pos of a block.
QTextCharFormat FormatAt(const QTextBlock& Block, int Pos) {
  for (QTextBlock::iterator it = Block.begin(); !it.atEnd(); ++it)
    if (it.fragment().contains(Block.position() + Pos)) return it.fragment().charFormat();
  ADD_FAILURE() << "no character at " << Pos << " of " << Block.text().toStdString();
  return {};
}

QColor ForegroundAt(const QTextBlock& Block, int Pos) { return FormatAt(Block, Pos).foreground().color(); }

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
  const auto b = Blocks(*Page.document());
  ASSERT_EQ(b.size(), 10u);  // the nine lines and the empty paragraph after the last \par
  EXPECT_EQ(b[9].text(), QString());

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
    EXPECT_EQ(b[i].text(), QString::fromUtf8(e.Text));
    const QTextCharFormat f = FormatAt(b[i], 0);
    EXPECT_EQ(f.fontPointSize(), e.PointSize);
    EXPECT_EQ(f.fontWeight() == QFont::Bold, e.Bold);
    EXPECT_EQ(f.fontItalic(), e.Italic);
    EXPECT_EQ(f.foreground().color(), e.Color);
    EXPECT_EQ(b[i].blockFormat().leftMargin(), e.LeftMargin);
  }

  // Bullet lines form one disc list; the lines around them are in none.
  ASSERT_NE(b[5].textList(), nullptr);
  EXPECT_EQ(b[5].textList(), b[6].textList());
  EXPECT_EQ(b[5].textList()->format().style(), QTextListFormat::ListDisc);
  EXPECT_EQ(b[5].blockFormat().textIndent(), 0);
  EXPECT_EQ(b[4].textList(), nullptr);
  EXPECT_EQ(b[7].textList(), nullptr);

  // A label/value line: the label in the label colour, the value in the value colour, six dotted
  // tab stops from 5000 to 10000 twips.
  EXPECT_EQ(b[7].text(), QStringLiteral("Voltage\t5 V"));
  EXPECT_EQ(ForegroundAt(b[7], 0), QColor(60, 0, 120));
  EXPECT_EQ(ForegroundAt(b[7], 8), QColor(81, 139, 174));
  EXPECT_EQ(b[7].blockFormat().leftMargin(), 48);
  const auto tabs = b[7].blockFormat().tabPositions();
  ASSERT_EQ(tabs.size(), 6);
  EXPECT_NEAR(tabs[0].position, 5000 / 15.0, 1e-9);
  EXPECT_NEAR(tabs[5].position, 10000 / 15.0, 1e-9);
  EXPECT_EQ(b[7].blockFormat().property(cDotLeaderTabsProperty).value<QList<qreal>>().size(), 6);
  // The next paragraph starts with \pard: no tab stops, no leaders, no indent.
  EXPECT_TRUE(b[8].blockFormat().tabPositions().isEmpty());
  EXPECT_FALSE(b[8].blockFormat().property(cDotLeaderTabsProperty).isValid());
  EXPECT_EQ(b[8].blockFormat().leftMargin(), 0);
  EXPECT_EQ(ForegroundAt(b[8], 0), QColor(0, 0, 0));
  EXPECT_EQ(Page.LastStreamError(), UnicodeString());
}

TEST_F(RichEditTest, EscapedCharactersReadBackAsReported) {
  const std::u16string texts[] = {
      u"a{b}\\c",   u"caf\u00e9 \u00fe\u00a0", u"\u20ac 100 \uFFFD \u4e2d",
      u"tab\there", u"x\u0332 after a letter",
  };
  Run([&](IMultiTargetReporter& r) {
    for (const auto& t : texts) r.Report(0, UnicodeString(t), mkNormal);
    r.Report(0, u"5\u0332 of 7", mkNormal);
  });
  const auto b = Blocks(*Page.document());
  ASSERT_EQ(b.size(), std::size(texts) + 2);
  for (std::size_t i = 0; i < std::size(texts); ++i) EXPECT_EQ(b[i].text(), Q(texts[i])) << i;
  // An underlined digit: the mark becomes underlining of the digit alone.
  EXPECT_EQ(b[5].text(), QStringLiteral("5 of 7"));
  EXPECT_TRUE(FormatAt(b[5], 0).fontUnderline());
  EXPECT_FALSE(FormatAt(b[5], 1).fontUnderline());
  EXPECT_FALSE(FormatAt(b[5], 5).fontUnderline());
}

TEST_F(RichEditTest, BatchesAppendAndANewRunClearsThePage) {
  Reporter->BeginReport();
  Reporter->Report(0, u"one", mkHeader2);
  Reporter->Report(0, u"two", mkNormal);
  // Let the dispatch thread encode what is queued, then stream it as a batch of its own.
  for (int i = 0; i < 200 && Page.document()->blockCount() < 3; ++i) {
    Loop.WaitForMessages(50);
    Stream();
  }
  ASSERT_EQ(Page.document()->blockCount(), 3);
  Reporter->Report(0, u"three", mkComment);
  Reporter->EndReport();
  Stream();
  EXPECT_EQ(Page.toPlainText(), QStringLiteral("one\ntwo\nthree\n"));
  // Every batch starts with fresh formatting: the third line keeps its own style.
  const auto b = Blocks(*Page.document());
  EXPECT_TRUE(FormatAt(b[2], 0).fontItalic());
  EXPECT_EQ(b[2].blockFormat().leftMargin(), 48);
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

TEST(RichEditStreamTest, ABadBatchFailsWithItsPlaceAndChangesNothing) {
  TRichEdit page;
  TFixedStream empty{std::string(cRTFHeader) + "}"};
  ASSERT_EQ(empty.Into(page, SF_RTF), 0u);
  TFixedStream good{std::string(cRTFHeader) + "\\li0\\fs20\\b0\\i0\\cf1 kept\\par\r}"};
  ASSERT_EQ(good.Into(page, SFF_SELECTION | SF_RTF), 0u);
  const std::string document = page.Page().Document();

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
  }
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
  QScrollBar* bar = page.verticalScrollBar();
  ASSERT_GT(bar->maximum(), 0);
  EXPECT_EQ(bar->value(), bar->maximum());
  ASSERT_EQ(batch(40).Into(page, SFF_SELECTION | SF_RTF), 0u);
  EXPECT_EQ(bar->value(), bar->maximum());
  // A reader who scrolled back keeps the place.
  bar->setValue(10);
  ASSERT_EQ(batch(80).Into(page, SFF_SELECTION | SF_RTF), 0u);
  EXPECT_EQ(bar->value(), 10);
  EXPECT_EQ(page.document()->blockCount(), 121);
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
  page.resize(700, 320);
  page.viewport()->repaint();
  const auto shaped = [&] {
    int n = 0;
    for (QTextBlock b = page.document()->begin(); b.isValid(); b = b.next())
      if (b.layout()->lineCount() > 0) ++n;
    return n;
  };
  ASSERT_EQ(page.document()->blockCount(), 20001);
  EXPECT_GT(shaped(), 0);
  EXPECT_LT(shaped(), 100);
  // The page followed the text to its end: the last line is the one shown at the bottom.
  QScrollBar* bar = page.verticalScrollBar();
  EXPECT_EQ(bar->value(), bar->maximum());
  const QTextCursor bottom = page.cursorForPosition(QPoint(20, page.viewport()->height() - 12));
  EXPECT_GE(bottom.block().blockNumber(), 19990);
  // Every line has the same height, so a position halfway down the page is halfway through the text.
  bar->setValue(bar->maximum() / 2);
  page.viewport()->repaint();
  const int middle = page.cursorForPosition(QPoint(20, 4)).block().blockNumber();
  EXPECT_NEAR(middle, 10000, 30);
  EXPECT_TRUE(page.cursorForPosition(QPoint(20, 4)).block().text().startsWith("Channel\t"));
  EXPECT_LT(shaped(), 200);
}

TEST(RTFReaderTest, ReadsWhatRTFAllowsBeyondTheEncoder) {
  QTextDocument doc;
  // Unknown words are ignored, unknown {\* } groups skipped, \plain resets the character format,
  // a negative \u is the same character as its unsigned value, the fallback of \u is skipped
  // whether it is a byte or an escape, and \' gives the character of its code.
  TRTFTextDocumentReader(
      "{\\rtf1\\ansi{\\colortbl;\\red10\\green20\\blue30;}{\\*\\unknowndest hidden}\\b\\cf1 bold\\plain  "
      "plain "
      "\\u-3?\\u8364\\'80 \\'e9\\'80\\unknownword7 end\\par}")
      .ReplaceIn(doc);
  const auto b = Blocks(doc);
  ASSERT_EQ(b.size(), 2u);
  EXPECT_EQ(b[0].text(), Q(u"bold plain \uFFFD\u20ac \u00e9\u0080end"));
  EXPECT_EQ(FormatAt(b[0], 0).fontWeight(), QFont::Bold);
  EXPECT_EQ(FormatAt(b[0], 0).foreground().color(), QColor(10, 20, 30));
  EXPECT_EQ(FormatAt(b[0], 5).fontWeight(), QFont::Normal);
  EXPECT_EQ(FormatAt(b[0], 5).foreground().style(), Qt::NoBrush);
}

TEST(RTFReaderTest, OutsizedLengthsAndFontSizesAreKeptToWhatAPageShows) {
  QTextDocument doc;
  TRTFTextDocumentReader("{\\rtf1\\li99999999999\\fi-99999999999\\tx77777777\\fs99999999 big\\par}")
      .ReplaceIn(doc);
  const QTextBlock b = doc.begin();
  EXPECT_EQ(b.text(), QStringLiteral("big"));
  EXPECT_EQ(b.blockFormat().leftMargin(), 31680 / 15.0);
  EXPECT_EQ(b.blockFormat().textIndent(), -31680 / 15.0);
  EXPECT_EQ(b.blockFormat().tabPositions().at(0).position, 31680 / 15.0);
  EXPECT_EQ(FormatAt(b, 0).fontPointSize(), 1638);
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
  const auto b = Blocks(*page.document());
  ASSERT_GE(b.size(), 2u);
  // Dark pixels strictly between the end of the label and the start of the value, on the line.
  auto darkInGap = [&](const QTextBlock& Block) {
    const QTextLayout* layout = Block.layout();
    const QTextLine line = layout->lineAt(0);
    const QPointF origin = layout->position();
    const int from = static_cast<int>(origin.x() + line.cursorToX(5)) + 2;
    const int to = static_cast<int>(origin.x() + line.cursorToX(6)) - 2;
    const int top = static_cast<int>(origin.y() + line.y()),
              bottom = static_cast<int>(origin.y() + line.y() + line.height());
    EXPECT_GT(to - from, 100);
    int dark = 0;
    for (int y = top; y < bottom; ++y)
      for (int x = from; x < to; ++x)
        if (qGray(image.pixel(x, y)) < 160) ++dark;
    return dark;
  };
  EXPECT_GT(darkInGap(b[0]), 20);
  EXPECT_EQ(darkInGap(b[1]), 0);
}

}  // namespace
}  // namespace Vesk
