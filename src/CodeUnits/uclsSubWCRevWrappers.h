// The working-copy revision component for scripts: "GetWCInfo" and "GetWCInfo2" examine a path, seventeen
// read-only properties tell its revisions, dates, URL, author, modifications and locks, and the class
// functions "Create" and "CreateRemote" of CoSubWCRev make the component. The component reads a
// Subversion working copy through the svn command-line client.
#pragma once

#include "CodeUnits/uclsCodeUnitNames.h"

namespace Vesk {

class TIdentifierRegister;
class TStructuredTypeIdentifierRegistration;

// Registers the component's class under CoSubWCRev's class id (idempotent).
void RegisterSubWCRevClass();

// Points Info at the 21 member names, in registration order.
void InitSubWCRevRegNames(TRegInfo& Info);
void RegisterSubWCRevWrappers(TIdentifierRegister& IdentifierRegister, TStructuredTypeIdentifierRegistration& STR,
                              const TRegInfo& Info);

}  // namespace Vesk
