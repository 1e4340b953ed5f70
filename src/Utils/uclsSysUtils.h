// Operating-system utilities: percent-encoding, directory chains, the program's own file, temporary
// files, the path classifier and joining, the long-name prefix, comparing files by content, symbolic
// links, volume information, the program's version, the logged-on user, machine shutdown, holders of
// interface references and the base of objects that implement interfaces without counting.
//
// Paths: scripts write "\" or "/" and may use the long-name prefix "\\?\"; the pure text routines
// (ClassifyPath, GetFileNameFromBase, PrefixToSupportLongFileNames) work on that text as written, with
// drive letters and UNC roots recognised as text. At the operating-system boundary the prefix is
// stripped and "\" becomes "/" (NativeFileName). Failures of the system raise EOSError with the Windows
// error code the system branches on (2 file not found, 3 path not found, ...) unless a routine says
// otherwise.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "Platform/Classes/StringLists.h"
#include "Platform/Core/Interfaces.h"
#include "Platform/Core/Strings.h"

namespace Vesk {

// ---- paths and files -----------------------------------------------------------------------------

enum TCompareFileResult : uint8_t { cfEqual, cfDifferent, cfSourceNotFound, cfTargetNotFound, cfTargetAndSourceNotFound };

enum TSymbolicLinkMatchResult : uint8_t {
  LinksToTarget, NoMatch, LinkOpenError, LinkNotFound, NotALink, LinkInfoError,
  TargetOpenError, TargetNotFound, TargetInfoError, LinkTargetInfoError
};

// The first six values are those of TSymbolicLinkMatchResult's errors, under the names of this type.
namespace SymbolicTarget {
enum TSymbolicTargetResult : uint8_t { AbsoluteLink, RelativeLink, LinkOpenError, LinkNotFound, NotALink, LinkInfoError };
}
using SymbolicTarget::TSymbolicTargetResult;

// A module of the process: null is the program itself, anything else a handle from dlopen.
using HMODULE = void*;

// The name the file system takes: the long-name prefix ("\\?\", "\\?\UNC\") removed, "\" turned into
// "/", as UTF-8.
std::string NativeFileName(const UnicodeString& FileName);

// S as UTF-8 with every byte outside A-Z, a-z, 0-9, "-", ".", "_" and "~" written as "%XX".
UnicodeString PercentEncode(const UnicodeString& S);
// Makes sure the directory part of FileName (before its last "\" or "/") exists, creating missing
// parents; False for a name without a separator or when the directory cannot be made.
bool ForceFileDirectory(const UnicodeString& FileName);
// Creates Directory and its missing parents; an existing directory (or file) of that name is no error.
void ForceDirectory(const UnicodeString& Directory);

// The module's full file name.
UnicodeString GetModuleFullFileName(HMODULE Module);
UnicodeString GetProcessFullFileName();
// The directory of the module's file (with its trailing separator) followed by FileName.
UnicodeString GetModuleFile(HMODULE Module, const UnicodeString& FileName);
// The directory (with trailing separator) of the program's file; computed once.
UnicodeString GetProcessDirectory();
UnicodeString GetProcessFile(const UnicodeString& FileName);
// The temporary-files directory ($TMPDIR, else /tmp) in its resolved form with a trailing separator;
// empty when it cannot be resolved.
UnicodeString GetTempDirectory();
// Creates a new empty file with a unique name ("tmp" prefix) in GetTempDirectory, exclusively, and
// returns its full name.
UnicodeString CreateTempFileName();

// True when FileName is relative: a name that GetFileNameFromBase joins to a base directory. The
// classifier reads the name through a table of states: names with a drive, a UNC or device prefix or
// a leading separator followed by a name are not relative, nor is a name with a character that file
// names cannot hold ("*:<>?| and the double quote, outside the drive colon and the "\\?\" prefix)
// or with a component that starts with a dot after a separator. A leading "/" always makes a name
// absolute; a one-character name ("x") is relative.
bool ClassifyPath(const UnicodeString& FileName);
// BaseDirectory followed directly by FileName when FileName is relative, else FileName unchanged.
UnicodeString GetFileNameFromBase(const UnicodeString& BaseDirectory, const UnicodeString& FileName);
// "\\?\" in front of a name that does not start with two backslashes, «\\?\UNC\» in place of the two
// backslashes of a UNC name; a prefixed name stays as it is.
UnicodeString PrefixToSupportLongFileNames(const UnicodeString& FileName);

TCompareFileResult CompareFiles(const UnicodeString& SourceFileName, const UnicodeString& TargetFileName);
// Whether the symbolic link LinkFileName leads to the same file (device and inode) as TargetFileName.
TSymbolicLinkMatchResult LinksToFile(const UnicodeString& LinkFileName, const UnicodeString& TargetFileName);
// The text stored in a symbolic link; both names receive it (the file system keeps one form).
TSymbolicTargetResult GetSymbolicLinkTarget(const UnicodeString& LinkFileName, UnicodeString& SubstituteName,
                                            UnicodeString& PrintName);

// ---- volumes ---------------------------------------------------------------------------------------

// A volume named by an identifier: any path on it (its mount point, a folder, a file) or its block
// device. Every property asks the system anew. Serial and label come from the file system's UUID and
// label; a file system without a UUID (tmpfs, overlay) has a serial made from its device number and an
// empty label. Volumes are never locked here.
class TVolumeInfo : public TObject {
  VESK_CLASS(TVolumeInfo, TObject)
  static constexpr int32_t VolumeIdentifierSize = 262;  // characters, with the terminating zero

  TVolumeInfo() noexcept = default;
  // Copies at most 261 characters of VolumeID.
  explicit TVolumeInfo(const UnicodeString& VolumeID) noexcept;

  UnicodeString VolumeID() const;
  // The zero-terminated identifier buffer, for whoever fills an empty TVolumeInfo.
  char16_t* VolumeIdentifierChars() noexcept { return FVolumeIdentifierChars; }

  uint32_t VolumeSerial() const;
  // False when the identifier names nothing (file or path not found); other failures raise.
  bool Exists() const;
  bool IsLocked() const;
  // The label in Value and True; False, Value untouched, when the volume cannot be read.
  bool GetVolumeLabel(UnicodeString& Value) const;
  // A new list, owned by the caller, of the volume's mount points (with trailing separator) in the
  // order of the system's mount table.
  std::unique_ptr<TStrings> GetPathNames() const;

 private:
  char16_t FVolumeIdentifierChars[VolumeIdentifierSize] = {};
};

namespace Detail {
// The 32-bit serial a UUID text stands for: the low half of a 64-bit (16-digit) serial, as the
// system shows it for such file systems, else the first eight hexadecimal digits. False when the
// text has fewer than eight.
bool VolumeSerialFromUUID(std::string_view UUID, uint32_t& Serial) noexcept;
// A tag ("UUID", "LABEL") of the file system on Device (a block device or an image file), read from its
// superblock without writing anything; empty when it has no such tag, nothing when the device cannot
// be read or holds no file system that is recognised.
std::optional<std::string> ProbeVolumeTag(const std::string& Device, const char* Tag);
}  // namespace Detail

// ---- version and user ------------------------------------------------------------------------------

// The program's own version, as the build sets it. False when it has none.
bool GetVersionInfo(uint16_t& Major, uint16_t& Minor, uint16_t& Release, uint16_t& Build);
// Format of FormatStr with Major, Minor, Release and Build; empty without a version.
UnicodeString FormatVersionInfo(const UnicodeString& FormatStr);
// The name of the user the process runs as, from the password database.
UnicodeString GetLoginUserName();

// ---- shutdown --------------------------------------------------------------------------------------

// Where a shutdown request goes. The default backend asks the login manager; tests install one that
// records the request.
class IShutdownBackend : public virtual IInterface {
  VESK_INTERFACE(IShutdownBackend, "{6F0B2A4E-3C1D-4E8A-9B57-2D8C4F1A7E30}")
  // Asks for the machine to power off (no restart) after Timeout seconds with Message shown to its
  // users; with ForceAppsClosed running applications get no say. Failures raise EOSError.
  virtual void Shutdown(const UnicodeString& Message, uint32_t Timeout, bool ForceAppsClosed) = 0;
};

// Installs Backend (null: the login manager again) and returns the one installed before.
TComPtr<IShutdownBackend> SetShutdownBackend(TComPtr<IShutdownBackend> Backend);
TComPtr<IShutdownBackend> GetShutdownBackend();
// Hands the request to the installed backend.
void InitiateWindowsShutdown(const UnicodeString& Message, uint32_t Timeout, bool ForceAppsClosed);

// ---- reference holders -----------------------------------------------------------------------------

// An object that can be told to drop the interface references it holds.
class IReleaseReferences : public virtual IInterface {
  VESK_INTERFACE(IReleaseReferences, "{B3E7C1D2-58A4-4F6B-8E19-7A2C5D0F4B61}")
  virtual void ReleaseReferences() noexcept = 0;
};

// A block of kept references; blocks are chained newest first.
template <class I>
struct TBasicInterfaceRef {
  static constexpr int32_t Capacity = 16;
  TComPtr<I> RecInterfaces[Capacity];
  int32_t RecCount = 0;
  TBasicInterfaceRef* RecNext = nullptr;
};
using TReleaseInterfaceRef = TBasicInterfaceRef<IReleaseReferences>;
using PReleaseInterfaceRef = TReleaseInterfaceRef*;
using TInterfaceRef = TBasicInterfaceRef<IInterface>;
using PInterfaceRef = TInterfaceRef*;

namespace Detail {
// The chain of blocks both holders keep.
template <class I>
class TInterfaceRefChain {
 public:
  TInterfaceRefChain() = default;
  TInterfaceRefChain(const TInterfaceRefChain&) = delete;
  TInterfaceRefChain& operator=(const TInterfaceRefChain&) = delete;
  ~TInterfaceRefChain() { FreeBlocks(); }

  // A null reference holds nothing and is not kept.
  void Take(I* Intf) {
    if (!Intf) return;
    if (!FHead || FHead->RecCount >= TBasicInterfaceRef<I>::Capacity) {
      auto* block = new TBasicInterfaceRef<I>();
      block->RecNext = FHead;
      FHead = block;
    }
    FHead->RecInterfaces[FHead->RecCount++] = Intf;
  }
  // Visits the kept references, blocks from the newest; within a block from the last entry to the
  // first (Backwards) or from the first to the last.
  template <class F>
  void ForEach(bool Backwards, F&& Visit) {
    for (auto* b = FHead; b; b = b->RecNext)
      for (int32_t i = 0; i < b->RecCount; ++i) Visit(b->RecInterfaces[Backwards ? b->RecCount - 1 - i : i]);
  }
  // Drops every reference in the given order, then frees the blocks.
  void Release(bool Backwards) noexcept {
    ForEach(Backwards, [](TComPtr<I>& p) noexcept { p.Reset(); });
    FreeBlocks();
  }
  TBasicInterfaceRef<I>* Head() const noexcept { return FHead; }

 private:
  void FreeBlocks() noexcept {
    while (auto* b = FHead) {
      FHead = b->RecNext;
      delete b;
    }
  }
  TBasicInterfaceRef<I>* FHead = nullptr;
};
}  // namespace Detail

// Keeps references to objects that hold references themselves; at destruction it first tells every
// one of them to release what it holds (breaking cycles among them), then drops its own references.
class TReleaseReferenceContainer : public TObject {
  VESK_CLASS(TReleaseReferenceContainer, TObject)
  TReleaseReferenceContainer() = default;
  ~TReleaseReferenceContainer() override;
  void TakeRef(IReleaseReferences* Intf) { FInterfaceRefHead.Take(Intf); }
  void TakeRef(const TComPtr<IReleaseReferences>& Intf) { FInterfaceRefHead.Take(Intf.Get()); }
  PReleaseInterfaceRef InterfaceRefHead() const noexcept { return FInterfaceRefHead.Head(); }

 private:
  Detail::TInterfaceRefChain<IReleaseReferences> FInterfaceRefHead;
};

// Keeps plain references alive as long as itself.
class TReferenceTaker : public TObject {
  VESK_CLASS(TReferenceTaker, TObject)
  TReferenceTaker() = default;
  ~TReferenceTaker() override;
  void TakeRef(IInterface* Intf) { FInterfaceRefHead.Take(Intf); }
  template <class I>
  void TakeRef(const TComPtr<I>& Intf) { FInterfaceRefHead.Take(Intf.Get()); }
  PInterfaceRef InterfaceRefHead() const noexcept { return FInterfaceRefHead.Head(); }

 private:
  Detail::TInterfaceRefChain<IInterface> FInterfaceRefHead;
};

// Implements IInterface without reference counting: its owner frees it, references never do.
class TOwnedInterfacedObject : public TNoRefCountObject {
  VESK_CLASS(TOwnedInterfacedObject, TNoRefCountObject)
  TOwnedInterfacedObject() = default;
};

}  // namespace Vesk
