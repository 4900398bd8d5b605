#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace orvello {

// The character set text is written in, and the byte-order mark that begins it.
struct EncodingTarget
{
    std::string charset; // a name ICU knows; empty for UTF-8, which is written as it is
    std::string_view byteOrderMark;
};

// What an output encoding name stands for: "system" (the locale's character set, UTF-8 for the
// C locale; see localeencoding.h), "utf-8", "utf-8-bom" (EF BB BF first), "utf-16le" (FF FE
// first), or any other name ICU knows (any letter case). Nothing for a name ICU does not know.
std::optional<EncodingTarget> encodingTargetNamed(std::string_view name);

// Turns UTF-8 text, given piece by piece in whole characters, into a target's bytes through one
// ICU converter. Characters the character set cannot hold become "?" and are counted.
class TextEncoder
{
public:
    // Throws RuntimeError when ICU cannot open the target's character set.
    explicit TextEncoder(const EncodingTarget& target);
    ~TextEncoder();
    TextEncoder(const TextEncoder&) = delete;
    TextEncoder& operator=(const TextEncoder&) = delete;

    // The bytes for `utf8`, valid until the next call; the first call's begin with the mark.
    std::string_view encode(std::string_view utf8);
    // What a stateful character set still owes at the end (a shift back to ASCII).
    std::string_view finish();

    // Characters written as "?" so far.
    std::uint64_t replacedCharacters() const;

private:
    struct Conversion; // the ICU side, absent for UTF-8

    std::string_view convert(std::string_view utf8, bool last);

    std::string_view m_byteOrderMark;
    std::unique_ptr<Conversion> m_conversion;
    std::string m_bytes;
};

} // namespace orvello
