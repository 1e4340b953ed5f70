// The structure handlers of the token-handler unit: expression levels, lists, statements, directives
// and designators.
#include "CodeEval/uclsCodeParserTokenHandlers.h"
#include "CodeEval/uclsExceptions.h"
#include "CodeEval/ucstCodeParserMessages.h"

namespace Vesk {

// ---- TMultiElementParentHandler -----------------------------------------------------------------

// Every replay ends with ClearGrammar, whatever its outcome, so the next one starts with no children and
// nothing of a subclass's state left: there is nothing to clear here.
void TMultiElementParentHandler::StartGrammar(PPath, TParseResult&) {}

// The list is detached before its links are released, so the handler holds no list while the
// release runs. A replay that ended in TakeChildren has already emptied it.
void TMultiElementParentHandler::ClearGrammar() {
  PConsolidatedRecordLinkRecord head = FElementHead;
  FElementHead = FElementTail = nullptr;
  if (head != nullptr) FConsolidatedElementRecordAllocater->ReleaseLinks(head);
}

// Children are linked at the tail, so they keep the order of the events.
void TMultiElementParentHandler::Append(PCodeElement Element) {
  FConsolidatedElementRecordAllocater->Link(Element, FElementHead, FElementTail);
}

void TMultiElementParentHandler::HandleConsolidatedElement(PPath Path, PTransition, TParseResult& ParseResult) {
  // Every consolidated-element step must carry an element; a null one is an internal error, not a
  // rejection of the text.
  if (Path->RecConsolidatedElement == nullptr) {
    ParseResult = prInternalError;
    return;
  }
  Append(Path->RecConsolidatedElement);
}

void TMultiElementParentHandler::AppendOperator(TOperatorType Operator) {
  PCodeElement e = FConsolidatedElementRecordAllocater->New(etOperator);
  e->RecOperator = Operator;
  Append(e);
}

// Maps the step's reserved-word element to a new operator element; the word itself is not
// appended. Any reserved word outside the switch is an internal error.
void TMultiElementParentHandler::HandleReservedWordAsOperator(PPath Path, PTransition, TParseResult& ParseResult) {
  PCodeElement word = Path->RecConsolidatedElement;
  if (word == nullptr || word->RecType != etReservedWord) {
    ParseResult = prInternalError;
    return;
  }
  TOperatorType op;
  switch (word->RecReservedWord) {
    case rwAnd: op = opAnd; break;
    case rwAs: op = opAs; break;
    case rwDiv: op = opDiv; break;
    case rwIn: op = opIn; break;
    case rwIs: op = opIs; break;
    case rwMod: op = opMod; break;
    case rwNot: op = opNot; break;
    case rwOr: op = opOr; break;
    case rwShl: op = opShl; break;
    case rwShr: op = opShr; break;
    case rwXor: op = opXor; break;
    default: ParseResult = prInternalError; return;
  }
  AppendOperator(op);
}

// Walks the list on every call, so the cost is one step per child.
int32_t TMultiElementParentHandler::ChildCount() const noexcept {
  int32_t n = 0;
  for (PConsolidatedRecordLinkRecord l = FElementHead; l != nullptr; l = l->RecNext) ++n;
  return n;
}

// The new element takes the whole link list as its children, and each child gets it as its parent.
// The handler's list is emptied, so ClearGrammar releases none of these links. With no children
// the element gets an empty list.
PCodeElement TMultiElementParentHandler::TakeChildren(TElementType ElementType) {
  PCodeElement e = FConsolidatedElementRecordAllocater->New(ElementType, FElementHead);
  for (PConsolidatedRecordLinkRecord l = FElementHead; l != nullptr; l = l->RecNext) l->RecItem->RecParent = e;
  FElementHead = FElementTail = nullptr;
  return e;
}

void TMultiElementParentHandler::EndAsSingleElement(PCodeElement& ConsolidatedElement, TElementType ElementType) {
  // Exactly one child (head and tail the same link) passes up unwrapped; no child, or two or more,
  // get a new element of ElementType.
  if (FElementHead != nullptr && FElementHead == FElementTail) {
    // The child passes up; the engine takes the reference its link held (the step still holds one).
    PCodeElement child = FElementHead->RecItem;
    FConsolidatedElementRecordAllocater->Links().Release(FElementHead);
    FElementHead = FElementTail = nullptr;
    // The count is lowered directly rather than by a release call, so nothing is freed here,
    // whatever the count comes to.
    --child->RecRefCount;
    ConsolidatedElement = child;
    return;
  }
  ConsolidatedElement = TakeChildren(ElementType);
}

void TElementTypeMultiElementParentHandler::EndGrammar(TParseResult&, PCodeElement& ConsolidatedElement) {
  // Always wraps, even a single child, unlike EndAsSingleElement.
  ConsolidatedElement = TakeChildren(FElementType);
}

void TSingleElementTypeMultiElementParentHandler::EndGrammar(TParseResult&, PCodeElement& ConsolidatedElement) {
  EndAsSingleElement(ConsolidatedElement, FElementType);
}

// ---- operators of factors and relations ---------------------------------------------------------

void TFactorHandler::HandleOperator(PPath Path, PTransition, TParseResult& ParseResult) {
  // "@" is the only character this handler takes, as opReference.
  if (Path->RecChar == u'@')
    AppendOperator(opReference);
  else
    ParseResult = prInternalError;
}

void TExpressionHandler::HandleOperator(PPath Path, PTransition, TParseResult& ParseResult) {
  // A two-character operator arrives as two events, and the second rewrites the operator the first
  // appended: for "<=", "<" appends opSmallerThan and "=" turns it into opSmallerOrEqual; "<>"
  // gives opNotEqual and ">=" gives opGreaterOrEqual.
  PCodeElement last = LastChild();
  const bool afterOperator = last != nullptr && last->RecType == etOperator;
  switch (Path->RecChar) {
    case u'<': AppendOperator(opSmallerThan); return;
    case u'=':
      if (!afterOperator) {
        AppendOperator(opEqual);
      } else if (last->RecOperator == opSmallerThan) {
        last->RecOperator = opSmallerOrEqual;
      } else if (last->RecOperator == opGreaterThan) {
        last->RecOperator = opGreaterOrEqual;
      } else {
        // An "=" after any other operator, such as the second one in "==", is an invalid operator.
        ParseResult = prInvalidOperator;
      }
      return;
    case u'>':
      // ">" pairs only with a preceding "<"; ">>" or "=>" is an invalid operator.
      if (!afterOperator)
        AppendOperator(opGreaterThan);
      else if (last->RecOperator == opSmallerThan)
        last->RecOperator = opNotEqual;
      else
        ParseResult = prInvalidOperator;
      return;
    // Any other character is an internal error.
    default: ParseResult = prInternalError;
  }
}

// ---- statements and directives ------------------------------------------------------------------

void TProcedureDirectivesHandler::StartGrammar(PPath Path, TParseResult& ParseResult) {
  TMultiElementParentHandler::StartGrammar(Path, ParseResult);
  // The guard data of the transition that entered the grammar limits the directive words. Without
  // a transition, as with a zeroed step, no word is filtered.
  FGuardData = Path->RecTransition != nullptr ? Path->RecTransition->RecGuardData : nullptr;
  FHasDirective = false;
}

void TProcedureDirectivesHandler::HandleReservedWord(PPath Path, PTransition, TParseResult& ParseResult) {
  PCodeElement word = Path->RecConsolidatedElement;
  if (word == nullptr || word->RecType != etReservedWord) {
    ParseResult = prInternalError;
    return;
  }
  if (FGuardData != nullptr && !FGuardData->RecAcceptableReservedWords.Contains(word->RecReservedWord)) {
    ParseResult = prGeneralError;
    return;
  }
  // An accepted word is appended as it is, not turned into an operator.
  Append(word);
  FHasDirective = true;
}

void TProcedureDirectivesHandler::EndGrammar(TParseResult& ParseResult, PCodeElement& ConsolidatedElement) {
  // A list without a single directive is refused.
  if (!FHasDirective) {
    ParseResult = prGeneralError;
    return;
  }
  ConsolidatedElement = TakeChildren(etProcedureDirectives);
}

void TAssignmentStatementHandler::StartGrammar(PPath Path, TParseResult& ParseResult) {
  TMultiElementParentHandler::StartGrammar(Path, ParseResult);
  // The state goes stStart, stAfterDesignator, stAfterExpression, and each handler checks the
  // state it expects, so events in any other order fail.
  FState = stStart;
}

void TAssignmentStatementHandler::HandleDesignator(PPath Path, PTransition Transition, TParseResult& ParseResult) {
  // Only the first child may be a designator; a second one is refused.
  if (FState != stStart) {
    ParseResult = prGeneralError;
    return;
  }
  HandleConsolidatedElement(Path, Transition, ParseResult);
  FState = stAfterDesignator;
}

void TAssignmentStatementHandler::HandleExpression(PPath Path, PTransition Transition, TParseResult& ParseResult) {
  // An expression is taken only directly after the designator, and only once.
  if (FState != stAfterDesignator) {
    ParseResult = prGeneralError;
    return;
  }
  HandleConsolidatedElement(Path, Transition, ParseResult);
  FState = stAfterExpression;
}

void TAssignmentStatementHandler::EndGrammar(TParseResult& ParseResult, PCodeElement& ConsolidatedElement) {
  // "x := 1" ends after the expression and becomes an assignment. "f" alone becomes a call
  // statement only where FConsolidateCallStatement is set. Any other state is a general error.
  if (FState == stAfterExpression)
    ConsolidatedElement = TakeChildren(etAssignmentStatement);
  else if (FState == stAfterDesignator && FConsolidateCallStatement)
    ConsolidatedElement = TakeChildren(etCallStatement);
  else
    ParseResult = prGeneralError;
}

void TIFStatementHandler::EndGrammar(TParseResult& ParseResult, PCodeElement& ConsolidatedElement) {
  // A dangling else inside a structured statement around a nested if without one.
  if (ChildCount() == 3) {
    PCodeElement second = FElementHead->RecNext->RecItem;
    if (second->RecType == etStructStmt && second->RecChildLinks != nullptr &&
        second->RecChildLinks->RecItem->RecType == etIfStmt) {
      int32_t n = 0;
      for (PConsolidatedRecordLinkRecord l = second->RecChildLinks->RecItem->RecChildLinks; l != nullptr; l = l->RecNext)
        ++n;
      if (n < 3) {
        ParseResult = prInvalidToken;
        return;
      }
    }
  }
  ConsolidatedElement = TakeChildren(etIfStmt);
}

// ---- TDesignatorHandler -------------------------------------------------------------------------

TDesignatorHandler::TDesignatorHandler(TCodeElementRecordAllocater& Elements,
                                       TComPtr<IIdentifierInfoProvider>& IdentifierInfoProvider, bool UseExceptions) noexcept
    : TMultiElementParentHandler(Elements), FIdentifierInfoProvider(&IdentifierInfoProvider), FUseExceptions(UseExceptions) {
  // The two links form a ring, so NextLink alternates between them, and a chain of parts keeps
  // only the tail and the link before it.
  FDesignatorLinkA.RecNext = &FDesignatorLinkB;
  FDesignatorLinkB.RecNext = &FDesignatorLinkA;
  FPassUpEvent = TTransitionHandlerEvent::Of<&TDesignatorHandler::HandleIdentifier>(this);
}

bool TDesignatorHandler::PassesUp(PCodeElement Element) const noexcept {
  // A part is passed up only outside resolving mode, and only when it is an identifier element.
  return !Resolving() && Element != nullptr && Element->RecType == etIdentifier;
}

// Gives back the references that parts and links still hold when the handler goes away.
TDesignatorHandler::~TDesignatorHandler() { ClearGrammar(); }

void TDesignatorHandler::SetCounted(PCodeElement& Slot, PCodeElement Element) noexcept {
  // The new element is counted before the old one is released, so setting a slot to the element it
  // already holds does not free it.
  if (Element != nullptr) TCodeElementRecordAllocater::AddRef(Element);
  PCodeElement old = Slot;
  Slot = Element;
  FConsolidatedElementRecordAllocater->ReleaseRefChk(old);
}

void TDesignatorHandler::ReleaseCounted(PCodeElement& Slot) noexcept {
  PCodeElement old = Slot;
  Slot = nullptr;
  FConsolidatedElementRecordAllocater->ReleaseRefChk(old);
}

void TDesignatorHandler::ResetLink(TDesignatorLink& Link) noexcept {
  // Plain fields are reset, and the two counted slots give their references back.
  Link.RecLinkType = ltIdentifier;
  Link.RecState = dlsStart;
  Link.RecQualifier = nullptr;
  Link.RecIdentifier = UnicodeString();
  Link.RecIdentifierInfo = nullptr;
  Link.RecIdentifierConversion = icNone;
  Link.RecOutputQualifier = nullptr;
  Link.RecServices = {};
  Link.RecAquiredFields = {};
  ReleaseCounted(Link.RecParametersCE);
  ReleaseCounted(Link.RecOutputCE);
  Link.RecPrevious = nullptr;
}

void TDesignatorHandler::StartGrammar(PPath Path, TParseResult& ParseResult) {
  TMultiElementParentHandler::StartGrammar(Path, ParseResult);
  FTail = nullptr;
}

void TDesignatorHandler::ClearGrammar() {
  TMultiElementParentHandler::ClearGrammar();
  // A part kept aside by CollectPart is released even if EndGrammar never ran.
  ReleaseCounted(FPrecedingConsolidatedElement);
  // Links are taken only through NextLink, which leaves a tail: without one both are as reset.
  if (FTail == nullptr) return;
  ResetLink(FDesignatorLinkA);
  ResetLink(FDesignatorLinkB);
  FTail = nullptr;
}

bool TDesignatorHandler::Fail(TParseResult& ParseResult) {
  // Returns false, so a caller can write return Fail(...).
  ParseResult = prDisallowedDesignator;
  return false;
}

bool TDesignatorHandler::Fail(TParseResult& ParseResult, const char16_t* Message, const UnicodeString& Name) {
  ParseResult = prDisallowedDesignator;
  // ParseResult is set before the throw; with exceptions off, only the result tells of the
  // failure.
  if (FUseExceptions) throw CodeEval::EDesignatorError(Message, {Name});
  return false;
}

void TDesignatorHandler::CollectPart(PCodeElement Element) {
  // Outside resolving mode the latest part is kept aside and the one before it is appended, so the
  // last part stays out of the list until EndGrammar. "a" alone passes up as it is, while "f(x)"
  // appends f when the list arrives and ends as an etDesignator of two children.
  if (FPrecedingConsolidatedElement != nullptr) {
    Append(FPrecedingConsolidatedElement);
    ReleaseCounted(FPrecedingConsolidatedElement);
  }
  // The kept part holds its own reference, released when it is appended or in ClearGrammar.
  TCodeElementRecordAllocater::AddRef(Element);
  FPrecedingConsolidatedElement = Element;
}

PDesignatorLink TDesignatorHandler::NextLink() noexcept {
  // The first link is A; each later one is the tail's ring neighbour, reset before use and linked
  // back to the old tail.
  PDesignatorLink next = FTail != nullptr ? FTail->RecNext : &FDesignatorLinkA;
  ResetLink(*next);
  next->RecPrevious = FTail;
  FTail = next;
  return next;
}

void TDesignatorHandler::HandleInherited(PPath Path, PTransition, TParseResult& ParseResult) {
  // In resolving mode "inherited" may only start the chain; the identifier after it fills the same
  // link as dlsInheritedIdentifier.
  if (!Resolving()) {
    if (Path->RecConsolidatedElement == nullptr) {
      ParseResult = prInternalError;
      return;
    }
    CollectPart(Path->RecConsolidatedElement);
    return;
  }
  if (FTail != nullptr) {
    Fail(ParseResult);
    return;
  }
  NextLink()->RecState = dlsInherited;
}

void TDesignatorHandler::HandleCompoundExpression(PPath Path, PTransition, TParseResult& ParseResult) {
  PCodeElement e = Path->RecConsolidatedElement;
  if (e == nullptr) {
    ParseResult = prInternalError;
    return;
  }
  if (!Resolving()) {
    CollectPart(e);
    return;
  }
  // A compound expression must start the chain; its element becomes the link's output directly.
  if (FTail != nullptr) {
    Fail(ParseResult);
    return;
  }
  PDesignatorLink link = NextLink();
  link->RecLinkType = ltExpression;
  link->RecState = dlsCompoundExpression;
  SetCounted(link->RecOutputCE, e);
}

void TDesignatorHandler::HandleDereferenceOperator(PPath, PTransition, TParseResult& ParseResult) {
  // A dereference operator cannot be taken in resolving mode.
  if (Resolving()) {
    Fail(ParseResult);
    return;
  }
  PCodeElement op = FConsolidatedElementRecordAllocater->New(etOperator);
  op->RecOperator = opDereference;
  CollectPart(op);
}

void TDesignatorHandler::HandleIdentifier(PPath Path, PTransition, TParseResult& ParseResult) {
  PCodeElement e = Path->RecConsolidatedElement;
  if (e == nullptr || e->RecType != etIdentifier) {
    ParseResult = prInternalError;
    return;
  }
  if (!Resolving()) {
    CollectPart(e);
    return;
  }
  const UnicodeString& name = e->RecIdentifier->RecIdentifier;
  // The first name opens the chain.
  if (FTail == nullptr) {
    PDesignatorLink link = NextLink();
    link->RecIdentifier = name;
    link->RecState = dlsIdentifier;
    return;
  }
  // A name after "inherited" completes that link instead of opening a new one.
  if (FTail->RecState == dlsInherited) {
    FTail->RecIdentifier = name;
    FTail->RecState = dlsInheritedIdentifier;
    return;
  }
  // For "a.b" the link of a is resolved and its output element built before b gets its own link.
  // When resolved, b takes a's output type as its qualifier.
  if (FTail->RecState < dlsIdentifierInfo && !ResolveLink(FTail, ParseResult)) return;
  if (FTail->RecState != dlsOutputCE && !BuildOutputElement(FTail, ParseResult)) return;
  PDesignatorLink link = NextLink();
  link->RecIdentifier = name;
  link->RecState = dlsIdentifier;
}

// Returns null both on an error and when the list was only collected. Callers stop in both cases,
// and ParseResult tells the two apart.
PCodeElement TDesignatorHandler::ArgumentListToResolve(PPath Path, TParseResult& ParseResult) {
  PCodeElement list = Path->RecConsolidatedElement;
  if (list == nullptr) {
    ParseResult = prInternalError;
    return nullptr;
  }
  if (!Resolving()) {
    CollectPart(list);
    return nullptr;
  }
  // An argument list needs a named part before it.
  if (FTail == nullptr || FTail->RecState == dlsStart || FTail->RecState == dlsInherited) {
    Fail(ParseResult);
    return nullptr;
  }
  return list;
}

void TDesignatorHandler::HandleExpressionList(PPath Path, PTransition, TParseResult& ParseResult) {
  PCodeElement list = ArgumentListToResolve(Path, ParseResult);
  if (list == nullptr) return;
  // A part already resolved cannot take a second argument list, as in "f(1)(2)".
  if (FTail->RecState >= dlsIdentifierInfo) {
    Fail(ParseResult);
    return;
  }
  bool consumed = false;
  // Whether the provider consumed the list is not needed here; ResolveLink attaches a normal list
  // to the link itself.
  ResolveLink(FTail, list, ipkNormal, consumed, ParseResult);
}

void TDesignatorHandler::HandlePropertyExpressionList(PPath Path, PTransition, TParseResult& ParseResult) {
  PCodeElement list = ArgumentListToResolve(Path, ParseResult);
  if (list == nullptr) return;
  bool consumed = false;
  // A part not yet resolved first tries the list as its own property parameters; if the provider
  // consumed it, the part is done.
  if (FTail->RecState < dlsIdentifierInfo) {
    if (!ResolveLink(FTail, list, ipkProperty, consumed, ParseResult)) return;
    if (consumed) return;
  }
  // The list indexes the default property of the tail's value.
  PDesignatorLink tail = FTail;
  // The output qualifier comes from the tail's resolved info, before its output element is built.
  TIdentifierInfoHandle q = GetOutputQualifier(tail);
  if (tail->RecState != dlsOutputCE && !BuildOutputElement(tail, ParseResult)) return;
  if (q == nullptr) {
    Fail(ParseResult, SDesignatorNoDefaultProperty, Provider().GetRegistrationName(tail->RecIdentifierInfo));
    return;
  }
  TIdentifierInfoHandle d = Provider().GetDefaultProperty(q);
  if (d == nullptr) {
    Fail(ParseResult, SDesignatorNoDefaultProperty, Provider().GetRegistrationName(q));
    return;
  }
  // The default property opens a new link that is already resolved and carries the list as its
  // parameters.
  PDesignatorLink link = NextLink();
  link->RecIdentifierInfo = d;
  link->RecState = dlsIdentifierInfo;
  SetCounted(link->RecParametersCE, list);
}

TIdentifierInfoHandle TDesignatorHandler::GetOutputQualifier(PDesignatorLink Link) {
  // The provider is asked once per link; RecAquiredFields records that the answer is cached, even
  // a null answer.
  if (!Link->RecAquiredFields.Contains(ifOutQualifier)) {
    Link->RecOutputQualifier = Provider().GetRegistrationType(Link->RecQualifier, Link->RecIdentifierInfo);
    Link->RecAquiredFields.Include(ifOutQualifier);
  }
  return Link->RecOutputQualifier;
}

TIdentifierServices TDesignatorHandler::GetServices(PDesignatorLink Link) {
  // Cached per link in the same way as the output qualifier.
  if (!Link->RecAquiredFields.Contains(ifServices)) {
    // A type converted to its class is a type used as a value, as with one argument in a cast.
    Link->RecServices = Provider().GetIdentifierServices(
        Link->RecIdentifierInfo, Link->RecIdentifierConversion == icTypeAsClass ? ipkNormal : ipkNone);
    Link->RecAquiredFields.Include(ifServices);
  }
  return Link->RecServices;
}

bool TDesignatorHandler::ResolveLink(PDesignatorLink Link, TParseResult& ParseResult) {
  bool consumed = false;
  return ResolveLink(Link, nullptr, ipkNone, consumed, ParseResult);
}

bool TDesignatorHandler::BindToSelf(PDesignatorLink Link, TIdentifierInfoHandle SelfInfo, TParseResult& ParseResult) {
  // The self element is counted for the length of the build and released afterwards;
  // BuildLinkElement may keep it as the instance of the element it makes.
  PCodeElement self = FConsolidatedElementRecordAllocater->NewTypedIdentiferElement(etTypedIdentifier, nullptr, SelfInfo,
                                                                                    icNone, nullptr);
  TCodeElementRecordAllocater::AddRef(self);
  const bool ok = BuildLinkElement(Link, Provider().GetIdentifierServices(SelfInfo, ipkNone), self, ParseResult);
  FConsolidatedElementRecordAllocater->ReleaseRef(self);
  return ok;
}

bool TDesignatorHandler::ResolveLink(PDesignatorLink Link, PCodeElement Parameters,
                                     TIdentifierInfoParameterKind ParameterKind, bool& Consumed,
                                     TParseResult& ParseResult) {
  int32_t count = 0;
  // Parameters are counted only when there are some and a kind is given; a plain resolve asks with
  // a count of zero.
  if (Parameters != nullptr && ParameterKind != ipkNone)
    for (PConsolidatedRecordLinkRecord l = Parameters->RecChildLinks; l != nullptr; l = l->RecNext) ++count;
  bool used = false;
  TIdentifierInfoHandle selfInfo = nullptr;
  TIdentifierInfoResult r = irsIdentifierFound;
  IIdentifierInfoProvider& provider = Provider();
  switch (Link->RecState) {
    case dlsInheritedIdentifier:
      r = provider.FindInheritedIdentifierInfo(Link->RecIdentifier, count, ParameterKind, selfInfo,
                                               Link->RecIdentifierInfo, Consumed);
      // A found inherited name takes the parameters and builds its element at once, with self as
      // the instance.
      if (r == irsIdentifierFound || r == irsIdentifierFoundQualified) {
        SetCounted(Link->RecParametersCE, Parameters);
        used = true;
        Link->RecState = dlsIdentifierInfo;
        if (!BindToSelf(Link, selfInfo, ParseResult)) return false;
      }
      break;
    case dlsIdentifier: {
      // The previous link is resolved first, so that its output type can qualify this name.
      if (PDesignatorLink previous = Link->RecPrevious) {
        if (previous->RecState < dlsIdentifierInfo && !ResolveLink(previous, ParseResult)) return false;
        Link->RecQualifier = GetOutputQualifier(previous);
      }
      r = provider.FindIdentifierInfo(Link->RecQualifier, Link->RecIdentifier, count, ParameterKind, selfInfo,
                                      Link->RecIdentifierInfo, Consumed);
      switch (r) {
        case irsIdentifierFound:
        case irsIdentifierFoundQualified: Link->RecState = dlsIdentifierInfo; break;
        case irsIdentifierFoundOnSelf:
          Link->RecState = dlsIdentifierInfo;
          // A property found on self takes the list only where the provider consumed it; otherwise
          // the list is left for a default property.
          if (ParameterKind != ipkProperty || Consumed) {
            SetCounted(Link->RecParametersCE, Parameters);
            used = true;
          }
          if (!BindToSelf(Link, selfInfo, ParseResult)) return false;
          break;
        case irsIdentifierFoundAsTypeCast:
          // For a cast "T(x)" the first argument x becomes the link's output, and T gives the
          // output qualifier and the services. A cast with no argument fails.
          if (Parameters == nullptr || Parameters->RecChildLinks == nullptr) return Fail(ParseResult);
          SetCounted(Link->RecOutputCE, Parameters->RecChildLinks->RecItem);
          used = true;
          Link->RecOutputQualifier = Link->RecIdentifierInfo;
          Link->RecServices = provider.GetTypeServices(Link->RecIdentifierInfo);
          Link->RecAquiredFields = {ifOutQualifier, ifServices};
          Link->RecState = dlsOutputCE;
          break;
        case irsIdentifierFoundAsInterfaceAsConst:
        // The type or interface name itself becomes the output element, carrying the conversion
        // and any parameters.
        case irsIdentifierFoundAsTypeAsClass: {
          Link->RecOutputQualifier = Link->RecIdentifierInfo;
          Link->RecAquiredFields.Include(ifOutQualifier);
          Link->RecIdentifierConversion = r == irsIdentifierFoundAsInterfaceAsConst ? icInterfaceAsConst : icTypeAsClass;
          PCodeElement e = FConsolidatedElementRecordAllocater->NewTypedIdentiferElement(
              etTypedIdentifier, nullptr, Link->RecIdentifierInfo, Link->RecIdentifierConversion, Parameters);
          SetCounted(Link->RecOutputCE, e);
          used = true;
          Link->RecState = dlsOutputCE;
          break;
        }
        default: break;
      }
      break;
    }
    case dlsCompoundExpression: {
      // A compound expression takes no normal argument list.
      if (ParameterKind == ipkNormal) return Fail(ParseResult);
      // Only "(x as T)" names a type for the parts that follow.
      PCodeElement term = Link->RecOutputCE;
      PConsolidatedRecordLinkRecord c1 = term->RecType == etTerm ? term->RecChildLinks : nullptr;
      PConsolidatedRecordLinkRecord c2 = c1 != nullptr ? c1->RecNext : nullptr;
      PConsolidatedRecordLinkRecord c3 = c2 != nullptr ? c2->RecNext : nullptr;
      // The term needs a third child that is a typed identifier after an opAs operator; anything
      // shorter or different fails.
      if (c3 == nullptr || c2->RecItem->RecType != etOperator || c2->RecItem->RecOperator != opAs ||
          c3->RecItem->RecType != etTypedIdentifier)
        return Fail(ParseResult);
      Link->RecServices = provider.GetInstanceQualifier(c3->RecItem->RecTypedIdentifierElement->RecIdentifierInfoHandle,
                                                        Link->RecOutputQualifier);
      Link->RecAquiredFields = {ifOutQualifier, ifServices};
      Link->RecState = dlsOutputCE;
      // Returns before the result check below, since no lookup was made.
      return true;
    }
    // A link already resolved or built is left as it is.
    default: return true;
  }
  // Found results go on. Each provider error maps to its message with the registration name or the
  // qualified name, and any other result is a plain failure.
  switch (r) {
    case irsIdentifierFound:
    case irsIdentifierFoundQualified:
    case irsIdentifierFoundOnSelf:
    case irsIdentifierFoundAsTypeCast:
    case irsIdentifierFoundAsInterfaceAsConst:
    case irsIdentifierFoundAsTypeAsClass: break;
    case ireFoundPropertyNoNormalParametersSupported:
      return Fail(ParseResult, SDesignatorNormalParametersNotSupported, provider.GetRegistrationName(Link->RecIdentifierInfo));
    case ireFoundParamCountMismatch:
      return Fail(ParseResult, SDesignatorParamCountMismatch, provider.GetRegistrationName(Link->RecIdentifierInfo));
    case ireFoundNoParamsSupported:
      return Fail(ParseResult, SDesignatorParametersNotSupported, provider.GetRegistrationName(Link->RecIdentifierInfo));
    case ireNoInheritedInstance:
      return Fail(ParseResult, SDesignatorNoInheritedInstance,
                  provider.GetQualifiedIdentifierName(Link->RecQualifier, Link->RecIdentifier));
    case ireIdentifierNotFound:
      return Fail(ParseResult, SDesignatorIdentifierNotFound,
                  provider.GetQualifiedIdentifierName(Link->RecQualifier, Link->RecIdentifier));
    default: return Fail(ParseResult);
  }
  // Parameters not yet attached are attached for a normal list, and for a property list only where
  // the provider consumed it.
  if (!used && (ParameterKind == ipkNormal || (ParameterKind == ipkProperty && Consumed)))
    SetCounted(Link->RecParametersCE, Parameters);
  return true;
}

bool TDesignatorHandler::BuildLinkElement(PDesignatorLink Link, TIdentifierServices I, PCodeElement Instance,
                                          TParseResult& ParseResult) {
  const TIdentifierServices s = GetServices(Link);
  PCodeElement instance = nullptr;
  bool asClass = false;
  // A matching kind passes Instance in as it is.
  if ((s.Contains(isTakesObjectInstance) && I.Contains(isObjectInstance)) ||
      (s.Contains(isTakesInterfaceInstance) && I.Contains(isInterfaceInstance)) ||
      (s.Contains(isTakesClassInstance) && I.Contains(isClassInstance)) ||
      (s.Contains(isTakesPointerInstance) && I.Contains(isPointerInstance)) ||
      (s.Contains(isTakesBaseTypeInstance) && I.Contains(isBaseTypeInstance))) {
    instance = Instance;
  } else if (s.Contains(isTakesClassInstance) && I.Contains(isObjectInstance)) {
    instance = Instance;
    asClass = true;
  } else if (s.Contains(isTakesObjectInstance) || s.Contains(isTakesClassInstance) ||
             s.Contains(isTakesInterfaceInstance) || s.Contains(isTakesPointerInstance)) {
    return Fail(ParseResult, SDesignatorInstanceMismatch, Provider().GetRegistrationName(Link->RecIdentifierInfo));
  }
  PCodeElement e = FConsolidatedElementRecordAllocater->NewTypedIdentiferElement(
      etTypedIdentifier, instance, Link->RecIdentifierInfo, Link->RecIdentifierConversion, Link->RecParametersCE);
  e->RecTypedIdentifierElement->RecObjectInstanceAsClassInstance = asClass;
  SetCounted(Link->RecOutputCE, e);
  Link->RecState = dlsOutputCE;
  return true;
}

bool TDesignatorHandler::BuildOutputElement(PDesignatorLink Link, TParseResult& ParseResult) {
  PDesignatorLink previous = Link->RecPrevious;
  // A first link has no instance to take.
  if (previous == nullptr) return BuildLinkElement(Link, {}, nullptr, ParseResult);
  // After a compound expression, the expression's output is the instance. It is marked as a class
  // only where the link takes a class and the expression delivers an object but no class.
  if (previous->RecLinkType == ltExpression) {
    const TIdentifierServices s = GetServices(Link);
    const TIdentifierServices p = GetServices(previous);
    PCodeElement e = FConsolidatedElementRecordAllocater->NewTypedIdentiferElement(
        etTypedIdentifier, previous->RecOutputCE, Link->RecIdentifierInfo, Link->RecIdentifierConversion,
        Link->RecParametersCE);
    e->RecTypedIdentifierElement->RecObjectInstanceAsClassInstance =
        s.Contains(isTakesClassInstance) && !p.Contains(isClassInstance) && p.Contains(isObjectInstance);
    SetCounted(Link->RecOutputCE, e);
    Link->RecState = dlsOutputCE;
    return true;
  }
  if (previous->RecState < dlsIdentifierInfo && !ResolveLink(previous, ParseResult)) return false;
  const TIdentifierServices p = GetServices(previous);
  // Otherwise the previous link must deliver a value of some instance kind through
  // isGetValueProvider; if it does not, the link is built without an instance.
  const bool deliversInstance =
      p.Contains(isGetValueProvider) && (p.Contains(isObjectInstance) || p.Contains(isClassInstance) ||
                                         p.Contains(isPointerInstance) || p.Contains(isInterfaceInstance) ||
                                         p.Contains(isBaseTypeInstance));
  if (!deliversInstance) return BuildLinkElement(Link, {}, nullptr, ParseResult);
  // The previous output is built first, so that it can serve as the instance.
  if (previous->RecState != dlsOutputCE && !BuildOutputElement(previous, ParseResult)) return false;
  return BuildLinkElement(Link, p, previous->RecOutputCE, ParseResult);
}

void TDesignatorHandler::EndGrammar(TParseResult& ParseResult, PCodeElement& ConsolidatedElement) {
  // Outside resolving mode a lone part passes up; more parts get the last one appended and are
  // wrapped in an etDesignator.
  if (!Resolving()) {
    if (FPrecedingConsolidatedElement == nullptr) {
      ParseResult = prInternalError;
      return;
    }
    if (FElementHead == nullptr) {
      // The only part passes up; the engine takes the reference this handler held.
      ConsolidatedElement = FPrecedingConsolidatedElement;
      FPrecedingConsolidatedElement = nullptr;
      --ConsolidatedElement->RecRefCount;
      return;
    }
    Append(FPrecedingConsolidatedElement);
    ReleaseCounted(FPrecedingConsolidatedElement);
    ConsolidatedElement = TakeChildren(etDesignator);
    return;
  }
  // A chain that ends in an unnamed link, a bare "inherited" or a compound expression fails.
  if (FTail == nullptr || FTail->RecState == dlsStart || FTail->RecState == dlsInherited ||
      FTail->RecState == dlsCompoundExpression) {
    Fail(ParseResult);
    return;
  }
  if (FTail->RecState < dlsIdentifierInfo && !ResolveLink(FTail, ParseResult)) return;
  if (FTail->RecState != dlsOutputCE && !BuildOutputElement(FTail, ParseResult)) return;
  // The links give their references up in ClearGrammar; the element survives through the engine's.
  ConsolidatedElement = FTail->RecOutputCE;
  // The slot is cleared so that ClearGrammar does not release the reference handed on here.
  FTail->RecOutputCE = nullptr;
  --ConsolidatedElement->RecRefCount;
}

}  // namespace Vesk
