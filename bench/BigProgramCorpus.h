// The big program of the shared benchmark corpus, read once, and a stream that hands it to a reader.
#pragma once

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>

#include "Xml/uclsSAXReader.h"

namespace Vesk::Bench {

// MORVANE_BENCH_DIR, when set, replaces the corpus location next to the source tree.
inline std::string CorpusPath() {
  if (const char* dir = std::getenv("MORVANE_BENCH_DIR")) return std::string(dir) + "/big-program.xml";
  return std::string(MORVANE_SOURCE_DIR) + "/../shared/bench/big-program.xml";
}

inline const std::string& Corpus() {
  // The file is read once, in binary, on the first call; later calls return the same string.
  static const std::string text = [] {
    std::ifstream f(CorpusPath(), std::ios::binary);
    std::stringstream s;
    s << f.rdbuf();
    return s.str();
  }();
  return text;
}

class TMemoryStream : public TInterfacedObject, public ISequentialStream {
 public:
  explicit TMemoryStream(const std::string& Text) : FText(Text) {}
  // Copies up to Count bytes from the current position and advances it: a 10-byte text read 4 at a
  // time yields 4, 4, 2 and then 0, still with S_OK.
  HRESULT Read(void* Buffer, uint32_t Count, uint32_t* Done) noexcept override {
    std::size_t n = std::min<std::size_t>(Count, FText.size() - FPos);
    std::memcpy(Buffer, FText.data() + FPos, n);
    FPos += n;
    *Done = uint32_t(n);
    return S_OK;
  }
  HRESULT Write(const void*, uint32_t, uint32_t*) noexcept override { return E_NOTIMPL; }

 private:
  // Only a reference is held, so the text must outlive the stream, as Corpus()'s static string
  // does.
  const std::string& FText;
  std::size_t FPos = 0;
};

}  // namespace Vesk::Bench
