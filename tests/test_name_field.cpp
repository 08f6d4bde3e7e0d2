/*
 * Drives the window's name field with real key clicks, pastes and synthetic events, then compares
 * the widget, the window's own fields and the files on disk. A test builds a Desk, which fills a
 * store, opens the window on it and hands out helpers that send input and wait for it to take
 * effect. The lock is the shared theme: a text that singles out one name completes to it and makes
 * the field read-only until a key releases it. Tests with clips judge an operation by how many
 * files lie in the input and output folders, so one that runs twice shows up as a wrong count.
 */
#include "support/keys.h"
#include "support/window_fixture.h"

#include "storage/fs_util.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QClipboard>
#include <QCompleter>
#include <QDirIterator>
#include <QInputMethodEvent>
#include <QLineEdit>
#include <QMimeData>
#include <QSignalSpy>
#include <QStringListModel>
#include <QtTest>

namespace {

// The rows rely on which letters these names share: "b", "y" and "t" each single out one name at
// its start, "a" is in two, "w" is in one but not at its start, and "zed" matches none. Check the
// rows before changing a name.
const QStringList kNames = {QStringLiteral("Belric"), QStringLiteral("Yosha"), QStringLiteral("Tam Verrow")};

// Counts the files directly in the folder, so a clip moved to a subfolder no longer counts. A
// folder that does not exist gives 0.
int files_in(const QString& dir) {
    return int(QDir(dir).entryList(QDir::Files).size());
}

// Counts through the subfolders too, which finds confirmed clips whatever character folder they
// went to.
int files_below(const QString& dir) {
    int n = 0;
    QDirIterator it(dir, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        it.next();
        ++n;
    }
    return n;
}

// One project with names and, when asked, three clips in an input folder and an output folder,
// opened in a shown window.
struct Desk {
    // Members are destroyed in reverse order, so the window goes first, then the driver it was
    // opened with, and the home directory last.
    TestHome home;
    ModalDriver driver;
    QString in;
    QString out;
    std::unique_ptr<Quillane> w;

    // False means the window did not show or did not load exactly the clips written, so callers
    // wrap it in QVERIFY. With no clips, both folder paths stay empty and the window must start
    // with no files.
    [[nodiscard]] bool open(const QStringList& names, int clips = 0) {
        if (clips > 0) {
            in = home.mkdir(QStringLiteral("in"));
            out = home.mkdir(QStringLiteral("out"));
            for (int i = 0; i < clips; ++i)
                home.write_file(QStringLiteral("in/clip%1.wav").arg(i), make_wav(20));
        }
        {
            // The inner block ends the store's life before the window opens, so the names and
            // settings are written through an object that is already gone by then.
            Store s(home.db_path(QStringLiteral("p")));
            s.set_names(names);
            if (clips > 0) {
                s.upsert_input(native_path(in));
                s.set_setting(QStringLiteral("last_output"), native_path(out));
            }
        }
        w = open_window(driver);
        return show_window(*w) && w->files.size() == clips;
    }

    // Belongs to the completer; callers must not delete it.
    QAbstractItemView* popup() const { return w->completer->popup(); }

    // Where the keyboard goes: the completion popup while it is open, else the name field.
    QWidget* keyboard() const { return popup()->isVisible() ? static_cast<QWidget*>(popup()) : w->name_edit; }

    // Application shortcuts need an active window (see activate_window); the field takes the
    // focus back with it. While the popup is open it has the keyboard and nothing is changed.
    void activate() {
        if (!popup()->isVisible() && activate_window(*w))
            w->name_edit->setFocus();
    }

    void settle() {
        // Waits for a message box raised by the last key to be closed before the test goes on. On
        // a timeout the macro returns from this helper only, so the test is marked failed but its
        // caller runs on.
        QTRY_VERIFY(QApplication::activeModalWidget() == nullptr);
        QTest::qWait(1); // the focus timer
    }

    // An explicit target gets the key even while the popup is open; without one, the receiver is
    // chosen after activation, since that can move the focus.
    void key(Qt::Key k, Qt::KeyboardModifiers mods = Qt::NoModifier, QWidget* target = nullptr) {
        activate();
        QTest::keyClick(target ? target : keyboard(), k, mods);
        settle();
    }

    void type(const QString& text) {
        // The receiver is looked up again for each character, because one letter may open the
        // popup and the next may close it. Only Latin-1 characters survive the conversion; "\b"
        // arrives as Backspace, and an empty text sends nothing.
        for (const QChar c : text) {
            activate();
            QTest::keyClick(keyboard(), c.toLatin1());
            settle();
        }
    }

    // Select all, then paste: the way a text with blanks or non-Latin letters gets in.
    void paste(const QString& text) {
        QApplication::clipboard()->setText(text);
        // Both keys name the field as target because an earlier paste may have left the popup
        // open. Selecting everything first makes the paste replace the whole text in one edit.
        key(Qt::Key_A, Qt::ControlModifier, w->name_edit);
        key(Qt::Key_V, Qt::ControlModifier, w->name_edit);
    }

    // Compares whole titles over the boxes recorded so far, not just those since the last key.
    int boxes_titled(const QString& title) const {
        int n = 0;
        for (const SeenBox& b : driver.boxes)
            n += b.title == title ? 1 : 0;
        return n;
    }
};

// The lock's state as seen on the widget, and the window's fields.
void verify_lock(const Quillane& w, bool locked) {
    // A failed comparison leaves this helper only; the test counts as failed, but the caller goes
    // on to its next check.
    QCOMPARE(w.name_locked, locked);
    QCOMPARE(w.name_edit->isReadOnly(), locked);
    // The menu policy normally follows the lock. Delete on a locked name is the exception, so that
    // test checks the parts one by one.
    QCOMPARE(w.name_edit->contextMenuPolicy(), locked ? Qt::NoContextMenu : Qt::DefaultContextMenu);
}

} // namespace

// Qt Test runs each private slot as a test, once for each row of the slot with the same name and
// the suffix _data. Each run builds its own Desk, so no window, store or clip carries over; the
// clipboard is shared by the whole process.
class NameFieldTest : public QObject {
    Q_OBJECT

private slots:
    // The pastes go in first, then the typed text; the last three columns are what must result.
    // prev is the entered text without outer blanks, taken before completion: typing "b" shows
    // "Belric" but leaves "b" in prev.
    void lockWhileTyping_data() {
        QTest::addColumn<QStringList>("names");
        QTest::addColumn<QStringList>("pastes");
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("locked");
        QTest::addColumn<QString>("prev");

        const QStringList none;
        QTest::newRow("b: one name contains it and begins with it")
            << kNames << none << u"b"_qs << u"Belric"_qs << true << u"b"_qs;
        QTest::newRow("a: two names contain it") << kNames << none << u"a"_qs << u"a"_qs << false << u"a"_qs;
        QTest::newRow("w: one name contains it, not at its start")
            << kNames << none << u"w"_qs << u"w"_qs << false << u"w"_qs;
        // The leading blank is ignored for matching and left out of prev, and the completed name
        // replaces the text together with its blank.
        QTest::newRow("blank before the name")
            << kNames << QStringList{u" belric"_qs} << QString() << u"Belric"_qs << true << u"belric"_qs;
        QTest::newRow("ideographic blank before the name")
            << kNames << QStringList{u"\u3000yo"_qs} << QString() << u"Yosha"_qs << true << u"yo"_qs;
        QTest::newRow("the exact name pasted")
            << kNames << QStringList{u"Belric"_qs} << QString() << u"Belric"_qs << true << u"Belric"_qs;
        // "Anna" is a full name, yet it is also contained in "Annabel". Two matches mean no lock,
        // otherwise the longer name could never be typed.
        QTest::newRow("Anna of Anna and Annabel") << QStringList{u"Anna"_qs, u"Annabel"_qs} << none
                                                  << u"Anna"_qs << u"Anna"_qs << false << u"Anna"_qs;
        // Matching ignores case, so the two spellings count as two matches even when one is typed
        // exactly.
        QTest::newRow("Anna and anna never lock")
            << QStringList{u"Anna"_qs, u"anna"_qs} << none << u"anna"_qs << u"anna"_qs << false << u"anna"_qs;
        // "zed" goes in first so that prev has something to lose: the blanks stay in the field
        // while prev becomes empty.
        QTest::newRow("blanks only unlock and forget the text")
            << kNames << QStringList{u"zed"_qs, u"\u3000 \u2003"_qs} << QString() << u"\u3000 \u2003"_qs
            << false << QString();
        // "Yoshax" matches nothing, and Backspace then leaves "Yosha", which would lock if it were
        // typed. Going from six characters to five counts as a deletion, so the name is left open
        // for editing.
        QTest::newRow("a shortening edit does not complete")
            << kNames << QStringList{u"Yoshax"_qs} << u"\b"_qs << u"Yosha"_qs << false << u"Yosha"_qs;
        // Two astral letters are four units but two characters: "abc" is longer, not a deletion.
        QTest::newRow("lengths in characters, not units")
            << QStringList{u"abcd"_qs, u"Yosha"_qs} << QStringList{u"\U0001D49C\U0001D49C"_qs, u"abc"_qs}
            << QString() << u"abcd"_qs << true << u"abc"_qs;
        // Full lower-casing turns U+0130 into "i" and a combining dot: "is" is not inside it.
        QTest::newRow("dotted capital I, plain is")
            << QStringList{u"\u0130sa"_qs, u"Irma"_qs} << none << u"is"_qs << u"is"_qs << false << u"is"_qs;
        // The lower-cased first name begins with "i" and the combining dot, while "irma" has no
        // dot, so exactly one name matches.
        QTest::newRow("dotted capital I, i with its dot")
            << QStringList{u"\u0130sa"_qs, u"Irma"_qs} << QStringList{u"i\u0307"_qs} << QString()
            << u"\u0130sa"_qs << true << u"i\u0307"_qs;
    }

    void lockWhileTyping() {
        QFETCH(QStringList, names);
        QFETCH(QStringList, pastes);
        QFETCH(QString, typed);
        QFETCH(QString, text);
        QFETCH(bool, locked);
        QFETCH(QString, prev);

        Desk d;
        QVERIFY(d.open(names));
        // Makes sure the store handed back every name, including pairs that differ only in case; a
        // dropped one would change the number of matches.
        QCOMPARE(d.w->names.size(), names.size());
        for (const QString& p : pastes)
            d.paste(p);
        d.type(typed);

        QCOMPARE(d.w->name_edit->text(), text);
        verify_lock(*d.w, locked);
        QCOMPARE(d.w->prev_name_text, prev);
        if (locked) {
            // The cursor position counts UTF-16 units, as QString::size does, so the two compare
            // directly.
            QCOMPARE(d.w->name_edit->cursorPosition(), int(text.size()));
            QVERIFY(!d.popup()->isVisible());
            QCOMPARE(QApplication::focusWidget(), d.w->name_edit);
        }
    }

    void backspaceUnlocks_data() {
        QTest::addColumn<QStringList>("names");
        QTest::addColumn<QString>("lock_on");
        // Says where the cursor or selection is put before Backspace; "end" needs no step, as
        // locking already leaves the cursor there.
        QTest::addColumn<QString>("cursor"); // end, all, start or part
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("prev");
        QTest::addColumn<QString>("next");
        QTest::addColumn<QString>("final");

        // Each next key would lock a name were completion not skipped once after the unlock.
        QTest::newRow("cursor at the end")
            << kNames << u"b"_qs << u"end"_qs << u"Belri"_qs << u"Belri"_qs << u"c"_qs << u"Belric"_qs;
        QTest::newRow("whole text selected")
            << kNames << u"b"_qs << u"all"_qs << QString() << QString() << u"y"_qs << u"y"_qs;
        // Characters 1 to 3 of "Belric" are "elr", so removing them leaves "Bic" with the cursor
        // after the "B", where "x" then lands.
        QTest::newRow("part selected")
            << kNames << u"b"_qs << u"part"_qs << u"Bic"_qs << u"Bic"_qs << u"x"_qs << u"Bxic"_qs;
        // With nothing to delete, Backspace still unlocks. The text is unchanged, and so is prev,
        // which keeps the "b" that led to the lock.
        QTest::newRow("cursor at the start, nothing deleted")
            << kNames << u"b"_qs << u"start"_qs << u"Belric"_qs << u"b"_qs << u"x"_qs << u"xBelric"_qs;
        // The last letter takes two UTF-16 units; Backspace must remove both, or half a surrogate
        // pair would stay in the text.
        QTest::newRow("astral letter before the cursor")
            << QStringList{u"Kai\U0001D49C"_qs, u"Yosha"_qs} << u"kai"_qs << u"end"_qs << u"Kai"_qs
            << u"Kai"_qs << u"x"_qs << u"Kaix"_qs;
    }

    void backspaceUnlocks() {
        QFETCH(QStringList, names);
        QFETCH(QString, lock_on);
        QFETCH(QString, cursor);
        QFETCH(QString, text);
        QFETCH(QString, prev);
        QFETCH(QString, next);
        QFETCH(QString, final);

        Desk d;
        QVERIFY(d.open(names));
        d.paste(lock_on);
        QVERIFY(d.w->name_locked);
        QLineEdit* edit = d.w->name_edit;
        // As a mouse would place it: keys are swallowed on a locked name.
        if (cursor == u"all")
            edit->selectAll();
        else if (cursor == u"part")
            edit->setSelection(1, 3);
        else if (cursor == u"start")
            edit->setCursorPosition(0);

        // Created after the lock, so it sees only what Backspace does. The text may change, but
        // textChanged must not be emitted for it.
        QSignalSpy changes(edit, &QLineEdit::textChanged);
        d.key(Qt::Key_Backspace, Qt::NoModifier, edit);
        QCOMPARE(changes.count(), 0);
        QCOMPARE(edit->text(), text);
        verify_lock(*d.w, false);
        // The flag is set even if nothing was deleted. It makes the next edit skip completion.
        QVERIFY(d.w->is_deleting);
        QCOMPARE(d.w->prev_name_text, prev);
        QVERIFY(!d.popup()->isVisible());

        // One character uses up the skip: "Belri" plus "c" spells a full name and still stays
        // unlocked, and the flag is clear again afterwards.
        d.type(next);
        QCOMPARE(edit->text(), final);
        verify_lock(*d.w, false);
        QVERIFY(!d.w->is_deleting);
    }

    // Each of the filter's keys, in each state of the field, runs its operation exactly once,
    // whichever of the window's shortcut or the filter gets the key press.
    void eachKeyRunsItsOperationOnce_data() {
        QTest::addColumn<QString>("state"); // free (no match), popup or locked
        QTest::addColumn<int>("key");
        QTest::addColumn<int>("mods");
        QTest::addColumn<QString>("op");
        QTest::addColumn<QString>("folder"); // the character folder of a confirmed clip

        struct Row {
            const char* name;
            Qt::Key key;
            Qt::KeyboardModifiers mods;
            const char* op;
        };
        const Qt::KeyboardModifiers ctrl = Qt::ControlModifier;
        const Row rows[] = {
            {"Space", Qt::Key_Space, Qt::NoModifier, "play"},
            {"Shift+Space", Qt::Key_Space, Qt::ShiftModifier, "defer"},
            {"Delete", Qt::Key_Delete, Qt::NoModifier, "exclude"},
            {"Return", Qt::Key_Return, Qt::NoModifier, "confirm"},
            {"keypad Enter", Qt::Key_Enter, Qt::KeypadModifier, "confirm"},
            {"Ctrl+Z", Qt::Key_Z, ctrl, "undo"},
            {"Ctrl+Alt+Z", Qt::Key_Z, ctrl | Qt::AltModifier, "undo"},
            {"Ctrl+Shift+Z", Qt::Key_Z, ctrl | Qt::ShiftModifier, "redo"},
            {"Ctrl+Y", Qt::Key_Y, ctrl, "redo"},
            {"Ctrl+Shift+Y", Qt::Key_Y, ctrl | Qt::ShiftModifier, "redo"},
        };
        // The second value is the text that names the folder on confirm: the typed text when free
        // or with the popup open, the completed name when locked.
        const QList<QPair<QString, QString>> states = {
            {u"free"_qs, u"zed"_qs}, {u"popup"_qs, u"a"_qs}, {u"locked"_qs, u"Belric"_qs}};
        for (const auto& [state, folder] : states) {
            for (const Row& r : rows) {
                // On the popup the undo keys pass on to the field's own editing.
                if (state == u"popup" && (QByteArray(r.op) == "undo" || QByteArray(r.op) == "redo"))
                    continue;
                // Ten keys in three states, less the five undo and redo keys on the popup, give 25
                // rows. Key and modifiers travel as int and are cast back in the test.
                QTest::addRow("%s, %s", qPrintable(state), r.name)
                    << state << int(r.key) << int(r.mods) << QString::fromLatin1(r.op) << folder;
            }
        }
    }

    void eachKeyRunsItsOperationOnce() {
        QFETCH(QString, state);
        QFETCH(int, key);
        QFETCH(int, mods);
        QFETCH(QString, op);
        QFETCH(QString, folder);

        Desk d;
        // Undo and redo rows use up two clips during preparation, so the third leaves the window
        // with a current clip.
        QVERIFY(d.open(kNames, 3));
        d.w->player = nullptr; // every play request then shows one message box
        if (op == u"undo" || op == u"redo") {
            // Two moves are prepared so that a double run shows. One undo takes the output from 2
            // files to 1, and a second would leave 0.
            for (const QString& name : {u"Belric"_qs, u"Yosha"_qs}) {
                d.w->name_edit->setText(name);
                d.w->confirm_and_move();
            }
            QCOMPARE(files_below(d.out), 2);
            if (op == u"redo") {
                // With both moves undone, one redo gives 1 file, while running it twice would give
                // 2.
                d.w->undo_last_persistent();
                d.w->undo_last_persistent();
                QCOMPARE(files_below(d.out), 0);
            }
        }
        d.type(state == u"free" ? u"zed"_qs : state == u"popup" ? u"a"_qs : u"b"_qs);
        QCOMPARE(d.popup()->isVisible(), state == u"popup");
        QCOMPARE(d.w->name_locked, state == u"locked");
        // Taken after the preparation and typing, so that only boxes raised by the key under test
        // make a difference.
        const int boxes_before = int(d.driver.boxes.size());

        d.key(Qt::Key(key), Qt::KeyboardModifiers(mods));

        if (op == u"play") {
            // Exactly one box means exactly one play request, and the three clips staying in place
            // shows that the space bar did not also defer one.
            QCOMPARE(d.boxes_titled(u"再生不可"_qs), 1);
            QCOMPARE(files_in(d.in), 3);
        } else {
            QCOMPARE(int(d.driver.boxes.size()), boxes_before);
        }
        if (op == u"exclude") {
            // The folder lies inside the input folder, but files_in does not look below it, so one
            // exclusion reads as 1 there and 2 left. A double run would read as 2 and 1.
            QCOMPARE(files_in(join_path(d.in, u"_excluded_by_quillane"_qs)), 1);
            QCOMPARE(files_in(d.in), 2);
        }
        if (op == u"defer") {
            QCOMPARE(files_in(join_path(d.in, u"_deferred_by_quillane"_qs)), 1);
            QCOMPARE(files_in(d.in), 2);
        }
        if (op == u"confirm") {
            QCOMPARE(files_in(join_path(d.out, folder)), 1);
            // The first count proves the right folder; this one proves that no second clip was
            // moved to another.
            QCOMPARE(files_below(d.out), 1);
        }
        if (op == u"undo" || op == u"redo")
            QCOMPARE(files_below(d.out), 1);
    }

    void deleteOnLockedNameUnlocksThenExcludes() {
        Desk d;
        QVERIFY(d.open(kNames, 2));
        d.type(u"b"_qs);
        QVERIFY(d.w->name_locked);
        // Remembered before the key, because excluding the clip changes the list and what the
        // index points to.
        const QString clip = d.w->files.at(d.w->index);

        d.key(Qt::Key_Delete);

        QVERIFY(
            QFileInfo::exists(join_path(join_path(d.in, u"_excluded_by_quillane"_qs), file_name_of(clip))));
        QVERIFY(!QFileInfo::exists(clip));
        QCOMPARE(d.w->files.size(), 1);
        // Unlocked and editable, the name kept, the context menu still off.
        QCOMPARE(d.w->name_edit->text(), u"Belric"_qs);
        // verify_lock would fail here, since it expects the menu to return together with the
        // unlock.
        QVERIFY(!d.w->name_locked);
        QVERIFY(!d.w->name_edit->isReadOnly());
        QCOMPARE(d.w->name_edit->contextMenuPolicy(), Qt::NoContextMenu);
        // Unlike Backspace, Delete does not ask for the next completion to be skipped.
        QVERIFY(!d.w->is_deleting);

        // Emptying the field brings the context menu back, and a right click opens it.
        d.key(Qt::Key_A, Qt::ControlModifier, d.w->name_edit);
        d.key(Qt::Key_Backspace, Qt::NoModifier, d.w->name_edit);
        QCOMPARE(d.w->name_edit->text(), QString());
        verify_lock(*d.w, false);
        const QPoint at = d.w->name_edit->rect().center();
        // The event is sent straight to the field, so the test depends on no real mouse; the menu
        // that opens is then found as the active popup.
        QContextMenuEvent menu(QContextMenuEvent::Mouse, at, d.w->name_edit->mapToGlobal(at));
        QApplication::sendEvent(d.w->name_edit, &menu);
        QWidget* shown = QApplication::activePopupWidget();
        QVERIFY(shown);
        shown->close();
    }

    // These keys have no operation on a locked name. Several are near misses of ones that do:
    // Shift+Delete beside Delete, or Shift+Space and Ctrl+Space with the keypad modifier added.
    void lockedNameSwallowsKeys_data() {
        QTest::addColumn<int>("key");
        QTest::addColumn<int>("mods");

        QTest::newRow("letter") << int(Qt::Key_X) << int(Qt::NoModifier);
        QTest::newRow("capital letter") << int(Qt::Key_X) << int(Qt::ShiftModifier);
        QTest::newRow("digit") << int(Qt::Key_1) << int(Qt::NoModifier);
        QTest::newRow("Left") << int(Qt::Key_Left) << int(Qt::NoModifier);
        QTest::newRow("Right") << int(Qt::Key_Right) << int(Qt::NoModifier);
        QTest::newRow("Home") << int(Qt::Key_Home) << int(Qt::NoModifier);
        QTest::newRow("End") << int(Qt::Key_End) << int(Qt::NoModifier);
        QTest::newRow("Shift+Delete") << int(Qt::Key_Delete) << int(Qt::ShiftModifier);
        QTest::newRow("Alt+Space") << int(Qt::Key_Space) << int(Qt::AltModifier);
        QTest::newRow("Ctrl+Shift+Space")
            << int(Qt::Key_Space) << int(Qt::ControlModifier | Qt::ShiftModifier);
        QTest::newRow("Shift+Space from the keypad")
            << int(Qt::Key_Space) << int(Qt::ShiftModifier | Qt::KeypadModifier);
        QTest::newRow("Ctrl+Space from the keypad")
            << int(Qt::Key_Space) << int(Qt::ControlModifier | Qt::KeypadModifier);
        QTest::newRow("paste") << int(Qt::Key_V) << int(Qt::ControlModifier);
    }

    void lockedNameSwallowsKeys() {
        QFETCH(int, key);
        QFETCH(int, mods);

        Desk d;
        QVERIFY(d.open(kNames, 2));
        // Without a player, a play request would show a message box, which the last check would
        // catch.
        d.w->player = nullptr;
        d.type(u"b"_qs);
        QVERIFY(d.w->name_locked);
        // Differs from the locked name, so a paste that got through would be visible.
        QApplication::clipboard()->setText(u"Yosha"_qs);
        // The cursor stands inside the six letters so that Left, Right, Home and End would each
        // move it, to 2, 4, 0 or 6.
        d.w->name_edit->setCursorPosition(3);

        d.key(Qt::Key(key), Qt::KeyboardModifiers(mods));

        QCOMPARE(d.w->name_edit->text(), u"Belric"_qs);
        QCOMPARE(d.w->name_edit->cursorPosition(), 3);
        verify_lock(*d.w, true);
        QCOMPARE(files_in(d.in), 2);
        QVERIFY(d.driver.boxes.isEmpty());
    }

    void lockedNameSwallowsOtherEvents_data() {
        QTest::addColumn<QString>("kind");
        QTest::newRow("input-method commit") << u"commit"_qs;
        QTest::newRow("drag enter") << u"drag"_qs;
        QTest::newRow("drop") << u"drop"_qs;
        QTest::newRow("context menu") << u"menu"_qs;
    }

    void lockedNameSwallowsOtherEvents() {
        QFETCH(QString, kind);

        Desk d;
        QVERIFY(d.open(kNames));
        QLineEdit* edit = d.w->name_edit;
        const QPoint at = edit->rect().center();
        QMimeData mime;
        mime.setText(u"Yosha"_qs);
        // The toolkit delivers a drop only where a drag has entered and moved; this one came in
        // before the name locked.
        QDragEnterEvent enter(at, Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
        QDragMoveEvent move(at, Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
        if (kind == u"drop") {
            // Sent while the field is still unlocked, so that the later drop meets a field with a
            // drag already under way.
            QApplication::sendEvent(edit, &enter);
            QApplication::sendEvent(edit, &move);
        }
        d.type(u"b"_qs);
        QVERIFY(d.w->name_locked);
        // As if switching the field to read-only had failed: the lock must hold by itself.
        edit->setReadOnly(false);
        edit->setContextMenuPolicy(Qt::DefaultContextMenu);

        if (kind == u"commit") {
            QInputMethodEvent ev;
            ev.setCommitString(u"Yosha"_qs);
            QVERIFY(QApplication::sendEvent(edit, &ev));
        } else if (kind == u"drag") {
            // Clears the accepted flag, so if it is set afterwards, a receiver of the event must
            // have set it.
            enter.ignore();
            QApplication::sendEvent(edit, &enter);
            QVERIFY(!enter.isAccepted());
        } else if (kind == u"drop") {
            QDropEvent ev(QPointF(at), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
            QApplication::sendEvent(edit, &ev);
        } else {
            QContextMenuEvent ev(QContextMenuEvent::Mouse, at, edit->mapToGlobal(at));
            // A true result together with no open popup shows that the event was consumed rather
            // than passed over.
            QVERIFY(QApplication::sendEvent(edit, &ev));
            QVERIFY(QApplication::activePopupWidget() == nullptr);
        }
        QCOMPARE(edit->text(), u"Belric"_qs);
        // Only the window's own flag is checked, because the test itself has overridden the
        // read-only state and the menu policy.
        QVERIFY(d.w->name_locked);
    }

    void ctrlSpaceInsertsABlankOnALockedName() {
        Desk d;
        QVERIFY(d.open(kNames));
        d.type(u"b"_qs);
        QVERIFY(d.w->name_locked);

        d.key(Qt::Key_Space, Qt::ControlModifier, d.w->name_edit);

        // The blank goes in at the end, where locking left the cursor, and does not release the
        // lock. prev moves from "b" to the new text without its trailing blank.
        QCOMPARE(d.w->name_edit->text(), u"Belric "_qs);
        verify_lock(*d.w, true);
        QCOMPARE(d.w->prev_name_text, u"Belric"_qs);
    }

    void undoKeysOnThePopupPassToTheField() {
        Desk d;
        QVERIFY(d.open(kNames, 2));
        d.type(u"b"_qs);
        d.key(Qt::Key_Return);
        // One confirmed clip gives the window's undo something to reverse; without it, the check
        // after Ctrl+Z would prove nothing.
        QCOMPARE(files_below(d.out), 1);
        d.type(u"a"_qs);
        QVERIFY(d.popup()->isVisible());

        d.key(Qt::Key_Z, Qt::ControlModifier, d.popup());

        // The window's undo did not run; the field's own editing took the key.
        QCOMPARE(files_below(d.out), 1);
        QVERIFY(d.driver.boxes.isEmpty());
        QCOMPARE(d.w->name_edit->text(), QString());
    }

    void moveAndUndoResetTheFieldRedoKeepsIt() {
        Desk d;
        QVERIFY(d.open(kNames, 2));
        QLineEdit* edit = d.w->name_edit;
        QSignalSpy changes(edit, &QLineEdit::textChanged);

        d.type(u"b"_qs);
        // Typing emits textChanged, so the count restarts here and covers only the reset done by
        // the confirm.
        changes.clear();
        d.key(Qt::Key_Return);
        QCOMPARE(files_in(join_path(d.out, u"Belric"_qs)), 1);
        QCOMPARE(changes.count(), 0);
        QCOMPARE(edit->text(), QString());
        verify_lock(*d.w, false);
        QCOMPARE(d.w->prev_name_text, QString());
        QVERIFY(!d.popup()->isVisible());

        // Undo right after a Backspace unlock, which left is_deleting set.
        d.type(u"y"_qs);
        // Turns the locked "Yosha" into an unlocked "Yosh", so the undo has text, prev and the
        // flag to clear.
        d.key(Qt::Key_Backspace);
        QVERIFY(d.w->is_deleting);
        changes.clear();
        d.key(Qt::Key_Z, Qt::ControlModifier | Qt::AltModifier);
        QCOMPARE(files_below(d.out), 0);
        QCOMPARE(files_in(d.in), 2);
        QCOMPARE(changes.count(), 0);
        QCOMPARE(edit->text(), QString());
        verify_lock(*d.w, false);
        QVERIFY(!d.w->is_deleting);
        QCOMPARE(d.w->prev_name_text, QString());

        d.type(u"t"_qs);
        QVERIFY(d.w->name_locked);
        // The clip goes back to the folder of the move being repeated, not to the name now in the
        // field, which stays locked on "Tam Verrow".
        d.key(Qt::Key_Y, Qt::ControlModifier | Qt::ShiftModifier);
        QCOMPARE(files_in(join_path(d.out, u"Belric"_qs)), 1);
        QCOMPARE(edit->text(), u"Tam Verrow"_qs);
        verify_lock(*d.w, true);
    }

    void editedNamesReachThePopupAndKeepTheLock() {
        Desk d;
        QVERIFY(d.open(kNames));
        d.type(u"b"_qs);
        QVERIFY(d.w->name_locked);

        // Changing the list alone does not reach the completer; update_completer copies it into
        // the model and must leave the locked text alone.
        d.w->names = QStringList{u"Quon"_qs, u"Qira"_qs, u"Belric"_qs};
        d.w->update_completer();
        QCOMPARE(d.w->model->stringList(), d.w->names);
        QCOMPARE(d.w->name_edit->text(), u"Belric"_qs);
        verify_lock(*d.w, true);

        // A locked field swallows letters, so it has to be reset before the new names can be
        // tried.
        d.w->reset_name_field();
        d.type(u"q"_qs);
        QVERIFY(d.popup()->isVisible());
        // "q" is in "Quon" and "Qira" but not in "Belric", so two rows remain and nothing locks.
        QCOMPARE(d.w->completer->completionModel()->rowCount(), 2);
    }
};

// The moc output is included below because the Q_OBJECT class is defined in this source file and
// not in a header.
QUILLANE_TEST_MAIN(NameFieldTest)
#include "test_name_field.moc"
