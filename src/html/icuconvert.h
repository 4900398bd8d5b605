#pragma once

#include <array>
#include <memory>
#include <string>
#include <string_view>
#include <unicode/ucnv.h>

namespace orvello {

struct ConverterCloser
{
    void operator()(UConverter* converter) const { ucnv_close(converter); }
};
using Converter = std::unique_ptr<UConverter, ConverterCloser>;

// The ICU converter for `name`, or null when ICU does not know it.
Converter openConverter(const char* name);

// Text converted from `source`'s character set to `target`'s piece by piece, without a whole
// intermediate UTF-16 copy. What the converters hold between pieces (a character split between
// them, a stateful set's shift state) carries over to the next piece. Whatever each converter's
// error handling makes of bad input stands.
class StreamConversion
{
public:
    StreamConversion(UConverter& target, UConverter& source) : m_target(target), m_source(source) {}
    StreamConversion(const StreamConversion&) = delete;
    StreamConversion& operator=(const StreamConversion&) = delete;

    // Appends `bytes` converted to `output`; with `last`, also what the converters still owe.
    void convert(std::string_view bytes, bool last, std::string& output);

private:
    UConverter& m_target;
    UConverter& m_source;
    std::array<UChar, 16384> m_pivot;
    UChar* m_pivotSource = m_pivot.data();
    UChar* m_pivotTarget = m_pivot.data();
    bool m_started = false;
};

// `bytes` converted from `source`'s character set to `target`'s in one pass.
std::string convertText(UConverter& target, UConverter& source, std::string_view bytes);

} // namespace orvello
