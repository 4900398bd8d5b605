/*
 * Turns a document's style sheets into matched styles for each element. cascadeOf walks the tree
 * in order and gathers into a StyleSheetSet the `style` text and linked local sheets whose type
 * and media apply. The Cascade built from that set parses each rule's selectors with MyCSS and
 * keeps only those a browser would. It packs each selector's specificity and files it under an id,
 * a class, a tag or the universal list. styleOf takes an element's candidates from those lists and
 * matches each right to left within a step budget. It then applies normal and then important
 * declarations in cascade order, and keeps the result in the node's user data so each element is
 * worked out once.
 */
#include "cascade.h"

#include "asciicase.h"
#include "charset.h"
#include "stylesheet.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QUrl>
#include <algorithm>
#include <cerrno>
#include <deque>
#include <fcntl.h>
#include <memory>
#include <modest/finder/finder.h>
#include <modest/finder/type.h>
#include <mycss/mycss.h>
#include <mycss/selectors/init.h>
#include <mycss/selectors/list.h>
#include <myhtml/myhtml.h>
#include <new>
#include <sys/stat.h>
#include <tuple>
#include <unistd.h>
#include <unordered_map>
#include <vector>

// This unit and htmlparse.cpp are the ones that know MyHTML's tree: Modest's tests of single
// selectors work on its nodes.

namespace orvello {

namespace {

// Limits against hostile sheets: a selector of more compounds or nesting than these is dropped,
// and matching one element gives up (no match) after so many steps back through the tree.
constexpr int MaxCompounds = 64;
constexpr int MaxSelectorNesting = 16;
constexpr int MatchBudget = 200000;
// Linked sheet files larger than 16 MiB (16 << 20 bytes) are not read.
constexpr std::size_t MaxLinkedSheetBytes = 16u << 20;

// Treats an HtmlNode pointer as the MyHTML node it is, the reverse of asNode. The const is dropped
// because MyHTML's calls take non-const nodes.
myhtml_tree_node_t* asMyHtml(const HtmlNode* node)
{
    return reinterpret_cast<myhtml_tree_node_t*>(const_cast<HtmlNode*>(node));
}

// Text, comments, doctypes, undefined and end-of-file nodes are excluded, and so is any node
// without a parent. Walks up the tree therefore stop before its top.
bool isElement(myhtml_tree_node_t* node)
{
    const myhtml_tag_id_t tag = myhtml_node_tag_id(node);
    return tag != MyHTML_TAG__TEXT && tag != MyHTML_TAG__COMMENT && tag != MyHTML_TAG__DOCTYPE &&
           tag != MyHTML_TAG__UNDEF && tag != MyHTML_TAG__END_OF_FILE && myhtml_node_parent(node) != nullptr;
}

// Gives nullptr at the top element, which is how `:root` and `:scope` recognise it.
myhtml_tree_node_t* parentElement(myhtml_tree_node_t* node)
{
    myhtml_tree_node_t* parent = myhtml_node_parent(node);
    return parent && isElement(parent) ? parent : nullptr;
}

// Skips text and comments, so `+` and `~` only ever see element siblings.
myhtml_tree_node_t* previousElement(myhtml_tree_node_t* node)
{
    for (node = myhtml_node_prev(node); node; node = myhtml_node_prev(node)) {
        if (isElement(node))
            return node;
    }
    return nullptr;
}

// Calls `visit` with each name of a list separated by ASCII white space (`class`, `rel`).
template <typename Visit> void forEachToken(std::string_view list, Visit&& visit)
{
    // Example: "  a b" skips two spaces and visits "a", then skips one space and visits "b". After
    // that the list is empty.
    while (!list.empty()) {
        const std::size_t start = list.find_first_not_of(" \t\n\r\f");
        if (start == std::string_view::npos)
            return;
        list.remove_prefix(start);
        // find_first_of gives npos for the last token when no white space follows it, and min
        // turns that into the token's end.
        const std::size_t end = std::min(list.find_first_of(" \t\n\r\f"), list.size());
        visit(list.substr(0, end));
        list.remove_prefix(end);
    }
}

// `:empty`: no children but comments (white space is a child).
bool isEmpty(myhtml_tree_node_t* node)
{
    for (myhtml_tree_node_t* child = myhtml_node_child(node); child; child = myhtml_node_next(child)) {
        if (myhtml_node_tag_id(child) != MyHTML_TAG__COMMENT)
            return false;
    }
    return true;
}

const HtmlNode* asNode(myhtml_tree_node_t* node)
{
    return reinterpret_cast<const HtmlNode*>(node);
}

// `:link` and `:any-link`: an `a` or `area` with an address (none is visited here).
bool isLink(myhtml_tree_node_t* node)
{
    const HtmlNode* element = asNode(node);
    return (isHtmlElement(element, Tag::A) || isHtmlElement(element, Tag::Area)) &&
           attributeOf(element, "href");
}

// Of a form control that can be disabled, whether it is; nothing for other elements.
std::optional<bool> disabledControl(myhtml_tree_node_t* node)
{
    // Elements outside the HTML namespace give nothing, so neither `:enabled` nor `:disabled`
    // matches them.
    const HtmlNode* element = asNode(node);
    if (namespaceOf(element) != ElementNamespace::Html)
        return std::nullopt;
    switch (tagOf(element)) {
    case Tag::Button:
    case Tag::Input:
    case Tag::Select:
    case Tag::Textarea:
    case Tag::Optgroup:
    case Tag::Option:
    case Tag::Fieldset:
        // Only the control's own `disabled` attribute is read. An enclosing fieldset's attribute
        // is not consulted here.
        return attributeOf(element, "disabled").has_value();
    default:
        return std::nullopt;
    }
}

// `:read-write`: a text field or text area that may be typed in, or editable content.
bool isEditable(myhtml_tree_node_t* node)
{
    const HtmlNode* element = asNode(node);
    if (namespaceOf(element) != ElementNamespace::Html)
        return false;
    if (isHtmlElement(element, Tag::Textarea) || isHtmlElement(element, Tag::Input)) {
        if (attributeOf(element, "readonly") || attributeOf(element, "disabled"))
            return false;
        if (isHtmlElement(element, Tag::Textarea))
            return true;
        // A missing `type` reads as "text". The comparison ignores case, so `type="EMAIL"` is
        // read-write, while `type="checkbox"` is not.
        const std::string_view type = attributeOf(element, "type").value_or("text");
        for (const std::string_view field : {"text", "search", "url", "tel", "email", "password", "date",
                                             "month", "week", "time", "datetime-local", "number"}) {
            if (equalsIgnoringAsciiCase(type, field))
                return true;
        }
        return false;
    }
    // For any other element, the nearest element up the tree that has `contenteditable` decides.
    // Any value but "false", even an empty one, makes it editable, so `<div contenteditable="">`
    // makes its descendants read-write until one says "false".
    for (myhtml_tree_node_t* at = node; at; at = parentElement(at)) {
        if (const std::optional<std::string_view> editable = attributeOf(asNode(at), "contenteditable"))
            return !equalsIgnoringAsciiCase(*editable, "false");
    }
    return false;
}

enum class Pseudo : std::uint8_t
{
    None,
    Before,
    After,
    Other, // a pseudo-element whose box shows no text of the element's own
};

// One per comma-separated selector of a kept rule. `rule` indexes both `declarations` and
// `normalRank`, and `last` is where right-to-left matching starts.
struct Selector
{
    mycss_selectors_entry_t* last; // its rightmost simple selector, pseudo-element left out
    std::uint32_t rule;
    // Example: a=1, b=2, c=3 packs to (1 << 20) | (2 << 10) | 3 = 1050627. Each part is clamped to
    // 1023, so no part spills into the next and comparing the packed integers orders selectors by
    // (a, b, c).
    std::uint32_t specificity; // a, b and c in 10 bits each
    Pseudo pseudo;
};

// Tag keys are kept in lower case, so a selector `DIV` is filed under "div".
std::string lowered(std::string_view text)
{
    std::string out(text);
    std::ranges::transform(out, out.begin(), asciiLower);
    return out;
}

// Gives an empty view when the entry has no name, as for many pseudo-classes.
std::string_view keyOf(const mycss_selectors_entry_t* entry)
{
    return entry->key && entry->key->data ? std::string_view(entry->key->data, entry->key->length)
                                          : std::string_view();
}

// Valid only for entries of which takesSelectorList holds; their `value` is the parsed argument
// list.
mycss_selectors_list_t* argumentsOf(const mycss_selectors_entry_t* entry)
{
    return static_cast<mycss_selectors_list_t*>(entry->value);
}

bool takesSelectorList(const mycss_selectors_entry_t* entry)
{
    if (entry->type != MyCSS_SELECTORS_TYPE_PSEUDO_CLASS_FUNCTION)
        return false;
    switch (entry->sub_type) {
    case MyCSS_SELECTORS_SUB_TYPE_PSEUDO_CLASS_FUNCTION_NOT:
    case MyCSS_SELECTORS_SUB_TYPE_PSEUDO_CLASS_FUNCTION_MATCHES:
    case MyCSS_SELECTORS_SUB_TYPE_PSEUDO_CLASS_FUNCTION_CURRENT:
        return true;
    default:
        return false;
    }
}

// Compares a first, then b, then c: (0,2,0) beats (0,1,5), and (1,0,0) beats both.
struct Specificity
{
    std::uint32_t a = 0, b = 0, c = 0;
    bool operator<(const Specificity& other) const
    {
        return std::tie(a, b, c) < std::tie(other.a, other.b, other.c);
    }
};

// Whether a selector (from its first simple selector) is one a browser keeps, and its
// specificity; `:where()` (read as `:current()`) counts nothing, `:not()` and `:is()` their most
// specific argument.
bool validSelector(const mycss_selectors_entry_t* first, Specificity& specificity, int nesting,
                   int& compounds);

// Rejects a missing, flagged or empty list, and the whole list fails if any one of its selectors
// fails. `most` ends as the largest specificity among them, so `:is(#a, .b c)` counts (1,0,0).
// Each selector's compound count starts again from zero.
bool validList(const mycss_selectors_list_t* list, Specificity& most, int nesting)
{
    if (!list || (list->flags & MyCSS_SELECTORS_FLAGS_SELECTOR_BAD) || list->entries_list_length == 0)
        return false;
    for (std::size_t i = 0; i < list->entries_list_length; ++i) {
        Specificity one;
        int compounds = 0;
        if (!validSelector(list->entries_list[i].entry, one, nesting, compounds))
            return false;
        most = std::max(most, one);
    }
    return true;
}

bool validSelector(const mycss_selectors_entry_t* first, Specificity& specificity, int nesting,
                   int& compounds)
{
    // `nesting` counts the selector-list functions around this selector, so `:not(:is(...))`
    // reaches 2. Nesting beyond 16 levels rejects the selector.
    if (!first || nesting > MaxSelectorNesting)
        return false;
    for (const mycss_selectors_entry_t* entry = first; entry; entry = entry->next) {
        if (entry->flags & MyCSS_SELECTORS_FLAGS_SELECTOR_BAD)
            return false;
        // Each entry that carries a combinator begins a new compound. A 65th compound rejects the
        // selector.
        if (entry->combinator != MyCSS_SELECTORS_COMBINATOR_UNDEF && ++compounds > MaxCompounds)
            return false;
        switch (entry->type) {
        case MyCSS_SELECTORS_TYPE_ELEMENT:
            // The universal `*` adds nothing, so `*.x` counts (0,1,0).
            if (keyOf(entry) != "*")
                ++specificity.c;
            break;
        case MyCSS_SELECTORS_TYPE_ID:
            ++specificity.a;
            break;
        case MyCSS_SELECTORS_TYPE_CLASS:
        case MyCSS_SELECTORS_TYPE_ATTRIBUTE:
            ++specificity.b;
            break;
        case MyCSS_SELECTORS_TYPE_PSEUDO_CLASS:
            // `:blank`, `:drop`, `:current`, `:past` and `:future` are no pseudo-classes browsers know.
            if (entry->sub_type <= MyCSS_SELECTORS_SUB_TYPE_PSEUDO_CLASS_UNKNOWN ||
                entry->sub_type == MyCSS_SELECTORS_SUB_TYPE_PSEUDO_CLASS_BLANK ||
                entry->sub_type == MyCSS_SELECTORS_SUB_TYPE_PSEUDO_CLASS_DROP ||
                entry->sub_type == MyCSS_SELECTORS_SUB_TYPE_PSEUDO_CLASS_CURRENT ||
                entry->sub_type == MyCSS_SELECTORS_SUB_TYPE_PSEUDO_CLASS_PAST ||
                entry->sub_type == MyCSS_SELECTORS_SUB_TYPE_PSEUDO_CLASS_FUTURE)
                return false;
            ++specificity.b;
            break;
        case MyCSS_SELECTORS_TYPE_PSEUDO_CLASS_FUNCTION:
            // Unknown functions, and those whose argument did not parse into a value, drop the
            // selector.
            if (entry->sub_type <= MyCSS_SELECTORS_SUB_TYPE_PSEUDO_CLASS_FUNCTION_UNKNOWN || !entry->value)
                return false;
            if (takesSelectorList(entry)) {
                Specificity most;
                if (!validList(argumentsOf(entry), most, nesting + 1))
                    return false;
                // `:current()` here stands for `:where()` and adds nothing. `:not(#a)` adds
                // (1,0,0). A function that takes no selector list, such as `:nth-child(2n)`, adds
                // one to b instead.
                if (entry->sub_type != MyCSS_SELECTORS_SUB_TYPE_PSEUDO_CLASS_FUNCTION_CURRENT) {
                    specificity.a += most.a;
                    specificity.b += most.b;
                    specificity.c += most.c;
                }
            } else {
                ++specificity.b;
            }
            break;
        case MyCSS_SELECTORS_TYPE_PSEUDO_ELEMENT:
            // An unknown pseudo-element is kept only with a `-webkit-` prefix. The constructor
            // later files it as Pseudo::Other and skips it, so it never styles anything.
            if (entry->sub_type <= MyCSS_SELECTORS_SUB_TYPE_PSEUDO_ELEMENT_UNKNOWN &&
                !startsWithIgnoringAsciiCase(keyOf(entry), "-webkit-"))
                return false;
            if (entry->next)
                return false; // nothing of ours follows a pseudo-element
            ++specificity.c;
            break;
        default:
            return false;
        }
    }
    return true;
}

} // namespace

// Owns everything the constructor parsed. The MyCSS objects are freed through DestroyCss, the
// entry holds the selector trees that `selectors` and the index keys point into, and rule numbers
// index `declarations` and `normalRank`.
struct Cascade::Rules
{
    struct DestroyCss
    {
        void operator()(mycss_t* css) const { mycss_destroy(css, true); }
        void operator()(mycss_entry_t* entry) const { mycss_entry_destroy(entry, true); }
        void operator()(modest_finder_t* finder) const { modest_finder_destroy(finder, true); }
    };

    std::unique_ptr<mycss_t, DestroyCss> library;
    std::unique_ptr<mycss_entry_t, DestroyCss> entry; // owns the parsed selectors
    std::unique_ptr<modest_finder_t, DestroyCss> finder;
    // A copy of each kept rule's declarations, in sheet order; a rule's position here is its
    // number.
    std::vector<DeclarationBlock> declarations;
    std::vector<std::uint32_t> normalRank; // per rule: its layer's rank
    std::vector<Selector> selectors;
    // Keyed by views of the selectors' own strings, which live as long as `entry`.
    struct ViewHash
    {
        using is_transparent = void;
        std::size_t operator()(std::string_view key) const { return std::hash<std::string_view>()(key); }
    };
    using Index = std::unordered_map<std::string_view, std::vector<std::uint32_t>, ViewHash, std::equal_to<>>;
    // The constructor files each selector in exactly one of `byId`, `byClass`, `byTag` and
    // `universal`.
    Index byId, byClass, byTag;
    // Owns the lowered tag names that `byTag`'s keys view. A deque does not move its strings when
    // it grows, so those views stay valid.
    std::deque<std::string> loweredTags;
    std::vector<std::uint32_t> universal;
    // An element's style, once worked out, is kept where its node's user data points.
    mutable std::deque<MatchedStyle> styles;
    // Mutable because matching is const. styleOf resets it once per element, so every candidate of
    // that element draws on the same budget.
    mutable int budget = 0;

    bool matchesSimple(mycss_selectors_entry_t* entry, myhtml_tree_node_t* node) const;
    bool matchesAny(const mycss_selectors_list_t* list, myhtml_tree_node_t* node) const;
    bool matchesFrom(mycss_selectors_entry_t* last, myhtml_tree_node_t* node) const;
    void candidatesOf(myhtml_tree_node_t* node, std::vector<std::uint32_t>& out) const;
};

bool Cascade::Rules::matchesSimple(mycss_selectors_entry_t* entry, myhtml_tree_node_t* node) const
{
    // Modest's tests also report a specificity. It is not needed here, because each selector's
    // specificity was worked out when it was parsed.
    mycss_selectors_specificity_t ignored{};
    switch (entry->type) {
    case MyCSS_SELECTORS_TYPE_ELEMENT:
        return modest_finder_selector_type_element(finder.get(), node, entry, &ignored);
    case MyCSS_SELECTORS_TYPE_ID:
        return modest_finder_selector_type_id(finder.get(), node, entry, &ignored);
    case MyCSS_SELECTORS_TYPE_CLASS:
        return modest_finder_selector_type_class(finder.get(), node, entry, &ignored);
    case MyCSS_SELECTORS_TYPE_ATTRIBUTE:
        return modest_finder_selector_type_attribute(finder.get(), node, entry, &ignored);
    case MyCSS_SELECTORS_TYPE_PSEUDO_CLASS:
        switch (entry->sub_type) {
        // The states of a page nobody points at, types in or has visited.
        case MyCSS_SELECTORS_SUB_TYPE_PSEUDO_CLASS_ACTIVE:
        case MyCSS_SELECTORS_SUB_TYPE_PSEUDO_CLASS_FOCUS:
        case MyCSS_SELECTORS_SUB_TYPE_PSEUDO_CLASS_HOVER:
        case MyCSS_SELECTORS_SUB_TYPE_PSEUDO_CLASS_VISITED:
        case MyCSS_SELECTORS_SUB_TYPE_PSEUDO_CLASS_TARGET:
        case MyCSS_SELECTORS_SUB_TYPE_PSEUDO_CLASS_DROP:
        case MyCSS_SELECTORS_SUB_TYPE_PSEUDO_CLASS_CURRENT:
        case MyCSS_SELECTORS_SUB_TYPE_PSEUDO_CLASS_PAST:
        case MyCSS_SELECTORS_SUB_TYPE_PSEUDO_CLASS_FUTURE:
        case MyCSS_SELECTORS_SUB_TYPE_PSEUDO_CLASS_USER_ERROR:
            return false;
        // Where Modest's tests are not the browser's.
        case MyCSS_SELECTORS_SUB_TYPE_PSEUDO_CLASS_EMPTY:
            return isEmpty(node);
        case MyCSS_SELECTORS_SUB_TYPE_PSEUDO_CLASS_LINK:
        case MyCSS_SELECTORS_SUB_TYPE_PSEUDO_CLASS_ANY_LINK:
            return isLink(node);
        case MyCSS_SELECTORS_SUB_TYPE_PSEUDO_CLASS_ENABLED:
        case MyCSS_SELECTORS_SUB_TYPE_PSEUDO_CLASS_DISABLED: {
            const std::optional<bool> disabled = disabledControl(node);
            return disabled &&
                   *disabled == (entry->sub_type == MyCSS_SELECTORS_SUB_TYPE_PSEUDO_CLASS_DISABLED);
        }
        case MyCSS_SELECTORS_SUB_TYPE_PSEUDO_CLASS_READ_ONLY:
        case MyCSS_SELECTORS_SUB_TYPE_PSEUDO_CLASS_READ_WRITE:
            return isEditable(node) == (entry->sub_type == MyCSS_SELECTORS_SUB_TYPE_PSEUDO_CLASS_READ_WRITE);
        // Both match the element whose parent is no element, that is, the top element of the tree.
        case MyCSS_SELECTORS_SUB_TYPE_PSEUDO_CLASS_SCOPE:
        case MyCSS_SELECTORS_SUB_TYPE_PSEUDO_CLASS_ROOT:
            return parentElement(node) == nullptr;
        default:
            return modest_finder_selector_type_pseudo_class(finder.get(), node, entry, &ignored);
        }
    case MyCSS_SELECTORS_TYPE_PSEUDO_CLASS_FUNCTION:
        switch (entry->sub_type) {
        // `:not()` fails when any one argument matches; `:is()`, and `:current()` read as
        // `:where()`, need just one.
        case MyCSS_SELECTORS_SUB_TYPE_PSEUDO_CLASS_FUNCTION_NOT:
            return !matchesAny(argumentsOf(entry), node);
        case MyCSS_SELECTORS_SUB_TYPE_PSEUDO_CLASS_FUNCTION_MATCHES:
        case MyCSS_SELECTORS_SUB_TYPE_PSEUDO_CLASS_FUNCTION_CURRENT:
            return matchesAny(argumentsOf(entry), node);
        default:
            return modest_finder_selector_type_pseudo_class_function(finder.get(), node, entry, &ignored);
        }
    // Any other type fails. This includes a pseudo-element reached as the last entry of a
    // function's argument, such as one inside `:is()`.
    default:
        return false;
    }
}

// Each argument is matched from its rightmost entry, against the same node and within the same
// budget as the selector around it.
bool Cascade::Rules::matchesAny(const mycss_selectors_list_t* list, myhtml_tree_node_t* node) const
{
    for (std::size_t i = 0; i < list->entries_list_length; ++i) {
        mycss_selectors_entry_t* last = list->entries_list[i].entry;
        while (last->next)
            last = last->next;
        if (matchesFrom(last, node))
            return true;
    }
    return false;
}

// Matches the selector that ends with `last` from right to left: its rightmost compound against
// the node, the rest against the nodes its combinators lead to.
bool Cascade::Rules::matchesFrom(mycss_selectors_entry_t* last, myhtml_tree_node_t* node) const
{
    // Each call costs one step. Once the element's budget is spent, every further call fails, so a
    // long descendant chain over a deep tree ends as no match instead of running on.
    if (--budget < 0)
        return false;
    // Checks the rightmost compound from right to left, stopping at the entry that carries a
    // combinator. Example: `div.a > p.b` is stored as div, .a, p (carrying `>`), .b. Matching
    // checks .b, then p, then leaves `before` at .a to be matched against the parent.
    mycss_selectors_entry_t* entry = last;
    for (;;) {
        if (!matchesSimple(entry, node))
            return false;
        if (entry->combinator != MyCSS_SELECTORS_COMBINATOR_UNDEF || !entry->prev)
            break;
        entry = entry->prev;
    }
    mycss_selectors_entry_t* before = entry->prev;
    // With nothing further to the left, the selector matches only if its first entry carries no
    // combinator, so a leading combinator never matches.
    if (!before)
        return entry->combinator == MyCSS_SELECTORS_COMBINATOR_UNDEF;
    switch (entry->combinator) {
    // Tries each ancestor element in turn, nearest first, and stops at the first one that matches
    // the rest of the selector or when the budget runs out.
    case MyCSS_SELECTORS_COMBINATOR_DESCENDANT:
        for (myhtml_tree_node_t* ancestor = parentElement(node); ancestor && budget > 0;
             ancestor = parentElement(ancestor)) {
            if (matchesFrom(before, ancestor))
                return true;
        }
        return false;
    case MyCSS_SELECTORS_COMBINATOR_CHILD: {
        myhtml_tree_node_t* parent = parentElement(node);
        return parent && matchesFrom(before, parent);
    }
    // `+` looks only at the nearest preceding element sibling; `~` below tries every preceding
    // element sibling.
    case MyCSS_SELECTORS_COMBINATOR_NEXT_SIBLING: {
        myhtml_tree_node_t* sibling = previousElement(node);
        return sibling && matchesFrom(before, sibling);
    }
    case MyCSS_SELECTORS_COMBINATOR_FOLLOWING_SIBLING:
        for (myhtml_tree_node_t* sibling = previousElement(node); sibling && budget > 0;
             sibling = previousElement(sibling)) {
            if (matchesFrom(before, sibling))
                return true;
        }
        return false;
    // Any other combinator matches nothing.
    default:
        return false;
    }
}

// Lists the selectors worth matching against the element: every universal one, plus those filed
// under its tag, its id or one of its classes. Selectors filed under anything the element lacks
// are never tried. `out` is overwritten, so the caller can reuse one buffer for every element.
void Cascade::Rules::candidatesOf(myhtml_tree_node_t* node, std::vector<std::uint32_t>& out) const
{
    // A rule met twice (a class named twice) is applied twice, to the same effect.
    const auto add = [&](const Index& index, std::string_view key) {
        if (const auto found = index.find(key); found != index.end())
            out.insert(out.end(), found->second.begin(), found->second.end());
    };
    out.assign(universal.begin(), universal.end());
    const HtmlNode* element = reinterpret_cast<const HtmlNode*>(node);
    if (!byTag.empty())
        add(byTag, localNameOf(element));
    // Attributes are scanned only when some selector is filed by id or class.
    if (byId.empty() && byClass.empty())
        return;
    for (AttributeCursor cursor(element); !cursor.atEnd(); cursor.next()) {
        const HtmlAttribute attribute = cursor.current();
        // The `id` value and each class token are looked up exactly as written. An id value
        // containing spaces is looked up whole.
        if (attribute.name == "id")
            add(byId, attribute.value);
        else if (attribute.name == "class" && !byClass.empty())
            forEachToken(attribute.value, [&](std::string_view name) { add(byClass, name); });
    }
}

// A failure to set up MyCSS or Modest is thrown as std::bad_alloc.
Cascade::Cascade(const StyleSheetSet& sheets) : m_rules(std::make_unique<Rules>())
{
    Rules& rules = *m_rules;
    rules.library.reset(mycss_create());
    if (!rules.library || mycss_init(rules.library.get()) != MyCSS_STATUS_OK)
        throw std::bad_alloc();
    rules.entry.reset(mycss_entry_create());
    if (!rules.entry || mycss_entry_init(rules.library.get(), rules.entry.get()) != MyCSS_STATUS_OK)
        throw std::bad_alloc();
    rules.finder.reset(modest_finder_create_simple());
    if (!rules.finder)
        throw std::bad_alloc();

    for (const StyleRule& rule : sheets.rules()) {
        mystatus_t status = MyCSS_STATUS_OK;
        mycss_selectors_list_t* list =
            mycss_selectors_parse(mycss_entry_selectors(rules.entry.get()), MyENCODING_UTF_8,
                                  rule.selectors.data(), rule.selectors.size(), &status);
        Specificity ignored;
        // Any invalid selector in the list drops the rule before it receives a number, so rule
        // numbers stay dense and in sheet order. styleOf relies on that order for its final
        // tie-break. Specificity is worked out again below for each selector alone.
        if (status != MyCSS_STATUS_OK || !validList(list, ignored, 0))
            continue; // one invalid selector drops the rule, as in a browser
        const auto ruleIndex = std::uint32_t(rules.declarations.size());
        rules.declarations.push_back(rule.declarations);
        // The rule's layer rank, which is the first key in the cascade's ordering.
        rules.normalRank.push_back(sheets.layerRank(rule.layer));
        for (std::size_t i = 0; i < list->entries_list_length; ++i) {
            Specificity specificity;
            int compounds = 0;
            validSelector(list->entries_list[i].entry, specificity, 0, compounds);
            mycss_selectors_entry_t* last = list->entries_list[i].entry;
            while (last->next)
                last = last->next;
            Pseudo pseudo = Pseudo::None;
            if (last->type == MyCSS_SELECTORS_TYPE_PSEUDO_ELEMENT) {
                pseudo = last->sub_type == MyCSS_SELECTORS_SUB_TYPE_PSEUDO_ELEMENT_BEFORE  ? Pseudo::Before
                         : last->sub_type == MyCSS_SELECTORS_SUB_TYPE_PSEUDO_ELEMENT_AFTER ? Pseudo::After
                                                                                           : Pseudo::Other;
                // Boxes of no text of the element's own; and `::before` of any element (alone or
                // after a combinator), which no page sets content for but icon fonts' own.
                if (pseudo == Pseudo::Other || !last->prev ||
                    last->combinator != MyCSS_SELECTORS_COMBINATOR_UNDEF)
                    continue;
                // Matching then starts at the element the pseudo-element belongs to:
                // `a.icon::before` matches from `.icon`, and its declarations go to the `before`
                // box.
                last = last->prev;
            }
            // 1023 is the largest value that fits in 10 bits.
            const auto clamp = [](std::uint32_t n) { return std::min<std::uint32_t>(n, 1023); };
            const auto index = std::uint32_t(rules.selectors.size());
            rules.selectors.push_back(
                {last, ruleIndex,
                 clamp(specificity.a) << 20 | clamp(specificity.b) << 10 | clamp(specificity.c), pseudo});
            // Indexed by the most telling part of its rightmost compound.
            const mycss_selectors_entry_t* id = nullptr;
            const mycss_selectors_entry_t* className = nullptr;
            const mycss_selectors_entry_t* tag = nullptr;
            // Scans only the rightmost compound, which the element itself must match. An id is
            // preferred, then a class, then a tag. Within one kind the leftmost wins, so `.a.b` is
            // filed under "a" and `ul li.item` under "item". A namespaced tag, or a compound such
            // as `*[href]`, goes to the universal list.
            for (const mycss_selectors_entry_t* entry = last; entry; entry = entry->prev) {
                if (entry->type == MyCSS_SELECTORS_TYPE_ID)
                    id = entry;
                else if (entry->type == MyCSS_SELECTORS_TYPE_CLASS)
                    className = entry;
                else if (entry->type == MyCSS_SELECTORS_TYPE_ELEMENT && keyOf(entry) != "*" &&
                         !entry->ns_entry)
                    tag = entry;
                if (entry->combinator != MyCSS_SELECTORS_COMBINATOR_UNDEF)
                    break;
            }
            if (id) {
                rules.byId[keyOf(id)].push_back(index);
            } else if (className) {
                rules.byClass[keyOf(className)].push_back(index);
            } else if (tag) {
                std::string name = lowered(keyOf(tag));
                // Looks up the lowered name before storing it, so each distinct tag name is kept
                // once in `loweredTags`.
                if (const auto known = rules.byTag.find(std::string_view(name)); known != rules.byTag.end())
                    known->second.push_back(index);
                else
                    rules.byTag[rules.loweredTags.emplace_back(std::move(name))].push_back(index);
            } else {
                rules.universal.push_back(index);
            }
        }
    }
}

// Defined here, where Rules is complete, as std::unique_ptr needs for its deleter.
Cascade::~Cascade() = default;

// True when no selector survived, in which case cascadeOf gives no cascade at all.
bool Cascade::empty() const
{
    return m_rules->selectors.empty();
}

namespace {

// One selector of a rule that matched the element, with the keys the cascade orders by.
struct Match
{
    std::uint32_t rank; // the layer's
    std::uint32_t specificity;
    std::uint32_t rule;
    Pseudo pseudo;
};

// Shared by every element that no rule matches and that has no `style` attribute, so those
// elements add nothing to `styles`.
const MatchedStyle Unstyled;

} // namespace

// The first call for an element works out its style and keeps it in the node's user data. Any
// later call returns that kept style, whatever `styleAttribute` it passes.
const MatchedStyle& Cascade::styleOf(const HtmlNode* element,
                                     std::optional<std::string_view> styleAttribute) const
{
    const Rules& rules = *m_rules;
    myhtml_tree_node_t* node = asMyHtml(element);
    if (const void* known = myhtml_node_get_data(node))
        return *static_cast<const MatchedStyle*>(known);
    // thread_local buffers, reused from element to element on the same thread.
    thread_local std::vector<std::uint32_t> candidates;
    rules.candidatesOf(node, candidates);
    thread_local std::vector<Match> matched;
    matched.clear();
    rules.budget = MatchBudget;
    for (const std::uint32_t index : candidates) {
        const Selector& selector = rules.selectors[index];
        if (rules.matchesFrom(selector.last, node))
            matched.push_back(
                {rules.normalRank[selector.rule], selector.specificity, selector.rule, selector.pseudo});
    }
    if (matched.empty() && !styleAttribute) {
        myhtml_node_set_data(node, const_cast<MatchedStyle*>(&Unstyled));
        return Unstyled;
    }
    MatchedStyle style;
    // Inline normal declarations are applied after every rule's normal ones and so beat them. A
    // rule's important declarations still override them, and inline important ones come last of
    // all.
    const DeclarationBlock inline_ = styleAttribute ? parseDeclarations(*styleAttribute) : DeclarationBlock();
    InlineStyle before;
    InlineStyle after;
    const auto target = [&](Pseudo pseudo) -> InlineStyle& {
        return pseudo == Pseudo::Before ? before : pseudo == Pseudo::After ? after : style.element;
    };
    // Normal declarations: later layers, then more specific selectors, then later rules win.
    std::ranges::sort(matched, {}, [](const Match& m) { return std::tie(m.rank, m.specificity, m.rule); });
    for (const Match& match : matched)
        target(match.pseudo).cascade(rules.declarations[match.rule].normal);
    style.element.cascade(inline_.normal);
    // Important ones: earlier layers win.
    std::ranges::sort(matched, [](const Match& x, const Match& y) {
        return std::tie(y.rank, x.specificity, x.rule) < std::tie(x.rank, y.specificity, y.rule);
    });
    for (const Match& match : matched)
        target(match.pseudo).cascade(rules.declarations[match.rule].important);
    style.element.cascade(inline_.important);

    // A pseudo box yields text only when its `content` was set to a value, not to one that parsed
    // as nothing, and its `display` is not `none`. `content: "x"; display: none` therefore yields
    // nothing.
    const auto generated = [](const InlineStyle& pseudo) -> std::optional<std::string> {
        if (pseudo.content.kind != Declared<std::optional<std::string>>::Set || !pseudo.content.value)
            return std::nullopt;
        if (pseudo.display.kind == Declared<Display>::Set && pseudo.display.value == Display::None)
            return std::nullopt;
        return pseudo.content.value;
    };
    style.before = generated(before);
    style.after = generated(after);
    MatchedStyle& kept = rules.styles.emplace_back(std::move(style));
    myhtml_node_set_data(node, &kept);
    return kept;
}

namespace {

// A local sheet that `url` names relative to `folder`: a relative address or a `file:` one;
// nothing for any other (no network is ever asked), nor for what is no regular file or is
// larger than a sheet may be.
std::optional<StyleSheetSet::Imported> readLocalSheet(std::string_view url, std::string_view folder)
{
    // Without a document folder, no relative address can be resolved, so nothing is read.
    if (folder.empty())
        return std::nullopt;
    const QString address = QString::fromUtf8(url.data(), qsizetype(url.size())).trimmed();
    // A protocol-relative address such as `//host/a.css` is refused.
    if (address.isEmpty() || address.startsWith(QLatin1String("//")))
        return std::nullopt;
    const QUrl parsed(address);
    QString path;
    // A `file:` address gives its local path. An address without a scheme is percent-decoded and
    // joined to `folder`, and so is one whose one-letter scheme is followed at once by a colon,
    // such as `c:/a.css`. Any other scheme leaves the path empty.
    if (parsed.scheme().compare(QLatin1String("file"), Qt::CaseInsensitive) == 0)
        path = parsed.toLocalFile();
    else if (parsed.scheme().isEmpty() || (parsed.scheme().size() == 1 && address.at(1) == u':'))
        path = QDir(QString::fromUtf8(folder.data(), qsizetype(folder.size())))
                   .filePath(QUrl::fromPercentEncoding(parsed.path(QUrl::FullyEncoded).toUtf8()));
    if (path.isEmpty())
        return std::nullopt;
    path = QDir::cleanPath(path);
    const QByteArray nativePath = QFile::encodeName(path);
    // O_NONBLOCK keeps the open from waiting when the path is a FIFO, and the fstat check below
    // then turns it away. O_CLOEXEC keeps the descriptor out of child processes.
    const int fd = ::open(nativePath.constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return std::nullopt;
    struct stat facts
    {
    };
    std::string bytes;
    // The size comes from fstat before any read. Reading retries on EINTR and stops at end of file
    // or on an error, keeping whatever was read so far.
    if (::fstat(fd, &facts) == 0 && S_ISREG(facts.st_mode) &&
        std::size_t(facts.st_size) <= MaxLinkedSheetBytes) {
        bytes.resize(std::size_t(facts.st_size));
        std::size_t filled = 0;
        while (filled < bytes.size()) {
            const ssize_t got = ::read(fd, bytes.data() + filled, bytes.size() - filled);
            if (got < 0 && errno == EINTR)
                continue;
            if (got <= 0)
                break;
            filled += std::size_t(got);
        }
        bytes.resize(filled);
    } else {
        ::close(fd);
        return std::nullopt;
    }
    ::close(fd);
    // A UTF-8 byte-order mark is dropped. The folder returned with the text becomes the base for
    // the sheet's own imports in cascadeOf's importer.
    if (bytes.starts_with("\xEF\xBB\xBF"))
        bytes.erase(0, 3);
    return StyleSheetSet::Imported{decodeHtmlAs(bytes, "UTF-8"),
                                   QFileInfo(path).absolutePath().toStdString()};
}

// Case-insensitive, so `rel="Alternate StyleSheet"` has both tokens and that link is skipped.
bool hasToken(std::string_view list, std::string_view token)
{
    bool found = false;
    forEachToken(list, [&](std::string_view name) { found = found || equalsIgnoringAsciiCase(name, token); });
    return found;
}

// A missing or empty `type` counts as CSS. Otherwise only an exact `text/css`, in any case, does,
// so `text/css; charset=utf-8` does not.
bool isCssType(std::optional<std::string_view> type)
{
    return !type || type->empty() || equalsIgnoringAsciiCase(*type, "text/css");
}

} // namespace

// Returns nullptr when styles are turned off, when no sheet yields a rule, or when no selector is
// kept.
std::unique_ptr<Cascade> cascadeOf(const HtmlNode* document, const StyleSheetOptions& options)
{
    if (!options.apply)
        return nullptr;
    // Imports inside a linked sheet resolve against that sheet's folder. Those with no base
    // resolve against the document's folder.
    StyleSheetSet sheets([&](std::string_view url, std::string_view base) {
        return readLocalSheet(url, base.empty() ? std::string_view(options.folder) : base);
    });
    // In tree order, the content of templates left out; iterative, as documents nest deeply.
    std::vector<const HtmlNode*> stack;
    // Children are pushed last to first so that pops come in tree order. Sheets are therefore
    // added in document order, which sets the order of their rules.
    for (const HtmlNode* child = lastChild(document); child; child = previousSibling(child))
        stack.push_back(child);
    while (!stack.empty()) {
        const HtmlNode* node = stack.back();
        stack.pop_back();
        if (kindOf(node) != NodeKind::Element)
            continue;
        if (isHtmlElement(node, Tag::Style)) {
            if (isCssType(attributeOf(node, "type")) &&
                mediaQueryHolds(attributeOf(node, "media").value_or(""))) {
                std::string css;
                // The sheet is the concatenation of the element's text children only.
                for (const HtmlNode* text = firstChild(node); text; text = nextSibling(text)) {
                    if (kindOf(text) == NodeKind::Text)
                        css += textOf(text);
                }
                sheets.addSheet(css);
            }
            continue;
        }
        if (isHtmlElement(node, Tag::Link)) {
            const std::optional<std::string_view> rel = attributeOf(node, "rel");
            const std::optional<std::string_view> href = attributeOf(node, "href");
            if (rel && href && hasToken(*rel, "stylesheet") && !hasToken(*rel, "alternate") &&
                isCssType(attributeOf(node, "type")) &&
                mediaQueryHolds(attributeOf(node, "media").value_or(""))) {
                if (std::optional<StyleSheetSet::Imported> sheet = readLocalSheet(*href, options.folder))
                    sheets.addSheet(sheet->text, sheet->address);
            }
            continue;
        }
        // A template's contents are skipped, so any `style` or `link` inside one is ignored.
        // `style` and `link` themselves are not descended into either.
        if (isHtmlElement(node, Tag::Template))
            continue;
        for (const HtmlNode* child = lastChild(node); child; child = previousSibling(child))
            stack.push_back(child);
    }
    if (sheets.rules().empty())
        return nullptr;
    auto cascade = std::make_unique<Cascade>(sheets);
    if (cascade->empty())
        return nullptr;
    return cascade;
}

} // namespace orvello
