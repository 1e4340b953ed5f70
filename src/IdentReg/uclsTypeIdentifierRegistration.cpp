/*
 * Walks an interface's parent chain to find the ancestor that the derived catalogue getters
 * register as the parent record.
 */
#include "IdentReg/uclsTypeIdentifierRegistration.h"

#include "IdentReg/uclsExceptions.h"
#include "IdentReg/uclsIdentifierRegister.h"
#include "IdentReg/ucstIdentRegMessages.h"
#include "Platform/Core/SysUtils.h"

namespace Vesk {

using namespace IdentReg;

PInterfaceTypeInfo TStructuredTypeIdentifierRegistration::FindInterfaceAncestor(PInterfaceTypeInfo InterfaceTypeInfo,
                                                                               const UnicodeString& AncestorName) {
  // Errors name the interface the walk started from. Example: for Parameters with ancestor
  // _DynaCollection, each step moves to the parent until a name matches without regard to case.
  for (PInterfaceTypeInfo Current = InterfaceTypeInfo;;) {
    PInterfaceTypeInfo Parent = Current->Parent;
    if (!Parent) {
      if (AncestorName.IsEmpty())
        throw EIdentifierResolving(Format(SNoParent, {UnicodeString(InterfaceTypeInfo->Name)}));
      throw EIdentifierResolving(Format(SNoAncestorNamed, {UnicodeString(InterfaceTypeInfo->Name), AncestorName}));
    }
    if (AncestorName.IsEmpty() || SameText(std::u16string_view(Parent->Name), AncestorName.view())) return Parent;
    Current = Parent;
  }
}

}  // namespace Vesk
