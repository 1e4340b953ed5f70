// What the variant and safe-array tests share: an interfaced object that counts its destructions.
#pragma once

#include "Platform/Core/Interfaces.h"

namespace Vesk::VariantsTest {

// Reset by a test before it counts.
inline int gDestroyed = 0;

class TCounted : public TInterfacedObject {
  VESK_CLASS(TCounted, TInterfacedObject)
  ~TCounted() override { ++gDestroyed; }
};

}  // namespace Vesk::VariantsTest
