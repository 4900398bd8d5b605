/*
 * Runs html5lib tree-construction cases against HtmlTree and compares a text dump of each parsed
 * tree with the case's expected dump. casesIn reads one .dat file into TreeCase records, and
 * allCases gathers every file in the shared conformance folder, keeping only the scripting-off
 * cases. dumpOf parses a case either as a document or as a fragment in its context element, and
 * TreeDump writes the resulting tree in the test format. initTestCase must fill m_cases before the
 * data function turns each case into a row. Each row marks known failures as expected, and a
 * separate test sets a floor on the total number of passing cases.
 */
#include "htmlparse.h"
#include "testsupport.h"

#include <QDir>
#include <QFile>
#include <QTest>
#include <algorithm>
#include <map>
#include <string>

using namespace orvello;

namespace {

// One case of html5lib's tree-construction tests.
struct TreeCase
{
    // knownFailures is keyed by this exact text, so its format and its numbering must stay as they
    // are.
    QString name; // file and index in it: "tests1 #12"
    QByteArray data;
    QByteArray context; // of a fragment: "td", "svg path", "math mi"; empty for a document
    bool scriptingOn = false;
    QByteArray document; // the expected dump
};

// The cases of one .dat file: "#data", "#errors", optional "#new-errors",
// "#document-fragment", "#script-off" or "#script-on", then "#document", one blank line between.
QList<TreeCase> casesIn(const QString& path)
{
    QFile file(path);
    // A file that cannot be opened gives no cases and is passed over without an error.
    if (!file.open(QIODevice::ReadOnly))
        return {};
    // Lines are split at '\n' alone, and the section markers are then matched as exact whole
    // lines.
    const QList<QByteArray> lines = file.readAll().split('\n');
    const QString base = QFileInfo(path).completeBaseName();
    QList<TreeCase> cases;
    qsizetype line = 0;
    while (line < lines.size()) {
        // Skips everything up to the next "#data", such as stray lines between cases.
        if (lines[line] != "#data") {
            ++line;
            continue;
        }
        TreeCase treeCase;
        // The index is the number of cases read from this file so far, counting scripting-on cases
        // as well, so the first case is "#0" and the indices match the file's own numbering.
        treeCase.name = QStringLiteral("%1 #%2").arg(base).arg(cases.size());
        QList<QByteArray> data;
        // The data is every line up to "#errors", joined again with '\n', so "abc" alone gives
        // "abc" with no trailing newline.
        for (++line; line < lines.size() && lines[line] != "#errors"; ++line)
            data << lines[line];
        treeCase.data = data.join('\n');
        // Error lines are passed over. Only the fragment and scripting markers are read until
        // "#document" is reached.
        for (; line < lines.size() && lines[line] != "#document"; ++line) {
            if (lines[line] == "#document-fragment" && line + 1 < lines.size())
                treeCase.context = lines[++line];
            treeCase.scriptingOn = treeCase.scriptingOn || lines[line] == "#script-on";
        }
        QList<QByteArray> document;
        // A multi-line text node may hold blank lines: the dump ends at a blank line before the
        // next case or at the end.
        for (++line; line < lines.size(); ++line) {
            // A blank line counts as the end only when the file ends after it or "#data" follows
            // it. A blank line inside a multi-line text node, followed by more text, is kept.
            const bool atEnd = line + 1 == lines.size() || lines[line + 1] == "#data";
            if (lines[line].isEmpty() && atEnd)
                break;
            document << lines[line];
        }
        treeCase.document = document.join('\n');
        cases << treeCase;
    }
    return cases;
}

QByteArray bytes(std::string_view text)
{
    // The view's length is used rather than a terminator, so any NUL bytes are copied too.
    return QByteArray(text.data(), qsizetype(text.size()));
}

// The dump of the test format: one node a line, "| " and two spaces a level, elements with
// their namespace's designator and sorted attributes, adjacent text nodes as one (as a DOM
// merges them), a template's children below "content".
class TreeDump
{
public:
    // Walks the tree depth first with an explicit stack, where each Level holds the next sibling
    // still to visit and its depth. The parent itself is not printed, only the nodes below it.
    QByteArray of(const HtmlNode* parent)
    {
        struct Level
        {
            const HtmlNode* next;
            int depth;
        };
        std::vector<Level> stack{{firstChild(parent), 0}};
        while (!stack.empty()) {
            // Every use of this reference comes before the push_back further down in the same
            // pass, since a push may move the vector's storage.
            Level& level = stack.back();
            const HtmlNode* node = level.next;
            if (!node) {
                stack.pop_back();
                continue;
            }
            const int depth = level.depth;
            // The level moves past this node first, so a child level pushed below is finished
            // before this level resumes.
            level.next = nextSibling(node);
            switch (kindOf(node)) {
            case NodeKind::Text: {
                QByteArray text = bytes(textOf(node));
                // Takes in a run of adjacent text nodes and leaves level.next on the first sibling
                // that is not text.
                for (; level.next && kindOf(level.next) == NodeKind::Text;
                     level.next = nextSibling(level.next))
                    text += bytes(textOf(level.next));
                line(depth, '"' + text + '"');
                break;
            }
            case NodeKind::Comment:
                line(depth, "<!-- " + bytes(textOf(node)) + " -->");
                break;
            case NodeKind::DocumentType:
                line(depth, doctype(documentTypeOf(node)));
                break;
            case NodeKind::Element:
                element(node, depth);
                // A template's children go two levels deeper, under a "content" line one level
                // down.
                if (isHtmlElement(node, Tag::Template)) {
                    line(depth + 1, "content");
                    stack.push_back({firstChild(node), depth + 2});
                } else {
                    stack.push_back({firstChild(node), depth + 1});
                }
                break;
            case NodeKind::Document:
                break;
            }
        }
        // Drops the final '\n'. When nothing was printed, m_out stays empty.
        m_out.chop(1);
        return m_out;
    }

private:
    // For example, depth 2 gives "| " followed by four spaces, then the text.
    void line(int depth, const QByteArray& text) { m_out += "| " + QByteArray(2 * depth, ' ') + text + '\n'; }

    void element(const HtmlNode* node, int depth)
    {
        const char* designator = namespaceOf(node) == ElementNamespace::Svg      ? "svg "
                                 : namespaceOf(node) == ElementNamespace::MathMl ? "math "
                                                                                 : "";
        line(depth, '<' + QByteArray(designator) + bytes(localNameOf(node)) + '>');
        // The map orders attributes by their prefixed name, whatever order the source gave them
        // in. emplace keeps the first value if a name repeats.
        std::map<QByteArray, QByteArray> attributes;
        for (const HtmlAttribute& attribute : attributesOf(node)) {
            const char* prefix = attribute.attributeNamespace == AttributeNamespace::XLink   ? "xlink "
                                 : attribute.attributeNamespace == AttributeNamespace::Xml   ? "xml "
                                 : attribute.attributeNamespace == AttributeNamespace::XmlNs ? "xmlns "
                                                                                             : "";
            attributes.emplace(prefix + bytes(attribute.name), bytes(attribute.value));
        }
        for (const auto& [name, value] : attributes)
            line(depth + 1, name + "=\"" + value + '"');
    }

    static QByteArray doctype(const DocumentTypeFacts& facts)
    {
        QByteArray text = "<!DOCTYPE " + bytes(facts.name);
        const std::string_view publicId = facts.publicId.value_or("");
        const std::string_view systemId = facts.systemId.value_or("");
        // Both ids are printed once either one is present, and a missing one prints as "". A
        // public id of "x" with no system id gives <!DOCTYPE html "x" "">.
        if (!publicId.empty() || !systemId.empty())
            text += " \"" + bytes(publicId) + "\" \"" + bytes(systemId) + '"';
        return text + '>';
    }

    QByteArray m_out;
};

QByteArray dumpOf(const TreeCase& treeCase)
{
    // An empty context means the data is parsed as a whole document.
    if (treeCase.context.isEmpty()) {
        const HtmlTree tree(std::string_view(treeCase.data.constData(), std::size_t(treeCase.data.size())));
        return TreeDump().of(tree.document());
    }
    ElementNamespace contextNamespace = ElementNamespace::Html;
    QByteArray context = treeCase.context;
    // For example, "svg path" becomes the name "path" in the SVG namespace. A context with no
    // prefix stays in HTML.
    if (context.startsWith("svg ")) {
        contextNamespace = ElementNamespace::Svg;
        context = context.mid(4);
    } else if (context.startsWith("math ")) {
        contextNamespace = ElementNamespace::MathMl;
        context = context.mid(5);
    }
    const HtmlTree tree(std::string_view(treeCase.data.constData(), std::size_t(treeCase.data.size())),
                        std::string_view(context.constData(), std::size_t(context.size())), contextNamespace);
    // The fragment's nodes are the children of the one element the parser puts them in.
    const HtmlNode* root = firstChild(tree.document());
    // Comments or other nodes that come before the element are stepped over. If there is no
    // element at all, the dump is empty.
    while (root && kindOf(root) != NodeKind::Element)
        root = nextSibling(root);
    return root ? TreeDump().of(root) : QByteArray();
}

// The cases the parser fails, and why: most follow changes to the standard after the parser's
// last release. (The quirks mode of a document type is ours: the parser's misses most.)
const std::map<QString, const char*>& knownFailures()
{
    // Lately a select keeps more than options: svg, math, hr, button, datalist, plaintext,
    // keygen, other elements and formatting ones, and a button with selectedcontent.
    static const char* const SelectContent =
        "the older rules for a select's content drop elements the standard now keeps";
    static const char* const ForeignFragment =
        "a fragment in an svg or MathML context: HTML elements that leave foreign content stay in it";
    static const char* const EndTagInForeign = "`</p>` and `</br>` in foreign content do not leave it";
    static const char* const Menuitem = "menuitem follows the older rules: closed by menuitem, menu and hr";
    static const char* const Search = "search is newer than the parser: it closes no p";
    // Built once, on the first call. Its keys must match TreeCase::name exactly, file base name
    // included.
    static const std::map<QString, const char*> failures = {
        {"adoption02 #2",
         "adoption agency: a `<nobr>` after a foster-parented `<marquee>` nests in the first"},
        {"foreign-fragment #0", ForeignFragment},
        {"foreign-fragment #1", ForeignFragment},
        {"foreign-fragment #38", ForeignFragment},
        {"foreign-fragment #40", ForeignFragment},
        {"foreign-fragment #47", ForeignFragment},
        {"foreign-fragment #48", ForeignFragment},
        {"foreign-fragment #57", ForeignFragment},
        {"foreign-fragment #58", ForeignFragment},
        {"foreign-fragment #59", ForeignFragment},
        {"foreign-fragment #60", ForeignFragment},
        {"foreign-fragment #63", ForeignFragment},
        {"foreign-fragment #64", ForeignFragment},
        {"foreign-fragment #65", ForeignFragment},
        {"menuitem-element #3", Menuitem},
        {"menuitem-element #4", Menuitem},
        {"menuitem-element #5", Menuitem},
        {"menuitem-element #13", SelectContent},
        {"search-element #0", Search},
        {"search-element #1", Search},
        {"tests1 #29", SelectContent},
        {"tests1 #99", SelectContent},
        {"tests10 #3", SelectContent},
        {"tests10 #4", SelectContent},
        {"tests10 #16", SelectContent},
        {"tests10 #17", SelectContent},
        {"tests18 #13", SelectContent},
        {"tests18 #14", SelectContent},
        {"tests26 #16", EndTagInForeign},
        {"tests26 #17", EndTagInForeign},
        {"tests26 #18", EndTagInForeign},
        {"tests26 #19", EndTagInForeign},
        {"tests4 #8", "a fragment in a script context ends its text at a `</script>` inside it"},
        {"tests7 #33", SelectContent},
        {"tests9 #4", SelectContent},
        {"tests9 #5", SelectContent},
        {"tests9 #17", SelectContent},
        {"tests9 #18", SelectContent},
        {"tests_innerHTML_1 #76", SelectContent},
        {"tests_innerHTML_1 #77", SelectContent},
        {"webkit02 #18", SelectContent},
        {"webkit02 #25", SelectContent},
        {"webkit02 #26", SelectContent},
        {"webkit02 #27", SelectContent},
        {"webkit02 #28", SelectContent},
        {"webkit02 #29", SelectContent},
        {"webkit02 #30", SelectContent},
        {"webkit02 #31", SelectContent},
        {"webkit02 #32", SelectContent},
        {"webkit02 #33", SelectContent},
        {"webkit02 #34", SelectContent},
        {"webkit02 #35", SelectContent},
        {"webkit02 #37", SelectContent},
        {"webkit02 #38", SelectContent},
        {"webkit02 #39", SelectContent},
        {"webkit02 #40", SelectContent},
        {"webkit02 #41", SelectContent},
        {"webkit02 #42", SelectContent},
        {"webkit02 #44", SelectContent},
        {"webkit02 #45", SelectContent},
        {"webkit02 #46", SelectContent},
        {"webkit02 #47", SelectContent},
    };
    return failures;
}

QList<TreeCase> allCases(const QString& shared)
{
    QList<TreeCase> cases;
    const QDir folder(shared + QStringLiteral("/conformance/html5lib-tree/tree-construction"));
    // Files are listed in name order, so the row indices and names stay the same from run to run.
    for (const QString& file : folder.entryList({QStringLiteral("*.dat")}, QDir::Files, QDir::Name)) {
        for (const TreeCase& treeCase : casesIn(folder.filePath(file))) {
            // Scripting is off here, as in a browser with scripts disabled.
            if (!treeCase.scriptingOn)
                cases << treeCase;
        }
    }
    return cases;
}

} // namespace

class TreeConstructionTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        m_shared = test::sharedDir();
        // Without the shared folder the whole test is skipped rather than failed.
        if (m_shared.isEmpty())
            QSKIP("the shared conformance cases (../shared) are not here");
        m_cases = allCases(m_shared);
        // An empty list would otherwise let every row-based test pass with no rows.
        QVERIFY(!m_cases.isEmpty());
    }

    void html5libCase_data()
    {
        QTest::addColumn<int>("index");
        // The case's name becomes the row tag, and the row carries only an index into m_cases.
        for (int index = 0; index < m_cases.size(); ++index)
            QTest::newRow(m_cases[index].name.toUtf8().constData()) << index;
    }

    void html5libCase()
    {
        QFETCH(int, index);
        const TreeCase& treeCase = m_cases[index];
        const auto known = knownFailures().find(treeCase.name);
        if (known != knownFailures().end())
            QEXPECT_FAIL("", known->second, Continue);
        QCOMPARE(dumpOf(treeCase), treeCase.document);
    }

    // What the parser was chosen by: no fewer cases pass than it passed then.
    void passesAsManyAsWhenChosen()
    {
        // Parses every case again and counts the exact matches, known failures included.
        const auto passes = std::count_if(m_cases.begin(), m_cases.end(), [](const TreeCase& treeCase) {
            return dumpOf(treeCase) == treeCase.document;
        });
        // The message shows the passing count out of the total whenever the floor is not reached.
        QVERIFY2(passes >= 1718,
                 QByteArray::number(qint64(passes)) + " of " + QByteArray::number(m_cases.size()));
    }

private:
    QString m_shared;
    // Filled once by initTestCase and read by index in every row.
    QList<TreeCase> m_cases;
};

QTEST_GUILESS_MAIN(TreeConstructionTest)
#include "tst_treeconstruction.moc"
