/*
 * Starts Qt, builds the window and runs the event loop, or exits with 1 if construction throws.
 */
#include "storage/errors.h"
#include "window/quillane.h"

#include <QApplication>
#include <cstdio>
#include <exception>
#include <memory>

int main(int argc, char* argv[]) {
    QApplication app(argc, argv);
    // Declared after app, so it is destroyed first: widgets must not outlive the QApplication.
    std::unique_ptr<Quillane> window;
    try {
        window = std::make_unique<Quillane>();
    } catch (const std::exception& e) {
        report_error("start-up", error_text(e));
        return 1;
    } catch (...) {
        report_error("start-up", QStringLiteral("unknown error"));
        return 1;
    }
    window->show();
    return app.exec();
}
