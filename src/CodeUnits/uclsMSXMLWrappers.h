// The XML document layer for scripts: the members of DOM documents and nodes, node lists, the XML
// writer and the SAX reader, and the class functions Create and CreateRemote of the five creator
// classes. Documents, nodes, writers and readers are reference-counted interfaces: scripts hold them by
// interface and never free them.
#pragma once

#include "CodeUnits/uclsCodeUnitNames.h"

namespace Vesk {

class TIdentifierRegister;
class TStructuredTypeIdentifierRegistration;

// Points Info at the 113 member names, in registration order.
void InitMSXMLRegNames(TRegInfo& Info);
void RegisterMSXMLWrappers(TIdentifierRegister& IdentifierRegister, TStructuredTypeIdentifierRegistration& STR,
                           const TRegInfo& Info);

}  // namespace Vesk
