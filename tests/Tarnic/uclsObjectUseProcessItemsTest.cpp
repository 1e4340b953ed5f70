/*
 * Tests for the object-use process items. Each one evaluates an object expression, checks its
 * class and binds the object to a variable. It then runs its inner items and frees the object
 * afterwards, also when an inner item raises. A wrong class, a nil object, a failed evaluation or
 * an object the script does not own raises EXmlProcessItem. The data-object variant checks classes
 * by script names, and the several-object variant frees its earlier entries when a later one
 * fails. ProcessItemInt takes a condition and returns the runnable item; with a false condition
 * the expression is not evaluated.
 */
#include "Tarnic/ProcessItems/uclsObjectUseProcessItems.h"

#include <gtest/gtest.h>

#include "Platform/Classes/Lists.h"
#include "Tarnic/uclsScriptOwnership.h"
#include "TarnicTestSupport.h"

namespace Vesk::Tarnic::Testing {
namespace {

// An object expression that makes a new list at each read and remembers it; like a constructor called
// by the script, it hands the object to the script.
class TNewListNode : public TBaseValueProvider {
  VESK_CLASS(TNewListNode, TBaseValueProvider)
  using TBaseValueProvider::GetValue;
  explicit TNewListNode(std::function<TObject*()> Make) : FMake(std::move(Make)) {}
  TBaseType GetVType() override { return bxObject; }
  // Each read calls the factory and marks the result as owned by the script, which lets the use
  // item free it. It also records the object in Made so the test can check its liveness later.
  TProviderResult GetValue(TBoxedValue& V) override {
    V.VObject = FMake();
    TObject::MarkOwnedByScript(V.VObject, true);
    V.VType = bxObject;
    Made.push_back(V.VObject);
    return sOk;
  }
  // Keeps pointers after the objects are freed; the tests only pass them to IsLiveObject or
  // compare them.
  std::vector<TObject*> Made;

 private:
  std::function<TObject*()> FMake;
};

TComPtr<TNewListNode> Making(std::function<TObject*()> Make) { return New<TNewListNode>(std::move(Make)); }
// release hands ownership out of the smart pointer; from then on the use item is what frees the
// list.
TObject* NewList() { return New<TList>().release(); }

TEST(ObjectUse, TheObjectIsFreedAfterTheBlockAlsoWhenItRaises) {
  TVariable V;
  auto Node = Making(NewList);
  auto Item =
      New<TObjectUseProcessItem>(nullptr, TComPtr<IValueProvider>(Node.Get()), V.Ref(), TList::StaticClass());
  bool Raise = false;
  TObject* Inside = nullptr;
  Item->InnerProcessItems()->AddItem(Do([&] {
    Inside = V.Slot->RecValue.VObject;
    if (Raise) throw ETarnic(u"inner");
  }));
  // Run is built once and executed twice; each Execute reads Node again, which is why Made[0] and
  // Made[1] are separate objects.
  TComPtr<IProcessItem> Run = Item->ProcessItemInt(nullptr);
  Run->Execute();
  EXPECT_EQ(Inside, Node->Made.at(0));
  EXPECT_FALSE(TObject::IsLiveObject(Node->Made[0]));
  EXPECT_EQ(V.Status(), sNoValue);
  Raise = true;
  EXPECT_EQ(RaisedMessage<ETarnic>([&] { Run->Execute(); }), "inner");
  EXPECT_FALSE(TObject::IsLiveObject(Node->Made.at(1)));
  EXPECT_EQ(V.Status(), sNoValue);

  // With a false condition nothing is evaluated.
  Item->ProcessItemInt(Value<bxBoolean>(false))->Execute();
  // Still two objects, so the false condition caused no third read.
  EXPECT_EQ(Node->Made.size(), 2u);
}

// The supplied TObject fails the TList check and is still freed, and the message names both
// classes.
TEST(ObjectUse, AnObjectOfTheWrongClassIsFreedAndBothClassesAreNamed) {
  TVariable V;
  auto Node = Making([] { return New<TObject>().release(); });
  auto Item =
      New<TObjectUseProcessItem>(nullptr, TComPtr<IValueProvider>(Node.Get()), V.Ref(), TList::StaticClass());
  EXPECT_EQ(RaisedMessage<EXmlProcessItem>([&] { Item->ProcessItemInt(nullptr)->Execute(); }),
            "TObjectUseProcessItem: object of class TList expected, but of class TObject was supplied");
  EXPECT_FALSE(TObject::IsLiveObject(Node->Made.at(0)));

  // A nil object and a provider that returns eprConvertError each raise their own message.
  auto Nil = New<TObjectUseProcessItem>(nullptr, Value<bxObject>(nullptr), V.Ref(), TList::StaticClass());
  EXPECT_EQ(RaisedMessage<EXmlProcessItem>([&] { Nil->ProcessItemInt(nullptr)->Execute(); }),
            "TObjectUseProcessItem: object is nil");
  auto Failing =
      New<TObjectUseProcessItem>(nullptr, NoValue(bxObject, eprConvertError), V.Ref(), TList::StaticClass());
  EXPECT_EQ(RaisedMessage<EXmlProcessItem>([&] { Failing->ProcessItemInt(nullptr)->Execute(); }),
            "TObjectUseProcessItem: error acquiring Expression");
}

// A host object is not the script's to free: it is refused and stays alive.
TEST(ObjectUse, AnObjectTheScriptDoesNotOwnIsRefused) {
  TVariable V;
  auto Host = New<TList>();
  // Registered as a host object, so the use item refuses to release it, and the test unregisters
  // it once it has checked that the list is still alive.
  RegisterHostObject(Host.get());
  auto Item = New<TObjectUseProcessItem>(nullptr, Value<bxObject>(Host.get()), V.Ref(), TList::StaticClass());
  EXPECT_EQ(RaisedMessage<EXmlProcessItem>([&] { Item->ProcessItemInt(nullptr)->Execute(); }),
            "TObjectUseProcessItem: object of class TList is not owned by the script and cannot be released");
  EXPECT_TRUE(TObject::IsLiveObject(Host.get()));
  UnregisterHostObject(Host.get());
}

TEST(ObjectUse, TheExceptionAHandlerHoldsIsRefused) {
  TVariable V;
  try {
    throw Exception(u"held"_us);
  } catch (Exception& E) {
    // The exception object caught by the handler is also refused and stays alive.
    auto Item = New<TObjectUseProcessItem>(nullptr, Value<bxObject>(&E), V.Ref(), Exception::StaticClass());
    EXPECT_EQ(RaisedMessage<EXmlProcessItem>([&] { Item->ProcessItemInt(nullptr)->Execute(); }),
              "TObjectUseProcessItem: object of class Exception is not owned by the script and cannot be released");
    EXPECT_TRUE(TObject::IsLiveObject(&E));
  }
}

// Square derives from Shape, so it is accepted, the block runs once and its object count returns
// to 0. Colour is unrelated and is refused, yet its object is still freed. The messages use the
// script class names.
TEST(ObjectUse, DataObjectsOfADerivedClassAreAcceptedAndASiblingIsRefusedByScriptNames) {
  auto Shape = New<TDataClass>(nullptr, u"Shape"_us);
  auto Square = New<TDataClass>(Shape.get(), u"Square"_us);
  auto Other = New<TDataClass>(nullptr, u"Colour"_us);
  TVariable V;
  int Runs = 0;
  const auto Use = [&](TDataClass* Of) {
    auto Item =
        New<TDataObjectUseProcessItem>(nullptr, Value<bxObject>(Of->NewObject()), V.Ref(), Shape.get());
    Item->InnerProcessItems()->AddItem(Do([&] { ++Runs; }));
    Item->ProcessItemInt(nullptr)->Execute();
  };
  Use(Square.get());
  EXPECT_EQ(Runs, 1);
  EXPECT_EQ(Square->ObjectCount(), 0);
  EXPECT_EQ(RaisedMessage<EXmlProcessItem>([&] { Use(Other.get()); }),
            "TDataObjectUseProcessItem: object of class Shape expected, but of class Colour was supplied");
  EXPECT_EQ(Other->ObjectCount(), 0);
}

// Objects.Use nests its entries; when the third cannot be used, the first two are freed and the block
// does not run.
TEST(ObjectUse, SeveralObjectsAreAllFreedAndAFailingEntryFreesTheOnesBefore) {
  TVariable V1, V2, V3;
  auto N1 = Making(NewList), N2 = Making(NewList), N3 = Making([] { return New<TObject>().release(); });
  std::vector<TObject*> FreedOrder;
  auto Item = New<TObjectsUseProcessItem>(nullptr);
  Item->AddObject(TComPtr<IValueProvider>(N1.Get()), V1.Ref(), TList::StaticClass());
  Item->AddObject(TComPtr<IValueProvider>(N2.Get()), V2.Ref(), TList::StaticClass());
  Item->AddObject(TComPtr<IValueProvider>(N3.Get()), V3.Ref(), TObject::StaticClass());
  bool Ran = false;
  std::vector<TObject*> Bound;
  Item->InnerProcessItems()->AddItem(Do([&] {
    Ran = true;
    Bound = {V1.Slot->RecValue.VObject, V2.Slot->RecValue.VObject, V3.Slot->RecValue.VObject};
  }));
  // All three objects are bound in order while the block runs and are freed afterwards.
  Item->ProcessItemInt(nullptr)->Execute();
  EXPECT_TRUE(Ran);
  EXPECT_EQ(Bound, (std::vector<TObject*>{N1->Made[0], N2->Made[0], N3->Made[0]}));
  for (TObject* O : Bound) EXPECT_FALSE(TObject::IsLiveObject(O));

  // The third entry now expects TList but gets a TObject. The block never runs, all three objects
  // are freed, and every variable is back at sNoValue.
  auto Failing = New<TObjectsUseProcessItem>(nullptr);
  Failing->AddObject(TComPtr<IValueProvider>(N1.Get()), V1.Ref(), TList::StaticClass());
  Failing->AddObject(TComPtr<IValueProvider>(N2.Get()), V2.Ref(), TList::StaticClass());
  Failing->AddObject(TComPtr<IValueProvider>(N3.Get()), V3.Ref(), TList::StaticClass());
  Ran = false;
  Failing->InnerProcessItems()->AddItem(Do([&] { Ran = true; }));
  EXPECT_EQ(RaisedMessage<EXmlProcessItem>([&] { Failing->ProcessItemInt(nullptr)->Execute(); }),
            "TObjectsUseProcessItem: object of class TList expected, but of class TObject was supplied");
  EXPECT_FALSE(Ran);
  for (auto* N : {N1.Get(), N2.Get(), N3.Get()}) EXPECT_FALSE(TObject::IsLiveObject(N->Made.back()));
  for (auto* V : {&V1, &V2, &V3}) EXPECT_EQ(V->Status(), sNoValue);
}

}  // namespace
}  // namespace Vesk::Tarnic::Testing
