// The members of the interpolaters (number and quantity families) and of the sample points.
//
// A constructor called on a descendant class makes that descendant, so that its points keep the slope
// it needs. A lookup that finds nothing clears its output variable: no stale number reaches the script.
// Sample points belong to their manager: a script cannot free one, and one whose manager is gone is
// refused by the live-object check.

#include "CodeUnits/ucstCodeUnitsMessages.h"
#include "CodeUnits/uclsUtilClassWrappersRows.h"
#include "Tarnic/uclsScriptOwnership.h"
#include "Utils/uclsInterpolaterClasses.h"
#include "Utils/uclsQuantityInterpolaterClasses.h"
#include "Utils/uclsSamplePoint32Classes.h"
#include "Utils/uclsSamplePointClasses.h"

namespace Vesk::UtilClassWrappers {
// Named, so that the unit's files share one translation unit without their helpers meeting.
namespace InterpolaterRows {
namespace {

using Bindings::Named;
using Bindings::Part;

// ---- the number interpolaters ----------------------------------------------------------------------------

// The most derived known class at or above C: the script classes form one short chain.
TInterpolater* MakeInterpolater(TClass C) {
  // Tests run from the most derived class down and the first match wins, so a descendant has to be
  // tested before its ancestor. A script class below TLogKeyInterpolater gets a native
  // TLogKeyInterpolater, not an instance of the script class itself.
  if (C->InheritsFrom(TLogKeyInterpolater::StaticClass())) return Detail::Create<TLogKeyInterpolater>();
  if (C->InheritsFrom(TLineairInterpolater::StaticClass())) return Detail::Create<TLineairInterpolater>();
  // Any class that passes neither test gets the plain base interpolater. This includes
  // TInterpolater itself.
  return Detail::Create<TInterpolater>();
}
// The three constructors share one factory. The class comes from the call, not from the row, so
// LineairCreate called on TLogKeyInterpolater still builds a TLogKeyInterpolater.
TObject* InterpolaterCreate(TClassOf<TInterpolater> C) { return MakeInterpolater(C.Class); }
TObject* LineairCreate(TClassOf<TLineairInterpolater> C) { return MakeInterpolater(C.Class); }
TObject* LogKeyCreate(TClassOf<TLogKeyInterpolater> C) { return MakeInterpolater(C.Class); }

// Adapts the native bool-plus-reference lookup to a script function with an out parameter. V
// starts at 0, so a native GetValue that fails without writing V leaves nothing undefined.
bool GetValueF(TInterpolater* Self, double Key, TOut<double> Value) {
  double V = 0;
  if (!Self->GetValue(Key, V)) {
    ClearResultCache(Value.Cache);
    return false;
  }
  // Value is stored only on the success path.
  Value.Store(V);
  return true;
}

using I = TMembersOf<TInterpolater>;
// Only GetValue needs a local wrapper, because of its out parameter. Create goes through
// InterpolaterCreate, and BeginUpdate, EndUpdate and AddValue bind the native methods directly.
constinit const TClassMember cTInterpolaterMembers[] = {
    I::Constructor<u"Create", &InterpolaterCreate>(),
    I::Procedure<u"BeginUpdate", &TInterpolater::BeginUpdate>(),
    I::Procedure<u"EndUpdate", &TInterpolater::EndUpdate>(),
    I::Procedure<u"AddValue", &TInterpolater::AddValue, u"Key", u"Value">(),
    I::Function<u"GetValue", &GetValueF, u"Key", u"Value">()};
// The descendant tables list only Create, each through its own wrapper, so the class argument is
// typed to that descendant.
constinit const TClassMember cTLineairInterpolaterMembers[] = {
    TMembersOf<TLineairInterpolater>::Constructor<u"Create", &LineairCreate>()};
constinit const TClassMember cTLogKeyInterpolaterMembers[] = {
    TMembersOf<TLogKeyInterpolater>::Constructor<u"Create", &LogKeyCreate>()};

// ---- the quantity interpolaters --------------------------------------------------------------------------

TQuantityInterpolater* MakeQuantityInterpolater(TClass C, TUnitString KeyUnit, TUnitString ValueUnit) {
  // The same most-derived-first order as MakeInterpolater. KeyUnit and ValueUnit are passed
  // unchanged to whichever class is chosen.
  if (C->InheritsFrom(TLogKeyQuantityInterpolater::StaticClass()))
    return Detail::Create<TLogKeyQuantityInterpolater>(KeyUnit, ValueUnit);
  if (C->InheritsFrom(TLineairQuantityInterpolater::StaticClass()))
    return Detail::Create<TLineairQuantityInterpolater>(KeyUnit, ValueUnit);
  return Detail::Create<TQuantityInterpolater>(KeyUnit, ValueUnit);
}
// One template serves all three Create rows. T only fixes the type of the class argument, and the
// choice is still made from C.Class at run time.
template <class T>
TObject* QuantityCreate(TClassOf<T> C, TUnitString KeyUnit, TUnitString ValueUnit) {
  return MakeQuantityInterpolater(C.Class, KeyUnit, ValueUnit);
}

// The same shape as GetValueF, but key and result are quantities. V is value-initialized so a
// failed call has a defined value.
bool QuantityGetValueF(TQuantityInterpolater* Self, TQuantity Key, TOut<TQuantity> Value) {
  TQuantity V{};
  if (!Self->GetValue(Key, V)) {
    ClearResultCache(Value.Cache);
    return false;
  }
  Value.Store(V);
  return true;
}
// Unlike GetValue, this takes and returns plain doubles, so no unit travels with either side.
bool GetExtendedValueF(TQuantityInterpolater* Self, double Key, TOut<double> Value) {
  double V = 0;
  if (!Self->GetExtendedValue(Key, V)) {
    ClearResultCache(Value.Cache);
    return false;
  }
  Value.Store(V);
  return true;
}

using Q = TMembersOf<TQuantityInterpolater>;
// Create on the quantity classes takes the two unit strings, in KeyUnit, ValueUnit order, matching
// MakeQuantityInterpolater.
constinit const TClassMember cTQuantityInterpolaterMembers[] = {
    Q::Constructor<u"Create", &QuantityCreate<TQuantityInterpolater>, u"KeyUnit", u"ValueUnit">(),
    Q::Procedure<u"BeginUpdate", &TQuantityInterpolater::BeginUpdate>(),
    Q::Procedure<u"EndUpdate", &TQuantityInterpolater::EndUpdate>(),
    Q::Procedure<u"AddValue", &TQuantityInterpolater::AddValue, u"Key", u"Value">(),
    Q::Function<u"GetValue", &QuantityGetValueF, u"Key", u"Value">(),
    Q::Function<u"GetExtendedValue", &GetExtendedValueF, u"Key", u"Value">()};
constinit const TClassMember cTLineairQuantityInterpolaterMembers[] = {
    TMembersOf<TLineairQuantityInterpolater>::Constructor<u"Create", &QuantityCreate<TLineairQuantityInterpolater>,
                                                          u"KeyUnit", u"ValueUnit">()};
constinit const TClassMember cTLogKeyQuantityInterpolaterMembers[] = {
    TMembersOf<TLogKeyQuantityInterpolater>::Constructor<u"Create", &QuantityCreate<TLogKeyQuantityInterpolater>,
                                                         u"KeyUnit", u"ValueUnit">()};

// ---- the sample points -----------------------------------------------------------------------------------

// A point as the boxed Object the managers' members deliver (nil when there is none); it is the
// manager's, so the script cannot free it.
TBoxedValue BoxedPoint(TObject* Point) {
  // Each point delivered to the script is marked again. Nil is skipped because there is nothing to
  // mark, and it is still boxed as an empty Object.
  if (Point) TObject::MarkOwnedByObject(Point, true);
  TBoxedValue V;
  StoreInBox<bxObject>(V, Point);
  return V;
}

// Builds an instance of exactly the class named in the call. No class is chosen from a chain here.
template <class M>
TObject* ManagerCreate(TClassOf<M> C) {
  return Bindings::CreateInstanceOf(C.Class);
}
template <class M>
TBoxedValue NewPointF(M* Self) {
  // NewPoint, SampleHead and SampleTail all go through BoxedPoint, so each point these members
  // return is marked as owned by its manager.
  return BoxedPoint(Self->NewPoint());
}
template <class M>
TBoxedValue SampleHeadF(M* Self) {
  return BoxedPoint(Self->SampleHead());
}
template <class M>
TBoxedValue SampleTailF(M* Self) {
  return BoxedPoint(Self->SampleTail());
}
// Destroy frees what the script owns, as Free does; the manager's points go with it.
void Manager32DestroyF(TSamplePoint32Manager* Self) {
  // A manager the script does not own raises EInvalidPointer, naming the procedure and the class,
  // and nothing is freed.
  if (!ScriptMayFree(Self))
    throw EInvalidPointer(CodeUnits::SObjectNotScriptOwned,
                          {u"TSamplePoint32ManagerDestroyProcedure"_us, Self->ClassName()});
  FreeScriptObject(Self);
}

// The window's Min and Max are 0 when it holds no sample.
template <class P>
typename P::TSum GetSumF(P* Self, int32_t Start, int32_t Count) {
  // Start and Count reach the point unchanged; any range check belongs to the point's own GetSum.
  return Self->GetSum(Start, Count);
}
template <class P>
typename P::TSum GetSumMinMaxF(P* Self, int32_t Start, int32_t Count, TOut<int32_t> Min, TOut<int32_t> Max) {
  // Lo and Hi use the point's own value type and are converted as they are stored into the Int32
  // out variables.
  typename P::TValue Lo = 0, Hi = 0;
  const typename P::TSum Sum = Self->GetSum(Start, Count, Lo, Hi);
  Min.Store(Lo);
  Max.Store(Hi);
  return Sum;
}
template <class P>
bool GetInterpolatedSumF(P* Self, int32_t Start, int32_t Count, TAssigned<TInterpolater> Interpolater,
                         TOut<int32_t> Min, TOut<int32_t> Max, TOut<double> Sum) {
  // All three outputs are stored whether Ok is true or false. On failure the script sees whatever
  // the native call left in Lo, Hi and S, which is 0 if it wrote nothing.
  typename P::TValue Lo = 0, Hi = 0;
  double S = 0;
  const bool Ok = Self->GetInterpolatedSum(Start, Count, *Interpolater.Object, Lo, Hi, S);
  Min.Store(Lo);
  Max.Store(Hi);
  Sum.Store(S);
  return Ok;
}
template <class P>
int32_t MinValueF(P* Self) {
  return Self->MinValue();
}
template <class P>
int32_t MaxValueF(P* Self) {
  return Self->MaxValue();
}
template <class P>
P* NextF(P* Self) {
  return Self->Next();
}
// TSamplePoint's Add goes through this wrapper with an int16_t argument. TSamplePoint32's Add is
// bound directly with an explicit Int32 argument.
void AddF(TSamplePoint* Self, int16_t Value) { Self->Add(Value); }

using PM = TMembersOf<TSamplePointManager>;
constinit const TClassMember cTSamplePointManagerMembers[] = {
    PM::Constructor<u"Create", &ManagerCreate<TSamplePointManager>>(),
    PM::Function<u"NewPoint", &NewPointF<TSamplePointManager>>(),
    PM::Property<u"SampleHead", &SampleHeadF<TSamplePointManager>>(),
    PM::Property<u"Count", &TSamplePointManager::Count>()};

using P = TMembersOf<TSamplePoint>;
// Both GetSum rows share the script name GetSum as overloads. The second carries its own internal
// name so the two rows stay distinct.
constinit const TClassMember cTSamplePointMembers[] = {
    P::Property<Part<u"Next">, &NextF<TSamplePoint>>(),
    P::Procedure<u"Add", &AddF, u"Value">(),
    P::Function<u"GetInterpolatedSum", &GetInterpolatedSumF<TSamplePoint>, u"Start", u"Count", u"Interpolater",
                u"Min", u"Max", u"Sum">(),
    P::Function<u"GetSum", &GetSumF<TSamplePoint>, u"Start", u"Count">(),
    P::Function<Named<u"GetSum", u"TSamplePointGetSumFunction01">, &GetSumMinMaxF<TSamplePoint>, u"Start",
                u"Count", u"Min", u"Max">(),
    P::Property<u"MinValue", &MinValueF<TSamplePoint>>(),
    P::Property<u"MaxValue", &MaxValueF<TSamplePoint>>(),
    P::Property<u"Count", &TSamplePoint::Count>()};

using PM32 = TMembersOf<TSamplePoint32Manager>;
// Only the 32-bit manager exposes Destroy and SampleTail.
constinit const TClassMember cTSamplePoint32ManagerMembers[] = {
    PM32::Procedure<u"Destroy", &Manager32DestroyF>(),
    PM32::Function<u"NewPoint", &NewPointF<TSamplePoint32Manager>>(),
    PM32::Property<u"SampleHead", &SampleHeadF<TSamplePoint32Manager>>(),
    PM32::Property<u"SampleTail", &SampleTailF<TSamplePoint32Manager>>(),
    PM32::Property<u"Count", &TSamplePoint32Manager::Count>()};

using P32 = TMembersOf<TSamplePoint32>;
constinit const TClassMember cTSamplePoint32Members[] = {
    P32::Property<Part<u"Next">, &NextF<TSamplePoint32>>(),
    P32::Procedure<u"Add", &TSamplePoint32::Add, Arg<u"Value", u"Int32", bxInt32>>(),
    P32::Function<u"GetInterpolatedSum", &GetInterpolatedSumF<TSamplePoint32>, u"Start", u"Count",
                  u"Interpolater", u"Min", u"Max", u"Sum">(),
    P32::Function<u"GetSum", &GetSumF<TSamplePoint32>, u"Start", u"Count">(),
    P32::Function<Named<u"GetSum", u"TSamplePoint32GetSumFunction01">, &GetSumMinMaxF<TSamplePoint32>, u"Start",
                  u"Count", u"Min", u"Max">(),
    P32::Property<u"MinValue", &MinValueF<TSamplePoint32>>(),
    P32::Property<u"MaxValue", &MaxValueF<TSamplePoint32>>(),
    P32::Property<u"Count", &TSamplePoint32::Count>()};

}  // namespace
}  // namespace InterpolaterRows

// Each accessor returns its constinit table, so the rows exist before any script runs and are
// never rebuilt.
TMembers TInterpolaterMembers() noexcept { return InterpolaterRows::cTInterpolaterMembers; }
TMembers TLineairInterpolaterMembers() noexcept { return InterpolaterRows::cTLineairInterpolaterMembers; }
TMembers TLogKeyInterpolaterMembers() noexcept { return InterpolaterRows::cTLogKeyInterpolaterMembers; }
TMembers TQuantityInterpolaterMembers() noexcept { return InterpolaterRows::cTQuantityInterpolaterMembers; }
TMembers TLineairQuantityInterpolaterMembers() noexcept { return InterpolaterRows::cTLineairQuantityInterpolaterMembers; }
TMembers TLogKeyQuantityInterpolaterMembers() noexcept { return InterpolaterRows::cTLogKeyQuantityInterpolaterMembers; }
TMembers TSamplePointManagerMembers() noexcept { return InterpolaterRows::cTSamplePointManagerMembers; }
TMembers TSamplePointMembers() noexcept { return InterpolaterRows::cTSamplePointMembers; }
TMembers TSamplePoint32ManagerMembers() noexcept { return InterpolaterRows::cTSamplePoint32ManagerMembers; }
TMembers TSamplePoint32Members() noexcept { return InterpolaterRows::cTSamplePoint32Members; }

}  // namespace Vesk::UtilClassWrappers
