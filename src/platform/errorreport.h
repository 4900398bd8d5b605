#pragma once

#include "runtimeerror.h"

#include <QString>
#include <new>
#include <optional>
#include <utility>

namespace orvello {

// Completes the last line of every error report.
inline constexpr char SupportAddress[] = "support@orvello.org";

// The full text of a procedure error report.
QString errorReportText(const QString& location, int line, const QString& description);

// Shows (window), prints (batch command) or records (tests) one error report.
class ErrorReporter
{
public:
    virtual ~ErrorReporter() = default;
    virtual void report(const QString& location, int line, const QString& description) = 0;
    // The same with the failure itself, for a reporter that words it in its own way.
    virtual void reportFailure(const QString& location, int line, const RuntimeError& error)
    {
        report(location, line, error.description());
    }
};

// Runs `statement`; returns its failure as the RuntimeError a report shows (an exhausted heap is
// "Out of memory"), or nothing when it succeeded.
template <typename Statement> std::optional<RuntimeError> failureOf(Statement&& statement)
{
    try {
        std::forward<Statement>(statement)();
        return std::nullopt;
    } catch (const RuntimeError& error) {
        return error;
    } catch (const std::bad_alloc&) {
        return RuntimeError::withNumber(OutOfMemory);
    } catch (const std::exception& error) {
        return RuntimeError(InvalidProcedureCall, QString::fromUtf8(error.what()));
    }
}

// "Report and carry on with the next statement": a reporting procedure runs each numbered
// statement through step(); a failure is reported with the procedure's location text and the
// statement's number, and the procedure goes on with its next statement.
class Procedure
{
public:
    Procedure(ErrorReporter& reporter, QString location)
        : m_reporter(reporter), m_location(std::move(location))
    {}

    // Returns false when the statement failed (and was reported).
    template <typename Statement> bool step(int number, Statement&& statement)
    {
        const std::optional<RuntimeError> failure = failureOf(std::forward<Statement>(statement));
        if (failure)
            report(number, *failure);
        return !failure;
    }

    void report(int number, const RuntimeError& error)
    {
        m_reporter.reportFailure(m_location, number, error);
    }

private:
    ErrorReporter& m_reporter;
    QString m_location;
};

} // namespace orvello
