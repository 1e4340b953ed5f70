#include "Platform/Classes/Streams.h"

#include <fcntl.h>
#include <grp.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "Platform/Core/Exceptions.h"

using namespace Vesk;
namespace fs = std::filesystem;

namespace {

std::string Content(TStream& s) {
  const int64_t keep = s.Position();
  s.SetPosition(0);
  std::string r(static_cast<std::size_t>(s.Size()), '\0');
  s.ReadBuffer(r.data(), static_cast<int64_t>(r.size()));
  s.SetPosition(keep);
  return r;
}

void Put(TStream& s, std::string_view text) { s.WriteBuffer(text.data(), static_cast<int64_t>(text.size())); }

// A memory stream over a block of fixed size, as descendants that lend memory make it.
class TFixedStream : public TCustomMemoryStream {
 public:
  TFixedStream(void* p, int64_t n) { SetPointer(p, n); }
};

// A source that claims more bytes than it delivers, or fails outright.
class TShortStream : public TStream {
 public:
  explicit TShortStream(bool throws = false) : FThrows(throws) {}
  int64_t Read(void* buffer, int64_t count) override {
    if (FThrows) throw EReadError(u"broken source");
    const int64_t n = std::min<int64_t>(count, FDelivered - FPos);
    std::memset(buffer, 'x', static_cast<std::size_t>(std::max<int64_t>(n, 0)));
    FPos += std::max<int64_t>(n, 0);
    return std::max<int64_t>(n, 0);
  }
  int64_t Write(const void*, int64_t) override {
    if (FThrows) throw EWriteError(u"broken target");
    return 0;
  }
  int64_t Seek(int64_t offset, TSeekOrigin origin) override {
    return FPos = ComputeSeekTarget(offset, origin, FPos, FClaimed);
  }

 private:
  bool FThrows;
  int64_t FPos = 0;
  int64_t FClaimed = 10;
  int64_t FDelivered = 3;
};

class StreamsFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const char* root = std::getenv("MORVANE_TEST_TMP");
    fs::path base = root ? fs::path(root) : fs::temp_directory_path();
    fs::create_directories(base);
    std::string tmpl = (base / "streams-XXXXXX").string();
    ASSERT_NE(::mkdtemp(tmpl.data()), nullptr);
    Dir = tmpl;
  }
  void TearDown() override {
    std::error_code ec;
    fs::remove_all(Dir, ec);
  }
  UnicodeString Name(const std::string& leaf) const { return U((Dir / leaf).string()); }
  std::string Path(const std::string& leaf) const { return (Dir / leaf).string(); }
  void WriteFile(const std::string& leaf, std::string_view bytes) const {
    std::ofstream(Path(leaf), std::ios::binary) << bytes;
  }
  std::string ReadFile(const std::string& leaf) const {
    std::ifstream f(Path(leaf), std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(f), {});
  }
  template <class E>
  UnicodeString MessageOf(const UnicodeString& name, uint16_t mode) const {
    try {
      TFileStream f(name, mode);
    } catch (const E& e) {
      return e.Message();
    }
    return u"(no error)";
  }
  fs::path Dir;
};

}  // namespace

// ---- memory streams ----------------------------------------------------------------------------------

TEST(StreamsTest, SeekWithTheThreeOrigins) {
  TMemoryStream m;
  Put(m, "0123456789");
  struct Row {
    int64_t Start, Offset;
    TSeekOrigin Origin;
    int64_t Expected;
  };
  const Row rows[] = {
      {5, 3, soBeginning, 3}, {5, 2, soCurrent, 7}, {5, -5, soCurrent, 0}, {5, 0, soEnd, 10},
      {5, -4, soEnd, 6},      {5, 0, soCurrent, 5}, {0, 25, soBeginning, 25}, {3, 4, soEnd, 14},
  };
  for (const Row& r : rows) {
    m.SetPosition(r.Start);
    EXPECT_EQ(m.Seek(r.Offset, r.Origin), r.Expected);
    EXPECT_EQ(m.Position(), r.Expected);
  }
  EXPECT_EQ(m.Size(), 10);
}

TEST(StreamsTest, BadSeeksRaiseAndKeepThePosition) {
  TMemoryStream m;
  Put(m, "abc");
  m.SetPosition(2);
  const std::pair<int64_t, int> bad[] = {{-1, soBeginning}, {-3, soCurrent}, {-4, soEnd}, {INT64_MAX, soCurrent}, {0, 3}, {0, 255}};
  for (auto [offset, origin] : bad) {
    EXPECT_THROW(m.Seek(offset, static_cast<TSeekOrigin>(origin)), EStreamError) << offset << "/" << origin;
    EXPECT_EQ(m.Position(), 2);
  }
  try {
    m.Seek(-1, soBeginning);
  } catch (const EStreamError& e) {
    EXPECT_EQ(e.Message(), u"Invalid stream position (-1)");
  }
}

TEST(StreamsTest, PastTheEndReadsNothingAndWritingFillsTheGap) {
  TMemoryStream m;
  Put(m, "abcdef");
  m.SetSize(2);
  m.SetPosition(6);
  char c = '?';
  EXPECT_EQ(m.Read(&c, 1), 0);
  EXPECT_EQ(c, '?');
  EXPECT_EQ(m.Size(), 2);
  // The old bytes still in the block beyond the size must not reappear in the gap.
  m.SetPosition(5);
  Put(m, "Z");
  EXPECT_EQ(Content(m), std::string("ab\0\0\0Z", 6));
}

TEST(StreamsTest, MemoryStreamGrowsByteByByte) {
  TMemoryStream m;
  std::string expected;
  for (int i = 0; i < 100000; ++i) {
    const char c = static_cast<char>('a' + i % 26);
    ASSERT_EQ(m.Write(&c, 1), 1);
    expected += c;
  }
  EXPECT_EQ(m.Size(), 100000);
  EXPECT_GE(m.Capacity(), m.Size());
  EXPECT_EQ(m.Capacity() % 0x2000, 0);
  EXPECT_EQ(Content(m), expected);
  m.Clear();
  EXPECT_EQ(m.Size(), 0);
  EXPECT_EQ(m.Position(), 0);
  EXPECT_EQ(m.Memory(), nullptr);
}

TEST(StreamsTest, SetSizeZeroesNewBytesAndClipsThePosition) {
  TMemoryStream m;
  Put(m, "abcdef");
  m.SetSize(3);
  EXPECT_EQ(m.Position(), 3);
  m.SetSize(5);
  EXPECT_EQ(Content(m), std::string("abc\0\0", 5));
  EXPECT_EQ(m.Position(), 3);
  for (int64_t bad : {int64_t(-1), TMemoryStream::MaxSize + 1, INT64_MAX}) {
    EXPECT_THROW(m.SetSize(bad), EStreamError) << bad;
    EXPECT_EQ(Content(m), std::string("abc\0\0", 5));
  }
  // Writing at an absurd position is refused before any memory is touched.
  m.SetPosition(INT64_MAX - 1);
  EXPECT_THROW(Put(m, "xyz"), EStreamError);
  EXPECT_EQ(m.Size(), 5);
}

TEST(StreamsTest, ReadBufferAndWriteBufferMoveAllOrRaise) {
  TMemoryStream m;
  Put(m, "abc");
  m.SetPosition(1);
  char buf[8] = {};
  try {
    m.ReadBuffer(buf, 3);
    ADD_FAILURE();
  } catch (const EReadError& e) {
    EXPECT_EQ(e.Message(), u"Stream read error");
  }
  EXPECT_THROW(m.ReadBuffer(buf, -1), EReadError);
  EXPECT_THROW(m.WriteBuffer(buf, -1), EWriteError);
  EXPECT_EQ(m.Read(buf, -5), 0);
  EXPECT_EQ(m.Write(buf, -5), 0);
  EXPECT_NO_THROW(m.ReadBuffer(buf, 0));

  char block[4] = {'1', '2', '3', '4'};
  TInPlace<TFixedStream> fixed(block, 4);
  fixed.SetPosition(2);
  EXPECT_EQ(fixed.Write("xyz", 3), 2);  // stays inside the block
  EXPECT_EQ(std::string(block, 4), "12xy");
  fixed.SetPosition(3);
  try {
    fixed.WriteBuffer("pq", 2);
    ADD_FAILURE();
  } catch (const EWriteError& e) {
    EXPECT_EQ(e.Message(), u"Stream write error");
  }
  EXPECT_THROW(fixed.SetSize(2), EStreamError);
  EXPECT_EQ(fixed.Size(), 4);
}

TEST(StreamsTest, CopyFrom) {
  TMemoryStream src;
  Put(src, "0123456789");

  // Count 0: all of the source from its start, wherever its position was.
  src.SetPosition(7);
  TMemoryStream all;
  Put(all, ">");
  EXPECT_EQ(all.CopyFrom(&src, 0), 10);
  EXPECT_EQ(Content(all), ">0123456789");
  EXPECT_EQ(src.Position(), 10);

  // A count from the source's position, through a buffer smaller than the count.
  src.SetPosition(2);
  TMemoryStream part;
  EXPECT_EQ(part.CopyFrom(&src, 7, 3), 7);
  EXPECT_EQ(Content(part), "2345678");
  EXPECT_EQ(src.Position(), 9);

  // More than the source holds: the read error, and nothing written.
  src.SetPosition(8);
  TMemoryStream none;
  EXPECT_THROW(none.CopyFrom(&src, 3), EReadError);
  EXPECT_EQ(none.Size(), 0);
  EXPECT_THROW(none.CopyFrom(nullptr, 1), EStreamError);

  // A source that lies about its size still ends in the read error.
  TShortStream shortSource;
  EXPECT_THROW(none.CopyFrom(&shortSource, 0), EReadError);

  // Copying a stream into itself appends its content, never reading what it just wrote.
  TMemoryStream self;
  Put(self, "abc");
  EXPECT_EQ(self.CopyFrom(&self, 0), 3);
  EXPECT_EQ(Content(self), "abcabc");
  // The copy lands where reading left the position.
  self.SetPosition(1);
  EXPECT_EQ(self.CopyFrom(&self, 2), 2);
  EXPECT_EQ(Content(self), "abcbcc");

  TMemoryStream empty, target;
  EXPECT_EQ(target.CopyFrom(&empty, 0), 0);
}

TEST(StreamsTest, LoadFromStreamKeepsTheOldContentWhenReadingFails) {
  TMemoryStream m;
  Put(m, "keep");
  TShortStream shortSource;
  EXPECT_THROW(m.LoadFromStream(&shortSource), EReadError);
  EXPECT_EQ(Content(m), "keep");
  EXPECT_THROW(m.LoadFromStream(nullptr), EStreamError);

  TMemoryStream src;
  Put(src, "new content");
  src.SetPosition(4);
  m.LoadFromStream(&src);
  EXPECT_EQ(Content(m), "new content");
  m.LoadFromStream(&m);
  EXPECT_EQ(Content(m), "new content");

  TMemoryStream out;
  m.SaveToStream(&out);
  m.SetPosition(m.Size());
  m.SaveToStream(&m);
  EXPECT_EQ(Content(out), "new content");
  EXPECT_EQ(Content(m), "new contentnew content");
  EXPECT_THROW(m.SaveToStream(nullptr), EStreamError);
}

namespace {
// A memory stream over storage of its own that, unlike TBytesStream, does not clear in its destructor:
// its vector releases the block, and the base destructor must not free it again.
class TVectorStream : public TMemoryStream {
  VESK_CLASS(TVectorStream, TMemoryStream)

 protected:
  void* Realloc(int64_t newCapacity) override {
    FBlock.resize(static_cast<std::size_t>(newCapacity));
    return newCapacity ? FBlock.data() : nullptr;
  }

 private:
  std::vector<uint8_t> FBlock;
};
}  // namespace

TEST(StreamsTest, AnOverriddenReallocKeepsItsBlockFromTheBaseDestructor) {
  auto s = New<TVectorStream>();
  Put(*s, std::string(5000, 'v'));
  EXPECT_EQ(Content(*s), std::string(5000, 'v'));
  s.reset();
  // The base's own blocks are still freed by the base.
  auto m = New<TMemoryStream>();
  Put(*m, "on the heap");
  m.reset();
}

TEST(StreamsTest, BytesStream) {
  TBytesStream b(TBytes{'a', 'b', 'c'});
  EXPECT_EQ(b.Size(), 3);
  EXPECT_EQ(b.Position(), 0);
  EXPECT_EQ(Content(b), "abc");
  b.SetPosition(3);
  Put(b, std::string(20000, 'z'));
  EXPECT_EQ(b.Size(), 20003);
  ASSERT_GE(b.Bytes().size(), 20003u);
  EXPECT_EQ(b.Bytes()[0], 'a');
  EXPECT_EQ(b.Bytes()[20002], 'z');
  EXPECT_EQ(b.Memory(), b.Bytes().data());
  b.Clear();
  EXPECT_TRUE(b.Bytes().empty());
}

TEST(StreamsTest, StringStreamConstructorsAndText) {
  const UnicodeString text = U("Gr\xC3\xBC\xC3\x9F" "e \xE2\x82\xAC");  // "Grüße €"

  TStringStream ansi(text);
  EXPECT_EQ(ansi.Encoding(), TEncoding::ANSI());
  EXPECT_EQ(ansi.Size(), 7);
  EXPECT_EQ(ansi.DataString(), text);

  TStringStream empty;
  EXPECT_EQ(empty.Size(), 0);
  EXPECT_EQ(empty.DataString(), u"");
  EXPECT_EQ(empty.Encoding(), TEncoding::ANSI());

  TStringStream utf8(text, TEncoding::UTF8(), true);  // a shared encoding is never freed
  EXPECT_EQ(utf8.Size(), 11);
  EXPECT_EQ(utf8.DataString(), text);

  TStringStream byPage(text, 1201);
  EXPECT_EQ(byPage.Encoding()->CodePage(), 1201u);
  EXPECT_FALSE(TEncoding::IsStandardEncoding(byPage.Encoding()));
  EXPECT_EQ(byPage.Size(), 14);
  EXPECT_EQ(byPage.DataString(), text);

  EXPECT_THROW(TStringStream(text, 4242), EEncodingError);
  EXPECT_THROW(TStringStream(text, nullptr, false), EStreamError);
  EXPECT_TRUE(TObject::IsLiveObject(TEncoding::UTF8()));
}

TEST(StreamsTest, StringStreamFreesAnOwnedEncoding) {
  TEncoding* owned = TEncoding::UTF8()->Clone().release();
  TEncoding* borrowed = TEncoding::UTF8()->Clone().release();
  {
    TStringStream a(u"x", owned, true);
    TStringStream b(u"y", borrowed, false);
    EXPECT_EQ(a.Encoding(), owned);
  }
  EXPECT_FALSE(TObject::IsLiveObject(owned));
  EXPECT_TRUE(TObject::IsLiveObject(borrowed));
  delete borrowed;
}

TEST(StreamsTest, StringStreamReadAndWriteString) {
  TStringStream s(u"hello world", TEncoding::UTF8(), false);
  EXPECT_EQ(s.ReadString(5), u"hello");
  EXPECT_EQ(s.Position(), 5);
  EXPECT_EQ(s.ReadString(100), u" world");  // fewer at the end
  EXPECT_EQ(s.Position(), 11);
  EXPECT_EQ(s.ReadString(3), u"");
  EXPECT_THROW(s.ReadString(-1), EStreamError);
  EXPECT_EQ(s.Position(), 11);

  s.SetPosition(6);
  s.WriteString(U("W\xC3\xB6rld!"));  // overwrites from the position, grows past the end
  EXPECT_EQ(s.DataString(), U("hello W\xC3\xB6rld!"));
  EXPECT_EQ(s.Size(), 13);
  s.SetPosition(20);
  EXPECT_EQ(s.ReadString(4), u"");

  // A character cut by the count decodes leniently, never losing the rest.
  s.SetPosition(7);
  EXPECT_EQ(s.ReadString(2), u"\u00F6");
  s.SetPosition(7);
  EXPECT_EQ(s.ReadString(1), u"\uFFFD");
}

TEST(StreamsTest, StringStreamWhoseEncodingWasFreedMeanwhile) {
  // Handed over, then freed by its former owner anyway: the stream must neither use nor free it again.
  TEncoding* handed = TEncoding::GetEncoding(65001).release();
  TEncoding* lent = TEncoding::GetEncoding(1200).release();
  {
    TStringStream owned(u"abc", handed, true);
    TStringStream borrowed(u"abc", lent, false);
    delete handed;
    delete lent;
    for (TStringStream* s : {&owned, &borrowed}) {
      for (const auto& use : std::vector<std::function<void()>>{[s] { s->DataString(); }, [s] { s->ReadString(1); },
                                                                 [s] { s->WriteString(u"x"); }}) {
        try {
          use();
          ADD_FAILURE() << "no exception";
        } catch (const EStreamError& e) {
          EXPECT_EQ(e.Message(), u"Encoding is not assigned");
        }
      }
      EXPECT_EQ(s->Position(), 0);
    }
    EXPECT_EQ(owned.Size(), 3);
    EXPECT_EQ(borrowed.Size(), 6);
  }
}

// ---- file streams ------------------------------------------------------------------------------------

TEST_F(StreamsFileTest, CreateWriteAndReopen) {
  {
    TFileStream f(Name("a.bin"), fmCreate);
    EXPECT_EQ(f.FileName(), Name("a.bin"));
    Put(f, "hello file");
    EXPECT_EQ(f.Size(), 10);
    EXPECT_EQ(f.Position(), 10);
  }
  EXPECT_EQ(ReadFile("a.bin"), "hello file");
  {
    TFileStream f(Name("a.bin"), fmOpenReadWrite);
    EXPECT_EQ(f.Seek(-4, soEnd), 6);
    Put(f, "FILE");
    f.SetPosition(0);
    char buf[5] = {};
    f.ReadBuffer(buf, 5);
    EXPECT_EQ(std::string(buf, 5), "hello");
    EXPECT_THROW(f.ReadBuffer(buf, 6), EReadError);
    EXPECT_THROW(f.Seek(-1, soBeginning), EStreamError);
    EXPECT_THROW(f.Seek(-20, soCurrent), EStreamError);
  }
  EXPECT_EQ(ReadFile("a.bin"), "hello FILE");
  {
    TFileStream f(Name("a.bin"), fmOpenRead);
    EXPECT_EQ(f.Write("x", 1), 0);  // read-only: nothing written
    EXPECT_THROW(Put(f, "x"), EWriteError);
  }
  // fmCreate empties an existing file; 65535 is a create too.
  { TFileStream f(Name("a.bin"), 0xFFFF); EXPECT_EQ(f.Size(), 0); }
  EXPECT_EQ(ReadFile("a.bin"), "");
}

TEST_F(StreamsFileTest, SetSizeAndPositionsOnFiles) {
  TFileStream f(Name("s.bin"), fmCreate);
  Put(f, "abcdef");
  f.SetSize(3);
  EXPECT_EQ(f.Size(), 3);
  EXPECT_EQ(f.Position(), 3);
  f.SetSize(5);
  EXPECT_EQ(f.Position(), 5);
  EXPECT_EQ(Content(f), std::string("abc\0\0", 5));
  f.SetPosition(8);
  Put(f, "Z");
  EXPECT_EQ(Content(f), std::string("abc\0\0\0\0\0Z", 9));
  EXPECT_THROW(f.SetSize(-1), EStreamError);
  EXPECT_EQ(f.Size(), 9);
}

TEST_F(StreamsFileTest, OpenErrorsCarryTheFullPathAndTheSystemText) {
  const std::string missingDir = Path("no/such/dir.txt");
  EXPECT_EQ(MessageOf<EFOpenError>(U(missingDir), fmOpenRead),
            U("Cannot open file \"" + missingDir + "\". The system cannot find the path specified."));
  EXPECT_EQ(MessageOf<EFCreateError>(U(missingDir), fmCreate),
            U("Cannot create file \"" + missingDir + "\". The system cannot find the path specified."));
  EXPECT_EQ(MessageOf<EFOpenError>(Name("missing.txt"), fmOpenRead),
            U("Cannot open file \"" + Path("missing.txt") + "\". The system cannot find the file specified."));

  WriteFile("exists.txt", "old");
  EXPECT_EQ(MessageOf<EFCreateError>(Name("exists.txt"), fmCreate | fmExclusive),
            U("Cannot create file \"" + Path("exists.txt") + "\". The file exists."));
  EXPECT_EQ(ReadFile("exists.txt"), "old");

  // A directory is no file to stream.
  EXPECT_EQ(MessageOf<EFOpenError>(U(Dir.string()), fmOpenRead),
            U("Cannot open file \"" + Dir.string() + "\". Access is denied."));

  // Modes outside the defined access and sharing values.
  for (uint16_t mode : {uint16_t(3), uint16_t(fmShareDenyNone + 0x10), uint16_t(0xF0)})
    EXPECT_EQ(MessageOf<EFOpenError>(Name("exists.txt"), mode),
              U("Cannot open file \"" + Path("exists.txt") + "\". The parameter is incorrect."))
        << mode;
  EXPECT_EQ(MessageOf<EFCreateError>(Name("exists.txt"), fmCreate | 0x50),
            U("Cannot create file \"" + Path("exists.txt") + "\". The parameter is incorrect."));
  EXPECT_EQ(ReadFile("exists.txt"), "old");

  // A relative name is reported in full.
  fs::create_directory(Dir / "sub");
  const fs::path cwd = fs::current_path();
  fs::current_path(Dir);
  const UnicodeString rel = MessageOf<EFOpenError>(u"sub/../missing.txt", fmOpenRead);
  fs::current_path(cwd);
  EXPECT_EQ(rel, U("Cannot open file \"" + Path("missing.txt") + "\". The system cannot find the file specified."));
}

TEST_F(StreamsFileTest, BackslashesInNamesAreSeparators) {
  std::string name = Path("back.txt");
  std::replace(name.begin(), name.end(), '/', '\\');
  { TFileStream f(U(name), fmCreate); Put(f, "ok"); }
  EXPECT_EQ(ReadFile("back.txt"), "ok");
}

TEST_F(StreamsFileTest, RightsOfCreatedFiles) {
  const mode_t mask = ::umask(022);
  { TFileStream f(Name("r600"), fmCreate, 0600); }
  { TFileStream f(Name("r0"), fmCreate, 0); }
  { TFileStream f(Name("r2"), fmCreate); }
  ::umask(mask);
  struct stat st {};
  ASSERT_EQ(::stat(Path("r600").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  ASSERT_EQ(::stat(Path("r0").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0644u);
  ASSERT_EQ(::stat(Path("r2").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0644u);
}

TEST_F(StreamsFileTest, SharingModes) {
  WriteFile("shared.txt", "data");
  struct Row {
    uint16_t First, Second;
    bool SecondOpens;
  };
  const Row rows[] = {
      {fmOpenRead | fmShareDenyWrite, fmOpenRead | fmShareDenyWrite, true},
      {fmOpenRead | fmShareDenyWrite, fmOpenReadWrite | fmShareDenyWrite, false},
      {fmOpenRead | fmShareDenyWrite, fmCreate, false},
      {fmOpenRead | fmShareDenyNone, fmOpenReadWrite | fmShareDenyNone, true},
      {fmOpenRead, fmOpenRead, false},  // compatibility sharing admits nobody
      {fmOpenRead | fmShareExclusive, fmOpenRead | fmShareDenyWrite, false},
      {fmOpenReadWrite | fmShareDenyRead, fmOpenRead | fmShareDenyWrite, false},
  };
  for (const Row& r : rows) {
    TFileStream first(Name("shared.txt"), r.First);
    if (r.SecondOpens) {
      EXPECT_NO_THROW(TFileStream(Name("shared.txt"), r.Second)) << r.First << " then " << r.Second;
    } else {
      const UnicodeString msg = (r.Second & fmCreate) == fmCreate ? MessageOf<EFCreateError>(Name("shared.txt"), r.Second)
                                                                   : MessageOf<EFOpenError>(Name("shared.txt"), r.Second);
      EXPECT_NE(msg.Find(u"The process cannot access the file because it is being used by another process."),
                UnicodeString::npos)
          << r.First << " then " << r.Second << ": " << msg;
    }
    EXPECT_EQ(ReadFile("shared.txt"), "data");  // a refused create empties nothing
  }
  // Once the holder is gone the file opens again.
  { TFileStream f(Name("shared.txt"), fmOpenRead); }
  EXPECT_NO_THROW(TFileStream(Name("shared.txt"), fmOpenRead));
}

TEST_F(StreamsFileTest, MemoryStreamFilesWithAndWithoutMarks) {
  TMemoryStream m;
  const TBytes bom = TEncoding::UTF8()->GetPreamble();
  m.WriteBuffer(bom.data(), 3);
  Put(m, "text");
  m.SaveToFile(Name("bom.txt"));
  EXPECT_EQ(ReadFile("bom.txt"), "\xEF\xBB\xBFtext");

  WriteFile("plain.txt", "plain");
  TMemoryStream loaded;
  loaded.LoadFromFile(Name("plain.txt"));
  EXPECT_EQ(Content(loaded), "plain");
  loaded.LoadFromFile(Name("bom.txt"));
  EXPECT_EQ(Content(loaded), "\xEF\xBB\xBFtext");
  TEncoding* found = nullptr;
  EXPECT_EQ(TEncoding::GetBufferEncoding(std::span<const uint8_t>(static_cast<uint8_t*>(loaded.Memory()), 7), found), 3);
  EXPECT_EQ(found, TEncoding::UTF8());

  EXPECT_THROW(loaded.LoadFromFile(Name("missing.txt")), EFOpenError);
  EXPECT_EQ(Content(loaded), "\xEF\xBB\xBFtext");
  EXPECT_THROW(loaded.SaveToFile(Name("none/x.txt")), EFCreateError);

  // A file being read with others denied writing cannot be replaced meanwhile.
  TFileStream reader(Name("plain.txt"), fmOpenRead | fmShareDenyWrite);
  EXPECT_THROW(m.SaveToFile(Name("plain.txt")), EFCreateError);
  EXPECT_EQ(ReadFile("plain.txt"), "plain");
}

TEST_F(StreamsFileTest, StringStreamThroughAFile) {
  const UnicodeString text = U("line \xE2\x82\xAC\r\n");
  TStringStream s(text, 1200);
  TFileStream f(Name("u16.txt"), fmCreate);
  const TBytes bom = s.Encoding()->GetPreamble();
  f.WriteBuffer(bom.data(), static_cast<int64_t>(bom.size()));
  EXPECT_EQ(f.CopyFrom(&s, 0), 16);
  f.SetPosition(0);
  TMemoryStream back;
  back.LoadFromStream(&f);
  TEncoding* found = nullptr;
  const std::span<const uint8_t> bytes(static_cast<uint8_t*>(back.Memory()), static_cast<std::size_t>(back.Size()));
  const int32_t skip = TEncoding::GetBufferEncoding(bytes, found);
  EXPECT_EQ(found, TEncoding::Unicode());
  EXPECT_EQ(found->GetStringStrict(bytes.subspan(skip)), text);
}

// ---- whole-file writes ----------------------------------------------------------------------------

// The names in the test's directory, sorted: a save leaves no file of its own behind.
std::vector<std::string> Leaves(const fs::path& dir) {
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(dir)) names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

std::string ReadFileAt(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(f), {});
}

// The message of a failed save of "new" into Path, or "saved".
UnicodeString SaveMessage(const std::string& path) {
  try {
    WriteFileReplacing(U(path), "new", 3);
  } catch (const EFCreateError& e) {
    return e.Message();
  }
  return U("saved");
}

// A FIFO whose reader takes what is written more slowly than it comes (a pipe holds 64 KiB), or reads a
// little and goes away: the save ends with every byte read or with the reader's leaving, never waits
// for ever and never reports success with bytes unread.
TEST_F(StreamsFileTest, AFifoIsWrittenWholeWhileItIsReadAndNeverReplaced) {
  struct TCase {
    const char* What;
    std::size_t ReadLimit;  // the reader closes after this much
    int Expected;
  };
  const std::string text = std::string(300 * 1024, 'x') + "end";
  // As the interpreter does: a reader that leaves is a write error, not the end of the process.
  const auto oldPipe = std::signal(SIGPIPE, SIG_IGN);
  for (const TCase& c : {TCase{"a reader of everything", std::string::npos, 0},
                         TCase{"a reader that leaves early", 1000, EPIPE}}) {
    SCOPED_TRACE(c.What);
    ASSERT_EQ(::mkfifo(Path("pipe").c_str(), 0600), 0);
    std::string got;
    std::thread reader([&] {
      const int fd = ::open(Path("pipe").c_str(), O_RDONLY);
      char chunk[4096];
      while (got.size() < c.ReadLimit) {
        std::this_thread::sleep_for(std::chrono::microseconds(200));
        const ssize_t n = ::read(fd, chunk, sizeof chunk);
        if (n <= 0) break;
        got.append(chunk, static_cast<std::size_t>(n));
      }
      ::close(fd);
    });
    // The reader's open waits for the writer's, so the writer waits until a reader is there.
    TWholeFileWriter file;
    int opened;
    while ((opened = file.Open(Path("pipe"))) == TWholeFileWriter::cNoReader)
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    ASSERT_EQ(opened, 0);
    int result = file.Write(text.data(), static_cast<int64_t>(text.size()));
    if (result == 0) result = file.Commit();
    reader.join();
    EXPECT_EQ(result, c.Expected);
    if (c.Expected == 0) EXPECT_EQ(got, text);
    struct stat st {};
    ASSERT_EQ(::lstat(Path("pipe").c_str(), &st), 0);
    EXPECT_TRUE(S_ISFIFO(st.st_mode));
    EXPECT_EQ(Leaves(Dir), std::vector<std::string>{"pipe"});
    ::unlink(Path("pipe").c_str());
  }
  std::signal(SIGPIPE, oldPipe);
}

// Targets that are no regular file: each is refused at once with its reason, and stays what it was.
TEST_F(StreamsFileTest, WhatCannotBeWrittenWholeIsRefusedNamingTheFileAndStays) {
  ASSERT_EQ(::mkfifo(Path("fifo").c_str(), 0600), 0);
  ASSERT_EQ(::symlink("fifo", Path("link-fifo").c_str()), 0);
  const int sock = ::socket(AF_UNIX, SOCK_STREAM, 0);
  ASSERT_GE(sock, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  const std::string socketPath = Path("socket");
  ASSERT_LT(socketPath.size(), sizeof address.sun_path);
  std::memcpy(address.sun_path, socketPath.c_str(), socketPath.size() + 1);
  ASSERT_EQ(::bind(sock, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
  fs::create_directory(Dir / "folder");
  struct TCase {
    const char* Leaf;
    int Error;
    const char* Reason;
    mode_t Kind;
  };
  const TCase cases[] = {
      {"fifo", TWholeFileWriter::cNoReader, "It is a FIFO that no process reads.", S_IFIFO},
      {"link-fifo", TWholeFileWriter::cNoReader, "It is a FIFO that no process reads.", S_IFLNK},
      {"socket", TWholeFileWriter::cNotWritable,
       "It is neither a regular file, a character device nor a FIFO.", S_IFSOCK},
      {"folder", EISDIR, "Is a directory", S_IFDIR},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Leaf);
    EXPECT_EQ(TWholeFileWriter::Save(Path(c.Leaf), "abc", 3), c.Error);
    EXPECT_EQ(WholeFileErrorText(c.Error, Path(c.Leaf)), U(c.Reason));
    try {
      WriteFileReplacing(Name(c.Leaf), "abc", 3);
      ADD_FAILURE() << "no error";
    } catch (const EFCreateError& e) {
      EXPECT_NE(e.Message().view().find(U("Cannot create file \"" + Path(c.Leaf) + "\". ").view()),
                std::u16string_view::npos)
          << e.what();
    }
    struct stat st {};
    ASSERT_EQ(::lstat(Path(c.Leaf).c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & S_IFMT, c.Kind);
  }
  ::close(sock);
  EXPECT_EQ(Leaves(Dir), (std::vector<std::string>{"fifo", "folder", "link-fifo", "socket"}));
}

// A name of up to 255 bytes, the longest a directory holds, is saved: the temporary name beside it is
// shortened to fit, at a character's start. A longer one is refused with the system's reason.
TEST_F(StreamsFileTest, ANameUpToTheLongestADirectoryHoldsIsSaved) {
  std::string accents;
  for (int i = 0; i < 127; ++i) accents += "\xC3\xA9";
  struct TCase {
    std::string Leaf;
    int Error;
  };
  const TCase cases[] = {
      {std::string(255, 'a'), 0},
      {std::string(250, 'b'), 0},
      {accents + "x", 0},
      {std::string(256, 'c'), ENAMETOOLONG},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Leaf.size());
    for (const char* content : {"first", "second"}) {
      EXPECT_EQ(TWholeFileWriter::Save(Path(c.Leaf), content, static_cast<int64_t>(std::strlen(content))),
                c.Error);
      if (c.Error == 0) EXPECT_EQ(ReadFile(c.Leaf), content);
    }
    EXPECT_EQ(Leaves(Dir).size(), c.Error == 0 ? 1u : 0u);
    ::unlink(Path(c.Leaf).c_str());
  }
  EXPECT_EQ(WholeFileErrorText(ENAMETOOLONG, Path("x")), u"File name too long");
}

// A save that is not committed, or whose write fails, leaves the old file as it was and nothing beside.
TEST_F(StreamsFileTest, AWholeFileWriteThatDoesNotCommitLeavesTheOldFile) {
  WriteFile("kept.txt", "old");
  {
    TWholeFileWriter file;
    ASSERT_EQ(file.Open(Path("kept.txt")), 0);
    ASSERT_EQ(file.Write("new", 3), 0);
  }
  EXPECT_EQ(ReadFile("kept.txt"), "old");
  {
    TWholeFileStream stream(Name("kept.txt"));
    Put(stream, "new");
    EXPECT_EQ(stream.Position(), 3);
    EXPECT_THROW(stream.SetPosition(0), EStreamError);
  }
  EXPECT_EQ(ReadFile("kept.txt"), "old");
  EXPECT_EQ(Leaves(Dir), std::vector<std::string>{"kept.txt"});
}

// While a save fills the new file beside its target, nobody but its owner may open it: it has the
// target's owner bits only (0600 for a new name), and gets the target's mode (a new file's, for a new
// name, also where a folder's default ACL makes it) once complete. Its name is the target's with ".~" and
// eight random letters or digits, which nobody can foresee.
TEST_F(StreamsFileTest, TheNewFileOfASaveGrantsNoMoreThanTheTargetAndHasARandomName) {
  const mode_t umask = ::umask(022);
  ::umask(umask);
  struct TCase {
    const char* Leaf;
    int Mode;  // -1: not there
    mode_t While, After;
  };
  const TCase cases[] = {
      {"new", -1, 0600, 0666},     {"shared", 0644, 0600, 0644},   {"private", 0600, 0600, 0600},
      {"group", 0660, 0600, 0660}, {"setuid", 04750, 0700, 04750},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Leaf);
    if (c.Mode >= 0) {
      WriteFile(c.Leaf, "old");
      ASSERT_EQ(::chmod(Path(c.Leaf).c_str(), static_cast<mode_t>(c.Mode)), 0);
    }
    TWholeFileWriter file;
    ASSERT_EQ(file.Open(Path(c.Leaf)), 0);
    ASSERT_EQ(file.Write("new", 3), 0);
    std::vector<std::string> beside;
    for (const std::string& leaf : Leaves(Dir))
      if (leaf.starts_with(std::string(c.Leaf) + ".~")) beside.push_back(leaf);
    ASSERT_EQ(beside.size(), 1u);
    const std::string random = beside[0].substr(std::strlen(c.Leaf) + 2);
    EXPECT_EQ(random.size(), 8u) << beside[0];
    EXPECT_TRUE(std::all_of(random.begin(), random.end(), [](char ch) { return std::isalnum(ch) != 0; }))
        << beside[0];
    struct stat st {};
    ASSERT_EQ(::stat(Path(beside[0]).c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, c.While & ~umask);
    ASSERT_EQ(file.Commit(), 0);
    ASSERT_EQ(::stat(Path(c.Leaf).c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, c.Mode >= 0 ? c.After : c.After & ~umask);
    EXPECT_EQ(ReadFile(c.Leaf), "new");
  }
  EXPECT_EQ(Leaves(Dir), (std::vector<std::string>{"group", "new", "private", "setuid", "shared"}));

  // In a folder whose default ACL gives everyone read and write, a new file has what the ACL gives it,
  // whatever the umask, as a file the user makes there by hand.
  fs::create_directory(Dir / "acl");
  struct {
    uint32_t Version = 2;
    struct {
      uint16_t Tag, Perm;
      uint32_t Id;
    } Entries[3] = {{0x01, 6, ~0u}, {0x04, 6, ~0u}, {0x20, 6, ~0u}};  // owner, group, others: rw
  } acl;
  if (::setxattr(Path("acl").c_str(), "system.posix_acl_default", &acl, sizeof acl, 0) != 0)
    GTEST_SKIP() << "no ACLs on the test's file system";
  EXPECT_EQ(TWholeFileWriter::Save(Path("acl/new"), "new", 3), 0);
  struct stat st {};
  ASSERT_EQ(::stat(Path("acl/new").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0666u);
  EXPECT_EQ(Leaves(Dir / "acl"), std::vector<std::string>{"new"});
}

// In a sticky folder that everyone may write, what another user (1000) planted is neither followed nor
// written, whatever the machine's own guard for such folders is set to: a link (at the end of a chain
// too, also one to a name that is not there) and a file, refused naming them, for a save and for a
// stream that writes in place. A link or file of the user's own or of the folder's owner is followed or
// written, and so is anything in a folder that is not sticky.
TEST_F(StreamsFileTest, InASharedFolderWhatAnotherUserPlantedIsNeitherFollowedNorWritten) {
  if (::geteuid() != 0) GTEST_SKIP() << "acting as another user's folder and links needs root";
  constexpr uid_t cOther = 1000;
  const auto folder = [&](const char* leaf, uid_t owner, mode_t mode) {
    fs::create_directory(Path(leaf));
    ASSERT_EQ(::chown(Path(leaf).c_str(), owner, owner), 0);
    ASSERT_EQ(::chmod(Path(leaf).c_str(), mode), 0);
  };
  const auto link = [&](const char* leaf, const char* to, uid_t owner) {
    ASSERT_EQ(::symlink(to, Path(leaf).c_str()), 0);
    ASSERT_EQ(::lchown(Path(leaf).c_str(), owner, owner), 0);
  };
  const auto file = [&](const char* leaf, uid_t owner) {
    WriteFile(leaf, "old");
    ASSERT_EQ(::chown(Path(leaf).c_str(), owner, owner), 0);
    ASSERT_EQ(::chmod(Path(leaf).c_str(), 0666), 0);
  };
  folder("shared", 0, 01777);
  folder("theirs", cOther, 01777);
  folder("open", 0, 0777);
  file("victim", 0);
  link("shared/link", "../victim", cOther);
  link("shared/dangling", "../made", cOther);
  link("hop", "shared/link", 0);
  file("shared/file", cOther);
  link("shared/mine", "../mine", 0);
  link("theirs/link", "../owners", cOther);
  file("theirs/file", cOther);
  link("open/link", "../open-target", cOther);
  const std::string linkRefused =
      "\" is not followed: it is in a sticky folder that everyone may write, and "
      "neither this user nor the folder's owner owns it.";
  struct TCase {
    const char* Leaf;
    int Error;
    std::string Reason;
  };
  const TCase cases[] = {
      {"shared/link", TWholeFileWriter::cLinkInSharedFolder,
       "Access is denied. The link \"" + Path("shared/link") + linkRefused},
      {"shared/dangling", TWholeFileWriter::cLinkInSharedFolder,
       "Access is denied. The link \"" + Path("shared/dangling") + linkRefused},
      {"hop", TWholeFileWriter::cLinkInSharedFolder,
       "Access is denied. The link \"" + Path("shared/link") + linkRefused},
      {"shared/file", TWholeFileWriter::cFileInSharedFolder,
       "Access is denied. The file \"" + Path("shared/file") +
           "\" is not written: it is in a sticky folder that everyone may write, and neither this user nor "
           "the "
           "folder's owner owns it."},
      {"shared/mine", 0, ""},
      {"theirs/link", 0, ""},
      {"theirs/file", 0, ""},
      {"open/link", 0, ""},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Leaf);
    EXPECT_EQ(TWholeFileWriter::Save(Path(c.Leaf), "new", 3), c.Error);
    if (c.Error == 0) continue;
    EXPECT_EQ(WholeFileErrorText(c.Error, Path(c.Leaf)), U(c.Reason));
    EXPECT_EQ(WholeFileWinError(c.Error, Path(c.Leaf)), 5u);
    TWholeFileWriter inPlace;
    EXPECT_EQ(inPlace.Open(Path(c.Leaf), TWholeFileWriter::okInPlace), c.Error);
  }
  EXPECT_EQ(ReadFile("victim"), "old");
  EXPECT_EQ(ReadFile("shared/file"), "old");
  EXPECT_FALSE(fs::exists(Path("made")));
  for (const char* made : {"mine", "owners", "theirs/file", "open-target"})
    EXPECT_EQ(ReadFile(made), "new") << made;
  struct stat st {};
  ASSERT_EQ(::stat(Path("theirs/file").c_str(), &st), 0);
  EXPECT_EQ(st.st_uid, cOther);
}

// A regular file that a save replaces stays what it was: its owner and group (set-id bits with them),
// its mode, its other names and its extended attributes, where the user may give them (root here); a
// link whose target is not there keeps being a link and its target is made. Nothing is left beside.
TEST_F(StreamsFileTest, ASavedFileKeepsItsOwnerLinksAndAttributes) {
  if (::geteuid() != 0) GTEST_SKIP() << "giving a file another owner needs root";
  struct TCase {
    const char* Leaf;
    mode_t Mode;
    uid_t Owner;
    gid_t Group;
  };
  const TCase cases[] = {
      {"setuid", 04755, 1000, 1000}, {"setgid", 02750, 0, 1000}, {"private", 0640, 1000, 1000},
      {"linked", 0644, 0, 0},        {"attributes", 0644, 0, 0},
  };
  for (const TCase& c : cases) {
    WriteFile(c.Leaf, "old");
    ASSERT_EQ(::chown(Path(c.Leaf).c_str(), c.Owner, c.Group), 0);
    ASSERT_EQ(::chmod(Path(c.Leaf).c_str(), c.Mode), 0);
  }
  ASSERT_EQ(::link(Path("linked").c_str(), Path("linked-too").c_str()), 0);
  const uint32_t attributes = 36;
  if (::setxattr(Path("attributes").c_str(), "user.morvane.attributes", &attributes, sizeof attributes, 0) !=
          0 ||
      ::setxattr(Path("attributes").c_str(), "user.note", "kept", 4, 0) != 0)
    GTEST_SKIP() << "no extended attributes on the test's file system";
  ASSERT_EQ(::symlink("made", Path("dangling").c_str()), 0);
  struct stat linked {};
  ASSERT_EQ(::stat(Path("linked").c_str(), &linked), 0);

  for (const char* leaf : {"setuid", "setgid", "private", "linked", "attributes", "dangling"})
    EXPECT_EQ(TWholeFileWriter::Save(Path(leaf), "new", 3), 0) << leaf;
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Leaf);
    struct stat st {};
    ASSERT_EQ(::stat(Path(c.Leaf).c_str(), &st), 0);
    EXPECT_EQ(ReadFile(c.Leaf), "new");
    EXPECT_EQ(st.st_mode & 07777, c.Mode);
    EXPECT_EQ(st.st_uid, c.Owner);
    EXPECT_EQ(st.st_gid, c.Group);
  }
  struct stat after {};
  ASSERT_EQ(::stat(Path("linked").c_str(), &after), 0);
  EXPECT_EQ(after.st_ino, linked.st_ino);
  EXPECT_EQ(after.st_nlink, 2u);
  EXPECT_EQ(ReadFile("linked-too"), "new");
  uint32_t kept = 0;
  char note[8] = {};
  EXPECT_EQ(::getxattr(Path("attributes").c_str(), "user.morvane.attributes", &kept, sizeof kept), 4);
  EXPECT_EQ(kept, attributes);
  EXPECT_EQ(::getxattr(Path("attributes").c_str(), "user.note", note, sizeof note), 4);
  EXPECT_STREQ(note, "kept");
  struct stat link {};
  ASSERT_EQ(::lstat(Path("dangling").c_str(), &link), 0);
  EXPECT_TRUE(S_ISLNK(link.st_mode));
  EXPECT_EQ(ReadFile("made"), "new");
  EXPECT_EQ(Leaves(Dir), (std::vector<std::string>{"attributes", "dangling", "linked", "linked-too", "made",
                                                   "private", "setgid", "setuid"}));
}

// A file that nobody may write is refused, also where the user is let write anything (root) and the
// folder would take a new file, by the file layer's read-only rule; it stays as it was. So is a link
// into a folder that is not there, naming the file, as a missing folder is.
TEST_F(StreamsFileTest, AFileThatMayNotBeWrittenIsRefusedWhateverItsFolderAllows) {
  struct TCase {
    const char* Leaf;
    mode_t Mode;
  };
  for (const TCase& c : {TCase{"r444", 0444}, TCase{"r400", 0400}, TCase{"r000", 0}}) {
    SCOPED_TRACE(c.Leaf);
    WriteFile(c.Leaf, "old");
    ASSERT_EQ(::chmod(Path(c.Leaf).c_str(), c.Mode), 0);
    EXPECT_EQ(TWholeFileWriter::Save(Path(c.Leaf), "new", 3), EACCES);
    TWholeFileWriter inPlace;
    EXPECT_EQ(inPlace.Open(Path(c.Leaf), TWholeFileWriter::okInPlace), EACCES);
    EXPECT_EQ(SaveMessage(Path(c.Leaf)), U("Cannot create file \"" + Path(c.Leaf) + "\". Access is denied."));
    struct stat st {};
    ASSERT_EQ(::stat(Path(c.Leaf).c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, c.Mode);
    ::chmod(Path(c.Leaf).c_str(), 0600);
    EXPECT_EQ(ReadFile(c.Leaf), "old");
  }
  ASSERT_EQ(::symlink("none/made", Path("astray").c_str()), 0);
  EXPECT_EQ(TWholeFileWriter::Save(Path("astray"), "new", 3), ENOENT);
  const std::string missingFolder = ToUTF8(SaveMessage(Path("none/made")));
  EXPECT_EQ(SaveMessage(Path("astray")),
            U("Cannot create file \"" + Path("astray") + missingFolder.substr(missingFolder.find("\". "))));
  EXPECT_EQ(Leaves(Dir), (std::vector<std::string>{"astray", "r000", "r400", "r444"}));
}

// As another user: another user's file is refused even in the user's own folder; a file the user may
// write is written in place where the new file could not be what it was (a folder the user may not
// write, the file of a sticky folder's owner, a group the user is not in); a new file in a folder the
// user may not write is refused naming the folder, and a third user's file in the sticky folder naming
// the file. Run in a forked child that becomes the other user, in a directory of the
// system's temporary directory that it can reach.
TEST_F(StreamsFileTest, AnotherUsersSavesGoInPlaceOrAreRefusedWithTheirReason) {
  if (::geteuid() != 0) GTEST_SKIP() << "acting as another user needs root";
  constexpr uid_t cUser = 65534;
  std::string tmpl = (fs::temp_directory_path() / "saves-XXXXXX").string();
  ASSERT_NE(::mkdtemp(tmpl.data()), nullptr);
  const fs::path base = tmpl;
  struct TRemove {
    fs::path Base;
    ~TRemove() {
      std::error_code ec;
      fs::remove_all(Base, ec);
    }
  } remove{base};
  const auto at = [&](const char* leaf) { return (base / leaf).string(); };
  const auto make = [&](const char* leaf, uid_t owner, gid_t group, mode_t mode, bool folder) {
    if (folder) fs::create_directory(at(leaf));
    else std::ofstream(at(leaf)) << "old";
    ASSERT_EQ(::chown(at(leaf).c_str(), owner, group), 0);
    ASSERT_EQ(::chmod(at(leaf).c_str(), mode), 0);
  };
  ::chmod(base.c_str(), 0755);
  make("home", cUser, cUser, 0755, true);
  make("home/theirs", 0, 0, 0644, false);
  make("home/group", cUser, 0, 0664, false);
  make("locked", 0, 0, 0755, true);
  make("locked/mine", cUser, cUser, 0644, false);
  make("sticky", 0, 0, 01777, true);
  make("sticky/shared", 0, 0, 0666, false);
  make("sticky/planted", 1000, 1000, 0666, false);
  struct TCase {
    const char* Leaf;
    int Error;
    const char* Reason;  // of a refusal
    uid_t Owner;
    gid_t Group;
  };
  const std::string lockedReason =
      "Access is denied. The folder \"" + at("locked") + "\" may not be written.";
  const std::string plantedReason = "Access is denied. The file \"" + at("sticky/planted") +
                                    "\" is not written: it is in a sticky folder that everyone may write, "
                                    "and neither this user nor the folder's owner owns it.";
  const TCase cases[] = {
      {"home/theirs", EACCES, "Access is denied.", 0, 0},
      {"home/group", 0, nullptr, cUser, 0},
      {"locked/mine", 0, nullptr, cUser, cUser},
      {"locked/new", TWholeFileWriter::cFolderDenied, lockedReason.c_str(), 0, 0},
      {"sticky/shared", 0, nullptr, 0, 0},
      {"sticky/planted", TWholeFileWriter::cFileInSharedFolder, plantedReason.c_str(), 1000, 1000},
  };
  int results[std::size(cases)] = {};
  int channel[2];
  ASSERT_EQ(::pipe(channel), 0);
  const pid_t child = ::fork();
  if (child == 0) {
    if (::setgroups(0, nullptr) != 0 || ::setgid(cUser) != 0 || ::setuid(cUser) != 0) ::_exit(77);
    for (std::size_t i = 0; i < std::size(cases); ++i)
      results[i] = TWholeFileWriter::Save(at(cases[i].Leaf), "new", 3);
    ::_exit(::write(channel[1], results, sizeof results) == sizeof results ? 0 : 1);
  }
  ::close(channel[1]);
  const ssize_t got = ::read(channel[0], results, sizeof results);
  ::close(channel[0]);
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  if (WIFEXITED(status) && WEXITSTATUS(status) == 77) GTEST_SKIP() << "cannot become another user";
  ASSERT_EQ(got, static_cast<ssize_t>(sizeof results));
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    const TCase& c = cases[i];
    SCOPED_TRACE(c.Leaf);
    EXPECT_EQ(results[i], c.Error);
    if (c.Reason) {
      EXPECT_EQ(WholeFileErrorText(results[i], at(c.Leaf)), U(c.Reason));
      EXPECT_EQ(fs::exists(at(c.Leaf)) ? ReadFileAt(at(c.Leaf)) : std::string(),
                c.Error == TWholeFileWriter::cFolderDenied ? "" : "old");
      continue;
    }
    EXPECT_EQ(ReadFileAt(at(c.Leaf)), "new");
    struct stat st {};
    ASSERT_EQ(::stat(at(c.Leaf).c_str(), &st), 0);
    EXPECT_EQ(st.st_uid, c.Owner);
    EXPECT_EQ(st.st_gid, c.Group);
  }
  // No file of a save is left beside the targets.
  EXPECT_EQ(Leaves(at("home")), (std::vector<std::string>{"group", "theirs"}));
  EXPECT_EQ(Leaves(at("locked")), std::vector<std::string>{"mine"});
  EXPECT_EQ(Leaves(at("sticky")), (std::vector<std::string>{"planted", "shared"}));
}

// ---- handle streams ----------------------------------------------------------------------------------

TEST(StreamsTest, HandleStreamOverAPipe) {
  int fds[2];
  ASSERT_EQ(::pipe(fds), 0);
  {
    THandleStream out(static_cast<THandle>(fds[1]));
    THandleStream in(static_cast<THandle>(fds[0]));
    EXPECT_EQ(in.Handle(), static_cast<THandle>(fds[0]));
    Put(out, "through the pipe");
    EXPECT_THROW(in.Seek(0, soCurrent), EStreamError);  // a pipe has no position
    EXPECT_THROW(in.SetSize(0), EStreamError);
    ::close(fds[1]);
    TMemoryStream m;
    // The pipe cannot tell its size, so the short read shows only while copying.
    EXPECT_THROW(m.CopyFrom(&in, 100), EReadError);
    EXPECT_EQ(Content(m), "");
  }
  // The stream does not close the handle it was given.
  EXPECT_NE(::fcntl(fds[0], F_GETFD), -1);
  ::close(fds[0]);

  THandleStream bad(INVALID_HANDLE_VALUE);
  char c;
  EXPECT_EQ(bad.Read(&c, 1), 0);
  EXPECT_EQ(bad.Write(&c, 1), 0);
  EXPECT_THROW(bad.ReadBuffer(&c, 1), EReadError);
  EXPECT_THROW(bad.Seek(0, soBeginning), EStreamError);
}

// ---- IStream adapter ---------------------------------------------------------------------------------

TEST(StreamsTest, AdapterReadWriteSeekStat) {
  TInPlace<TMemoryStream> m;
  TComPtr<IStream> s = StreamAdapterToIStream(New<TStreamAdapter>(&m).Get());
  ASSERT_TRUE(s);

  uint32_t n = 99;
  EXPECT_EQ(s->Write("abcdef", 6, &n), S_OK);
  EXPECT_EQ(n, 6u);
  uint64_t pos = 0;
  EXPECT_EQ(s->Seek(-4, STREAM_SEEK_END, &pos), S_OK);
  EXPECT_EQ(pos, 2u);
  char buf[10] = {};
  EXPECT_EQ(s->Read(buf, 10, &n), S_OK);
  EXPECT_EQ(n, 4u);
  EXPECT_EQ(std::string(buf, 4), "cdef");
  EXPECT_EQ(s->Read(buf, 10, nullptr), S_OK);

  EXPECT_EQ(s->Seek(0, 3, &pos), STG_E_INVALIDFUNCTION);
  EXPECT_EQ(s->Seek(-1, STREAM_SEEK_SET, &pos), STG_E_INVALIDFUNCTION);
  EXPECT_EQ(m.Position(), 6);
  EXPECT_EQ(s->Read(nullptr, 1, &n), STG_E_INVALIDPOINTER);
  EXPECT_EQ(s->Write(nullptr, 1, &n), STG_E_INVALIDPOINTER);

  TStatStg st;
  st.Name = u"stale";
  EXPECT_EQ(s->Stat(&st, STATFLAG_DEFAULT), S_OK);
  EXPECT_EQ(st.Type, STGTY_STREAM);
  EXPECT_EQ(st.Size, 6u);
  EXPECT_TRUE(st.Name.IsEmpty());
  EXPECT_EQ(s->Stat(nullptr, STATFLAG_DEFAULT), STG_E_INVALIDPOINTER);

  EXPECT_EQ(s->SetSize(2), S_OK);
  EXPECT_EQ(m.Size(), 2);
  EXPECT_EQ(s->SetSize(uint64_t(INT64_MAX) + 1), STG_E_MEDIUMFULL);
  EXPECT_EQ(s->SetSize(uint64_t(TMemoryStream::MaxSize) + 1), E_UNEXPECTED);
  EXPECT_EQ(m.Size(), 2);

  EXPECT_EQ(s->Commit(0), S_OK);
  EXPECT_EQ(s->Revert(), STG_E_REVERTED);
  EXPECT_EQ(s->LockRegion(0, 1, LOCK_WRITE), STG_E_INVALIDFUNCTION);
  EXPECT_EQ(s->UnlockRegion(0, 1, LOCK_WRITE), STG_E_INVALIDFUNCTION);
  IStream* clone = reinterpret_cast<IStream*>(&m);
  EXPECT_EQ(s->Clone(&clone), E_NOTIMPL);
  EXPECT_EQ(clone, nullptr);

  EXPECT_TRUE(Supports<ISequentialStream>(s));
  EXPECT_TRUE(Supports<IInterface>(s));
  s.Reset();
  EXPECT_TRUE(TObject::IsLiveObject(&m));  // soReference leaves the stream alone
  EXPECT_THROW(TStreamAdapter(nullptr), EStreamError);
  EXPECT_FALSE(StreamAdapterToIStream(nullptr));
}

TEST(StreamsTest, AdapterFailuresAreErrorCodes) {
  TInPlace<TShortStream> broken(true);
  TComPtr<IStream> s = StreamAdapterToIStream(New<TStreamAdapter>(&broken).Get());
  char buf[4];
  uint32_t n = 99;
  EXPECT_EQ(s->Read(buf, 4, &n), E_FAIL);
  EXPECT_EQ(n, 0u);
  n = 99;
  EXPECT_EQ(s->Write(buf, 4, &n), STG_E_CANTSAVE);
  EXPECT_EQ(n, 0u);
  EXPECT_EQ(s->SetSize(1), E_UNEXPECTED);

  char block[4] = {};
  TInPlace<TFixedStream> fixed(block, 4);
  TComPtr<IStream> f = StreamAdapterToIStream(New<TStreamAdapter>(&fixed).Get());
  EXPECT_EQ(f->Write("123456", 6, &n), S_OK);  // a short write reports its count
  EXPECT_EQ(n, 4u);
}

TEST(StreamsTest, AdapterCopyTo) {
  TInPlace<TMemoryStream> src, dst;
  Put(src, std::string(200000, 'q') + "end");
  src.SetPosition(3);
  TComPtr<IStream> a = StreamAdapterToIStream(New<TStreamAdapter>(&src).Get());
  TComPtr<IStream> b = StreamAdapterToIStream(New<TStreamAdapter>(&dst).Get());
  uint64_t read = 0, written = 0;
  EXPECT_EQ(a->CopyTo(b.Get(), 150000, &read, &written), S_OK);
  EXPECT_EQ(read, 150000u);
  EXPECT_EQ(written, 150000u);
  EXPECT_EQ(a->CopyTo(b.Get(), ~uint64_t(0), &read, &written), S_OK);  // the rest
  EXPECT_EQ(read, 50000u);
  EXPECT_EQ(written, 50000u);
  EXPECT_EQ(Content(dst), std::string(199997, 'q') + "end");
  EXPECT_EQ(a->CopyTo(nullptr, 1, &read, &written), STG_E_INVALIDPOINTER);

  // A destination that takes less stops the copy with its count.
  src.SetPosition(0);
  char block[10] = {};
  TInPlace<TFixedStream> fixed(block, 10);
  TComPtr<IStream> c = StreamAdapterToIStream(New<TStreamAdapter>(&fixed).Get());
  EXPECT_EQ(a->CopyTo(c.Get(), 100, &read, &written), STG_E_MEDIUMFULL);
  EXPECT_EQ(read, 100u);
  EXPECT_EQ(written, 10u);
}

TEST(StreamsTest, AdapterOutlivingItsStream) {
  // The script frees the stream while an IStream reference to the adapter is still held.
  auto* stream = New<TMemoryStream>().release();
  Put(*stream, "abc");
  TComPtr<IStream> s = StreamAdapterToIStream(New<TStreamAdapter>(stream, soOwned).Get());
  delete stream;
  TInPlace<TMemoryStream> other;
  TComPtr<IStream> target = StreamAdapterToIStream(New<TStreamAdapter>(&other).Get());
  char buf[4];
  uint32_t n = 99;
  uint64_t pos = 99, read = 99, written = 99;
  TStatStg st;
  EXPECT_EQ(s->Read(buf, 4, &n), E_FAIL);
  EXPECT_EQ(n, 0u);
  n = 99;
  EXPECT_EQ(s->Write("ab", 2, &n), STG_E_CANTSAVE);
  EXPECT_EQ(n, 0u);
  EXPECT_EQ(s->Seek(0, STREAM_SEEK_SET, &pos), E_FAIL);
  EXPECT_EQ(s->SetSize(1), E_UNEXPECTED);
  EXPECT_EQ(s->Stat(&st, STATFLAG_DEFAULT), E_UNEXPECTED);
  EXPECT_EQ(s->CopyTo(target.Get(), 2, &read, &written), E_UNEXPECTED);
  EXPECT_EQ(read, 0u);
  EXPECT_EQ(written, 0u);
  EXPECT_EQ(other.Size(), 0);
  s.Reset();  // the owning adapter goes without freeing the stream a second time
}

TEST(StreamsTest, AdapterOwnership) {
  auto* owned = New<TMemoryStream>().release();
  TComPtr<TStreamAdapter> made = New<TStreamAdapter>(owned, soOwned);
  const void* adapter = made.Get();
  EXPECT_EQ(made->Stream(), owned);
  EXPECT_EQ(made->StreamOwnership(), soOwned);
  TComPtr<IStream> s = StreamAdapterToIStream(made.Get());
  made.Reset();
  TComPtr<IStream> second = s;
  s.Reset();
  EXPECT_TRUE(TObject::IsLiveObject(owned));
  second.Reset();  // the last reference frees the adapter and its stream
  EXPECT_FALSE(TObject::IsLiveObject(adapter));
  EXPECT_FALSE(TObject::IsLiveObject(owned));

  // Only the value soOwned hands the stream over.
  TInPlace<TMemoryStream> kept;
  TComPtr<TStreamAdapter> other = New<TStreamAdapter>(&kept, soOwned);
  other->SetStreamOwnership(static_cast<TStreamOwnership>(2));
  EXPECT_EQ(other->StreamOwnership(), 2);
  other.Reset();
  EXPECT_TRUE(TObject::IsLiveObject(&kept));

  // An adapter that never handed out a reference goes with its creation reference.
  auto* plain = New<TMemoryStream>().release();
  TComPtr<TStreamAdapter> unused = New<TStreamAdapter>(plain, soReference);
  unused->SetStreamOwnership(soOwned);
  unused.Reset();
  EXPECT_FALSE(TObject::IsLiveObject(plain));
}
