#pragma once

#include "storage/errors.h"

#include <QString>
#include <exception>
#include <utility>

// The one containment point at the edge of every user action, in the window and in its dialogs:
// an error that no step of the action handles ends the action here and is reported on standard
// error, so that no exception ever crosses the toolkit's event loop. It sits with the dialogs,
// the lower of the two parts of the interface, where the window reaches it too.
template <class F> void contain(const char* action, F&& f) noexcept {
    try {
        std::forward<F>(f)();
    } catch (const std::exception& e) {
        report_error(action, error_text(e));
    } catch (...) {
        report_error(action, QStringLiteral("unknown error"));
    }
}
