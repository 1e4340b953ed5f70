// Message texts of the operators, the code evaluator and the parse-failure report.
#pragma once

namespace Vesk::CodeEval {
// A bitwise complement that does not fit the requested output.
inline constexpr const char16_t* SRangeCheckError = u"Range check error";
// Holds the same text as SInvalidOperationPlain, with no placeholder, so the message names no
// operand.
inline constexpr const char16_t* SNegativeUncertainty = u"Invalid operation";
// Integer faults of the arithmetic operators.
inline constexpr const char16_t* SDivByZero = u"Division by zero";
inline constexpr const char16_t* SIntOverflow = u"Integer overflow";
// An operator whose operands' value types have no routine (said where the value could not be had).
inline constexpr const char16_t* SOperatorNotDefinedForPair = u"operator %s is not defined for %s and %s";
// Takes one value-type name instead of two, so it fits an operator applied to a single value.
inline constexpr const char16_t* SOperatorNotDefinedFor = u"operator %s is not defined for %s";

// Parser texts; those without a placeholder carry no position or name of their own.
inline constexpr const char16_t* SSubexpressionExpected = u"Subexpression expected";
inline constexpr const char16_t* SSubExpressionOrUnaryOperatorExpected = u"SubExpression or unary operator expected";
inline constexpr const char16_t* SBinaryOperatorExpected = u"Binary operator expected";
inline constexpr const char16_t* SExpressionExpected = u"Expression expected";
// %d receives the nesting limit, so the text reads as more than that many levels.
inline constexpr const char16_t* SExpressionTooDeep = u"Expression nested too deeply: more than %d levels";
inline constexpr const char16_t* SExpectingIdentifier = u"Expecting identifier";
inline constexpr const char16_t* SUnknownIdentifier = u"Unknown identifier: %s";
// Differs from SDesignatorToComplex only by asking for an identifier after the colon.
inline constexpr const char16_t* SDesignatorToComplexExpectingIdentifier = u"Designator to complex: expecting identifier";
inline constexpr const char16_t* SDesignatorToComplex = u"Designator to complex";
inline constexpr const char16_t* SEmptyCallStatement = u"Empty CallStatement";
inline constexpr const char16_t* SUnsupportedCallStatement = u"Unsupported CallStatement";
inline constexpr const char16_t* SUnsupportedAssignmentNoDesignator = u"Unsupported assignment: no designator";
inline constexpr const char16_t* SUnsupportedAssignmentNoExpression = u"Unsupported assignment: no expression";
inline constexpr const char16_t* SUnsupportedAssignment = u"Unsupported assignment";
// These three differ only in which value provider could not be got: the instance's, a parameter's,
// or the plain one.
inline constexpr const char16_t* SCouldNotGetInstanceValueProvider = u"Could not get instance value provider";
inline constexpr const char16_t* SCouldNotGetParameterValueProvider = u"Could not get parameter value provider";
inline constexpr const char16_t* SCouldNotGetValueProvider = u"Could not get value provider";
inline constexpr const char16_t* SUnimplementedOperator = u"Unimplemented operator";
// %s goes in front of the colon, as in the expression-object texts.
inline constexpr const char16_t* SStubWasNotSet = u"%s: stub was not set";

// Headings of the parse-failure report: the first precedes the part taken as valid, the second
// what is expected after it; neither has a placeholder.
inline constexpr const char16_t* SReportValidPart = u"This part seems valid:";
inline constexpr const char16_t* SReportExpected = u"After that, the following is expected:";
}  // namespace Vesk::CodeEval
