// The plain MyHTML path, beside the gumbo one and doing the same: parse (single-thread mode),
// walk every table's own rows and cells, take each cell's text content, write one CSV per table.
// No rendered-text rules, no character-set detection (inputs are UTF-8), no process isolation.
//
//   myhtml_reference OUTPUT_BASE INPUT...

#include <cstdio>
#include <fstream>
#include <iterator>
#include <myhtml/api.h>
#include <string>
#include <vector>

namespace {

// Compares tag ids only; text and comment nodes have their own ids, so they never match td, tr or
// table.
bool isElement(myhtml_tree_node_t* node, myhtml_tag_id_t tag)
{
    return myhtml_node_tag_id(node) == tag;
}

// Text nodes add their bytes using the length the library reports, comment nodes are skipped with
// everything under them, and any other node is entered.
void appendTextContent(myhtml_tree_node_t* root, std::string& out)
{
    std::vector<myhtml_tree_node_t*> stack{root};
    while (!stack.empty()) {
        myhtml_tree_node_t* node = stack.back();
        stack.pop_back();
        if (myhtml_node_tag_id(node) == MyHTML_TAG__TEXT) {
            std::size_t length = 0;
            if (const char* text = myhtml_node_text(node, &length))
                out.append(text, length);
        } else if (myhtml_node_tag_id(node) != MyHTML_TAG__COMMENT) {
            // Walking back from the last child keeps the first child on top of the stack, so text
            // comes out in document order.
            for (myhtml_tree_node_t* child = myhtml_node_last_child(node); child;
                 child = myhtml_node_prev(child))
                stack.push_back(child);
        }
    }
}

// The gumbo row rule: a comma after each td or th, the last one turned into CRLF.
void appendRow(myhtml_tree_node_t* row, std::string& table)
{
    bool anyCell = false;
    for (myhtml_tree_node_t* cell = myhtml_node_child(row); cell; cell = myhtml_node_next(cell)) {
        if (isElement(cell, MyHTML_TAG_TD) || isElement(cell, MyHTML_TAG_TH)) {
            appendTextContent(cell, table);
            table += ',';
            anyCell = true;
        }
    }
    if (anyCell && !table.empty()) {
        table.pop_back();
        table += "\r\n";
    }
}

// Reads only the table's own rows, directly or through thead, tbody or tfoot; a nested table's
// rows stay text of the cell holding it.
std::string tableText(myhtml_tree_node_t* table)
{
    std::string text;
    for (myhtml_tree_node_t* child = myhtml_node_child(table); child; child = myhtml_node_next(child)) {
        if (isElement(child, MyHTML_TAG_TR)) {
            appendRow(child, text);
        } else if (isElement(child, MyHTML_TAG_THEAD) || isElement(child, MyHTML_TAG_TBODY) ||
                   isElement(child, MyHTML_TAG_TFOOT)) {
            for (myhtml_tree_node_t* row = myhtml_node_child(child); row; row = myhtml_node_next(row)) {
                if (isElement(row, MyHTML_TAG_TR))
                    appendRow(row, text);
            }
        }
    }
    return text;
}

void convert(myhtml_t* parser, const std::string& input, const std::string& base)
{
    std::ifstream file(input, std::ios::binary);
    const std::string html((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    // A fresh tree for each file, bound to the one parser made in main and destroyed at the end of
    // this function.
    myhtml_tree_t* tree = myhtml_tree_create();
    myhtml_tree_init(tree, parser);
    // The input is declared UTF-8, so no encoding is detected.
    myhtml_parse_single(tree, MyENCODING_UTF_8, html.data(), html.size());
    std::vector<myhtml_tree_node_t*> stack{myhtml_tree_get_document(tree)};
    int number = 0;
    while (!stack.empty()) {
        myhtml_tree_node_t* node = stack.back();
        stack.pop_back();
        const myhtml_tag_id_t tag = myhtml_node_tag_id(node);
        // Text and comment nodes hold no tables, so the walk does not enter them.
        if (tag == MyHTML_TAG__TEXT || tag == MyHTML_TAG__COMMENT)
            continue;
        // Tables are numbered in document order, nested ones after their outer table; a table
        // without text keeps its number but writes no file.
        if (tag == MyHTML_TAG_TABLE) {
            ++number;
            const std::string text = tableText(node);
            if (!text.empty()) {
                std::FILE* out = std::fopen((base + "_" + std::to_string(number) + ".csv").c_str(), "wb");
                if (out) {
                    std::fwrite(text.data(), 1, text.size(), out);
                    std::fclose(out);
                }
            }
        }
        for (myhtml_tree_node_t* child = myhtml_node_last_child(node); child; child = myhtml_node_prev(child))
            stack.push_back(child);
    }
    myhtml_tree_destroy(tree);
}

} // namespace

int main(int argc, char* argv[])
{
    if (argc < 3) {
        std::fputs("usage: myhtml_reference OUTPUT_FOLDER INPUT...\n", stderr);
        return 2;
    }
    myhtml_t* parser = myhtml_create();
    // One parser serves every input, in single-thread mode with one thread.
    myhtml_init(parser, MyHTML_OPTIONS_PARSE_MODE_SINGLE, 1, 0);
    for (int i = 2; i < argc; ++i) {
        std::string name = argv[i];
        name = name.substr(name.find_last_of('/') + 1);
        // The gumbo naming: "in/page3.html" writes OUTPUT/page3_1.csv and onward.
        name = name.substr(0, name.find_last_of('.'));
        convert(parser, argv[i], std::string(argv[1]) + "/" + name);
    }
    myhtml_destroy(parser);
    return 0;
}
