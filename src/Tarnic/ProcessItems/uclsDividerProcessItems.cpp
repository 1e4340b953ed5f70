/*
 * Implements the segment tree and the divider statement that lays it out. Each node keeps its
 * children as a singly linked sibling chain and owns them. Every run, the statement calls Init on
 * the root to clear the cached values, reads the root's start, and then has the children align one
 * after another. A TSegment reads its size lazily through Query, which flags the value while its
 * expression runs so that expressions asking for each other raise instead of recursing. The script
 * functions at the end wrap the segment getters into wrapper rows and register them on a segment
 * type.
 */
#include "Tarnic/ProcessItems/uclsDividerProcessItems.h"

#include "CodeEval/uclsWrapperRows.h"
#include "IdentReg/uclsIdentifierRegister.h"
#include "Platform/Core/FloatMath.h"
#include "Tarnic/ucstTarnicMessages.h"

namespace Vesk {

using namespace TarnicMessages;

namespace {

// Raised by Query when a value's expression asks for that same value again, directly or through
// other segments; %s receives the value's name.
constexpr char16_t SCircularCall[] = u"Circulair call of \"%s\"";
constexpr char16_t SSpacing[] = u"Spacing";
constexpr char16_t SStarts[] = u"Starts";
constexpr char16_t SEnds[] = u"Ends";

// Raised when a start or end is read before the current layout set it, and when the root is asked
// to align as if it were a child.
[[noreturn]] void RaiseInvalidOperation() { throw EDividerBlock(UnicodeString(SInvalidOperation)); }

}  // namespace

// ---- the tree ---------------------------------------------------------------------------------------

TSpacingObject::~TSpacingObject() {
  // Siblings are freed in a loop, so that a long list of children costs no stack depth.
  for (TSpacingObject* C = FFirstChild; C;) {
    TSpacingObject* Next = C->FNextSibling;
    delete C;
    C = Next;
  }
}

// The count is reset and rebuilt while recursing, so after each Init it matches the sibling chain,
// whatever AppendChild counted while the tree was built.
void TSpacingObject::Init() {
  FChildCount = 0;
  for (TSpacingObject* C = FFirstChild; C; C = C->FNextSibling) {
    C->Init();
    ++FChildCount;
  }
}

// Starts is passed both by value and as the sibling out-parameter, so each child begins where the
// previous one ended; sizes 2 and 3 from 10 give 10..12 and 12..15.
void TSpacingObject::AlignChildren(double Starts) {
  for (TSpacingObject* C = FFirstChild; C; C = C->FNextSibling) C->Align(Starts, Starts);
}

void TSpacingObject::AppendChild(TSpacingObject* Child, TSpacingObject* Tail) noexcept {
  if (Tail) Tail->FNextSibling = Child;
  else FFirstChild = Child;
  ++FChildCount;
  // Scripts see the segments through their identifiers, never as theirs to free.
  TObject::MarkOwnedByObject(Child, true);
}

// The children are laid out from the group's start, but that same start goes back to the next
// sibling, so the group adds no length.
void TSharedSpacingObject::Align(double Starts, double& SiblingStarts) {
  AlignChildren(Starts);
  SiblingStarts = Starts;
}

// Both sets are cleared, so every spacing, start and end is evaluated again in this run and no
// value is left flagged from an earlier run.
void TBaseSegment::Init() {
  FValidItems = {};
  FInQueryItems = {};
  TSpacingObject::Init();
}

double TBaseSegment::GetStarts() {
  if (!FValidItems.Contains(svStarts)) RaiseInvalidOperation();
  return FStarts;
}

double TBaseSegment::GetEnds() {
  if (!FValidItems.Contains(svEnds)) RaiseInvalidOperation();
  return FEnds;
}

// TLeave removes the flag on return and on throw, so a failed evaluation does not leave the item
// marked as in progress. A null provider, or one that cannot deliver a double, raises with the
// class name and the value's name.
double TBaseSegment::Query(IValueProvider* VP, TSegmenItem Item, const char16_t* Name) {
  if (FInQueryItems.Contains(Item)) throw EDividerBlock(SCircularCall, {Name});
  FInQueryItems.Include(Item);
  struct TLeave {
    TSegmentItems& Items;
    TSegmenItem Item;
    ~TLeave() { Items.Exclude(Item); }
  } Leave{FInQueryItems, Item};
  double Value = 0;
  if (!VP || VP->GetValue(Value) != sOk) throw EDividerBlock(SErrorAcquiring, {ClassName(), Name});
  return Value;
}

void TSegment::Align(double Starts, double& SiblingStarts) {
  FStarts = Starts;
  // Checked as a script's addition is: positions beyond the double range raise EOverflow rather than
  // going on as infinities.
  FEnds = FloatAdd(Starts, GetSpacing());
  SiblingStarts = FEnds;
  FValidItems.Include(svStarts).Include(svEnds);
  AlignChildren(Starts);
}

double TSegment::GetSpacing() {
  if (FValidItems.Contains(svSpacing)) return FSpacing;
  const double Value = Query(FSpacingVP.Get(), svSpacing, SSpacing);
  // A size of -4 is stored as 0, which makes the segment's end equal to its start.
  FSpacing = Value < 0 ? 0 : Value;
  FValidItems.Include(svSpacing);
  return FSpacing;
}

void TRootSegment::Align(double, double&) { RaiseInvalidOperation(); }

double TRootSegment::GetSpacing() {
  // Without an end there is no size either; the message names what was asked for.
  if (!FEndsVP) throw EDividerBlock(SErrorAcquiring, {ClassName(), SSpacing});
  // Start 5 and end 20 give a spacing of 15; either position is queried here if no one has read it
  // yet.
  return FloatSub(GetEnds(), GetStarts());
}

// Unlike a TSegment, whose positions Align sets, the root queries its start and end on demand and
// keeps them until the next Init.
double TRootSegment::GetStarts() {
  if (!FValidItems.Contains(svStarts)) {
    FStarts = Query(FStartsVP.Get(), svStarts, SStarts);
    FValidItems.Include(svStarts);
  }
  return FStarts;
}

double TRootSegment::GetEnds() {
  if (!FValidItems.Contains(svEnds)) {
    FEnds = Query(FEndsVP.Get(), svEnds, SEnds);
    FValidItems.Include(svEnds);
  }
  return FEnds;
}

// ---- the statement ----------------------------------------------------------------------------------

TDividerProcessItem::TDividerProcessItem(IProcessFlowControl* ProcessFlowControl,
                                         std::unique_ptr<TRootSegment> RootSegment)
    : TConditionalBreakableBlockProcessItem(ProcessFlowControl), FRootSegment(std::move(RootSegment)) {
  TObject::MarkOwnedByObject(FRootSegment.get(), true);
}

TDividerProcessItem::~TDividerProcessItem() = default;

// Init must come first, so that no value from the previous run survives; the layout is complete
// before the block's statements run and read positions.
void TDividerProcessItem::InternalExecute() {
  FRootSegment->Init();
  FRootSegment->AlignChildren(FRootSegment->GetStarts());
  TConditionalBreakableBlockProcessItem::InternalExecute();
}

// ---- script functions -------------------------------------------------------------------------------

namespace {

constexpr TParameterInfo cSegmentSelf[] = {{u"Self"_us, bxObject, u"TSegment"_us, pikSelf, pmRequired}};

double SegmentSpacing(TBaseSegment* Self) { return Self->GetSpacing(); }
TBaseSegment* SegmentParent(TBaseSegment* Self) { return Self->Parent(); }
uint32_t SegmentChildCount(TBaseSegment* Self) { return Self->ChildCount(); }
double SegmentStarts(TBaseSegment* Self) { return Self->GetStarts(); }
double SegmentEnds(TBaseSegment* Self) { return Self->GetEnds(); }

constinit const auto cSpacingRow =
    MakeWrapperRow(u"TSegmentSpacingFunction"_us, cSegmentSelf, &SegmentSpacing);
constinit const auto cParentRow = MakeWrapperRow(u"TSegmentParentFunction"_us, cSegmentSelf, &SegmentParent);
constinit const auto cChildCountRow =
    MakeWrapperRow(u"TSegmentChildCountFunction"_us, cSegmentSelf, &SegmentChildCount);
constinit const auto cStartsRow = MakeWrapperRow(u"TSegmentStartsFunction"_us, cSegmentSelf, &SegmentStarts);
constinit const auto cEndsRow = MakeWrapperRow(u"TSegmentEndsFunction"_us, cSegmentSelf, &SegmentEnds);

}  // namespace

// The Parent function is registered with SegmentType as its result type, so scripts can chain
// segment functions on the parent it returns.
void RegisterSegmentFunctions(TIdentifierRegister& Register, PRegistrationBaseRecord SegmentType,
                              bool Positions) {
  if (Positions) {
    Register.AddObjectFunction(u"Starts"_us, SegmentType, cStartsRow.Class);
    Register.AddObjectFunction(u"Ends"_us, SegmentType, cEndsRow.Class);
    return;
  }
  Register.AddObjectFunction(u"Spacing"_us, SegmentType, cSpacingRow.Class);
  Register.AddObjectFunction(u"Parent"_us, SegmentType, cParentRow.Class, SegmentType);
  Register.AddObjectFunction(u"ChildCount"_us, SegmentType, cChildCountRow.Class);
}

}  // namespace Vesk
