#include "localeencoding.h"

namespace orvello {

std::string toLocaleEncoding(std::string_view utf8)
{
    return std::string(utf8); // TODO
}

} // namespace orvello
