// Message parts, text parts, attachments and part collections.
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <mutex>
#include <set>
#include <string>

#include "Platform/Classes/Streams.h"
#include "Platform/Mail/Mail.h"
#include "Platform/Mail/MailCoder.h"
#include "Platform/Mail/MailConsts.h"

// After Streams.h, whose names its LOCK_ macros would break.
#include <fcntl.h>

namespace Vesk {

using namespace Mail;

namespace {

// Media types of common file name extensions.
struct TExtensionType {
  const char16_t* Extension;
  const char16_t* Type;
};
constexpr TExtensionType cExtensionTypes[] = {
    {u"txt", u"text/plain"},       {u"htm", u"text/html"},         {u"html", u"text/html"},
    {u"csv", u"text/csv"},         {u"xml", u"text/xml"},          {u"pdf", u"application/pdf"},
    {u"zip", u"application/zip"},  {u"gz", u"application/gzip"},   {u"json", u"application/json"},
    {u"png", u"image/png"},        {u"jpg", u"image/jpeg"},        {u"jpeg", u"image/jpeg"},
    {u"gif", u"image/gif"},        {u"bmp", u"image/bmp"},         {u"svg", u"image/svg+xml"},
    {u"eml", u"message/rfc822"},   {u"rtf", u"application/rtf"},   {u"log", u"text/plain"},
};

std::string NativePath(const UnicodeString& Name) {
  std::string P = ToUTF8(Name);
  std::replace(P.begin(), P.end(), '\\', '/');
  return P;
}

// A descriptor of FileName, open for reading, or -1 with errno where it cannot be opened; anything but a
// regular file is refused. Only a regular file can be attached: a FIFO without a writer would block the
// open for ever, and a device such as /dev/zero has no end to read to. The open does not block; the
// descriptor is checked before a read.
int OpenRegularFile(const UnicodeString& FileName) {
  const std::string Path = NativePath(FileName);
  const int Fd = ::open(Path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
  if (Fd < 0) return -1;
  struct stat St {};
  if (::fstat(Fd, &St) != 0 || !S_ISREG(St.st_mode)) {
    ::close(Fd);
    throw EIdException(MailConsts::SNotRegularFile, {FileName});
  }
  ::fcntl(Fd, F_SETFL, ::fcntl(Fd, F_GETFL) & ~O_NONBLOCK);
  return Fd;
}

// The attachment files of our own that exist, so that they can be deleted when the run ends whatever
// became of their attachments; the registry's own end deletes what is left when the process ends.
class TTempFiles {
 public:
  // Never destroyed, so that an attachment freed late in the process's end still finds it; the process's
  // end deletes what is left through TAtExit.
  static TTempFiles& Instance() {
    static TTempFiles* const Files = new TTempFiles;
    static const struct TAtExit {
      ~TAtExit() { Files->DeleteAll(); }
    } AtExit;
    return *Files;
  }
  void Add(const std::string& Path) {
    std::lock_guard Lock(FMutex);
    FPaths.insert(Path);
  }
  void Remove(const std::string& Path) {
    std::lock_guard Lock(FMutex);
    FPaths.erase(Path);
  }
  void DeleteAll() noexcept {
    std::lock_guard Lock(FMutex);
    for (const std::string& P : FPaths) ::unlink(P.c_str());
    FPaths.clear();
  }

 private:
  std::mutex FMutex;
  std::set<std::string> FPaths;
};

std::string NativeDirectory(const UnicodeString& Directory) {
  std::string D = NativePath(Directory);
  if (D.empty()) {
    const char* T = getenv("TMPDIR");
    D = T && *T ? T : "/tmp";
  }
  if (D.back() != '/') D.push_back('/');
  return D;
}

}  // namespace

// ---- TIdMessagePart ----

TIdMessagePart::TIdMessagePart()
    : FHeaders(NewOwnedObject<TIdHeaderList>(QuoteRFC822)), FExtraHeaders(NewOwnedObject<TIdHeaderList>(QuoteRFC822)) {}

TIdMessagePart::~TIdMessagePart() = default;

TIdMessagePartType TIdMessagePart::PartTypeOf(TClass C) noexcept {
  return C && C->InheritsFrom(TIdText::StaticClass()) ? mptText : mptAttachment;
}

void TIdMessagePart::Assign(const TPersistent* Source) {
  // Only another part: the base would take any collection item (a mail address) without a word.
  const auto* S = dynamic_cast<const TIdMessagePart*>(Source);
  if (!S || !IsLiveObject(S)) AssignError(Source);
  if (S == this) return;
  FHeaders->Assign(S->FHeaders.get());
  FExtraHeaders->Assign(S->FExtraHeaders.get());
  FCharSet = S->FCharSet;
  FFileName = S->FFileName;
  FName = S->FName;
  FContentDescription = S->ContentDescription();
  FContentDisposition = S->ContentDisposition();
  FContentID = S->ContentID();
  FContentLocation = S->ContentLocation();
  FContentTransfer = S->ContentTransfer();
  FContentType = S->ContentType();
  FParentPart = S->FParentPart;
  FIsEncoded = S->FIsEncoded;
}

UnicodeString TIdMessagePart::GetCharSet(const UnicodeString& AHeader) {
  return ParseHeaderValue(AHeader.view()).Param(u"charset");
}

UnicodeString TIdMessagePart::ResolveContentType(const UnicodeString& AContentType) const {
  if (!TrimBlanks(AContentType.view()).IsEmpty()) return AContentType;
  if (PartType() == mptText) return u"text/plain";
  const std::u16string_view F = FFileName.view();
  const std::size_t Dot = F.rfind(u'.');
  if (Dot != std::u16string_view::npos)
    for (const TExtensionType& E : cExtensionTypes)
      if (SameText(F.substr(Dot + 1), E.Extension)) return E.Type;
  return u"application/octet-stream";
}

TIdMessageParts* TIdMessagePart::MessageParts() const noexcept { return dynamic_cast<TIdMessageParts*>(Collection()); }

TIdMessage* TIdMessagePart::OwnerMessage() const noexcept {
  const TIdMessageParts* Parts = MessageParts();
  return Parts ? Parts->OwnerMessage() : nullptr;
}

void TIdMessagePart::SetContentType(const UnicodeString& Value) {
  const THeaderValue V = ParseHeaderValue(Value.view());
  FContentType = Value;
  if (const UnicodeString C = V.Param(u"charset"); !C.IsEmpty()) FCharSet = C;
}

// ---- TIdText ----

TIdText::TIdText() : FBody(NewOwnedObject<TStringList>()) {}
TIdText::~TIdText() = default;

TIdText* TIdText::Create(TClass C, TIdMessageParts* Collection, const TStrings* ABody) {
  if (!C || !C->InheritsFrom(TIdText::StaticClass())) C = TIdText::StaticClass();
  auto* Part = static_cast<TIdText*>(MakeCollectionItem(C, Collection));
  if (Part && ABody) Part->FBody->Assign(ABody);
  return Part;
}

bool TIdText::IsBodyEncodingRequired() const {
  for (int32_t I = 0; I < FBody->Count(); ++I) {
    const UnicodeString L = FBody->Strings(I);
    if (L.Length() > 998) return true;
    for (char16_t C : L.view())
      if (C >= 0x7F || (C < 0x20 && C != u'\t')) return true;
  }
  return false;
}

void TIdText::Assign(const TPersistent* Source) {
  inherited::Assign(Source);
  if (const auto* S = dynamic_cast<const TIdText*>(Source); S && S != this) FBody->Assign(S->FBody.get());
}

// ---- TIdAttachment ----

TIdAttachment::TIdAttachment() { SetContentDisposition(u"attachment"); }
TIdAttachment::~TIdAttachment() = default;

void TIdAttachment::LoadFromFile(const UnicodeString& FileName) {
  const int Fd = OpenRegularFile(FileName);
  if (Fd < 0) throw EIdException(MailConsts::SCannotOpenAttachment, {FileName, U(std::strerror(errno))});
  struct TCloser {
    int Fd;
    ~TCloser() { ::close(Fd); }
  } Closer{Fd};
  TInPlace<THandleStream> Source(static_cast<THandle>(Fd));
  LoadFromStream(&Source);
}

void TIdAttachment::LoadFromStream(TStream* AStream) {
  if (!AStream) RaiseNilArgument(u"LoadFromStream", u"AStream");
  TStream* Target = PrepareTempStream();
  const int64_t Rest = AStream->Size() - AStream->Position();
  if (Rest > 0) Target->CopyFrom(AStream, Rest);
  FinishTempStream();
}

void TIdAttachment::SaveToFile(const UnicodeString& FileName) {
  // Written whole: a device or a FIFO that a process reads is written into, never replaced.
  auto Target = New<TWholeFileStream>(FileName);
  Target->Reserve(OpenLoadStream()->Size());
  SaveToStream(Target.get());
  Target->Commit();
}

void TIdAttachment::SaveToStream(TStream* AStream) {
  if (!AStream) RaiseNilArgument(u"SaveToStream", u"AStream");
  TStream* Source = OpenLoadStream();
  const int64_t Size = Source->Size();
  if (Size > 0) AStream->CopyFrom(Source, Size);
}

TStream* TIdAttachment::OpenLoadStream() {
  if (!FContent) FContent = NewOwnedObject<TMemoryStream>();
  FContent->SetPosition(0);
  return FContent.get();
}

TStream* TIdAttachment::PrepareTempStream() {
  if (!FContent) FContent = NewOwnedObject<TMemoryStream>();
  FContent->Clear();
  return FContent.get();
}

void TIdAttachment::Assign(const TPersistent* Source) {
  inherited::Assign(Source);
  auto* S = const_cast<TIdAttachment*>(dynamic_cast<const TIdAttachment*>(Source));
  if (!S || S == this) return;
  TStream* From = S->OpenLoadStream();
  TStream* To = PrepareTempStream();
  if (From->Size() > 0) To->CopyFrom(From, From->Size());
  FinishTempStream();
}

// ---- TIdAttachmentFile ----

TIdAttachmentFile::TIdAttachmentFile() noexcept = default;

TIdAttachmentFile::~TIdAttachmentFile() { DeleteTempFile(); }

void TIdAttachmentFile::DeleteTempFile() noexcept {
  FStream.reset();
  if (FFileIsTempFile && !FStoredPathName.IsEmpty()) {
    const std::string Path = ToUTF8(FStoredPathName);
    ::unlink(Path.c_str());
    TTempFiles::Instance().Remove(Path);
  }
  FFileIsTempFile = false;
}

void TIdAttachmentFile::SetStoredPathName(const UnicodeString& Value) {
  if (Value == FStoredPathName) return;
  DeleteTempFile();
  FStoredPathName = Value;
}

void TIdAttachmentFile::CreateTempFile(const UnicodeString& Directory) {
  // Exclusive create (mkstemps opens with O_EXCL) under a name of our own: the message's file name
  // never reaches the file system.
  std::string Template = NativeDirectory(Directory) + "attXXXXXX.tmp";
  const int Fd = ::mkstemps(Template.data(), 4);
  if (Fd < 0)
    throw EIdException(MailConsts::SCannotCreateAttachmentFile, {U(NativeDirectory(Directory)), U(std::strerror(errno))});
  ::close(Fd);
  TTempFiles::Instance().Add(Template);
  DeleteTempFile();
  FStoredPathName = U(Template);
  FFileIsTempFile = true;
}

TStream* TIdAttachmentFile::OpenLoadStream() {
  if (FStoredPathName.IsEmpty()) throw EIdException(MailConsts::SNoAttachmentFile, {u"OpenLoadStream"});
  // A stored path that a script set is held to what LoadFromFile takes; one that does not open gives
  // the file stream's own error below.
  if (const int Fd = OpenRegularFile(FStoredPathName); Fd >= 0) ::close(Fd);
  FStream.reset();
  FStream = NewOwnedObject<TFileStream>(FStoredPathName, fmOpenRead | fmShareDenyWrite);
  return FStream.get();
}

TStream* TIdAttachmentFile::PrepareTempStream() {
  FStream.reset();
  if (FStoredPathName.IsEmpty()) CreateTempFile(UnicodeString());
  FStream = NewOwnedObject<TFileStream>(FStoredPathName, fmCreate);
  return FStream.get();
}

void TIdAttachmentFile::FinishTempStream() { FStream.reset(); }

void RemoveTemporaryAttachmentFiles() noexcept { TTempFiles::Instance().DeleteAll(); }

// ---- encoders and part collections ----

TIdMessageEncoderInfo* TIdMessageEncoderInfo::Find(const UnicodeString& Name) {
  // Shared for the process, never freed: scripts see it and must not free it.
  static TIdMessageEncoderInfo* const Mime = [] {
    TIdMessageEncoderInfo* E = New<TIdMessageEncoderInfo>(u"MIME").release();
    TObject::MarkOwnedByObject(E, true);
    return E;
  }();
  return SameText(Name.view(), u"MIME") ? Mime : nullptr;
}

TIdMessageParts::TIdMessageParts(TPersistent* AOwner)
    : TOwnedCollection(AOwner, TIdMessagePart::StaticClass()),
      FAttachmentEncoding(u"MIME"),
      FMessageEncoderInfo(TIdMessageEncoderInfo::Find(u"MIME")) {}

TIdMessagePart* TIdMessageParts::Add() { return static_cast<TIdMessagePart*>(TCollection::Add()); }

TIdMessagePart* TIdMessageParts::Items(int32_t Index) const {
  if (Index < 0 || Index >= Count()) throw EArgumentOutOfRangeException(MailConsts::SArgumentOutOfRange);
  return static_cast<TIdMessagePart*>(TCollection::Items(Index));
}

void TIdMessageParts::SetItems(int32_t Index, const TIdMessagePart* Value) { Items(Index)->Assign(Value); }

void TIdMessageParts::CountParts() {
  FAttachmentCount = FRelatedPartCount = FTextPartCount = 0;
  for (int32_t I = 0; I < Count(); ++I) {
    const TIdMessagePart* P = Items(I);
    if (P->PartType() == mptText) ++FTextPartCount;
    else ++FAttachmentCount;
    if (!P->ContentID().IsEmpty() || !P->ContentLocation().IsEmpty()) ++FRelatedPartCount;
  }
}

void TIdMessageParts::SetAttachmentEncoding(const UnicodeString& Value) {
  TIdMessageEncoderInfo* Info = TIdMessageEncoderInfo::Find(Value);
  if (!Info) throw EIdException(MailConsts::SUnknownMessageEncoder, {Value});
  FAttachmentEncoding = Info->Name();
  FMessageEncoderInfo = Info;
}

TIdMessage* TIdMessageParts::OwnerMessage() const noexcept { return dynamic_cast<TIdMessage*>(Owner()); }

}  // namespace Vesk
