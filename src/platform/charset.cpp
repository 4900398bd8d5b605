/*
 * Sniffing reports UTF-8 for any bytes, and decoding copies the bytes unchanged.
 */
#include "charset.h"

namespace orvello {

std::string sniffHtmlEncoding(std::string_view bytes)
{
    (void)bytes;
    return "UTF-8"; // TODO
}

std::string decodeHtmlToUtf8(std::string_view bytes)
{
    return std::string(bytes); // TODO
}

} // namespace orvello
