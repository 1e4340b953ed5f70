// The report targets of one loaded program: the named report pages that its ReportTargets section
// declares, with their aliases. Element loaders turn target names into indexes; the host lists the
// targets and makes the program's one multi-target reporter, with one output per target.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "Tarnic/Loaders/uclsProcessItemXMLLoader.h"
#include "Utils/uclsHashUtils.h"
#include "Utils/uintReporter.h"

namespace Vesk {

// The targets as the host sees them; an index must be below the count.
class IReportTargets : public virtual IInterface {
  VESK_INTERFACE(IReportTargets, "{3B8E2D71-6C0A-4F59-A1D4-7E92C5B0F6A3}")
 public:
  virtual UnicodeString GetIdentifier(int32_t Index) = 0;
  virtual UnicodeString GetDescription(int32_t Index) = 0;
  virtual int32_t GetCount() = 0;
};

// What the program loader fills while it reads the ReportTargets section.
class IReportTargetManager : public IReportTargetRegister {
  VESK_INTERFACE(IReportTargetManager, "{9D4A6F13-2E87-4B0C-8F5A-C1D3E7B29460}")
 public:
  virtual void RegisterTarget(const UnicodeString& Identifier, const UnicodeString& Description) = 0;
  virtual void RegisterAlias(const UnicodeString& AliasIdentifier, const UnicodeString& TargetIdentifier) = 0;
  virtual void CreateReporter(bool Cached) = 0;
};

// Implemented by the host: one reporter with one output per target; a cached one keeps the report
// items so that they can be iterated.
class IReportServices : public virtual IInterface {
  VESK_INTERFACE(IReportServices, "{E1C57B94-0A3D-4E26-9B7F-58D2A6C3F1E0}")
 public:
  virtual TComPtr<IMultiTargetReporter> CreateReporter(bool Cached, IReportTargets* ReportTargets) = 0;
};

struct TTargetInfo {
  UnicodeString RecIdentifier;
  UnicodeString RecDescription;
};
using TTargetInfoArray = std::vector<TTargetInfo>;

class TReportTargetManager : public TInterfacedObject, public IReportTargetManager, public IReportTargets {
  VESK_CLASS(TReportTargetManager, TInterfacedObject)
  explicit TReportTargetManager(TComPtr<IReportServices> ReporterServices);
  ~TReportTargetManager() override;

  // IReportTargetManager
  // Raises ETargetManager when the identifier is already a target or an alias (case is ignored).
  void RegisterTarget(const UnicodeString& Identifier, const UnicodeString& Description) override;
  // The alias names the target's index and adds no target.
  void RegisterAlias(const UnicodeString& AliasIdentifier, const UnicodeString& TargetIdentifier) override;
  // Replaces the reporter made before.
  void CreateReporter(bool Cached) override;

  // IReportTargetRegister
  int32_t GetTargetIndex(const UnicodeString& Identifier) override;
  // Made uncached on first use.
  TComPtr<IMultiTargetReporter> GetReporter() override;

  // IReportTargets
  UnicodeString GetIdentifier(int32_t Index) override;
  UnicodeString GetDescription(int32_t Index) override;
  int32_t GetCount() override;

  // A program without targets gets one, "Standard", that no name finds.
  void CheckDefaultTarget();

  // Maps identifiers and aliases, without regard to case, to target indexes.
  class TTargetIdentifierToIndexRegister : public TAbstractHashIndex {
    VESK_CLASS(TTargetIdentifierToIndexRegister, TAbstractHashIndex)
    TTargetIdentifierToIndexRegister();
    // The index of Identifier, or -1.
    int32_t Find(const UnicodeString& Identifier);
    // False when Identifier is present already.
    bool Add(const UnicodeString& Identifier, int32_t Index);

   protected:
    bool Compare(const void* Parameter, const void* Data, uint32_t HashValue) override;
    void InitializeParams(TAbstractHashIndexParamsRecord& Params) override;
    uint32_t DetermineHashValue(const void* Data) override;
    uint32_t DetermineParameterHashValue(const void* Parameter) override;
    void InitializeData(void* Data, const void* Parameter, uint32_t HashValue) override;
  };

 private:
  const TTargetInfo& Target(int32_t Index);

  TTargetInfoArray FTargetInfoArray;
  std::unique_ptr<TTargetIdentifierToIndexRegister> FTargetIdentifierToIndexRegister;
  TComPtr<IMultiTargetReporter> FReporter;
  TComPtr<IReportServices> FReporterServices;
};

}  // namespace Vesk
