#pragma once

#include "errorreport.h"

namespace orvello {

class Dialogs;

// Shows each error report in a message box titled "Application Error" with the warning icon.
class MessageBoxReporter : public ErrorReporter
{
public:
    explicit MessageBoxReporter(Dialogs& dialogs) : m_dialogs(dialogs) {}
    void report(const QString& location, int line, const QString& description) override;

private:
    Dialogs& m_dialogs;
};

} // namespace orvello
