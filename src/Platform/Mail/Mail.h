// The mail message model: e-mail addresses and address lists, header lists, the MIME boundary stack,
// message parts (text parts, attachments in memory and in files), part collections and the message,
// which saves itself as standard MIME text and loads such text back.
//
// The text form: RFC 5322 headers and dates, RFC 2045-2049 bodies (base64, quoted-printable, 7bit,
// 8bit), RFC 2047 encoded words in unstructured headers and display names, RFC 2231 parameters;
// charsets are converted through the runtime's encodings (ICU underneath).
//
// What a script can reach is guarded here rather than in the bindings: every index is checked, a nil
// object where one is needed raises with the member's name, enumeration ordinals are checked, header
// values never carry a line break into the text, and attachment files are only ever created
// exclusively, under names of our own, in the attachment directory.
//
// Ownership: a message, part or list frees the objects it owns and marks them owned
// (TObject::MarkOwnedByObject), so that a script cannot free them; getters hand out those objects
// themselves, setters copy into them through Assign.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "Platform/Classes/Collections.h"
#include "Platform/Classes/StringLists.h"
#include "Platform/Core/Exceptions.h"
#include "Platform/Core/TypInfo.h"

namespace Vesk {

class TStream;
class TMemoryStream;
class TIdMessage;
class TIdMessageParts;

VESK_EXCEPTION(EIdException, Exception)
VESK_EXCEPTION(EIdMessageException, EIdException)

enum TIdMessagePartType : uint8_t { mptText, mptAttachment };
enum TIdMessagePriority : uint8_t { mpHighest, mpHigh, mpNormal, mpLow, mpLowest };
enum TIdMessageEncoding : uint8_t { meDefault, meMIME, mePlainText };
enum TIdHeaderQuotingType : uint8_t { QuotePlain, QuoteRFC822, QuoteMIME, QuoteHTTP };

}  // namespace Vesk

// Type information of the enumerations that scripts pass as ordinals: a binding refuses an ordinal
// beyond the last.
VESK_DECLARE_TYPEINFO(Vesk::TIdMessagePriority)
VESK_DECLARE_TYPEINFO(Vesk::TIdMessageEncoding)
VESK_DECLARE_TYPEINFO(Vesk::TIdHeaderQuotingType)

namespace Vesk {

// ---- the component tree ----------------------------------------------------------------------------

class TIdInitializerComponent : public TComponent {
  VESK_CLASS(TIdInitializerComponent, TComponent)
  TIdInitializerComponent() noexcept = default;
  explicit TIdInitializerComponent(TComponent* AOwner) : TComponent(AOwner) {}
};

class TIdBaseComponent : public TIdInitializerComponent {
  VESK_CLASS(TIdBaseComponent, TIdInitializerComponent)
  TIdBaseComponent() noexcept = default;
  explicit TIdBaseComponent(TComponent* AOwner) : TIdInitializerComponent(AOwner) {}
  // The same text on every component of the library.
  UnicodeString Version() const;
};

class TIdComponent : public TIdBaseComponent {
  VESK_CLASS(TIdComponent, TIdBaseComponent)
  TIdComponent() noexcept = default;
};

// The connection, client and SMTP classes descend from TIdComponent: Platform/Mail/MailClients.h.

// ---- addresses -------------------------------------------------------------------------------------

// One address: the mailbox ("user@domain") and a display name.
class TIdEMailAddressItem : public TCollectionItem {
  VESK_CLASS(TIdEMailAddressItem, TCollectionItem)
  TIdEMailAddressItem() noexcept = default;

  const UnicodeString& Address() const noexcept { return FAddress; }
  void SetAddress(const UnicodeString& Value);
  const UnicodeString& Name() const noexcept { return FName; }
  void SetName(const UnicodeString& Value) { FName = Value; }
  // "Name <user@domain>" (the name quoted where it holds specials), or the bare address without a name.
  UnicodeString Text() const;
  // Reads "Name <addr>", "\"Quoted, Name\" <addr>", "<addr>", "addr (Name)" or a bare address.
  void SetText(const UnicodeString& Value);
  // The text after the last "@" of the address; empty without one.
  UnicodeString Domain() const;
  void SetDomain(const UnicodeString& Value);
  // The text before the last "@" (the whole address without one).
  UnicodeString User() const;
  void SetUser(const UnicodeString& Value);
  void Assign(const TPersistent* Source) override;

 private:
  UnicodeString FAddress;
  UnicodeString FName;
};

class TIdEMailAddressList : public TOwnedCollection {
  VESK_CLASS(TIdEMailAddressList, TOwnedCollection)
  TIdEMailAddressList() noexcept : TIdEMailAddressList(nullptr) {}
  explicit TIdEMailAddressList(TPersistent* AOwner) noexcept
      : TOwnedCollection(AOwner, TIdEMailAddressItem::StaticClass()) {}

  TIdEMailAddressItem* Add();
  // Index outside 0 to Count-1: EArgumentOutOfRangeException "Argument out of range".
  TIdEMailAddressItem* Items(int32_t Index) const;
  // Copies Value into the item at Index; nil is the assign error.
  void SetItems(int32_t Index, const TIdEMailAddressItem* Value);
  // The items' texts separated by ", ".
  UnicodeString EMailAddresses() const;
  // Replaces the items by the addresses of a "," or ";" separated list (separators inside quotes,
  // comments and angle brackets do not count); a group ("Team: a@b, c@d;") gives its members.
  void SetEMailAddresses(const UnicodeString& Value);
  // Adds every item's text to AStrings.
  void FillTStrings(TStrings* AStrings) const;
  // Appends copies of AList's items.
  void AddItems(const TIdEMailAddressList* AList);
  // Fills AStrings with each domain once (compared without regard to case), in order of appearance.
  void GetDomains(TStrings* AStrings) const;
  // Orders the items by domain, then user (both without regard to case); equal items keep their order.
  void SortByDomain();
  // Fills AList with copies of the items of domain ADomain (compared without regard to case).
  void AddressesByDomain(TIdEMailAddressList* AList, const UnicodeString& ADomain) const;
};

// ---- header lists and boundaries -------------------------------------------------------------------

// Header lines "Name: value"; a line that starts with a blank continues the header above it (folding).
class TIdHeaderList : public TStringList {
  VESK_CLASS(TIdHeaderList, TStringList)
  TIdHeaderList() : TIdHeaderList(QuoteRFC822) {}
  explicit TIdHeaderList(TIdHeaderQuotingType AQuoteType);

  // Every line of Strings: a header list's lines as they are, another list's "name=value" lines as
  // headers.
  void AddStrings(const TStrings& Strings) override;
  // Adds each "name=value" line of ASrc as a header.
  void AddStdValues(const TStrings* ASrc);
  // Appends a header (folded; line breaks in AValue become blanks).
  void AddValue(const UnicodeString& AName, const UnicodeString& AValue);
  // Adds each header to ADest as "name=value" (unfolded).
  void ConvertToStdValues(TStrings* ADest) const;
  // Adds the value of every header named AName to ADest.
  void Extract(const UnicodeString& AName, TStrings* ADest) const;
  // The line of the header AName (names compared without regard to ASCII case); -1 when none.
  int32_t IndexOfName(const UnicodeString& AName) const override;
  // The name of the header on line Index.
  UnicodeString Names(int32_t Index) const;
  // The (unfolded) value of the first header AName; empty when there is none.
  UnicodeString Values(const UnicodeString& AName) const;
  // Replaces the first header AName (appends one); an empty value deletes it.
  void SetValues(const UnicodeString& AName, const UnicodeString& AValue);
  // A parameter of a header's value ("charset" of "text/plain; charset=utf-8"), RFC 2231 decoded.
  UnicodeString Params(const UnicodeString& AName, const UnicodeString& AParam) const;
  void SetParams(const UnicodeString& AName, const UnicodeString& AParam, const UnicodeString& AValue);
  // All parameters of a header's value ("charset=utf-8; format=flowed").
  UnicodeString AllParams(const UnicodeString& AName) const;
  void SetAllParams(const UnicodeString& AName, const UnicodeString& AValue);

  const UnicodeString& NameValueSeparator() const noexcept { return FNameValueSeparator; }
  void SetNameValueSeparator(const UnicodeString& Value) { FNameValueSeparator = Value; }
  bool UnfoldLines() const noexcept { return FUnfoldLines; }
  void SetUnfoldLines(bool Value) noexcept { FUnfoldLines = Value; }
  bool FoldLines() const noexcept { return FFoldLines; }
  void SetFoldLines(bool Value) noexcept { FFoldLines = Value; }
  // Below 1: no folding.
  int32_t FoldLength() const noexcept { return FFoldLength; }
  void SetFoldLength(int32_t Value) noexcept { FFoldLength = Value; }
  TIdHeaderQuotingType QuoteType() const noexcept { return FQuoteType; }

  static constexpr int32_t DefaultFoldLength = 78;

 private:
  // The name of Line (the text before the separator's non-blank part); empty without a separator.
  UnicodeString LineName(const UnicodeString& Line) const;
  // Lines Index and its continuation lines joined (unfolded when UnfoldLines), the name removed.
  UnicodeString ValueAt(int32_t Index) const;
  // Number of lines of the header that starts at Index.
  int32_t HeaderLineCount(int32_t Index) const;
  // The folded lines of "AName: AValue".
  std::vector<UnicodeString> FoldedLines(const UnicodeString& AName, const UnicodeString& AValue) const;

  UnicodeString FNameValueSeparator;
  int32_t FFoldLength = DefaultFoldLength;
  TIdHeaderQuotingType FQuoteType;
  bool FUnfoldLines = true;
  bool FFoldLines = true;
};

// A stack of boundary strings, each with the number of the part it belongs to.
class TIdMIMEBoundary : public TObject {
  VESK_CLASS(TIdMIMEBoundary, TObject)
  TIdMIMEBoundary() noexcept = default;
  void Push(const UnicodeString& ABoundary, int32_t AParentPart) { FEntries.emplace_back(ABoundary, AParentPart); }
  // Nothing on an empty stack.
  void Pop() noexcept {
    if (!FEntries.empty()) FEntries.pop_back();
  }
  void Clear() noexcept { FEntries.clear(); }
  int32_t Count() const noexcept { return static_cast<int32_t>(FEntries.size()); }
  // The top entry's; empty and -1 on an empty stack.
  UnicodeString Boundary() const { return FEntries.empty() ? UnicodeString() : FEntries.back().first; }
  int32_t ParentPart() const noexcept { return FEntries.empty() ? -1 : FEntries.back().second; }

 private:
  std::vector<std::pair<UnicodeString, int32_t>> FEntries;
};

// ---- parts -----------------------------------------------------------------------------------------

class TIdMessagePart : public TCollectionItem {
  VESK_CLASS(TIdMessagePart, TCollectionItem)
  TIdMessagePart();
  ~TIdMessagePart() override;

  // What a class's parts are: text for TIdText and its descendants, attachment for every other part.
  static TIdMessagePartType PartTypeOf(TClass C) noexcept;
  TIdMessagePartType PartType() const noexcept { return PartTypeOf(ClassType()); }

  void Assign(const TPersistent* Source) override;
  // The "charset" parameter of a Content-Type value.
  static UnicodeString GetCharSet(const UnicodeString& AHeader);
  // AContentType when given, else the part kind's default ("text/plain", or the type of the file name's
  // extension, or "application/octet-stream").
  UnicodeString ResolveContentType(const UnicodeString& AContentType) const;

  // The collection when it is a part collection, else nil; and that collection's message.
  TIdMessageParts* MessageParts() const noexcept;
  TIdMessage* OwnerMessage() const noexcept;
  TIdHeaderList* Headers() const noexcept { return FHeaders.get(); }
  TIdHeaderList* ExtraHeaders() const noexcept { return FExtraHeaders.get(); }
  // Copies Value's lines; nil is the assign error.
  void SetExtraHeaders(const TIdHeaderList* Value) { FExtraHeaders->Assign(Value); }

  bool IsEncoded() const noexcept { return FIsEncoded; }
  void SetIsEncoded(bool Value) noexcept { FIsEncoded = Value; }
  const UnicodeString& CharSet() const noexcept { return FCharSet; }
  void SetCharSet(const UnicodeString& Value) { FCharSet = Value; }
  const UnicodeString& FileName() const noexcept { return FFileName; }
  void SetFileName(const UnicodeString& Value) { FFileName = Value; }
  const UnicodeString& Name() const noexcept { return FName; }
  void SetName(const UnicodeString& Value) { FName = Value; }
  int32_t ParentPart() const noexcept { return FParentPart; }
  void SetParentPart(int32_t Value) noexcept { FParentPart = Value; }
  virtual UnicodeString ContentDescription() const { return FContentDescription; }
  virtual void SetContentDescription(const UnicodeString& Value) { FContentDescription = Value; }
  virtual UnicodeString ContentDisposition() const { return FContentDisposition; }
  virtual void SetContentDisposition(const UnicodeString& Value) { FContentDisposition = Value; }
  virtual UnicodeString ContentID() const { return FContentID; }
  virtual void SetContentID(const UnicodeString& Value) { FContentID = Value; }
  virtual UnicodeString ContentLocation() const { return FContentLocation; }
  virtual void SetContentLocation(const UnicodeString& Value) { FContentLocation = Value; }
  virtual UnicodeString ContentTransfer() const { return FContentTransfer; }
  virtual void SetContentTransfer(const UnicodeString& Value) { FContentTransfer = Value; }
  virtual UnicodeString ContentType() const { return FContentType; }
  // The media type; a "charset" parameter in Value also sets CharSet.
  virtual void SetContentType(const UnicodeString& Value);

 protected:
  std::unique_ptr<TIdHeaderList> FHeaders;
  std::unique_ptr<TIdHeaderList> FExtraHeaders;

 private:
  UnicodeString FCharSet, FFileName, FName;
  UnicodeString FContentDescription, FContentDisposition, FContentID, FContentLocation;
  UnicodeString FContentTransfer, FContentType;
  int32_t FParentPart = -1;
  bool FIsEncoded = false;
};

// A text part: its body is a list of lines.
class TIdText : public TIdMessagePart {
  VESK_CLASS(TIdText, TIdMessagePart)
  TIdText();
  ~TIdText() override;
  // A text part of class C (TIdText or a descendant) in Collection (nil: a free part) with ABody's
  // lines (nil: none).
  static TIdText* Create(TClass C, TIdMessageParts* Collection, const TStrings* ABody);

  TStrings* Body() const noexcept { return FBody.get(); }
  // Copies Value's lines; nil is the assign error.
  void SetBody(const TStrings* Value) { FBody->Assign(Value); }
  // True when a line holds a character outside printable ASCII (tab allowed) or is longer than 998.
  bool IsBodyEncodingRequired() const;
  void Assign(const TPersistent* Source) override;

 private:
  std::unique_ptr<TStringList> FBody;
};

// An attachment; the base keeps its content in memory, TIdAttachmentFile in a file.
class TIdAttachment : public TIdMessagePart {
  VESK_CLASS(TIdAttachment, TIdMessagePart)
  TIdAttachment();
  ~TIdAttachment() override;

  void LoadFromFile(const UnicodeString& FileName);
  // Reads AStream from its position to its end.
  void LoadFromStream(TStream* AStream);
  void SaveToFile(const UnicodeString& FileName);
  void SaveToStream(TStream* AStream);
  // The content from its start, for reading (owned by the attachment; valid until the next change).
  virtual TStream* OpenLoadStream();
  // An empty content store for writing (owned by the attachment).
  virtual TStream* PrepareTempStream();
  virtual void FinishTempStream() {}
  void Assign(const TPersistent* Source) override;

 private:
  std::unique_ptr<TMemoryStream> FContent;
};

// An attachment kept in a file: one of ours (made exclusively in the attachment directory, deleted with
// the attachment) or one the script named.
class TIdAttachmentFile : public TIdAttachment {
  VESK_CLASS(TIdAttachmentFile, TIdAttachment)
  TIdAttachmentFile() noexcept;
  ~TIdAttachmentFile() override;

  const UnicodeString& StoredPathName() const noexcept { return FStoredPathName; }
  void SetStoredPathName(const UnicodeString& Value);
  bool FileIsTempFile() const noexcept { return FFileIsTempFile; }
  void SetFileIsTempFile(bool Value) noexcept { FFileIsTempFile = Value; }
  // Makes a new empty file of our own in Directory (empty: the system's temporary directory) and keeps
  // it as the stored file, to be deleted with the attachment.
  void CreateTempFile(const UnicodeString& Directory);

  TStream* OpenLoadStream() override;
  TStream* PrepareTempStream() override;
  void FinishTempStream() override;

 private:
  void DeleteTempFile() noexcept;
  std::unique_ptr<TStream> FStream;
  UnicodeString FStoredPathName;
  bool FFileIsTempFile = false;
};

// The names of the message encoders and their descriptions.
class TIdMessageEncoderInfo : public TObject {
  VESK_CLASS(TIdMessageEncoderInfo, TObject)
  TIdMessageEncoderInfo() noexcept = default;
  explicit TIdMessageEncoderInfo(const char16_t* Name) noexcept : FName(Name) {}
  UnicodeString Name() const { return UnicodeString(FName); }
  // The shared description of a named encoder ("MIME"); null for an unknown name.
  static TIdMessageEncoderInfo* Find(const UnicodeString& Name);

 private:
  const char16_t* FName = u"";
};

class TIdMessageParts : public TOwnedCollection {
  VESK_CLASS(TIdMessageParts, TOwnedCollection)
  TIdMessageParts() : TIdMessageParts(nullptr) {}
  explicit TIdMessageParts(TPersistent* AOwner);

  // A new plain part, owned by the collection.
  TIdMessagePart* Add();
  // Index outside 0 to Count-1: EArgumentOutOfRangeException "Argument out of range".
  TIdMessagePart* Items(int32_t Index) const;
  void SetItems(int32_t Index, const TIdMessagePart* Value);
  // Counts the text parts, attachments and related parts (those with a content id or location).
  void CountParts();
  int32_t AttachmentCount() const noexcept { return FAttachmentCount; }
  int32_t RelatedPartCount() const noexcept { return FRelatedPartCount; }
  int32_t TextPartCount() const noexcept { return FTextPartCount; }
  const UnicodeString& AttachmentEncoding() const noexcept { return FAttachmentEncoding; }
  // The name of a known encoder ("MIME"); another raises EIdException and changes nothing.
  void SetAttachmentEncoding(const UnicodeString& Value);
  TIdMessageEncoderInfo* MessageEncoderInfo() const noexcept { return FMessageEncoderInfo; }
  TIdMessage* OwnerMessage() const noexcept;

 private:
  UnicodeString FAttachmentEncoding;
  TIdMessageEncoderInfo* FMessageEncoderInfo = nullptr;
  int32_t FAttachmentCount = 0;
  int32_t FRelatedPartCount = 0;
  int32_t FTextPartCount = 0;
};

// ---- the message -----------------------------------------------------------------------------------

class TIdMessage : public TIdBaseComponent {
  VESK_CLASS(TIdMessage, TIdBaseComponent)
  TIdMessage() : TIdMessage(nullptr) {}
  explicit TIdMessage(TComponent* AOwner);
  ~TIdMessage() override;

  // A raw header line, kept in ExtraHeaders so that saving writes it.
  void AddHeader(const UnicodeString& AValue);
  virtual void Clear();
  void ClearBody();
  void ClearHeader();
  // Fills LastGeneratedHeaders from the message's fields and ExtraHeaders; counts the parts.
  virtual void GenerateHeader();
  // Sets the message's fields from Headers.
  virtual void ProcessHeaders();
  bool IsBodyEncodingRequired() const;
  bool IsBodyEmpty() const;
  void LoadFromFile(const UnicodeString& AFileName, bool AHeadersOnly);
  // Reads the message text from AStream's position to its end.
  void LoadFromStream(TStream* AStream, bool AHeadersOnly);
  void SaveToFile(const UnicodeString& AFileName, bool AHeadersOnly);
  void SaveToStream(TStream* AStream, bool AHeadersOnly);
  // A new file-backed attachment in MessageParts for these part headers (nil: none); the incoming value
  // of VAttachment is neither kept nor freed.
  virtual void DoCreateAttachment(const TStrings* AHeaders, TIdAttachment*& VAttachment);

  bool IsEncoded() const noexcept { return FIsEncoded; }
  void SetIsEncoded(bool Value) noexcept { FIsEncoded = Value; }
  const UnicodeString& MsgId() const noexcept { return FMsgId; }
  void SetMsgId(const UnicodeString& Value) { FMsgId = Value; }
  TIdHeaderList* Headers() const noexcept { return FHeaders.get(); }
  void SetHeaders(const TIdHeaderList* Value) { FHeaders->Assign(Value); }
  TIdMessageParts* MessageParts() const noexcept { return FMessageParts.get(); }
  TIdMIMEBoundary* MIMEBoundary() const noexcept { return FMIMEBoundary.get(); }
  const UnicodeString& UID() const noexcept { return FUID; }
  void SetUID(const UnicodeString& Value) { FUID = Value; }
  bool IsMsgSinglePartMime() const noexcept { return FIsMsgSinglePartMime; }
  void SetIsMsgSinglePartMime(bool Value) noexcept { FIsMsgSinglePartMime = Value; }
  const UnicodeString& AttachmentEncoding() const noexcept { return FMessageParts->AttachmentEncoding(); }
  void SetAttachmentEncoding(const UnicodeString& Value) { FMessageParts->SetAttachmentEncoding(Value); }
  TStrings* Body() const noexcept { return FBody.get(); }
  void SetBody(const TStrings* Value) { FBody->Assign(Value); }
  TIdEMailAddressList* BccList() const noexcept { return FBccList.get(); }
  void SetBccList(const TIdEMailAddressList* Value) { FBccList->Assign(Value); }
  TIdEMailAddressList* CCList() const noexcept { return FCCList.get(); }
  void SetCCList(const TIdEMailAddressList* Value) { FCCList->Assign(Value); }
  TIdEMailAddressList* FromList() const noexcept { return FFromList.get(); }
  void SetFromList(const TIdEMailAddressList* Value) { FFromList->Assign(Value); }
  TIdEMailAddressList* Recipients() const noexcept { return FRecipients.get(); }
  void SetRecipients(const TIdEMailAddressList* Value) { FRecipients->Assign(Value); }
  TIdEMailAddressList* ReplyTo() const noexcept { return FReplyTo.get(); }
  void SetReplyTo(const TIdEMailAddressList* Value) { FReplyTo->Assign(Value); }
  // The first item of FromList, made when the list is empty.
  TIdEMailAddressItem* From();
  void SetFrom(const TIdEMailAddressItem* Value);
  TIdEMailAddressItem* Sender() const noexcept { return FSender.get(); }
  void SetSender(const TIdEMailAddressItem* Value) { FSender->Assign(Value); }
  TIdEMailAddressItem* ReceiptRecipient() const noexcept { return FReceiptRecipient.get(); }
  void SetReceiptRecipient(const TIdEMailAddressItem* Value) { FReceiptRecipient->Assign(Value); }
  TStrings* NewsGroups() const noexcept { return FNewsGroups.get(); }
  void SetNewsGroups(const TStrings* Value) { FNewsGroups->Assign(Value); }
  TIdHeaderList* ExtraHeaders() const noexcept { return FExtraHeaders.get(); }
  void SetExtraHeaders(const TIdHeaderList* Value) { FExtraHeaders->Assign(Value); }
  TIdHeaderList* LastGeneratedHeaders() const noexcept { return FLastGeneratedHeaders.get(); }
  const UnicodeString& CharSet() const noexcept { return FCharSet; }
  void SetCharSet(const UnicodeString& Value) { FCharSet = Value; }
  const UnicodeString& ContentType() const noexcept { return FContentType; }
  // The media type with its parameters as given ("multipart/mixed; boundary=..." fixes the boundary);
  // a "charset" parameter also sets CharSet.
  void SetContentType(const UnicodeString& Value);
  const UnicodeString& ContentTransferEncoding() const noexcept { return FContentTransferEncoding; }
  void SetContentTransferEncoding(const UnicodeString& Value) { FContentTransferEncoding = Value; }
  const UnicodeString& ContentDisposition() const noexcept { return FContentDisposition; }
  void SetContentDisposition(const UnicodeString& Value) { FContentDisposition = Value; }
  double Date() const noexcept { return FDate; }
  void SetDate(double Value) noexcept { FDate = Value; }
  TIdMessageEncoding Encoding() const noexcept { return FEncoding; }
  // meDefault to mePlainText; another ordinal raises ERangeError.
  void SetEncoding(int32_t Value);
  bool NoEncode() const noexcept { return FNoEncode; }
  void SetNoEncode(bool Value) noexcept { FNoEncode = Value; }
  bool NoDecode() const noexcept { return FNoDecode; }
  void SetNoDecode(bool Value) noexcept { FNoDecode = Value; }
  const UnicodeString& Organization() const noexcept { return FOrganization; }
  void SetOrganization(const UnicodeString& Value) { FOrganization = Value; }
  TIdMessagePriority Priority() const noexcept { return FPriority; }
  // mpHighest to mpLowest; another ordinal raises ERangeError (the priority indexes a table).
  void SetPriority(int32_t Value);
  const UnicodeString& References() const noexcept { return FReferences; }
  void SetReferences(const UnicodeString& Value) { FReferences = Value; }
  const UnicodeString& InReplyTo() const noexcept { return FInReplyTo; }
  void SetInReplyTo(const UnicodeString& Value) { FInReplyTo = Value; }
  const UnicodeString& Subject() const noexcept { return FSubject; }
  void SetSubject(const UnicodeString& Value) { FSubject = Value; }
  bool UseNowForDate() const noexcept { return FUseNowForDate; }
  void SetUseNowForDate(bool Value) noexcept { FUseNowForDate = Value; }
  bool ConvertPreamble() const noexcept { return FConvertPreamble; }
  void SetConvertPreamble(bool Value) noexcept { FConvertPreamble = Value; }
  bool ExceptionOnBlockedAttachments() const noexcept { return FExceptionOnBlockedAttachments; }
  void SetExceptionOnBlockedAttachments(bool Value) noexcept { FExceptionOnBlockedAttachments = Value; }
  const UnicodeString& AttachmentTempDirectory() const noexcept { return FAttachmentTempDirectory; }
  void SetAttachmentTempDirectory(const UnicodeString& Value) { FAttachmentTempDirectory = Value; }

 private:
  friend class TMimeReader;
  friend class TMimeWriter;
  void ResetHeaderFields();
  // Whether the one part is the message's content (IsMsgSinglePartMime): only while the body is empty,
  // so that text added to the body of such a message goes out beside the part, never dropped.
  bool IsSinglePart() const;

  // The member that GenerateHeader's errors name and whether header addresses may carry a non-ASCII
  // local part (not to a server without SMTPUTF8): the writer sets them for the save or send it serves.
  const char16_t* FHeaderMember = u"GenerateHeader";
  bool FUtf8Headers = true;

  std::unique_ptr<TIdHeaderList> FHeaders, FExtraHeaders, FLastGeneratedHeaders;
  std::unique_ptr<TIdMessageParts> FMessageParts;
  std::unique_ptr<TIdMIMEBoundary> FMIMEBoundary;
  std::unique_ptr<TStringList> FBody, FNewsGroups;
  std::unique_ptr<TIdEMailAddressList> FBccList, FCCList, FFromList, FRecipients, FReplyTo;
  std::unique_ptr<TIdEMailAddressItem> FSender, FReceiptRecipient;
  UnicodeString FMsgId, FUID, FCharSet, FContentType, FContentTransferEncoding, FContentDisposition;
  UnicodeString FOrganization, FReferences, FInReplyTo, FSubject, FAttachmentTempDirectory;
  double FDate = 0;
  TIdMessageEncoding FEncoding = meDefault;
  TIdMessagePriority FPriority = mpNormal;
  bool FIsEncoded = false;
  bool FIsMsgSinglePartMime = false;
  bool FNoEncode = false;
  bool FNoDecode = false;
  bool FUseNowForDate = true;
  bool FConvertPreamble = true;
  bool FExceptionOnBlockedAttachments = false;
};

// A message's MIME text, put together in two steps so that a sender can refuse a message before it sends
// a command: the constructor generates and checks every header (a header that cannot be folded into lines
// of at most 998 octets, an extra header line that is not "name: value", an address that is not one:
// EIdMessageException or EIdException naming Member and what is at fault) and encodes the text parts;
// WriteTo writes the text, reading each attachment's content as it goes, so that memory does not grow
// with it. Text goes out with CR LF line ends only; content that could not arrive as it is goes out
// transfer-encoded; header text that is not printable ASCII goes out as encoded words, and raw 8-bit
// header text (a non-ASCII local part) only where Utf8 allows it.
class TMimeWriter {
 public:
  TMimeWriter(TIdMessage& Msg, bool HeadersOnly, const char16_t* Member, bool Utf8);
  ~TMimeWriter();
  TMimeWriter(const TMimeWriter&) = delete;
  TMimeWriter& operator=(const TMimeWriter&) = delete;
  void WriteTo(TStream& Stream);
  // Whether a header holds 8-bit text (a non-ASCII local part): a server takes it only under SMTPUTF8,
  // which the envelope then asks for.
  bool Utf8Headers() const noexcept { return FUtf8Written; }

 private:
  struct TPiece;
  void HeaderLines(const TStrings& Lines);
  void Body();
  void TextContent(std::span<const uint8_t> Bytes, const UnicodeString& Cte);
  void Attachment(TIdAttachment& Part, const UnicodeString& Cte, bool Delimited);
  static void AttachmentContent(TStream& S, TIdAttachment& Part, const UnicodeString& Cte, bool Delimited);
  // The headers and content of part Index and, for a multipart container, of its children; Enclosing
  // holds the delimiters ("--" and the boundary) of the multiparts around it, innermost last.
  void Part(int32_t Index, std::vector<std::string>& Enclosing);
  void Children(int32_t Parent, std::vector<std::string>& Enclosing);
  // The part whose parent Index names, when that is an earlier multipart container; else -1.
  int32_t ParentOf(int32_t Index) const;

  TIdMessage& M;
  const char16_t* FMember;
  bool FUtf8;
  bool FUtf8Written = false;
  std::string Buf;
  std::vector<TPiece> FPieces;
};

// Deletes the attachment files of our own (att*.tmp) that are still there: at the end of a run, so that
// none outlives it when a message was never freed or the run failed; and once more when the process ends.
void RemoveTemporaryAttachmentFiles() noexcept;

// Where a message, part or list keeps an object of its own: made through the creation path and marked
// owned, so that a script's Free of it is refused.
template <class T, class... Args>
std::unique_ptr<T> NewOwnedObject(Args&&... args) {
  auto Obj = New<T>(std::forward<Args>(args)...);
  TObject::MarkOwnedByObject(Obj.get(), true);
  return Obj;
}

}  // namespace Vesk
