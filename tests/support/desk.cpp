/*
 * Sets up a project on disk, drives its window as a user would, and reports where the clips ended
 * up. The constructor writes folders, clips and database first and opens the window last, since
 * the window is opened on that finished project. Key helpers act on the current window, so they
 * need open() to have run since the last w.reset(). where() ignores the window and searches the
 * disk, which makes it an independent check of what an operation did.
 */
#include "support/desk.h"

#include "storage/fs_util.h"
#include "storage/store.h"
#include "support/seed.h"

#include <QDir>
#include <QDirIterator>
#include <QLineEdit>
#include <QTest>

Desk::Desk(const QStringList& clip_names, bool with_output, const QStringList& names) : clips(clip_names) {
    in = native_path(home.mkdir(QStringLiteral("in")));
    out = native_path(home.mkdir(QStringLiteral("out")));
    for (const QString& clip : clips)
        home.write_file(QStringLiteral("in/") + clip, content(clip));
    {
        // The block ends the store's connection before open() lets the window use the same
        // database.
        Store store(home.db_path(QStringLiteral("p")));
        store.upsert_input(in);
        if (with_output)
            store.set_setting(QStringLiteral("last_output"), out);
        store.set_names(names);
    }
    open();
}

void Desk::open() {
    // The new window is made before the assignment releases an old one, so reset w first when the
    // two must not overlap.
    w = open_window(driver, QStringLiteral("p"));
    show_window(*w);
}

// The name is part of the bytes (a.wav holds "clip:a.wav"), so where() can recognise a clip after
// a rename. Clip names must therefore differ.
QByteArray Desk::content(const QString& clip) {
    return "clip:" + clip.toUtf8();
}

QString Desk::at(const QString& relative) const {
    // The scope operator is needed: the member of the same name hides the free function.
    return ::at(home, relative);
}

void Desk::type_name(const QString& text) {
    QTest::keyClicks(w->name_edit, text);
}

void Desk::press(Qt::Key key, Qt::KeyboardModifiers mods) {
    press_key(*w, key, mods);
}

void Desk::undo() {
    press(Qt::Key_Z, Qt::ControlModifier);
}

void Desk::redo() {
    press(Qt::Key_Z, Qt::ControlModifier | Qt::ShiftModifier);
}

// The window is the context object: if it is destroyed first, the call is dropped and `delivered`
// stays as it was. `delivered` is held by reference, so it must outlive the pending call and
// should start out false.
void Desk::queue(std::function<void()> action, bool& delivered) {
    QMetaObject::invokeMethod(
        w.get(),
        [action = std::move(action), &delivered] {
            delivered = true;
            action();
        },
        Qt::QueuedConnection);
}

void Desk::queue_press(Qt::Key key, Qt::KeyboardModifiers mods, bool& delivered) {
    queue([this, key, mods] { QTest::keyClick(w->name_edit, key, mods); }, delivered);
}

void Desk::pick(int k) {
    // `k` is not checked here and must be a valid position in w->files.
    w->index = k;
    w->update_status();
    w->show_current_file();
}

QStringList Desk::queue_names() const {
    QStringList names;
    for (const QString& f : w->files)
        names.append(file_name_of(f));
    return names;
}

QString Desk::where() const {
    QStringList parts;
    const QDir root(home.path());
    for (const QString& clip : clips) {
        QStringList found;
        QDirIterator it(home.path(), QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
        while (it.hasNext()) {
            const QString path = it.next();
            // The whole content must match, so a partly written copy does not count. Anything
            // under a .quillane folder is skipped.
            if (!path.contains(u"/.quillane/") && read_file(path) == content(clip))
                found.append(root.relativeFilePath(path));
        }
        // No match gives "lost" and two or more give "?", so with b.wav present twice the result
        // may read "a.wav=in/a.wav b.wav=?".
        parts.append(clip + u'=' +
                     (found.size() == 1 ? found[0]
                      : found.isEmpty() ? QStringLiteral("lost")
                                        : QStringLiteral("?")));
    }
    return parts.join(u' ');
}
