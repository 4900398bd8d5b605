/*
 * Builds the text of one procedure error report.
 */
#include "errorreport.h"

namespace orvello {

QString errorReportText(const QString& location, int line, const QString& description)
{
    // The location is joined straight to "at line ", so it must end with its own space.
    return description + QStringLiteral("\r\n") + location + QStringLiteral("at line ") +
           QString::number(line) + QStringLiteral("\r\r") +
           QStringLiteral("Please email screenshot of this message to ") +
           QString::fromLatin1(SupportAddress);
}

} // namespace orvello
