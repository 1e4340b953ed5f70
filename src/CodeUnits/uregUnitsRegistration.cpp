/*
 * Runs every built-in code unit's registration in one fixed sequence against a shared identifier
 * register and structured-type registration. Each cSteps row carries a unit label, a call number
 * and either a plain routine or, for units that read name records, the routines that fill those
 * records before the registering routine reads them. RegisterAllCodeUnits walks the rows in array
 * order, skips rows without a routine and builds fresh records for each step. It turns any
 * Exception from a step into one that names the unit and call number, which ends the sequence
 * there. Two counters report how many rows exist and how many have a routine.
 */
#include "CodeUnits/uregUnitsRegistration.h"

#include <iterator>

#include "CodeUnits/uclsActiveXFunctionWrappers.h"
#include "CodeUnits/uclsAdoFunctionWrappers.h"
#include "CodeUnits/uclsAdoWrappers.h"
#include "CodeUnits/uclsCoalesceFunctionWrappers.h"
#include "CodeUnits/uclsCodeGenerationWrappers.h"
#include "CodeUnits/uclsCodeParserWrappers.h"
#include "CodeUnits/uclsCodeUnitNames.h"
#include "CodeUnits/uclsElectronicsUtilsWrappers.h"
#include "CodeUnits/uclsFireWallWrappers.h"
#include "CodeUnits/uclsGraphicClassesWrappers.h"
#include "CodeUnits/uclsIndyWrappers.h"
#include "CodeUnits/uclsListWrappers.h"
#include "CodeUnits/uclsMSXMLWrappers.h"
#include "CodeUnits/uclsShellObjWrappers.h"
#include "CodeUnits/uclsSubWCRevWrappers.h"
#include "CodeUnits/uclsStringWrappers.h"
#include "CodeUnits/uclsSystemFunctionWrappers.h"
#include "CodeUnits/uclsUtilClassWrappers.h"
#include "CodeUnits/uclsUtilEnumRegistrations.h"
#include "CodeUnits/uclsUtilFunctionAnsiWrappers.h"
#include "CodeUnits/uclsUtilFunctionWrappers.h"
#include "CodeUnits/uclsVarRecIndexesWrappers.h"
#include "CodeUnits/uclsVisaEnumRegistrations.h"
#include "CodeUnits/uclsVisaWrappers.h"
#include "CodeUnits/uclsWinConstants.h"
#include "IdentReg/uclsIdentifierRegister.h"

namespace Vesk {

namespace {

using TRegisterRoutine = void (*)(TIdentifierRegister&, TStructuredTypeIdentifierRegistration&,
                                  const TRegInfo&);
// The routine of a unit that reads a second name record.
using TRegisterExRoutine = void (*)(TIdentifierRegister&, TStructuredTypeIdentifierRegistration&, const TRegInfo&,
                                    const TRegInfoEx&);

// One step: a code unit's registration routine, preceded by its name-fill routine when it reads a name
// record. Call is the number of the registration call in the sequence (name-fill calls counted too).
// A step whose code unit is not built yet has no routine: its unit fills the entry in when it arrives.
// A unit that reads a second record has a second name-fill routine and the routine that reads both.
struct TRegistrationStep {
  // Numbers skip one for each name-fill routine. In step 8, InitUtilFunctionRegNames is call 7,
  // and the code-parser row has two fills (calls 27 and 28) before its registration call 29. The
  // number only appears in failure messages and never orders the calls.
  int32_t Call;
  // Rows of the same unit share this text or add a suffix in parentheses, as the three
  // system-function rows do, so Call is what tells them apart.
  const char16_t* Unit;
  // Null for units that read no name record; their routine then receives a default-constructed
  // TRegInfo.
  void (*Fill)(TRegInfo&);
  // Null only when RegisterEx is used instead, as in the code-parser row.
  TRegisterRoutine Register;
  // Set together with RegisterEx for a unit that also reads a TRegInfoEx. Both are defaulted so
  // the shorter rows can leave them out.
  void (*FillEx)(TRegInfoEx&) = nullptr;
  TRegisterExRoutine RegisterEx = nullptr;

  // A row counts as built when either routine is present, because the code-parser row has only
  // RegisterEx.
  bool Built() const noexcept { return Register != nullptr || RegisterEx != nullptr; }
};

// Rows run in array order. Routines whose signature does not match TRegisterRoutine are wrapped in
// captureless lambdas, which convert to plain function pointers and so keep the table constexpr.
constexpr TRegistrationStep cSteps[] = {
    {1, u"uclsWinConstants", nullptr,
     [](TIdentifierRegister& R, TStructuredTypeIdentifierRegistration&, const TRegInfo&) {
       // Uses only the identifier register; the structured-type registration and the name record
       // are ignored.
       RegisterWinConstants(R);
     }},
    {2, u"uclsSystemFunctionWrappers", nullptr,
     [](TIdentifierRegister& R, TStructuredTypeIdentifierRegistration& S, const TRegInfo&) {
       // The three system-function rows call three separate routines of one unit and differ only
       // in Call.
       RegisterSystemFunctions(R, S);
     }},
    {3, u"uclsSystemFunctionWrappers", nullptr,
     [](TIdentifierRegister& R, TStructuredTypeIdentifierRegistration& S, const TRegInfo&) {
       RegisterMathFunctions(R, S);
     }},
    {4, u"uclsSystemFunctionWrappers", nullptr,
     [](TIdentifierRegister& R, TStructuredTypeIdentifierRegistration& S, const TRegInfo&) {
       RegisterEncodeFiletimeFunction(R, S);
     }},
    {5, u"uclsCoalesceFunctionWrappers", nullptr,
     [](TIdentifierRegister& R, TStructuredTypeIdentifierRegistration&, const TRegInfo&) {
       RegisterCoalesceFunctionWrappers(R);
     }},
    {6, u"uclsStringWrappers", nullptr,
     [](TIdentifierRegister& R, TStructuredTypeIdentifierRegistration& S, const TRegInfo&) {
       RegisterStringFunctions(R, S);
     }},
    {8, u"uclsUtilFunctionWrappers", &InitUtilFunctionRegNames, &RegisterUtilFunctionWrappers},
    {10, u"uclsUtilFunctionAnsiWrappers", &InitUtilFunctionAnsiRegNames, &RegisterUtilFunctionAnsiWrappers},
    {12, u"uclsUtilClassWrappers", &InitUtilClassRegNames, &RegisterUtilClassWrappers},
    {14, u"uclsUtilClassWrappers (stream extension)", &InitStreamExtRegNames, &RegisterStreamExtWrappers},
    {16, u"uclsSubWCRevWrappers", &InitSubWCRevRegNames, &RegisterSubWCRevWrappers},
    {18, u"uclsMSXMLWrappers", &InitMSXMLRegNames, &RegisterMSXMLWrappers},
    {20, u"uclsFireWallWrappers", &InitFireWallRegNames, &RegisterFireWallWrappers},
    {22, u"uclsVarRecIndexesWrappers", &InitVarRecIndexesRegNames, &RegisterVarRecIndexesWrappers},
    {24, u"uclsAdoWrappers", &InitAdoRegNames, &RegisterAdoWrappers},
    {26, u"uclsCodeGenerationWrappers", &InitCodeGenerationRegNames, &RegisterCodeGenerationWrappers},
    {29, u"uclsCodeParserWrappers", &InitCodeParserRegNames, nullptr, &InitCodeElementRegNames,
     &RegisterCodeParserWrappers},
    {31, u"uclsIndyWrappers", &InitIndyRegNames, &RegisterIndyWrappers},
    {32, u"uclsAdoFunctionWrappers", nullptr,
     [](TIdentifierRegister& R, TStructuredTypeIdentifierRegistration&, const TRegInfo&) {
       RegisterAdoConstants(R);
     }},
    {34, u"uclsShellObjWrappers", &InitShellObjRegNames, &RegisterShellObjWrappers},
    {35, u"uclsShellObjWrappers (constants)", nullptr,
     [](TIdentifierRegister& R, TStructuredTypeIdentifierRegistration&, const TRegInfo&) {
       RegisterShellObjConstants(R);
     }},
    {37, u"uclsListWrappers", &InitListRegNames, &RegisterListWrappers},
    {39, u"uclsVisaWrappers", &InitVisaRegNames, &RegisterVisaWrappers},
    {40, u"uclsVisaEnumRegistrations", nullptr,
     [](TIdentifierRegister& R, TStructuredTypeIdentifierRegistration&, const TRegInfo&) {
       RegisterVisaEnumerations(R);
     }},
    {42, u"uclsActiveXFunctionWrappers", &InitActiveXFunctionRegNames, &RegisterActiveXFunctionWrappers},
    {44, u"uclsGraphicClassesWrappers", &InitGraphicClassesRegNames, &RegisterGraphicClassesWrappers},
    {45, u"uclsUtilEnumRegistrations", nullptr,
     [](TIdentifierRegister& R, TStructuredTypeIdentifierRegistration&, const TRegInfo&) {
       RegisterUtilEnumerations(R);
     }},
    {47, u"uclsElectronicsUtilsWrappers", &InitElectronicsUtilsRegNames, &RegisterElectronicsUtilsWrappers},
};

}  // namespace

void RegisterAllCodeUnits(TIdentifierRegister& Register, TStructuredTypeIdentifierRegistration& STR) {
  for (const TRegistrationStep& Step : cSteps) {
    // Rows with no routine are skipped, so a partly filled table still runs the rest.
    if (!Step.Built()) continue;
    // Each record lives for its own step only: filled right before the routine that reads it.
    TRegInfo Names;
    TRegInfoEx NamesEx;
    try {
      // Fill routines run before the registering routine so that it reads a complete record; when
      // a row has no Fill, the record stays default-constructed.
      if (Step.Fill) Step.Fill(Names);
      if (Step.FillEx) Step.FillEx(NamesEx);
      // RegisterEx is checked first because a row that has it leaves Register null. Checking
      // Register first would call through a null pointer for the code-parser row.
      if (Step.RegisterEx)
        Step.RegisterEx(Register, STR, Names, NamesEx);
      else
        Step.Register(Register, STR, Names);
    } catch (const Exception& E) {
      // Only Exception-derived errors are caught. The new message carries the unit label, the call
      // number and the inner message, for example "Registration of code unit uclsMSXMLWrappers
      // (step 18) failed: ...". Rows after the failing one do not run.
      Exception::ThrowOuter(
          ECodeUnitRegistration(CodeUnits::SRegistrationStepFailed, {Step.Unit, Step.Call, E.Message()}));
    }
  }
}

// Counts every row, including any row that has no routine.
int32_t CodeUnitRegistrationSteps() noexcept { return static_cast<int32_t>(std::size(cSteps)); }

int32_t BuiltCodeUnitRegistrationSteps() noexcept {
  int32_t N = 0;
  // The bool adds 1 for a built row and 0 otherwise.
  for (const TRegistrationStep& Step : cSteps) N += Step.Built();
  return N;
}

}  // namespace Vesk
