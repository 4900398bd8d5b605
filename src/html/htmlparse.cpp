#include "htmlparse.h"

#include "asciicase.h"
#include "quirksmode.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <memory>
#include <myhtml/myhtml.h>
#include <myhtml/token.h>
#include <myhtml/tree.h>
#include <new>
#include <string>
#include <unordered_set>

// MyHTML (libmodest) in its single-thread mode: on two cores its threads only cost time.
// Of its defects this unit keeps the rest of the program clear: it is given only valid UTF-8 and
// never asked to decode; a name given twice is read the first time; attributes without a name
// (`<input autofocus />` gets one) are passed over and those without a value read as empty.

#if defined(__SANITIZE_ADDRESS__)
#define ORVELLO_ADDRESS_SANITIZER 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define ORVELLO_ADDRESS_SANITIZER 1
#endif
#endif
// MyHTML keeps each piece of a tree's text memory that it frees in a list sorted by size, and
// every later allocation from that memory walks the list from its smallest piece until one is
// large enough. Pieces too small for anything pile up at its start: on a page of 100 MB each
// allocation walked up to 200 of them, a quarter of the whole parse. The library calls this
// function through its symbol table, so this definition stands in for its own: freed pieces are
// dropped instead. Nothing is lost, as a tree's memory is freed whole with the tree; the page
// parsed in 3.3 s instead of 4.6, at the same peak memory.
extern "C" __attribute__((visibility("default"))) void mchar_async_cache_add(mchar_async_cache_t*, void*,
                                                                             size_t)
{}

// When a text follows a text node (`a</x>a</x>...` in a body, text foster-parented before a
// table, a cell's text between ignored tags), MyHTML joins it onto that node's text, growing the
// string to the exact new length. Each token's own text lies in the same memory behind it, so the
// string never grows in place: every join copied the whole text into a new piece and left the old
// one, and 80,000 joins of one letter took 3.4 GB. This definition stands in for the library's
// the same way and does what it does, but grows the joined text to at least twice its size, so
// that the joins take time and memory in proportion to the text.
extern "C" __attribute__((visibility("default"))) myhtml_token_node_t*
myhtml_token_merged_two_token_string(myhtml_tree_t* tree, myhtml_token_node_t* to, myhtml_token_node_t* from,
                                     bool reverse)
{
    myhtml_token_node_wait_for_done(tree->token, to);
    myhtml_token_node_wait_for_done(tree->token, from);
    to->raw_begin = 0;
    to->raw_length = 0;
    const auto append = [](mycore_string_t& target, const mycore_string_t& text) {
        const std::size_t needed = target.length + text.length + 1;
        if (needed >= target.size)
            mycore_string_realloc(&target, std::max(needed + 1, target.size * 2));
        mycore_string_append(&target, text.data, text.length);
    };
    // The library's cases as it has them (a join in front of a text never happens: text goes
    // in front of a table only); only the growth differs.
    if (to->str.node_idx == tree->mchar_node_id) {
        if (!reverse)
            append(to->str, from->str);
        return to;
    }
    if (from->str.node_idx == tree->mchar_node_id) {
        if (reverse)
            append(from->str, to->str);
        else
            append(to->str, from->str);
        return from;
    }
    mycore_string_t joined;
    mycore_string_init(tree->mchar, tree->mchar_node_id, &joined, to->str.length + from->str.length + 2);
    append(joined, reverse ? from->str : to->str);
    append(joined, reverse ? to->str : from->str);
    to->str = joined;
    return to;
}

#ifdef ORVELLO_ADDRESS_SANITIZER
// When MyHTML joins a text to the one before it, it may copy it with memcpy onto memory the
// copy overlaps, the target before the source: a forward copy, which glibc's memcpy (memmove's
// code) makes right. Not ours to mend; the sanitizer is told so for that one function.
extern "C" const char* __asan_default_suppressions()
{
    return "interceptor_via_fun:mycore_string_append\n";
}
#endif

namespace orvello {

namespace {

myhtml_tree_node_t* asMyHtml(const HtmlNode* node)
{
    return reinterpret_cast<myhtml_tree_node_t*>(const_cast<HtmlNode*>(node));
}

const HtmlNode* asHtmlNode(const myhtml_tree_node_t* node)
{
    return reinterpret_cast<const HtmlNode*>(node);
}

std::string_view view(const mycore_string_t& string)
{
    return string.data ? std::string_view(string.data, string.length) : std::string_view();
}

// One parser per thread, kept for its whole life: setting one up costs more than a small page.
myhtml_t* parserOfThisThread()
{
    struct Destroy
    {
        void operator()(myhtml_t* parser) const { myhtml_destroy(parser); }
    };
    thread_local const std::unique_ptr<myhtml_t, Destroy> parser = [] {
        std::unique_ptr<myhtml_t, Destroy> created(myhtml_create());
        if (!created ||
            myhtml_init(created.get(), MyHTML_OPTIONS_PARSE_MODE_SINGLE, 1, 0) != MyHTML_STATUS_OK)
            throw std::bad_alloc();
        return created;
    }();
    return parser.get();
}

struct DestroyTree
{
    void operator()(myhtml_tree_t* tree) const { myhtml_tree_destroy(tree); }
};
using TreeOwner = std::unique_ptr<myhtml_tree_t, DestroyTree>;

TreeOwner newTree()
{
    TreeOwner tree(myhtml_tree_create());
    if (!tree || myhtml_tree_init(tree.get(), parserOfThisThread()) != MyHTML_STATUS_OK)
        throw std::bad_alloc();
    return tree;
}

// The parser fails only when it runs out of memory.
void check(mystatus_t status)
{
    if (status != MyHTML_STATUS_OK)
        throw std::bad_alloc();
}

void* noteHeadEnd(myhtml_tree_t*, myhtml_token_node_t* token, void* headEnd)
{
    auto& offset = *static_cast<std::optional<std::size_t>*>(headEnd);
    if (!offset && token->tag_id == MyHTML_TAG_HEAD && (token->type & MyHTML_TOKEN_TYPE_CLOSE))
        offset = token->element_begin;
    return headEnd;
}

// The mode a document type token gives the document. Its attributes are the parser's record of
// it: the name, then `PUBLIC` or `SYSTEM` and the identifiers that follow in the text.
QuirksMode documentTypeModeOf(const myhtml_token_node_t* documentType)
{
    const myhtml_token_attr_t* name = documentType->attr_first;
    const myhtml_token_attr_t* keyword = name ? name->next : nullptr;
    const myhtml_token_attr_t* first = keyword ? keyword->next : nullptr;
    const myhtml_token_attr_t* second = first ? first->next : nullptr;
    std::optional<std::string_view> publicId;
    std::optional<std::string_view> systemId;
    if (keyword && equalsIgnoringAsciiCase(view(keyword->value), "public")) {
        if (first)
            publicId = view(first->value);
        if (second)
            systemId = view(second->value);
    } else if (keyword && equalsIgnoringAsciiCase(view(keyword->value), "system") && first) {
        systemId = view(first->value);
    }
    return quirksModeOf(name ? view(name->key) : std::string_view(), publicId, systemId);
}

// The parser puts a document in quirks mode for hardly any document type but a missing one (HTML
// 4.01 transitional without a system identifier, 3.2 and the like are not). Ours, by the
// standard's rules, is laid over its own, once it has read the type and before the next token.
struct QuirksWatch
{
    std::optional<QuirksMode> documentTypeMode;
};

void* watchQuirks(myhtml_tree_t* tree, myhtml_token_node_t* token, void* context)
{
    auto& watch = *static_cast<QuirksWatch*>(context);
    if (watch.documentTypeMode) {
        if (*watch.documentTypeMode == QuirksMode::Quirks)
            tree->compat_mode = MyHTML_TREE_COMPAT_MODE_QUIRKS;
        else if (*watch.documentTypeMode == QuirksMode::LimitedQuirks &&
                 tree->compat_mode == MyHTML_TREE_COMPAT_MODE_NO_QUIRKS)
            tree->compat_mode = MyHTML_TREE_COMPAT_MODE_LIMITED_QUIRKS;
        myhtml_callback_after_token_done_set(tree, nullptr, nullptr);
        return nullptr;
    }
    if (token->tag_id == MyHTML_TAG__DOCTYPE) {
        watch.documentTypeMode = documentTypeModeOf(token);
        return context;
    }
    // Before the type, white space and comments may come; anything else settles the mode.
    const std::string_view text = view(token->str);
    const bool blank = std::all_of(text.begin(), text.end(), [](char c) {
        return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f';
    });
    if (token->tag_id != MyHTML_TAG__COMMENT && !(token->tag_id == MyHTML_TAG__TEXT && blank)) {
        myhtml_callback_after_token_done_set(tree, nullptr, nullptr);
        return nullptr;
    }
    return context;
}

// Whether the tokenizer is inside a start or end tag.
bool endsInTag(myhtml_tokenizer_state state)
{
    switch (state) {
    case MyHTML_TOKENIZER_STATE_TAG_NAME:
    case MyHTML_TOKENIZER_STATE_BEFORE_ATTRIBUTE_NAME:
    case MyHTML_TOKENIZER_STATE_ATTRIBUTE_NAME:
    case MyHTML_TOKENIZER_STATE_AFTER_ATTRIBUTE_NAME:
    case MyHTML_TOKENIZER_STATE_BEFORE_ATTRIBUTE_VALUE:
    case MyHTML_TOKENIZER_STATE_ATTRIBUTE_VALUE_DOUBLE_QUOTED:
    case MyHTML_TOKENIZER_STATE_ATTRIBUTE_VALUE_SINGLE_QUOTED:
    case MyHTML_TOKENIZER_STATE_ATTRIBUTE_VALUE_UNQUOTED:
    case MyHTML_TOKENIZER_STATE_CHARACTER_REFERENCE_IN_ATTRIBUTE_VALUE:
    case MyHTML_TOKENIZER_STATE_AFTER_ATTRIBUTE_VALUE_QUOTED:
    case MyHTML_TOKENIZER_STATE_SELF_CLOSING_START_TAG:
        return true;
    default:
        return false;
    }
}

// Gives the tokenizer the whole text but for each `</>` it meets in the data state, which the
// standard ignores and the parser would keep as text; returns how many bytes it left out (all of
// them before where the tokenizer stands at the end).
std::size_t feed(myhtml_tree_t* tree, std::string_view utf8)
{
    constexpr std::string_view EmptyEndTag = "</>";
    std::size_t leftOut = 0;
    std::size_t from = 0;
    // The last piece is given even when empty: the tokenizer starts with the first.
    const auto feedUpTo = [&](std::size_t end) {
        if (end > from || end == utf8.size())
            check(myhtml_parse_chunk_single(tree, utf8.data() + from, end - from));
        from = end;
    };
    for (std::size_t found = utf8.find(EmptyEndTag); found != std::string_view::npos;
         found = utf8.find(EmptyEndTag, found + EmptyEndTag.size())) {
        feedUpTo(found);
        if (tree->state == MyHTML_TOKENIZER_STATE_DATA) {
            from += EmptyEndTag.size();
            leftOut += EmptyEndTag.size();
        }
    }
    feedUpTo(utf8.size());
    return leftOut;
}

// Where the tag begins that the end of the text cuts, once the tokenizer has read it all, which
// has left out `leftOut` bytes before.
std::optional<std::size_t> cutTagOffset(const myhtml_tree_t* tree, std::string_view utf8, std::size_t leftOut)
{
    if (!endsInTag(tree->state) || !tree->current_token_node)
        return std::nullopt;
    // The tag's name follows its `<` or `</`.
    const std::size_t name = tree->current_token_node->raw_begin + leftOut;
    if (name >= 1 && name <= utf8.size() && utf8[name - 1] == '<')
        return name - 1;
    if (name >= 2 && name <= utf8.size() && utf8[name - 2] == '<' && utf8[name - 1] == '/')
        return name - 2;
    return std::nullopt;
}

struct TagOfId
{
    myhtml_tag_id_t id;
    Tag tag;
};

constexpr TagOfId TagsOfIds[] = {
    {MyHTML_TAG_A, Tag::A},
    {MyHTML_TAG_ADDRESS, Tag::Address},
    {MyHTML_TAG_APPLET, Tag::Applet},
    {MyHTML_TAG_AREA, Tag::Area},
    {MyHTML_TAG_ARTICLE, Tag::Article},
    {MyHTML_TAG_ASIDE, Tag::Aside},
    {MyHTML_TAG_AUDIO, Tag::Audio},
    {MyHTML_TAG_BASE, Tag::Base},
    {MyHTML_TAG_BASEFONT, Tag::Basefont},
    {MyHTML_TAG_BGSOUND, Tag::Bgsound},
    {MyHTML_TAG_BLOCKQUOTE, Tag::Blockquote},
    {MyHTML_TAG_BODY, Tag::Body},
    {MyHTML_TAG_BR, Tag::Br},
    {MyHTML_TAG_BUTTON, Tag::Button},
    {MyHTML_TAG_CAPTION, Tag::Caption},
    {MyHTML_TAG_CENTER, Tag::Center},
    {MyHTML_TAG_COL, Tag::Col},
    {MyHTML_TAG_COLGROUP, Tag::Colgroup},
    {MyHTML_TAG_DATALIST, Tag::Datalist},
    {MyHTML_TAG_DD, Tag::Dd},
    {MyHTML_TAG_DETAILS, Tag::Details},
    {MyHTML_TAG_DIALOG, Tag::Dialog},
    {MyHTML_TAG_DIR, Tag::Dir},
    {MyHTML_TAG_DIV, Tag::Div},
    {MyHTML_TAG_DL, Tag::Dl},
    {MyHTML_TAG_DT, Tag::Dt},
    {MyHTML_TAG_EMBED, Tag::Embed},
    {MyHTML_TAG_FIELDSET, Tag::Fieldset},
    {MyHTML_TAG_FIGCAPTION, Tag::Figcaption},
    {MyHTML_TAG_FIGURE, Tag::Figure},
    {MyHTML_TAG_FOOTER, Tag::Footer},
    {MyHTML_TAG_FOREIGNOBJECT, Tag::ForeignObject},
    {MyHTML_TAG_FORM, Tag::Form},
    {MyHTML_TAG_FRAME, Tag::Frame},
    {MyHTML_TAG_FRAMESET, Tag::Frameset},
    {MyHTML_TAG_G, Tag::G},
    {MyHTML_TAG_H1, Tag::H1},
    {MyHTML_TAG_H2, Tag::H2},
    {MyHTML_TAG_H3, Tag::H3},
    {MyHTML_TAG_H4, Tag::H4},
    {MyHTML_TAG_H5, Tag::H5},
    {MyHTML_TAG_H6, Tag::H6},
    {MyHTML_TAG_HEAD, Tag::Head},
    {MyHTML_TAG_HEADER, Tag::Header},
    {MyHTML_TAG_HGROUP, Tag::Hgroup},
    {MyHTML_TAG_HR, Tag::Hr},
    {MyHTML_TAG_HTML, Tag::Html},
    {MyHTML_TAG_IFRAME, Tag::Iframe},
    {MyHTML_TAG_IMG, Tag::Img},
    {MyHTML_TAG_INPUT, Tag::Input},
    {MyHTML_TAG_KEYGEN, Tag::Keygen},
    {MyHTML_TAG_LEGEND, Tag::Legend},
    {MyHTML_TAG_LI, Tag::Li},
    {MyHTML_TAG_LINK, Tag::Link},
    {MyHTML_TAG_LISTING, Tag::Listing},
    {MyHTML_TAG_MAIN, Tag::Main},
    {MyHTML_TAG_MARQUEE, Tag::Marquee},
    {MyHTML_TAG_MATH, Tag::Math},
    {MyHTML_TAG_MENU, Tag::Menu},
    {MyHTML_TAG_META, Tag::Meta},
    {MyHTML_TAG_METER, Tag::Meter},
    {MyHTML_TAG_MI, Tag::Mi},
    {MyHTML_TAG_NAV, Tag::Nav},
    {MyHTML_TAG_NOBR, Tag::Nobr},
    {MyHTML_TAG_NOEMBED, Tag::Noembed},
    {MyHTML_TAG_NOFRAMES, Tag::Noframes},
    {MyHTML_TAG_NOSCRIPT, Tag::Noscript},
    {MyHTML_TAG_OBJECT, Tag::Object},
    {MyHTML_TAG_OL, Tag::Ol},
    {MyHTML_TAG_OPTGROUP, Tag::Optgroup},
    {MyHTML_TAG_OPTION, Tag::Option},
    {MyHTML_TAG_P, Tag::P},
    {MyHTML_TAG_PARAM, Tag::Param},
    {MyHTML_TAG_PLAINTEXT, Tag::Plaintext},
    {MyHTML_TAG_PRE, Tag::Pre},
    {MyHTML_TAG_PROGRESS, Tag::Progress},
    {MyHTML_TAG_RP, Tag::Rp},
    {MyHTML_TAG_RT, Tag::Rt},
    {MyHTML_TAG_SCRIPT, Tag::Script},
    {MyHTML_TAG_SECTION, Tag::Section},
    {MyHTML_TAG_SELECT, Tag::Select},
    {MyHTML_TAG_SOURCE, Tag::Source},
    {MyHTML_TAG_STYLE, Tag::Style},
    {MyHTML_TAG_SUMMARY, Tag::Summary},
    {MyHTML_TAG_SVG, Tag::Svg},
    {MyHTML_TAG_SWITCH, Tag::Switch},
    {MyHTML_TAG_TABLE, Tag::Table},
    {MyHTML_TAG_TBODY, Tag::Tbody},
    {MyHTML_TAG_TD, Tag::Td},
    {MyHTML_TAG_TEMPLATE, Tag::Template},
    {MyHTML_TAG_TEXT, Tag::Text},
    {MyHTML_TAG_TEXTAREA, Tag::Textarea},
    {MyHTML_TAG_TFOOT, Tag::Tfoot},
    {MyHTML_TAG_TH, Tag::Th},
    {MyHTML_TAG_THEAD, Tag::Thead},
    {MyHTML_TAG_TITLE, Tag::Title},
    {MyHTML_TAG_TR, Tag::Tr},
    {MyHTML_TAG_TRACK, Tag::Track},
    {MyHTML_TAG_UL, Tag::Ul},
    {MyHTML_TAG_VIDEO, Tag::Video},
    {MyHTML_TAG_XMP, Tag::Xmp},
};

// Elements the parser has no number of its own for: each document numbers them anew.
struct TagOfName
{
    std::string_view name;
    Tag tag;
};
constexpr TagOfName TagsOfNames[] = {{"search", Tag::Search}, {"slot", Tag::Slot}};

constexpr auto TagsById = [] {
    std::array<Tag, MyHTML_TAG_LAST_ENTRY> tags{};
    for (const TagOfId& entry : TagsOfIds)
        tags[entry.id] = entry.tag;
    return tags;
}();

// The names of the parser's own elements in lower case (it keeps svg's letter case).
const std::string& lowerCaseName(myhtml_tag_id_t id)
{
    static const std::array<std::string, MyHTML_TAG_LAST_ENTRY> names = [] {
        std::array<std::string, MyHTML_TAG_LAST_ENTRY> lowered;
        for (std::size_t id = 0; id < lowered.size(); ++id) {
            const myhtml_tag_context_t* context = myhtml_tag_static_get_by_id(id);
            if (!context || !context->name)
                continue;
            lowered[id].assign(context->name, context->name_length);
            for (char& c : lowered[id])
                c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        }
        return lowered;
    }();
    return names[id];
}

AttributeNamespace attributeNamespaceOf(const myhtml_token_attr_t* attribute)
{
    switch (attribute->ns) {
    case MyHTML_NAMESPACE_XLINK:
        return AttributeNamespace::XLink;
    case MyHTML_NAMESPACE_XML:
        return AttributeNamespace::Xml;
    case MyHTML_NAMESPACE_XMLNS:
        return AttributeNamespace::XmlNs;
    default:
        return AttributeNamespace::None;
    }
}

const myhtml_token_attr_t* firstAttribute(const HtmlNode* element)
{
    const myhtml_token_node_t* token = asMyHtml(element)->token;
    return token ? token->attr_first : nullptr;
}

} // namespace

HtmlTree::HtmlTree(std::string_view utf8) : HtmlTree(utf8, Options{}) {}

HtmlTree::HtmlTree(std::string_view utf8, Options options)
{
    for (;;) {
        TreeOwner tree = newTree();
        myhtml_encoding_set(tree.get(), MyENCODING_UTF_8);
        QuirksWatch quirksWatch;
        myhtml_callback_after_token_done_set(tree.get(), watchQuirks, &quirksWatch);
        if (options.findHeadEnd) {
            m_headEnd.reset();
            myhtml_callback_before_token_done_set(tree.get(), noteHeadEnd, &m_headEnd);
        }
        const std::size_t leftOut = feed(tree.get(), utf8);
        if (const std::optional<std::size_t> cutTag = cutTagOffset(tree.get(), utf8, leftOut)) {
            // The standard drops a tag that the end of the text cuts, where the parser would keep
            // it (`<td class=x` would make a cell): the text up to the tag reads as the standard
            // reads the whole.
            utf8 = utf8.substr(0, *cutTag);
            continue;
        }
        check(myhtml_parse_chunk_end(tree.get()));
        myhtml_callback_before_token_done_set(tree.get(), nullptr, nullptr);
        myhtml_callback_after_token_done_set(tree.get(), nullptr, nullptr);
        m_document = asHtmlNode(tree.release()->document);
        return;
    }
}

HtmlTree::HtmlTree(std::string_view utf8, std::string_view context, ElementNamespace contextNamespace)
{
    TreeOwner tree = newTree();
    const myhtml_tag_id_t contextId = myhtml_tag_id_by_name(tree.get(), context.data(), context.size());
    const myhtml_namespace ns = contextNamespace == ElementNamespace::Svg      ? MyHTML_NAMESPACE_SVG
                                : contextNamespace == ElementNamespace::MathMl ? MyHTML_NAMESPACE_MATHML
                                                                               : MyHTML_NAMESPACE_HTML;
    check(
        myhtml_parse_fragment_single(tree.get(), MyENCODING_UTF_8, utf8.data(), utf8.size(), contextId, ns));
    m_document = asHtmlNode(tree.release()->document);
}

// The tree's memory is pools the parser drops whole: no walk over the nodes, however deep.
HtmlTree::~HtmlTree()
{
    myhtml_tree_destroy(asMyHtml(m_document)->tree);
}

const HtmlNode* HtmlTree::document() const
{
    return m_document;
}

NodeKind kindOf(const HtmlNode* node)
{
    const myhtml_tree_node_t* parsed = asMyHtml(node);
    switch (parsed->tag_id) {
    case MyHTML_TAG__TEXT:
        return NodeKind::Text;
    case MyHTML_TAG__COMMENT:
        return NodeKind::Comment;
    case MyHTML_TAG__DOCTYPE:
        return NodeKind::DocumentType;
    default:
        return parsed == parsed->tree->document ? NodeKind::Document : NodeKind::Element;
    }
}

const HtmlNode* firstChild(const HtmlNode* node)
{
    return asHtmlNode(asMyHtml(node)->child);
}

const HtmlNode* lastChild(const HtmlNode* node)
{
    return asHtmlNode(asMyHtml(node)->last_child);
}

const HtmlNode* nextSibling(const HtmlNode* node)
{
    return asHtmlNode(asMyHtml(node)->next);
}

const HtmlNode* previousSibling(const HtmlNode* node)
{
    return asHtmlNode(asMyHtml(node)->prev);
}

Tag tagOf(const HtmlNode* element)
{
    const myhtml_tree_node_t* parsed = asMyHtml(element);
    if (parsed->tag_id < MyHTML_TAG_LAST_ENTRY)
        return TagsById[parsed->tag_id];
    const std::string_view name = localNameOf(element);
    for (const TagOfName& entry : TagsOfNames) {
        if (entry.name == name)
            return entry.tag;
    }
    return Tag::Other;
}

ElementNamespace namespaceOf(const HtmlNode* element)
{
    switch (asMyHtml(element)->ns) {
    case MyHTML_NAMESPACE_SVG:
        return ElementNamespace::Svg;
    case MyHTML_NAMESPACE_MATHML:
        return ElementNamespace::MathMl;
    default:
        return ElementNamespace::Html;
    }
}

std::string_view localNameOf(const HtmlNode* element)
{
    const myhtml_tree_node_t* parsed = asMyHtml(element);
    if (parsed->tag_id < MyHTML_TAG_LAST_ENTRY && parsed->ns != MyHTML_NAMESPACE_SVG)
        return lowerCaseName(parsed->tag_id);
    std::size_t length = 0;
    const char* name = myhtml_tag_name_by_id(parsed->tree, parsed->tag_id, &length);
    return name ? std::string_view(name, length) : std::string_view();
}

std::optional<std::string_view> attributeOf(const HtmlNode* element, std::string_view name)
{
    for (AttributeCursor cursor(element); !cursor.atEnd(); cursor.next()) {
        const HtmlAttribute attribute = cursor.current();
        if (attribute.name == name)
            return attribute.value;
    }
    return std::nullopt;
}

AttributeCursor::AttributeCursor(const HtmlNode* element) : m_attribute(firstAttribute(element))
{
    if (m_attribute && !static_cast<const myhtml_token_attr_t*>(m_attribute)->key.data)
        next();
}

HtmlAttribute AttributeCursor::current() const
{
    const auto* attribute = static_cast<const myhtml_token_attr_t*>(m_attribute);
    return {view(attribute->key), view(attribute->value), attributeNamespaceOf(attribute)};
}

void AttributeCursor::next()
{
    const myhtml_token_attr_t* attribute = static_cast<const myhtml_token_attr_t*>(m_attribute)->next;
    while (attribute && !attribute->key.data)
        attribute = attribute->next;
    m_attribute = attribute;
}

std::vector<HtmlAttribute> attributesOf(const HtmlNode* element)
{
    struct Name
    {
        std::string_view name;
        AttributeNamespace attributeNamespace;
        bool operator==(const Name&) const = default;
    };
    struct NameHash
    {
        std::size_t operator()(const Name& name) const
        {
            return std::hash<std::string_view>()(name.name) ^ std::size_t(name.attributeNamespace);
        }
    };
    std::unordered_set<Name, NameHash> seen; // an element may have 100,000 attributes
    std::vector<HtmlAttribute> attributes;
    for (AttributeCursor cursor(element); !cursor.atEnd(); cursor.next()) {
        const HtmlAttribute attribute = cursor.current();
        if (seen.insert({attribute.name, attribute.attributeNamespace}).second)
            attributes.push_back(attribute);
    }
    return attributes;
}

bool isImplied(const HtmlNode* element)
{
    return asMyHtml(element)->token == nullptr;
}

std::optional<std::size_t> sourceOffsetOf(const HtmlNode* element)
{
    const myhtml_token_node_t* token = asMyHtml(element)->token;
    return token ? std::optional<std::size_t>(token->element_begin) : std::nullopt;
}

std::string_view textOf(const HtmlNode* node)
{
    const myhtml_token_node_t* token = asMyHtml(node)->token;
    return token ? view(token->str) : std::string_view();
}

DocumentTypeFacts documentTypeOf(const HtmlNode* node)
{
    const myhtml_tree_doctype_t& doctype = asMyHtml(node)->tree->doctype;
    const auto optional = [](const char* text) {
        return text ? std::optional<std::string_view>(text) : std::nullopt;
    };
    return {doctype.attr_name ? std::string_view(doctype.attr_name) : std::string_view(),
            optional(doctype.attr_public), optional(doctype.attr_system)};
}

} // namespace orvello
