#include "Platform/Core/Objects.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <tuple>
#include <utility>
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
  EXPECT_TRUE(TObject::IsLiveObjectOf(o.get(), TDog::StaticClass()));
  ASSERT_NE(o, nullptr);
  EXPECT_EQ(o->ClassType(), c);
  EXPECT_EQ(static_cast<TAnimal*>(o.get())->Legs(), 4);
  EXPECT_EQ(TNeedsArgs::StaticClass()->Factory, nullptr);
}

TEST(ObjectsTest, LiveObjectRegistry) {
  std::size_t before = TObject::LiveObjectCount();
  auto* d = New<TDog>().release();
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
  // Made outside the creation path, it is known only as a TObject; in place, by its class.
  EXPECT_TRUE(TObject::IsLiveObjectOf(&b, TObject::StaticClass()));
  EXPECT_FALSE(TObject::IsLiveObjectOf(&b, TAnimal::StaticClass()));
  {
    TInPlace<TDog> c;
    EXPECT_TRUE(TObject::IsLiveObjectOf(&c, TDog::StaticClass()));
    EXPECT_EQ(CheckedObjectCast<TAnimal>(&c), &c);
  }
  EXPECT_EQ(TObject::LiveObjectCount(), before + 2);
}

// A check that remembers the last class that passed answers exactly what IsLiveObjectOf answers: for
// another class asked of the same check, for an object of another class, and for a freed object of the
// class it remembers.
TEST(ObjectsTest, ARememberingCheckAnswersAsTheRegistry) {
  TLiveObjectCheck Check;
  auto Puppy = New<TPuppy>();
  auto Dog = New<TDog>();
  auto Other = New<TNeedsArgs>(1);
  const struct {
    const void* Object;
    TClass Class;
    bool Passes;
  } Cases[] = {
      {Puppy.get(), TAnimal::StaticClass(), true},      // remembered
      {Puppy.get(), TAnimal::StaticClass(), true},      // answered from what it remembers
      {Puppy.get(), TNeedsArgs::StaticClass(), false},  // another class asked: not what it remembers
      {Dog.get(), TPuppy::StaticClass(), false},
      {Dog.get(), TAnimal::StaticClass(), true},
      {Other.get(), TAnimal::StaticClass(), false},
      {Puppy.get(), TPuppy::StaticClass(), true},  // the class itself
      {Puppy.get(), nullptr, false},
      {nullptr, TAnimal::StaticClass(), false},
      {reinterpret_cast<const char*>(Puppy.get()) + 8, TAnimal::StaticClass(), false},
  };
  for (const auto& C : Cases) {
    EXPECT_EQ(Check.Passes(C.Object, C.Class), C.Passes) << (C.Class ? ToUTF8(C.Class->ClassName()) : "nil");
    EXPECT_EQ(TObject::IsLiveObjectOf(C.Object, C.Class), C.Passes);
  }
  const void* Stale = Puppy.get();
  EXPECT_TRUE(Check.Passes(Stale, TAnimal::StaticClass()));
  Puppy.reset();
  EXPECT_FALSE(Check.Passes(Stale, TAnimal::StaticClass()));
  // A copy starts without what the original remembers, and still answers right.
  auto Again = New<TPuppy>();
  TLiveObjectCheck Copy = Check;
  EXPECT_TRUE(Copy.Passes(Again.get(), TDog::StaticClass()));
  EXPECT_FALSE(Copy.Passes(Dog.get(), TPuppy::StaticClass()));
}

// The owner's mark belongs to the object's registry entry: set and cleared by the owner, gone when the
// object is freed, never on an object that is not live.
TEST(ObjectsTest, AnOwnersMarkLeavesWithTheObject) {
  auto Owned = New<TDog>();
  EXPECT_FALSE(TObject::IsOwnedByObject(Owned.get()));
  TObject::MarkOwnedByObject(Owned.get(), true);
  TObject::MarkOwnedByObject(Owned.get(), true);
  EXPECT_TRUE(TObject::IsOwnedByObject(Owned.get()));
  // The mark changes nothing of what the registry knows of the object.
  EXPECT_TRUE(TObject::IsLiveObjectOf(Owned.get(), TDog::StaticClass()));
  EXPECT_FALSE(TObject::IsLiveObjectOf(Owned.get(), TPuppy::StaticClass()));
  TObject::MarkOwnedByObject(Owned.get(), false);
  EXPECT_FALSE(TObject::IsOwnedByObject(Owned.get()));
  TObject::MarkOwnedByObject(Owned.get(), true);
  const void* Stale = Owned.get();
  Owned.reset();
  EXPECT_FALSE(TObject::IsOwnedByObject(Stale));
  EXPECT_FALSE(TObject::IsLiveObject(Stale));
  // The next object of its size takes the freed block: it starts without a mark.
  auto Next = New<TDog>();
  EXPECT_FALSE(TObject::IsOwnedByObject(Next.get()));
  int NotAnObject = 0;
  TObject::MarkOwnedByObject(reinterpret_cast<const TObject*>(&NotAnObject), true);
  EXPECT_FALSE(TObject::IsOwnedByObject(&NotAnObject));
  EXPECT_FALSE(TObject::IsLiveObject(&NotAnObject));
  EXPECT_FALSE(TObject::IsOwnedByObject(nullptr));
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
  for (int i = 0; i < Slots; ++i) slots[i] = New<TDog>().release();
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
      slots[i] = New<TDog>().release();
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

// Records what each stage of an object's life saw of the registry: whether it was known by its class.
struct TLifeLog {
  int AfterConstruction = 0, BeforeDestruction = 0, Destroyed = 0;
  bool LiveInAfterConstruction = true, LiveInBeforeDestruction = true, LiveInConstructor = true;
};

class TLogged : public TObject {
  VESK_CLASS(TLogged, TObject)
  static inline TLifeLog Log;
  TLogged() { Log.LiveInConstructor = IsLiveObjectOf(this, StaticClass()); }
  ~TLogged() override { ++Log.Destroyed; }
  void AfterConstruction() override {
    ++Log.AfterConstruction;
    Log.LiveInAfterConstruction = IsLiveObjectOf(this, StaticClass());
  }
  void BeforeDestruction() override {
    ++Log.BeforeDestruction;
    Log.LiveInBeforeDestruction = IsLiveObjectOf(this, StaticClass());
  }
};

class TLoggedCounted : public TInterfacedObject {
  VESK_CLASS(TLoggedCounted, TInterfacedObject)
  static inline TLifeLog Log;
  TLoggedCounted() { Log.LiveInConstructor = IsLiveObjectOf(this, StaticClass()); }
  ~TLoggedCounted() override { ++Log.Destroyed; }
  void AfterConstruction() override {
    ++Log.AfterConstruction;
    Log.LiveInAfterConstruction = IsLiveObjectOf(this, StaticClass());
  }
  void BeforeDestruction() override {
    ++Log.BeforeDestruction;
    Log.LiveInBeforeDestruction = IsLiveObjectOf(this, StaticClass());
  }
};

// Every way of making an object runs AfterConstruction once and enters the registry only after it;
// every way of freeing one leaves the registry before BeforeDestruction, which runs once.
TEST(CreationPathTest, EveryPathCompletesAndEndsTheSameWay) {
  struct TCase {
    const char* Name;
    TLifeLog* Log;
    std::function<void()> MakeAndFree;
  };
  const TCase cases[] = {
      {"New of a plain object", &TLogged::Log,
       [] {
         auto o = New<TLogged>();
         EXPECT_TRUE(TObject::IsLiveObjectOf(o.get(), TLogged::StaticClass()));
       }},
      {"New of a counted object", &TLoggedCounted::Log,
       [] {
         TComPtr<TLoggedCounted> o = New<TLoggedCounted>();
         EXPECT_EQ(o->RefCount(), 1);
         EXPECT_TRUE(TObject::IsLiveObjectOf(o.Get(), TLoggedCounted::StaticClass()));
       }},
      {"MakeInterfaced", &TLoggedCounted::Log,
       [] {
         TComPtr<IInterface> o = MakeInterfaced<TLoggedCounted, IInterface>();
         EXPECT_TRUE(TObject::IsLiveObjectOf(dynamic_cast<TObject*>(o.Get()), TLoggedCounted::StaticClass()));
       }},
      {"class factory, plain", &TLogged::Log, [] { delete TLogged::StaticClass()->Create(); }},
      {"class factory, counted", &TLoggedCounted::Log,
       [] {
         // The caller owns the creation reference.
         TObject* o = TLoggedCounted::StaticClass()->Create();
         EXPECT_EQ(static_cast<TLoggedCounted*>(o)->RefCount(), 1);
         TComPtr<TLoggedCounted>::Adopt(static_cast<TLoggedCounted*>(o));
       }},
      {"in place", &TLogged::Log,
       [] {
         TInPlace<TLogged> o;
         EXPECT_TRUE(TObject::IsLiveObjectOf(&o, TLogged::StaticClass()));
       }},
  };
  const std::size_t before = TObject::LiveObjectCount();
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    *c.Log = TLifeLog();
    c.MakeAndFree();
    EXPECT_EQ(c.Log->AfterConstruction, 1);
    EXPECT_EQ(c.Log->BeforeDestruction, 1);
    EXPECT_EQ(c.Log->Destroyed, 1);
    EXPECT_FALSE(c.Log->LiveInConstructor);
    EXPECT_FALSE(c.Log->LiveInAfterConstruction);
    EXPECT_FALSE(c.Log->LiveInBeforeDestruction);
    EXPECT_EQ(TObject::LiveObjectCount(), before);
  }
}

// A reference-counted object whose constructor hands itself to code that takes and drops a reference.
class TSharesItself : public TInterfacedObject {
  VESK_CLASS(TSharesItself, TInterfacedObject)
  static inline int Destroyed = 0;
  explicit TSharesItself(bool fail) {
    { TComPtr<IInterface> visitor(this); }
    if (fail) throw EInvalidOperation(u"refused");
  }
  ~TSharesItself() override { ++Destroyed; }
};

TEST(CreationPathTest, ConstructorMayHandOutItself) {
  TSharesItself::Destroyed = 0;
  {
    TComPtr<TSharesItself> o = New<TSharesItself>(false);
    EXPECT_EQ(TSharesItself::Destroyed, 0);
    EXPECT_EQ(o->RefCount(), 1);
    EXPECT_TRUE(TObject::IsLiveObjectOf(o.Get(), TSharesItself::StaticClass()));
  }
  EXPECT_EQ(TSharesItself::Destroyed, 1);
}

// A member that is a TObject of its own, so a failed construction has something to unwind.
class THasMember : public TObject {
  VESK_CLASS(THasMember, TObject)
  explicit THasMember(int failAt) : FHeld(New<TDog>()) {
    if (failAt == 1) throw EInvalidOperation(u"refused");
  }
  void AfterConstruction() override { throw EInvalidOperation(u"refused later"); }

 private:
  TAnimal FMember;
  std::unique_ptr<TDog> FHeld;
};

TEST(CreationPathTest, FailedConstructionLeavesNothingBehind) {
  const std::size_t before = TObject::LiveObjectCount();
  TSharesItself::Destroyed = 0;
  EXPECT_THROW(New<TSharesItself>(true), EInvalidOperation);
  EXPECT_EQ(TSharesItself::Destroyed, 0);  // never constructed, so never destroyed; freed once
  EXPECT_THROW(MakeInterfaced<TSharesItself>(true), EInvalidOperation);
  EXPECT_THROW(New<THasMember>(1), EInvalidOperation);
  EXPECT_THROW(New<THasMember>(2), EInvalidOperation);
  EXPECT_THROW(TFailsAfterConstruction::StaticClass()->Create(), EInvalidOperation);
  EXPECT_EQ(TObject::LiveObjectCount(), before);
}

// An argument copied by value is built before the object it is handed to: it must not be taken for it.
class TTakesACopy : public TObject {
  VESK_CLASS(TTakesACopy, TObject)
  explicit TTakesACopy(TDog dog) : FDogWasPlain(!IsLiveObjectOf(&dog, TDog::StaticClass())) {
    FInner = New<TPuppy>();
  }
  bool FDogWasPlain;
  std::unique_ptr<TPuppy> FInner;
};

TEST(CreationPathTest, ObjectsMadeDuringACreationKeepTheirOwnRecords) {
  const std::size_t before = TObject::LiveObjectCount();
  {
    TDog dog;
    auto o = New<TTakesACopy>(dog);
    EXPECT_TRUE(o->FDogWasPlain);
    EXPECT_TRUE(TObject::IsLiveObjectOf(o.get(), TTakesACopy::StaticClass()));
    EXPECT_TRUE(TObject::IsLiveObjectOf(o->FInner.get(), TPuppy::StaticClass()));
    EXPECT_EQ(TObject::LiveObjectCount(), before + 3);
  }
  EXPECT_EQ(TObject::LiveObjectCount(), before);
}

// Objects of every pool class and larger: each block is the object's own, whole.
template <std::size_t Size>
class TSized : public TObject {
  VESK_CLASS(TSized, TObject)
  TSized() { std::memset(Payload, int(Size & 0x7F), Size); }
  bool Intact() const {
    for (unsigned char b : Payload)
      if (b != (Size & 0x7F)) return false;
    return true;
  }
  unsigned char Payload[Size];
};

template <std::size_t... Sizes>
void MakeAndFreeSized(std::index_sequence<Sizes...>) {
  const std::size_t before = TObject::LiveObjectCount();
  auto objects = std::make_tuple(std::vector<std::unique_ptr<TSized<Sizes>>>()...);
  (..., [&] {
    auto& list = std::get<std::vector<std::unique_ptr<TSized<Sizes>>>>(objects);
    for (int i = 0; i < 200; ++i) list.push_back(New<TSized<Sizes>>());
  }());
  (..., [&] {
    SCOPED_TRACE(Sizes);
    for (auto& o : std::get<std::vector<std::unique_ptr<TSized<Sizes>>>>(objects)) {
      EXPECT_TRUE(TObject::IsLiveObjectOf(o.get(), TSized<Sizes>::StaticClass()));
      EXPECT_TRUE(o->Intact());
      EXPECT_FALSE(o->IsPlainObject());
    }
  }());
  EXPECT_EQ(TObject::LiveObjectCount(), before + 200 * sizeof...(Sizes));
  objects = {};
  EXPECT_EQ(TObject::LiveObjectCount(), before);
}

TEST(CreationPathTest, ObjectsOfEverySizeHaveBlocksOfTheirOwn) {
  // Around the granularity of the pool, its largest class and beyond it.
  MakeAndFreeSized(std::index_sequence<1, 8, 9, 17, 100, 232, 233, 240, 241, 400, 5000>());
}

TEST(CreationPathTest, ObjectsMadeAndFreedOnOtherThreads) {
  // Objects made on some threads and freed on others, both ways round, leave nothing behind.
  const std::size_t before = TObject::LiveObjectCount();
  constexpr int Threads = 4, PerThread = 500;
  std::vector<std::vector<std::unique_ptr<TDog>>> made(Threads);
  std::vector<std::thread> threads;
  for (int t = 0; t < Threads; ++t)
    threads.emplace_back([&made, t] {
      for (int i = 0; i < PerThread; ++i) made[t].push_back(New<TDog>());
    });
  for (auto& t : threads) t.join();
  threads.clear();
  EXPECT_EQ(TObject::LiveObjectCount(), before + Threads * PerThread);
  for (auto& list : made)
    for (auto& o : list) EXPECT_TRUE(TObject::IsLiveObjectOf(o.get(), TDog::StaticClass()));
  // Each thread frees another thread's objects; the main thread then makes the next batch.
  for (int t = 0; t < Threads; ++t) threads.emplace_back([&made, t] { made[(t + 1) % Threads].clear(); });
  for (auto& t : threads) t.join();
  EXPECT_EQ(TObject::LiveObjectCount(), before);
  std::vector<std::unique_ptr<TDog>> again;
  for (int i = 0; i < Threads * PerThread; ++i) again.push_back(New<TDog>());
  EXPECT_EQ(TObject::LiveObjectCount(), before + Threads * PerThread);
  std::thread([&again] { again.clear(); }).join();
  EXPECT_EQ(TObject::LiveObjectCount(), before);
}

// Makes an object and a plain one in a thread-local destructor, after the thread's own tally has been
// handed on (it is constructed before the thread's first object, so destroyed after the tally's end).
struct TMakesObjectsAtThreadEnd {
  std::vector<std::unique_ptr<TDog>>* To = nullptr;
  std::mutex* Lock = nullptr;
  ~TMakesObjectsAtThreadEnd() {
    if (!To) return;
    TDog plain;
    std::lock_guard<std::mutex> lock(*Lock);
    To->push_back(New<TDog>());
  }
};
thread_local TMakesObjectsAtThreadEnd GMakesObjectsAtThreadEnd;

TEST(CreationPathTest, CountAgreesWithTheRegistryAcrossThreads) {
  // The count is kept per thread: threads that end with objects alive, objects freed on other threads
  // than their own, tallies of ended threads taken over by new ones, and objects made while a thread
  // ends all leave it equal to what the registry holds.
  const std::size_t before = TObject::LiveObjectCount();
  EXPECT_EQ(before, Detail::WalkLiveObjects());
  std::mutex lock;
  std::vector<std::unique_ptr<TDog>> kept;
  for (int round = 0; round < 3; ++round) {
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
      threads.emplace_back([&kept, &lock] {
        GMakesObjectsAtThreadEnd.To = &kept;
        GMakesObjectsAtThreadEnd.Lock = &lock;
        std::vector<std::unique_ptr<TDog>> mine;
        for (int i = 0; i < 100; ++i) mine.push_back(New<TDog>());
        std::lock_guard<std::mutex> guard(lock);
        for (int i = 0; i < 50; ++i) kept.push_back(std::move(mine[i]));
      });
    for (auto& t : threads) t.join();
    EXPECT_EQ(TObject::LiveObjectCount(), before + kept.size());
    EXPECT_EQ(TObject::LiveObjectCount(), Detail::WalkLiveObjects());
  }
  EXPECT_EQ(kept.size(), 3u * 4u * 51u);
  std::thread([&kept] { kept.clear(); }).join();
  EXPECT_EQ(TObject::LiveObjectCount(), before);
  EXPECT_EQ(Detail::WalkLiveObjects(), before);
}

TEST(ObjectsTest, RegistryNeverReadsTheObject) {
  // The object's own bytes (its class pointer first) are wiped while it is asked about: an answer
  // that came from the object would crash or be wrong.
  auto d = New<TPuppy>();
  unsigned char saved[sizeof(TPuppy)];
  std::memcpy(saved, static_cast<void*>(d.get()), sizeof saved);
  std::memset(static_cast<void*>(d.get()), 0, sizeof saved);
  const bool live = TObject::IsLiveObject(d.get());
  const bool ofDog = TObject::IsLiveObjectOf(d.get(), TDog::StaticClass());
  const bool ofPuppy = TObject::IsLiveObjectOf(d.get(), TPuppy::StaticClass());
  std::memcpy(static_cast<void*>(d.get()), saved, sizeof saved);
  EXPECT_TRUE(live);
  EXPECT_TRUE(ofDog);
  EXPECT_TRUE(ofPuppy);
}

// A reference keeps the serial of the object it named: once that object is gone it never names the
// object that takes its address next, and a freed reference stored again stays freed. The block is
// reused by hand, so that the address really is the same under every allocator.
TEST(ObjectReferenceTest, AFreedObjectStaysFreedWhenANewObjectTakesItsAddress) {
  alignas(16) unsigned char Block[sizeof(TObject)];
  auto* First = ::new (Block) TObject();
  const TObjectReference Ref = First;
  EXPECT_EQ(Ref.Get(), First);
  First->~TObject();
  EXPECT_FALSE(TObject::IsLiveObject(Ref.Get()));
  auto* Second = ::new (Block) TObject();
  ASSERT_TRUE(TObject::IsLiveObject(Second));
  EXPECT_NE(Ref.Get(), Second);
  EXPECT_FALSE(TObject::IsLiveObject(Ref.Get()));
  EXPECT_EQ(Ref.Raw(), Second);
  const TObjectReference Again = Ref.Get();
  EXPECT_FALSE(TObject::IsLiveObject(Again.Get()));
  EXPECT_EQ(TObjectReference(nullptr).Get(), nullptr);
  Second->~TObject();
}

// The script's mark and the owner's mark live in the registry entry and leave with the object.
TEST(ObjectReferenceTest, TheScriptsMarkLeavesWithTheObject) {
  auto O = New<TObject>();
  EXPECT_FALSE(TObject::IsOwnedByScript(O.get()));
  TObject::MarkOwnedByScript(O.get(), true);
  TObject::MarkOwnedByObject(O.get(), true);
  EXPECT_TRUE(TObject::IsOwnedByScript(O.get()));
  EXPECT_TRUE(TObject::IsLiveObjectOf(O.get(), TObject::StaticClass()));
  TObject::MarkOwnedByObject(O.get(), false);
  EXPECT_TRUE(TObject::IsOwnedByScript(O.get()));
  const void* P = O.get();
  O.reset();
  EXPECT_FALSE(TObject::IsOwnedByScript(P));
}

}  // namespace
}  // namespace Vesk
