#include "Tarnic/ProcessItems/uclsCoreProcessItems.h"

#include <gtest/gtest.h>

using namespace Vesk;

TEST(ProcessItemList, EmptyListIsNormal) {
  auto L = New<TProcessBlockItemList>();
  EXPECT_EQ(L->ExecuteItems(), ekNormal);
}
