/*
 * Registers the library's script enumeration types and a set of plain constants into a
 * TIdentifierRegister. Each enumeration is a static table of name and value pairs. AddEnumeration
 * obtains the type's enumeration qualifier once by name, adds every element as a constant tagged
 * with that type, and then adds Low and High when the table is ordinal. RegisterUtilEnumerations
 * runs in one fixed order: the type enumerations, then the nil and week constants, then the
 * calendar enumerations, then the remaining counts and the epoch constant.
 */
#include "CodeUnits/uclsUtilEnumRegistrations.h"

#include <span>

#include "IdentReg/uclsIdentifierRegister.h"

namespace Vesk {

namespace {

// One constant of an enumeration. Values need not be distinct or sorted; the file-stream modes
// have two elements of value 0 and a first element larger than all the others.
struct TEnumElement {
  UnicodeString Name;
  int32_t Value;
};
// An enumeration: its type name and its elements. With LowHigh the elements are ordinals 0, 1, ...
// (the values are their positions) and "Low" and "High" name the first and last.
struct TEnumeration {
  UnicodeString Name;
  // Points into one of the constinit arrays below, which have static storage, so the span stays
  // valid for the program's life.
  std::span<const TEnumElement> Elements;
  bool LowHigh;
};

// The values equal the positions, so with LowHigh set, Low is soReference (0) and High is soOwned
// (1).
constinit const TEnumElement cStreamOwnership[] = {{u"soReference"_us, 0}, {u"soOwned"_us, 1}};
constinit const TEnumElement cCompareFileResult[] = {{u"cfEqual"_us, 0},
                                                     {u"cfDifferent"_us, 1},
                                                     {u"cfSourceNotFound"_us, 2},
                                                     {u"cfTargetNotFound"_us, 3},
                                                     {u"cfTargetAndSourceNotFound"_us, 4}};
constinit const TEnumElement cMarkupKind[] = {
    {u"mkNormal"_us, 0},  {u"mkHeader1"_us, 1},   {u"mkHeader2"_us, 2}, {u"mkHeader3"_us, 3},
    {u"mkHeader4"_us, 4}, {u"mkHeader5"_us, 5},   {u"mkHeader6"_us, 6}, {u"mkComment"_us, 7},
    {u"mkError"_us, 8},   {u"mkBulletList"_us, 9}};
constinit const TEnumElement cSymbolicLinkMatchResult[] = {
    {u"LinksToTarget"_us, 0},      {u"NoMatch"_us, 1},        {u"LinkOpenError"_us, 2},
    {u"LinkNotFound"_us, 3},       {u"NotALink"_us, 4},       {u"LinkInfoError"_us, 5},
    {u"TargetOpenError"_us, 6},    {u"TargetNotFound"_us, 7}, {u"TargetInfoError"_us, 8},
    {u"LinkTargetInfoError"_us, 9}};
constinit const TEnumElement cSymbolicTargetResult[] = {{u"AbsoluteLink"_us, 0},  {u"RelativeLink"_us, 1},
                                                        {u"LinkOpenError"_us, 2}, {u"LinkNotFound"_us, 3},
                                                        {u"NotALink"_us, 4},      {u"LinkInfoError"_us, 5}};
constinit const TEnumElement cDF[] = {{u"NormSig"_us, 0},
                                      {u"NormMarkSigZero"_us, 1},
                                      {u"NormSigNoTrailingZero"_us, 2},
                                      {u"LimitedDecimalPlaces"_us, 3},
                                      {u"FixedDecimalPlaces"_us, 4},
                                      {u"Scientific"_us, 5},
                                      {u"ScientificNoTrailingZero"_us, 6},
                                      {u"Enginering"_us, 7},
                                      {u"EngineringNoTrailingZero"_us, 8},
                                      {u"EngineringMarkSigZero"_us, 9}};
// These are bit values 1 and 2 rather than positions, so its entry is registered without Low and
// High.
constinit const TEnumElement cSymFlags[] = {{u"Directory"_us, 1}, {u"AllowUnprivilegedCreate"_us, 2}};
// Not in value order, and 0 occurs twice, so the first and last elements are not the least and
// greatest. Its entry has LowHigh false, and no Low or High is added.
constinit const TEnumElement cFSMode[] = {{u"Create"_us, 0xFF00},       {u"OpenRead"_us, 0},
                                          {u"OpenWrite"_us, 1},         {u"OpenReadWrite"_us, 2},
                                          {u"Exclusive"_us, 4},         {u"ShareCompat"_us, 0},
                                          {u"ShareExclusive"_us, 0x10}, {u"ShareDenyWrite"_us, 0x20},
                                          {u"ShareDenyRead"_us, 0x30},  {u"ShareDenyNone"_us, 0x40}};
// Numbered from 1 (Monday) to 7 (Sunday), the same numbering DayOfTheWeek returns; registered
// without Low and High.
constinit const TEnumElement cDay[] = {{u"Monday"_us, 1},   {u"Tuesday"_us, 2}, {u"Wednesday"_us, 3},
                                       {u"Thursday"_us, 4}, {u"Friday"_us, 5},  {u"Saturday"_us, 6},
                                       {u"Sunday"_us, 7}};
// In alphabetical order, as they have always been registered.
constinit const TEnumElement cMonth[] = {{u"April"_us, 4},     {u"August"_us, 8},   {u"December"_us, 12},
                                         {u"February"_us, 2},  {u"January"_us, 1},  {u"July"_us, 7},
                                         {u"June"_us, 6},      {u"March"_us, 3},    {u"May"_us, 5},
                                         {u"November"_us, 11}, {u"October"_us, 10}, {u"September"_us, 9}};

// Registered in this order, before the nil constants; only the last two have LowHigh false.
constinit const TEnumeration cTypeEnumerations[] = {
    {u"TStreamOwnership"_us, cStreamOwnership, true},
    {u"TCompareFileResult"_us, cCompareFileResult, true},
    {u"TMarkupKind"_us, cMarkupKind, true},
    {u"TSymbolicLinkMatchResult"_us, cSymbolicLinkMatchResult, true},
    {u"TSymbolicTargetResult"_us, cSymbolicTargetResult, true},
    {u"TDF"_us, cDF, true},
    {u"TSymFlags"_us, cSymFlags, false},
    {u"TFSMode"_us, cFSMode, false},
};
// Added between DaysPerWeek and MonthsPerYear.
constinit const TEnumeration cCalendarEnumerations[] = {
    {u"TDay"_us, cDay, false},
    {u"TMonth"_us, cMonth, false},
};

// The qualifier's RecBase becomes the type record of every constant added below. front and back
// need a non-empty element list, which every table here has.
void AddEnumeration(TIdentifierRegister& Register, const TEnumeration& E) {
  PRegistrationBaseRecord Type = &Register.GetEnumerationQualifier(nullptr, E.Name)->RecBase;
  for (const TEnumElement& Element : E.Elements) Register.AddConstant(Element.Name, Element.Value, Type);
  if (E.LowHigh) {
    // Low and High take the first and last element values; for example, TMarkupKind gets Low 0
    // (mkNormal) and High 9 (mkBulletList). Each ordinal enumeration adds its own pair, tagged
    // with its own type record.
    Register.AddConstant(u"Low"_us, E.Elements.front().Value, Type);
    Register.AddConstant(u"High"_us, E.Elements.back().Value, Type);
  }
}

}  // namespace

void RegisterUtilEnumerations(TIdentifierRegister& Register) {
  for (const TEnumeration& E : cTypeEnumerations) AddEnumeration(Register, E);
  // ObjNil and PtrNil are both a null TObject pointer, and IntNil is an empty interface reference.
  // The final nullptr gives them no type record, unlike the enumeration constants.
  Register.AddConstant(u"ObjNil"_us, static_cast<TObject*>(nullptr), nullptr);
  Register.AddConstant(u"IntNil"_us, TComPtr<IInterface>(), nullptr);
  Register.AddConstant(u"PtrNil"_us, static_cast<TObject*>(nullptr), nullptr);
  // A plain Int32 constant, added without a type argument.
  Register.AddConstant(u"DaysPerWeek"_us, int32_t{7});
  for (const TEnumeration& E : cCalendarEnumerations) AddEnumeration(Register, E);
  Register.AddConstant(u"MonthsPerYear"_us, int32_t{12});
  // The Unix time of 30 December 1899, the origin of date-time values.
  Register.AddConstant(u"EpochAsUnixDate"_us, int64_t{-2209161600});
  // 65535 is the value the date recode functions treat as keeping a field. A script can pass it to
  // TryRecodeDateTime for any field it leaves unchanged.
  Register.AddConstant(u"RecodeLeaveFieldAsIs"_us, int32_t{65535});
  Register.AddConstant(u"WeeksPerFortnight"_us, int32_t{2});
  Register.AddConstant(u"YearsPerCentury"_us, int32_t{100});
  Register.AddConstant(u"YearsPerDecade"_us, int32_t{10});
  Register.AddConstant(u"YearsPerMillennium"_us, int32_t{1000});
}

}  // namespace Vesk
