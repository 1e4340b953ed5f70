// What the client cursor does beyond reading and writing records: filter, sort and find (through the
// criteria of AdoCriteria.h, never through SQL), positions, pages and bookmarks, GetRows, clones, and
// saving to and opening from a file in an XML form of our own.
//
// The view: FView lists the rows a filter lets through in the sort's order, and every position (the
// current one, AbsolutePosition, pages) is a place in it. A bookmark is the row itself, so it survives
// a new filter or sort, and crosses to clones, which share the data's identity.
//
// The saved form, read back only by this file:
//   <recordset version="1"><fields><field name= type= size= scale= precision= attributes=
//   table= column= schema=/>...</fields><rows><r><c t="VARTYPE" v="text"/>...</r>...</rows></recordset>
// Text that XML cannot carry (control characters, lone surrogates) and byte arrays are written as hex
// in "h". A file that is not in this form, or is cut short, opens nothing.
#include <algorithm>
#include <charconv>
#include <cmath>

#include "Platform/Ado/AdoConsts.h"
#include "Platform/Ado/AdoImpl.h"
#include "Platform/Classes/Streams.h"
#include "Platform/Core/SysUtils.h"
#include "Platform/Variants/SafeArrays.h"
#include "Platform/Xml/MsXml.h"

namespace Vesk {

using namespace AdoConsts;

namespace AdoImpl {

namespace {
// The bookmark's scale, 2 to the 32nd: Bookmark multiplies the data's identity by it, and
// RowOfBookmark takes the identity back with a 32-bit shift and the row from the low 32 bits.
constexpr double cRowSpan = 4294967296.0;
// Saved files larger than this are refused before they are read (a recordset held in memory anyway).
constexpr int64_t cMaxSavedFileBytes = int64_t{1} << 31;
// The kinds of filter Rebuild tells apart: none, parsed criteria, rows whose status is not
// unmodified, and a set of rows from an array of bookmarks. fkAll, like fkNone, falls to Rebuild's
// default and lets every row that is not deleted pass.
enum : uint8_t { fkNone, fkCriteria, fkPending, fkRows, fkAll };
}  // namespace

// ---- the view ----------------------------------------------------------------------------------------

void TAdoRecordset::Rebuild() {
  // The current row is kept across the rebuild unless a record is being added, since a new record
  // has no row in the data yet; SIZE_MAX marks that nothing is kept.
  const std::size_t Keep = HasCurrent() && FEditMode != Ado::adEditAdd ? Current() : SIZE_MAX;
  std::vector<std::size_t> View;
  View.reserve(RowCount());
  for (std::size_t R = 0; R < RowCount(); ++R) {
    // Deleted rows never enter the view, whatever the filter.
    if (FDeleted[R]) continue;
    bool Pass = true;
    switch (FFilterKind) {
      case fkCriteria: Pass = FCriteria.Matches(Row(R)); break;
      case fkPending: Pass = FRowStatus[R] != Ado::adRecUnmodified; break;
      // A row appended after the bookmark filter was set lies past FFilterRows and does not pass.
      case fkRows: Pass = R < FFilterRows.size() && FFilterRows[R]; break;
      default: break;
    }
    if (Pass) View.push_back(R);
  }
  if (!FSortKeys.empty())
    std::stable_sort(View.begin(), View.end(), [this](std::size_t A, std::size_t B) {
      for (const TSortKey& K : FSortKeys) {
        const int C = CompareCells(Row(A)[K.Column], Row(B)[K.Column]);
        if (C != 0) return K.Descending ? C > 0 : C < 0;
      }
      return false;
    });
  FView = std::move(View);
  // FLive counts the view as built; AbsolutePosition and PageCount read it instead of the view's
  // size.
  FLive = FView.size();
  // Without a kept row the cursor lands on NextLive(-1), the first record of the new view. If the
  // kept row still passes, the loop below moves the cursor back onto it wherever the sort has put
  // it.
  FPosition = static_cast<std::ptrdiff_t>(NextLive(-1));
  if (Keep != SIZE_MAX)
    for (std::size_t P = 0; P < FView.size(); ++P)
      if (FView[P] == Keep) FPosition = static_cast<std::ptrdiff_t>(P);
}

void TAdoRecordset::SetFilter(const Variant& Value) {
  CheckOpen();
  // Dereferenced lets a value passed by reference count as the value itself.
  const Variant V = Value.Dereferenced();
  // Everything is checked before anything changes: a filter that fails leaves the old one in force.
  TCriteria Criteria;
  std::vector<bool> Rows;
  uint8_t Kind = fkNone;
  if (VarIsStr(V)) {
    const UnicodeString Text = VarToStr(V);
    if (!Text.IsEmpty()) {
      // An empty text means no filter. Any other text must parse, and must name only columns this
      // recordset knows, or Parse raises before anything here has changed.
      Criteria = TCriteria::Parse(Text.view(), *this, SrcRecordset);
      Kind = fkCriteria;
    }
  } else if (VarIsArray(V)) {
    // An array of bookmarks must have one dimension. RowOfBookmark raises on a bookmark of other
    // data or of a deleted row, so the filter is left as it was.
    if (VarArrayDimCount(V) != 1) RaiseAdo(Ado::adErrInvalidArgument, SrcRecordset);
    Rows.assign(RowCount(), false);
    for (int32_t I = VarArrayLowBound(V, 1); I <= VarArrayHighBound(V, 1); ++I) {
      const std::ptrdiff_t Row = RowOfBookmark(VarArrayGet(V, {I}));
      Rows[static_cast<std::size_t>(Row)] = true;
    }
    Kind = fkRows;
  } else if (VarIsOrdinal(V) && VarType(V) != VT_BOOL) {
    switch (V.AsInt64()) {
      case Ado::adFilterNone: Kind = fkNone; break;
      case Ado::adFilterPendingRecords: Kind = fkPending; break;
      case Ado::adFilterAffectedRecords:
      case Ado::adFilterFetchedRecords: Kind = fkAll; break;
      default: RaiseAdo(Ado::adErrInvalidArgument, SrcRecordset);
    }
  } else if (!V.IsEmpty()) {
    RaiseAdo(Ado::adErrInvalidArgument, SrcRecordset);
  }
  // The edit in progress is flushed only after every check has passed, so a filter that fails
  // leaves the edit untouched as well.
  FlushEdit();
  FCriteria = std::move(Criteria);
  FFilterRows = std::move(Rows);
  FFilterKind = Kind;
  // Filter reads back a text as an OLE string, no filter as 0, and anything else as the value
  // given.
  FFilter = VarIsStr(V) ? Variant::FromOleStr(VarToStr(V)) : Kind == fkNone ? Variant(int32_t{0}) : V;
  Rebuild();
  // A new filter starts at its first record.
  FPosition = static_cast<std::ptrdiff_t>(NextLive(-1));
}

void TAdoRecordset::SetSort(const UnicodeString& Value) {
  CheckOpen();
  // The keys are parsed before the edit is flushed, so a Sort text that fails changes nothing.
  auto Keys = ParseSort(Value.view(), *this, SrcRecordset);
  FlushEdit();
  FSortKeys = std::move(Keys);
  FSort = Value;
  Rebuild();
}

// ---- positions and bookmarks -------------------------------------------------------------------------

void TAdoRecordset::MoveTo(std::ptrdiff_t Position) {
  // -1 stands for BOF and ViewCount() for EOF; any value past either end is pulled back to one of
  // them.
  FPosition = std::clamp<std::ptrdiff_t>(Position, -1, static_cast<std::ptrdiff_t>(ViewCount()));
}

Variant TAdoRecordset::Bookmark() {
  RequireCurrent();
  // A record still being added has no row yet, so it has no bookmark.
  if (FEditMode == Ado::adEditAdd) RaiseAdo(Ado::adErrNoCurrentRecord, SrcRecordset);
  // The bookmark holds the identity above and row + 1 below, so it is never 0. With identity 3 and
  // row 4 it is 3 * 4294967296 + 5 = 12884901893.
  return Variant(static_cast<double>(FIdentity) * cRowSpan + static_cast<double>(Current()) + 1.0);
}

std::ptrdiff_t TAdoRecordset::RowOfBookmark(const Variant& Bookmark) {
  const Variant V = Bookmark.Dereferenced();
  double D = 0;
  // Only numbers are accepted as bookmarks, and a Boolean is refused although it converts to one.
  if (!VarIsNumeric(V) || VarType(V) == VT_BOOL) RaiseAdo(Ado::adErrInvalidArgument, SrcRecordset);
  try {
    D = V.AsDouble();
  } catch (const Exception&) {
    RaiseAdo(Ado::adErrInvalidArgument, SrcRecordset);
  }
  // A bookmark is a whole number of this data: its identity above, a row of it below.
  if (!(D >= 1) || D >= 9007199254740992.0 || D != std::trunc(D)) RaiseAdo(Ado::adErrInvalidArgument, SrcRecordset);
  const auto N = static_cast<uint64_t>(D);
  // Tracing 12884901893: the shift gives identity 3, the mask gives 5, and the function returns
  // row 4. Row 0 can never be produced by Bookmark, so it is refused here.
  const uint64_t Identity = N >> 32;
  const uint64_t Row = (N & 0xFFFFFFFFu);
  if (Identity != FIdentity || Row == 0 || Row > RowCount() || FDeleted[Row - 1])
    RaiseAdo(Ado::adErrInvalidArgument, SrcRecordset);
  return static_cast<std::ptrdiff_t>(Row - 1);
}

std::ptrdiff_t TAdoRecordset::PositionOf(const Variant& Bookmark) {
  // The bookmark names a row of the data, and the loop turns it into a place in the current view.
  const auto Row = static_cast<std::size_t>(RowOfBookmark(Bookmark));
  for (std::size_t P = 0; P < FView.size(); ++P)
    if (FView[P] == Row) return static_cast<std::ptrdiff_t>(P);
  // A record the filter hides cannot be made current.
  RaiseAdo(Ado::adErrInvalidArgument, SrcRecordset);
}

void TAdoRecordset::SetBookmark(const Variant& Value) {
  CheckOpen();
  // The bookmark is checked before the edit is flushed, so a bad bookmark leaves the edit as it
  // was.
  const std::ptrdiff_t P = PositionOf(Value);
  FlushEdit();
  FPosition = P;
}

int32_t TAdoRecordset::CompareBookmarks(const Variant& Bookmark1, const Variant& Bookmark2) {
  CheckOpen();
  const std::ptrdiff_t A = PositionOf(Bookmark1), B = PositionOf(Bookmark2);
  // Bookmarks compare by their places in the current view, not by row number, so the answer
  // follows the sort in force. Both must be visible, or PositionOf raises.
  return A < B ? Ado::adCompareLessThan : A > B ? Ado::adCompareGreaterThan : Ado::adCompareEqual;
}

std::ptrdiff_t TAdoRecordset::StartPosition(const Variant& Start) {
  const Variant S = Start.Dereferenced();
  // A missing Start, whether Empty or the empty-parameter value, means the current position.
  if (S.IsEmpty() || VarIsEmptyParam(S)) return FPosition;
  if (VarIsNumeric(S) && VarType(S) != VT_BOOL) {
    double D = 0;
    try {
      D = S.AsDouble();
    } catch (const Exception&) {
      RaiseAdo(Ado::adErrInvalidArgument, SrcRecordset);
    }
    // A number equal to adBookmarkCurrent, adBookmarkFirst or adBookmarkLast is read as that
    // constant. Any other value goes to PositionOf as a bookmark.
    if (D == Ado::adBookmarkCurrent) return FPosition;
    if (D == Ado::adBookmarkFirst) return static_cast<std::ptrdiff_t>(NextLive(-1));
    if (D == Ado::adBookmarkLast) return PreviousLive(static_cast<std::ptrdiff_t>(ViewCount()));
  }
  return PositionOf(S);
}

void TAdoRecordset::Move(int64_t NumRecords, const Variant& Start) {
  CheckOpen();
  // Start is resolved, and may raise, before the edit is flushed.
  std::ptrdiff_t P = StartPosition(Start);
  FlushEdit();
  if (NumRecords == 0) {
    // Move 0 refreshes the record at Start, so it needs a record there and raises at BOF or EOF.
    if (P < 0 || P >= static_cast<std::ptrdiff_t>(ViewCount())) RaiseAdo(Ado::adErrNoCurrentRecord, SrcRecordset);
    FPosition = P;
    return;
  }
  // Past either end the cursor stands at BOF or EOF, as ADO moves it.
  for (int64_t N = NumRecords; N > 0 && P < static_cast<std::ptrdiff_t>(ViewCount()); --N)
    P = static_cast<std::ptrdiff_t>(NextLive(P));
  // Only one of the two loops runs, chosen by the sign of NumRecords; backward steps stop at BOF,
  // -1.
  for (int64_t N = NumRecords; N < 0 && P >= 0; ++N) P = PreviousLive(P);
  MoveTo(P);
}

int64_t TAdoRecordset::AbsolutePosition() {
  CheckOpen();
  // An empty view reports adPosUnknown, not BOF or EOF.
  if (FLive == 0) return Ado::adPosUnknown;
  if (FPosition < 0) return Ado::adPosBOF;
  if (FPosition >= static_cast<std::ptrdiff_t>(ViewCount())) return Ado::adPosEOF;
  if (!HasCurrent()) return Ado::adPosUnknown;
  int64_t N = 0;
  // The position is 1-based and counts only rows of the view not deleted since the last rebuild.
  // If FView holds rows 7, 2 and 9 and row 2 has since been deleted, position 2 reports 2 and
  // position 1 reports 1.
  for (std::ptrdiff_t P = 0; P <= FPosition; ++P) N += !FDeleted[FView[static_cast<std::size_t>(P)]];
  return N;
}

void TAdoRecordset::SetAbsolutePosition(int64_t Value) {
  CheckOpen();
  // Only 1 through FLive is accepted; the cast is safe because Value is already at least 1.
  if (Value < 1 || static_cast<uint64_t>(Value) > FLive) RaiseAdo(Ado::adErrInvalidArgument, SrcRecordset);
  FlushEdit();
  std::ptrdiff_t P = -1;
  // Walks Value live steps from BOF, so deleted entries in the view are skipped. With FLive at 3,
  // SetAbsolutePosition(3) lands on the third live record.
  for (int64_t N = 0; N < Value; ++N) P = static_cast<std::ptrdiff_t>(NextLive(P));
  FPosition = P;
}

void TAdoRecordset::SetPageSize(int32_t Value) {
  // A page size below 1 is refused, which also keeps PageCount and AbsolutePage from dividing by
  // zero.
  if (Value < 1) RaiseAdo(Ado::adErrInvalidArgument, SrcRecordset);
  FPageSize = Value;
}

int64_t TAdoRecordset::PageCount() {
  CheckOpen();
  // This is rounded-up division. With 25 live records and a page size of 10, (25 + 9) / 10 gives 3
  // pages; with none live it gives 0.
  return static_cast<int64_t>((FLive + static_cast<std::size_t>(FPageSize) - 1) / static_cast<std::size_t>(FPageSize));
}

int64_t TAdoRecordset::AbsolutePage() {
  const int64_t P = AbsolutePosition();
  // BOF, EOF and unknown positions are negative constants and are passed through unchanged.
  if (P < 1) return P;
  // The page is counted from 1. Position 21 with a page size of 10 gives (21 - 1) / 10 + 1 = 3.
  return (P - 1) / FPageSize + 1;
}

void TAdoRecordset::SetAbsolutePage(int64_t Value) {
  CheckOpen();
  if (Value < 1 || Value > PageCount()) RaiseAdo(Ado::adErrInvalidArgument, SrcRecordset);
  // A page starts at its first record: page 3 with a page size of 10 is absolute position 21.
  SetAbsolutePosition((Value - 1) * FPageSize + 1);
}

void TAdoRecordset::SetCacheSize(int32_t Value) {
  if (Value < 1) RaiseAdo(Ado::adErrInvalidArgument, SrcRecordset);
  FCacheSize = Value;
}

void TAdoRecordset::SetMaxRecords(int64_t Value) {
  // MaxRecords is set only while the recordset is closed; 0 is accepted.
  if (FOpen) RaiseAdo(Ado::adErrObjectOpen, SrcRecordset);
  if (Value < 0) RaiseAdo(Ado::adErrInvalidArgument, SrcRecordset);
  FMaxRecords = Value;
}

// ---- find, rows, clones ------------------------------------------------------------------------------

void TAdoRecordset::Find(const UnicodeString& Criteria, int64_t SkipRecords, int32_t SearchDirection,
                         const Variant& Start) {
  CheckOpen();
  if (SearchDirection != Ado::adSearchForward && SearchDirection != Ado::adSearchBackward)
    RaiseAdo(Ado::adErrInvalidArgument, SrcRecordset);
  // The criteria use the Filter grammar, but must come down to one comparison, for example "Name
  // LIKE 'A*'"; anything joined with AND or OR is refused.
  const TCriteria C = TCriteria::Parse(Criteria.view(), *this, SrcRecordset);
  // Find looks at one column, as ADO's does.
  if (!C.IsSingleComparison()) RaiseAdo(Ado::adErrInvalidArgument, SrcRecordset);
  std::ptrdiff_t P = StartPosition(Start);
  FlushEdit();
  const bool Forward = SearchDirection == Ado::adSearchForward;
  const auto Count = static_cast<std::ptrdiff_t>(ViewCount());
  // Searching forward from BOF starts at the first record, and searching backward from EOF starts
  // at the last.
  if (P < 0 && Forward) P = static_cast<std::ptrdiff_t>(NextLive(-1));
  if (P >= Count && !Forward) P = PreviousLive(Count);
  // The clamp keeps any skip, however large, from overflowing when added to the position. Anything
  // beyond the view's size lands past the end either way.
  const int64_t Skip = std::clamp<int64_t>(SkipRecords, -static_cast<int64_t>(Count) - 1, static_cast<int64_t>(Count) + 1);
  // A negative SkipRecords moves against the direction of the search.
  P += static_cast<std::ptrdiff_t>(Forward ? Skip : -Skip);
  if (Forward) {
    // With five records, the cursor at 2 and a forward skip of 1, the search looks at 3 and then
    // 4. If neither matches, the cursor is left at 5, EOF.
    for (P = std::max<std::ptrdiff_t>(P, 0); P < Count; ++P)
      if (!FDeleted[FView[static_cast<std::size_t>(P)]] && C.Matches(Row(FView[static_cast<std::size_t>(P)]))) break;
    FPosition = std::min(P, Count);
  } else {
    // A backward search that finds nothing leaves the cursor at BOF, -1.
    for (P = std::min<std::ptrdiff_t>(P, Count - 1); P >= 0; --P)
      if (!FDeleted[FView[static_cast<std::size_t>(P)]] && C.Matches(Row(FView[static_cast<std::size_t>(P)]))) break;
    FPosition = std::max<std::ptrdiff_t>(P, -1);
  }
}

Variant TAdoRecordset::GetRows(int32_t Rows, const Variant& Start, const Variant& FieldList) {
  CheckOpen();
  std::ptrdiff_t P = StartPosition(Start);
  // The columns asked for: all, one (a name or a position) or an array of them.
  std::vector<int32_t> Columns;
  const Variant F = FieldList.Dereferenced();
  auto NameOf = [this](int32_t K) { return FColumns[static_cast<std::size_t>(K)].Name; };
  auto Add = [&](const Variant& Item) {
    // ItemIndex resolves a name or a position against the column names, and -1 means not found.
    // Names are resolved and checked before any row is read.
    const int32_t I = ItemIndex(Item, ColumnCount(), NameOf);
    if (I < 0) RaiseAdo(Ado::adErrItemNotFound, SrcFields);
    Columns.push_back(I);
  };
  if (F.IsEmpty() || VarIsEmptyParam(F)) {
    for (int32_t I = 0; I < ColumnCount(); ++I) Columns.push_back(I);
  } else if (VarIsArray(F)) {
    if (VarArrayDimCount(F) != 1) RaiseAdo(Ado::adErrInvalidArgument, SrcRecordset);
    for (int32_t I = VarArrayLowBound(F, 1); I <= VarArrayHighBound(F, 1); ++I) Add(VarArrayGet(F, {I}));
  } else {
    Add(F);
  }
  // Rows of -1 means every row to the end of the view. Any other negative count is refused.
  if (Rows < -1) RaiseAdo(Ado::adErrInvalidArgument, SrcRecordset);
  FlushEdit();
  if (P < 0) P = static_cast<std::ptrdiff_t>(NextLive(-1));
  // Even at BOF the first record must exist, so an empty view raises no current record.
  if (P >= static_cast<std::ptrdiff_t>(ViewCount()) || FDeleted[FView[static_cast<std::size_t>(P)]])
    RaiseAdo(Ado::adErrNoCurrentRecord, SrcRecordset);
  std::vector<std::size_t> Taken;
  // Rows are taken from P, stepping with NextLive, until EOF or until Rows of them have been
  // taken.
  for (; P < static_cast<std::ptrdiff_t>(ViewCount()) && (Rows < 0 || static_cast<int64_t>(Taken.size()) < Rows);
       P = static_cast<std::ptrdiff_t>(NextLive(P)))
    Taken.push_back(FView[static_cast<std::size_t>(P)]);
  // The array is columns by rows with lower bounds of 0. Two columns and three rows give a 2 x 3
  // array whose element (1, 2) is the second column of the third row taken.
  const tagSAFEARRAYBOUND Bounds[2] = {{static_cast<uint32_t>(Columns.size()), 0},
                                       {static_cast<uint32_t>(Taken.size()), 0}};
  tagSAFEARRAY* A = SafeArrayCreate(VT_VARIANT, 2, Bounds);
  if (!A) RaiseAdo(E_OUTOFMEMORY, UnicodeString(SDataConversion), SrcRecordset);
  // The array belongs to Result from here on, so it is released if anything below raises.
  Variant Result = Variant::FromSafeArray(A);
  void* Data = nullptr;
  // With no rows or no columns the array has no cells, and its data is never accessed.
  if (!Taken.empty() && !Columns.empty() && Succeeded(SafeArrayAccessData(A, &Data))) {
    // The first dimension (the field) varies fastest.
    auto* Out = static_cast<Variant*>(Data);
    for (const std::size_t R : Taken) {
      const Variant* Cells = Row(R);
      for (const int32_t C : Columns) *Out++ = Cells[C];
    }
    SafeArrayUnaccessData(A);
  }
  // The cursor ends on the record after the last one taken, or at EOF.
  FPosition = P;
  return Result;
}

TComPtr<Recordset> TAdoRecordset::Clone(int32_t LockType) {
  CheckOpen();
  // A clone may keep the lock type or drop to read-only, but may not take any other.
  if (LockType != Ado::adLockUnspecified && LockType != Ado::adLockReadOnly && LockType != FLockType)
    RaiseAdo(Ado::adErrInvalidArgument, SrcRecordset);
  FlushEdit();
  auto C = New<TAdoRecordset>();
  C->FConnection = FConnection;
  C->FColumns = FColumns;
  // The clone gets its own copy of the cells. Because it shares FIdentity, the bookmarks of each
  // recordset work in the other.
  C->FCells = FCells;
  C->FKeyColumns = FKeyColumns;
  C->FKeyKnown = FKeyKnown;
  C->FIdentity = FIdentity;
  C->FLockType = LockType == Ado::adLockUnspecified ? FLockType : LockType;
  C->FCursorType = FCursorType;
  C->FCursorLocation = FCursorLocation;
  C->FSourceText = FSourceText;
  C->FSourceCommand = FSourceCommand;
  // The deletion marks, row statuses, original values and changed cells are copied after Reset, so
  // they stand as they are in the source. The clone's own filter and sort are left as Reset leaves
  // them.
  C->Reset();
  C->FDeleted = FDeleted;
  C->FRowStatus = FRowStatus;
  C->FOriginal = FOriginal;
  C->FChangedCells = FChangedCells;
  C->Rebuild();
  C->FOpen = true;
  return TComPtr<Recordset>(C);
}

TComPtr<TAdoRecordset> TAdoRecordset::CopyOfCurrent() {
  RequireCurrent();
  auto C = New<TAdoRecordset>();
  C->FColumns = FColumns;
  // During an edit the copy shows the edit buffer, so values not yet written to the row are
  // included.
  const Variant* Cells = FEditMode != Ado::adEditNone ? FEdit.data() : Row(Current());
  // One row, built as FColumns.size() cells, makes a read-only recordset of a single record.
  C->FCells.assign(Cells, Cells + FColumns.size());
  C->FLockType = Ado::adLockReadOnly;
  C->Reset();
  C->FOpen = true;
  return C;
}

TComPtr<Recordset> TAdoRecordset::NextRecordset(Variant& RecordsAffected) {
  CheckOpen();
  // Any row with a pending change blocks the call, and the recordset stays open.
  for (uint8_t S : FRowStatus)
    if (S != Ado::adRecUnmodified) RaiseAdo(Ado::adErrIllegalOperation, SrcRecordset);
  // The cursor read one result: there is no next one. ADO closes the current recordset on the way.
  Close();
  RecordsAffected = Variant();
  return nullptr;
}

bool TAdoRecordset::Supports(int32_t CursorOptions) {
  enum : uint32_t {
    adHoldRecords = 0x100,
    adMovePrevious = 0x200,
    adAddNew = 0x1000400,
    adDelete = 0x1000800,
    adUpdate = 0x1008000,
    adBookmark = 0x2000,
    adApproxPosition = 0x4000,
    adUpdateBatch = 0x10000,
    adResync = 0x20000,
    adFind = 0x80000,
  };
  // Every cursor offers holding records, moving back, bookmarks, approximate position and find;
  // resync needs an open recordset that has a command or text to run again.
  uint32_t Have = adHoldRecords | adMovePrevious | adBookmark | adApproxPosition | adFind;
  if (FOpen && (FSourceCommand || !FSourceText.IsEmpty())) Have |= adResync;
  if (FLockType != Ado::adLockReadOnly) Have |= adAddNew | adDelete | adUpdate;
  if (Batch()) Have |= adUpdateBatch;
  const auto Asked = static_cast<uint32_t>(CursorOptions);
  // Every option asked for must be available. On a read-only cursor, adBookmark | adFind returns
  // true while adAddNew returns false.
  return (Asked & ~Have) == 0;
}

Variant TAdoRecordset::Collect(const Variant& Index) {
  CheckOpen();
  // Collect reads one field of the current record by name or by position, through the same lookup
  // as GetRows.
  const int32_t I = ItemIndex(Index, ColumnCount(), [this](int32_t K) { return FColumns[static_cast<std::size_t>(K)].Name; });
  if (I < 0) RaiseAdo(Ado::adErrItemNotFound, SrcFields);
  return Value(I);
}

void TAdoRecordset::SetCollect(const Variant& Index, const Variant& Value) {
  CheckOpen();
  const int32_t I = ItemIndex(Index, ColumnCount(), [this](int32_t K) { return FColumns[static_cast<std::size_t>(K)].Name; });
  if (I < 0) RaiseAdo(Ado::adErrItemNotFound, SrcFields);
  // The write goes through SetValue, so it follows the same edit rules as a write through Fields.
  SetValue(I, Value);
}

void TAdoRecordset::Seek(const Variant&, int32_t) { RaiseNotAvailable(u"Seek"_us, SrcRecordset); }
void TAdoRecordset::SetIndex(const UnicodeString&) { RaiseNotAvailable(u"Index"_us, SrcRecordset); }

TComPtr<AdoProperties> TAdoRecordset::Properties() {
  auto P = New<TAdoProperties>();
  // Unique Table reports the base table of the first column, or an empty text when there are no
  // columns.
  P->Add(u"Unique Table"_us, Variant::FromOleStr(FColumns.empty() ? UnicodeString() : FColumns.front().BaseTable));
  P->Add(u"Batch Size"_us, Variant(int32_t{15}));
  return TComPtr<AdoProperties>(P);
}

// ---- saved recordsets ----------------------------------------------------------------------------------

namespace {

using MsXml::IXMLDOMDocument3;
using MsXml::IXMLDOMElement;
using MsXml::IXMLDOMNode;

// The digits that HexOfUnits and WriteCell use, in upper case; HexDigit reads either case back.
const char16_t cHex[] = u"0123456789ABCDEF";

// Whether XML 1.0 can carry S as it is.
bool XmlSafe(std::u16string_view S) {
  for (std::size_t I = 0; I < S.size(); ++I) {
    const char16_t C = S[I];
    // Tab, line feed and carriage return are the only control characters XML 1.0 allows; "A"
    // followed by U+0001 is refused.
    if (C < 0x20 && C != u'\t' && C != u'\n' && C != u'\r') return false;
    if (C == 0xFFFE || C == 0xFFFF) return false;
    // A high surrogate passes only with a low one right after it, and then both are skipped. A low
    // surrogate met on its own is refused.
    if (C >= 0xD800 && C <= 0xDBFF) {
      if (I + 1 >= S.size() || S[I + 1] < 0xDC00 || S[I + 1] > 0xDFFF) return false;
      ++I;
    } else if (C >= 0xDC00 && C <= 0xDFFF) {
      return false;
    }
  }
  return true;
}

UnicodeString HexOfUnits(std::u16string_view S) {
  UnicodeString R;
  for (char16_t C : S)
    for (int Shift = 12; Shift >= 0; Shift -= 4) R += cHex[(C >> Shift) & 0xF];
  return R;
}

int HexDigit(char16_t C) {
  if (C >= u'0' && C <= u'9') return C - u'0';
  if (C >= u'A' && C <= u'F') return C - u'A' + 10;
  if (C >= u'a' && C <= u'f') return C - u'a' + 10;
  return -1;
}

template <class T>
UnicodeString NumberText(T V) {
  char Buf[64];
  // to_chars writes the shortest text that from_chars reads back to the same value, so doubles and
  // dates survive the round trip exactly.
  const auto R = std::to_chars(Buf, Buf + sizeof Buf, V);
  return UnicodeString(std::u16string(Buf, R.ptr));
}

[[noreturn]] void BadFile() { RaiseAdo(E_FAIL, UnicodeString(SSavedFileInvalid), SrcRecordset); }

template <class T>
T ParseNumber(const UnicodeString& Text) {
  std::string A;
  for (char16_t C : Text.view()) {
    // Only ASCII text is read, so a non-ASCII digit makes the file invalid rather than being
    // misread.
    if (C > 0x7F) BadFile();
    A += static_cast<char>(C);
  }
  T V{};
  const auto R = std::from_chars(A.data(), A.data() + A.size(), V);
  // All of the text must be the number: "12x" and the empty text are both refused.
  if (R.ec != std::errc() || R.ptr != A.data() + A.size()) BadFile();
  return V;
}

void WriteCell(IXMLDOMElement& E, const Variant& V) {
  const VARTYPE T = V.VType();
  // The type goes first, as its number. The string case rewrites it, so every kind of string reads
  // back as a BSTR.
  E.setAttribute(u"t"_us, Variant(int32_t{T}));
  switch (T) {
    case VT_EMPTY:
    // Empty and Null carry only their type and no value.
    case VT_NULL: return;
    case VT_BOOL: E.setAttribute(u"v"_us, Variant::FromOleStr(V.Data().VBoolean ? u"1"_us : u"0"_us)); return;
    case VT_I1:
    case VT_I2:
    case VT_I4:
    case VT_I8:
    case VT_INT: E.setAttribute(u"v"_us, Variant::FromOleStr(NumberText(V.AsInt64()))); return;
    case VT_UI1:
    case VT_UI2:
    case VT_UI4:
    case VT_UINT:
    // Unsigned values, currency and decimals are written through VarToStr, and ReadCell parses
    // them back by their type.
    case VT_UI8: E.setAttribute(u"v"_us, Variant::FromOleStr(VarToStr(V))); return;
    case VT_R4:
    case VT_R8: E.setAttribute(u"v"_us, Variant::FromOleStr(NumberText(V.AsDouble()))); return;
    case VT_DATE: E.setAttribute(u"v"_us, Variant::FromOleStr(NumberText(V.Data().VDate))); return;
    case VT_CY:
    case VT_DECIMAL: E.setAttribute(u"v"_us, Variant::FromOleStr(VarToStr(V))); return;
    case VT_BSTR:
    case varUString:
    case varString: {
      const UnicodeString S = VarToStr(V);
      E.setAttribute(u"t"_us, Variant(int32_t{VT_BSTR}));
      // A string XML can carry goes in "v". Any other string goes in "h" as four hex digits per
      // unit, so control characters and lone surrogates come back unchanged.
      if (XmlSafe(S.view())) E.setAttribute(u"v"_us, Variant::FromOleStr(S));
      else E.setAttribute(u"h"_us, Variant::FromOleStr(HexOfUnits(S.view())));
      return;
    }
    default: break;
  }
  // Byte arrays are written as two hex digits per byte, starting from the lower bound. Any other
  // type is refused, which stops the whole Save.
  if (T == (VT_ARRAY | VT_UI1)) {
    UnicodeString H;
    for (int32_t I = VarArrayLowBound(V, 1); I <= VarArrayHighBound(V, 1); ++I) {
      const auto B = static_cast<uint8_t>(VarArrayGet(V, {I}).AsInt64());
      H += cHex[B >> 4];
      H += cHex[B & 0xF];
    }
    E.setAttribute(u"h"_us, Variant::FromOleStr(H));
    return;
  }
  RaiseAdo(Ado::adErrDataConversion, SrcRecordset);
}

UnicodeString Attribute(IXMLDOMElement& E, const char16_t* Name, bool Required = true) {
  const Variant V = E.getAttribute(UnicodeString(Name));
  // A missing attribute makes the file invalid when it is required, and otherwise reads as the
  // empty text.
  if (V.IsNull() || V.IsEmpty()) {
    if (Required) BadFile();
    return {};
  }
  return VarToStr(V);
}

Variant ReadCell(IXMLDOMElement& E) {
  const auto T = ParseNumber<int32_t>(Attribute(E, u"t"));
  // "h" is optional and "v" is read only by the types that need it. For a string, "v" is needed
  // only when there is no "h".
  const UnicodeString Hex = Attribute(E, u"h", false);
  auto Text = [&] { return Attribute(E, u"v"); };
  switch (T) {
    case VT_EMPTY: return Variant();
    case VT_NULL: return Null();
    case VT_BOOL: return Variant(ParseNumber<int32_t>(Text()) != 0);
    case VT_I1:
    case VT_I2:
    case VT_I4:
    case VT_INT: {
      const auto N = ParseNumber<int64_t>(Text());
      if (N < INT32_MIN || N > INT32_MAX) BadFile();
      // I1, I4 and INT come back as 32-bit integers. I2 comes back as 16 bits when its value fits,
      // and anything outside 32 bits is refused.
      return T == VT_I2 && N >= INT16_MIN && N <= INT16_MAX ? Variant(static_cast<int16_t>(N)) : Variant(static_cast<int32_t>(N));
    }
    case VT_I8: return Variant(ParseNumber<int64_t>(Text()));
    case VT_UI1:
    case VT_UI2:
    case VT_UI4:
    case VT_UINT:
    case VT_UI8: {
      const auto N = ParseNumber<uint64_t>(Text());
      // Every unsigned type except UI8 comes back as a 32-bit unsigned value, and anything larger
      // is refused.
      if (T == VT_UI8) return Variant(N);
      if (N > UINT32_MAX) BadFile();
      return Variant(static_cast<uint32_t>(N));
    }
    case VT_R4: return Variant(static_cast<float>(ParseNumber<double>(Text())));
    case VT_R8: return Variant(ParseNumber<double>(Text()));
    case VT_DATE: return Variant::FromDate(ParseNumber<double>(Text()));
    case VT_CY:
    case VT_DECIMAL:
      try {
        // Currency and decimals are converted from their text; a text that does not convert makes
        // the file invalid.
        return VarAsType(Variant::FromOleStr(Text()), static_cast<VARTYPE>(T));
      } catch (const Exception&) {
        BadFile();
      }
    case VT_BSTR: {
      // With no "h" the string is read from "v". With "h", each group of four hex digits is one
      // UTF-16 unit, and a length that is not a multiple of four is refused.
      if (Hex.IsEmpty()) return Variant::FromOleStr(Text());
      const std::u16string_view H = Hex.view();
      if (H.size() % 4) BadFile();
      UnicodeString S;
      for (std::size_t I = 0; I < H.size(); I += 4) {
        int C = 0;
        for (std::size_t K = 0; K < 4; ++K) {
          const int D = HexDigit(H[I + K]);
          if (D < 0) BadFile();
          C = C * 16 + D;
        }
        S += static_cast<char16_t>(C);
      }
      return Variant::FromOleStr(S);
    }
    case VT_ARRAY | VT_UI1: {
      const std::u16string_view H = Hex.view();
      // Bytes come in pairs of hex digits, so an odd length or a character that is not a digit
      // makes the file invalid. An empty "h" gives an empty array.
      if (H.size() % 2) BadFile();
      std::vector<uint8_t> Bytes;
      for (std::size_t I = 0; I < H.size(); I += 2) {
        const int A = HexDigit(H[I]), B = HexDigit(H[I + 1]);
        if (A < 0 || B < 0) BadFile();
        Bytes.push_back(static_cast<uint8_t>(A * 16 + B));
      }
      return BytesVariant(Bytes);
    }
    // A type this file never writes makes the file invalid.
    default: BadFile();
  }
}

TComPtr<IXMLDOMElement> Element(const TComPtr<IXMLDOMNode>& N, const char16_t* Name) {
  auto E = QueryAs<IXMLDOMElement>(N.Get());
  // A node that is not an element, or has another tag, makes the file invalid.
  if (!E || E->tagName() != Name) BadFile();
  return E;
}

// The element children of E (text between them is white space of the layout).
std::vector<TComPtr<IXMLDOMNode>> Children(IXMLDOMNode& E) {
  std::vector<TComPtr<IXMLDOMNode>> R;
  auto List = E.childNodes();
  const int32_t N = List ? List->length() : 0;
  for (int32_t I = 0; I < N; ++I) {
    auto C = List->item(I);
    // Only element nodes are kept, so white space, text and comments between elements are passed
    // over.
    if (C && C->nodeType() == MsXml::NODE_ELEMENT) R.push_back(std::move(C));
  }
  return R;
}

}  // namespace

void TAdoRecordset::Save(const Variant& Destination, int32_t PersistFormat) {
  CheckOpen();
  const Variant D = Destination.Dereferenced();
  // The destination must be a non-empty path; a stream is not accepted.
  if (!VarIsStr(D) || VarToStr(D).IsEmpty()) RaiseAdo(Ado::adErrInvalidArgument, SrcRecordset);
  // adPersistADTG is accepted, but both formats are written in the same XML form.
  if (PersistFormat != Ado::adPersistXML && PersistFormat != Ado::adPersistADTG)
    RaiseAdo(Ado::adErrInvalidArgument, SrcRecordset);
  FlushEdit();
  auto Doc = MsXml::NewDomDocument();
  auto Root = Doc->createElement(u"recordset"_us);
  Root->setAttribute(u"version"_us, Variant::FromOleStr(u"1"_us));
  Doc->appendChild(Root.Get());
  auto FieldsE = Doc->createElement(u"fields"_us);
  Root->appendChild(FieldsE.Get());
  for (const TAdoColumn& C : FColumns) {
    auto F = Doc->createElement(u"field"_us);
    const UnicodeString Texts[][2] = {{u"name"_us, C.Name}, {u"column"_us, C.BaseColumn}, {u"table"_us, C.BaseTable},
                                      {u"schema"_us, C.BaseSchema}};
    for (const auto& T : Texts) {
      // Field texts have no hex fallback, so a name or base text that XML cannot carry stops the
      // Save before any file is made.
      if (!XmlSafe(T[1].view())) RaiseAdo(Ado::adErrDataConversion, SrcRecordset);
      F->setAttribute(T[0], Variant::FromOleStr(T[1]));
    }
    F->setAttribute(u"type"_us, Variant(C.AdoType));
    F->setAttribute(u"sqltype"_us, Variant(int32_t{C.SqlType}));
    F->setAttribute(u"size"_us, Variant::FromOleStr(NumberText(static_cast<uint64_t>(C.Size))));
    F->setAttribute(u"scale"_us, Variant(int32_t{C.Digits}));
    F->setAttribute(u"precision"_us, Variant(int32_t{C.Precision}));
    F->setAttribute(u"attributes"_us, Variant(C.Attributes));
    FieldsE->appendChild(F.Get());
  }
  auto RowsE = Doc->createElement(u"rows"_us);
  Root->appendChild(RowsE.Get());
  // Rows are written in the data's order, whatever the filter or sort, and deleted rows are left
  // out.
  for (std::size_t R = 0; R < RowCount(); ++R) {
    if (FDeleted[R]) continue;
    auto RE = Doc->createElement(u"r"_us);
    const Variant* Cells = Row(R);
    for (std::size_t C = 0; C < FColumns.size(); ++C) {
      auto CE = Doc->createElement(u"c"_us);
      WriteCell(*CE, Cells[C]);
      RE->appendChild(CE.Get());
    }
    RowsE->appendChild(RE.Get());
  }
  const std::string Text = ToUTF8(Root->xml());
  try {
    // Never over another file: ADO refuses an existing one, and so do we.
    TFileStream File(VarToStr(D), fmCreate | fmExclusive);
    File.WriteBuffer(Text.data(), static_cast<int64_t>(Text.size()));
  } catch (const EOleException&) {
    throw;
  } catch (const Exception& E) {
    RaiseAdo(E_FAIL, E.Message(), SrcRecordset);
  }
}

void TAdoRecordset::LoadFile(const UnicodeString& Path) {
  std::string Bytes;
  try {
    TFileStream File(Path, fmOpenRead | fmShareDenyWrite);
    const int64_t Size = File.GetSize();
    // The size is checked before any memory is taken. A file larger than cMaxSavedFileBytes opens
    // nothing.
    if (Size < 0 || Size > cMaxSavedFileBytes) BadFile();
    Bytes.resize(static_cast<std::size_t>(Size));
    File.ReadBuffer(Bytes.data(), Size);
  } catch (const EOleException&) {
    throw;
  } catch (const Exception& E) {
    RaiseAdo(E_FAIL, E.Message(), SrcRecordset);
  }
  // The document of the DOM's safe settings: nothing outside the text is fetched or resolved.
  auto Doc = MsXml::NewDomDocument();
  // The bytes are read as UTF-8, as Save writes them, and text that is not well-formed XML makes
  // the file invalid.
  if (!Doc->loadXML(UTF8ToUnicode(Bytes))) BadFile();
  auto Root = Doc->documentElement();
  if (!Root || Root->tagName() != u"recordset" || Attribute(*Root, u"version") != u"1") BadFile();
  const auto Parts = Children(*Root);
  // The root must hold exactly two elements, fields and then rows, in that order.
  if (Parts.size() != 2) BadFile();
  std::vector<TAdoColumn> Columns;
  for (const auto& N : Children(*Element(Parts[0], u"fields"))) {
    auto F = Element(N, u"field");
    TAdoColumn C;
    C.Name = Attribute(*F, u"name");
    C.BaseColumn = Attribute(*F, u"column");
    C.BaseTable = Attribute(*F, u"table");
    C.BaseSchema = Attribute(*F, u"schema");
    C.AdoType = ParseNumber<int32_t>(Attribute(*F, u"type"));
    C.SqlType = static_cast<SQLSMALLINT>(ParseNumber<int32_t>(Attribute(*F, u"sqltype")));
    C.Size = static_cast<SQLULEN>(ParseNumber<uint64_t>(Attribute(*F, u"size")));
    C.Digits = static_cast<SQLSMALLINT>(ParseNumber<int32_t>(Attribute(*F, u"scale")));
    C.Precision = static_cast<uint8_t>(ParseNumber<int32_t>(Attribute(*F, u"precision")));
    C.Attributes = ParseNumber<int32_t>(Attribute(*F, u"attributes"));
    // Kind is derived from the saved ADO type rather than stored.
    C.Kind = KindOfAdoType(C.AdoType);
    if (C.Name.IsEmpty()) BadFile();
    Columns.push_back(std::move(C));
  }
  // A file with no columns is refused, though it may hold no rows.
  if (Columns.empty()) BadFile();
  std::vector<Variant> Cells;
  for (const auto& N : Children(*Element(Parts[1], u"rows"))) {
    auto R = Element(N, u"r");
    const auto CellNodes = Children(*R);
    // Every row must have as many cells as there are columns. The cells go into one flat list, row
    // after row, the same layout CopyOfCurrent copies a row from.
    if (CellNodes.size() != Columns.size()) BadFile();
    for (const auto& CN : CellNodes) Cells.push_back(ReadCell(*Element(CN, u"c")));
  }
  // Read whole: only now does the recordset change.
  FConnection = nullptr;
  FColumns = std::move(Columns);
  FCells = std::move(Cells);
  FKeyColumns.clear();
  FKeyKnown = false;
  FSourceText = UnicodeString();
  FSourceCommand = nullptr;
  Reset();
  FOpen = true;
}

// ---- records -----------------------------------------------------------------------------------------

UnicodeString TAdoRecord::MoveRecord(const UnicodeString&, const UnicodeString&, const UnicodeString&,
                                     const UnicodeString&, int32_t, bool) {
  RaiseNotAvailable(u"MoveRecord"_us, SrcRecord);
}

UnicodeString TAdoRecord::CopyRecord(const UnicodeString&, const UnicodeString&, const UnicodeString&,
                                     const UnicodeString&, int32_t, bool) {
  RaiseNotAvailable(u"CopyRecord"_us, SrcRecord);
}

void TAdoRecord::DeleteRecord(const UnicodeString&, bool) {
  RaiseNotAvailable(u"DeleteRecord"_us, SrcRecord);
}

void TAdoRecord::Open(const Variant& Source, const Variant&, int32_t Mode, int32_t, int32_t, const UnicodeString&,
                      const UnicodeString&) {
  // Open copies a single record, and refuses while the record is already open.
  if (FRows) RaiseAdo(Ado::adErrObjectOpen, SrcRecord);
  const Variant S = Source.Dereferenced();
  // Only the current record of a recordset: documents behind a URL do not exist here.
  if (S.VType() != VT_UNKNOWN && S.VType() != VT_DISPATCH)
    RaiseNotAvailable(UnicodeString(SFeatureRecordURL), SrcRecord);
  // Only this library's recordsets are accepted, because the record is a copy taken through
  // CopyOfCurrent.
  auto* Rows = dynamic_cast<TAdoRecordset*>(QueryAs<Recordset>(S.AsInterface().Get()).Get());
  if (!Rows) RaiseAdo(Ado::adErrInvalidArgument, SrcRecord);
  FRows = Rows->CopyOfCurrent();
  // A Mode of -1 keeps the mode already set.
  if (Mode != -1) FMode = Mode;
}

void TAdoRecord::Close() {
  // Closing a record that is not open raises. Closing lets go of the copied row.
  if (!FRows) RaiseAdo(Ado::adErrObjectClosed, SrcRecord);
  FRows = nullptr;
}

void TAdoRecord::SetMode(int32_t Value) {
  // The mode can be changed only while the record is closed.
  if (FRows) RaiseAdo(Ado::adErrObjectOpen, SrcRecord);
  FMode = Value;
}

TComPtr<Fields> TAdoRecord::GetFields() {
  if (!FRows) RaiseAdo(Ado::adErrObjectClosed, SrcRecord);
  // The fields are those of the one-row, read-only copy, so writes through them never reach the
  // source recordset.
  return FRows->GetFields();
}

}  // namespace AdoImpl
}  // namespace Vesk
