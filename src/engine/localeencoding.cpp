#include "localeencoding.h"

#include "icuconvert.h"
#include "textencoder.h"

#include <langinfo.h>

namespace orvello {

namespace {

bool isUtf8(const char* charsetName)
{
    return ucnv_compareNames(charsetName, "UTF-8") == 0;
}

std::string encoded(std::string_view utf8, const EncodingTarget& target)
{
    TextEncoder encoder(target);
    std::string bytes(encoder.encode(utf8));
    bytes.append(encoder.finish());
    return bytes;
}

} // namespace

bool localeEncodingIsUtf8()
{
    // The locale the program set up at start; the C locale's ASCII would lose every other
    // character, so it counts as UTF-8.
    const char* charsetName = nl_langinfo(CODESET);
    return isUtf8(charsetName) || ucnv_compareNames(charsetName, "ANSI_X3.4-1968") == 0;
}

std::string toLocaleEncoding(std::string_view utf8)
{
    return localeEncodingIsUtf8() ? std::string(utf8) : toEncoding(utf8, nl_langinfo(CODESET));
}

std::string toEncoding(std::string_view utf8, const char* charsetName)
{
    if (isUtf8(charsetName) || !openConverter(charsetName))
        return std::string(utf8);
    return encoded(utf8, EncodingTarget{charsetName, {}});
}

} // namespace orvello
