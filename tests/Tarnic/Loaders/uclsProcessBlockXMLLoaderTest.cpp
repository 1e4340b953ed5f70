// Program and library bodies loaded through the state handler: the body grammar, declarations of
// every kind with their errors, routines with headers and implementations, nested element scopes, and
// loads that fail half-way leaving nothing behind.
#include "Tarnic/Loaders/uclsProcessBlockXMLLoader.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "LoadErrorTestSupport.h"
#include "LoaderTestSupport.h"
#include "Tarnic/uclsFileSelectionManager.h"

namespace Vesk::LoaderTesting {
namespace {

// Uses the fixture's default construction; the runnable and library fixtures below pass other
// arguments.
class ProgramLoad : public LoaderFixture {};

// Trace: Base = 40+1 = 41, and Total starts at Base. The first Block raises Total to 42. In the
// second, TColour.Last = 2 holds, so Out := 42 + Blue (2) = 44, and Total = 0 is false, so Out
// stays 44. Blocks run in file order.
TEST_F(ProgramLoad, DeclarationsLoadAndTheBodyRunsWithThem) {
  ASSERT_EQ(
      Load("<Type>"
           "<Enumeration Identifier='TColour' Elements='Red, Green, Blue' LowAlias='First' HighAlias='Last'/>"
           "<Alias Identifier='TNumber' RefersTo='Integer'/>"
           "<Unit Identifier='Zorp' Symbol='zp' Prefixes='m' StandardPrefix='k'/>"
           "<Quantity Identifier='TLength'/>"
           "</Type>"
           "<Constants><Constant Identifier='Base' Type='TNumber' Expression='40 + 1'/></Constants>"
           "<Variables><Variable Identifier='Total' Type='Integer' Init='Base'/>"
           "<Variable Identifier='Seen' Type='Integer' DisabledChecks='empty'/></Variables>"
           "<Block><Execute Statement='Total := Total + 1'/></Block>"
           "<Block><Execute Statement='Out := Total + TColour.Blue' Condition='TColour.Last = 2'/>"
           "<Execute Statement='Out := 0' Condition='Total = 0'/></Block>"),
      "");
  EXPECT_EQ(Run(), 44);
}

TEST_F(ProgramLoad, TheGrammarOrdersTheSections) {
  // Constants may follow Variables only after Procedures.
  EXPECT_THAT(Load("<Variables><Variable Identifier='a'/></Variables><Constants/>"),
              WrappedAs("*\"Constants\"* on line # and column #*"));
  // An empty Procedures section is refused, and the error gives its position.
  EXPECT_THAT(Load("<Procedures/>"), WrappedAs("* on line # and column #*"));
  // Several Blocks in a row, and an empty body, both load.
  EXPECT_EQ(Load("<Block/><Block/>"), "");
  EXPECT_EQ(Load(""), "");
}

// A second handler on the same loader cannot build the grammar again. The first handler still
// loads afterwards.
TEST_F(ProgramLoad, TheGrammarIsBuiltOnce) {
  TTestRootHandler Second(*Loader, Root.R, true);
  EXPECT_THROW(Second.Init(), ETarnicLoaderEngine);
  EXPECT_EQ(Load("<Block/>"), "");
}

// Each body breaks one declaration rule. Examples: a constant referring to a variable, a forward
// never completed, a class completed twice, an override without a parent, an unknown type or
// prefix, a quantity unit that is a variable, a bad direction or check name, a qualifier that
// names no class.
TEST_F(ProgramLoad, DeclarationErrorsNameTheirCause) {
  const struct {
    const char* Body;
    const char* Error;
  } Cases[] = {
      {"<Variables><Variable Identifier='v' Init='1'/></Variables>"
       "<Procedures><Procedure Identifier='p'/></Procedures>"
       "<Constants><Constant Identifier='c' Expression='v'/></Constants>",
       "*Expression*delivers no constant expression*"},
      {"<Type><DataClass.Forwarded Identifier='TA'/><Alias Identifier='X' RefersTo='Integer'/></Type>",
       "*DataClass \"TA\" was forwarded, but not completed*"},
      {"<Type><DataClass Identifier='TA'/><DataClass Identifier='TA'/></Type>",
       "*DataClass \"TA\" already completed*"},
      {"<Type><DataClass Identifier='TA'><VirtualMethod Identifier='m' Override='true'/></DataClass></Type>",
       "*Cannot override virtual method - no parent class*"},
      {"<Type><Alias Identifier='X' RefersTo='NoSuchType'/></Type>", "*NoSuchType*"},
      {"<Type><Unit Identifier='Bad' Symbol='bd' Prefixes='zz'/></Type>", "*Unable to decode prefix*"},
      {"<Type><Quantity Identifier='Q' Unit='Out'/></Type>",
       "*Expression evaluates not to a constant value: Out*"},
      {"<Procedures><Procedure Identifier='p'><Parameters>"
       "<Parameter Identifier='a' Direction='output'/></Parameters></Procedure></Procedures>",
       "*Direction*"},
      {"<Variables><Variable Identifier='v' DisabledChecks='empty bogus'/></Variables>", "*DisabledChecks*"},
      {"<Procedures><Procedure Identifier='No.Such.p'/></Procedures>",
       "*Invalid qualified identifier: \"No.Such.p\"*"},
  };
  // Streaming the body into the expectation shows which case failed.
  for (const auto& C : Cases) EXPECT_THAT(Load(C.Body), WrappedAs(C.Error)) << C.Body;
}

// TNode's three fields are Value, Items and Next; the constant and virtual method are not fields.
// TLeaf inherits TNode. Run: TNode.Create(5) gives Value 5, so Out = 5 + Size 3 = 8.
TEST_F(ProgramLoad, DataClassesCompleteForwardsAndGetTheirConstructors) {
  ASSERT_EQ(
      Load("<Type><DataClass.Forwarded Identifier='TNode'/>"
           "<DataClass Identifier='TNode'><VirtualMethod Identifier='Visit'/>"
           "<Constant Identifier='Size' Expression='3'/>"
           "<Field Identifier='Value' DataType='int32'/><Field.Indexed Identifier='Items' DataType='int32' "
           "Count='Size'/><Field Identifier='Next' Type='TNode'/></DataClass>"
           "<DataClass Identifier='TLeaf' Inherit='TNode'><VirtualMethod Identifier='Visit' Override='true'/>"
           "</DataClass></Type>"
           "<Variables><Variable Identifier='n' Type='TNode'/></Variables>"
           "<Block><Execute Statement='n := TNode.Create(5)'/><Execute Statement='Out := n.Value + "
           "TNode.Size'/>"
           "</Block>"),
      "");
  ASSERT_EQ(Block->DataClasses.size(), 2u);
  EXPECT_EQ(Block->DataClasses[0]->FieldCount(), 3);
  EXPECT_EQ(Block->DataClasses[1]->Parent(), Block->DataClasses[0].get());
  EXPECT_EQ(Run(), 8);
  // The objects the run created are released before the next Load replaces the block.
  for (auto& D : Block->DataClasses) D->ReleaseObjects();
  // Without a default constructor a class has no Create; an unknown constructor kind is an error.
  EXPECT_THAT(Load("<Type><DataClass Identifier='TA' DefaultConstructor='none'/></Type>"
                   "<Block><Execute Statement='TA.Create'/></Block>"),
              WrappedAs("*Create*"));
  // A DefaultConstructor value outside the known kinds is refused by name.
  EXPECT_THAT(Load("<Type><DataClass Identifier='TA' DefaultConstructor='CreateOnly'/></Type>"),
              WrappedAs("*DefaultConstructor*"));
}

// Each registration is written as its name and parameters. 'inner' is registered before 'f'
// because a routine registers when its element ends, and a function lists Result as its last
// parameter.
TEST_F(ProgramLoad, RoutinesOpenTheirScopeWithParametersAndRegisterAtTheEnd) {
  ASSERT_EQ(
      Load("<Procedures>"
           "<Procedure Identifier='p'><Parameters><Parameter Identifier='a' Type='Integer'/>"
           "<Parameter Identifier='b' Direction='InputOutput'/></Parameters>"
           "<Block><Execute Statement='b := a'/><Nest/></Block></Procedure>"
           "<Function Identifier='f' Type='Integer'><Procedures><Procedure Identifier='inner'/></Procedures>"
           "<Block><Execute Statement='Result := 1'/><Nest/></Block></Function>"
           "</Procedures>"),
      "");
  EXPECT_THAT(Routines.Registered, ::testing::ElementsAre("p(a,b,)", "inner()", "f(Result,)"));
  // Inside the function the nested element finds the function's result; inside the procedure none.
  EXPECT_THAT(Nest->SeesResult, ::testing::ElementsAre(false, true));
}

// A getter receives Self, the property's index parameters and Result. A setter receives Self, the
// indexes and the name given in Value. A getter-only property registers an empty setter list "()".
TEST_F(ProgramLoad, PropertiesGiveTheirAccessorsSelfIndexesAndValue) {
  ASSERT_EQ(
      Load("<Type><DataClass Identifier='TBox'><Field Identifier='v' DataType='int32'/></DataClass></Type>"
           "<Procedures><Property Identifier='TBox.Size' Type='Integer'><Parameters>"
           "<Parameter Identifier='i' Type='Integer'/></Parameters>"
           "<Getter><Execute Statement='Result := v + i'/></Getter>"
           "<Setter Value='NewSize'><Execute Statement='v := NewSize + i'/></Setter></Property>"
           "<Property Identifier='TBox.ReadOnly' Type='Integer'><Getter/></Property></Procedures>"),
      "");
  EXPECT_THAT(Routines.Registered, ::testing::ElementsAre("TBox.Size(Self,i,Result,)(Self,i,NewSize,)",
                                                          "TBox.ReadOnly(Self,Result,)()"));
  for (auto& D : Block->DataClasses) D->ReleaseObjects();
  // Integer is not a data class, so it cannot qualify a property. A Setter before the Getter is
  // refused, naming Getter.
  EXPECT_THAT(Load("<Procedures><Property Identifier='Integer.P'/></Procedures>"),
              WrappedAs("*Invalid qualified identifier: \"Integer.P\"*"));
  EXPECT_THAT(Load("<Procedures><Property Identifier='P'><Setter/><Getter/></Property></Procedures>"),
              WrappedAs("*Getter*"));
}

// The FunctionHeader names 'fImpl' as the implementation to wait for, but is registered under its
// header name 'f'. An implementation may come after other declarations.
TEST_F(ProgramLoad, HeadersWaitForTheirImplementation) {
  ASSERT_EQ(
      Load("<Procedures>"
           "<ProcedureHeader Identifier='p'><Parameters><Parameter Identifier='a'/></Parameters>"
           "</ProcedureHeader>"
           "<FunctionHeader Identifier='f' ImplementationIdentifier='fImpl' Type='Integer'/>"
           "<Implementation Identifier='p'><Block><Execute Statement='Out := a'/></Block></Implementation>"
           "<Implementation Identifier='fImpl'><Block><Execute Statement='Result := 2'/></Block>"
           "</Implementation>"
           "</Procedures>"),
      "");
  EXPECT_THAT(Routines.Registered, ::testing::ElementsAre("p(a,)", "f(Result,)"));
  EXPECT_EQ(Block->Releases.size(), 2u);

  // Cases: a header implemented twice; an implementation without a header; 'P' clashing with 'p',
  // so header names compare case-insensitively; unimplemented headers listed at the end in
  // declaration order.
  const struct {
    const char* Body;
    const char* Error;
  } Cases[] = {
      {"<Procedures><ProcedureHeader Identifier='p'/><Implementation Identifier='p'/>"
       "<Implementation Identifier='p'/></Procedures>",
       "*Header \"p\" is already implemented*"},
      {"<Procedures><Implementation Identifier='q'/></Procedures>", "*Header \"q\" not found*"},
      {"<Procedures><ProcedureHeader Identifier='p'/><ProcedureHeader Identifier='P'/></Procedures>",
       "*Header \"P\" already exists*"},
      {"<Procedures><ProcedureHeader Identifier='p'/><FunctionHeader Identifier='g'/></Procedures>",
       "*The following task implementations are missing: \"p, g\"*"},
  };
  for (const auto& C : Cases) EXPECT_THAT(Load(C.Body), WrappedAs(C.Error)) << C.Body;
}

// Four Nest elements in document order: the outer one, its two children, then a last top-level
// sibling.
TEST_F(ProgramLoad, NestedElementsKeepTheirOwnStateAndReuseTemporaries) {
  ASSERT_EQ(Load("<Block><Nest Var='x'><Nest/><Nest Var='x'/></Nest><Nest/></Block>"), "");
  // Each element sees its own number while it ends, and the outer one is back afterwards.
  EXPECT_THAT(Nest->Ends, ::testing::ElementsAre("2->1", "3->1", "1->0", "4->0"));
  ASSERT_EQ(Nest->Slots.size(), 4u);
  // Siblings reuse the slot their predecessor gave back; a nested element takes another one.
  EXPECT_NE(Nest->Slots[1], Nest->Slots[0]);
  EXPECT_EQ(Nest->Slots[2], Nest->Slots[1]);
  EXPECT_EQ(Nest->Slots[3], Nest->Slots[0]);
  // A name declared inside an element is not known after it.
  EXPECT_THAT(Load("<Block><Nest Var='x'/><Execute Statement='Out := x'/></Block>"), WrappedAs("*x*"));
}

// The failure comes deep inside a procedure's nested elements, after a class, a variable and an
// unimplemented header were declared.
TEST_F(ProgramLoad, AFailedLoadLeavesNothingAndTheNextLoadWorks) {
  const int32_t GlobalCount = Root.R.Count();
  EXPECT_THAT(
      Load("<Type><DataClass Identifier='TA'><Field Identifier='f' DataType='int32'/></DataClass></Type>"
           "<Variables><Variable Identifier='v' Type='Integer' Init='1'/></Variables>"
           "<Procedures><ProcedureHeader Identifier='h'/>"
           "<Procedure Identifier='p'><Block><Nest Var='x'><Nest><Execute Statement='Out := nosuch'/>"
           "</Nest></Nest></Block></Procedure></Procedures>"),
      WrappedAs("*nosuch*"));
  // No scope stays open, the nest counter is back to zero and the global register has no extra
  // names.
  EXPECT_EQ(Loader->Scope(), nullptr);
  EXPECT_EQ(Nest->Current, 0);
  EXPECT_EQ(Root.R.Count(), GlobalCount);
  // Declaring 'v' again succeeds, so nothing from the failed load remains.
  ASSERT_EQ(Load("<Variables><Variable Identifier='v' Type='Integer' Init='5'/></Variables>"
                 "<Block><Execute Statement='Out := v'/></Block>"),
            "");
  EXPECT_EQ(Run(), 5);
}

// The probe checks the task phase and adds the temporary 'Shared', which the Finalization part
// then reads.
TEST_F(ProgramLoad, TaskPartsComeOnceAndInOrder) {
  Probe->OnStart = [&](TElementContext& C) {
    IProcessBlockControl* B = Probe->ProcessBlockControl();
    B->CheckTaskFase(4);
    B->AddTaskTempVariable(0, u"Shared"_us, nullptr);
  };
  ASSERT_EQ(
      Load("<Procedures><Task Identifier='T'><Constants><Constant Identifier='c' Expression='1'/></Constants>"
           "<Variables><Variable Identifier='v' Init='c'/></Variables>"
           "<Init><Execute Statement='Out := v'/></Init><AfterInit/>"
           "<Block><Probe/></Block><Finalization><Execute Statement='Out := Shared'/></Finalization>"
           "</Task></Procedures>"),
      "");
  // The task goes to the block's task manager as its only class.
  ASSERT_TRUE(Block->Manager);
  ASSERT_EQ(Block->Manager->TaskCount(), 1);
  PTaskClassRecord Class = Block->Manager->TaskHead();
  auto* Task = dynamic_cast<TTaskBlock*>(Class->RecTaskBlock.Get());
  ASSERT_TRUE(Task);
  ASSERT_TRUE(Task->InitProcessItemList());
  EXPECT_FALSE(Task->AfterInitProcessItemList());  // an empty part has no list
  ASSERT_TRUE(Task->FinalizationProcessItemList());
  EXPECT_EQ(Task->FinalizationProcessItemList()->Count(), 1);
  EXPECT_TRUE(Class->RecHasFinalizationItems);

  // Repeating a part, or putting Init after Block, breaks the phase order. The probe's temporary
  // is refused in Init and outside any task.
  const struct {
    const char* Body;
    const char* Error;
  } Cases[] = {
      {"<Procedures><Task Identifier='T'><Init/><Init/></Task></Procedures>", "*Invalid operation: taskfase"},
      {"<Procedures><Task Identifier='T'><Block/><Init/></Task></Procedures>",
       "*Invalid operation: taskfase"},
      {"<Procedures><Task Identifier='T'><Init><Probe/></Init></Task></Procedures>",
       "*This operation is not allowed within the init part of a task"},
      {"<Block><Probe/></Block>", "*This operation is only allowed within a task"},
  };
  for (const auto& C : Cases) EXPECT_THAT(Load(C.Body), WrappedAs(C.Error)) << C.Body;
}

class RunnableLoad : public LoaderFixture {
 protected:
  RunnableLoad() : LoaderFixture(false, true) {}
};

// Trace: Twice(5) calls Store(10), giving Out = 10. Then b := TBox.Create(10) and Store(10*2+2)
// gives Out = 22. Twice calls Store through its header before the implementation appears.
TEST_F(RunnableLoad, RoutinesAndPropertiesAreCalledFromTheProgram) {
  ASSERT_EQ(
      Load(
          "<Type><DataClass Identifier='TBox'><Field Identifier='v' DataType='int32'/></DataClass></Type>"
          "<Variables><Variable Identifier='b' Type='TBox'/></Variables>"
          "<Procedures>"
          "<ProcedureHeader Identifier='Store'><Parameters><Parameter Identifier='x' Type='Integer'/>"
          "</Parameters></ProcedureHeader>"
          "<Procedure Identifier='Twice'><Parameters><Parameter Identifier='n' Type='Integer'/>"
          "</Parameters><Block><Execute Statement='Store(n * 2)'/></Block></Procedure>"
          "<Property Identifier='TBox.Doubled' Type='Integer'><Getter><Execute Statement='Result := v * 2'/>"
          "</Getter></Property>"
          "<Implementation Identifier='Store'><Block><Execute Statement='Out := x'/></Block></Implementation>"
          "</Procedures>"
          "<Block><Execute Statement='Twice(5)'/><Execute Statement='b := TBox.Create(Out)'/>"
          "<Execute Statement='Store(b.v * 2 + 2)'/></Block>"),
      "");
  EXPECT_EQ(Run(), 22);
  for (auto& D : Block->DataClasses) D->ReleaseObjects();
}

// A function is found by its arguments, the result not counted: plain, as a method and as a getter.
TEST_F(RunnableLoad, FunctionsAndGettersAreCalledFromExpressions) {
  ASSERT_EQ(
      Load("<Type><DataClass Identifier='TBox'><Field Identifier='v' DataType='int32'/></DataClass></Type>"
           "<Variables><Variable Identifier='b' Type='TBox'/></Variables>"
           "<Procedures>"
           "<Function Identifier='Add' Type='Integer'><Parameters><Parameter Identifier='x' Type='Integer'/>"
           "<Parameter Identifier='y' Type='Integer'/></Parameters>"
           "<Block><Execute Statement='Result := x + y'/></Block></Function>"
           "<Function Identifier='Seven' Type='Integer'><Block><Execute Statement='Result := 7'/></Block>"
           "</Function>"
           "<Property Identifier='TBox.Doubled' Type='Integer'><Getter><Execute Statement='Result := v * 2'/>"
           "</Getter></Property>"
           "</Procedures>"
           "<Block><Execute Statement='b := TBox.Create(Add(2, 3))'/>"
           "<Execute Statement='Out := Add(b.Doubled, Seven) * 100 + Add(1, Seven)'/></Block>"),
      "");
  EXPECT_EQ(Run(), 1708);
  for (auto& D : Block->DataClasses) D->ReleaseObjects();
  // Calling a one-parameter function with two arguments finds no match, and the error names it.
  EXPECT_THAT(Load("<Procedures><Function Identifier='One' Type='Integer'><Parameters>"
                   "<Parameter Identifier='x' Type='Integer'/></Parameters></Function></Procedures>"
                   "<Block><Execute Statement='Out := One(1, 2)'/></Block>"),
              WrappedAs("*One*"));
}

// Inside a method the class's members resolve on Self, and the program's own names stay reachable.
TEST_F(RunnableLoad, AMethodReachesItsMembersAndTheProgramsNames) {
  ASSERT_EQ(
      Load("<Type><DataClass Identifier='TBox'><Field Identifier='v' DataType='int32'/></DataClass></Type>"
           "<Variables><Variable Identifier='b' Type='TBox'/></Variables><Procedures>"
           "<Procedure Identifier='Note'><Parameters><Parameter Identifier='x' Type='Integer'/>"
           "</Parameters><Block><Execute Statement='Out := Out * 10 + x'/></Block></Procedure>"
           "<Procedure Identifier='TBox.Show'><Block><Execute Statement='Out := v'/>"
           "<Execute Statement='Note(Self.v + 1)'/></Block></Procedure></Procedures>"
           "<Block><Execute Statement='b := TBox.Create(4)'/><Execute Statement='b.Show'/></Block>"),
      "");
  EXPECT_EQ(Run(), 45);
  for (auto& D : Block->DataClasses) D->ReleaseObjects();
}

class LibraryLoad : public LoaderFixture {
 protected:
  LibraryLoad() : LoaderFixture(true) {}
};

// Only top-level declarations are exported: the class, its default Create, its method and field, c
// and v. The local constant of p is not among them.
TEST_F(LibraryLoad, PartsGetTheirListsAndTopLevelDeclarationsAreExported) {
  ASSERT_EQ(
      Load("<Type><DataClass Identifier='TLib'><VirtualMethod Identifier='Run'/>"
           "<Field Identifier='f' DataType='int32'/></DataClass></Type>"
           "<Constants><Constant Identifier='c' Expression='1'/></Constants>"
           "<Variables><Variable Identifier='v' Type='Integer' Init='c + 1'/></Variables>"
           "<Procedures><Procedure Identifier='p'><Constants><Constant Identifier='local' Expression='2'/>"
           "</Constants></Procedure></Procedures>"
           "<Initialization><Execute Statement='Out := v'/></Initialization>"
           "<Finalization><Execute Statement='Out := 0'/></Finalization>"),
      "");
  EXPECT_THAT(Block->Imported, ::testing::ElementsAre("TLib", "Create", "Run", "f", "c", "v"));
  ASSERT_TRUE(Block->Initialization);
  ASSERT_TRUE(Block->Finalization);
  // The variable's initialisation runs first in the initialization part.
  EXPECT_EQ(Block->Initialization->Count(), 2);
  // Running the initialization part first sets v := c + 1 = 2, then Out := v.
  Block->Run(Block->Initialization.Get());
  EXPECT_EQ(Out.Slot->RecValue.VInt32, 2);
}

// The variable's initialisation alone makes the part, with one item; with no Finalization section
// there is no finalization list.
TEST_F(LibraryLoad, VariablesWithoutAnInitializationPartFormItAlone) {
  ASSERT_EQ(Load("<Variables><Variable Identifier='v' Type='Integer' Init='3'/></Variables>"), "");
  ASSERT_TRUE(Block->Initialization);
  EXPECT_EQ(Block->Initialization->Count(), 1);
  EXPECT_FALSE(Block->Finalization);
}

// Both probes, one in a nested block, get the same manager, and the loaded block owns it.
TEST_F(ProgramLoad, EachLoadedBlockHasOneFileSelectionManager) {
  // Outside a load there is no block to own one.
  EXPECT_THROW(Loader->GetFileSelectionManager(), ETarnic);
  std::vector<TFileSelectionManager*> Seen;
  Probe->OnStart = [&](TElementContext&) { Seen.push_back(Probe->ProcessBlockControl()->GetFileSelectionManager()); };
  ASSERT_EQ(Load("<Block><Probe/><Block><Probe/></Block></Block>"), "");
  ASSERT_EQ(Seen.size(), 2u);
  EXPECT_EQ(Seen[0], Seen[1]);
  // The block owns it.
  ASSERT_EQ(Block->Owned.size(), 1u);
  EXPECT_EQ(Block->Owned[0].get(), Seen[0]);
  // A failed load leaves its manager to its block; the next load makes its own.
  auto FirstBlock = std::move(Block);
  // The probe makes a manager before the unknown element fails the load; the failed block still
  // owns it.
  EXPECT_NE(Load("<Block><Probe/><Unknown/></Block>"), "");
  EXPECT_EQ(Block->Owned.size(), 1u);
  ASSERT_EQ(Load("<Block><Probe/></Block>"), "");
  ASSERT_EQ(Seen.size(), 4u);
  EXPECT_NE(Seen[3], Seen[0]);
}

}  // namespace
}  // namespace Vesk::LoaderTesting
