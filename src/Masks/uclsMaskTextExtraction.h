// The text extracters behind a narrow interface of plain types, for code that cannot include the mask
// machinery itself (its names clash with the expression parser's): one mask, numbered text variables
// fed by chosen mask positions, and a match that fills them.
#pragma once

#include <cstdint>
#include <memory>

#include "Platform/Classes/Bits.h"
#include "Platform/Core/Strings.h"

namespace Vesk {

template <class CharT>
class TMaskTextExtracterT;

template <class CharT>
class TMaskTextExtraction {
 public:
  using StringT = BasicRefString<CharT>;
  TMaskTextExtraction();
  ~TMaskTextExtraction();
  TMaskTextExtraction(const TMaskTextExtraction&) = delete;
  TMaskTextExtraction& operator=(const TMaskTextExtraction&) = delete;

  const StringT& Mask() const noexcept;
  // Compiles the mask (raises the mask compiler's errors) and forgets the variables of the old one.
  void SetMask(const StringT& Value);
  // A new variable fed by the mask positions whose bits are set; its number counts from 0.
  int32_t AddVariable(const TBits& Mapping);
  // True when Input matches (exactly, bounded or unbounded); then each variable holds what its
  // positions matched, until it is taken.
  bool Match(const StringT& Input);
  // The variable's text; the variable is empty afterwards.
  StringT TakeText(int32_t Variable);

 private:
  std::unique_ptr<TMaskTextExtracterT<CharT>> FExtracter;
  struct TState;
  std::unique_ptr<TState> FState;
};

extern template class TMaskTextExtraction<char16_t>;
extern template class TMaskTextExtraction<char>;

}  // namespace Vesk
