#pragma once

#include <QChar>

namespace orvello {

// The single-byte character set the program turns characters into codes with: windows-1252,
// whose five unassigned bytes (129, 141, 143, 144, 157) stand for the C1 controls of the same
// number, so that every code from 0 to 255 has a character and back.

// The code of a character, 0 to 255; a character windows-1252 cannot write gets the code of
// "?" (63).
int windows1252Code(QChar character);

// The character of a code from 0 to 255.
QChar windows1252Character(int code);

} // namespace orvello
