#include "IdentReg/uclsIdentifierRegister.h"

#include <gtest/gtest.h>

using namespace Vesk;

TEST(IdentifierRegisterSmoke, Builds) {
  TIdentifierRegister R(nullptr, {});
  EXPECT_EQ(R.HashSlotCapacity(), 768u);
}
