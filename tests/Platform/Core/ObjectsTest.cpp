#include "Platform/Core/Objects.h"

#include <gtest/gtest.h>

#include <memory>

#include "Platform/Core/Interfaces.h"

namespace Vesk {
namespace {

class TAnimal : public TObject {
  VESK_CLASS(TAnimal, TObject)
  virtual int Legs() const { return 0; }
};
class TDog : public TAnimal {
  VESK_CLASS(TDog, TAnimal)
  int Legs() const override { return 4; }
};
class TPuppy : public TDog {
  VESK_CLASS(TPuppy, TDog)
};
class TNeedsArgs : public TObject {
  VESK_CLASS(TNeedsArgs, TObject)
  explicit TNeedsArgs(int) {}
};

TEST(ObjectsTest, ClassNamesAndAncestry) {
  TPuppy p;
  EXPECT_EQ(p.ClassName(), u"TPuppy");
  EXPECT_TRUE(p.ClassNameIs(u"tpuppy"));
  EXPECT_EQ(p.ClassType()->Parent, TDog::StaticClass());
  EXPECT_EQ(TDog::StaticClass()->Parent->Parent, TObject::StaticClass());
  EXPECT_TRUE(p.InheritsFrom(TAnimal::StaticClass()));
  EXPECT_TRUE(p.InheritsFrom(TObject::StaticClass()));
  EXPECT_FALSE(TDog::StaticClass()->InheritsFrom(TPuppy::StaticClass()));
  EXPECT_FALSE(TAnimal::StaticClass()->InheritsFrom(nullptr));
  EXPECT_TRUE(p.Is<TDog>());
  // Through a base pointer the most derived class answers.
  const TObject& o = p;
  EXPECT_EQ(o.ClassType(), TPuppy::StaticClass());
}

TEST(ObjectsTest, VirtualConstructorThroughTheClassReference) {
  TClass c = TDog::StaticClass();
  std::unique_ptr<TObject> o(c->Create());
  ASSERT_NE(o, nullptr);
  EXPECT_EQ(o->ClassType(), c);
  EXPECT_EQ(static_cast<TAnimal*>(o.get())->Legs(), 4);
  EXPECT_EQ(TNeedsArgs::StaticClass()->Factory, nullptr);
}

TEST(ObjectsTest, LiveObjectRegistry) {
  std::size_t before = TObject::LiveObjectCount();
  auto* d = new TDog();
  EXPECT_TRUE(TObject::IsLiveObject(d));
  EXPECT_TRUE(TObject::IsLiveObjectOf(d, TAnimal::StaticClass()));
  EXPECT_FALSE(TObject::IsLiveObjectOf(d, TPuppy::StaticClass()));
  EXPECT_EQ(CheckedObjectCast<TAnimal>(d), d);
  EXPECT_EQ(CheckedObjectCast<TPuppy>(d), nullptr);
  EXPECT_EQ(TObject::LiveObjectCount(), before + 1);
  const void* stale = d;
  delete d;
  // A freed pointer is recognised without being dereferenced.
  EXPECT_FALSE(TObject::IsLiveObject(stale));
  EXPECT_EQ(CheckedObjectCast<TAnimal>(stale), nullptr);
  int notAnObject = 0;
  EXPECT_FALSE(TObject::IsLiveObject(&notAnObject));
  EXPECT_FALSE(TObject::IsLiveObject(nullptr));
  EXPECT_EQ(TObject::LiveObjectCount(), before);
  // A copy is an object of its own.
  TDog a;
  TDog b = a;
  EXPECT_TRUE(TObject::IsLiveObject(&b));
}

}  // namespace
}  // namespace Vesk
