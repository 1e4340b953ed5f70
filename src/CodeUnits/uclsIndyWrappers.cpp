/*
 * Makes the mail classes (address items and lists, message parts, header lists, boundaries,
 * messages) and the TCP, explicit-TLS, message and SMTP client classes callable from scripts. Each
 * class gets a constant table of member rows: most are built by TMembersOf templates straight from
 * methods or small free functions, while a few are hand-built with MakeWrapperRow where a row must
 * refuse with a result code or check an in-out variable. cIndyBlocks puts the owner types in
 * registration order, and cIndyNames holds one script name per member row in that same order,
 * which the static_assert ties to the name record's count. InitIndyRegNames must fill Info before
 * RegisterIndyWrappers reads the names back through a TRegNameReader while RegisterBlocks walks
 * the blocks.
 */
#include "CodeUnits/uclsIndyWrappers.h"

#include "CodeEval/uclsExceptions.h"
#include "CodeEval/ucstExpressionObjectsMessages.h"
#include "CodeUnits/uclsUtilClassWrappersRows.h"
#include "IdentReg/uclsIdentifierRegister.h"
#include "IdentReg/uclsStructuredTypes.h"
#include "Platform/Classes/Streams.h"
#include "Platform/Mail/MailClients.h"
#include "Platform/Mail/MailConsts.h"
#include "Tarnic/uclsScriptOwnership.h"

namespace Vesk {
namespace IndyWrappers {
namespace {

using Bindings::Bound;
using Bindings::ClassFunction;
using Bindings::Constructor;
using Bindings::Default;
using Bindings::Function;
using Bindings::In;
using Bindings::InOut;
using Bindings::Known;
using Bindings::Named;
using Bindings::Part;
using Bindings::PositionCount;
using Bindings::Procedure;
using Bindings::Property;
using Bindings::RegisterBlocks;
using Bindings::ResultAs;
using Bindings::Self;
using Bindings::Str;
using Bindings::TClassBlock;
using Bindings::TClassMember;
using Bindings::TMembersOf;
using Bindings::TMemberSpec;
using Bindings::TypeOf;
using Bindings::ValueAs;
using UtilClassWrappers::HandToScript;

// The unit name under which RegisterIndyWrappers opens its name reader.
constexpr const char16_t* cIndyUnitName = u"uclsIndyWrappers";

// ---- what several rows share ---------------------------------------------------------------------------

// A collection of class C made for the script (only the class itself: its descendants are not built).
template <class T>
TRowResult<TObject*> MakeOwned(TClassOf<T> C, TPersistent* AOwner) {
  // The test is exact class identity, so a descendant class passed as receiver, for example a
  // script class derived from TIdEMailAddressList, gets eInvalidParameter instead of a half-built
  // base object.
  if (C.Class != T::StaticClass()) return eInvalidParameter;
  // Only T itself reaches Detail::Create, with AOwner passed through unchanged; the new object
  // goes through HandToScript before it becomes the row's result.
  return HandToScript(Detail::Create<T>(AOwner));
}
// A part of class C, in Collection when one is given (which then owns it).
TRowResult<TObject*> MakeItem(TClass C, TCollection* Collection) {
  // Unlike MakeOwned, the class is not restricted here: whatever class arrives is handed to
  // MakeCollectionItem, and Collection may be null.
  TCollectionItem* Item = MakeCollectionItem(C, Collection);
  // A null item from MakeCollectionItem is the one failure reported, as eInvalidParameter rather
  // than an exception.
  if (!Item) return eInvalidParameter;
  // A successfully made item goes through HandToScript, the same way the owned collections are
  // handed back.
  return HandToScript(Item);
}
// "Destroy" frees as Free does: what the script may not free refuses, naming the wrapper.
void FreeAsScript(TObject* Self, const char16_t* Wrapper) {
  // An object the script may not free raises EInvalidPointer with the wrapper name and the
  // object's class name, and in that case nothing is freed.
  if (!ScriptMayFree(Self)) throw EInvalidPointer(CodeUnits::SObjectNotScriptOwned, {Wrapper, Self->ClassName()});
  // Reached only after ScriptMayFree has agreed; every Destroy row in this file funnels through
  // this function.
  FreeScriptObject(Self);
}
// A part leaves its collection as it is freed.
void FreeItem(TIdMessagePart* Self) { FreeAsScript(Self, u"TIdMessagePartDestroyProcedure"); }
// Wraps an object pointer as a boxed bxObject value, for getters whose declared result type is a
// variant instead of a class.
TBoxedValue ObjectBox(TObject* Object) {
  // A fresh default box each call; StoreInBox fills both type and value.
  TBoxedValue V;
  StoreInBox<bxObject>(V, Object);
  return V;
}
// Marked noreturn so a caller can use the pointer right after the check without an else branch.
[[noreturn]] void RaiseNil(const char16_t* Member, const char16_t* Argument) {
  // The message names the member and the argument, for example AddStrings and Strings.
  throw EIdException(MailConsts::SNilArgument, {Member, Argument});
}

// The variable of VAttachment must hold an attachment or nil; afterwards it holds the new attachment.
void DoCreateAttachmentF(TIdMessage* Self, TStrings* AHeaders, TResultCache& VAttachment) {
  // Stays null when the variable holds nil, which is passed on as a nil attachment.
  TObject* Incoming = nullptr;
  // Both tests are needed: a cache whose status is not sOk, or which holds a string or number, for
  // example the integer 5, is refused before DoCreateAttachment runs.
  bool Valid = VAttachment.RecValueStatus == sOk && VAttachment.RecValue.VType == bxObject;
  if (Valid) {
    // The raw pointer is read only once the box is known to hold an object.
    Incoming = VAttachment.RecValue.VObject;
    // Nil passes; any other object must be a live object of the attachment class, so a freed
    // object or an unrelated class fails here.
    Valid = !Incoming || TObject::IsLiveObjectOf(Incoming, TIdAttachment::StaticClass());
  }
  // The error names the wrapper, argument position 3 (receiver counted as 1) and the declared type
  // TIdAttachment.
  if (!Valid)
    throw CodeEval::EInvalidParameterValue(
        CodeEval::SInvalidParameterValue,
        {u"TIdMessageDoCreateAttachmentProcedure", 3, u"VAttachment", u"TIdAttachment"});
  // Safe to narrow only because the check above has passed or the pointer is null.
  TIdAttachment* Attachment = static_cast<TIdAttachment*>(Incoming);
  // Attachment is passed as a variable, so the method can replace it with the attachment it
  // creates.
  Self->DoCreateAttachment(AHeaders, Attachment);
  // Writes the resulting pointer back into the script's variable as bxObject, whether or not it
  // changed.
  Bindings::StoreResult<bxObject>(VAttachment, static_cast<TObject*>(Attachment));
}

// ---- parameter tables ----------------------------------------------------------------------------------

constexpr UnicodeString cListType = u"TIdEMailAddressList"_us;
// Declared type names, each shared by several parameter tables below so the receiver and argument
// types agree.
constexpr UnicodeString cPartType = u"TIdMessagePart"_us;
constexpr UnicodeString cHdrType = u"TIdHeaderList"_us;
constexpr UnicodeString cPartsType = u"TIdMessageParts"_us;
constexpr UnicodeString cMsgType = u"TIdMessage"_us;

// Constructor tables take the receiver as a class (bxClass); the entries that follow are the
// lambda's arguments, in the same order.
constexpr TParameterInfo cListCreateP[] = {Self(bxClass, cListType),
                                           In(u"AOwner"_us, bxObject, u"TPersistent"_us)};
// Receiver only, for the CharSet getter row.
constexpr TParameterInfo cPartSelf[] = {Self(bxObject, cPartType)};
// Receiver plus one string Value, for the CharSet setter row.
constexpr TParameterInfo cPartStr[] = {Self(bxObject, cPartType), Str(u"Value"_us)};
// Collection is declared TCollection and may be nil; MakeItem passes it on as given.
constexpr TParameterInfo cPartCreateP[] = {Self(bxClass, cPartType),
                                           In(u"Collection"_us, bxObject, u"TCollection"_us)};
// The quoting type crosses as an Int32 while the lambda receives it as TIdHeaderQuotingType.
constexpr TParameterInfo cHdrCreateP[] = {Self(bxClass, cHdrType),
                                          In(u"AQuoteType"_us, bxInt32, u"TIdHeaderQuotingType"_us)};
// Same shape as the address list's constructor table, for the parts collection.
constexpr TParameterInfo cPartsCreateP[] = {Self(bxClass, cPartsType),
                                            In(u"AOwner"_us, bxObject, u"TPersistent"_us)};
// VAttachment is an InOut parameter, so the wrapper receives the caller's variable as a
// TResultCache and can read it and write it back.
constexpr TParameterInfo cMsgDoCreateAttachmentP[] = {
    Self(bxObject, cMsgType), In(u"AHeaders"_us, bxObject, u"TStrings"_us),
    InOut(u"VAttachment"_us, bxObject, u"TIdAttachment"_us)};

// ---- TIdEMailAddressItem ------------------------------------------------------------------------

using TItemRows = TMembersOf<TIdEMailAddressItem>;
// Five read-write string-like properties, each bound directly to the item's getter and setter
// pair.
constinit const TClassMember cTIdEMailAddressItemMembers[] = {
    TItemRows::Property<u"Address", &TIdEMailAddressItem::Address, &TIdEMailAddressItem::SetAddress>(),
    TItemRows::Property<u"Name", &TIdEMailAddressItem::Name, &TIdEMailAddressItem::SetName>(),
    TItemRows::Property<u"Text", &TIdEMailAddressItem::Text, &TIdEMailAddressItem::SetText>(),
    TItemRows::Property<u"Domain", &TIdEMailAddressItem::Domain, &TIdEMailAddressItem::SetDomain>(),
    TItemRows::Property<u"User", &TIdEMailAddressItem::User, &TIdEMailAddressItem::SetUser>()};

// ---- TIdEMailAddressList ------------------------------------------------------------------------

// Only the list class itself is built: a refusal the constructor rows cannot answer.
constinit const auto cEMailAddressListCreateFunction = MakeWrapperRow(
    u"TIdEMailAddressListCreateFunction"_us, cListCreateP,
    +[](TClassOf<TIdEMailAddressList> C, TPersistent* AOwner) -> TRowResult<TObject*> {
      // Any descendant class reaching this constructor is refused by MakeOwned with
      // eInvalidParameter.
      return MakeOwned<TIdEMailAddressList>(C, AOwner);
    });
// The receiver comes first, as in every free function these rows bind; AList is passed to AddItems
// as given.
void ListAddItems(TIdEMailAddressList* S, TIdEMailAddressList* AList) { S->AddItems(AList); }
// The setter half of the indexed Items property: Index then Value, matching the u"Index" parameter
// named on the row.
void ListSetItems(TIdEMailAddressList* S, int32_t Index, TIdEMailAddressItem* Value) {
  S->SetItems(Index, Value);
}

using TListRows = TMembersOf<TIdEMailAddressList>;
// Nine rows in the order of their names in cIndyNames; Create uses the hand-built wrapper's Class,
// and Items is marked as the list's default property.
constinit const TClassMember cTIdEMailAddressListMembers[] = {
    Constructor(u"Create"_us, cEMailAddressListCreateFunction.Class),
    TListRows::Procedure<u"FillTStrings", &TIdEMailAddressList::FillTStrings, u"AStrings">(),
    TListRows::Function<u"Add", &TIdEMailAddressList::Add>(),
    TListRows::Procedure<u"AddItems", &ListAddItems, u"AList">(),
    TListRows::Procedure<u"GetDomains", &TIdEMailAddressList::GetDomains, u"AStrings">(),
    TListRows::Procedure<u"SortByDomain", &TIdEMailAddressList::SortByDomain>(),
    TListRows::Procedure<u"AddressesByDomain", &TIdEMailAddressList::AddressesByDomain, u"AList",
                         u"ADomain">(),
    TListRows::Property<Default<u"Items">, &TIdEMailAddressList::Items, &ListSetItems, u"Index">(),
    TListRows::Property<u"EMailAddresses", &TIdEMailAddressList::EMailAddresses,
                        &TIdEMailAddressList::SetEMailAddresses>()};

// ---- TIdBaseComponent ---------------------------------------------------------------------------

using TBaseRows = TMembersOf<TIdBaseComponent>;
// A single read-only row; its ancestor TIdInitializerComponent is only made known, with no members
// of its own.
constinit const TClassMember cTIdBaseComponentMembers[] = {
    TBaseRows::Property<u"Version", &TIdBaseComponent::Version>()};

// ---- TIdMessagePart -----------------------------------------------------------------------------

// A part that cannot be made is refused with a result code, which the constructor rows cannot answer.
constinit const auto cMessagePartCreateFunction = MakeWrapperRow(
    u"TIdMessagePartCreateFunction"_us, cPartCreateP,
    +[](TClassOf<TIdMessagePart> C, TCollection* Collection) -> TRowResult<TObject*> {
      // The receiver's class is passed on as is, so a descendant part class can be built here,
      // unlike the list and header constructors.
      return MakeItem(C.Class, Collection);
    });
// The getter's wrapper name carries a suffix, the static GetCharSet having the plain one.
constinit const auto cMessagePartGetCharSetFunction01 = MakeWrapperRow(
    u"TIdMessagePartGetCharSetFunction01"_us, cPartSelf,
    +[](TIdMessagePart* S) { return UnicodeString(S->CharSet()); });
// Paired with the getter row above into the CharSet property, which takes this row by address as
// its setter.
constinit const auto cMessagePartSetCharSetProcedure = MakeWrapperRow(
    u"TIdMessagePartSetCharSetProcedure"_us, cPartStr,
    +[](TIdMessagePart* S, UnicodeString V) { S->SetCharSet(V); });
// Source is any TPersistent, as declared by the Assign row.
void PartAssign(TIdMessagePart* S, TPersistent* Source) { S->Assign(Source); }
// The receiver is ignored: the static GetCharSet only reads the header text, for example a
// Content-Type header value.
UnicodeString PartGetCharSet(TIdMessagePart*, UnicodeString AHeader) {
  return TIdMessagePart::GetCharSet(AHeader);
}
// A class function: the receiver's class is asked for its part type, and the enumeration crosses
// as Int32.
int32_t PartTypeF(TClassOf<TIdMessagePart> C) { return int32_t(TIdMessagePart::PartTypeOf(C.Class)); }
// The collection as a variant, as the design declares it.
TBoxedValue PartMessageParts(TIdMessagePart* S) { return ObjectBox(S->MessageParts()); }
// Bound as the ExtraHeaders setter; Value is handed on unchanged.
void PartSetExtraHeaders(TIdMessagePart* S, TIdHeaderList* Value) { S->SetExtraHeaders(Value); }

using TPartRows = TMembersOf<TIdMessagePart>;
// Twenty-one rows; Headers has no setter and is read-only, CharSet joins two hand-built rows, and
// FileName, Name and ParentPart declare their script types explicitly.
constinit const TClassMember cTIdMessagePartMembers[] = {
    Constructor(u"Create"_us, cMessagePartCreateFunction.Class),
    TPartRows::Procedure<u"Destroy", &FreeItem>(),
    TPartRows::Procedure<u"Assign", &PartAssign, u"Source">(),
    TPartRows::Function<u"GetCharSet", &PartGetCharSet, u"AHeader">(),
    TPartRows::Function<u"ResolveContentType", &TIdMessagePart::ResolveContentType, u"AContentType">(),
    TPartRows::ClassFunction<u"PartType", &PartTypeF>(),
    TPartRows::Property<u"IsEncoded", &TIdMessagePart::IsEncoded>(),
    TPartRows::Property<u"MessageParts", &PartMessageParts>(),
    TPartRows::Property<ResultAs<TPersistent, u"OwnerMessage">, &TIdMessagePart::OwnerMessage>(),
    TPartRows::Property<Part<u"Headers">, &TIdMessagePart::Headers>(),
    Property(u"CharSet"_us, cMessagePartGetCharSetFunction01.Class, &cMessagePartSetCharSetProcedure.Class),
    TPartRows::Property<u"ContentDescription", &TIdMessagePart::ContentDescription,
                        &TIdMessagePart::SetContentDescription>(),
    TPartRows::Property<u"ContentDisposition", &TIdMessagePart::ContentDisposition,
                        &TIdMessagePart::SetContentDisposition>(),
    TPartRows::Property<u"ContentID", &TIdMessagePart::ContentID, &TIdMessagePart::SetContentID>(),
    TPartRows::Property<u"ContentLocation", &TIdMessagePart::ContentLocation,
                        &TIdMessagePart::SetContentLocation>(),
    TPartRows::Property<u"ContentTransfer", &TIdMessagePart::ContentTransfer,
                        &TIdMessagePart::SetContentTransfer>(),
    TPartRows::Property<u"ContentType", &TIdMessagePart::ContentType, &TIdMessagePart::SetContentType>(),
    TPartRows::Property<Part<u"ExtraHeaders">, &TIdMessagePart::ExtraHeaders, &PartSetExtraHeaders>(),
    TPartRows::Property<ValueAs<u"FileName", u"String", bxUnicodeString>, &TIdMessagePart::FileName,
                        &TIdMessagePart::SetFileName>(),
    TPartRows::Property<ValueAs<u"Name", u"String", bxUnicodeString>, &TIdMessagePart::Name,
                        &TIdMessagePart::SetName>(),
    TPartRows::Property<ValueAs<u"ParentPart", u"integer", bxInt32>, &TIdMessagePart::ParentPart,
                        &TIdMessagePart::SetParentPart>()};

// ---- TIdAttachment ------------------------------------------------------------------------------

int32_t AttachmentPartType(TClassOf<TIdAttachment> C) { return int32_t(TIdMessagePart::PartTypeOf(C.Class)); }

using TAttachmentRows = TMembersOf<TIdAttachment>;
// Shared by LoadFromFile and SaveToFile so both declare FileName as a String carried in a
// UnicodeString box.
constexpr TParamSpec cAttachmentFile = Arg<u"FileName", u"String", bxUnicodeString>;
// PartType is registered again on the attachment class with its own function, so calling it on
// that class asks TIdAttachment's class rather than the part base.
constinit const TClassMember cTIdAttachmentMembers[] = {
    TAttachmentRows::Procedure<u"LoadFromFile", &TIdAttachment::LoadFromFile, cAttachmentFile>(),
    TAttachmentRows::Procedure<u"LoadFromStream", &TIdAttachment::LoadFromStream, u"AStream">(),
    TAttachmentRows::Procedure<u"SaveToFile", &TIdAttachment::SaveToFile, cAttachmentFile>(),
    TAttachmentRows::Procedure<u"SaveToStream", &TIdAttachment::SaveToStream, u"AStream">(),
    TAttachmentRows::ClassFunction<u"PartType", &AttachmentPartType>()};

// ---- TIdHeaderList ------------------------------------------------------------------------------

// Only the header list class itself is built: a refusal the constructor rows cannot answer.
constinit const auto cHeaderListCreateFunction = MakeWrapperRow(
    u"TIdHeaderListCreateFunction"_us, cHdrCreateP,
    +[](TClassOf<TIdHeaderList> C, TIdHeaderQuotingType Q) -> TRowResult<TObject*> {
      // Same exact-class rule as MakeOwned: a descendant of TIdHeaderList is refused with
      // eInvalidParameter.
      if (C.Class != TIdHeaderList::StaticClass()) return eInvalidParameter;
      // The quoting type from the script is the only constructor argument; there is no owner.
      return HandToScript(Detail::Create<TIdHeaderList>(Q));
    });
// AddStrings takes its source by reference, so a nil argument must be stopped before it is
// dereferenced.
void HeaderAddStrings(TIdHeaderList* S, TStrings* Strings) {
  // A nil Strings raises EIdException naming AddStrings and Strings; execution does not continue
  // past this call.
  if (!Strings) RaiseNil(u"AddStrings", u"Strings");
  // Reached only with a non-null list, so the dereference is guarded.
  S->AddStrings(*Strings);
}
// Unlike AddStrings, the pointer is passed on as given, with no nil check here.
void HeaderAddStdValues(TIdHeaderList* S, TStrings* ASrc) { S->AddStdValues(ASrc); }

using THeaderRows = TMembersOf<TIdHeaderList>;
// Fifteen rows; Names is read-only with one index, Params takes two indexes (Name, Param), and
// NameValueSeparator declares its script type as String.
constinit const TClassMember cTIdHeaderListMembers[] = {
    THeaderRows::Procedure<u"AddStrings", &HeaderAddStrings, u"Strings">(),
    THeaderRows::Procedure<u"AddStdValues", &HeaderAddStdValues, u"ASrc">(),
    THeaderRows::Procedure<u"AddValue", &TIdHeaderList::AddValue, u"AName", u"AValue">(),
    THeaderRows::Procedure<u"ConvertToStdValues", &TIdHeaderList::ConvertToStdValues, u"ADest">(),
    Constructor(u"Create"_us, cHeaderListCreateFunction.Class),
    THeaderRows::Procedure<u"Extract", &TIdHeaderList::Extract, u"AName", u"ADest">(),
    THeaderRows::Function<u"IndexOfName", &TIdHeaderList::IndexOfName, u"AName">(),
    THeaderRows::Property<u"Names", &TIdHeaderList::Names, nullptr, u"Index">(),
    THeaderRows::Property<u"Values", &TIdHeaderList::Values, &TIdHeaderList::SetValues, u"Name">(),
    THeaderRows::Property<u"Params", &TIdHeaderList::Params, &TIdHeaderList::SetParams, u"Name", u"Param">(),
    THeaderRows::Property<u"AllParams", &TIdHeaderList::AllParams, &TIdHeaderList::SetAllParams, u"Name">(),
    THeaderRows::Property<ValueAs<u"NameValueSeparator", u"String", bxUnicodeString>,
                          &TIdHeaderList::NameValueSeparator, &TIdHeaderList::SetNameValueSeparator>(),
    THeaderRows::Property<u"UnfoldLines", &TIdHeaderList::UnfoldLines, &TIdHeaderList::SetUnfoldLines>(),
    THeaderRows::Property<u"FoldLines", &TIdHeaderList::FoldLines, &TIdHeaderList::SetFoldLines>(),
    THeaderRows::Property<u"FoldLength", &TIdHeaderList::FoldLength, &TIdHeaderList::SetFoldLength>()};

// ---- TIdMIMEBoundary ----------------------------------------------------------------------------

TIdMIMEBoundary* BoundaryCreate(TClassOf<TIdMIMEBoundary> C) {
  // Builds an instance of the receiver's class and narrows it, so descendant boundary classes are
  // built too.
  return static_cast<TIdMIMEBoundary*>(Bindings::CreateInstanceOf(C.Class));
}

using TBoundaryRows = TMembersOf<TIdMIMEBoundary>;
// Seven rows; AParentPart crosses as an Int32 declared integer, and Boundary and ParentPart are
// read-only.
constinit const TClassMember cTIdMIMEBoundaryMembers[] = {
    TBoundaryRows::Constructor<u"Create", &BoundaryCreate>(),
    TBoundaryRows::Procedure<u"Push", &TIdMIMEBoundary::Push, u"ABoundary",
                             Arg<u"AParentPart", u"integer", bxInt32>>(),
    TBoundaryRows::Procedure<u"Pop", &TIdMIMEBoundary::Pop>(),
    TBoundaryRows::Procedure<u"Clear", &TIdMIMEBoundary::Clear>(),
    TBoundaryRows::Function<u"Count", &TIdMIMEBoundary::Count>(),
    TBoundaryRows::Property<u"Boundary", &TIdMIMEBoundary::Boundary>(),
    TBoundaryRows::Property<u"ParentPart", &TIdMIMEBoundary::ParentPart>()};

// ---- TIdMessageParts ----------------------------------------------------------------------------

// Only the collection class itself is built: a refusal the constructor rows cannot answer.
constinit const auto cMessagePartsCreateFunction = MakeWrapperRow(
    u"TIdMessagePartsCreateFunction"_us, cPartsCreateP,
    +[](TClassOf<TIdMessageParts> C, TPersistent* AOwner) -> TRowResult<TObject*> {
      // Exact-class rule again: only TIdMessageParts itself is built, owned by AOwner.
      return MakeOwned<TIdMessageParts>(C, AOwner);
    });
// The setter half of the default Items property, Index then Value.
void PartsSetItems(TIdMessageParts* S, int32_t Index, TIdMessagePart* Value) { S->SetItems(Index, Value); }

using TPartsRows = TMembersOf<TIdMessageParts>;
// Ten rows; MessageEncoderInfo is declared to scripts as TObject and OwnerMessage as TPersistent,
// both read-only.
constinit const TClassMember cTIdMessagePartsMembers[] = {
    TPartsRows::Function<u"Add", &TIdMessageParts::Add>(),
    TPartsRows::Procedure<u"CountParts", &TIdMessageParts::CountParts>(),
    Constructor(u"Create"_us, cMessagePartsCreateFunction.Class),
    TPartsRows::Property<u"AttachmentCount", &TIdMessageParts::AttachmentCount>(),
    TPartsRows::Property<u"AttachmentEncoding", &TIdMessageParts::AttachmentEncoding,
                         &TIdMessageParts::SetAttachmentEncoding>(),
    TPartsRows::Property<Default<u"Items">, &TIdMessageParts::Items, &PartsSetItems, u"Index">(),
    TPartsRows::Property<ResultAs<TObject, u"MessageEncoderInfo">, &TIdMessageParts::MessageEncoderInfo>(),
    TPartsRows::Property<ResultAs<TPersistent, u"OwnerMessage">, &TIdMessageParts::OwnerMessage>(),
    TPartsRows::Property<u"RelatedPartCount", &TIdMessageParts::RelatedPartCount>(),
    TPartsRows::Property<u"TextPartCount", &TIdMessageParts::TextPartCount>()};

// ---- TIdText ------------------------------------------------------------------------------------

TIdText* TextCreate(TClassOf<TIdText> C, TIdMessageParts* Collection, TStrings* ABody) {
  // The receiver's class goes to TIdText::Create together with the collection and the initial body
  // lines.
  return TIdText::Create(C.Class, Collection, ABody);
}
// Bound as the Body setter; Value is handed on unchanged.
void TextSetBody(TIdText* S, TStrings* Value) { S->SetBody(Value); }

using TTextRows = TMembersOf<TIdText>;
// Three rows: a constructor with two arguments, one function, and a read-write Body.
constinit const TClassMember cTIdTextMembers[] = {
    TTextRows::Constructor<u"Create", &TextCreate, u"Collection", u"ABody">(),
    TTextRows::Function<u"IsBodyEncodingRequired", &TIdText::IsBodyEncodingRequired>(),
    TTextRows::Property<Part<u"Body">, &TIdText::Body, &TextSetBody>()};

// ---- TIdMessage ---------------------------------------------------------------------------------

// The variable must hold an attachment or nil, checked with a message of its own.
constinit const auto cMessageDoCreateAttachmentProcedure = MakeWrapperRow(
    u"TIdMessageDoCreateAttachmentProcedure"_us, cMsgDoCreateAttachmentP, &DoCreateAttachmentF);

// A setter that copies from an object the script hands over (the C++ setter takes it as const).
template <class T, class V, void (T::*Set)(const V*)>
void CopyFrom(T* Self, V* Value) {
  (Self->*Set)(Value);
}
// The enumerations cross as Int32 both ways, as the design declares them.
int32_t MessageEncoding(TIdMessage* S) { return int32_t(S->Encoding()); }
// The setter takes the enumeration type, so the row reads the script's Int32 into that type before
// this runs.
void MessageSetEncoding(TIdMessage* S, TIdMessageEncoding Value) { S->SetEncoding(Value); }
// Priority crosses the same way as Encoding: an Int32 out, the enumeration in.
int32_t MessagePriority(TIdMessage* S) { return int32_t(S->Priority()); }
void MessageSetPriority(TIdMessage* S, TIdMessagePriority Value) { S->SetPriority(Value); }

using TMessageRows = TMembersOf<TIdMessage>;
// Wraps a member spec so the row declares its value as an object of type TIdEmailAddressList,
// spelled as it stands here.
template <TMemberSpec S>
inline constexpr TMemberSpec ListPart = ValueAs<Part<S>, u"TIdEmailAddressList", bxObject>;
// The same for single addresses, declared TIdEmailAddressItem.
template <TMemberSpec S>
inline constexpr TMemberSpec ItemPart = ValueAs<Part<S>, u"TIdEmailAddressItem", bxObject>;
// Binds a TIdMessage setter that takes a const address-list pointer into a free function the rows
// can call with the script's object.
template <auto Set>
inline constexpr auto cCopyList = &CopyFrom<TIdMessage, TIdEMailAddressList, Set>;
// As cCopyList, for setters of single address items such as From and Sender.
template <auto Set>
inline constexpr auto cCopyItem = &CopyFrom<TIdMessage, TIdEMailAddressItem, Set>;
// As cCopyList, for the header-list setters Headers and ExtraHeaders.
template <auto Set>
inline constexpr auto cCopyHeaders = &CopyFrom<TIdMessage, TIdHeaderList, Set>;
// As cCopyList, for TStrings setters such as Body and NewsGroups.
template <auto Set>
inline constexpr auto cCopyStrings = &CopyFrom<TIdMessage, TStrings, Set>;

// Fifty rows; the address lists and items are read-write through CopyFrom setters, while
// MessageParts, MIMEBoundary and LastGeneratedHeaders have no setter and are read-only; Date
// crosses as an Extended declared TDateTime.
constinit const TClassMember cTIdMessageMembers[] = {
    TMessageRows::Procedure<u"AddHeader", &TIdMessage::AddHeader, u"AValue">(),
    TMessageRows::Procedure<u"Clear", &TIdMessage::Clear>(),
    TMessageRows::Procedure<u"ClearBody", &TIdMessage::ClearBody>(),
    TMessageRows::Procedure<u"ClearHeader", &TIdMessage::ClearHeader>(),
    TMessageRows::Procedure<u"GenerateHeader", &TIdMessage::GenerateHeader>(),
    TMessageRows::Function<u"IsBodyEncodingRequired", &TIdMessage::IsBodyEncodingRequired>(),
    TMessageRows::Function<u"IsBodyEmpty", &TIdMessage::IsBodyEmpty>(),
    TMessageRows::Procedure<u"LoadFromFile", &TIdMessage::LoadFromFile, u"AFileName", u"AHeadersOnly">(),
    TMessageRows::Procedure<u"LoadFromStream", &TIdMessage::LoadFromStream, u"AStream", u"AHeadersOnly">(),
    TMessageRows::Procedure<u"ProcessHeaders", &TIdMessage::ProcessHeaders>(),
    TMessageRows::Procedure<u"SaveToFile", &TIdMessage::SaveToFile, u"AFileName", u"AHeadersOnly">(),
    TMessageRows::Procedure<u"SaveToStream", &TIdMessage::SaveToStream, u"AStream", u"AHeadersOnly">(),
    Procedure(u"DoCreateAttachment"_us, cMessageDoCreateAttachmentProcedure.Class),
    TMessageRows::Property<u"IsEncoded", &TIdMessage::IsEncoded, &TIdMessage::SetIsEncoded>(),
    TMessageRows::Property<u"MsgId", &TIdMessage::MsgId, &TIdMessage::SetMsgId>(),
    TMessageRows::Property<Part<u"Headers">, &TIdMessage::Headers, cCopyHeaders<&TIdMessage::SetHeaders>>(),
    TMessageRows::Property<Part<u"MessageParts">, &TIdMessage::MessageParts>(),
    TMessageRows::Property<Part<u"MIMEBoundary">, &TIdMessage::MIMEBoundary>(),
    TMessageRows::Property<ValueAs<u"UID", u"String", bxUnicodeString>, &TIdMessage::UID,
                           &TIdMessage::SetUID>(),
    TMessageRows::Property<u"IsMsgSinglePartMime", &TIdMessage::IsMsgSinglePartMime,
                           &TIdMessage::SetIsMsgSinglePartMime>(),
    TMessageRows::Property<u"AttachmentEncoding", &TIdMessage::AttachmentEncoding,
                           &TIdMessage::SetAttachmentEncoding>(),
    TMessageRows::Property<Part<u"Body">, &TIdMessage::Body, cCopyStrings<&TIdMessage::SetBody>>(),
    TMessageRows::Property<ListPart<u"BccList">, &TIdMessage::BccList, cCopyList<&TIdMessage::SetBccList>>(),
    TMessageRows::Property<u"CharSet", &TIdMessage::CharSet, &TIdMessage::SetCharSet>(),
    TMessageRows::Property<ListPart<u"CCList">, &TIdMessage::CCList, cCopyList<&TIdMessage::SetCCList>>(),
    TMessageRows::Property<u"ContentType", &TIdMessage::ContentType, &TIdMessage::SetContentType>(),
    TMessageRows::Property<u"ContentTransferEncoding", &TIdMessage::ContentTransferEncoding,
                           &TIdMessage::SetContentTransferEncoding>(),
    TMessageRows::Property<u"ContentDisposition", &TIdMessage::ContentDisposition,
                           &TIdMessage::SetContentDisposition>(),
    TMessageRows::Property<ValueAs<u"Date", u"TDateTime", bxExtended>, &TIdMessage::Date,
                           &TIdMessage::SetDate>(),
    TMessageRows::Property<u"Encoding", &MessageEncoding, &MessageSetEncoding>(),
    TMessageRows::Property<Part<u"ExtraHeaders">, &TIdMessage::ExtraHeaders,
                           cCopyHeaders<&TIdMessage::SetExtraHeaders>>(),
    TMessageRows::Property<ListPart<u"FromList">, &TIdMessage::FromList,
                           cCopyList<&TIdMessage::SetFromList>>(),
    TMessageRows::Property<ItemPart<u"From">, &TIdMessage::From, cCopyItem<&TIdMessage::SetFrom>>(),
    TMessageRows::Property<Part<u"NewsGroups">, &TIdMessage::NewsGroups,
                           cCopyStrings<&TIdMessage::SetNewsGroups>>(),
    TMessageRows::Property<u"NoEncode", &TIdMessage::NoEncode, &TIdMessage::SetNoEncode>(),
    TMessageRows::Property<u"NoDecode", &TIdMessage::NoDecode, &TIdMessage::SetNoDecode>(),
    TMessageRows::Property<u"Organization", &TIdMessage::Organization, &TIdMessage::SetOrganization>(),
    TMessageRows::Property<u"Priority", &MessagePriority, &MessageSetPriority>(),
    TMessageRows::Property<ItemPart<u"ReceiptRecipient">, &TIdMessage::ReceiptRecipient,
                           cCopyItem<&TIdMessage::SetReceiptRecipient>>(),
    TMessageRows::Property<ListPart<u"Recipients">, &TIdMessage::Recipients,
                           cCopyList<&TIdMessage::SetRecipients>>(),
    TMessageRows::Property<u"References", &TIdMessage::References, &TIdMessage::SetReferences>(),
    TMessageRows::Property<ValueAs<u"InReplyTo", u"String", bxUnicodeString>, &TIdMessage::InReplyTo,
                           &TIdMessage::SetInReplyTo>(),
    TMessageRows::Property<ListPart<u"ReplyTo">, &TIdMessage::ReplyTo, cCopyList<&TIdMessage::SetReplyTo>>(),
    TMessageRows::Property<u"Subject", &TIdMessage::Subject, &TIdMessage::SetSubject>(),
    TMessageRows::Property<ItemPart<u"Sender">, &TIdMessage::Sender, cCopyItem<&TIdMessage::SetSender>>(),
    TMessageRows::Property<u"UseNowForDate", &TIdMessage::UseNowForDate, &TIdMessage::SetUseNowForDate>(),
    TMessageRows::Property<Part<u"LastGeneratedHeaders">, &TIdMessage::LastGeneratedHeaders>(),
    TMessageRows::Property<u"ConvertPreamble", &TIdMessage::ConvertPreamble,
                           &TIdMessage::SetConvertPreamble>(),
    TMessageRows::Property<u"ExceptionOnBlockedAttachments", &TIdMessage::ExceptionOnBlockedAttachments,
                           &TIdMessage::SetExceptionOnBlockedAttachments>(),
    TMessageRows::Property<u"AttachmentTempDirectory", &TIdMessage::AttachmentTempDirectory,
                           &TIdMessage::SetAttachmentTempDirectory>()};

// ---- the clients ---------------------------------------------------------------------------------------

// A port crosses as "TIdPort": read as a Cardinal of at most 65535, handed back boxed as an Int32.
using TPortValue = TCardinalUpTo<65535>;
// Declared as a variant argument named TIdPort, so the row reads it into TPortValue instead of a
// plain integer.
constexpr TParamSpec cPortArg = Arg<u"APort", u"TIdPort", bxVariant>;
template <TMemberSpec S>
inline constexpr TMemberSpec PortValue = ValueAs<S, u"TIdPort", bxVariant>;
// Widens the 16-bit port to Int32; every port from 0 to 65535 fits, for example 8080 stays 8080.
TBoxedValue PortBox(uint16_t Port) {
  TBoxedValue V;
  StoreInBox<bxInt32>(V, static_cast<int32_t>(Port));
  return V;
}
// Get is a member of TIdTCPClientCustom, so any T derived from it, such as TIdSMTP for Port, can
// use this getter.
template <class T, uint16_t (TIdTCPClientCustom::*Get)() const noexcept>
TBoxedValue GetPortOf(T* Self) {
  return PortBox((Self->*Get)());
}
// Value.Value is capped at 65535 by TPortValue, so the narrowing cast keeps it: a script value of
// 25 becomes port 25.
template <class T, auto Set>
void SetPortOf(T* Self, TPortValue Value) {
  (Self->*Set)(static_cast<uint16_t>(Value.Value));
}

// ---- TIdTCPConnection -----------------------------------------------------------------------------

void CreateIOHandlerF(TIdTCPConnection* S, TClassOf<TIdIOHandler> ABaseType) { S->CreateIOHandler(ABaseType.Class); }
// Destroy on a connection goes through the same free check as message parts, naming this wrapper
// on refusal.
void ConnectionDestroy(TIdTCPConnection* S) { FreeAsScript(S, u"TIdTCPConnectionDestroyProcedure"); }
// Two free functions so the two Disconnect rows each bind a distinct signature: no argument here,
// ANotifyPeer in the next.
void ConnectionDisconnect(TIdTCPConnection* S) { S->Disconnect(); }
void ConnectionDisconnectNotify(TIdTCPConnection* S, bool ANotifyPeer) { S->Disconnect(ANotifyPeer); }
// Bound as the Greeting setter; the reply object is passed on as given.
void ConnectionSetGreeting(TIdTCPConnection* S, TIdReply* Value) { S->SetGreeting(Value); }

using TConnectionRows = TMembersOf<TIdTCPConnection>;
// Eleven rows; the two Disconnect rows share one script name, the second carrying the wrapper name
// suffixed 01, and CreateIOHandler takes a class argument.
constinit const TClassMember cTIdTCPConnectionMembers[] = {
    TConnectionRows::Procedure<u"CreateIOHandler", &CreateIOHandlerF,
                               Arg<u"ABaseType", u"TIdIOHandlerClass", bxClass>>(),
    TConnectionRows::Procedure<u"CheckForGracefulDisconnect", &TIdTCPConnection::CheckForGracefulDisconnect,
                               u"ARaiseExceptionIfDisconnected">(),
    TConnectionRows::Function<u"CheckResponse", &TIdTCPConnection::CheckResponse, u"AResponse",
                              u"AAllowedResponse">(),
    TConnectionRows::Function<u"Connected", &TIdTCPConnection::Connected>(),
    TConnectionRows::Procedure<u"Destroy", &ConnectionDestroy>(),
    TConnectionRows::Procedure<u"Disconnect", &ConnectionDisconnect>(),
    TConnectionRows::Procedure<Named<u"Disconnect", u"TIdTCPConnectionDisconnectProcedure01">,
                               &ConnectionDisconnectNotify, u"ANotifyPeer">(),
    TConnectionRows::Procedure<u"DisconnectNotifyPeer", &TIdTCPConnection::DisconnectNotifyPeer>(),
    TConnectionRows::Property<Part<u"Greeting">, &TIdTCPConnection::Greeting, &ConnectionSetGreeting>(),
    TConnectionRows::Property<u"Intercept", &TIdTCPConnection::Intercept, &TIdTCPConnection::SetIntercept>(),
    TConnectionRows::Property<u"IOHandler", &TIdTCPConnection::IOHandler, &TIdTCPConnection::SetIOHandler>()};

// ---- TIdTCPClientCustom ---------------------------------------------------------------------------

void ClientConnect(TIdTCPClientCustom* S) { S->Connect(); }
// The host-only overload, registered under the wrapper name suffixed 01.
void ClientConnectHost(TIdTCPClientCustom* S, UnicodeString AHost) { S->Connect(AHost); }
// The host-and-port overload; the port arrives already limited to 65535 by TPortValue.
void ClientConnectHostPort(TIdTCPClientCustom* S, UnicodeString AHost, TPortValue APort) {
  // The narrowing to uint16_t cannot lose bits, given the cap.
  S->Connect(AHost, static_cast<uint16_t>(APort.Value));
}
// ReuseSocket is returned as an Int32 for the script.
int32_t ClientReuseSocket(TIdTCPClientCustom* S) { return S->ReuseSocket(); }

using TClientRows = TMembersOf<TIdTCPClientCustom>;
using TClient = TIdTCPClientCustom;
// Twelve rows; the three Connect rows share one script name and differ by wrapper names (plain,
// 01, 02), and the three bound-port properties cross through PortBox and TPortValue.
constinit const TClassMember cTIdTCPClientCustomMembers[] = {
    TClientRows::Procedure<u"Connect", &ClientConnect>(),
    TClientRows::Procedure<Named<u"Connect", u"TIdTCPClientCustomConnectProcedure01">, &ClientConnectHost,
                           u"AHost">(),
    TClientRows::Procedure<Named<u"Connect", u"TIdTCPClientCustomConnectProcedure02">, &ClientConnectHostPort,
                           u"AHost", cPortArg>(),
    TClientRows::Function<u"ConnectAndGetAll", &TClient::ConnectAndGetAll>(),
    TClientRows::Property<u"BoundIP", &TClient::BoundIP, &TClient::SetBoundIP>(),
    TClientRows::Property<PortValue<u"BoundPort">, &GetPortOf<TClient, &TClient::BoundPort>,
                          &SetPortOf<TClient, &TClient::SetBoundPort>>(),
    TClientRows::Property<PortValue<u"BoundPortMax">, &GetPortOf<TClient, &TClient::BoundPortMax>,
                          &SetPortOf<TClient, &TClient::SetBoundPortMax>>(),
    TClientRows::Property<PortValue<u"BoundPortMin">, &GetPortOf<TClient, &TClient::BoundPortMin>,
                          &SetPortOf<TClient, &TClient::SetBoundPortMin>>(),
    TClientRows::Property<u"ConnectTimeout", &TClient::ConnectTimeout, &TClient::SetConnectTimeout>(),
    TClientRows::Property<u"ReadTimeout", &TClient::ReadTimeout, &TClient::SetReadTimeout>(),
    TClientRows::Property<u"ReuseSocket", &ClientReuseSocket, &TClient::SetReuseSocket>(),
    TClientRows::Property<u"UseNagle", &TClient::UseNagle, &TClient::SetUseNagle>()};

// ---- TIdExplicitTLSClient -------------------------------------------------------------------------

void TLSClientDestroy(TIdExplicitTLSClient* S) { FreeAsScript(S, u"TIdExplicitTLSClientDestroyProcedure"); }
// A separate free function gives the TLS client its own Connect row with this receiver type.
void TLSClientConnect(TIdExplicitTLSClient* S) { S->Connect(); }

using TTLSClientRows = TMembersOf<TIdExplicitTLSClient>;
// Four rows; SupportsTLS and Capabilities are read-only.
constinit const TClassMember cTIdExplicitTLSClientMembers[] = {
    TTLSClientRows::Procedure<u"Destroy", &TLSClientDestroy>(),
    TTLSClientRows::Procedure<u"Connect", &TLSClientConnect>(),
    TTLSClientRows::Property<u"SupportsTLS", &TIdExplicitTLSClient::SupportsTLS>(),
    TTLSClientRows::Property<Part<u"Capabilities">, &TIdExplicitTLSClient::Capabilities>()};

// ---- TIdMessageClient -----------------------------------------------------------------------------

using TMessageClientRows = TMembersOf<TIdMessageClient>;
// Three rows; MsgLineLength declares its script type as integer.
constinit const TClassMember cTIdMessageClientMembers[] = {
    TMessageClientRows::Procedure<u"SendMsg", &TIdMessageClient::SendMsg, u"AMsg", u"AHeadersOnly">(),
    TMessageClientRows::Property<ValueAs<u"MsgLineLength", u"integer", bxInt32>, &TIdMessageClient::MsgLineLength,
                                 &TIdMessageClient::SetMsgLineLength>(),
    TMessageClientRows::Property<u"MsgLineFold", &TIdMessageClient::MsgLineFold,
                                 &TIdMessageClient::SetMsgLineFold>()};

// ---- TIdSMTPBase ----------------------------------------------------------------------------------

void SMTPBaseSend(TIdSMTPBase* S, TIdMessage* AMsg) { S->Send(AMsg); }
// The overload with explicit recipients and sender, registered under the wrapper name suffixed 01.
void SMTPBaseSendTo(TIdSMTPBase* S, TIdMessage* AMsg, TIdEMailAddressList* ARecipients, UnicodeString AFrom) {
  // ARecipients and AFrom are passed on unchanged.
  S->Send(AMsg, ARecipients, AFrom);
}

using TSMTPBaseRows = TMembersOf<TIdSMTPBase>;
// Eight rows; the two Send rows share one script name and differ by wrapper name.
constinit const TClassMember cTIdSMTPBaseMembers[] = {
    TSMTPBaseRows::Procedure<u"Send", &SMTPBaseSend, u"AMsg">(),
    TSMTPBaseRows::Procedure<Named<u"Send", u"TIdSMTPBaseSendProcedure01">, &SMTPBaseSendTo, u"AMsg",
                             u"ARecipients", u"AFrom">(),
    TSMTPBaseRows::Property<u"MailAgent", &TIdSMTPBase::MailAgent, &TIdSMTPBase::SetMailAgent>(),
    TSMTPBaseRows::Property<u"HeloName", &TIdSMTPBase::HeloName, &TIdSMTPBase::SetHeloName>(),
    TSMTPBaseRows::Property<u"UseEhlo", &TIdSMTPBase::UseEhlo, &TIdSMTPBase::SetUseEhlo>(),
    TSMTPBaseRows::Property<u"PipeLine", &TIdSMTPBase::PipeLine, &TIdSMTPBase::SetPipeLine>(),
    TSMTPBaseRows::Property<u"UseVerp", &TIdSMTPBase::UseVerp, &TIdSMTPBase::SetUseVerp>(),
    TSMTPBaseRows::Property<u"VerpDelims", &TIdSMTPBase::VerpDelims, &TIdSMTPBase::SetVerpDelims>()};

// ---- TIdSMTP --------------------------------------------------------------------------------------

void SMTPConnect(TIdSMTP* S) { S->Connect(); }
// Unlike the connection's two Disconnect rows, the SMTP class registers only the form with
// ANotifyPeer.
void SMTPDisconnect(TIdSMTP* S, bool ANotifyPeer) { S->Disconnect(ANotifyPeer); }
// UseTLS is returned as an Int32 for the script.
int32_t SMTPUseTLS(TIdSMTP* S) { return S->UseTLS(); }
// Shared by Expand and Verify so both declare AUserName as a String.
constexpr TParamSpec cUserNameArg = Arg<u"AUserName", u"String", bxUnicodeString>;

using TSMTPRows = TMembersOf<TIdSMTP>;
// Thirteen rows; Port crosses through PortBox and TPortValue like the client's bound ports, and
// DidAuthenticate is read-only.
constinit const TClassMember cTIdSMTPMembers[] = {
    TSMTPRows::Function<u"Authenticate", &TIdSMTP::Authenticate>(),
    TSMTPRows::Procedure<u"Connect", &SMTPConnect>(),
    TSMTPRows::Procedure<u"Disconnect", &SMTPDisconnect, u"ANotifyPeer">(),
    TSMTPRows::Procedure<u"DisconnectNotifyPeer", &TIdSMTP::DisconnectNotifyPeer>(),
    TSMTPRows::Procedure<u"Expand", &TIdSMTP::Expand, cUserNameArg, u"AResults">(),
    TSMTPRows::Function<u"Verify", &TIdSMTP::Verify, cUserNameArg>(),
    TSMTPRows::Property<u"DidAuthenticate", &TIdSMTP::DidAuthenticate>(),
    TSMTPRows::Property<u"Host", &TIdSMTP::Host, &TIdSMTP::SetHost>(),
    TSMTPRows::Property<u"Password", &TIdSMTP::Password, &TIdSMTP::SetPassword>(),
    TSMTPRows::Property<PortValue<u"Port">, &GetPortOf<TIdSMTP, &TIdSMTP::Port>,
                        &SetPortOf<TIdSMTP, &TIdSMTP::SetPort>>(),
    TSMTPRows::Property<u"Username", &TIdSMTP::Username, &TIdSMTP::SetUsername>(),
    TSMTPRows::Property<u"UseTLS", &SMTPUseTLS, &TIdSMTP::SetUseTLS>(),
    TSMTPRows::Property<u"ValidateAuthLoginCapability", &TIdSMTP::ValidateAuthLoginCapability,
                        &TIdSMTP::SetValidateAuthLoginCapability>()};

// ---- the registration table ------------------------------------------------------------------------------

// The owner types in registration order, each with the run of positions its members take; a type made
// known first is one the catalogue is asked for before the next owner (results' types, ancestors).
constexpr TClassBlock cIndyBlocks[] = {
    Known(TypeOf<TPersistent>),
    Known(TypeOf<TStrings>),
    Known(TypeOf<TIdReply>),
    Known(TypeOf<TIdConnectionIntercept>),
    Known(TypeOf<TIdIOHandler>),
    Known(TypeOf<TStream>),
    Known(TypeOf<TCollection>),
    Known(TypeOf<TIdHeaderList>),
    Bound<cTIdEMailAddressItemMembers>(TypeOf<TIdEMailAddressItem>),
    Bound<cTIdEMailAddressListMembers>(TypeOf<TIdEMailAddressList>),
    Known(TypeOf<TIdInitializerComponent>),
    Bound<cTIdBaseComponentMembers>(TypeOf<TIdBaseComponent>),
    Bound<cTIdMessagePartMembers>(TypeOf<TIdMessagePart>),
    Bound<cTIdAttachmentMembers>(TypeOf<TIdAttachment>),
    Bound<cTIdHeaderListMembers>(TypeOf<TIdHeaderList>),
    Bound<cTIdMIMEBoundaryMembers>(TypeOf<TIdMIMEBoundary>),
    Bound<cTIdMessagePartsMembers>(TypeOf<TIdMessageParts>),
    Bound<cTIdTextMembers>(TypeOf<TIdText>),
    Bound<cTIdMessageMembers>(TypeOf<TIdMessage>),
    Known(TypeOf<TIdComponent>),
    Bound<cTIdTCPConnectionMembers>(TypeOf<TIdTCPConnection>),
    Bound<cTIdTCPClientCustomMembers>(TypeOf<TIdTCPClientCustom>),
    Bound<cTIdExplicitTLSClientMembers>(TypeOf<TIdExplicitTLSClient>),
    Bound<cTIdMessageClientMembers>(TypeOf<TIdMessageClient>),
    Bound<cTIdSMTPBaseMembers>(TypeOf<TIdSMTPBase>),
    Bound<cTIdSMTPMembers>(TypeOf<TIdSMTP>),
};
// Checked at compile time: adding or removing a member row without changing the name record's
// count stops the build, though reordering rows does not.
static_assert(PositionCount(cIndyBlocks) == cRegistrationCount,
              "the member tables do not match the name record");

// The script names of the 177 positions, in registration order.
constinit const UnicodeString cIndyNames[cRegistrationCount] = {u"Address"_us,
                                                                u"Name"_us,
                                                                u"Text"_us,
                                                                u"Domain"_us,
                                                                u"User"_us,
                                                                u"Create"_us,
                                                                u"FillTStrings"_us,
                                                                u"Add"_us,
                                                                u"AddItems"_us,
                                                                u"GetDomains"_us,
                                                                u"SortByDomain"_us,
                                                                u"AddressesByDomain"_us,
                                                                u"Items"_us,
                                                                u"EMailAddresses"_us,
                                                                u"Version"_us,
                                                                u"Create"_us,
                                                                u"Destroy"_us,
                                                                u"Assign"_us,
                                                                u"GetCharSet"_us,
                                                                u"ResolveContentType"_us,
                                                                u"PartType"_us,
                                                                u"IsEncoded"_us,
                                                                u"MessageParts"_us,
                                                                u"OwnerMessage"_us,
                                                                u"Headers"_us,
                                                                u"CharSet"_us,
                                                                u"ContentDescription"_us,
                                                                u"ContentDisposition"_us,
                                                                u"ContentID"_us,
                                                                u"ContentLocation"_us,
                                                                u"ContentTransfer"_us,
                                                                u"ContentType"_us,
                                                                u"ExtraHeaders"_us,
                                                                u"FileName"_us,
                                                                u"Name"_us,
                                                                u"ParentPart"_us,
                                                                u"LoadFromFile"_us,
                                                                u"LoadFromStream"_us,
                                                                u"SaveToFile"_us,
                                                                u"SaveToStream"_us,
                                                                u"PartType"_us,
                                                                u"AddStrings"_us,
                                                                u"AddStdValues"_us,
                                                                u"AddValue"_us,
                                                                u"ConvertToStdValues"_us,
                                                                u"Create"_us,
                                                                u"Extract"_us,
                                                                u"IndexOfName"_us,
                                                                u"Names"_us,
                                                                u"Values"_us,
                                                                u"Params"_us,
                                                                u"AllParams"_us,
                                                                u"NameValueSeparator"_us,
                                                                u"UnfoldLines"_us,
                                                                u"FoldLines"_us,
                                                                u"FoldLength"_us,
                                                                u"Create"_us,
                                                                u"Push"_us,
                                                                u"Pop"_us,
                                                                u"Clear"_us,
                                                                u"Count"_us,
                                                                u"Boundary"_us,
                                                                u"ParentPart"_us,
                                                                u"Add"_us,
                                                                u"CountParts"_us,
                                                                u"Create"_us,
                                                                u"AttachmentCount"_us,
                                                                u"AttachmentEncoding"_us,
                                                                u"Items"_us,
                                                                u"MessageEncoderInfo"_us,
                                                                u"OwnerMessage"_us,
                                                                u"RelatedPartCount"_us,
                                                                u"TextPartCount"_us,
                                                                u"Create"_us,
                                                                u"IsBodyEncodingRequired"_us,
                                                                u"Body"_us,
                                                                u"AddHeader"_us,
                                                                u"Clear"_us,
                                                                u"ClearBody"_us,
                                                                u"ClearHeader"_us,
                                                                u"GenerateHeader"_us,
                                                                u"IsBodyEncodingRequired"_us,
                                                                u"IsBodyEmpty"_us,
                                                                u"LoadFromFile"_us,
                                                                u"LoadFromStream"_us,
                                                                u"ProcessHeaders"_us,
                                                                u"SaveToFile"_us,
                                                                u"SaveToStream"_us,
                                                                u"DoCreateAttachment"_us,
                                                                u"IsEncoded"_us,
                                                                u"MsgId"_us,
                                                                u"Headers"_us,
                                                                u"MessageParts"_us,
                                                                u"MIMEBoundary"_us,
                                                                u"UID"_us,
                                                                u"IsMsgSinglePartMime"_us,
                                                                u"AttachmentEncoding"_us,
                                                                u"Body"_us,
                                                                u"BccList"_us,
                                                                u"CharSet"_us,
                                                                u"CCList"_us,
                                                                u"ContentType"_us,
                                                                u"ContentTransferEncoding"_us,
                                                                u"ContentDisposition"_us,
                                                                u"Date"_us,
                                                                u"Encoding"_us,
                                                                u"ExtraHeaders"_us,
                                                                u"FromList"_us,
                                                                u"From"_us,
                                                                u"NewsGroups"_us,
                                                                u"NoEncode"_us,
                                                                u"NoDecode"_us,
                                                                u"Organization"_us,
                                                                u"Priority"_us,
                                                                u"ReceiptRecipient"_us,
                                                                u"Recipients"_us,
                                                                u"References"_us,
                                                                u"InReplyTo"_us,
                                                                u"ReplyTo"_us,
                                                                u"Subject"_us,
                                                                u"Sender"_us,
                                                                u"UseNowForDate"_us,
                                                                u"LastGeneratedHeaders"_us,
                                                                u"ConvertPreamble"_us,
                                                                u"ExceptionOnBlockedAttachments"_us,
                                                                u"AttachmentTempDirectory"_us,
                                                                u"CreateIOHandler"_us,
                                                                u"CheckForGracefulDisconnect"_us,
                                                                u"CheckResponse"_us,
                                                                u"Connected"_us,
                                                                u"Destroy"_us,
                                                                u"Disconnect"_us,
                                                                u"Disconnect"_us,
                                                                u"DisconnectNotifyPeer"_us,
                                                                u"Greeting"_us,
                                                                u"Intercept"_us,
                                                                u"IOHandler"_us,
                                                                u"Connect"_us,
                                                                u"Connect"_us,
                                                                u"Connect"_us,
                                                                u"ConnectAndGetAll"_us,
                                                                u"BoundIP"_us,
                                                                u"BoundPort"_us,
                                                                u"BoundPortMax"_us,
                                                                u"BoundPortMin"_us,
                                                                u"ConnectTimeout"_us,
                                                                u"ReadTimeout"_us,
                                                                u"ReuseSocket"_us,
                                                                u"UseNagle"_us,
                                                                u"Destroy"_us,
                                                                u"Connect"_us,
                                                                u"SupportsTLS"_us,
                                                                u"Capabilities"_us,
                                                                u"SendMsg"_us,
                                                                u"MsgLineLength"_us,
                                                                u"MsgLineFold"_us,
                                                                u"Send"_us,
                                                                u"Send"_us,
                                                                u"MailAgent"_us,
                                                                u"HeloName"_us,
                                                                u"UseEhlo"_us,
                                                                u"PipeLine"_us,
                                                                u"UseVerp"_us,
                                                                u"VerpDelims"_us,
                                                                u"Authenticate"_us,
                                                                u"Connect"_us,
                                                                u"Disconnect"_us,
                                                                u"DisconnectNotifyPeer"_us,
                                                                u"Expand"_us,
                                                                u"Verify"_us,
                                                                u"DidAuthenticate"_us,
                                                                u"Host"_us,
                                                                u"Password"_us,
                                                                u"Port"_us,
                                                                u"Username"_us,
                                                                u"UseTLS"_us,
                                                                u"ValidateAuthLoginCapability"_us};

}  // namespace

// Counts member rows at run time across all blocks; with the tables above that is 177.
int32_t FilledPositionCount() noexcept {
  // Starts at zero; blocks that only make a type known contribute nothing.
  int32_t N = 0;
  for (const TClassBlock& B : cIndyBlocks)
    if (B.Members) N += static_cast<int32_t>(B.Members().size());
  // The sum of row counts of every block with a member table.
  return N;
}

}  // namespace IndyWrappers

using namespace IndyWrappers;

// Points the name record at the fixed name array; the array lives for the whole program, so the
// record can keep it.
void InitIndyRegNames(TRegInfo& Info) { Info.RecNames = cIndyNames; }

// Expects Info to have been filled by InitIndyRegNames, since the reader takes its names from it.
void RegisterIndyWrappers(TIdentifierRegister& IdentifierRegister, TStructuredTypeIdentifierRegistration& STR,
                          const TRegInfo& Info) {
  // The reader is tied to this unit's name and hands out names in the order RegisterBlocks asks
  // for them.
  TRegNameReader Reader(Info, cIndyUnitName);
  // Walks cIndyBlocks in order, making known types available and registering each bound block's
  // rows against the next names.
  RegisterBlocks(IdentifierRegister, STR, Reader, cIndyBlocks);
  // Called after every block is registered, closing the reader for this unit.
  Reader.Done();
}

}  // namespace Vesk
