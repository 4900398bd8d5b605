#pragma once

#include "htmlparse.h"

#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace orvello {

// A CSS selector list, read once and matched against parsed documents as
// `document.querySelectorAll` matches it (MyCSS reads it, Modest's finder matches it). Not for
// use on two threads at once.
class CssSelector
{
public:
    // Nothing when `text` is no valid selector list (an empty one included) or one that needs
    // what the engine cannot match (`:lang()`, `:dir()`); then `whyNot` says which.
    static std::unique_ptr<CssSelector> parse(std::string_view text, std::string* whyNot = nullptr);
    ~CssSelector();
    CssSelector(const CssSelector&) = delete;
    CssSelector& operator=(const CssSelector&) = delete;

    const std::string& text() const { return m_text; }
    // The elements of `tree` it matches, each once, in no particular order.
    std::vector<const HtmlNode*> matchesIn(const HtmlTree& tree) const;

private:
    struct Engine;
    CssSelector(std::string text, std::unique_ptr<Engine> engine);

    std::string m_text;
    std::unique_ptr<Engine> m_engine;
};

} // namespace orvello
