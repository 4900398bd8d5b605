#include "htmltables.h"

namespace orvello {

TableSet extractTables(std::string_view utf8Html)
{
    (void)utf8Html;
    return {}; // TODO: rendered-text extraction
}

} // namespace orvello
