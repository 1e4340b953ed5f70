// The message texts of the loaders and of the load-time scopes.
#pragma once

namespace Vesk::LoaderMessages {

// Load-time scopes.
inline constexpr char16_t SCouldNotMake[] = u"Could not make %s";
// Carries one %s between escaped double quotes, so the header name it is given appears quoted in
// the finished text.
inline constexpr char16_t SHeaderAlreadyExists[] = u"Header \"%s\" already exists";
// There is only one %s, so several missing names have to arrive already joined into one string;
// they then appear inside a single pair of quotes.
inline constexpr char16_t SImplementationsMissing[] =
    u"The following task implementations are missing: \"%s\"";
// Like the other quoted messages, its one placeholder sits between escaped double quotes.
inline constexpr char16_t SInvalidQualifiedIdentifier[] = u"Invalid qualified identifier: \"%s\"";
// Has no placeholder, so it is complete as written and takes no argument; the same holds for the
// next four messages.
inline constexpr char16_t SInvalidTaskFase[] = u"Invalid operation: taskfase";
inline constexpr char16_t SInvalidLibraryFase[] = u"Invalid operation: libraryfase";
inline constexpr char16_t SInvalidRestoreTarget[] = u"Invalid data restoretarget";
inline constexpr char16_t SInvalidRestoreTargetSize[] = u"Invalid data restoretargetsize";
// The plain form of the two invalid-operation texts above, with nothing after the words.
inline constexpr char16_t SInvalidOperation[] = u"Invalid operation";

// The names of the scope items in "Could not make".
inline constexpr char16_t SItemProcessItemList[] = u"IProcessItemList";
inline constexpr char16_t SItemIdentifierRegister[] = u"TIdentifierRegister";
inline constexpr char16_t SItemLocalsManager[] = u"TLocalsManager";
inline constexpr char16_t SItemHeaderRegister[] = u"THeaderRegister";
inline constexpr char16_t SItemTempVariablesRegister[] = u"TTempVariablesRegister";
inline constexpr char16_t SItemTaskManager[] = u"TaskManager";
inline constexpr char16_t SItemTaskRegister[] = u"TaskRegister";
inline constexpr char16_t SItemTaskCategoryRegister[] = u"TaskCategoryRegister";

// Loader base.
inline constexpr char16_t SNotConstant[] = u"Expression evaluates not to a constant value: %s";
// Same shape as SNotConstant: one unquoted %s after the colon.
inline constexpr char16_t SNotValid[] = u"Expression evaluates not to a valid value: %s";

// Process-block loader.
inline constexpr char16_t SReportTargetNotFound[] =
    u"Report target \"%s\" not found, there are no targets registered";
// Fixed text; unlike the message just above, it names no target.
inline constexpr char16_t SReportTargetsNotSupported[] = u"Report targets not supported";
// This and the four phase messages below take no argument, so the text never names the operation
// that was refused.
inline constexpr char16_t SOnlyWithinTask[] = u"This operation is only allowed within a task";
inline constexpr char16_t SNotInInitPart[] = u"This operation is not allowed within the init part of a task";
inline constexpr char16_t SNotInAfterInitPart[] =
    u"This operation is not allowed within the afterinit part of a task";
inline constexpr char16_t SNotInExecutePart[] =
    u"This operation is not allowed within the execute part of a task";
inline constexpr char16_t SNotInFinalizationPart[] =
    u"This operation is not allowed within the finalization part of a task";
// One quoted %s that receives the routine's name.
inline constexpr char16_t SRoutinesNotAvailable[] =
    u"Routine \"%s\" cannot be registered: no routine registration";

// Declarations.
inline constexpr char16_t SForwardedNotCompleted[] = u"DataClass \"%s\" was forwarded, but not completed";
// Pairs with SForwardedNotCompleted; both take the class name once, in quotes.
inline constexpr char16_t SAlreadyCompleted[] = u"DataClass \"%s\" already completed";
// Has no placeholder, so neither the method nor the class is named in the text.
inline constexpr char16_t SNoParentClass[] = u"Cannot override virtual method - no parent class";
inline constexpr char16_t SHeaderNotFound[] = u"Header \"%s\" not found";
inline constexpr char16_t SHeaderAlreadyImplemented[] = u"Header \"%s\" is already implemented";
// Starts in lower case with no subject, so it reads as the tail of a sentence;
// SSelfConstructionNoObject has the same shape.
inline constexpr char16_t SNoConstantExpression[] = u"delivers no constant expression";
inline constexpr char16_t SSelfConstructionNoObject[] = u"delivers no object";

// Program loader.
inline constexpr char16_t SCouldNotOpenProgramFile[] = u"Could not open program file: \"%s\"";
// Fixed text with no placeholder.
inline constexpr char16_t SLibrariesCannotImport[] = u"Libraries cannot import libraries";
inline constexpr char16_t SLibraryAlreadyUsed[] = u"Library already used: \"%s\"";
inline constexpr char16_t SLibraryFileAlreadyLoaded[] = u"Library file already loaded";
inline constexpr char16_t SLibraryIdentifierInUse[] = u"Library identifier already in use: \"%s\"";
inline constexpr char16_t SCouldNotLoadLibraryFile[] = u"Could not load library file: \"%s\"";
// Names no file, unlike SCouldNotLoadLibraryFile, which quotes one.
inline constexpr char16_t SLibraryFileNotRegular[] = u"Not a regular file";
// The code given is shown between quotes.
inline constexpr char16_t SInvalidLanguageCode[] = u"Invalid language code: \"%s\"";
// Its %s is not quoted, unlike the other library messages.
inline constexpr char16_t SLibraryNotImported[] = u"Library %s not imported";

// ExecuteTasks.
inline constexpr char16_t SIterateTaskOutsideExecuteTasks[] =
    u"Iterate task can only be called within an ExecuteTask element";

// Core statements.
inline constexpr char16_t SBreakNotAllowed[] = u"Break not allowed here";
// This and the statement messages down to SNoProcessingState take no argument.
inline constexpr char16_t SContinueNotAllowed[] = u"Continue not allowed here";
inline constexpr char16_t SRetryNotAllowed[] = u"Retry not allowed here";
inline constexpr char16_t SExitNotAllowed[] = u"Exit not allowed here";
inline constexpr char16_t SExitWithResultNotAllowed[] = u"Exit with result not allowed here";
inline constexpr char16_t SReraiseNotAllowed[] = u"Reraising not allowed here";
inline constexpr char16_t SNoProcessingState[] = u"ExitOnAbortRequest needs a host that can request an abort";
// One quoted %s that receives the identifier that was looked up.
inline constexpr char16_t SIdentifierNotFound[] = u"Identifier \"%s\" could not be found";
inline constexpr char16_t SClassTypeExpected[] = u"ObjectUse: class type expected";
// Quotes the type name; SClassTypeExpected just above names none.
inline constexpr char16_t SNotAClassType[] = u"\"%s\" is not a class type";

// Simple statements.
inline constexpr char16_t SFreeExpressionOrIdentifier[] =
    u"Free: either a expression or a identifier should be supplied";
// Fixed text with no placeholder.
inline constexpr char16_t SPauseNoProcessingState[] = u"Pause needs a host that can pause";

// Task statements.
inline constexpr char16_t SDelayFinalizationWithResult[] =
    u"DelayFinalization should not be used with task results";

// The file-system and process module.
inline constexpr char16_t SCreateProcessNoApplication[] =
    u"CreateProcess: An ApplicationName or a CommandLine or both should be supplied";

// The file selection module.
inline constexpr char16_t SErrorParsingTags[] = u"Error parsing tags \"%s\"";
// The quoted %s receives the variable's name.
inline constexpr char16_t SFileSelectionVariableNotObject[] =
    u"FileSelection.Create: the variable \"%s\" cannot hold a file selection";

// The quantity module.
inline constexpr char16_t SMismatchingTypeOfLocal[] = u"Mismatching type of local";

// The state-machine module.
inline constexpr char16_t SStateHandlerNotFound[] = u"A state handler named \"%s\" could not be found";
// This and the next message take the state name once, in quotes.
inline constexpr char16_t SStateAlreadyImplemented[] = u"A state named \"%s\" was already implemented";
inline constexpr char16_t SStateNotImplemented[] = u"A state named \"%s\" is not implemented";
// Its %s comes first and is unquoted, so the argument opens the sentence.
inline constexpr char16_t SOutsideStateHandler[] = u"%s is only allowed within a StateHandler";

// The database module.
inline constexpr char16_t SNoFieldReference[] = u"%s: no fieldreference";
// Its %s opens the text, before the colon, as in the next two-part message.
inline constexpr char16_t SNoRecordsetForField[] = u"%s: no recordset to get field from";
// Has two %s placeholders, so it needs two arguments in order: the first fills the name before the
// colon, the second the thing that could not be acquired.
inline constexpr char16_t SLoaderErrorAcquiring[] = u"%s: error acquiring %s";
// Fixed text with no placeholder.
inline constexpr char16_t SNoSuperKeyProcessItem[] = u"No super key processitem";

}  // namespace Vesk::LoaderMessages
