#pragma once

#include "htmlparse.h"

#include <string>

namespace orvello {

// The encoding the first `<meta>` element of a document's head declares (its WHATWG name), or an
// empty string: what a browser honours when its prescan found nothing. It looks as far as the
// head goes: up to the first element of the text that a head cannot hold (a `<template>` too),
// or an explicit `</head>`; text does not end it. A `<meta>` in a script, a comment or the like
// is no element. The tree must have been parsed with `findHeadEnd`.
std::string encodingDeclaredInHead(const HtmlTree& tree);

} // namespace orvello
