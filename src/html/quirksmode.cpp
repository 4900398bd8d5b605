/*
 * Decides a document's quirks mode from its doctype's name and its public and system identifiers,
 * every comparison ignoring ASCII case. A name other than `html`, a public identifier beginning
 * with one of the listed prefixes, or one of a few exact public or system identifiers gives
 * Quirks. The XHTML 1.0 frameset and transitional types give LimitedQuirks, and so do HTML 4.01's
 * when a system identifier is present. Every other doctype gives NoQuirks.
 */
#include "quirksmode.h"

#include "asciicase.h"

#include <algorithm>

namespace orvello {

namespace {

// Public identifiers that put a document in quirks mode by their beginning.
constexpr std::string_view QuirksPublicPrefixes[] = {
    "+//Silmaril//dtd html Pro v0r11 19970101//",
    "-//AS//DTD HTML 3.0 asWedit + extensions//",
    "-//AdvaSoft Ltd//DTD HTML 3.0 asWedit + extensions//",
    "-//IETF//DTD HTML 2.0 Level 1//",
    "-//IETF//DTD HTML 2.0 Level 2//",
    "-//IETF//DTD HTML 2.0 Strict Level 1//",
    "-//IETF//DTD HTML 2.0 Strict Level 2//",
    "-//IETF//DTD HTML 2.0 Strict//",
    "-//IETF//DTD HTML 2.0//",
    "-//IETF//DTD HTML 2.1E//",
    "-//IETF//DTD HTML 3.0//",
    "-//IETF//DTD HTML 3.2 Final//",
    "-//IETF//DTD HTML 3.2//",
    "-//IETF//DTD HTML 3//",
    "-//IETF//DTD HTML Level 0//",
    "-//IETF//DTD HTML Level 1//",
    "-//IETF//DTD HTML Level 2//",
    "-//IETF//DTD HTML Level 3//",
    "-//IETF//DTD HTML Strict Level 0//",
    "-//IETF//DTD HTML Strict Level 1//",
    "-//IETF//DTD HTML Strict Level 2//",
    "-//IETF//DTD HTML Strict Level 3//",
    "-//IETF//DTD HTML Strict//",
    "-//IETF//DTD HTML//",
    "-//Metrius//DTD Metrius Presentational//",
    "-//Microsoft//DTD Internet Explorer 2.0 HTML Strict//",
    "-//Microsoft//DTD Internet Explorer 2.0 HTML//",
    "-//Microsoft//DTD Internet Explorer 2.0 Tables//",
    "-//Microsoft//DTD Internet Explorer 3.0 HTML Strict//",
    "-//Microsoft//DTD Internet Explorer 3.0 HTML//",
    "-//Microsoft//DTD Internet Explorer 3.0 Tables//",
    "-//Netscape Comm. Corp.//DTD HTML//",
    "-//Netscape Comm. Corp.//DTD Strict HTML//",
    "-//O'Reilly and Associates//DTD HTML 2.0//",
    "-//O'Reilly and Associates//DTD HTML Extended 1.0//",
    "-//O'Reilly and Associates//DTD HTML Extended Relaxed 1.0//",
    "-//SQ//DTD HTML 2.0 HoTMetaL + extensions//",
    "-//SoftQuad Software//DTD HoTMetaL PRO 6.0::19990601::extensions to HTML 4.0//",
    "-//SoftQuad//DTD HoTMetaL PRO 4.0::19971010::extensions to HTML 4.0//",
    "-//Spyglass//DTD HTML 2.0 Extended//",
    "-//Sun Microsystems Corp.//DTD HotJava HTML//",
    "-//Sun Microsystems Corp.//DTD HotJava Strict HTML//",
    "-//W3C//DTD HTML 3 1995-03-24//",
    "-//W3C//DTD HTML 3.2 Draft//",
    "-//W3C//DTD HTML 3.2 Final//",
    "-//W3C//DTD HTML 3.2//",
    "-//W3C//DTD HTML 3.2S Draft//",
    "-//W3C//DTD HTML 4.0 Frameset//",
    "-//W3C//DTD HTML 4.0 Transitional//",
    "-//W3C//DTD HTML Experimental 19960712//",
    "-//W3C//DTD HTML Experimental 970421//",
    "-//W3C//DTD W3 HTML//",
    "-//W3O//DTD W3 HTML 3.0//",
    "-//WebTechs//DTD Mozilla HTML 2.0//",
    "-//WebTechs//DTD Mozilla HTML//",
};

} // namespace

QuirksMode quirksModeOf(std::string_view name, std::optional<std::string_view> publicId,
                        std::optional<std::string_view> systemId)
{
    // A missing public identifier compares as empty text, which starts with none of the listed
    // prefixes and equals none of the exact values.
    const std::string_view publicText = publicId.value_or("");
    const auto publicStartsWith = [&](std::string_view prefix) {
        return startsWithIgnoringAsciiCase(publicText, prefix);
    };
    // HTML 4.01's frameset and transitional types are quirks without a system identifier.
    const bool html401Loose = publicStartsWith("-//W3C//DTD HTML 4.01 Frameset//") ||
                              publicStartsWith("-//W3C//DTD HTML 4.01 Transitional//");
    // The tests run in one expression, so any of them gives Quirks before the limited cases are
    // looked at. For example, the name `html` with the public identifier `-//W3C//DTD HTML 4.01
    // Transitional//EN` and no system identifier is Quirks. The same doctype with a system
    // identifier falls through to LimitedQuirks.
    if (!equalsIgnoringAsciiCase(name, "html") ||
        equalsIgnoringAsciiCase(publicText, "-//W3O//DTD W3 HTML Strict 3.0//EN//") ||
        equalsIgnoringAsciiCase(publicText, "-/W3C/DTD HTML 4.0 Transitional/EN") ||
        equalsIgnoringAsciiCase(publicText, "HTML") ||
        equalsIgnoringAsciiCase(systemId.value_or(""),
                                "http://www.ibm.com/data/dtd/v11/ibmxhtml1-transitional.dtd") ||
        std::any_of(std::begin(QuirksPublicPrefixes), std::end(QuirksPublicPrefixes), publicStartsWith) ||
        (!systemId && html401Loose))
        return QuirksMode::Quirks;
    // Reached only when nothing above gave Quirks, so html401Loose here means a system identifier
    // was given.
    if (publicStartsWith("-//W3C//DTD XHTML 1.0 Frameset//") ||
        publicStartsWith("-//W3C//DTD XHTML 1.0 Transitional//") || html401Loose)
        return QuirksMode::LimitedQuirks;
    // This includes a plain `<!DOCTYPE html>`, which has no identifiers.
    return QuirksMode::NoQuirks;
}

} // namespace orvello
