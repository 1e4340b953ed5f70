// What scripts see of a file and of a directory while they walk or iterate file selections. Times are
// file times (100-nanosecond intervals since 1 January 1601 UTC); attributes are the Windows attribute
// bits. Scripts read them through the generated getters, which call these.
#pragma once

#include <cstdint>

#include "Platform/Core/Objects.h"
#include "Platform/Core/Strings.h"

namespace Vesk {

class TFile : public TObject {
  VESK_CLASS(TFile, TObject)
  virtual UnicodeString DirectoryPath() const = 0;
  virtual UnicodeString Path() const = 0;
  virtual UnicodeString RelativeDirectoryPath() const = 0;
  virtual UnicodeString RelativePath() const = 0;
  virtual UnicodeString Filename() const = 0;
  virtual UnicodeString Extension() const = 0;
  virtual uint32_t Attributes() const = 0;
  virtual uint64_t CreationTime() const = 0;
  virtual uint64_t FileSize() const = 0;
  virtual uint64_t LastAccessTime() const = 0;
  virtual uint64_t LastWriteTime() const = 0;
};

class TDirectory : public TObject {
  VESK_CLASS(TDirectory, TObject)
  virtual UnicodeString Directoryname() const = 0;
  virtual UnicodeString Path() const = 0;
  virtual UnicodeString RelativePath() const = 0;
  virtual uint64_t CreationTime() const = 0;
  virtual uint64_t LastAccessTime() const = 0;
  virtual uint64_t LastWriteTime() const = 0;
  virtual uint32_t Attributes() const = 0;
};

// The part of a file name from its last "." on, the "." included; empty without one.
UnicodeString FileNameExtension(const UnicodeString& Filename);

}  // namespace Vesk
