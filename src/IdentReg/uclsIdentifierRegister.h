// The identifier register: the symbol table of the expression language. Every script-visible name is
// one registration record, reached through one link per register in a single case-insensitive hash
// table for all qualifiers. A child register shares its owner's parser and pools and searches its owner
// as an external register.
//
// Single-threaded by design: built and queried on the main thread while code units register and while
// programs load; a run only uses the providers and wrappers that binding produced.
#pragma once

#include <array>
#include <memory>
#include <vector>

#include "CodeEval/uclsCodeEvaluator.h"
#include "CodeEval/uclsCodeParser.h"
#include "CodeEval/uintExpressionInterfaces.h"
#include "IdentReg/uclsExceptions.h"
#include "IdentReg/uclsIdentifierRegistrationRecords.h"
#include "Utils/uclsSysUtils.h"
#include "Utils/uclsUnitUtils.h"

namespace Vesk {

class TStructuredTypeIdentifierIdentifierRegisterRegistration;

// What the register needs to know of an interface type: its name, its identifier and its parent.
struct TInterfaceTypeInfo {
  const char16_t* Name;
  TGUID GUID;
  const TInterfaceTypeInfo* Parent;  // null for the root interface
};
using PInterfaceTypeInfo = const TInterfaceTypeInfo*;
// The description of IInterface, the root of every interface type.
extern const TInterfaceTypeInfo IInterfaceTypeInfo;

using TRegistrationBaseRecordArray = std::vector<PRegistrationBaseRecord>;

enum TIntegerSelectionType : uint8_t { isSingle, isStartRange, isEndRange };
struct TIntegerSelectionRecord {
  TOptimizedOrdinalValue RecValue;
  TIntegerSelectionType RecIntegerSelectionType;
};
using TOrdinalSelectionArray = std::vector<TIntegerSelectionRecord>;
enum TOrdinalKind : uint8_t { okInteger, okWideChar, okAnsiChar };

class TIdentifierRegister : public TNoRefCountObject,
                            public IIdentifierInfoProvider,
                            public IIdentifierBindingProvider {
  VESK_CLASS(TIdentifierRegister, TNoRefCountObject)

  TIdentifierRegister(TIdentifierRegister* ObjectOwner, TCodeParsingOptions CodeParsingOptions);
  ~TIdentifierRegister() override;
  TIdentifierRegister(const TIdentifierRegister&) = delete;
  TIdentifierRegister& operator=(const TIdentifierRegister&) = delete;

  // ---- store and lookup ----
  bool HashedFindDeep(PRegistrationBaseRecord Qualifier, const UnicodeString& Identifier, uint32_t BaseHashValue,
                      PRegistrationBaseRecord& Registration);
  TIdentifierInfoResult DesignatorFindDeep(PRegistrationBaseRecord Qualifier, const UnicodeString& Identifier,
                                           uint32_t IdentifierHashValue, int32_t ParameterCount,
                                           TIdentifierInfoParameterKind ParameterKind, bool ShouldRetryUnqualified,
                                           bool InheritedCall, bool SearchDeep, PRegistrationBaseRecord& SelfInfo,
                                           PRegistrationBaseRecord& IdentifierInfo, bool& ConsumesPropertyParams);
  uint32_t HashSlotCapacity() const noexcept { return FHashSlotCapacity; }
  int32_t HashSlotGrowCount() const noexcept { return FHashSlotGrowCount; }
  int32_t Count() const noexcept { return FCount; }
  TCodeParser& CodeParser() const noexcept { return *FCodeParser; }
  // The record pools, shared by a register family.
  const TRegistrationAllocaters& Allocaters() const noexcept { return FAllocaters; }

  // ---- registration operations ----
  PRegistrationBaseRecord GenericAddProcedure(PRegistrationBaseRecord Qualifier, const UnicodeString& Identifier,
                                              TProcedureType ProcedureType, const TFunctionClass& FunctionClass,
                                              DT TypeID, void* Data, void* Context,
                                              const TComPtr<IInterface>& RefIntf = {});
  PRegistrationBaseRecord GenericAddDualProcedure(PRegistrationBaseRecord Qualifier, const UnicodeString& Identifier,
                                                  TProcedureType ProcedureTypeV, TProcedureType ProcedureTypeNV,
                                                  const TFunctionClass& ClassV, const TFunctionClass& ClassNV,
                                                  DT TypeID, void* DataV, void* DataNV, void* ContextV,
                                                  void* ContextNV, const TComPtr<IInterface>& RefIntf = {});
  PRegistrationBaseRecord AddFunction(const UnicodeString& Identifier, const TFunctionClass& FunctionClass,
                                      DT TypeID = nullptr, void* Data = nullptr, void* Context = nullptr,
                                      PRegistrationBaseRecord Qualifier = nullptr,
                                      const TComPtr<IInterface>& RefIntf = {});
  PRegistrationBaseRecord AddProcedure(const UnicodeString& Identifier, const TFunctionClass& FunctionClass,
                                       void* Data = nullptr, void* Context = nullptr,
                                       PRegistrationBaseRecord Qualifier = nullptr);
  void AddObjectFunction(const UnicodeString& Identifier, PRegistrationBaseRecord ObjectType,
                         const TFunctionClass& FunctionClass, DT TypeID = nullptr, void* Data = nullptr,
                         void* Context = nullptr);
  PRegistrationBaseRecord AddObjectProcedure(const UnicodeString& Identifier, PRegistrationBaseRecord ObjectType,
                                             const TFunctionClass& FunctionClass, void* Data = nullptr,
                                             void* Context = nullptr);
  void AddClassFunction(const UnicodeString& Identifier, PRegistrationBaseRecord ObjectType,
                        const TFunctionClass& FunctionClass, DT TypeID = nullptr, void* Data = nullptr,
                        void* Context = nullptr);
  void AddClassProcedure(const UnicodeString& Identifier, PRegistrationBaseRecord ObjectType,
                         const TFunctionClass& FunctionClass, void* Data = nullptr, void* Context = nullptr);
  void AddInterfaceFunction(const UnicodeString& Identifier, PRegistrationBaseRecord InterfaceQualifier,
                            const TFunctionClass& FunctionClass, DT TypeID = nullptr, void* Data = nullptr,
                            void* Context = nullptr);
  void AddInterfaceProcedure(const UnicodeString& Identifier, PRegistrationBaseRecord InterfaceQualifier,
                             const TFunctionClass& FunctionClass, void* Data = nullptr, void* Context = nullptr);
  void AddObjectContructor(const UnicodeString& Identifier, PRegistrationBaseRecord ObjectType,
                           const TFunctionClass& FunctionClass, void* Data = nullptr, void* Context = nullptr);

  PPropertyRecord GenericAddProperty(const UnicodeString& Identifier, PRegistrationBaseRecord ObjectType,
                                     TPropertyType PropertyType, const TFunctionClass* GetterFunctionClass,
                                     const TFunctionClass* SetterFunctionClass, DT TypeID, bool IsDefault,
                                     void* GetterData, void* SetterData, void* GetterContext, void* SetterContext,
                                     const TComPtr<IInterface>& GetterRefIntf = {},
                                     const TComPtr<IInterface>& SetterRefIntf = {});
  PPropertyRecord AddObjectProperty(const UnicodeString& Identifier, PRegistrationBaseRecord ObjectType,
                                    const TFunctionClass* GetterFunctionClass,
                                    const TFunctionClass* SetterFunctionClass, DT TypeID = nullptr,
                                    bool IsDefault = false, void* Data = nullptr, void* Context = nullptr);
  PPropertyRecord AddClassProperty(const UnicodeString& Identifier, PRegistrationBaseRecord ObjectType,
                                   const TFunctionClass* GetterFunctionClass, const TFunctionClass* SetterFunctionClass,
                                   DT TypeID = nullptr, bool IsDefault = false, void* Data = nullptr,
                                   void* Context = nullptr);
  // A property of the values of a simple or quantity type.
  PPropertyRecord AddBaseTypeProperty(const UnicodeString& Identifier, PRegistrationBaseRecord TypeQualifier,
                                      const TFunctionClass* GetterFunctionClass,
                                      const TFunctionClass* SetterFunctionClass, DT TypeID = nullptr,
                                      bool IsDefault = false, void* Data = nullptr, void* Context = nullptr);
  PPropertyRecord AddInterfaceProperty(const UnicodeString& Identifier, PRegistrationBaseRecord InterfaceQualifier,
                                       const TFunctionClass* GetterFunctionClass,
                                       const TFunctionClass* SetterFunctionClass, DT TypeID = nullptr,
                                       bool IsDefault = false, void* Data = nullptr, void* Context = nullptr);
  // A property of the record that values of a pointer type point to.
  PPropertyRecord AddPointerTypeTargetProperty(const UnicodeString& Identifier,
                                               PRegistrationBaseRecord PointerTypeQualifier,
                                               const TFunctionClass* GetterFunctionClass,
                                               const TFunctionClass* SetterFunctionClass, DT TypeID = nullptr,
                                               bool IsDefault = false, void* Data = nullptr, void* Context = nullptr);

  PRegistrationBaseRecord AddConstant(const UnicodeString& Identifier, bool Value, PRegistrationBaseRecord Qualifier = nullptr);
  PRegistrationBaseRecord AddConstant(const UnicodeString& Identifier, uint32_t Value, PRegistrationBaseRecord Qualifier = nullptr);
  PRegistrationBaseRecord AddConstant(const UnicodeString& Identifier, uint64_t Value, PRegistrationBaseRecord Qualifier = nullptr);
  PRegistrationBaseRecord AddConstant(const UnicodeString& Identifier, int32_t Value, PRegistrationBaseRecord Qualifier = nullptr);
  PRegistrationBaseRecord AddConstant(const UnicodeString& Identifier, int64_t Value, PRegistrationBaseRecord Qualifier = nullptr);
  PRegistrationBaseRecord AddConstant(const UnicodeString& Identifier, double Value, PRegistrationBaseRecord Qualifier = nullptr);
  PRegistrationBaseRecord AddConstant(const UnicodeString& Identifier, char Value, PRegistrationBaseRecord Qualifier = nullptr);
  PRegistrationBaseRecord AddConstant(const UnicodeString& Identifier, char16_t Value, PRegistrationBaseRecord Qualifier = nullptr);
  PRegistrationBaseRecord AddConstant(const UnicodeString& Identifier, const UnicodeString& Value,
                                      PRegistrationBaseRecord Qualifier = nullptr);
  PRegistrationBaseRecord AddConstant(const UnicodeString& Identifier, const AnsiString& Value,
                                      PRegistrationBaseRecord Qualifier = nullptr);
  PRegistrationBaseRecord AddConstant(const UnicodeString& Identifier, const TDecimal& Value,
                                      PRegistrationBaseRecord Qualifier = nullptr);
  PRegistrationBaseRecord AddConstant(const UnicodeString& Identifier, const TQuantity& Value,
                                      PRegistrationBaseRecord Qualifier = nullptr);
  PRegistrationBaseRecord AddConstant(const UnicodeString& Identifier, const TDecimalQuantity& Value,
                                      PRegistrationBaseRecord Qualifier = nullptr);
  PRegistrationBaseRecord AddConstant(const UnicodeString& Identifier, const TGUID& Value,
                                      PRegistrationBaseRecord Qualifier = nullptr);
  // A class constant (a class reference, as "TStringList" names one when used as a value).
  PRegistrationBaseRecord AddConstant(const UnicodeString& Identifier, TClass Value,
                                      PRegistrationBaseRecord Qualifier = nullptr);
  PRegistrationBaseRecord AddConstant(const UnicodeString& Identifier, const TOptimizedOrdinalValue& Value,
                                      PRegistrationBaseRecord Qualifier = nullptr);
  PRegistrationBaseRecord AddConstant(const UnicodeString& Identifier, TObject* Value, DT TypeID,
                                      PRegistrationBaseRecord Qualifier = nullptr);
  PRegistrationBaseRecord AddConstant(const UnicodeString& Identifier, const TComPtr<IInterface>& Value, DT TypeID,
                                      PRegistrationBaseRecord Qualifier = nullptr);
  PRegistrationBaseRecord AddConstant(const UnicodeString& Identifier, const TBoxedValue& Value, DT TypeID,
                                      PRegistrationBaseRecord Qualifier = nullptr);

  // The value of a constant expression (the caller has found it constant), registered as a constant.
  // A quantity value with Unit given must be compatible with it and is then held in Unit.
  PRegistrationBaseRecord AddConstantByProvider(const UnicodeString& Identifier, IValueProvider* Provider,
                                                TBaseType VType, PUnitString Unit, DT TypeID,
                                                PRegistrationBaseRecord Qualifier = nullptr);
  PQualifierRecord NewEnumerationType(PRegistrationBaseRecord Qualifier, const UnicodeString& Identifier,
                                      const UnicodeString& Elements, const UnicodeString& LowAlias,
                                      const UnicodeString& HighAlias, bool Flags,
                                      TRegistrationBaseRecordArray& ElementRegistrations);
  PQualifierRecord GetEnumerationQualifier(PRegistrationBaseRecord Qualifier, const UnicodeString& Identifier);
  // An enumeration of the system's own: its values as Int32 constants under a type named as the
  // enumeration, with "Low" and "High" when asked.
  PQualifierRecord AddEnumerationConstants(PTypeInfo TypeInfo, bool AddLowHighAlias,
                                           PRegistrationBaseRecord Qualifier = nullptr);
  // A unit of measure, created in the global unit register; its symbol (with the prefixes it allows)
  // is found by unit texts parsed with this register and its child registers.
  PUnitRecord AddUnit(const UnicodeString& Identifier, const UnicodeString& Symbol, TPrefixes Prefixes,
                      PUnitString ConsistsOf, bool ValidStandardPrefix, TPrefix StandardPrefix,
                      PRegistrationBaseRecord Qualifier = nullptr);

  PLocalRecord AddLocal(const UnicodeString& Identifier, PPResultCache ResultCache, PRegistrationBaseRecord Qualifier,
                        DT TypeID, TProviderResults AllowedStatusses);
  PLocalRecord AddLocal(const UnicodeString& Identifier, PPResultCache ResultCache, DT TypeID,
                        TProviderResults AllowedStatusses) {
    return AddLocal(Identifier, ResultCache, nullptr, TypeID, AllowedStatusses);
  }
  PLocalRecord AddReadOnlyLocal(const UnicodeString& Identifier, PPResultCache ResultCache, DT TypeID,
                                PRegistrationBaseRecord Qualifier, TProviderResults AllowedStatusses);
  // A declared quantity type; with ConsistsOf its values are held in that unit.
  PQuantityRecord AddQuantity(const UnicodeString& Identifier, PUnitString ConsistsOf,
                              PRegistrationBaseRecord Qualifier = nullptr);
  PQuantityRecord AddDecimalQuantity(const UnicodeString& Identifier, PUnitString ConsistsOf,
                                     PRegistrationBaseRecord Qualifier = nullptr);
  PRegistrationBaseRecord AddAlias(const UnicodeString& Identifier, PRegistrationBaseRecord RefersTo,
                                   PRegistrationBaseRecord Qualifier = nullptr);
  void AddExternalRegister(TIdentifierRegister* ExternalRegister, const UnicodeString& LibraryQualifier);
  void Import(PRegistrationBaseRecord Registration);
  void SetSTR(TStructuredTypeIdentifierIdentifierRegisterRegistration* Value);
  TStructuredTypeIdentifierIdentifierRegisterRegistration* STR() const noexcept { return FSTR; }
  // Keeps interface references alive as long as the register (what registrations were made with).
  TReferenceTaker& ReferenceTaker() noexcept { return *FReferenceTaker; }
  // The unit strings this register's registrations keep, for the unit register's clean-up.
  void ReportUsedUnitStrings(TUsedUnitStringsRegister& Register);
  void SetSelfRegistration(PRegistrationBaseRecord Value);

  // ---- data classes (uclsIdentifierRegisterDataClasses.cpp) ----
  // Registers a data object type (and with ClassOfIdentifier its class-of type); True when it existed.
  // The caller attaches RecDataClass and the parent (RecParent holds a count: AddRef it).
  bool AddDataClass(const UnicodeString& Identifier, const UnicodeString& ClassOfIdentifier,
                    PDataObjectTypeRecord& Registration, PClassOfDataObjectTypeRecord& ClassOfDataObjectTypeRegistration,
                    bool ExceptionOnExist, PRegistrationBaseRecord Qualifier = nullptr);
  TVirtualMethodSlot* AddVirtualMethodSlot(PDataObjectTypeRecord ClassTypeInfo, const UnicodeString& Identifier,
                                           int32_t SlotIndex);
  PFieldManagementRecord AddFieldManagement(PDataObjectTypeRecord ClassTypeInfo, const UnicodeString& Identifier,
                                            TBasicFieldManagement* Value, DT TypeID = nullptr);
  PRegistrationBaseRecord AddDataClassTypeConstant(const UnicodeString& Identifier, TObject* Value, DT TypeID,
                                                   PRegistrationBaseRecord Qualifier = nullptr);
  TVirtualMethodSlot* GetVirtualMethodSlot(PRegistrationBaseRecord Qualifier, const UnicodeString& Identifier);
  PDataObjectTypeRecord GetDataClassType(const UnicodeString& QualifiedIdentifier);

  // ---- type finders (find or create) ----
  PObjectTypeRecord GetClassQualifier(TClass RegClass, const UnicodeString& RegIdentifier = {},
                                      PRegistrationBaseRecord Qualifier = nullptr);
  // An interface type is described here by its name, GUID and parent type.
  PInterfaceQualifierRecord GetInterfaceQualifier(const UnicodeString& RegIdentifier, const TGUID& GUID,
                                                  PInterfaceQualifierRecord Parent,
                                                  PRegistrationBaseRecord Qualifier = nullptr);
  // By description: named RegIdentifier or the description's name; without Parent, the description's
  // parent interface is registered the same way.
  PInterfaceQualifierRecord GetInterfaceQualifier(PInterfaceTypeInfo TypeInfo, PInterfaceQualifierRecord Parent,
                                                  const UnicodeString& RegIdentifier = {},
                                                  PRegistrationBaseRecord Qualifier = nullptr);
  // A pointer type; the description is that of the record it points to.
  PPointerTypeRecord GetPointerType(PTypeInfo TypeInfo, const UnicodeString& Identifier,
                                    PRegistrationBaseRecord Qualifier = nullptr);
  PClassOfObjectTypeRecord GetClassOfObjectQualifier(TClass RegClass, const UnicodeString& Identifier,
                                                     PObjectTypeRecord ObjectTypeR,
                                                     PRegistrationBaseRecord Qualifier = nullptr);
  // Kind is tQuantity or tDecimalQuantity; ConsistsOf null: a type without unit.
  PQuantityRecord GetQuantity(const UnicodeString& Identifier, PUnitString ConsistsOf, TIdentifierRegKind Kind,
                              PRegistrationBaseRecord Qualifier = nullptr);
  // A simple type is described here by its value type.
  PSimpleTypeRecord GetSimpleType(TBaseType VType, const UnicodeString& RegIdentifier,
                                  PRegistrationBaseRecord Qualifier = nullptr);
  // By description: the value type is the description's (EInvalidType when it has none).
  PSimpleTypeRecord GetSimpleType(PTypeInfo TypeInfo, const UnicodeString& RegIdentifier,
                                  PRegistrationBaseRecord Qualifier = nullptr);

  // ---- name resolution and evaluated code ----
  // Code is read in place (an attribute's text, say), not copied.
  TComPtr<ICodeElementServices> GetEvaluatedCode(std::u16string_view Code, TGrammarKind GrammarKind,
                                                 TElementService RequestedService);
  TOrdinalSelectionArray GetOrdinalSelection(const UnicodeString& SelectionCode, TOrdinalKind OrdinalKind);
  TUnitString DecodeUnitDisplayString(const UnicodeString& UnitS, int32_t& Exponent);
  bool TryDecodeQualifiedIdentifier(const UnicodeString& QualifiedIdentifier, PRegistrationBaseRecord& Qualifier,
                                    UnicodeString& Identifier);
  bool FindQualifiedDeep(const UnicodeString& QualifiedIdentifier, PRegistrationBaseRecord Qualifier,
                         PRegistrationBaseRecord& Registration);
  UnicodeString EncodeQualifiedIdentifier(PRegistrationBaseRecord Qualifier, const UnicodeString& Identifier) const;
  UnicodeString EncodeQualifiedIdentifier(PRegistrationBaseRecord Registration) const;
  PLocalRecord GetLocal(const UnicodeString& QualifiedIdentifier);
  TComPtr<ICodeElementServices> GetLocalProvider(const UnicodeString& QualifiedIdentifier);
  DT GetDataTypeInfo(const UnicodeString& QualifiedIdentifier);
  PUnit GetUnit(const UnicodeString& QualifiedIdentifier);
  TBaseType GetVType(DT TypeID) {
    PUnitString Unit;
    return GetVType(TypeID, Unit);
  }
  // Unit: the unit of a quantity type declared with one, else null.
  TBaseType GetVType(DT TypeID, PUnitString& Unit);

  // ---- IIdentifierInfoProvider ----
  TIdentifierInfoHandle GetDefaultProperty(TIdentifierInfoHandle Qualifier) override;
  TIdentifierInfoResult FindIdentifierInfo(TIdentifierInfoHandle Qualifier, const UnicodeString& Identifier,
                                           int32_t ParameterCount, TIdentifierInfoParameterKind ParameterKind,
                                           TIdentifierInfoHandle& SelfInfo, TIdentifierInfoHandle& IdentifierInfo,
                                           bool& ConsumesPropertyParams) override;
  TIdentifierInfoResult FindInheritedIdentifierInfo(const UnicodeString& Identifier, int32_t ParameterCount,
                                                    TIdentifierInfoParameterKind ParameterKind,
                                                    TIdentifierInfoHandle& SelfInfo,
                                                    TIdentifierInfoHandle& IdentifierInfo,
                                                    bool& ConsumesPropertyParams) override;
  UnicodeString GetRegistrationName(TIdentifierInfoHandle Registration) override;
  UnicodeString GetQualifiedIdentifierName(TIdentifierInfoHandle Qualifier, const UnicodeString& Identifier) override;
  UnicodeString GetRegistrationKindName(TIdentifierInfoHandle Registration) override;
  TIdentifierServices GetIdentifierServices(TIdentifierInfoHandle Registration,
                                            TIdentifierInfoParameterKind ParameterKind) override;
  TIdentifierServices GetTypeServices(TIdentifierInfoHandle TypeID) override;
  TIdentifierServices GetInstanceQualifier(TIdentifierInfoHandle Registration,
                                           TIdentifierInfoHandle& Qualifier) override;
  TIdentifierInfoHandle GetRegistrationType(TIdentifierInfoHandle InstanceType,
                                            TIdentifierInfoHandle Registration) override;
  PUnit FindUnitSymbol(const char16_t* FirstChar, const char16_t* LastChar, int16_t& Prefix) override;

  // ---- IIdentifierBindingProvider ----
  TComPtr<ICodeElementServices> GetElementServices(TIdentifierInfoHandle Registration,
                                                   TIdentifierConversion Conversion,
                                                   const TCodeElementServicesArray& Parameters,
                                                   TElementService RequestedService) override;
  TComPtr<ICodeElementServices> GetInstanceAsQualifierServices(
      TIdentifierInfoHandle Registration, const TComPtr<ICodeElementServices>& InstanceServices) override;

 private:
  struct TExternalRegisterLink {
    TIdentifierRegister* RecExternalRegister;
    TExternalRegisterLink* RecNext;
  };

  bool FindOrAddRegistration(const UnicodeString& Identifier, PRegistrationBaseRecord Qualifier,
                             PRegistrationBaseRecord& Registration, TIdentifierRegKind Kind, bool ExceptionOnExists);
  PRegistrationBaseRecord FindInOwnTable(PRegistrationBaseRecord Qualifier, const UnicodeString& Identifier,
                                         uint32_t Hash) const noexcept;
  void LinkRecord(PRegistrationBaseRecord Registration);
  void RehashRegistrations();
  PRegistrationBaseRecord NewConstant(const UnicodeString& Identifier, PRegistrationBaseRecord Qualifier,
                                      TIdentifierRegKind Kind);
  PRegistrationBaseRecord FindOrAddQualifiedRegistration(const UnicodeString& Identifier,
                                                         PRegistrationBaseRecord Qualifier, TIdentifierRegKind Kind);
  void SetDefaultProperty(PRegistrationBaseRecord Qualifier, PPropertyRecord Property);
  // This register when it has a self registration, else the first external register that has one.
  TIdentifierRegister* FindSelfRegister() noexcept;
  PUnit FindSymbolDeep(const char16_t* FirstChar, const char16_t* LastChar, int16_t& Prefix) noexcept;
  void AddUnitSymbol(PUnit Unit);
  template <class TRecord, class TValue>
  PRegistrationBaseRecord AddValueConstant(const UnicodeString& Identifier, PRegistrationBaseRecord Qualifier,
                                           TIdentifierRegKind Kind, const TValue& Value);
  // The parts of a dotted name; false when the text is not one.
  bool ParseQualifiedIdentifier(const UnicodeString& Text, std::vector<UnicodeString>& Parts);
  TCodeEvaluator& Evaluator();
  // The node that reads a variable (and stores into it what a call leaves in it as an out argument).
  TComPtr<ICodeElementServices> LocalReader(PLocalRecord L);
  // The services that assign Source to a variable.
  TComPtr<ICodeElementServices> LocalAssignment(PPResultCache Variable,
                                                const TComPtr<ICodeElementServices>& Source, TBaseType VType,
                                                PUnitString Unit, TProviderResults AcceptedResults);
  // The data-class kinds of GetElementServices.
  TComPtr<ICodeElementServices> GetDataClassElementServices(PRegistrationBaseRecord R, TIdentifierConversion Conversion,
                                                            const TCodeElementServicesArray& Parameters,
                                                            TElementService RequestedService);
  [[noreturn]] void RaiseDuplicate(PRegistrationBaseRecord Qualifier, const UnicodeString& Identifier,
                                   TIdentifierRegKind Kind, TIdentifierRegKind Existing) const;

  PRegistrationLinkRecord FRegistrationHead = nullptr;
  std::vector<PRegistrationLinkRecord> FHashSlots;
  std::unique_ptr<TReferenceTaker> FReferenceTaker;
  TExternalRegisterLink* FExternalRegisterHead = nullptr;
  TCodeParser* FCodeParser = nullptr;
  TIdentifierRegister* FObjectOwner;
  TRegistrationAllocaters FAllocaters{};
  TRecordAllocater* FRegistrationLinkRecordAllocater = nullptr;
  uint32_t FHashSlotCapacity = 0;
  int32_t FCount = 0;
  int32_t FHashSlotGrowCount = 0;
  std::unique_ptr<TCodeEvaluator> FCodeEvaluator;
  PRegistrationBaseRecord FSelfRegistration = nullptr;
  PRegistrationBaseRecord FSelfRegistrationComplexType = nullptr;
  TStructuredTypeIdentifierIdentifierRegisterRegistration* FSTR = nullptr;
  TQualifierDefaultPropertySharedRefRecordAllocater* FQualifierDefaultPropertySharedRefRecordAllocater = nullptr;
  std::unique_ptr<TSymbolNodeAllocater> FSymbolNodeAllocater;
  PUsedUnitStringsCallbackRecord FUsedUnitStringCallback = nullptr;
  // Statements read the same variables again and again, and a reading node holds nothing but the
  // variable's slot and declaration: one node serves each variable recently read (a small table by
  // slot, replaced on a miss).
  struct TLocalReaderSlot {
    TComPtr<ICodeElementServices> Node;
    PPResultCache Variable = nullptr;
    TBaseType VType{};
    PUnitString Unit = nullptr;
    TProviderResults AcceptedResults;
  };
  std::array<TLocalReaderSlot, 32> FLocalReaders;
  TComPtr<TWideCharacterIndexProvider> FCodeCharacters;
  // An assignment's services live only until its statement is made: the last one is taken again once
  // nobody else holds it.
  TComPtr<TVariableAssignmentProcessItemObject> FAssignment;
};

}  // namespace Vesk
