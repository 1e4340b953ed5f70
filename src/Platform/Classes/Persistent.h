// TPersistent: an object whose contents can be copied into another object of a compatible class.
#pragma once

#include "Platform/Core/Exceptions.h"

namespace Vesk {

class TPersistent : public TObject {
  VESK_CLASS(TPersistent, TObject)
  // Copies Source's contents into this object. The base hands the work to Source.AssignTo; a class
  // that can take another class's contents overrides it and calls the inherited one otherwise.
  virtual void Assign(const TPersistent* source);
  // The object's name path; the base gives its class name.
  virtual UnicodeString GetNamePath() const;

 protected:
  // Copies this object's contents into Dest; the base raises EConvertError
  // "Cannot assign a %s to a %s" (source class or "nil", destination class).
  virtual void AssignTo(TPersistent* dest) const;
  [[noreturn]] void AssignError(const TPersistent* source) const;
};

}  // namespace Vesk
