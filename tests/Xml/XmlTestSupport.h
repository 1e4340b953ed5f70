// Helpers of the XML reading tests: documents from memory and the messages of exception chains.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <string_view>

#include "Platform/Core/Exceptions.h"
#include "Xml/uclsSAXReader.h"

namespace Vesk::Testing {

// A document held in memory, handed out in small pieces so that the reader has to ask again.
class TMemoryStream : public TInterfacedObject, public ISequentialStream {
 public:
  explicit TMemoryStream(std::string Text, uint32_t Piece = 7) : FText(std::move(Text)), FPiece(Piece) {}
  HRESULT Read(void* Buffer, uint32_t Count, uint32_t* Done) noexcept override {
    std::size_t n = std::min<std::size_t>({Count, FPiece, FText.size() - FPos});
    std::memcpy(Buffer, FText.data() + FPos, n);
    FPos += n;
    *Done = uint32_t(n);
    return S_OK;
  }
  HRESULT Write(const void*, uint32_t, uint32_t*) noexcept override { return E_NOTIMPL; }

 private:
  std::string FText;
  std::size_t FPos = 0;
  uint32_t FPiece;
};

inline std::string Utf8(const UnicodeString& S) { return ToUTF8(S); }

// "outer | inner | ..." down the chain of inner exceptions.
inline std::string ChainText(const Exception& E) {
  std::string s = Utf8(E.Message());
  for (const Exception* i = E.InnerException(); i != nullptr; i = i->InnerException())
    s += " | " + Utf8(i->Message());
  return s;
}

// Whole-text match where "*" stands for any run of characters and "#" for one or more digits.
inline bool MatchesGlob(std::string_view Text, std::string_view Pattern) {
  if (Pattern.empty()) return Text.empty();
  const char p = Pattern.front();
  if (p == '*') {
    for (std::size_t i = 0; i <= Text.size(); ++i)
      if (MatchesGlob(Text.substr(i), Pattern.substr(1))) return true;
    return false;
  }
  if (p == '#') {
    std::size_t n = 0;
    while (n < Text.size() && Text[n] >= '0' && Text[n] <= '9') ++n;
    for (; n > 0; --n)
      if (MatchesGlob(Text.substr(n), Pattern.substr(1))) return true;
    return false;
  }
  return !Text.empty() && Text.front() == p && MatchesGlob(Text.substr(1), Pattern.substr(1));
}

}  // namespace Vesk::Testing
