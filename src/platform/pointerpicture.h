#pragma once

#include <QCursor>
#include <QString>
#include <optional>

namespace orvello {

// A pointer picture from a Windows cursor (.cur, with its hot spot) or icon (.ico, hot spot in
// its centre) file. Throws RuntimeError when the file cannot be read or holds no picture.
QCursor loadPointerPicture(const QString& path);
// The same for a picture that is optional: none when the file is missing or unreadable.
std::optional<QCursor> readPointerPicture(const QString& path);

} // namespace orvello
