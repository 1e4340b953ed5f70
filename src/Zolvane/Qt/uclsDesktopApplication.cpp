#include "Zolvane/Qt/uclsDesktopApplication.h"

#include <QApplication>

#include <memory>
#include <vector>

#include "Zolvane/Qt/uclsDeviceArrivalMonitor.h"
#include "Zolvane/Qt/uclsGlobalHotKey.h"
#include "Zolvane/Qt/uclsTaskSelectionTree.h"
#include "Zolvane/Qt/ucstZolvaneQtMessages.h"
#include "Zolvane/Qt/ufrmExceptionDialog.h"
#include "Zolvane/Qt/ufrmMain.h"
#include "Zolvane/uclsBatchSignals.h"

namespace Vesk {

namespace {

// The X11 hot key behind the window's hook; it always tries cHotKeyLetters, the window's letters.
class TX11HotKeyHook final : public IGlobalHotKey {
 public:
  char16_t Grab(std::u16string_view, std::function<void()> Pressed) override {
    FKey = std::make_unique<TGlobalHotKey>(std::move(Pressed));
    FKey->Register();
    return FKey->Letter();
  }
  void Release() override {
    if (FKey) FKey->Unregister();
  }
  QString UnavailableHint() const override {
    return FKey ? QString::fromUtf16(FKey->Hint().data(), qsizetype(FKey->Hint().size())) : QString();
  }

 private:
  std::unique_ptr<TGlobalHotKey> FKey;
};

// The udev monitor behind the window's hook. Where it cannot be opened no device ever signals the
// event, as in a run without a window.
class TUdevDeviceArrivalHook final : public IDeviceArrivalMonitor {
 public:
  void Start(uint64_t Event) override {
    FMonitor = std::make_unique<TDeviceArrivalMonitor>(Event);
    FMonitor->Start();
  }
  void Stop() override {
    if (FMonitor) FMonitor->Stop();
  }

 private:
  std::unique_ptr<TDeviceArrivalMonitor> FMonitor;
};

}  // namespace

std::unique_ptr<TfrmMain> NewMainWindow() {
  auto* tree = new TTaskSelectionTree;
  tree->setObjectName(QStringLiteral("vtTasks"));
  std::unique_ptr<TfrmMain> window;
  try {
    window = std::make_unique<TfrmMain>(nullptr, TTaskSelectionView{tree, tree->TaskSelectionControl()});
  } catch (...) {
    // Not yet taken over by the window.
    if (!tree->parent()) delete tree;
    throw;
  }
  tree->SetOnTaskViewChanged([w = window.get()](bool Shown) { w->TaskViewChanged(Shown); });
  window->SetGlobalHotKey(std::make_unique<TX11HotKeyHook>());
  window->SetDeviceArrivalMonitor(std::make_unique<TUdevDeviceArrivalHook>());
  return window;
}

bool DesktopAvailable() {
  return !qEnvironmentVariableIsEmpty("DISPLAY") || !qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY") ||
         !qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM");
}

int RunDesktopApplication(int argc, char** argv) {
  IgnoreBrokenPipes();
  QApplication application(argc, argv);
  const QString title = QString::fromUtf16(SAppTitle);
  QApplication::setApplicationName(title);
  QApplication::setOrganizationName(title);
  std::unique_ptr<TfrmMain> window;
  int exitCode = ecSuccess;
  try {
    window = NewMainWindow();
    window->SetErrorOutput(stderr);
    window->show();
    // Qt has taken its own options out of argv.
    std::vector<UnicodeString> arguments;
    for (int i = 0; i < argc; ++i) arguments.push_back(U(argv[i]));
    window->ApplyCommandLine(arguments);
    if (!window->ClosedByProgram() || !window->RunFinished()) QApplication::exec();
    exitCode = window->ExitCode();
  } catch (...) {
    // Start-up failed (the window, the command line, the first load): the window has written it as a
    // run without a window does, with that run's exit code; it is shown unless nobody watches, then
    // the program ends.
    if (window && window->ExitCode() != ecSuccess) {
      exitCode = window->ExitCode();
    } else {
      exitCode = ecRunFailed;
      try {
        throw;
      } catch (const Exception& e) {
        TBatchRunHost::WriteError(stderr, e);
      } catch (...) {}
    }
    if (!window || !window->Unattended()) TfrmExceptionDialog::ShowException(std::current_exception());
  }
  window.reset();
  return exitCode;
}

}  // namespace Vesk
