#pragma once

#include "support/modal_driver.h"
#include "support/test_env.h"
#include "window/quillane.h"

#include <memory>

// Opens the main window on a project: the start-up chooser is answered by typing the key.
// The window is not shown.
std::unique_ptr<Quillane> open_window(ModalDriver& driver, const QString& project_key = QStringLiteral("p"));

// Shows the window and waits until it is exposed and the focus timer has run.
bool show_window(Quillane& w);
