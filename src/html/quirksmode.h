#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace orvello {

// How a document's markup is read and laid out; in quirks mode, for one, a `<table>` does not end
// the `<p>` it starts in.
enum class QuirksMode : std::uint8_t
{
    NoQuirks,
    LimitedQuirks,
    Quirks,
};

// The mode a document type declaration gives a document, by the HTML standard's rules: its name,
// and its public and system identifiers (nothing when the declaration does not give one).
QuirksMode quirksModeOf(std::string_view name, std::optional<std::string_view> publicId,
                        std::optional<std::string_view> systemId);

} // namespace orvello
