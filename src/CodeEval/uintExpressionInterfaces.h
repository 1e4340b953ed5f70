// The interfaces through which the expression parser reaches the identifier register, which lives in a
// higher layer and implements them.
#pragma once

#include <cstdint>
#include <vector>

#include "CodeEval/uclsCodeParserTypes.h"
#include "Platform/Core/Interfaces.h"
#include "Platform/Core/Sets.h"
#include "Platform/Core/Strings.h"
#include "Utils/uclsVarRecUtils.h"

namespace Vesk {

struct TUnit;
using PUnit = TUnit*;

// Opaque handle of one registration (type, qualifier, constant, variable, function, procedure,
// property, field or unit); null means none. The parser stores it and hands it back, never looks in.
using TIdentifierInfoHandle = void*;

enum TIdentifierInfoResult : uint8_t {
  irsIdentifierFound,
  irsIdentifierFoundQualified,
  irsIdentifierFoundOnSelf,
  irsIdentifierFoundAsTypeCast,
  irsIdentifierFoundAsInterfaceAsConst,
  irsIdentifierFoundAsTypeAsClass,
  ireFoundPropertyNoNormalParametersSupported,
  ireFoundParamCountMismatch,
  ireFoundNoParamsSupported,
  ireNoInheritedInstance,
  ireIdentifierNotFound,
};

// The irs values are found, the ire values errors.
constexpr bool IdentifierInfoFound(TIdentifierInfoResult R) noexcept { return R <= irsIdentifierFoundAsTypeAsClass; }

enum TIdentifierInfoParameterKind : uint8_t { ipkNone, ipkNormal, ipkProperty };

enum TIdentifierService : uint8_t {
  isLibraryQualifier,
  isQualifier,
  isComplexTypeQualifier,
  isGetProcessItem,
  isGetValueProvider,
  isGetVariable,
  isObjectInstance,
  isClassInstance,
  isPointerInstance,
  isInterfaceInstance,
  isProcessExpressionList,
  isTakesObjectInstance,
  isTakesClassInstance,
  isTakesInterfaceInstance,
  isTakesPointerInstance,
  isProperty,
  isBaseTypeInstance,
  isTakesBaseTypeInstance,
};
using TIdentifierServices = TSet<TIdentifierService, 32>;

// What a code element of a parsed expression offers when it is bound: a statement, a value, the is/as
// nodes with the element as the type operand, or a variable slot. Asking for what the element cannot
// give raises EInvalidOperation.
class ICodeElementServices : public virtual IInterface {
  VESK_INTERFACE(ICodeElementServices, "{3B9E2F70-5C1A-4D86-B7E2-91A4C0D6F318}")
 public:
  // OptimizeParameters: bind the arguments with constant folding.
  virtual TComPtr<IProcessItem> GetProcessItem(bool OptimizeParameters) = 0;
  // VType is the preferred type (bxVariant or $FFFF for none); it decides the type of a folded constant.
  virtual TComPtr<IValueProvider> GetValueProvider(bool Optimize, TBaseType VType) = 0;
  virtual TComPtr<IValueProvider> GetObjectIsClassValueProvider(bool Optimize,
                                                                const TComPtr<IValueProvider>& ObjectVP) = 0;
  virtual TComPtr<IValueProvider> GetObjectAsTypeValueProvider(bool Optimize,
                                                               const TComPtr<IValueProvider>& ObjectVP) = 0;
  // The address of the variable's cache pointer.
  virtual PPResultCache GetVariable() = 0;
  // The assignment of the variable's own content to it, made as an assignment to the variable is made
  // (declared type, unit and accepted results): what a call leaves in an out or in-out argument is
  // stored again through it. Null when the variable takes every value as it is.
  virtual TComPtr<IProcessItem> GetVariableStore() = 0;
  // Drops what the element holds only for binding (the argument services of a call).
  virtual void Release() = 0;
};

using TCodeElementServicesArray = std::vector<TComPtr<ICodeElementServices>>;

// One element of an array literal: its services until bound, then its value provider.
struct TProviderInitRecord {
  TComPtr<IValueProvider> RecProvider;
  TComPtr<ICodeElementServices> RecProviderInit;
};
using TProviderInitArray = std::vector<TProviderInitRecord>;

// How the parser's handlers resolve names and unit symbols while a text is parsed. None of these
// operations raises. The binding operations the evaluator adds to this interface (element services of
// a registration, an instance as its class) are declared with the evaluator's interfaces.
class IIdentifierInfoProvider : public virtual IInterface {
  VESK_INTERFACE(IIdentifierInfoProvider, "{6C0A3E51-2B7D-4F1E-9A64-3D8E1C5B7A20}")
 public:
  // The first default property along the ancestors of an interface, object or data-object type.
  virtual TIdentifierInfoHandle GetDefaultProperty(TIdentifierInfoHandle Qualifier) = 0;
  // Looks Identifier up without regard to case under Qualifier (null: self's members, then
  // unqualified). IdentifierInfo receives the registration found, also for the parameter errors.
  virtual TIdentifierInfoResult FindIdentifierInfo(TIdentifierInfoHandle Qualifier, const UnicodeString& Identifier,
                                                   int32_t ParameterCount, TIdentifierInfoParameterKind ParameterKind,
                                                   TIdentifierInfoHandle& SelfInfo,
                                                   TIdentifierInfoHandle& IdentifierInfo,
                                                   bool& ConsumesPropertyParams) = 0;
  // The same for a name written after inherited, from the parent class of self's data class.
  virtual TIdentifierInfoResult FindInheritedIdentifierInfo(const UnicodeString& Identifier, int32_t ParameterCount,
                                                            TIdentifierInfoParameterKind ParameterKind,
                                                            TIdentifierInfoHandle& SelfInfo,
                                                            TIdentifierInfoHandle& IdentifierInfo,
                                                            bool& ConsumesPropertyParams) = 0;
  // Dotted names, for messages only.
  virtual UnicodeString GetRegistrationName(TIdentifierInfoHandle Registration) = 0;
  virtual UnicodeString GetQualifiedIdentifierName(TIdentifierInfoHandle Qualifier, const UnicodeString& Identifier) = 0;
  virtual UnicodeString GetRegistrationKindName(TIdentifierInfoHandle Registration) = 0;
  // ParameterKind ipkNormal asks for a type used as a value (a class reference or a cast).
  virtual TIdentifierServices GetIdentifierServices(TIdentifierInfoHandle Registration,
                                                    TIdentifierInfoParameterKind ParameterKind) = 0;
  virtual TIdentifierServices GetTypeServices(TIdentifierInfoHandle TypeID) = 0;
  virtual TIdentifierServices GetInstanceQualifier(TIdentifierInfoHandle Registration,
                                                   TIdentifierInfoHandle& Qualifier) = 0;
  virtual TIdentifierInfoHandle GetRegistrationType(TIdentifierInfoHandle Qualifier,
                                                    TIdentifierInfoHandle Registration) = 0;
  // The unit symbol FirstChar .. LastChar (inclusive), matched from the end so that it may carry an SI
  // prefix, whose power of ten goes to Prefix; null when unknown.
  virtual PUnit FindUnitSymbol(const char16_t* FirstChar, const char16_t* LastChar, int16_t& Prefix) = 0;
};

}  // namespace Vesk
