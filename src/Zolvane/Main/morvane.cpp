// The morvane executable: the desktop window where a display is there, otherwise a batch run of one
// program file (uclsBatchRun.h).
#include <cstdio>

#include "Zolvane/uclsBatchRun.h"
#include "Zolvane/uclsEngineBatchProgram.h"
#ifdef MORVANE_DESKTOP
#include "Zolvane/Qt/uclsDesktopApplication.h"
#endif

int main(int argc, char** argv) {
#ifdef MORVANE_DESKTOP
  if (Vesk::DesktopAvailable()) return Vesk::RunDesktopApplication(argc, argv);
#endif
  Vesk::TEngineBatchProgram program(Vesk::TEngineBatchProgram::ProgramFileLoader());
  return Vesk::RunBatch(argc, argv, program, stderr);
}
