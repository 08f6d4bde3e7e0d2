#pragma once

#include <QString>
#include <stdexcept>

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

// Writes one line, "quillane: " and the text, to standard error.
void report_line(const QString& text);
