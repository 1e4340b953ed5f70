// Which objects a script may free: only its own, those that carry the script's mark
// (TObject::MarkOwnedByScript), which constructors, statements that hand an object over and factory
// functions set. Even then, objects that the host hands to scripts (host variables), that the engine
// owns (task views) and that carry an owner's mark (TObject::MarkOwnedByObject: walks, dividers, owning
// lists) refuse, with an error that names them, so nothing is ever freed twice.
#pragma once

#include "Platform/Core/Objects.h"

namespace Vesk {

// Any thread. Registering twice counts once; the owner unregisters before it frees the object.
void RegisterHostObject(const TObject* Object);
void UnregisterHostObject(const TObject* Object) noexcept;
bool IsHostObject(const TObject* Object) noexcept;
// An owner of objects that scripts see but may not free (the nodes of a series, the value sets of a
// manager): it answers True for an object it owns. Registered at start-up, on the main thread, before
// any script runs; a test registered twice counts once.
using TOwnedObjectTest = bool (*)(const TObject* Object) noexcept;
void RegisterOwnedObjectTest(TOwnedObjectTest Test);
// True when a script may free Object: a live object of the script's that is neither a host object,
// nor one an owner test claims, nor one another object owns (TObject::MarkOwnedByObject), nor a shared
// encoding, nor one that interface references keep alive.
bool ScriptMayFree(const TObject* Object) noexcept;
// Frees an object the script owns: a script data object through its class, any other directly.
void FreeScriptObject(TObject* Object);
// Raises the system's error naming Item and Object's class unless a script may free Object.
void CheckScriptMayFree(const TObject* Item, const TObject* Object);
// The one path by which a statement frees an object a script hands it (null: nothing): checked by
// CheckScriptMayFree, then freed by FreeScriptObject.
void ReleaseScriptObject(const TObject* Item, TObject* Object);

}  // namespace Vesk
