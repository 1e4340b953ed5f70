// The VISA COM type library: its interfaces, as the instrument library layer declares them, and one
// creator class per COM class. Each creator makes sure the layer's classes are registered, creates
// through the class registry and hands out the class's default interface.
#pragma once

#include "Platform/Visa/VisaCom.h"
#include "TypeLibs/utlbComCreators.h"

namespace Vesk {

using Visa::IBaseMessage;
using Visa::IFormattedIO488;
using Visa::IMessage;
using Visa::IResourceManager;
using Visa::IResourceManager3;
using Visa::IVisaConflictTableManager;
using Visa::IVisaSession;

class CoResourceManager
    : public TComCreator<IResourceManager3, Visa::CLASS_ResourceManager, Visa::RegisterVisaComClasses> {};
class CoFormattedIO488
    : public TComCreator<IFormattedIO488, Visa::CLASS_FormattedIO488, Visa::RegisterVisaComClasses> {};
class CoVisaConflictTableManager
    : public TComCreator<IVisaConflictTableManager, Visa::CLASS_VisaConflictTableManager,
                         Visa::RegisterVisaComClasses> {};

}  // namespace Vesk
