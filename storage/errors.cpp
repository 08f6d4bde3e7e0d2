#include "storage/errors.h"

#include <cstdio>

FsError::FsError(const QString& text) : std::runtime_error(text.toStdString()) {}

QString error_text(const std::exception& e) { return QString::fromUtf8(e.what()); }

void report_error(const char* action, const QString& text) {
    std::fprintf(stderr, "quillane: %s failed: %s\n", action, text.toLocal8Bit().constData());
    std::fflush(stderr);
}
