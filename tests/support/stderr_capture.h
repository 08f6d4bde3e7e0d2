/*
 * Swaps descriptor 2 instead of the stream, so output that bypasses stdio is caught too; asking
 * for the text ends the capture.
 */
#pragma once

// Standard error of this process, redirected into a file while the object lives (POSIX).

#include "support/test_env.h"

#include <QString>
#include <QTemporaryFile>
#include <cstdio>
#include <unistd.h>

class StderrCapture {
public:
    StderrCapture() {
        std::fflush(stderr);
        file_.open();
        saved_ = ::dup(2);
        ::dup2(file_.handle(), 2);
    }
    ~StderrCapture() { restore(); }
    StderrCapture(const StderrCapture&) = delete;
    StderrCapture& operator=(const StderrCapture&) = delete;

    QString text() {
        restore();
        return QString::fromLocal8Bit(read_file(file_.fileName()));
    }

private:
    void restore() {
        // Makes a second call harmless, as when the destructor follows text().
        if (saved_ < 0)
            return;
        // Buffered output must reach the file before descriptor 2 points back.
        std::fflush(stderr);
        ::dup2(saved_, 2);
        ::close(saved_);
        saved_ = -1;
    }
    QTemporaryFile file_;
    int saved_ = -1;
};
