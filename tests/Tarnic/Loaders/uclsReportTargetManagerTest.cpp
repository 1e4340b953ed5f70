/*
 * Tests the report target manager: targets are numbered in the order they are registered, aliases
 * resolve to them, lookups ignore case, and clashes or unknown names raise an ETargetManager that
 * names them. With nothing registered it offers one "Standard" target that no name finds.
 * TProbeServices stands in as the host: it counts the reporters it is asked for and notes the
 * descriptions of the targets it was given, while each TProbeReporter keeps the Cached flag it was
 * made with. Every test gets a fresh Services and a Manager built on it.
 */
#include <gtest/gtest.h>

#include <string>

#include "Platform/Core/SysUtils.h"
#include "Tarnic/Loaders/uclsReportTargetManager.h"
#include "Tarnic/uclsExceptions.h"

using namespace Vesk;

namespace {

// A reporter that only tells which call made it.
class TProbeReporter : public TInterfacedObject, public IMultiTargetReporter {
  VESK_CLASS(TProbeReporter, TInterfacedObject)
  explicit TProbeReporter(bool Cached) : FCached(Cached) {}
  void BeginReport() override {}
  void EndReport() override {}
  void Report(int32_t, const UnicodeString&, TMarkupKind) override {}
  void ReportLabelValue(int32_t, const UnicodeString&, const UnicodeString&) override {}
  void SetDefaultTargetIndex(int32_t) override {}
  TComPtr<IReportItemIterator> GetIterator(int32_t) override { return nullptr; }
  bool FCached;
};

// The host: makes probe reporters and notes the targets it was shown.
class TProbeServices : public TInterfacedObject, public IReportServices {
  VESK_CLASS(TProbeServices, TInterfacedObject)
  TComPtr<IMultiTargetReporter> CreateReporter(bool Cached, IReportTargets* Targets) override {
    // Made counts every request, so a test can check that the manager asks only once.
    ++Made;
    // Cleared first, so Descriptions shows only the targets of the latest request, each followed
    // by ';' (one target "Alpha" gives "Alpha;").
    Descriptions.clear();
    for (int32_t I = 0; I < Targets->GetCount(); ++I)
      Descriptions += ToUTF8(Targets->GetDescription(I)) + ";";
    return TComPtr<IMultiTargetReporter>(New<TProbeReporter>(Cached).Get());
  }
  int Made = 0;
  std::string Descriptions;
};

struct ReportTargets : ::testing::Test {
  TComPtr<TProbeServices> Services = New<TProbeServices>();
  // The manager is built on the probe host, so every reporter it creates passes through Services.
  TComPtr<TReportTargetManager> Manager = New<TReportTargetManager>(TComPtr<IReportServices>(Services.Get()));

  template <class F>
  std::string Refused(F&& f) {
    try {
      f();
    } catch (const ETargetManager& E) {
      return E.what();
    }
    return "(nothing raised)";
  }
};

}  // namespace

TEST_F(ReportTargets, TargetsAreNumberedInOrderAndAliasesAndCaseFindTheSameIndex) {
  Manager->RegisterTarget(u"A"_us, u"First page"_us);
  Manager->RegisterTarget(u"B"_us, u"Second page"_us);
  Manager->RegisterAlias(u"Bee"_us, u"b"_us);
  EXPECT_EQ(Manager->GetTargetIndex(u"a"_us), 0);
  EXPECT_EQ(Manager->GetTargetIndex(u"B"_us), 1);
  EXPECT_EQ(Manager->GetTargetIndex(u"BEE"_us), 1);
  EXPECT_EQ(Manager->GetCount(), 2) << "an alias adds no target";
  EXPECT_EQ(ToUTF8(Manager->GetIdentifier(1)), "B");
  EXPECT_EQ(ToUTF8(Manager->GetDescription(0)), "First page");
  // The 300 new targets follow A and B, so T0 is index 2 and T299 is 2 + 299 = 301. The alias must
  // still resolve after the register has grown.
  for (int I = 0; I < 300; ++I) Manager->RegisterTarget(UnicodeString(u"T") + IntToStr(I), u"x"_us);
  EXPECT_EQ(Manager->GetTargetIndex(u"t299"_us), 301) << "the register grows";
  EXPECT_EQ(Manager->GetTargetIndex(u"bee"_us), 1);
}

TEST_F(ReportTargets, DuplicatesAndUnknownNamesAreRefusedWithTheirName) {
  Manager->RegisterTarget(u"Main"_us, u"Main page"_us);
  Manager->RegisterAlias(u"M"_us, u"Main"_us);
  // Targets and aliases share one set of names compared without case: MAIN clashes with Main, and
  // m clashes with the alias M.
  EXPECT_EQ(Refused([&] { Manager->RegisterTarget(u"MAIN"_us, u"again"_us); }),
            "Report target MAIN already exists");
  EXPECT_EQ(Refused([&] { Manager->RegisterTarget(u"m"_us, u"alias name"_us); }),
            "Report target m already exists");
  EXPECT_EQ(Refused([&] { Manager->RegisterAlias(u"main"_us, u"M"_us); }),
            "Report target main already exists");
  // An alias to an unknown target names both the target and the alias.
  EXPECT_EQ(Refused([&] { Manager->RegisterAlias(u"X"_us, u"Other"_us); }),
            "Report target Other for alias X not found");
  EXPECT_EQ(Refused([&] { Manager->GetTargetIndex(u"X"_us); }), "Report target X not found");
  EXPECT_EQ(Manager->GetCount(), 1);
  // Only index 0 exists, so index 1 is refused with the number in its message.
  EXPECT_EQ(Refused([&] { Manager->GetDescription(1); }), "Report target 1 not found");
}

TEST_F(ReportTargets, WithoutTargetsThereIsOneStandardTargetThatNoNameFinds) {
  EXPECT_EQ(Manager->GetCount(), 1);
  EXPECT_EQ(ToUTF8(Manager->GetDescription(0)), "Standard");
  EXPECT_EQ(ToUTF8(Manager->GetIdentifier(0)), "");
  // The message has two spaces because the empty name sits between them.
  EXPECT_EQ(Refused([&] { Manager->GetTargetIndex(UnicodeString()); }), "Report target  not found");
  EXPECT_EQ(Refused([&] { Manager->GetTargetIndex(u"Standard"_us); }), "Report target Standard not found");
}

TEST_F(ReportTargets, TheReporterIsMadeOnceOnFirstUseAndReplacedByCreateReporter) {
  Manager->RegisterTarget(u"A"_us, u"Alpha"_us);
  // The first GetReporter builds the reporter; the second returns the same one, so Made stays 1.
  const auto First = Manager->GetReporter();
  EXPECT_EQ(Manager->GetReporter().Get(), First.Get());
  EXPECT_EQ(Services->Made, 1);
  EXPECT_EQ(Services->Descriptions, "Alpha;") << "the host sees the targets";
  EXPECT_FALSE(static_cast<TProbeReporter*>(First.Get())->FCached);
  // CreateReporter(true) replaces the reporter: the next GetReporter returns a new, cached one,
  // and Made reaches 2.
  Manager->CreateReporter(true);
  const auto Second = Manager->GetReporter();
  EXPECT_NE(Second.Get(), First.Get());
  EXPECT_TRUE(static_cast<TProbeReporter*>(Second.Get())->FCached);
  EXPECT_EQ(Services->Made, 2);
}
