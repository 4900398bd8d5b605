// Reads a file as a page is read before it is parsed (charset.h: the encoding found, the bytes
// decoded to UTF-8) and prints the encoding and the decoded length. Timed from outside, the
// whole process, against the same source built on another tree's html library.
//
//   decode_speed FILE [TIMES]

#include "charset.h"

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

int main(int argc, char** argv)
{
    if (argc < 2) {
        std::fprintf(stderr, "usage: decode_speed FILE [TIMES]\n");
        return 2;
    }
    std::ifstream in(argv[1], std::ios::binary | std::ios::ate);
    std::string bytes(in ? static_cast<std::size_t>(in.tellg()) : 0, '\0');
    if (!in || !in.seekg(0).read(bytes.data(), static_cast<std::streamsize>(bytes.size()))) {
        std::fprintf(stderr, "cannot read %s\n", argv[1]);
        return 1;
    }
    const int times = argc > 2 ? std::atoi(argv[2]) : 1;
    for (int i = 0; i < times; ++i) {
        const orvello::HtmlReading reading = orvello::readHtmlBytes(bytes);
        std::printf("%s %zu\n", reading.encoding.c_str(),
                    reading.converted ? reading.converted->size() : bytes.size());
    }
    return 0;
}
