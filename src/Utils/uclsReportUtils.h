// The report serializer: the base of every reporter. Each call of IMultiTargetReporter becomes one
// queue record, taken from the pool of its kind and handed under the serializer's lock to the virtual
// Enqueue, which a descendant implements (the RTF reporter). The serializer draws nothing itself.
//
// Both record kinds begin with TReportQueueBase, so one chain may mix them and RecKind tells them
// apart. Records are plain pool records whose strings a zero-filled record holds as empty; a released
// record has its strings finalised by the pool.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>

#include "Utils/uclsRecordAllocationUtils.h"
#include "Utils/uintReporter.h"

namespace Vesk {

enum TReportQueueKind : uint8_t { ikInformation, ikLabelValue };

struct TReportQueueBase;
using PReportQueueBase = TReportQueueBase*;
struct TReportQueueBase {
  PReportQueueBase RecNext;  // next record of a chain, null at the end
  TReportQueueKind RecKind;
  int32_t RecTargetIndex;
};

struct TInformationQueueRecord {
  TReportQueueBase RecBase;
  UnicodeString RecValue;
  TMarkupKind RecMarkupKind;
};
using PInformationQueueRecord = TInformationQueueRecord*;

struct TLabelValueQueueRecord {
  TReportQueueBase RecBase;
  UnicodeString RecLabel;
  UnicodeString RecValue;
};
using PLabelValueQueueRecord = TLabelValueQueueRecord*;

// The pools of queue records: 64 KB pages, native alignment, one free list; new records zero-filled.
class TQueueRecordAllocater : public TRecordAllocater {
  VESK_CLASS(TQueueRecordAllocater, TRecordAllocater)
  TQueueRecordAllocater(uint32_t RecordSize, TRecordFinalizer Finalizer)
      : TRecordAllocater(RecordSize, 65536, alNativeSize, plGlobal, Finalizer) {}

 protected:
  void InitRecord(void* Data) override { std::memset(Data, 0, RecordSize()); }
};

class TInformationQueueRecordAllocater : public TQueueRecordAllocater {
  VESK_CLASS(TInformationQueueRecordAllocater, TQueueRecordAllocater)
  TInformationQueueRecordAllocater()
      : TQueueRecordAllocater(sizeof(TInformationQueueRecord), TRecordFinalizer::Destroying<TInformationQueueRecord>()) {}
};

class TLabelValueQueueRecordAllocater : public TQueueRecordAllocater {
  VESK_CLASS(TLabelValueQueueRecordAllocater, TQueueRecordAllocater)
  TLabelValueQueueRecordAllocater()
      : TQueueRecordAllocater(sizeof(TLabelValueQueueRecord), TRecordFinalizer::Destroying<TLabelValueQueueRecord>()) {}
};

class TReportSerializer : public TInterfacedObject, public IMultiTargetReporter {
  VESK_CLASS(TReportSerializer, TInterfacedObject)
  TReportSerializer();
  ~TReportSerializer() override;

  void BeginReport() override;
  void EndReport() override;
  void Report(int32_t TargetIndex, const UnicodeString& Text, TMarkupKind MarkupKind) final;
  void ReportLabelValue(int32_t TargetIndex, const UnicodeString& LabelText, const UnicodeString& Value) final;
  void SetDefaultTargetIndex(int32_t TargetIndex) final;
  // The base has no cache: EUnsupported "Operation not supported".
  TComPtr<IReportItemIterator> GetIterator(int32_t TargetIndex) override;

  int32_t DefaultTargetIndex() const noexcept { return FDefaultTargetIndex.load(std::memory_order_relaxed); }

 protected:
  // Takes a new record, called with the lock held. The base drops it back into its pool: a serializer
  // that queues nowhere must not lose records.
  virtual void Enqueue(PReportQueueBase Item);
  // Gives a record back to the pool of its kind; the caller holds the lock.
  void ReleaseRecord(PReportQueueBase Item) noexcept;

  // The critical section of the runtime is re-entrant: Enqueue of a descendant may call back into the
  // serializer on the same thread.
  std::recursive_mutex FCriticalSection;

 private:
  // Set by the worker, read by any caller of Report.
  std::atomic<int32_t> FDefaultTargetIndex{0};
  TInPlace<TInformationQueueRecordAllocater> FInformationAllocater;
  TInPlace<TLabelValueQueueRecordAllocater> FLabelValueAllocater;
};

}  // namespace Vesk
