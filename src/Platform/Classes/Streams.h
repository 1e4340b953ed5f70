// Byte streams: TStream and its kinds over files, handles and memory, text in an encoding, and the
// COM-shaped IStream with TStreamAdapter presenting a TStream through it.
//
// Positions, sizes and counts are 64-bit. A negative count reads or writes nothing; ReadBuffer and
// WriteBuffer raise EReadError / EWriteError unless the whole count was moved. A seek to a position
// before the start raises EStreamError and leaves the position alone; a position past the end is
// allowed (reading there gives nothing; writing there fills the gap with zero bytes).
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "Platform/Classes/Encodings.h"
#include "Platform/Core/Handles.h"
#include "Platform/Core/Interfaces.h"
#include "Platform/Core/Objects.h"
#include "Platform/Core/Strings.h"

namespace Vesk {

enum TSeekOrigin : uint8_t { soBeginning, soCurrent, soEnd };

// Open modes of TFileStream: an access value plus a sharing value, or fmCreate plus a sharing value.
constexpr uint16_t fmCreate = 0xFF00;
constexpr uint16_t fmOpenRead = 0x0000;
constexpr uint16_t fmOpenWrite = 0x0001;
constexpr uint16_t fmOpenReadWrite = 0x0002;
constexpr uint16_t fmExclusive = 0x0004;  // with fmCreate: fail when the file exists
constexpr uint16_t fmShareCompat = 0x0000;
constexpr uint16_t fmShareExclusive = 0x0010;
constexpr uint16_t fmShareDenyWrite = 0x0020;
constexpr uint16_t fmShareDenyRead = 0x0030;
constexpr uint16_t fmShareDenyNone = 0x0040;


class TStream : public TObject {
  VESK_CLASS(TStream, TObject)
  ~TStream() override = default;

  // Moves up to Count bytes; returns how many were moved (0 for Count <= 0).
  virtual int64_t Read(void* buffer, int64_t count) = 0;
  virtual int64_t Write(const void* buffer, int64_t count) = 0;
  // Sets the position to Offset from Origin and returns it. An origin other than the three raises
  // EStreamError "Invalid seek origin (%d)"; a resulting position below 0 raises EStreamError
  // "Invalid stream position (%d)".
  virtual int64_t Seek(int64_t offset, TSeekOrigin origin) = 0;
  virtual int64_t GetSize();
  // Resizes the stream. Negative sizes raise EStreamError "Invalid stream size (%d)"; a stream that
  // cannot change its size raises EStreamError.
  virtual void SetSize(int64_t newSize);

  // Reads or writes exactly Count bytes, else EReadError "Stream read error" / EWriteError "Stream
  // write error" (also for a negative Count).
  void ReadBuffer(void* buffer, int64_t count);
  void WriteBuffer(const void* buffer, int64_t count);

  int64_t Position() { return Seek(0, soCurrent); }
  void SetPosition(int64_t pos) { Seek(pos, soBeginning); }
  int64_t Size() { return GetSize(); }

  // Copies Count bytes from Source's position to this stream's position; with Count <= 0 all of
  // Source from its start. Returns the number of bytes copied. When Source holds fewer bytes than asked,
  // EReadError is raised before anything is written (where Source can tell its size). BufferSize <= 0
  // uses 1 MiB; the buffer is never larger than Count.
  int64_t CopyFrom(TStream* source, int64_t count, int64_t bufferSize = 0x100000);

 protected:
  TStream() noexcept = default;
  // The position that Offset from Origin gives, checked as Seek states.
  static int64_t ComputeSeekTarget(int64_t offset, int origin, int64_t current, int64_t size);
};

// A stream over an operating-system handle (a file descriptor); the stream does not close it.
// Read and write errors of the handle show as short counts (so ReadBuffer/WriteBuffer raise); seek and
// resize errors raise EStreamError with the system's text. SetSize leaves the position at the new size.
class THandleStream : public TStream {
  VESK_CLASS(THandleStream, TStream)
  // Without a handle: reads and writes move nothing, seeks raise (an object made without its constructor).
  THandleStream() noexcept : FHandle(INVALID_HANDLE_VALUE) {}
  explicit THandleStream(THandle handle) noexcept : FHandle(handle) {}

  THandle Handle() const noexcept { return FHandle; }

  int64_t Read(void* buffer, int64_t count) override;
  int64_t Write(const void* buffer, int64_t count) override;
  int64_t Seek(int64_t offset, TSeekOrigin origin) override;
  void SetSize(int64_t newSize) override;

 protected:
  THandle FHandle;
};

// A stream over a file that it opens (or creates) and closes.
//
// Mode is an access value (fmOpenRead, fmOpenWrite, fmOpenReadWrite) plus a sharing value, or fmCreate
// (which creates or empties the file, opened for reading and writing) plus a sharing value, optionally
// with fmExclusive (fail when the file exists). A Mode of 65535 creates with fmShareExclusive.
// Rights are the permission bits of a created file (0 = read and write for everyone, less the umask).
//
// Sharing is emulated with advisory locks (flock) on the open file, so it keeps apart the streams of
// this and other Morvane processes, not other programs: fmShareDenyNone takes no lock, fmShareDenyWrite
// opened for reading only takes a shared lock, every other sharing value an exclusive lock. A lock that
// is held elsewhere fails with the system's sharing-violation text, before the file is emptied.
//
// Failures raise EFCreateError "Cannot create file \"%s\". %s" or EFOpenError "Cannot open file
// \"%s\". %s" with the full path and the system's text of the Windows error code.
class TFileStream : public THandleStream {
  VESK_CLASS(TFileStream, THandleStream)
  // Without a file, as THandleStream().
  TFileStream() noexcept = default;
  TFileStream(const UnicodeString& fileName, uint16_t mode);
  TFileStream(const UnicodeString& fileName, uint16_t mode, uint32_t rights);
  ~TFileStream() override;

  // The name the stream was made with.
  const UnicodeString& FileName() const noexcept { return FFileName; }

 private:
  UnicodeString FFileName;
};

// Gives a file its whole new content. Every save of a whole file (string lists, streams, documents, ini
// files, images, mail, report pages, configuration, copies) goes through this one writer, which decides
// by what the name names, so that no save replaces what is not a regular file:
//  - a missing name or a regular file: the content goes into a new file created exclusively beside it,
//    which is flushed to the disk and renamed over the target only when it is complete, so that a
//    failure (a full disk) leaves the old file whole and no half-written one. A link stays a link: the
//    file it names gets the content, and a dangling link's target is created;
//  - the new file grants no one more than the target will: it is made with the old file's owner bits
//    only (0600 for a new name, less the umask; in a folder with a default ACL, what the ACL gives a
//    new file) and gets its mode at Commit. Its name is the target's with ".~" and eight random
//    characters, as mkstemp makes them, so that nobody can make it first;
//  - the rename is used only where the new file can be what the old one was: the same owner and group,
//    the same permission bits (set-id bits only with that owner and group), its extended attributes
//    (and with them the Windows attributes) copied, and no other hard link. Where it cannot be (another
//    user's file that the user may write, a folder the user may not write, a file of several links, a
//    file that is a mount point, such as a bind-mounted file), the file is written in place, as a
//    shell's ">" writes it, and cut to the new length at Commit. A saver that knows the length before
//    it writes (Reserve) first reserves it, so that a disk without room refuses the save while the old
//    content is whole;
//  - a regular file that the user may not write is refused with EACCES ("Access is denied"), whatever
//    its folder allows. For a user whom the system lets write anything (root), that is a file whose
//    mode gives nobody the write bit, the file layer's own read-only rule;
//  - in a sticky folder that every user may write (such as /tmp), the kernel's guard for such folders
//    holds whatever the machine sets (fs.protected_symlinks, fs.protected_regular), since the writer
//    follows links itself: a link is followed, and an existing regular file written, only when the user
//    or the folder's owner owns it. Else the save is refused (cLinkInSharedFolder,
//    cFileInSharedFolder), naming the link or the file;
//  - a missing name in a folder the user may not write is refused with cFolderDenied, naming the folder;
//  - a character device (or a link to one), such as /dev/null or /dev/stdout: written into where it
//    is, as a shell's ">" does, never replaced;
//  - a FIFO: written into while a process reads it; when none does, the save is refused at once
//    (cNoReader) rather than waiting or leaving the text unread in the pipe. It stays a FIFO. A save
//    that waits for the reader to take what fills the pipe ends with ECANCELED on a stop request
//    (RequestWholeFileStop);
//  - anything else (a socket, a block device): refused (cNotWritable); a directory gives EISDIR.
// A regular file that a file stream holds with a sharing value that denies writing (see TFileStream)
// is not replaced while it is held (cSharingViolation). Temporary names stay within the longest name a
// directory holds.
// The members answer 0, an errno value or one of the refusals below, and never raise; a writer that
// is destroyed before Commit leaves a replaced target as it was and no file beside it (a device or FIFO
// keeps what it was given, a file written in place what was written into it). A process that ends at
// once (a second stop signal) removes the new files of the saves under way first
// (RemoveWholeFileTemporaries).
class TWholeFileWriter {
 public:
  static constexpr int cNoReader = -1;
  static constexpr int cNotWritable = -2;
  static constexpr int cSharingViolation = -3;
  static constexpr int cFolderDenied = -4;
  static constexpr int cLinkInSharedFolder = -5;
  static constexpr int cFileInSharedFolder = -6;

  // How Open treats a missing name or a regular file.
  enum TOpenKind : uint8_t {
    okReplace,  // by the rule above
    // For a stream whose file is there from its start: created or emptied at once and written where it
    // is (as a shell's ">" does), not replaced.
    okInPlace,
    // Only a name that is not there (not even as a link): the new file is linked in at Commit, which
    // fails with EEXIST when the name appeared meanwhile; an existing name gives EEXIST.
    okCreateNew,
  };

  TWholeFileWriter() noexcept = default;
  TWholeFileWriter(const TWholeFileWriter&) = delete;
  TWholeFileWriter& operator=(const TWholeFileWriter&) = delete;
  ~TWholeFileWriter() { Discard(); }

  // Opens Target (a native path) for its new content; every other kind of target goes by the rule
  // whatever Kind says.
  int Open(const std::string& Target, TOpenKind Kind = okReplace);
  // Before the first Write, the length of the whole content where the saver knows it: a file written in
  // place gets the room for it first, so that a disk without that room refuses the save (ENOSPC) while
  // the old content is whole. Nothing to do for a new file, a device or a FIFO, or where the file
  // system cannot reserve room.
  int Reserve(int64_t Size) noexcept;
  // Writes all Size bytes, waiting while a FIFO's reader has not yet taken what fills the pipe.
  int Write(const void* Data, int64_t Size) noexcept;
  // Makes the content the file's: renames the new file over the target, cuts a file written in place
  // to what was written, or closes the device or FIFO.
  int Commit() noexcept;
  bool IsOpen() const noexcept { return FFd >= 0; }
  // The descriptor the content goes to while open, for a writer that moves it itself (a copy): a
  // regular file's is blocking and at the offset the content has reached.
  int Handle() const noexcept { return FFd; }
  // Whether the content goes into a regular file (new, or the target in place) rather than a device
  // or a FIFO.
  bool WritesRegularFile() const noexcept { return !FTemporary.empty() || FInPlaceFile; }
  // Whether a new file replaces the target (or is linked in): its permission bits are then those of
  // SetMode, by default the old file's (or the umask's for a new name).
  bool Replaces() const noexcept { return !FTemporary.empty(); }
  void SetMode(uint32_t Mode) noexcept { FMode = Mode & 07777; }
  // Opens, reserves, writes and commits in one: Size bytes as the whole new content of Target.
  static int Save(const std::string& Target, const void* Data, int64_t Size);

 private:
  // Creates the new file beside the target; Mode: the permission bits of the old file, or -1 for none.
  int OpenReplacement(int64_t Mode);
  // Removes the new file beside the target, if any.
  void RemoveReplacement() noexcept;
  // Makes the new file what the old one was (its owner and group, its extended attributes); false
  // where it cannot be.
  bool TakeOver(uint32_t Owner, uint32_t Group);
  // Opens the regular file that the target is (Device, Inode) in place, without emptying it.
  int OpenInPlace(uint64_t Device, uint64_t Inode);
  void Discard() noexcept;
  std::string FTarget;
  std::string FTemporary;  // empty unless the target is replaced
  int FTemporarySlot = -1;  // where RemoveWholeFileTemporaries finds FTemporary, -1 for nowhere
  int FFd = -1;
  int FLock = -1;             // the replaced file, locked while it is replaced
  bool FWaits = false;        // a FIFO, opened without blocking
  bool FInPlaceFile = false;  // a regular file written in place, cut at Commit
  bool FLinks = false;        // okCreateNew: linked in, not renamed
  int64_t FMode = -1;         // the old file's permission bits, -1 for a new file
  bool FNewMode = false;      // a new name's file was made 0600: it gets a new file's mode at Commit
};

// A stop request for saves that wait: from it on, a whole-file save that waits for a FIFO's reader to
// take what fills the pipe gives up with ECANCELED, as the run's other waits end. Made by a batch run's
// stop signal (safe in a signal handler) and the window's Terminate; withdrawn when a run starts.
void RequestWholeFileStop() noexcept;
void WithdrawWholeFileStop() noexcept;
// Removes the new files that the saves under way write beside their targets, for a process that ends
// at once (a second stop signal, a run abandoned while its worker still saves): safe in a signal
// handler. A save that goes on after it fails rather than leave a file behind.
void RemoveWholeFileTemporaries() noexcept;

// The longest start of a file name's last part Name that holds at most Room bytes and ends before a
// character, so that what a name is given beside it (a suffix, a serial) stays within what a directory
// holds.
std::string_view ShortenedName(std::string_view Name, std::size_t Room) noexcept;

// The reason of a failed whole-file write of Target (a native path): the refusal's own words (naming
// the folder where the folder refused) or the C library's text of Error.
UnicodeString WholeFileErrorText(int Error, const std::string& Target);
// The Windows error code of a failed whole-file write of Target: the system's code of an errno value;
// for a refusal, the code a caller branches on (109 a FIFO without a reader, 50 a kind that cannot be
// written, 32 a file held by a stream, 5 a folder that refuses a new file or a shared folder's name that
// is not followed or written).
uint32_t WholeFileWinError(int Error, const std::string& Target) noexcept;
// Raises EOSError "Cannot create file \"%s\". %s" for a failed whole-file write of Target, with the full
// path, the reason and (for an errno value) the Windows error code.
[[noreturn]] void RaiseWholeFileOSError(int Error, const std::string& Target);

// Writes Size bytes as the whole new content of FileName by the rule of TWholeFileWriter. Failures
// raise EFCreateError "Cannot create file \"%s\". %s" with the full path and the reason.
void WriteFileReplacing(const UnicodeString& FileName, const void* Data, int64_t Size);

// A stream that gives a file its whole new content by the rule of TWholeFileWriter, for writers that
// produce a file's content bit by bit: the content becomes the file's at Commit; a stream destroyed
// without it leaves a replaced file as it was. Writes go on only forward (a seek is to the current
// position or raises EStreamError). Failures raise EFCreateError as WriteFileReplacing does.
class TWholeFileStream : public TStream {
  VESK_CLASS(TWholeFileStream, TStream)
  explicit TWholeFileStream(const UnicodeString& FileName);

  int64_t Read(void*, int64_t) override { return 0; }
  int64_t Write(const void* buffer, int64_t count) override;
  int64_t Seek(int64_t offset, TSeekOrigin origin) override;
  int64_t GetSize() override { return FPosition; }
  // The length of the whole content, before the first write, where the writer knows it (see
  // TWholeFileWriter::Reserve).
  void Reserve(int64_t Size);
  void Commit();

 private:
  [[noreturn]] void Fail(int Error) const;
  std::string FTarget;
  TWholeFileWriter FWriter;
  int64_t FPosition = 0;
};

// A stream over a block of memory that it does not grow: reads and writes stay inside Size bytes.
class TCustomMemoryStream : public TStream {
  VESK_CLASS(TCustomMemoryStream, TStream)
  TCustomMemoryStream() noexcept = default;

  void* Memory() const noexcept { return FMemory; }

  int64_t Read(void* buffer, int64_t count) override;
  // Writes within the current size only; returns the bytes written.
  int64_t Write(const void* buffer, int64_t count) override;
  int64_t Seek(int64_t offset, TSeekOrigin origin) override;
  int64_t GetSize() override { return FSize; }

  // Writes the whole content at Stream's position.
  void SaveToStream(TStream* stream);
  // Writes the whole content as the file's (WriteFileReplacing).
  void SaveToFile(const UnicodeString& fileName);

 protected:
  // Makes Ptr (Size bytes, not owned) the content; the position stays.
  void SetPointer(void* ptr, int64_t size) noexcept {
    FMemory = ptr;
    FSize = size;
  }
  void* FMemory = nullptr;
  int64_t FSize = 0;
  int64_t FPosition = 0;
};

// A memory stream that owns its memory and grows as it is written.
class TMemoryStream : public TCustomMemoryStream {
  VESK_CLASS(TMemoryStream, TCustomMemoryStream)
  TMemoryStream() noexcept = default;
  ~TMemoryStream() override;

  // Frees the memory; size and position become 0.
  void Clear();
  // Replaces the content by all of Stream, read from its start. The old content stays when reading fails.
  void LoadFromStream(TStream* stream);
  void LoadFromFile(const UnicodeString& fileName);

  int64_t Capacity() const noexcept { return FCapacity; }
  // A capacity below Size cuts the content to it.
  void SetCapacity(int64_t newCapacity);

  int64_t Write(const void* buffer, int64_t count) override;
  // New bytes are zero; a position past the new size moves to the end.
  void SetSize(int64_t newSize) override;

  // The largest size a memory stream takes; larger sizes raise EStreamError before any allocation.
  static constexpr int64_t MaxSize = int64_t(1) << 39;

 protected:
  // Moves the content into a block of NewCapacity bytes (0 frees it) and returns the block; raises
  // EStreamError "Out of memory while expanding memory stream" when it cannot. A class that overrides
  // it keeps its block in storage of its own, which its own members release: the base destructor,
  // which cannot reach the override, frees only a block that this class's Realloc allocated.
  virtual void* Realloc(int64_t newCapacity);
  int64_t FCapacity = 0;

 private:
  // FMemory came from this class's Realloc (the C heap).
  bool FHeapBlock = false;
  // Makes room for NewSize bytes, growing by at least half of the capacity.
  void Grow(int64_t newSize);
  void SetCapacityRaw(int64_t newCapacity);
};

// A memory stream whose memory is a byte array.
class TBytesStream : public TMemoryStream {
  VESK_CLASS(TBytesStream, TMemoryStream)
  TBytesStream() noexcept = default;
  explicit TBytesStream(TBytes bytes);
  ~TBytesStream() override;

  // The array behind the stream; it may be longer than Size (it is as long as the capacity).
  const TBytes& Bytes() const noexcept { return FBytes; }

 protected:
  void* Realloc(int64_t newCapacity) override;

 private:
  TBytes FBytes;
};

// A memory stream holding text in an encoding.
class TStringStream : public TBytesStream {
  VESK_CLASS(TStringStream, TBytesStream)
  // Empty, in the shared ANSI encoding.
  TStringStream();
  // AString encoded in the shared ANSI encoding.
  explicit TStringStream(const UnicodeString& aString);
  // AString encoded with AEncoding (null raises EStreamError "Encoding is not assigned"). With
  // AOwnsEncoding the stream frees AEncoding with itself, unless it is a shared encoding or was freed
  // already; an owned encoding carries its owner's mark (TObject::MarkOwnedByObject). An encoding freed
  // while the stream uses it makes ReadString, WriteString and DataString raise EStreamError "Encoding
  // is not assigned".
  TStringStream(const UnicodeString& aString, TEncoding* aEncoding, bool aOwnsEncoding);
  // AString encoded with a new encoding for ACodePage (as TEncoding::GetEncoding), owned by the stream.
  TStringStream(const UnicodeString& aString, int32_t aCodePage);
  ~TStringStream() override;

  // Up to Count bytes from the position (fewer at the end), decoded; the position moves past them.
  // A negative Count raises EStreamError "Invalid byte count (%d)".
  UnicodeString ReadString(int32_t count);
  // Encodes AString (without byte-order mark) and writes the bytes at the position.
  void WriteString(const UnicodeString& aString);
  // The whole content, decoded.
  UnicodeString DataString();
  TEncoding* Encoding() const noexcept { return FEncoding; }

 private:
  const TEncoding& LiveEncoding() const;
  TEncoding* FEncoding = nullptr;
  bool FOwnsEncoding = false;
};

// ---- IStream -----------------------------------------------------------------------------------------

enum TStreamOwnership : uint8_t { soReference, soOwned };

// IStream seek origins, kinds, lock kinds and stat flags.
constexpr uint32_t STREAM_SEEK_SET = 0;
constexpr uint32_t STREAM_SEEK_CUR = 1;
constexpr uint32_t STREAM_SEEK_END = 2;
constexpr uint32_t STGTY_STORAGE = 1;
constexpr uint32_t STGTY_STREAM = 2;
// <fcntl.h> and <sys/file.h> define LOCK_WRITE as a macro for flock; the stream lock kind of the same
// name wins wherever both are seen, whichever came first.
#ifdef LOCK_WRITE
#undef LOCK_WRITE
#endif
constexpr uint32_t LOCK_WRITE = 1;
constexpr uint32_t LOCK_EXCLUSIVE = 2;
constexpr uint32_t LOCK_ONLYONCE = 4;
constexpr uint32_t STATFLAG_DEFAULT = 0;
constexpr uint32_t STATFLAG_NONAME = 1;

// What IStream::Stat reports. Times are in 100-ns units since 1601-01-01 UTC (0 = unknown).
struct TStatStg {
  UnicodeString Name;
  uint32_t Type = 0;
  uint64_t Size = 0;
  uint64_t ModificationTime = 0;
  uint64_t CreationTime = 0;
  uint64_t AccessTime = 0;
  uint32_t Mode = 0;
  uint32_t LocksSupported = 0;
  TGUID ClassId;
  uint32_t StateBits = 0;
};

class ISequentialStream : public virtual IInterface {
  VESK_INTERFACE(ISequentialStream, "{0C733A30-2A1C-11CE-ADE5-00AA0044773D}")
  // Reads up to Count bytes into Buffer; BytesRead (optional) gets the number read.
  virtual HRESULT Read(void* buffer, uint32_t count, uint32_t* bytesRead) noexcept = 0;
  virtual HRESULT Write(const void* buffer, uint32_t count, uint32_t* bytesWritten) noexcept = 0;
};

// What a stream whose write failed knows of it (the file and the reason), for the message of the writer
// that used the stream; the stand-in for the error object a failing COM call leaves behind.
class IStreamWriteFailure : public virtual IInterface {
  VESK_INTERFACE(IStreamWriteFailure, "{10763AE2-1385-48A0-A5D3-6D894A3BFEE3}")
  // False when the stream has not failed (or knows nothing more than its result code).
  virtual bool WriteFailure(UnicodeString& FileName, UnicodeString& Reason) noexcept = 0;
};

class IStream : public ISequentialStream {
  VESK_INTERFACE(IStream, "{0000000C-0000-0000-C000-000000000046}")
  virtual HRESULT Seek(int64_t move, uint32_t origin, uint64_t* newPosition) noexcept = 0;
  virtual HRESULT SetSize(uint64_t newSize) noexcept = 0;
  virtual HRESULT CopyTo(IStream* destination, uint64_t count, uint64_t* bytesRead,
                         uint64_t* bytesWritten) noexcept = 0;
  virtual HRESULT Commit(uint32_t flags) noexcept = 0;
  virtual HRESULT Revert() noexcept = 0;
  virtual HRESULT LockRegion(uint64_t offset, uint64_t count, uint32_t lockType) noexcept = 0;
  virtual HRESULT UnlockRegion(uint64_t offset, uint64_t count, uint32_t lockType) noexcept = 0;
  virtual HRESULT Stat(TStatStg* stat, uint32_t statFlag) noexcept = 0;
  // Hands out a new counted reference in *Clone.
  virtual HRESULT Clone(IStream** clone) noexcept = 0;
};

// IStream over a TStream (never null: EStreamError). A new adapter holds no counted reference: once an
// IStream reference to it exists, the last release destroys it; before that, the owner deletes it. With
// ownership soOwned the adapter frees its stream when it is destroyed (any other ownership value leaves
// it alone). The stream may be freed by its owner while references to the adapter live on: the adapter
// then frees nothing and every call fails as a stream exception does.
//
// Results: Read and Write give S_OK with the count moved (possibly short); a stream exception gives
// E_FAIL (Read) or STG_E_CANTSAVE (Write) with a count of 0. Seek refuses other origins and positions
// before the start with STG_E_INVALIDFUNCTION. Stat reports the kind (STGTY_STREAM) and the size, no name
// and no lock support. Commit succeeds, Revert gives STG_E_REVERTED, region locks STG_E_INVALIDFUNCTION and
// Clone E_NOTIMPL.
class TStreamAdapter : public TInterfacedObject, public IStream {
  VESK_CLASS(TStreamAdapter, TInterfacedObject)
  // Without a stream: every call fails as a freed stream's does (an object made without its constructor).
  TStreamAdapter() noexcept : FStream(nullptr), FOwnership(soReference) {}
  explicit TStreamAdapter(TStream* stream, TStreamOwnership ownership = soReference);
  ~TStreamAdapter() override;

  TStream* Stream() const noexcept { return FStream; }
  TStreamOwnership StreamOwnership() const noexcept { return FOwnership; }
  // An owned stream carries its owner's mark (TObject::MarkOwnedByObject).
  void SetStreamOwnership(TStreamOwnership value) noexcept;

  HRESULT Read(void* buffer, uint32_t count, uint32_t* bytesRead) noexcept override;
  HRESULT Write(const void* buffer, uint32_t count, uint32_t* bytesWritten) noexcept override;
  HRESULT Seek(int64_t move, uint32_t origin, uint64_t* newPosition) noexcept override;
  HRESULT SetSize(uint64_t newSize) noexcept override;
  HRESULT CopyTo(IStream* destination, uint64_t count, uint64_t* bytesRead, uint64_t* bytesWritten) noexcept override;
  HRESULT Commit(uint32_t flags) noexcept override;
  HRESULT Revert() noexcept override;
  HRESULT LockRegion(uint64_t offset, uint64_t count, uint32_t lockType) noexcept override;
  HRESULT UnlockRegion(uint64_t offset, uint64_t count, uint32_t lockType) noexcept override;
  HRESULT Stat(TStatStg* stat, uint32_t statFlag) noexcept override;
  HRESULT Clone(IStream** clone) noexcept override;

 private:
  // FStream while it exists, else null.
  TStream* LiveStream() const noexcept;
  TStream* FStream;
  TStreamOwnership FOwnership;
};

// The adapter as a counted IStream reference (null for null), asked of its IInterface by id.
TComPtr<IStream> StreamAdapterToIStream(TStreamAdapter* adapter) noexcept;

}  // namespace Vesk
