#pragma once
// AssignFieldValue: copies one field's value into a field of any type, as
// table copies and INSERT from a query need it (BLOBs through their streams,
// 64-bit integers without a detour through a 32-bit value).

#include "platform/dataset/field.h"

namespace zeb {

// The destination is written only when the value differs for VARBYTES
// sources; a BLOB that starts with the 8-byte picture header (16-bit 1 and
// 256, then a 32-bit length equal to the rest) is copied without it; wide
// texts go into BLOBs as 16-bit characters and come back out of them alike.
void AssignFieldValue(const db::TField& source, db::TField& destination);

}  // namespace zeb
