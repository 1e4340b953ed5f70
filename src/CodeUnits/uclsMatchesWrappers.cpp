/*
 * Turns the mask machinery into Boolean script functions. Each call site is one function object:
 * it reads Value and Mask, and in the option forms an option list, from its parameters. It keeps
 * the last compiled machine with the text and options it came from, tests Value against it, and
 * releases it when the object goes. Four instantiations cover wide and ANSI text, with and without
 * options. RegisterMatchesFunctions registers them under three names, each with a two- and a
 * three-parameter form, all sharing the caller's context.
 */
#include "CodeUnits/uclsMatchesWrappers.h"

#include "CodeEval/uclsExpressionObjects.h"
#include "CodeUnits/ucstCodeUnitsMessages.h"
#include "IdentReg/uclsIdentifierRegister.h"

namespace Vesk {

namespace {

// csCompiledConstant means the mask and options come from constant parameters and are never read
// again; csCompiledVariable means they are read and compared on every call.
enum TCacheState : uint8_t { csNothing, csCompiledVariable, csCompiledConstant };

// One call site of a matches function: its compiled mask and the text (and options) it was compiled
// from. WithOption: a third argument holds the option set.
template <class TStr, bool WithOption>
class TAbstractMatchesFunction : public TBooleanFunctionValueProvider {
 public:
  using TBooleanFunctionValueProvider::GetValue;
  TAbstractMatchesFunction(const TFunctionClass& Cls, const TFunctionCreateArgs& Args)
      : TBooleanFunctionValueProvider(Cls, Args), FContext(CheckedContext(Cls, Args.Context)) {}
  ~TAbstractMatchesFunction() override { MatchesMachine::Release(*FContext, FMask); }

  TProviderResult GetValue(bool& Value) override {
    TStr Text;
    if (FParameters[0]->GetValue(Text) != sOk) return eInvalidParameter;
    if (FState != csCompiledConstant) {
      TStr Mask;
      uint8_t Options = MatchesMachine::DefaultOptions();
      if (FParameters[1]->GetValue(Mask) != sOk) return eInvalidParameter;
      if constexpr (WithOption) {
        UnicodeString OptionText;
        if (FParameters[2]->GetValue(OptionText) != sOk ||
            !MatchesMachine::ParseOptions(OptionText.view(), Options))
          return eInvalidParameter;
      }
      // Recompiles on the first call or when the text or options differ from the cached ones.
      // Example: a variable mask "*.txt" passed on two calls is compiled once, and CompileCount
      // rises by one.
      if (FState == csNothing || Mask.view() != FMaskText.view() || Options != FOptions) {
        MatchesMachine::Release(*FContext, FMask);
        FMask = nullptr;
        FMaskText = Mask;
        FOptions = Options;
        bool Constant = FParameters[1]->IsConstant();
        if constexpr (WithOption) Constant = Constant && FParameters[2]->IsConstant();
        // The state is set before compiling, so a constant mask that fails to compile stays
        // failed: later calls skip this block and return eInvalidOperation each time.
        FState = Constant ? csCompiledConstant : csCompiledVariable;
        FMask = MatchesMachine::Compile(*FContext, FMaskText.view(), FOptions);
        // Counted whether or not the compile produced a machine.
        FContext->CountCompile();
      }
    }
    if (!FMask) return eInvalidOperation;
    // c_str of the string type picks the wide or the ANSI Matches overload.
    Value = MatchesMachine::Matches(*FContext, FMask, Text.c_str());
    return sOk;
  }

 private:
  // The registration context arrives untyped; anything other than a live TMatchesContext throws
  // with the function class's name.
  static TMatchesContext* CheckedContext(const TFunctionClass& Cls, void* Context) {
    if (!TObject::IsLiveObjectOf(Context, TMatchesContext::StaticClass()))
      throw EInvalidCast(CodeUnits::SMatchesContextExpected, {Cls.Name});
    return static_cast<TMatchesContext*>(static_cast<TObject*>(Context));
  }

  TMatchesContext* FContext;
  MatchesMachine::TMachine FMask = nullptr;
  TCacheState FState = csNothing;
  TStr FMaskText;
  uint8_t FOptions = 0;
};

using TMatchesFunction = TAbstractMatchesFunction<UnicodeString, false>;
using TMatchesFunctionOption = TAbstractMatchesFunction<UnicodeString, true>;
using TAnsiMatchesFunction = TAbstractMatchesFunction<AnsiString, false>;
using TAnsiMatchesFunctionOption = TAbstractMatchesFunction<AnsiString, true>;

constinit const TParameterInfo cWideParams[] = {
    {u"Value"_us, bxUnicodeString, u"UnicodeString"_us, pikInput},
    {u"Mask"_us, bxUnicodeString, u"UnicodeString"_us, pikInput},
    {u"Option"_us, bxUnicodeString, u"string"_us, pikInput},
};
constinit const TParameterInfo cAnsiParams[] = {
    {u"Value"_us, bxAnsiString, u"AnsiString"_us, pikInput},
    {u"Mask"_us, bxAnsiString, u"AnsiString"_us, pikInput},
    {u"Option"_us, bxAnsiString, u"string"_us, pikInput},
};
// The two-parameter classes use only the first two entries of the shared parameter table; the
// option classes use all three.
constinit const TFunctionClass cMatchesClass{u"TMatchesFunction"_us,         cWideParams, 2, true, bxBoolean,
                                             &MakeFunction<TMatchesFunction>};
constinit const TFunctionClass cMatchesOptionClass{
    u"TMatchesFunctionOption"_us, cWideParams, 3, true, bxBoolean, &MakeFunction<TMatchesFunctionOption>};
constinit const TFunctionClass cAnsiMatchesClass{
    u"TAnsiMatchesFunction"_us, cAnsiParams, 2, true, bxBoolean, &MakeFunction<TAnsiMatchesFunction>};
constinit const TFunctionClass cAnsiMatchesOptionClass{
    u"TAnsiMatchesFunctionOption"_us,         cAnsiParams, 3, true, bxBoolean,
    &MakeFunction<TAnsiMatchesFunctionOption>};

}  // namespace

void RegisterMatchesFunctions(TIdentifierRegister& Register, TMatchesContext* Context) {
  Register.AddFunction(u"WideMatches"_us, cMatchesClass, nullptr, nullptr, Context);
  Register.AddFunction(u"WideMatches"_us, cMatchesOptionClass, nullptr, nullptr, Context);
  Register.AddFunction(u"Matches"_us, cMatchesClass, nullptr, nullptr, Context);
  Register.AddFunction(u"Matches"_us, cMatchesOptionClass, nullptr, nullptr, Context);
  Register.AddFunction(u"AnsiMatches"_us, cAnsiMatchesClass, nullptr, nullptr, Context);
  Register.AddFunction(u"AnsiMatches"_us, cAnsiMatchesOptionClass, nullptr, nullptr, Context);
}

}  // namespace Vesk
