// Message texts of the foundation utilities and the value model, grouped by unit. "Out of memory" is the
// runtime's own (SysConst::SOutOfMemory).
#pragma once

namespace Vesk {

// Record pools (uclsRecordAllocationUtils)
// "Error: %s", formatted with the class name of the pool.
inline constexpr const char16_t* SRecordAllocaterFatal = u"Error: %s";
// The pool's record size and page size cannot be represented.
inline constexpr const char16_t* SRecordAllocaterSizeTooLarge = u"%s: record size %u is too large for a pool page";
// A bump pool given a record size or custom alignment below 1 (respectively 0).
inline constexpr const char16_t* SRecordAllocaterSizeInvalid = u"%s: record size %d with alignment %d makes no pool page";

// Hash index (uclsHashUtils)
inline constexpr const char16_t* SHashFactorIncorrect = u"Factor is incorrect";
inline constexpr const char16_t* SHashGrowThreshold = u"Grow threshold should be lower than factor";
inline constexpr const char16_t* SHashShrinkThreshold = u"Shrink threshold should be higher than factor";
inline constexpr const char16_t* SHashRecordSizeMissing = u"%s: data record size is not set";
inline constexpr const char16_t* SHashIndexFull = u"%s: the hash index cannot hold more records";
inline constexpr const char16_t* SHashNotIterating = u"%s: the record to delete is not the current record of an iteration";

// Merge sorter (uclsRecordUtils)
inline constexpr const char16_t* SInvalidDeduplicate = u"%s: invalid deduplicate operation, items not sorted";

// String indexer and dictionary (uclsStringHashIndex)
inline constexpr const char16_t* SIndexOutOfBounds = u"%s: index out of bounds (%d)";
inline constexpr const char16_t* SInvalidLength = u"%s: invalid string length %d";
inline constexpr const char16_t* STableFull = u"%s: the table cannot hold more entries";

// String stream and text columns (uclsStringUtils)
inline constexpr const char16_t* SCapacityBelowCount = u"%s: capacity cannot be less than count";
inline constexpr const char16_t* STextTooLong = u"%s: text does not fit in a buffer of 2147483647 characters";
inline constexpr const char16_t* SInvalidCharCount = u"%s: invalid character count %d";
inline constexpr const char16_t* SColumnsReadOnly = u"Cannot alter columns after a read operation";
inline constexpr const char16_t* SInvalidColumnIndex = u"Invalid column index: %d";
inline constexpr const char16_t* SInvalidColumnSpan = u"Invalid column span: %d";
inline constexpr const char16_t* SColumnRangeTooLarge = u"Column %d with span %d lies beyond the largest column number";
inline constexpr const char16_t* SColumnWidthOverflow = u"Width of columns %d to %d exceeds the integer range";

// Integer lists (uclsIntegerLists)
inline constexpr const char16_t* SInvalidCapacity = u"Invalid capacity: %u";
inline constexpr const char16_t* SInvalidListIndex = u"Invalid list index: %u";
inline constexpr const char16_t* SErrorReadingStream = u"Error reading stream";
inline constexpr const char16_t* SDigitOutOfRange = u"Digit %d is not within the range of 0..9";
inline constexpr const char16_t* SListFull = u"A list cannot hold more than %u elements";
inline constexpr const char16_t* SDecimalOutOfRange = u"%u digits with exponent %d lie beyond the range of a decimal";

// Bit counters (uclsBitCounters)
inline constexpr const char16_t* SInvalidBitNumber = u"Invalid bit number: %u (bits 0..%u are counted)";

// Character tree registers (uclsCharacterTreeRegister)
inline constexpr const char16_t* SCharTreeDuplicateKey = u"Duplicate key";
inline constexpr const char16_t* SCharTreeKeyNotFound = u"Key \"%s\" could not be found";
inline constexpr const char16_t* SCharTreeMappingAlreadyRegistered = u"Mapping was already registered";
inline constexpr const char16_t* SCharTreeMappingNotRegistered = u"Mapping was not registered";
inline constexpr const char16_t* SCharTreeEmptyKey = u"%s: an empty key cannot be registered";
inline constexpr const char16_t* SCharTreeNodeNotAssigned = u"%s: the node is not assigned";
inline constexpr const char16_t* SCharTreeNodeForeign = u"%s: the node is not a node of this register";
inline constexpr const char16_t* SCharTreeItemOutOfRange = u"%s: item number %d is out of range (0 to %d)";

// Decimal conversions (uclsDecimalUtils)
inline constexpr const char16_t* SDecimalInvalidOperation = u"Invalid operation";
inline constexpr const char16_t* SDecimalOverflowed = u"Overflowed";
inline constexpr const char16_t* SDecimalFractional = u"Fractional";

// Value model (uclsVarRecUtils)
// Display texts of the result codes.
inline constexpr const char16_t* SProviderResultNoValue = u"no value";
inline constexpr const char16_t* SProviderResultOk = u"OK";
inline constexpr const char16_t* SProviderResultStringConversionDataLoss = u"string conversion with loss";
inline constexpr const char16_t* SProviderResultOverFlow = u"calculation overflowed";
inline constexpr const char16_t* SProviderResultConvertError = u"conversion error";
inline constexpr const char16_t* SProviderResultInvalidParameter = u"invalid parameter";
inline constexpr const char16_t* SProviderResultInvalidOperand = u"invalid operand";
inline constexpr const char16_t* SProviderResultInvalidOperation = u"invalid operation";
inline constexpr const char16_t* SProviderResultUnitMismatch = u"mismatching units";
// The name of a value-type code outside the table ("TBaseType(-1)").
inline constexpr const char16_t* SBaseTypeCode = u"TBaseType(%d)";
inline constexpr const char16_t* SInvalidArrayLength = u"Invalid array length: %d";

}  // namespace Vesk
