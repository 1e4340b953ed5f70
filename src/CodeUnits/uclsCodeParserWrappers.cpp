/*
 * Exposes the code parser to scripts. A script creates a TCodeParser, calls ParseCode to get a
 * parsed-expression pointer, and reads its root element through CodeElement. It then reads each
 * element's ElementType, ElementName and Identifier, and gives the result back through
 * FreeParsedExpression. ScriptParseResults keeps the registry of live results and elements that
 * every getter checks through Held, so a pointer that has been freed or was never handed out is
 * refused rather than read. The Register functions take their member names, in order, from the
 * name tables that the Init functions install.
 */
#include "CodeUnits/uclsCodeParserWrappers.h"

#include <iterator>

#include "CodeEval/uclsCodeParser.h"
#include "CodeEval/uclsExceptions.h"
#include "CodeEval/uclsScriptParseResults.h"
#include "CodeEval/ucstExpressionObjectsMessages.h"
#include "CodeUnits/uclsBindingRows.h"
#include "CodeUnits/uclsUtilClassWrappersRows.h"
#include "IdentReg/uclsIdentifierRegister.h"
#include "IdentReg/uclsStructuredTypes.h"

namespace Vesk {
namespace {

using namespace Bindings;

// What "ElementName" answers per element type: the enumeration name without "et", but for the two
// whose script names differ.
constinit const UnicodeString cElementNames[] = {u"Const"_us,
                                                 u"Identifier"_us,
                                                 u"TypedIdentifier"_us,
                                                 u"QualifiedIdentifier"_us,
                                                 u"WhiteSpace"_us,
                                                 u"Factor"_us,
                                                 u"Term"_us,
                                                 u"UnaryTerm"_us,
                                                 u"Operator"_us,
                                                 u"SimpleExpression"_us,
                                                 u"Expression"_us,
                                                 u"CompoundExpression"_us,
                                                 u"ExpressionList"_us,
                                                 u"Array"_us,
                                                 u"PropertyExpressionList"_us,
                                                 u"ReservedWord"_us,
                                                 u"FormalParameters"_us,
                                                 u"FunctionHeading"_us,
                                                 u"ClassFunctionHeading"_us,
                                                 u"ExportedHeading"_us,
                                                 u"IdentifierList"_us,
                                                 u"FormalParameter"_us,
                                                 u"ProcedureHeading"_us,
                                                 u"ClassProcedureHeading"_us,
                                                 u"ConstructorHeading"_us,
                                                 u"DestructorHeading"_us,
                                                 u"ClassMethodList"_us,
                                                 u"ClassType"_us,
                                                 u"ClassDecl"_us,
                                                 u"TypeDecl"_us,
                                                 u"TypeSection"_us,
                                                 u"InterfaceDecl"_us,
                                                 u"PropertyFormalParameters"_us,
                                                 u"PropertyHeading"_us,
                                                 u"ClassPropertyHeading"_us,
                                                 u"InterfaceType"_us,
                                                 u"InterfaceMethodList"_us,
                                                 u"EnumType"_us,
                                                 u"SetType"_us,
                                                 u"ProcedureDirectives"_us,
                                                 u"ClassFieldList"_us,
                                                 u"InterfaceSection"_us,
                                                 u"ImplementationSection"_us,
                                                 u"Unit"_us,
                                                 u"UsesClause"_us,
                                                 u"ConstSection"_us,
                                                 u"VarSection"_us,
                                                 u"DeclSection"_us,
                                                 u"LabelDeclSection"_us,
                                                 u"ProcedureDeclSection"_us,
                                                 u"ProcedureDecl"_us,
                                                 u"ConstructorDecl"_us,
                                                 u"DestructorDecl"_us,
                                                 u"FunctionDecl"_us,
                                                 u"ImplementationDecl"_us,
                                                 u"InitSection"_us,
                                                 u"StmtList"_us,
                                                 u"CompoundStmt"_us,
                                                 u"Block"_us,
                                                 u"Designator"_us,
                                                 u"SimpleStatement"_us,
                                                 u"CallStatement"_us,
                                                 u"AssignmentStatement"_us,
                                                 u"InheritedStatement"_us,
                                                 u"GotoStatement"_us,
                                                 u"StructStmt"_us,
                                                 u"Statement"_us,
                                                 u"Label"_us,
                                                 u"ConditionalStmt"_us,
                                                 u"LoopStmt"_us,
                                                 u"WithStmt"_us,
                                                 u"TryExceptStmt"_us,
                                                 u"TryFinallyStmt"_us,
                                                 u"RaiseStmt"_us,
                                                 u"IfStmt"_us,
                                                 u"CaseStmt"_us,
                                                 u"RepeatStmt"_us,
                                                 u"WhileStmt"_us,
                                                 u"ForStmt"_us,
                                                 u"RecType"_us,
                                                 u"SimpleType"_us,
                                                 u"InterfaceGUID"_us,
                                                 u"TypeForwardDecl"_us,
                                                 u"ArrayType"_us,
                                                 u"OrdinalType"_us,
                                                 u"SubrangeType"_us,
                                                 u"Type"_us,
                                                 u"ClassRefType"_us,
                                                 u"PointerType"_us,
                                                 u"ClassMethodResolution"_us,
                                                 u"ClassMethodResolutionList"_us,
                                                 u"VarDecl"_us,
                                                 u"ConstDecl"_us,
                                                 u"CaseLabel"_us,
                                                 u"CaseLabelList"_us,
                                                 u"CaseSelector"_us,
                                                 u"EnumTypeElement"_us,
                                                 u"EnumTypeElementList"_us,
                                                 u"UnitString"_us,
                                                 u"UnitDisplayString"_us};
// ElementName indexes this table by RecType without a range check, so it must hold exactly one
// entry per element type.
static_assert(std::size(cElementNames) == cElementTypeCount);

// A result or element pointer is read only while the script still holds it through its parser: one
// given back, of a freed parser or never handed out is refused as a pointer that cannot be acquired.
template <class R>
R* Held(TPointerTo<R> P, const UnicodeString& Wrapper) {
  // Throws rather than returning a default, so a stale pointer stops the script call instead of
  // producing a value.
  if (!ScriptParseResults::IsLive(P.Pointer))
    throw CodeEval::ESelfReference(CodeEval::SCouldNotAcquireTypedPointer, {Wrapper});
  return P.Pointer;
}

constexpr UnicodeString cGetCodeElementName = u"ParsedExpressionGetCodeElementFunction"_us;
constexpr UnicodeString cGetElementTypeName = u"PCodeElementGetElementTypeFunction"_us;
constexpr UnicodeString cGetElementNameName = u"PCodeElementGetElementNameFunction"_us;
constexpr UnicodeString cGetIdentifierName = u"PCodeElementGetIdentifierFunction"_us;
constexpr UnicodeString cFreeParsedExpressionName = u"TCodeParserFreeParsedExpressionProcedure"_us;

// The root of a successful parse; a failed parse has none (nil, without type information).
TTypedPointer GetCodeElementF(TPointerTo<TParsedExpression> Self) {
  PParsedExpression Result = Held(Self, cGetCodeElementName);
  // A failed parse, or a successful one with no element, gives an empty typed pointer, which the
  // script sees as nil.
  if (Result->RecParseResult != prSuccess || !Result->RecCodeElement) return {};
  // Records the element under its result before handing it out; Held refuses elements that were
  // never handed out.
  ScriptParseResults::AddRoot(Result, Result->RecCodeElement);
  return TTypedPointer{Result->RecCodeElement, TypeInfo<TCodeElement>()};
}

int32_t GetElementTypeF(TPointerTo<TCodeElement> Self) { return Held(Self, cGetElementTypeName)->RecType; }
UnicodeString GetElementNameF(TPointerTo<TCodeElement> Self) {
  // Returns the fixed script name for the element's RecType, not text taken from the source.
  return cElementNames[Held(Self, cGetElementNameName)->RecType];
}

// The parts' texts in link order joined by ".", built in one allocation.
UnicodeString JoinQualifiedIdentifier(PCodeElement Element) {
  std::size_t Length = 0;
  int32_t Parts = 0;
  // Parts counts every link, including links without an identifier, so each one still adds a
  // separator.
  for (PConsolidatedRecordLinkRecord L = Element->RecChildLinks; L; L = L->RecNext, ++Parts)
    if (L->RecItem->RecIdentifier) Length += L->RecItem->RecIdentifier->RecIdentifier.Length();
  if (Parts == 0) return {};
  std::u16string Joined;
  // Reserves text length plus one dot between each pair of parts. For "A", "Bc", "D" this is 4 + 3
  // - 1 = 6, giving "A.Bc.D". A part without an identifier joins as empty text, as in "A..D".
  Joined.reserve(Length + Parts - 1);
  for (PConsolidatedRecordLinkRecord L = Element->RecChildLinks; L; L = L->RecNext) {
    // A dot goes before every part except the head of the chain.
    if (L != Element->RecChildLinks) Joined += u'.';
    if (L->RecItem->RecIdentifier) Joined += L->RecItem->RecIdentifier->RecIdentifier.view();
  }
  return UnicodeString(Joined);
}

TRowResult<UnicodeString> GetIdentifierF(TPointerTo<TCodeElement> Self) {
  PCodeElement E = Held(Self, cGetIdentifierName);
  // An identifier element with no identifier record answers an empty string rather than failing.
  if (E->RecType == etIdentifier) return E->RecIdentifier ? E->RecIdentifier->RecIdentifier : UnicodeString();
  if (E->RecType == etQualifiedIdentifier) return JoinQualifiedIdentifier(E);
  // Element types other than simple and qualified identifiers have no Identifier and return an
  // invalid result.
  return TRowResult<UnicodeString>::Invalid();
}

// Only a result this parser made and the script still holds is given back; nil frees nothing.
void FreeParsedExpressionF(TCodeParser* Self, TPointerTo<TParsedExpression> ParsedExpression) {
  if (!ParsedExpression.Pointer) return;
  // Remove fails for a result made by another parser, one already given back, or one never handed
  // out; all three throw before anything is freed.
  if (!ScriptParseResults::Remove(Self, ParsedExpression.Pointer))
    throw CodeEval::ESelfReference(CodeEval::SCouldNotAcquireTypedPointer, {cFreeParsedExpressionName});
  // Freed only after it leaves the registry, so the registry never holds a pointer to freed
  // memory.
  Self->FreeParsedExpression(ParsedExpression.Pointer);
}

// A grammar kind outside the enumeration parses nothing.
TRowResult<TTypedPointer> ParseCodeF(TCodeParser* Self, UnicodeString Code, int32_t GrammarKind) {
  // For example, -1 or cGrammarKindCount returns eInvalidParameter without calling the parser.
  if (GrammarKind < 0 || GrammarKind >= cGrammarKindCount) return eInvalidParameter;
  PParsedExpression Result = Self->ParseCode(Code, static_cast<TGrammarKind>(GrammarKind), {}, nullptr);
  // Every result is registered with its parser, including a failed parse, so the script must still
  // give it back through FreeParsedExpression.
  ScriptParseResults::Add(Self, Result);
  return TTypedPointer{Result, TypeInfo<TParsedExpression>()};
}

// The parser script types know is this class itself; nothing derives from it.
TObject* CreateF(TClassOf<TCodeParser>) {
  // Always built with default parsing options, then passed through HandToScript before it is
  // returned.
  return UtilClassWrappers::HandToScript(New<TCodeParser>(TCodeParsingOptions{}).release());
}

// The first row of each table describes Self: a pointer for result and element getters, an object
// for parser methods, and a class for the constructor.
constinit const TParameterInfo cResultSelf[] = {Self(bxPointer, u"ParsedExpression"_us)};
constinit const TParameterInfo cElementSelf[] = {Self(bxPointer, u"PCodeElement"_us)};
// The extra row is the result being freed, passed as a pointer.
constinit const TParameterInfo cFreeParams[] = {
    Self(bxObject, u"TCodeParser"_us), In(u"ParsedExpression"_us, bxPointer, u"PParsedExpression"_us)};
constinit const TParameterInfo cParseParams[] = {Self(bxObject, u"TCodeParser"_us), Str(u"Code"_us),
                                                 In(u"GrammarKind"_us, bxInt32, u"TGrammarKind"_us)};
constinit const TParameterInfo cCreateParams[] = {Self(bxClass, u"TCodeParser"_us)};

// Each row ties a row class name to its parameter table and to the function it calls. These names
// are also the ones Held and FreeParsedExpressionF report in their errors.
constinit const auto cGetCodeElement = MakeWrapperRow(cGetCodeElementName, cResultSelf, &GetCodeElementF);
constinit const auto cGetElementType = MakeWrapperRow(cGetElementTypeName, cElementSelf, &GetElementTypeF);
constinit const auto cGetElementName = MakeWrapperRow(cGetElementNameName, cElementSelf, &GetElementNameF);
constinit const auto cGetIdentifier = MakeWrapperRow(cGetIdentifierName, cElementSelf, &GetIdentifierF);
constinit const auto cFreeParsedExpression =
    MakeWrapperRow(cFreeParsedExpressionName, cFreeParams, &FreeParsedExpressionF);
constinit const auto cParseCode =
    MakeWrapperRow(u"TCodeParserParseCodeFunction"_us, cParseParams, &ParseCodeF);
constinit const auto cCreate = MakeWrapperRow(u"TCodeParserCreateFunction"_us, cCreateParams, &CreateF);

// The order must match the Names.Next() calls in RegisterCodeParserClass: procedure, then
// function, then constructor.
constinit const UnicodeString cParserNames[] = {u"FreeParsedExpression"_us, u"ParseCode"_us, u"Create"_us};
// The order must match RegisterCodeParserWrappers: CodeElement on the result type first, then the
// three element getters.
constinit const UnicodeString cElementNamesEx[] = {u"CodeElement"_us, u"ElementType"_us, u"ElementName"_us,
                                                   u"Identifier"_us};

}  // namespace

void InitCodeParserRegNames(TRegInfo& Info) { Info.RecNames = cParserNames; }
void InitCodeElementRegNames(TRegInfoEx& Info) { Info.RecNames = cElementNamesEx; }

void RegisterCodeParserWrappers(TIdentifierRegister& IdentifierRegister,
                                TStructuredTypeIdentifierRegistration& STR, const TRegInfo& Info,
                                const TRegInfoEx& InfoEx) {
  // This reader walks the element names from InfoEx; the parser's own names come later from Info
  // in RegisterCodeParserClass.
  TRegNameReader Names(InfoEx, u"uclsCodeParserWrappers");
  const DT ResultType = STR.GetPParsedExpression(TypeInfo<TParsedExpression>());
  const DT ElementType = STR.GetPCodeElement(TypeInfo<TCodeElement>());
  // CodeElement is registered on the result type with ElementType as its target, so a script can
  // read element members from its value. The null argument registers no setter, so the property is
  // read-only.
  IdentifierRegister.AddPointerTypeTargetProperty(Names.Next(), ResultType, &cGetCodeElement.Class, nullptr,
                                                  ElementType);
  // The three getters are registered on the element type, again with no setter.
  for (const TFunctionClass* Getter : {&cGetElementType.Class, &cGetElementName.Class, &cGetIdentifier.Class})
    IdentifierRegister.AddPointerTypeTargetProperty(Names.Next(), ElementType, Getter, nullptr);
  // Called after all four names have been taken.
  Names.Done();
  // The Boolean argument is the same one the code-generation unit passes for its enumeration
  // constants.
  IdentifierRegister.AddEnumerationConstants(TypeInfo<TGrammarKind>(), true);
  IdentifierRegister.AddEnumerationConstants(TypeInfo<TElementType>(), true);
  // The parser class is registered last, after both enumerations.
  RegisterCodeParserClass(IdentifierRegister, STR, Info);
}

void RegisterCodeParserClass(TIdentifierRegister& IdentifierRegister,
                             TStructuredTypeIdentifierRegistration& STR, const TRegInfo& Info) {
  TRegNameReader Names(Info, u"uclsCodeParserWrappers");
  const DT Parser = STR.GetTCodeParser(TCodeParser::StaticClass());
  IdentifierRegister.AddObjectProcedure(Names.Next(), Parser, cFreeParsedExpression.Class);
  // ParseCode's result is registered with the PParsedExpression type, the same one the CodeElement
  // property is registered on.
  IdentifierRegister.AddObjectFunction(Names.Next(), Parser, cParseCode.Class,
                                       STR.GetPParsedExpression(TypeInfo<TParsedExpression>()));
  IdentifierRegister.AddObjectContructor(Names.Next(), Parser, cCreate.Class);
  Names.Done();
}

}  // namespace Vesk
