// A loopback instrument that speaks SCPI over TCP, for the instrument tests of every folder. It listens
// on 127.0.0.1 (a free port), serves one connection at a time on a thread of its own and answers lines
// ending in "\n":
//   "*IDN?"          "Morvane,Simulator,0,1.0\n"          "*STB?"       the status byte ("%d\n")
//   "BIG?"           10,299 bytes "0123456789..." + "\n"  "CRLF?"       "hello\r\n"
//   "HIGH?"          bytes 0x80..0xFF + "\n"               "BLOCK?"      "#3100" + 100 bytes + "\n"
//   "BLOB40?"        39 bytes + "\n"                       "VOLT?"       "VOLT 1.5 V\n"
//   "IDLE?"          "IDLE\n"                              "SPACE?"      " X\n"
//   "LFS?"           "\n\n\n"                              "TWO?"        "one\ntwo\n"
//   "DELAY <ms> <t>" <t> + "\n" after <ms>                 "CUT?"        "partial" and a hang-up
//   "DROP"           a hang-up                             "ECHO <t>"    <t> + "\n"
//   "REPLY <hex>"    the bytes the hexadecimal digits spell, as they are
//   "STREAM <ms> <n> <t>"  <t>, then <n> "x" bytes a millisecond, no line feed, for <ms> or until the
//                    peer goes
// Every other line ("SILENT?", settings) gets no answer. Received lines are kept for the tests.
#pragma once

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace Vesk::Testing {

class TInstrumentSimulator {
 public:
  TInstrumentSimulator() {
    FListener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const int One = 1;
    ::setsockopt(FListener, SOL_SOCKET, SO_REUSEADDR, &One, sizeof One);
    sockaddr_in A{};
    A.sin_family = AF_INET;
    A.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(FListener, reinterpret_cast<sockaddr*>(&A), sizeof A);
    ::listen(FListener, 8);
    socklen_t Length = sizeof A;
    ::getsockname(FListener, reinterpret_cast<sockaddr*>(&A), &Length);
    FPort = ntohs(A.sin_port);
    ::pipe2(FStop, O_CLOEXEC);
    FThread = std::thread([this] { Serve(); });
  }
  ~TInstrumentSimulator() {
    const char C = 0;
    (void)!::write(FStop[1], &C, 1);
    FThread.join();
    ::close(FListener);
    ::close(FStop[0]);
    ::close(FStop[1]);
  }
  TInstrumentSimulator(const TInstrumentSimulator&) = delete;
  TInstrumentSimulator& operator=(const TInstrumentSimulator&) = delete;

  int Port() const noexcept { return FPort; }
  std::string Resource() const { return "TCPIP0::127.0.0.1::" + std::to_string(FPort) + "::SOCKET"; }
  void SetStatusByte(int Value) noexcept { FStatusByte = Value; }
  std::vector<std::string> Received() {
    std::lock_guard Guard(FLock);
    return FReceived;
  }
  // Waits until N lines arrived (the simulator's thread records them).
  bool WaitForLines(std::size_t N, int Milliseconds = 5000) {
    for (int K = 0; K < Milliseconds; ++K) {
      {
        std::lock_guard Guard(FLock);
        if (FReceived.size() >= N) return true;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return false;
  }

  static std::string BigReply() {
    std::string S;
    for (int K = 0; K < 10299; ++K) S += static_cast<char>('0' + K % 10);
    return S + "\n";
  }
  static std::string BlockData() {
    std::string S;
    for (int K = 0; K < 100; ++K) S += static_cast<char>(K == 1 ? 0x0B : K * 7 + 3);  // no line feed inside
    return S;
  }

 private:
  static bool SendAll(int Fd, const std::string& S) {
    std::size_t Done = 0;
    while (Done < S.size()) {
      const ssize_t N = ::send(Fd, S.data() + Done, S.size() - Done, MSG_NOSIGNAL);
      if (N <= 0) return false;
      Done += static_cast<std::size_t>(N);
    }
    return true;
  }

  // Sends Head, then PerMillisecond bytes without a line feed each millisecond (as far as the peer
  // takes them), until Milliseconds passed, the peer went or the simulator stops. False: hang up.
  bool Stream(int Fd, int Milliseconds, int PerMillisecond, const std::string& Head) {
    if (!SendAll(Fd, Head)) return false;
    const std::string Chunk(static_cast<std::size_t>(PerMillisecond), 'x');
    const auto End = std::chrono::steady_clock::now() + std::chrono::milliseconds(Milliseconds);
    while (std::chrono::steady_clock::now() < End) {
      pollfd P[2] = {{FStop[0], POLLIN, 0}, {Fd, POLLOUT, 0}};
      if (::poll(P, 2, 10) < 0) continue;
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
      if (P[0].revents) return false;
      if (P[1].revents & (POLLERR | POLLHUP)) return false;
      if ((P[1].revents & POLLOUT) &&
          ::send(Fd, Chunk.data(), Chunk.size(), MSG_NOSIGNAL | MSG_DONTWAIT) < 0 && errno != EAGAIN &&
          errno != EWOULDBLOCK)
        return false;
    }
    return true;
  }

  // False: hang up.
  bool Answer(int Fd, const std::string& Line) {
    {
      std::lock_guard Guard(FLock);
      FReceived.push_back(Line);
    }
    if (Line == "*IDN?") return SendAll(Fd, "Morvane,Simulator,0,1.0\n");
    if (Line == "*STB?") return SendAll(Fd, std::to_string(FStatusByte.load()) + "\n");
    if (Line == "BIG?") return SendAll(Fd, BigReply());
    if (Line == "CRLF?") return SendAll(Fd, "hello\r\n");
    if (Line == "HIGH?") {
      std::string S;
      for (int C = 0x80; C <= 0xFF; ++C) S += static_cast<char>(C);
      return SendAll(Fd, S + "\n");
    }
    if (Line == "BLOCK?") return SendAll(Fd, "#3100" + BlockData() + "\n");
    if (Line == "BLOB40?") return SendAll(Fd, std::string(39, 'b') + "\n");
    if (Line == "VOLT?") return SendAll(Fd, "VOLT 1.5 V\n");
    if (Line == "IDLE?") return SendAll(Fd, "IDLE\n");
    if (Line == "SPACE?") return SendAll(Fd, " X\n");
    if (Line == "LFS?") return SendAll(Fd, "\n\n\n");
    if (Line == "TWO?") return SendAll(Fd, "one\ntwo\n");
    if (Line == "CUT?") return SendAll(Fd, "partial"), false;
    if (Line == "DROP") return false;
    if (Line.rfind("ECHO ", 0) == 0) return SendAll(Fd, Line.substr(5) + "\n");
    if (Line.rfind("REPLY ", 0) == 0) {
      std::string S;
      for (std::size_t K = 6; K + 1 < Line.size(); K += 2) S += static_cast<char>(std::stoi(Line.substr(K, 2), nullptr, 16));
      return SendAll(Fd, S);
    }
    if (Line.rfind("STREAM ", 0) == 0) {
      const std::size_t Space = Line.find(' ', 7), Next = Line.find(' ', Space + 1);
      return Stream(Fd, std::stoi(Line.substr(7, Space - 7)),
                    std::stoi(Line.substr(Space + 1, Next - Space - 1)),
                    Next == std::string::npos ? "" : Line.substr(Next + 1));
    }
    if (Line.rfind("DELAY ", 0) == 0) {
      const std::size_t Space = Line.find(' ', 6);
      std::this_thread::sleep_for(std::chrono::milliseconds(std::stoi(Line.substr(6, Space - 6))));
      return SendAll(Fd, (Space == std::string::npos ? std::string() : Line.substr(Space + 1)) + "\n");
    }
    return true;
  }

  void Serve() {
    int Client = -1;
    std::string Pending;
    for (;;) {
      pollfd P[2] = {{FStop[0], POLLIN, 0}, {Client >= 0 ? Client : FListener, POLLIN, 0}};
      if (::poll(P, 2, -1) < 0) continue;
      if (P[0].revents) break;
      if (!P[1].revents) continue;
      if (Client < 0) {
        Client = ::accept4(FListener, nullptr, nullptr, SOCK_CLOEXEC);
        Pending.clear();
        continue;
      }
      char Buf[4096];
      const ssize_t N = ::recv(Client, Buf, sizeof Buf, 0);
      bool Keep = N > 0;
      if (Keep) Pending.append(Buf, static_cast<std::size_t>(N));
      for (std::size_t End; Keep && (End = Pending.find('\n')) != std::string::npos;) {
        std::string Line = Pending.substr(0, End);
        Pending.erase(0, End + 1);
        if (!Line.empty() && Line.back() == '\r') Line.pop_back();
        Keep = Answer(Client, Line);
      }
      if (!Keep) {
        ::close(Client);
        Client = -1;
      }
    }
    if (Client >= 0) ::close(Client);
  }

  int FListener = -1;
  int FPort = 0;
  int FStop[2] = {-1, -1};
  std::atomic<int> FStatusByte{0};
  std::mutex FLock;
  std::vector<std::string> FReceived;
  std::thread FThread;
};

}  // namespace Vesk::Testing
