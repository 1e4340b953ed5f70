// The morvane executable: a batch run of one program file (uclsBatchRun.h).
#include <cstdio>

#include "Zolvane/uclsBatchRun.h"
#include "Zolvane/uclsEngineBatchProgram.h"

int main(int argc, char** argv) {
  Vesk::TEngineBatchProgram program(Vesk::TEngineBatchProgram::ProgramFileLoader());
  return Vesk::RunBatch(argc, argv, program, stderr);
}
