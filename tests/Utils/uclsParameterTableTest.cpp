// Parameter-description tables built from string literals allocate nothing. This program's global
// operator new counts the allocations of the thread that makes them; string payloads are counted by
// the strings themselves.
#include <gtest/gtest.h>

#include <cstdlib>
#include <new>
#include <string>

#include "Utils/uclsVarRecUtils.h"

namespace {
// Read before and after the block under test; being thread_local, it stays apart from any other
// thread's allocations, and both the throwing and nothrow forms below add to it.
thread_local uint64_t NewCalls = 0;

void* CountedNew(std::size_t n) {
  ++NewCalls;
  // std::malloc(0) may return null, so a zero-byte request asks for one byte; otherwise an empty
  // new could throw bad_alloc.
  if (void* p = std::malloc(n ? n : 1)) return p;
  throw std::bad_alloc();
}
}  // namespace

// Every replaced new form ends in std::malloc, so every delete form below hands the block to
// std::free, and the sized forms ignore the size.
void* operator new(std::size_t n) { return CountedNew(n); }
void* operator new[](std::size_t n) { return CountedNew(n); }
// The nothrow forms count just like the throwing ones but return null on failure instead of
// throwing.
void* operator new(std::size_t n, const std::nothrow_t&) noexcept {
  ++NewCalls;
  return std::malloc(n ? n : 1);
}
void* operator new[](std::size_t n, const std::nothrow_t&) noexcept {
  ++NewCalls;
  return std::malloc(n ? n : 1);
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { std::free(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { std::free(p); }

namespace Vesk {
namespace {

// Constant-initialised: nothing runs at start-up to build it.
constinit const TParameterInfo SampleParameters[] = {
    {u"Self"_us, bxObject, u"TObject"_us, pikSelf, pmRequired},
    {u"Value"_us, bxExtended, u"Extended"_us, pikInput, pmRequired},
    {u"Text"_us, bxUnicodeString, u"string"_us, pikInputOutput, pmOptional},
    {u"Rest"_us, bxVariant, u"Variant"_us, pikInputOpen, pmOptional},
};
// A single constexpr entry; copying it into a local in the test below must not allocate either.
constexpr TParameterInfo ConstexprParameter{u"Count"_us, bxInt32, u"Integer"_us, pikOutput, pmRequired};

// The default member initialisers take a snapshot of both counters when the object is built.
// Comparing a later snapshot with == (both fields, defaulted) shows whether anything allocated in
// between.
struct TAllocationCounts {
  uint64_t News = NewCalls;
  uint64_t Strings = Detail::StringAllocations();
  bool operator==(const TAllocationCounts&) const = default;
};

TEST(ParameterTableTest, CountingSeesAllocations) {
  // The counters themselves work, so that the test below can fail.
  const TAllocationCounts before;
  // Built from a plain char16_t literal rather than a _us literal, so it counts one string
  // payload.
  UnicodeString made(u"made at run time");
  // Goes through the replaced operator new, so NewCalls must rise.
  auto* boxed = new std::string(100, 'x');
  EXPECT_EQ(Detail::StringAllocations(), before.Strings + 1);
  EXPECT_GT(NewCalls, before.News);
  delete boxed;
}

TEST(ParameterTableTest, ATableOfLiteralsAndCopiesOfItsNamesAllocateNothing) {
  const TAllocationCounts before;
  {
    // Default-constructed first and then assigned, so both default construction and copy
    // assignment are checked for allocations.
    TParameterInfo copies[std::size(SampleParameters)];
    for (std::size_t i = 0; i < std::size(SampleParameters); ++i) copies[i] = SampleParameters[i];
    UnicodeString names[std::size(SampleParameters)];
    for (std::size_t i = 0; i < std::size(SampleParameters); ++i) names[i] = SampleParameters[i].RecName;
    TParameterInfo single = ConstexprParameter;
    EXPECT_EQ(copies[1].RecName, u"Value");
    EXPECT_EQ(copies[2].RecTypeName, u"string");
    EXPECT_EQ(copies[3].RecParameterKind, pikInputOpen);
    // Equal raw pointers show that the copied name shares the literal's characters instead of
    // holding a copy of them.
    EXPECT_EQ(names[0].RawData(), SampleParameters[0].RecName.RawData());
    EXPECT_EQ(single.RecName.view(), u"Count");
    EXPECT_TRUE(SampleParameters[1].RecName.IsLiteral());
    // A view over the constinit array; its size and elements come straight from SampleParameters.
    TParametersInfo span(SampleParameters);
    EXPECT_EQ(span.size(), 4u);
    EXPECT_EQ(span[3].RecTypeName, u"Variant");
  }
  // The block closes first, so the destructors of the copies, names and span run before the second
  // snapshot, and they must not allocate either.
  EXPECT_TRUE(TAllocationCounts() == before);
}

}  // namespace
}  // namespace Vesk
