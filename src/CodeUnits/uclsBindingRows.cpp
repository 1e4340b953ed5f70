#include "CodeUnits/uclsBindingRows.h"

#include "CodeUnits/uclsCodeUnitNames.h"
#include "CodeUnits/ucstCodeUnitsMessages.h"
#include "IdentReg/uclsIdentifierRegister.h"

namespace Vesk::Bindings {

TObject* HandToScript(TObject* Object) noexcept {
  if (auto* Counted = CheckedObjectCast<TInterfacedObject>(Object)) Counted->ReleaseCreationReference();
  TObject::MarkOwnedByScript(Object, true);
  return Object;
}

void FillBlockNames(std::span<const TClassBlock> Blocks, std::span<UnicodeString> Names,
                    const char16_t* UnitName) {
  std::size_t Next = 0;
  for (const TClassBlock& B : Blocks) {
    if (B.Members) {
      const TMembers M = B.Members();
      if (static_cast<int32_t>(M.size()) != B.Count || Next + M.size() > Names.size())
        throw ECodeUnitRegistration(CodeUnits::SBindingTableMismatch,
                                    {UnitName, M.empty() ? UnicodeString() : M[0].Name,
                                     static_cast<int32_t>(M.size()), int32_t(B.Count)});
      for (std::size_t K = 0; K < M.size(); ++K) Names[Next + K] = M[K].Name;
    }
    Next += static_cast<std::size_t>(B.Count);
  }
  if (Next != Names.size())
    throw ECodeUnitRegistration(CodeUnits::SBindingTableMismatch,
                                {UnitName, UnicodeString(u"the table"), static_cast<int32_t>(Next),
                                 static_cast<int32_t>(Names.size())});
}

void RegisterMember(TIdentifierRegister& R, TStructuredTypeIdentifierRegistration& STR, DT Owner,
                    const UnicodeString& Name, const TClassMember& M) {
  const DT Result = M.Result ? M.Result(STR) : nullptr;
  switch (M.Kind) {
    case mkConstructor: R.AddObjectContructor(Name, Owner, *M.Getter); break;
    case mkFunction: R.AddObjectFunction(Name, Owner, *M.Getter, Result); break;
    case mkProcedure: R.AddObjectProcedure(Name, Owner, *M.Getter); break;
    case mkProperty: R.AddObjectProperty(Name, Owner, M.Getter, M.Setter, Result, M.IsDefault); break;
    case mkClassFunction: R.AddClassFunction(Name, Owner, *M.Getter, Result); break;
    case mkClassProcedure: R.AddClassProcedure(Name, Owner, *M.Getter); break;
    case mkClassProperty: R.AddClassProperty(Name, Owner, M.Getter, nullptr, Result, false); break;
    case mkInterfaceFunction: R.AddInterfaceFunction(Name, Owner, *M.Getter, Result); break;
    case mkInterfaceProcedure: R.AddInterfaceProcedure(Name, Owner, *M.Getter); break;
    case mkInterfaceProperty:
      R.AddInterfaceProperty(Name, Owner, M.Getter, M.Setter, Result, M.IsDefault);
      break;
    case mkGlobal: R.AddFunction(Name, *M.Getter, Result); break;
  }
}

void RegisterBlocks(TIdentifierRegister& R, TStructuredTypeIdentifierRegistration& STR, TRegNameReader& Names,
                    std::span<const TClassBlock> Blocks) {
  for (const TClassBlock& B : Blocks) {
    if (!B.Members) {
      // A type made known; a block still waiting for its binding passes its names by.
      if (B.Owner) B.Owner(STR);
      for (int32_t K = 0; K < B.Count; ++K) Names.Next();
      continue;
    }
    const DT Owner = B.Owner ? B.Owner(STR) : nullptr;
    for (const TClassMember& M : B.Members()) RegisterMember(R, STR, Owner, Names.Next(), M);
  }
}

}  // namespace Vesk::Bindings
