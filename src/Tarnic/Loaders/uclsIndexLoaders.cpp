/*
 * Registers Index.MapValue and Index.FindValue as empty statements in the index namespace. When
 * one of these elements starts, its handler turns the attributes into value providers and result
 * slots and adds a single process item guarded by the element's Condition. The Flags attribute is
 * parsed against an enum register that is built the first time it is needed and then reused for
 * every later element.
 */
#include "Tarnic/Loaders/uclsIndexLoaders.h"

#include "Tarnic/Loaders/uclsLoaderElements.h"

// The names by which a Flags attribute spells each mapping option, and below, each find option.
VESK_ENUM_TYPEINFO(Vesk::TMappingOption, u"NoErrorOnExist", u"NoKeyConvertError", u"NoValueConvertError",
                   u"DiscardOnExist")
VESK_ENUM_TYPEINFO(Vesk::TFindOption, u"NoErrorOnNotFound", u"NoKeyConvertError")

namespace Vesk {

using namespace LoaderElements;

TIndexProcessItemXMLLoader::~TIndexProcessItemXMLLoader() = default;

void TIndexProcessItemXMLLoader::InitializeStates(TXMLStateHandler& H, TSubStateRecord& Sub) {
  auto& M = FIndexMapValueAttributes;
  // Each pair binds an attribute name to the field that StartMapValue later reads; the nullptr end
  // handler means the element has no end event.
  EmptyStatement(
      H, u"Index.MapValue",
      Attributes(H, std::pair{u"Condition", &M.Condition}, std::pair{u"Flags", &M.Flags},
                 std::pair{u"Found", &M.Found}, std::pair{u"PreviousValue", &M.PreviousValue},
                 std::pair{u"Key", &M.Key}, std::pair{u"Value", &M.Value}, std::pair{u"Index", &M.Index}),
      Sub, TElementEvent::Of<&TIndexProcessItemXMLLoader::StartMapValue>(this), nullptr, NsIndex);
  auto& F = FIndexFindValueAttributes;
  EmptyStatement(H, u"Index.FindValue",
                 Attributes(H, std::pair{u"Condition", &F.Condition}, std::pair{u"Flags", &F.Flags},
                            std::pair{u"Index", &F.Index}, std::pair{u"Key", &F.Key},
                            std::pair{u"Found", &F.Found}, std::pair{u"Value", &F.Value}),
                 Sub, TElementEvent::Of<&TIndexProcessItemXMLLoader::StartFindValue>(this), nullptr, NsIndex);
}

void TIndexProcessItemXMLLoader::StartMapValue(TElementContext& C) {
  const auto& A = FIndexMapValueAttributes;
  // The register is kept on the loader, so only the first Index.MapValue builds it.
  if (!FMappingOptionsIndexer) FMappingOptionsIndexer = New<TMappingOptionsItemRegister>();
  TMappingOptions Flags;
  // Flags is optional; when it is absent, the default-constructed option set is used.
  C.AttributeValueSet(A.Flags, &Flags, *FMappingOptionsIndexer, OptionalAttribute);
  // Found and PreviousValue are optional local slots that the process item writes its results
  // into.
  PPResultCache Found = GetLocalFromAttribute(C, A.Found, OptionalAttribute);
  PPResultCache PreviousValue = GetLocalFromAttribute(C, A.PreviousValue, OptionalAttribute);
  // Key and Value are compiled as variants and Index as an object; all three must be given.
  auto Key = GetValueProviderFromAttribute(C, A.Key, bxVariant, RequiredAttribute);
  auto Value = GetValueProviderFromAttribute(C, A.Value, bxVariant, RequiredAttribute);
  auto Index = GetValueProviderFromAttribute(C, A.Index, bxObject, RequiredAttribute);
  // The new item is handed over by raw pointer; AddProcessItem places it, together with the
  // element's Condition, in the current target list.
  AddProcessItem(C, A.Condition,
                 New<TIndexMapValueProcessItem>(Flags, std::move(Index), std::move(Key), std::move(Value),
                                                Found, PreviousValue)
                     .Get());
}

// The same pattern as StartMapValue: Index and Key are required inputs, while Found and Value are
// optional local slots that receive the lookup result.
void TIndexProcessItemXMLLoader::StartFindValue(TElementContext& C) {
  const auto& A = FIndexFindValueAttributes;
  if (!FFindOptionsIndexer) FFindOptionsIndexer = New<TFindOptionsItemRegister>();
  TFindOptions Flags;
  C.AttributeValueSet(A.Flags, &Flags, *FFindOptionsIndexer, OptionalAttribute);
  auto Index = GetValueProviderFromAttribute(C, A.Index, bxObject, RequiredAttribute);
  auto Key = GetValueProviderFromAttribute(C, A.Key, bxVariant, RequiredAttribute);
  PPResultCache Found = GetLocalFromAttribute(C, A.Found, OptionalAttribute);
  PPResultCache Value = GetLocalFromAttribute(C, A.Value, OptionalAttribute);
  AddProcessItem(
      C, A.Condition,
      New<TIndexFindValueProcessItem>(Flags, std::move(Index), std::move(Key), Found, Value).Get());
}

}  // namespace Vesk
