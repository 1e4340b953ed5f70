/*
 * Declares three interfaces, each with its own IID through VESK_INTERFACE, and counted or
 * uncounted objects that implement some of them. The tests check that TComPtr and Supports keep
 * reference counts exact, that a counted object is destroyed exactly once, even across threads or
 * when a pointer is moved out of the object it releases, and that queries follow each object's
 * real layout. They also check what QueryInterface returns for raw IIDs and how TGUID parses,
 * prints and creates identifiers. gDestroyed is shared, so each test that reads it resets it
 * first.
 */
#include "Platform/Core/Interfaces.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "Platform/Core/Exceptions.h"

namespace Vesk {
namespace {

class IShape : public virtual IInterface {
  VESK_INTERFACE(IShape, "{6A1C7E10-3B2D-4F5A-9E11-0C2B3D4E5F60}")
  virtual int Corners() = 0;
};
class INamed : public virtual IInterface {
  VESK_INTERFACE(INamed, "{6A1C7E10-3B2D-4F5A-9E11-0C2B3D4E5F61}")
  virtual UnicodeString Name() = 0;
};
class IUnrelated : public virtual IInterface {
  VESK_INTERFACE(IUnrelated, "{6A1C7E10-3B2D-4F5A-9E11-0C2B3D4E5F62}")
  virtual void Nothing() = 0;
};

// Counts TSquare destructor runs; tests run in one process, so each reader sets it to zero before
// use.
int gDestroyed = 0;

class TSquare : public TInterfacedObject, public IShape, public INamed {
  VESK_CLASS(TSquare, TInterfacedObject)
  ~TSquare() override { ++gDestroyed; }
  int Corners() override { return 4; }
  UnicodeString Name() override { return u"square"; }
};

class TStatic : public TNoRefCountObject, public IShape {
  VESK_CLASS(TStatic, TNoRefCountObject)
  int Corners() override { return 0; }
};

TEST(InterfacesTest, ReleasingTheLastReferenceDestroysOnce) {
  gDestroyed = 0;
  {
    TComPtr<IShape> shape = MakeInterfaced<TSquare, IShape>();
    EXPECT_EQ(shape->Corners(), 4);
    TComPtr<INamed> named = Supports<INamed>(shape);
    ASSERT_TRUE(named);
    EXPECT_EQ(named->Name(), u"square");
    EXPECT_FALSE(Supports<IUnrelated>(shape));
    TComPtr<IInterface> unk = Supports<IInterface>(named);
    ASSERT_TRUE(unk);
    // unk still holds a reference after shape and named let go, so the object has to survive until
    // the block ends.
    shape = nullptr;
    named.Reset();
    EXPECT_EQ(gDestroyed, 0);
  }
  EXPECT_EQ(gDestroyed, 1);
}

TEST(InterfacesTest, ReferencesReleasedOnManyThreadsDestroyOnce) {
  gDestroyed = 0;
  // Fifty rounds give many chances for the threads' final releases to race; each round must add
  // exactly one destruction.
  for (int round = 0; round < 50; ++round) {
    TComPtr<IShape> shape = MakeInterfaced<TSquare, IShape>();
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
      threads.emplace_back([p = shape] {  // each thread owns one reference and drops it last
        for (int i = 0; i < 200; ++i) {
          TComPtr<INamed> named = Supports<INamed>(p);
          TComPtr<IShape> copy = p;
        }
      });
    shape = nullptr;  // the main thread lets go first
    for (auto& t : threads) t.join();
    EXPECT_EQ(gDestroyed, round + 1);
  }
}

TEST(InterfacesTest, QueryByRawId) {
  TComPtr<IShape> shape = MakeInterfaced<TSquare, IShape>();
  // Starting from a non-null value lets the test see that a failed query writes nullptr into out.
  void* out = reinterpret_cast<void*>(1);
  EXPECT_EQ(shape->QueryInterface(IUnrelated::IID, &out), E_NOINTERFACE);
  EXPECT_EQ(out, nullptr);
  ASSERT_EQ(shape->QueryInterface(INamed::IID, &out), S_OK);
  // Adopt takes the pointer without adding a reference, so the reference that came with the
  // successful query is the one named releases.
  TComPtr<INamed> named = TComPtr<INamed>::Adopt(static_cast<INamed*>(out));
  EXPECT_EQ(named->Name(), u"square");
  EXPECT_EQ(shape->QueryInterface(INamed::IID, nullptr), E_POINTER);
}

TEST(InterfacesTest, NonCountingObjectIsOwnedByItsOwner) {
  TStatic s;
  IShape* shape = &s;
  EXPECT_EQ(shape->_AddRef(), -1);
  EXPECT_EQ(shape->_Release(), -1);
  {
    TComPtr<IShape> p(shape);
    EXPECT_EQ(p->Corners(), 0);
  }
  EXPECT_TRUE(TObject::IsLiveObject(&s));
  // A counted object made in place keeps its creation reference: releases never delete it.
  gDestroyed = 0;
  {
    TInPlace<TSquare> local;
    { TComPtr<IShape> p(&local); }
    EXPECT_EQ(gDestroyed, 0);
    EXPECT_EQ(local.RefCount(), 1);
  }
  EXPECT_EQ(gDestroyed, 1);
}

// A singly linked list whose nodes own their successors.
class TNode : public TInterfacedObject {
  VESK_CLASS(TNode, TInterfacedObject)
  static inline int Destroyed = 0;
  explicit TNode(int value) : Value(value) {}
  ~TNode() override { ++Destroyed; }
  int Value;
  TComPtr<TNode> Next;
};

TEST(InterfacesTest, MovingFromInsideTheHeldObject) {
  // The source lives inside the object the target releases.
  TNode::Destroyed = 0;
  TComPtr<TNode> head = New<TNode>(1);
  head->Next = New<TNode>(2);
  head->Next->Next = New<TNode>(3);
  // The source Next lives inside node 1, which this assignment releases; node 2 must survive with
  // a count of one, so exactly one node is gone.
  head = std::move(head->Next);
  ASSERT_TRUE(head);
  EXPECT_EQ(head->Value, 2);
  EXPECT_EQ(TNode::Destroyed, 1);
  EXPECT_EQ(head->RefCount(), 1);
  head = std::move(head->Next);
  EXPECT_EQ(head->Value, 3);
  // Node 3's Next is empty, so head becomes empty and the last node is freed, for three
  // destructions in all.
  head = std::move(head->Next);
  EXPECT_FALSE(head);
  EXPECT_EQ(TNode::Destroyed, 3);
}

// Declares no class record of its own, so it reports TSquare's, but its interfaces sit elsewhere.
class TSquareWithMore : public TSquare, public IUnrelated {
 public:
  void Nothing() override {}
  int64_t Padding[3] = {};
};

TEST(InterfacesTest, QueriesFollowTheObjectsOwnLayout) {
  TComPtr<IShape> square = MakeInterfaced<TSquare, IShape>();
  TComPtr<IShape> more = MakeInterfaced<TSquareWithMore, IShape>();
  ASSERT_EQ(dynamic_cast<TObject*>(more.Get())->ClassType(), TSquare::StaticClass());
  for (int round = 0; round < 2; ++round) {  // the second round answers from the class's table
    for (const TComPtr<IShape>& s : {square, more}) {
      TComPtr<INamed> named = Supports<INamed>(s);
      ASSERT_TRUE(named);
      // The query result must match the compiler's own cast, so the answer uses the real object's
      // offsets and not those of the TSquare record it shares.
      EXPECT_EQ(named.Get(), dynamic_cast<INamed*>(s.Get()));
      EXPECT_EQ(named->Name(), u"square");
      // A query back to IShape has to return the very pointer held in s.
      EXPECT_EQ(Supports<IShape>(named).Get(), s.Get());
    }
    EXPECT_FALSE(Supports<IUnrelated>(square));
    EXPECT_TRUE(Supports<IUnrelated>(more));
  }
}

class TFresh : public TInterfacedObject, public IShape, public INamed {
  VESK_CLASS(TFresh, TInterfacedObject)
  int Corners() override { return 3; }
  UnicodeString Name() override { return u"fresh"; }
};

// No other test queries TFresh, so its first queries race across four threads; the count of one at
// the end shows every query's reference was released.
TEST(InterfacesTest, FirstQueriesOnManyThreadsAgree) {  TComPtr<IShape> shape = MakeInterfaced<TFresh, IShape>();
  std::atomic<int> wrong{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t)
    threads.emplace_back([&] {
      for (int i = 0; i < 100; ++i) {
        TComPtr<INamed> named = Supports<INamed>(shape);
        TComPtr<IUnrelated> none = Supports<IUnrelated>(shape);
        TComPtr<IInterface> unk = Supports<IInterface>(named);
        if (!named || named->Name() != u"fresh" || none || !unk) wrong.fetch_add(1);
      }
    });
  for (auto& t : threads) t.join();
  EXPECT_EQ(wrong.load(), 0);
  EXPECT_EQ(dynamic_cast<TFresh*>(shape.Get())->RefCount(), 1);
}

TEST(GuidTest, ParseAndPrint) {
  // This is IInterface's IID, and printing it must give back exactly the same text.
  const char16_t* text = u"{00000000-0000-0000-C000-000000000046}";
  TGUID g = TGUID::Parse(text);
  EXPECT_EQ(g, IInterface::IID);
  EXPECT_EQ(g.ToString(), text);
  // Lowercase hex parses to the same value as the IID declared in uppercase.
  EXPECT_EQ(TGUID::Parse(u"{6a1c7e10-3b2d-4f5a-9e11-0c2b3d4e5f60}"), IShape::IID);
  // The cases are empty text, missing braces, a non-hex digit, a wrong separator and one digit too
  // many.
  const char16_t* bad[] = {u"", u"00000000-0000-0000-C000-000000000046", u"{00000000-0000-0000-C000-00000000004G}",
                           u"{00000000+0000-0000-C000-000000000046}", u"{00000000-0000-0000-C000-0000000000461}"};
  for (const char16_t* b : bad) {
    TGUID out;
    EXPECT_FALSE(TGUID::TryParse(b, out)) << UnicodeToUTF8(b);
    EXPECT_THROW(TGUID::Parse(b), EConvertError);
  }
  TGUID a = TGUID::Create(), b = TGUID::Create();
  EXPECT_NE(a, b);
  // The top four bits of D3 hold the GUID version, which is 4 for a randomly generated GUID.
  EXPECT_EQ((a.D3 >> 12), 4);
  EXPECT_EQ(TGUID::Parse(a.ToString().view()), a);
}

}  // namespace
}  // namespace Vesk
