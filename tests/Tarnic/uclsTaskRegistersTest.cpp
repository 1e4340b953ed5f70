/*
 * Checks how task registers bind task names to class records. A reference taken before the
 * declaration is a slot that the later declaration fills, and names match without regard to case.
 * A nested register passes the names it leaves open to its enclosing register, and the outermost
 * register asks its external registers in the order they were added. The category tests cover
 * declaring a category, importing a library's members as they stand at import time, and looking
 * categories up from a nested register.
 */
#include "Tarnic/uclsTaskRegisters.h"

#include <gtest/gtest.h>

#include "TarnicTestSupport.h"
#include "TaskTestSupport.h"

namespace Vesk::Tarnic::Testing {
namespace {

// Members are initialized in declaration order, so the pools come first, then the manager, then
// Outer, which holds M's raw pointer and has no enclosing register.
class TaskRegisters : public ::testing::Test {
 protected:
  TPools P;
  std::unique_ptr<TTaskManager> M = New<TTaskManager>(P.A);
  std::unique_ptr<TTaskRegister> Outer = New<TTaskRegister>(P.A, M.get(), nullptr);
};

TEST_F(TaskRegisters, AReferenceBeforeTheDeclarationIsFilledAndNamesIgnoreCase) {
  // TaskReference returns a slot, a pointer to a record pointer, so a caller can hold it before
  // the task is declared; the slot starts out null.
  PPTaskClassRecord Early = Outer->TaskReference(u"build"_us);
  EXPECT_EQ(*Early, nullptr);
  // Asking again with different case yields the very same slot, so there is one slot per name
  // regardless of case.
  EXPECT_EQ(Outer->TaskReference(u"BUILD"_us), Early);
  // Declaring the task writes its record into the slot handed out earlier, and the record keeps
  // the spelling used at declaration.
  PTaskClassRecord C = Outer->AddTaskImplementation(u"Build"_us, nullptr);
  EXPECT_EQ(*Early, C);
  EXPECT_EQ(*Outer->TaskReference(u"Build"_us), C);
  EXPECT_EQ(C->RecName, u"Build"_us);
  // The only pending name is now declared, so no unbound entries remain.
  EXPECT_EQ(Outer->UnboundTaskHead(), nullptr);
  // A second declaration that differs only in case is refused with the manager's exception type.
  EXPECT_EQ(RaisedMessage<EXmlTaskManager>([&] { Outer->AddTaskImplementation(u"BUILD"_us, nullptr); }),
            "Task \"BUILD\" already exists");
}

// A name left open in a nested block binds to the enclosing block's declaration, earlier or later; a
// nested declaration shadows the enclosing one.
TEST_F(TaskRegisters, NestedBlocksHandOpenNamesToTheEnclosingBlock) {
  PTaskClassRecord Early = Outer->AddTaskImplementation(u"Early"_us, nullptr);
  auto Inner = New<TTaskRegister>(P.A, M.get(), Outer.get());
  PPTaskClassRecord E = Inner->TaskReference(u"early"_us);
  PPTaskClassRecord L = Inner->TaskReference(u"Late"_us);
  PPTaskClassRecord Own = Inner->TaskReference(u"Own"_us);
  Inner->AddTaskImplementation(u"Own"_us, nullptr);
  Outer->AddTaskImplementation(u"Own"_us, nullptr);
  // Early is bound to Outer's existing declaration, Own to Inner's own declaration, and Late stays
  // open and null after being passed up to Outer.
  Inner->ResolveUnboundTasks();
  Inner.reset();
  EXPECT_EQ(*E, Early);
  EXPECT_EQ(*L, nullptr);
  PPTaskClassRecord OuterLate = Outer->TaskReference(u"Late"_us);
  // Declaring Late in Outer fills both the slot passed up from Inner and Outer's own slot.
  PTaskClassRecord Late = Outer->AddTaskImplementation(u"Late"_us, nullptr);
  EXPECT_EQ(*L, Late);
  EXPECT_EQ(*OuterLate, Late);
  // Inner's Own shadows Outer's, so the two slots hold different records.
  EXPECT_NE(*Own, *Outer->TaskReference(u"Own"_us));
  // Late is declared by now, so resolving Outer raises nothing.
  Outer->ResolveUnboundTasks();
}

// At the outermost level the used libraries are asked in order; a name nobody declares is an error.
TEST_F(TaskRegisters, OpenNamesAreLookedUpInTheUsedLibrariesInOrder) {
  auto LibM1 = New<TTaskManager>(P.A), LibM2 = New<TTaskManager>(P.A);
  auto Lib1 = New<TTaskRegister>(P.A, LibM1.get(), nullptr),
       Lib2 = New<TTaskRegister>(P.A, LibM2.get(), nullptr);
  // Both libraries declare Both without a refusal, since each is a separate register with its own
  // manager.
  PTaskClassRecord Both1 = Lib1->AddTaskImplementation(u"Both"_us, nullptr);
  Lib2->AddTaskImplementation(u"Both"_us, nullptr);
  PTaskClassRecord Second = Lib2->AddTaskImplementation(u"Second"_us, nullptr);
  // The order of AddExternalRegister fixes the search order: Lib1 is asked before Lib2.
  Outer->AddExternalRegister(Lib1.get());
  Outer->AddExternalRegister(Lib2.get());
  PPTaskClassRecord B = Outer->TaskReference(u"both"_us);
  PPTaskClassRecord S = Outer->TaskReference(u"Second"_us);
  // Resolving at the outermost level asks the libraries: both matches Lib1's Both first, ignoring
  // case, and Second is found only in Lib2.
  Outer->ResolveUnboundTasks();
  EXPECT_EQ(*B, Both1);
  EXPECT_EQ(*S, Second);

  // Other uses only Lib1, which does not declare Missing, so resolving raises with the register's
  // exception type and names the task.
  auto Other = New<TTaskRegister>(P.A, M.get(), nullptr);
  Other->AddExternalRegister(Lib1.get());
  Other->TaskReference(u"Missing"_us);
  EXPECT_EQ(RaisedMessage<EXmlTaskRegister>([&] { Other->ResolveUnboundTasks(); }),
            "Task \"Missing\" is not implemented");
}

TEST_F(TaskRegisters, CategoriesAreDeclaredFoundAndImported) {
  // A category register takes its enclosing register first and the pool second; Lib and Root have
  // none, and Nested encloses into Root.
  auto Lib = New<TTaskCategoryRegister>(nullptr, P.A);
  auto Root = New<TTaskCategoryRegister>(nullptr, P.A);
  Root->AddExternalCategoryRegister(Lib.get());
  auto Nested = New<TTaskCategoryRegister>(Root.get(), P.A);
  PTaskClassRecord S1 = nullptr, S2 = nullptr, S3 = nullptr;
  PTaskCategoryRecord LibCat = Lib->AddDeclaration(u"Deploy"_us, u"ignored"_us);
  // Members refer to the addresses of local record pointers, each paired with a failure behaviour.
  Lib->AddCategoryTask(LibCat, &S1, fbIgnoreFailure);
  Lib->AddCategoryTask(LibCat, &S2, fbPropagateFailure);

  PTaskCategoryRecord Mine = Root->AddDeclaration(u"deploy"_us, {});
  // The import matches DEPLOY against the library's Deploy ignoring case and copies the members
  // present at this moment into Mine.
  Root->ImportFromExternalRegisters(Mine, u"DEPLOY"_us);
  Lib->AddCategoryTask(LibCat, &S3, fbUndefined);  // after the import: not seen
  std::vector<std::pair<PPTaskClassRecord, TFailureBehaviour>> Members;
  // The walk goes from RecTaskHead along RecNext, and the expected list shows the library's order,
  // S1 then S2, is kept.
  for (auto T = Mine->RecTaskHead; T; T = T->RecNext)
    Members.emplace_back(T->RecTask, T->RecFailureBehaviour);
  EXPECT_EQ(Members, (std::vector<std::pair<PPTaskClassRecord, TFailureBehaviour>>{
                         {&S1, fbIgnoreFailure}, {&S2, fbPropagateFailure}}));
  // Nested finds the category by asking its enclosing Root, again ignoring case.
  EXPECT_EQ(Nested->GetCategory(u"Deploy"_us), Mine);
  EXPECT_EQ(RaisedMessage<EXmlTaskManager>([&] { Root->AddDeclaration(u"DEPLOY"_us, {}); }),
            "Category with name DEPLOY already exists");
  // A library's category is reached only by importing.
  Lib->AddDeclaration(u"LibOnly"_us, {});
  // Lookup from Nested goes up to Root but not into Root's external registers, so a category that
  // was never imported is not found.
  EXPECT_EQ(RaisedMessage<EXmlTaskManager>([&] { Nested->GetCategory(u"LibOnly"_us); }),
            "Category with name LibOnly not found");
}

}  // namespace
}  // namespace Vesk::Tarnic::Testing
