// The plain gumbo path the benchmark compares against: parse, walk every table's own rows and
// cells, take each cell's text content, write one CSV per table. No rendered-text rules, no
// character-set detection (inputs are UTF-8), no process isolation.
//
//   gumbo_reference OUTPUT_BASE INPUT...

#include <gumbo.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

// Checks the type first because the element fields mean something only for element nodes.
bool isElement(const GumboNode* node, GumboTag tag)
{
    return node->type == GUMBO_NODE_ELEMENT && node->v.element.tag == tag;
}

// Uses an explicit stack instead of recursion; only text, whitespace and CDATA nodes add text, so
// <td><b>a</b> b</td> gives "a b".
void appendTextContent(const GumboNode* root, std::string& out)
{
    std::vector<const GumboNode*> stack{root};
    while (!stack.empty()) {
        const GumboNode* node = stack.back();
        stack.pop_back();
        if (node->type == GUMBO_NODE_TEXT || node->type == GUMBO_NODE_WHITESPACE ||
            node->type == GUMBO_NODE_CDATA) {
            out += node->v.text.text;
        } else if (node->type == GUMBO_NODE_ELEMENT) {
            const GumboVector& children = node->v.element.children;
            // Pushing the last child first leaves the first child on top, so text comes out in
            // document order.
            for (unsigned i = children.length; i-- > 0;)
                stack.push_back(static_cast<const GumboNode*>(children.data[i]));
        }
    }
}

void appendRow(const GumboNode* row, std::string& table)
{
    bool anyCell = false;
    const GumboVector& cells = row->v.element.children;
    for (unsigned i = 0; i < cells.length; ++i) {
        const auto* cell = static_cast<const GumboNode*>(cells.data[i]);
        if (isElement(cell, GUMBO_TAG_TD) || isElement(cell, GUMBO_TAG_TH)) {
            appendTextContent(cell, table);
            // A comma follows each cell and the last one becomes CRLF: cells a and b give
            // "a,b\r\n", and a row with no td or th adds nothing.
            table += ',';
            anyCell = true;
        }
    }
    if (anyCell && !table.empty()) {
        table.pop_back();
        table += "\r\n";
    }
}

// Only rows directly under the table or its thead, tbody or tfoot count; a nested table's rows are
// not rows here, though its text arrives inside the cell holding it.
std::string tableText(const GumboNode* table)
{
    std::string text;
    const GumboVector& children = table->v.element.children;
    for (unsigned i = 0; i < children.length; ++i) {
        const auto* child = static_cast<const GumboNode*>(children.data[i]);
        if (isElement(child, GUMBO_TAG_TR)) {
            appendRow(child, text);
        } else if (isElement(child, GUMBO_TAG_THEAD) || isElement(child, GUMBO_TAG_TBODY) ||
                   isElement(child, GUMBO_TAG_TFOOT)) {
            const GumboVector& rows = child->v.element.children;
            for (unsigned j = 0; j < rows.length; ++j) {
                const auto* row = static_cast<const GumboNode*>(rows.data[j]);
                if (isElement(row, GUMBO_TAG_TR))
                    appendRow(row, text);
            }
        }
    }
    return text;
}

void convert(const std::string& input, const std::string& base)
{
    std::ifstream file(input, std::ios::binary);
    const std::string html((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    GumboOptions options = kGumboDefaultOptions;
    // Zero keeps the parser from recording parse errors, which nothing here reads.
    options.max_errors = 0;
    GumboOutput* output = gumbo_parse_with_options(&options, html.data(), html.size());
    std::vector<const GumboNode*> stack{output->root};
    int number = 0;
    while (!stack.empty()) {
        const GumboNode* node = stack.back();
        stack.pop_back();
        if (node->type != GUMBO_NODE_ELEMENT)
            continue;
        // The walk goes on into a table's children, so nested tables are numbered after the table
        // holding them; a table with no text uses up its number but writes no file, so numbers can
        // skip.
        if (node->v.element.tag == GUMBO_TAG_TABLE) {
            ++number;
            const std::string text = tableText(node);
            if (!text.empty()) {
                // A file that cannot be opened is skipped without a message.
                std::FILE* out = std::fopen((base + "_" + std::to_string(number) + ".csv").c_str(), "wb");
                if (out) {
                    std::fwrite(text.data(), 1, text.size(), out);
                    std::fclose(out);
                }
            }
        }
        const GumboVector& children = node->v.element.children;
        for (unsigned i = children.length; i-- > 0;)
            stack.push_back(static_cast<const GumboNode*>(children.data[i]));
    }
    gumbo_destroy_output(&options, output);
}

} // namespace

int main(int argc, char* argv[])
{
    if (argc < 3) {
        std::fputs("usage: gumbo_reference OUTPUT_FOLDER INPUT...\n", stderr);
        return 2;
    }
    for (int i = 2; i < argc; ++i) {
        std::string name = argv[i];
        // "in/page3.html" becomes "page3", so its first table goes to OUTPUT/page3_1.csv; with no
        // slash or no dot the name stays whole, and same-named inputs from different folders write
        // the same files.
        name = name.substr(name.find_last_of('/') + 1);
        name = name.substr(0, name.find_last_of('.'));
        convert(argv[i], std::string(argv[1]) + "/" + name);
    }
    return 0;
}
