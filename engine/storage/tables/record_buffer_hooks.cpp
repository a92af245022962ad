/*
 * Implements the storage hooks by forwarding each field read and write to the namespace-level
 * routines of the same name, and clearing a bitmap through its own Clear. InstallStorageHooks
 * registers one function-local instance with SetStorageHooks, so repeated calls hand over the same
 * object.
 */
#include "engine/storage/tables/record_buffer_hooks.h"

#include "engine/storage/tables/field_manager.h"
#include "engine/storage/tables/record_bitmap.h"

namespace zeb {

bool TZEBRecordBufferHooks::ReadFieldFromRecordBuffer(std::int32_t field_no,
                                                      const TZEBFieldDefs& field_defs,
                                                      void* destination,
                                                      const void* record_buffer) {
    // The zeb:: qualification matters: unqualified, the name would find this member and call
    // itself.
    return zeb::ReadFieldFromRecordBuffer(field_no, field_defs, destination, record_buffer);
}

bool TZEBRecordBufferHooks::ReadFieldFromLaidOutBuffer(std::int32_t field_no,
                                                       const TZEBFieldDefs& field_defs,
                                                       void* destination, const void* record_buffer,
                                                       std::int32_t fields_end) {
    // The same routine, given fields_end for a buffer laid out differently.
    return zeb::ReadFieldFromRecordBuffer(field_no, field_defs, destination, record_buffer,
                                          fields_end);
}

void TZEBRecordBufferHooks::WriteFieldToRecordBuffer(std::int32_t field_no,
                                                     const TZEBFieldDefs& field_defs,
                                                     const void* source, void* record_buffer) {
    zeb::WriteFieldToRecordBuffer(field_no, field_defs, source, record_buffer);
}

void TZEBRecordBufferHooks::ClearRecordBitmap(TZEBRecordBitmap& bitmap) {
    bitmap.Clear();
}

void InstallStorageHooks() noexcept {
    // A function-local static lives until program exit, so the pointer handed to SetStorageHooks
    // never dangles.
    static TZEBRecordBufferHooks hooks;
    SetStorageHooks(&hooks);
}

}  // namespace zeb
