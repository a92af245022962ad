/*
 * Watches the characters one at a time, remembering only what kind came just before. A digit that
 * follows dropped letters, which themselves followed a digit, marks the line garbled. For example,
 * "1A.75" goes Digit, Letters, LettersMark, then '7' sets garbled; in "12V" the V is never
 * followed by a digit.
 */
#include "app/instruments/letter_in_number.h"

namespace app {

namespace {

bool IsDigit(char c) {
    return c >= '0' && c <= '9';
}

bool IsLetter(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

bool IsDecimalMark(char c) {
    return c == '.' || c == ',';
}

}  // namespace

void LetterInNumberWatch::Feed(char c, bool dropped) {
    if (IsDigit(c)) {
        if (before_ == Before::Letters || before_ == Before::LettersMark) garbled_ = true;
        before_ = Before::Digit;
    } else if (IsDecimalMark(c)) {
        before_ = before_ == Before::Digit     ? Before::DigitMark
                  : before_ == Before::Letters ? Before::LettersMark
                                               : Before::Other;
    } else if (IsLetter(c) && dropped && before_ != Before::Other) {
        before_ = Before::Letters;
    } else {
        before_ = Before::Other;
    }
}

void LetterInNumberWatch::Reset() {
    before_ = Before::Other;
    garbled_ = false;
}

}  // namespace app
