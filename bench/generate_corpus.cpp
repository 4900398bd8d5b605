// Seeded generator of benchmark inputs: the same arguments always give the same bytes.
//
//   generate_corpus large FILE MEGABYTES TABLES   page-like document with many tables
//   generate_corpus small FOLDER COUNT KILOBYTES  many small page-like documents
//   generate_corpus wide FILE ROWS COLUMNS        one huge table

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <random>
#include <string>

namespace {

// The vocabulary every generated cell, heading and paragraph draws from; several entries are
// multi-byte UTF-8, so decoding gets work as well as parsing.
const char* const Words[] = {"alpha", "beta", "gamma", "delta", "invoice", "total", "Zürich", "naïve",
                             "price", "quantity", "€12.50", "2024-05-01", "north", "south", "report",
                             "Ωmega", "item", "remark", "Ünits", "value"};

// Appends HTML to one growing string, taking every choice from a Mersenne Twister seeded once in
// the constructor, so the same seed and the same calls give the same bytes.
class Writer
{
public:
    explicit Writer(unsigned seed) : m_random(seed) {}

    std::string& out() { return m_out; }
    // Each call takes one random number, so adding or reordering a call changes every byte after
    // it; pick(8) gives 0 to 7.
    int pick(int n) { return static_cast<int>(m_random() % static_cast<unsigned>(n)); }

    void words(int count)
    {
        for (int i = 0; i < count; ++i) {
            // One space between words, none before the first or after the last.
            if (i)
                m_out += ' ';
            m_out += Words[pick(sizeof Words / sizeof *Words)];
        }
    }

    void cell(bool header)
    {
        m_out += header ? "<th>" : "<td>";
        // Cases 0 to 2 add inline markup and case 3 a number, each one time in eight; the other
        // four values give plain text of one to three words.
        switch (pick(8)) {
        case 0:
            m_out += "<b>";
            words(1);
            m_out += "</b> ";
            words(1);
            break;
        case 1:
            words(1);
            m_out += "<br>";
            words(2);
            break;
        case 2:
            m_out += "<a href=\"#x\">";
            words(2);
            m_out += "</a>";
            break;
        case 3:
            // The fraction is not padded, so pick(100) giving 5 writes a value such as 812.5.
            m_out += std::to_string(pick(100000)) + "." + std::to_string(pick(100));
            break;
        default:
            words(1 + pick(3));
        }
        m_out += header ? "</th>" : "</td>";
    }

    void table(int rows, int columns, bool allowNested)
    {
        m_out += "<table class=\"data\">\n<thead><tr>";
        for (int c = 0; c < columns; ++c)
            cell(true);
        m_out += "</tr></thead>\n<tbody>\n";
        for (int r = 0; r < rows; ++r) {
            m_out += "<tr>";
            for (int c = 0; c < columns; ++c) {
                // About one body cell in 200 holds a 2 by 2 table built with nesting off, so
                // tables nest at most one level.
                if (allowNested && pick(200) == 0) {
                    m_out += "<td>";
                    table(2, 2, false);
                    m_out += "</td>";
                } else {
                    cell(false);
                }
            }
            m_out += "</tr>\n";
        }
        m_out += "</tbody>\n</table>\n";
    }

    void prose()
    {
        m_out += "<div class=\"section\"><h2>";
        words(3);
        m_out += "</h2>\n<p>";
        words(20 + pick(40));
        m_out += " <i>";
        words(3);
        m_out += "</i></p>\n<ul><li>";
        words(4);
        m_out += "</li><li>";
        words(5);
        m_out += "</li></ul></div>\n";
    }

    // A page of about `bytes` bytes with `tables` tables between prose.
    void page(std::size_t bytes, int tables)
    {
        const std::size_t start = m_out.size();
        m_out += "<!DOCTYPE html>\n<html><head><meta charset=\"utf-8\"><title>Benchmark page</title>"
                 "<style>td{padding:2px}</style></head><body>\n";
        // With zero or negative tables the divisor is 1 but the loop does not run, so the page is
        // only the head and an empty body.
        const std::size_t perTable = bytes / static_cast<std::size_t>(tables > 0 ? tables : 1);
        for (int t = 0; t < tables; ++t) {
            // With 1 MiB and 4 tables, prose is added until the output reaches start plus 262144,
            // 524288, 786432 and 1048576 bytes, so the page ends at or a little past the requested
            // size.
            const std::size_t target = start + perTable * static_cast<std::size_t>(t + 1);
            prose();
            table(5 + pick(20), 3 + pick(6), true);
            while (m_out.size() < target)
                prose();
        }
        m_out += "</body></html>\n";
    }

private:
    std::mt19937 m_random;
    std::string m_out;
};

// True only when the stream is still good after opening and writing.
bool save(const std::string& path, const std::string& text)
{
    std::ofstream file(path, std::ios::binary);
    file << text;
    return static_cast<bool>(file);
}

int usage()
{
    std::fputs("usage: generate_corpus large FILE MEGABYTES TABLES | small FOLDER COUNT KILOBYTES |"
               " wide FILE ROWS COLUMNS\n",
               stderr);
    return 2;
}

} // namespace

int main(int argc, char* argv[])
{
    if (argc != 5)
        return usage();
    const std::string mode = argv[1];
    const std::string target = argv[2];
    const long first = std::atol(argv[3]);
    const long second = std::atol(argv[4]);
    if (mode == "large") {
        Writer writer(20261213);
        // The shift turns megabytes into bytes: 3 gives 3145728.
        writer.page(static_cast<std::size_t>(first) << 20, static_cast<int>(second));
        return save(target, writer.out()) ? 0 : 1;
    }
    if (mode == "small") {
        for (long i = 0; i < first; ++i) {
            // Seed 1000 plus the index makes each file differ from the others yet repeat from run
            // to run.
            Writer writer(static_cast<unsigned>(1000 + i));
            writer.page(static_cast<std::size_t>(second) << 10, 4);
            // The folder must already exist; the first file that cannot be written ends the run
            // with status 1, keeping the files before it.
            if (!save(target + "/page" + std::to_string(i) + ".html", writer.out()))
                return 1;
        }
        return 0;
    }
    if (mode == "wide") {
        Writer writer(7);
        writer.out() = "<!DOCTYPE html><html><head><meta charset=\"utf-8\"></head><body>\n";
        writer.table(static_cast<int>(first), static_cast<int>(second), false);
        writer.out() += "</body></html>\n";
        return save(target, writer.out()) ? 0 : 1;
    }
    return usage();
}
