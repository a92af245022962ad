#pragma once
// What the cursor base needs from the storage layer: the field manager's
// record-buffer routines (field values in the dataset's field format) and
// clearing the cursor's record bitmap.
//
// The storage layer is built on top of this one, so these calls go through
// one interface that it installs at start-up (SetStorageHooks). Without it
// they raise kNotImplemented "Not implemented yet".

#include <cstdint>

namespace zeb {

class TZEBFieldDefs;
class TZEBRecordBitmap;

class TZEBStorageHooks {
  public:
    virtual ~TZEBStorageHooks() = default;

    // Field field_no of the record buffer in the dataset's field format: false
    // when NULL (nothing copied); with a nil destination a pure NOT NULL test.
    virtual bool ReadFieldFromRecordBuffer(std::int32_t field_no, const TZEBFieldDefs& field_defs,
                                           void* destination, const void* record_buffer) = 0;
    // The same for a record buffer whose fields end at fields_end, as the
    // caller's record layout has it: a field is checked against that end
    // instead of the sum of all field sizes.
    virtual bool ReadFieldFromLaidOutBuffer(std::int32_t field_no, const TZEBFieldDefs& field_defs,
                                            void* destination, const void* record_buffer,
                                            std::int32_t /*fields_end*/) {
        return ReadFieldFromRecordBuffer(field_no, field_defs, destination, record_buffer);
    }
    // The reverse; a nil source or an empty text makes the field NULL.
    virtual void WriteFieldToRecordBuffer(std::int32_t field_no, const TZEBFieldDefs& field_defs,
                                          const void* source, void* record_buffer) = 0;
    // Empties the bitmap so that the visible records are computed again.
    virtual void ClearRecordBitmap(TZEBRecordBitmap& bitmap) = 0;
};

// Installs the process's storage hooks (nullptr removes them). Not owned.
void SetStorageHooks(TZEBStorageHooks* hooks) noexcept;
TZEBStorageHooks* GetStorageHooks() noexcept;
// The installed hooks; raises kNotImplemented "Not implemented yet" when none are.
TZEBStorageHooks& InstalledStorageHooks();

}  // namespace zeb
