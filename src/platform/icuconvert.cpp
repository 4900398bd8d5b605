/*
 * Opens ICU converters by name and converts bytes from one character set to another through a
 * fixed UTF-16 pivot buffer, growing the output string whenever ICU reports it full.
 */
#include "icuconvert.h"

#include <array>
#include <stdexcept>

namespace orvello {

Converter openConverter(const char* name)
{
    UErrorCode status = U_ZERO_ERROR; // aliases such as "windows-1252" answer with a warning
    Converter converter(ucnv_open(name, &status));
    // ICU warnings count as success, so an alias still yields a converter.
    return U_SUCCESS(status) ? std::move(converter) : nullptr;
}

std::string convertText(UConverter& target, UConverter& source, std::string_view bytes)
{
    std::array<UChar, 16384> pivot;
    UChar* pivotSource = pivot.data();
    UChar* pivotTarget = pivot.data();
    const char* input = bytes.data();
    const char* const inputEnd = input + bytes.size();
    // First guess at output size: 100 input bytes give 100 + 25 + 16 = 141.
    std::string output(bytes.size() + bytes.size() / 4 + 16, '\0');
    std::size_t written = 0;
    // Only the first pass resets the converters, so text held in the pivot carries over into later
    // passes.
    for (bool reset = true;; reset = false) {
        char* outputPosition = output.data() + written;
        UErrorCode status = U_ZERO_ERROR;
        ucnv_convertEx(&target, &source, &outputPosition, output.data() + output.size(), &input, inputEnd,
                       pivot.data(), &pivotSource, &pivotTarget, pivot.data() + pivot.size(), reset, true,
                       &status);
        written = static_cast<std::size_t>(outputPosition - output.data());
        if (status != U_BUFFER_OVERFLOW_ERROR) {
            if (status == U_MEMORY_ALLOCATION_ERROR)
                throw std::bad_alloc();
            if (U_FAILURE(status))
                throw std::runtime_error(std::string("Character conversion failed: ") + u_errorName(status));
            break;
        }
        // Grows by twice the unconverted input plus 64, then resumes at `written`.
        output.resize(output.size() + static_cast<std::size_t>(inputEnd - input) * 2 + 64);
    }
    output.resize(written);
    return output;
}

} // namespace orvello
