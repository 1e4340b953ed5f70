// The instrument classes over the system's own backend, talking to the loopback simulator (a
// std::thread of the test).
#include "Visa/uclsVisa.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <memory>
#include <span>

#include "Platform/Classes/Streams.h"
#include "Platform/Core/ComObj.h"
#include "Platform/Variants/SafeArrays.h"
#include "Platform/Visa/Visa.h"
#include "Platform/Visa/VisaCom.h"
#include "Platform/Visa/VisaFormattedIO.h"
#include "Utils/uclsHandleTable.h"
#include "Visa/VisaTestSupport.h"

namespace Vesk {
namespace {

using Testing::TInstrumentSimulator;

// A stream that is no memory stream: its content is copied before it is sent.
class TTextOnlyStream : public TStream {
  // Read clamps to the bytes left, so a position at or past the end reads 0. Example: 15 bytes,
  // position 7, Count 100 gives N = 8. Write accepts nothing, and Seek measures soEnd offsets from
  // the text's size.
  VESK_CLASS(TTextOnlyStream, TStream)
  explicit TTextOnlyStream(std::string Text) : FText(std::move(Text)) {}
  int64_t Read(void* Buffer, int64_t Count) override {
    const int64_t N = std::max<int64_t>(0, std::min<int64_t>(Count, static_cast<int64_t>(FText.size()) - FPos));
    std::memcpy(Buffer, FText.data() + FPos, static_cast<std::size_t>(N));
    FPos += N;
    return N;
  }
  int64_t Write(const void*, int64_t) override { return 0; }
  int64_t Seek(int64_t Offset, TSeekOrigin Origin) override {
    FPos = Origin == soBeginning ? Offset : Origin == soCurrent ? FPos + Offset : static_cast<int64_t>(FText.size()) + Offset;
    return FPos;
  }

 private:
  std::string FText;
  int64_t FPos = 0;
};

// The size is passed along with the pointer, so embedded zero bytes survive in both directions.
AnsiString A(const std::string& S) { return AnsiString(S.c_str(), S.size()); }
std::string S(const AnsiString& V) { return std::string(V.view()); }

// Members are destroyed in reverse order: Resource first, then Manager, then Simulator. The
// sessions therefore close while the simulator still listens.
class VisaOverSimulator : public ::testing::Test {
 protected:
  void SetUp() override {
    Manager = New<TVisaResourceManager>();
    // Access mode 0 with a 2000 ms time-out.
    Resource.reset(Manager->OpenResource(A(Simulator.Resource()), 0, 2000));
  }
  TInstrumentSimulator Simulator;
  std::unique_ptr<TVisaResourceManager> Manager;
  std::unique_ptr<TVisaResource> Resource;
};

// The message and status a failing call raises.
template <class F>
std::pair<std::string, uint32_t> Failure(F&& Call) {
  try {
    Call();
  } catch (const EVisaException& E) {
    return {E.what(), E.ErrorStatus};
  }
  return {"no exception", 0};
}

TEST_F(VisaOverSimulator, QueriesKeepOrDropTheLineFeedAsTheirNameSays) {
  struct TCase {
    const char* Query;
    const char* Plain;
    const char* NoLF;
  };
  // NoLF drops only one final line feed, so the carriage return of "hello\r\n" stays.
  for (const TCase& C : {TCase{"*IDN?\n", "Morvane,Simulator,0,1.0\n", "Morvane,Simulator,0,1.0"},
                         TCase{"CRLF?\n", "hello\r\n", "hello\r"}, TCase{"ECHO a b\n", "a b\n", "a b"}}) {
    EXPECT_EQ(S(Resource->AnsiQuery(C.Query)), C.Plain) << C.Query;
    EXPECT_EQ(S(Resource->AnsiQueryNoLF(C.Query)), C.NoLF) << C.Query;
  }
  // A reply of line feeds only: read to the first one, which NoLF then drops; the others follow.
  EXPECT_EQ(S(Resource->AnsiQueryNoLF("LFS?\n")), "");
  EXPECT_EQ(S(Resource->AnsiReadNoLF()), "");
}

TEST_F(VisaOverSimulator, AnsiQueryCommandParamNoLFSplitsAtTheFirstSpace) {
  struct TCase {
    const char* Query;
    const char* Command;
    const char* Param;
  };
  // "stale" checks that Command is overwritten in every case. A reply with no space gives all of
  // it to Command and an empty Param; a reply that starts with a space gives an empty Command.
  for (const TCase& C : {TCase{"VOLT?\n", "VOLT", "1.5 V"}, TCase{"IDLE?\n", "IDLE", ""}, TCase{"SPACE?\n", "", "X"}}) {
    AnsiString Command = "stale"_as;
    EXPECT_EQ(S(Resource->AnsiQueryCommandParamNoLF(C.Query, Command)), C.Param) << C.Query;
    EXPECT_EQ(S(Command), C.Command) << C.Query;
    if (Command.size()) EXPECT_EQ(Command.CodePage(), 437);  // an empty string has no payload to carry one
  }
  // With a count of 5 the first read gets "VOLT ", which splits into "VOLT" and nothing. The next
  // read gets the rest of the line, which splits at its first space into "1.5" and "V".
  Resource->AnsiWrite("VOLT?\n"_as);
  AnsiString Command;
  EXPECT_EQ(S(Resource->AnsiReadCommandParamNoLF(Command, 5)), "");
  EXPECT_EQ(S(Command), "VOLT");
  EXPECT_EQ(S(Resource->AnsiReadCommandParamNoLF(Command)), "V");
  EXPECT_EQ(S(Command), "1.5");
}

// 10240 bytes is what one read returns here, so the 10300-byte reply needs a second read for the
// remaining 60.
TEST_F(VisaOverSimulator, AReplyLongerThanTheBufferComesInTwoReads) {
  const std::string Big = TInstrumentSimulator::BigReply();
  ASSERT_EQ(Big.size(), 10300u);
  const AnsiString First = Resource->AnsiQuery("BIG?\n"_as);
  EXPECT_EQ(First.size(), 10240u);
  EXPECT_EQ(S(First), Big.substr(0, 10240));
  const AnsiString Rest = Resource->AnsiRead();
  EXPECT_EQ(Rest.size(), 60u);
  EXPECT_EQ(S(Rest), Big.substr(10240));
}

TEST_F(VisaOverSimulator, BufferSizesBelowAndAtTheInternalBufferReadTheSame) {
  for (uint32_t Size : {1u, 10239u, 10240u, 20000u}) {
    Resource->AnsiWrite("ECHO measured\n"_as);
    // The echoed reply is 9 bytes long. Size 1 gives "m", and every size from 9 up gives the whole
    // line.
    const std::string Expected = std::string("measured\n").substr(0, Size);
    EXPECT_EQ(S(Resource->AnsiRead(Size)), Expected) << Size;
    // A short read leaves the rest of the line queued, so it is drained before the next ECHO.
    if (Size < 9) Resource->AnsiRead();  // the rest of the reply
  }
}

// Each byte 0x80 through 0xFF must arrive unchanged, and the string is tagged with code page 437.
TEST_F(VisaOverSimulator, ReplyBytesAboveAsciiComeBackUnchangedInCodePage437) {
  const AnsiString R = Resource->AnsiQueryNoLF("HIGH?\n"_as);
  ASSERT_EQ(R.size(), 128u);
  for (int K = 0; K < 128; ++K) EXPECT_EQ(static_cast<unsigned char>(R[K]), 0x80 + K);
  EXPECT_EQ(R.CodePage(), 437);
}

TEST_F(VisaOverSimulator, ReadBlobDeliversWhatCameAndWriteBlobSendsTheWholeStream) {
  Resource->AnsiWrite("BLOB40?\n"_as);
  // ReadBlob's 100 is only a limit: the 40 bytes that came give a stream of size 40, rewound to
  // position 0.
  std::unique_ptr<TMemoryStream> Blob(Resource->ReadBlob(100));
  EXPECT_EQ(Blob->Size(), 40);
  EXPECT_EQ(Blob->Position(), 0);

  // An IEEE block arrives with its header as data.
  Resource->AnsiWrite("BLOCK?\n"_as);
  std::unique_ptr<TMemoryStream> Block(Resource->ReadBlob(200));
  // 5 header bytes plus 100 data bytes make 105, so one more byte follows the data.
  ASSERT_EQ(Block->Size(), 106);
  EXPECT_EQ(std::string(static_cast<const char*>(Block->Memory()), 5), "#3100");
  EXPECT_EQ(std::string(static_cast<const char*>(Block->Memory()) + 5, 100), TInstrumentSimulator::BlockData());

  auto Memory = New<TMemoryStream>();
  // The stream's position is at its end after WriteBuffer, yet the whole content must be sent.
  Memory->WriteBuffer("ECHO from memory\n", 17);  // positioned at its end
  Resource->WriteBlob(Memory.get());
  EXPECT_EQ(S(Resource->AnsiRead()), "from memory\n");

  auto Text = New<TTextOnlyStream>("ECHO from text\n");
  // The position of 7 is ignored as well, and the full "ECHO from text\n" is sent.
  Text->SetPosition(7);
  Resource->WriteBlob(Text.get());
  EXPECT_EQ(S(Resource->AnsiRead()), "from text\n");
}

TEST_F(VisaOverSimulator, ABinaryReadIsWholeWithALineFeedInsideAndTextReadsStillEndAtOne) {
  std::string Bytes, Hex;
  // Bytes run 'A' plus K, except index 10, which is a line feed. They are sent as hex so the
  // command line itself holds no line feed.
  for (int K = 0; K < 40; ++K) Bytes += static_cast<char>(K == 10 ? 0x0A : 0x41 + K);
  for (unsigned char C : Bytes) Hex += "0123456789ABCDEF"[C >> 4], Hex += "0123456789ABCDEF"[C & 15];
  Resource->AnsiWrite(A("REPLY " + Hex + "\n"));
  std::unique_ptr<TMemoryStream> Blob(Resource->ReadBlob(100));
  ASSERT_EQ(Blob->Size(), 40);
  EXPECT_EQ(std::string(static_cast<const char*>(Blob->Memory()), 40), Bytes);
  // Nothing of it is left for the next read, and text reads end at the line feed again.
  EXPECT_EQ(S(Resource->AnsiQuery("TWO?\n"_as)), "one\n");
  EXPECT_EQ(S(Resource->AnsiRead()), "two\n");
}

// The VISA COM model's formatted I/O over the simulator (the simulator serves one connection at a time,
// so the fixture's own session goes first).
struct TFormattedSession {
  TComPtr<Visa::IMessage> Message;
  TComPtr<Visa::IFormattedIO488> IO;
};
// The formatted I/O object talks through the opened session's IMessage, and its time-out is set on
// that message. A failed Open is reported but does not stop the test.
TFormattedSession OpenFormatted(const TInstrumentSimulator& Simulator, int32_t Timeout) {
  Visa::RegisterVisaComClasses();
  auto Manager = Supports<Visa::IResourceManager3>(CreateComObject(Visa::CLASS_ResourceManager));
  TComPtr<Visa::IVisaSession> Session;
  EXPECT_EQ(
      Manager->Open(UnicodeString(AnsiToUnicode(A(Simulator.Resource()))), 0, 2000, UnicodeString(), Session),
      0);
  TFormattedSession R{Supports<Visa::IMessage>(Session),
                      Supports<Visa::IFormattedIO488>(CreateComObject(Visa::CLASS_FormattedIO488))};
  R.IO->Set_IO(R.Message.Get());
  R.Message->Set_Timeout(Timeout);
  return R;
}

TEST_F(VisaOverSimulator, AFormattedBlockReadTakesLineFeedsAsDataAndLeavesTheSessionAsItWas) {
  // The simulator serves one connection at a time, so the fixture's session is closed first.
  Resource.reset();
  TFormattedSession F = OpenFormatted(Simulator, 2000);
  // "#210" and ten bytes with two line feeds, then the message's own line feed.
  ASSERT_EQ(F.IO->WriteString(u"REPLY 2332313001020A040506070A09FF0A\n"_us, Visa::WordTrue), 0);
  Variant Data;
  ASSERT_EQ(F.IO->ReadIEEEBlock(Visa::cTypeUI1, Visa::WordFalse, Visa::WordTrue, Data), 0);
  const unsigned char Expected[] = {1, 2, 10, 4, 5, 6, 7, 10, 9, 0xFF};
  tagSAFEARRAY* Array = Data.ArrayRef();
  int32_t High = -1;
  SafeArrayGetUBound(Array, 1, &High);
  // An upper bound of 9 means exactly the ten data bytes, without the block's trailing line feed.
  ASSERT_EQ(High, 9);
  for (int32_t K = 0; K <= High; ++K) {
    const int32_t Index[1] = {K};
    uint8_t E = 0;
    SafeArrayGetElement(Array, std::span<const int32_t>(Index), &E);
    EXPECT_EQ(E, Expected[K]) << K;
  }
  // The termination character and the time-out must be as they were before, even though the block
  // read handled line feeds as data.
  Visa::WordBool TermChar = Visa::WordFalse;
  EXPECT_EQ(F.Message->Get_TerminationCharacterEnabled(TermChar), 0);
  EXPECT_EQ(TermChar, Visa::WordTrue);
  int32_t Timeout = 0;
  EXPECT_EQ(F.Message->Get_Timeout(Timeout), 0);
  EXPECT_EQ(Timeout, 2000);
  ASSERT_EQ(F.IO->WriteString(u"TWO?\n"_us, Visa::WordTrue), 0);
  UnicodeString Line;
  EXPECT_EQ(F.IO->ReadString(Line), 0);
  EXPECT_EQ(ToUTF8(Line), "one\n");
}

TEST_F(VisaOverSimulator, AFormattedReadOfADeviceThatStreamsWithoutALineFeedEndsAtTheTimeout) {
  // Each case opens a fresh formatted session with a 300 ms time-out. The 20-second bound is far
  // below the minute the device streams, so the read cannot have waited for the device to stop.
  Resource.reset();
  // The device streams for a minute; the read gives up after its 300 ms, not when the device stops.
  struct TCase {
    const char16_t* Command;
    bool Block;
  };
  for (const TCase& C : {TCase{u"STREAM 60000 1000 #0\n", true}, TCase{u"STREAM 60000 1000 text\n", false}}) {
    TFormattedSession F = OpenFormatted(Simulator, 300);
    ASSERT_EQ(F.IO->WriteString(UnicodeString(C.Command), Visa::WordTrue), 0);
    const auto Start = std::chrono::steady_clock::now();
    Variant Data;
    UnicodeString Line;
    const HRESULT R = C.Block ? F.IO->ReadIEEEBlock(Visa::cTypeUI1, Visa::WordFalse, Visa::WordTrue, Data)
                              : F.IO->ReadString(Line);
    EXPECT_EQ(R, Visa::VI_ERROR_TMO) << ToUTF8(UnicodeString(C.Command));
    EXPECT_LT(std::chrono::steady_clock::now() - Start, std::chrono::seconds(20))
        << ToUTF8(UnicodeString(C.Command));
    int32_t Timeout = 0;
    EXPECT_EQ(F.Message->Get_Timeout(Timeout), 0);
    EXPECT_EQ(Timeout, 300);  // what the operation shortened comes back
  }
}

TEST_F(VisaOverSimulator, AFormattedReadPastTheLargestBufferEndsWithTheAllocationStatus) {
  // The input buffer is set to 1 MiB. Running past it must end with VI_ERROR_ALLOC, and Line shows
  // that nothing partial is delivered.
  Resource.reset();
  TFormattedSession F = OpenFormatted(Simulator, 60000);
  ASSERT_EQ(F.IO->SetBufferSize(Visa::IO_IN_BUF, 1 << 20), 0);
  ASSERT_EQ(F.IO->WriteString(u"STREAM 60000 1000000 text\n"_us, Visa::WordTrue), 0);
  UnicodeString Line;
  EXPECT_EQ(F.IO->ReadString(Line), Visa::VI_ERROR_ALLOC);
  EXPECT_EQ(Line.size(), 0u);
}

TEST_F(VisaOverSimulator, ATimeoutRaisesTheTimeoutStatusWithItsText) {
  // The status message reads "A call to VISA failed with error status" followed by the status in
  // hex and its text. Restoring 2000 ms and querying again shows the session still works after a
  // time-out.
  Resource->SetTimeout(100);
  EXPECT_EQ(Resource->Timeout(), 100u);
  const auto [Message, Status] = Failure([&] { Resource->AnsiQuery("SILENT?\n"_as); });
  EXPECT_EQ(Message, "A call to VISA failed with error status 0xBFFF0015: Timeout expired before operation completed.");
  EXPECT_EQ(Status, 0xBFFF0015u);
  Resource->SetTimeout(2000);
  EXPECT_EQ(S(Resource->AnsiQuery("*IDN?\n"_as)), "Morvane,Simulator,0,1.0\n");
}

TEST_F(VisaOverSimulator, ACutReplyOrADroppedConnectionIsTheLostConnection) {
  for (const char* Query : {"CUT?\n", "DROP\n"}) {
    // SetUp runs again on each pass and replaces the manager and resource, because the previous
    // connection is lost.
    VisaOverSimulator::SetUp();
    const auto [Message, Status] = Failure([&] { Resource->AnsiQuery(A(Query)); });
    EXPECT_EQ(Status, 0xBFFF00A6u) << Query;
    EXPECT_EQ(Message, "A call to VISA failed with error status 0xBFFF00A6: The connection for the given session has been lost.");
  }
}

TEST_F(VisaOverSimulator, TheStatusByteIsTheInstrumentsAnswer) {
  Simulator.SetStatusByte(66);
  // The simulator's status byte comes back as set, here 66.
  EXPECT_EQ(Resource->ReadSTB(), 66);
  // An empty write is one write of nothing.
  Resource->AnsiWrite(AnsiString());
  EXPECT_EQ(S(Resource->AnsiQuery("*IDN?\n"_as)), "Morvane,Simulator,0,1.0\n");
}

// The second session is opened while the lock is held. Its write is refused with 0xBFFF000F, its
// own lock attempt times out after 50 ms with 0xBFFF0015, and an exclusive open with access mode 1
// is refused with 0xBFFF000F. The delete frees the resource if that open succeeds.
TEST_F(VisaOverSimulator, ALockKeepsOtherSessionsOutUntilItIsReleased) {
  Resource->ExclusiveLock(0);
  std::unique_ptr<TVisaResource> Other(Manager->OpenResource(A(Simulator.Resource()), 0, 0));
  EXPECT_EQ(Failure([&] { Other->AnsiWrite("*IDN?\n"_as); }).second, 0xBFFF000Fu);
  EXPECT_EQ(Failure([&] { Other->ExclusiveLock(50); }).second, 0xBFFF0015u);
  EXPECT_EQ(Failure([&] { delete Manager->OpenResource(A(Simulator.Resource()), 1, 0); }).second, 0xBFFF000Fu);
  EXPECT_EQ(S(Resource->AnsiQuery("*IDN?\n"_as)), "Morvane,Simulator,0,1.0\n");
  Resource->Unlock();
  // Unlocking a session that holds no lock fails with 0xBFFF009C.
  EXPECT_EQ(Failure([&] { Resource->Unlock(); }).second, 0xBFFF009Cu);
  Other->ExclusiveLock(0);
  EXPECT_EQ(Failure([&] { Resource->AnsiWrite("*IDN?\n"_as); }).second, 0xBFFF000Fu);
  // Closing a session gives up its locks.
  Other.reset();
  Resource->ExclusiveLock(0);
  Resource->Unlock();
}

TEST_F(VisaOverSimulator, FreeingTheManagerFirstLeavesItsResourcesWorking) {
  // The resource must keep working after the manager that opened it is freed.
  Manager.reset();
  EXPECT_EQ(S(Resource->AnsiQueryNoLF("*IDN?\n"_as)), "Morvane,Simulator,0,1.0");
}

TEST_F(VisaOverSimulator, TheOwnBackendHasNoServiceRequestsAndAFailedEnableChangesNothing) {
  TVisaEvent* Event = Resource->ServiceRequestEvent();
  // Each call returns the same event object.
  EXPECT_EQ(Resource->ServiceRequestEvent(), Event);
  for (int Attempt = 0; Attempt < 2; ++Attempt) {
    // Enabling fails with 0xBFFF0026 on each attempt and leaves Enabled false, so no failed state
    // is cached.
    EXPECT_EQ(Failure([&] { Event->SetEnabled(true); }).second, 0xBFFF0026u);
    EXPECT_FALSE(Event->Enabled());
  }
  const uint64_t Handle = Event->Handle();
  EXPECT_EQ(Event->Handle(), Handle);
  EXPECT_EQ(WaitForHandle(Handle, 0), WAIT_TIMEOUT);
  // The handle still works as a plain event that can be set by hand.
  Event->SetEvent();
  EXPECT_EQ(WaitForHandle(Handle, 0), WAIT_OBJECT_0);
  // Freeing the resource frees its event and the handle with it.
  Resource.reset();
  EXPECT_EQ(WaitForHandle(Handle, 0), WAIT_FAILED);
}

TEST(VisaResourceNames, NamesThatDoNotParseOrDoNotAnswerRaise) {
  // Every case uses one manager without the simulator. 0xBFFF0012 is expected for names the
  // backend rejects and 0xBFFF0011 for names that parse but do not answer.
  auto Manager = New<TVisaResourceManager>();
  struct TCase {
    const char* Name;
    uint32_t Status;
  };
  for (const TCase& C : {TCase{"", 0xBFFF0012}, TCase{"GPIB0::1::INSTR", 0xBFFF0012},
                         TCase{"TCPIP0::127.0.0.1::SOCKET", 0xBFFF0012}, TCase{"TCPIP0::127.0.0.1::0::SOCKET", 0xBFFF0012},
                         TCase{"TCPIP0::127.0.0.1::99999::SOCKET", 0xBFFF0012},
                         TCase{"TCPIP0::127.0.0.1::1::SOCKET", 0xBFFF0011}, TCase{"ASRL/dev/null::INSTR", 0xBFFF0011},
                         TCase{"ASRL0::INSTR", 0xBFFF0012}, TCase{"ASRLtty::INSTR", 0xBFFF0012}}) {
    const auto [Message, Status] = Failure([&] { delete Manager->OpenResource(A(C.Name), 0, 100); });
    EXPECT_EQ(Status, C.Status) << C.Name << ": " << Message;
  }
  // Access modes the standard does not have.
  EXPECT_EQ(Failure([&] { delete Manager->OpenResource("TCPIP::127.0.0.1::1::SOCKET"_as, 3, 0); }).second, 0xBFFF0013u);
}

TEST(VisaStatusTexts, KnownCodesHaveTheirTextAndOthersAreUnknown) {
  EXPECT_EQ(VisaStatusText(0), u"Operation completed successfully.");
  EXPECT_EQ(VisaStatusText(0x3FFF0006), u"The number of bytes read is equal to the input count.");
  // A known code without text comes back as its symbolic name, and unknown codes of either sign
  // give "Unknown error".
  EXPECT_EQ(VisaStatusText(static_cast<int32_t>(0xBFFF0043)), u"VI_ERROR_LINE_NRESERVED");
  EXPECT_EQ(VisaStatusText(static_cast<int32_t>(0xBFFF0078)),
            u"The value of some parameter\u2014which parameter is not known\u2014is invalid.");
  EXPECT_EQ(VisaStatusText(static_cast<int32_t>(0xBFFF0014)), u"Unknown error");
  EXPECT_EQ(VisaStatusText(1), u"Unknown error");
  try {
    // RaiseVisaError builds the same message format as a failing call and keeps the status in
    // ErrorStatus.
    RaiseVisaError(static_cast<int32_t>(0xBFFF0014));
  } catch (const EVisaException& E) {
    EXPECT_STREQ(E.what(), "A call to VISA failed with error status 0xBFFF0014: Unknown error");
    EXPECT_EQ(E.ErrorStatus, 0xBFFF0014u);
  }
}

}  // namespace
}  // namespace Vesk
