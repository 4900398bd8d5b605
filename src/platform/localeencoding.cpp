#include "localeencoding.h"

#include "icuconvert.h"

#include <langinfo.h>

namespace orvello {

namespace {

bool isUtf8(const char* charsetName)
{
    return ucnv_compareNames(charsetName, "UTF-8") == 0;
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
    if (isUtf8(charsetName))
        return std::string(utf8);
    const Converter target = openConverter(charsetName);
    const Converter source = openConverter("UTF-8");
    if (!target || !source)
        return std::string(utf8);
    UErrorCode status = U_ZERO_ERROR;
    ucnv_setSubstChars(target.get(), "?", 1, &status);
    return convertText(*target, *source, utf8);
}

} // namespace orvello
