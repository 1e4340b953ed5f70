// The type catalogue: one getter per script-visible type. The first call registers the type and keeps
// its id; every later call costs one field read and a check that the caller means the same type (the
// same class, interface identifier, value type, pointer target or unit), which catches two bindings
// that give one name to different things.
//
// The getters are generated from the lists below, so that adding a type is one line. How a type is
// registered is left to a subclass (the identifier register's catalogue).
#pragma once

#include "IdentReg/uclsIdentifierRegistrationRecords.h"

namespace Vesk {

struct TInterfaceTypeInfo;
using PInterfaceTypeInfo = const TInterfaceTypeInfo*;

// Classes, registered under the name of the class passed.
#define VESK_CATALOGUE_CLASSES(X)                                                                              \
  X(TFileSelectionDirectory) X(TFileSelectionFile) X(TFileSelection) X(TTaskRef) X(EOSError) X(EVariantError)  \
  X(Exception) X(TBits) X(TCustomIniFile) X(TDirectory) X(TDirectoryIterateInfo) X(TFile) X(TIniFile)          \
  X(TStreamAdapter) X(TFileStream) X(TSequentialFileWriteStream) X(TObjectList) X(TOrderedList) X(TStack)      \
  X(TObjectStack) X(TObjectQueue) X(TQueue) X(TPersistent) X(TCollection) X(TOwnedCollection)                  \
  X(TCollectionItem) X(TComponent) X(TStringDictionary) X(TTextColumnManager) X(TInterpolater)                 \
  X(TLineairInterpolater) X(TQuantityInterpolater) X(TLineairQuantityInterpolater)                             \
  X(TLogKeyQuantityInterpolater) X(TLogKeyInterpolater) X(TIdEMailAddressItem) X(TIdEMailAddressList)          \
  X(TIdReply) X(TIdInitializerComponent) X(TIdBaseComponent) X(TIdConnectionIntercept) X(TIdMessagePart)       \
  X(TIdIOHandler) X(TIdTCPConnection) X(TIdMessage) X(TIdComponent) X(TIdMIMEBoundary) X(TIdAttachment)        \
  X(TIdHeaderList) X(TIdText) X(TIdMessageParts) X(TIdTCPClientCustom) X(TIdExplicitTLSClient)                 \
  X(TIdMessageClient) X(TIdSMTPBase) X(TIdSMTP) X(TList) X(TInterfaceList) X(TBoxedValueMappingHashIndex)      \
  X(TMappingCaseInSensitiveStringToInt64) X(TMappingCaseInSensitiveStringToString)                             \
  X(TMappingCaseInSensitiveStringToBoxedValue) X(TMappingCaseInSensitiveUnicodeStringToInt64)                  \
  X(TMappingCaseInSensitiveUnicodeStringToUnicodeString) X(TMappingCaseInSensitiveUnicodeStringToBoxedValue)   \
  X(TMappingCaseSensitiveStringToInt64) X(TMappingCaseSensitiveStringToString)                                 \
  X(TMappingCaseSensitiveStringToBoxedValue) X(TMappingCaseSensitiveUnicodeStringToInt64)                      \
  X(TMappingCaseSensitiveUnicodeStringToUnicodeString) X(TMappingCaseSensitiveUnicodeStringToBoxedValue)       \
  X(TMappingCaseSensitiveUnicodeStringToObject) X(TMappingCaseInSensitiveUnicodeStringToObject)                \
  X(TMappingInt64ToInt64) X(TMappingInt64ToObject) X(TMappingDecimalQuantityToObject)                          \
  X(TMappingBoxedValueToBoxedValue) X(TMemIniFile) X(TObject) X(TProcessInfo) X(TStream) X(TStringList)        \
  X(TStrings) X(TTask) X(TVolumeInfo) X(THandleStream) X(TCustomMemoryStream) X(TMemoryStream)                 \
  X(TSafeArrayStream) X(TStringStream) X(TEncoding) X(TBytesStream) X(CoConnection) X(CoRecord) X(CoCommand)   \
  X(CoRecordset) X(CoParameter) X(TTextFileSlicer) X(TNamedTextFragment) X(TCodeParser) X(CoDOMDocument60)     \
  X(CoMXXMLWriter) X(CoMXXMLWriter60) X(CoSAXXMLReader60) X(CoFreeThreadedDOMDocument60) X(CoSubWCRev)         \
  X(TExtendedList) X(TInt64List) X(TSegment) X(TBaseSegment) X(CoResourceManager) X(CoFormattedIO488)          \
  X(CoVisaConflictTableManager) X(TGraphic) X(TBitmap) X(TPngImage) X(TSamplePointManager) X(TSamplePoint)     \
  X(TSamplePoint32Manager) X(TSamplePoint32) X(TMaskManager) X(TMaskObject) X(TBitCounter8) X(TBitCounter16)   \
  X(TBitCounter32) X(TBitCounter64) X(TIntegerList) X(TListUInt8) X(TListUInt16) X(TListUInt32) X(TListUInt64) \
  X(TListInt8) X(TListInt16) X(TListInt32) X(TListInt64) X(TDigitList) X(TBaseCharacterTreeRegister)          \
  X(TBaseAnsiCharacterTreeRegister) X(TCharacterTreeRegister) X(TAnsiCharacterTreeRegister)                    \
  X(TCharacterTreeInt64Register) X(TMappingRegister) X(TAnsiMappingRegister) X(TAnsiCharacterTreeInt64Register) \
  X(TVisaResourceManager) X(TVisaResource) X(TVisaObject) X(TVisaEvent) X(TSerieNode) X(TSerie)                \
  X(TESerieValuesManager) X(TESerieValues) X(TBaseComponentConfiguration) X(TConfig1) X(TConfigA) X(TConfig2)  \
  X(TConfig2_gAB) X(TConfigAsB) X(TConfigApB) X(TConfig3) X(TConfig3_gABC) X(TConfigAsBsC) X(TConfigApBpC)     \
  X(TConfig3_gAB) X(TConfigApBsC) X(TConfigAssBpC) X(TConfig4) X(TConfig4_gABCD) X(TConfigAsBsCsD)             \
  X(TConfigApBpCpD) X(TConfig4_gAB_gCD) X(TConfigApBsCsD) X(TConfigAssBpCpD) X(TConfig4_gAB) X(TConfigAssBpCsD) \
  X(TConfigAppBssCpD) X(TConfig4_gABC) X(TConfigAssBssCpD) X(TConfigApBpCsD) X(TConfig4_gABgCD)                \
  X(TConfigAssBpCssD) X(TConfigApBsCpD)

// Classes registered under a name of their own (the 8-bit twins share their wide twins' class names).
#define VESK_CATALOGUE_NAMED_CLASSES(X) X(TAnsiMaskManager) X(TAnsiMaskObject)

// Interfaces, registered under the name of the description passed, with its own parent chain.
#define VESK_CATALOGUE_INTERFACES(X)                                                                           \
  X(IInterface) X(IPersist) X(IPersistFile) X(IXMLDOMNode) X(IXMLDOMDocumentFragment) X(IXMLDOMEntityReference) \
  X(IXMLDOMElement) X(IXMLDOMAttribute) X(IXMLDOMCharacterData) X(IXMLDOMText) X(IXMLDOMNodeList)              \
  X(IXMLDOMNamedNodeMap) X(IXMLDOMDocument) X(IXMLDOMDocument2) X(IXMLDOMDocument3) X(AdoObj) X(Field)          \
  X(IDispatch) X(IUnknown) X(IXMLDOMProcessingInstruction) X(IXMLDOMCDATASection) X(IXMLDOMComment)            \
  X(IXMLDOMEntity) X(IXMLDOMNotation) X(IXMLDOMDocumentType) X(IMXWriter) X(ISAXXMLReader)                     \
  X(ISAXContentHandler) X(IStream) X(INetFwRule) X(ISubWCRev) X(IVisaSession) X(IBaseMessage) X(IMessage)      \
  X(IResourceManager) X(IResourceManager3) X(IFormattedIO488) X(IVisaConflictTableManager)

// Interfaces under a name of their own, with the parent their description names.
#define VESK_CATALOGUE_NAMED_INTERFACES(X)                                                                     \
  X(AdoCollection, u"AdoCollection") X(AdoProperty, u"AdoProperty") X(AdoError, u"AdoError")                   \
  X(Connection, u"Connection") X(Parameter, u"Parameter") X(Recordset, u"Recordset") X(Command, u"Command")    \
  X(AdoRecord, u"AdoRecord") X(IShellLink, u"IShellLink")

// Interfaces under a name of their own whose parent is the catalogued type of a named ancestor.
#define VESK_CATALOGUE_DERIVED_INTERFACES(X)                                                                   \
  X(AdoProperties, u"AdoProperties", u"_Collection", AdoCollection)                                           \
  X(AdoErrors, u"AdoErrors", u"_Collection", AdoCollection)                                                   \
  X(Fields, u"Fields", u"_Collection", AdoCollection)                                                         \
  X(AdoDynaCollection, u"_DynaCollection", u"_Collection", AdoCollection)                                     \
  X(AdoParameters, u"Parameters", u"_DynaCollection", AdoDynaCollection)

// Simple types; each finds a standard type (the field RegisterStandardTypes fills).
#define VESK_CATALOGUE_SIMPLE(X)                                                                               \
  X(_string) X(Boolean) X(UInt32) X(Int32) X(Int64) X(Extended) X(UnitString) X(AnsiChar) X(WideChar)          \
  X(AnsiString) X(UnicodeString) X(Variant) X(Decimal) X(Integer) X(DWord) X(THandle)

// Pointer types: the getter and the name it registers are the same.
#define VESK_CATALOGUE_POINTERS(X)                                                                             \
  X(PCodeElement) X(PParsedExpression) X(PSafeArray) X(PCharNodeRecord) X(PAnsiCharNodeRecord)

// Standard types without a getter, filled by RegisterStandardTypes only.
#define VESK_CATALOGUE_STANDARD_ONLY(X)                                                                        \
  X(pointer) X(UInt64) X(Currency) X(TClass) X(TGUID) X(Cardinal) X(TDatetime) X(Byte) X(Word) X(NativeUInt)   \
  X(NativeInt) X(TFlags) X(ViString) X(Double) X(Single)

class TStructuredTypeIdentifierRegistration : public TObject {
  VESK_CLASS(TStructuredTypeIdentifierRegistration, TObject)
  TStructuredTypeIdentifierRegistration() = default;

#define VESK_CLASS_GETTER(N) \
  DT Get##N(TClass CheckClass) { return RegisterClassType(F##N, CheckClass, {}); }
  VESK_CATALOGUE_CLASSES(VESK_CLASS_GETTER)
#undef VESK_CLASS_GETTER
#define VESK_NAMED_CLASS_GETTER(N) \
  DT GetCustom##N(TClass CheckClass) { return RegisterClassType(F##N, CheckClass, UnicodeString(u## #N)); }
  VESK_CATALOGUE_NAMED_CLASSES(VESK_NAMED_CLASS_GETTER)
#undef VESK_NAMED_CLASS_GETTER
#define VESK_INTERFACE_GETTER(N) \
  DT Get##N(PInterfaceTypeInfo InterfaceTypeInfo) { return RegisterInterfaceType(F##N, nullptr, InterfaceTypeInfo, {}); }
  VESK_CATALOGUE_INTERFACES(VESK_INTERFACE_GETTER)
#undef VESK_INTERFACE_GETTER
#define VESK_NAMED_INTERFACE_GETTER(N, Name)                                  \
  DT GetCustom##N(PInterfaceTypeInfo InterfaceTypeInfo) {                     \
    return RegisterInterfaceType(F##N, nullptr, InterfaceTypeInfo, UnicodeString(Name)); \
  }
  VESK_CATALOGUE_NAMED_INTERFACES(VESK_NAMED_INTERFACE_GETTER)
#undef VESK_NAMED_INTERFACE_GETTER
  // The parent is computed on every call, so that a wrong ancestor chain is reported every time.
#define VESK_DERIVED_INTERFACE_GETTER(N, Name, Ancestor, ParentGetter)                    \
  DT GetCustom##N(PInterfaceTypeInfo InterfaceTypeInfo) {                                 \
    DT Parent = GetCustom##ParentGetter(FindInterfaceAncestor(InterfaceTypeInfo, Ancestor)); \
    return RegisterInterfaceType(F##N, Parent, InterfaceTypeInfo, UnicodeString(Name));   \
  }
  VESK_CATALOGUE_DERIVED_INTERFACES(VESK_DERIVED_INTERFACE_GETTER)
#undef VESK_DERIVED_INTERFACE_GETTER
#define VESK_SIMPLE_GETTER(N) \
  DT Get##N(PTypeInfo TypeInfo) { return RegisterSimpleType(F##N, TypeInfo, {}); }
  VESK_CATALOGUE_SIMPLE(VESK_SIMPLE_GETTER)
#undef VESK_SIMPLE_GETTER
#define VESK_POINTER_GETTER(N) \
  DT Get##N(PTypeInfo PointerTypeInfo) { return RegisterPointerType(F##N, PointerTypeInfo, UnicodeString(u## #N)); }
  VESK_CATALOGUE_POINTERS(VESK_POINTER_GETTER)
#undef VESK_POINTER_GETTER
  // UnitString: the unit the caller expects values of the type to be in, or null.
  DT GetQuantity(PUnitString UnitString) { return RegisterQuantityType(FQuantity, UnitString, u"Quantity"_us); }
  DT GetDecimalQuantity(PUnitString UnitStringDQ) {
    return RegisterDecimalQuantityType(FDecimalQuantity, UnitStringDQ, u"DecimalQuantity"_us);
  }

  // The standard type of a value type; null for bxArray, bxDataClass and values outside 1 .. 23.
  virtual DT GetBaseTypeType(TBaseType BaseType) const noexcept = 0;
  // The standard root types as registered, without a check.
  DT GetTObject() const noexcept { return FTObject; }
  DT GetIInterface() const noexcept { return FIInterface; }

  // The ancestor of an interface named AncestorName (without case), or its parent when the name is
  // empty; EIdentifierResolving when there is none.
  static PInterfaceTypeInfo FindInterfaceAncestor(PInterfaceTypeInfo InterfaceTypeInfo,
                                                  const UnicodeString& AncestorName);

 protected:
  virtual DT RegisterClassType(DT& Field, TClass RegClass, const UnicodeString& RegIdentifier) = 0;
  virtual DT RegisterInterfaceType(DT& Field, DT Parent, PInterfaceTypeInfo InterfaceTypeInfo,
                                   const UnicodeString& RegIdentifier) = 0;
  virtual DT RegisterSimpleType(DT& Field, PTypeInfo TypeInfo, const UnicodeString& RegIdentifier) = 0;
  virtual DT RegisterQuantityType(DT& Field, PUnitString ConsistsOf, const UnicodeString& Identifier) = 0;
  virtual DT RegisterDecimalQuantityType(DT& Field, PUnitString ConsistsOf, const UnicodeString& Identifier) = 0;
  virtual DT RegisterPointerType(DT& Field, PTypeInfo PointerTypeInfo, const UnicodeString& Identifier) = 0;

#define VESK_FIELD(N, ...) DT F##N = nullptr;
  VESK_CATALOGUE_CLASSES(VESK_FIELD)
  VESK_CATALOGUE_NAMED_CLASSES(VESK_FIELD)
  VESK_CATALOGUE_INTERFACES(VESK_FIELD)
  VESK_CATALOGUE_NAMED_INTERFACES(VESK_FIELD)
  VESK_CATALOGUE_DERIVED_INTERFACES(VESK_FIELD)
  VESK_CATALOGUE_SIMPLE(VESK_FIELD)
  VESK_CATALOGUE_POINTERS(VESK_FIELD)
  VESK_CATALOGUE_STANDARD_ONLY(VESK_FIELD)
#undef VESK_FIELD
  DT FQuantity = nullptr;
  DT FDecimalQuantity = nullptr;
};

}  // namespace Vesk
