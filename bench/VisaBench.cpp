// AnsiQuery round trips to the loopback instrument simulator, beside a plain socket that writes the same
// command and reads the same reply to its line feed (a second simulator: each serves one connection).
// Goal: the instrument classes within 1.5 times the plain socket ("ratio").
#include <benchmark/benchmark.h>

#include <string>

#include "PeerRatio.h"
#include "Visa/VisaTestSupport.h"
#include "Visa/uclsVisa.h"

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

using namespace Vesk;

int ConnectPlain(int Port) {
  const int S = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in A{};
  A.sin_family = AF_INET;
  A.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  A.sin_port = htons(static_cast<uint16_t>(Port));
  ::connect(S, reinterpret_cast<sockaddr*>(&A), sizeof A);
  const int One = 1;
  ::setsockopt(S, IPPROTO_TCP, TCP_NODELAY, &One, sizeof One);
  return S;
}

// The same exchange by hand: one send, receives until the line feed.
std::string PlainQuery(int S, const std::string& Query) {
  ::send(S, Query.data(), Query.size(), MSG_NOSIGNAL);
  std::string Reply;
  char Buf[10240];
  for (;;) {
    const ssize_t N = ::recv(S, Buf, sizeof Buf, 0);
    if (N <= 0) break;
    Reply.append(Buf, static_cast<std::size_t>(N));
    if (Reply.back() == '\n') break;
  }
  return Reply;
}

void BM_AnsiQueryAgainstPlainSocket(benchmark::State& State) {
  Testing::TInstrumentSimulator Ours, Theirs;
  auto Manager = New<TVisaResourceManager>();
  std::unique_ptr<TVisaResource> Resource(
      Manager->OpenResource(AnsiString(Ours.Resource().c_str(), Ours.Resource().size()), 0, 2000));
  const int Plain = ConnectPlain(Theirs.Port());
  const AnsiString Query = "*IDN?\n"_as;
  std::size_t Bytes = 0;
  Bench::RunAgainstPeer(
      State, 1, [&] { Bytes += Resource->AnsiQuery(Query).size(); },
      [&] { Bytes += PlainQuery(Plain, "*IDN?\n").size(); });
  benchmark::DoNotOptimize(Bytes);
  ::close(Plain);
}
BENCHMARK(BM_AnsiQueryAgainstPlainSocket)->UseManualTime()->MinTime(2.0);

}  // namespace
