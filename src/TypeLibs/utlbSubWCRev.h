// The working-copy revision type library: the interface of the component that reports the revision
// state of a working copy, and its creator. CodeUnits implements the component and registers its class
// (RegisterSubWCRevClass); the creator makes whatever is registered under the class id.
#pragma once

#include "TypeLibs/utlbComCreators.h"
#include "Platform/Variants/Variants.h"

namespace Vesk {

namespace SubWCRev {
inline constexpr TGUID CLASS_SubWCRev = TGUID::FromLiteral("{F26E2640-0CFF-43DC-8325-575A3261D885}");
inline constexpr const char16_t* cProgId = u"SubWCRev.object";
// The class is registered by the unit that implements it: nothing to prepare here.
inline void NoPreparation() {}
}  // namespace SubWCRev

// Members are called through the vtable; a failure raises EOleSysError with its HRESULT. The variant
// properties are empty until a path was examined, and for a path that is no working copy.
class ISubWCRev : public virtual IDispatch {
  VESK_INTERFACE(ISubWCRev, "{2F5EA5B0-4DE7-4F96-8E6B-FC0C37D9C0D6}")
  // Folders: folders count for the revisions too; Externals: externals are examined as well.
  virtual void GetWCInfo(const UnicodeString& WcPath, bool Folders, bool Externals) = 0;
  // ExternalsNoMixed: externals do not count for mixed revisions.
  virtual void GetWCInfo2(const UnicodeString& WcPath, bool Folders, bool Externals, bool ExternalsNoMixed) = 0;
  // The highest revision in which an item was last committed (Int32).
  virtual Variant Revision() = 0;
  // The lowest and highest revision the items were updated to (Int32).
  virtual Variant MinRev() = 0;
  virtual Variant MaxRev() = 0;
  // The date of the commit of Revision, "yyyy/mm/dd hh:nn:ss" in UTC.
  virtual Variant Date() = 0;
  virtual Variant Url() = 0;
  virtual Variant Author() = 0;
  virtual bool HasModifications() = 0;
  virtual bool HasUnversioned() = 0;
  virtual bool HasMixedRevisions() = 0;
  virtual bool HaveExternalsAllFixedRevision() = 0;
  virtual bool IsWcTagged() = 0;
  virtual bool IsSvnItem() = 0;
  virtual bool NeedsLocking() = 0;
  virtual bool IsLocked() = 0;
  virtual Variant LockCreationDate() = 0;
  virtual Variant LockOwner() = 0;
  virtual Variant LockComment() = 0;
};

class CoSubWCRev : public TComCreator<ISubWCRev, SubWCRev::CLASS_SubWCRev, SubWCRev::NoPreparation> {
  VESK_CLASS(CoSubWCRev, TObject)
};

}  // namespace Vesk
