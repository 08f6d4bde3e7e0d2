#pragma once

#include "support/keys.h"
#include "support/window_fixture.h"

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <functional>
#include <memory>

// A project "p" with the input folder "in" holding the clips, each with content of its own, and
// the output folder "out", opened in a shown window that can be closed and opened again.
struct Desk {
    TestHome home;
    ModalDriver driver;
    QString in; // native path texts
    QString out;
    QStringList clips;
    std::unique_ptr<Quillane> w;

    // The project records "in", "out" unless with_output is false, and the character names.
    explicit Desk(const QStringList& clip_names, bool with_output = true, const QStringList& names = {});

    // Opens a window on the project and shows it; after w.reset(), a restart.
    void open();

    static QByteArray content(const QString& clip);
    QString at(const QString& relative) const;

    void type_name(const QString& text);
    // A key press into the name field, the window activated first (see activate_window).
    void press(Qt::Key key, Qt::KeyboardModifiers mods = Qt::NoModifier);
    void undo(); // Ctrl+Z
    void redo(); // Ctrl+Shift+Z

    // Queues `action` for the first pass of pending events, which during an operation is the
    // player release's; `delivered` turns true once it has run.
    void queue(std::function<void()> action, bool& delivered);
    // The same for a key press into the name field.
    void queue_press(Qt::Key key, Qt::KeyboardModifiers mods, bool& delivered);

    // Makes the clip at position k current, as if the user had got there (the program has no key
    // for it).
    void pick(int k);

    QStringList queue_names() const;

    // Where each clip is now, found by its content: "a.wav=out/alice/a.wav ...". A clip found
    // twice or not at all shows as "?" or "lost".
    QString where() const;
};
