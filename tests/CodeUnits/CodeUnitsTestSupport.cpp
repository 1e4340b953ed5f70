/*
 * Builds the shared test world: one identifier register that gets the start-up registration, the
 * mask-matching functions and two extra functions whose calls bump the Evaluations counter. The
 * world is created on the first World() call and kept for the whole executable. Eval and Execute
 * compile text through that register, either as an expression read into a boxed value or as a
 * statement run for effect. StatusName turns a provider status into the text the tests compare.
 */
#include "CodeUnitsTestSupport.h"

namespace Vesk::CodeUnits::Testing {

namespace {

// Counts the call and hands back its own copy of the argument, so Counted(x) has the value of x.
TBoxedValue Counted(const TBoxedValue& V) {
  ++Evaluations();
  TBoxedValue R;
  CopyBoxedValue(R, V);
  return R;
}
TRowResult<TBoxedValue> Failing() {
  ++Evaluations();
  return eInvalidOperation;
}
constexpr TParameterInfo cCountedParams[] = {{u"X"_us, bxVariant, u"Variant"_us, pikInput}};
constinit const auto cCountedRow = MakeWrapperRow(u"TCountedFunction"_us, cCountedParams, &Counted);
constinit const auto cFailingRow = MakeWrapperRow(u"TFailingFunction"_us, &Failing);

}  // namespace

TWorld::TWorld() {
  // The register is given the structured-type registration before any unit registers through it.
  Register.SetSTR(STR.get());
  RegisterAllCodeUnits(Register, *STR);
  // The register receives a pointer to this context, and the world keeps the context alive for as
  // long as the register.
  Matches = NewMatchesContext();
  RegisterMatchesFunctions(Register, Matches.get());
  Register.AddFunction(u"Counted"_us, cCountedRow.Class);
  Register.AddFunction(u"Failing"_us, cFailingRow.Class);
}

TWorld& World() {
  static TWorld W;
  return W;
}

const char* StatusName(TProviderResult R) {
  static const char* const Names[] = {"sNoValue",
                                      "sOk",
                                      "sStringConversionDataLoss",
                                      "eprOverFlow",
                                      "eprConvertError",
                                      "eInvalidParameter",
                                      "eInvalidOperand",
                                      "eInvalidOperation",
                                      "eUnitMismatch"};
  // Statuses 0 to 8 map by position to the names above; any value from 9 up gives "?".
  return R < 9 ? Names[R] : "?";
}

std::string Eval(const char16_t* Code, bool Optimize, TBaseType VType) {
  TComPtr<IValueProvider> P = World()
                                  .Register.GetEvaluatedCode(UnicodeString(Code), grExpression, esGetValue)
                                  ->GetValueProvider(Optimize, VType);
  TBoxedValue V;
  const TProviderResult R = P->GetValue(V);
  // Without a value only the status name comes back and nothing is freed. With one, e.g. sOk and
  // 12, the text is "sOk: 12", and the boxed value is cleared after it is rendered.
  if (!HasValue(R)) return StatusName(R);
  std::string Text = std::string(StatusName(R)) + ": " + ToUTF8(BoxedValueToStr(V));
  ClearBoxedValue(V);
  return Text;
}

void Execute(const char16_t* Code) {
  World()
      .Register.GetEvaluatedCode(UnicodeString(Code), grStatement, esExecute)
      ->GetProcessItem(false)
      ->Execute();
}

}  // namespace Vesk::CodeUnits::Testing
