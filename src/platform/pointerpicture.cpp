#include "pointerpicture.h"

#include "runtimeerror.h"

#include <QBuffer>
#include <QFile>
#include <QFileInfo>
#include <QImageReader>
#include <QPixmap>
#include <QtEndian>

namespace orvello {

namespace {

constexpr int InvalidPicture = 481;
constexpr int CursorResourceType = 2; // an icon directory holding cursors, with hot spots

} // namespace

QCursor loadPointerPicture(const QString& path)
{
    if (!QFileInfo::exists(path))
        throw RuntimeError::withNumber(FileNotFound);
    std::optional<QCursor> picture = readPointerPicture(path);
    if (!picture)
        throw RuntimeError(InvalidPicture, QStringLiteral("Invalid picture"));
    return *picture;
}

std::optional<QCursor> readPointerPicture(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    const QByteArray bytes = file.readAll();
    QBuffer buffer;
    buffer.setData(bytes);
    QImageReader reader(&buffer, "ico");
    const QImage image = reader.read();
    if (image.isNull())
        return std::nullopt;

    // The directory header (6 bytes) is followed by the first entry, whose planes and bit-count
    // fields hold a cursor's hot spot.
    QPoint hotSpot(image.width() / 2, image.height() / 2);
    const auto word = [&](int offset) { return qFromLittleEndian<quint16>(bytes.constData() + offset); };
    if (bytes.size() >= 6 + 16 && word(2) == CursorResourceType)
        hotSpot = QPoint(word(6 + 4), word(6 + 6));
    return QCursor(QPixmap::fromImage(image), hotSpot.x(), hotSpot.y());
}

} // namespace orvello
