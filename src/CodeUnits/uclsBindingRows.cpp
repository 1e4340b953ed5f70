/*
 * Registers the rows of the binding units' member tables with the identifier register, and notes
 * how objects of classes that lack a constructor without arguments are made, so that
 * CreateInstanceOf can name those ways in its error. FillBlockNames lays a unit's member names out
 * by block position and checks each table against its block's count. RegisterBlocks then walks the
 * same blocks in the same order, taking one name from the reader per position, and RegisterMember
 * hands each row to the register by its kind. The notes are process-wide and shared under one
 * mutex.
 */
#include "CodeUnits/uclsBindingRows.h"

#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

#include "CodeUnits/uclsCodeUnitNames.h"
#include "CodeUnits/ucstCodeUnitsMessages.h"
#include "IdentReg/uclsIdentifierRegister.h"

namespace Vesk::Bindings {

namespace {

// What makes the objects of the classes that have no constructor without arguments, noted while the
// members are registered (on the main thread) and read when a script makes one without arguments.
struct TCreationNotes {
  // Guards both maps: registration writes them and CreateInstanceOf reads them.
  std::mutex Lock;
  std::unordered_map<TClass, std::vector<std::u16string>> Constructors;  // "(Name: Type; ...)"
  std::unordered_map<TClass, std::vector<std::u16string>> Makers;        // "TOwner.Member"
};
// A function-local static, so the notes are built on first use whatever the order of static
// initialisation.
TCreationNotes& CreationNotes() {
  static TCreationNotes Notes;
  return Notes;
}

// An equal text is dropped, so a unit registered twice still lists each way once.
void Note(std::unordered_map<TClass, std::vector<std::u16string>>& Map, TClass C, std::u16string Text) {
  auto& List = Map[C];
  for (const auto& Known : List)
    if (Known == Text) return;  // the same unit registered again
  List.push_back(std::move(Text));
}

// The class of an object type registration; null for any other type.
TClass ClassOfType(DT Type) noexcept {
  return Type && Type->RecRegistrationType == ctqObjectType
             ? reinterpret_cast<TObjectTypeRecord*>(Type)->RecValue
             : nullptr;
}

// Parameter 0 of a constructor's binding is the receiver, so only a constructor with a parameter
// after it is noted, and the text starts at index 1. For example, Self, FileName: string, Mode:
// Integer gives "Create(FileName: string; Mode: Integer)". Classes with a Factory are skipped
// because they can be made without arguments.
void NoteCreation(DT Owner, const UnicodeString& Name, const TClassMember& M, DT Result) {
  if (M.Kind == mkConstructor) {
    const TClass C = ClassOfType(Owner);
    if (!C || C->Factory || M.Getter->ParameterCount <= 1) return;
    std::u16string Text(Name.view());
    Text += u'(';
    for (int32_t K = 1; K < M.Getter->ParameterCount; ++K) {
      const TParameterInfo& P = M.Getter->Parameters[K];
      if (K > 1) Text += u"; ";
      Text += P.RecName.view();
      if (!P.RecTypeName.IsEmpty()) (Text += u": ") += P.RecTypeName.view();
    }
    Text += u')';
    std::lock_guard G(CreationNotes().Lock);
    Note(CreationNotes().Constructors, C, std::move(Text));
  } else if (M.ResultConcrete &&
             (M.Kind == mkFunction || M.Kind == mkClassFunction || M.Kind == mkProperty)) {
    // A member whose concrete result is an object of class C is noted under C as "Owner.Member".
    // Members without an owner are skipped.
    const TClass C = ClassOfType(Result);
    if (!C || C->Factory || !Owner) return;
    std::u16string Text(Owner->RecIdentifier.view());
    (Text += u'.') += Name.view();
    std::lock_guard G(CreationNotes().Lock);
    Note(CreationNotes().Makers, C, std::move(Text));
  }
}

// What makes the objects of classes whose makers name their result only at run time (a boxed value),
// or that the engine's statements hand to scripts.
constexpr struct {
  const char16_t* Class;
  const char16_t* Maker;
} cOtherMakers[] = {
    {u"TMaskObject", u"TMaskManager.NewObject"},
    {u"TSamplePoint", u"TSamplePointManager.NewPoint"},
    {u"TSamplePoint32", u"TSamplePoint32Manager.NewPoint"},
    {u"TProcessInfo", u"the statement CreateProcess"},
    {u"TTask", u"the task statements and task iterations"},
    {u"TFileSelection", u"the file-selection module"},
    {u"TFile", u"the file-selection module"},
    {u"TDirectory", u"the file-selection module"},
};

}  // namespace

TObject* CreateInstanceOf(TClass C) {
  // A class with a Factory is made directly, and no message is built.
  if (C->Factory) return C->Create();
  std::u16string Ways;
  const char16_t* Message = nullptr;
  {
    TCreationNotes& Notes = CreationNotes();
    std::lock_guard G(Notes.Lock);
    // A class without constructors of its own is made by those it inherits, under its own name.
    for (TClass A = C; A && !Message; A = A->Parent)
      if (const auto Found = Notes.Constructors.find(A); Found != Notes.Constructors.end()) {
        for (const auto& Signature : Found->second) {
          if (!Ways.empty()) Ways += CodeUnits::SCreateAlternative;
          (Ways += C->Name) += u'.';
          Ways += Signature;
        }
        Message = CodeUnits::SCreateNeedsArguments;
      }
    if (!Message) {
      // The fixed table assigns rather than appends, so it runs before the noted makers, which are
      // then joined with ", ".
      for (const auto& Other : cOtherMakers)
        if (std::u16string_view(C->Name) == Other.Class) Ways = Other.Maker;
      if (const auto Found = Notes.Makers.find(C); Found != Notes.Makers.end())
        for (const auto& Maker : Found->second) {
          if (!Ways.empty()) Ways += u", ";
          Ways += Maker;
        }
      if (!Ways.empty()) Message = CodeUnits::SCreateByOwner;
    }
  }
  // With neither constructors nor makers noted, the class is made anyway, and the runtime raises
  // its own error if it is abstract.
  if (!Message) return C->Create();  // abstract indeed: the runtime's error
  throw EInvalidOperation(Message, {C->ClassName(), UnicodeString(Ways)});
}

TObject* HandToScript(TObject* Object) noexcept {
  // Only a TInterfacedObject gives up its creation reference. Any object gets the script-ownership
  // mark.
  if (auto* Counted = CheckedObjectCast<TInterfacedObject>(Object)) Counted->ReleaseCreationReference();
  TObject::MarkOwnedByScript(Object, true);
  return Object;
}

void FillBlockNames(std::span<const TClassBlock> Blocks, std::span<UnicodeString> Names,
                    const char16_t* UnitName) {
  // Next advances by each block's Count even for a waiting block, whose names stay empty. For
  // example, blocks of 3 (bound), 2 (waiting) and 4 (bound) fill names 0–2 and 5–8, leaving 3–4
  // empty, for 9 in all.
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
  // Catches blocks whose counts sum to fewer positions than the record holds.
  if (Next != Names.size())
    throw ECodeUnitRegistration(CodeUnits::SBindingTableMismatch,
                                {UnitName, UnicodeString(u"the table"), static_cast<int32_t>(Next),
                                 static_cast<int32_t>(Names.size())});
}

void RegisterMember(TIdentifierRegister& R, TStructuredTypeIdentifierRegistration& STR, DT Owner,
                    const UnicodeString& Name, const TClassMember& M) {
  // The result type is fetched before the member is added, which also registers it in the
  // catalogue first. NoteCreation gets the same type.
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
  NoteCreation(Owner, Name, M, Result);
}

void RegisterBlocks(TIdentifierRegister& R, TStructuredTypeIdentifierRegistration& STR, TRegNameReader& Names,
                    std::span<const TClassBlock> Blocks) {
  for (const TClassBlock& B : Blocks) {
    // A waiting block still consumes its Count names, so later blocks stay aligned with the
    // record. A Known block has Count 0 and consumes none.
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
