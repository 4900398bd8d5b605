/*
 * Converts text between two ICU converters' character sets through a fixed UTF-16 pivot held by
 * StreamConversion, so a caller can feed pieces in order and end with `last`. convertText does it
 * in a single piece. Each call grows the output string, lets ucnv_convertEx fill it, and then
 * trims it to what was written.
 */
#include "icuconvert.h"

#include <stdexcept>

namespace orvello {

Converter openConverter(const char* name)
{
    UErrorCode status = U_ZERO_ERROR; // aliases such as "windows-1252" answer with a warning
    Converter converter(ucnv_open(name, &status));
    return U_SUCCESS(status) ? std::move(converter) : nullptr;
}

void StreamConversion::convert(std::string_view bytes, bool last, std::string& output)
{
    const char* input = bytes.empty() ? "" : bytes.data(); // ICU refuses no text as a null pointer
    const char* const inputEnd = input + bytes.size();
    std::size_t written = output.size();
    // The first room is a guess of input size plus a quarter plus 16; for example, 100 bytes get
    // 141 more, and an overflow grows it further.
    output.resize(written + bytes.size() + bytes.size() / 4 + 16);
    for (;;) {
        char* outputPosition = output.data() + written;
        UErrorCode status = U_ZERO_ERROR;
        // The reset flag is true only on the first call, so the converters' carried state and the
        // pivot are not cleared between pieces.
        ucnv_convertEx(&m_target, &m_source, &outputPosition, output.data() + output.size(), &input, inputEnd,
                       m_pivot.data(), &m_pivotSource, &m_pivotTarget, m_pivot.data() + m_pivot.size(),
                       !m_started, last, &status);
        m_started = true;
        written = static_cast<std::size_t>(outputPosition - output.data());
        if (status != U_BUFFER_OVERFLOW_ERROR) {
            if (status == U_MEMORY_ALLOCATION_ERROR)
                throw std::bad_alloc();
            if (U_FAILURE(status))
                throw std::runtime_error(std::string("Character conversion failed: ") + u_errorName(status));
            break;
        }
        // ICU has already advanced input and the pivot pointers, so the next round resumes where
        // it stopped, with room for twice the unread input plus 64.
        output.resize(output.size() + static_cast<std::size_t>(inputEnd - input) * 2 + 64);
    }
    output.resize(written);
}

std::string convertText(UConverter& target, UConverter& source, std::string_view bytes)
{
    std::string output;
    StreamConversion(target, source).convert(bytes, true, output);
    return output;
}

} // namespace orvello
