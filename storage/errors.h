#pragma once

#include <QString>
#include <stdexcept>
#include <utility>

// A failure of the file system that an operation does not handle itself. The text is the
// platform's own message, followed by the path concerned.
class FsError : public std::runtime_error {
public:
    explicit FsError(const QString& text);
};

// The text of an error as the user and the history should see it.
QString error_text(const std::exception& e);

// Writes a report of an error that ended a user action to standard error.
void report_error(const char* action, const QString& text);

// The one containment point at the edge of every user action: an error that no step of the
// action handles ends the action here and is reported, so that no exception ever crosses the
// toolkit's event loop.
template <class F> void contain(const char* action, F&& f) noexcept {
    try {
        std::forward<F>(f)();
    } catch (const std::exception& e) {
        report_error(action, error_text(e));
    } catch (...) {
        report_error(action, QStringLiteral("unknown error"));
    }
}
