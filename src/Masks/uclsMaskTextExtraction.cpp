/*
 * Wraps a mask text extracter behind a small interface of plain types. SetMask compiles a new mask
 * and drops every variable, so variables must be added after it. Match loads the input into a
 * character provider and runs the extracter over it, which fills each variable's record. TakeText
 * then moves a variable's text out.
 */
#include "Masks/uclsMaskTextExtraction.h"

#include <type_traits>
#include <vector>

#include "Masks/uclsMaskTextExtracter.h"
#include "Utils/uclsStringUtils.h"

namespace Vesk {

template <class CharT>
struct TMaskTextExtraction<CharT>::TState {
  using TProvider = std::conditional_t<std::is_same_v<CharT, char16_t>, TWideCharacterIndexProvider,
                                       TCharacterIndexProvider>;
  // The provider is made once and re-initialised by each Match. Its type follows the character
  // width: char16_t gets the wide provider.
  TComPtr<TProvider> Provider = New<TProvider>();
  std::vector<TTextVariableRecordT<CharT>*> Variables;
};

template <class CharT>
TMaskTextExtraction<CharT>::TMaskTextExtraction()
    : FExtracter(New<TMaskTextExtracterT<CharT>>()), FState(std::make_unique<TState>()) {}

template <class CharT>
TMaskTextExtraction<CharT>::~TMaskTextExtraction() = default;

template <class CharT>
const typename TMaskTextExtraction<CharT>::StringT& TMaskTextExtraction<CharT>::Mask() const noexcept {
  return FExtracter->Mask();
}

template <class CharT>
void TMaskTextExtraction<CharT>::SetMask(const StringT& Value) {
  FState->Variables.clear();
  FExtracter->SetMask(Value);
}

template <class CharT>
int32_t TMaskTextExtraction<CharT>::AddVariable(const TBits& Mapping) {
  FState->Variables.push_back(FExtracter->CreateTextVariable(Mapping));
  // The number is the variable's position in Variables: the first gets 0, the second 1.
  return static_cast<int32_t>(FState->Variables.size() - 1);
}

template <class CharT>
bool TMaskTextExtraction<CharT>::Match(const StringT& Input) {
  FState->Provider->Init(Input);
  const TMatchResult R = FExtracter->Process(*FState->Provider);
  // Every result except mrNone and mrPartialMatch counts as a match.
  return R != mrNone && R != mrPartialMatch;
}

template <class CharT>
typename TMaskTextExtraction<CharT>::StringT TMaskTextExtraction<CharT>::TakeText(int32_t Variable) {
  // at() throws std::out_of_range for a number not returned since the last SetMask.
  auto* V = FState->Variables.at(static_cast<std::size_t>(Variable));
  StringT Text = V->RecString;
  V->RecString = StringT();
  return Text;
}

template class TMaskTextExtraction<char16_t>;
template class TMaskTextExtraction<char>;

}  // namespace Vesk
