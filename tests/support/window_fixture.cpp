/*
 * Opens the main window with its project choice prepared beforehand, and shows it as a separate
 * step.
 */
#include "support/window_fixture.h"

#include <QApplication>
#include <QTest>

std::unique_ptr<Quillane> open_window(ModalDriver& driver, const QString& project_key) {
    driver.choose_project(project_key);
    return std::make_unique<Quillane>();
}

bool show_window(Quillane& w) {
    w.show();
    QApplication::setActiveWindow(&w);
    const bool exposed = QTest::qWaitForWindowExposed(&w);
    // Runs the event loop, so timers due within 20 ms fire first.
    QTest::qWait(20);
    return exposed;
}
