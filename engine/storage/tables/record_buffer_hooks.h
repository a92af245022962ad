#pragma once
// The storage layer's side of the cursor's storage hooks (storage_hooks.h):
// field access on real record buffers through the field manager's routines,
// and clearing record bitmaps. The engine's start-up calls
// InstallStorageHooks once; tests call it too.

#include "engine/core/storage_hooks.h"

namespace zeb {

class TZEBRecordBufferHooks final : public TZEBStorageHooks {
  public:
    bool ReadFieldFromRecordBuffer(std::int32_t field_no, const TZEBFieldDefs& field_defs,
                                   void* destination, const void* record_buffer) override;
    bool ReadFieldFromLaidOutBuffer(std::int32_t field_no, const TZEBFieldDefs& field_defs,
                                    void* destination, const void* record_buffer,
                                    std::int32_t fields_end) override;
    void WriteFieldToRecordBuffer(std::int32_t field_no, const TZEBFieldDefs& field_defs,
                                  const void* source, void* record_buffer) override;
    void ClearRecordBitmap(TZEBRecordBitmap& bitmap) override;
};

// Installs the process's one TZEBRecordBufferHooks.
void InstallStorageHooks() noexcept;

}  // namespace zeb
