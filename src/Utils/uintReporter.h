// The interfaces through which script statements report: numbered report targets receive information
// lines (with a markup) and label/value lines while a program runs on the worker thread; a cached
// reporter can hand the lines of one target back to a script through an iterator.
//
// None of these interfaces has an identifier: they are handed around, never queried for.
#pragma once

#include <cstdint>

#include "Platform/Core/Interfaces.h"
#include "Platform/Core/Strings.h"

namespace Vesk {

// The markup of an information line; scripts see the same names as enumeration constants.
enum TMarkupKind : uint8_t {
  mkNormal,
  mkHeader1,
  mkHeader2,
  mkHeader3,
  mkHeader4,
  mkHeader5,
  mkHeader6,
  mkComment,
  mkError,
  mkBulletList
};
inline constexpr int cMarkupKindCount = mkBulletList + 1;

// The callback of an iteration. Continue arrives true; setting it to false ends the iteration.
class IIterateReporter : public virtual IInterface {
 public:
  virtual void IterateInformation(const UnicodeString& Text, TMarkupKind MarkupKind, bool& Continue) = 0;
  virtual void IterateLabelValue(const UnicodeString& LabelText, const UnicodeString& Value, bool& Continue) = 0;
};

class IReportItemIterator : public virtual IInterface {
 public:
  virtual void Iterate(IIterateReporter* Reporter) = 0;
};

// What statements report to. Target index -1 stands for the default target; every other index is used
// as it is (the loader resolves target names to valid indexes).
class IMultiTargetReporter : public virtual IInterface {
 public:
  // Brackets a run (or a nested part of one); the program block calls EndReport also when the run
  // ends with an exception.
  virtual void BeginReport() = 0;
  virtual void EndReport() = 0;
  virtual void Report(int32_t TargetIndex, const UnicodeString& Text, TMarkupKind MarkupKind) = 0;
  virtual void ReportLabelValue(int32_t TargetIndex, const UnicodeString& LabelText, const UnicodeString& Value) = 0;
  virtual void SetDefaultTargetIndex(int32_t TargetIndex) = 0;
  // The items already reported to one target; a reporter without a cache raises EUnsupported.
  virtual TComPtr<IReportItemIterator> GetIterator(int32_t TargetIndex) = 0;
};

}  // namespace Vesk
