#include "pathhelpers.h"

namespace orvello {
// TODO
} // namespace orvello
