/*
 * Tests the script bindings of utility classes: the order of their registered names, the checks
 * wrappers make on a receiver (instance, class, interface or typed pointer), object ownership and
 * freeing, and the behaviour of streams, encodings, COM interfaces and the typed
 * ReadData/WriteData functions. A process-wide TVariables, built once through Vars(), declares the
 * script variables and registers four probe functions whose rows expose the receiver checks. Each
 * test drives the script through Eval, Execute and the Raised helpers, then inspects those
 * variables from C++. TearDown clears every variable after a test and frees the objects the script
 * may free, so a test must clear any variable that holds something it does not want freed, such as
 * a host object or a stream it owns itself.
 */
#include "CodeUnits/uclsUtilClassWrappers.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <cstring>
#include <deque>
#include <filesystem>
#include <string>
#include <vector>

#include "CodeUnits/uclsActiveXFunctionWrappers.h"
#include "CodeUnits/uclsBindingRows.h"
#include "CodeUnitsTestSupport.h"
#include "Platform/Classes/Persistent.h"
#include "Platform/Classes/Streams.h"
#include "Platform/Core/ComObj.h"
#include "Tarnic/uclsScriptOwnership.h"
#include "TestTempDir.h"
#include "Utils/uclsActiveXUtils.h"
#include "Utils/uclsHandleTable.h"
#include "Xml/uclsSAXHandler.h"

namespace Vesk {
namespace {

using namespace CodeUnits::Testing;

// ---- probes: rows whose receiver is a class, an interface or a typed pointer ----------------------------

UnicodeString ClassProbe(TClassOf<TStream> C) { return C.Class->ClassName(); }
// The interface is reached only after the wrapper has checked the receiver; the tests call this
// probe only with receivers that fail that check.
int32_t PersistFileProbe(TComPtr<IPersistFile> P) { return P->IsDirty(); }
// Answers 1 for any non-nil interface; the tests use it to show that a receiver declared as
// IInterface passes where an IPersistFile receiver does not.
int32_t AnyInterfaceProbe(TComPtr<IInterface> P) { return P ? 1 : 0; }
// Reads cElements through the typed pointer; with the BoundPtr variable this answers 7, the count
// stored in TVariables::Bound.
int32_t BoundProbe(TPointerTo<tagSAFEARRAYBOUND> P) { return static_cast<int32_t>(P.Pointer->cElements); }
// Each probe has a single pikSelf parameter, so its argument is checked as a receiver; here it
// must be the class TStream or a subclass of it.
constexpr TParameterInfo cClassProbeParams[] = {{u"Self"_us, bxClass, u"TStream"_us, pikSelf}};
constexpr TParameterInfo cPersistFileProbeParams[] = {
    {u"Self"_us, bxInterface, u"IPersistFile"_us, pikSelf}};
constexpr TParameterInfo cAnyInterfaceProbeParams[] = {
    {u"Self"_us, bxInterface, u"IInterface"_us, pikSelf}};
constexpr TParameterInfo cBoundProbeParams[] = {
    {u"Self"_us, bxPointer, u"PSafeArrayBound"_us, pikSelf}};
// The row's name starts every error message its wrapper raises, as in "TClassProbeFunction: class
// cannot be nil"; the row's Class is registered under a script name in TVariables.
constinit const auto cClassProbeRow =
    MakeWrapperRow(u"TClassProbeFunction"_us, cClassProbeParams, &ClassProbe);
constinit const auto cPersistFileProbeRow =
    MakeWrapperRow(u"TPersistFileProbeFunction"_us, cPersistFileProbeParams, &PersistFileProbe);
constinit const auto cAnyInterfaceProbeRow =
    MakeWrapperRow(u"TAnyInterfaceProbeFunction"_us, cAnyInterfaceProbeParams, &AnyInterfaceProbe);
constinit const auto cBoundProbeRow =
    MakeWrapperRow(u"TBoundProbeFunction"_us, cBoundProbeParams, &BoundProbe);

// Type info of IStream, with its IID and IInterfaceTypeInfo as parent; it is used to declare the
// IStrm variable as an IStream reference.
const TInterfaceTypeInfo cIStreamInfo{u"IStream", IStream::IID, &IInterfaceTypeInfo};

// Script variables of the shared world, declared with the types their members need.
struct TVariables {
  // One script variable: Slot points at Cache and the register keeps the address of Slot, so the
  // script reads and writes Cache through it.
  struct TVariable {
    std::u16string Name;
    TResultCache Cache;
    TResultCache* Slot = nullptr;
  };
  // A deque, because emplace_back keeps earlier elements where they are, which the registered
  // &Slot addresses and each Slot's pointer into its Cache both rely on; a growing vector could
  // move them.
  std::deque<TVariable> Items;
  // The bound that BoundPtr and UntypedPtr point to; its cElements of 7 is the value BoundProbe
  // answers.
  tagSAFEARRAYBOUND Bound{7, 0};
  // The int32 target of WrongPtr, whose type info names int32_t instead of tagSAFEARRAYBOUND, so
  // the wrong-type check fires.
  int32_t NotABound = 0;

  // Declares a local of the given type with the shared register and returns its cache, so the
  // caller can preset a value before any script runs.
  TResultCache& Add(const char16_t* Name, DT Type) {
    auto& V = Items.emplace_back();
    V.Name = Name;
    V.Slot = &V.Cache;
    World().Register.AddLocal(UnicodeString(Name), &V.Slot, Type, {sOk});
    return V.Cache;
  }
  // Declares every variable the tests use, registers the four probe functions and creates the
  // shared encodings; it runs once, on the first call of Vars().
  TVariables() {
    auto& STR = *World().STR;
    const DT Obj = STR.GetTObject();
    for (const char16_t* N : {u"Obj", u"Obj2"}) Add(N, Obj);
    for (const char16_t* N : {u"Strm", u"Src"}) Add(N, STR.GetTStream(TStream::StaticClass()));
    for (const char16_t* N : {u"Mem", u"Mem2"}) Add(N, STR.GetTMemoryStream(TMemoryStream::StaticClass()));
    Add(u"SW", STR.GetTSequentialFileWriteStream(TSequentialFileWriteStream::StaticClass()));
    Add(u"SA", STR.GetTSafeArrayStream(TSafeArrayStream::StaticClass()));
    Add(u"FS", STR.GetTFileStream(TFileStream::StaticClass()));
    Add(u"HS", STR.GetTHandleStream(THandleStream::StaticClass()));
    Add(u"SS", STR.GetTStringStream(TStringStream::StaticClass()));
    for (const char16_t* N : {u"Enc", u"Enc2"}) Add(N, STR.GetTEncoding(TEncoding::StaticClass()));
    Add(u"Ad", STR.GetTStreamAdapter(TStreamAdapter::StaticClass()));
    Add(u"E", STR.GetException(Exception::StaticClass()));
    Add(u"Intf", STR.GetIInterface());
    Add(u"IStrm", STR.GetIStream(&cIStreamInfo));
    for (const char16_t* N : {u"OutA", u"OutB"}) Add(N, STR.GetBaseTypeType(bxVariant));
    Add(u"Name", STR.GetBaseTypeType(bxUnicodeString));
    Add(u"Arr", STR.GetBaseTypeType(bxPointer));
    // The four pointer variables are preset with status sOk and a typed pointer: right type, wrong
    // type, no type and nil target, one for each result BoundProbe's receiver check can give.
    auto& BoundVar = Add(u"BoundPtr", STR.GetBaseTypeType(bxPointer));
    BoundVar.RecValueStatus = sOk;
    StoreInBox<bxPointer>(BoundVar.RecValue, TTypedPointer{&Bound, TypeInfo<tagSAFEARRAYBOUND>()});
    auto& Wrong = Add(u"WrongPtr", STR.GetBaseTypeType(bxPointer));
    Wrong.RecValueStatus = sOk;
    StoreInBox<bxPointer>(Wrong.RecValue, TTypedPointer{&NotABound, TypeInfo<int32_t>()});
    auto& Untyped = Add(u"UntypedPtr", STR.GetBaseTypeType(bxPointer));
    Untyped.RecValueStatus = sOk;
    StoreInBox<bxPointer>(Untyped.RecValue, TTypedPointer{&Bound, nullptr});
    auto& Nil = Add(u"NilPtr", STR.GetBaseTypeType(bxPointer));
    Nil.RecValueStatus = sOk;
    StoreInBox<bxPointer>(Nil.RecValue, TTypedPointer{nullptr, TypeInfo<tagSAFEARRAYBOUND>()});
    World().Register.AddFunction(u"ClassProbe"_us, cClassProbeRow.Class);
    World().Register.AddFunction(u"PersistFileProbe"_us, cPersistFileProbeRow.Class);
    World().Register.AddFunction(u"AnyInterfaceProbe"_us, cAnyInterfaceProbeRow.Class);
    World().Register.AddFunction(u"BoundProbe"_us, cBoundProbeRow.Class);
    // The shared encodings are made on first use and live for good: made here, before any count.
    for (TEncoding* Shared : {TEncoding::ANSI(), TEncoding::ASCII(), TEncoding::Unicode(),
                              TEncoding::BigEndianUnicode(), TEncoding::UTF7(), TEncoding::UTF8()})
      (void)Shared;
  }
  // Only clears the caches at process end; objects are freed in TearDown, not here.
  ~TVariables() {
    for (auto& V : Items) ClearResultCache(V.Cache);
  }
  // Finds a variable by name; an unknown name records a test failure and returns the first
  // variable, so the caller still gets a reference and the test can go on.
  TResultCache& operator[](const char16_t* Name) {
    for (auto& V : Items)
      if (V.Name == Name) return V.Cache;
    ADD_FAILURE() << "no variable " << ToUTF8(UnicodeString(Name));
    return Items.front().Cache;
  }
};

// A function-local static, so the variables and the registrations are made once, on first use, and
// stay for all tests.
TVariables& Vars() {
  static TVariables V;
  return V;
}

// Every test starts from cleared variables; what a test leaves in them is freed after it.
class ClassWrappers : public Testing::TempDirTest {
 protected:
  // Calls Vars() so the variables and probe functions exist before the test body runs any script.
  void SetUp() override {
    TempDirTest::SetUp();
    Vars();
  }
  void TearDown() override {
    // These variables hold no objects the script owns, so clearing their caches is enough.
    for (const char16_t* N : {u"Intf", u"IStrm", u"OutA", u"OutB", u"Arr"}) ClearResultCache(Vars()[N]);
    for (const char16_t* N : {u"Obj", u"Obj2", u"Strm", u"Src", u"Mem", u"Mem2", u"SW", u"SA", u"FS", u"HS",
                              u"SS", u"Ad", u"E", u"Enc", u"Enc2"}) {
      TResultCache& C = Vars()[N];
      // The object is read before the cache is cleared, since clearing loses it.
      TObject* O = C.RecValueStatus == sOk && C.RecValue.VType == bxObject ? C.RecValue.VObject : nullptr;
      ClearResultCache(C);
      // Frees only what is still alive, is not one of the shared encodings and is freeable by the
      // script; objects freed during the test fail the first check.
      if (O && TObject::IsLiveObject(O) && !TEncoding::IsStandardEncoding(CheckedObjectCast<TEncoding>(O)) &&
          ScriptMayFree(O))
        FreeScriptObject(O);
    }
    // The base tear-down runs last, after the objects have been freed.
    TempDirTest::TearDown();
  }
  // The path of Leaf in the test's directory as UTF-16, ready to splice into a script string
  // literal.
  std::u16string ScriptPath(const char* Leaf) const { return std::u16string(Name(Leaf).view()); }
  static TObject* ObjectIn(const char16_t* Name) {
    const TResultCache& C = Vars()[Name];
    return C.RecValueStatus == sOk && C.RecValue.VType == bxObject ? C.RecValue.VObject : nullptr;
  }
  // The bytes of the memory stream in Mem, as "00 FF ...".
  static std::string MemBytes() {
    // Answers "(no stream)" when Mem holds no memory stream, and an empty string for an empty
    // stream, which is what the refused typed-write cases expect.
    auto* M = CheckedObjectCast<TMemoryStream>(ObjectIn(u"Mem"));
    if (!M) return "(no stream)";
    std::string Text;
    const auto* P = static_cast<const uint8_t*>(M->Memory());
    for (int64_t K = 0; K < M->Size(); ++K) {
      char B[4];
      // No space before the first byte; bytes 1 and 0 give "01 00".
      std::snprintf(B, sizeof B, K ? " %02X" : "%02X", P[K]);
      Text += B;
    }
    return Text;
  }
  // Evaluates an expression and returns the message it raised, or "(nothing raised)" when none
  // was, the text several tests compare against.
  static std::string Raised(const char16_t* Code) {
    return RaisedMessage([&] { Eval(Code); });
  }
  // The statement form of Raised, for procedures and for functions run as statements.
  static std::string RunRaised(const char16_t* Code) {
    return RaisedMessage([&] { Execute(Code); });
  }
};

// ---- registration ------------------------------------------------------------------------------------

TEST_F(ClassWrappers, NamesStandAtTheirPositionsAndUnboundOwnersKeepTheirs) {
  // Fills the name record that the registration reads.
  TRegInfo Info;
  InitUtilClassRegNames(Info);
  // The record must have exactly one entry per registration position.
  ASSERT_EQ(Info.RecNames.size(), std::size_t(UtilClassWrappers::cRegistrationCount));
  const struct {
    int Position;
    const char16_t* Name;
  } Cases[] = {{1, u"QueryInterface"},
               {2, u"GetClassID"},
               {3, u"IsDirty"},
               {7, u"GetCurFile"},
               {8, u"Create"},
               {9, u"Free"},
               {22, u"ToString"},
               {23, u"Seek"},
               {26, u"Size"},
               {29, u"Create"},
               {30, u"Create"},
               {38, u"Clear"},
               {40, u"Clone"},
               {50, u"UTF8"},
               {58, u"Encoding"},
               {59, u"Add"},
               {91, u"Strings"},
               {95, u"LineBreak"},
               {96, u"Create"},
               {101, u"CaseSensitive"},
               {102, u"Create"},
               {105, u"Size"},
               {106, u"Create"},
               {121, u"Items"},
               {122, u"SectionExists"},
               {147, u"Create"},
               {148, u"Clear"},
               {155, u"Create"},
               {156, u"Create"},
               {159, u"GetIStream"},
               {161, u"GetIStream"},
               {162, u"Create"},
               {163, u"Message"},
               {164, u"ErrorCode"},
               {165, u"Add"},
               {184, u"Items"},
               {185, u"Create"},
               {205, u"Peek"},
               {211, u"Peek"},
               {212, u"Assign"},
               {214, u"Create"},
               {230, u"Create"},
               {237, u"DisplayName"},
               {240, u"Tag"},
               {241, u"SetValue"},
               {251, u"Create"},
               {252, u"Create"},
               {256, u"GetValue"},
               {437, u"ObjectsByKey"}};
  // Some positions have no name; the number of non-empty names must match the count the wrappers
  // declare as filled.
  int Named = 0;
  for (const auto& N : Info.RecNames) Named += !N.IsEmpty();
  EXPECT_EQ(Named, UtilClassWrappers::FilledPositionCount());
  // Positions in Cases count from one, hence C.Position - 1; names such as Create recur at many
  // positions.
  for (const auto& C : Cases)
    EXPECT_EQ(ToUTF8(Info.RecNames[std::size_t(C.Position - 1)]), ToUTF8(UnicodeString(C.Name)))
        << C.Position;

  TRegInfo Ext;
  // The stream extension record lists the reads first, from ReadDataBoolean at 0 to
  // ReadDataExtended at 13, then the writes from 14, with WriteDataUnicodeString at 27.
  InitStreamExtRegNames(Ext);
  ASSERT_EQ(Ext.RecNames.size(), std::size_t(UtilClassWrappers::cStreamExtCount));
  EXPECT_EQ(ToUTF8(Ext.RecNames[0]), "ReadDataBoolean");
  EXPECT_EQ(ToUTF8(Ext.RecNames[13]), "ReadDataExtended");
  EXPECT_EQ(ToUTF8(Ext.RecNames[14]), "WriteDataChar");
  EXPECT_EQ(ToUTF8(Ext.RecNames[27]), "WriteDataUnicodeString");
}

TEST_F(ClassWrappers, AShortNameRecordStopsTheRegistration) {
  TRegInfo Info;
  InitUtilClassRegNames(Info);
  // Keeps only the first 100 names, fewer than the registration needs, so it must raise, with that
  // count in its message.
  Info.RecNames = Info.RecNames.first(100);
  // A register and structured-type registration of its own, so the failing call works apart from
  // the shared world.
  TIdentifierRegister R(nullptr, {});
  auto STR = New<TStructuredTypeIdentifierIdentifierRegisterRegistration>();
  R.SetSTR(STR.get());
  EXPECT_EQ(RaisedMessage([&] { RegisterUtilClassWrappers(R, *STR, Info); }),
            "Name record of uclsUtilClassWrappers holds too few names (100)");
}

// ---- receivers -----------------------------------------------------------------------------------------

TEST_F(ClassWrappers, ReceiverChecksNameTheBindingAndWhatWasWrong) {
  // Obj holds nil, so Obj.ToString fails the assigned check.
  Execute(u"Obj := ObjNil");
  // A variable declared as an encoding that holds a stream (as a cast can leave it).
  auto Wrong = New<TMemoryStream>();
  // The stream stays owned by Wrong; Enc is cleared at the end of the test, before Wrong frees the
  // stream.
  StoreInBox<bxObject>(Vars()[u"Enc"].RecValue, static_cast<TObject*>(Wrong.get()));
  Vars()[u"Enc"].RecValueStatus = sOk;
  // Built from TypeInfo<int32_t>()->Name because the message quotes whatever name that type info
  // carries.
  const std::string WrongPointer = "TBoundProbeFunction: wrong pointer type \"" +
                                   ToUTF8(UnicodeString(TypeInfo<int32_t>()->Name)) +
                                   "\" instead of \"tagSAFEARRAYBOUND\"";
  const struct {
    const char16_t* Code;
    std::string Message;
  } Cases[] = {
      {u"Obj.ToString", "TObjectToStringFunction: instance is not assigned"},
      {u"Enc.CodePage",
       "TEncodingGetCodePageFunction: instance is of class \"TMemoryStream\" instead of a subclass of "
       "\"TEncoding\""},
      {u"ClassProbe(TObject.ClassParent)", "TClassProbeFunction: class cannot be nil"},
      {u"ClassProbe(TEncoding)",
       "TClassProbeFunction: class is \"TEncoding\" instead of subclass of a \"TStream\""},
      {u"ClassProbe(ObjNil)", "TClassProbeFunction: could not acquire class"},
      {u"PersistFileProbe(IntNil)", "TPersistFileProbeFunction: instance is not assigned"},
      {u"AnyInterfaceProbe(IntNil)", "TAnyInterfaceProbeFunction: instance is not assigned"},
      {u"BoundProbe(NilPtr)", "TBoundProbeFunction: typed pointer is nil"},
      {u"BoundProbe(WrongPtr)", WrongPointer},
      {u"BoundProbe(UntypedPtr)",
       "TBoundProbeFunction: pointer is missing a type indication, \"tagSAFEARRAYBOUND\" was expected"},
  };
  // Each code is evaluated as an expression; the streamed code names the case that failed.
  for (const auto& C : Cases) EXPECT_EQ(Raised(C.Code), C.Message) << ToUTF8(UnicodeString(C.Code));
  // Procedures check their receiver the same way.
  EXPECT_EQ(RunRaised(u"Obj.Free"), "TObjectFreeProcedure: instance is not assigned");
  // What passes: a subclass instance or class, the right pointer.
  EXPECT_EQ(Eval(u"ClassProbe(TStringStream)"), "sOk: TStringStream");
  EXPECT_EQ(Eval(u"BoundProbe(BoundPtr)"), "sOk: 7");
  // Clears Enc so nothing after the test body finds the stream that Wrong owns.
  ClearResultCache(Vars()[u"Enc"]);
}

TEST_F(ClassWrappers, AnInterfaceReceiverIsQueriedForTheInterfaceOfItsMember) {
  Execute(u"Mem := TMemoryStream.Create");
  Execute(u"Ad := TStreamAdapter.Create(Mem, 0)");
  // Intf receives the adapter's IStream as an IInterface reference.
  Execute(u"Intf := Ad.GetIStream");
  // The receiver is queried for IPersistFile, which the adapter's interface does not support, so
  // the call raises instead of reaching IsDirty.
  EXPECT_EQ(Raised(u"PersistFileProbe(Intf)"),
            "TPersistFileProbeFunction: instance does not support the interface \"IPersistFile\"");
  // A receiver declared as IInterface needs no query, so any non-nil reference passes.
  EXPECT_EQ(Eval(u"AnyInterfaceProbe(Intf)"), "sOk: 1");
}

TEST_F(ClassWrappers, ProceduresRaiseWithThePositionCountedFromSelfAndFunctionsAnswerSilently) {
  Execute(u"Mem := TMemoryStream.Create");
  Execute(u"Enc := TEncoding.GetEncoding(1252)");
  Execute(u"Ad := TStreamAdapter.Create(Mem, 0)");
  // Self is parameter 1, so a method's first argument, and a property setter's value, are reported
  // as parameter 2.
  const struct {
    const char16_t* Code;
    std::string Message;
  } Procedures[] = {
      {u"Mem.SaveToStream(ObjNil)",
       "TCustomMemoryStreamSaveToStreamProcedure: invalid value for parameter 2 (Stream: TStream)"},
      {u"Mem.LoadFromStream(Enc)",
       "TMemoryStreamLoadFromStreamProcedure: invalid value for parameter 2 (Stream: TStream)"},
      {u"Mem.Position := 'abc'", "TStreamSetPositionProcedure: invalid value for parameter 2 (Value: Int64)"},
      {u"Ad.StreamOwnership := 'x'",
       "TStreamAdapterSetStreamOwnershipProcedure: invalid value for parameter 2 (Value: TStreamOwnership)"},
  };
  for (const auto& C : Procedures) EXPECT_EQ(RunRaised(C.Code), C.Message) << ToUTF8(UnicodeString(C.Code));
  // Functions answer eInvalidParameter instead of raising: a nil or non-stream source, an origin
  // that is no number, a stream where the encoding belongs, and a mode of -1.
  for (const char16_t* Code : {u"Mem.CopyFrom(ObjNil, 0)", u"Mem.CopyFrom(Enc, 0)", u"Mem.Seek('x', 0)",
                               u"TStringStream.Create('a', Mem, False)", u"TFileStream.Create('x', -1)"})
    EXPECT_EQ(Eval(Code), "eInvalidParameter") << ToUTF8(UnicodeString(Code));
  // A function executed as a statement reports its failure.
  EXPECT_EQ(RunRaised(u"Mem.CopyFrom(ObjNil, 0)"), "TStreamCopyFromFunction: invalid function result");
  // GetEncoding made a new encoding that the script owns, so the script frees it.
  Execute(u"Enc.Free");
}

// ---- TObject, Exception --------------------------------------------------------------------------------

TEST_F(ClassWrappers, ObjectMembersAnswerForClassesAndInstances) {
  Execute(u"Mem := TMemoryStream.Create");
  // ClassNameIs ignores case, as 'tstringstream' matches; InheritsFrom is true for the class
  // itself; a non-object argument to Equals gives eInvalidParameter.
  const struct {
    const char16_t* Code;
    std::string Value;
  } Cases[] = {
      {u"TObject.ClassParent = TObject.ClassParent", "sOk: True"},
      {u"TMemoryStream.ClassParent.ClassName", "sOk: TCustomMemoryStream"},
      {u"TStream.InheritsFrom(TObject.ClassParent)", "sOk: False"},
      {u"TStringStream.InheritsFrom(TStream)", "sOk: True"},
      {u"TStream.InheritsFrom(TStream)", "sOk: True"},
      {u"TStream.InheritsFrom(TStringStream)", "sOk: False"},
      {u"TStringStream.ClassNameIs('tstringstream')", "sOk: True"},
      {u"TStringStream.ClassNameIs('TStream')", "sOk: False"},
      {u"Mem.ClassType.ClassName", "sOk: TMemoryStream"},
      {u"TMemoryStream.UnitName", "sOk: Vesk"},
      {u"TMemoryStream.UnitScope", "sOk: Vesk"},
      {u"TMemoryStream.QualifiedClassName", "sOk: Vesk.TMemoryStream"},
      {u"TMemoryStream.InstanceSize", "sOk: " + std::to_string(sizeof(TMemoryStream))},
      {u"Mem.Equals(Mem)", "sOk: True"},
      {u"Mem.Equals(ObjNil)", "sOk: False"},
      {u"Mem.ToString", "sOk: TMemoryStream"},
      {u"Mem.Equals('x')", "eInvalidParameter"},
  };
  for (const auto& C : Cases) EXPECT_EQ(Eval(C.Code), C.Value) << ToUTF8(UnicodeString(C.Code));
  // TObject has no parent, so ClassParent answers a nil class.
  EXPECT_EQ(EvalAs<TClass>(u"TObject.ClassParent", bxClass), nullptr);
  // GetHashCode answers the same value on each call for the same object.
  EXPECT_EQ(EvalAs<int32_t>(u"Mem.GetHashCode", bxInt32), EvalAs<int32_t>(u"Mem.GetHashCode", bxInt32));
}

TEST_F(ClassWrappers, ObjectCreateMakesTheClassGivenInItsDefaultState) {
  Execute(u"Obj := TMemoryStream.Create");
  ASSERT_NE(CheckedObjectCast<TMemoryStream>(ObjectIn(u"Obj")), nullptr);
  // Create on a class value makes exactly that class, not one of its parents.
  EXPECT_EQ(ObjectIn(u"Obj")->ClassType(), TMemoryStream::StaticClass());
  // A class value reaches TObject's constructor: a file stream made so has no file, its reads give
  // nothing and its seeks fail.
  Execute((u"FS := TFileStream.Create('" + ScriptPath("f.bin") + u"', 65280)").c_str());
  // FS.ClassType is TFileStream, but a class value takes TObject's constructor, so Obj2 becomes a
  // file stream with no file.
  Execute(u"Obj2 := FS.ClassType.Create");
  auto* Plain = CheckedObjectCast<TFileStream>(ObjectIn(u"Obj2"));
  ASSERT_NE(Plain, nullptr);
  EXPECT_EQ(Plain->FileName(), UnicodeString());
  uint8_t Byte = 0;
  EXPECT_EQ(Plain->Read(&Byte, 1), 0);
  // With no file behind it, asking for the position raises the stream's error.
  EXPECT_THROW(Plain->Position(), EStreamError);
  // An abstract class refuses Create, and the raised message names it.
  EXPECT_EQ(Raised(u"TStream.Create"), "Cannot create an instance of abstract class TStream");
}

// A class's constructors add to its ancestors': a file stream made without arguments is TObject's
// (a stream without a file), and one argument reaches THandleStream's, which makes only its own class.
TEST_F(ClassWrappers, ConstructorsOfAClassAddToThoseOfItsAncestors) {
  // Without arguments the call takes TObject's constructor, giving a file stream without a file.
  Execute(u"FS := TFileStream.Create");
  auto* Plain = CheckedObjectCast<TFileStream>(ObjectIn(u"FS"));
  ASSERT_NE(Plain, nullptr);
  EXPECT_EQ(Plain->ClassType(), TFileStream::StaticClass());
  EXPECT_EQ(Plain->FileName(), UnicodeString());
  // One argument reaches THandleStream's constructor, which does not take 256, so the function
  // answers eInvalidParameter.
  EXPECT_EQ(Eval(u"TFileStream.Create(256)"), "eInvalidParameter");
  Execute(u"Mem := TMemoryStream.Create");
  EXPECT_EQ(Eval(u"Mem.ClassName"), "sOk: TMemoryStream");
  Execute(u"Mem.Free");
  // No constructor of any ancestor takes four arguments.
  EXPECT_NE(Raised(u"TFileStream.Create('a', 0, 0, 0)"), "(nothing raised)");
}

TEST_F(ClassWrappers, FreeRefusesWhatTheScriptDoesNotOwnAndAFreedObjectIsNotUsedAgain) {
  Execute(u"Mem := TMemoryStream.Create");
  // Kept to check liveness after Free, since the variable still holds the pointer.
  TObject* M = ObjectIn(u"Mem");
  Execute(u"Mem.Free");
  EXPECT_FALSE(TObject::IsLiveObject(M));
  // A freed object counts as unassigned for every wrapper, function or procedure.
  EXPECT_EQ(Raised(u"Mem.Size"), "TStreamGetSizeFunction: instance is not assigned");
  EXPECT_EQ(RunRaised(u"Mem.Free"), "TObjectFreeProcedure: instance is not assigned");
  // The variable still holds the freed pointer until it is cleared.
  ClearResultCache(Vars()[u"Mem"]);

  // A shared encoding is not the script's, so Free is refused and the encoding goes on working.
  EXPECT_EQ(RunRaised(u"TEncoding.UTF8.Free"),
            "TObjectFreeProcedure: object of class \"TUTF8Encoding\" is not owned by the script and cannot "
            "be freed");
  EXPECT_EQ(Eval(u"TEncoding.UTF8.CodePage"), "sOk: 65001");
  // A host object stays with its host.
  TInPlace<TMemoryStream> Host;
  // Marks the stack object as the host's, so Free is refused; it is unregistered and Obj cleared
  // before Host leaves scope.
  RegisterHostObject(&Host);
  StoreInBox<bxObject>(Vars()[u"Obj"].RecValue, static_cast<TObject*>(&Host));
  Vars()[u"Obj"].RecValueStatus = sOk;
  EXPECT_EQ(RunRaised(u"Obj.Free"),
            "TObjectFreeProcedure: object of class \"TMemoryStream\" is not owned by the script and cannot "
            "be freed");
  UnregisterHostObject(&Host);
  ClearResultCache(Vars()[u"Obj"]);
}

TEST_F(ClassWrappers, ExceptionsCarryTheirMessageAndTheClassGiven) {
  Execute(u"E := Exception.Create('boom')");
  EXPECT_EQ(Eval(u"E.Message"), "sOk: boom");
  EXPECT_EQ(Eval(u"E.ClassType.ClassName"), "sOk: Exception");
  Execute(u"E.Free");
  // Freed and cleared before E is reused for the next exception.
  ClearResultCache(Vars()[u"E"]);
  Execute(u"E := EOSError.Create('os')");
  // The constructor makes the subclass it was called on, not Exception.
  EXPECT_EQ(ObjectIn(u"E")->ClassType(), EOSError::StaticClass());
  EXPECT_EQ(Eval(u"E.Message"), "sOk: os");
  // A message computed as 1 / 0 is not accepted, so Create answers eInvalidParameter.
  EXPECT_EQ(Eval(u"Exception.Create(1 / 0)"), "eInvalidParameter");
}

// ---- COM interfaces ------------------------------------------------------------------------------------

TEST_F(ClassWrappers, QueryInterfaceAnswersTheHResultAndStoresWhatItGot) {
  Execute(u"Mem := TMemoryStream.Create");
  Execute(u"Ad := TStreamAdapter.Create(Mem, 0)");
  Execute(u"Intf := Ad.GetIStream");
  TResultCache& Out = Vars()[u"OutA"];
  // The first IID is one the adapter's interface does not support: the HRESULT comes back as the
  // result, and OutA is still set, to a nil interface.
  EXPECT_EQ(
      EvalAs<int32_t>(u"Intf.QueryInterface(StringToGUID('{0000010B-0000-0000-C000-000000000046}'), OutA)",
                      bxInt32),
      E_NOINTERFACE);
  EXPECT_EQ(Out.RecValueStatus, sOk);
  EXPECT_EQ(Out.RecValue.VType, bxInterface);
  EXPECT_EQ(Out.RecValue.VInterface, nullptr);
  // The second IID is supported, and OutA then holds a non-nil reference.
  EXPECT_EQ(
      EvalAs<int32_t>(u"Intf.QueryInterface(StringToGUID('{0000000C-0000-0000-C000-000000000046}'), OutA)",
                      bxInt32),
      S_OK);
  EXPECT_NE(Out.RecValue.VInterface, nullptr);
  // Cleared so the reference that QueryInterface stored is released.
  ClearResultCache(Out);
  // An IID that is no GUID calls nothing and leaves the variable alone.
  StoreInBox<bxInt32>(Out.RecValue, int32_t(5));
  Out.RecValueStatus = sOk;
  EXPECT_EQ(Eval(u"Intf.QueryInterface('{0000000C-0000-0000-C000-000000000046}', OutA)"),
            "eInvalidParameter");
  EXPECT_EQ(Out.RecValue.VType, bxInt32);
  EXPECT_EQ(Out.RecValue.VInt32, 5);
  ClearResultCache(Out);
  ClearResultCache(Vars()[u"Intf"]);
  ClearResultCache(Vars()[u"Ad"]);  // its last interface reference freed it
}

// ---- streams and encodings -----------------------------------------------------------------------------

TEST_F(ClassWrappers, FileStreamModesAreWordsAndFailuresCreateNothing) {
  const std::u16string Path = ScriptPath("f.bin");
  const struct {
    std::u16string Mode;
    bool Created;
  } Cases[] = {{u"65536", false}, {u"-1", false}, {u"65280", true}};
  for (const auto& C : Cases) {
    const std::u16string Code = u"FS := TFileStream.Create('" + Path + u"', " + C.Mode + u")";
    if (C.Created) {
      Execute(Code.c_str());
      EXPECT_EQ(Eval(u"FS.FileName"), "sOk: " + ToUTF8(UnicodeString(Path)));
      // WriteDataInt32 answers the 4 bytes written, which is the file size checked after the loop.
      EXPECT_EQ(Eval(u"FS.WriteDataInt32(7)"), "sOk: 4");
      Execute(u"FS.Free");
      ClearResultCache(Vars()[u"FS"]);
    } else {
      // A refused mode answers eInvalidParameter and leaves no file, as the exists check below
      // shows.
      EXPECT_EQ(Eval((u"TFileStream.Create('" + Path + u"', " + C.Mode + u")").c_str()), "eInvalidParameter");
    }
    EXPECT_EQ(std::filesystem::exists(Dir / "f.bin"), C.Created) << ToUTF8(UnicodeString(C.Mode));
  }
  // The one file made holds the four bytes written by the case that created it.
  EXPECT_EQ(std::filesystem::file_size(Dir / "f.bin"), 4u);
  // An exclusive create of an existing file fails with the stream's error; rights are taken.
  EXPECT_NE(Raised((u"TFileStream.Create('" + Path + u"', 65280 + 4)").c_str()).find("Cannot create file"),
            std::string::npos);
  // The third argument gives the file's rights; with 384 the test expects only owner read and
  // write.
  Execute((u"FS := TFileStream.Create('" + ScriptPath("g.bin") + u"', 65280, 384)").c_str());
  Execute(u"FS.Free");
  EXPECT_EQ(std::filesystem::status(Dir / "g.bin").permissions() & std::filesystem::perms::all,
            std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
  // Opening a file that does not exist fails with the stream's open error.
  EXPECT_NE(
      Raised((u"TFileStream.Create('" + ScriptPath("none.bin") + u"', 0)").c_str()).find("Cannot open file"),
      std::string::npos);
}

// A handle stream takes only numbers of the handle table that name a descriptor, and keeps the
// descriptor open while it lives, also after the script closed the number.
TEST_F(ClassWrappers, HandleStreamsTakeOnlyDescriptorsOfTheHandleTable) {
  int Fds[2];
  ASSERT_EQ(::pipe(Fds), 0);
  // AddHandle returns numbers of the handle table, not descriptors; the write end is wrapped as a
  // descriptor object, the event as an object without one.
  const uint64_t WriteEnd = AddHandle(std::make_shared<TDescriptorObject>(Fds[1]));
  const uint64_t Event = AddHandle(TEventObject::Create(true, false));
  const auto Text = [](uint64_t N) {
    const std::string Digits = std::to_string(N);
    return std::u16string(Digits.begin(), Digits.end());
  };
  const std::u16string Number = Text(WriteEnd);
  const struct {
    std::u16string Handle;
    const char* Why;
  } Refused[] = {{Text(Event), "an event carries no descriptor"},
                 {Text(WriteEnd + 4), "names nothing"},
                 {u"1", "the process's own standard output"},
                 {Text(uint64_t(Fds[1])), "the descriptor itself"}};
  // Each refused number makes Create answer eInvalidParameter; Why names the case in a failure.
  for (const auto& C : Refused)
    EXPECT_EQ(Eval((u"THandleStream.Create(" + C.Handle + u")").c_str()), "eInvalidParameter") << C.Why;
  Execute((u"HS := THandleStream.Create(" + Number + u")").c_str());
  EXPECT_EQ(ObjectIn(u"HS")->ClassType(), THandleStream::StaticClass());
  // Handle answers the table number the stream was made with, not the descriptor behind it.
  EXPECT_EQ(Eval(u"HS.Handle"), "sOk: " + std::to_string(WriteEnd));
  // Closing both table entries does not close the write end, which the stream still holds.
  ASSERT_TRUE(CloseHandle(WriteEnd));
  ASSERT_TRUE(CloseHandle(Event));
  Execute(u"HS.WriteDataInt32(258)");
  uint8_t Bytes[4] = {};
  ASSERT_EQ(::read(Fds[0], Bytes, sizeof Bytes), 4);
  // 258 is written little-endian: 02 01 00 00.
  EXPECT_EQ(std::vector<uint8_t>(Bytes, Bytes + 4), (std::vector<uint8_t>{2, 1, 0, 0}));
  // The last user of the descriptor was the stream: freeing it closes the pipe's write end.
  Execute(u"HS.Free");
  ClearResultCache(Vars()[u"HS"]);
  // A read of 0 is end of file, so freeing the stream closed the write end.
  EXPECT_EQ(::read(Fds[0], Bytes, sizeof Bytes), 0);
  ::close(Fds[0]);
}

TEST_F(ClassWrappers, SeekTakesTheLowByteOfItsOriginAndCopyFromZeroCopiesAll) {
  Execute(u"Mem := TMemoryStream.Create");
  // Eight bytes then two make the stream 10 bytes long; position 4 is set before the seeks.
  Execute(u"Mem.WriteDataInt64(1)");
  Execute(u"Mem.WriteDataInt16(2)");
  Execute(u"Mem.Position := 4");
  const struct {
    const char16_t* Code;
    const char* Value;
  } Cases[] = {{u"Mem.Seek(0, 1)", "sOk: 4"},    {u"Mem.Seek(0, 2)", "sOk: 10"},
               {u"Mem.Seek(3, 0)", "sOk: 3"},    {u"Mem.Seek(0, 258)", "sOk: 10"},
               {u"Mem.Seek(-2, 257)", "sOk: 8"}, {u"Mem.Size", "sOk: 10"}};
  // The origin uses only its low byte: 258 seeks from the end (0 + 10 = 10), and 257 from the
  // current position 10, so -2 gives 8.
  for (const auto& C : Cases) EXPECT_EQ(Eval(C.Code), C.Value) << ToUTF8(UnicodeString(C.Code));
  // Origin 3 is none of the three origins used above, so Seek raises.
  EXPECT_NE(Raised(u"Mem.Seek(0, 3)"), "(nothing raised)");

  Execute(u"Mem2 := TMemoryStream.Create");
  // A count of 0 copies all 10 bytes of Mem, though Mem's position was not at its start.
  EXPECT_EQ(Eval(u"Mem2.CopyFrom(Mem, 0)"), "sOk: 10");
  EXPECT_EQ(Eval(u"Mem2.Size"), "sOk: 10");
  Execute(u"Mem.Position := 6");
  // From position 6 four bytes remain; the copy takes all of them and leaves Mem at its end.
  EXPECT_EQ(Eval(u"Mem2.CopyFrom(Mem, 4)"), "sOk: 4");
  EXPECT_NE(Raised(u"Mem2.CopyFrom(Mem, 4)"), "(nothing raised)");  // nothing left to read
  // Shrinking to 2 keeps the first two bytes of the Int64 1 written first.
  Execute(u"Mem.Size := 2");
  EXPECT_EQ(MemBytes(), "01 00");
}

TEST_F(ClassWrappers, SharedEncodingsAreOneObjectAndGetEncodingMakesANewOne) {
  // TEncoding.UTF8 is the process-wide object itself.
  EXPECT_EQ(EvalAs<TObject*>(u"TEncoding.UTF8", bxObject), TEncoding::UTF8());
  EXPECT_EQ(Eval(u"TEncoding.UTF8.Equals(TEncoding.UTF8)"), "sOk: True");
  Execute(u"Enc := TEncoding.GetEncoding(65001)");
  EXPECT_EQ(Eval(u"Enc.CodePage"), "sOk: 65001");
  // GetEncoding makes a new object; with the same code page it still does not equal the shared
  // one.
  EXPECT_EQ(Eval(u"Enc.Equals(TEncoding.UTF8)"), "sOk: False");
  Execute(u"Enc2 := Enc.Clone");
  EXPECT_EQ(Eval(u"Enc2.EncodingName = Enc.EncodingName"), "sOk: True");
  const struct {
    const char16_t* Code;
    const char* Value;
  } Cases[] = {
      {u"TEncoding.ANSI.CodePage", "sOk: 1252"},     {u"TEncoding.ASCII.CodePage", "sOk: 20127"},
      {u"TEncoding.Unicode.CodePage", "sOk: 1200"},  {u"TEncoding.BigEndianUnicode.CodePage", "sOk: 1201"},
      {u"TEncoding.UTF7.CodePage", "sOk: 65000"},    {u"TEncoding.ANSI.IsSingleByte", "sOk: True"},
      {u"TEncoding.UTF8.IsSingleByte", "sOk: False"}};
  for (const auto& C : Cases) EXPECT_EQ(Eval(C.Code), C.Value) << ToUTF8(UnicodeString(C.Code));
  Execute(u"Enc.Free");
  Execute(u"Enc2.Free");
  // GetEncoding(12345) raises rather than answering a status.
  EXPECT_NE(Raised(u"TEncoding.GetEncoding(12345)"), "(nothing raised)");
}

TEST_F(ClassWrappers, StringStreamsCountTheBytesOfTheirEncoding) {
  const struct {
    const char16_t* Create;
    const char* Size;
  } Cases[] = {{u"SS := TStringStream.Create", "sOk: 0"},
               {u"SS := TStringStream.Create('ab')", "sOk: 2"},
               {u"SS := TStringStream.Create('\u00E4b', TEncoding.UTF8, False)", "sOk: 3"},
               {u"SS := TStringStream.Create('\u00E4b', 1200)", "sOk: 4"}};
  // Size counts bytes in the stream's encoding: 'ab' gives 2, 'äb' gives 3 in UTF-8 and 4 with
  // code page 1200, the code page TEncoding.Unicode reports.
  for (const auto& C : Cases) {
    Execute(C.Create);
    EXPECT_EQ(Eval(u"SS.Size"), C.Size) << ToUTF8(UnicodeString(C.Create));
    Execute(u"SS.Free");
    ClearResultCache(Vars()[u"SS"]);
  }
  Execute(u"SS := TStringStream.Create('\u00E4b', TEncoding.UTF8, False)");
  EXPECT_EQ(Eval(u"SS.DataString"), "sOk: \u00E4b");
  EXPECT_EQ(EvalAs<TObject*>(u"SS.Encoding", bxObject), TEncoding::UTF8());
  Execute(u"SS.Position := 0");
  // ReadString counts bytes, and ä takes the first two bytes in UTF-8.
  EXPECT_EQ(Eval(u"SS.ReadString(2)"), "sOk: \u00E4");
  // The write starts at position 2, over b, and extends the stream, giving äcd.
  Execute(u"SS.WriteString('cd')");
  EXPECT_EQ(Eval(u"SS.DataString"), "sOk: \u00E4cd");
  Execute(u"SS.Free");
  ClearResultCache(Vars()[u"SS"]);
  // An owned encoding goes with its stream.
  Execute(u"Enc := TEncoding.GetEncoding(1252)");
  Execute(u"SS := TStringStream.Create('x', Enc, True)");
  TObject* Owned = ObjectIn(u"Enc");
  Execute(u"SS.Free");
  // The encoding passed with True went with the stream; Enc still holds the freed pointer, which
  // TearDown skips as no longer live.
  EXPECT_FALSE(TObject::IsLiveObject(Owned));
}

// What another object owns goes with its owner: the script's Free is refused while it is owned, and
// allowed again once the owner lets go of it.
TEST_F(ClassWrappers, FreeRefusesWhatAnotherObjectOwns) {
  const std::string NotOwned = "\" is not owned by the script and cannot be freed";
  // An encoding handed over to a string stream.
  Execute(u"Enc := TEncoding.GetEncoding(1252)");
  Execute(u"SS := TStringStream.Create('x', Enc, True)");
  // While the stream owns Enc, the script cannot free it, and the stream keeps using it.
  EXPECT_EQ(RunRaised(u"Enc.Free"), "TObjectFreeProcedure: object of class \"TMBCSEncoding" + NotOwned);
  EXPECT_EQ(Eval(u"SS.DataString"), "sOk: x");
  Execute(u"SS.Free");
  ClearResultCache(Vars()[u"SS"]);
  // Freeing the stream freed Enc, so Enc now counts as unassigned.
  EXPECT_EQ(RunRaised(u"Enc.Free"), "TObjectFreeProcedure: instance is not assigned");
  ClearResultCache(Vars()[u"Enc"]);
  // The encoding a string stream made for its code page.
  Execute(u"SS := TStringStream.Create('x', 1200)");
  // SS.Encoding is the encoding the stream made for code page 1200, and it belongs to the stream,
  // not the script.
  EXPECT_EQ(RunRaised(u"SS.Encoding.Free"),
            "TObjectFreeProcedure: object of class \"TUnicodeEncoding" + NotOwned);
  // One the stream only uses stays the script's.
  Execute(u"Enc := TEncoding.GetEncoding(1252)");
  // With False the stream only uses Enc, so after the stream is freed Enc is still the script's to
  // free.
  Execute(u"Obj2 := TStringStream.Create('x', Enc, False)");
  Execute(u"Obj2.Free");
  ClearResultCache(Vars()[u"Obj2"]);
  Execute(u"Enc.Free");
  ClearResultCache(Vars()[u"Enc"]);
  // The stream of an adapter that owns it, until the adapter gives it up.
  Execute(u"Mem := TMemoryStream.Create");
  // Ownership 1 hands Mem to the adapter; setting it back to 0 gives Mem back to the script.
  Execute(u"Ad := TStreamAdapter.Create(Mem, 1)");
  EXPECT_EQ(RunRaised(u"Mem.Free"), "TObjectFreeProcedure: object of class \"TMemoryStream" + NotOwned);
  Execute(u"Ad.StreamOwnership := 0");
  Execute(u"Mem.Free");
  ClearResultCache(Vars()[u"Mem"]);
  Execute(u"Mem := TMemoryStream.Create");
  Execute(u"Ad.Free");
  Execute(u"Ad := TStreamAdapter.Create(Mem, 0)");
  // Ownership set after construction also makes the stream the adapter's, so freeing the adapter
  // frees the stream.
  Execute(u"Ad.StreamOwnership := 1");
  EXPECT_EQ(RunRaised(u"Mem.Free"), "TObjectFreeProcedure: object of class \"TMemoryStream" + NotOwned);
  TObject* Stream = ObjectIn(u"Mem");
  Execute(u"Ad.Free");
  EXPECT_FALSE(TObject::IsLiveObject(Stream));
  ClearResultCache(Vars()[u"Mem"]);
}

// A harness owns its buckle: a member table hands the harness a constructor made to the script and
// marks the buckle its getter returns as the harness's part.
class TTestBuckle : public TObject {
  VESK_CLASS(TTestBuckle, TObject)
};
class TTestHarness : public TObject {
  VESK_CLASS(TTestHarness, TObject)

 public:
  TTestBuckle* Buckle() const noexcept { return FBuckle.get(); }

 private:
  // Made with the harness and destroyed with it, so the buckle dies with its owner.
  std::unique_ptr<TTestBuckle> FBuckle = New<TTestBuckle>();
};
// Creates an instance of the class given; a script Create on TTestHarness reaches it.
TObject* HarnessCreate(TClassOf<TTestHarness> C) { return C.Class->Create(); }
using THarness = Bindings::TMembersOf<TTestHarness>;
// Create hands the new harness to the script; Buckle's result is marked as a part of the harness,
// which makes Free refuse it.
constinit const Bindings::TClassMember cHarnessMembers[] = {
    THarness::Constructor<u"Create", &HarnessCreate>(),
    THarness::Property<Bindings::Part<Bindings::ResultAs<TObject, u"Buckle">>, &TTestHarness::Buckle>()};

TEST_F(ClassWrappers, APartRefusesFreeAndDiesWithItsOwnerWhoseConstructorHandedItToTheScript) {
  // Registered once per process, since the world is shared and the test may run more than once.
  static const bool Registered = [] {
    TIdentifierRegister& R = World().Register;
    // The harness's class qualifier gives the owner type the members are registered on.
    const DT Owner = &R.GetClassQualifier(TTestHarness::StaticClass())->RecBase;
    for (const Bindings::TClassMember& M : cHarnessMembers) Bindings::RegisterMember(R, *World().STR, Owner, M.Name, M);
    return true;
  }();
  ASSERT_TRUE(Registered);
  Execute(u"Obj := TTestHarness.Create");
  // The cast lets the script reach Buckle through a variable declared as TObject.
  Execute(u"Obj2 := TTestHarness(Obj).Buckle");
  TObject* Buckle = ObjectIn(u"Obj2");
  ASSERT_NE(Buckle, nullptr);
  EXPECT_EQ(RunRaised(u"Obj2.Free"),
            "TObjectFreeProcedure: object of class \"TTestBuckle\" is not owned by the script and cannot be freed");
  EXPECT_TRUE(TObject::IsLiveObject(Buckle));
  // Freeing the harness frees its buckle, so both variables then count as unassigned.
  Execute(u"Obj.Free");
  EXPECT_FALSE(TObject::IsLiveObject(Buckle));
  EXPECT_EQ(RunRaised(u"Obj2.Free"), "TObjectFreeProcedure: instance is not assigned");
  EXPECT_EQ(RunRaised(u"Obj.Free"), "TObjectFreeProcedure: instance is not assigned");
  ClearResultCache(Vars()[u"Obj"]);
  ClearResultCache(Vars()[u"Obj2"]);
}

TEST_F(ClassWrappers, AnAdapterBelongsToItsInterfaceReferencesOnceOneIsTaken) {
  Execute(u"Mem := TMemoryStream.Create");
  Execute(u"Ad := TStreamAdapter.Create(Mem, 1)");
  EXPECT_EQ(Eval(u"Ad.StreamOwnership"), "sOk: 1");
  EXPECT_EQ(EvalAs<TObject*>(u"Ad.Stream", bxObject), ObjectIn(u"Mem"));
  // 256 reads back as 0, so only the low byte is taken; 257 then sets ownership 1.
  Execute(u"Ad.StreamOwnership := 256");
  EXPECT_EQ(Eval(u"Ad.StreamOwnership"), "sOk: 0");
  Execute(u"Ad.StreamOwnership := 257");
  TObject* Adapter = ObjectIn(u"Ad");
  TObject* Stream = ObjectIn(u"Mem");
  // Taking the IStream makes the adapter belong to its interface references, so the script can no
  // longer free it.
  Execute(u"IStrm := Ad.GetIStream");
  EXPECT_EQ(RunRaised(u"Ad.Free"),
            "TObjectFreeProcedure: object of class \"TStreamAdapter\" is not owned by the script and cannot "
            "be freed");
  // The last reference goes, taking the adapter and, since it owned it, the stream.
  ClearResultCache(Vars()[u"IStrm"]);
  // The last reference took the adapter and, owned, its stream.
  EXPECT_FALSE(TObject::IsLiveObject(Adapter));
  EXPECT_FALSE(TObject::IsLiveObject(Stream));
  EXPECT_EQ(Raised(u"Ad.StreamOwnership"),
            "TStreamAdapterGetStreamOwnershipFunction: instance is not assigned");
  ClearResultCache(Vars()[u"Ad"]);
  ClearResultCache(Vars()[u"Mem"]);
  // Without an interface taken the script frees it, and a referenced stream stays.
  Execute(u"Mem := TMemoryStream.Create");
  Execute(u"Ad := TStreamAdapter.Create(Mem, 0)");
  Execute(u"Ad.Free");
  // An adapter with ownership 0 leaves its stream alive when freed.
  EXPECT_EQ(Eval(u"Mem.Size"), "sOk: 0");
}

TEST_F(ClassWrappers, SequentialWriteStreamsWriteThroughTheirInterface) {
  Execute((u"SW := TSequentialFileWriteStream.Create('" + ScriptPath("s.txt") + u"')").c_str());
  EXPECT_TRUE(std::filesystem::exists(Dir / "s.txt"));
  TObject* W = ObjectIn(u"SW");
  Execute(u"IStrm := SW.GetIStream");
  // The stored interface is cast back to IStream so the test can write through it directly.
  auto* S = static_cast<IStream*>(Vars()[u"IStrm"].RecValue.VInterface
                                      ? dynamic_cast<IStream*>(Vars()[u"IStrm"].RecValue.VInterface)
                                      : nullptr);
  ASSERT_NE(S, nullptr);
  uint32_t Done = 0;
  EXPECT_EQ(S->Write("abc", 3, &Done), S_OK);
  EXPECT_EQ(Done, 3u);
  // The stream only writes: Read answers E_NOTIMPL.
  EXPECT_EQ(S->Read(nullptr, 0, nullptr), E_NOTIMPL);
  ClearResultCache(Vars()[u"IStrm"]);
  // Its last reference closed the file.
  EXPECT_FALSE(TObject::IsLiveObject(W));
  EXPECT_EQ(ReadFile("s.txt"), "abc");
  ClearResultCache(Vars()[u"SW"]);
  // A directory cannot be written: the system's error, and nothing made.
  EXPECT_NE(Raised((u"TSequentialFileWriteStream.Create('" + ScriptPath("") + u"')").c_str()),
            "(nothing raised)");
}

TEST_F(ClassWrappers, SafeArrayStreamsTakeOnlyArrayPointers) {
  Execute(u"SA := TSafeArrayStream.Create");
  // A typed pointer to a bound is not an array pointer, so SetSafeArray refuses it.
  EXPECT_EQ(Eval(u"SA.SetSafeArray(BoundPtr)"), "eInvalidParameter");
  Execute(u"Arr := SafeArrayCreateVector(17, 0, 6)");
  EXPECT_EQ(Eval(u"SA.SetSafeArray(Arr)"), "sOk: True");
  // Size answers 6 for the vector of 6 created above.
  EXPECT_EQ(Eval(u"SA.Size"), "sOk: 6");
  // While the stream holds the array, SafeArrayDestroy answers DISP_E_ARRAYISLOCKED and the array
  // stays.
  EXPECT_EQ(Eval(u"SafeArrayDestroy(Arr)"), "sOk: " + std::to_string(DISP_E_ARRAYISLOCKED));
  // Clear lets go of the array, after which it can be destroyed.
  Execute(u"SA.Clear");
  EXPECT_EQ(Eval(u"SA.Size"), "sOk: 0");
  EXPECT_EQ(Eval(u"SafeArrayDestroy(Arr)"), "sOk: 0");
  ClearResultCache(Vars()[u"Arr"]);
}

// ---- typed stream functions ----------------------------------------------------------------------------

TEST_F(ClassWrappers, TypedWritesLayOutTheirBytesAndRefuseWhatDoesNotFit) {
  const struct {
    const char16_t* Code;
    const char* Result;
    // Bytes are little-endian; a value out of range for its type, a Single overflow such as 1e39
    // and a Char of two letters are refused.
    const char* Bytes;
  } Cases[] = {
      {u"Mem.WriteDataInt8(-128)", "sOk: 1", "80"},
      {u"Mem.WriteDataInt8(128)", "eInvalidParameter", ""},
      {u"Mem.WriteDataUInt8(-1)", "eInvalidParameter", ""},
      {u"Mem.WriteDataUInt8(255)", "sOk: 1", "FF"},
      {u"Mem.WriteDataInt16(-2)", "sOk: 2", "FE FF"},
      {u"Mem.WriteDataInt16(32768)", "eInvalidParameter", ""},
      {u"Mem.WriteDataUInt16(65535)", "sOk: 2", "FF FF"},
      {u"Mem.WriteDataUInt16(65536)", "eInvalidParameter", ""},
      {u"Mem.WriteDataInt32(-2)", "sOk: 4", "FE FF FF FF"},
      {u"Mem.WriteDataUInt32(4294967295)", "sOk: 4", "FF FF FF FF"},
      {u"Mem.WriteDataInt64(258)", "sOk: 8", "02 01 00 00 00 00 00 00"},
      {u"Mem.WriteDataUInt64(1)", "sOk: 8", "01 00 00 00 00 00 00 00"},
      {u"Mem.WriteDataSingle(1.5)", "sOk: 4", "00 00 C0 3F"},
      {u"Mem.WriteDataSingle(1e39)", "eInvalidParameter", ""},
      {u"Mem.WriteDataDouble(1.5)", "sOk: 8", "00 00 00 00 00 00 F8 3F"},
      {u"Mem.WriteDataExtended(1.0)", "sOk: 10", "00 00 00 00 00 00 00 80 FF 3F"},
      {u"Mem.WriteDataExtended(-2.0)", "sOk: 10", "00 00 00 00 00 00 00 80 00 C0"},
      {u"Mem.WriteDataExtended(0.0)", "sOk: 10", "00 00 00 00 00 00 00 00 00 00"},
      {u"Mem.WriteDataChar('A')", "sOk: 2", "41 00"},
      {u"Mem.WriteDataChar('AB')", "eInvalidParameter", ""},
      {u"Mem.WriteDataAnsiString('ab')", "sOk: 2", "61 62"},
      {u"Mem.WriteDataAnsiString('')", "sOk: 0", ""},
      {u"Mem.WriteDataUnicodeString('ab')", "sOk: 4", "61 00 62 00"},
      {u"Mem.WriteDataUnicodeString('')", "sOk: 0", ""},
  };
  // Each case gets a fresh stream, so MemBytes shows only that write; a refused value writes
  // nothing and leaves the stream empty.
  for (const auto& C : Cases) {
    Execute(u"Mem := TMemoryStream.Create");
    EXPECT_EQ(Eval(C.Code), C.Result) << ToUTF8(UnicodeString(C.Code));
    EXPECT_EQ(MemBytes(), C.Bytes) << ToUTF8(UnicodeString(C.Code));
    Execute(u"Mem.Free");
    ClearResultCache(Vars()[u"Mem"]);
  }
}

TEST_F(ClassWrappers, TheExtendedFormatOfSpecialValues) {
  const struct {
    double Value;
    const char* Bytes;
  } Cases[] = {
      {-0.0, "00 00 00 00 00 00 00 00 00 80"},
      {INFINITY, "00 00 00 00 00 00 00 80 FF 7F"},
      {-INFINITY, "00 00 00 00 00 00 00 80 FF FF"},
      {NAN, "00 00 00 00 00 00 00 C0 FF FF"},
      {4.9406564584124654e-324, "00 00 00 00 00 00 00 80 CD 3B"},  // the smallest subnormal double
      {0.1, "00 D0 CC CC CC CC CC CC FB 3F"},
  };
  for (const auto& C : Cases) {
    uint8_t B[10];
    // Converted directly, without a stream, and printed the same way as MemBytes.
    UtilClassWrappers::DoubleToExtended80(C.Value, B);
    std::string Text;
    for (int K = 0; K < 10; ++K) {
      char H[4];
      std::snprintf(H, sizeof H, K ? " %02X" : "%02X", B[K]);
      Text += H;
    }
    EXPECT_EQ(Text, C.Bytes) << C.Value;
  }
}

TEST_F(ClassWrappers, TypedReadsStoreTheirValueAlsoAfterAShortRead) {
  const struct {
    const char16_t* Write;  // the stream's content
    const char16_t* Read;
    const char* Count;
    const char* Stored;  // the variable's value as the script sees it, "" for an untouched one
  } Cases[] = {
      {u"Mem.WriteDataUInt16(65535)", u"Mem.ReadDataInt16(OutA)", "sOk: 2", "-1"},
      {u"Mem.WriteDataUInt16(65535)", u"Mem.ReadDataUInt16(OutA)", "sOk: 2", "65535"},
      {u"Mem.WriteDataUInt8(128)", u"Mem.ReadDataInt8(OutA)", "sOk: 1", "-128"},
      {u"Mem.WriteDataUInt8(128)", u"Mem.ReadDataUInt8(OutA)", "sOk: 1", "128"},
      {u"Mem.WriteDataUInt8(2)", u"Mem.ReadDataBoolean(OutA)", "sOk: 1", "True"},
      {u"Mem.WriteDataUInt8(0)", u"Mem.ReadDataBoolean(OutA)", "sOk: 1", "False"},
      {u"Mem.WriteDataChar('A')", u"Mem.ReadDataChar(OutA)", "sOk: 2", "A"},
      {u"Mem.WriteDataUInt8(65)", u"Mem.ReadDataAnsiChar(OutA)", "sOk: 1", "A"},
      {u"Mem.WriteDataUInt8(5)", u"Mem.ReadDataInt32(OutA)", "sOk: 1", "5"},
      {u"Mem.WriteDataUInt8(5)", u"Mem.ReadDataInt64(OutA)", "sOk: 1", "5"},
      {u"Mem.WriteDataInt32(-1)", u"Mem.ReadDataUInt32(OutA)", "sOk: 4", "4294967295"},
      {u"Mem.WriteDataInt64(-1)", u"Mem.ReadDataUInt64(OutA)", "sOk: 8", "18446744073709551615"},
      {u"Mem.WriteDataSingle(1.5)", u"Mem.ReadDataSingle(OutA)", "sOk: 4", "1.5"},
      {u"Mem.WriteDataDouble(0.1)", u"Mem.ReadDataDouble(OutA)", "sOk: 8", "0.1"},
      {u"Mem.WriteDataExtended(1.0)", u"Mem.ReadDataExtended(OutA)", "sOk: 8", "0"},  // -0.0, below
      {u"Mem.Size := 0", u"Mem.ReadDataInt32(OutA)", "sOk: 0", "0"},
  };
  // OutA is preset to the string "old" before each read, so a stored value shows the read
  // overwrote it.
  TResultCache& Out = Vars()[u"OutA"];
  for (const auto& C : Cases) {
    Execute(u"Mem := TMemoryStream.Create");
    Execute(C.Write);
    Execute(u"Mem.Position := 0");
    StoreInBox<bxUnicodeString>(Out.RecValue, UnicodeString(u"old"));
    Out.RecValueStatus = sOk;
    // The count is the bytes actually read: one byte 5 read as Int32 gives count 1 and value 5, an
    // empty stream gives count 0 and still stores 0, and 65535 read as Int16 gives -1.
    EXPECT_EQ(Eval(C.Read), C.Count) << ToUTF8(UnicodeString(C.Read));
    ASSERT_EQ(Out.RecValueStatus, sOk);
    EXPECT_EQ(ToUTF8(BoxedValueToStr(Out.RecValue)), C.Stored) << ToUTF8(UnicodeString(C.Read));
    // The first eight of the ten bytes of 1.0 in the extended format are the double -0.0.
    if (std::u16string_view(C.Read) == u"Mem.ReadDataExtended(OutA)")
      EXPECT_TRUE(std::signbit(Out.RecValue.VExtended));
    ClearResultCache(Out);
    Execute(u"Mem.Free");
    ClearResultCache(Vars()[u"Mem"]);
  }
}

TEST_F(ClassWrappers, ReadsStoreTheTypeOfTheirFunction) {
  Execute(u"Mem := TMemoryStream.Create");
  Execute(u"Mem.WriteDataInt64(0)");
  const struct {
    const char16_t* Read;
    TBaseType Kind;
  } Cases[] = {{u"Mem.ReadDataBoolean(OutA)", bxBoolean},    {u"Mem.ReadDataAnsiChar(OutA)", bxAnsiString},
               {u"Mem.ReadDataChar(OutA)", bxUnicodeString}, {u"Mem.ReadDataInt8(OutA)", bxInt32},
               {u"Mem.ReadDataUInt16(OutA)", bxInt32},       {u"Mem.ReadDataUInt32(OutA)", bxUInt32},
               {u"Mem.ReadDataInt64(OutA)", bxInt64},        {u"Mem.ReadDataUInt64(OutA)", bxUInt64},
               {u"Mem.ReadDataSingle(OutA)", bxExtended},    {u"Mem.ReadDataExtended(OutA)", bxExtended}};
  // Each read starts at position 0 of eight zero bytes; the cases show the kind stored: Int8 and
  // UInt16 widen to Int32, Single becomes Extended and AnsiChar an ANSI string.
  TResultCache& Out = Vars()[u"OutA"];
  for (const auto& C : Cases) {
    Execute(u"Mem.Position := 0");
    Eval(C.Read);
    EXPECT_EQ(Out.RecValue.VType, C.Kind) << ToUTF8(UnicodeString(C.Read));
    ClearResultCache(Out);
  }
}

}  // namespace
}  // namespace Vesk
