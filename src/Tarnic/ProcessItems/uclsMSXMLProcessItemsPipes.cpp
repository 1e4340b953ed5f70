// The pipe statements of the XML document module and their reader thread.
//
// The reader parses from a stream of its own over the pipe's descriptor. Each read waits, with poll, for
// data or for the statement's abort event (an eventfd), so the statement can always end the reader:
// the named pipe's reader gives up a connection that no writer made, and either pipe's reader is cut
// off when its writer goes on for more than 1,000 ms after the block. The reader closes its end as soon
// as it stops (a parse error stops it early), so a writer gets EPIPE instead of a full pipe that nobody
// empties. A named pipe's socket belongs to the run that holds the lock beside it: another run of the
// same name is refused, never handed the socket of a live one.
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <future>
#include <thread>
#include <utility>

#include "TypeLibs/utlbMsXml.h"
#include "Platform/Classes/Streams.h"
#include "Platform/Core/SysUtils.h"
#include "Tarnic/ProcessItems/uclsMSXMLProcessItems.h"
#include "Tarnic/ProcessItems/uclsMSXMLProcessItemsImpl.h"
#include "Tarnic/ucstTarnicMessages.h"
#include "Utils/uclsHandleTable.h"

// After the project's headers: they define LOCK_WRITE (sys/file.h through fcntl.h), a name of the
// stream constants.
#include <fcntl.h>
#include <sys/file.h>

namespace Vesk {

using namespace TarnicMessages;
using namespace MSXMLItems;

namespace {

// How long the anonymous pipe's writer may go on after the block before the read is cut off.
constexpr int cWriterGraceMilliseconds = 1000;

struct TFd {
  int Fd = -1;
  TFd() = default;
  explicit TFd(int F) noexcept : Fd(F) {}
  TFd(const TFd&) = delete;
  TFd& operator=(const TFd&) = delete;
  ~TFd() { Reset(); }
  void Reset() noexcept {
    if (Fd >= 0) ::close(Fd);
    Fd = -1;
  }
};

enum class TReadEnd : uint8_t { Running, Done, Aborted, Failed };

// Waits for Fd to be readable or for the abort event; false when aborted. With PreferFd, an Fd that is
// ready wins over the abort: a writer that connected before the block ended is read, not given up.
bool WaitReadable(int Fd, int Abort, bool PreferFd = false) noexcept {
  pollfd P[2] = {{Fd, POLLIN, 0}, {Abort, POLLIN, 0}};
  while (true) {
    const int N = ::poll(P, 2, -1);
    if (N < 0 && errno == EINTR) continue;
    if (N < 0) return false;
    if (PreferFd && P[0].revents) return true;
    return P[1].revents == 0;
  }
}

// The pipe's bytes as the document's load asks for them.
class TPipeStream final : public TNoRefCountObject, public ISequentialStream {
  VESK_CLASS(TPipeStream, TNoRefCountObject)
  TPipeStream() = default;
  TPipeStream(int Fd, int Abort) noexcept : FFd(Fd), FAbort(Abort) {}
  HRESULT Read(void* Buffer, uint32_t Count, uint32_t* BytesRead) noexcept override {
    if (BytesRead) *BytesRead = 0;
    if (FEnd != TReadEnd::Running) return FEnd == TReadEnd::Done ? S_FALSE : E_ABORT;
    if (!WaitReadable(FFd, FAbort)) {
      FEnd = TReadEnd::Aborted;
      return E_ABORT;
    }
    ssize_t N;
    do N = ::read(FFd, Buffer, Count);
    while (N < 0 && errno == EINTR);
    if (N < 0) {
      FEnd = TReadEnd::Failed;
      FErrno = errno;
      return E_FAIL;
    }
    if (N == 0) FEnd = TReadEnd::Done;
    FTotal += static_cast<uint64_t>(N);
    if (BytesRead) *BytesRead = static_cast<uint32_t>(N);
    return N == 0 ? S_FALSE : S_OK;
  }
  HRESULT Write(const void*, uint32_t, uint32_t*) noexcept override { return STG_E_MEDIUMFULL; }

  int FFd = -1, FAbort = -1;
  TReadEnd FEnd = TReadEnd::Running;
  int FErrno = 0;
  uint64_t FTotal = 0;
};

// What the reader thread leaves for the statement.
struct TReadResult {
  TComPtr<IXMLDOMDocument3> Document;  // the private document, loaded or empty
  bool Loaded = false;
  uint64_t Bytes = 0;
  TReadEnd End = TReadEnd::Running;
  int Errno = 0;
  UnicodeString Reason;
};

// Parses everything the descriptor delivers into a new document. Runs on the reader thread; it touches
// nothing the worker uses.
TReadResult ReadDocument(int Fd, int Abort) {
  TReadResult R;
  R.Document = CoDOMDocument60::Create();
  TPipeStream Stream(Fd, Abort);
  R.Loaded = R.Document->load(Variant(static_cast<IInterface*>(static_cast<ISequentialStream*>(&Stream))));
  R.Bytes = Stream.FTotal;
  R.End = Stream.FEnd;
  R.Errno = Stream.FErrno;
  if (!R.Loaded) R.Reason = R.Document->parseError()->reason();
  return R;
}

// The reader thread and its two abort events: one gives up waiting for a connection, the other cuts a
// read off. Either way the reader ends; the destructor signals both and joins it.
class TPipeReader {
 public:
  TPipeReader() : FGiveUp(::eventfd(0, EFD_CLOEXEC)), FCutOff(::eventfd(0, EFD_CLOEXEC)) {
    if (FGiveUp.Fd < 0 || FCutOff.Fd < 0) RaiseLastOSError(errno);
  }
  ~TPipeReader() {
    GiveUpConnection();
    CutOff();
    if (FThread.joinable()) FThread.join();
  }
  int GiveUpFd() const noexcept { return FGiveUp.Fd; }
  // Starts reading; Source gives, on the reader thread, the descriptor to read (-1: nothing to read),
  // which the reader owns from then on and closes when it stops.
  template <class F>
  void Start(F&& Source) {
    std::packaged_task<TReadResult()> Task([this, Source = std::forward<F>(Source)]() mutable {
      const TFd Fd(Source());
      if (Fd.Fd < 0) return TReadResult{CoDOMDocument60::Create(), false, 0, TReadEnd::Done, 0, {}};
      return ReadDocument(Fd.Fd, FCutOff.Fd);
    });
    FResult = Task.get_future();
    FThread = std::thread(std::move(Task));
  }
  void GiveUpConnection() noexcept { Signal(FGiveUp.Fd); }
  void CutOff() noexcept { Signal(FCutOff.Fd); }
  bool WaitFor(int Milliseconds) {
    return FResult.wait_for(std::chrono::milliseconds(Milliseconds)) == std::future_status::ready;
  }
  // Waits for the reader the writer's grace at most, cuts it off after that; true when it was cut off.
  bool WaitOrCutOff() {
    if (WaitFor(cWriterGraceMilliseconds)) return false;
    CutOff();
    return true;
  }
  // Joins the reader and hands its document to the script's; raises for what went wrong.
  void Finish(IXMLDOMDocument* Target, const TObject* Item, bool WasCutOff) {
    FThread.join();
    TReadResult R = FResult.get();
    if (WasCutOff && R.End == TReadEnd::Aborted)
      throw EXmlProcessItem(Format(SPipeWriterTooLong, {Item->ClassName()}));
    if (R.End == TReadEnd::Failed) RaiseLastOSError(R.Errno);
    if (R.Bytes == 0) {
      Target->loadXML(UnicodeString());  // nobody wrote anything: an empty document
      return;
    }
    if (!R.Loaded) throw EXmlProcessItem(Format(SPipeDocumentMalformed, {Item->ClassName(), R.Reason}));
    Target->load(Variant(TComPtr<IXMLDOMNode>(R.Document)));
  }

 private:
  static void Signal(int Fd) noexcept {
    const uint64_t One = 1;
    if (Fd >= 0) (void)!::write(Fd, &One, sizeof One);
  }
  TFd FGiveUp, FCutOff;
  std::future<TReadResult> FResult;
  std::thread FThread;
};

}  // namespace

TDocumentStreamFromPipeBase::TDocumentStreamFromPipeBase(IProcessFlowControl* ProcessFlowControl,
                                                         TComPtr<IValueProvider> DocumentVP,
                                                         TComPtr<IValueProvider> PipeNameVP)
    : FDocumentVP(std::move(DocumentVP)),
      FPipeNameVP(std::move(PipeNameVP)),
      FInnerProcessItems(New<TOwnedProcessItemList>(ProcessFlowControl)) {}

std::string NamedPipeSocketPath(const UnicodeString& PipeName) {
  std::u16string_view Name = PipeName.view();
  std::u16string_view Leaf;
  for (std::u16string_view Prefix : {u"\\\\.\\pipe\\", u"//./pipe/"})
    if (Name.size() > Prefix.size() && Name.substr(0, Prefix.size()) == Prefix)
      Leaf = Name.substr(Prefix.size());
  if (Leaf.empty() || Leaf.find_first_of(u"/\\") != std::u16string_view::npos || Leaf == u"." ||
      Leaf == u"..")
    RaiseOSError(WinError::ERROR_INVALID_NAME);
  const char* Base = std::getenv("MORVANE_TEST_TMP");
  if (!Base || !*Base) Base = std::getenv("XDG_RUNTIME_DIR");
  if (!Base || !*Base) Base = "/tmp";
  const std::string Dir = std::string(Base) + "/morvane-pipes-" + std::to_string(::geteuid());
  if (::mkdir(Dir.c_str(), 0700) != 0 && errno != EEXIST) RaiseLastOSError(errno, Dir.c_str());
  // Only a directory of our own that nobody else may enter holds our pipes.
  struct stat St {};
  if (::lstat(Dir.c_str(), &St) != 0) RaiseLastOSError(errno, Dir.c_str());
  if (!S_ISDIR(St.st_mode) || St.st_uid != ::geteuid() || (St.st_mode & 0077) != 0)
    RaiseOSError(WinError::ERROR_ACCESS_DENIED);
  std::string Path = Dir + "/" + UnicodeToUTF8(Leaf);
  if (Path.size() >= sizeof(sockaddr_un::sun_path)) RaiseOSError(WinError::ERROR_INVALID_NAME);
  return Path;
}

void TDocumentStreamFromNamedPipeProcessItem::InternalExecute() {
  auto Document = ReadInterface<IXMLDOMDocument>(FDocumentVP.Get(), this, u"XMLDoc");
  const std::string Path = NamedPipeSocketPath(Read<UnicodeString>(FPipeNameVP.Get(), this, u"PipeName"));

  TFd Listener(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
  if (Listener.Fd < 0) RaiseLastOSError(errno);
  sockaddr_un Address{};
  Address.sun_family = AF_UNIX;
  std::memcpy(Address.sun_path, Path.c_str(), Path.size() + 1);
  // The run that holds the lock owns the name: while another run holds it, its socket is live and the
  // name is in use. Under the lock a socket of that name is one a run left behind, and goes; anything
  // else of that name stays and fails the bind.
  const std::string LockPath = Path + ".lock";
  TFd Lock(::open(LockPath.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600));
  if (Lock.Fd < 0) RaiseLastOSError(errno, LockPath.c_str());
  if (::flock(Lock.Fd, LOCK_EX | LOCK_NB) != 0) {
    if (errno == EWOULDBLOCK) RaiseOSError(WinError::ERROR_PIPE_BUSY);
    RaiseLastOSError(errno, LockPath.c_str());
  }
  struct stat St {};
  if (::lstat(Path.c_str(), &St) == 0 && S_ISSOCK(St.st_mode)) ::unlink(Path.c_str());
  // The directory is ours alone (0700), so the socket's mode is set after the bind, never through the
  // process-wide umask that other threads create files under.
  if (::bind(Listener.Fd, reinterpret_cast<sockaddr*>(&Address), sizeof Address) != 0)
    RaiseLastOSError(errno, Path.c_str());
  struct TUnlink {
    const std::string& P;
    ~TUnlink() { ::unlink(P.c_str()); }
  } Unlink{Path};
  if (::chmod(Path.c_str(), 0600) != 0) RaiseLastOSError(errno, Path.c_str());
  if (::listen(Listener.Fd, 1) != 0) RaiseLastOSError(errno, Path.c_str());

  TPipeReader Reader;
  const int ListenFd = Listener.Fd, AbortFd = Reader.GiveUpFd();
  Reader.Start([ListenFd, AbortFd]() -> int {
    // The first peer of this user; others are refused. Given up on abort.
    while (WaitReadable(ListenFd, AbortFd, true)) {
      const int Fd = ::accept4(ListenFd, nullptr, nullptr, SOCK_CLOEXEC);
      if (Fd < 0) continue;
      ucred Peer{};
      socklen_t Length = sizeof Peer;
      if (::getsockopt(Fd, SOL_SOCKET, SO_PEERCRED, &Peer, &Length) == 0 && Peer.uid == ::geteuid()) return Fd;
      ::close(Fd);
    }
    return -1;
  });
  FInnerProcessItems->ExecuteItems();
  // A reader still waiting for a writer gives up; a connected one reads to the end, within the writer's
  // grace. (When the block raises, the reader's destructor ends it either way.)
  Reader.GiveUpConnection();
  const bool CutOff = Reader.WaitOrCutOff();
  Reader.Finish(Document.Get(), this, CutOff);
}

void TDocumentStreamFromPipeProcessItem::InternalExecute() {
  auto Document = ReadInterface<IXMLDOMDocument>(FDocumentVP.Get(), this, u"XMLDoc");
  (void)Read<UnicodeString>(FPipeNameVP.Get(), this, u"PipeName");
  int Fds[2];
  if (::pipe2(Fds, O_CLOEXEC) != 0) RaiseLastOSError(errno);
  TFd ReadEnd(Fds[0]);
  // The write end belongs to the handle table: the script may hand it to a child or close it.
  const uint64_t WriteHandle = AddHandle(std::make_shared<TDescriptorObject>(Fds[1]));
  struct TCloseWriteEnd {
    uint64_t H;
    ~TCloseWriteEnd() { CloseHandle(H); }
  } CloseWriteEnd{WriteHandle};
  {
    TBoxedValue V;
    V.VUInt64 = WriteHandle;
    V.VType = bxUInt64;
    Store(FPipeHandle, V);
  }
  TPipeReader Reader;
  // The reader takes the read end over (only the reader thread touches ReadEnd until it is joined).
  Reader.Start([&ReadEnd] { return std::exchange(ReadEnd.Fd, -1); });
  FInnerProcessItems->ExecuteItems();
  // The reader sees the end once every copy of the write end (a child's too) is closed.
  CloseHandle(WriteHandle);
  const bool CutOff = Reader.WaitOrCutOff();
  Reader.Finish(Document.Get(), this, CutOff);
}

}  // namespace Vesk
