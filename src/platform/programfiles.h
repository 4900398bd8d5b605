#pragma once

#include <QString>

namespace orvello {

// Where the program's own files are, given the folder of the running executable. The build tree
// and an unpacked copy keep everything beside the executables; an install keeps the parser in
// ../libexec/orvello and the data in ../share/orvello.

// The folder the skin (x/o.cjs), the pointer pictures and Samples are looked for in: the
// executable's own folder when it holds any of them, else the installed data folder when that
// holds any of them, else the executable's own folder.
QString programFolder(const QString& executableFolder);

// The parser helper: beside the executable when it is there, else the installed one when that
// is there, else (to name in the error) the one beside the executable.
QString parserProgram(const QString& executableFolder);

} // namespace orvello
