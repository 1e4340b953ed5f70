// The message texts of the script engine.
#pragma once

namespace Vesk::TarnicMessages {

inline constexpr char16_t SErrorAcquiring[] = u"%s: error acquiring %s";
inline constexpr char16_t SErrorAcquiringWhenCondition[] = u"%s: error acquiring when condition";
inline constexpr char16_t SInvalidOperation[] = u"Invalid operation";
inline constexpr char16_t SNoVariable[] = u"No variable";

// Attribute names in the acquire error.
inline constexpr char16_t SCondition[] = u"Condition";
inline constexpr char16_t SFrom[] = u"From";
inline constexpr char16_t STo[] = u"To";
inline constexpr char16_t SStringValue[] = u"StringValue";
inline constexpr char16_t SFlags[] = u"Flags";
inline constexpr char16_t SExceptionObject[] = u"ExceptionObject";
inline constexpr char16_t SSelector[] = u"Selector";
inline constexpr char16_t SText[] = u"Text";
inline constexpr char16_t SLeaveText[] = u"LeaveText";
inline constexpr char16_t SLabel[] = u"Label";
inline constexpr char16_t SValue[] = u"Value";
inline constexpr char16_t SIterator[] = u"Iterator";
inline constexpr char16_t SExpression[] = u"Expression";
inline constexpr char16_t SSignificantDigits[] = u"SignificantDigits";
inline constexpr char16_t SThousandSeparator[] = u"ThousandSeparator";

// Decimal quantities.
inline constexpr char16_t SDecimalQuantityConvert[] = u"String could not be converted to a decimal quantity: %s";
inline constexpr char16_t SConflictingUnitSymbol[] = u"Conflicting unit symbol or prefix";

// Case labels.
inline constexpr char16_t SCaseDuplicate[] = u"Case selector duplicate error: %s";
inline constexpr char16_t SCaseFitsBetween[] = u"Case selector error: %s fits between %s and %s";
inline constexpr char16_t SCaseInvalidRange[] = u"Case selector invalid range: %s between %s";
inline constexpr char16_t SCaseOverlaps[] = u"Case selector error: %s until %s overlaps %s";
inline constexpr char16_t SCaseIntersects[] = u"Case selector error: %s until %s intersects with %s until %s";
inline constexpr char16_t SCaseMappingNotPossible[] = u"Case: integer mapping optimalisation not possible";

// Exceptions.
inline constexpr char16_t SRaiseWithoutObject[] = u"Exception raised without an exception object";
inline constexpr char16_t SRaiseNotAnException[] = u"%s: object of class %s is not an exception";
inline constexpr char16_t SBreakpoint[] = u"Breakpoint reached";

// The script position trace.
inline constexpr char16_t SScriptPosition[] = u"%s (line: %d, column: %d)";
inline constexpr char16_t STraceCut[] = u"......";

}  // namespace Vesk::TarnicMessages
