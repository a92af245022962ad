/*
 * Maps each field type to the TField subclass that holds its values, so that
 * TFieldDef::CreateField can build default fields. Most types map one to one. Fixed-char strings
 * share the string class with a flag set, and the memo and binary BLOB types share a class that is
 * given the type. Types with no case, such as ftBCD, ftFMTBcd, ftCursor or ftVariant, fall to the
 * default branch, which reports the field name passed in.
 */
#include "platform/dataset/field_factory.h"

#include "platform/dataset/binary_fields.h"
#include "platform/dataset/blob_fields.h"
#include "platform/dataset/boolean_field.h"
#include "platform/dataset/database_error.h"
#include "platform/dataset/dataset_messages.h"
#include "platform/dataset/date_time_fields.h"
#include "platform/dataset/numeric_fields.h"
#include "platform/dataset/string_fields.h"

namespace db {

std::unique_ptr<TField> CreateFieldOfType(TFieldType type, std::string_view name) {
    switch (type) {
        case TFieldType::ftString:
            return std::make_unique<TStringField>();
        // ftFixedChar differs from ftString only by the flag set here.
        case TFieldType::ftFixedChar: {
            auto field = std::make_unique<TStringField>();
            field->SetFixedChar(true);
            return field;
        }
        case TFieldType::ftWideString:
            return std::make_unique<TWideStringField>();
        case TFieldType::ftGuid:
            return std::make_unique<TGuidField>();
        case TFieldType::ftSmallint:
            return std::make_unique<TSmallintField>();
        case TFieldType::ftInteger:
            return std::make_unique<TIntegerField>();
        case TFieldType::ftWord:
            return std::make_unique<TWordField>();
        case TFieldType::ftAutoInc:
            return std::make_unique<TAutoIncField>();
        case TFieldType::ftLargeint:
            return std::make_unique<TLargeintField>();
        case TFieldType::ftBoolean:
            return std::make_unique<TBooleanField>();
        case TFieldType::ftFloat:
            return std::make_unique<TFloatField>();
        case TFieldType::ftCurrency:
            return std::make_unique<TCurrencyField>();
        case TFieldType::ftDate:
            return std::make_unique<TDateField>();
        case TFieldType::ftTime:
            return std::make_unique<TTimeField>();
        case TFieldType::ftDateTime:
            return std::make_unique<TDateTimeField>();
        case TFieldType::ftTimeStamp:
            return std::make_unique<TSQLTimeStampField>();
        case TFieldType::ftBytes:
            return std::make_unique<TBytesField>();
        case TFieldType::ftVarBytes:
            return std::make_unique<TVarBytesField>();
        case TFieldType::ftMemo:
        case TFieldType::ftFmtMemo:
        case TFieldType::ftOraClob:
            // ftOraClob is created as an ftMemo memo, while ftMemo and ftFmtMemo pass their own
            // type, so an ftOraClob definition yields a memo field given ftMemo.
            return std::make_unique<TMemoField>(type == TFieldType::ftOraClob ? TFieldType::ftMemo
                                                                              : type);
        case TFieldType::ftGraphic:
            return std::make_unique<TGraphicField>();
        case TFieldType::ftBlob:
        case TFieldType::ftParadoxOle:
        case TFieldType::ftDBaseOle:
        case TFieldType::ftTypedBinary:
        case TFieldType::ftOraBlob:
            // Every BLOB type except memo and graphic lands here with its own type passed on, so
            // ftOraBlob stays ftOraBlob.
            return std::make_unique<TBlobField>(type);
        default:
            // The name is used only here, for the message; the type alone picks the class.
            DatabaseErrorFmt(msg::kUnknownFieldType, {name});
    }
}

}  // namespace db
