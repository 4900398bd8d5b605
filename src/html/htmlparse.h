#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

namespace orvello {

// The parsed document as the program reads it: the one place that knows the HTML parser.
// Nodes are read through the functions below and stay valid as long as their HtmlTree.

// A node of the tree; opaque.
struct HtmlNode;

enum class NodeKind : std::uint8_t
{
    Document,
    DocumentType,
    Element,
    Text, // CDATA sections in foreign content included
    Comment,
};

enum class ElementNamespace : std::uint8_t
{
    Html,
    Svg,
    MathMl,
};

// The namespace of an attribute: none, or that of a foreign attribute (`xlink:href`, `xml:lang`,
// `xmlns:xlink`) on an element of svg or MathML.
enum class AttributeNamespace : std::uint8_t
{
    None,
    XLink,
    Xml,
    XmlNs,
};

// The elements the program treats in a way of their own, by local name whatever their namespace
// (`Text` is svg's `text`, `A` also svg's `a`); every other element is `Other`.
enum class Tag : std::uint8_t
{
    Other,
    A,
    Address,
    Applet,
    Area,
    Article,
    Aside,
    Audio,
    Base,
    Basefont,
    Bgsound,
    Blockquote,
    Body,
    Br,
    Button,
    Caption,
    Center,
    Col,
    Colgroup,
    Datalist,
    Dd,
    Details,
    Dialog,
    Dir,
    Div,
    Dl,
    Dt,
    Embed,
    Fieldset,
    Figcaption,
    Figure,
    Footer,
    ForeignObject,
    Form,
    Frame,
    Frameset,
    G,
    H1,
    H2,
    H3,
    H4,
    H5,
    H6,
    Head,
    Header,
    Hgroup,
    Hr,
    Html,
    Iframe,
    Img,
    Input,
    Keygen,
    Legend,
    Li,
    Link,
    Listing,
    Main,
    Marquee,
    Math,
    Menu,
    Meta,
    Meter,
    Mi,
    Nav,
    Nobr,
    Noembed,
    Noframes,
    Noscript,
    Object,
    Ol,
    Optgroup,
    Option,
    P,
    Param,
    Plaintext,
    Pre,
    Progress,
    Rp,
    Rt,
    Script,
    Search,
    Section,
    Select,
    Slot,
    Source,
    Style,
    Summary,
    Svg,
    Switch,
    Table,
    Tbody,
    Td,
    Template,
    Text,
    Textarea,
    Tfoot,
    Th,
    Thead,
    Title,
    Tr,
    Track,
    Ul,
    Video,
    Xmp,
};

struct HtmlAttribute
{
    std::string_view name; // lower case; svg's and MathML's own letter case for theirs
    std::string_view value;
    AttributeNamespace attributeNamespace = AttributeNamespace::None;
};

struct DocumentTypeFacts
{
    std::string_view name;
    std::optional<std::string_view> publicId;
    std::optional<std::string_view> systemId;
};

class HtmlTree
{
public:
    struct Options
    {
        // Note where the first `</head>` end tag lies (headEndOffset).
        bool findHeadEnd = false;
    };

    // Parses a whole document of valid UTF-8 (decoding is ours: the parser's own decoders
    // pass bytes through that are not UTF-8). The tree keeps no reference to the text, which
    // may go as soon as this returns. Throws std::bad_alloc when the parser runs out of memory.
    explicit HtmlTree(std::string_view utf8);
    HtmlTree(std::string_view utf8, Options options);
    // Parses a fragment as the children of a `context` element (its local name) of that
    // namespace, as `innerHTML` does; they are the children of document()'s only element.
    HtmlTree(std::string_view utf8, std::string_view context, ElementNamespace contextNamespace);
    ~HtmlTree();
    HtmlTree(const HtmlTree&) = delete;
    HtmlTree& operator=(const HtmlTree&) = delete;

    const HtmlNode* document() const;
    // Where the first `</head>` end tag begins, when asked for and there is one: an offset in the
    // text as sourceOffsetOf gives them, to compare with those.
    std::optional<std::size_t> headEndOffset() const { return m_headEnd; }

private:
    const HtmlNode* m_document; // the parser's tree is reached through its nodes
    std::optional<std::size_t> m_headEnd;
};

NodeKind kindOf(const HtmlNode* node);
const HtmlNode* firstChild(const HtmlNode* node);
const HtmlNode* lastChild(const HtmlNode* node);
const HtmlNode* nextSibling(const HtmlNode* node);
const HtmlNode* previousSibling(const HtmlNode* node);

// Of an element:
Tag tagOf(const HtmlNode* element);
ElementNamespace namespaceOf(const HtmlNode* element);
// Its local name: lower case, or svg's own letter case for svg's elements (`foreignObject`).
std::string_view localNameOf(const HtmlNode* element);
// The value of its attribute of that (lower-case) name; an attribute without a value has an
// empty one. A name given twice counts the first time.
std::optional<std::string_view> attributeOf(const HtmlNode* element, std::string_view name);
// Its attributes one by one in source order, a name given twice each time: for reading several
// in one pass.
class AttributeCursor
{
public:
    explicit AttributeCursor(const HtmlNode* element);
    bool atEnd() const { return m_attribute == nullptr; }
    HtmlAttribute current() const;
    void next();

private:
    const void* m_attribute;
};
// All its attributes in source order, each name once.
std::vector<HtmlAttribute> attributesOf(const HtmlNode* element);
// Whether the parser made it without a tag in the text (the `html`, `head` and `body` a
// document lacks, a table's `tbody`).
bool isImplied(const HtmlNode* element);
// Where its start tag begins in the text; nothing for an implied element. (The offsets of
// elements after an ignored `</>` are a little smaller than in the text.)
std::optional<std::size_t> sourceOffsetOf(const HtmlNode* element);

// The data of a text or comment node.
std::string_view textOf(const HtmlNode* node);
// The facts of a document type node.
DocumentTypeFacts documentTypeOf(const HtmlNode* node);

inline bool isHtmlElement(const HtmlNode* node, Tag tag)
{
    return kindOf(node) == NodeKind::Element && tagOf(node) == tag &&
           namespaceOf(node) == ElementNamespace::Html;
}

} // namespace orvello
