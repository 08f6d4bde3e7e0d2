/*
 * Carries error texts as UTF-8 inside std::runtime_error, turns them back into QString, and prints
 * reports to standard error in the locale's encoding.
 */
#include "storage/errors.h"

#include <cstdio>

FsError::FsError(const QString& text) : std::runtime_error(text.toStdString()) {}

QString error_text(const std::exception& e) {
    return QString::fromUtf8(e.what());
}

void report_line(const QString& text) {
    std::fprintf(stderr, "quillane: %s\n", text.toLocal8Bit().constData());
    std::fflush(stderr);
}

void report_error(const char* action, const QString& text) {
    report_line(QString::fromUtf8(action) + QStringLiteral(" failed: ") + text);
}
