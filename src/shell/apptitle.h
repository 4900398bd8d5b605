#pragma once

#include <QString>

namespace orvello {

// The product name the window and its messages carry.
inline constexpr char ProductName[] = "Orvello";

// The application title for a product name: the name loses its last word, and then further
// words, until it is 40 characters or shorter; a name of one word stays whole.
QString applicationTitleFor(const QString& productName);

} // namespace orvello
