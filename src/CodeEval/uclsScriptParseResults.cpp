/*
 * Keeps a process-wide record, under one mutex, of which parse results each parser has handed to
 * scripts and which code elements each result has exposed, so that raw pointers coming back from
 * scripts can be checked before they are read. Add records a result under its parser; AddRoot and
 * AddChild then attach elements to it, and a child is held by every result that holds its parent.
 * Remove and RemoveParser drop results and unlink their elements, and an element stays live until
 * the last result holding it is gone. The two IsLive overloads answer by lookup in the two maps.
 * Elements can only be attached after their result has been added.
 */
#include "CodeEval/uclsScriptParseResults.h"

#include <mutex>
#include <unordered_map>
#include <unordered_set>

VESK_RECORD_TYPEINFO(Vesk::TParsedExpression)
VESK_RECORD_TYPEINFO(Vesk::TCodeElement)
VESK_ENUM_TYPEINFO(
    Vesk::TGrammarKind, u"grIdentifier", u"grQualifiedIdentifier", u"grDesignator", u"grQuotedString",
    u"grNaturalNumber", u"grNumber", u"grWhiteSpace", u"grExpression", u"grCompoundExpression", u"grFactor",
    u"grExprList", u"grArray", u"grPropertyExpressionList", u"grTerm", u"grSimpleExpression", u"grUnaryTerm",
    u"grReservedWord", u"grIdentList", u"grQualifiedIdentList", u"grFormalParameters", u"grFormalParm",
    u"grFunctionHeading", u"grClassFunctionHeading", u"grExportedHeading", u"grProcedureHeading",
    u"grClassProcedureHeading", u"grConstructorHeading", u"grDestructorHeading", u"grClassMethodList",
    u"grPropertyFormalParameters", u"grPropertyHeading", u"grClassPropertyHeading", u"grInterfaceType",
    u"grInterfaceMethodList", u"grEnumType", u"grSetType", u"grProcedureDirectives", u"grClassFieldList",
    u"grUsesClause", u"grClassType", u"grTypeDecl", u"grTypeSection", u"grInterfaceDecl",
    u"grImplementationDecl", u"grInterfaceSection", u"grImplementationSection", u"grInitSection", u"grUnit",
    u"grIfStmt", u"grCaseStmt", u"grRepeatStmt", u"grWhileStmt", u"grForStmt", u"grWithStmt",
    u"grTryExceptStmt", u"grTryFinallyStmt", u"grRaiseStmt", u"grCompoundStmt", u"grCallStatement",
    u"grAssignmentStatement", u"grInheritedStatement", u"grGotoStatement", u"grLabel", u"grBlock",
    u"grProcedureDecl", u"grClassProcedureDecl", u"grFunctionDecl", u"grClassFunctionDecl",
    u"grConstructorDecl", u"grDestructorDecl", u"grSimpleStatement", u"grStructStmt", u"grStatement",
    u"grStmtList", u"grRecType", u"grSimpleType", u"grInterfaceGUID", u"grTypeForwardDecl", u"grArrayType",
    u"grOrdinalType", u"grSubrangeType", u"grType", u"grClassRefType", u"grPointerType",
    u"grClassMethodResolution", u"grClassMethodResolutionList", u"grVarDecl", u"grVarSection", u"grConstDecl",
    u"grConstSection", u"grDeclSection", u"grCaseLabel", u"grCaseLabelList", u"grCaseSelector",
    u"grLabelDeclSection", u"grRoot", u"grEnumTypeElement", u"grEnumTypeElementList", u"grUnitString",
    u"grDisplayUnitString")
VESK_ENUM_TYPEINFO(
    Vesk::TElementType, u"etBoxedValueConst", u"etIdentifier", u"etTypedIdentifier", u"etQualifiedIdentifier",
    u"etWhiteSpace", u"etFactor", u"etTerm", u"etUnaryTerm", u"etOperator", u"etSimpleExpression",
    u"etExpression", u"etCompoundExpression", u"etExpressionList", u"etArray", u"etPropertyExpressionList",
    u"etReservedWord", u"etFormalParameters", u"etFunctionHeading", u"etClassFunctionHeading",
    u"etExportedHeading", u"etIdentifierList", u"etFormalParameter", u"etProcedureHeading",
    u"etClassProcedureHeading", u"etConstructorHeading", u"etDestructorHeading", u"etClassMethodList",
    u"etClassType", u"etClassDecl", u"etTypeDecl", u"etTypeSection", u"etInterfaceDecl",
    u"etPropertyFormalParameters", u"etPropertyHeading", u"etClassPropertyHeading", u"etInterfaceType",
    u"etInterfaceMethodList", u"etEnumType", u"etSetType", u"etProcedureDirectives", u"etClassFieldList",
    u"etInterfaceSection", u"etImplementationSection", u"etUnit", u"etUsesClause", u"etConstSection",
    u"etVarSection", u"etDeclSection", u"etLabelDeclSection", u"etProcedureDeclSection", u"etProcedureDecl",
    u"etConstructorDecl", u"etDestructorDecl", u"etFunctionDecl", u"etImplementationDecl", u"etInitSection",
    u"etStmtList", u"etCompoundStmt", u"etBlock", u"etDesignator", u"etSimpleStatement", u"etCallStatement",
    u"etAssignmentStatement", u"etInheritedStatement", u"etGotoStatement", u"etStructStmt", u"etStatement",
    u"etLabel", u"etConditionalStmt", u"etLoopStmt", u"etWithStmt", u"etTryExceptStmt", u"etTryFinallyStmt",
    u"etRaiseStmt", u"etIfStmt", u"etCaseStmt", u"etRepeatStmt", u"etWhileStmt", u"etForStmt", u"etRecType",
    u"etSimpleType", u"etInterfaceGUID", u"etTypeForwardDecl", u"etArrayType", u"etOrdinalType",
    u"etSubrangeType", u"etType", u"etClassRefType", u"etPointerType", u"etClassMethodResolution",
    u"etClassMethodResolutionList", u"etVarDecl", u"etConstDecl", u"etCaseLabel", u"etCaseLabelList",
    u"etCaseSelector", u"etEnumTypeElement", u"etEnumTypeElementList", u"etUnitString", u"etScaledUnitString")

namespace Vesk::ScriptParseResults {
namespace {

// Parser is compared by Remove, so a result cannot be given back through a parser other than the
// one that made it; Elements is what Forget walks to unlink the result's elements.
struct TResultEntry {
  const TCodeParser* Parser;
  std::unordered_set<PCodeElement> Elements;  // handed out through this result
};

// An element may be reached through several results of one parser (a remembered success is shared),
// so it stays live while any of them holds it.
struct TRegistry {
  std::mutex Lock;
  // Results and Elements are kept inverse to each other: an element's vector lists exactly the
  // results whose Elements set contains it, and an element with no holders has no key at all.
  std::unordered_map<PParsedExpression, TResultEntry> Results;
  std::unordered_map<PCodeElement, std::vector<PParsedExpression>> Elements;

  // The set insert guards the vector, so linking one element to one result twice records the
  // result only once; e.g. AddRoot(R, E) followed by AddChild(P, E) with P held by R leaves
  // Elements[E] as {R}.
  void Link(PParsedExpression Result, TResultEntry& Entry, PCodeElement Element) {
    if (Entry.Elements.insert(Element).second) Elements[Element].push_back(Result);
  }
  // Removes Result from each of its elements' holder lists and erases an element whose list
  // becomes empty, which makes IsLive(element) false; the caller erases the result's own entry
  // afterwards.
  void Forget(PParsedExpression Result, const TResultEntry& Entry) {
    for (PCodeElement E : Entry.Elements) {
      auto It = Elements.find(E);
      if (It == Elements.end()) continue;
      std::erase(It->second, Result);
      if (It->second.empty()) Elements.erase(It);
    }
  }
};

// Never destroyed: parsers owned by other statics are destroyed at exit and still look themselves up.
TRegistry& Registry() {
  static TRegistry* R = new TRegistry;
  return *R;
}

}  // namespace

void Add(const TCodeParser* Parser, PParsedExpression Result) {
  TRegistry& R = Registry();
  std::lock_guard G(R.Lock);
  // An entry that already exists for the same result is replaced by one under this parser with an
  // empty element set.
  R.Results.insert_or_assign(Result, TResultEntry{Parser, {}});
}

bool Remove(const TCodeParser* Parser, PParsedExpression Result) {
  TRegistry& R = Registry();
  std::lock_guard G(R.Lock);
  auto It = R.Results.find(Result);
  // A result that is unknown, or that was recorded under another parser, is left untouched.
  if (It == R.Results.end() || It->second.Parser != Parser) return false;
  R.Forget(Result, It->second);
  R.Results.erase(It);
  return true;
}

// Returns the held results in the map's iteration order.
std::vector<PParsedExpression> RemoveParser(const TCodeParser* Parser) {
  std::vector<PParsedExpression> Held;
  TRegistry& R = Registry();
  std::lock_guard G(R.Lock);
  for (auto It = R.Results.begin(); It != R.Results.end();) {
    if (It->second.Parser != Parser) {
      ++It;
      continue;
    }
    Held.push_back(It->first);
    R.Forget(It->first, It->second);
    // Erase returns the next iterator, so the loop stays valid while it removes entries.
    It = R.Results.erase(It);
  }
  return Held;
}

bool IsLive(PParsedExpression Result) noexcept {
  TRegistry& R = Registry();
  std::lock_guard G(R.Lock);
  return R.Results.contains(Result);
}

void AddRoot(PParsedExpression Result, PCodeElement Element) {
  TRegistry& R = Registry();
  std::lock_guard G(R.Lock);
  auto It = R.Results.find(Result);
  // A result that is not live is ignored, so no element can become live without a holder.
  if (It != R.Results.end()) R.Link(Result, It->second, Element);
}

bool AddChild(PCodeElement Parent, PCodeElement Child) {
  TRegistry& R = Registry();
  std::lock_guard G(R.Lock);
  auto It = R.Elements.find(Parent);
  if (It == R.Elements.end()) return false;
  // Copied: linking may grow the map that holds the parent's list.
  const std::vector<PParsedExpression> Holders = It->second;
  // Every result in a holder list is still a key of Results, because Forget takes it out of the
  // lists before the entry is erased, so at() finds it. The child joins each holder of the parent:
  // if the parent is held by R1 and R2, the child stays live until both are removed.
  for (PParsedExpression Result : Holders) R.Link(Result, R.Results.at(Result), Child);
  return true;
}

bool IsLive(PCodeElement Element) noexcept {
  TRegistry& R = Registry();
  std::lock_guard G(R.Lock);
  // An element counts as live only while at least one recorded result holds it.
  return R.Elements.contains(Element);
}

}  // namespace Vesk::ScriptParseResults
