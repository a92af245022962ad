#pragma once
// Fixed-size (ftBytes) and variable-size (ftVarBytes) byte fields. Values
// travel as byte strings or as variant arrays of bytes.

#include <string>

#include "platform/dataset/field.h"

namespace db {

class TBinaryField : public TField {
  protected:
    TBinaryField(TFieldType type, int size);

    std::string GetAsString() const override;
    void SetAsStringValue(std::string_view value) override;
    rtl::Variant GetAsVariant() const override;
    void SetVarValue(const rtl::Variant& value) override;
    void GetText(std::string& text, bool display_text) const override;

    virtual bool ReadBytes(std::string& bytes) const = 0;
    virtual void WriteBytes(std::string_view bytes) = 0;
};

// ftBytes: exactly Size bytes; shorter values are padded with zeros.
class TBytesField : public TBinaryField {
  public:
    TBytesField();

  protected:
    bool ReadBytes(std::string& bytes) const override;
    void WriteBytes(std::string_view bytes) override;
};

// ftVarBytes: up to Size bytes with their length.
class TVarBytesField : public TBinaryField {
  public:
    TVarBytesField();
    int DataSize() const override;

  protected:
    bool ReadBytes(std::string& bytes) const override;
    void WriteBytes(std::string_view bytes) override;
};

}  // namespace db
