#pragma once

#include <string_view>

namespace orvello {

// The parser process (orvello-parser): answers requests on `socket` (see parserprotocol.h)
// until the caller closes its end. The HTML parser is made for trusted input; whatever a hostile
// file does to it here (a crash, an endless loop, a heap that grows without end) costs the
// caller one file, not its run. With a CSS `selector` (valid: the caller has read it), each
// reply notes the tables it matches.
int runParserWorker(int socket, std::string_view selector = {});

} // namespace orvello
