/*
 * Builds the XML grammar for script programs and libraries once, then turns each declaration
 * element of a loading file into identifier registrations and a stack of scopes linked through
 * FScope's parents. InitializeBlockStates declares the attribute lists and chains the sections of
 * the top block and of each routine kind inside Procedures. It then hands FProcessingSubState to
 * every loader added by Init, so Init must run before it. StartProgram or StartLibrary pushes the
 * root, element events push and pop routine, task, property and accessor scopes, and EndProgram or
 * EndLibrary finalizes the root; ResetToInitialState frees what a failure left. Statement loaders
 * add items back through IProcessBlockControl, and TRoutineRegistration registers finished
 * routines and properties.
 */
#include "Tarnic/Loaders/uclsProcessBlockXMLLoader.h"

#include <algorithm>
#include <array>
#include <string_view>
#include <tuple>
#include <utility>

#include "IdentReg/uclsDataClass.h"
#include "Tarnic/Loaders/uclsCoreProcessItemXMLLoaders.h"
#include "Tarnic/Loaders/uclsDecimalQuantityXMLLoader.h"
#include "Tarnic/Loaders/uclsExecuteTaskProcessItemXMLLoader.h"
#include "Tarnic/Loaders/uclsLoaderElements.h"
#include "Tarnic/Loaders/uclsSimpleProcessItemXMLLoaders.h"
#include "Tarnic/Loaders/uclsSuspendXMLLoader.h"
#include "Tarnic/Loaders/uclsTaskProcessItemXMLLoaders.h"
#include "Tarnic/Loaders/ucstLoaderMessages.h"
#include "Tarnic/ProcessItems/uclsProcedureProcessItems.h"

namespace Vesk {

using namespace LoaderMessages;

using LoaderElements::NsScript;

namespace {

// The six kinds whose chain gets a Parameters list. Implementation, Task and Property are not
// among them, so those elements take no parameters of their own.
bool IsRoutine(TScopeType T) {
  return T == sctProcedure || T == sctFunction || T == sctConstructor || T == sctProcedureHeader ||
         T == sctFunctionHeader || T == sctConstructorHeader;
}
// Header kinds get an ImplementationIdentifier attribute, their chain stops after Parameters, and
// EndRoutine parks their scope for a later Implementation element.
bool IsHeader(TScopeType T) {
  return T == sctProcedureHeader || T == sctFunctionHeader || T == sctConstructorHeader;
}
// Function kinds get the IsDeterministic and Type attributes, and StartRoutine gives them a Result
// local and a result definition.
bool IsFunction(TScopeType T) { return T == sctFunction || T == sctFunctionHeader; }

// The data of a transition carries small numbers: the kind of a routine, the place of a Constant.
void* Tag(int32_t V) { return reinterpret_cast<void*>(static_cast<intptr_t>(V) + 1); }
// The offset of one keeps a tagged zero from becoming a null pointer, so Tag(ConstantInBlock) is a
// pointer of value 1, and Untag(nullptr) yields -1, which matches no tag used here.
int32_t Untag(void* P) { return static_cast<int32_t>(reinterpret_cast<intptr_t>(P) - 1); }
// StartConstant qualifies a constant with the open data class only for ConstantInDataClass; every
// ListSection item carries ConstantInBlock.
constexpr int32_t ConstantInBlock = 0;
constexpr int32_t ConstantInDataClass = 1;

// Parallel to DirectionKinds: the attribute yields an index into the names that StartParameter
// uses on the kinds. "Output" gives 1 and so pkOutput, and an absent attribute keeps 0, so
// pkInput.
constexpr std::array<std::u16string_view, 3> DirectionNames{u"Input", u"Output", u"InputOutput"};
constexpr std::array<TProcessItemParameterKind, 3> DirectionKinds{pkInput, pkOutput, pkInputOutput};
// The position is the constructor choice StartDataClass tests: 1 registers the create-only generic
// Create, 2 the one that also sets fields, and 0 none.
constexpr std::array<std::u16string_view, 3> DefaultConstructorNames{u"none", u"createonly",
                                                                     u"createandsetfields"};
// ReadFieldType casts the position of the matched name straight to TFieldType, so reordering this
// list changes the field type a name produces.
constexpr std::array<std::u16string_view, 19> FieldTypeNames{
    u"boolean",   u"pointer",    u"uint32",        u"uint64",  u"int32",          u"int64", u"currency",
    u"extended",  u"ansistring", u"unicodestring", u"variant", u"object",         u"class", u"interface",
    u"dataclass", u"unitstring", u"quantity",      u"decimal", u"decimalquantity"};

// Maps the base type of a declared type to the field type a data class stores. Any base type
// without a case here, variant included, gets ftVariant.
TFieldType FieldTypeOf(TBaseType VType) {
  switch (VType) {
    case bxBoolean: return IdentReg::ftBoolean;
    case bxPointer: return IdentReg::ftPointer;
    case bxUInt32: return IdentReg::ftUInt32;
    case bxUInt64: return IdentReg::ftUInt64;
    case bxInt32: return IdentReg::ftInt32;
    case bxInt64: return IdentReg::ftInt64;
    case bxCurrency: return IdentReg::ftCurrency;
    case bxExtended: return IdentReg::ftExtended;
    case bxAnsiString: return IdentReg::ftAnsiString;
    case bxUnicodeString: return IdentReg::ftUnicodeString;
    case bxObject: return IdentReg::ftObject;
    case bxClass: return IdentReg::ftClass;
    case bxInterface: return IdentReg::ftInterface;
    case bxDataClass: return IdentReg::ftDataClass;
    case bxUnitString: return IdentReg::ftUnitString;
    case bxQuantity: return IdentReg::ftQuantity;
    case bxDecimal: return IdentReg::ftDecimal;
    case bxDecimalQuantity: return IdentReg::ftDecimalQuantity;
    default: return IdentReg::ftVariant;
  }
}

}  // namespace

// The declared attribute lists of the declaration elements with their handles. A list is declared once
// and copied for every transition that uses it.
struct TProcessBlockXMLLoader::TAttributeLists {
  // One declared list per element kind. None is the empty list given to containers such as
  // Constants, Parameters or Type that take no attributes.
  TXmlAttributeList None, Import, Use, Enumeration, Quantity, DecimalQuantity, Alias, DataClassForwarded,
      DataClass, VirtualMethod, Field, FieldIndexed, Constant, Variable, Parameter, Implementation, Task,
      Unit, Property, PropertyParameter, Setter, CategoryDeclaration, CategoryTask, CategoryImport,
      TaskCategory;
  // Indexed by TScopeType and sized to reach sctProperty, but InitializeBlockStates fills only the
  // six routine kinds.
  std::array<TXmlAttributeList, sctProperty + 1> Routine;
  // The handle groups below are set while the lists are declared and read back by the Start events
  // to fetch values from the element context.
  struct {
    PXmlAttribute Identifier, Filename, CheckMultipleFileOccurrences;
  } ImportA;
  struct {
    PXmlAttribute Identifier;
  } UseA, ImplementationA, CategoryImportA;
  struct {
    PXmlAttribute Identifier, Description;
  } CategoryDeclarationA;
  struct {
    PXmlAttribute Identifier, IgnoreFailure;
  } CategoryTaskA, TaskCategoryA;
  struct {
    PXmlAttribute Identifier, Elements, LowAlias, HighAlias, Flags;
  } EnumerationA;
  struct {
    PXmlAttribute Identifier, Unit;
  } QuantityA, DecimalQuantityA;
  struct {
    PXmlAttribute Identifier, RefersTo;
  } AliasA;
  struct {
    PXmlAttribute Identifier, Symbol, StandardPrefix, Prefixes, Equivalent;
  } UnitA;
  struct {
    PXmlAttribute Identifier, ClassOfIdentifier;
  } DataClassForwardedA;
  struct {
    PXmlAttribute Inherit, DefaultConstructor, Identifier, ClassOfIdentifier;
  } DataClassA;
  struct {
    PXmlAttribute Identifier, Override, IsFinalizer;
  } VirtualMethodA;
  struct {
    // Field and Field.Indexed share one layout; for Field, Count is left null because a plain
    // field declares no count.
    PXmlAttribute Identifier, DataType, TypeAttrib, Count;
  } FieldA, FieldIndexedA;
  struct {
    PXmlAttribute Identifier, TypeAttrib, Expression;
  } ConstantA;
  struct {
    PXmlAttribute Identifier, TypeAttrib, Init, DisabledChecks;
  } VariableA;
  struct {
    PXmlAttribute Identifier, TypeAttrib, Direction, DisabledChecks;
  } ParameterA;
  struct {
    PXmlAttribute Identifier, Task, SelfType, SelfConstruction;
  } TaskA;
  struct {
    PXmlAttribute Identifier, TypeAttrib, IsDefault;
  } PropertyA;
  struct {
    PXmlAttribute Identifier, TypeAttrib;
  } PropertyParameterA;
  struct {
    PXmlAttribute Value;
  } SetterA;
  // IsDeterministic and TypeAttrib are declared only for function kinds and
  // ImplementationIdentifier only for header kinds; the others stay null from the value
  // initialisation of RoutineA.
  struct TRoutineAttributes {
    PXmlAttribute Identifier, VirtualMethod, IsDeterministic, TypeAttrib, ImplementationIdentifier;
  };
  std::array<TRoutineAttributes, sctProperty + 1> RoutineA{};
};

// FLibraryServices and FRoutineRegistration may be null; only the events that need them throw
// then: Import and Use, or the end of a routine or property.
TProcessBlockXMLLoader::TProcessBlockXMLLoader(
    ILibraryServices* LibraryServices,
    TStructuredTypeIdentifierRegistration* StructuredTypeIdentifierRegistration,
    IRoutineRegistration* RoutineRegistration)
    : FAttributes(std::make_unique<TAttributeLists>()),
      FValueStatusChecksIndexer(New<TValueStatusChecksItemRegister>()),
      FLibraryServices(LibraryServices),
      FStructuredTypeIdentifierRegistration(StructuredTypeIdentifierRegistration),
      FRoutineRegistration(RoutineRegistration) {}

// Unwinds any scopes a failed load left on the stack, so they are freed.
TProcessBlockXMLLoader::~TProcessBlockXMLLoader() { ResetToInitialState(); }

// Hands out the loader itself as IProcessBlockControl, which is how statement loaders reach it;
// other interfaces go to TNoRefCountObject.
HRESULT TProcessBlockXMLLoader::QueryInterface(const TGUID& iid, void** obj) noexcept {
  if (iid == IProcessBlockControl::IID) {
    *obj = static_cast<IProcessBlockControl*>(this);
    return S_OK;
  }
  return TNoRefCountObject::QueryInterface(iid, obj);
}

// The vector's order is the order in which InitializeBlockStates later lets each loader add its
// statements to the grammar.
void TProcessBlockXMLLoader::AddProcessItemXMLLoader(std::unique_ptr<TAbstractProcessItemXMLLoader> Loader) {
  FProcessItemXMLLoaders.push_back(std::move(Loader));
}

// The core statement loaders join here, in their fixed order, as their statements land.
void TProcessBlockXMLLoader::Init() {
  // The variable statement loader takes this loader by reference, while flow control,
  // execute-task, pause and suspend take FProcessingStateControl.
  AddProcessItemXMLLoader(New<TVariableStatementProcessItemXMLLoader>(*this));
  AddProcessItemXMLLoader(New<TExecuteStatementProcessItemXMLLoader>());
  AddProcessItemXMLLoader(New<TForLoopProcessItemXMLLoader>());
  AddProcessItemXMLLoader(New<TFlagsLoopProcessItemXMLLoader>());
  AddProcessItemXMLLoader(New<TStringLoopProcessItemXMLLoader>());
  AddProcessItemXMLLoader(New<TWhileLoopProcessItemXMLLoader>());
  AddProcessItemXMLLoader(New<TRepeatProcessItemXMLLoader>());
  AddProcessItemXMLLoader(New<TConditionalBlockProcessItemXMLLoader>());
  AddProcessItemXMLLoader(New<TChooseProcessItemXMLLoader>());
  AddProcessItemXMLLoader(New<TCaseProcessItemXMLLoader>());
  AddProcessItemXMLLoader(New<TTryFinallyProcessItemXMLLoader>());
  AddProcessItemXMLLoader(New<TTryExceptProcessItemXMLLoader>());
  AddProcessItemXMLLoader(New<TRaiseProcessItemXMLLoader>());
  AddProcessItemXMLLoader(New<TBreakpointProcessItemXMLLoader>());
  AddProcessItemXMLLoader(New<TBreakpointCompileTimeProcessItemXMLLoader>());
  AddProcessItemXMLLoader(New<TFlowControlXMLLoader>(FProcessingStateControl));
  AddProcessItemXMLLoader(
      New<TExecuteTaskProcessItemXMLLoader>(FProcessingStateControl, FTaskSelectionControl));
  AddProcessItemXMLLoader(New<TTaskInteractionsProcessItemXMLLoader>());
  AddProcessItemXMLLoader(New<TPauseXMLLoader>(FProcessingStateControl));
  AddProcessItemXMLLoader(New<TSuspendXMLLoader>(FProcessingStateControl));
  AddProcessItemXMLLoader(New<TFreeProcessItemXMLLoader>());
  AddProcessItemXMLLoader(New<TObjectUseProcessItemXMLLoader>());
  AddProcessItemXMLLoader(New<TObjectsUseProcessItemXMLLoader>());
  AddProcessItemXMLLoader(New<TScopeXMLLoader>());
  AddProcessItemXMLLoader(New<TCreateDirectoryChangeObjectXMLLoader>());
  // The decimal-quantity statements come last.
  AddProcessItemXMLLoader(New<TDecimalQuantityFormatXMLLoader>());
  AddProcessItemXMLLoader(New<TDecimalQuantityParseXMLLoader>());
}

// ---- grammar --------------------------------------------------------------------------------------

namespace {

// Declares one attribute in the list being built and returns its handle, which the events later
// pass to Context.AttributeValue.
PXmlAttribute Attr(TXMLStateHandler& H, TXmlAttributeList& L, const char16_t* Name) {
  return H.AddAttribute(L, UnicodeString(Name), UnicodeString());
}

// An element from From to To with one inner state, which it returns.
PXMLState Element(TXMLStateHandler& H, const char16_t* Name, const TXmlAttributeList& Declared,
                  PXMLState From, PXMLState To, TElementEvent Start, TElementEvent End,
                  TTransitionOptions Options, void* Data = nullptr) {
  // ElementTransition takes the list by reference, so each transition gets a copy and the declared
  // list stays usable for the next one.
  TXmlAttributeList L = Declared;
  PXMLState ToState = To, Entry = nullptr, Exit = nullptr;
  Options.Include(opSingleIntermediate);
  H.ElementTransition(NsScript, UnicodeString(Name), L, From, ToState, Entry, Exit, Start, End, Options,
                      Data);
  return Entry;
}

// An element from From to To whose content is a body of statements.
void BodyElement(TXMLStateHandler& H, const char16_t* Name, const TXmlAttributeList& Declared, PXMLState From,
                 PXMLState To, TElementEvent Start, TElementEvent End, TTransitionOptions Options,
                 const TSubStateRecord& Statements) {
  // Unlike Element, the inner states are entry and exit of a statement sub-state, not one looping
  // state.
  TXmlAttributeList L = Declared;
  PXMLState ToState = To, Entry = nullptr, Exit = nullptr;
  H.ElementTransition(NsScript, UnicodeString(Name), L, From, ToState, Entry, Exit, Start, End, Options,
                      nullptr);
  // Optional and repeating, so a body may hold no statement or any number of them.
  H.SubStateTransition(Entry, Exit, Statements, {sopOptional, sopRepeating});
}

}  // namespace

// Binds a member event to this loader, so every transition built here calls back into the same
// instance.
template <auto Method>
static TElementEvent Ev(TProcessBlockXMLLoader* Self) {
  return TElementEvent::Of<Method>(Self);
}

// Programs and libraries differ only in the root section chain; all routine chains come out the
// same.
void TProcessBlockXMLLoader::InitializeProgramStates(TXMLStateHandler& H, PXMLState StartState,
                                                     PXMLState EndState) {
  InitializeBlockStates(H, StartState, EndState, sctProgram);
}

void TProcessBlockXMLLoader::InitializeLibraryStates(TXMLStateHandler& H, PXMLState StartState,
                                                     PXMLState EndState) {
  InitializeBlockStates(H, StartState, EndState, sctLibrary);
}

// Declares the attribute lists, creates the two sub-states, builds the top block's chain and one
// chain per nested kind, then lets each statement loader attach its statements. The guard below
// makes a second call on the same loader throw.
void TProcessBlockXMLLoader::InitializeBlockStates(TXMLStateHandler& H, PXMLState StartState,
                                                   PXMLState EndState, TScopeType ScopeType) {
  // The events read the handles of the one grammar built here: a second one would take them over.
  if (FProcessingSubState.RecEntry) throw ETarnicLoaderEngine(SInvalidOperation);
  TAttributeLists& A = *FAttributes;
  // Each list is opened, filled with the handles stored into FAttributes, then finalized before
  // any transition copies it.
  auto Declare = [&](TXmlAttributeList& L, auto&& Add) {
    H.InitAttributeList(L);
    Add(L);
    H.FinalizeAttributeList(L);
  };
  Declare(A.None, [](TXmlAttributeList&) {});
  Declare(A.Import, [&](TXmlAttributeList& L) {
    A.ImportA = {Attr(H, L, u"Identifier"), Attr(H, L, u"Filename"),
                 Attr(H, L, u"CheckMultipleFileOccurrences")};
  });
  Declare(A.Use, [&](TXmlAttributeList& L) { A.UseA = {Attr(H, L, u"Identifier")}; });
  Declare(A.Implementation, [&](TXmlAttributeList& L) { A.ImplementationA = {Attr(H, L, u"Identifier")}; });
  Declare(A.Enumeration, [&](TXmlAttributeList& L) {
    A.EnumerationA = {Attr(H, L, u"Identifier"), Attr(H, L, u"Elements"), Attr(H, L, u"LowAlias"),
                      Attr(H, L, u"HighAlias"), Attr(H, L, u"Flags")};
  });
  Declare(A.Quantity, [&](TXmlAttributeList& L) {
    A.QuantityA = {Attr(H, L, u"Identifier"), Attr(H, L, u"Unit")};
  });
  Declare(A.DecimalQuantity, [&](TXmlAttributeList& L) {
    A.DecimalQuantityA = {Attr(H, L, u"Identifier"), Attr(H, L, u"Unit")};
  });
  Declare(A.Alias, [&](TXmlAttributeList& L) {
    A.AliasA = {Attr(H, L, u"Identifier"), Attr(H, L, u"RefersTo")};
  });
  Declare(A.DataClassForwarded, [&](TXmlAttributeList& L) {
    A.DataClassForwardedA = {Attr(H, L, u"Identifier"), Attr(H, L, u"ClassOfIdentifier")};
  });
  Declare(A.DataClass, [&](TXmlAttributeList& L) {
    A.DataClassA = {Attr(H, L, u"Inherit"), Attr(H, L, u"DefaultConstructor"), Attr(H, L, u"Identifier"),
                    Attr(H, L, u"ClassOfIdentifier")};
  });
  Declare(A.VirtualMethod, [&](TXmlAttributeList& L) {
    A.VirtualMethodA = {Attr(H, L, u"Identifier"), Attr(H, L, u"Override"), Attr(H, L, u"IsFinalizer")};
  });
  Declare(A.Field, [&](TXmlAttributeList& L) {
    A.FieldA = {Attr(H, L, u"Identifier"), Attr(H, L, u"DataType"), Attr(H, L, u"Type"), nullptr};
  });
  Declare(A.FieldIndexed, [&](TXmlAttributeList& L) {
    A.FieldIndexedA = {Attr(H, L, u"Identifier"), Attr(H, L, u"DataType"), Attr(H, L, u"Type"),
                       Attr(H, L, u"Count")};
  });
  Declare(A.Constant, [&](TXmlAttributeList& L) {
    A.ConstantA = {Attr(H, L, u"Identifier"), Attr(H, L, u"Type"), Attr(H, L, u"Expression")};
  });
  Declare(A.Variable, [&](TXmlAttributeList& L) {
    A.VariableA = {Attr(H, L, u"Identifier"), Attr(H, L, u"Type"), Attr(H, L, u"Init"),
                   Attr(H, L, u"DisabledChecks")};
  });
  Declare(A.Unit, [&](TXmlAttributeList& L) {
    A.UnitA = {Attr(H, L, u"Identifier"), Attr(H, L, u"Symbol"), Attr(H, L, u"StandardPrefix"),
               Attr(H, L, u"Prefixes"), Attr(H, L, u"Equivalent")};
  });
  Declare(A.Property, [&](TXmlAttributeList& L) {
    A.PropertyA = {Attr(H, L, u"Identifier"), Attr(H, L, u"Type"), Attr(H, L, u"IsDefault")};
  });
  Declare(A.PropertyParameter, [&](TXmlAttributeList& L) {
    A.PropertyParameterA = {Attr(H, L, u"Identifier"), Attr(H, L, u"Type")};
  });
  Declare(A.Setter, [&](TXmlAttributeList& L) { A.SetterA = {Attr(H, L, u"Value")}; });
  Declare(A.Task, [&](TXmlAttributeList& L) {
    A.TaskA = {Attr(H, L, u"Identifier"), Attr(H, L, u"Task"), Attr(H, L, u"SelfType"),
               Attr(H, L, u"SelfConstruction")};
  });
  Declare(A.CategoryDeclaration, [&](TXmlAttributeList& L) {
    A.CategoryDeclarationA = {Attr(H, L, u"Identifier"), Attr(H, L, u"Description")};
  });
  Declare(A.CategoryTask, [&](TXmlAttributeList& L) {
    A.CategoryTaskA = {Attr(H, L, u"Identifier"), Attr(H, L, u"IgnoreFailure")};
  });
  Declare(A.CategoryImport, [&](TXmlAttributeList& L) { A.CategoryImportA = {Attr(H, L, u"Identifier")}; });
  Declare(A.TaskCategory, [&](TXmlAttributeList& L) {
    A.TaskCategoryA = {Attr(H, L, u"Identifier"), Attr(H, L, u"IgnoreFailure")};
  });
  Declare(A.Parameter, [&](TXmlAttributeList& L) {
    A.ParameterA = {Attr(H, L, u"Identifier"), Attr(H, L, u"Type"), Attr(H, L, u"Direction"),
                    Attr(H, L, u"DisabledChecks")};
  });
  // Each routine kind has its own list, so a Procedure element rejects IsDeterministic and Type
  // while a Function accepts them.
  for (TScopeType T : {sctProcedure, sctFunction, sctConstructor, sctProcedureHeader, sctFunctionHeader,
                       sctConstructorHeader}) {
    Declare(A.Routine[T], [&](TXmlAttributeList& L) {
      auto& R = A.RoutineA[T];
      R.Identifier = Attr(H, L, u"Identifier");
      R.VirtualMethod = Attr(H, L, u"VirtualMethod");
      if (IsFunction(T)) {
        R.IsDeterministic = Attr(H, L, u"IsDeterministic");
        R.TypeAttrib = Attr(H, L, u"Type");
      }
      if (IsHeader(T)) R.ImplementationIdentifier = Attr(H, L, u"ImplementationIdentifier");
    });
  }

  // Both sub-states must exist before the chains below refer to their entry and exit states.
  H.CreateSubStates(FProcessingSubState);
  H.CreateSubStates(FProceduresSubstate);
  InitializeScopeTypeStates(H, StartState, EndState, ScopeType);
  // Every nested chain runs from the entry to the exit of FProceduresSubstate. Because the
  // Procedures element of each chain reuses that sub-state, routines, tasks and properties may
  // nest to any depth.
  for (TScopeType T : {sctProcedure, sctFunction, sctConstructor, sctImplementation, sctProcedureHeader,
                       sctFunctionHeader, sctConstructorHeader, sctTask, sctProperty})
    InitializeScopeTypeStates(H, FProceduresSubstate.RecEntry, FProceduresSubstate.RecExit, T);
  // Statement loaders get the shared processing sub-state, which the bodies built above already
  // reference, and this loader as their control.
  for (auto& Loader : FProcessItemXMLLoaders) {
    Loader->InitializeStates(H, FProcessingSubState);
    Loader->SetProcessBlockControl(this);
  }
}

// Builds the sections of one block from Cur to End in a fixed order; each section advances Cur, so
// the file must follow that order. For sctProcedure it is Parameters, TaskCategories, Type,
// Constants, Variables, then an optional Procedures group with its own Constants and Variables,
// then Block.
void TProcessBlockXMLLoader::InitializeScopeTypeStates(TXMLStateHandler& H, PXMLState FromState,
                                                       PXMLState ToState, TScopeType ScopeType) {
  TAttributeLists& A = *FAttributes;
  PXMLState Cur = FromState, End = ToState;
  // A property has no chain of declarations, only its element with Parameters, Getter and Setter,
  // which is why it returns early.
  if (ScopeType == sctProperty) {
    // Parameters, then an optional Getter and an optional Setter.
    PXMLState To = ToState, Entry = nullptr, Exit = nullptr;
    TXmlAttributeList L = A.Property;
    H.ElementTransition(NsScript, u"Property"_us, L, FromState, To, Entry, Exit,
                        Ev<&TProcessBlockXMLLoader::StartProperty>(this),
                        Ev<&TProcessBlockXMLLoader::EndProperty>(this), {}, nullptr);
    // Two intermediate states fix the order: Parameters must come before Getter, and Getter before
    // Setter.
    PXMLState AfterParameters = H.CreateState(), AfterGetter = H.CreateState();
    // Each Parameter loops on the container's inner state, so the Parameters container may hold
    // any number of them.
    PXMLState Inner = Element(H, u"Parameters", A.None, Entry, AfterParameters, {}, {}, {opOptional});
    Element(H, u"Parameter", A.PropertyParameter, Inner, Inner,
            Ev<&TProcessBlockXMLLoader::StartPropertyParameter>(this), {}, {});
    // Getter and Setter bodies both use FProcessingSubState, so accessors hold ordinary
    // statements.
    BodyElement(H, u"Getter", A.None, AfterParameters, AfterGetter,
                Ev<&TProcessBlockXMLLoader::StartGetter>(this),
                Ev<&TProcessBlockXMLLoader::EndAccessor>(this), {opOptional}, FProcessingSubState);
    BodyElement(H, u"Setter", A.Setter, AfterGetter, Exit, Ev<&TProcessBlockXMLLoader::StartSetter>(this),
                Ev<&TProcessBlockXMLLoader::EndAccessor>(this), {opOptional}, FProcessingSubState);
    return;
  }
  // Program and library chains run directly between the states given; every other kind first gets
  // its own wrapping element.
  if (ScopeType != sctProgram && ScopeType != sctLibrary) {
    // The element itself; its content is the chain below.
    const bool Impl = ScopeType == sctImplementation, Task = ScopeType == sctTask;
    // The Implementation and Task lists take their own attributes; every routine kind uses its
    // entry in Routine.
    TXmlAttributeList L = Impl ? A.Implementation : Task ? A.Task : A.Routine[ScopeType];
    PXMLState To = ToState, Entry = nullptr, Exit = nullptr;
    // Indexed directly by the scope type value, so the entries follow the order of TScopeType; the
    // two null entries carry no element name.
    static constexpr const char16_t* Names[] = {nullptr,
                                                nullptr,
                                                u"Procedure",
                                                u"Function",
                                                u"Constructor",
                                                u"Implementation",
                                                u"ProcedureHeader",
                                                u"FunctionHeader",
                                                u"ConstructorHeader",
                                                u"Task"};
    // Tag(ScopeType) travels as the transition's data, so StartRoutine and EndRoutine learn which
    // routine kind they handle from the context.
    H.ElementTransition(NsScript, UnicodeString(Names[ScopeType]), L, FromState, To, Entry, Exit,
                        Impl   ? Ev<&TProcessBlockXMLLoader::StartImplementation>(this)
                        : Task ? Ev<&TProcessBlockXMLLoader::StartTask>(this)
                               : Ev<&TProcessBlockXMLLoader::StartRoutine>(this),
                        Impl   ? Ev<&TProcessBlockXMLLoader::EndImplementation>(this)
                        : Task ? Ev<&TProcessBlockXMLLoader::EndTask>(this)
                               : Ev<&TProcessBlockXMLLoader::EndRoutine>(this),
                        {}, Tag(ScopeType));
    // From here the sections are built inside the element, from its entry to its exit.
    Cur = Entry;
    End = Exit;
  }
  auto Next = [&] { return H.CreateState(); };
  // An optional container of any number of one element.
  auto ListSection = [&](const char16_t* Name, const char16_t* ItemName, const TXmlAttributeList& ItemList,
                         TElementEvent ItemStart, TElementEvent ContainerEnd) {
    // An optional container from Cur to a fresh state, with its item looping inside; moving Cur to
    // N forbids the same section from reappearing later.
    PXMLState N = Next();
    PXMLState Inner = Element(H, Name, A.None, Cur, N, {}, ContainerEnd, {opOptional});
    // Every item gets Tag(ConstantInBlock); only StartConstant reads it, so other items ignore the
    // data.
    Element(H, ItemName, ItemList, Inner, Inner, ItemStart, {}, {}, Tag(ConstantInBlock));
    Cur = N;
  };
  auto Constants = [&] {
    ListSection(u"Constants", u"Constant", A.Constant, Ev<&TProcessBlockXMLLoader::StartConstant>(this), {});
  };
  auto Variables = [&] {
    ListSection(u"Variables", u"Variable", A.Variable, Ev<&TProcessBlockXMLLoader::StartVariable>(this),
                Ev<&TProcessBlockXMLLoader::EndVariables>(this));
  };
  // Imports exist only in programs; Uses exist in programs and libraries.
  if (ScopeType == sctProgram)
    ListSection(u"Imports", u"Import", A.Import, Ev<&TProcessBlockXMLLoader::StartImport>(this), {});
  if (ScopeType == sctProgram || ScopeType == sctLibrary)
    ListSection(u"Uses", u"Use", A.Use, Ev<&TProcessBlockXMLLoader::StartUse>(this), {});
  // Only the six routine kinds take Parameters; a header's chain then jumps to its end.
  if (IsRoutine(ScopeType))
    ListSection(u"Parameters", u"Parameter", A.Parameter, Ev<&TProcessBlockXMLLoader::StartParameter>(this),
                {});
  if (IsHeader(ScopeType)) {
    // A header declares only its parameters; the rest comes with its implementation.
    H.FreeMove(Cur, End);
    return;
  }
  {
    // Category declarations, each listing its member tasks and the libraries' categories it takes in.
    PXMLState N = Next();
    PXMLState Inner = Element(H, u"TaskCategories", A.None, Cur, N, {}, {}, {opOptional});
    PXMLState Category = Element(H, u"Category", A.CategoryDeclaration, Inner, Inner,
                                 Ev<&TProcessBlockXMLLoader::StartCategoryDeclaration>(this),
                                 Ev<&TProcessBlockXMLLoader::EndCategoryDeclaration>(this), {});
    Element(H, u"Task", A.CategoryTask, Category, Category,
            Ev<&TProcessBlockXMLLoader::StartCategoryTask>(this), {}, {});
    Element(H, u"Import", A.CategoryImport, Category, Category,
            Ev<&TProcessBlockXMLLoader::StartCategoryImport>(this), {}, {});
    Cur = N;
  }
  // A task names the categories it belongs to.
  if (ScopeType == sctTask)
    Element(H, u"Category", A.TaskCategory, Cur, Cur, Ev<&TProcessBlockXMLLoader::StartTaskCategory>(this),
            {}, {});
  {
    // The optional Type section; its end event checks that every forwarded class was completed.
    PXMLState N = Next(), Entry = nullptr, Exit = nullptr;
    TXmlAttributeList L = A.None;
    H.ElementTransition(NsScript, u"Type"_us, L, Cur, N, Entry, Exit, {},
                        Ev<&TProcessBlockXMLLoader::EndType>(this), {opOptional}, nullptr);
    DeclareTypeSection(H, Entry, Exit);
    Cur = N;
  }
  // Tasks skip this Variables section and use the one placed after the Procedures group instead.
  Constants();
  if (ScopeType != sctTask) Variables();
  {
    // Procedures, then the Constants and Variables that may follow only it; the group may be skipped.
    // A task may declare Variables also without Procedures.
    const PXMLState GroupStart = Cur;
    // The Procedures element itself is not optional; the free move from GroupStart to Cur below is
    // what lets the whole group be skipped.
    PXMLState N = Next();
    PXMLState ProcEntry = nullptr, ProcExit = nullptr, To = N;
    TXmlAttributeList L = A.None;
    H.ElementTransition(NsScript, u"Procedures"_us, L, Cur, To, ProcEntry, ProcExit, {}, {}, {}, nullptr);
    // Unlike a body, this sub-state transition is not marked optional.
    H.SubStateTransition(ProcEntry, ProcExit, FProceduresSubstate, {sopRepeating});
    Cur = N;
    Constants();
    if (ScopeType != sctTask) Variables();
    H.FreeMove(GroupStart, Cur);
    if (ScopeType == sctTask) Variables();
  }
  if (ScopeType == sctTask) {
    // The parts, with Constants and Variables between them, loop in the grammar; the task scope admits
    // each part once and in order.
    const PXMLState Parts = Cur;
    // Each part loops back on Parts, so the grammar admits them repeated and in any order, and the
    // task scope enforces once and in order. Tag(Part) tells StartTaskPart and EndTaskPart which
    // phase the element is.
    for (auto [Name, Part] : {std::pair{u"Init", tbsInit}, std::pair{u"AfterInit", tbsAfterInit},
                              std::pair{u"Block", tbsExecute}, std::pair{u"Finalization", tbsFinalization}}) {
      TXmlAttributeList L = A.None;
      PXMLState To = Parts, Entry = nullptr, Exit = nullptr;
      H.ElementTransition(NsScript, UnicodeString(Name), L, Parts, To, Entry, Exit,
                          Ev<&TProcessBlockXMLLoader::StartTaskPart>(this),
                          Ev<&TProcessBlockXMLLoader::EndTaskPart>(this), {}, Tag(Part));
      H.SubStateTransition(Entry, Exit, FProcessingSubState, {sopOptional, sopRepeating});
    }
    // Constants and Variables containers also loop on Parts, so they may stand between parts; the
    // loop itself already admits having none.
    for (auto [Name, ItemName, List, Start, EndEv] :
         {std::tuple{u"Constants", u"Constant", &A.Constant, Ev<&TProcessBlockXMLLoader::StartConstant>(this),
                     TElementEvent{}},
          std::tuple{u"Variables", u"Variable", &A.Variable, Ev<&TProcessBlockXMLLoader::StartVariable>(this),
                     Ev<&TProcessBlockXMLLoader::EndVariables>(this)}}) {
      PXMLState Inner = Element(H, Name, A.None, Parts, Parts, {}, EndEv, {});
      Element(H, ItemName, *List, Inner, Inner, Start, {}, {}, Tag(ConstantInBlock));
    }
  } else if (ScopeType == sctLibrary) {
    // Initialization, then Finalization, each optional and each a body of statements.
    PXMLState N = Next();
    BodyElement(
        H, u"Initialization", A.None, Cur, N, Ev<&TProcessBlockXMLLoader::StartLibraryInitialization>(this),
        Ev<&TProcessBlockXMLLoader::EndLibraryInitialization>(this), {opOptional}, FProcessingSubState);
    Cur = N;
    N = Next();
    BodyElement(H, u"Finalization", A.None, Cur, N,
                Ev<&TProcessBlockXMLLoader::StartLibraryFinalization>(this),
                Ev<&TProcessBlockXMLLoader::EndLibraryFinalization>(this), {opOptional}, FProcessingSubState);
    Cur = N;
  } else if (ScopeType != sctProcedureHeader && ScopeType != sctFunctionHeader &&
             ScopeType != sctConstructorHeader) {
    // Block loops on Cur, so several Block elements may follow each other before the chain ends.
    BodyElement(H, u"Block", A.None, Cur, Cur, {}, {}, {}, FProcessingSubState);
  }
  H.FreeMove(Cur, End);
}

// Inner is the Type element's entry and Types its exit; since every type element leads to Types,
// at least one declaration must follow the forwarded classes, and forwarded ones may come only
// before the first.
void TProcessBlockXMLLoader::DeclareTypeSection(TXMLStateHandler& H, PXMLState Inner, PXMLState Types) {
  TAttributeLists& A = *FAttributes;
  // Forwarded classes first, then one or more of the type declarations in any order.
  Element(H, u"DataClass.Forwarded", A.DataClassForwarded, Inner, Inner,
          Ev<&TProcessBlockXMLLoader::StartDataClassForwarded>(this), {}, {});
  // Each type element is declared twice: from Inner for the first declaration and from Types for
  // each later one.
  auto TypeElement = [&](const char16_t* Name, const TXmlAttributeList& L, TElementEvent Start) {
    Element(H, Name, L, Inner, Types, Start, {}, {});
    Element(H, Name, L, Types, Types, Start, {}, {});
  };
  TypeElement(u"Enumeration", A.Enumeration, Ev<&TProcessBlockXMLLoader::StartEnumeration>(this));
  TypeElement(u"Unit", A.Unit, Ev<&TProcessBlockXMLLoader::StartUnit>(this));
  TypeElement(u"Quantity", A.Quantity, Ev<&TProcessBlockXMLLoader::StartQuantity>(this));
  TypeElement(u"DecimalQuantity", A.DecimalQuantity, Ev<&TProcessBlockXMLLoader::StartDecimalQuantity>(this));
  TypeElement(u"Alias", A.Alias, Ev<&TProcessBlockXMLLoader::StartAlias>(this));
  // A DataClass: virtual methods, then class constants, then fields in any order.
  for (PXMLState From : {Inner, Types}) {
    // A DataClass too may be the first type or a later one; its content runs from virtual methods
    // through constants to fields, each part optional because of the free moves.
    PXMLState To = Types, DcEntry = nullptr, DcExit = nullptr;
    TXmlAttributeList L = A.DataClass;
    H.ElementTransition(NsScript, u"DataClass"_us, L, From, To, DcEntry, DcExit,
                        Ev<&TProcessBlockXMLLoader::StartDataClass>(this),
                        Ev<&TProcessBlockXMLLoader::EndDataClass>(this), {}, nullptr);
    Element(H, u"VirtualMethod", A.VirtualMethod, DcEntry, DcEntry,
            Ev<&TProcessBlockXMLLoader::StartVirtualMethod>(this), {}, {});
    PXMLState Consts = H.CreateState();
    H.FreeMove(DcEntry, Consts);
    // Class constants carry Tag(ConstantInDataClass), so StartConstant qualifies them with the
    // open data class.
    Element(H, u"Constant", A.Constant, Consts, Consts, Ev<&TProcessBlockXMLLoader::StartConstant>(this), {},
            {}, Tag(ConstantInDataClass));
    PXMLState Fields = H.CreateState();
    H.FreeMove(Consts, Fields);
    Element(H, u"Field", A.Field, Fields, Fields, Ev<&TProcessBlockXMLLoader::StartField>(this), {}, {});
    Element(H, u"Field.Indexed", A.FieldIndexed, Fields, Fields,
            Ev<&TProcessBlockXMLLoader::StartFieldIndexed>(this), {}, {});
    H.FreeMove(Fields, DcExit);
  }
}

// ---- scopes ---------------------------------------------------------------------------------------

void TProcessBlockXMLLoader::EnterScope(TScope* Scope) { FScope = Scope; }

// Moves FScope to the parent before finalizing, and the unique_ptr deletes the old scope even when
// FinalizeScope throws. Scopes are created with the current scope as parent and released into this
// chain, which owns them from then on.
void TProcessBlockXMLLoader::LeaveScope(bool SkipFinalize) {
  std::unique_ptr<TScope> Old(FScope);
  FScope = Old->Parent();
  if (!SkipFinalize) Old->FinalizeScope();
}

// A private items scope is closed again by LeaveOpenPrivateItemsScope when the enclosing element
// ends.
void TProcessBlockXMLLoader::EnterPrivateItemsScope(TScopePrivateItems ScopePrivateItems) {
  EnterScope(New<TPrivateItemsScope>(FScope, ScopePrivateItems).release());
}

void TProcessBlockXMLLoader::EnterProcessItemTargetScope(const TComPtr<IProcessItemList>& ProcessItemTarget) {
  EnterScope(New<TProcessItemTargetScope>(FScope, ProcessItemTarget).release());
}

// Pairs with LeaveBackupScope, which finds this scope only if it is again on top.
void TProcessBlockXMLLoader::EnterBackupScope(void* SourcePointer, int32_t Size,
                                              TReleaseProcedure ReleaseProcedure, bool Clear) {
  EnterScope(New<TBackupScope>(FScope, SourcePointer, Size, ReleaseProcedure, Clear).release());
}

// The backup scope must be the current one: any scope entered after it has to be left first, or
// the cast fails and throws.
void TProcessBlockXMLLoader::LeaveBackupScope(void* TargetPointer, int32_t Size) {
  auto* Backup = dynamic_cast<TBackupScope*>(FScope);
  if (!Backup) throw EInvalidCast(u"Invalid class typecast"_us);
  Backup->CheckedRestore(TargetPointer, Size);
  LeaveScope(false);
}

// FInitialScope records the scope current before the root, so ResetToInitialState knows where to
// stop unwinding. The root takes ownership of the identifier register.
void TProcessBlockXMLLoader::StartProgram(std::unique_ptr<TIdentifierRegister> IdentifierRegister,
                                          IScriptBlockLoadTarget* ProgramBlock,
                                          IReportTargetRegister* ReportTargetRegister) {
  FReportTargetRegister = ReportTargetRegister;
  FInitialScope = FScope;
  EnterScope(New<TProgramRootScope>(std::move(IdentifierRegister), ProgramBlock).release());
}

void TProcessBlockXMLLoader::StartLibrary(std::unique_ptr<TIdentifierRegister> IdentifierRegister,
                                          IScriptBlockLoadTarget* LibraryBlock,
                                          IReportTargetRegister* ReportTargetRegister) {
  FReportTargetRegister = ReportTargetRegister;
  FInitialScope = FScope;
  EnterScope(New<TLibraryRootScope>(std::move(IdentifierRegister), LibraryBlock).release());
}

// Closes an open private items scope, marks a library as ended, finalizes the root, and then pops
// it in the guard's destructor. Popping passes SkipFinalize, so the root is never finalized twice.
void TProcessBlockXMLLoader::EndRootScope() {
  // Runs even when FinalizeScope throws, so the root never stays on the stack.
  struct TAlways {
    TProcessBlockXMLLoader* L;
    ~TAlways() {
      // The root goes whatever happened; a failure above it leaves the rest to ResetToInitialState.
      if (dynamic_cast<TScriptRootScope*>(L->FScope)) {
        L->LeaveScope(true);
        L->FInitialScope = nullptr;
      }
    }
  } Always{this};
  LeaveOpenPrivateItemsScope();
  if (auto* Library = dynamic_cast<TLibraryRootScope*>(FScope)) Library->SetBlockFase(lbsLibraryEnded);
  FScope->FinalizeScope();
}

void TProcessBlockXMLLoader::EndProgram() { EndRootScope(); }

// Unlike EndProgram, ending a library also forgets the report target register, so a later
// GetReporter or GetReportTargetIndex throws until a new load sets one.
void TProcessBlockXMLLoader::EndLibrary() {
  EndRootScope();
  FReportTargetRegister = nullptr;
}

// Deletes open scopes without finalizing them, down to the scope that was current before the root,
// and clears the per-declaration state so the next load starts from nothing.
void TProcessBlockXMLLoader::ResetToInitialState() noexcept {
  while (FScope && FScope != FInitialScope) {
    std::unique_ptr<TScope> Old(FScope);
    FScope = Old->Parent();
  }
  FForwardedClassQueue.clear();
  FCategory = nullptr;
  FInitialScope = nullptr;
  FDataClassType = nullptr;
  FDataClassTypeInfo = nullptr;
}

// Walks to the scope with no parent and treats it as the script root; a load must be in progress,
// since FScope is followed without a check.
IScriptBlockLoadTarget* TProcessBlockXMLLoader::RootBlock() const noexcept {
  TScope* S = FScope;
  while (S->Parent()) S = S->Parent();
  return static_cast<TScriptRootScope*>(S)->ScriptBlock();
}

// Walks up to the first private items scope and imports the registration only when that scope is
// the library root. A null registration, such as a missing Create, is skipped.
void TProcessBlockXMLLoader::ImportIntoLibrary(TScope* Scope, PRegistrationBaseRecord Registration) {
  // Only what is declared directly in the library's body, not inside its routines or elements.
  TScope* S = Scope;
  while (S && !dynamic_cast<TPrivateItemsScope*>(S)) S = S->Parent();
  if (S && Registration && dynamic_cast<TLibraryRootScope*>(S))
    static_cast<TLibraryRootScope*>(S)->ScriptBlock()->Import(Registration);
}

// Compares the exact class, so only a plain TPrivateItemsScope is closed, never a derived root or
// routine scope. The End events call this first so a private scope opened by a statement is
// finalized before its container.
void TProcessBlockXMLLoader::LeaveOpenPrivateItemsScope() {
  if (FScope && FScope->ClassType() == TPrivateItemsScope::StaticClass()) LeaveScope(false);
}

// Throws unless the top scope is a routine scope, so parameters and routine ends are checked
// against the open scope.
TProcedureProcessBlockScope& TProcessBlockXMLLoader::CurrentRoutineScope() {
  auto* S = dynamic_cast<TProcedureProcessBlockScope*>(FScope);
  if (!S) throw ETarnic(SInvalidOperation);
  return *S;
}

// ---- IProcessBlockControl -------------------------------------------------------------------------

void TProcessBlockXMLLoader::AddProcessItem(const TComPtr<IProcessItem>& ProcessItem,
                                            PScriptStackInfoRecord ScriptStackInfo) {
  // With stack info, the item is wrapped so the running script can report this position, and the
  // current block nesting level is stored into the record.
  if (ScriptStackInfo) {
    // The builder holds the position from here on, whatever happens next.
    TComPtr<IProcessItem> Builder(New<TStackBuilderProcessItem>(ProcessItem, ScriptStackInfo));
    ScriptStackInfo->RecBlockNestingLevel = FScope->BlockNestingLevel();
    FScope->ProcessItemTarget()->AddItem(Builder);
  } else {
    FScope->ProcessItemTarget()->AddItem(ProcessItem);
  }
}

// Resolves a qualified identifier in the current identifier register and returns the local's value
// slot; the overload below also gives the local's type.
PPResultCache TProcessBlockXMLLoader::GetLocal(const UnicodeString& QualifiedIdentifier) {
  return GetIdentifierRegister()->GetLocal(QualifiedIdentifier)->RecVariable;
}

PPResultCache TProcessBlockXMLLoader::GetLocal(const UnicodeString& QualifiedIdentifier,
                                               PRegistrationBaseRecord& DT) {
  PLocalRecord L = GetIdentifierRegister()->GetLocal(QualifiedIdentifier);
  DT = L->RecTypeID;
  return L->RecVariable;
}

// Compiles the text as a statement in the current register; FOptimizeExpressions decides whether
// the process item is optimized.
TComPtr<IProcessItem> TProcessBlockXMLLoader::GetStatement(std::u16string_view Code) {
  TComPtr<ICodeElementServices> S = GetIdentifierRegister()->GetEvaluatedCode(Code, grStatement, esExecute);
  TComPtr<IProcessItem> Item = S->GetProcessItem(FOptimizeExpressions);
  S->Release();
  return Item;
}

// Compiles the text as an expression and asks for a provider of VType.
TComPtr<IValueProvider> TProcessBlockXMLLoader::GetExpressionValueProvider(std::u16string_view Code,
                                                                           TBaseType VType) {
  TComPtr<ICodeElementServices> S = GetIdentifierRegister()->GetEvaluatedCode(Code, grExpression, esGetValue);
  TComPtr<IValueProvider> Provider = S->GetValueProvider(FOptimizeExpressions, VType);
  S->Release();
  return Provider;
}

// Throws when no report target register was given or EndLibrary already cleared it.
int32_t TProcessBlockXMLLoader::GetReportTargetIndex(const UnicodeString& Identifier) {
  if (!FReportTargetRegister) throw EXmlLoader(SReportTargetNotFound, {Identifier});
  return FReportTargetRegister->GetTargetIndex(Identifier);
}

TComPtr<IMultiTargetReporter> TProcessBlockXMLLoader::GetReporter() {
  if (!FReportTargetRegister) throw EXmlLoader(SReportTargetsNotSupported);
  return FReportTargetRegister->GetReporter();
}

// Takes a temporary slot and registers it as a read-only local that accepts only sOk results.
PPResultCache TProcessBlockXMLLoader::AddTempVariable(const UnicodeString& Identifier,
                                                      PRegistrationBaseRecord TypeID) {
  PPResultCache Slot = GetTemporaryVariable();
  GetIdentifierRegister()->AddReadOnlyLocal(Identifier, Slot, TypeID, nullptr, {sOk});
  return Slot;
}

// The root block keeps the item until the block itself releases its references.
void TProcessBlockXMLLoader::AddToRelease(const TComPtr<IReleaseReferences>& Item) {
  RootBlock()->AddToRelease(Item);
}

TFileSelectionManager* TProcessBlockXMLLoader::GetFileSelectionManager() {
  // Only a file being loaded has a block to own the manager.
  if (!FScope) throw ETarnic(SInvalidOperation);
  TScope* S = FScope;
  while (S->Parent()) S = S->Parent();
  return static_cast<TScriptRootScope*>(S)->GetFileSelectionManager();
}

// ---- declarations ---------------------------------------------------------------------------------

TProviderResults TProcessBlockXMLLoader::ReadDisabledChecks(TElementContext& Context,
                                                            PXmlAttribute Attribute) {
  // An absent DisabledChecks leaves only sOk accepted. Listing the empty and error checks, for
  // example, adds sNoValue and the six error results.
  TProviderResults Accepted{sOk};
  uint8_t Flags = 0;
  if (Context.AttributeValueSet(Attribute, &Flags, *FValueStatusChecksIndexer, OptionalAttribute) != arOk)
    return Accepted;
  if (Flags & (1u << vscEmpty)) Accepted.Include(sNoValue);
  if (Flags & (1u << vscDataLoss)) Accepted.Include(sStringConversionDataLoss);
  if (Flags & (1u << vscError))
    Accepted = Accepted + TProviderResults{eprOverFlow,     eprConvertError,   eInvalidParameter,
                                           eInvalidOperand, eInvalidOperation, eUnitMismatch};
  return Accepted;
}

// Attributes are read before the services are checked, so attribute errors surface first.
// CheckMultipleFileOccurrences defaults to true.
void TProcessBlockXMLLoader::StartImport(TElementContext& Context) {
  auto& A = FAttributes->ImportA;
  UnicodeString Identifier, Filename;
  bool Check = true;
  Context.AttributeValue(A.Identifier, Identifier, RequiredAttribute);
  Context.AttributeValue(A.Filename, Filename, RequiredAttribute);
  Context.AttributeValue(A.CheckMultipleFileOccurrences, Check, OptionalAttribute);
  if (!FLibraryServices) throw EXmlLoader(SInvalidOperation);
  FLibraryServices->ImportLibrary(Identifier, Filename, Check);
}

void TProcessBlockXMLLoader::StartUse(TElementContext& Context) {
  UnicodeString Identifier;
  Context.AttributeValue(FAttributes->UseA.Identifier, Identifier, RequiredAttribute);
  if (!FLibraryServices) throw EXmlLoader(SInvalidOperation);
  FLibraryServices->UseLibrary(Identifier);
}

// Every forwarded class must be completed by a DataClass in the same Type section; the error names
// the first one still queued.
void TProcessBlockXMLLoader::EndType(TElementContext&) {
  if (!FForwardedClassQueue.empty())
    throw EXmlLoader(SForwardedNotCompleted, {FForwardedClassQueue.front()->RecBase.RecIdentifier});
}

// Registers the enumeration type, then imports the type and each of its element registrations into
// a library.
void TProcessBlockXMLLoader::StartEnumeration(TElementContext& Context) {
  auto& A = FAttributes->EnumerationA;
  UnicodeString Identifier, Elements, Low, High;
  bool Flags = false;
  Context.AttributeValue(A.Identifier, Identifier, RequiredAttribute);
  Context.AttributeValue(A.Elements, Elements, RequiredAttribute);
  Context.AttributeValue(A.LowAlias, Low, OptionalAttribute);
  Context.AttributeValue(A.HighAlias, High, OptionalAttribute);
  Context.AttributeValue(A.Flags, Flags, OptionalAttribute);
  TRegistrationBaseRecordArray ElementRegistrations;
  PQualifierRecord Type = GetIdentifierRegister()->NewEnumerationType(nullptr, Identifier, Elements, Low,
                                                                      High, Flags, ElementRegistrations);
  ImportIntoLibrary(FScope, &Type->RecBase);
  for (PRegistrationBaseRecord R : ElementRegistrations) ImportIntoLibrary(FScope, R);
}

// An absent attribute leaves Value as it was; a present one must compile to a constant unit string
// that evaluates with sOk.
void TProcessBlockXMLLoader::GetConstExpressionValue(TElementContext& Context, PXmlAttribute Attribute,
                                                     TUnitString& Value) {
  UnicodeString Text;
  if (Context.AttributeValue(Attribute, Text, OptionalAttribute) != arOk) return;
  TComPtr<IValueProvider> Provider = GetExpressionValueProvider(Text, bxUnitString);
  if (!Provider->IsConstant()) throw EXmlLoader(SNotConstant, {Text});
  if (Provider->GetValue(Value) != sOk) throw EXmlLoader(SNotValid, {Text});
}

// Unit is optional here, so a quantity may be registered with an unset unit value.
void TProcessBlockXMLLoader::StartQuantity(TElementContext& Context) {
  auto& A = FAttributes->QuantityA;
  UnicodeString Identifier;
  TUnitString Unit;
  Context.AttributeValue(A.Identifier, Identifier, RequiredAttribute);
  GetConstExpressionValue(Context, A.Unit, Unit);
  ImportIntoLibrary(FScope, &GetIdentifierRegister()->AddQuantity(Identifier, Unit.RecValue)->RecBase);
}

void TProcessBlockXMLLoader::StartDecimalQuantity(TElementContext& Context) {
  auto& A = FAttributes->DecimalQuantityA;
  UnicodeString Identifier;
  TUnitString Unit;
  Context.AttributeValue(A.Identifier, Identifier, RequiredAttribute);
  GetConstExpressionValue(Context, A.Unit, Unit);
  ImportIntoLibrary(FScope, &GetIdentifierRegister()->AddDecimalQuantity(Identifier, Unit.RecValue)->RecBase);
}

// The decoded Prefixes list always includes a given StandardPrefix. When StandardPrefix is absent,
// ValidStandardPrefix stays false and the Yocto value is passed along with it.
void TProcessBlockXMLLoader::StartUnit(TElementContext& Context) {
  auto& A = FAttributes->UnitA;
  UnicodeString Identifier, Symbol, Text;
  Context.AttributeValue(A.Identifier, Identifier, RequiredAttribute);
  Context.AttributeValue(A.Symbol, Symbol, RequiredAttribute);
  TPrefixes Prefixes;
  if (Context.AttributeValue(A.Prefixes, Text, OptionalAttribute) == arOk)
    Prefixes = PrefixesDecoder().Decode(Text.view());
  bool ValidStandardPrefix = false;
  TPrefix StandardPrefix = Yocto;
  if (Context.AttributeValue(A.StandardPrefix, Text, OptionalAttribute) == arOk) {
    StandardPrefix = PrefixesDecoder().StringToPrefix(Text.view());
    Prefixes.Include(StandardPrefix);
    ValidStandardPrefix = true;
  }
  TUnitString Equivalent;
  GetConstExpressionValue(Context, A.Equivalent, Equivalent);
  PUnitRecord Unit = GetIdentifierRegister()->AddUnit(Identifier, Symbol, Prefixes, Equivalent.RecValue,
                                                      ValidStandardPrefix, StandardPrefix);
  ImportIntoLibrary(FScope, &Unit->RecBase);
}

// RefersTo must name a data type known to the current register; the alias points to that type's
// information.
void TProcessBlockXMLLoader::StartAlias(TElementContext& Context) {
  auto& A = FAttributes->AliasA;
  UnicodeString Identifier, RefersTo;
  Context.AttributeValue(A.Identifier, Identifier, RequiredAttribute);
  Context.AttributeValue(A.RefersTo, RefersTo, RequiredAttribute);
  TIdentifierRegister* R = GetIdentifierRegister();
  ImportIntoLibrary(FScope, R->AddAlias(Identifier, R->GetDataTypeInfo(RefersTo)));
}

// Registers the class with the forward flag set and queues it; StartDataClass removes it on
// completion, and EndType reports any left.
void TProcessBlockXMLLoader::StartDataClassForwarded(TElementContext& Context) {
  auto& A = FAttributes->DataClassForwardedA;
  UnicodeString Identifier, ClassOf;
  Context.AttributeValue(A.Identifier, Identifier, RequiredAttribute);
  Context.AttributeValue(A.ClassOfIdentifier, ClassOf, OptionalAttribute);
  PDataObjectTypeRecord Type = nullptr;
  PClassOfDataObjectTypeRecord ClassOfType = nullptr;
  GetIdentifierRegister()->AddDataClass(Identifier, ClassOf, Type, ClassOfType, true);
  FForwardedClassQueue.push_back(Type);
  ImportIntoLibrary(FScope, &Type->RecBase);
  if (ClassOfType) ImportIntoLibrary(FScope, &ClassOfType->RecBase);
}

// A DataClass either completes a forwarded registration or makes a new one. It stays open, through
// FDataClassType and FDataClassTypeInfo, for its virtual methods, constants and fields until
// EndDataClass.
void TProcessBlockXMLLoader::StartDataClass(TElementContext& Context) {
  auto& A = FAttributes->DataClassA;
  TIdentifierRegister* R = GetIdentifierRegister();
  UnicodeString Inherit, Identifier, ClassOf;
  PDataObjectTypeRecord ParentType = nullptr;
  if (Context.AttributeValue(A.Inherit, Inherit, OptionalAttribute) == arOk)
    ParentType = R->GetDataClassType(Inherit);
  Context.AttributeValue(A.Identifier, Identifier, RequiredAttribute);
  Context.AttributeValue(A.ClassOfIdentifier, ClassOf, OptionalAttribute);
  // Without Inherit the default is 2, so an absent DefaultConstructor registers the Create that
  // sets fields; with Inherit it is 0 and no Create is added unless asked for.
  int32_t Constructor = ParentType ? 0 : 2;
  Context.AttributeValue(A.DefaultConstructor, Constructor, DefaultConstructorNames, OptionalAttribute);

  PDataObjectTypeRecord Type = nullptr;
  PClassOfDataObjectTypeRecord ClassOfType = nullptr;
  // Existed is true when the identifier was already registered, as by a forwarded declaration.
  const bool Existed = R->AddDataClass(Identifier, ClassOf, Type, ClassOfType, false);
  if (Existed) {
    // A class already completed cannot be declared again; a forwarded one leaves the queue.
    if (Type->RecDataClass) throw EXmlLoader(SAlreadyCompleted, {Identifier});
    std::erase(FForwardedClassQueue, Type);
  }
  // The new class inherits the parent's data class, or has none.
  auto DataClass = New<TDataClass>(ParentType ? ParentType->RecDataClass : nullptr, Identifier);
  TDataClass* DC = DataClass.get();
  // The block owns the class before the registration points to it.
  RootBlock()->AddDataClassTypeToRelease(std::move(DataClass));
  Type->RecDataClass = DC;
  if (ParentType) {
    Type->RecParent = ParentType;
    AddRef(&ParentType->RecBase);
  }
  FDataClassType = DC;
  FDataClassTypeInfo = Type;
  PRegistrationBaseRecord Create = nullptr;
  // 1 adds the create-only generic Create and 2 the one that also sets fields; 0 leaves Create
  // null, which ImportIntoLibrary skips.
  if (Constructor == 1)
    Create = R->GenericAddDualProcedure(
        &Type->RecBase, u"Create"_us, ptConstructor, ptObjectProcedure, cDataObjectGenericConstructorFunction,
        cDataObjectGenericConstructorProcedure, nullptr, DC, DC, nullptr, nullptr);
  else if (Constructor == 2)
    Create = R->GenericAddDualProcedure(&Type->RecBase, u"Create"_us, ptConstructor, ptObjectProcedure,
                                        cDataObjectGenericConstructorSetFieldsFunction,
                                        cDataObjectGenericConstructorSetFieldsProcedure, nullptr, DC, DC,
                                        nullptr, nullptr);
  // A forwarded class was already imported when it was declared, so only a new registration is
  // imported here.
  if (!Existed) {
    ImportIntoLibrary(FScope, &Type->RecBase);
    if (ClassOfType) ImportIntoLibrary(FScope, &ClassOfType->RecBase);
  }
  ImportIntoLibrary(FScope, Create);
}

void TProcessBlockXMLLoader::EndDataClass(TElementContext&) {
  FDataClassType = nullptr;
  FDataClassTypeInfo = nullptr;
}

// An override looks its slot up on the parent and opens the same index in this class, keeping the
// slot's declaring class. A new method takes a fresh index in this class and registers it.
void TProcessBlockXMLLoader::StartVirtualMethod(TElementContext& Context) {
  auto& A = FAttributes->VirtualMethodA;
  UnicodeString Identifier;
  bool Override = false, IsFinalizer = false;
  Context.AttributeValue(A.Identifier, Identifier, RequiredAttribute);
  Context.AttributeValue(A.Override, Override, OptionalAttribute);
  Context.AttributeValue(A.IsFinalizer, IsFinalizer, OptionalAttribute);
  TIdentifierRegister* R = GetIdentifierRegister();
  int32_t Index;
  TDataClass* Declaring;
  if (Override) {
    // An override needs an Inherit on the open class.
    if (!FDataClassTypeInfo->RecParent) throw EXmlLoader(SNoParentClass);
    TVirtualMethodSlot* Slot = R->GetVirtualMethodSlot(&FDataClassTypeInfo->RecParent->RecBase, Identifier);
    Index = Slot->SlotIndex();
    Declaring = Slot->DataClass();
    FDataClassType->OpenVirtualMethodSlot(Index, Declaring);
  } else {
    Index = FDataClassType->NewVirtualMethodSlotIndex();
    Declaring = FDataClassType;
    R->AddVirtualMethodSlot(FDataClassTypeInfo, Identifier, Index);
    PRegistrationBaseRecord SlotRegistration = nullptr;
    // The slot registration is found again under the class so a library can import it.
    if (R->FindQualifiedDeep(Identifier, &FDataClassTypeInfo->RecBase, SlotRegistration))
      ImportIntoLibrary(FScope, SlotRegistration);
  }
  // The finalizer points to the slot's index and declaring class, so an override can also be the
  // finalizer.
  if (IsFinalizer) FDataClassType->SetFinalizeProcedureSlot(Index, Declaring);
}

namespace {
// A Type attribute wins, and its base type and unit decide the field type; only without it is
// DataType read, defaulting to ftVariant.
TFieldType ReadFieldType(TElementContext& Context, TIdentifierRegister* R, PXmlAttribute DataType,
                         PXmlAttribute TypeAttrib, PRegistrationBaseRecord& TypeID, PUnitString& Unit) {
  UnicodeString TypeName;
  if (Context.AttributeValue(TypeAttrib, TypeName, OptionalAttribute) == arOk) {
    TypeID = R->GetDataTypeInfo(TypeName);
    return FieldTypeOf(R->GetVType(TypeID, Unit));
  }
  int32_t Index = IdentReg::ftVariant;
  Context.AttributeValue(DataType, Index, FieldTypeNames, OptionalAttribute);
  return static_cast<TFieldType>(Index);
}
}  // namespace

void TProcessBlockXMLLoader::StartField(TElementContext& Context) {
  auto& A = FAttributes->FieldA;
  UnicodeString Identifier;
  Context.AttributeValue(A.Identifier, Identifier, RequiredAttribute);
  TIdentifierRegister* R = GetIdentifierRegister();
  PRegistrationBaseRecord TypeID = nullptr;
  PUnitString Unit = nullptr;
  const TFieldType FieldType = ReadFieldType(Context, R, A.DataType, A.TypeAttrib, TypeID, Unit);
  // The unit is passed only when the type gave one, as for quantity types.
  TFieldManagement* Field = FDataClassType->NewField(Identifier, FieldType, Unit ? &Unit : nullptr);
  ImportIntoLibrary(FScope, &R->AddFieldManagement(FDataClassTypeInfo, Identifier, Field, TypeID)->RecBase);
}

// Count is a constant expression evaluated while the class is the self registration, so
// unqualified class constants resolve in it.
void TProcessBlockXMLLoader::StartFieldIndexed(TElementContext& Context) {
  auto& A = FAttributes->FieldIndexedA;
  UnicodeString Identifier, CountText;
  Context.AttributeValue(A.Identifier, Identifier, RequiredAttribute);
  TIdentifierRegister* R = GetIdentifierRegister();
  PRegistrationBaseRecord TypeID = nullptr;
  PUnitString Unit = nullptr;
  const TFieldType FieldType = ReadFieldType(Context, R, A.DataType, A.TypeAttrib, TypeID, Unit);
  uint32_t Count = 0;
  {
    // The count may name class constants unqualified.
    R->SetSelfRegistration(&FDataClassTypeInfo->RecBase);
    // Clears the self registration even when the count fails to evaluate, so later names do not
    // resolve on this class.
    struct TReset {
      TIdentifierRegister* R;
      ~TReset() { R->SetSelfRegistration(nullptr); }
    } Reset{R};
    Context.AttributeValue(A.Count, CountText, RequiredAttribute);
    TComPtr<IValueProvider> P = GetExpressionValueProvider(CountText, bxUInt32);
    // The count must be a constant that converts to UInt32 with sOk.
    if (!P->IsConstant()) throw EXmlLoader(SNotConstant, {CountText});
    if (P->GetValue(Count) != sOk) throw EXmlLoader(SNotValid, {CountText});
  }
  TIndexedFieldManagement* Field =
      FDataClassType->NewIndexedField(Identifier, FieldType, Count, Unit ? &Unit : nullptr);
  ImportIntoLibrary(FScope, &R->AddFieldManagement(FDataClassTypeInfo, Identifier, Field, TypeID)->RecBase);
}

// The expression is compiled in the current register, unoptimized, and must be constant. The type,
// when given, decides the value type and unit, and a class constant gets the open data class as
// its qualifier.
void TProcessBlockXMLLoader::StartConstant(TElementContext& Context) {
  auto& A = FAttributes->ConstantA;
  UnicodeString Identifier, TypeName, Expression;
  Context.AttributeValue(A.Identifier, Identifier, RequiredAttribute);
  TIdentifierRegister* R = GetIdentifierRegister();
  PRegistrationBaseRecord TypeID = nullptr;
  if (Context.AttributeValue(A.TypeAttrib, TypeName, OptionalAttribute) == arOk)
    TypeID = R->GetDataTypeInfo(TypeName);
  Context.AttributeValue(A.Expression, Expression, RequiredAttribute);
  TComPtr<ICodeElementServices> S = R->GetEvaluatedCode(Expression, grExpression, esGetValue);
  PUnitString Unit = nullptr;
  const TBaseType VType = R->GetVType(TypeID, Unit);
  TComPtr<IValueProvider> Provider = S->GetValueProvider(false, VType);
  S->Release();
  // AttributeError reports the non-constant expression on this attribute.
  if (!Provider->IsConstant()) Context.AttributeError(A.Expression, UnicodeString(SNoConstantExpression));
  PRegistrationBaseRecord Qualifier = Untag(Context.Data()) == ConstantInDataClass && FDataClassTypeInfo
                                          ? &FDataClassTypeInfo->RecBase
                                          : nullptr;
  ImportIntoLibrary(FScope,
                    R->AddConstantByProvider(Identifier, Provider.Get(), VType, Unit, TypeID, Qualifier));
}

// Init, when present, is compiled before the variable itself is registered, so it resolves names
// as they stand before this one is added.
void TProcessBlockXMLLoader::StartVariable(TElementContext& Context) {
  auto& A = FAttributes->VariableA;
  UnicodeString Identifier, TypeName, Init;
  Context.AttributeValue(A.Identifier, Identifier, RequiredAttribute);
  const TProviderResults Accepted = ReadDisabledChecks(Context, A.DisabledChecks);
  TIdentifierRegister* R = GetIdentifierRegister();
  PRegistrationBaseRecord TypeID = nullptr;
  if (Context.AttributeValue(A.TypeAttrib, TypeName, OptionalAttribute) == arOk)
    TypeID = R->GetDataTypeInfo(TypeName);
  TComPtr<ICodeElementServices> InitES;
  if (Context.AttributeValue(A.Init, Init, OptionalAttribute) == arOk)
    InitES = R->GetEvaluatedCode(Init, grExpression, esGetValue);
  // The scope creates the slot and keeps the initializer; EndVariables then adds the
  // initializations of the whole section when its container closes.
  PPResultCache Slot = FScope->NewVariable(Identifier, InitES, FOptimizeExpressions, TypeID, Accepted);
  ImportIntoLibrary(FScope, &R->AddLocal(Identifier, Slot, nullptr, TypeID, Accepted)->RecBase);
}

// Like StartVariable but without initializer and without library import; statement loaders call it
// for the variables they declare.
PPResultCache TProcessBlockXMLLoader::NewStatementVariable(const UnicodeString& Identifier,
                                                          PRegistrationBaseRecord TypeID, TProviderResults Accepted) {
  PPResultCache Slot = FScope->NewVariable(Identifier, nullptr, FOptimizeExpressions, TypeID, Accepted);
  GetIdentifierRegister()->AddLocal(Identifier, Slot, nullptr, TypeID, Accepted);
  return Slot;
}

void TProcessBlockXMLLoader::EndVariables(TElementContext&) { FScope->AddVariableInitializations(); }

// Direction defaults to index 0, so pkInput; the parameter goes to the routine scope, which must
// be on top.
void TProcessBlockXMLLoader::StartParameter(TElementContext& Context) {
  auto& A = FAttributes->ParameterA;
  UnicodeString Identifier, TypeName;
  Context.AttributeValue(A.Identifier, Identifier, RequiredAttribute);
  int32_t Direction = 0;
  Context.AttributeValue(A.Direction, Direction, DirectionNames, OptionalAttribute);
  const TProviderResults Accepted = ReadDisabledChecks(Context, A.DisabledChecks);
  PRegistrationBaseRecord TypeID = nullptr;
  if (Context.AttributeValue(A.TypeAttrib, TypeName, OptionalAttribute) == arOk)
    TypeID = GetIdentifierRegister()->GetDataTypeInfo(TypeName);
  CurrentRoutineScope().AddParameter(Identifier, DirectionKinds[std::size_t(Direction)], false, TypeID,
                                     Accepted);
}

namespace {
// The body's result type, and the result among its parameter definitions (the function wrappers take
// the arguments of a call from every definition but the result).
void DeclareResult(TProcedureBlockItemList& Body, TIdentifierRegister& Register,
                   PRegistrationBaseRecord TypeID) {
  // The result definition takes the type's identifier, or an empty one when no type was given.
  const TBaseType VType = Register.GetVType(TypeID);
  Body.SetResultType(VType);
  Body.AddParameterDefinition(u"Result"_us, TypeID ? TypeID->RecIdentifier : UnicodeString(), VType,
                              pkResult);
}
}  // namespace

// The routine kind arrives as the transition tag. The identifier is decoded into a qualifier and a
// name, and a VirtualMethod attribute looks up its slot on that qualifier. A new routine scope
// with all private items is then entered.
void TProcessBlockXMLLoader::StartRoutine(TElementContext& Context) {
  const auto Kind = static_cast<TScopeType>(Untag(Context.Data()));
  auto& A = FAttributes->RoutineA[Kind];
  TIdentifierRegister* R = GetIdentifierRegister();
  UnicodeString Text, Identifier, VirtualMethod;
  Context.AttributeValue(A.Identifier, Text, RequiredAttribute);
  PRegistrationBaseRecord Qualifier = nullptr;
  if (!R->TryDecodeQualifiedIdentifier(Text, Qualifier, Identifier))
    throw EXmlLoader(SInvalidQualifiedIdentifier, {Text});
  TVirtualMethodSlot* Slot = nullptr;
  if (Context.AttributeValue(A.VirtualMethod, VirtualMethod, OptionalAttribute) == arOk)
    Slot = R->GetVirtualMethodSlot(Qualifier, VirtualMethod);
  // Functions and constructors, headers included, get their own procedure type; every other kind
  // is a procedure.
  const TProcedureType Type = IsFunction(Kind)                                         ? ptFunction
                              : Kind == sctConstructor || Kind == sctConstructorHeader ? ptConstructor
                                                                                       : ptProcedure;
  EnterScope(New<TProcedureProcessBlockScope>(FScope, AllScopePrivateItems, Type).release());
  TProcedureProcessBlockScope& Scope = CurrentRoutineScope();
  Scope.SetQualifiedIdentifier(Qualifier, Identifier, Slot);
  // A function gets a Result local and its result definition before any parameter is read.
  if (IsFunction(Kind)) {
    bool Deterministic = false;
    Context.AttributeValue(A.IsDeterministic, Deterministic, OptionalAttribute);
    UnicodeString TypeName;
    PRegistrationBaseRecord TypeID = nullptr;
    if (Context.AttributeValue(A.TypeAttrib, TypeName, OptionalAttribute) == arOk)
      TypeID = Scope.IdentifierRegister()->GetDataTypeInfo(TypeName);
    Scope.AddResultLocal(TypeID);
    Scope.SetIsDeterministic(Deterministic);
    DeclareResult(*Scope.ProcessItemList(), *Scope.IdentifierRegister(), TypeID);
  }
  // A header's implementation identifier defaults to its own name; other kinds always use their
  // name.
  if (IsHeader(Kind)) {
    UnicodeString Implementation;
    if (Context.AttributeValue(A.ImplementationIdentifier, Implementation, OptionalAttribute) != arOk)
      Implementation = Identifier;
    Scope.SetImplementationIdentifier(Implementation);
  } else {
    Scope.SetImplementationIdentifier(Identifier);
  }
}

// The routine is registered in the parent's register when its element ends. A header's scope is
// then parked, not finalized or freed, and its body list is handed to the root block to release.
void TProcessBlockXMLLoader::EndRoutine(TElementContext& Context) {
  const auto Kind = static_cast<TScopeType>(Untag(Context.Data()));
  LeaveOpenPrivateItemsScope();
  TProcedureProcessBlockScope& Scope = CurrentRoutineScope();
  // ptVirtualConstructor is rejected here, and RegisterRoutine has no case for it either.
  if (Scope.ProcedureType() == ptVirtualConstructor) throw ETarnic(SInvalidOperation);
  TScope* Parent = Scope.Parent();
  if (!FRoutineRegistration) throw EXmlLoader(SRoutinesNotAvailable, {Scope.Identifier()});
  ImportIntoLibrary(Parent, FRoutineRegistration->RegisterRoutine(*Parent->IdentifierRegister(), Scope));
  if (IsHeader(Kind)) {
    // The header's scope waits in its block for the implementation, which continues it.
    Parent->AddProcedureForImplementation(&Scope);
    // FScope moves to the parent directly, so the parked scope is neither finalized nor deleted.
    FScope = Parent;
    AddToRelease(TComPtr<IReleaseReferences>(static_cast<IReleaseReferences*>(Scope.ProcessItemList())));
  } else {
    // A full routine is finalized and freed here.
    LeaveScope(false);
  }
}

// Finds the parked header scope in the current scope's header register and takes it back. Clearing
// RecScope makes a second Implementation of the same header fail with SHeaderAlreadyImplemented.
void TProcessBlockXMLLoader::StartImplementation(TElementContext& Context) {
  TIdentifierRegister* R = GetIdentifierRegister();
  UnicodeString Text, Identifier;
  Context.AttributeValue(FAttributes->ImplementationA.Identifier, Text, RequiredAttribute);
  PRegistrationBaseRecord Qualifier = nullptr;
  if (!R->TryDecodeQualifiedIdentifier(Text, Qualifier, Identifier))
    throw EXmlLoader(SInvalidQualifiedIdentifier, {Text});
  auto* Record = FScope->HeaderRegister()->Find(Qualifier, Identifier);
  if (!Record) throw EXmlLoader(SHeaderNotFound, {R->EncodeQualifiedIdentifier(Qualifier, Identifier)});
  if (!Record->RecScope)
    throw EXmlLoader(SHeaderAlreadyImplemented, {R->EncodeQualifiedIdentifier(Qualifier, Identifier)});
  TProcedureProcessBlockScope* Scope = Record->RecScope;
  Record->RecScope = nullptr;
  // The header's own scope is entered again, so its parameters and result stay visible to the
  // body.
  EnterScope(Scope);
}

void TProcessBlockXMLLoader::EndImplementation(TElementContext&) {
  LeaveOpenPrivateItemsScope();
  // Called only to throw when the top scope is not a routine scope.
  CurrentRoutineScope();
  LeaveScope(false);
}

// The library phases run Initialization, InitializationPassed, Finalization, FinalizationPassed,
// then LibraryEnded from EndRootScope; these events assume the top scope is the library root.
void TProcessBlockXMLLoader::StartLibraryInitialization(TElementContext&) {
  static_cast<TLibraryRootScope*>(FScope)->SetBlockFase(lbsInitialization);
}
void TProcessBlockXMLLoader::EndLibraryInitialization(TElementContext&) {
  LeaveOpenPrivateItemsScope();
  static_cast<TLibraryRootScope*>(FScope)->SetBlockFase(lbsInitializationPassed);
}
void TProcessBlockXMLLoader::StartLibraryFinalization(TElementContext&) {
  static_cast<TLibraryRootScope*>(FScope)->SetBlockFase(lbsFinalization);
}
void TProcessBlockXMLLoader::EndLibraryFinalization(TElementContext&) {
  LeaveOpenPrivateItemsScope();
  static_cast<TLibraryRootScope*>(FScope)->SetBlockFase(lbsFinalizationPassed);
}

// ---- tasks ----------------------------------------------------------------------------------------

namespace {
// An optional Boolean: absent leaves the behaviour undefined, true ignores a member's failure.
TFailureBehaviour ReadFailureBehaviour(TElementContext& Context, PXmlAttribute Attribute) {
  bool Ignore = false;
  if (Context.AttributeValue(Attribute, Ignore, OptionalAttribute) != arOk) return fbUndefined;
  return Ignore ? fbIgnoreFailure : fbPropagateFailure;
}
}  // namespace

// FCategory stays set until the Category element ends, so its Task and Import children attach to
// it.
void TProcessBlockXMLLoader::StartCategoryDeclaration(TElementContext& Context) {
  auto& A = FAttributes->CategoryDeclarationA;
  UnicodeString Identifier, Description;
  Context.AttributeValue(A.Identifier, Identifier, RequiredAttribute);
  Context.AttributeValue(A.Description, Description, OptionalAttribute);
  FCategory = FScope->TaskCategoryRegister()->AddDeclaration(Identifier, Description);
}

void TProcessBlockXMLLoader::EndCategoryDeclaration(TElementContext&) { FCategory = nullptr; }

// The task is referenced by identifier through the current scope's task register.
void TProcessBlockXMLLoader::StartCategoryTask(TElementContext& Context) {
  auto& A = FAttributes->CategoryTaskA;
  UnicodeString Identifier;
  Context.AttributeValue(A.Identifier, Identifier, RequiredAttribute);
  const TFailureBehaviour Failure = ReadFailureBehaviour(Context, A.IgnoreFailure);
  FScope->TaskCategoryRegister()->AddCategoryTask(FCategory,
                                                  FScope->TaskRegister()->TaskReference(Identifier), Failure);
}

void TProcessBlockXMLLoader::StartCategoryImport(TElementContext& Context) {
  UnicodeString Identifier;
  Context.AttributeValue(FAttributes->CategoryImportA.Identifier, Identifier, RequiredAttribute);
  FScope->TaskCategoryRegister()->ImportFromExternalRegisters(FCategory, Identifier);
}

// A task's own membership: the category is one of the block that declares the task.
void TProcessBlockXMLLoader::StartTaskCategory(TElementContext& Context) {
  // The category is looked up in the register of the task scope's parent, that is, the block
  // declaring the task.
  auto& A = FAttributes->TaskCategoryA;
  UnicodeString Identifier;
  Context.AttributeValue(A.Identifier, Identifier, RequiredAttribute);
  const TFailureBehaviour Failure = ReadFailureBehaviour(Context, A.IgnoreFailure);
  auto* Scope = dynamic_cast<TTaskProcessBlockScope*>(FScope);
  if (!Scope) throw ETarnic(SInvalidOperation);
  TTaskCategoryRegister* Register = Scope->Parent()->TaskCategoryRegister();
  Register->AddCategoryTask(Register->GetCategory(Identifier), Scope->TaskBlock()->Task()->TaskReference(),
                            Failure);
}

// Enters the task scope and hands its block to the root for release. It registers the
// implementation in the enclosing task register, creates the TTask owned by the block, and binds
// it as a constant named by the Task attribute, "Task" by default.
void TProcessBlockXMLLoader::StartTask(TElementContext& Context) {
  auto& A = FAttributes->TaskA;
  UnicodeString Identifier, TaskConstant = u"Task"_us, SelfTypeName, SelfConstruction;
  Context.AttributeValue(A.Identifier, Identifier, RequiredAttribute);
  Context.AttributeValue(A.Task, TaskConstant, OptionalAttribute);
  TScope* Enclosing = FScope;
  EnterScope(New<TTaskProcessBlockScope>(Enclosing, Identifier).release());
  auto& Scope = static_cast<TTaskProcessBlockScope&>(*FScope);
  TTaskBlock* Block = Scope.TaskBlock();
  AddToRelease(TComPtr<IReleaseReferences>(static_cast<IReleaseReferences*>(Block)));
  PTaskClassRecord TaskClass = Enclosing->TaskRegister()->AddTaskImplementation(
      Identifier, TComPtr<ITaskBlock>(static_cast<ITaskBlock*>(Block)));
  TTaskManager* Manager = Scope.TaskManager();
  auto Task = New<TTask>(Manager);
  Task->SetTaskClass(TaskClass);
  TTask* TaskObject = Task.get();
  Block->SetTask(std::move(Task));
  // The statements of the task reach the running instance through this object.
  TIdentifierRegister* R = Scope.IdentifierRegister();
  R->AddConstant(TaskConstant, TaskObject,
                 FStructuredTypeIdentifierRegistration->GetTTask(TTask::StaticClass()));

  // Self holds an object: its type is a class or a data class, on which the task's names then resolve.
  PRegistrationBaseRecord SelfType = nullptr;
  if (Context.AttributeValue(A.SelfType, SelfTypeName, OptionalAttribute) == arOk) {
    SelfType = R->GetDataTypeInfo(SelfTypeName);
    // Only object types and data object types are accepted as the Self type.
    if (SelfType->RecRegistrationType != ctqObjectType && SelfType->RecRegistrationType != cDataObjectTypeConst)
      throw EXmlLoader(SNotAClassType, {SelfTypeName});
  }
  // Without SelfConstruction no Self local is added, even when SelfType was given.
  if (Context.AttributeValue(A.SelfConstruction, SelfConstruction, OptionalAttribute) != arOk) return;
  // Each instance builds its Self at the start of its Init part; the task's names resolve on it.
  TComPtr<IValueProvider> Construction = GetExpressionValueProvider(SelfConstruction, bxObject);
  // The construction expression must yield an object; AttributeError reports otherwise.
  if (Construction->GetVType() != bxObject)
    Context.AttributeError(A.SelfConstruction, UnicodeString(SSelfConstructionNoObject));
  PPResultCache Slot = Scope.TempVariablesRegister()->GetTemporaryVariable();
  // The data object type goes to the manager only when SelfType is a data class; a plain class
  // passes null.
  Manager->SetSelfConstruction(TaskClass, Construction,
                               SelfType && SelfType->RecRegistrationType == cDataObjectTypeConst
                                   ? reinterpret_cast<PDataObjectTypeRecord>(SelfType)
                                   : nullptr,
                               Slot);
  PRegistrationBaseRecord Self = &R->AddReadOnlyLocal(u"Self"_us, Slot, SelfType, nullptr, {sOk})->RecBase;
  // Only a typed Self becomes the self registration, so unqualified names resolve on its members.
  if (SelfType) R->SetSelfRegistration(Self);
}

void TProcessBlockXMLLoader::EndTask(TElementContext&) {
  LeaveOpenPrivateItemsScope();
  if (!dynamic_cast<TTaskProcessBlockScope*>(FScope)) throw ETarnic(SInvalidOperation);
  LeaveScope(false);
}

// Sets the phase from the tag; a Finalization part also marks the task class as having
// finalization items.
void TProcessBlockXMLLoader::StartTaskPart(TElementContext& Context) {
  LeaveOpenPrivateItemsScope();
  auto* Scope = dynamic_cast<TTaskProcessBlockScope*>(FScope);
  if (!Scope) throw ETarnic(SInvalidOperation);
  const auto Part = static_cast<TTaskBlockFase>(Untag(Context.Data()));
  Scope->SetTaskBlockFase(Part);
  if (Part == tbsFinalization) Scope->TaskBlock()->Task()->TaskClass()->RecHasFinalizationItems = true;
}

// Sets the TTaskBlockFase value that follows the part's own, so a part that has ended no longer
// matches its own case in CheckTaskFase.
void TProcessBlockXMLLoader::EndTaskPart(TElementContext& Context) {
  LeaveOpenPrivateItemsScope();
  auto* Scope = dynamic_cast<TTaskProcessBlockScope*>(FScope);
  if (!Scope) throw ETarnic(SInvalidOperation);
  Scope->SetTaskBlockFase(static_cast<TTaskBlockFase>(Untag(Context.Data()) + 1));
}

// Walks up from the current scope, so a statement inside a nested scope still finds its task.
TTaskProcessBlockScope* TProcessBlockXMLLoader::EnclosingTaskScope() const noexcept {
  for (TScope* S = FScope; S; S = S->Parent())
    if (auto* T = dynamic_cast<TTaskProcessBlockScope*>(S)) return T;
  return nullptr;
}

// AllowedTaskParts is a bit mask: 1 for Init, 2 for AfterInit, 4 for Block. A mask of 5 admits
// Init and Block but rejects AfterInit. Finalization and any other phase always throw, and the
// method returns true or throws.
bool TProcessBlockXMLLoader::CheckTaskFase(uint8_t AllowedTaskParts) {
  TTaskProcessBlockScope* Scope = EnclosingTaskScope();
  if (!Scope) throw EXmlLoader(SOnlyWithinTask);
  switch (Scope->TaskBlockFase()) {
    case tbsInit:
      if (!(AllowedTaskParts & 1)) throw EXmlLoader(SNotInInitPart);
      break;
    case tbsAfterInit:
      if (!(AllowedTaskParts & 2)) throw EXmlLoader(SNotInAfterInitPart);
      break;
    case tbsExecute:
      if (!(AllowedTaskParts & 4)) throw EXmlLoader(SNotInExecutePart);
      break;
    // No task statement works on the task while it is being finalized.
    case tbsFinalization: throw EXmlLoader(SNotInFinalizationPart);
    default: throw EXmlLoader(SInvalidOperation);
  }
  return true;
}

TTask* TProcessBlockXMLLoader::GetTaskForFase(uint8_t AllowedTaskParts) {
  CheckTaskFase(AllowedTaskParts);
  return EnclosingTaskScope()->TaskBlock()->Task();
}

// The slot and its read-only local live in the task scope, not the current one, so they are
// visible across the whole task.
PPResultCache TProcessBlockXMLLoader::AddTaskTempVariable(uint8_t, const UnicodeString& Identifier,
                                                          PRegistrationBaseRecord TypeID) {
  TTaskProcessBlockScope* Scope = EnclosingTaskScope();
  if (!Scope) throw ETarnic(SInvalidOperation);
  PPResultCache Slot = Scope->TempVariablesRegister()->GetTemporaryVariable();
  Scope->IdentifierRegister()->AddReadOnlyLocal(Identifier, Slot, TypeID, nullptr, {sOk});
  return Slot;
}

// ---- properties -----------------------------------------------------------------------------------

void TProcessBlockXMLLoader::StartProperty(TElementContext& Context) {
  // Decodes the qualified identifier and optional type and enters a property scope, which
  // Parameter, Getter and Setter then use.
  auto& A = FAttributes->PropertyA;
  TIdentifierRegister* R = GetIdentifierRegister();
  UnicodeString Text, Identifier, TypeName;
  Context.AttributeValue(A.Identifier, Text, RequiredAttribute);
  PRegistrationBaseRecord Qualifier = nullptr;
  if (!R->TryDecodeQualifiedIdentifier(Text, Qualifier, Identifier))
    throw EXmlLoader(SInvalidQualifiedIdentifier, {Text});
  PRegistrationBaseRecord TypeID = nullptr;
  if (Context.AttributeValue(A.TypeAttrib, TypeName, OptionalAttribute) == arOk)
    TypeID = R->GetDataTypeInfo(TypeName);
  bool IsDefault = false;
  Context.AttributeValue(A.IsDefault, IsDefault, OptionalAttribute);
  EnterScope(New<TPropertyScope>(FScope).release());
  auto& Scope = static_cast<TPropertyScope&>(*FScope);
  Scope.SetQualifiedIdentifier(Qualifier, Identifier, TypeID);
  Scope.SetIsDefault(IsDefault);
}

void TProcessBlockXMLLoader::StartPropertyParameter(TElementContext& Context) {
  auto& A = FAttributes->PropertyParameterA;
  UnicodeString Identifier, TypeName;
  Context.AttributeValue(A.Identifier, Identifier, RequiredAttribute);
  PRegistrationBaseRecord TypeID = nullptr;
  if (Context.AttributeValue(A.TypeAttrib, TypeName, OptionalAttribute) == arOk)
    TypeID = GetIdentifierRegister()->GetDataTypeInfo(TypeName);
  CurrentPropertyScope().AddDefinitionParameter(Identifier, TypeID);
}

TPropertyScope& TProcessBlockXMLLoader::CurrentPropertyScope() {
  auto* S = dynamic_cast<TPropertyScope*>(FScope);
  if (!S) throw ETarnic(SInvalidOperation);
  return *S;
}

// "Self" of the property's class and the index parameters come first in both accessors.
void TProcessBlockXMLLoader::EnterAccessor(bool Getter, const UnicodeString& ValueName) {
  TPropertyScope& Property = CurrentPropertyScope();
  TPropertyBaseItemScope* Accessor =
      Getter ? static_cast<TPropertyBaseItemScope*>(New<TPropertyGetterScope>(&Property).release())
             : New<TPropertySetterScope>(&Property).release();
  EnterScope(Accessor);
  // Only the getter has a result, typed as the property.
  if (Getter) {
    Accessor->AddResultLocal(Property.TypeID());
    DeclareResult(*Accessor->ProcessItemList(), *Accessor->IdentifierRegister(), Property.TypeID());
  }
  if (Property.Qualifier()) {
    PRegistrationBaseRecord Self = Accessor->AddParameter(u"Self"_us, Property.Qualifier(), {sOk});
    Accessor->IdentifierRegister()->SetSelfRegistration(Self);
  }
  for (const auto& P : Property.ParameterDefinitions()) Accessor->AddParameter(P.Identifier, P.TypeID, {sOk});
  // The value parameter comes last and has the property's type.
  if (!Getter) Accessor->AddParameter(ValueName, Property.TypeID(), {sOk});
}

void TProcessBlockXMLLoader::StartGetter(TElementContext&) { EnterAccessor(true, {}); }

void TProcessBlockXMLLoader::StartSetter(TElementContext& Context) {
  // The value parameter is named "Value" unless the Setter element renames it.
  UnicodeString ValueName = u"Value"_us;
  Context.AttributeValue(FAttributes->SetterA.Value, ValueName, OptionalAttribute);
  EnterAccessor(false, ValueName);
}

// Closes any open private items scope, then the accessor, which must be on top; the property scope
// stays open for the next accessor.
void TProcessBlockXMLLoader::EndAccessor(TElementContext&) {
  LeaveOpenPrivateItemsScope();
  if (!dynamic_cast<TPropertyBaseItemScope*>(FScope)) throw ETarnic(SInvalidOperation);
  LeaveScope(false);
}

// Registers the property in the parent's register when its element ends, imports it into a
// library, then finalizes and frees the scope.
void TProcessBlockXMLLoader::EndProperty(TElementContext&) {
  LeaveOpenPrivateItemsScope();
  TPropertyScope& Scope = CurrentPropertyScope();
  if (!FRoutineRegistration) throw EXmlLoader(SRoutinesNotAvailable, {Scope.Identifier()});
  TScope* Parent = Scope.Parent();
  ImportIntoLibrary(Parent, FRoutineRegistration->RegisterProperty(*Parent->IdentifierRegister(), Scope));
  LeaveScope(false);
}

// ---- registration of routines and properties -----------------------------------------------------

namespace {
// A class method is registered on the data object type its class reference stands for.
PRegistrationBaseRecord ObjectQualifier(PRegistrationBaseRecord Qualifier) {
  if (Qualifier && Qualifier->RecRegistrationType == ctqClassOfDataObjectType)
    return &reinterpret_cast<PClassOfDataObjectTypeRecord>(Qualifier)->RecDataObjectType->RecBase;
  return Qualifier;
}
// Returns the data class of a data object type or of its class reference, and null for any other
// qualifier.
TDataClass* DataClassOf(PRegistrationBaseRecord Qualifier) {
  Qualifier = ObjectQualifier(Qualifier);
  if (Qualifier && Qualifier->RecRegistrationType == cDataObjectTypeConst)
    return reinterpret_cast<PDataObjectTypeRecord>(Qualifier)->RecDataClass;
  return nullptr;
}
}  // namespace

// Picks the wrapper function class and registration call from the scope's procedure type. Ref
// makes the registration hold the body as a reference, and virtual kinds first store the body in
// the owning class's slot.
PRegistrationBaseRecord TRoutineRegistration::RegisterRoutine(TIdentifierRegister& Register,
                                                              TProcedureProcessBlockScope& Scope) {
  TProcedureBlockItemList* Body = Scope.ProcessItemList();
  IProcessBlock* Block = Body;
  const TComPtr<IInterface> Ref(static_cast<IInterface*>(Block));
  const PRegistrationBaseRecord Qualifier = ObjectQualifier(Scope.Qualifier());
  const UnicodeString& Identifier = Scope.Identifier();
  const DT ResultType = Scope.TypeID();
  const bool Deterministic = Scope.IsDeterministic();
  TVirtualMethodSlot* Slot = Scope.VirtualMethodSlot();
  // A body fills the slot record of the routine's own class, which the class introduced or opened for
  // its override; the slot's introducing class keeps its own body.
  const auto SetVirtualMethod = [&](TVirtualMethodKind Kind) {
    // Throws unless the qualifier is a data class and a slot was given by VirtualMethod.
    TDataClass* Owner = DataClassOf(Qualifier);
    if (!Owner || !Slot) throw ETarnic(SInvalidOperation);
    Owner->SetVirtualMethod(*Slot, TComPtr<IProcessBlock>(Block), Kind);
  };
  // IsDeterministic chooses the deterministic wrappers for plain and virtual functions alike.
  const TFunctionClass& Function = Deterministic ? TDeterministicProcessItemFunction::FunctionClassRecord()
                                                 : TProcessItemFunction::FunctionClassRecord();
  switch (const TProcedureType Type = Scope.ProcedureType()) {
    case ptProcedure:
    case ptObjectProcedure:
    case ptClassProcedure:
      return Register.GenericAddProcedure(Qualifier, Identifier, Type,
                                          TProcessBlockProcessItem::FunctionClassRecord(), ResultType, Block,
                                          nullptr, Ref);
    case ptFunction:
    case ptObjectFunction:
    case ptClassFunction:
      return Register.GenericAddProcedure(Qualifier, Identifier, Type, Function, ResultType, Block, nullptr,
                                          Ref);
    case ptVirtualObjectProcedure:
    case ptVirtualClassProcedure: {
      SetVirtualMethod(vmkProcedure);
      const bool Object = Type == ptVirtualObjectProcedure;
      return Register.GenericAddDualProcedure(
          Qualifier, Identifier, Type, Object ? ptObjectProcedure : ptClassProcedure,
          Object ? TProcessBlockVirtualObjectProcedurePI::FunctionClassRecord()
                 : TProcessBlockVirtualClassProcedurePI::FunctionClassRecord(),
          TProcessBlockProcessItem::FunctionClassRecord(), ResultType, Block, Block, Slot, nullptr, Ref);
    }
    case ptVirtualObjectFunction:
    case ptVirtualClassFunction: {
      SetVirtualMethod(vmkFunction);
      const bool Object = Type == ptVirtualObjectFunction;
      const TFunctionClass& Virtual =
          Object ? (Deterministic ? TDeterministicProcessItemVirtualObjectFunction::FunctionClassRecord()
                                  : TProcessItemVirtualObjectFunction::FunctionClassRecord())
                 : (Deterministic ? TDeterministicProcessItemVirtualClassFunction::FunctionClassRecord()
                                  : TProcessItemVirtualClassFunction::FunctionClassRecord());
      return Register.GenericAddDualProcedure(Qualifier, Identifier, Type,
                                              Object ? ptObjectFunction : ptClassFunction, Virtual, Function,
                                              ResultType, Block, Block, Slot, nullptr, Ref);
    }
    case ptConstructor:
      // The constructor wrapper makes an object of the data class and runs the body on it.
      return Register.GenericAddDualProcedure(Qualifier, Identifier, ptConstructor, ptObjectProcedure,
                                              TProcessItemConstructorFunction::FunctionClassRecord(),
                                              TProcessBlockProcessItem::FunctionClassRecord(), ResultType,
                                              Block, Block, DataClassOf(Qualifier), nullptr, Ref);
    // Any other procedure type, such as a virtual constructor, is rejected.
    default: throw ETarnic(SInvalidOperation);
  }
}

// Either accessor may be missing; a missing one is registered with a null function class, a null
// block and an empty reference.
PRegistrationBaseRecord TRoutineRegistration::RegisterProperty(TIdentifierRegister& Register,
                                                               TPropertyScope& Scope) {
  TProcedureBlockItemList* Getter = Scope.GetterProcessItemList();
  TProcedureBlockItemList* Setter = Scope.SetterProcessItemList();
  IProcessBlock* GetterBlock = Getter;
  IProcessBlock* SetterBlock = Setter;
  PPropertyRecord P = Register.GenericAddProperty(
      Scope.Identifier(), ObjectQualifier(Scope.Qualifier()), Scope.PropertyType(),
      Getter ? &TProcessItemFunction::FunctionClassRecord() : nullptr,
      Setter ? &TProcessBlockProcessItem::FunctionClassRecord() : nullptr, Scope.TypeID(), Scope.IsDefault(),
      GetterBlock, SetterBlock, nullptr, nullptr,
      Getter ? TComPtr<IInterface>(static_cast<IInterface*>(GetterBlock)) : TComPtr<IInterface>(),
      Setter ? TComPtr<IInterface>(static_cast<IInterface*>(SetterBlock)) : TComPtr<IInterface>());
  return &P->RecBase;
}

}  // namespace Vesk
