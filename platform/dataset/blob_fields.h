#pragma once
// BLOB fields: binary data, memo texts (Windows-1252) and pictures. Their
// values are read and written whole through the dataset's BLOB streams.

#include <string>

#include "platform/dataset/field.h"
#include "platform/rtl/stream.h"

namespace db {

class TBlobField : public TField {
  public:
    TBlobField();
    explicit TBlobField(TFieldType type);

    // The BLOB type the field was made for (ftBlob, ftMemo, ftGraphic, ...).
    TFieldType BlobType() const { return DataType(); }
    std::int64_t BlobSize() const;
    void LoadFromStream(rtl::TStream& stream);
    void SaveToStream(rtl::TStream& stream) const;

    // Something was written into the value of the active record and not yet
    // closed: set by the BLOB stream that wrote it, cleared by the close
    // (FreeBuffers). It reads False once another record became active.
    bool Modified() const;
    void SetModified(bool value);

  protected:
    std::string GetAsString() const override;
    void SetAsStringValue(std::string_view value) override;
    rtl::Variant GetAsVariant() const override;
    void SetVarValue(const rtl::Variant& value) override;
    // "(MEMO)", "(BLOB)", "(GRAPHIC)": upper case with a value, lower case
    // without, as grids show BLOB columns.
    void GetText(std::string& text, bool display_text) const override;
    void DoClear() override;
    int DefaultDisplayWidth() const override { return 10; }
    // A modified value is closed through the dataset's CloseBlob.
    void FreeBuffers() override;

  private:
    bool modified_ = false;
    int modified_record_ = -1;
};

class TMemoField : public TBlobField {
  public:
    TMemoField();
    // ftMemo or ftFmtMemo.
    explicit TMemoField(TFieldType type) : TBlobField(type) {}
};

class TGraphicField : public TBlobField {
  public:
    TGraphicField();
};

}  // namespace db
