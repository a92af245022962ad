/*
 * Keeps a session's named objects in one vector that the session owns. Objects are matched either
 * by name, ignoring case, or by ObjectID, and each lookup is a linear search that returns the
 * first match.
 */
#include "engine/core/session.h"

#include "engine/core/meta_object_defs.h"
#include "engine/core/string_compare.h"

namespace zeb {

void TZEBSessionNamedObject::SetName(std::string_view name) {
    // Names shorter than kMaxObjectNameLength are kept whole; longer ones are cut at that length.
    name_.assign(name.substr(0, kMaxObjectNameLength));
}

void TZEBBaseSession::AddNamedObject(std::unique_ptr<TZEBSessionNamedObject> object) {
    if (!object) return;
    for (auto it = NamedObjects.begin(); it != NamedObjects.end(); ++it) {
        // An object with ObjectID -1 has only its name to identify it, so it is matched by name;
        // any other is matched by ObjectID.
        const bool same = object->ObjectID == -1 ? SameAnsiText((*it)->Name(), object->Name())
                                                 : (*it)->ObjectID == object->ObjectID;
        if (same) {
            // Only the first match is removed, and the loop must end here because erase
            // invalidates the iterator.
            NamedObjects.erase(it);
            break;
        }
    }
    NamedObjects.push_back(std::move(object));
}

TZEBSessionNamedObject* TZEBBaseSession::FindNamedObjectByName(std::string_view name) {
    for (const auto& object : NamedObjects) {
        if (SameAnsiText(object->Name(), name)) return object.get();
    }
    return nullptr;
}

TZEBSessionNamedObject* TZEBBaseSession::FindNamedObjectById(std::int32_t object_id) {
    for (const auto& object : NamedObjects) {
        if (object->ObjectID == object_id) return object.get();
    }
    return nullptr;
}

void TZEBBaseSession::RemoveNamedObjectById(std::int32_t object_id) {
    for (auto it = NamedObjects.begin(); it != NamedObjects.end(); ++it) {
        if ((*it)->ObjectID == object_id) {
            NamedObjects.erase(it);
            return;
        }
    }
}

}  // namespace zeb
