// Rows whose descriptions come from their signature: each derived list against the hand-written one it
// replaces, member functions as row functions, and the names put together at compile time.
#include <gtest/gtest.h>

#include <optional>
#include <span>
#include <string>

#include "CodeEval/uclsScriptParseResults.h"
#include "CodeEval/uclsWrapperRows.h"
#include "Platform/Core/ComObj.h"

namespace Vesk {
namespace {

// A small class that serves as the receiver for member-function rows. FSize starts at 2.
class TRowKennel : public TObject {
  VESK_CLASS(TRowKennel, TObject)

 public:
  // A const noexcept member, so the tests cover both qualifiers on the receiver side.
  UnicodeString Greet(const UnicodeString& Name) const noexcept { return u"Hi "_us + Name; }
  int32_t Size() const { return FSize; }
  void Grow(int32_t By) { FSize += By; }

 private:
  int32_t FSize = 2;
};

// One row function per parameter shape.
int32_t ValueShapes(bool, int32_t, uint32_t, int64_t, double, char16_t, UnicodeString) { return 0; }
// Raw pointer, TAssigned, TClassOf and two interface pointers. The expected list shows how each
// maps to a kind and a type name.
int32_t ObjectShapes(TRowKennel*, TAssigned<TRowKennel>, TClassOf<TRowKennel>, TComPtr<IInterface>,
                     TComPtr<IPersist>) {
  return 0;
}
int32_t PointerShapes(TPointerTo<TCodeElement>, TGrammarKind) { return 0; }
// The first TRowKennel* becomes the receiver, because DerivedRowClass is given true for this
// function and no name for that parameter.
void ByRefShapes(TRowKennel*, TOut<int32_t>, TInOut<UnicodeString>, TOut<TRowKennel*>) {}
// The optional second parameter becomes a pmOptional entry.
int32_t OptionalShapes(int32_t, std::optional<int32_t>) { return 0; }
// Unsigned types whose declared kind and name are given explicitly through Arg rather than read
// from the signature.
int32_t StatedShapes(uint32_t, uint64_t) { return 0; }

// The hand-written list the derived one must equal, entry by entry. It shows the mapping: bool →
// Boolean, int32_t → Integer, uint32_t → Cardinal, int64_t → Int64, double → Extended, char16_t →
// Char and UnicodeString → string.
constexpr TParameterInfo cValueShapes[] = {
    {u"B"_us, bxBoolean, u"Boolean"_us},     {u"I"_us, bxInt32, u"Integer"_us},
    {u"C"_us, bxUInt32, u"Cardinal"_us},     {u"L"_us, bxInt64, u"Int64"_us},
    {u"E"_us, bxExtended, u"Extended"_us},   {u"W"_us, bxWideChar, u"Char"_us},
    {u"S"_us, bxUnicodeString, u"string"_us}};
// A raw pointer and TAssigned both become bxObject named after the class, TClassOf becomes
// bxClass, and an interface pointer becomes bxInterface named after the interface.
constexpr TParameterInfo cObjectShapes[] = {{u"K"_us, bxObject, u"TRowKennel"_us},
                                            {u"A"_us, bxObject, u"TRowKennel"_us},
                                            {u"C"_us, bxClass, u"TRowKennel"_us},
                                            {u"I"_us, bxInterface, u"IInterface"_us},
                                            {u"P"_us, bxInterface, u"IPersist"_us}};
// A typed pointer takes the P-prefixed name as a bxPointer. The enumeration becomes bxInt32 under
// its own type name.
constexpr TParameterInfo cPointerShapes[] = {{u"Element"_us, bxPointer, u"PCodeElement"_us},
                                             {u"Grammar"_us, bxInt32, u"TGrammarKind"_us}};
// The receiver comes first as Self with pikSelf. TOut gives pikOutput and TInOut gives
// pikInputOutput, whatever type they wrap.
constexpr TParameterInfo cByRefShapes[] = {{u"Self"_us, bxObject, u"TRowKennel"_us, pikSelf},
                                           {u"Count"_us, bxInt32, u"Integer"_us, pikOutput},
                                           {u"Text"_us, bxUnicodeString, u"string"_us, pikInputOutput},
                                           {u"Found"_us, bxObject, u"TRowKennel"_us, pikOutput}};
constexpr TParameterInfo cOptionalShapes[] = {{u"First"_us, bxInt32, u"Integer"_us},
                                              {u"Second"_us, bxInt32, u"Integer"_us, pikInput, pmOptional}};
// Mode is a uint32_t declared as Word of kind Int32, and Tag a uint64_t declared as UInt64 of kind
// Int64. These are the Arg overrides, not what the signature alone would give.
constexpr TParameterInfo cStatedShapes[] = {{u"Mode"_us, bxInt32, u"Word"_us},
                                            {u"Tag"_us, bxInt64, u"UInt64"_us}};

// Flattens name, kind, type name, parameter kind and mandatory kind into one string, so a mismatch
// shows every field at once.
std::string Text(const TParameterInfo& P) {
  return ToUTF8(P.RecName) + ":" + std::to_string(int(P.RecTypeKind)) + ":" + ToUTF8(P.RecTypeName) + ":" +
         std::to_string(int(P.RecParameterKind)) + ":" + std::to_string(int(P.RecMandatoryKind));
}

TEST(DerivedRows, DescriptionsReadFromTheSignatureEqualTheHandWrittenOnes) {
  struct {
    const char* Shape;
    const TFunctionClass& Derived;
    std::span<const TParameterInfo> Written;
  } const Cases[] = {
      {"values", DerivedRowClass<u"TValues", false, &ValueShapes, u"B", u"I", u"C", u"L", u"E", u"W", u"S">,
       cValueShapes},
      {"objects, classes, interfaces",
       DerivedRowClass<u"TObjects", false, &ObjectShapes, u"K", u"A", u"C", u"I", u"P">, cObjectShapes},
      {"typed pointer, enumeration",
       DerivedRowClass<u"TPointers", false, &PointerShapes, u"Element", u"Grammar">, cPointerShapes},
      {"receiver and by-reference",
       DerivedRowClass<u"TByRef", true, &ByRefShapes, u"Count", u"Text", u"Found">, cByRefShapes},
      {"optional", DerivedRowClass<u"TOptional", false, &OptionalShapes, u"First", u"Second">,
       cOptionalShapes},
      {"the design's own types",
       DerivedRowClass<u"TStated", false, &StatedShapes, Arg<u"Mode", u"Word", bxInt32>,
                       Arg<u"Tag", u"UInt64", bxInt64>>,
       cStatedShapes},
  };
  for (const auto& C : Cases) {
    // Counts must match before indexing, so ASSERT stops the case rather than reading past the
    // shorter list.
    ASSERT_EQ(C.Derived.ParameterCount, static_cast<int32_t>(C.Written.size())) << C.Shape;
    for (std::size_t K = 0; K < C.Written.size(); ++K)
      EXPECT_EQ(Text(C.Derived.Parameters[K]), Text(C.Written[K])) << C.Shape << " #" << K;
  }
}

// RowFunction turns a member function into a row function whose first argument is the receiver.
// Greet's result gives the class its UnicodeString base type. Size has only the receiver, so it
// has one parameter. Grow(3) on the initial 2 makes Size return 5.
TEST(DerivedRows, MemberFunctionsAreRowFunctionsWithTheReceiverFirst) {
  using TGreet = TDerivedRow<u"TRowKennelGreetFunction", true, RowFunction<TRowKennel, &TRowKennel::Greet>(),
                             0, u"Name">;
  using TGrow =
      TDerivedRow<u"TRowKennelGrowProcedure", true, RowFunction<TRowKennel, &TRowKennel::Grow>(), 0, u"By">;
  using TSize =
      TDerivedRow<u"TRowKennelGetSizeFunction", true, RowFunction<TRowKennel, &TRowKennel::Size>(), 0>;
  EXPECT_EQ(TGreet::Row.Class.Name, u"TRowKennelGreetFunction"_us);
  EXPECT_EQ(TGreet::Row.Class.ClassBaseType, bxUnicodeString);
  EXPECT_EQ(Text(TGreet::Row.Class.Parameters[0]), Text({u"Self"_us, bxObject, u"TRowKennel"_us, pikSelf}));
  EXPECT_EQ(Text(TGreet::Row.Class.Parameters[1]), Text({u"Name"_us, bxUnicodeString, u"string"_us}));
  EXPECT_EQ(TSize::Row.Class.ParameterCount, 1);
  TRowKennel K;
  EXPECT_EQ(TGreet::Row.Function(&K, u"Rex"_us), u"Hi Rex"_us);
  TGrow::Row.Function(&K, 3);
  EXPECT_EQ(TSize::Row.Function(&K), 5);
}

// JoinedName concatenates at compile time. Equal c_str pointers show the joined name and the plain
// literal share one payload. A default TRowName yields the empty string.
TEST(DerivedRows, NamesAreStaticLiterals) {
  // Put together at compile time, they share the one payload of their literal: nothing is allocated
  // when a table is registered.
  constexpr TRowName Joined = JoinedName(u"TRowKennel", u"Get", u"SizeFunction");
  const UnicodeString A = RowString<Joined>();
  const UnicodeString B = RowString<TRowName(u"TRowKennelGetSizeFunction")>();
  EXPECT_EQ(A, u"TRowKennelGetSizeFunction"_us);
  EXPECT_EQ(A.c_str(), B.c_str());
  EXPECT_TRUE(RowString<TRowName{}>().IsEmpty());
}

}  // namespace
}  // namespace Vesk
