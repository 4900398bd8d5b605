#pragma once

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

// `bytes` converted from `source`'s character set to `target`'s in one pass, without a whole
// intermediate UTF-16 copy. Whatever each converter's error handling makes of bad input stands.
std::string convertText(UConverter& target, UConverter& source, std::string_view bytes);

} // namespace orvello
