// The script bindings of the mail library: addresses, header lists, boundaries, message parts, part
// collections, text parts and messages (positions 1 to 126 of the unit's name record), and the TCP
// connection, TCP client, explicit-TLS, message and SMTP clients (positions 127 to 177).
//
// Every member is one member-table row (CodeUnits/uclsBindingRows.h) read from the C++ signature; the
// few constructors that refuse a class, the suffixed CharSet getter of parts and DoCreateAttachment keep
// hand-written wrapper rows. The registration walks the blocks of owner types in a fixed order; each
// owner holds a run of positions, and the k-th name feeds the k-th registration. What the clients do
// (and refuse) is theirs: Platform/Mail/MailClients.h.
#pragma once

#include <cstdint>

#include "CodeUnits/uclsCodeUnitNames.h"

namespace Vesk {

class TIdentifierRegister;
class TStructuredTypeIdentifierRegistration;

namespace IndyWrappers {
inline constexpr int32_t cRegistrationCount = 177;
// The positions that register a member (all of them).
int32_t FilledPositionCount() noexcept;
}  // namespace IndyWrappers

// Points Info at the 177 member names.
void InitIndyRegNames(TRegInfo& Info);
// Registers the mail members with their names from Info.
void RegisterIndyWrappers(TIdentifierRegister& IdentifierRegister, TStructuredTypeIdentifierRegistration& STR,
                          const TRegInfo& Info);

}  // namespace Vesk
