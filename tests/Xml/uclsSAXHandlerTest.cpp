/*
 * Tests the SAX reader, which parses a stream or a named file and calls startElement, characters
 * and the document hooks of a subclass. Recording handlers append every event to one string log,
 * so a whole event order is checked in a single comparison. Memory streams hand out their bytes in
 * small pieces, so parsing must cross reads. Further tests cover location info, fatal errors with
 * position and file name, refusal of a nested parse, an attribute-count limit, undecodable bytes,
 * entities, the file read and write streams, the name indexers and the DOM factory.
 */
#include "Xml/uclsSAXHandler.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <filesystem>

#include <string>
#include <vector>

#include "Platform/Core/ComObj.h"
#include "Platform/Xml/MsXml.h"
#include "TestTempDir.h"
#include "Xml/XmlTestSupport.h"

namespace Vesk {
namespace {

using Testing::ChainText;
using Testing::TMemoryStream;
using Testing::Utf8;

// Records the document events and where the reader stood at the first element.
class TRecordingHandler : public TSAXHandler {
 public:
  // Elements are logged as "<name attr=value ...>", text as delivered, and the document hooks as
  // "[start]" and "[end]", all in UTF-8.
  std::string Log;
  // Line, Column and SeenFilename hold the location at the first startElement; Line stays 0 until
  // then.
  int32_t Line = 0, Column = 0;
  UnicodeString SeenFilename;

  HRESULT startElement(const char16_t*, int32_t, const char16_t*, int32_t, const char16_t* QName,
                       int32_t QNameLn, ISAXAttributes* Attributes) override {
    // Names and values come as a pointer and a length, so each is copied by its length rather than
    // read up to a terminator.
    Log += "<" + Utf8(UnicodeString(QName, std::size_t(QNameLn)));
    for (int32_t i = 0; i < Attributes->getLength(); ++i) {
      const char16_t *n, *v;
      int32_t nl, vl;
      EXPECT_EQ(Attributes->getQName(i, n, nl), S_OK);
      EXPECT_EQ(Attributes->getValue(i, v, vl), S_OK);
      Log += " " + Utf8(UnicodeString(n, std::size_t(nl))) + "=" + Utf8(UnicodeString(v, std::size_t(vl)));
    }
    Log += ">";
    if (Line == 0) GetLocationInfo(SeenFilename, Line, Column);
    return S_OK;
  }
  HRESULT characters(const char16_t* Chars, int32_t Ln) override {
    Log += Utf8(UnicodeString(Chars, std::size_t(Ln)));
    return S_OK;
  }

 protected:
  HRESULT StartDocument() override {
    Log += "[start]";
    return S_OK;
  }
  HRESULT EndDocument() override {
    Log += "[end]";
    return S_OK;
  }
};

TEST(SAXHandlerTest, DeliversRawNamesDeclarationsAndTextAcrossStreamPieces) {
  TInPlace<TRecordingHandler> h;
  // The last argument sets the piece size: three bytes cut the declaration, names, entities and
  // multi-byte characters across reads.
  auto stream = MakeInterfaced<TMemoryStream, ISequentialStream>(
      std::string("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<p:a xmlns:p=\"urn:x\" b='1 &amp; 2 &#38; "
                  "&amp;#38; &lt;'>"
                  "t\xC3\xA9xt<![CDATA[<c>]]>&#x1F600;</p:a>"),
      3);
  h.Process(stream.Get());
  // Attribute references are resolved once, so "&amp;#38;" arrives as the literal "&#38;". The
  // xmlns:p declaration comes as a plain attribute under its raw name, CDATA comes as text, and
  // the character reference comes as its four UTF-8 bytes.
  EXPECT_EQ(h.Log, "[start]<p:a xmlns:p=urn:x b=1 & 2 & &#38; <>t\xC3\xA9xt<c>\xF0\x9F\x98\x80[end]");
  EXPECT_EQ(h.Line, 2);
  EXPECT_GT(h.Column, 0);
}

// Names recur from element to element: each one delivered is the one in the document, also where a
// name changes only in length or in a character outside ASCII.
TEST(SAXHandlerTest, RecurringAndChangingNamesAreDeliveredAsWritten) {
  class TEndsToo : public TRecordingHandler {
   public:
    HRESULT endElement(const char16_t*, int32_t, const char16_t*, int32_t, const char16_t* QName,
                       int32_t QNameLn) override {
      Log += "</" + Utf8(UnicodeString(QName, std::size_t(QNameLn))) + ">";
      return S_OK;
    }
  };
  TInPlace<TEndsToo> h;
  // Names repeat (a), differ only in their last UTF-8 byte (the two two-byte names), or grow only
  // in length (a to ab); attribute names go from x to x y, x yy and y.
  auto stream = MakeInterfaced<TMemoryStream, ISequentialStream>(
      std::string("<r><a x='1'/><a x='2' y='3'/><\xC3\xA9 x='4'/><\xC3\xA8 x='5' yy='6'/><e y='7'/>"
                  "<ab y='8'/></r>"),
      5);
  h.Process(stream.Get());
  EXPECT_EQ(h.Log,
            "[start]<r><a x=1></a><a x=2 y=3></a><\xC3\xA9 x=4></\xC3\xA9><\xC3\xA8 x=5 yy=6></\xC3\xA8>"
            "<e y=7></e><ab y=8></ab></r>[end]");
}

// Values are widened in blocks of ASCII: every length around a block, and text outside ASCII at each
// place in and after one, comes out as written.
TEST(SAXHandlerTest, ValuesOfEveryLengthKeepEveryCharacter) {
  const std::string Ascii = "abcdefghijklmnopqrstuvwxyz0123456789ABCDEFGHIJ";
  std::vector<std::string> Values;
  // Lengths from 0 to 40 sit just below, on and just above 8, 16 and 32.
  for (std::size_t n : {0, 7, 8, 15, 16, 17, 31, 32, 33, 40}) Values.push_back(Ascii.substr(0, n));
  // Each mixed value puts a two-byte character at offset at, then 20 ASCII characters, a four-byte
  // one and 17 more. With at = 8, for example, the two-byte character fills bytes 8 and 9 and the
  // four-byte one starts at byte 30.
  for (std::size_t at : {0, 1, 7, 8, 15, 16, 17, 30})
    Values.push_back(Ascii.substr(0, at) + "\xC3\xA9" + Ascii.substr(at, 20) + "\xF0\x9F\x98\x80" + Ascii.substr(0, 17));
  for (const std::string& V : Values) {
    TInPlace<TRecordingHandler> h;
    // Pieces of 7 bytes also split the values across reads.
    auto stream = MakeInterfaced<TMemoryStream, ISequentialStream>("<r v='" + V + "'/>", 7);
    h.Process(stream.Get());
    EXPECT_EQ(h.Log, "[start]<r v=" + V + ">[end]") << V;
  }
}

TEST(SAXHandlerTest, LocationIsKnownOnlyDuringTheParseAndTheNameOnlyDuringANamedOne) {
  TInPlace<TRecordingHandler> h;
  UnicodeString name;
  int32_t line = 0, column = 0;
  // Before any parse, the location is -1, -1 and the text is empty.
  h.GetLocationInfo(name, line, column);
  EXPECT_EQ(line, -1);
  EXPECT_EQ(column, -1);
  EXPECT_TRUE(h.LocationText().IsEmpty());

  auto stream = MakeInterfaced<TMemoryStream, ISequentialStream>("\n\n<a/>");
  h.Process(stream.Get(), u"prog.xml"_us);
  EXPECT_EQ(h.SeenFilename, u"prog.xml");
  EXPECT_EQ(h.Line, 3);
  // Once Process returns, the name is cleared and the location is -1 again.
  h.GetLocationInfo(name, line, column);
  EXPECT_TRUE(name.IsEmpty());
  EXPECT_EQ(line, -1);
  EXPECT_EQ(column, -1);
}

TEST(SAXHandlerTest, WellFormednessErrorCarriesTheReadersMessageAndPosition) {
  TInPlace<TRecordingHandler> h;
  auto stream = MakeInterfaced<TMemoryStream, ISequentialStream>("<a>\n  <b></c>\n</a>");
  try {
    h.Process(stream.Get());
    FAIL() << "no error";
  } catch (const ESAXFatalError& e) {
    // Only the first fatal error is reported; libxml2 follows a mismatch with further complaints.
    EXPECT_TRUE(Testing::MatchesGlob(Utf8(e.Message()), "*mismatch* on line 2 and column #"))
        << Utf8(e.Message());
    EXPECT_EQ(e.InnerException(), nullptr);
  }
  // The handler is reused for the next file.
  auto good = MakeInterfaced<TMemoryStream, ISequentialStream>("<x/>");
  // Only the log is cleared; the same handler object parses the next document.
  h.Log.clear();
  h.Process(good.Get());
  EXPECT_EQ(h.Log, "[start]<x>[end]");
}

// An element with more attributes than a program can mean is refused from the bytes, before libxml2
// reads it (libxml2 compares an element's attribute names pairwise: 100,000 took it seconds), with the
// whole count and the element's position. What only looks like attributes (values, text, comments,
// CDATA, instructions, the document type) counts for nothing; nor does the limit reach a document in a
// 16-bit encoding, whose bytes are not scanned.
TEST(SAXHandlerTest, AnElementWithTooManyAttributesIsRefusedBeforeTheReaderReadsIt) {
  // Each value holds '=' and '"', text that must not be counted as attributes; N = 10001 gives a0
  // to a10000.
  const auto attributes = [](int N, const char* Name) {
    std::string s;
    for (int i = 0; i < N; ++i) s += std::string(" ") + Name + std::to_string(i) + "='v=\"x\"'";
    return s;
  };
  // 20,000 '=' characters, more than the limit, placed where they must count for nothing.
  const std::string equals(20000, '=');
  const struct {
    std::string Document;
    // The read size the stream hands out per call.
    uint32_t Piece;
    const char* Error;  // null: read whole
  } cases[] = {
      {"<r>\n <b" + attributes(10000, "a") + "/></r>", 4096, nullptr},
      {"<r>\n <b" + attributes(10001, "a") + "/></r>", 7,
       "The element has 10001 attributes; at most 10000 are accepted on line 2 and column 2"},
      {"<r>\n <b" + attributes(100000, "a") + "/></r>", 65536,
       "The element has 100000 attributes; at most 10000 are accepted on line 2 and column 2"},
      {"<r\n" + attributes(10001, "xmlns:p") + "/>", 4096,
       "The element has 10001 attributes; at most 10000 are accepted on line 1 and column 1"},
      {"<r" + attributes(5000, "a") + "/>" + "<s" + attributes(10001, "a") + "/>", 4096,
       "The element has 10001 attributes; at most 10000 are accepted on line 1 and column #"},
      {"<?xml version='1.0'?><?pi " + equals + "?><!DOCTYPE r [<!-- " + equals + " --><!ATTLIST r a CDATA '" +
           equals + "'>]><!--" + equals + "--><r a='" + equals + "'>" + equals + "<![CDATA[" + equals +
           "]]></r>",
       4096, nullptr},
  };
  for (const auto& c : cases) {
    TInPlace<TRecordingHandler> h;
    auto stream = MakeInterfaced<TMemoryStream, ISequentialStream>(c.Document, c.Piece);
    try {
      h.Process(stream.Get());
      // A document read whole must also have reached its end.
      EXPECT_EQ(c.Error, nullptr) << c.Document.substr(0, 60);
      EXPECT_NE(h.Log.find("[end]"), std::string::npos);
    } catch (const ESAXFatalError& e) {
      ASSERT_NE(c.Error, nullptr) << Utf8(e.Message());
      EXPECT_TRUE(Testing::MatchesGlob(Utf8(e.Message()), c.Error)) << Utf8(e.Message());
      // A refused document never delivered the start of <b.
      EXPECT_EQ(h.Log.find("<b"), std::string::npos);
    }
  }
  // UTF-16 (little-endian with its mark): not scanned, so libxml2 and the state handler have the say.
  std::string wide = "\xFF\xFE";
  // UTF-16LE: the byte-order mark, then each ASCII byte followed by a zero byte.
  for (char ch : "<r" + attributes(10001, "a") + "/>") wide += std::string{ch, '\0'};
  TInPlace<TRecordingHandler> h;
  auto stream = MakeInterfaced<TMemoryStream, ISequentialStream>(wide, 4096);
  h.Process(stream.Get());
  // The last attribute arrives, so no limit was applied.
  EXPECT_NE(h.Log.find("a10000=v=\"x\""), std::string::npos);
}

// Starts a second parse from inside the first.
class TReenteringHandler : public TRecordingHandler {
 public:
  // The nested Process is refused. Its message goes to the log, followed by the outer location, to
  // show that the outer parse kept its name and line.
  HRESULT startElement(const char16_t*, int32_t, const char16_t*, int32_t, const char16_t*, int32_t,
                       ISAXAttributes*) override {
    auto inner = MakeInterfaced<TMemoryStream, ISequentialStream>("<b/>");
    try {
      Process(inner.Get(), u"other.xml"_us);
    } catch (const EXmlException& e) {
      Log += Utf8(e.Message());
    }
    UnicodeString name;
    int32_t line, column;
    GetLocationInfo(name, line, column);
    Log += "|" + Utf8(name) + ":" + std::to_string(line);
    return S_OK;
  }
};

TEST(SAXHandlerTest, ParseInsideAParseIsRefused) {
  TInPlace<TReenteringHandler> h;
  auto stream = MakeInterfaced<TMemoryStream, ISequentialStream>("\n<a/>");
  h.Process(stream.Get(), u"first.xml"_us);
  EXPECT_EQ(h.Log, "[start]Invalid operation|first.xml:2[end]");
}

TEST(SAXHandlerTest, RejectedBeforeAnyElementIsAFatalError) {
  TInPlace<TRecordingHandler> h;
  // A nesting deep enough to exhaust a recursive reader is refused as well.
  std::string deep;
  // 100,000 unclosed elements.
  for (int i = 0; i < 100000; ++i) deep += "<a>";
  // Empty input, non-XML text, a second root element and the deep nesting each raise, from one
  // handler reused after each failure.
  for (const std::string& text : {std::string(), std::string("not xml"), std::string("<a></a><b/>"), deep}) {
    auto stream = MakeInterfaced<TMemoryStream, ISequentialStream>(text, 4096);
    EXPECT_THROW(h.Process(stream.Get()), ESAXFatalError) << text.substr(0, 20);
  }
}

// Delivers the start of a document, then fails.
class TFailingStream : public TInterfacedObject, public ISequentialStream {
 public:
  // The first call hands out up to Count bytes of an unfinished document; the post-increment makes
  // every later call fail.
  HRESULT Read(void* Buffer, uint32_t Count, uint32_t* Done) noexcept override {
    if (FCalls++ > 0) return E_FAIL;
    const std::string head = "<a><b>text";
    // head holds 10 bytes, so a larger Count still returns 10.
    std::size_t n = std::min<std::size_t>(Count, head.size());
    std::memcpy(Buffer, head.data(), n);
    *Done = uint32_t(n);
    return S_OK;
  }
  HRESULT Write(const void*, uint32_t, uint32_t*) noexcept override { return E_NOTIMPL; }

 private:
  int FCalls = 0;
};

TEST(SAXHandlerTest, StreamThatFailsEndsTheParseWithAReadError) {
  TInPlace<TRecordingHandler> h;
  auto stream = MakeInterfaced<TFailingStream, ISequentialStream>();
  try {
    h.Process(stream.Get());
    FAIL();
  } catch (const ESAXFatalError& e) {
    EXPECT_TRUE(
        Testing::MatchesGlob(Utf8(e.Message()), "The stream could not be read on line # and column #"))
        << Utf8(e.Message());
  }
}

TEST(SAXHandlerTest, BytesTheEncodingCannotDecodeAreTheErrorAndNothingGoesToStandardError) {
  TInPlace<TRecordingHandler> h;
  // In each body the bytes 0x81 0xFF 0x82 cannot be decoded in the declared encoding; the message
  // names the first two.
  const std::string head = "<?xml version=\"1.0\" encoding=\"Shift_JIS\"?>\n";
  // Inside the document, and after its end, where the lost bytes would otherwise go unnoticed.
  for (const std::string& body : {std::string("<a>\x81\xff\x82</a>"), std::string("<a/>\x81\xff\x82")}) {
    auto stream = MakeInterfaced<TMemoryStream, ISequentialStream>(head + body);
    ::testing::internal::CaptureStderr();
    std::string message = "no error";
    try {
      h.Process(stream.Get());
    } catch (const ESAXFatalError& e) {
      message = Utf8(e.Message());
    }
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "") << body;
    EXPECT_TRUE(Testing::MatchesGlob(message, "*conversion failed*0x81 0xFF* on line 2 and column #")) << message;
  }
}

class SAXFileTest : public Testing::TempDirTest {};

TEST_F(SAXFileTest, MissingFileIsAnOperatingSystemErrorBeforeAnyParse) {
  TInPlace<TRecordingHandler> h;
  try {
    // Opening fails before parsing starts, so no event reaches the log.
    h.Process(Name("absent.xml"));
    FAIL();
  } catch (const EOSError& e) {
    EXPECT_EQ(e.ErrorCode, WinError::ERROR_FILE_NOT_FOUND);
  }
  EXPECT_EQ(h.Log, "");
}

TEST_F(SAXFileTest, ErrorsOfANamedFileNameIt) {
  WriteFile("bad.xml", "<a>\n<b></a>");
  TInPlace<TRecordingHandler> h;
  try {
    h.Process(Name("bad.xml"));
    FAIL();
  } catch (const ESAXFatalError& e) {
    // The message quotes the file's path before the position.
    EXPECT_TRUE(Testing::MatchesGlob(Utf8(e.Message()),
                                     "* in file \"" + Path("bad.xml") + "\" on line 2 and column #"))
        << Utf8(e.Message());
  }
}

TEST_F(SAXFileTest, ProgramFileCannotReadOtherFilesThroughEntities) {
  WriteFile("secret.txt", "TOPSECRET");
  const std::string secret = Path("secret.txt");
  // ext.xml uses an external entity, dtd.xml an external DTD, and bomb.xml nested internal
  // entities, where l1 expands to four "ha".
  WriteFile("ext.xml", "<!DOCTYPE a [<!ENTITY e SYSTEM \"" + secret + "\">]><a>&e;</a>");
  WriteFile("dtd.xml", "<!DOCTYPE a SYSTEM \"" + secret + "\"><a>x</a>");
  WriteFile("bomb.xml", "<!DOCTYPE a [<!ENTITY l0 \"ha\"><!ENTITY l1 \"&l0;&l0;&l0;&l0;\">]><a>&l1;</a>");
  for (const char* leaf : {"ext.xml", "dtd.xml", "bomb.xml"}) {
    TInPlace<TRecordingHandler> h;
    try {
      h.Process(Name(leaf));
    } catch (const ESAXFatalError&) {}
    EXPECT_EQ(h.Log.find("TOPSECRET"), std::string::npos) << leaf;
    // Any "haha" would show that the nested entities were expanded.
    EXPECT_EQ(h.Log.find("haha"), std::string::npos) << leaf;
  }
}

TEST_F(SAXFileTest, WriteStreamCreatesTruncatesAndRefusesTheRest) {
  WriteFile("out.txt", "old content that is longer");
  {
    // The block ends w's lifetime before the file is read back.
    auto w = New<TSequentialFileWriteStream>(Name("out.txt"));
    uint32_t done = 0;
    EXPECT_EQ(w->Write("new", 3, &done), S_OK);
    EXPECT_EQ(done, 3u);
    // A null count pointer is accepted.
    EXPECT_EQ(w->Write("!", 1, nullptr), S_OK);
    char buf[4];
    EXPECT_EQ(w->Read(buf, 4, &done), E_NOTIMPL);
    EXPECT_EQ(w->Seek(0, 0, nullptr), E_NOTIMPL);
    EXPECT_EQ(w->Commit(0), E_NOTIMPL);
  }
  // The longer old content is gone, so the file was truncated.
  EXPECT_EQ(ReadFile("out.txt"), "new!");
  auto r = New<TSequentialFileReadStream>(Name("out.txt"));
  char buf[16];
  uint32_t done = 0;
  EXPECT_EQ(r->Read(buf, sizeof buf, &done), S_OK);
  EXPECT_EQ(std::string(buf, done), "new!");
  EXPECT_EQ(r->Write("x", 1, &done), E_NOTIMPL);
  // Construction itself raises when the file cannot be created.
  EXPECT_THROW(New<TSequentialFileWriteStream>(Name("no/such/dir/f.txt")), EOSError);
}

// A FIFO without a reader is refused at once, naming it, rather than waiting in the open for a reader;
// a link to a file writes the file and stays a link.
TEST_F(SAXFileTest, WriteStreamRefusesAFifoWithoutAReaderAndWritesThroughALink) {
  // A FIFO that no process reads.
  ASSERT_EQ(::mkfifo(Path("pipe").c_str(), 0600), 0);
  try {
    New<TSequentialFileWriteStream>(Name("pipe"));
    FAIL() << "no error";
  } catch (const EOSError& e) {
    EXPECT_EQ(Utf8(e.Message()),
              "Cannot create file \"" + Path("pipe") + "\". It is a FIFO that no process reads.");
  }
  WriteFile("target.txt", "old");
  // The relative target resolves beside the link.
  ASSERT_EQ(::symlink("target.txt", Path("link.txt").c_str()), 0);
  {
    auto w = New<TSequentialFileWriteStream>(Name("link.txt"));
    EXPECT_EQ(w->Write("new", 3, nullptr), S_OK);
  }
  EXPECT_EQ(ReadFile("target.txt"), "new");
  EXPECT_TRUE(std::filesystem::is_symlink(Path("link.txt")));
}

// A write that fails (here into a FIFO whose reader has gone) answers the Windows code of its reason,
// and a document saved into the stream names the file and the reason.
TEST_F(SAXFileTest, AFailedWriteOfTheWriteStreamNamesTheFileAndTheReason) {
  // Ignoring SIGPIPE makes a write to a pipe without a reader return an error instead of ending
  // the process; the old handler is restored at the end.
  const auto oldPipe = std::signal(SIGPIPE, SIG_IGN);
  ASSERT_EQ(::mkfifo(Path("pipe").c_str(), 0600), 0);
  // A non-blocking reader lets the writer's open succeed; closing the reader right after leaves
  // the pipe without one.
  const int reader = ::open(Path("pipe").c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  ASSERT_GE(reader, 0);
  auto w = New<TSequentialFileWriteStream>(Name("pipe"));
  ::close(reader);
  // Preset to 7 to show that a failed write reports 0 bytes.
  uint32_t done = 7;
  EXPECT_EQ(w->Write("x", 1, &done), HResultFromWin32(WinError::ERROR_BROKEN_PIPE));
  EXPECT_EQ(done, 0u);
  auto doc = CreateDomDocument60();
  ASSERT_TRUE(doc->loadXML(u"<r/>"));
  try {
    // The stream is passed as IStream; the failure surfaces from save as EOleSysError with the
    // same code.
    doc->save(Variant(TComPtr<IInterface>(static_cast<IStream*>(w.Get()))));
    // ADD_FAILURE rather than FAIL, so the SIGPIPE handler is still restored.
    ADD_FAILURE() << "no error";
  } catch (const EOleSysError& e) {
    EXPECT_EQ(Utf8(e.Message()), "The output could not be written to \"" + Path("pipe") + "\": Broken pipe");
    EXPECT_EQ(e.ErrorCode, HResultFromWin32(WinError::ERROR_BROKEN_PIPE));
  }
  std::signal(SIGPIPE, oldPipe);
}

TEST(SAXHandlerTest, NameIndexersStartWithTheReservedNames) {
  std::unique_ptr<TUnicodeStringIndexer> names, spaces;
  // The indexers begin with the reserved namespaces and the xml: attribute base names at fixed
  // indices.
  CreateXmlNameIndexers(names, spaces);
  EXPECT_EQ(spaces->Strings(XmlNoNamespaceIndex), u"");
  EXPECT_EQ(spaces->Strings(XmlNamespaceIndex), u"http://www.w3.org/XML/1998/namespace");
  EXPECT_EQ(spaces->Strings(XmlnsNamespaceIndex), u"http://www.w3.org/2000/xmlns/");
  EXPECT_EQ(names->Strings(XmlSpaceBaseNameIndex), u"space");
  EXPECT_EQ(names->Strings(XmlLangBaseNameIndex), u"lang");
  EXPECT_EQ(names->Strings(XmlBaseBaseNameIndex), u"base");
}

TEST(SAXHandlerTest, DescriptionNamesTheNamespaceOnlyWhenThereIsOne) {
  // An empty namespace gives only the quoted name.
  EXPECT_EQ(XmlNameDescription(u"Loop", u""), u"\"Loop\"");
  EXPECT_EQ(XmlNameDescription(u"Loop", u"urn:morvane:script"),
            u"\"Loop\" of namespace \"urn:morvane:script\"");
}

}  // namespace
}  // namespace Vesk

namespace Vesk {
namespace {

TEST(CreateDomDocument60, ReadsSynchronouslyWithoutExternalsOrWhiteSpace) {
  auto Doc = CreateDomDocument60();
  ASSERT_TRUE(Doc);
  EXPECT_FALSE(Doc->async());
  EXPECT_FALSE(Doc->validateOnParse());
  EXPECT_FALSE(Doc->resolveExternals());
  EXPECT_FALSE(Doc->preserveWhiteSpace());
  EXPECT_TRUE(Doc->getProperty(u"NewParser").AsBoolean());
  ASSERT_TRUE(Doc->loadXML(u"<r>\n  <a/>\n</r>"));
  EXPECT_EQ(Doc->documentElement()->firstChild()->nodeName(), u"a");
  // Each call makes a new document.
  EXPECT_NE(CreateDomDocument60(), Doc);
}

}  // namespace
}  // namespace Vesk
