#pragma once

#include "errorreport.h"

class QWidget;

namespace orvello {

class Dialogs;

// Shows each error report in a message box titled "Application Error" with the warning icon.
class MessageBoxReporter : public ErrorReporter
{
public:
    explicit MessageBoxReporter(Dialogs& dialogs) : m_dialogs(dialogs) {}
    // The window the boxes show over, once there is one.
    void setOwner(QWidget* owner) { m_owner = owner; }
    void report(const QString& location, int line, const QString& description) override;

private:
    Dialogs& m_dialogs;
    QWidget* m_owner = nullptr;
};

} // namespace orvello
