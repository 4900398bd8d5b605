/*
 * Builds each error report's text with errorReportText and shows it through Dialogs over the owner
 * window, or over no window while setOwner has not been called.
 */
#include "messageboxreporter.h"

#include "dialogs.h"

namespace orvello {

void MessageBoxReporter::report(const QString& location, int line, const QString& description)
{
    m_dialogs.showMessage(m_owner, QStringLiteral("Application Error"),
                          errorReportText(location, line, description), MessageIcon::Warning);
}

} // namespace orvello
