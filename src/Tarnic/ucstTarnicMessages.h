// The message texts of the script engine.
#pragma once

namespace Vesk::TarnicMessages {

// Three acquire errors open with these same two %s fields, so their first two arguments are passed
// the same way.
inline constexpr char16_t SErrorAcquiring[] = u"%s: error acquiring %s";
// Takes four %s fields in text order: the two shared leading ones, then the value's type and the
// type it could not be converted to.
inline constexpr char16_t SErrorConverting[] =
    u"%s: error acquiring %s: a value of type %s could not be converted to %s";
// The reason is the operator's ("operator + is not defined for UnicodeString and Extended").
inline constexpr char16_t SErrorAcquiringBecause[] = u"%s: error acquiring %s: %s";
// Has only one %s, before the colon; the attribute is named in the fixed text.
inline constexpr char16_t SErrorAcquiringWhenCondition[] = u"%s: error acquiring when condition";
inline constexpr char16_t SInvalidOperation[] = u"Invalid operation";
inline constexpr char16_t SNoVariable[] = u"No variable";
// The XML document module.
inline constexpr char16_t SErrorLoadingXmlFile[] = u"Error loading xml file \"%s\"";
// Takes one %s between escaped quotes, laid out like the loading error above.
inline constexpr char16_t SErrorSavingXmlFile[] = u"Error saving xml file \"%s\"";
// Why a document did not load, under the error above.
inline constexpr char16_t SXmlLoadReason[] = u"%s (line %d, column %d)";
// Takes one %s before the colon; the one-second figure is fixed wording, not a format field.
inline constexpr char16_t SPipeWriterTooLong[] =
    u"%s: the writer of the pipe went on for more than a second after the block; the document was cut off";
// Takes two %s fields: the leading one before the colon, then the detail after it.
inline constexpr char16_t SPipeDocumentMalformed[] = u"%s: the document read from the pipe is not well-formed: %s";
// Takes one %s, the quoted name; the attribute form below has the same layout.
inline constexpr char16_t SElementAlreadyRegistered[] = u"Element \"%s\" is already registered";
inline constexpr char16_t SAttributeAlreadyRegistered[] = u"Attribute \"%s\" is already registered";
// The plain form takes the quoted element name; the namespace form takes the name first and the
// namespace second.
inline constexpr char16_t SElementNotExpected[] = u"Element \"%s\" was not expected";
inline constexpr char16_t SElementOfNamespaceNotExpected[] = u"Element \"%s\" of namespace \"%s\" was not expected";
// The four attribute messages from here follow the element pair: one quoted %s for the name, or
// the name and then the namespace.
inline constexpr char16_t SAtrributeNotExpected[] = u"Atrribute \"%s\" was not expected";
inline constexpr char16_t SAtrributeOfNamespaceNotExpected[] = u"Atrribute \"%s\" of namespace \"%s\" was not expected";
inline constexpr char16_t SAtrributeMissing[] = u"Atrribute \"%s\" is missing";
inline constexpr char16_t SAtrributeOfNamespaceMissing[] = u"Atrribute \"%s\" of namespace \"%s\" is missing";

// Attribute names in the acquire error.
inline constexpr char16_t SCondition[] = u"Condition";
// These names fill a %s of the acquire errors and carry no fields of their own.
inline constexpr char16_t SFrom[] = u"From";
inline constexpr char16_t STo[] = u"To";
inline constexpr char16_t SStringValue[] = u"StringValue";
inline constexpr char16_t SFlags[] = u"Flags";
inline constexpr char16_t SIndex[] = u"Index";
inline constexpr char16_t SPartialDiff[] = u"PartialDiff";
inline constexpr char16_t SHead[] = u"Head";
inline constexpr char16_t SNext[] = u"Next";
inline constexpr char16_t SItem[] = u"Item";
inline constexpr char16_t SInOrder[] = u"InOrder";
inline constexpr char16_t SExceptionObject[] = u"ExceptionObject";
inline constexpr char16_t SSelector[] = u"Selector";
inline constexpr char16_t SExitCondition[] = u"Exit Condition";
inline constexpr char16_t SEnabled[] = u"Enabled";
inline constexpr char16_t SDuration[] = u"Duration";
inline constexpr char16_t SAbsoluteTime[] = u"AbsoluteTime";
// Joins both time attribute names with |; SSuspendTimeOrDuration below asks for one of the two.
inline constexpr char16_t SDurationOrAbsoluteTime[] = u"Duration|AbsoluteTime";
inline constexpr char16_t SHandle[] = u"Handle";
inline constexpr char16_t SIssueExit[] = u"IssueExit";
inline constexpr char16_t SDirectory[] = u"Directory";
inline constexpr char16_t SWatchSubTree[] = u"WatchSubTree";
inline constexpr char16_t SNotifyFilter[] = u"NotifyFilter";
inline constexpr char16_t SExpression[] = u"Expression";
inline constexpr char16_t SIdentifier[] = u"Identifier";
inline constexpr char16_t SText[] = u"Text";
inline constexpr char16_t SLeaveText[] = u"LeaveText";
inline constexpr char16_t SLabel[] = u"Label";
inline constexpr char16_t SValue[] = u"Value";
inline constexpr char16_t SIterator[] = u"Iterator";
inline constexpr char16_t SSignificantDigits[] = u"SignificantDigits";
inline constexpr char16_t SThousandSeparator[] = u"ThousandSeparator";

// Decimal quantities.
inline constexpr char16_t SDecimalQuantityConvert[] = u"String could not be converted to a decimal quantity: %s";
// Has no fields, unlike the conversion error above, which takes the string as its %s.
inline constexpr char16_t SConflictingUnitSymbol[] = u"Conflicting unit symbol or prefix";

// Case labels.
inline constexpr char16_t SCaseDuplicate[] = u"Case selector duplicate error: %s";
// Takes three %s fields: the selector, then the two values it falls between.
inline constexpr char16_t SCaseFitsBetween[] = u"Case selector error: %s fits between %s and %s";
// Takes two %s fields, filled in the order they appear.
inline constexpr char16_t SCaseInvalidRange[] = u"Case selector invalid range: %s between %s";
// Takes three %s fields: a range's start and end, then the selector it overlaps.
inline constexpr char16_t SCaseOverlaps[] = u"Case selector error: %s until %s overlaps %s";
// Takes four %s fields: the first range's start and end, then the second range's start and end.
inline constexpr char16_t SCaseIntersects[] = u"Case selector error: %s until %s intersects with %s until %s";
inline constexpr char16_t SCaseMappingNotPossible[] = u"Case: integer mapping optimalisation not possible";

// Exceptions.
inline constexpr char16_t SRaiseWithoutObject[] = u"Exception raised without an exception object";
// Takes one %s, the class name; SRaiseWithoutObject is used when no object was given.
inline constexpr char16_t SRaisedObject[] = u"Raised object of class %s";
inline constexpr char16_t SBreakpoint[] = u"Breakpoint reached";

// Pause and Suspend.
inline constexpr char16_t SWaitError[] = u"Wait error";
// Takes one %s naming the abandoned object; SWaitError has no field for detail.
inline constexpr char16_t SWaitAbandoned[] = u"Wait object abandoned: %s";
inline constexpr char16_t SSuspendTimeOrDuration[] =
    u"Suspend: either an absolute time or a duration should be supplied";
inline constexpr char16_t SDirectoryChangeHandleObject[] =
    u"Resume.DirectoryChange: Error getting HandleObject";

// Report targets.
inline constexpr char16_t STargetAlreadyExists[] = u"Report target %s already exists";
// Takes two %s fields: the target name, then the alias.
inline constexpr char16_t STargetForAliasNotFound[] = u"Report target %s for alias %s not found";
// Takes one %s, the target's name; the alias form above is a separate message.
inline constexpr char16_t STargetNotFound[] = u"Report target %s not found";
inline constexpr char16_t SStandardTarget[] = u"Standard";

// File selections.
inline constexpr char16_t SInvalidReferenceCount[] = u"Invalid reference count";
// Has no fields; this and the next message open with the wording of SInvalidOperation and add what
// was missing.
inline constexpr char16_t SNoActiveFile[] = u"Invalid operation: no active file";
inline constexpr char16_t SNoActiveDirectory[] = u"Invalid operation: no active directory";
inline constexpr char16_t SNoExtendedFileData[] = u"No extended file data in selection";
inline constexpr char16_t SEnabledChilds[] = u"EnabledChilds";
inline constexpr char16_t SAlwaysIncludeDirectoryOnMatch[] = u"AlwaysIncludeDirectoryOnMatch";
inline constexpr char16_t SContinueOnMatch[] = u"ContinueOnMatch";
inline constexpr char16_t STaggingEnabled[] = u"TaggingEnabled";
inline constexpr char16_t SInclude[] = u"Include";

// The script position trace.
inline constexpr char16_t SScriptPosition[] = u"%s (line: %d, column: %d)";
// Stands between the innermost and the outermost positions of a trace too long to give whole.
inline constexpr char16_t STraceCut[] = u"...... %d left out ......";


// Tasks.
inline constexpr char16_t SInvalidTask[] = u"Invalid task";
inline constexpr char16_t SInvalidTaskStatus[] = u"Invalid taskstatus";
inline constexpr char16_t SCannotAddRequiredTasks[] = u"Cannot add required tasks in this fase of executing tasks";
// Takes five quoted %s fields in order: the dependent task, the task it would depend on, the
// colliding name, and the two names it is reached via.
inline constexpr char16_t STaskCollision[] =
    u"Task \"%s\" cannot depend on \"%s\", because of the collision of \"%s\" via \"%s\" and \"%s\"";
inline constexpr char16_t SUnexpectedProcessingState[] = u"Unexpected processing state";
inline constexpr char16_t SNoTaskRun[] = u"No task run is active";
// Takes one quoted %s, the task's name; SNoTaskRun is used when no run exists.
inline constexpr char16_t STaskNotInRun[] = u"Task \"%s\" does not take part in the active task run";
// Has no fields; unlike STaskNotImplemented, it names no task.
inline constexpr char16_t STaskNotImplementedYet[] = u"Task reference is not bound to an implemented task";
// This and the next take one quoted %s each; the task register raises them for a second
// declaration and for a name none declares.
inline constexpr char16_t STaskAlreadyExists[] = u"Task \"%s\" already exists";
inline constexpr char16_t STaskNotImplemented[] = u"Task \"%s\" is not implemented";
// Leaves the name unquoted, unlike the task messages. The category register raises this one for a
// second declaration, and the next when no register up the parent chain has the name.
inline constexpr char16_t SCategoryAlreadyExists[] = u"Category with name %s already exists";
inline constexpr char16_t SCategoryNotFound[] = u"Category with name %s not found";
inline constexpr char16_t SErrorCreatingTaskSelf[] = u"Error creating task self";
// Takes one quoted %s, the task's name.
inline constexpr char16_t STaskPartWithoutInit[] = u"Task \"%s\" cannot run this part: its Init part never ran";


// Routines.
inline constexpr char16_t SNoValidObjectInstance[] = u"Could not be retrieve a valid object instance";
inline constexpr char16_t SNoValidClassInstance[] = u"Could not be retrieve a valid class instance";
// Takes two %s fields: the leading one before the colon, then the object's class name.
inline constexpr char16_t SInvalidCastToDataObject[] = u"%s: object of class %s is not an object of a script class";

// Object use.
inline constexpr char16_t SObjectIsNil[] = u"%s: object is nil";
// Takes three %s fields: the leading one, the expected class, then the supplied class.
inline constexpr char16_t SObjectClassExpected[] = u"%s: object of class %s expected, but of class %s was supplied";
// Its one field is %d, a signed integer holding the step budget.
inline constexpr char16_t SRunBudgetSpent[] = u"The run went past its budget of %d steps";
// Takes two %s fields: the leading one, then the object's class name.
inline constexpr char16_t SObjectNotOwned[] = u"%s: object of class %s is not owned by the script and cannot be released";


// Task statements: attribute names and errors.
inline constexpr char16_t STask[] = u"Task";
inline constexpr char16_t SSuccess[] = u"Success";
inline constexpr char16_t SDescription[] = u"Description";
inline constexpr char16_t SHint[] = u"Hint";
inline constexpr char16_t STaskKind[] = u"TaskKind";
inline constexpr char16_t STime[] = u"Time";
inline constexpr char16_t SErrorMessage[] = u"ErrorMessage";
inline constexpr char16_t SRequiredTaskInstanceObject[] = u"RequiredTaskInstanceObject";
inline constexpr char16_t SIgnoreFailure[] = u"IgnoreFailure";
inline constexpr char16_t SDelayFinalization[] = u"DelayFinalization";
inline constexpr char16_t SRequiredTaskReference[] = u"RequiredTaskReference";
inline constexpr char16_t SRefObj[] = u"RefObj";
inline constexpr char16_t SReleaseObj[] = u"ReleaseObj";
inline constexpr char16_t SFree[] = u"Free";

inline constexpr char16_t SExecuteTasksCannotAddItems[] = u"TExecuteTasksProcessItem cannot add items";
// This and the next two report a task-statement value that could not be determined; none takes a
// field.
inline constexpr char16_t STaskExecuteConditionUndetermined[] = u"Task execute condition could not be determined";
inline constexpr char16_t STaskExecuteRequiredUndetermined[] =
    u"Task execute RequiredToExecute could not be determined";
inline constexpr char16_t STaskInstanceObjectUndetermined[] = u"Task instance object could not be determined";
inline constexpr char16_t SUnAttended[] = u"UnAttended";
// Spelled the same as the TTaskServices constructor's flag parameter.
inline constexpr char16_t SExecutableTasksInSelectionOnly[] = u"ExecutableTasksInSelectionOnly";

// The file-system and process module.
inline constexpr char16_t SCreateDirectoryNoDirectory[] = u"CreateDirectory: No directory";
// The system text of error 206 speaks of file names; for a program that did not start, what was too long
// is its command line (with the environment it is given).
inline constexpr char16_t SCommandLineTooLong[] = u"The command line is too long.";

// The database module.
inline constexpr char16_t SConnectionStringError[] = u"Connection string error";

// The registry module.
inline constexpr char16_t SRegistryErrorConverting[] = u"%s: error converting";
inline constexpr char16_t SUnsupportedDatatype[] = u"Unsupported datatype";
inline constexpr char16_t SOpenKeyWithoutKeyContext[] = u"OpenKey cannot be called without a key context";
// SubKeyName and ValueName are plain attribute names with no format fields.
inline constexpr char16_t SSubKeyName[] = u"SubKeyName";
inline constexpr char16_t SValueName[] = u"ValueName";

// The simulated-input module.
inline constexpr char16_t SInvalidCondition[] = u"Invalid condition";
inline constexpr char16_t SInvalidAfterMatchCondition[] = u"Invalid aftermatch condition";
// The namespace of its elements, which the window-tree report writes.
inline constexpr char16_t SSimulateUserInputNamespace[] = u"urn:morvane:script-simulateuserinput";
// The reason of the acquire error of "Key" for a value that no virtual key has.
inline constexpr char16_t SNotAVirtualKey[] = u"%u is not a virtual key (0 to 65535)";

}  // namespace Vesk::TarnicMessages
