// Message texts of the runtime classes: lists, string lists, bit sets, the assign protocol, streams,
// encodings, collections and components. "Out of memory" is the runtime's own (SysConst::SOutOfMemory).
#pragma once

namespace Vesk::ClassesConsts {

// Lists, string lists and the interface list
inline constexpr const char16_t* SListIndexError = u"List index out of bounds (%d)";
inline constexpr const char16_t* SListCapacityError = u"List capacity out of bounds (%d)";
inline constexpr const char16_t* SListCountError = u"List count out of bounds (%d)";
inline constexpr const char16_t* SSortedListError = u"Operation not allowed on sorted list";
inline constexpr const char16_t* SDuplicateString = u"String list does not allow duplicates";
inline constexpr const char16_t* SParamIsNil = u"Parameter %s cannot be nil";
inline constexpr const char16_t* SLockNotOwned = u"Object lock not owned";
// The generic lists
inline constexpr const char16_t* SArgumentOutOfRange = u"Argument out of range";

// Bit sets
inline constexpr const char16_t* SBitsIndexError = u"Bits index out of range";

// Assign
inline constexpr const char16_t* SAssignError = u"Cannot assign a %s to a %s";

// Streams
inline constexpr const char16_t* SReadError = u"Stream read error";
inline constexpr const char16_t* SWriteError = u"Stream write error";
inline constexpr const char16_t* SFCreateErrorEx = u"Cannot create file \"%s\". %s";
inline constexpr const char16_t* SFOpenErrorEx = u"Cannot open file \"%s\". %s";
// The reason of SFOpenErrorEx for a directory, a pipe or a device where a file is read whole.
inline constexpr const char16_t* SNotARegularFile = u"Not a regular file.";
// The reasons of SFCreateErrorEx where a file written whole is of a kind that refuses it.
inline constexpr const char16_t* SFifoWithoutReader = u"It is a FIFO that no process reads.";
inline constexpr const char16_t* SNotWritableWhole =
    u"It is neither a regular file, a character device nor a FIFO.";
// A new file refused by its folder: the system's text, then the folder.
inline constexpr const char16_t* SFolderNotWritable = u"%s The folder \"%s\" may not be written.";
// A name in a sticky folder that everyone may write, owned by neither the user nor the folder's owner:
// the system's text, then the link or the file.
inline constexpr const char16_t* SLinkInSharedFolder =
    u"%s The link \"%s\" is not followed: it is in a sticky folder that everyone may write, and neither "
    u"this user nor the folder's owner owns it.";
inline constexpr const char16_t* SFileInSharedFolder =
    u"%s The file \"%s\" is not written: it is in a sticky folder that everyone may write, and neither "
    u"this user nor the folder's owner owns it.";
inline constexpr const char16_t* SMemoryStreamError = u"Out of memory while expanding memory stream";
inline constexpr const char16_t* SInvalidSeekOrigin = u"Invalid seek origin (%d)";
inline constexpr const char16_t* SInvalidStreamPosition = u"Invalid stream position (%d)";
inline constexpr const char16_t* SInvalidStreamSize = u"Invalid stream size (%d)";
inline constexpr const char16_t* SStreamSizeFixed = u"The size of a %s cannot be changed";
inline constexpr const char16_t* SStreamSeekError = u"Cannot set the stream position. %s";
inline constexpr const char16_t* SStreamSetSizeError = u"Cannot set the stream size. %s";
inline constexpr const char16_t* SStreamNotAssigned = u"Stream is not assigned";

// Encodings (and the byte counts of string streams)
inline constexpr const char16_t* SNoMappingForUnicodeCharacter =
    u"No mapping for the Unicode character exists in the target multi-byte code page.";
inline constexpr const char16_t* SInvalidCodePage = u"Invalid code page (%d)";
inline constexpr const char16_t* SByteIndexOutOfBounds = u"Byte index (%d) out of bounds";
inline constexpr const char16_t* SInvalidByteCount = u"Invalid byte count (%d)";
inline constexpr const char16_t* SEncodingNotAssigned = u"Encoding is not assigned";

// Collections and components
inline constexpr const char16_t* SNoItemClass = u"%s has no item class to create items of";
inline constexpr const char16_t* SInvalidName = u"'%s' is not a valid component name";
inline constexpr const char16_t* SDuplicateName = u"A component named %s already exists";

// Ini text that a loader would drop or misread
inline constexpr const char16_t* SIniValueOutsideSection = u"a value before the first section";
inline constexpr const char16_t* SIniSectionNotClosed = u"the section name has no closing \"]\"";
inline constexpr const char16_t* SIniEmptyName = u"a value without a name";
// Ini content that its own file could not give back
inline constexpr const char16_t* SIniLineBreak = u"Ini %s cannot hold a line break: \"%s\"";
inline constexpr const char16_t* SIniSectionBracket = u"Ini section name cannot hold \"]\": \"%s\"";
inline constexpr const char16_t* SIniNameEquals = u"Ini value name cannot hold \"=\": \"%s\"";

}  // namespace Vesk::ClassesConsts
