#include "Zolvane/Qt/uclsDesktopApplication.h"

#include <QApplication>

#include <memory>
#include <vector>

#include "Zolvane/Qt/ucstZolvaneQtMessages.h"
#include "Zolvane/Qt/ufrmExceptionDialog.h"
#include "Zolvane/Qt/ufrmMain.h"

namespace Vesk {

bool DesktopAvailable() {
  return !qEnvironmentVariableIsEmpty("DISPLAY") || !qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY") ||
         !qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM");
}

int RunDesktopApplication(int argc, char** argv) {
  QApplication application(argc, argv);
  const QString title = QString::fromUtf16(SAppTitle);
  QApplication::setApplicationName(title);
  QApplication::setOrganizationName(title);
  std::unique_ptr<TfrmMain> window;
  int exitCode = 0;
  try {
    window = std::make_unique<TfrmMain>();
    window->show();
    // Qt has taken its own options out of argv.
    std::vector<UnicodeString> arguments;
    for (int i = 0; i < argc; ++i) arguments.push_back(U(argv[i]));
    window->ApplyCommandLine(arguments);
    if (!window->ClosedByProgram() || !window->RunFinished()) exitCode = QApplication::exec();
  } catch (...) {
    // Start-up failed (the window, the command line, the first load): shown, then the program ends.
    TfrmExceptionDialog::ShowException(std::current_exception());
    exitCode = 1;
  }
  window.reset();
  return exitCode;
}

}  // namespace Vesk
