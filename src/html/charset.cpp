#include "charset.h"

#include "asciicase.h"
#include "encodingstandard.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <memory>
#include <optional>
#include <stdexcept>
#include <vector>

namespace orvello {

namespace {

// A character set of the web's Encoding standard: its name and the labels that name it, as the
// standard lists them.
struct Encoding
{
    std::string_view name;
    std::string_view labels; // separated by single spaces
};

constexpr std::array<Encoding, 40> encodings{{
    {"UTF-8", "unicode-1-1-utf-8 unicode11utf8 unicode20utf8 utf-8 utf8 x-unicode20utf8"},
    {"IBM866", "866 cp866 csibm866 ibm866"},
    {"ISO-8859-2",
     "csisolatin2 iso-8859-2 iso-ir-101 iso8859-2 iso88592 iso_8859-2 iso_8859-2:1987 l2 latin2"},
    {"ISO-8859-3",
     "csisolatin3 iso-8859-3 iso-ir-109 iso8859-3 iso88593 iso_8859-3 iso_8859-3:1988 l3 latin3"},
    {"ISO-8859-4",
     "csisolatin4 iso-8859-4 iso-ir-110 iso8859-4 iso88594 iso_8859-4 iso_8859-4:1988 l4 latin4"},
    {"ISO-8859-5",
     "csisolatincyrillic cyrillic iso-8859-5 iso-ir-144 iso8859-5 iso88595 iso_8859-5 iso_8859-5:1988"},
    {"ISO-8859-6",
     "arabic asmo-708 csiso88596e csiso88596i csisolatinarabic ecma-114 iso-8859-6 iso-8859-6-e "
     "iso-8859-6-i iso-ir-127 iso8859-6 iso88596 iso_8859-6 iso_8859-6:1987"},
    {"ISO-8859-7", "csisolatingreek ecma-118 elot_928 greek greek8 iso-8859-7 iso-ir-126 iso8859-7 iso88597 "
                   "iso_8859-7 iso_8859-7:1987 sun_eu_greek"},
    {"ISO-8859-8",
     "csiso88598e csisolatinhebrew hebrew iso-8859-8 iso-8859-8-e iso-ir-138 iso8859-8 iso88598 "
     "iso_8859-8 iso_8859-8:1988 visual"},
    {"ISO-8859-8-I", "csiso88598i iso-8859-8-i logical"},
    {"ISO-8859-10", "csisolatin6 iso-8859-10 iso-ir-157 iso8859-10 iso885910 l6 latin6"},
    {"ISO-8859-13", "iso-8859-13 iso8859-13 iso885913"},
    {"ISO-8859-14", "iso-8859-14 iso8859-14 iso885914"},
    {"ISO-8859-15", "csisolatin9 iso-8859-15 iso8859-15 iso885915 iso_8859-15 l9"},
    {"ISO-8859-16", "iso-8859-16"},
    {"KOI8-R", "cskoi8r koi koi8 koi8-r koi8_r"},
    {"KOI8-U", "koi8-ru koi8-u"},
    {"macintosh", "csmacintosh mac macintosh x-mac-roman"},
    {"windows-874", "dos-874 iso-8859-11 iso8859-11 iso885911 tis-620 windows-874"},
    {"windows-1250", "cp1250 windows-1250 x-cp1250"},
    {"windows-1251", "cp1251 windows-1251 x-cp1251"},
    {"windows-1252",
     "ansi_x3.4-1968 ascii cp1252 cp819 csisolatin1 ibm819 iso-8859-1 iso-ir-100 iso8859-1 iso88591 "
     "iso_8859-1 iso_8859-1:1987 l1 latin1 us-ascii windows-1252 x-cp1252"},
    {"windows-1253", "cp1253 windows-1253 x-cp1253"},
    {"windows-1254",
     "cp1254 csisolatin5 iso-8859-9 iso-ir-148 iso8859-9 iso88599 iso_8859-9 iso_8859-9:1989 l5 latin5 "
     "windows-1254 x-cp1254"},
    {"windows-1255", "cp1255 windows-1255 x-cp1255"},
    {"windows-1256", "cp1256 windows-1256 x-cp1256"},
    {"windows-1257", "cp1257 windows-1257 x-cp1257"},
    {"windows-1258", "cp1258 windows-1258 x-cp1258"},
    {"x-mac-cyrillic", "x-mac-cyrillic x-mac-ukrainian"},
    {"GBK", "chinese csgb2312 csiso58gb231280 gb2312 gb_2312 gb_2312-80 gbk iso-ir-58 x-gbk"},
    {"gb18030", "gb18030"},
    {"Big5", "big5 big5-hkscs cn-big5 csbig5 x-x-big5"},
    {"EUC-JP", "cseucpkdfmtjapanese euc-jp x-euc-jp"},
    {"ISO-2022-JP", "csiso2022jp iso-2022-jp"},
    {"Shift_JIS", "csshiftjis ms932 ms_kanji shift-jis shift_jis sjis windows-31j x-sjis"},
    {"EUC-KR",
     "cseuckr csksc56011987 euc-kr iso-ir-149 korean ks_c_5601-1987 ks_c_5601-1989 ksc5601 ksc_5601 "
     "windows-949"},
    // Encodings that are unsafe on the web: their whole content reads as one U+FFFD.
    {"replacement", "csiso2022kr hz-gb-2312 iso-2022-cn iso-2022-cn-ext iso-2022-kr replacement"},
    {"UTF-16BE", "unicodefffe utf-16be"},
    {"UTF-16LE", "csunicode iso-10646-ucs-2 ucs-2 unicode unicodefeff utf-16 utf-16le"},
    {"x-user-defined", "x-user-defined"}, // only ever declared, and then read as windows-1252
}};

constexpr const Encoding& encodingNamed(std::string_view name)
{
    for (const Encoding& encoding : encodings) {
        if (encoding.name == name)
            return encoding;
    }
    throw std::logic_error("unknown encoding name");
}

constexpr const Encoding& utf8 = encodingNamed("UTF-8");
constexpr const Encoding& windows1252 = encodingNamed("windows-1252");
constexpr const Encoding& utf16be = encodingNamed("UTF-16BE");
constexpr const Encoding& utf16le = encodingNamed("UTF-16LE");
constexpr const Encoding& gbk = encodingNamed("GBK");
constexpr const Encoding& gb18030 = encodingNamed("gb18030");
constexpr const Encoding& userDefined = encodingNamed("x-user-defined");

bool isAsciiWhitespace(char c)
{
    return c == '\t' || c == '\n' || c == '\f' || c == '\r' || c == ' ';
}

std::string asciiLowerCased(std::string_view text)
{
    std::string lower(text);
    for (char& c : lower)
        c = asciiLower(c);
    return lower;
}

// The encoding a label names, with surrounding whitespace and letter case ignored.
const Encoding* encodingForLabel(std::string_view label)
{
    while (!label.empty() && isAsciiWhitespace(label.front()))
        label.remove_prefix(1);
    while (!label.empty() && isAsciiWhitespace(label.back()))
        label.remove_suffix(1);
    const std::string lower = asciiLowerCased(label);
    for (const Encoding& encoding : encodings) {
        for (std::string_view rest = encoding.labels; !rest.empty();) {
            const std::size_t end = std::min(rest.find(' '), rest.size());
            if (rest.substr(0, end) == lower)
                return &encoding;
            rest.remove_prefix(std::min(end + 1, rest.size()));
        }
    }
    return nullptr;
}

// What a declaration inside the document may name: a document whose bytes could be read to find
// the declaration is not UTF-16, and x-user-defined is read as windows-1252.
const Encoding* declaredEncoding(const Encoding* encoding)
{
    if (encoding == &utf16be || encoding == &utf16le)
        return &utf8;
    if (encoding == &userDefined)
        return &windows1252;
    return encoding;
}

// The character set a `content="text/html; charset=..."` value names.
const Encoding* encodingFromContentValue(std::string_view value)
{
    std::size_t position = 0;
    for (;;) {
        const std::size_t found = value.find("charset", position); // values arrive lower-cased
        if (found == std::string_view::npos)
            return nullptr;
        position = found + 7;
        while (position < value.size() && isAsciiWhitespace(value[position]))
            ++position;
        if (position < value.size() && value[position] == '=')
            break;
    }
    ++position;
    while (position < value.size() && isAsciiWhitespace(value[position]))
        ++position;
    if (position == value.size())
        return nullptr;
    const char first = value[position];
    if (first == '"' || first == '\'') {
        const std::size_t close = value.find(first, position + 1);
        if (close == std::string_view::npos)
            return nullptr;
        return encodingForLabel(value.substr(position + 1, close - position - 1));
    }
    std::size_t end = position;
    while (end < value.size() && !isAsciiWhitespace(value[end]) && value[end] != ';')
        ++end;
    return encodingForLabel(value.substr(position, end - position));
}

// What the attributes of one `<meta>` declare, taken one by one as the prescan takes them.
class MetaDeclaration
{
public:
    // Name and value lower-cased; a name seen before counts for nothing.
    void add(const std::string& name, const std::string& value)
    {
        if (std::find(m_seen.begin(), m_seen.end(), name) != m_seen.end())
            return;
        m_seen.push_back(name);
        if (name == "http-equiv") {
            m_gotPragma = m_gotPragma || value == "content-type";
        } else if (name == "content") {
            const Encoding* fromContent = encodingFromContentValue(value);
            if (fromContent && !m_charset) {
                m_charset = fromContent;
                m_needPragma = true;
            }
        } else if (name == "charset") {
            m_charset = encodingForLabel(value);
            m_needPragma = false;
        }
    }

    // The encoding declared, or null.
    const Encoding* encoding() const
    {
        if (!m_needPragma || (*m_needPragma && !m_gotPragma) || !m_charset)
            return nullptr;
        return declaredEncoding(m_charset);
    }

private:
    std::vector<std::string> m_seen;
    bool m_gotPragma = false;
    std::optional<bool> m_needPragma;
    const Encoding* m_charset = nullptr;
};

// How many bytes the prescan reads.
constexpr std::size_t PrescanLength = 1024;

// The prescan: the byte-level scan for a `<meta>` that declares the character set, over the
// first PrescanLength bytes as the standard has it. Past them, only the parser can tell a
// `<meta>` element from the text of a script, a comment or the like.
class MetaScan
{
public:
    explicit MetaScan(std::string_view bytes) : m_bytes(bytes.substr(0, PrescanLength)) {}

    // The declared encoding, or null when there is none or the bytes run out first.
    const Encoding* run()
    {
        while (m_position < m_bytes.size()) {
            m_unreadFrom = m_position;
            if (startsWith("<!--")) {
                const std::size_t end = m_bytes.find("-->", m_position + 2);
                if (end == std::string_view::npos)
                    return nullptr;
                m_position = end + 2;
            } else if (startsWithMetaTag()) {
                m_position += 5;
                if (const std::optional<const Encoding*> declared = readMetaAttributes()) {
                    if (*declared)
                        return *declared;
                } else {
                    return nullptr;
                }
            } else if (startsWithTagName()) {
                while (m_position < m_bytes.size() && !isAsciiWhitespace(at()) && at() != '>')
                    ++m_position;
                std::optional<Attribute> attribute;
                while ((attribute = readAttribute())) {
                }
                if (atEnd())
                    return nullptr;
            } else if (startsWith("<!") || startsWith("</") || startsWith("<?")) {
                m_position = m_bytes.find('>', m_position + 2);
                if (m_position == std::string_view::npos)
                    return nullptr;
            } else if (at() != '<') {
                const std::size_t next = m_bytes.find('<', m_position);
                m_position = next == std::string_view::npos ? m_bytes.size() : next;
                continue;
            }
            ++m_position;
        }
        m_unreadFrom = m_bytes.size();
        return nullptr;
    }

    // After run found nothing: where the part it could not read to the end begins (the tag or
    // comment the window cut), or the window's end.
    std::size_t unreadFrom() const { return m_unreadFrom; }

private:
    struct Attribute
    {
        std::string name;
        std::string value;
    };

    bool atEnd() const { return m_position >= m_bytes.size(); }
    char at() const { return m_bytes[m_position]; }
    bool startsWith(std::string_view text) const { return m_bytes.substr(m_position).starts_with(text); }

    static bool isAsciiLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

    bool startsWithMetaTag() const
    {
        if (m_position + 5 >= m_bytes.size() || at() != '<')
            return false;
        for (std::size_t i = 0; i < 4; ++i) {
            if (asciiLower(m_bytes[m_position + 1 + i]) != "meta"[i])
                return false;
        }
        const char after = m_bytes[m_position + 5];
        return isAsciiWhitespace(after) || after == '/';
    }

    bool startsWithTagName() const
    {
        const std::string_view rest = m_bytes.substr(m_position);
        if (rest.size() >= 2 && rest[0] == '<' && isAsciiLetter(rest[1]))
            return true;
        return rest.size() >= 3 && rest[0] == '<' && rest[1] == '/' && isAsciiLetter(rest[2]);
    }

    // The attributes of a `<meta>`: the encoding they declare (null when none), or nothing
    // when the bytes run out.
    std::optional<const Encoding*> readMetaAttributes()
    {
        MetaDeclaration declaration;
        while (const std::optional<Attribute> attribute = readAttribute())
            declaration.add(attribute->name, attribute->value);
        if (atEnd())
            return std::nullopt;
        return declaration.encoding();
    }

    // The next attribute of a tag, lower-cased; nothing at the tag's end or the bytes' end.
    std::optional<Attribute> readAttribute()
    {
        while (!atEnd() && (isAsciiWhitespace(at()) || at() == '/'))
            ++m_position;
        if (atEnd() || at() == '>')
            return std::nullopt;
        Attribute attribute;
        for (;; ++m_position) {
            if (atEnd())
                return std::nullopt;
            const char c = at();
            if (c == '=' && !attribute.name.empty())
                break;
            if (isAsciiWhitespace(c)) {
                skipWhitespace();
                if (atEnd())
                    return std::nullopt;
                if (at() != '=')
                    return attribute;
                break;
            }
            if (c == '/' || c == '>')
                return attribute;
            attribute.name += asciiLower(c);
        }
        ++m_position; // past '='
        skipWhitespace();
        if (atEnd())
            return std::nullopt;
        const char first = at();
        if (first == '"' || first == '\'') {
            for (++m_position; !atEnd(); ++m_position) {
                if (at() == first) {
                    ++m_position;
                    return attribute;
                }
                attribute.value += asciiLower(at());
            }
            return std::nullopt;
        }
        if (first == '>')
            return attribute;
        for (; !atEnd(); ++m_position) {
            if (isAsciiWhitespace(at()) || at() == '>')
                return attribute;
            attribute.value += asciiLower(at());
        }
        return std::nullopt;
    }

    void skipWhitespace()
    {
        while (!atEnd() && isAsciiWhitespace(at()))
            ++m_position;
    }

    std::string_view m_bytes;
    std::size_t m_position = 0;
    std::size_t m_unreadFrom = 0;
};

// The encoding an XML declaration at the very start names, as browsers also honour it.
const Encoding* xmlDeclarationEncoding(std::string_view bytes)
{
    if (!bytes.starts_with("<?xml"))
        return nullptr;
    const std::string_view declaration = bytes.substr(0, bytes.find('>'));
    if (declaration.size() == bytes.size())
        return nullptr;
    std::size_t position = declaration.find("encoding");
    if (position == std::string_view::npos)
        return nullptr;
    position += 8;
    while (position < declaration.size() && static_cast<unsigned char>(declaration[position]) <= ' ')
        ++position;
    if (position == declaration.size() || declaration[position] != '=')
        return nullptr;
    ++position;
    while (position < declaration.size() && static_cast<unsigned char>(declaration[position]) <= ' ')
        ++position;
    if (position == declaration.size() || (declaration[position] != '"' && declaration[position] != '\''))
        return nullptr;
    const std::size_t close = declaration.find(declaration[position], position + 1);
    if (close == std::string_view::npos)
        return nullptr;
    const std::string_view label = declaration.substr(position + 1, close - position - 1);
    if (std::any_of(label.begin(), label.end(), [](char c) { return static_cast<unsigned char>(c) <= ' '; }))
        return nullptr;
    return declaredEncoding(encodingForLabel(label));
}

// What bytes hold as UTF-8: how many characters beyond ASCII, and how many bytes begin no valid
// sequence (each such byte counts once). The count of invalid bytes stops at a limit: the scan
// ends there.
struct Utf8Census
{
    std::size_t multiByte = 0;
    std::size_t invalid = 0;
};

Utf8Census utf8Census(std::string_view bytes, std::size_t invalidLimit)
{
    const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
    const unsigned char* const end = p + bytes.size();
    Utf8Census census;
    while (p < end) {
        if (end - p >= 8) { // whole words of ASCII at a time
            std::uint64_t word;
            std::memcpy(&word, p, 8);
            if ((word & 0x8080808080808080ULL) == 0) {
                p += 8;
                continue;
            }
        }
        const unsigned char lead = *p;
        if (lead < 0x80) {
            ++p;
            continue;
        }
        // The first continuation byte's range depends on the lead byte; the others are 80..BF.
        int length = 0;
        unsigned char low = 0x80, high = 0xBF;
        if (lead >= 0xC2 && lead <= 0xDF)
            length = 2;
        else if (lead >= 0xE0 && lead <= 0xEF) {
            length = 3;
            low = lead == 0xE0 ? 0xA0 : 0x80;
            high = lead == 0xED ? 0x9F : 0xBF;
        } else if (lead >= 0xF0 && lead <= 0xF4) {
            length = 4;
            low = lead == 0xF0 ? 0x90 : 0x80;
            high = lead == 0xF4 ? 0x8F : 0xBF;
        }
        bool valid = length > 0 && end - p >= length && p[1] >= low && p[1] <= high;
        for (int i = 2; valid && i < length; ++i)
            valid = p[i] >= 0x80 && p[i] <= 0xBF;
        if (valid) {
            ++census.multiByte;
            p += length;
        } else {
            if (++census.invalid > invalidLimit)
                return census;
            ++p;
        }
    }
    return census;
}

enum class Utf8Form
{
    Ascii,
    Utf8,
    Invalid
};

// Whether the bytes are pure ASCII, other valid UTF-8, or not UTF-8 at all.
Utf8Form utf8Form(std::string_view bytes)
{
    const Utf8Census census = utf8Census(bytes, 0);
    if (census.invalid > 0)
        return Utf8Form::Invalid;
    return census.multiByte > 0 ? Utf8Form::Utf8 : Utf8Form::Ascii;
}

// Whether bytes without a declaration that are not wholly UTF-8 are still UTF-8 but for a few
// stray bytes, such as a Latin-1 letter pasted into a UTF-8 page: at most MostlyUtf8MaxInvalid
// bytes that begin no valid sequence, and at least MostlyUtf8ValidPerInvalid valid characters
// beyond ASCII for each of them. Text in a legacy encoding (Latin-1, Shift_JIS, GBK, EUC-*) makes
// far more invalid sequences than chance valid ones, so it never passes.
constexpr std::size_t MostlyUtf8MaxInvalid = 8;
constexpr std::size_t MostlyUtf8ValidPerInvalid = 16;

bool isMostlyUtf8(std::string_view bytes)
{
    const Utf8Census census = utf8Census(bytes, MostlyUtf8MaxInvalid);
    return census.invalid <= MostlyUtf8MaxInvalid &&
           census.multiByte >= census.invalid * MostlyUtf8ValidPerInvalid;
}

// A UTF-16 file without a byte-order mark: its start (up to Utf16SniffLength bytes, at least
// four characters) is ASCII markup with every other byte NUL, its first non-blank character
// `<`. Which half is NUL tells the byte order.
constexpr std::size_t Utf16SniffLength = 64;

const Encoding* utf16WithoutByteOrderMark(std::string_view bytes)
{
    const std::size_t length = std::min(bytes.size(), Utf16SniffLength) & ~std::size_t(1);
    if (length < 8)
        return nullptr;
    const auto isMarkup = [](unsigned char c) { return (c >= 0x20 && c < 0x7F) || isAsciiWhitespace(c); };
    for (const Encoding* encoding : {&utf16le, &utf16be}) {
        const std::size_t low = encoding == &utf16le ? 0 : 1;
        bool markup = true;
        char first = 0;
        for (std::size_t i = 0; markup && i < length; i += 2) {
            const char c = bytes[i + low];
            markup = isMarkup(static_cast<unsigned char>(c)) && bytes[i + 1 - low] == '\0';
            if (!first && !isAsciiWhitespace(c))
                first = c;
        }
        if (markup && first == '<')
            return encoding;
    }
    return nullptr;
}

// Whether the bytes hold the start of a `<meta` tag, in any letter case.
bool holdsMetaTag(std::string_view bytes)
{
    for (std::size_t found = bytes.find('<'); found != std::string_view::npos;
         found = bytes.find('<', found + 1)) {
        const std::string_view name = bytes.substr(found + 1, 4);
        if (name.size() == 4 && std::equal(name.begin(), name.end(), "meta",
                                           [](char c, char lower) { return asciiLower(c) == lower; }))
            return true;
    }
    return false;
}

struct Sniffed
{
    const Encoding* encoding;
    std::size_t byteOrderMarkLength = 0;
    bool checkedValidUtf8 = false;
    bool metaMayDecide = false;
};

Sniffed sniff(std::string_view bytes)
{
    if (bytes.starts_with("\xEF\xBB\xBF"))
        return {&utf8, 3};
    if (bytes.starts_with("\xFE\xFF"))
        return {&utf16be, 2};
    if (bytes.starts_with("\xFF\xFE"))
        return {&utf16le, 2};
    // An XML declaration in UTF-16 without a byte-order mark.
    if (bytes.starts_with(std::string_view("<\0?\0x\0", 6)))
        return {&utf16le};
    if (bytes.starts_with(std::string_view("\0<\0?\0x", 6)))
        return {&utf16be};
    // Here browsers read bytes as ASCII-compatible and a UTF-16 page turns into garbage without a
    // single table; it is read as what it plainly is.
    if (const Encoding* encoding = utf16WithoutByteOrderMark(bytes))
        return {encoding};
    MetaScan prescan(bytes);
    if (const Encoding* declared = prescan.run())
        return {declared};
    if (const Encoding* declared = xmlDeclarationEncoding(bytes))
        return {declared};
    // A `<meta` the window cut begins at most four bytes before its end.
    const std::size_t unread = prescan.unreadFrom();
    const bool metaMayDecide = holdsMetaTag(bytes.substr(unread - std::min<std::size_t>(unread, 4)));
    // Browsers fall back to windows-1252 here; a file that holds UTF-8 and nothing else was
    // almost surely written as UTF-8, so it is read so. Pure ASCII reads the same either way. So
    // is a file that is UTF-8 but for a few stray bytes, which become U+FFFD, where a browser's
    // guess would garble every other character beyond ASCII in it.
    switch (utf8Form(bytes)) {
    case Utf8Form::Utf8:
        return {&utf8, 0, true, metaMayDecide};
    case Utf8Form::Invalid:
        if (isMostlyUtf8(bytes))
            return {&utf8, 0, false, metaMayDecide};
        break;
    case Utf8Form::Ascii:
        break;
    }
    return {&windows1252, 0, false, metaMayDecide};
}

struct DecoderFree
{
    void operator()(OrvelloDecoder* decoder) const { orvello_decoder_free(decoder); }
};

// GB18030-2022 moved 18 characters of the two-byte table off the private-use code points the
// 2005 edition gave them (the vertical punctuation forms and eight CJK characters, which Unicode
// has encoded since), and browsers' gb18030 and GBK decoders now follow it. The decoder library
// still gives the old code points; as the library gives them for nothing else, they are
// exchanged in its output.
struct ChangedCharacter
{
    char16_t old;
    char16_t now;
};
constexpr std::array<ChangedCharacter, 18> gb18030Changes{{
    {0xE78D, 0xFE10},
    {0xE78E, 0xFE12},
    {0xE78F, 0xFE11},
    {0xE790, 0xFE13},
    {0xE791, 0xFE14},
    {0xE792, 0xFE15},
    {0xE793, 0xFE16},
    {0xE794, 0xFE17},
    {0xE795, 0xFE18},
    {0xE796, 0xFE19},
    {0xE81E, 0x9FB4},
    {0xE826, 0x9FB5},
    {0xE82B, 0x9FB6},
    {0xE82C, 0x9FB7},
    {0xE832, 0x9FB8},
    {0xE843, 0x9FB9},
    {0xE854, 0x9FBA},
    {0xE864, 0x9FBB},
}};

void applyGb18030Changes(std::string& text)
{
    // Every old and new code point is three bytes long in UTF-8; the old ones begin with EE.
    for (std::size_t at = text.find('\xEE'); at != std::string::npos && at + 2 < text.size();
         at = text.find('\xEE', at + 1)) {
        const auto second = static_cast<unsigned char>(text[at + 1]);
        const auto third = static_cast<unsigned char>(text[at + 2]);
        const char16_t character = 0xE000 | ((second & 0x3F) << 6) | (third & 0x3F);
        for (const ChangedCharacter& change : gb18030Changes) {
            if (change.old == character) {
                text[at] = static_cast<char>(0xE0 | (change.now >> 12));
                text[at + 1] = static_cast<char>(0x80 | ((change.now >> 6) & 0x3F));
                text[at + 2] = static_cast<char>(0x80 | (change.now & 0x3F));
                break;
            }
        }
    }
}

// The characters bytes 0x80 to 0xFF stand for in a single-byte encoding.
using UpperHalf = std::array<char16_t, 128>;

// Single-byte encodings are decoded here, from the decoder library's table: its own loop is
// slower on them, as measured.
std::string decodeSingleByte(std::string_view bytes, const UpperHalf& upperHalf)
{
    struct Utf8Character
    {
        std::array<char, 3> units;
        std::size_t length;
    };
    std::array<Utf8Character, 128> upperHalfUtf8;
    for (std::size_t i = 0; i < upperHalf.size(); ++i) {
        const char16_t c = upperHalf[i]; // all of them at or above U+0080
        upperHalfUtf8[i] =
            c < 0x800
                ? Utf8Character{{static_cast<char>(0xC0 | (c >> 6)), static_cast<char>(0x80 | (c & 0x3F))}, 2}
                : Utf8Character{{static_cast<char>(0xE0 | (c >> 12)),
                                 static_cast<char>(0x80 | ((c >> 6) & 0x3F)),
                                 static_cast<char>(0x80 | (c & 0x3F))},
                                3};
    }
    std::string text;
    text.reserve(bytes.size() + bytes.size() / 4);
    std::size_t asciiStart = 0;
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        const auto byte = static_cast<unsigned char>(bytes[i]);
        if (byte < 0x80)
            continue;
        text.append(bytes.substr(asciiStart, i - asciiStart));
        const Utf8Character& character = upperHalfUtf8[byte - 0x80];
        text.append(character.units.data(), character.length);
        asciiStart = i + 1;
    }
    text.append(bytes.substr(asciiStart));
    return text;
}

// The bytes in UTF-8 by the web's decoder for `encoding`, every malformed sequence a U+FFFD.
std::string decodeByTheStandard(std::string_view bytes, const Encoding& encoding)
{
    const std::unique_ptr<OrvelloDecoder, DecoderFree> decoder(
        orvello_decoder_new(encoding.name.data(), encoding.name.size()));
    if (!decoder)
        throw std::logic_error("no decoder for " + std::string(encoding.name));
    if (UpperHalf upperHalf;
        orvello_single_byte_upper_half(encoding.name.data(), encoding.name.size(), upperHalf.data()))
        return decodeSingleByte(bytes, upperHalf);
    // Piece by piece through a buffer that stays in the processor's cache, appended to a text
    // given room for the usual case (Shift_JIS and GBK: two bytes, three in UTF-8) that only
    // becomes memory where it is written. Writing into the text itself would mean filling it
    // first, and the worst case of the whole input.
    constexpr std::size_t PieceLength = 1 << 16;
    std::vector<char> buffer;
    std::string text;
    text.reserve(bytes.size() + bytes.size() / 2 + 16);
    do {
        const std::string_view piece = bytes.substr(0, PieceLength);
        bytes.remove_prefix(piece.size());
        buffer.resize(std::max(buffer.size(), orvello_decoder_max_utf8_length(decoder.get(), piece.size())));
        std::size_t read = 0, written = 0;
        // The buffer holds the most the piece can give: it is always read whole.
        if (!orvello_decoder_decode(decoder.get(), piece.data(), piece.size(), buffer.data(), buffer.size(),
                                    bytes.empty(), &read, &written))
            throw std::logic_error("decoder output buffer too small");
        text.append(buffer.data(), written);
    } while (!bytes.empty());
    if (&encoding == &gbk || &encoding == &gb18030)
        applyGb18030Changes(text);
    return text;
}

std::string decode(std::string_view bytes, const Sniffed& sniffed)
{
    const std::string_view content = bytes.substr(sniffed.byteOrderMarkLength);
    const Encoding& encoding = *sniffed.encoding;
    if (&encoding == &utf8 && (sniffed.checkedValidUtf8 || utf8Form(content) != Utf8Form::Invalid))
        return std::string(content);
    return decodeByTheStandard(content, encoding);
}

} // namespace

HtmlReading readHtmlBytes(std::string_view bytes)
{
    const Sniffed sniffed = sniff(bytes);
    HtmlReading reading{std::string(sniffed.encoding->name), std::nullopt, sniffed.metaMayDecide};
    // UTF-8 as it stands is not copied: a document may be huge.
    if (sniffed.encoding != &utf8 || sniffed.byteOrderMarkLength != 0 ||
        (!sniffed.checkedValidUtf8 && utf8Form(bytes) == Utf8Form::Invalid))
        reading.converted = decode(bytes, sniffed);
    return reading;
}

std::string encodingOfMeta(std::span<const std::pair<std::string_view, std::string_view>> attributes)
{
    MetaDeclaration declaration;
    for (const auto& [name, value] : attributes)
        declaration.add(asciiLowerCased(name), asciiLowerCased(value));
    const Encoding* encoding = declaration.encoding();
    return encoding ? std::string(encoding->name) : std::string();
}

std::string encodingNameForLabel(std::string_view label)
{
    const Encoding* encoding = encodingForLabel(label);
    return encoding ? std::string(encoding->name) : std::string();
}

std::string decodeHtmlAs(std::string_view bytes, std::string_view encoding)
{
    return decode(bytes, {&encodingNamed(encoding)});
}

} // namespace orvello
