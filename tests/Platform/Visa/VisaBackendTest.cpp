// The own backend's entry points: serial terminals on a pseudo-terminal pair, reads that never pass
// their count, the lock table across threads (a std::thread per waiter), and the formats of formatted
// I/O.
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <string>
#include <thread>

#include "Platform/Variants/SafeArrays.h"
#include "Platform/Visa/Visa.h"
#include "Platform/Visa/VisaFormattedIO.h"

#include <fcntl.h>
#include <pty.h>
#include <unistd.h>

namespace Vesk::Visa {
namespace {

// Each test calls through the entry-point table that OwnVisaBackend returns, so it is the
// backend's own implementation that runs, reached the same way as any other table.
const TVisaEntryPoints& Own() { return OwnVisaBackend(); }

// A pseudo-terminal pair: the backend opens the follower by its path, the test plays the instrument on
// the leader.
class VisaSerial : public ::testing::Test {
 protected:
  // openpty hands back both descriptors and writes the follower's path into Name. That path
  // becomes the resource name the tests open, and the default manager is opened last so TearDown
  // has one to close.
  void SetUp() override {
    char Name[256] = {};
    ASSERT_EQ(::openpty(&Leader, &Follower, Name, nullptr, nullptr), 0);
    Path = Name;
    ASSERT_EQ(Own().viOpenDefaultRM(&Manager), VI_SUCCESS);
  }
  // The manager is closed before the pair. A test that closes the manager itself opens a fresh
  // one, so this close always has a live handle.
  void TearDown() override {
    Own().viClose(Manager);
    ::close(Leader);
    ::close(Follower);
  }
  // The test keeps both descriptors open throughout; the backend reaches the follower only through
  // Path.
  int Leader = -1, Follower = -1;
  std::string Path;
  ViSession Manager = 0;
};

TEST_F(VisaSerial, APseudoTerminalIsAnInstrument) {
  ViSession Vi = 0;
  // "ASRL" + path + "::INSTR" names the pseudo-terminal as a serial instrument. VI_NO_LOCK with
  // timeout 0 opens it without taking any lock.
  ASSERT_EQ(Own().viOpen(Manager, ("ASRL" + Path + "::INSTR").c_str(), VI_NO_LOCK, 0, &Vi), VI_SUCCESS);
  uint32_t N = 0;
  ASSERT_EQ(Own().viWrite(Vi, reinterpret_cast<const unsigned char*>("*IDN?\n"), 6, &N), VI_SUCCESS);
  char Got[16] = {};
  ASSERT_EQ(::read(Leader, Got, sizeof Got), 6);
  EXPECT_EQ(std::string(Got, 6), "*IDN?\n");  // raw: no line discipline in between
  // Fifteen bytes: "serial " (7), 0x80, 0xFF and "\n" make 10, then "next\n" makes 5. The first
  // read stops at the line feed with N = 10, the high bytes pass through unchanged, and the
  // remaining five wait for the second read.
  ASSERT_EQ(::write(Leader, "serial \x80\xff\nnext\n", 15), 15);
  unsigned char Buf[64];
  EXPECT_EQ(Own().viRead(Vi, Buf, sizeof Buf, &N), VI_SUCCESS_TERM_CHAR);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(Buf), N), "serial \x80\xff\n");
  EXPECT_EQ(Own().viRead(Vi, Buf, sizeof Buf, &N), VI_SUCCESS_TERM_CHAR);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(Buf), N), "next\n");
  uint16_t Type = 0;
  EXPECT_EQ(Own().viGetAttribute(Vi, VI_ATTR_INTF_TYPE, &Type), VI_SUCCESS);
  EXPECT_EQ(Type, VI_INTF_ASRL);
  // With a 30 ms timeout and nothing more sent by the leader, the third read has to end with
  // VI_ERROR_TMO instead of blocking.
  ASSERT_EQ(Own().viSetAttribute(Vi, VI_ATTR_TMO_VALUE, 30), VI_SUCCESS);
  EXPECT_EQ(Own().viRead(Vi, Buf, sizeof Buf, &N), VI_ERROR_TMO);
  // After the first close the handle is no longer valid, so the second close of the same session
  // reports VI_ERROR_INV_OBJECT.
  EXPECT_EQ(Own().viClose(Vi), VI_SUCCESS);
  EXPECT_EQ(Own().viClose(Vi), VI_ERROR_INV_OBJECT);
}

TEST_F(VisaSerial, OnlyTerminalsOpen) {
  char File[] = "/tmp/visa-not-a-tty-XXXXXX";
  const int Fd = ::mkstemp(File);
  ASSERT_GE(Fd, 0);
  // Vi starts at 123 so that finding it 0 afterwards shows a failed open clears the output handle.
  ViSession Vi = 123;
  // The devices are a non-terminal character device, a regular file, a missing path and a
  // directory. Each must be refused as not found.
  for (const std::string Device : {std::string("/dev/null"), std::string(File), std::string("/nonexistent/tty"),
                                   std::string("/tmp")}) {
    EXPECT_EQ(Own().viOpen(Manager, ("ASRL" + Device + "::INSTR").c_str(), VI_NO_LOCK, 0, &Vi), VI_ERROR_RSRC_NFOUND)
        << Device;
    EXPECT_EQ(Vi, 0u);
  }
  ::close(Fd);
  ::unlink(File);
}

TEST_F(VisaSerial, ClosingTheManagerClosesItsSessions) {
  ViSession Vi = 0;
  // The name has no "::INSTR" suffix and still opens; the parser test below shows it canonicalised
  // with that class.
  ASSERT_EQ(Own().viOpen(Manager, ("ASRL" + Path).c_str(), VI_NO_LOCK, 0, &Vi), VI_SUCCESS);
  ASSERT_EQ(Own().viClose(Manager), VI_SUCCESS);
  uint32_t N = 0;
  // Closing the manager invalidated the session opened through it, so the write is refused as an
  // invalid object.
  EXPECT_EQ(Own().viWrite(Vi, reinterpret_cast<const unsigned char*>("x"), 1, &N), VI_ERROR_INV_OBJECT);
  ASSERT_EQ(Own().viOpenDefaultRM(&Manager), VI_SUCCESS);  // for TearDown
}

TEST_F(VisaSerial, ReadsStopAtTheirCountAndKeepTheRest) {
  ViSession Vi = 0;
  ASSERT_EQ(Own().viOpen(Manager, ("ASRL" + Path).c_str(), VI_NO_LOCK, 0, &Vi), VI_SUCCESS);
  // Twelve bytes arrive. Buf is filled with 0xEE so any byte written past the count would show at
  // Buf[5].
  ASSERT_EQ(::write(Leader, "hello world\n", 12), 12);
  unsigned char Buf[8];
  std::memset(Buf, 0xEE, sizeof Buf);
  uint32_t N = 0;
  EXPECT_EQ(Own().viRead(Vi, Buf, 5, &N), VI_SUCCESS_MAX_CNT);
  EXPECT_EQ(N, 5u);
  EXPECT_EQ(Buf[5], 0xEE);  // nothing past the count
  // The second read gets the remaining seven bytes, " world\n", and stops at the termination
  // character.
  EXPECT_EQ(Own().viRead(Vi, Buf, sizeof Buf, &N), VI_SUCCESS_TERM_CHAR);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(Buf), N), " world\n");
  // Without the termination character a read runs to its count ...
  ASSERT_EQ(Own().viSetAttribute(Vi, VI_ATTR_TERMCHAR_EN, 0), VI_SUCCESS);
  ASSERT_EQ(::write(Leader, "a\nb\nc", 5), 5);
  // With the termination character off, the line feeds inside "a\nb\nc" do not end the read; it
  // fills its count of 5 and reports VI_SUCCESS_MAX_CNT.
  EXPECT_EQ(Own().viRead(Vi, Buf, 5, &N), VI_SUCCESS_MAX_CNT);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(Buf), N), "a\nb\nc");
  // ... or, below its count, to the end of what came: a line feed inside binary data is no end.
  ASSERT_EQ(::write(Leader, "x\ny", 3), 3);
  EXPECT_EQ(Own().viRead(Vi, Buf, sizeof Buf, &N), VI_SUCCESS);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(Buf), N), "x\ny");
  Own().viClose(Vi);
}

TEST(VisaBackendLocks, AWaitingLockIsGrantedWhenTheHolderLetsGo) {
  int Leader = -1, Follower = -1;
  char Name[256] = {};
  ASSERT_EQ(::openpty(&Leader, &Follower, Name, nullptr, nullptr), 0);
  ViSession Manager = 0, A = 0, B = 0;
  ASSERT_EQ(Own().viOpenDefaultRM(&Manager), VI_SUCCESS);
  const std::string Resource = std::string("ASRL") + Name + "::INSTR";
  // A takes the resource exclusively at open. A second exclusive open is refused, but an open with
  // no lock still succeeds.
  ASSERT_EQ(Own().viOpen(Manager, Resource.c_str(), VI_EXCLUSIVE_LOCK, 0, &A), VI_SUCCESS);
  EXPECT_EQ(Own().viOpen(Manager, Resource.c_str(), VI_EXCLUSIVE_LOCK, 0, &B), VI_ERROR_RSRC_LOCKED);
  ASSERT_EQ(Own().viOpen(Manager, Resource.c_str(), VI_NO_LOCK, 0, &B), VI_SUCCESS);
  ViStatus Waited = 0;
  // The waiter asks for an exclusive lock with a 10000 ms timeout and blocks while A holds the
  // lock. The 50 ms sleep lets it start waiting before A unlocks; without the sleep the test would
  // still pass but would not exercise the wait. Waited is read only after join.
  std::thread Waiter([&] { Waited = Own().viLock(B, VI_EXCLUSIVE_LOCK, 10000, nullptr, nullptr); });
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_EQ(Own().viUnlock(A), VI_SUCCESS);
  Waiter.join();
  EXPECT_EQ(Waited, VI_SUCCESS);
  uint32_t State = 0;
  // Read through A, which no longer holds the lock, the state is still exclusive, so the attribute
  // reports the lock B now holds.
  EXPECT_EQ(Own().viGetAttribute(A, VI_ATTR_RSRC_LOCK_STATE, &State), VI_SUCCESS);
  EXPECT_EQ(State, VI_EXCLUSIVE_LOCK);
  // Shared locks: a second holder with the key, none without while it is taken exclusively.
  EXPECT_EQ(Own().viUnlock(B), VI_SUCCESS);
  // VI_FIND_BUFLEN sizes the buffer that receives the access key; the requested key "k1" comes
  // back unchanged.
  char Key[VI_FIND_BUFLEN] = {};
  EXPECT_EQ(Own().viLock(A, VI_SHARED_LOCK, 0, "k1", Key), VI_SUCCESS);
  EXPECT_STREQ(Key, "k1");
  // While A shares the lock under "k1", another key is refused and the same key joins. An
  // exclusive request is refused, and 3 is rejected as a lock type.
  EXPECT_EQ(Own().viLock(B, VI_SHARED_LOCK, 0, "k2", Key), VI_ERROR_RSRC_LOCKED);
  EXPECT_EQ(Own().viLock(B, VI_SHARED_LOCK, 0, "k1", Key), VI_SUCCESS);
  EXPECT_EQ(Own().viLock(B, VI_EXCLUSIVE_LOCK, 0, nullptr, nullptr), VI_ERROR_RSRC_LOCKED);
  EXPECT_EQ(Own().viLock(B, 3, 0, nullptr, nullptr), VI_ERROR_INV_LOCK_TYPE);
  Own().viClose(Manager);
  ::close(Leader);
  ::close(Follower);
}

TEST(VisaResourceNameParts, TheNamesTheBackendOpens) {
  struct TCase {
    const char* Name;
    bool Parses;
    uint16_t Type, Number;
    const char* Class;
    const char* Canonical;
  };
  // "tcpip" in lower case parses, takes board number 0 and is canonicalised in upper case as
  // TCPIP0. The rejected names cover an INSTR class on TCPIP, a board that is not a number, an
  // empty host, ASRL with no number or path, a USB name, a trailing part, and a port too large.
  for (const TCase& C : {TCase{"tcpip::host::5025::socket", true, 6, 0, "SOCKET", "TCPIP0::host::5025::SOCKET"},
                         TCase{"TCPIP2::10.0.0.1::80::SOCKET", true, 6, 2, "SOCKET", "TCPIP2::10.0.0.1::80::SOCKET"},
                         TCase{"ASRL3::INSTR", true, 4, 3, "INSTR", "ASRL3::INSTR"},
                         TCase{"ASRL/dev/ttyUSB0", true, 4, 0, "INSTR", "ASRL/dev/ttyUSB0::INSTR"},
                         TCase{"TCPIP::host::5025::INSTR", false}, TCase{"TCPIPx::h::1::SOCKET", false},
                         TCase{"TCPIP::::1::SOCKET", false}, TCase{"ASRL::INSTR", false}, TCase{"USB0::1::INSTR", false},
                         TCase{"ASRL1::INSTR::X", false}, TCase{"TCPIP::h::123456::SOCKET", false}}) {
    TResourceNameParts P;
    ASSERT_EQ(ParseResourceName(C.Name, P), C.Parses) << C.Name;
    if (!C.Parses) continue;
    EXPECT_EQ(P.InterfaceType, C.Type) << C.Name;
    EXPECT_EQ(P.InterfaceNumber, C.Number) << C.Name;
    EXPECT_EQ(P.ResourceClass, C.Class) << C.Name;
    EXPECT_EQ(P.Canonical, C.Canonical) << C.Name;
  }
}

// ---- formatted I/O --------------------------------------------------------------------------------------

TEST(VisaIEEEBlocks, HeadersAreCheckedBeforeAnyDataIsRead) {
  struct TCase {
    std::string Bytes;
    TBlockScan Scan;
    std::size_t Start, Length;
  };
  // The digit after '#' gives how many length digits follow. "#3100" therefore has 100 data bytes
  // starting at 5, and 99 bytes still need more. "  #15hello" skips the two spaces, so data starts
  // at 2 + 3 = 5. In "#0abc\n" the data runs to the line feed: start 2, length 3.
  for (const TCase& C : {TCase{"#3100" + std::string(100, 'x'), bsComplete, 5, 100},
                         TCase{"#3100" + std::string(99, 'x'), bsNeedMore}, TCase{"#3", bsNeedMore},
                         TCase{"#31", bsNeedMore}, TCase{"#3a0", bsMalformed}, TCase{"#", bsNeedMore},
                         TCase{"#x", bsMalformed}, TCase{"x#15hello", bsMalformed}, TCase{"  #15hello", bsComplete, 5, 5},
                         TCase{"#0abc\n", bsComplete, 2, 3}, TCase{"#0abc", bsNeedMore},
                         TCase{"#9999999999", bsNeedMore}, TCase{"#10", bsComplete, 3, 0}}) {
    TIEEEBlock Block;
    ASSERT_EQ(ScanIEEEBlock(C.Bytes, false, Block), C.Scan) << C.Bytes;
    if (C.Scan != bsComplete) continue;
    EXPECT_EQ(Block.DataStart, C.Start) << C.Bytes;
    EXPECT_EQ(Block.DataLength, C.Length) << C.Bytes;
  }
  TIEEEBlock Block;
  // With skipping allowed, the junk before '#' is passed over, so the data starts at 4 + 3 = 7.
  EXPECT_EQ(ScanIEEEBlock("junk#15hello", true, Block), bsComplete);
  EXPECT_EQ(Block.DataStart, 7u);
}

TEST(VisaIEEEBlocks, ElementsComeInTheInstrumentsByteOrder) {
  const std::string Data("\x01\x02\x03\x04", 4);
  Variant Out;
  // Index 1 selects the second 2-byte element, bytes 0x03 and 0x04. With the flag true it reads as
  // 0x0304, the high byte first; false gives 0x0403.
  ASSERT_EQ(DecodeIEEEBlock(Data, cTypeI2, true, Out), VI_SUCCESS);
  tagSAFEARRAY* A = Out.ArrayRef();
  int16_t E = 0;
  int32_t Index = 1;
  ASSERT_EQ(SafeArrayGetElement(A, &Index, &E), S_OK);
  EXPECT_EQ(E, 0x0304);
  ASSERT_EQ(DecodeIEEEBlock(Data, cTypeI2, false, Out), VI_SUCCESS);
  ASSERT_EQ(SafeArrayGetElement(Out.ArrayRef(), &Index, &E), S_OK);
  EXPECT_EQ(E, 0x0403);
  // Three bytes are not a whole number of 2-byte elements, and BSTR is refused as an element type.
  EXPECT_EQ(DecodeIEEEBlock(Data.substr(0, 3), cTypeI2, true, Out), VI_ERROR_INV_FMT);
  EXPECT_EQ(DecodeIEEEBlock(Data, cTypeBSTR, true, Out), VI_ERROR_INV_PARAMETER);
  std::string Encoded;
  // Decoding as I4 and encoding back with the same byte order gives the original four bytes.
  ASSERT_EQ(DecodeIEEEBlock(Data, cTypeI4, true, Out), VI_SUCCESS);
  ASSERT_EQ(EncodeIEEEBlock(Out, true, Encoded), VI_SUCCESS);
  EXPECT_EQ(Encoded, Data);
  EXPECT_EQ(IEEEBlockHeader(100), "#3100");
}

TEST(VisaFormattedText, NumbersAndListsOfEachType) {
  struct TCase {
    const char* Token;
    uint32_t Type;
    int32_t Status;
    const char* Text;
  };
  // Surrounding white space is skipped. "1e3" is accepted as an I2 because its value is whole.
  // 40000 and 256 fall outside the range of their types, 1.5 is not whole, cTypeAny keeps the text
  // as it is, and 99 is an unknown type.
  for (const TCase& C : {TCase{" +1.50000E+00\n", cTypeR8, VI_SUCCESS, "1.5"}, TCase{"42", cTypeI4, VI_SUCCESS, "42"},
                         TCase{"1e3", cTypeI2, VI_SUCCESS, "1000"}, TCase{"40000", cTypeI2, VI_ERROR_INV_FMT, ""},
                         TCase{"1.5", cTypeI4, VI_ERROR_INV_FMT, ""}, TCase{"256", cTypeUI1, VI_ERROR_INV_FMT, ""},
                         TCase{"abc", cTypeR8, VI_ERROR_INV_FMT, ""}, TCase{"abc", cTypeAny, VI_SUCCESS, "abc"},
                         TCase{"", cTypeR8, VI_ERROR_INV_FMT, ""}, TCase{"1", 99, VI_ERROR_INV_PARAMETER, ""}}) {
    Variant V;
    ASSERT_EQ(ParseNumberToken(C.Token, C.Type, V), C.Status) << C.Token;
    if (C.Status == VI_SUCCESS) EXPECT_EQ(ToUTF8(V.AsUnicodeString()), C.Text) << C.Token;
  }
  Variant List;
  // Both ',' and ';' separate elements and the trailing line feed is dropped. Formatting joins
  // with ',' and writes 2.0 as "2".
  ASSERT_EQ(ParseList("1.5,2;3\n", cTypeR8, u",;", List), VI_SUCCESS);
  std::string Text;
  ASSERT_EQ(FormatList(List, cTypeR8, ",", Text), VI_SUCCESS);
  EXPECT_EQ(Text, "1.5,2,3");
  EXPECT_EQ(ParseList("1,x", cTypeR8, u"", List), VI_ERROR_INV_FMT);
  // When formatting, a value out of range for UI1 or a text value gives VI_ERROR_INV_PARAMETER,
  // not the VI_ERROR_INV_FMT that parsing returns.
  EXPECT_EQ(FormatNumber(Variant(int32_t{300}), cTypeUI1, Text), VI_ERROR_INV_PARAMETER);
  EXPECT_EQ(FormatNumber(Variant(u"x"_us), cTypeR8, Text), VI_ERROR_INV_PARAMETER);
}

}  // namespace
}  // namespace Vesk::Visa
