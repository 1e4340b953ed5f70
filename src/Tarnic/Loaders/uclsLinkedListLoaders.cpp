/*
 * Loads LinkedList.MergeSort, LinkedList.Iterate and LinkedList.LinkUp. Each element declares
 * temporaries that only some of its own attributes, or its body, can refer to by name. This works
 * by entering a private identifier and temporary-variable scope, declaring the temporaries, and
 * then compiling the attributes inside that scope. MergeSort and LinkUp open and close these
 * scopes within their Start handler through TPrivateScope. Iterate opens its scope in Start and
 * closes it in End, so every statement in its body can see the running item.
 */
#include "Tarnic/Loaders/uclsLinkedListLoaders.h"

#include "IdentReg/uclsStructuredTypes.h"
#include "Tarnic/Loaders/uclsLoaderElements.h"

namespace Vesk {

using namespace LoaderElements;

namespace {
// Declares the private identifiers and temporaries of one part of an element until it is destroyed.
class TPrivateScope {
 public:
  explicit TPrivateScope(IProcessBlockControl* Control) : FControl(Control) {
    // Both registers are entered, so the names and temporaries declared inside drop out of lookup
    // when the scope is left.
    FControl->EnterPrivateItemsScope({spiIdentifierRegister, spiTempVariablesRegister});
  }
  // Marked noexcept(false) so that an exception thrown by LeavePrivateItemsScope propagates
  // instead of terminating the program.
  ~TPrivateScope() noexcept(false) {
    // A load error unwinds through here: the block loader finalises its scopes itself then.
    if (std::uncaught_exceptions() == FExceptions) FControl->LeavePrivateItemsScope(false);
  }
  TPrivateScope(const TPrivateScope&) = delete;
  TPrivateScope& operator=(const TPrivateScope&) = delete;

 private:
  IProcessBlockControl* FControl;
  // Exceptions already in flight at construction; a higher count at destruction means the scope is
  // being unwound by a new exception, and the leave call is skipped.
  int FExceptions = std::uncaught_exceptions();
};
}  // namespace

// ---- LinkedList.MergeSort -------------------------------------------------------------------------

void TLinkedListMergeSortProcessItemXMLLoader::InitializeStates(TXMLStateHandler& H, TSubStateRecord& Sub) {
  auto& A = FAttributes;
  EmptyStatement(H, u"LinkedList.MergeSort",
                 Attributes(H, std::pair{u"Condition", &A.Condition}, std::pair{u"ItemType", &A.ItemType},
                            std::pair{u"Head", &A.Head}, std::pair{u"Next", &A.Next},
                            std::pair{u"IsInOrder", &A.IsInOrder}, std::pair{u"LinkUp", &A.LinkUp}),
                 Sub, TElementEvent::Of<&TLinkedListMergeSortProcessItemXMLLoader::Start>(this), nullptr,
                 NsLinkedList);
}

void TLinkedListMergeSortProcessItemXMLLoader::Start(TElementContext& C) {
  const auto& A = FAttributes;
  // ItemType and Head are read outside both scopes, so they resolve only against the enclosing
  // names.
  const PRegistrationBaseRecord ItemType = GetDataTypeInfoFromAttribute(C, A.ItemType, RequiredAttribute);
  const PPResultCache Head = GetLocalFromAttribute(C, A.Head, RequiredAttribute);
  PPResultCache Item = nullptr, ItemA = nullptr, ItemB = nullptr;
  TComPtr<IValueProvider> Next, IsInOrder;
  TComPtr<IProcessItem> LinkUp;
  {
    // First scope: "Item" is visible only to Next. It is closed before the second scope opens, so
    // IsInOrder and LinkUp cannot see Item, and Next cannot see ItemA or ItemB.
    TPrivateScope Scope(FProcessBlockControl);
    // The temporary must exist before Next is compiled, so that the expression can name "Item".
    Item = FProcessBlockControl->AddTempVariable(u"Item"_us, ItemType);
    Next = GetValueProviderFromAttribute(C, A.Next, bxObject, RequiredAttribute);
  }
  {
    // Second scope: ItemA and ItemB are the two items being compared, visible to both IsInOrder
    // and the LinkUp statement.
    TPrivateScope Scope(FProcessBlockControl);
    ItemA = FProcessBlockControl->AddTempVariable(u"ItemA"_us, ItemType);
    ItemB = FProcessBlockControl->AddTempVariable(u"ItemB"_us, ItemType);
    IsInOrder = GetValueProviderFromAttribute(C, A.IsInOrder, bxBoolean, RequiredAttribute);
    LinkUp = GetStatementFromAttribute(C, A.LinkUp, RequiredAttribute);
  }
  // The slots obtained inside the scopes are kept after the scopes close and passed to the item
  // together with Head.
  AddProcessItem(C, A.Condition,
                 New<TLinkedListMergeSortProcessItem>(Head, Item, ItemA, ItemB, std::move(Next),
                                                      std::move(IsInOrder), std::move(LinkUp))
                     .Get());
}

// ---- LinkedList.Iterate ---------------------------------------------------------------------------

void TLinkedListIterateProcessItemXMLLoader::InitializeStates(TXMLStateHandler& H, TSubStateRecord& Sub) {
  auto& A = FAttributes;
  BodyStatement(H, u"LinkedList.Iterate",
                Attributes(H, std::pair{u"Condition", &A.Condition}, std::pair{u"Head", &A.Head},
                           std::pair{u"ItemType", &A.ItemType}, std::pair{u"RunningItem", &A.RunningItem},
                           std::pair{u"Next", &A.Next}),
                Sub, TElementEvent::Of<&TLinkedListIterateProcessItemXMLLoader::Start>(this),
                TElementEvent::Of<&TLinkedListIterateProcessItemXMLLoader::End>(this), nullptr, NsLinkedList);
}

void TLinkedListIterateProcessItemXMLLoader::Start(TElementContext& C) {
  const auto& A = FAttributes;
  // Left in End, after the body elements have been loaded, so they can all name the running item.
  FProcessBlockControl->EnterPrivateItemsScope({spiIdentifierRegister, spiTempVariablesRegister});
  const PRegistrationBaseRecord ItemType = GetDataTypeInfoFromAttribute(C, A.ItemType, RequiredAttribute);
  // RunningItem declares a new temporary of ItemType inside that scope.
  const PPResultCache Running = GetTempVariableFromAttribute(C, A.RunningItem, ItemType, RequiredAttribute);
  // Next and Head are both compiled inside the private scope, so either expression can refer to
  // the running item.
  auto Next = GetValueProviderFromAttribute(C, A.Next, bxObject, RequiredAttribute);
  auto Head = GetValueProviderFromAttribute(C, A.Head, bxObject, RequiredAttribute);
  auto Item = New<TLinkedListIterateProcessItem>(FProcessBlockControl->GetProcessFlowControl(), Running,
                                                 std::move(Next), std::move(Head));
  // The body list is taken from the item itself; the elements nested in LinkedList.Iterate are
  // added to it.
  IProcessItemList* Body = Item->InnerProcessItems();
  AddProcessItem(C, A.Condition, Item.Get());
  // The target scope is entered only after AddProcessItem, so the item itself lands in the
  // enclosing list and only its children go into Body.
  FProcessBlockControl->EnterProcessItemTargetScope(Target(Body));
}

void TLinkedListIterateProcessItemXMLLoader::End(TElementContext&) {
  // The reverse of Start: the target scope is left first, then the private scope.
  FProcessBlockControl->LeaveProcessItemTargetScope();
  FProcessBlockControl->LeavePrivateItemsScope(false);
}

// ---- LinkedList.LinkUp ----------------------------------------------------------------------------

void TLinkedListLinkUpProcessItemXMLLoader::InitializeStates(TXMLStateHandler& H, TSubStateRecord& Sub) {
  auto& A = FAttributes;
  EmptyStatement(H, u"LinkedList.LinkUp",
                 Attributes(H, std::pair{u"Condition", &A.Condition}, std::pair{u"Head", &A.Head},
                            std::pair{u"Tail", &A.Tail}, std::pair{u"Item", &A.Item},
                            std::pair{u"TailLinkStatement", &A.TailLinkStatement}),
                 Sub, TElementEvent::Of<&TLinkedListLinkUpProcessItemXMLLoader::Start>(this), nullptr,
                 NsLinkedList);
}

void TLinkedListLinkUpProcessItemXMLLoader::Start(TElementContext& C) {
  const auto& A = FAttributes;
  const PPResultCache Head = GetLocalFromAttribute(C, A.Head, RequiredAttribute);
  const PPResultCache Tail = GetLocalFromAttribute(C, A.Tail, RequiredAttribute);
  // The Item expression is compiled before the temporary "Item" is declared, so it cannot refer to
  // that temporary.
  auto ItemVP = GetValueProviderFromAttribute(C, A.Item, bxObject, RequiredAttribute);
  PPResultCache Item = nullptr;
  TComPtr<IProcessItem> Link;
  {
    TPrivateScope Scope(FProcessBlockControl);
    // The temporary is typed as TObject from the structured-type registration and is visible only
    // to TailLinkStatement.
    Item = FProcessBlockControl->AddTempVariable(
        u"Item"_us, FProcessBlockControl->GetStructuredTypeIdentifierRegistration()->GetTObject());
    Link = GetStatementFromAttribute(C, A.TailLinkStatement, RequiredAttribute);
  }
  AddProcessItem(
      C, A.Condition,
      New<TLinkedListLinkUpProcessItem>(Head, Tail, Item, std::move(ItemVP), std::move(Link)).Get());
}

}  // namespace Vesk
