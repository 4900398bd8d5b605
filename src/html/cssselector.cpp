/*
 * Parses a CSS selector list once and finds the elements it matches in a parsed HTML tree, as
 * `querySelectorAll` would. `parse` builds an engine in order (parser, entry, selector list,
 * finder) and checks the parsed list with `verdictOn` before a finder is made; lists that are
 * unreadable or unmatchable are refused with a reason. `matchesIn` then runs that finder over the
 * whole document and turns the result into a sorted list of nodes with no duplicates. The engine
 * holds the library's state for the selector's whole life.
 */
#include "cssselector.h"

#include <algorithm>
#include <modest/finder/finder.h>
#include <mycss/mycss.h>
#include <mycss/selectors/init.h>
#include <mycss/selectors/list.h>
#include <myhtml/myhtml.h>

namespace orvello {

struct CssSelector::Engine
{
    mycss_t* css = nullptr;
    mycss_entry_t* entry = nullptr;
    mycss_selectors_list_t* list = nullptr;
    modest_finder_t* finder = nullptr;

    // Teardown runs in reverse order of creation: the list is destroyed through the entry's
    // selector context, so the entry must still exist then. Each pointer is checked, so an engine
    // that `parse` left partly built is torn down too.
    ~Engine()
    {
        if (finder)
            modest_finder_destroy(finder, true);
        if (list)
            mycss_selectors_list_destroy(mycss_entry_selectors(entry), list, true);
        if (entry)
            mycss_entry_destroy(entry, true);
        if (css)
            mycss_destroy(css, true);
    }
};

namespace {

enum class Verdict
{
    Valid,
    Invalid,
    Unsupported,
};

// The reader keeps going past what it cannot read: a list with an empty selector (`a,`), a
// selector ending in a combinator (`td >`) or holding a part it could not read (`::`, `a[`)
// is left with an empty chain or an entry of no type. The engine has no language or direction
// to match `:lang()` and `:dir()` against, and `:contains()` is no standard selector.
Verdict verdictOn(const mycss_selectors_list_t& list)
{
    // A list the parser flagged as bad, or one with no selectors at all, is refused outright.
    if (list.flags & MyCSS_SELECTORS_FLAGS_SELECTOR_BAD || list.entries_list_length == 0)
        return Verdict::Invalid;
    for (std::size_t index = 0; index < list.entries_list_length; ++index) {
        const mycss_selectors_entry_t* entry = list.entries_list[index].entry;
        // A missing chain is how an empty selector such as the one after the comma in `a,` comes
        // back.
        if (!entry)
            return Verdict::Invalid;
        // Every simple selector along the chain is checked, not just the first.
        for (; entry; entry = entry->next) {
            if (entry->type == MyCSS_SELECTORS_TYPE_UNDEF ||
                (entry->flags & MyCSS_SELECTORS_FLAGS_SELECTOR_BAD))
                return Verdict::Invalid;
            // Only pseudo-class functions need a closer look by sub-type; other entries already
            // passed the checks above.
            if (entry->type != MyCSS_SELECTORS_TYPE_PSEUDO_CLASS_FUNCTION)
                continue;
            switch (entry->sub_type) {
            case MyCSS_SELECTORS_SUB_TYPE_PSEUDO_CLASS_FUNCTION_LANG:
            case MyCSS_SELECTORS_SUB_TYPE_PSEUDO_CLASS_FUNCTION_DIR:
                return Verdict::Unsupported;
            case MyCSS_SELECTORS_SUB_TYPE_PSEUDO_CLASS_FUNCTION_UNDEF:
            case MyCSS_SELECTORS_SUB_TYPE_PSEUDO_CLASS_FUNCTION_UNKNOWN:
            case MyCSS_SELECTORS_SUB_TYPE_PSEUDO_CLASS_FUNCTION_CONTAINS:
                return Verdict::Invalid;
            default:
                break;
            }
        }
    }
    return Verdict::Valid;
}

} // namespace

CssSelector::CssSelector(std::string text, std::unique_ptr<Engine> engine)
    : m_text(std::move(text)), m_engine(std::move(engine))
{}

CssSelector::~CssSelector() = default;

std::unique_ptr<CssSelector> CssSelector::parse(std::string_view text, std::string* whyNot)
{
    // `whyNot` is written only when the text is refused, and only when the caller gave one.
    const auto refuse = [&](Verdict verdict) {
        if (whyNot)
            *whyNot = verdict == Verdict::Unsupported ? "uses :lang() or :dir(), which cannot be matched here"
                                                      : "is not a valid CSS selector";
        return nullptr;
    };
    // An empty list, or one of white space only, is no selector at all.
    if (std::ranges::all_of(
            text, [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f'; }))
        return refuse(Verdict::Invalid);
    auto engine = std::make_unique<Engine>();
    engine->css = mycss_create();
    // Failing to create or set up the library is not the text's fault, so it throws instead of
    // refusing; the engine's destructor frees what was made.
    if (!engine->css || mycss_init(engine->css) != MyCSS_STATUS_OK)
        throw std::bad_alloc();
    engine->entry = mycss_entry_create();
    if (!engine->entry || mycss_entry_init(engine->css, engine->entry) != MyCSS_STATUS_OK)
        throw std::bad_alloc();
    mystatus_t status = MyCSS_STATUS_OK;
    // The text is handed over as UTF-8 bytes with its length, so it needs no terminating NUL.
    engine->list = mycss_selectors_parse(mycss_entry_selectors(engine->entry), MyENCODING_UTF_8, text.data(),
                                         text.size(), &status);
    if (!engine->list || status != MyCSS_STATUS_OK)
        return refuse(Verdict::Invalid);
    if (const Verdict verdict = verdictOn(*engine->list); verdict != Verdict::Valid)
        return refuse(verdict);
    // The finder is made only once the selector has passed `verdictOn`.
    engine->finder = modest_finder_create_simple();
    if (!engine->finder)
        throw std::bad_alloc();
    // The constructor is private, so `make_unique` cannot reach it.
    return std::unique_ptr<CssSelector>(new CssSelector(std::string(text), std::move(engine)));
}

std::vector<const HtmlNode*> CssSelector::matchesIn(const HtmlTree& tree) const
{
    // HtmlNode is the parser's node under another name (htmlparse.cpp).
    auto* document = reinterpret_cast<myhtml_tree_node_t*>(const_cast<HtmlNode*>(tree.document()));
    myhtml_collection_t* collection = nullptr;
    // On failure, any partial collection is freed before throwing, so it does not leak.
    if (modest_finder_by_selectors_list(m_engine->finder, document, m_engine->list, &collection) !=
        MyCSS_STATUS_OK) {
        if (collection)
            myhtml_collection_destroy(collection);
        throw std::bad_alloc();
    }
    std::vector<const HtmlNode*> found;
    if (collection) {
        found.reserve(collection->length);
        for (std::size_t index = 0; index < collection->length; ++index)
            found.push_back(reinterpret_cast<const HtmlNode*>(collection->list[index]));
        myhtml_collection_destroy(collection);
    }
    // Sorting by address puts any node found twice side by side for `unique` to drop, so each
    // element appears once. The order is by pointer value, not document order.
    std::ranges::sort(found);
    found.erase(std::unique(found.begin(), found.end()), found.end()); // clang 14 lacks ranges::subrange
    return found;
}

} // namespace orvello
