/*
 * Copying between objects runs in two steps: Assign asks the source's AssignTo to do the work, and
 * where neither side overrides its method, AssignError raises EConvertError.
 */
#include "Platform/Classes/Persistent.h"

#include "Platform/Classes/ClassesConsts.h"
#include "Platform/Core/SysUtils.h"

namespace Vesk {

void TPersistent::Assign(const TPersistent* source) {
  if (source) source->AssignTo(this);
  else AssignError(nullptr);
}

// The roles swap here, so the message names the source first and the destination second.
void TPersistent::AssignTo(TPersistent* dest) const { dest->AssignError(this); }

void TPersistent::AssignError(const TPersistent* source) const {
  UnicodeString sourceName = source ? source->ClassName() : UnicodeString(u"nil");
  throw EConvertError(ClassesConsts::SAssignError, {sourceName, ClassName()});
}

UnicodeString TPersistent::GetNamePath() const { return ClassName(); }

}  // namespace Vesk
