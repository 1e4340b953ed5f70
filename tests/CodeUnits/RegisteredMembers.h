// The identifier register's records of the members a binding unit registers, as text: per owner type
// and name, each overload's or property's kind, wrapper class, parameter descriptions and script result
// type. Tests compare it with what the units registered before their tables changed form.
#pragma once

#include <algorithm>
#include <set>
#include <string>
#include <vector>

#include "CodeEval/uclsCodeParser.h"
#include "CodeEval/uclsScriptParseResults.h"
#include "CodeUnits/uclsCodeParserWrappers.h"
#include "CodeUnits/uclsCodeUnitNames.h"
#include "CodeUnits/uclsElectronicsUtilsWrappers.h"
#include "CodeUnits/uclsIndyWrappers.h"
#include "CodeUnits/uclsUtilClassWrappers.h"
#include "ElecUtils/uclsESerieCombos.h"
#include "IdentReg/uclsIdentifierRegister.h"
#include "IdentReg/uclsStructuredTypes.h"
#include "Platform/Classes/StringLists.h"
#include "Platform/Mail/MailClients.h"

namespace Vesk::CodeUnits::Testing {

// An empty string prints as "-" so that an empty field still shows and the fields around it stay
// apart.
inline std::string RecordText(const UnicodeString& S) { return S.IsEmpty() ? std::string("-") : ToUTF8(S); }

// Renders a wrapper class as its name, its script result type number, a parenthesised list of
// name:type kind:type name:parameter kind:mandatory kind, and " deterministic" where the class
// says so; a null class gives "none".
inline std::string DescribeClass(const TFunctionClass* C) {
  if (!C) return "none";
  std::string T = RecordText(C->Name) + " result " + std::to_string(int(C->ClassBaseType)) + " (";
  PParametersInfo P = nullptr;
  const int32_t N = C->ParametersInfo(P);
  // A negative count means the list runs up to the entry with the terminating parameter kind;
  // otherwise exactly N entries are read. A null list prints as "()".
  for (int32_t K = 0; P && (N < 0 ? P[K].RecParameterKind != pikTerminateIndication : K < N); ++K) {
    if (K) T += ", ";
    T += RecordText(P[K].RecName) + ":" + std::to_string(int(P[K].RecTypeKind)) + ":" +
         RecordText(P[K].RecTypeName) + ":" + std::to_string(int(P[K].RecParameterKind)) + ":" +
         std::to_string(int(P[K].RecMandatoryKind));
  }
  return T + ")" + (C->IsDeterministic() ? " deterministic" : "");
}

// A missing type record prints as "-".
inline std::string TypeText(PRegistrationBaseRecord T) { return T ? RecordText(T->RecIdentifier) : "-"; }

// Every overload and property named Name that Owner itself registers (nil: the routines without owner).
inline std::string RegisteredMember(TIdentifierRegister& R, PRegistrationBaseRecord Owner,
                                    const UnicodeString& Name) {
  std::string Text;
  std::set<const void*> Seen;
  // Each name is looked up as a routine and as a property with every parameter count from 0 to 16,
  // so that each overload within that range is reached by some count.
  for (const TIdentifierInfoParameterKind Kind : {ipkNormal, ipkProperty})
    for (int32_t Count = 0; Count <= 16; ++Count) {
      TIdentifierInfoHandle Self = nullptr, Info = nullptr;
      bool Consumes = false;
      const TIdentifierInfoResult Found =
          R.FindIdentifierInfo(Owner, Name, Count, Kind, Self, Info, Consumes);
      // Counts with no match, or a match without a record, add nothing.
      if ((Found != irsIdentifierFound && Found != irsIdentifierFoundQualified) || !Info) continue;
      auto* B = static_cast<PRegistrationBaseRecord>(Info);
      const bool Routine = B->RecRegistrationType == fcProcedure || B->RecRegistrationType == fcMethod;
      // Only procedures, methods and properties whose qualifier is Owner itself count, so members
      // found through the owner but registered on another qualifier are left out. The Seen set
      // drops a record reached again through another count or kind.
      if ((!Routine && B->RecRegistrationType != fcProperty) || B->RecQualifier != Owner || !Seen.insert(B).second)
        continue;
      Text +=
          TypeText(Owner) + "." + RecordText(Name) + " kind " + std::to_string(int(B->RecRegistrationType));
      if (B->RecRegistrationType == fcProperty) {
        // A property is marked default when it is the register's default property of Owner, then
        // shows its property type, parameter count, value type, getter class and setter class.
        auto* P = reinterpret_cast<TPropertyRecord*>(B);
        Text += std::string(R.GetDefaultProperty(Owner) == Info ? " default" : "") + " property " +
                std::to_string(int(P->RecPropertyType)) + " params " + std::to_string(P->RecParameterCount) +
                " type " + TypeText(P->RecTypeID) + "\n  get " + DescribeClass(P->RecGetterClass) +
                "\n  set " + DescribeClass(P->RecSetterClass);
      } else {
        // Procedures and methods show their procedure type, parameter count, result type and their
        // one wrapper class.
        auto* P = reinterpret_cast<TProcedureRecord*>(B);
        Text += " procedure " + std::to_string(int(P->RecProcedureType)) + " params " +
                std::to_string(P->RecParameterCount) + " type " + TypeText(P->RecTypeID) + "\n  " +
                DescribeClass(P->RecClass);
      }
      Text += "\n";
    }
  return Text;
}

inline std::string RegisteredMembers(TIdentifierRegister& R,
                                     const std::vector<PRegistrationBaseRecord>& Owners,
                                     const std::vector<UnicodeString>& Names) {
  std::string Text;
  // The order is owner first: every name for the first owner, then every name for the next, so the
  // text depends on the order of both vectors.
  for (PRegistrationBaseRecord Owner : Owners)
    for (const UnicodeString& Name : Names) Text += RegisteredMember(R, Owner, Name);
  return Text;
}

// The members of the units whose tables take the member-table form: the string lists of the class
// library, the electronics calculator and the code parser, on every owner type they bind.
inline std::string ConvertedMembers(TIdentifierRegister& R, TStructuredTypeIdentifierRegistration& STR) {
  std::vector<UnicodeString> Names;
  TRegInfo Info;
  // One TRegInfo is passed to the three initialisers in turn, and its names are appended to the
  // list after each call.
  for (void (*Init)(TRegInfo&) :
       {&InitUtilClassRegNames, &InitElectronicsUtilsRegNames, &InitCodeParserRegNames}) {
    Init(Info);
    Names.insert(Names.end(), Info.RecNames.begin(), Info.RecNames.end());
  }
  // The code-element names come through the extended info record.
  TRegInfoEx InfoEx;
  InitCodeElementRegNames(InfoEx);
  Names.insert(Names.end(), InfoEx.RecNames.begin(), InfoEx.RecNames.end());
  // Each name once, in a fixed order.
  std::sort(Names.begin(), Names.end(),
            [](const UnicodeString& A, const UnicodeString& B) { return A.view() < B.view(); });
  // std::unique only drops adjacent equal names, which is why the sort comes first; both passes
  // compare the raw text views.
  Names.erase(std::unique(Names.begin(), Names.end(),
                          [](const UnicodeString& A, const UnicodeString& B) { return A.view() == B.view(); }),
              Names.end());
  // The null owner stands for the routines registered without owner.
  std::vector<PRegistrationBaseRecord> Owners{nullptr};
  for (TClass C :
       {TStrings::StaticClass(), TStringList::StaticClass(), TSerieNode::StaticClass(), TSerie::StaticClass(),
        TESerieValues::StaticClass(), TBaseComponentConfiguration::StaticClass(),
        TESerieValuesManager::StaticClass(), TConfig1::StaticClass(), TConfig2::StaticClass(),
        TConfig3::StaticClass(), TConfig4::StaticClass(), TCodeParser::StaticClass()})
    Owners.push_back(&R.GetClassQualifier(C)->RecBase);
  // The two structured types are found through the structured-type registration, not through a
  // class qualifier.
  Owners.push_back(STR.GetPParsedExpression(TypeInfo<TParsedExpression>()));
  Owners.push_back(STR.GetPCodeElement(TypeInfo<TCodeElement>()));
  return RegisteredMembers(R, Owners, Names);
}

// The mail unit's names, each once, in a fixed order.
inline std::vector<UnicodeString> MailNames() {
  TRegInfo Info;
  InitIndyRegNames(Info);
  std::vector<UnicodeString> Names(Info.RecNames.begin(), Info.RecNames.end());
  std::sort(Names.begin(), Names.end(),
            [](const UnicodeString& A, const UnicodeString& B) { return A.view() < B.view(); });
  // The same sort-and-unique pass as in ConvertedMembers, so the list has one fixed order whatever
  // order the initialiser gives.
  Names.erase(std::unique(Names.begin(), Names.end(),
                          [](const UnicodeString& A, const UnicodeString& B) { return A.view() == B.view(); }),
              Names.end());
  return Names;
}

// The members of the mail unit on the message model's types.
inline std::string MailMembers(TIdentifierRegister& R) {
  const std::vector<UnicodeString> Names = MailNames();
  std::vector<PRegistrationBaseRecord> Owners;
  // Each message model class contributes its class qualifier's base record as the owner the
  // members are looked up against.
  for (TClass C : {TIdEMailAddressItem::StaticClass(), TIdEMailAddressList::StaticClass(),
                   TIdBaseComponent::StaticClass(), TIdMessagePart::StaticClass(), TIdAttachment::StaticClass(),
                   TIdHeaderList::StaticClass(), TIdMIMEBoundary::StaticClass(), TIdMessageParts::StaticClass(),
                   TIdText::StaticClass(), TIdMessage::StaticClass()})
    Owners.push_back(&R.GetClassQualifier(C)->RecBase);
  return RegisteredMembers(R, Owners, Names);
}

// The members of the mail unit on the client types.
inline std::string MailClientMembers(TIdentifierRegister& R) {
  std::vector<PRegistrationBaseRecord> Owners;
  for (TClass C : {TIdTCPConnection::StaticClass(), TIdTCPClientCustom::StaticClass(),
                   TIdExplicitTLSClient::StaticClass(), TIdMessageClient::StaticClass(), TIdSMTPBase::StaticClass(),
                   TIdSMTP::StaticClass()})
    Owners.push_back(&R.GetClassQualifier(C)->RecBase);
  // The client types are checked against the same name list as the message types.
  return RegisteredMembers(R, Owners, MailNames());
}

}  // namespace Vesk::CodeUnits::Testing
