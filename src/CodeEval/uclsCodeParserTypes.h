// The vocabulary of the code parser: its enumerations and the texts of the reserved words.
//
// The ordinals of TGrammarKind, TElementType, TOperatorType and TReservedWordKind are fixed: scripts
// see some of them as constants, so members are only ever appended, never reordered.
#pragma once

#include <cstdint>
#include <string_view>

#include "Platform/Core/Sets.h"

namespace Vesk {

// Each option is combined into TParseOptions, which is declared with 8 as its size argument,
// whereas the sets at the end of this header pass their enumeration's exact member count.
enum TParseOption : uint8_t {
  // The text must start and end exactly with the grammar; without it white space may surround it.
  poDisallowSurroundingWhiteSpace,
  // Record the paths that got furthest, for error reports.
  poRegisterBestMatchingPath,
};
using TParseOptions = TSet<TParseOption, 8>;

// The uint8_t base keeps each option one byte. These options get their own set type, so they
// cannot be mixed with TParseOptions even though both sets share the same size argument.
enum TGrammarOption : uint8_t { goUseExceptions, goPreferCurrency };
using TCodeParsingOptions = TSet<TGrammarOption, 8>;

// Ordinals run from 0 to 2, and stIntermediate is the value a zero-initialised TStateKind holds.
enum TStateKind : uint8_t { stIntermediate, stEnterSubState, stExitSubstate };

// gkConsolidated is ordinal 0 and gkEof is ordinal 5. No constant in this header counts these
// members, so appending one needs no count or assertion updated here.
enum TGuardKind : uint8_t { gkConsolidated, gkWideCharacter, gkWideCharacterRange, gkAlternative, gkFreeRide, gkEof };

// ckNoConsume is ordinal 0, so a zero-initialised TConsumeKind holds it. Like the guard kinds,
// these members have no count constant to keep in step.
enum TConsumeKind : uint8_t { ckNoConsume, ckConsume, ckConsumeStateExclusive, ckConsumeExclusiveMarkAdvance };

enum TCharacterEventType : uint8_t { ctCharacter, ctEof };

// The outcome of a parse (the first three) and the reasons a token handler rejects a path.
enum TParseResult : uint8_t {
  // prSuccess is ordinal 0, so a zero-initialised TParseResult reads as success, and any other
  // value is ambiguity, an error or a rejection reason.
  prSuccess,
  prAmbiguous,
  prGeneralError,
  prInternalError,
  prUInt64Overflow,
  prCharacterOverflow,
  prInvalidOperator,
  prReservedWordAsIdentifier,
  prInvalidToken,
  prDisallowedDesignator,
  prUnknownIdentifier,
  prExponentOverflow,
};

// icNone is ordinal 0, the value a zero-initialised TIdentifierConversion holds.
enum TIdentifierConversion : uint8_t { icNone, icTypeAsClass, icInterfaceAsConst };

// Ordinals start at 0 in declaration order, so opAdd is 0 and opSetUncertainty is 26. The
// assertion below pins that last value, so inserting an operator anywhere before it shifts it to
// 27 and stops compilation, while appending after it compiles unchanged.
enum TOperatorType : uint8_t {
  opAdd, opMinus, opFloatDivide, opMultiply, opUnaryAdd, opUnaryMinus, opSmallerThan, opSmallerOrEqual,
  opEqual, opGreaterOrEqual, opGreaterThan, opNotEqual, opXor, opOr, opDiv, opMod, opAnd, opShl, opShr,
  opNot, opIn, opIs, opDereference, opReference, opAs, opUnitCast, opSetUncertainty,
};

// ReservedWordTexts is indexed by these ordinals, so each kind's text sits at its own position:
// rwAbstract is 0 and reads "abstract", and rwXor is 91 and reads "xor". A kind added here needs
// its text at the matching index in that table.
enum TReservedWordKind : uint8_t {
  rwAbstract, rwAnd, rwArray, rwAs, rwAsm, rwAt, rwBegin, rwCase, rwCdecl, rwClass, rwConst,
  rwConstructor, rwDefault, rwDestructor, rwDispinterface, rwDiv, rwDo, rwDownto, rwDynamic, rwElse,
  rwEnd, rwExcept, rwExports, rwExternal, rwFile, rwFinalization, rwFinally, rwFor, rwForward,
  rwFunction, rwGoto, rwHigh, rwIf, rwImplementation, rwIn, rwIndex, rwInherited, rwInitialization,
  rwInline, rwInterface, rwIs, rwLabel, rwLibrary, rwLow, rwMessage, rwMod, rwName, rwNil, rwNot,
  rwObject, rwOf, rwOn, rwOr, rwOut, rwOverload, rwOverride, rwPacked, rwPascal, rwPrivate, rwProcedure,
  rwProgram, rwProperty, rwProtected, rwPublic, rwPublished, rwRaise, rwRead, rwRecord, rwRegister,
  rwReintroduce, rwRepeat, rwResourcestring, rwSafecall, rwSet, rwShl, rwShr, rwStdcall, rwString,
  rwThen, rwThreadvar, rwTo, rwTry, rwType, rwUnit, rwUntil, rwUses, rwVar, rwVirtual, rwWhile, rwWith,
  rwWrite, rwXor,
};

// cGrammarKindCount is computed from grDisplayUnitString by name. A member appended after it
// therefore leaves the count at 100 until that expression and its assertion are moved to the new
// last member. grRoot is pinned at ordinal 95.
enum TGrammarKind : uint8_t {
  grIdentifier, grQualifiedIdentifier, grDesignator, grQuotedString, grNaturalNumber, grNumber,
  grWhiteSpace, grExpression, grCompoundExpression, grFactor, grExprList, grArray,
  grPropertyExpressionList, grTerm, grSimpleExpression, grUnaryTerm, grReservedWord, grIdentList,
  grQualifiedIdentList, grFormalParameters, grFormalParm, grFunctionHeading, grClassFunctionHeading,
  grExportedHeading, grProcedureHeading, grClassProcedureHeading, grConstructorHeading,
  grDestructorHeading, grClassMethodList, grPropertyFormalParameters, grPropertyHeading,
  grClassPropertyHeading, grInterfaceType, grInterfaceMethodList, grEnumType, grSetType,
  grProcedureDirectives, grClassFieldList, grUsesClause, grClassType, grTypeDecl, grTypeSection,
  grInterfaceDecl, grImplementationDecl, grInterfaceSection, grImplementationSection, grInitSection,
  grUnit, grIfStmt, grCaseStmt, grRepeatStmt, grWhileStmt, grForStmt, grWithStmt, grTryExceptStmt,
  grTryFinallyStmt, grRaiseStmt, grCompoundStmt, grCallStatement, grAssignmentStatement,
  grInheritedStatement, grGotoStatement, grLabel, grBlock, grProcedureDecl, grClassProcedureDecl,
  grFunctionDecl, grClassFunctionDecl, grConstructorDecl, grDestructorDecl, grSimpleStatement,
  grStructStmt, grStatement, grStmtList, grRecType, grSimpleType, grInterfaceGUID, grTypeForwardDecl,
  grArrayType, grOrdinalType, grSubrangeType, grType, grClassRefType, grPointerType,
  grClassMethodResolution, grClassMethodResolutionList, grVarDecl, grVarSection, grConstDecl,
  grConstSection, grDeclSection, grCaseLabel, grCaseLabelList, grCaseSelector, grLabelDeclSection,
  grRoot, grEnumTypeElement, grEnumTypeElementList, grUnitString, grDisplayUnitString,
};

// As with the grammar kinds, the count below is computed from etScaledUnitString by name. An
// appended member must become the new operand of cElementTypeCount, or TElementTypes stays sized
// for 100.
enum TElementType : uint8_t {
  etBoxedValueConst, etIdentifier, etTypedIdentifier, etQualifiedIdentifier, etWhiteSpace, etFactor,
  etTerm, etUnaryTerm, etOperator, etSimpleExpression, etExpression, etCompoundExpression,
  etExpressionList, etArray, etPropertyExpressionList, etReservedWord, etFormalParameters,
  etFunctionHeading, etClassFunctionHeading, etExportedHeading, etIdentifierList, etFormalParameter,
  etProcedureHeading, etClassProcedureHeading, etConstructorHeading, etDestructorHeading,
  etClassMethodList, etClassType, etClassDecl, etTypeDecl, etTypeSection, etInterfaceDecl,
  etPropertyFormalParameters, etPropertyHeading, etClassPropertyHeading, etInterfaceType,
  etInterfaceMethodList, etEnumType, etSetType, etProcedureDirectives, etClassFieldList,
  etInterfaceSection, etImplementationSection, etUnit, etUsesClause, etConstSection, etVarSection,
  etDeclSection, etLabelDeclSection, etProcedureDeclSection, etProcedureDecl, etConstructorDecl,
  etDestructorDecl, etFunctionDecl, etImplementationDecl, etInitSection, etStmtList, etCompoundStmt,
  etBlock, etDesignator, etSimpleStatement, etCallStatement, etAssignmentStatement,
  etInheritedStatement, etGotoStatement, etStructStmt, etStatement, etLabel, etConditionalStmt,
  etLoopStmt, etWithStmt, etTryExceptStmt, etTryFinallyStmt, etRaiseStmt, etIfStmt, etCaseStmt,
  etRepeatStmt, etWhileStmt, etForStmt, etRecType, etSimpleType, etInterfaceGUID, etTypeForwardDecl,
  etArrayType, etOrdinalType, etSubrangeType, etType, etClassRefType, etPointerType,
  etClassMethodResolution, etClassMethodResolutionList, etVarDecl, etConstDecl, etCaseLabel,
  etCaseLabelList, etCaseSelector, etEnumTypeElement, etEnumTypeElementList, etUnitString,
  etScaledUnitString,
};

// The role of a transition, for the error reporter and the handlers. Several of its values share their
// names with the runtime's type kinds, and the type its name with the mask language's transition kinds
// (Masks/uclsMaskUtils.h), so it lives in the nested namespace CodeEval: the parser's own units name
// it and its values from inside that namespace.
namespace CodeEval {
// tkNone is ordinal 0 and tkUncertaintyPercentage is ordinal 154, the last, from which
// cTransitionKindCount is derived. Outside the nested namespace, the values are written with the
// CodeEval:: prefix, as the count constant below does.
enum TTransitionKind : uint8_t {
  tkNone, tkEndOfCode, tkConsolidated, tkEnterSubState, tkExitSubState, tkEnterIdentifierChar,
  tkIdentifierChar, tkChar, tkEnterQuotedStringQuote, tkQuotedStringChar, tkQuotedStringEndQuote,
  tkQuotedStringHighSurrogate, tkQuotedStringLowSurrogate, tkQuotedStringQuote,
  tkQuotedNumCharIndication, tkEnterHexNumber, tkDigit, tkHexDigit, tkFrac, tkExponentSign, tkExponent,
  tkWhiteSpace, tkEnterParameters, tkExitParameters, tkExpressionListSeperator, tkEnterArray,
  tkExitArray, tkArrayFieldSeperator, tkEnterCompoundExpression, tkExitCompoundExpression,
  tkUnaryOperator, tkTermOperator, tkSimpleExpressionOperator, tkExpressionOperator,
  tkEnterFormalParameters, tkExitFormalParameters, tkIdentlistSeperator, tkParameterModifier,
  tkFormalParamSeperator, tkFunctionTypeSpec, tkSemiColon, tkTypeSpec, tkPropertyTypeSpec,
  tkEnterEnumDeclaration, tkExitEnumDeclaration, tkFracIdentifier, tkClass, tkStructTypeClosure,
  tkInterface, tkFunction, tkClassFunction, tkProcedure, tkClassProcedure, tkConstructor, tkDestructor,
  tkProperty, tkRead, tkWrite, tkSet, tkOf, tkType, tkDirective, tkVisibility, tkOpenClassHeritage,
  tkCloseClassHeritage, tkOpenInterfaceHeritage, tkCloseInterfaceHeritage, tkParameterDefaultSpec,
  tkUsesClause, tkConstSection, tkVarSection, tkDeclSection, tkLabelDeclSection, tkProcedureDeclSection,
  tkProcedureDecl, tkFunctionDecl, tkInterfaceSection, tkImplementationSection, tkUnit, tkEnd, tkEndDot,
  tkCompoundStmtBegin, tkCompoundStmtEnd, tkDereferenceSymbol, tkInherited, tkCallStatement,
  tkAssignmentStatement, tkInheritedStatement, tkGotoStatement, tkAssignmentOperatorColon,
  tkAssignmentOperatorEqual, tkLabel, tkLabelColon, tkIf, tkThen, tkElse, tkRepeat, tkUntil, tkWhile,
  tkDo, tkFor, tkTo, tkDownTo, tkRecord, tkNil, tkOpenInterfaceGUID, tkCloseInterfaceGUID, tkWith,
  tkForwardDeclTypes, tkSubRange1, tkSubRange2, tkArray, tkOpenArrayDimensions, tkCloseArrayDimensions,
  tkArrayDimensionSeperator, tkArrayOf, tkClassOfTypeClass, tkClassOfTypeOf, tkPointerType,
  tkMethodResolveMeyhodType, tkMethodResolveSpec, tkVarDefaultSpec, tkVar, tkConst, tkConstSpec,
  tkRaise, tkAt, tkTryFinallyTry, tkTryFinallyFinally, tkReference, tkTryExceptTry, tkTryExceptExcept,
  tkTryExceptOn, tkTryExceptColon, tkTryExceptDo, tkTryExceptElse, tkCaseLabelSeperator,
  tkCaseSelectorColon, tkCase, tkCaseOf, tkCaseElse, tkLabelSection, tkClassPredicator,
  tkEnumLabelInitEqualSign, tkEmumElementListSeperator, tkUnitString, tkEnterUnitStringBracket,
  tkLeaveUnitStringBracket, tkUnitSymbolChar, tkUnitNegExpU, tkUnitFactorOperatorU, tkUnitExponentNumU,
  tkSignificantDigitModifier, tkUncertaintyIndicator, tkUncertaintyPercentage,
};
}  // namespace CodeEval

// Each count is its last member's ordinal plus one, which holds because the ordinals are implicit
// and contiguous from 0. For example, rwXor is 91, so the count is 92. The expressions name the
// last member explicitly, so appending a member means pointing them at the new one.
constexpr int cReservedWordCount = rwXor + 1;
// The 100 grammar kinds run from grIdentifier at 0 to grDisplayUnitString at 99.
constexpr int cGrammarKindCount = grDisplayUnitString + 1;
constexpr int cElementTypeCount = etScaledUnitString + 1;
constexpr int cTransitionKindCount = CodeEval::tkUncertaintyPercentage + 1;
// These assertions fix the counts at compile time. Removing or inserting a member, or appending
// one without updating both the count expression and the asserted figure, fails the build instead
// of silently resizing a set.
static_assert(cReservedWordCount == 92 && cGrammarKindCount == 100 && cElementTypeCount == 100);
// Beyond the transition count of 155, these checks pin two single ordinals. Any member inserted
// before opSetUncertainty or grRoot breaks the build, which guards the values scripts see as
// constants.
static_assert(cTransitionKindCount == 155 && opSetUncertainty == 26 && grRoot == 95);

using TReservedWordKinds = TSet<TReservedWordKind, cReservedWordCount>;
using TElementTypes = TSet<TElementType, cElementTypeCount>;

// The text of every reserved word, indexed by its kind; in alphabetical order, as the kinds are. The
// reserved-word register and trie are both built from this table and nothing else.
constexpr std::u16string_view ReservedWordTexts[] = {
  u"abstract", u"and", u"array", u"as", u"asm", u"at", u"begin", u"case", u"cdecl", u"class", u"const",
  u"constructor", u"default", u"destructor", u"dispinterface", u"div", u"do", u"downto", u"dynamic",
  u"else", u"end", u"except", u"exports", u"external", u"file", u"finalization", u"finally", u"for",
  u"forward", u"function", u"goto", u"high", u"if", u"implementation", u"in", u"index", u"inherited",
  u"initialization", u"inline", u"interface", u"is", u"label", u"library", u"low", u"message", u"mod",
  u"name", u"nil", u"not", u"object", u"of", u"on", u"or", u"out", u"overload", u"override", u"packed",
  u"pascal", u"private", u"procedure", u"program", u"property", u"protected", u"public", u"published",
  u"raise", u"read", u"record", u"register", u"reintroduce", u"repeat", u"resourcestring", u"safecall",
  u"set", u"shl", u"shr", u"stdcall", u"string", u"then", u"threadvar", u"to", u"try", u"type", u"unit",
  u"until", u"uses", u"var", u"virtual", u"while", u"with", u"write", u"xor",
};
// The table's length must equal the number of reserved-word kinds, so a missing or extra text
// fails compilation. The check does not compare order: two texts swapped with each other would
// still compile and would map those kinds to the wrong words.
static_assert(sizeof(ReservedWordTexts) / sizeof(ReservedWordTexts[0]) == cReservedWordCount);

}  // namespace Vesk
