// The desktop window of morvane: the morvane executable turns into this one when there is a display,
// so that a batch run never loads Qt.
#include "Zolvane/Qt/uclsDesktopApplication.h"

int main(int argc, char** argv) { return Vesk::RunDesktopApplication(argc, argv); }
