// The mail message's text form against the base64 tool on the same bytes: saving a message with a
// 10 MB attachment (headers, one part, base64 in lines of 76) against `base64` of the attachment's file,
// and loading that text back (the attachment decoded into a file of its own) against `base64 -d` of the
// encoded file. Ours is timed in this thread's CPU time, the peer as a whole process; "x_base64_min"
// and "x_base64_median" are the ratios of the CPU times (goal: within 2).
//
// The SMTP client against Python's smtplib: 1,000 small messages over one connection to the same
// loopback aiosmtpd server (which keeps nothing). Both are timed by the wall clock, since the server's
// answers set the pace: "x_smtplib_min" and "x_smtplib_median" (goal: within 2); the CPU times beside
// them ("cpu_ms_min" ours in this thread, "smtplib_cpu_ms_min" the whole Python process).
//
// The peak memory of sending a 1 GB attachment over that of an empty message: "peak_over_empty_mb"
// (goal: at most 64), the message written to the connection as it is produced.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <random>
#include <vector>

// Before PeerProcess.h: fcntl.h's LOCK_WRITE macro would break Streams.h.
#include "Platform/Classes/Streams.h"
#include "Platform/Mail/Mail.h"
#include "Platform/Mail/MailClients.h"
#include "PeerProcess.h"
#include "SmokeRun.h"
#include "../tests/MailTestServers.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <thread>

using namespace Vesk;

namespace {

constexpr std::size_t cAttachmentSize = 10 << 20;

std::filesystem::path TempPath(const char* Leaf) {
  const char* Dir = std::getenv("MORVANE_TEST_TMP");
  return std::filesystem::path(Dir ? Dir : std::filesystem::temp_directory_path().c_str()) /
         (std::string(Leaf) + "-" + std::to_string(getpid()));
}

// A file of 10 MB of random bytes (nothing a coder could take a short cut through).
std::string AttachmentFile() {
  static const std::string Path = [] {
    const std::string P = TempPath("mail-attachment.bin").string();
    std::vector<char> Bytes(cAttachmentSize);
    std::mt19937_64 Random(42);
    for (char& B : Bytes) B = static_cast<char>(Random());
    std::ofstream(P, std::ios::binary).write(Bytes.data(), static_cast<std::streamsize>(Bytes.size()));
    return P;
  }();
  return Path;
}

std::unique_ptr<TIdMessage> MessageWithAttachment() {
  auto Msg = New<TIdMessage>();
  Msg->From()->SetText(u"Bench <bench@example.com>");
  Msg->Recipients()->SetEMailAddresses(u"peer@example.com");
  Msg->SetSubject(u"ten megabytes");
  auto* A = static_cast<TIdAttachmentFile*>(MakeCollectionItem(TIdAttachmentFile::StaticClass(), Msg->MessageParts()));
  A->SetStoredPathName(U(AttachmentFile()));
  A->SetFileName(u"data.bin");
  return Msg;
}

void Report(benchmark::State& State, const std::vector<double>& Ours, const std::vector<double>& Peer) {
  const Bench::TSpread O = Bench::SpreadOf(Ours);
  State.counters["cpu_ms_min"] = O.Min * 1e3;
  if (Peer.empty()) {
    State.SetLabel("base64 not installed: no ratio");
    return;
  }
  const Bench::TSpread P = Bench::SpreadOf(Peer);
  State.counters["base64_cpu_ms_min"] = P.Min * 1e3;
  State.counters["x_base64_min"] = O.Min / P.Min;
  State.counters["x_base64_median"] = O.Median / P.Median;
}

void BM_SaveToStreamWithAttachment(benchmark::State& State) {
  auto Msg = MessageWithAttachment();
  const std::string Base64 = Bench::FindProgram({"/usr/bin/base64", "/bin/base64"});
  std::vector<double> Ours, Peer;
  for (auto _ : State) {
    const double Start = Bench::ThreadCpuSeconds();
    {
      auto Out = New<TMemoryStream>();
      Msg->SaveToStream(Out.get(), false);
      benchmark::DoNotOptimize(Out->Memory());
    }
    Ours.push_back(Bench::ThreadCpuSeconds() - Start);
    if (!Base64.empty()) {
      State.PauseTiming();
      const Bench::TProcessCost C = Bench::RunProcess({Base64, AttachmentFile()});
      if (C.Ran && C.ExitCode == 0) Peer.push_back(C.CpuSeconds);
      State.ResumeTiming();
    }
  }
  Report(State, Ours, Peer);
}
BENCHMARK(BM_SaveToStreamWithAttachment)->Unit(benchmark::kMillisecond)->Iterations(Bench::FixedIterations(10));

void BM_LoadFromStreamWithAttachment(benchmark::State& State) {
  auto Msg = MessageWithAttachment();
  auto Text = New<TMemoryStream>();
  Msg->SaveToStream(Text.get(), false);
  const std::string Base64 = Bench::FindProgram({"/usr/bin/base64", "/bin/base64"});
  // The peer decodes the same base64 text, written once by the tool itself.
  const std::string Encoded = TempPath("mail-attachment.b64").string();
  if (!Base64.empty()) std::system((Base64 + " " + AttachmentFile() + " > " + Encoded).c_str());
  const std::filesystem::path Dir = TempPath("mail-load");
  std::filesystem::create_directories(Dir);
  std::vector<double> Ours, Peer;
  for (auto _ : State) {
    Text->SetPosition(0);
    const double Start = Bench::ThreadCpuSeconds();
    {
      auto Loaded = New<TIdMessage>();
      Loaded->SetAttachmentTempDirectory(U(Dir.string()));
      Loaded->LoadFromStream(Text.get(), false);
      if (Loaded->MessageParts()->Count() != 1) State.SkipWithError("attachment not loaded");
    }
    Ours.push_back(Bench::ThreadCpuSeconds() - Start);
    if (!Base64.empty()) {
      State.PauseTiming();
      const Bench::TProcessCost C = Bench::RunProcess({Base64, "-d", Encoded});
      if (C.Ran && C.ExitCode == 0) Peer.push_back(C.CpuSeconds);
      State.ResumeTiming();
    }
  }
  std::filesystem::remove(Encoded);
  std::filesystem::remove_all(Dir);
  Report(State, Ours, Peer);
}
BENCHMARK(BM_LoadFromStreamWithAttachment)->Unit(benchmark::kMillisecond)->Iterations(Bench::FixedIterations(10));

constexpr int cSmtpMessages = 1000;

double WallSeconds() {
  return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// The same message in both: a sender, a recipient, a subject and one line.
const char* cSmtplibPeer = R"(
import smtplib, sys
from email.message import EmailMessage
with smtplib.SMTP('127.0.0.1', int(sys.argv[1])) as s:
    s.ehlo('bench.test')
    for k in range(int(sys.argv[2])):
        m = EmailMessage()
        m['From'] = 'Bench <bench@example.com>'
        m['To'] = 'peer@example.com'
        m['Subject'] = 'message %d' % k
        m.set_content('A small message.')
        s.send_message(m)
)";

void BM_SmtpSendOverOneConnection(benchmark::State& State) {
  const std::filesystem::path Dir = TempPath("mail-smtp");
  std::filesystem::create_directories(Dir);
  {
    Testing::TSmtpdProcess Server(Dir.string(), "plain", "");
    if (!Server.Port()) {
      State.SkipWithError("aiosmtpd did not start (python3-aiosmtpd)");
      return;
    }
    const int Count = Bench::SmokeRun() ? 10 : cSmtpMessages;
    std::vector<double> OursWall, OursCpu, PeerWall, PeerCpu;
    for (auto _ : State) {
      const double Start = WallSeconds(), StartCpu = Bench::ThreadCpuSeconds();
      {
        auto Smtp = New<TIdSMTP>();
        Smtp->SetHost(u"127.0.0.1");
        Smtp->SetPort(Server.Port());
        Smtp->SetHeloName(u"bench.test");
        Smtp->Connect();
        for (int K = 0; K < Count; ++K) {
          auto Msg = New<TIdMessage>();
          Msg->From()->SetText(u"Bench <bench@example.com>");
          Msg->Recipients()->SetEMailAddresses(u"peer@example.com");
          Msg->SetSubject(U("message " + std::to_string(K)));
          Msg->Body()->Add(u"A small message.");
          Smtp->Send(Msg.get());
        }
        Smtp->Disconnect();
      }
      OursWall.push_back(WallSeconds() - Start);
      OursCpu.push_back(Bench::ThreadCpuSeconds() - StartCpu);
      State.PauseTiming();
      const double PeerStart = WallSeconds();
      const Bench::TProcessCost C = Bench::RunProcess(
          {Testing::cSystemPython, "-c", cSmtplibPeer, std::to_string(Server.Port()), std::to_string(Count)});
      if (C.Ran && C.ExitCode == 0) {
        PeerWall.push_back(WallSeconds() - PeerStart);
        PeerCpu.push_back(C.CpuSeconds);
      }
      State.ResumeTiming();
    }
    const Bench::TSpread O = Bench::SpreadOf(OursWall), P = Bench::SpreadOf(PeerWall);
    State.counters["wall_ms_min"] = O.Min * 1e3;
    State.counters["cpu_ms_min"] = Bench::SpreadOf(OursCpu).Min * 1e3;
    if (PeerWall.empty()) {
      State.SetLabel("smtplib did not run: no ratio");
    } else {
      State.counters["smtplib_wall_ms_min"] = P.Min * 1e3;
      State.counters["smtplib_cpu_ms_min"] = Bench::SpreadOf(PeerCpu).Min * 1e3;
      State.counters["x_smtplib_min"] = O.Min / P.Min;
      State.counters["x_smtplib_median"] = O.Median / P.Median;
    }
  }
  std::filesystem::remove_all(Dir);
}
BENCHMARK(BM_SmtpSendOverOneConnection)->Unit(benchmark::kMillisecond)->Iterations(Bench::FixedIterations(5));

// Peak memory of sending a message with a 1 GB attachment (a sparse file, read as it is sent) over that
// of an empty message, both through one connection to a server on a thread of this process that keeps
// nothing of the data: "peak_over_empty_mb" (goal: at most 64). The peak is the process's resident peak
// (VmHWM), reset before each send through /proc/self/clear_refs.
class TDiscardingSmtpServer {
 public:
  TDiscardingSmtpServer() {
    FListener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in A{};
    A.sin_family = AF_INET;
    A.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t Size = sizeof A;
    ::bind(FListener, reinterpret_cast<sockaddr*>(&A), sizeof A);
    ::listen(FListener, 1);
    ::getsockname(FListener, reinterpret_cast<sockaddr*>(&A), &Size);
    FPort = ntohs(A.sin_port);
    FThread = std::thread([this] { Serve(); });
  }
  ~TDiscardingSmtpServer() {
    ::shutdown(FListener, SHUT_RDWR);
    FThread.join();
    ::close(FListener);
  }
  uint16_t Port() const noexcept { return FPort; }

 private:
  void Serve() {
    const int C = ::accept4(FListener, nullptr, nullptr, SOCK_CLOEXEC);
    if (C < 0) return;
    const auto Say = [C](const char* S) { ::send(C, S, std::strlen(S), MSG_NOSIGNAL); };
    Say("220 discard.test\r\n");
    std::string Line;
    bool Data = false;
    std::string Tail;  // the last bytes of the data, to see its end mark
    std::vector<char> B(1 << 16);
    for (;;) {
      const ssize_t N = ::recv(C, B.data(), B.size(), 0);
      if (N <= 0) break;
      for (ssize_t K = 0; K < N; ++K) {
        const char Ch = B[static_cast<std::size_t>(K)];
        if (Data) {
          Tail.push_back(Ch);
          if (Tail.size() > 5) Tail.erase(0, 1);
          if (Tail == "\r\n.\r\n") {
            Data = false;
            Tail.clear();
            Say("250 OK\r\n");
          }
          continue;
        }
        Line.push_back(Ch);
        if (Ch != '\n') continue;
        if (Line.rfind("DATA", 0) == 0) {
          Data = true;
          Tail = "\r\n";
          Say("354 go on\r\n");
        } else if (Line.rfind("QUIT", 0) == 0) {
          Say("221 bye\r\n");
        } else {
          Say("250 OK\r\n");
        }
        Line.clear();
      }
    }
    ::close(C);
  }
  int FListener = -1;
  uint16_t FPort = 0;
  std::thread FThread;
};

// The resident peak since the last reset, in bytes; the reset makes it the current resident size.
int64_t ResidentPeak() {
  std::ifstream In("/proc/self/status");
  std::string Key;
  int64_t Kb = 0;
  while (In >> Key) {
    if (Key == "VmHWM:" && In >> Kb) return Kb * 1024;
    In.ignore(1 << 12, '\n');
  }
  return 0;
}
bool ResetResidentPeak() { return static_cast<bool>(std::ofstream("/proc/self/clear_refs") << "5"); }

void BM_SendLargeAttachmentPeakMemory(benchmark::State& State) {
  // The smoke run only checks that the case runs: a smaller file.
  const int64_t Size = Bench::SmokeRun() ? (int64_t(16) << 20) : (int64_t(1) << 30);
  const std::string File = TempPath("mail-sparse.bin").string();
  { std::ofstream Create(File, std::ios::binary); }
  std::filesystem::resize_file(File, static_cast<std::uintmax_t>(Size));
  std::vector<double> Over;
  for (auto _ : State) {
    TDiscardingSmtpServer Server;
    auto Smtp = New<TIdSMTP>();
    Smtp->SetHost(u"127.0.0.1");
    Smtp->SetPort(Server.Port());
    Smtp->SetHeloName(u"bench.test");
    Smtp->SetReadTimeout(60000);
    Smtp->Connect();
    const auto Message = [](bool WithAttachment, const std::string& Path) {
      auto Msg = New<TIdMessage>();
      Msg->From()->SetText(u"Bench <bench@example.com>");
      Msg->Recipients()->SetEMailAddresses(u"peer@example.com");
      Msg->SetSubject(u"large");
      if (WithAttachment) {
        auto* A = static_cast<TIdAttachmentFile*>(
            MakeCollectionItem(TIdAttachmentFile::StaticClass(), Msg->MessageParts()));
        A->SetStoredPathName(U(Path));
        A->SetFileName(u"sparse.bin");
      }
      return Msg;
    };
    auto Empty = Message(false, File), Large = Message(true, File);
    if (!ResetResidentPeak()) {
      State.SkipWithError("/proc/self/clear_refs cannot be written");
      break;
    }
    Smtp->Send(Empty.get());
    const int64_t EmptyPeak = ResidentPeak();
    ResetResidentPeak();
    Smtp->Send(Large.get());
    const int64_t LargePeak = ResidentPeak();
    Smtp->Disconnect();
    Over.push_back(double(LargePeak - EmptyPeak) / (1 << 20));
  }
  std::filesystem::remove(File);
  if (!Over.empty()) {
    State.counters["peak_over_empty_mb"] = *std::max_element(Over.begin(), Over.end());
    State.counters["attachment_mb"] = double(Size) / (1 << 20);
  }
}
BENCHMARK(BM_SendLargeAttachmentPeakMemory)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(Bench::FixedIterations(3));

}  // namespace
