/*
 * Keeps the program's report targets in registration order, with a case-insensitive hash index
 * from each target or alias identifier to its position in that list. Loaders look targets up by
 * identifier, and the host reads them by count and position. An alias adds an index entry but no
 * list entry. The host's report services make the reporter and receive this manager as its target
 * list; GetReporter makes an uncached one on first use if CreateReporter was never called. Reading
 * the count or a target first adds the default target when none is registered.
 */
#include "Tarnic/Loaders/uclsReportTargetManager.h"

#include <cstring>
#include <new>

#include "Platform/Core/SysUtils.h"
#include "Tarnic/ucstTarnicMessages.h"

namespace Vesk {

using namespace TarnicMessages;

namespace {
// The hash index's data record holds the identifier as first added and its target index, which is
// -1 until Add sets it.
struct TTargetIndexRecord {
  UnicodeString RecIdentifier;
  int32_t RecIndex;
};
}  // namespace

// ---- the identifier register ----------------------------------------------------------------------

TReportTargetManager::TTargetIdentifierToIndexRegister::TTargetIdentifierToIndexRegister()
    : TAbstractHashIndex(TRecordFinalizer::Destroying<TTargetIndexRecord>()) {}

// Looks up without creating a record: the key is hashed and compared as a string view, so a miss
// builds nothing.
int32_t TReportTargetManager::TTargetIdentifierToIndexRegister::Find(const UnicodeString& Identifier) {
  const std::u16string_view Key = Identifier.view();
  void* Data = nullptr;
  return TAbstractHashIndex::Find(&Key, Data, false) ? static_cast<TTargetIndexRecord*>(Data)->RecIndex : -1;
}

bool TReportTargetManager::TTargetIdentifierToIndexRegister::Add(const UnicodeString& Identifier,
                                                                 int32_t Index) {
  const std::u16string_view Key = Identifier.view();
  void* Data = nullptr;
  // Looks up with creation. True means the identifier was already present and its index is kept;
  // otherwise InitializeData has just built a record with -1, which receives Index.
  if (TAbstractHashIndex::Find(&Key, Data, true)) return false;
  static_cast<TTargetIndexRecord*>(Data)->RecIndex = Index;
  return true;
}

// Equality ignores case, matching the case-folding hash. For example, after main is added, adding
// MAIN finds the same record and Add returns false.
bool TReportTargetManager::TTargetIdentifierToIndexRegister::Compare(const void* Parameter, const void* Data,
                                                                     uint32_t) {
  return SameText(static_cast<const TTargetIndexRecord*>(Data)->RecIdentifier.view(),
                  *static_cast<const std::u16string_view*>(Parameter));
}

void TReportTargetManager::TTargetIdentifierToIndexRegister::InitializeParams(
    TAbstractHashIndexParamsRecord& Params) {
  // The index allocates records of this size and builds each one with InitializeData.
  Params.RecDataRecordSize = sizeof(TTargetIndexRecord);
}

uint32_t TReportTargetManager::TTargetIdentifierToIndexRegister::DetermineHashValue(const void* Data) {
  // Must agree with DetermineParameterHashValue for a record and a key of the same text, or Find
  // would miss stored identifiers.
  return AddressHashAsciiCase(static_cast<const TTargetIndexRecord*>(Data)->RecIdentifier.view());
}

uint32_t TReportTargetManager::TTargetIdentifierToIndexRegister::DetermineParameterHashValue(
    const void* Parameter) {
  return AddressHashAsciiCase(*static_cast<const std::u16string_view*>(Parameter));
}

void TReportTargetManager::TTargetIdentifierToIndexRegister::InitializeData(void* Data, const void* Parameter,
                                                                            uint32_t) {
  const auto& Key = *static_cast<const std::u16string_view*>(Parameter);
  // Placement new builds the record in storage owned by the index; the Destroying finalizer given
  // in the constructor is paired with it.
  new (Data) TTargetIndexRecord{UnicodeString(Key.data(), Key.size()), -1};
}

// ---- the manager ----------------------------------------------------------------------------------

TReportTargetManager::TReportTargetManager(TComPtr<IReportServices> ReporterServices)
    : FTargetIdentifierToIndexRegister(New<TTargetIdentifierToIndexRegister>()),
      FReporterServices(std::move(ReporterServices)) {}

TReportTargetManager::~TReportTargetManager() = default;

void TReportTargetManager::RegisterTarget(const UnicodeString& Identifier, const UnicodeString& Description) {
  // The new target's index is the current list length, which is the position push_back gives it
  // below. A duplicate is rejected before the list grows.
  if (!FTargetIdentifierToIndexRegister->Add(Identifier, static_cast<int32_t>(FTargetInfoArray.size())))
    throw ETargetManager(STargetAlreadyExists, {Identifier});
  FTargetInfoArray.push_back({Identifier, Description});
}

void TReportTargetManager::RegisterAlias(const UnicodeString& AliasIdentifier,
                                         const UnicodeString& TargetIdentifier) {
  const int32_t Index = FTargetIdentifierToIndexRegister->Find(TargetIdentifier);
  // The alias shares the target's index. An alias of an alias also works, since Find returns an
  // index for either kind of entry.
  if (Index < 0) throw ETargetManager(STargetForAliasNotFound, {TargetIdentifier, AliasIdentifier});
  if (!FTargetIdentifierToIndexRegister->Add(AliasIdentifier, Index))
    throw ETargetManager(STargetAlreadyExists, {AliasIdentifier});
}

void TReportTargetManager::CreateReporter(bool Cached) {
  // The reporter receives this object as its target list; a second call replaces the first
  // reporter.
  FReporter = FReporterServices->CreateReporter(Cached, static_cast<IReportTargets*>(this));
}

int32_t TReportTargetManager::GetTargetIndex(const UnicodeString& Identifier) {
  const int32_t Index = FTargetIdentifierToIndexRegister->Find(Identifier);
  if (Index < 0) throw ETargetManager(STargetNotFound, {Identifier});
  return Index;
}

TComPtr<IMultiTargetReporter> TReportTargetManager::GetReporter() {
  if (!FReporter) CreateReporter(false);
  return FReporter;
}

void TReportTargetManager::CheckDefaultTarget() {
  // The default target has an empty identifier and is never added to the index, so GetTargetIndex
  // cannot find it. With no registered targets, GetCount returns 1 and index 0 is this default.
  if (FTargetInfoArray.empty()) FTargetInfoArray.push_back({UnicodeString(), UnicodeString(SStandardTarget)});
}

const TTargetInfo& TReportTargetManager::Target(int32_t Index) {
  CheckDefaultTarget();
  // An index out of range would read past the array.
  if (Index < 0 || Index >= static_cast<int32_t>(FTargetInfoArray.size()))
    throw ETargetManager(STargetNotFound, {IntToStr(Index)});
  return FTargetInfoArray[static_cast<std::size_t>(Index)];
}

UnicodeString TReportTargetManager::GetIdentifier(int32_t Index) { return Target(Index).RecIdentifier; }

UnicodeString TReportTargetManager::GetDescription(int32_t Index) { return Target(Index).RecDescription; }

int32_t TReportTargetManager::GetCount() {
  CheckDefaultTarget();
  return static_cast<int32_t>(FTargetInfoArray.size());
}

}  // namespace Vesk
