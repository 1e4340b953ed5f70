#include "Platform/Core/Objects.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <thread>
#include <vector>

#include "Platform/Core/Exceptions.h"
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

class TFailsAfterConstruction : public TObject {
  VESK_CLASS(TFailsAfterConstruction, TObject)
  void AfterConstruction() override { throw EInvalidOperation(u"refused"); }
};

TEST(ObjectsTest, FailedConstructionThroughTheClassReferenceFreesTheObject) {
  const std::size_t before = TObject::LiveObjectCount();
  EXPECT_THROW(TFailsAfterConstruction::StaticClass()->Create(), EInvalidOperation);
  EXPECT_EQ(TObject::LiveObjectCount(), before);
}

TEST(ObjectsTest, RegistryAnswersWhileOtherThreadsCreateAndFree) {
  // One thread keeps freeing and re-making objects while others ask about the same addresses: every
  // answer is either "live object of the class" or "not live", never a read of freed memory.
  constexpr int Slots = 64;
  std::vector<std::atomic<const void*>> slots(Slots);
  for (int i = 0; i < Slots; ++i) slots[i] = new TDog();
  std::atomic<bool> stop{false};
  std::atomic<int> wrongClass{0};
  std::vector<std::thread> readers;
  for (int t = 0; t < 3; ++t)
    readers.emplace_back([&] {
      while (!stop.load()) {
        for (int i = 0; i < Slots; ++i) {
          const void* p = slots[i].load();  // may be freed by the writer at any moment
          TObject::IsLiveObjectOf(p, TAnimal::StaticClass());
          if (TObject::IsLiveObjectOf(p, TPuppy::StaticClass())) wrongClass.fetch_add(1);
        }
      }
    });
  for (int round = 0; round < 300; ++round)
    for (int i = 0; i < Slots; ++i) {
      const void* old = slots[i].load();
      slots[i] = new TDog();
      delete static_cast<const TDog*>(old);
    }
  stop = true;
  for (auto& t : readers) t.join();
  EXPECT_EQ(wrongClass.load(), 0);
  for (int i = 0; i < Slots; ++i) {
    EXPECT_TRUE(TObject::IsLiveObjectOf(slots[i].load(), TDog::StaticClass()));
    delete static_cast<const TDog*>(slots[i].load());
  }
}

}  // namespace
}  // namespace Vesk
