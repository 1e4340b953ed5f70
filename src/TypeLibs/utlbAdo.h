// The ADO type library's creator classes over the database object model of Platform/Ado. Each is a
// class scripts can name (CoConnection, CoRecord_, ...) whose class functions Create and CreateRemote
// make a new object through the class registry, where RegisterAdoClasses has put the model's classes,
// and hand out its default interface.
#pragma once

#include "Platform/Ado/Ado.h"
#include "TypeLibs/utlbComCreators.h"

namespace Vesk {

class CoConnection : public TObject, public TComCreator<Connection, CLASS_Connection, RegisterAdoClasses> {
  VESK_CLASS(CoConnection, TObject)
};
class CoCommand : public TObject, public TComCreator<Command, CLASS_Command, RegisterAdoClasses> {
  VESK_CLASS(CoCommand, TObject)
};
class CoRecordset : public TObject, public TComCreator<Recordset, CLASS_Recordset, RegisterAdoClasses> {
  VESK_CLASS(CoRecordset, TObject)
};
class CoParameter : public TObject, public TComCreator<Parameter, CLASS_Parameter, RegisterAdoClasses> {
  VESK_CLASS(CoParameter, TObject)
};
// The record's creator is "CoRecord_" to scripts (the type library's name); its receiver is declared
// as "CoRecord".
class CoRecord : public TObject, public TComCreator<AdoRecord, CLASS_Record, RegisterAdoClasses> {
  VESK_CLASS_NAMED(CoRecord, TObject, u"CoRecord_")
  using TScriptNameOwner = CoRecord;
  static constexpr const char16_t* ScriptNameOf() noexcept { return u"CoRecord"; }
};

}  // namespace Vesk
