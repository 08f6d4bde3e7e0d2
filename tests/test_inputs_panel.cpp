/*
 * Drives the main window's input folder list, its add, remove and done buttons, the recursive box
 * and the output folder button against a seeded project. The tests write files under a TestHome,
 * seed the project, open the window, act on its widgets and then compare what the database, the
 * list and the loaded files say. Seeding comes before opening, because the window takes its rows
 * and settings from the project. A chooser's answer is given to the ModalDriver before the click
 * that opens the chooser. Focus is checked only after settle(), since it comes back through queued
 * events.
 */
#include "support/db_rows.h"
#include "support/seed.h"
#include "support/widget_texts.h"
#include "support/window_fixture.h"

#include "storage/fs_util.h"
#include "storage/store.h"

#include <QApplication>
#include <QCheckBox>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QtTest>
#include <SQLiteCpp/Database.h>

using namespace Qt::StringLiterals;

namespace {

const QString KEY = QStringLiteral("p");

// The input rows as "path|enabled|done", in store order.
QStringList inputs_in_store(const TestHome& home) {
    QStringList out;
    // Sorting by path gives a fixed order to compare against; an enabled folder that is not done
    // reads as its path followed by "|1|0".
    for (const QStringList& row : query_rows(home, "SELECT path, enabled, done FROM inputs ORDER BY path"))
        out.append(row.join(u'|'));
    return out;
}

// A setting that was never stored comes back as a null QString, which compares equal to an empty
// one, so this helper cannot tell the two apart.
QString setting(const TestHome& home, const QString& name) {
    return stored_setting(home, KEY, name).value_or(QString());
}

// Compares the whole brush, style as well as colour, so a row without a foreground of its own
// (style NoBrush) is not grey.
bool is_grey(const QListWidgetItem* item) {
    return item->foreground() == QBrush(Qt::gray);
}

// Waits for queued focus returns to run. Focus is read from the window (its focus child), since
// the offscreen platform does not activate it again after a folder chooser closed.
void settle() {
    // qWait runs the event loop for 30 ms, so calls and zero timers already queued get delivered;
    // a plain sleep would leave them pending.
    QTest::qWait(30);
}

// Records the caption and parent of every folder chooser that opens.
class ChooserSpy : public QObject {
public:
    // A filter on the application object sees the events of its widgets, so the chooser is caught
    // although the test holds no pointer to it.
    ChooserSpy() { qApp->installEventFilter(this); }
    ~ChooserSpy() override { qApp->removeEventFilter(this); }
    bool eventFilter(QObject* obj, QEvent* event) override {
        if (event->type() == QEvent::Show) {
            if (auto* dialog = qobject_cast<QFileDialog*>(obj))
                seen.append({dialog->windowTitle(), dialog->parentWidget()});
        }
        // False lets the Show event go on to the dialog; true would swallow it and change what is
        // being tested.
        return false;
    }
    // One entry per showing, so a size of 1 also proves that no second chooser opened. The parent
    // pointers are not owned and are compared while the window is still alive.
    QList<QPair<QString, QWidget*>> seen;
};

} // namespace

// Tests share no state: each slot builds its own home, driver and window. The window is declared
// after the other two, so it is destroyed first, while the driver and the project's files still
// exist.
class InputsPanelTest : public QObject {
    Q_OBJECT

private slots:
    void addThroughTheFolderChooser() {
        TestHome home;
        const QString in = home.mkdir(QStringLiteral("in"));
        home.write_file(QStringLiteral("in/a.wav"));
        // No input folders are seeded, so whatever the list and the table hold later came from the
        // click.
        seed_project(home, {}, std::nullopt);
        ModalDriver driver;
        auto w = open_window(driver);
        QVERIFY(show_window(*w));
        // Starts the focus away from name_edit, so that the last check shows the button's handler
        // moved it; click() from code does not move the focus itself.
        w->list_inputs->setFocus();

        ChooserSpy spy;
        driver.choose_folder(in);
        w->btn_add_in->click();
        settle();

        QCOMPARE(spy.seen.size(), 1);
        QCOMPARE(spy.seen.front().first, u"入力フォルダを追加"_s);
        QCOMPARE(spy.seen.front().second, w.get());
        // A newly added folder is stored as enabled and not done.
        QCOMPARE(inputs_in_store(home), QStringList{native_path(in) + u"|1|0"_s});
        QCOMPARE(row_texts(w->list_inputs), QStringList{native_path(in)});
        QCOMPARE(w->files, at_all(home, {u"in/a.wav"_s}));
        QCOMPARE(w->index, 0);
        // The counter shows index + 1 over the number of files, so index 0 of one file reads
        // "1/1".
        QVERIFY(w->lbl_status->text().startsWith(u"1/1 件 | プロジェクト:p | 有効入力:1 |"_s));
        QCOMPARE(w->focusWidget(), w->name_edit);
    }

    void cancelInAChooserDoesNothing_data() {
        QTest::addColumn<bool>("output");
        QTest::newRow("input folder") << false;
        QTest::newRow("output folder") << true;
    }

    // Runs the same checks for both choosers; only the button and the expected caption differ.
    void cancelInAChooserDoesNothing() {
        QFETCH(bool, output);
        TestHome home;
        home.write_file(QStringLiteral("in/a.wav"));
        seed_project(home, {u"in"_s}, std::nullopt, false);
        ModalDriver driver;
        auto w = open_window(driver);
        QVERIFY(show_window(*w));
        w->list_inputs->setFocus();
        // Lets the focus changes left over from opening finish first, so that the focus check at
        // the end measures only what the cancelled chooser did.
        settle();
        QCOMPARE(w->focusWidget(), w->list_inputs);

        // Markers that a reload or a status refresh would overwrite.
        w->files = QStringList{u"marker"_s};
        // Keeps the index inside the one-element marker list.
        w->index = 0;
        w->lbl_status->setText(u"marker"_s);
        // The settings, inputs and history ids are captured before the click and compared as a
        // whole afterwards, so a stray write to any of the three shows up.
        const QList<QStringList> settings = query_rows(home, "SELECT key, value FROM settings ORDER BY key");
        const QStringList inputs = inputs_in_store(home);
        const QList<QStringList> events = query_rows(home, "SELECT id FROM history");

        ChooserSpy spy;
        driver.reject_dialog();
        (output ? w->btn_out : w->btn_add_in)->click();
        settle();

        QCOMPARE(spy.seen.size(), 1);
        QCOMPARE(spy.seen.front().first, output ? u"出力フォルダを選択"_s : u"入力フォルダを追加"_s);
        QCOMPARE(query_rows(home, "SELECT key, value FROM settings ORDER BY key"), settings);
        QCOMPARE(inputs_in_store(home), inputs);
        QCOMPARE(query_rows(home, "SELECT id FROM history"), events);
        QCOMPARE(w->files, QStringList{u"marker"_s});
        QCOMPARE(w->lbl_status->text(), u"marker"_s);
        QVERIFY(!w->output_dir);
        // After a cancel the focus stays in the list; a completed choice sends it to name_edit
        // instead.
        QCOMPARE(w->focusWidget(), w->list_inputs);
    }

    void readdingADoneUntickedFolderRevivesIt() {
        TestHome home;
        const QString in = home.mkdir(QStringLiteral("in"));
        home.write_file(QStringLiteral("in/a.wav"));
        // Seeds read "path|enabled|done", so this folder is unticked and done; a bare path means
        // enabled and not done.
        seed_project(home, {u"in|0|1"_s}, std::nullopt);
        ModalDriver driver;
        auto w = open_window(driver);
        QCOMPARE(w->list_inputs->count(), 1);
        QVERIFY(is_grey(w->list_inputs->item(0)));
        // A folder that is unticked or done contributes no files, although a.wav is on disk.
        QVERIFY(w->files.isEmpty());

        driver.choose_folder(in);
        w->btn_add_in->click();

        // Choosing a known folder resets its row from 0|1 to 1|0 instead of adding a second one,
        // which is why the count stays 1.
        QCOMPARE(inputs_in_store(home), QStringList{native_path(in) + u"|1|0"_s});
        QCOMPARE(w->list_inputs->count(), 1);
        QCOMPARE(w->list_inputs->item(0)->checkState(), Qt::Checked);
        QVERIFY(!is_grey(w->list_inputs->item(0)));
        QCOMPARE(w->files, at_all(home, {u"in/a.wav"_s}));
    }

    // Every rebuild drops the earlier attachment of the tick handler, so one tick writes once.
    void tickWritesOnceAfterManyRebuilds() {
        TestHome home;
        home.write_file(QStringLiteral("a/1.wav"));
        home.write_file(QStringLiteral("b/2.wav"));
        seed_project(home, {u"a"_s, u"b"_s}, std::nullopt);
        {
            // The inner scope closes this connection before the window opens the same database.
            SQLite::Database db(home.db_path(KEY).toStdString(), SQLite::OPEN_READWRITE);
            db.exec("CREATE TABLE ticks(path TEXT)");
            // SQLite fires this for each updated row even when the value stays the same, so a
            // handler attached twice would leave two rows for one tick.
            db.exec("CREATE TRIGGER count_ticks AFTER UPDATE OF enabled ON inputs "
                    "BEGIN INSERT INTO ticks VALUES(new.path); END");
        }
        ModalDriver driver;
        auto w = open_window(driver);
        QVERIFY(show_window(*w));
        for (int i = 0; i < 5; ++i)
            w->refresh_inputs_view();
        w->toggle_done(); // nothing selected: one more rebuild and reload
        QCOMPARE(w->files, at_all(home, {u"a/1.wav"_s, u"b/2.wav"_s}));
        settle(); // the done button's focus return
        // Has to follow settle(): the done button's queued focus return would otherwise take the
        // focus out of the list again.
        w->list_inputs->setFocus();

        // Setting the check state from code emits itemChanged just as a user's tick does, so the
        // window's own handler runs.
        w->list_inputs->item(0)->setCheckState(Qt::Unchecked);
        QCOMPARE(query_rows(home, "SELECT count(*) FROM ticks").front().front(), u"1"_s);
        QCOMPARE(inputs_in_store(home),
                 QStringList({at(home, u"a"_s) + u"|0|0"_s, at(home, u"b"_s) + u"|1|0"_s}));
        QCOMPARE(w->files, at_all(home, {u"b/2.wav"_s}));
        // The file list shrank from two to one, and the index must point at the first of what is
        // left.
        QCOMPARE(w->index, 0);
        settle();
        // A tick leaves the focus in the list, unlike the buttons, so several folders can be
        // ticked in a row.
        QCOMPARE(w->focusWidget(), w->list_inputs);

        w->list_inputs->item(0)->setCheckState(Qt::Checked);
        // The count is cumulative: one write for the untick and one for this tick.
        QCOMPARE(query_rows(home, "SELECT count(*) FROM ticks").front().front(), u"2"_s);
        QCOMPARE(w->files, at_all(home, {u"a/1.wav"_s, u"b/2.wav"_s}));
        QCOMPARE(w->index, 0);
        QCOMPARE(w->list_inputs->count(), 2);
    }

    void removeRowsZeroAndTwo() {
        TestHome home;
        // Two of the clips lie in subfolders of f0, one of the folders removed below, to show that
        // removal leaves nested files alone too.
        const QStringList on_disk{u"f0/a.wav"_s, u"f0/_deferred_by_quillane/x.wav"_s,
                                  u"f0/_excluded_by_quillane/y.wav"_s, u"f1/b.wav"_s, u"f2/c.wav"_s};
        for (const QString& f : on_disk)
            home.write_file(f);
        seed_project(home, {u"f0"_s, u"f1"_s, u"f2"_s}, std::nullopt);
        ModalDriver driver;
        auto w = open_window(driver);
        QCOMPARE(w->list_inputs->count(), 3);

        // The rows are not adjacent on purpose: once row 0 is gone, the old row 2 sits at 1, so a
        // removal that went by shifting positions would hit the wrong folder.
        w->list_inputs->item(0)->setSelected(true);
        w->list_inputs->item(2)->setSelected(true);
        w->btn_rm_in->click();

        QCOMPARE(inputs_in_store(home), QStringList{at(home, u"f1"_s) + u"|1|0"_s});
        QCOMPARE(row_texts(w->list_inputs), QStringList{at(home, u"f1"_s)});
        QCOMPARE(w->files, at_all(home, {u"f1/b.wav"_s}));
        // Removing an input deletes its row only; all five files must still be on disk.
        for (const QString& f : on_disk)
            QVERIFY2(QFileInfo(at(home, f)).isFile(), qPrintable(f));
    }

    void nothingSelectedStillRebuildsAndReloads_data() {
        QTest::addColumn<bool>("remove");
        QTest::newRow("remove") << true;
        QTest::newRow("done mark") << false;
    }

    void nothingSelectedStillRebuildsAndReloads() {
        QFETCH(bool, remove);
        TestHome home;
        home.write_file(QStringLiteral("in/a.wav"));
        seed_project(home, {u"in"_s}, std::nullopt);
        ModalDriver driver;
        auto w = open_window(driver);
        QVERIFY(show_window(*w));
        w->list_inputs->setFocus();
        settle();
        const QStringList inputs = inputs_in_store(home);
        // Both values are deliberately wrong: only a reload restores the files and only a rebuild
        // restores the row's text, so the two are proved separately.
        w->files = QStringList{u"marker"_s};
        w->list_inputs->item(0)->setText(u"stale"_s);

        (remove ? w->btn_rm_in : w->btn_done)->click();
        settle();

        QCOMPARE(inputs_in_store(home), inputs);
        QCOMPARE(row_texts(w->list_inputs), QStringList{at(home, u"in"_s)});
        QCOMPARE(w->files, at_all(home, {u"in/a.wav"_s}));
        QCOMPARE(w->focusWidget(), w->name_edit);
    }

    void doneMarkFlipsEachSelectedFolder() {
        TestHome home;
        for (const QString& f : {u"a/1.wav"_s, u"b/2.wav"_s, u"c/3.wav"_s})
            home.write_file(f);
        seed_project(home, {u"a|1|0"_s, u"b|1|1"_s, u"c|0|0"_s}, std::nullopt);
        ModalDriver driver;
        auto w = open_window(driver);
        // Only folder a counts at first: b is done and c is unticked.
        QCOMPARE(w->files, at_all(home, {u"a/1.wav"_s}));

        // A mixed selection: a done folder, a plain one, and an unticked one.
        for (int row = 0; row < 3; ++row)
            w->list_inputs->item(row)->setSelected(true);
        w->btn_done->click();

        // Each folder flips from its own value, not to a common one: a goes 0 to 1, b 1 to 0 and c
        // 0 to 1, while the enabled column stays 1, 1, 0.
        QCOMPARE(inputs_in_store(home),
                 QStringList({at(home, u"a"_s) + u"|1|1"_s, at(home, u"b"_s) + u"|1|0"_s,
                              at(home, u"c"_s) + u"|0|1"_s}));
        QVERIFY(is_grey(w->list_inputs->item(0)));
        QVERIFY(!is_grey(w->list_inputs->item(1)));
        QVERIFY(is_grey(w->list_inputs->item(2)));
        QCOMPARE(w->list_inputs->item(2)->checkState(), Qt::Unchecked);
        // The roles swap: a is now done and drops out, b is open again and comes back, and c stays
        // out.
        QCOMPARE(w->files, at_all(home, {u"b/2.wav"_s}));
        // The rebuilt list has no selection, so a second click would not flip the same folders
        // back.
        QVERIFY(w->list_inputs->selectedItems().isEmpty());
    }

    void recursiveBoxWritesTheSetting() {
        TestHome home;
        home.write_file(QStringLiteral("in/a.wav"));
        home.write_file(QStringLiteral("in/sub/b.wav"));
        seed_project(home, {u"in"_s}, std::nullopt);
        ModalDriver driver;
        auto w = open_window(driver);
        QCOMPARE(w->files, at_all(home, {u"in/a.wav"_s}));

        // setChecked emits toggled but not clicked, so this works only while the handler listens
        // to a signal that a change from code also emits.
        w->chk_recursive->setChecked(true);
        // The flag is stored as the text "true" or "false", not as 1 or 0.
        QCOMPARE(setting(home, u"recursive"_s), u"true"_s);
        QVERIFY(w->recursive);
        QVERIFY(w->lbl_status->text().contains(u" | 再帰:ON"_s));
        QCOMPARE(w->files, at_all(home, {u"in/a.wav"_s, u"in/sub/b.wav"_s}));

        w->chk_recursive->setChecked(false);
        QCOMPARE(setting(home, u"recursive"_s), u"false"_s);
        QVERIFY(!w->recursive);
        QVERIFY(w->lbl_status->text().contains(u" | 再帰:OFF"_s));
        QCOMPARE(w->files, at_all(home, {u"in/a.wav"_s}));
    }

    void chooseOutputStoresTheNativePath() {
        TestHome home;
        home.write_file(QStringLiteral("in/a.wav"));
        home.write_file(QStringLiteral("in/b.wav"));
        const QString out = home.mkdir(QStringLiteral("sorted"));
        seed_project(home, {u"in"_s}, std::nullopt);
        ModalDriver driver;
        auto w = open_window(driver);
        QVERIFY(show_window(*w));
        w->index = 1; // the current clip must stay current: no reload
        // Brings the status line in step with the index set by hand, so that it reads 2/2 before
        // the output folder is chosen.
        w->show_current_file();

        ChooserSpy spy;
        driver.choose_folder(out);
        w->btn_out->click();
        settle();

        QCOMPARE(spy.seen.size(), 1);
        QCOMPARE(spy.seen.front().first, u"出力フォルダを選択"_s);
        QCOMPARE(spy.seen.front().second, w.get());
        QCOMPARE(setting(home, u"last_output"_s), native_path(out));
        QCOMPARE(w->output_dir.value_or(QString()), native_path(out));
        QVERIFY(w->lbl_status->text().endsWith(u" | 出力:"_s + native_path(out)));
        // The first six characters are "2/2", a space, the counter word and another space; they
        // show that the position survived the choice.
        QCOMPARE(w->lbl_status->text().left(6), u"2/2 件 "_s);
        QCOMPARE(w->index, 1);
        QCOMPARE(w->focusWidget(), w->name_edit);

        // The next opening of the project finds it again.
        w.reset();
        // The first window is already destroyed, so the path can only have come from the stored
        // setting.
        auto again = open_window(driver);
        QCOMPARE(again->output_dir.value_or(QString()), native_path(out));
    }

    void rowsShowTheStoredFlags_data() {
        QTest::addColumn<bool>("enabled");
        QTest::addColumn<bool>("done");
        QTest::newRow("enabled") << true << false;
        QTest::newRow("disabled") << false << false;
        QTest::newRow("enabled, done") << true << true;
        QTest::newRow("disabled, done") << false << true;
    }

    void rowsShowTheStoredFlags() {
        QFETCH(bool, enabled);
        QFETCH(bool, done);
        TestHome home;
        home.mkdir(QStringLiteral("in"));
        // Builds the seed from the two flags; disabled and done gives "in|0|1".
        seed_project(home, {u"in|"_s + (enabled ? u"1"_s : u"0"_s) + u"|"_s + (done ? u"1"_s : u"0"_s)},
                     std::nullopt);
        ModalDriver driver;
        auto w = open_window(driver);

        QCOMPARE(w->list_inputs->count(), 1);
        const QListWidgetItem* item = w->list_inputs->item(0);
        QCOMPARE(item->text(), at(home, u"in"_s));
        // Being an equality, this also rules out extra flags: a row with ItemIsEditable, for one,
        // could be renamed in place.
        QCOMPARE(item->flags(), QListWidgetItem().flags() | Qt::ItemIsUserCheckable | Qt::ItemIsSelectable |
                                    Qt::ItemIsEnabled);
        // The tick follows enabled alone and the grey follows done alone, so all four combinations
        // stay distinguishable.
        QCOMPARE(item->checkState(), enabled ? Qt::Checked : Qt::Unchecked);
        QCOMPARE(is_grey(item), done);
        // An open row must have no brush at all rather than an explicit black one, so it keeps the
        // palette's text colour.
        if (!done)
            QCOMPARE(item->foreground().style(), Qt::NoBrush);
    }
};

// The Q_OBJECT class is defined in a source file, so its moc output is included at the end, after
// the class it refers to.
QUILLANE_TEST_MAIN(InputsPanelTest)
#include "test_inputs_panel.moc"
