/*
 * Runs blocks that hold an object for their duration. UseObject gets the object from a value
 * provider, refuses nil or objects the script may not free, checks the object's class, stores it
 * in the variable's result cache and runs the inner items, then empties the cache and frees the
 * object on either exit. TObjectsUseProcessItem is filled through AddObject/AddDataObject and
 * nests one UseObject per record through UseFrom, so the inner items run with every object bound.
 */
#include "Tarnic/ProcessItems/uclsObjectUseProcessItems.h"

#include "Tarnic/uclsScriptOwnership.h"
#include "Tarnic/ucstTarnicMessages.h"

namespace Vesk {

using namespace TarnicMessages;

namespace {

// The name a class check shows for an object: a data object by its script class.
UnicodeString SuppliedName(TObject* Object) {
  // A data object shows its script class name rather than its platform class, so the error names
  // the class the script works with.
  if (TDataObject* D = CheckedObjectCast<TDataObject>(Object)) return D->DataClassType()->DataClassName();
  return Object->ClassName();
}

// Acquires, checks and binds one object, runs Inner, and frees the object and empties the variable
// however Inner ends. Check raises when the object does not fit.
template <class F, class C>
void UseObject(const TObject* Item, IValueProvider* ObjectVP, PPResultCache ObjectRC, C&& Check, F&& Inner) {
  TObject* Object = AcquireObject(Item, SExpression, *ObjectVP);
  if (!Object) throw EXmlProcessItem(SObjectIsNil, {Item->ClassName()});
  // Runs before the try, so an object refused here is neither bound nor freed.
  CheckScriptMayFree(Item, Object);
  // The status is cleared before freeing, so the variable never reports a freed object as its
  // value.
  const auto Release = [&] {
    (*ObjectRC)->RecValueStatus = sNoValue;
    FreeScriptObject(Object);
  };
  try {
    // The check runs inside the try, so an object that fails it is still released before the error
    // propagates.
    Check(Object);
    TResultCache& V = **ObjectRC;
    ClearResultCache(V);
    V.RecValue.VObject = Object;
    V.RecValue.VType = bxObject;
    V.RecValueStatus = sOk;
    Inner();
  } catch (...) {
    try {
      Release();
    } catch (...) {
      // The block's exception is the one that tells what went wrong.
    }
    throw;
  }
  // On a normal exit a failure in Release propagates, since there is no other exception to keep.
  Release();
}

auto PlatformCheck(const TObject* Item, TClass MinimalClass) {
  return [Item, MinimalClass](TObject* Object) {
    // InheritsFrom accepts MinimalClass itself as well as its descendants.
    if (!Object->InheritsFrom(MinimalClass))
      throw EXmlProcessItem(SObjectClassExpected,
                            {Item->ClassName(), MinimalClass->ClassName(), Object->ClassName()});
  };
}

auto DataClassCheck(const TObject* Item, TDataClass* MinimalClass) {
  return [Item, MinimalClass](TObject* Object) {
    TDataObject* D = CheckedObjectCast<TDataObject>(Object);
    // A platform object that is not a data object fails the same way as a data object of an
    // unfitting script class.
    if (!D || !D->DataClassType()->InheritsFromDataObjectClass(MinimalClass))
      throw EXmlProcessItem(SObjectClassExpected,
                            {Item->ClassName(), MinimalClass->DataClassName(), SuppliedName(Object)});
  };
}

}  // namespace

TObjectUseProcessItem::TObjectUseProcessItem(IProcessFlowControl* ProcessFlowControl,
                                             TComPtr<IValueProvider> ObjectVP, PPResultCache ObjectRC,
                                             TClass MinimalClass)
    : TConditionalBlockProcessItem(ProcessFlowControl),
      FObjectVP(std::move(ObjectVP)),
      FObjectRC(ObjectRC),
      FMinimalClass(MinimalClass) {}

void TObjectUseProcessItem::InternalExecute() {
  UseObject(this, FObjectVP.Get(), FObjectRC, PlatformCheck(this, FMinimalClass),
            [this] { FInnerProcessItems->ExecuteItems(); });
}

TDataObjectUseProcessItem::TDataObjectUseProcessItem(IProcessFlowControl* ProcessFlowControl,
                                                     TComPtr<IValueProvider> ObjectVP, PPResultCache ObjectRC,
                                                     TDataClass* MinimalClass)
    : TConditionalBlockProcessItem(ProcessFlowControl),
      FObjectVP(std::move(ObjectVP)),
      FObjectRC(ObjectRC),
      FMinimalClass(MinimalClass) {}

void TDataObjectUseProcessItem::InternalExecute() {
  UseObject(this, FObjectVP.Get(), FObjectRC, DataClassCheck(this, FMinimalClass),
            [this] { FInnerProcessItems->ExecuteItems(); });
}

void TObjectsUseProcessItem::AddObject(TComPtr<IValueProvider> ObjectVP, PPResultCache ObjectRC,
                                       TClass MinimalClass) {
  TObjectsUseRegistrationRecord R;
  R.RecObjectVP = std::move(ObjectVP);
  R.RecObjectRC = ObjectRC;
  R.RecKind = okObject;
  R.RecMinimalClass = MinimalClass;
  FObjectsUseRegistrationArray.push_back(std::move(R));
}

void TObjectsUseProcessItem::AddDataObject(TComPtr<IValueProvider> ObjectVP, PPResultCache ObjectRC,
                                           TDataClass* MinimalClass) {
  TObjectsUseRegistrationRecord R;
  R.RecObjectVP = std::move(ObjectVP);
  R.RecObjectRC = ObjectRC;
  R.RecKind = okDataObject;
  R.RecMinimalDataClass = MinimalClass;
  FObjectsUseRegistrationArray.push_back(std::move(R));
}

void TObjectsUseProcessItem::InternalExecute() { UseFrom(0); }

// Recursion depth equals the record count: each level binds one object and passes UseFrom(Index +
// 1) as its inner step. With two records: bind 0, bind 1, run the inner items, free 1, free 0; if
// binding 1 fails, 0 is still freed.
void TObjectsUseProcessItem::UseFrom(std::size_t Index) {
  if (Index >= FObjectsUseRegistrationArray.size()) {
    FInnerProcessItems->ExecuteItems();
    return;
  }
  const TObjectsUseRegistrationRecord& R = FObjectsUseRegistrationArray[Index];
  const auto Inner = [this, Index] { UseFrom(Index + 1); };
  // RecKind says which union member was set: RecMinimalClass for okObject, RecMinimalDataClass
  // otherwise.
  if (R.RecKind == okObject)
    UseObject(this, R.RecObjectVP.Get(), R.RecObjectRC, PlatformCheck(this, R.RecMinimalClass), Inner);
  else
    UseObject(this, R.RecObjectVP.Get(), R.RecObjectRC, DataClassCheck(this, R.RecMinimalDataClass), Inner);
}

}  // namespace Vesk
