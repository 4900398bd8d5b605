/*
 * Maps each output option to and from its name in a fixed list: a value's name is the list entry
 * at the enum's index, and a name is parsed by finding its index and casting it back. Each list's
 * order must therefore match its enum's declaration order. Encoding names are not listed; they are
 * checked by resolving them to an encoding target.
 */
#include "outputoptions.h"

#include "textencoder.h"

namespace orvello {

namespace {

template <typename Value> std::optional<Value> valueNamed(const QStringList& names, const QString& name)
{
    const qsizetype index = names.indexOf(name);
    // A name not in the list gives nothing; indexOf compares with case here, so "Never" is not
    // "never".
    if (index < 0)
        return std::nullopt;
    // Index 1 of quotingNames, "as-needed", becomes Quoting::AsNeeded.
    return static_cast<Value>(index);
}

} // namespace

QStringList quotingNames()
{
    return {QStringLiteral("never"), QStringLiteral("as-needed"), QStringLiteral("always")};
}

QStringList mergedCellsNames()
{
    return {QStringLiteral("keep"), QStringLiteral("repeat"), QStringLiteral("blank")};
}

QStringList lineEndNames()
{
    return {QStringLiteral("crlf"), QStringLiteral("lf")};
}

QString nameOf(Quoting quoting)
{
    return quotingNames().at(int(quoting));
}

QString nameOf(MergedCells mergedCells)
{
    return mergedCellsNames().at(int(mergedCells));
}

QString nameOf(LineEnd lineEnd)
{
    return lineEndNames().at(int(lineEnd));
}

std::optional<Quoting> quotingNamed(const QString& name)
{
    return valueNamed<Quoting>(quotingNames(), name);
}

std::optional<MergedCells> mergedCellsNamed(const QString& name)
{
    return valueNamed<MergedCells>(mergedCellsNames(), name);
}

std::optional<LineEnd> lineEndNamed(const QString& name)
{
    return valueNamed<LineEnd>(lineEndNames(), name);
}

QStringList commonEncodingNames()
{
    return {QStringLiteral("system"), QStringLiteral("utf-8"), QStringLiteral("utf-8-bom"),
            QStringLiteral("utf-16le")};
}

bool isKnownEncoding(const QString& name)
{
    // Only whether a target exists is asked, so any letter case and any character set ICU can open
    // count.
    return encodingTargetNamed(name.toStdString()).has_value();
}

} // namespace orvello
