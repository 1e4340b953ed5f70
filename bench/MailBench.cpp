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

#include <chrono>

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

}  // namespace
