#include "headencoding.h"

#include "charset.h"

#include <optional>
#include <string_view>
#include <utility>
#include <vector>

namespace orvello {

namespace {

// Whether an element may stand before a late `<meta>` in the head, as a browser looks for one
// there: an element the parser added, or one a head may hold. Any other ends the search.
bool mayPrecedeLateMeta(const HtmlNode* element)
{
    if (isImplied(element))
        return true;
    if (namespaceOf(element) != ElementNamespace::Html)
        return false;
    switch (tagOf(element)) {
    case Tag::Html:
    case Tag::Head:
    case Tag::Title:
    case Tag::Base:
    case Tag::Link:
    case Tag::Meta:
    case Tag::Style:
    case Tag::Script:
    case Tag::Noscript:
    case Tag::Object:
        return true;
    default:
        return false;
    }
}

} // namespace

std::string encodingDeclaredInHead(const HtmlTree& tree)
{
    const std::optional<std::size_t> headEnd = tree.headEndOffset();
    std::vector<const HtmlNode*> stack;
    const auto pushChildren = [&stack](const HtmlNode* node) {
        for (const HtmlNode* child = lastChild(node); child; child = previousSibling(child))
            stack.push_back(child);
    };
    pushChildren(tree.document());
    while (!stack.empty()) {
        const HtmlNode* node = stack.back();
        stack.pop_back();
        if (kindOf(node) != NodeKind::Element)
            continue;
        const std::optional<std::size_t> offset = sourceOffsetOf(node);
        if (!mayPrecedeLateMeta(node) || (headEnd && offset && *offset > *headEnd))
            return {};
        if (isHtmlElement(node, Tag::Meta)) {
            std::vector<std::pair<std::string_view, std::string_view>> attributes;
            for (const HtmlAttribute& attribute : attributesOf(node))
                attributes.emplace_back(attribute.name, attribute.value);
            if (std::string encoding = encodingOfMeta(attributes); !encoding.empty())
                return encoding;
        }
        pushChildren(node);
    }
    return {};
}

} // namespace orvello
