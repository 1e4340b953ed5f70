// The shape of the type libraries' creator classes: two class functions, Create and CreateRemote,
// bound to one class id and one default interface. A creator keeps no state and caches nothing: every
// call asks the class registry for a new object. Creators are classes of the object model (scripts
// call their class functions on the class) but are never instantiated.
#pragma once

#include "Platform/Core/ComObj.h"

namespace Vesk {

template <class I, const TGUID& ClassID, void (*Prepare)()>
class TComCreator : public TObject {
 public:
  using TDefaultInterface = I;
  TComCreator() = delete;

  static TComPtr<I> Create() {
    Prepare();
    return DefaultInterface(CreateComObject(ClassID));
  }
  // An empty name or this computer's own creates here; another machine raises "DCOM not installed".
  static TComPtr<I> CreateRemote(const UnicodeString& MachineName) {
    Prepare();
    return DefaultInterface(CreateRemoteComObject(MachineName, ClassID));
  }

 private:
  static TComPtr<I> DefaultInterface(const TComPtr<IInterface>& Unknown) {
    auto Result = Supports<I>(Unknown);
    if (!Result) throw EIntfCastError(SIntfCastError);
    return Result;
  }
};

}  // namespace Vesk
