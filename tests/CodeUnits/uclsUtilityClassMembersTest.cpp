// The members of the string dictionary, the text columns, the slicer and the graphic classes as the
// register holds them: owner, name, kind, wrapper class, parameter descriptions and result type, compared
// with the record of the names and declared types scripts and messages rely on.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "CodeGen/uclsCodeGeneration.h"
#include "CodeUnits/uclsCodeGenerationWrappers.h"
#include "CodeUnits/uclsGraphicClassesWrappers.h"
#include "CodeUnitsTestSupport.h"
#include "Platform/Graphics/Png.h"
#include "RegisteredMembers.h"
#include "Utils/uclsStringHashIndex.h"
#include "Utils/uclsStringUtils.h"

namespace Vesk::CodeUnits::Testing {
namespace {

std::string UtilityMembers(TIdentifierRegister& R) {
  std::vector<UnicodeString> Names;
  TRegInfo Info;
  for (void (*Init)(TRegInfo&) : {&InitUtilClassRegNames, &InitCodeGenerationRegNames, &InitGraphicClassesRegNames}) {
    Init(Info);
    Names.insert(Names.end(), Info.RecNames.begin(), Info.RecNames.end());
  }
  std::sort(Names.begin(), Names.end(),
            [](const UnicodeString& A, const UnicodeString& B) { return A.view() < B.view(); });
  Names.erase(std::unique(Names.begin(), Names.end(),
                          [](const UnicodeString& A, const UnicodeString& B) { return A.view() == B.view(); }),
              Names.end());
  std::vector<PRegistrationBaseRecord> Owners;
  for (TClass C : {TStringDictionary::StaticClass(), TTextColumnManager::StaticClass(),
                   TNamedTextFragment::StaticClass(), TTextFileSlicer::StaticClass(), TGraphic::StaticClass(),
                   TBitmap::StaticClass(), TPngImage::StaticClass()})
    Owners.push_back(&R.GetClassQualifier(C)->RecBase);
  return RegisteredMembers(R, Owners, Names);
}

TEST(UtilityClassMembers, RegisteredAsRecorded) {
  std::ifstream In(std::string(MORVANE_SOURCE_DIR) + "/tests/CodeUnits/data/utility-members.txt");
  std::stringstream Expected;
  Expected << In.rdbuf();
  ASSERT_FALSE(Expected.str().empty());
  EXPECT_EQ(UtilityMembers(World().Register), Expected.str());
}

}  // namespace
}  // namespace Vesk::CodeUnits::Testing
