/*
 * Exercises data classes in four areas. The layout area covers field offsets and data size, 32-bit
 * words for booleans, and the freeze of a layout once it is derived from or used. The objects area
 * covers creation and freeing, finalizers run through a virtual-method slot, and virtual-method
 * slots shared until a subclass opens one. The fields area covers typed reads and writes through
 * value providers. The last area works through the identifier register: the DataClassScript
 * fixture declares A, B(A) and S(A) with field-setting Create constructors and a local o whose
 * object lives in a result cache. The Const helpers wrap boxed values in constant providers, and
 * TTestBlock stands in for a script body.
 */
#include "IdentReg/uclsDataClass.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <functional>
#include <string>

#include "IdentReg/uclsIdentifierRegister.h"
#include "IdentReg/uclsStructuredTypes.h"
#include "IdentRegTestSupport.h"
#include "Platform/Core/SysUtils.h"

using namespace Vesk;
using namespace Vesk::IdentReg;
using namespace Vesk::IdentRegTest;
using Vesk::CodeEval::EConstantInit;
using Vesk::CodeEval::EInvalidParameterValue;
using Vesk::CodeEval::ESelfReference;

namespace {

// Asks the constant for a provider of the box's own type, so each Const helper must set VType to
// match the field it filled.
TComPtr<IValueProvider> Const(const TBoxedValue& B) { return CreateConstantValueProvider(B)->GetValueProvider(false, B.VType); }
TComPtr<IValueProvider> ConstInt32(int32_t V) {
  TBoxedValue B;
  B.VInt32 = V;
  B.VType = bxInt32;
  return Const(B);
}
TComPtr<IValueProvider> ConstBool(bool V) {
  TBoxedValue B;
  B.VBoolean = V;
  B.VType = bxBoolean;
  return Const(B);
}
TComPtr<IValueProvider> ConstText(const UnicodeString& S) {
  TBoxedValue B;
  B.SetUnicodeString(S);
  TComPtr<IValueProvider> P = Const(B);
  // Releases the string in the local box once the provider exists; the tests that read the text
  // back through such providers still find it.
  ClearBoxedValue(B);
  return P;
}

// A script body: counts its calls, remembers the Self it got, and raises on demand.
class TTestBlock : public TInterfacedObject, public IProcessBlock {
  VESK_CLASS(TTestBlock, TInterfacedObject)
  explicit TTestBlock(TParametersInfoArray Definitions = {}) : FDefinitions(std::move(Definitions)) {}
  // Counts the call before a possible throw, so a finalizer that raises is still counted once.
  // Self is taken only when exactly one by-value parameter was passed.
  void Execute(TCallingParameters& P) override {
    ++Calls;
    TObject* O = nullptr;
    if (P.RecByValueParameters.size() == 1) P.RecByValueParameters[0]->GetValue(O);
    LastSelf = O;
    if (Raise) throw Exception(u"finalizer failed"_us);
  }
  // Returns the definitions given at construction, by default none; the signature checks compare
  // parameter kinds and types from here.
  TParametersInfoArray GetParameterDefinitions() override { return FDefinitions; }
  TBaseType GetResultType() override { return bxVariant; }
  int Calls = 0;
  bool Raise = false;
  TObject* LastSelf = nullptr;

 private:
  TParametersInfoArray FDefinitions;
};

}  // namespace

// ---- layout ----------------------------------------------------------------------------------------

TEST(DataClassLayout, FieldsArePackedInDeclarationOrderAndChildrenAppend) {
  // a takes bytes 0–3, the three Int32 elements of arr take 4–15, and c starts at 16, giving a
  // data size of 24. There are five init parameters because each array element counts as one: 1 +
  // 3 + 1.
  auto A = New<TDataClass>(nullptr, u"A"_us);
  EXPECT_EQ(A->NewField(u"a"_us, ftInt32, nullptr)->Offset(), 0);
  EXPECT_EQ(A->NewIndexedField(u"arr"_us, ftInt32, 3, nullptr)->Offset(), 4);
  EXPECT_EQ(A->NewField(u"c"_us, ftInt64, nullptr)->Offset(), 16);
  EXPECT_EQ(A->DataSize(), 24);
  EXPECT_EQ(A->InitParameterCount(), 5);
  auto B = New<TDataClass>(A.get(), u"B"_us);
  // A child's first field starts at its parent's data size, and its init parameters add to the
  // parent's 5, making 6.
  EXPECT_EQ(B->NewField(u"d"_us, ftUnicodeString, nullptr)->Offset(), 24);
  EXPECT_EQ(B->InheritanceDepth(), 1u);
  EXPECT_EQ(B->TotalInitParameterCount(), 6);

  // A class without fields still makes objects.
  auto Empty = New<TDataClass>(nullptr, u"Empty"_us);
  EXPECT_EQ(Empty->DataSize(), 0);
  EXPECT_NE(Empty->NewObject(), nullptr);
  Empty->ReleaseObjects();
}

// b0..b31 share the word at offset 0 and x takes 4. b32 opens a new word at 8, even though it was
// declared after x. Boolean i is bit i of its word, so setting b0 and b31 gives 0x80000001.
TEST(DataClassLayout, ThirtyThreeBooleansTakeTwoWordsAndChildrenStartAWordOfTheirOwn) {
  auto A = New<TDataClass>(nullptr, u"Flags"_us);
  std::vector<TFieldManagement*> Bits;
  for (int i = 0; i < 32; ++i) Bits.push_back(A->NewField(Format(u"b%d", {i}), ftBoolean, nullptr));
  A->NewField(u"x"_us, ftInt32, nullptr);
  Bits.push_back(A->NewField(u"b32"_us, ftBoolean, nullptr));
  for (int i = 0; i < 32; ++i) EXPECT_EQ(Bits[static_cast<size_t>(i)]->Offset(), 0);
  EXPECT_EQ(Bits[32]->Offset(), 8);  // after the word and x
  TDataObject* O = A->NewObject();
  // Reads four raw bytes of the object's data as one word.
  const auto Word = [&](int Offset) {
    uint32_t W;
    std::memcpy(&W, O->Data() + Offset, 4);
    return W;
  };
  for (size_t i : {0, 31, 32}) Bits[i]->SetValue(O, ConstBool(true));
  EXPECT_EQ(Word(0), 0x80000001u);
  EXPECT_EQ(Word(8), 1u);
  bool V = false;
  EXPECT_EQ(Bits[1]->GetValue(O, V), sOk);
  EXPECT_FALSE(V);
  EXPECT_EQ(Bits[31]->GetValue(O, V), sOk);
  EXPECT_TRUE(V);

  auto Child = New<TDataClass>(A.get(), u"Child"_us);
  // The child's boolean starts at the parent's data size and does not reuse free bits of the
  // parent's last word.
  EXPECT_EQ(Child->NewField(u"c0"_us, ftBoolean, nullptr)->Offset(), A->DataSize());
  A->ReleaseObjects();
}

TEST(DataClassLayout, DeclaredFieldsThatDoNotFitAreRefused) {
  auto A = New<TDataClass>(nullptr, u"Huge"_us);
  A->NewField(u"a"_us, ftInt32, nullptr);
  // 0xFFFFFFFF elements of 8 bytes each would be far beyond 2147483647 bytes, so the field is
  // refused and the size and count stay as they were.
  EXPECT_EQ(RaisedMessage<EDataClassInvalidOperation>([&] { A->NewIndexedField(u"big"_us, ftInt64, 0xFFFFFFFFu, nullptr); }),
            "Field \"big\" of data class \"Huge\" does not fit: the data of an object would exceed 2147483647 bytes");
  EXPECT_EQ(A->DataSize(), 4);
  EXPECT_EQ(A->FieldCount(), 1);
  // The layout is fixed once a class derives from it or objects are made: a later field would overlap.
  auto Child = New<TDataClass>(A.get(), u"Child"_us);
  EXPECT_EQ(RaisedMessage<EDataClassInvalidOperation>([&] { A->NewField(u"late"_us, ftInt32, nullptr); }),
            "Field \"late\" of data class \"Huge\" cannot be added: the layout of the class is in use already");
  // The child can still add fields until an object of it exists; after NewObject, its layout is
  // fixed as well.
  EXPECT_EQ(Child->NewField(u"b"_us, ftInt32, nullptr)->Offset(), 4);
  Child->NewObject();
  EXPECT_THROW(Child->NewField(u"later"_us, ftBoolean, nullptr), EDataClassInvalidOperation);
  // An object still alive when its class goes is freed with it (the leak checker watches its string).
  Child->ReleaseObjects();
  auto Gone = New<TDataClass>(nullptr, u"Gone"_us);
  TFieldManagement* Text = Gone->NewField(u"t"_us, ftUnicodeString, nullptr);
  TDataObject* O = Gone->NewObject();
  Text->SetValue(O, ConstText(u"not lost"_us));
  Gone.reset();
  EXPECT_FALSE(TObject::IsLiveObject(O));
}

// 65 boolean elements take 16 bytes. Read as two 64-bit values, elements 32 and 6 show in the
// first and element 64 is bit 0 of the second. Element 5 is set and then cleared, and clearing it
// leaves bit 6 as it was.
TEST(DataClassLayout, IndexedBooleansAreBitsOfTheirOwnWords) {
  auto A = New<TDataClass>(nullptr, u"Bits"_us);
  TIndexedFieldManagement* F = A->NewIndexedField(u"f"_us, ftBoolean, 65, nullptr);
  EXPECT_EQ(A->DataSize(), 16);
  TDataObject* O = A->NewObject();
  F->SetValue(O, 32, ConstBool(true));
  F->SetValue(O, 64, ConstBool(true));
  F->SetValue(O, 5, ConstBool(true));
  F->SetValue(O, 6, ConstBool(true));
  F->SetValue(O, 5, ConstBool(false));
  bool V = true;
  for (uint32_t i : {0u, 31u, 5u}) {
    EXPECT_EQ(F->GetValue(O, i, V), sOk);
    EXPECT_FALSE(V) << i;
  }
  EXPECT_EQ(F->GetValue(O, 6, V), sOk);
  EXPECT_TRUE(V);
  uint64_t W[2];
  std::memcpy(W, O->Data(), 16);
  EXPECT_EQ(W[0], (uint64_t{1} << 32) | (uint64_t{1} << 6));
  EXPECT_EQ(W[1], 1u);
  // Outside the field nothing is touched.
  EXPECT_EQ(F->GetValue(O, 65, V), eInvalidParameter);
  EXPECT_EQ(RaisedMessage<EDataClassInvalidOperation>([&] { F->SetValue(O, 65, ConstBool(true)); }),
            "TBooleanIndexedFieldManagement: index 65 is out of range for field \"f\" of 65 elements");
  A->ReleaseObjects();
}

// ---- objects, finalizers, virtual methods -------------------------------------------------------------

TEST(DataObjects, FinalizersRunOncePerObjectAndARaisingOneStillReleasesTheObject) {
  auto A = New<TDataClass>(nullptr, u"Res"_us);
  TFieldManagement* Name = A->NewField(u"Name"_us, ftUnicodeString, nullptr);
  TFieldManagement* Any = A->NewField(u"Any"_us, ftVariant, nullptr);
  // A finalizer is an ordinary virtual method: first take a slot index, give it a body, and then
  // name it as the finalize slot. Naming it a second time raises.
  const int32_t Slot = A->NewVirtualMethodSlotIndex();
  TInPlace<TVirtualMethodSlot> S(Slot, A.get());
  auto Body = New<TTestBlock>();
  A->SetVirtualMethod(S, Body, vmkProcedure);
  A->SetFinalizeProcedureSlot(Slot, A.get());
  EXPECT_EQ(RaisedMessage<EDataClassInvalidOperation>([&] { A->SetFinalizeProcedureSlot(Slot, A.get()); }),
            "Finalization virtual method already set");

  TDataObject* O1 = A->NewObject();
  TDataObject* O2 = A->NewObject();
  for (TDataObject* O : {O1, O2}) {
    Name->SetValue(O, ConstText(u"held by the object"_us));
    Any->SetValue(O, ConstText(u"boxed"_us));
  }
  // Freeing one object runs the finalizer once, with Self set to that object, and leaves the other
  // object alive.
  A->FreeObject(O1);
  EXPECT_EQ(Body->Calls, 1);
  EXPECT_EQ(Body->LastSelf, O1);
  EXPECT_EQ(A->ObjectCount(), 1);

  // A raising finalizer inside ReleaseObjects frees nothing; the next call finishes without a rerun.
  Body->Raise = true;
  A->NewObject();
  EXPECT_EQ(RaisedMessage<Exception>([&] { A->ReleaseObjects(); }), "finalizer failed");
  EXPECT_EQ(A->ObjectCount(), 2);
  Body->Raise = false;
  // The raising call already counted one finalizer run, bringing the count to 2. This call runs
  // only the remaining object's finalizer, so the object whose finalizer failed is not finalized
  // again.
  A->ReleaseObjects();
  EXPECT_EQ(Body->Calls, 3);  // once for each of the three objects
  EXPECT_EQ(A->ObjectCount(), 0);

  // Freeing one object whose finalizer raises: its string and box are released all the same (the leak
  // checker sees them otherwise) and the error reaches the caller.
  TDataObject* O3 = A->NewObject();
  Name->SetValue(O3, ConstText(u"still released"_us));
  Body->Raise = true;
  // Even with the raise, the object is freed: the count drops to zero and the pointer is no longer
  // live.
  EXPECT_EQ(RaisedMessage<Exception>([&] { A->FreeObject(O3); }), "finalizer failed");
  EXPECT_EQ(A->ObjectCount(), 0);
  EXPECT_FALSE(TObject::IsLiveObject(O3));
}

// The class tests follow the parent chain: B inherits from A, A does not inherit from B, and the
// siblings B and C do not relate. A null object or class is never a match.
TEST(DataObjects, ClassTestsUseTheInheritanceLine) {
  auto A = New<TDataClass>(nullptr, u"A"_us);
  auto B = New<TDataClass>(A.get(), u"B"_us);
  auto C = New<TDataClass>(A.get(), u"C"_us);
  EXPECT_TRUE(B->InheritsFromDataObjectClass(A.get()));
  EXPECT_FALSE(A->InheritsFromDataObjectClass(B.get()));
  EXPECT_FALSE(C->InheritsFromDataObjectClass(B.get()));
  EXPECT_FALSE(A->ClassOf(nullptr));
  EXPECT_FALSE(A->InheritsFromDataClass(nullptr));
  TDataObject* O = B->NewObject();
  // An object of B counts as an instance of B's parent A, but not of B's sibling C.
  EXPECT_TRUE(A->ClassOf(O));
  EXPECT_FALSE(C->ClassOf(O));
  B->ReleaseObjects();
  // A freed object is no instance of anything.
  EXPECT_FALSE(A->ClassOf(O));
}

TEST(DataObjects, VirtualMethodsDispatchThroughSharedRecordsUntilASlotIsOpened) {
  // Renamed differs from OneInt only in parameter names, and OtherType only in X's type, so the
  // signature check can be tested on types alone.
  const TParametersInfoArray OneInt{{u"Self"_us, bxObject, {}, pikSelf}, {u"X"_us, bxInt32, {}, pikInput}};
  const TParametersInfoArray Renamed{{u"Me"_us, bxObject, {}, pikSelf}, {u"Y"_us, bxInt32, {}, pikInput}};
  const TParametersInfoArray OtherType{{u"Self"_us, bxObject, {}, pikSelf}, {u"X"_us, bxInt64, {}, pikInput}};
  auto A = New<TDataClass>(nullptr, u"A"_us);
  const int32_t Run = A->NewVirtualMethodSlotIndex();
  TInPlace<TVirtualMethodSlot> RunSlot(Run, A.get());
  auto B = New<TDataClass>(A.get(), u"B"_us);  // made before A's body is installed
  auto C = New<TDataClass>(A.get(), u"C"_us);
  // A's slot took index 0, so the first slot B declares continues with 1.
  EXPECT_EQ(B->NewVirtualMethodSlotIndex(), 1);  // numbering continues the parent's

  EXPECT_EQ(RaisedMessage<EDataClassInvalidOperation>([&] { A->GetVirtualMethod(Run, A.get()); }),
            "Virtual method is not implemented");
  // C opens the slot and sets a body before A has one; A's slot has no signature yet, so there is
  // nothing to check against.
  EXPECT_EQ(RaisedMessage<EVirtualMethod>([&] { C->OpenVirtualMethodSlot(Run, A.get()); C->SetVirtualMethod(RunSlot, New<TTestBlock>(OneInt), vmkProcedure); }),
            "Virtual method signature is unknown");
  auto ABody = New<TTestBlock>(OneInt);
  A->SetVirtualMethod(RunSlot, ABody, vmkProcedure);
  // B was made before A's body was installed, yet it finds that body, because B has not opened its
  // own entry.
  EXPECT_EQ(B->GetVirtualMethod(Run, A.get()).Get(), static_cast<IProcessBlock*>(ABody.Get()));

  // In order: A re-opening its own slot, B naming itself instead of the declaring class, an
  // unknown index, B setting a body without opening the slot, A setting a second body, and B
  // reading the slot through the wrong class.
  struct Case {
    const char* Expected;
    std::function<void()> Call;
  } const Cases[] = {
      {"Virtual method is already overriden", [&] { A->OpenVirtualMethodSlot(Run, A.get()); }},
      {"Invalid virtual method class", [&] { B->OpenVirtualMethodSlot(Run, B.get()); }},
      {"Invalid virtual method index", [&] { B->OpenVirtualMethodSlot(7, A.get()); }},
      {"Virtual method is not marked to be overriden", [&] { B->SetVirtualMethod(RunSlot, New<TTestBlock>(OneInt), vmkProcedure); }},
      {"Virtual method is already set", [&] { A->SetVirtualMethod(RunSlot, New<TTestBlock>(OneInt), vmkProcedure); }},
      {"Invalid virtual method class", [&] { B->GetVirtualMethod(Run, B.get()); }},
  };
  for (const Case& K : Cases) EXPECT_EQ(RaisedMessage<EDataClassInvalidOperation>(K.Call), K.Expected);

  // Once B has opened the slot, a body must match both the kind (procedure or function) and the
  // parameter types.
  B->OpenVirtualMethodSlot(Run, A.get());
  EXPECT_EQ(RaisedMessage<EVirtualMethod>([&] { B->SetVirtualMethod(RunSlot, New<TTestBlock>(OneInt), vmkFunction); }),
            "Virtual method signature differ");
  EXPECT_EQ(RaisedMessage<EVirtualMethod>([&] { B->SetVirtualMethod(RunSlot, New<TTestBlock>(OtherType), vmkProcedure); }),
            "Virtual method signature differ");
  auto BBody = New<TTestBlock>(Renamed);  // names do not count
  B->SetVirtualMethod(RunSlot, BBody, vmkProcedure);
  // Opening the slot separates B's entry from A's: B now dispatches to its own body while A keeps
  // its own.
  EXPECT_EQ(B->GetVirtualMethod(Run, A.get()).Get(), static_cast<IProcessBlock*>(BBody.Get()));
  EXPECT_EQ(A->GetVirtualMethod(Run, A.get()).Get(), static_cast<IProcessBlock*>(ABody.Get()));
  EXPECT_EQ(RaisedMessage<EVirtualMethod>([&] { RunSlot.SetSignature(vmkProcedure, OneInt); }),
            "Virtual method signature was already set");
}

// ---- field managements ------------------------------------------------------------------------------

TEST(FieldManagements, ReadsConvertOnlyWhatFitsTheRequestedType) {
  // Reads convert only when the value fits the target type. Int32 -1 fails for UInt32 and UInt64
  // but reads as Int64. UInt32 4294967295 fails for Int32 but reads as Int64.
  auto A = New<TDataClass>(nullptr, u"Nums"_us);
  TFieldManagement* I32 = A->NewField(u"i32"_us, ftInt32, nullptr);
  TFieldManagement* U32 = A->NewField(u"u32"_us, ftUInt32, nullptr);
  TFieldManagement* I64 = A->NewField(u"i64"_us, ftInt64, nullptr);
  TDataObject* O = A->NewObject();
  I32->SetValue(O, ConstInt32(-1));
  TBoxedValue B;
  B.VUInt32 = 4294967295u;
  B.VType = bxUInt32;
  U32->SetValue(O, Const(B));
  uint32_t Card = 7;
  uint64_t U64 = 7;
  int32_t Int = 7;
  int64_t Big = 0;
  EXPECT_EQ(I32->GetValue(O, Card), eprConvertError);
  EXPECT_EQ(I32->GetValue(O, U64), eprConvertError);
  EXPECT_EQ(I32->GetValue(O, Big), sOk);
  EXPECT_EQ(Big, -1);
  EXPECT_EQ(U32->GetValue(O, Int), eprConvertError);
  EXPECT_EQ(U32->GetValue(O, Big), sOk);
  EXPECT_EQ(Big, 4294967295LL);

  // The largest Int64 that converts to Currency is the maximum divided by 10000, rounded down.
  Currency Cur;
  B.VInt64 = INT64_MAX / 10000;
  B.VType = bxInt64;
  I64->SetValue(O, Const(B));
  EXPECT_EQ(I64->GetValue(O, Cur), sOk);
  EXPECT_EQ(Cur.Value, INT64_MAX / 10000 * 10000);
  B.VInt64 = INT64_MAX / 10000 + 1;
  I64->SetValue(O, Const(B));
  EXPECT_EQ(I64->GetValue(O, Cur), eprConvertError);
  bool Flag;
  // No numeric field converts to a Boolean here.
  EXPECT_EQ(I64->GetValue(O, Flag), eprConvertError);
  A->ReleaseObjects();
}

TEST(FieldManagements, VariantAndStringFieldsKeepTheirValueOnAFailedAssignment) {
  auto A = New<TDataClass>(nullptr, u"Texts"_us);
  TFieldManagement* Any = A->NewField(u"any"_us, ftVariant, nullptr);
  TFieldManagement* Ansi = A->NewField(u"ansi"_us, ftAnsiString, nullptr);
  TFieldManagement* Wide = A->NewField(u"wide"_us, ftUnicodeString, nullptr);
  TDataObject* O = A->NewObject();

  TBoxedValue B;
  B.VInt32 = 7;
  B.VType = bxInt32;
  // A variant field that was never set reports sNoValue and leaves the caller's box as it was.
  EXPECT_EQ(Any->GetValue(O, B), sNoValue);
  EXPECT_EQ(B.VType, bxInt32);  // untouched
  EXPECT_EQ(B.VInt32, 7);
  Any->SetValue(O, ConstText(u"first"_us));
  UnicodeString S;
  EXPECT_EQ(Any->GetValue(O, S), sOk);
  EXPECT_EQ(S, u"first"_us);

  // Omega has no code page 1252 form: the AnsiString field refuses it and keeps what it had.
  Ansi->SetValue(O, ConstText(u"kept"_us));
  EXPECT_EQ(RaisedMessage<EDataClassAcquireValueFailure>([&] { Ansi->SetValue(O, ConstText(u"\u03A9"_us)); }),
            "Texts: error acquiring value (TAnsiStringFieldManagement)");
  AnsiString AS;
  EXPECT_EQ(Ansi->GetValue(O, AS), sOk);
  EXPECT_EQ(AnsiToUnicode(AS), u"kept"_us);
  Wide->SetValue(O, ConstText(u"\u03A9"_us));
  // The Omega stored in the UnicodeString field cannot be read as an AnsiString without loss, and
  // the read reports this with its own status.
  EXPECT_EQ(Wide->GetValue(O, AS), sStringConversionDataLoss);
  A->ReleaseObjects();
}

TEST(FieldManagements, QuantityFieldsTakeCompatibleUnitsAsDeclared) {
  TUnitRegister& U = UnitRegister();
  // Two fresh units plus Alias, which is defined on Metre. Len is declared in Metre, Free has no
  // declared unit, and Many holds three Metre elements.
  PUnit M = U.NewUnit(u"mdc", nullptr, {}, false, Kilo);
  PUnit S = U.NewUnit(u"sdc", nullptr, {}, false, Kilo);
  PUnitString Metre = M->RecUnitString, Second = S->RecUnitString;
  PUnitString Alias = U.NewUnit(u"mdd", Metre, {}, false, Kilo)->RecUnitString;
  auto A = New<TDataClass>(nullptr, u"Q"_us);
  TFieldManagement* Len = A->NewField(u"len"_us, ftQuantity, &Metre);
  TFieldManagement* Free = A->NewField(u"free"_us, ftQuantity, nullptr);
  TIndexedFieldManagement* Many = A->NewIndexedField(u"many"_us, ftQuantity, 3, &Metre);
  TDataObject* O = A->NewObject();
  const auto Q = [](double V, PUnitString Unit) {
    TBoxedValue B;
    B.VQuantity = TQuantity(V, 0, Unit);
    B.VType = bxQuantity;
    return Const(B);
  };
  TQuantity V;
  Len->SetValue(O, Q(2, Alias));
  EXPECT_EQ(Len->GetValue(O, V), sOk);
  EXPECT_EQ(V.RecValue, 2);
  EXPECT_EQ(V.RecUnit, Metre);  // the declared unit, the number unchanged
  // A quantity without a unit, or with seconds, does not match Metre and raises; the read just
  // after shows the earlier 2 is kept.
  EXPECT_THROW(Len->SetValue(O, Q(3, nullptr)), EUnitMismatch);
  EXPECT_THROW(Many->SetValue(O, 1, Q(3, Second)), EUnitMismatch);
  EXPECT_EQ(Len->GetValue(O, V), sOk);
  EXPECT_EQ(V.RecValue, 2);
  Free->SetValue(O, Q(5, Second));
  EXPECT_EQ(Free->GetValue(O, V), sOk);
  EXPECT_EQ(V.RecUnit, Second);
  // A new element reads as zero without unit.
  EXPECT_EQ(Many->GetValue(O, 2, V), sOk);
  EXPECT_EQ(V.RecValue, 0);
  EXPECT_EQ(V.RecUnit, nullptr);
  // A unit only an object holds survives the unit register's clean-up.
  const TUnitCombiElement Product[] = {{M, 1}, {S, -1}};
  Many->SetValue(O, 1, Q(1, Metre));
  Free->SetValue(O, Q(5, U.GetUnitString(Product, 2)));
  U.CleanUp();
  EXPECT_EQ(Free->GetValue(O, V), sOk);
  EXPECT_EQ(U.UnitStringToStr(V.RecUnit), U.UnitStringToStr(U.GetUnitString(Product, 2)));
  EXPECT_FALSE(U.UnitStringToStr(V.RecUnit).IsEmpty());
  A->ReleaseObjects();
}

TEST(FieldManagements, DeclaredTypeNamesMapExactly) {
  TFieldType T;
  // Type names are matched exactly in lower case, so "Boolean" with a capital letter is not found.
  EXPECT_TRUE(FieldTypeOfName(u"interface", T));
  EXPECT_EQ(T, ftInterface);
  EXPECT_TRUE(FieldTypeOfName(u"dataclass", T));
  EXPECT_EQ(T, ftDataClass);
  EXPECT_TRUE(FieldTypeOfName(u"decimalquantity", T));
  EXPECT_EQ(T, ftDecimalQuantity);
  EXPECT_FALSE(FieldTypeOfName(u"Boolean", T));
  // A wide char has no field type of its own and maps to a variant field.
  EXPECT_EQ(FieldTypeOfBaseType(bxWideChar), ftVariant);
  EXPECT_EQ(FieldTypeOfBaseType(bxDataClass), ftDataClass);
}

// ---- through the identifier register ------------------------------------------------------------------

namespace {

// Classes A (a: Int32, arr: Int32[3], c: string), B(A) (d: Int64) and S(A) (e: Int32, es: Int32[2]), declared as a
// loader declares them, each with the field-setting "Create", and a variable o of type B.
struct DataClassScript : ::testing::Test {
  std::unique_ptr<TDataClass> A = New<TDataClass>(nullptr, u"A"_us);
  // B and S are made in SetUp only after A's fields are added, because deriving from A fixes A's
  // layout.
  std::unique_ptr<TDataClass> B, S;  // made once A is complete
  TIdentifierRegister R{nullptr, {}};
  std::unique_ptr<TStructuredTypeIdentifierIdentifierRegisterRegistration> STR =
      New<TStructuredTypeIdentifierIdentifierRegisterRegistration>();
  PDataObjectTypeRecord TA = nullptr, TB = nullptr, TS = nullptr;
  TResultCache Cache{};
  // The local o is stored in Cache; the register gets the address of Slot, which points at Cache,
  // and Held and Hold read and replace what is stored there.
  PResultCache Slot = &Cache;

  // Registers a class as the loader does. AddDataClass with true must find no existing name. The
  // record is then tied to its data class and parent, with the parent's record reference-counted,
  // and each field is registered by name. Create is added in function and procedure forms, both
  // setting fields from arguments.
  PDataObjectTypeRecord Declare(TDataClass* C, PDataObjectTypeRecord Parent) {
    PDataObjectTypeRecord T = nullptr;
    PClassOfDataObjectTypeRecord ClassOf = nullptr;
    EXPECT_FALSE(R.AddDataClass(C->DataClassName(), {}, T, ClassOf, true));
    T->RecDataClass = C;
    if (Parent) {
      T->RecParent = Parent;
      AddRef(&Parent->RecBase);
    }
    for (int32_t i = 0; i < C->FieldCount(); ++i) R.AddFieldManagement(T, C->Field(i)->Identifier(), C->Field(i));
    R.GenericAddDualProcedure(&T->RecBase, u"Create"_us, ptConstructor, ptObjectProcedure,
                              cDataObjectGenericConstructorSetFieldsFunction,
                              cDataObjectGenericConstructorSetFieldsProcedure, nullptr, C, C, nullptr, nullptr);
    return T;
  }
  void SetUp() override {
    R.SetSTR(STR.get());
    A->NewField(u"a"_us, ftInt32, nullptr);
    A->NewIndexedField(u"arr"_us, ftInt32, 3, nullptr);
    A->NewField(u"c"_us, ftUnicodeString, nullptr);
    B = New<TDataClass>(A.get(), u"B"_us);
    S = New<TDataClass>(A.get(), u"S"_us);
    B->NewField(u"d"_us, ftInt64, nullptr);
    S->NewField(u"e"_us, ftInt32, nullptr);
    S->NewIndexedField(u"es"_us, ftInt32, 2, nullptr);
    TA = Declare(A.get(), nullptr);
    TB = Declare(B.get(), TA);
    TS = Declare(S.get(), TA);
    R.AddLocal(u"o"_us, &Slot, &TB->RecBase, {sOk});
  }
  void TearDown() override {
    // The held object is dropped from the cache before the classes release their objects, and the
    // type registrations are detached last.
    ClearResultCache(Cache);
    for (TDataClass* C : {A.get(), B.get(), S.get()}) C->ReleaseObjects();
    R.SetSTR(nullptr);
  }
  void Run(const UnicodeString& Statement) {
    R.GetEvaluatedCode(Statement, grStatement, esExecute)->GetProcessItem(false)->Execute();
  }
  TComPtr<IValueProvider> Value(const UnicodeString& Code, TBaseType VType) {
    return R.GetEvaluatedCode(Code, grExpression, esGetValue)->GetValueProvider(false, VType);
  }
  int64_t Int(const UnicodeString& Code) {
    int64_t V = 0;
    EXPECT_EQ(Value(Code, bxInt64)->GetValue(V), sOk) << ToUTF8(Code);
    return V;
  }
  // The object o currently holds, or null; only meaningful after a statement or Hold stored an
  // object.
  TDataObject* Held() { return static_cast<TDataObject*>(Cache.RecValue.VObject.Get()); }
  // Clears the previous cached result before storing O, and marks the status sOk so that o reads
  // as assigned even when O is null.
  void Hold(TObject* O) {
    ClearResultCache(Cache);
    Cache.RecValue.VObject = O;
    Cache.RecValue.VType = bxObject;
    Cache.RecValueStatus = sOk;
  }
};

}  // namespace

TEST_F(DataClassScript, ConstructorsSetFieldsRootClassFirst) {
  // Arguments fill fields from the root class down, in declaration order, with one argument per
  // array element: 1 goes to a and 2 to arr[0], and everything not given stays zero.
  Run(u"o := B.Create(1, 2)"_us);
  ASSERT_NE(Held(), nullptr);
  EXPECT_EQ(Held()->DataClassType(), B.get());
  EXPECT_EQ(Int(u"o.a"_us), 1);
  EXPECT_EQ(Int(u"o.arr[0]"_us), 2);
  EXPECT_EQ(Int(u"o.arr[1]"_us), 0);
  EXPECT_EQ(Int(u"o.d"_us), 0);

  // All six init parameters: a=1, arr=2,3,4, c='text' and d=5.
  Run(u"o := B.Create(1, 2, 3, 4, 'text', 5)"_us);
  EXPECT_EQ(Int(u"o.arr[2]"_us), 4);
  UnicodeString Text;
  EXPECT_EQ(Value(u"o.c"_us, bxUnicodeString)->GetValue(Text), sOk);
  EXPECT_EQ(Text, u"text"_us);
  EXPECT_EQ(Int(u"o.d"_us), 5);
  EXPECT_EQ(B->ObjectCount(), 2);

  // One argument too many is refused when the call is compiled.
  EXPECT_THROW(R.GetEvaluatedCode(u"B.Create(1, 2, 3, 4, 'text', 5, 6)"_us, grExpression, esGetValue),
               EIdentifierRegisterException);
  // A failing field leaves no object behind.
  EXPECT_EQ(RaisedMessage<EDataClassAcquireValueFailure>([&] { Run(u"o := B.Create(1, 'x')"_us); }),
            "B: error acquiring value (TInt32IndexedFieldManagement)");
  // Both earlier objects remain, and the failed Create adds none.
  EXPECT_EQ(B->ObjectCount(), 2);
}

TEST_F(DataClassScript, PropertiesAndIndexedPropertiesAreWrittenAndRead) {
  Run(u"o := B.Create()"_us);
  Run(u"o.a := 41"_us);
  Run(u"o.arr[2] := o.a + 1"_us);
  Run(u"o.d := o.arr[2] * 2"_us);
  EXPECT_EQ(Int(u"o.arr[2]"_us), 42);
  EXPECT_EQ(Int(u"o.d"_us), 84);
  double X = 0;
  // The indexed Int32 field also reads as Extended, giving 42.0.
  EXPECT_EQ(Value(u"o.arr[2]"_us, bxExtended)->GetValue(X), sOk);
  EXPECT_EQ(X, 42);

  // Indexes outside the field: a typed read and a write raise the index error, a boxed read refuses.
  EXPECT_EQ(RaisedMessage<EInvalidParameterValue>([&] { Int(u"o.arr[3]"_us); }),
            "TDataClassGetIndexedPropertyFunction: invalid value for parameter 2 (Index: UInt32)");
  EXPECT_EQ(RaisedMessage<EInvalidParameterValue>([&] { Run(u"o.arr[-1] := 1"_us); }),
            "TDataClassSetIndexedPropertyFunction: invalid value for parameter 2 (Index: UInt32)");
  TBoxedValue Box;
  // The boxed read reports the bad index as a status instead of raising, and the stored element
  // stays unchanged.
  EXPECT_EQ(Value(u"o.arr[3]"_us, bxVariant)->GetValue(Box), eInvalidParameter);
  EXPECT_EQ(Int(u"o.arr[2]"_us), 42);
}

TEST_F(DataClassScript, TheReceiverIsCheckedBeforeAFieldIsTouched) {
  // Cache starts empty, so o has no valid result yet, which gives a different message from an o
  // explicitly holding null.
  EXPECT_EQ(RaisedMessage<ESelfReference>([&] { Int(u"o.a"_us); }),
            "TDataClassGetPropertyFunction: could not acquire instance");
  Hold(nullptr);
  EXPECT_EQ(RaisedMessage<ESelfReference>([&] { Int(u"o.a"_us); }),
            "TDataClassGetPropertyFunction: instance is not assigned");
  // An object of a sibling class has no field d.
  Hold(S->NewObject());
  // o is declared as B but holds an S, which has no field d, so Self is refused as parameter 1.
  // The shared field a still reads.
  EXPECT_EQ(RaisedMessage<EInvalidParameterValue>([&] { Int(u"o.d"_us); }),
            "TDataClassGetPropertyFunction: invalid value for parameter 1 (Self: TDataObject)");
  EXPECT_EQ(RaisedMessage<EInvalidParameterValue>([&] { Run(u"o.d := 1"_us); }),
            "TDataClassSetPropertyFunction: invalid value for parameter 1 (Self: TDataObject)");
  EXPECT_EQ(Int(u"o.a"_us), 0);  // a field of the common parent is there
  // A released object is refused, never read.
  S->ReleaseObjects();
  EXPECT_EQ(RaisedMessage<ESelfReference>([&] { Int(u"o.a"_us); }),
            "TDataClassGetPropertyFunction: instance is not assigned");
  EXPECT_EQ(RaisedMessage<ESelfReference>([&] { Int(u"o.arr[0]"_us); }),
            "TDataClassGetIndexedPropertyFunction: instance is not assigned");
}

// q is declared as S but holds a B. With a bad index, the Extended read reports the index
// (parameter 2), while the Int64 read reports Self (parameter 1). The boxed read answers a
// non-numeric index with a status, and a valid index with the Self error.
TEST_F(DataClassScript, AWrongClassAndAWrongIndexTogetherAreReportedInTheAccessorsOrder) {
  TResultCache Other{};
  PResultCache OtherSlot = &Other;
  R.AddLocal(u"q"_us, &OtherSlot, &TS->RecBase, {sOk});
  Other.RecValue.VObject = B->NewObject();  // not an S
  Other.RecValue.VType = bxObject;
  Other.RecValueStatus = sOk;
  double X = 0;
  int64_t I = 0;
  TBoxedValue Box;
  EXPECT_EQ(RaisedMessage<EInvalidParameterValue>([&] { Value(u"q.es[9]"_us, bxExtended)->GetValue(X); }),
            "TDataClassGetIndexedPropertyFunction: invalid value for parameter 2 (Index: UInt32)");
  EXPECT_EQ(RaisedMessage<EInvalidParameterValue>([&] { Value(u"q.es[9]"_us, bxInt64)->GetValue(I); }),
            "TDataClassGetIndexedPropertyFunction: invalid value for parameter 1 (Self: TDataObject)");
  EXPECT_EQ(Value(u"q.es['x']"_us, bxVariant)->GetValue(Box), eInvalidParameter);
  EXPECT_EQ(RaisedMessage<EInvalidParameterValue>([&] { Value(u"q.es[0]"_us, bxVariant)->GetValue(Box); }),
            "TDataClassGetIndexedPropertyFunction: invalid value for parameter 1 (Self: TDataObject)");
}

TEST_F(DataClassScript, IsAndAsTestTheDataClass) {
  // Builds a type constant for C, puts O into o, and asks whether o is of that class; each call
  // replaces what o holds.
  const auto Is = [&](TObject* O, TDataClass* C) {
    TDataClassTypeConstValueProvider Type(C);
    bool V = true;
    Hold(O);
    TComPtr<IValueProvider> T = Type.GetObjectIsClassValueProvider(false, Value(u"o"_us, bxObject));
    EXPECT_EQ(T->GetValue(V), sOk);
    return V;
  };
  TDataObject* OA = A->NewObject();
  TDataObject* OB = B->NewObject();
  EXPECT_FALSE(Is(nullptr, B.get()));
  EXPECT_FALSE(Is(OA, B.get()));  // a parent object is not a B
  EXPECT_TRUE(Is(OB, A.get()));
  EXPECT_TRUE(Is(OB, B.get()));

  // The same through text: the type is the right operand.
  Hold(OB);
  // In text, is and as take the type as their right operand and test it against the object's data
  // class.
  EXPECT_TRUE(Evaluate<bool>(R, u"o is A"_us, bxBoolean));
  EXPECT_FALSE(Evaluate<bool>(R, u"o is S"_us, bxBoolean));
  EXPECT_EQ(Evaluate<TObject*>(R, u"o as A"_us, bxObject), OB);

  auto AsB = New<TDataClassTypeConstValueProvider>(B.get());
  Hold(OB);
  TObject* Got = nullptr;
  EXPECT_EQ(AsB->GetObjectAsTypeValueProvider(false, Value(u"o"_us, bxObject))->GetValue(Got), sOk);
  EXPECT_EQ(Got, OB);
  Hold(nullptr);
  // Casting a null object to B gives a conversion error instead of a null result.
  EXPECT_EQ(AsB->GetObjectAsTypeValueProvider(false, Value(u"o"_us, bxObject))->GetValue(Got), eprConvertError);

  TBoxedValue Box;
  Box.VInt32 = 1;
  Box.VType = bxInt32;
  // A type constant can only come from a box holding a data class, so an Int32 box raises.
  EXPECT_EQ(RaisedMessage<EConstantInit>([&] { TDataClassTypeConstValueProvider::CreateFromBox(Box); }),
            "TDataClassTypeConstValueProvider: error SetValueAsBoxedValue");
}

TEST_F(DataClassScript, RegisterOperationsOfDataClasses) {
  PDataObjectTypeRecord T = nullptr;
  PClassOfDataObjectTypeRecord ClassOf = nullptr;
  // With false, AddDataClass looks up an existing class, case-insensitively here, returns true and
  // hands back A's record.
  EXPECT_TRUE(R.AddDataClass(u"a"_us, {}, T, ClassOf, false));
  EXPECT_EQ(T, TA);
  EXPECT_EQ(RaisedMessage<EIdentifierRegister>([&] { R.AddDataClass(u"A"_us, u"AClass"_us, T, ClassOf, false); }),
            "Class of identifier cannot be supplied on an existing class");
  EXPECT_THROW(R.AddDataClass(u"A"_us, {}, T, ClassOf, true), EDuplicateIdentifier);
  auto N = New<TDataClass>(nullptr, u"N"_us);
  // A new class with a class-of name gets both records, and the class-of record points back at the
  // data object type.
  EXPECT_FALSE(R.AddDataClass(u"N"_us, u"NClass"_us, T, ClassOf, true));
  T->RecDataClass = N.get();
  ASSERT_NE(ClassOf, nullptr);
  EXPECT_EQ(ClassOf->RecDataObjectType, T);
  EXPECT_EQ(R.GetDataClassType(u"N"_us), T);
  // The class-of name denotes the class-of type, not a data object type, so looking it up as a
  // data class type raises.
  EXPECT_EQ(RaisedMessage<EIdentifierNotFound>([&] { R.GetDataClassType(u"NClass"_us); }),
            "Requested was a data object type named \"NClass\", but a class of dataobject type with this name was found");

  // Slots are found through the class-of type and from derived classes.
  TVirtualMethodSlot* Run = R.AddVirtualMethodSlot(TA, u"Run"_us, A->NewVirtualMethodSlotIndex());
  EXPECT_EQ(Run->DataClass(), A.get());
  // A slot declared on A is found from B, case-insensitively, while a field name there raises as
  // the wrong kind of identifier.
  EXPECT_EQ(R.GetVirtualMethodSlot(&TB->RecBase, u"run"_us), Run);
  EXPECT_EQ(RaisedMessage<EIdentifierNotFound>([&] { R.GetVirtualMethodSlot(&TB->RecBase, u"a"_us); }),
            "Requested was a virtual method identifier named \"B.a\", but a field identifier with this name was found");
  EXPECT_EQ(RaisedMessage<EIdentifierResolving>([&] { R.GetVirtualMethodSlot(nullptr, u"Run"_us); }),
            "Virtual method \"Run\": only DataObjectClasses support virtual methods");

  // A data class constant and a type used as a value deliver the class.
  R.AddDataClassTypeConstant(u"Kind"_us, B.get(), nullptr);
  TBaseDataClass* C = nullptr;
  EXPECT_EQ(Value(u"Kind"_us, bxDataClass)->GetValue(C), sOk);
  EXPECT_EQ(C, B.get());

  // A field names its value type; reading it needs no arguments, assigning it one.
  TIdentifierInfoHandle Self = nullptr, Info = nullptr;
  bool Consumes = false;
  // arr as a property takes exactly one index, and two indexes are a count mismatch. a refuses
  // arguments in normal call form, but is found when no particular kind is requested, and its type
  // is Int32.
  EXPECT_EQ(R.FindIdentifierInfo(TB, u"arr"_us, 1, ipkProperty, Self, Info, Consumes), irsIdentifierFoundQualified);
  EXPECT_TRUE(Consumes);
  EXPECT_EQ(R.FindIdentifierInfo(TB, u"arr"_us, 2, ipkProperty, Self, Info, Consumes), ireFoundParamCountMismatch);
  EXPECT_EQ(R.FindIdentifierInfo(TB, u"a"_us, 0, ipkNormal, Self, Info, Consumes),
            ireFoundPropertyNoNormalParametersSupported);
  EXPECT_EQ(R.FindIdentifierInfo(TB, u"a"_us, 0, ipkNone, Self, Info, Consumes), irsIdentifierFoundQualified);
  EXPECT_EQ(R.GetVType(static_cast<DT>(R.GetRegistrationType(TB, Info))), bxInt32);
}

TEST_F(DataClassScript, CreateOnlyAndInheritedCreateLeaveFieldsAsTheyAre) {
  auto N = New<TDataClass>(nullptr, u"N"_us);
  N->NewField(u"n"_us, ftInt32, nullptr);
  PDataObjectTypeRecord T = nullptr;
  PClassOfDataObjectTypeRecord ClassOf = nullptr;
  R.AddDataClass(u"N"_us, {}, T, ClassOf, true);
  T->RecDataClass = N.get();
  R.AddFieldManagement(T, u"n"_us, N->Field(0));
  // This Create uses the constructor forms that do not set fields, so n stays zero.
  R.GenericAddDualProcedure(&T->RecBase, u"Create"_us, ptConstructor, ptObjectProcedure,
                            cDataObjectGenericConstructorFunction, cDataObjectGenericConstructorProcedure, nullptr,
                            N.get(), N.get(), nullptr, nullptr);
  R.AddLocal(u"p"_us, &Slot, &T->RecBase, {sOk});
  Run(u"p := N.Create"_us);
  EXPECT_EQ(Held()->DataClassType(), N.get());
  EXPECT_EQ(Int(u"p.n"_us), 0);

  // The field-setting procedure form initialises an existing object; anything but a data object is left alone.
  TDataObject* O = B->NewObject();
  // Calls B's field-setting procedure form directly: the first service is o, which is the object
  // or null, and the Int32 arguments follow it; the procedure is created for that many services,
  // bound and run.
  const auto Inherited = [&](bool Self, std::initializer_list<int32_t> Args) {
    TCodeElementServicesArray Services;
    Hold(Self ? O : nullptr);
    Services.push_back(R.GetEvaluatedCode(u"o"_us, grExpression, esGetValue));
    for (int32_t V : Args) Services.push_back(CreateConstantValueProvider([&] {
      TBoxedValue Bx;
      Bx.VInt32 = V;
      Bx.VType = bxInt32;
      return Bx;
    }()));
    TComPtr<TAbstractFunction> F = cDataObjectGenericConstructorSetFieldsProcedure.Create(
        nullptr, B.get(), nullptr, static_cast<int32_t>(Services.size()));
    F->Bind(Services)->GetProcessItem(false)->Execute();
  };
  // On an existing B object, the procedure sets a=7 and arr[0]=8 in order.
  Inherited(true, {7, 8});
  Hold(O);
  EXPECT_EQ(Int(u"o.a"_us), 7);
  EXPECT_EQ(Int(u"o.arr[0]"_us), 8);
  Inherited(false, {9});  // nil: nothing happens
  Hold(O);
  EXPECT_EQ(Int(u"o.a"_us), 7);
  N->ReleaseObjects();
}

TEST_F(DataClassScript, AnInstanceAnswersItsDataClass) {
  // Reads o again each time, so each Hold changes what the provider reports: a null object gives a
  // conversion error, and an S object gives S.
  auto P = New<TDataObjectAsDataClassTypeValueProvider>(R.GetEvaluatedCode(u"o"_us, grExpression, esGetValue));
  TComPtr<IValueProvider> V = P->GetValueProvider(false, bxDataClass);
  TBaseDataClass* C = nullptr;
  Hold(nullptr);
  EXPECT_EQ(V->GetValue(C), eprConvertError);
  Hold(S->NewObject());
  EXPECT_EQ(V->GetValue(C), sOk);
  EXPECT_EQ(C, S.get());
}

namespace {
// Sets the flag passed to it on destruction, so the test can see when the last reference goes.
class TCounted : public TInterfacedObject {
  VESK_CLASS(TCounted, TInterfacedObject)
  explicit TCounted(bool& Gone) : FGone(Gone) {}
  ~TCounted() override { FGone = true; }
  bool& FGone;
};
}  // namespace

TEST(FieldManagements, InterfaceFieldsReleaseTheirReferenceOnce) {
  bool Gone = false;
  auto A = New<TDataClass>(nullptr, u"I"_us);
  TFieldManagement* Plain = A->NewField(u"i"_us, ftInterface, nullptr);
  TIndexedFieldManagement* Many = A->NewIndexedField(u"is"_us, ftInterface, 2, nullptr);
  TIndexedFieldManagement* None = A->NewIndexedField(u"none"_us, ftInt32, 0, nullptr);
  // A field of zero elements takes no space, so its offset is the class's full data size.
  EXPECT_EQ(None->Offset(), A->DataSize());
  TDataObject* O = A->NewObject();
  {
    TComPtr<IInterface> I(static_cast<IInterface*>(New<TCounted>(Gone).Get()));
    TBoxedValue B;
    B.SetInterface(I.Get());
    TComPtr<IValueProvider> P = Const(B);
    ClearBoxedValue(B);
    Plain->SetValue(O, P);
    // The same interface is stored in the plain field and in element 1, and the flag stays false
    // after the local references go, so the fields hold references.
    Many->SetValue(O, 1, P);
  }
  EXPECT_FALSE(Gone);
  // A field of no elements takes no arguments.
  int32_t Index = 0;
  // With zero elements the field consumes no arguments: an empty list succeeds, while a list with
  // one value fails and leaves Index at 0.
  EXPECT_TRUE(None->InitFromParameters(O, {}, Index));
  EXPECT_FALSE(None->InitFromParameters(O, {ConstInt32(1)}, Index));
  EXPECT_EQ(Index, 0);
  // Freeing the object releases the interface from both fields, and only then is it destroyed.
  A->FreeObject(O);
  EXPECT_TRUE(Gone);
}
