/*
 * Holds the Variant-to-text hook, null until the Variant library sets it.
 */
#include "Platform/Core/VarRec.h"

namespace Vesk::Detail {

TVariantToTextHook GVariantToText = nullptr;

}  // namespace Vesk::Detail
