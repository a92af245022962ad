/*
 * Converts date and time values between TDateTime and the forms a record stores them in: a day
 * number for ftDate, milliseconds into the day for ftTime, total milliseconds as a double for
 * ftDateTime, and a 16-byte TSQLTimeStamp layout for ftTimeStamp. The free functions do the
 * arithmetic. TDateTimeField::ReadDateTime and SetAsDateTimeValue pick the form by DataType, and
 * every other accessor of the field (string, float, variant, text) goes through those two. The
 * date and time subclasses only replace FormatValue and ParseText. A damaged stored value raises
 * EConvertError, and a value with no stored form raises the field value error.
 */
#include "platform/dataset/date_time_fields.h"

#include <cmath>
#include <cstring>

#include "platform/dataset/database_error.h"
#include "platform/dataset/dataset_messages.h"
#include "platform/rtl/exceptions.h"
#include "platform/rtl/format.h"
#include "platform/rtl/number_text.h"

namespace db {

namespace {

rtl::TTimeStamp StampOf(rtl::TDateTime value) {
    return rtl::DateTimeToTimeStamp(value);
}

}  // namespace

// The value is truncated before conversion so that the day kept is the day of the value itself,
// even when its time lies close enough to midnight to round into the next day.
std::int32_t DateTimeToNativeDate(rtl::TDateTime value) {
    return StampOf(std::trunc(value)).Date;
}

std::int32_t DateTimeToNativeTime(rtl::TDateTime value) {
    return StampOf(value).Time;
}

// Example: Date 2 and Time 43200000 give 2 * kMSecsPerDay + 43200000 = 216000000.
double DateTimeToNativeDateTime(rtl::TDateTime value) {
    const rtl::TTimeStamp stamp = StampOf(value);
    return static_cast<double>(stamp.Date) * rtl::kMSecsPerDay + stamp.Time;
}

// Time 0 places the result at midnight of that day. The day number counts in TTimeStamp's scheme,
// not from TDateTime's zero.
rtl::TDateTime NativeDateToDateTime(std::int32_t days) {
    return rtl::TimeStampToDateTime(rtl::TTimeStamp{0, days});
}

// Only 0 .. kMSecsPerDay - 1 is a time of day. For example, 43200000 gives 0.5 (noon), and
// kMSecsPerDay itself is refused rather than read as a whole day.
rtl::TDateTime NativeTimeToDateTime(std::int32_t msecs) {
    if (msecs < 0 || msecs >= rtl::kMSecsPerDay) {
        throw rtl::EConvertError(rtl::Format(msg::kInvalidStoredTime, {msecs}));
    }
    return static_cast<rtl::TDateTime>(msecs) / rtl::kMSecsPerDay;
}

rtl::TDateTime NativeDateTimeToDateTime(double msecs) {
    // A damaged value must give an error, not a day number that wrapped.
    if (!std::isfinite(msecs) || msecs < 0 || msecs >= 2147483647.0 * rtl::kMSecsPerDay) {
        throw rtl::EConvertError(
            rtl::Format(msg::kInvalidStoredTimeStamp, {rtl::FloatToStr(msecs)}));
    }
    // The upper bound checked above keeps the day count within int32 for the casts. The remainder
    // is the time of day; for example, 216000000 splits into day 2 and 43200000 ms.
    const double days = std::floor(msecs / rtl::kMSecsPerDay);
    const double time = msecs - days * rtl::kMSecsPerDay;
    return rtl::TimeStampToDateTime(
        rtl::TTimeStamp{static_cast<std::int32_t>(time), static_cast<std::int32_t>(days)});
}

// Fractions receives milliseconds, so a stamp built here always has Fractions between 0 and 999,
// which SQLTimeStampToDateTime accepts.
TSQLTimeStamp DateTimeToSQLTimeStamp(rtl::TDateTime value) {
    int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0, msec = 0;
    rtl::DecodeDate(value, year, month, day);
    rtl::DecodeTime(value, hour, minute, second, msec);
    TSQLTimeStamp stamp;
    stamp.Year = static_cast<std::int16_t>(year);
    stamp.Month = static_cast<std::uint16_t>(month);
    stamp.Day = static_cast<std::uint16_t>(day);
    stamp.Hour = static_cast<std::uint16_t>(hour);
    stamp.Minute = static_cast<std::uint16_t>(minute);
    stamp.Second = static_cast<std::uint16_t>(second);
    stamp.Fractions = static_cast<std::uint32_t>(msec);
    return stamp;
}

rtl::TDateTime SQLTimeStampToDateTime(const TSQLTimeStamp& value) {
    rtl::TDateTime date = 0;
    rtl::TDateTime time = 0;
    // Fractions are read as milliseconds, so anything above 999 is refused. Out-of-range parts,
    // such as month 13 or hour 24, make TryEncodeDate or TryEncodeTime fail.
    if (value.Fractions > 999 || !rtl::TryEncodeDate(value.Year, value.Month, value.Day, date) ||
        !rtl::TryEncodeTime(value.Hour, value.Minute, value.Second,
                            static_cast<int>(value.Fractions), time)) {
        throw rtl::EConvertError(msg::kInvalidDateEncode);
    }
    // A date before 1899-12-30 is negative while its time fraction still counts forward, so the
    // time is subtracted. For example, day -1 at 06:00 gives -1 - 0.25 = -1.25.
    return date < 0 ? date - time : date + time;
}

TDateTimeField::TDateTimeField() : TDateTimeField(TFieldType::ftDateTime) {}

TDateTimeField::TDateTimeField(TFieldType type) : TField(type) {}

void TDateTimeField::SetDisplayFormat(std::string format) {
    Touch();
    display_format_ = std::move(format);
    PropertyChanged();
}

// Returns false as soon as the stored value is Null and leaves value untouched in that case. The
// default branch reads ftDateTime and any other type as total milliseconds.
bool TDateTimeField::ReadDateTime(rtl::TDateTime& value) const {
    switch (DataType()) {
        case TFieldType::ftDate: {
            std::int32_t days = 0;
            if (!ReadNative(days)) return false;
            value = NativeDateToDateTime(days);
            return true;
        }
        case TFieldType::ftTime: {
            std::int32_t msecs = 0;
            if (!ReadNative(msecs)) return false;
            value = NativeTimeToDateTime(msecs);
            return true;
        }
        case TFieldType::ftTimeStamp: {
            // Sixteen bytes is the ftTimeStamp buffer size of FieldDataSize. The parts are copied
            // at fixed offsets, so the stored layout does not depend on how TSQLTimeStamp is laid
            // out in memory.
            unsigned char buffer[16];
            if (!GetData(buffer)) return false;
            TSQLTimeStamp stamp;
            std::memcpy(&stamp.Year, buffer + 0, 2);
            std::memcpy(&stamp.Month, buffer + 2, 2);
            std::memcpy(&stamp.Day, buffer + 4, 2);
            std::memcpy(&stamp.Hour, buffer + 6, 2);
            std::memcpy(&stamp.Minute, buffer + 8, 2);
            std::memcpy(&stamp.Second, buffer + 10, 2);
            std::memcpy(&stamp.Fractions, buffer + 12, 4);
            value = SQLTimeStampToDateTime(stamp);
            return true;
        }
        default: {
            double msecs = 0;
            if (!ReadNative(msecs)) return false;
            value = NativeDateTimeToDateTime(msecs);
            return true;
        }
    }
}

// Null reads as 0.0, which is also a real TDateTime value, so callers must use IsNull to tell the
// two apart.
rtl::TDateTime TDateTimeField::GetAsDateTime() const {
    rtl::TDateTime value = 0;
    return ReadDateTime(value) ? value : 0.0;
}

void TDateTimeField::SetAsDateTimeValue(rtl::TDateTime value) {
    // Dates outside 0001-01-01 .. 9999-12-31 have no stored form.
    rtl::TTimeStamp stamp;
    // The conversion runs before any write, so an out-of-range value raises the field value error
    // naming the field and leaves the record unchanged. The stamp is reused by the ftTime and
    // default branches.
    try {
        stamp = rtl::DateTimeToTimeStamp(value);
    } catch (const rtl::EConvertError&) {
        DatabaseErrorFmt(msg::kFieldValueError, {DisplayName()});
    }
    switch (DataType()) {
        case TFieldType::ftDate:
            // The date the value shows, even when its time would round up
            // into the next day.
            WriteNative(rtl::DateTimeToTimeStamp(std::trunc(value)).Date);
            break;
        case TFieldType::ftTime:
            WriteNative(stamp.Time);
            break;
        case TFieldType::ftTimeStamp: {
            // Built from the value through DecodeDate and DecodeTime rather than from the stamp;
            // the bytes follow the same offsets ReadDateTime reads.
            const TSQLTimeStamp ts = DateTimeToSQLTimeStamp(value);
            unsigned char buffer[16];
            std::memcpy(buffer + 0, &ts.Year, 2);
            std::memcpy(buffer + 2, &ts.Month, 2);
            std::memcpy(buffer + 4, &ts.Day, 2);
            std::memcpy(buffer + 6, &ts.Hour, 2);
            std::memcpy(buffer + 8, &ts.Minute, 2);
            std::memcpy(buffer + 10, &ts.Second, 2);
            std::memcpy(buffer + 12, &ts.Fractions, 4);
            SetData(buffer);
            break;
        }
        default:
            // This is the total-millisecond form that NativeDateTimeToDateTime reads back.
            WriteNative(static_cast<double>(stamp.Date) * rtl::kMSecsPerDay + stamp.Time);
            break;
    }
}

// The float view is the raw TDateTime, so 1.5 is 1899-12-31 at noon. Writes go through
// SetAsDateTime, so they get the same range check.
double TDateTimeField::GetAsFloat() const {
    return GetAsDateTime();
}

void TDateTimeField::SetAsFloatValue(double value) {
    SetAsDateTime(value);
}

std::string TDateTimeField::FormatValue(rtl::TDateTime value) const {
    return rtl::DateTimeToStr(value);
}

rtl::TDateTime TDateTimeField::ParseText(std::string_view text) const {
    return rtl::StrToDateTime(text);
}

// A Null value gives an empty string.
std::string TDateTimeField::GetAsString() const {
    rtl::TDateTime value = 0;
    return ReadDateTime(value) ? FormatValue(value) : std::string();
}

// Only spaces are trimmed. Blank text clears the field to Null instead of reaching a parser that
// would reject it.
void TDateTimeField::SetAsStringValue(std::string_view text) {
    std::string_view value = text;
    while (!value.empty() && value.front() == ' ') value.remove_prefix(1);
    while (!value.empty() && value.back() == ' ') value.remove_suffix(1);
    if (value.empty()) {
        Clear();
        return;
    }
    SetAsDateTime(ParseText(value));
}

// A Null value is answered by TField::AsVariant before this is reached, so the result is always a
// date.
rtl::Variant TDateTimeField::GetAsVariant() const {
    return rtl::Variant::FromDate(GetAsDateTime());
}

void TDateTimeField::SetVarValue(const rtl::Variant& value) {
    SetAsDateTime(value.AsDateTime());
}

void TDateTimeField::GetText(std::string& text, bool display_text) const {
    rtl::TDateTime value = 0;
    if (!ReadDateTime(value)) {
        text.clear();
        return;
    }
    // Only display text uses DisplayFormat. Edit text always comes from FormatValue, so ParseText
    // can read it back.
    text = display_text && !display_format_.empty() ? rtl::FormatDateTime(display_format_, value)
                                                    : FormatValue(value);
}

TDateField::TDateField() : TDateTimeField(TFieldType::ftDate) {}

std::string TDateField::FormatValue(rtl::TDateTime value) const {
    return rtl::DateToStr(value);
}

rtl::TDateTime TDateField::ParseText(std::string_view text) const {
    return rtl::StrToDate(text);
}

TTimeField::TTimeField() : TDateTimeField(TFieldType::ftTime) {}

std::string TTimeField::FormatValue(rtl::TDateTime value) const {
    return rtl::TimeToStr(value);
}

rtl::TDateTime TTimeField::ParseText(std::string_view text) const {
    return rtl::StrToTime(text);
}

TSQLTimeStampField::TSQLTimeStampField() : TDateTimeField(TFieldType::ftTimeStamp) {}

// A Null value gives a value-initialised TSQLTimeStamp instead of raising an error.
TSQLTimeStamp TSQLTimeStampField::AsSQLTimeStamp() const {
    rtl::TDateTime value = 0;
    return ReadDateTime(value) ? DateTimeToSQLTimeStamp(value) : TSQLTimeStamp{};
}

void TSQLTimeStampField::SetAsSQLTimeStamp(const TSQLTimeStamp& value) {
    // The value passes through TDateTime, so invalid parts raise EConvertError and the value is
    // stored in whatever native form the field's type uses.
    SetAsDateTime(SQLTimeStampToDateTime(value));
}

}  // namespace db
