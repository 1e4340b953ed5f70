// Loopback SMTP peers for the mail tests and benchmarks:
// - TSmtpdProcess: Debian's aiosmtpd (tests/scripts/mail/smtpserver.py) as a child process, plain, with
//   STARTTLS or with implicit TLS, storing what it receives in a directory;
// - TScriptedSmtpServer: a server on a thread of this process that answers AUTH, VRFY and EXPN, records
//   every line it receives and sends replies a test scripts in place of its own (failures, malformed
//   replies);
// - MakeTestCertificate: a self-signed certificate and key made by "openssl req".
// Everything stays in the caller's directory and on 127.0.0.1.
#pragma once

#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <iterator>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

extern char** environ;

namespace Vesk::Testing {

inline const char* cSystemPython = "/usr/bin/python3";

inline bool HaveAiosmtpd() {
  return std::system("/usr/bin/python3 -c 'import aiosmtpd' >/dev/null 2>&1") == 0;
}

// A certificate for SubjectAltName ("IP:127.0.0.1", "DNS:elsewhere.test") as Dir/<Stem>.pem and its
// key as Dir/<Stem>.key; false when openssl failed.
inline bool MakeTestCertificate(const std::string& Dir, const std::string& Stem, const std::string& SubjectAltName) {
  const std::string Command = "openssl req -x509 -newkey rsa:2048 -nodes -days 2 -subj /CN=morvane-test -addext "
                              "'subjectAltName=" + SubjectAltName + "' -keyout '" + Dir + "/" + Stem +
                              ".key' -out '" + Dir + "/" + Stem + ".pem' >/dev/null 2>&1";
  return std::system(Command.c_str()) == 0;
}

class TSmtpdProcess {
 public:
  // Mode "plain", "starttls" or "tls"; Store "" keeps nothing. Port() is 0 when it did not start.
  TSmtpdProcess(const std::string& Dir, const std::string& Mode, const std::string& Store,
                const std::string& Cert = {}, const std::string& Key = {}) {
    const std::string PortFile = Dir + "/smtpd-" + Mode + ".port";
    ::unlink(PortFile.c_str());  // a file of an earlier server names its port
    std::vector<std::string> Args{cSystemPython, std::string(MORVANE_SOURCE_DIR) + "/tests/scripts/mail/smtpserver.py",
                                  "--mode", Mode, "--port-file", PortFile};
    if (!Store.empty()) Args.insert(Args.end(), {"--store", Store});
    if (!Cert.empty()) Args.insert(Args.end(), {"--cert", Cert, "--key", Key});
    std::vector<char*> Argv;
    for (std::string& A : Args) Argv.push_back(A.data());
    Argv.push_back(nullptr);
    if (posix_spawn(&FPid, cSystemPython, nullptr, nullptr, Argv.data(), environ) != 0) {
      FPid = 0;
      return;
    }
    for (int K = 0; K < 300 && !FPort; ++K) {
      std::ifstream In(PortFile);
      int P = 0;
      if (In >> P) FPort = static_cast<uint16_t>(P);
      else std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
  }
  ~TSmtpdProcess() {
    if (FPid > 0) {
      ::kill(FPid, SIGTERM);
      ::waitpid(FPid, nullptr, 0);
    }
  }
  TSmtpdProcess(const TSmtpdProcess&) = delete;
  TSmtpdProcess& operator=(const TSmtpdProcess&) = delete;
  uint16_t Port() const noexcept { return FPort; }

 private:
  pid_t FPid = 0;
  uint16_t FPort = 0;
};

// Answers one connection after another until it is destroyed. Its own answers: the greeting "220", EHLO
// with the capabilities Capabilities, HELO, MAIL, RCPT, RSET, NOOP "250", DATA "354" and after the
// data "250", QUIT "221" (and the connection closed), AUTH PLAIN with Token (base64) "235" else "535",
// AUTH LOGIN through two "334" to the same verdict, VRFY "250 <arg>", EXPN two lines, anything else
// "502". A reply in Replies whose command prefix matches a line goes out instead (raw bytes, CR LF
// included), once.
class TScriptedSmtpServer {
 public:
  std::vector<std::string> Capabilities{"PIPELINING", "AUTH PLAIN LOGIN", "XVERP", "8BITMIME"};
  std::string PlainToken;  // base64 of "\0user\0password"
  std::string LoginUser, LoginPassword;  // base64 each
  std::string Greeting = "220 scripted.test ESMTP\r\n";

  TScriptedSmtpServer() {
    FListener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in A{};
    A.sin_family = AF_INET;
    A.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t Size = sizeof A;
    ::bind(FListener, reinterpret_cast<sockaddr*>(&A), sizeof A);
    ::listen(FListener, 8);
    ::getsockname(FListener, reinterpret_cast<sockaddr*>(&A), &Size);
    FPort = ntohs(A.sin_port);
    if (::pipe(FStop) != 0) FStop[0] = FStop[1] = -1;
  }
  ~TScriptedSmtpServer() {
    ::write(FStop[1], "x", 1);
    if (FThread.joinable()) FThread.join();
    ::close(FListener);
    ::close(FStop[0]);
    ::close(FStop[1]);
  }
  // Starts serving (after the test has set the fields above).
  void Start() {
    FThread = std::thread([this] { Serve(); });
  }
  uint16_t Port() const noexcept { return FPort; }
  // The reply to send for the first line that starts with Prefix.
  void Inject(std::string Prefix, std::string Reply) {
    std::lock_guard<std::mutex> L(FLock);
    FReplies.emplace_back(std::move(Prefix), std::move(Reply));
  }
  // Every line received so far (the data of a message as one entry, "DATA:" and its text).
  std::vector<std::string> Received() {
    std::lock_guard<std::mutex> L(FLock);
    return FReceived;
  }
  int Connections() {
    std::lock_guard<std::mutex> L(FLock);
    return FConnections;
  }

 private:
  // False when the server stops, or after TimeoutMs (-1: none) without a byte.
  bool Wait(int Fd, int TimeoutMs = 10000) {
    pollfd P[2] = {{Fd, POLLIN, 0}, {FStop[0], POLLIN, 0}};
    return ::poll(P, 2, TimeoutMs) > 0 && !(P[1].revents & POLLIN) && (P[0].revents & (POLLIN | POLLHUP));
  }
  void Serve() {
    while (Wait(FListener, -1)) {
      const int C = ::accept4(FListener, nullptr, nullptr, SOCK_CLOEXEC);
      if (C < 0) continue;
      {
        std::lock_guard<std::mutex> L(FLock);
        ++FConnections;
      }
      Converse(C);
      ::close(C);
    }
  }
  void Send(int C, const std::string& S) { ::send(C, S.data(), S.size(), MSG_NOSIGNAL); }
  bool ReadLine(int C, std::string& Buffer, std::string& Line) {
    for (;;) {
      const auto End = Buffer.find("\r\n");
      if (End != std::string::npos) {
        Line = Buffer.substr(0, End);
        Buffer.erase(0, End + 2);
        return true;
      }
      if (!Wait(C)) return false;
      char B[4096];
      const ssize_t N = ::recv(C, B, sizeof B, 0);
      if (N <= 0) return false;
      Buffer.append(B, static_cast<std::size_t>(N));
    }
  }
  bool Injected(const std::string& Line, std::string& Reply) {
    std::lock_guard<std::mutex> L(FLock);
    for (auto It = FReplies.begin(); It != FReplies.end(); ++It)
      if (Line.rfind(It->first, 0) == 0) {
        Reply = It->second;
        FReplies.erase(It);
        return true;
      }
    return false;
  }
  void Record(std::string Line) {
    std::lock_guard<std::mutex> L(FLock);
    FReceived.push_back(std::move(Line));
  }
  std::string Verdict(const std::string& Given, const std::string& Expected) {
    return !Expected.empty() && Given == Expected ? "235 2.7.0 Authentication successful\r\n"
                                                  : "535 5.7.8 Authentication credentials invalid\r\n";
  }
  void Converse(int C) {
    std::string Buffer, Line, Reply;
    if (!Injected("<connect>", Reply)) Reply = Greeting;
    Send(C, Reply);
    while (ReadLine(C, Buffer, Line)) {
      Record(Line);
      if (Injected(Line, Reply)) {
        Send(C, Reply);
        if (Reply.empty() || Reply.rfind("221", 0) == 0) return;
        continue;
      }
      const std::string Upper = [&] {
        std::string U = Line.substr(0, 10);
        for (char& Ch : U) Ch = static_cast<char>(std::toupper(static_cast<unsigned char>(Ch)));
        return U;
      }();
      if (Upper.rfind("EHLO", 0) == 0) {
        std::string R = "250" + std::string(Capabilities.empty() ? " " : "-") + "scripted.test\r\n";
        for (std::size_t K = 0; K < Capabilities.size(); ++K)
          R += "250" + std::string(K + 1 == Capabilities.size() ? " " : "-") + Capabilities[K] + "\r\n";
        Send(C, R);
      } else if (Upper.rfind("DATA", 0) == 0) {
        Send(C, "354 End data with <CR><LF>.<CR><LF>\r\n");
        std::string Data;
        while (ReadLine(C, Buffer, Line) && Line != ".") Data += Line + "\r\n";
        Record("DATA:" + Data);
        if (!Injected(".", Reply)) Reply = "250 2.0.0 queued\r\n";
        Send(C, Reply);
      } else if (Upper.rfind("QUIT", 0) == 0) {
        Send(C, "221 2.0.0 Bye\r\n");
        return;
      } else if (Upper.rfind("AUTH PLAIN", 0) == 0) {
        Send(C, Verdict(Line.size() > 11 ? Line.substr(11) : std::string(), PlainToken));
      } else if (Upper.rfind("AUTH LOGIN", 0) == 0) {
        std::string User, Password;
        Send(C, "334 VXNlcm5hbWU6\r\n");
        if (!ReadLine(C, Buffer, User)) return;
        Record(User);
        Send(C, "334 UGFzc3dvcmQ6\r\n");
        if (!ReadLine(C, Buffer, Password)) return;
        Record(Password);
        Send(C, User == LoginUser ? Verdict(Password, LoginPassword) : Verdict("", "x"));
      } else if (Upper.rfind("VRFY ", 0) == 0) {
        Send(C, "250 " + Line.substr(5) + " <" + Line.substr(5) + "@scripted.test>\r\n");
      } else if (Upper.rfind("EXPN ", 0) == 0) {
        Send(C, "250-Ann <ann@scripted.test>\r\n250 Bob <bob@scripted.test>\r\n");
      } else if (Upper.rfind("HELO", 0) == 0 || Upper.rfind("MAIL", 0) == 0 || Upper.rfind("RCPT", 0) == 0 ||
                 Upper.rfind("RSET", 0) == 0 || Upper.rfind("NOOP", 0) == 0) {
        Send(C, "250 2.0.0 OK\r\n");
      } else {
        Send(C, "502 5.5.2 Command not recognized\r\n");
      }
    }
  }

  std::mutex FLock;
  std::vector<std::pair<std::string, std::string>> FReplies;
  std::vector<std::string> FReceived;
  std::thread FThread;
  int FListener = -1;
  int FStop[2] = {-1, -1};
  int FConnections = 0;
  uint16_t FPort = 0;
};

}  // namespace Vesk::Testing
