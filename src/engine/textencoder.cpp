/*
 * Resolves output encoding names to targets and turns UTF-8 into a target's bytes. For a character
 * set other than UTF-8, an ICU converter pair is opened whose from-Unicode callback is wrapped, so
 * each character written as "?" is counted. UTF-8 targets bypass ICU. Both encode and finish go
 * through convert, which sends the byte-order mark once, ahead of the first output. Returned bytes
 * stay valid until the next call.
 */
#include "textencoder.h"

#include "icuconvert.h"
#include "localeencoding.h"
#include "runtimeerror.h"

#include <QString>
#include <langinfo.h>
#include <utility>

namespace orvello {

namespace {

bool equalsIgnoringCase(std::string_view a, std::string_view b)
{
    // `b` is read as Latin-1, which suits the ASCII names it is given.
    return QString::fromUtf8(a.data(), qsizetype(a.size()))
               .compare(QLatin1String(b.data(), qsizetype(b.size())), Qt::CaseInsensitive) == 0;
}

// ICU's own handling of characters a converter cannot write, and how often it was called for.
struct ReplacementCounter
{
    UConverterFromUCallback substitute = nullptr;
    const void* substituteContext = nullptr;
    std::uint64_t count = 0;
};

void U_CALLCONV countAndSubstitute(const void* context, UConverterFromUnicodeArgs* arguments,
                                   const UChar* codeUnits, int32_t length, UChar32 codePoint,
                                   UConverterCallbackReason reason, UErrorCode* status)
{
    auto* counter = static_cast<ReplacementCounter*>(const_cast<void*>(context));
    // Only characters that cannot be written are counted; calls for reset, close or clone pass
    // straight through.
    if (reason == UCNV_UNASSIGNED || reason == UCNV_ILLEGAL || reason == UCNV_IRREGULAR)
        ++counter->count;
    // The handler that ICU had before writes the substitute string set on the converter.
    counter->substitute(counter->substituteContext, arguments, codeUnits, length, codePoint, reason, status);
}

} // namespace

struct TextEncoder::Conversion
{
    ReplacementCounter replaced; // outlives the converter, which calls its hook as it closes
    Converter target;
    Converter source;
    std::unique_ptr<StreamConversion> stream;
};

std::optional<EncodingTarget> encodingTargetNamed(std::string_view name)
{
    if (equalsIgnoringCase(name, "system")) {
        // A locale whose character set ICU does not know keeps UTF-8, as the C locale does.
        const char* codeset = nl_langinfo(CODESET);
        // A UTF-8 locale, or a locale whose character set ICU cannot open, gives the plain UTF-8
        // target.
        if (localeEncodingIsUtf8() || !openConverter(codeset))
            return EncodingTarget{};
        return EncodingTarget{codeset, {}};
    }
    if (equalsIgnoringCase(name, "utf-8-bom"))
        return EncodingTarget{{}, "\xEF\xBB\xBF"};
    if (equalsIgnoringCase(name, "utf-16le"))
        return EncodingTarget{"UTF-16LE", "\xFF\xFE"};
    const std::string charset(name);
    // ICU takes a NUL-terminated name, so a name holding a NUL would be cut short and is refused.
    if (charset.empty() || charset.find('\0') != std::string::npos || !openConverter(charset.c_str()))
        return std::nullopt;
    // An ICU alias of UTF-8 writes the text as it is rather than through a converter.
    if (ucnv_compareNames(charset.c_str(), "UTF-8") == 0)
        return EncodingTarget{};
    return EncodingTarget{charset, {}};
}

TextEncoder::TextEncoder(const EncodingTarget& target) : m_byteOrderMark(target.byteOrderMark)
{
    // With no character set, only the byte-order mark is added, if there is one.
    if (target.charset.empty())
        return;
    auto conversion = std::make_unique<Conversion>();
    conversion->target = openConverter(target.charset.c_str());
    conversion->source = openConverter("UTF-8");
    if (!conversion->target || !conversion->source)
        throw RuntimeError::withNumber(InvalidProcedureCall);
    UErrorCode status = U_ZERO_ERROR;
    // The "?" is set before the wrapper is installed. The saved previous callback then writes it.
    ucnv_setSubstString(conversion->target.get(), u"?", 1, &status);
    ucnv_setFromUCallBack(conversion->target.get(), countAndSubstitute, &conversion->replaced,
                          &conversion->replaced.substitute, &conversion->replaced.substituteContext, &status);
    if (U_FAILURE(status))
        throw RuntimeError::withNumber(InvalidProcedureCall);
    conversion->stream = std::make_unique<StreamConversion>(*conversion->target, *conversion->source);
    m_conversion = std::move(conversion);
}

TextEncoder::~TextEncoder() = default;

std::string_view TextEncoder::encode(std::string_view utf8)
{
    return convert(utf8, false);
}

std::string_view TextEncoder::finish()
{
    return convert({}, true);
}

std::uint64_t TextEncoder::replacedCharacters() const
{
    return m_conversion ? m_conversion->replaced.count : 0;
}

std::string_view TextEncoder::convert(std::string_view utf8, bool last)
{
    // The mark is taken out on the first call, so it goes out exactly once, even when that call is
    // finish().
    const std::string_view mark = std::exchange(m_byteOrderMark, {});
    if (!m_conversion && mark.empty())
        return utf8; // UTF-8 as it is: no copy
    // assign drops the bytes of the previous call.
    m_bytes.assign(mark);
    if (m_conversion)
        m_conversion->stream->convert(utf8, last, m_bytes);
    else
        m_bytes.append(utf8);
    return m_bytes;
}

} // namespace orvello
