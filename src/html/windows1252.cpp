/*
 * Converts between characters and windows-1252 codes through one 32-entry table for codes 128 to
 * 159. Every other code from 0 to 255 equals its Unicode value, so each direction checks that
 * range first and only then consults the table.
 */
#include "windows1252.h"

#include <algorithm>
#include <array>

namespace orvello {

namespace {

// Codes 128 to 159; the unassigned ones keep their C1 control.
constexpr std::array<char16_t, 32> UpperControlRange{
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178,
};

constexpr int FirstUpperControl = 128;
constexpr int QuestionMark = 63;

} // namespace

int windows1252Code(QChar character)
{
    const char16_t unicode = character.unicode();
    if (unicode < FirstUpperControl || (unicode >= 160 && unicode <= 255))
        return unicode;
    // A linear search over the 32 entries; a match at index i gives code 128 + i, so index 3 gives
    // 131.
    const auto found = std::find(UpperControlRange.cbegin(), UpperControlRange.cend(), unicode);
    return found == UpperControlRange.cend() ? QuestionMark
                                             : FirstUpperControl + int(found - UpperControlRange.cbegin());
}

QChar windows1252Character(int code)
{
    if (code >= FirstUpperControl && code < FirstUpperControl + int(UpperControlRange.size()))
        return QChar(UpperControlRange[size_t(code - FirstUpperControl)]);
    return QChar(char16_t(code));
}

} // namespace orvello
