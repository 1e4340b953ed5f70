// SMTP replies from bytes: the bytes are split into lines as a server's reply would arrive, read by the
// reply parser reply after reply, and each EHLO-shaped reply is read as capabilities. What must hold: a
// malformed reply is refused only with the reply error (nothing else leaves, nothing crashes), a read
// reply keeps within the parser's limits and has the code of its lines, and what the capabilities
// answer is consistent (parameters upper-cased, each once; a keyword with parameters is offered).
#include <algorithm>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "FuzzSupport.h"
#include "Platform/Mail/MailClients.h"

using namespace Vesk;

namespace {

void CheckCapabilities(const std::vector<std::string>& Lines) {
  TIdCapabilities C;
  C.Assign(Lines);
  MORVANE_FUZZ_REQUIRE(C.Lines().size() + (Lines.empty() ? 0 : 1) == Lines.size());
  for (const char* Keyword : {"AUTH", "STARTTLS", "PIPELINING", "XVERP", "SIZE", "8BITMIME"}) {
    const std::vector<std::string> P = C.Params(Keyword);
    if (!P.empty()) MORVANE_FUZZ_REQUIRE(C.Has(Keyword));
    for (std::size_t K = 0; K < P.size(); ++K) {
      MORVANE_FUZZ_REQUIRE(!P[K].empty());
      MORVANE_FUZZ_REQUIRE(std::none_of(P[K].begin(), P[K].end(), [](char Ch) { return Ch >= 'a' && Ch <= 'z'; }));
      MORVANE_FUZZ_REQUIRE(std::count(P.begin(), P.end(), P[K]) == 1);
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, std::size_t Size) {
  TIdReplyParser Parser;
  std::string_view Last;
  Fuzz::TInput Lines(Data, Size);
  std::size_t Consumed = 0;
  while (Consumed < Size) {
    std::string_view Line = Lines.Until('\n');
    Consumed += Line.size() + 1;
    if (!Line.empty() && Line.back() == '\r') Line.remove_suffix(1);
    try {
      Last = Line;
      if (Parser.AddLine(Line) == TIdReplyParser::rpDone) {
        const int32_t Code = Parser.Code();
        MORVANE_FUZZ_REQUIRE(Code >= 100 && Code <= 599);
        MORVANE_FUZZ_REQUIRE(Last.size() >= 3 && Code == (Last[0] - '0') * 100 + (Last[1] - '0') * 10 + (Last[2] - '0'));
        MORVANE_FUZZ_REQUIRE(!Parser.Lines().empty());
        MORVANE_FUZZ_REQUIRE(Parser.Lines().size() <= static_cast<std::size_t>(TIdReplyParser::cMaxLines));
        for (const std::string& T : Parser.Lines()) MORVANE_FUZZ_REQUIRE(T.size() <= TIdReplyParser::cMaxLineLength);
        CheckCapabilities(Parser.Lines());
        Parser.Reset();
      }
    } catch (const EIdReplyRFCError&) {
      Parser.Reset();  // the client closes the connection; the next reply starts afresh
    }
  }
  return 0;
}
