// Helpers of the grammar tests: a printer of element trees and an identifier provider that knows the
// units m, s and g (with SI prefixes) and a few names.
#pragma once

#include <map>
#include <string>

#include "CodeParserTestSupport.h"
#include "Utils/uclsDecimalUtils.h"
#include "Utils/uclsUnitUtils.h"

namespace Vesk::CodeEval::Testing {

// Encodes each UTF-16 code unit on its own as one, two or three UTF-8 bytes, so that gtest prints
// expected and actual texts readably; for example '±' (0xB1) is below 0x800 and becomes 0xC2 0xB1.
inline std::string Narrow(std::u16string_view S) {
  std::string r;
  for (char16_t c : S) {
    if (c < 0x80) {
      r += static_cast<char>(c);
    } else if (c < 0x800) {
      r += static_cast<char>(0xC0 | (c >> 6));
      r += static_cast<char>(0x80 | (c & 63));
    } else {
      r += static_cast<char>(0xE0 | (c >> 12));
      r += static_cast<char>(0x80 | ((c >> 6) & 63));
      r += static_cast<char>(0x80 | (c & 63));
    }
  }
  return r;
}

// "<digits>e<exponent of the last one>", trailing zeros dropped; "0" for zero.
inline std::string DigitsText(uint64_t High, uint64_t Low, int LowCount, int Exponent) {
  // High supplies sixteen decimal digits, one per nibble, most significant first; Low adds its top
  // LowCount nibbles after them.
  std::string digits;
  for (int i = 15; i >= 0; --i) digits += static_cast<char>('0' + ((High >> (4 * i)) & 15));
  // LowCount 16 takes all of Low's nibbles, LowCount 0 takes none.
  for (int i = 15; i >= 16 - LowCount; --i) digits += static_cast<char>('0' + ((Low >> (4 * i)) & 15));
  // Each dropped trailing zero raises the exponent by one, so the exponent always belongs to the
  // last digit kept: High 0x120 with Exponent -2 gives "...0120", then "...012" with -1, then
  // "12e-1".
  while (!digits.empty() && digits.back() == '0') {
    digits.pop_back();
    ++Exponent;
  }
  // An all-zero value is emptied by the loop above, so find_first_not_of answers npos and the text
  // is "0" without an exponent.
  const std::size_t first = digits.find_first_not_of('0');
  if (first == std::string::npos) return "0";
  return digits.substr(first) + "e" + std::to_string(Exponent);
}
inline std::string DecimalText(const TDecimal& D) {
  // All sixteen nibbles of the low half are read, so a decimal is printed with up to thirty-two
  // digits.
  return (D.RecSign < 0 ? "-" : "") + DigitsText(D.RecHighValue, D.RecLowValue, 16, D.RecExponent);
}
// Only RecValue's sixteen nibbles are read; there is no low half.
inline std::string SmallDecimalText(const TUnsignedSmallDecimal& D) { return DigitsText(D.RecValue, 0, 0, D.RecExponent); }
inline std::string UnitText(PUnitString U) { return Narrow(UnitRegister().UnitStringToStr(U).view()); }

// Each box type gets its own prefix, so an expected string tells apart, say, a currency from a
// 64-bit integer with the same digits; an unlisted type prints as "box" and its number.
inline std::string BoxText(const TBoxedValue& V) {
  switch (V.VType) {
    case bxUInt32: return std::to_string(V.VUInt32);
    case bxUInt64: return "u64:" + std::to_string(V.VUInt64);
    case bxCurrency: return "cur:" + std::to_string(V.VCurrency.Value);
    case bxUnicodeString: return "'" + Narrow(V.VUnicodeString.View()) + "'";
    case bxDecimal: return "d:" + DecimalText(V.VDecimal);
    case bxUnitString: return "unit:[" + UnitText(V.VUnitString.RecValue) + "]";
    case bxDecimalQuantity:
      // A quantity prints as value, "±" and uncertainty, then its unit in brackets.
      return "q:" + DecimalText(V.VDecimalQuantity.RecValue) + "±" + SmallDecimalText(V.VDecimalQuantity.RecUncertainty) +
             "[" + UnitText(V.VDecimalQuantity.RecUnit) + "]";
    default: return "box" + std::to_string(static_cast<int>(V.VType));
  }
}

inline const char* OperatorText(TOperatorType Op) {
  static const char* const names[] = {"+", "-", "/", "*", "u+", "u-", "<", "<=", "=", ">=", ">", "<>", "xor", "or",
                                      "div", "mod", "and", "shl", "shr", "not", "in", "is", "^", "@", "as", "~", "±"};
  // The table is indexed by the enumerator's value, so its order follows TOperatorType's
  // declaration.
  return names[Op];
}

inline std::string ElementTypeText(TElementType T) {
  // Both etSimpleExpression and etSimpleStatement print as "Simple"; the element type in the tree
  // tells them apart.
  static const std::map<TElementType, const char*> names = {
      {etFactor, "Factor"}, {etTerm, "Term"}, {etUnaryTerm, "Unary"}, {etSimpleExpression, "Simple"},
      {etExpression, "Expr"}, {etExpressionList, "List"}, {etArray, "Array"}, {etDesignator, "Des"},
      {etQualifiedIdentifier, "QId"}, {etCaseLabel, "Label"}, {etCaseLabelList, "Labels"},
      {etCaseSelector, "Selector"}, {etPropertyExpressionList, "PList"}, {etCompoundExpression, "Compound"},
      {etStatement, "Stmt"}, {etStmtList, "Stmts"}, {etCompoundStmt, "Begin"}, {etAssignmentStatement, "Assign"},
      {etCallStatement, "Call"}, {etInheritedStatement, "Inherited"}, {etGotoStatement, "Goto"}, {etLabel, "Lbl"},
      {etIfStmt, "If"}, {etCaseStmt, "Case"}, {etRepeatStmt, "Repeat"}, {etWhileStmt, "While"}, {etForStmt, "For"},
      {etWithStmt, "With"}, {etTryExceptStmt, "TryExcept"}, {etTryFinallyStmt, "TryFinally"}, {etRaiseStmt, "Raise"},
      {etSimpleStatement, "Simple"}, {etStructStmt, "Struct"},
      {etFormalParameters, "Params"}, {etFormalParameter, "Parm"}, {etIdentifierList, "Ids"},
      {etFunctionHeading, "FuncHead"}, {etProcedureHeading, "ProcHead"}, {etClassFunctionHeading, "ClassFuncHead"},
      {etClassMethodList, "Methods"}, {etProcedureDirectives, "Directives"}, {etPropertyHeading, "PropHead"},
      {etClassType, "Class"}, {etInterfaceType, "Interface"}, {etClassFieldList, "Fields"}, {etType, "Type"},
      {etArrayType, "ArrayType"}, {etOrdinalType, "Ordinal"}, {etSubrangeType, "Range"}, {etSimpleType, "SimpleType"},
      {etSetType, "SetType"}, {etPointerType, "Pointer"}, {etClassRefType, "ClassOf"}, {etRecType, "Record"},
      {etEnumType, "Enum"}, {etEnumTypeElementList, "EnumList"}, {etEnumTypeElement, "EnumElem"},
      {etTypeForwardDecl, "Forward"}, {etTypeSection, "TypeSection"}, {etTypeDecl, "TypeDecl"},
      {etVarSection, "VarSection"}, {etVarDecl, "VarDecl"}, {etConstSection, "ConstSection"}, {etConstDecl, "ConstDecl"},
      {etProcedureDecl, "ProcDecl"}, {etFunctionDecl, "FuncDecl"}, {etBlock, "Block"}, {etDeclSection, "Decls"},
      {etUnit, "Unit"}, {etInterfaceSection, "InterfaceSection"}, {etImplementationSection, "ImplSection"},
      {etInitSection, "Init"}, {etInterfaceDecl, "InterfaceDecls"}, {etImplementationDecl, "ImplDecls"},
  };
  auto it = names.find(T);
  // An element type missing from the map prints as "et" with its number, so a new type still shows
  // up in a failing expectation.
  return it != names.end() ? it->second : "et" + std::to_string(static_cast<int>(T));
}

// Identifiers as written, operators by symbol, constants by value, typed identifiers as T<handle>, and
// every other element as its type with its children in parentheses.
inline std::string TreeText(PCodeElement E) {
  if (E == nullptr) return "<none>";
  switch (E->RecType) {
    case etIdentifier: return Narrow(E->RecIdentifier->RecIdentifier.view());
    case etOperator: return OperatorText(E->RecOperator);
    // ReservedWordTexts is indexed by the reserved word's value.
    case etReservedWord: return Narrow(ReservedWordTexts[E->RecReservedWord]);
    case etBoxedValueConst: return BoxText(E->RecBoxedValueConst->RecVarData);
    case etScaledUnitString:
      return "scaled:[" + UnitText(E->RecScaledUnitString->RecUnitString.RecValue) + "]e" +
             std::to_string(E->RecScaledUnitString->RecScale);
    case etTypedIdentifier: {
      PTypedIdentifierElementRecord t = E->RecTypedIdentifierElement;
      // The handle is read as a C string, which holds for TSmallWorldProvider, whose handles are
      // the names themselves.
      std::string r = "T<" + std::string(static_cast<const char*>(t->RecIdentifierInfoHandle)) + ">";
      if (t->RecIdentifierConversion != icNone) r += "!conv";
      // The instance the identifier is applied to appears in braces, and its parameters follow
      // directly.
      if (t->RecInstance != nullptr) r += "{" + TreeText(t->RecInstance) + "}";
      if (t->RecParameters != nullptr) r += TreeText(t->RecParameters);
      return r;
    }
    default: break;
  }
  std::string r = ElementTypeText(E->RecType) + "(";
  for (PConsolidatedRecordLinkRecord l = E->RecChildLinks; l != nullptr; l = l->RecNext)
    r += (l == E->RecChildLinks ? "" : " ") + TreeText(l->RecItem);
  return r + ")";
}

inline const char* ResultText(TParseResult R) {
  switch (R) {
    case prSuccess: return "ok";
    case prAmbiguous: return "ambiguous";
    // Every other result is printed as "error".
    default: return "error";
  }
}

// The outcome and, on success, the tree.
inline std::string ParseText(TCodeParser& Parser, std::u16string_view Text, TGrammarKind Kind,
                             IIdentifierInfoProvider* Provider = nullptr) {
  // The holder frees the parsed expression when this function returns, after the text has been
  // copied out of the tree.
  auto r = Parse(Parser, Text, Kind, {}, Provider);
  if (r->RecParseResult != prSuccess) return ResultText(r->RecParseResult);
  return TreeText(r->RecCodeElement);
}

// Units m, s and g, each with every SI prefix; and names:
//   x, y      variables (values delivering an object instance);
//   f         a function of one argument; Max a function of two;
//   T         a type: T(x) is a cast, and objects of T have the member Bar (which takes the instance);
//   List      a variable of type TList, whose default property Items takes one index;
//   Self      members: Width is found on self.
// Handles are the names as C strings, so that the printer shows them.
class TSmallWorldProvider : public TTestIdentifierProvider {
 public:
  TSmallWorldProvider() {
    // The three units are registered once per process and shared by every provider instance, since
    // registering the same symbol twice would give separate units.
    static PUnit const* units = [] {
      static PUnit u[3];
      TPrefixes all;
      // Every prefix is allowed, so any SI prefix may precede m, s or g.
      for (int p = 0; p < cPrefixCount; ++p) all.Include(static_cast<TPrefix>(p));
      u[0] = UnitRegister().NewUnit(u"m", nullptr, all, false, Kilo);
      u[1] = UnitRegister().NewUnit(u"s", nullptr, all, false, Kilo);
      u[2] = UnitRegister().NewUnit(u"g", nullptr, all, true, Kilo);
      return u;
    }();
    FUnits = units;
  }

  PUnit FindUnitSymbol(const char16_t* First, const char16_t* Last, int16_t& Prefix) override {
    // Last points at the final character, so the symbol's length is Last - First + 1.
    const std::u16string_view symbol(First, static_cast<std::size_t>(Last - First + 1));
    Prefix = 0;
    // An exact unit is tried first, so "m" is the metre and not a prefix.
    if (PUnit u = Unit(symbol)) return u;
    // The rest must be non-empty, so a prefix alone never matches; the first prefix whose rest is
    // a unit wins, e.g. "km" gives m with k's power.
    for (const TPrefixInfo& p : PrefixInfo)
      if (symbol.size() > p.Symbol.size() && symbol.substr(0, p.Symbol.size()) == p.Symbol)
        if (PUnit u = Unit(symbol.substr(p.Symbol.size()))) {
          Prefix = p.Power;
          return u;
        }
    return nullptr;
  }

  TIdentifierInfoResult FindIdentifierInfo(TIdentifierInfoHandle Qualifier, const UnicodeString& Identifier,
                                           int32_t ParameterCount, TIdentifierInfoParameterKind Kind,
                                           TIdentifierInfoHandle& SelfInfo, TIdentifierInfoHandle& Info,
                                           bool& Consumes) override {
    Consumes = false;
    const std::string name = Narrow(Identifier.view());
    const std::string q = Qualifier != nullptr ? static_cast<const char*>(Qualifier) : "";
    // Info is set before the checks, so every found result carries the name's handle.
    Info = Handle(name);
    // The only qualified name known is T's member Bar; any other qualifier fails below.
    if (q == "T" && name == "Bar") return irsIdentifierFound;
    if (!q.empty()) return ireIdentifierNotFound;
    // x, y and List take parameters only as a property, which is how List[i] reaches the default
    // property Items.
    if (name == "x" || name == "y" || name == "List") return ParameterCount == 0 || Kind == ipkProperty ? irsIdentifierFound : ireFoundNoParamsSupported;
    if (name == "f") return ParameterCount == 1 ? irsIdentifierFound : ireFoundParamCountMismatch;
    if (name == "Max") return ParameterCount == 2 ? irsIdentifierFound : ireFoundParamCountMismatch;
    // One argument makes T(x) a cast; otherwise T is used as a type.
    if (name == "T") return ParameterCount == 1 ? irsIdentifierFoundAsTypeCast : irsIdentifierFoundAsTypeAsClass;
    if (name == "Width") {
      // Width is a member of self, so the self handle is handed back with it.
      SelfInfo = Handle("Self");
      return irsIdentifierFoundOnSelf;
    }
    // An unknown name returns no handle.
    Info = nullptr;
    return ireIdentifierNotFound;
  }
  TIdentifierInfoHandle GetRegistrationType(TIdentifierInfoHandle, TIdentifierInfoHandle Registration) override {
    if (Registration == nullptr) return nullptr;
    const std::string name = static_cast<const char*>(Registration);
    // x and y are of type T, so their members are looked up with T as the qualifier.
    if (name == "x" || name == "y") return Handle("T");
    if (name == "List") return Handle("TList");
    return nullptr;
  }
  TIdentifierInfoHandle GetDefaultProperty(TIdentifierInfoHandle Qualifier) override {
    // Only TList has a default property.
    return Qualifier != nullptr && std::string(static_cast<const char*>(Qualifier)) == "TList" ? Handle("Items") : nullptr;
  }
  TIdentifierServices GetIdentifierServices(TIdentifierInfoHandle Registration, TIdentifierInfoParameterKind) override {
    const std::string name = Registration != nullptr ? static_cast<const char*>(Registration) : "";
    // These deliver object instances; Bar, Items and Width below need an instance to be applied
    // to.
    if (name == "x" || name == "y" || name == "List" || name == "Self") return {isGetValueProvider, isObjectInstance};
    if (name == "Bar" || name == "Items" || name == "Width") return {isGetValueProvider, isTakesObjectInstance};
    return {isGetValueProvider};
  }
  // "(x as T)": the instance is typed as T.
  TIdentifierServices GetInstanceQualifier(TIdentifierInfoHandle Registration, TIdentifierInfoHandle& Q) override {
    // The instance is qualified by the registration itself, so "(x as T)" continues with T's
    // members.
    Q = Registration;
    return {isGetValueProvider, isObjectInstance};
  }
  TIdentifierServices GetTypeServices(TIdentifierInfoHandle) override { return {isGetValueProvider, isObjectInstance}; }
  UnicodeString GetRegistrationName(TIdentifierInfoHandle Registration) override {
    // A null handle is named "nil"; unlike the base class, this override does not count into
    // FAsked.
    const char* n = Registration != nullptr ? static_cast<const char*>(Registration) : "nil";
    return UnicodeString(std::u16string(n, n + std::char_traits<char>::length(n)));
  }

 private:
  PUnit Unit(std::u16string_view Symbol) const {
    if (Symbol == u"m") return FUnits[0];
    if (Symbol == u"s") return FUnits[1];
    if (Symbol == u"g") return FUnits[2];
    return nullptr;
  }
  // Stable C strings per name.
  static TIdentifierInfoHandle Handle(const std::string& Name) {
    // Map nodes never move, so each c_str pointer stays valid as names are added; emplace returns
    // the existing entry for a known name, so equal names always yield the same handle and handles
    // compare by pointer.
    static std::map<std::string, std::string> names;
    return const_cast<char*>(names.emplace(Name, Name).first->second.c_str());
  }
  // Points into the function-local static array, which lives for the whole process.
  PUnit const* FUnits;
};

}  // namespace Vesk::CodeEval::Testing
