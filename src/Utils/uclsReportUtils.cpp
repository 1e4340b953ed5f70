/*
 * Turns each report call into a pooled queue record that is filled under the serializer's lock and
 * passed to Enqueue, while the default target is kept in an atomic that is read without the lock.
 */
#include "Utils/uclsReportUtils.h"

#include "Utils/uclsUtilsExceptions.h"
#include "Utils/ucstReportMessages.h"

namespace Vesk {

TReportSerializer::TReportSerializer() = default;
TReportSerializer::~TReportSerializer() = default;

// Every run starts reporting to target 0 until SetDefaultTargetIndex says otherwise.
void TReportSerializer::BeginReport() { FDefaultTargetIndex.store(0, std::memory_order_relaxed); }

void TReportSerializer::EndReport() {}

void TReportSerializer::Report(int32_t TargetIndex, const UnicodeString& Text, TMarkupKind MarkupKind) {
  // -1 selects the default target, which is read before the lock is taken.
  if (TargetIndex == -1) TargetIndex = DefaultTargetIndex();
  std::lock_guard lock(FCriticalSection);
  auto* Rec = static_cast<PInformationQueueRecord>(FInformationAllocater.New());
  Rec->RecBase.RecKind = ikInformation;
  Rec->RecBase.RecTargetIndex = TargetIndex;
  Rec->RecValue = Text;
  Rec->RecMarkupKind = MarkupKind;
  // Enqueue owns the record from here: it either queues it or gives it back through ReleaseRecord.
  Enqueue(&Rec->RecBase);
}

void TReportSerializer::ReportLabelValue(int32_t TargetIndex, const UnicodeString& LabelText,
                                         const UnicodeString& Value) {
  if (TargetIndex == -1) TargetIndex = DefaultTargetIndex();
  std::lock_guard lock(FCriticalSection);
  auto* Rec = static_cast<PLabelValueQueueRecord>(FLabelValueAllocater.New());
  Rec->RecBase.RecKind = ikLabelValue;
  Rec->RecBase.RecTargetIndex = TargetIndex;
  Rec->RecLabel = LabelText;
  Rec->RecValue = Value;
  Enqueue(&Rec->RecBase);
}

void TReportSerializer::SetDefaultTargetIndex(int32_t TargetIndex) {
  FDefaultTargetIndex.store(TargetIndex, std::memory_order_relaxed);
}

TComPtr<IReportItemIterator> TReportSerializer::GetIterator(int32_t) {
  throw EUnsupported(SReportOperationNotSupported);
}

void TReportSerializer::Enqueue(PReportQueueBase Item) { ReleaseRecord(Item); }

void TReportSerializer::ReleaseRecord(PReportQueueBase Item) noexcept {
  // A record must go back to the pool it came from, whose finaliser destroys that kind's strings;
  // RecKind, which both layouts share, picks the pool.
  if (Item->RecKind == ikInformation)
    FInformationAllocater.Release(Item);
  else
    FLabelValueAllocater.Release(Item);
}

}  // namespace Vesk
