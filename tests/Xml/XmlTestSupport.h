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

}  // namespace Vesk::Testing
