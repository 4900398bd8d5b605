#include "testsupport.h"

#include <QDir>
#include <QFile>

namespace orvello::test {

QString sharedDir()
{
    const QString dir = qEnvironmentVariable("ORVELLO_SHARED_DIR");
    return !dir.isEmpty() && QDir(dir).exists(QStringLiteral("corpus")) ? QDir(dir).absolutePath() : QString();
}

QByteArray readAll(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return file.readAll();
}

QByteArray bytesOf(const std::string& text)
{
    return QByteArray(text.data(), static_cast<qsizetype>(text.size()));
}

std::string_view view(const QByteArray& bytes)
{
    return {bytes.constData(), static_cast<std::size_t>(bytes.size())};
}

} // namespace orvello::test
