#include "CodeUnits/uclsIndyWrappers.h"

#include "CodeEval/ucstExpressionObjectsMessages.h"
#include "CodeEval/uclsExceptions.h"
#include "CodeUnits/uclsUtilClassWrappersRows.h"
#include "IdentReg/uclsIdentifierRegister.h"
#include "IdentReg/uclsStructuredTypes.h"
#include "Platform/Classes/Streams.h"
#include "Platform/Mail/Mail.h"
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
using Bindings::TypeOf;
using Bindings::ValueAs;
using Bindings::Waiting;
using UtilClassWrappers::HandToScript;

constexpr const char16_t* cIndyUnitName = u"uclsIndyWrappers";

// ---- what several rows share ---------------------------------------------------------------------------

// A collection of class C made for the script (only the class itself: its descendants are not built).
template <class T>
TRowResult<TObject*> MakeOwned(TClassOf<T> C, TPersistent* AOwner) {
  if (C.Class != T::StaticClass()) return eInvalidParameter;
  return HandToScript(Detail::Create<T>(AOwner));
}
// A part of class C, in Collection when one is given (which then owns it).
TRowResult<TObject*> MakeItem(TClass C, TCollection* Collection) {
  TCollectionItem* Item = MakeCollectionItem(C, Collection);
  if (!Item) return eInvalidParameter;
  return HandToScript(Item);
}
TRowResult<TObject*> MakeObject(TClass C) { return HandToScript(C->Create()); }
// "Destroy": the part leaves its collection and is freed; what the script may not free refuses, as Free does.
void FreeItem(TIdMessagePart* Self) {
  if (!ScriptMayFree(Self))
    throw EInvalidPointer(CodeUnits::SObjectNotScriptOwned, {u"TIdMessagePartDestroyProcedure"_us, Self->ClassName()});
  FreeScriptObject(Self);
}
TBoxedValue ObjectBox(TObject* Object) {
  TBoxedValue V;
  StoreInBox<bxObject>(V, Object);
  return V;
}
[[noreturn]] void RaiseNil(const char16_t* Member, const char16_t* Argument) {
  throw EIdException(MailConsts::SNilArgument, {Member, Argument});
}

// The variable of VAttachment must hold an attachment or nil; afterwards it holds the new attachment.
void DoCreateAttachmentF(TIdMessage* Self, TStrings* AHeaders, TResultCache& VAttachment) {
  TObject* Incoming = nullptr;
  bool Valid = VAttachment.RecValueStatus == sOk && VAttachment.RecValue.VType == bxObject;
  if (Valid) {
    Incoming = VAttachment.RecValue.VObject;
    Valid = !Incoming || TObject::IsLiveObjectOf(Incoming, TIdAttachment::StaticClass());
  }
  if (!Valid)
    throw CodeEval::EInvalidParameterValue(CodeEval::SInvalidParameterValue, {u"TIdMessageDoCreateAttachmentProcedure", 3,
                                                          u"VAttachment", u"TIdAttachment"});
  TIdAttachment* Attachment = static_cast<TIdAttachment*>(Incoming);
  Self->DoCreateAttachment(AHeaders, Attachment);
  Bindings::StoreResult<bxObject>(VAttachment, static_cast<TObject*>(Attachment));
}

// ---- parameter tables ----------------------------------------------------------------------------------

constexpr UnicodeString cListType = u"TIdEMailAddressList"_us;
constexpr UnicodeString cPartType = u"TIdMessagePart"_us;
constexpr UnicodeString cHdrType = u"TIdHeaderList"_us;
constexpr UnicodeString cPartsType = u"TIdMessageParts"_us;
constexpr UnicodeString cMsgType = u"TIdMessage"_us;

constexpr TParameterInfo cListCreateP[] = {Self(bxClass, cListType), In(u"AOwner"_us, bxObject, u"TPersistent"_us)};
constexpr TParameterInfo cPartSelf[] = {Self(bxObject, cPartType)};
constexpr TParameterInfo cPartStr[] = {Self(bxObject, cPartType), Str(u"Value"_us)};
constexpr TParameterInfo cPartCreateP[] = {Self(bxClass, cPartType), In(u"Collection"_us, bxObject, u"TCollection"_us)};
constexpr TParameterInfo cHdrCreateP[] = {Self(bxClass, cHdrType),
                                                In(u"AQuoteType"_us, bxInt32, u"TIdHeaderQuotingType"_us)};
constexpr TParameterInfo cPartsCreateP[] = {Self(bxClass, cPartsType), In(u"AOwner"_us, bxObject, u"TPersistent"_us)};
constexpr TParameterInfo cMsgSelf[] = {Self(bxObject, cMsgType)};
constexpr TParameterInfo cMsgStr[] = {Self(bxObject, cMsgType), Str(u"Value"_us)};
constexpr TParameterInfo cMsgStrU[] = {Self(bxObject, cMsgType), In(u"Value"_us, bxUnicodeString, u"String"_us)};
constexpr TParameterInfo cMsgBool[] = {Self(bxObject, cMsgType), In(u"Value"_us, bxBoolean, u"Boolean"_us)};
constexpr TParameterInfo cMsgAddHeaderP[] = {Self(bxObject, cMsgType), Str(u"AValue"_us)};
constexpr TParameterInfo cMsgFileP[] = {Self(bxObject, cMsgType), Str(u"AFileName"_us),
                                              In(u"AHeadersOnly"_us, bxBoolean, u"Boolean"_us)};
constexpr TParameterInfo cMsgStreamP[] = {Self(bxObject, cMsgType), In(u"AStream"_us, bxObject, u"TStream"_us),
                                                In(u"AHeadersOnly"_us, bxBoolean, u"Boolean"_us)};
constexpr TParameterInfo cMsgDoCreateAttachmentP[] = {Self(bxObject, cMsgType),
                                                            In(u"AHeaders"_us, bxObject, u"TStrings"_us),
                                                            InOut(u"VAttachment"_us, bxObject, u"TIdAttachment"_us)};
constexpr TParameterInfo cMsgSetHeaderListP[] = {Self(bxObject, cMsgType), In(u"Value"_us, bxObject, cHdrType)};
constexpr TParameterInfo cMsgSetStringsP[] = {Self(bxObject, cMsgType), In(u"Value"_us, bxObject, u"TStrings"_us)};
constexpr TParameterInfo cMsgSetListP[] = {Self(bxObject, cMsgType),
                                                 In(u"Value"_us, bxObject, u"TIdEmailAddressList"_us)};
constexpr TParameterInfo cMsgSetItemP[] = {Self(bxObject, cMsgType),
                                                 In(u"Value"_us, bxObject, u"TIdEmailAddressItem"_us)};
constexpr TParameterInfo cMsgSetDateP[] = {Self(bxObject, cMsgType), In(u"Value"_us, bxExtended, u"TDateTime"_us)};
constexpr TParameterInfo cMsgSetEncodingP[] = {Self(bxObject, cMsgType),
                                                     In(u"Value"_us, bxInt32, u"TIdMessageEncoding"_us)};
constexpr TParameterInfo cMsgSetPriorityP[] = {Self(bxObject, cMsgType),
                                                     In(u"Value"_us, bxInt32, u"TIdMessagePriority"_us)};

// ---- TIdEMailAddressItem ------------------------------------------------------------------------

using TItemRows = TMembersOf<TIdEMailAddressItem>;
constinit const TClassMember cTIdEMailAddressItemMembers[] = {
    TItemRows::Property<u"Address", &TIdEMailAddressItem::Address, &TIdEMailAddressItem::SetAddress>(),
    TItemRows::Property<u"Name", &TIdEMailAddressItem::Name, &TIdEMailAddressItem::SetName>(),
    TItemRows::Property<u"Text", &TIdEMailAddressItem::Text, &TIdEMailAddressItem::SetText>(),
    TItemRows::Property<u"Domain", &TIdEMailAddressItem::Domain, &TIdEMailAddressItem::SetDomain>(),
    TItemRows::Property<u"User", &TIdEMailAddressItem::User, &TIdEMailAddressItem::SetUser>()};

// ---- TIdEMailAddressList ------------------------------------------------------------------------

// Only the list class itself is built: a refusal the constructor rows cannot answer.
constinit const auto cEMailAddressListCreateFunction =
    MakeWrapperRow(u"TIdEMailAddressListCreateFunction"_us, cListCreateP, +[](TClassOf<TIdEMailAddressList> C, TPersistent* AOwner) -> TRowResult<TObject*> { return MakeOwned<TIdEMailAddressList>(C, AOwner); });
void ListAddItems(TIdEMailAddressList* S, TIdEMailAddressList* AList) { S->AddItems(AList); }
void ListSetItems(TIdEMailAddressList* S, int32_t Index, TIdEMailAddressItem* Value) { S->SetItems(Index, Value); }

using TListRows = TMembersOf<TIdEMailAddressList>;
constinit const TClassMember cTIdEMailAddressListMembers[] = {
    Constructor(u"Create"_us, cEMailAddressListCreateFunction.Class),
    TListRows::Procedure<u"FillTStrings", &TIdEMailAddressList::FillTStrings, u"AStrings">(),
    TListRows::Function<u"Add", &TIdEMailAddressList::Add>(),
    TListRows::Procedure<u"AddItems", &ListAddItems, u"AList">(),
    TListRows::Procedure<u"GetDomains", &TIdEMailAddressList::GetDomains, u"AStrings">(),
    TListRows::Procedure<u"SortByDomain", &TIdEMailAddressList::SortByDomain>(),
    TListRows::Procedure<u"AddressesByDomain", &TIdEMailAddressList::AddressesByDomain, u"AList", u"ADomain">(),
    TListRows::Property<Default<u"Items">, &TIdEMailAddressList::Items, &ListSetItems, u"Index">(),
    TListRows::Property<u"EMailAddresses", &TIdEMailAddressList::EMailAddresses,
                        &TIdEMailAddressList::SetEMailAddresses>()};

// ---- TIdBaseComponent ---------------------------------------------------------------------------

using TBaseRows = TMembersOf<TIdBaseComponent>;
constinit const TClassMember cTIdBaseComponentMembers[] = {TBaseRows::Property<u"Version", &TIdBaseComponent::Version>()};

// ---- TIdMessagePart -----------------------------------------------------------------------------

// Only a part class whose kind the collection knows is built: a refusal the constructor rows cannot answer.
constinit const auto cMessagePartCreateFunction =
    MakeWrapperRow(u"TIdMessagePartCreateFunction"_us, cPartCreateP, +[](TClassOf<TIdMessagePart> C, TCollection* Collection) -> TRowResult<TObject*> { return MakeItem(C.Class, Collection); });
// The getter's wrapper name carries a suffix, the static GetCharSet having the plain one.
constinit const auto cMessagePartGetCharSetFunction01 =
    MakeWrapperRow(u"TIdMessagePartGetCharSetFunction01"_us, cPartSelf, +[](TIdMessagePart* S) { return UnicodeString(S->CharSet()); });
constinit const auto cMessagePartSetCharSetProcedure =
    MakeWrapperRow(u"TIdMessagePartSetCharSetProcedure"_us, cPartStr, +[](TIdMessagePart* S, UnicodeString V) { S->SetCharSet(V); });
void PartAssign(TIdMessagePart* S, TPersistent* Source) { S->Assign(Source); }
UnicodeString PartGetCharSet(TIdMessagePart*, UnicodeString AHeader) { return TIdMessagePart::GetCharSet(AHeader); }
int32_t PartTypeF(TClassOf<TIdMessagePart> C) { return int32_t(TIdMessagePart::PartTypeOf(C.Class)); }
// The collection as a variant, as the design declares it.
TBoxedValue PartMessageParts(TIdMessagePart* S) { return ObjectBox(S->MessageParts()); }
void PartSetExtraHeaders(TIdMessagePart* S, TIdHeaderList* Value) { S->SetExtraHeaders(Value); }

using TPartRows = TMembersOf<TIdMessagePart>;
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
    TPartRows::Property<u"ContentLocation", &TIdMessagePart::ContentLocation, &TIdMessagePart::SetContentLocation>(),
    TPartRows::Property<u"ContentTransfer", &TIdMessagePart::ContentTransfer, &TIdMessagePart::SetContentTransfer>(),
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
constexpr TParamSpec cAttachmentFile = Arg<u"FileName", u"String", bxUnicodeString>;
constinit const TClassMember cTIdAttachmentMembers[] = {
    TAttachmentRows::Procedure<u"LoadFromFile", &TIdAttachment::LoadFromFile, cAttachmentFile>(),
    TAttachmentRows::Procedure<u"LoadFromStream", &TIdAttachment::LoadFromStream, u"AStream">(),
    TAttachmentRows::Procedure<u"SaveToFile", &TIdAttachment::SaveToFile, cAttachmentFile>(),
    TAttachmentRows::Procedure<u"SaveToStream", &TIdAttachment::SaveToStream, u"AStream">(),
    TAttachmentRows::ClassFunction<u"PartType", &AttachmentPartType>()};

// ---- TIdHeaderList ------------------------------------------------------------------------------

// Only the header list class itself is built: a refusal the constructor rows cannot answer.
constinit const auto cHeaderListCreateFunction =
    MakeWrapperRow(u"TIdHeaderListCreateFunction"_us, cHdrCreateP, +[](TClassOf<TIdHeaderList> C, TIdHeaderQuotingType Q) -> TRowResult<TObject*> { if (C.Class != TIdHeaderList::StaticClass()) return eInvalidParameter; return HandToScript(Detail::Create<TIdHeaderList>(Q)); });
void HeaderAddStrings(TIdHeaderList* S, TStrings* Strings) {
  if (!Strings) RaiseNil(u"AddStrings", u"Strings");
  S->AddStrings(*Strings);
}
void HeaderAddStdValues(TIdHeaderList* S, TStrings* ASrc) { S->AddStdValues(ASrc); }

using THeaderRows = TMembersOf<TIdHeaderList>;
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
  return static_cast<TIdMIMEBoundary*>(C.Class->Create());
}

using TBoundaryRows = TMembersOf<TIdMIMEBoundary>;
constinit const TClassMember cTIdMIMEBoundaryMembers[] = {
    TBoundaryRows::Constructor<u"Create", &BoundaryCreate>(),
    TBoundaryRows::Procedure<u"Push", &TIdMIMEBoundary::Push, u"ABoundary", Arg<u"AParentPart", u"integer", bxInt32>>(),
    TBoundaryRows::Procedure<u"Pop", &TIdMIMEBoundary::Pop>(),
    TBoundaryRows::Procedure<u"Clear", &TIdMIMEBoundary::Clear>(),
    TBoundaryRows::Function<u"Count", &TIdMIMEBoundary::Count>(),
    TBoundaryRows::Property<u"Boundary", &TIdMIMEBoundary::Boundary>(),
    TBoundaryRows::Property<u"ParentPart", &TIdMIMEBoundary::ParentPart>()};

// ---- TIdMessageParts ----------------------------------------------------------------------------

// Only the collection class itself is built: a refusal the constructor rows cannot answer.
constinit const auto cMessagePartsCreateFunction =
    MakeWrapperRow(u"TIdMessagePartsCreateFunction"_us, cPartsCreateP, +[](TClassOf<TIdMessageParts> C, TPersistent* AOwner) -> TRowResult<TObject*> { return MakeOwned<TIdMessageParts>(C, AOwner); });
void PartsSetItems(TIdMessageParts* S, int32_t Index, TIdMessagePart* Value) { S->SetItems(Index, Value); }

using TPartsRows = TMembersOf<TIdMessageParts>;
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
  return TIdText::Create(C.Class, Collection, ABody);
}
void TextSetBody(TIdText* S, TStrings* Value) { S->SetBody(Value); }

using TTextRows = TMembersOf<TIdText>;
constinit const TClassMember cTIdTextMembers[] = {
    TTextRows::Constructor<u"Create", &TextCreate, u"Collection", u"ABody">(),
    TTextRows::Function<u"IsBodyEncodingRequired", &TIdText::IsBodyEncodingRequired>(),
    TTextRows::Property<Part<u"Body">, &TIdText::Body, &TextSetBody>()};

// ---- TIdMessage ---------------------------------------------------------------------------------

constinit const auto cMessageAddHeaderProcedure =
    MakeWrapperRow(u"TIdMessageAddHeaderProcedure"_us, cMsgAddHeaderP, +[](TIdMessage* S, UnicodeString AValue) { S->AddHeader(AValue); });
constinit const auto cMessageClearProcedure =
    MakeWrapperRow(u"TIdMessageClearProcedure"_us, cMsgSelf, +[](TIdMessage* S) { S->Clear(); });
constinit const auto cMessageClearBodyProcedure =
    MakeWrapperRow(u"TIdMessageClearBodyProcedure"_us, cMsgSelf, +[](TIdMessage* S) { S->ClearBody(); });
constinit const auto cMessageClearHeaderProcedure =
    MakeWrapperRow(u"TIdMessageClearHeaderProcedure"_us, cMsgSelf, +[](TIdMessage* S) { S->ClearHeader(); });
constinit const auto cMessageGenerateHeaderProcedure =
    MakeWrapperRow(u"TIdMessageGenerateHeaderProcedure"_us, cMsgSelf, +[](TIdMessage* S) { S->GenerateHeader(); });
constinit const auto cMessageIsBodyEncodingRequiredFunction =
    MakeWrapperRow(u"TIdMessageIsBodyEncodingRequiredFunction"_us, cMsgSelf, +[](TIdMessage* S) { return S->IsBodyEncodingRequired(); });
constinit const auto cMessageIsBodyEmptyFunction =
    MakeWrapperRow(u"TIdMessageIsBodyEmptyFunction"_us, cMsgSelf, +[](TIdMessage* S) { return S->IsBodyEmpty(); });
constinit const auto cMessageLoadFromFileProcedure =
    MakeWrapperRow(u"TIdMessageLoadFromFileProcedure"_us, cMsgFileP, +[](TIdMessage* S, UnicodeString AFileName, bool AHeadersOnly) { S->LoadFromFile(AFileName, AHeadersOnly); });
constinit const auto cMessageLoadFromStreamProcedure =
    MakeWrapperRow(u"TIdMessageLoadFromStreamProcedure"_us, cMsgStreamP, +[](TIdMessage* S, TStream* AStream, bool AHeadersOnly) { S->LoadFromStream(AStream, AHeadersOnly); });
constinit const auto cMessageProcessHeadersProcedure =
    MakeWrapperRow(u"TIdMessageProcessHeadersProcedure"_us, cMsgSelf, +[](TIdMessage* S) { S->ProcessHeaders(); });
constinit const auto cMessageSaveToFileProcedure =
    MakeWrapperRow(u"TIdMessageSaveToFileProcedure"_us, cMsgFileP, +[](TIdMessage* S, UnicodeString AFileName, bool AHeadersOnly) { S->SaveToFile(AFileName, AHeadersOnly); });
constinit const auto cMessageSaveToStreamProcedure =
    MakeWrapperRow(u"TIdMessageSaveToStreamProcedure"_us, cMsgStreamP, +[](TIdMessage* S, TStream* AStream, bool AHeadersOnly) { S->SaveToStream(AStream, AHeadersOnly); });
constinit const auto cMessageDoCreateAttachmentProcedure =
    MakeWrapperRow(u"TIdMessageDoCreateAttachmentProcedure"_us, cMsgDoCreateAttachmentP, &DoCreateAttachmentF);
constinit const auto cMessageGetIsEncodedFunction =
    MakeWrapperRow(u"TIdMessageGetIsEncodedFunction"_us, cMsgSelf, +[](TIdMessage* S) { return S->IsEncoded(); });
constinit const auto cMessageSetIsEncodedProcedure =
    MakeWrapperRow(u"TIdMessageSetIsEncodedProcedure"_us, cMsgBool, +[](TIdMessage* S, bool V) { S->SetIsEncoded(V); });
constinit const auto cMessageGetMsgIdFunction =
    MakeWrapperRow(u"TIdMessageGetMsgIdFunction"_us, cMsgSelf, +[](TIdMessage* S) { return UnicodeString(S->MsgId()); });
constinit const auto cMessageSetMsgIdProcedure =
    MakeWrapperRow(u"TIdMessageSetMsgIdProcedure"_us, cMsgStr, +[](TIdMessage* S, UnicodeString V) { S->SetMsgId(V); });
constinit const auto cMessageGetHeadersFunction =
    MakeWrapperRow(u"TIdMessageGetHeadersFunction"_us, cMsgSelf, +[](TIdMessage* S) -> TObject* { return S->Headers(); });
constinit const auto cMessageSetHeadersProcedure =
    MakeWrapperRow(u"TIdMessageSetHeadersProcedure"_us, cMsgSetHeaderListP, +[](TIdMessage* S, TIdHeaderList* V) { S->SetHeaders(V); });
constinit const auto cMessageGetMessagePartsFunction =
    MakeWrapperRow(u"TIdMessageGetMessagePartsFunction"_us, cMsgSelf, +[](TIdMessage* S) -> TObject* { return S->MessageParts(); });
constinit const auto cMessageGetMIMEBoundaryFunction =
    MakeWrapperRow(u"TIdMessageGetMIMEBoundaryFunction"_us, cMsgSelf, +[](TIdMessage* S) -> TObject* { return S->MIMEBoundary(); });
constinit const auto cMessageGetUIDFunction =
    MakeWrapperRow(u"TIdMessageGetUIDFunction"_us, cMsgSelf, +[](TIdMessage* S) { return UnicodeString(S->UID()); });
constinit const auto cMessageSetUIDProcedure =
    MakeWrapperRow(u"TIdMessageSetUIDProcedure"_us, cMsgStrU, +[](TIdMessage* S, UnicodeString V) { S->SetUID(V); });
constinit const auto cMessageGetIsMsgSinglePartMimeFunction =
    MakeWrapperRow(u"TIdMessageGetIsMsgSinglePartMimeFunction"_us, cMsgSelf, +[](TIdMessage* S) { return S->IsMsgSinglePartMime(); });
constinit const auto cMessageSetIsMsgSinglePartMimeProcedure =
    MakeWrapperRow(u"TIdMessageSetIsMsgSinglePartMimeProcedure"_us, cMsgBool, +[](TIdMessage* S, bool V) { S->SetIsMsgSinglePartMime(V); });
constinit const auto cMessageGetAttachmentEncodingFunction =
    MakeWrapperRow(u"TIdMessageGetAttachmentEncodingFunction"_us, cMsgSelf, +[](TIdMessage* S) { return UnicodeString(S->AttachmentEncoding()); });
constinit const auto cMessageSetAttachmentEncodingProcedure =
    MakeWrapperRow(u"TIdMessageSetAttachmentEncodingProcedure"_us, cMsgStr, +[](TIdMessage* S, UnicodeString V) { S->SetAttachmentEncoding(V); });
constinit const auto cMessageGetBodyFunction =
    MakeWrapperRow(u"TIdMessageGetBodyFunction"_us, cMsgSelf, +[](TIdMessage* S) -> TObject* { return S->Body(); });
constinit const auto cMessageSetBodyProcedure =
    MakeWrapperRow(u"TIdMessageSetBodyProcedure"_us, cMsgSetStringsP, +[](TIdMessage* S, TStrings* V) { S->SetBody(V); });
constinit const auto cMessageGetBccListFunction =
    MakeWrapperRow(u"TIdMessageGetBccListFunction"_us, cMsgSelf, +[](TIdMessage* S) -> TObject* { return S->BccList(); });
constinit const auto cMessageSetBccListProcedure =
    MakeWrapperRow(u"TIdMessageSetBccListProcedure"_us, cMsgSetListP, +[](TIdMessage* S, TIdEMailAddressList* V) { S->SetBccList(V); });
constinit const auto cMessageGetCharSetFunction =
    MakeWrapperRow(u"TIdMessageGetCharSetFunction"_us, cMsgSelf, +[](TIdMessage* S) { return UnicodeString(S->CharSet()); });
constinit const auto cMessageSetCharSetProcedure =
    MakeWrapperRow(u"TIdMessageSetCharSetProcedure"_us, cMsgStr, +[](TIdMessage* S, UnicodeString V) { S->SetCharSet(V); });
constinit const auto cMessageGetCCListFunction =
    MakeWrapperRow(u"TIdMessageGetCCListFunction"_us, cMsgSelf, +[](TIdMessage* S) -> TObject* { return S->CCList(); });
constinit const auto cMessageSetCCListProcedure =
    MakeWrapperRow(u"TIdMessageSetCCListProcedure"_us, cMsgSetListP, +[](TIdMessage* S, TIdEMailAddressList* V) { S->SetCCList(V); });
constinit const auto cMessageGetContentTypeFunction =
    MakeWrapperRow(u"TIdMessageGetContentTypeFunction"_us, cMsgSelf, +[](TIdMessage* S) { return UnicodeString(S->ContentType()); });
constinit const auto cMessageSetContentTypeProcedure =
    MakeWrapperRow(u"TIdMessageSetContentTypeProcedure"_us, cMsgStr, +[](TIdMessage* S, UnicodeString V) { S->SetContentType(V); });
constinit const auto cMessageGetContentTransferEncodingFunction =
    MakeWrapperRow(u"TIdMessageGetContentTransferEncodingFunction"_us, cMsgSelf, +[](TIdMessage* S) { return UnicodeString(S->ContentTransferEncoding()); });
constinit const auto cMessageSetContentTransferEncodingProcedure =
    MakeWrapperRow(u"TIdMessageSetContentTransferEncodingProcedure"_us, cMsgStr, +[](TIdMessage* S, UnicodeString V) { S->SetContentTransferEncoding(V); });
constinit const auto cMessageGetContentDispositionFunction =
    MakeWrapperRow(u"TIdMessageGetContentDispositionFunction"_us, cMsgSelf, +[](TIdMessage* S) { return UnicodeString(S->ContentDisposition()); });
constinit const auto cMessageSetContentDispositionProcedure =
    MakeWrapperRow(u"TIdMessageSetContentDispositionProcedure"_us, cMsgStr, +[](TIdMessage* S, UnicodeString V) { S->SetContentDisposition(V); });
constinit const auto cMessageGetDateFunction =
    MakeWrapperRow(u"TIdMessageGetDateFunction"_us, cMsgSelf, +[](TIdMessage* S) { return S->Date(); });
constinit const auto cMessageSetDateProcedure =
    MakeWrapperRow(u"TIdMessageSetDateProcedure"_us, cMsgSetDateP, +[](TIdMessage* S, double V) { S->SetDate(V); });
constinit const auto cMessageGetEncodingFunction =
    MakeWrapperRow(u"TIdMessageGetEncodingFunction"_us, cMsgSelf, +[](TIdMessage* S) { return int32_t(S->Encoding()); });
constinit const auto cMessageSetEncodingProcedure =
    MakeWrapperRow(u"TIdMessageSetEncodingProcedure"_us, cMsgSetEncodingP, +[](TIdMessage* S, TIdMessageEncoding V) { S->SetEncoding(V); });
constinit const auto cMessageGetExtraHeadersFunction =
    MakeWrapperRow(u"TIdMessageGetExtraHeadersFunction"_us, cMsgSelf, +[](TIdMessage* S) -> TObject* { return S->ExtraHeaders(); });
constinit const auto cMessageSetExtraHeadersProcedure =
    MakeWrapperRow(u"TIdMessageSetExtraHeadersProcedure"_us, cMsgSetHeaderListP, +[](TIdMessage* S, TIdHeaderList* V) { S->SetExtraHeaders(V); });
constinit const auto cMessageGetFromListFunction =
    MakeWrapperRow(u"TIdMessageGetFromListFunction"_us, cMsgSelf, +[](TIdMessage* S) -> TObject* { return S->FromList(); });
constinit const auto cMessageSetFromListProcedure =
    MakeWrapperRow(u"TIdMessageSetFromListProcedure"_us, cMsgSetListP, +[](TIdMessage* S, TIdEMailAddressList* V) { S->SetFromList(V); });
constinit const auto cMessageGetFromFunction =
    MakeWrapperRow(u"TIdMessageGetFromFunction"_us, cMsgSelf, +[](TIdMessage* S) -> TObject* { return S->From(); });
constinit const auto cMessageSetFromProcedure =
    MakeWrapperRow(u"TIdMessageSetFromProcedure"_us, cMsgSetItemP, +[](TIdMessage* S, TIdEMailAddressItem* V) { S->SetFrom(V); });
constinit const auto cMessageGetNewsGroupsFunction =
    MakeWrapperRow(u"TIdMessageGetNewsGroupsFunction"_us, cMsgSelf, +[](TIdMessage* S) -> TObject* { return S->NewsGroups(); });
constinit const auto cMessageSetNewsGroupsProcedure =
    MakeWrapperRow(u"TIdMessageSetNewsGroupsProcedure"_us, cMsgSetStringsP, +[](TIdMessage* S, TStrings* V) { S->SetNewsGroups(V); });
constinit const auto cMessageGetNoEncodeFunction =
    MakeWrapperRow(u"TIdMessageGetNoEncodeFunction"_us, cMsgSelf, +[](TIdMessage* S) { return S->NoEncode(); });
constinit const auto cMessageSetNoEncodeProcedure =
    MakeWrapperRow(u"TIdMessageSetNoEncodeProcedure"_us, cMsgBool, +[](TIdMessage* S, bool V) { S->SetNoEncode(V); });
constinit const auto cMessageGetNoDecodeFunction =
    MakeWrapperRow(u"TIdMessageGetNoDecodeFunction"_us, cMsgSelf, +[](TIdMessage* S) { return S->NoDecode(); });
constinit const auto cMessageSetNoDecodeProcedure =
    MakeWrapperRow(u"TIdMessageSetNoDecodeProcedure"_us, cMsgBool, +[](TIdMessage* S, bool V) { S->SetNoDecode(V); });
constinit const auto cMessageGetOrganizationFunction =
    MakeWrapperRow(u"TIdMessageGetOrganizationFunction"_us, cMsgSelf, +[](TIdMessage* S) { return UnicodeString(S->Organization()); });
constinit const auto cMessageSetOrganizationProcedure =
    MakeWrapperRow(u"TIdMessageSetOrganizationProcedure"_us, cMsgStr, +[](TIdMessage* S, UnicodeString V) { S->SetOrganization(V); });
constinit const auto cMessageGetPriorityFunction =
    MakeWrapperRow(u"TIdMessageGetPriorityFunction"_us, cMsgSelf, +[](TIdMessage* S) { return int32_t(S->Priority()); });
constinit const auto cMessageSetPriorityProcedure =
    MakeWrapperRow(u"TIdMessageSetPriorityProcedure"_us, cMsgSetPriorityP, +[](TIdMessage* S, TIdMessagePriority V) { S->SetPriority(V); });
constinit const auto cMessageGetReceiptRecipientFunction =
    MakeWrapperRow(u"TIdMessageGetReceiptRecipientFunction"_us, cMsgSelf, +[](TIdMessage* S) -> TObject* { return S->ReceiptRecipient(); });
constinit const auto cMessageSetReceiptRecipientProcedure =
    MakeWrapperRow(u"TIdMessageSetReceiptRecipientProcedure"_us, cMsgSetItemP, +[](TIdMessage* S, TIdEMailAddressItem* V) { S->SetReceiptRecipient(V); });
constinit const auto cMessageGetRecipientsFunction =
    MakeWrapperRow(u"TIdMessageGetRecipientsFunction"_us, cMsgSelf, +[](TIdMessage* S) -> TObject* { return S->Recipients(); });
constinit const auto cMessageSetRecipientsProcedure =
    MakeWrapperRow(u"TIdMessageSetRecipientsProcedure"_us, cMsgSetListP, +[](TIdMessage* S, TIdEMailAddressList* V) { S->SetRecipients(V); });
constinit const auto cMessageGetReferencesFunction =
    MakeWrapperRow(u"TIdMessageGetReferencesFunction"_us, cMsgSelf, +[](TIdMessage* S) { return UnicodeString(S->References()); });
constinit const auto cMessageSetReferencesProcedure =
    MakeWrapperRow(u"TIdMessageSetReferencesProcedure"_us, cMsgStr, +[](TIdMessage* S, UnicodeString V) { S->SetReferences(V); });
constinit const auto cMessageGetInReplyToFunction =
    MakeWrapperRow(u"TIdMessageGetInReplyToFunction"_us, cMsgSelf, +[](TIdMessage* S) { return UnicodeString(S->InReplyTo()); });
constinit const auto cMessageSetInReplyToProcedure =
    MakeWrapperRow(u"TIdMessageSetInReplyToProcedure"_us, cMsgStrU, +[](TIdMessage* S, UnicodeString V) { S->SetInReplyTo(V); });
constinit const auto cMessageGetReplyToFunction =
    MakeWrapperRow(u"TIdMessageGetReplyToFunction"_us, cMsgSelf, +[](TIdMessage* S) -> TObject* { return S->ReplyTo(); });
constinit const auto cMessageSetReplyToProcedure =
    MakeWrapperRow(u"TIdMessageSetReplyToProcedure"_us, cMsgSetListP, +[](TIdMessage* S, TIdEMailAddressList* V) { S->SetReplyTo(V); });
constinit const auto cMessageGetSubjectFunction =
    MakeWrapperRow(u"TIdMessageGetSubjectFunction"_us, cMsgSelf, +[](TIdMessage* S) { return UnicodeString(S->Subject()); });
constinit const auto cMessageSetSubjectProcedure =
    MakeWrapperRow(u"TIdMessageSetSubjectProcedure"_us, cMsgStr, +[](TIdMessage* S, UnicodeString V) { S->SetSubject(V); });
constinit const auto cMessageGetSenderFunction =
    MakeWrapperRow(u"TIdMessageGetSenderFunction"_us, cMsgSelf, +[](TIdMessage* S) -> TObject* { return S->Sender(); });
constinit const auto cMessageSetSenderProcedure =
    MakeWrapperRow(u"TIdMessageSetSenderProcedure"_us, cMsgSetItemP, +[](TIdMessage* S, TIdEMailAddressItem* V) { S->SetSender(V); });
constinit const auto cMessageGetUseNowForDateFunction =
    MakeWrapperRow(u"TIdMessageGetUseNowForDateFunction"_us, cMsgSelf, +[](TIdMessage* S) { return S->UseNowForDate(); });
constinit const auto cMessageSetUseNowForDateProcedure =
    MakeWrapperRow(u"TIdMessageSetUseNowForDateProcedure"_us, cMsgBool, +[](TIdMessage* S, bool V) { S->SetUseNowForDate(V); });
constinit const auto cMessageGetLastGeneratedHeadersFunction =
    MakeWrapperRow(u"TIdMessageGetLastGeneratedHeadersFunction"_us, cMsgSelf, +[](TIdMessage* S) -> TObject* { return S->LastGeneratedHeaders(); });
constinit const auto cMessageGetConvertPreambleFunction =
    MakeWrapperRow(u"TIdMessageGetConvertPreambleFunction"_us, cMsgSelf, +[](TIdMessage* S) { return S->ConvertPreamble(); });
constinit const auto cMessageSetConvertPreambleProcedure =
    MakeWrapperRow(u"TIdMessageSetConvertPreambleProcedure"_us, cMsgBool, +[](TIdMessage* S, bool V) { S->SetConvertPreamble(V); });
constinit const auto cMessageGetExceptionOnBlockedAttachmentsFunction =
    MakeWrapperRow(u"TIdMessageGetExceptionOnBlockedAttachmentsFunction"_us, cMsgSelf, +[](TIdMessage* S) { return S->ExceptionOnBlockedAttachments(); });
constinit const auto cMessageSetExceptionOnBlockedAttachmentsProcedure =
    MakeWrapperRow(u"TIdMessageSetExceptionOnBlockedAttachmentsProcedure"_us, cMsgBool, +[](TIdMessage* S, bool V) { S->SetExceptionOnBlockedAttachments(V); });
constinit const auto cMessageGetAttachmentTempDirectoryFunction =
    MakeWrapperRow(u"TIdMessageGetAttachmentTempDirectoryFunction"_us, cMsgSelf, +[](TIdMessage* S) { return UnicodeString(S->AttachmentTempDirectory()); });
constinit const auto cMessageSetAttachmentTempDirectoryProcedure =
    MakeWrapperRow(u"TIdMessageSetAttachmentTempDirectoryProcedure"_us, cMsgStr, +[](TIdMessage* S, UnicodeString V) { S->SetAttachmentTempDirectory(V); });

// ---- member tables ---------------------------------------------------------------------------------

constinit const TClassMember cTIdMessageMembers[] = {
    Procedure(u"AddHeader"_us, cMessageAddHeaderProcedure.Class),
    Procedure(u"Clear"_us, cMessageClearProcedure.Class),
    Procedure(u"ClearBody"_us, cMessageClearBodyProcedure.Class),
    Procedure(u"ClearHeader"_us, cMessageClearHeaderProcedure.Class),
    Procedure(u"GenerateHeader"_us, cMessageGenerateHeaderProcedure.Class),
    Function(u"IsBodyEncodingRequired"_us, cMessageIsBodyEncodingRequiredFunction.Class),
    Function(u"IsBodyEmpty"_us, cMessageIsBodyEmptyFunction.Class),
    Procedure(u"LoadFromFile"_us, cMessageLoadFromFileProcedure.Class),
    Procedure(u"LoadFromStream"_us, cMessageLoadFromStreamProcedure.Class),
    Procedure(u"ProcessHeaders"_us, cMessageProcessHeadersProcedure.Class),
    Procedure(u"SaveToFile"_us, cMessageSaveToFileProcedure.Class),
    Procedure(u"SaveToStream"_us, cMessageSaveToStreamProcedure.Class),
    Procedure(u"DoCreateAttachment"_us, cMessageDoCreateAttachmentProcedure.Class),
    Property(u"IsEncoded"_us, cMessageGetIsEncodedFunction.Class, &cMessageSetIsEncodedProcedure.Class, nullptr),
    Property(u"MsgId"_us, cMessageGetMsgIdFunction.Class, &cMessageSetMsgIdProcedure.Class, nullptr),
    Property(u"Headers"_us, cMessageGetHeadersFunction.Class, &cMessageSetHeadersProcedure.Class, TypeOf<TIdHeaderList>),
    Property(u"MessageParts"_us, cMessageGetMessagePartsFunction.Class, nullptr, TypeOf<TIdMessageParts>),
    Property(u"MIMEBoundary"_us, cMessageGetMIMEBoundaryFunction.Class, nullptr, TypeOf<TIdMIMEBoundary>),
    Property(u"UID"_us, cMessageGetUIDFunction.Class, &cMessageSetUIDProcedure.Class, nullptr),
    Property(u"IsMsgSinglePartMime"_us, cMessageGetIsMsgSinglePartMimeFunction.Class, &cMessageSetIsMsgSinglePartMimeProcedure.Class, nullptr),
    Property(u"AttachmentEncoding"_us, cMessageGetAttachmentEncodingFunction.Class, &cMessageSetAttachmentEncodingProcedure.Class, nullptr),
    Property(u"Body"_us, cMessageGetBodyFunction.Class, &cMessageSetBodyProcedure.Class, TypeOf<TStrings>),
    Property(u"BccList"_us, cMessageGetBccListFunction.Class, &cMessageSetBccListProcedure.Class, TypeOf<TIdEMailAddressList>),
    Property(u"CharSet"_us, cMessageGetCharSetFunction.Class, &cMessageSetCharSetProcedure.Class, nullptr),
    Property(u"CCList"_us, cMessageGetCCListFunction.Class, &cMessageSetCCListProcedure.Class, TypeOf<TIdEMailAddressList>),
    Property(u"ContentType"_us, cMessageGetContentTypeFunction.Class, &cMessageSetContentTypeProcedure.Class, nullptr),
    Property(u"ContentTransferEncoding"_us, cMessageGetContentTransferEncodingFunction.Class, &cMessageSetContentTransferEncodingProcedure.Class, nullptr),
    Property(u"ContentDisposition"_us, cMessageGetContentDispositionFunction.Class, &cMessageSetContentDispositionProcedure.Class, nullptr),
    Property(u"Date"_us, cMessageGetDateFunction.Class, &cMessageSetDateProcedure.Class, nullptr),
    Property(u"Encoding"_us, cMessageGetEncodingFunction.Class, &cMessageSetEncodingProcedure.Class, nullptr),
    Property(u"ExtraHeaders"_us, cMessageGetExtraHeadersFunction.Class, &cMessageSetExtraHeadersProcedure.Class, TypeOf<TIdHeaderList>),
    Property(u"FromList"_us, cMessageGetFromListFunction.Class, &cMessageSetFromListProcedure.Class, TypeOf<TIdEMailAddressList>),
    Property(u"From"_us, cMessageGetFromFunction.Class, &cMessageSetFromProcedure.Class, TypeOf<TIdEMailAddressItem>),
    Property(u"NewsGroups"_us, cMessageGetNewsGroupsFunction.Class, &cMessageSetNewsGroupsProcedure.Class, TypeOf<TStrings>),
    Property(u"NoEncode"_us, cMessageGetNoEncodeFunction.Class, &cMessageSetNoEncodeProcedure.Class, nullptr),
    Property(u"NoDecode"_us, cMessageGetNoDecodeFunction.Class, &cMessageSetNoDecodeProcedure.Class, nullptr),
    Property(u"Organization"_us, cMessageGetOrganizationFunction.Class, &cMessageSetOrganizationProcedure.Class, nullptr),
    Property(u"Priority"_us, cMessageGetPriorityFunction.Class, &cMessageSetPriorityProcedure.Class, nullptr),
    Property(u"ReceiptRecipient"_us, cMessageGetReceiptRecipientFunction.Class, &cMessageSetReceiptRecipientProcedure.Class, TypeOf<TIdEMailAddressItem>),
    Property(u"Recipients"_us, cMessageGetRecipientsFunction.Class, &cMessageSetRecipientsProcedure.Class, TypeOf<TIdEMailAddressList>),
    Property(u"References"_us, cMessageGetReferencesFunction.Class, &cMessageSetReferencesProcedure.Class, nullptr),
    Property(u"InReplyTo"_us, cMessageGetInReplyToFunction.Class, &cMessageSetInReplyToProcedure.Class, nullptr),
    Property(u"ReplyTo"_us, cMessageGetReplyToFunction.Class, &cMessageSetReplyToProcedure.Class, TypeOf<TIdEMailAddressList>),
    Property(u"Subject"_us, cMessageGetSubjectFunction.Class, &cMessageSetSubjectProcedure.Class, nullptr),
    Property(u"Sender"_us, cMessageGetSenderFunction.Class, &cMessageSetSenderProcedure.Class, TypeOf<TIdEMailAddressItem>),
    Property(u"UseNowForDate"_us, cMessageGetUseNowForDateFunction.Class, &cMessageSetUseNowForDateProcedure.Class, nullptr),
    Property(u"LastGeneratedHeaders"_us, cMessageGetLastGeneratedHeadersFunction.Class, nullptr, TypeOf<TIdHeaderList>),
    Property(u"ConvertPreamble"_us, cMessageGetConvertPreambleFunction.Class, &cMessageSetConvertPreambleProcedure.Class, nullptr),
    Property(u"ExceptionOnBlockedAttachments"_us, cMessageGetExceptionOnBlockedAttachmentsFunction.Class, &cMessageSetExceptionOnBlockedAttachmentsProcedure.Class, nullptr),
    Property(u"AttachmentTempDirectory"_us, cMessageGetAttachmentTempDirectoryFunction.Class, &cMessageSetAttachmentTempDirectoryProcedure.Class, nullptr)};

// ---- the registration table ------------------------------------------------------------------------------

// The owner types in registration order, each with the run of positions its members take; a type made
// known first is one the catalogue is asked for before the next owner (results' types, ancestors). The
// clients' blocks keep their positions for the bindings that come with the clients.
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
    Known(TypeOf<TIdTCPConnection>),
    Waiting(11, u"TIdTCPConnection"),
    Known(TypeOf<TIdTCPClientCustom>),
    Waiting(12, u"TIdTCPClientCustom"),
    Known(TypeOf<TIdExplicitTLSClient>),
    Waiting(4, u"TIdExplicitTLSClient"),
    Known(TypeOf<TIdMessageClient>),
    Waiting(3, u"TIdMessageClient"),
    Known(TypeOf<TIdSMTPBase>),
    Waiting(8, u"TIdSMTPBase"),
    Known(TypeOf<TIdSMTP>),
    Waiting(13, u"TIdSMTP"),
};
static_assert(PositionCount(cIndyBlocks) == cRegistrationCount, "the member tables do not match the name record");

// The script names of the 177 positions, in registration order.
constinit const UnicodeString cIndyNames[cRegistrationCount] = {
    u"Address"_us, u"Name"_us, u"Text"_us, u"Domain"_us, u"User"_us, u"Create"_us, u"FillTStrings"_us,
    u"Add"_us, u"AddItems"_us, u"GetDomains"_us, u"SortByDomain"_us, u"AddressesByDomain"_us, u"Items"_us,
    u"EMailAddresses"_us, u"Version"_us, u"Create"_us, u"Destroy"_us, u"Assign"_us, u"GetCharSet"_us,
    u"ResolveContentType"_us, u"PartType"_us, u"IsEncoded"_us, u"MessageParts"_us, u"OwnerMessage"_us,
    u"Headers"_us, u"CharSet"_us, u"ContentDescription"_us, u"ContentDisposition"_us, u"ContentID"_us,
    u"ContentLocation"_us, u"ContentTransfer"_us, u"ContentType"_us, u"ExtraHeaders"_us, u"FileName"_us,
    u"Name"_us, u"ParentPart"_us, u"LoadFromFile"_us, u"LoadFromStream"_us, u"SaveToFile"_us,
    u"SaveToStream"_us, u"PartType"_us, u"AddStrings"_us, u"AddStdValues"_us, u"AddValue"_us,
    u"ConvertToStdValues"_us, u"Create"_us, u"Extract"_us, u"IndexOfName"_us, u"Names"_us, u"Values"_us,
    u"Params"_us, u"AllParams"_us, u"NameValueSeparator"_us, u"UnfoldLines"_us, u"FoldLines"_us,
    u"FoldLength"_us, u"Create"_us, u"Push"_us, u"Pop"_us, u"Clear"_us, u"Count"_us, u"Boundary"_us,
    u"ParentPart"_us, u"Add"_us, u"CountParts"_us, u"Create"_us, u"AttachmentCount"_us,
    u"AttachmentEncoding"_us, u"Items"_us, u"MessageEncoderInfo"_us, u"OwnerMessage"_us,
    u"RelatedPartCount"_us, u"TextPartCount"_us, u"Create"_us, u"IsBodyEncodingRequired"_us, u"Body"_us,
    u"AddHeader"_us, u"Clear"_us, u"ClearBody"_us, u"ClearHeader"_us, u"GenerateHeader"_us,
    u"IsBodyEncodingRequired"_us, u"IsBodyEmpty"_us, u"LoadFromFile"_us, u"LoadFromStream"_us,
    u"ProcessHeaders"_us, u"SaveToFile"_us, u"SaveToStream"_us, u"DoCreateAttachment"_us, u"IsEncoded"_us,
    u"MsgId"_us, u"Headers"_us, u"MessageParts"_us, u"MIMEBoundary"_us, u"UID"_us, u"IsMsgSinglePartMime"_us,
    u"AttachmentEncoding"_us, u"Body"_us, u"BccList"_us, u"CharSet"_us, u"CCList"_us, u"ContentType"_us,
    u"ContentTransferEncoding"_us, u"ContentDisposition"_us, u"Date"_us, u"Encoding"_us, u"ExtraHeaders"_us,
    u"FromList"_us, u"From"_us, u"NewsGroups"_us, u"NoEncode"_us, u"NoDecode"_us, u"Organization"_us,
    u"Priority"_us, u"ReceiptRecipient"_us, u"Recipients"_us, u"References"_us, u"InReplyTo"_us, u"ReplyTo"_us,
    u"Subject"_us, u"Sender"_us, u"UseNowForDate"_us, u"LastGeneratedHeaders"_us, u"ConvertPreamble"_us,
    u"ExceptionOnBlockedAttachments"_us, u"AttachmentTempDirectory"_us, u"CreateIOHandler"_us,
    u"CheckForGracefulDisconnect"_us, u"CheckResponse"_us, u"Connected"_us, u"Destroy"_us, u"Disconnect"_us,
    u"Disconnect"_us, u"DisconnectNotifyPeer"_us, u"Greeting"_us, u"Intercept"_us, u"IOHandler"_us,
    u"Connect"_us, u"Connect"_us, u"Connect"_us, u"ConnectAndGetAll"_us, u"BoundIP"_us, u"BoundPort"_us,
    u"BoundPortMax"_us, u"BoundPortMin"_us, u"ConnectTimeout"_us, u"ReadTimeout"_us, u"ReuseSocket"_us,
    u"UseNagle"_us, u"Destroy"_us, u"Connect"_us, u"SupportsTLS"_us, u"Capabilities"_us, u"SendMsg"_us,
    u"MsgLineLength"_us, u"MsgLineFold"_us, u"Send"_us, u"Send"_us, u"MailAgent"_us, u"HeloName"_us,
    u"UseEhlo"_us, u"PipeLine"_us, u"UseVerp"_us, u"VerpDelims"_us, u"Authenticate"_us, u"Connect"_us,
    u"Disconnect"_us, u"DisconnectNotifyPeer"_us, u"Expand"_us, u"Verify"_us, u"DidAuthenticate"_us,
    u"Host"_us, u"Password"_us, u"Port"_us, u"Username"_us, u"UseTLS"_us, u"ValidateAuthLoginCapability"_us};

}  // namespace

int32_t FilledPositionCount() noexcept {
  int32_t N = 0;
  for (const TClassBlock& B : cIndyBlocks)
    if (B.Members) N += static_cast<int32_t>(B.Members().size());
  return N;
}

}  // namespace IndyWrappers

using namespace IndyWrappers;

void InitIndyRegNames(TRegInfo& Info) { Info.RecNames = cIndyNames; }

void RegisterIndyWrappers(TIdentifierRegister& IdentifierRegister, TStructuredTypeIdentifierRegistration& STR,
                          const TRegInfo& Info) {
  TRegNameReader Reader(Info, cIndyUnitName);
  RegisterBlocks(IdentifierRegister, STR, Reader, cIndyBlocks);
  Reader.Done();
}

}  // namespace Vesk
