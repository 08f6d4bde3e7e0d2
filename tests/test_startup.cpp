/*
 * Tests of what the window shows and stores right after it is constructed: the chosen project,
 * widgets and shortcuts, saved settings, the name list, and starts where something is broken.
 * Where a case needs stored data, it writes it through a Store in a block of its own, so that
 * connection is closed before the window opens the database. The constructor already shows the
 * project chooser, so a ModalDriver must be in place first to answer it. The checks then read the
 * window's members directly, and some look into the database again to see what the start wrote.
 */
#include "support/db_rows.h"
#include "support/seed.h"
#include "support/stderr_capture.h"
#include "support/window_fixture.h"

#include "storage/store.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QCompleter>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QSettings>
#include <QStringListModel>
#include <QtTest>
#include <SQLiteCpp/Database.h>

// Each slot that opens a window declares it after the TestHome and the ModalDriver. Locals are
// destroyed in reverse order, so the window closes its database before the home and the driver go
// away.
class StartupTest : public QObject {
    Q_OBJECT

private slots:
    // A first start with nothing stored: the database file is created, the project is remembered
    // in the user's settings, and the queue is empty with index -1.
    void opensTheChosenProject() {
        TestHome home;
        ModalDriver driver;
        auto w = open_window(driver, QStringLiteral("alpha"));
        QCOMPARE(w->windowTitle(), QStringLiteral("音声ファイル分類補助ツール"));
        QCOMPARE(w->minimumSize(), QSize(960, 580));
        QCOMPARE(w->project_key, QStringLiteral("alpha"));
        QCOMPARE(w->project_dir, QDir::toNativeSeparators(home.project_dir(QStringLiteral("alpha"))));
        QVERIFY(QFileInfo(home.db_path(QStringLiteral("alpha"))).isFile());
        QCOMPARE(QSettings(QStringLiteral("Quillane"), QStringLiteral("QuillaneGUI"))
                     .value(u"last_project"_qs)
                     .toString(),
                 QStringLiteral("alpha"));
        // The project's own key must be the only row. Defaults such as recursion being off are not
        // written, so a setting without a row stays different from one that was stored.
        QCOMPARE(query_column(home.db_path(QStringLiteral("alpha")), "SELECT key FROM settings ORDER BY key"),
                 QStringList{u"project_key"_qs});
        QCOMPARE(w->btn_project->text(), QStringLiteral("プロジェクトを選択…（現在: alpha）"));
        QCOMPARE(w->lbl_file->text(), QStringLiteral("-"));
        QCOMPARE(w->lbl_status->text(),
                 QStringLiteral("0/0 件 | プロジェクト:alpha | 有効入力:0 | 再帰:OFF"));
        QCOMPARE(w->files, QStringList());
        QCOMPARE(w->index, -1);
        // The constructor leaves the window hidden. It has to be shown before the focus can be
        // checked, since a hidden window cannot have it.
        QVERIFY(w->isHidden());
        QVERIFY(show_window(*w));
        QCOMPARE(QApplication::focusWidget(), static_cast<QWidget*>(w->name_edit));
    }

    // Holds the visible texts and the set-up of the completer to exact values, so a change of
    // wording has to be made here as well. Matching anywhere in the name and ignoring case means
    // that typing LIC would find Alice.
    void widgetsAndStyles() {
        TestHome home;
        ModalDriver driver;
        auto w = open_window(driver);
        QCOMPARE(w->btn_out->text(), QStringLiteral("出力フォルダ…"));
        QCOMPARE(w->btn_names->text(), QStringLiteral("キャラ名を編集…"));
        QCOMPARE(w->btn_add_in->text(), QStringLiteral("追加…"));
        QCOMPARE(w->btn_rm_in->text(), QStringLiteral("選択削除"));
        QCOMPARE(w->btn_done->text(), QStringLiteral("選択に完了タグを付ける/外す"));
        QCOMPARE(w->chk_recursive->text(), QStringLiteral("再帰的に探索"));
        QCOMPARE(w->list_inputs->selectionMode(), QAbstractItemView::ExtendedSelection);
        QCOMPARE(w->lbl_status->styleSheet(), QStringLiteral("font-weight:600"));
        QCOMPARE(w->lbl_file->styleSheet(), QStringLiteral("color:#555"));
        QCOMPARE(w->name_edit->placeholderText(),
                 QStringLiteral("キャラクター名（Space:再生 / Ctrl+Space:空白 / Enter:振り分け / Del:除外 / "
                                "Shift+Space:後回し / Ctrl+Z:取り消し / Ctrl+Shift+Z or Ctrl+Y:やり直し）"));
        QVERIFY(!w->name_edit->isReadOnly());
        QCOMPARE(w->name_edit->completer(), w->completer);
        QCOMPARE(w->completer->caseSensitivity(), Qt::CaseInsensitive);
        QCOMPARE(w->completer->filterMode(), Qt::MatchContains);
        QCOMPARE(w->completer->completionMode(), QCompleter::PopupCompletion);
        // At least three: the status line, the file label and the caption looked for below.
        QVERIFY(w->findChildren<QLabel*>().size() >= 3);
        const auto labels = w->findChildren<QLabel*>();
        QVERIFY(std::any_of(labels.begin(), labels.end(), [](QLabel* l) {
            return l->text() == QStringLiteral("入力フォルダ（チェック=有効 / グレー=完了は対象外）");
        }));
        // The two separator lines: plain frames drawn as sunken horizontal lines, below the top
        // buttons and below the input-folder row, and no other such line.
        const auto is_separator = [](const QWidget* widget) {
            // Other widgets, labels and lists among them, derive from QFrame and pass the cast.
            // Comparing the meta-object lets through only objects that are exactly a QFrame.
            const auto* frame = qobject_cast<const QFrame*>(widget);
            return frame && frame->metaObject() == &QFrame::staticMetaObject &&
                   frame->frameShape() == QFrame::HLine && frame->frameShadow() == QFrame::Sunken;
        };
        QLayout* root = w->centralWidget()->layout();
        // The separators are looked up by position, so the number of items is fixed first; a row
        // added above them would shift positions 1 and 3.
        QCOMPARE(root->count(), 7);
        QVERIFY(is_separator(root->itemAt(1)->widget()));
        QVERIFY(is_separator(root->itemAt(3)->widget()));
        QVERIFY(root->itemAt(1)->widget() != root->itemAt(3)->widget());
        const auto frames = w->findChildren<QFrame*>();
        QCOMPARE(std::count_if(frames.begin(), frames.end(), is_separator), 2);
    }

    // The application-wide context makes the keys work whichever widget has the focus. Return and
    // Enter are two keys in Qt, the main one and the keypad's, so each has its own action.
    void shortcutActions() {
        TestHome home;
        ModalDriver driver;
        auto w = open_window(driver);
        const QList<QAction*> actions = w->actions();
        // actions() lists them in the order they were added, so this comparison covers the order
        // as well as the set.
        QCOMPARE(actions, (QList<QAction*>{w->act_play, w->act_enter1, w->act_enter2, w->act_del, w->act_undo,
                                           w->act_redo}));
        for (QAction* a : actions) {
            QCOMPARE(a->shortcutContext(), Qt::ApplicationShortcut);
            QVERIFY(a->text().isEmpty());
        }
        QCOMPARE(w->act_play->shortcuts(), QList<QKeySequence>{QKeySequence(Qt::Key_Space)});
        QCOMPARE(w->act_enter1->shortcuts(), QList<QKeySequence>{QKeySequence(Qt::Key_Return)});
        QCOMPARE(w->act_enter2->shortcuts(), QList<QKeySequence>{QKeySequence(Qt::Key_Enter)});
        QCOMPARE(w->act_del->shortcuts(), QList<QKeySequence>{QKeySequence(Qt::Key_Delete)});
        QCOMPARE(w->act_undo->shortcuts(), QList<QKeySequence>{QKeySequence(QKeySequence::Undo)});
        // On some platforms, Windows among them, the standard redo key is Ctrl+Y already. The
        // action must then list it once, so the duplicate is taken out of the expectation too.
        QList<QKeySequence> redo = {QKeySequence(QKeySequence::Redo), QKeySequence(QStringLiteral("Ctrl+Y"))};
        if (redo.at(0) == redo.at(1))
            redo.removeLast();
        QCOMPARE(w->act_redo->shortcuts(), redo);
    }

    void redoShortcutIsNotAmbiguous_data() {
        QTest::addColumn<QKeySequence>("keys");
        QTest::newRow("preferred redo") << QKeySequence(QKeySequence::Redo);
        QTest::newRow("ctrl+y") << QKeySequence(QStringLiteral("Ctrl+Y"));
        QTest::newRow("undo") << QKeySequence(QKeySequence::Undo);
    }
    // Qt does not trigger an action when its key sequence is ambiguous. A sequence registered
    // twice would thus bring up no box, and the wait for one would run out.
    void redoShortcutIsNotAmbiguous() {
        // With the focus away from the name field the keys reach the window's actions; an empty
        // history answers with an information box, which shows the request ran.
        QFETCH(QKeySequence, keys);
        TestHome home;
        ModalDriver driver;
        auto w = open_window(driver);
        QVERIFY(show_window(*w));
        w->list_inputs->setFocus();
        QApplication::setActiveWindow(w.get());
        QTRY_COMPARE(QApplication::focusWidget(), static_cast<QWidget*>(w->list_inputs));
        QTest::keySequence(w->list_inputs, keys);
        QTRY_COMPARE(driver.boxes.size(), 1);
        QCOMPARE(driver.boxes.front().icon, QMessageBox::Information);
    }

    // Only the exact text true turns recursion on; TRUE, yes, NULL and a missing row leave it off.
    // A saved output path is taken when something exists there, even a plain file, while a deleted
    // or empty one gives no output.
    void projectSettingsAtStart_data() {
        QTest::addColumn<QString>("recursive"); // stored value; "<none>" for no row, "<null>" for NULL
        QTest::addColumn<bool>("recursiveOn");
        QTest::addColumn<QString>("lastOutput"); // "<dir>", "<file>", "<gone>", "" or "<none>"
        QTest::addColumn<bool>("hasOutput");
        QTest::newRow("nothing stored") << u"<none>"_qs << false << u"<none>"_qs << false;
        QTest::newRow("true and a folder") << u"true"_qs << true << u"<dir>"_qs << true;
        QTest::newRow("TRUE is off, file is taken") << u"TRUE"_qs << false << u"<file>"_qs << true;
        QTest::newRow("null is off, deleted folder") << u"<null>"_qs << false << u"<gone>"_qs << false;
        QTest::newRow("other text, empty output") << u"yes"_qs << false << u""_qs << false;
    }
    // The words in angle brackets are placeholders. They are turned into real paths here, because
    // the home they lie in is created anew for each row.
    void projectSettingsAtStart() {
        QFETCH(QString, recursive);
        QFETCH(bool, recursiveOn);
        QFETCH(QString, lastOutput);
        QFETCH(bool, hasOutput);
        TestHome home;
        const QString db = home.db_path(u"p"_qs);
        QString out;
        {
            Store store(db);
            if (recursive != u"<none>"_qs && recursive != u"<null>"_qs)
                store.set_setting(u"recursive"_qs, recursive);
            if (lastOutput == u"<dir>"_qs)
                out = home.mkdir(u"out"_qs);
            else if (lastOutput == u"<file>"_qs)
                out = home.write_file(u"out.txt"_qs);
            else if (lastOutput == u"<gone>"_qs)
                out = home.path() + u"/gone"_qs;
            if (lastOutput != u"<none>"_qs)
                store.set_setting(u"last_output"_qs, QDir::toNativeSeparators(out));
        }
        if (recursive == u"<null>"_qs) {
            // NULL is written with plain SQL through a second connection. The Store above has to
            // come first, since it creates the settings table, and it is closed by now.
            SQLite::Database raw(db.toStdString(), SQLite::OPEN_READWRITE);
            raw.exec("INSERT INTO settings(key,value) VALUES('recursive',NULL)");
        }
        ModalDriver driver;
        auto w = open_window(driver, u"p"_qs);
        QCOMPARE(w->recursive, recursiveOn);
        QCOMPARE(w->chk_recursive->isChecked(), recursiveOn);
        QCOMPARE(w->output_dir.has_value(), hasOutput);
        QString expected =
            u"0/0 件 | プロジェクト:p | 有効入力:0 | 再帰:"_qs + (recursiveOn ? u"ON"_qs : u"OFF"_qs);
        // The output part appears only when the saved path was accepted; without one the line ends
        // after the recursion state.
        if (hasOutput)
            expected += u" | 出力:"_qs + QDir::toNativeSeparators(out);
        QCOMPARE(w->lbl_status->text(), expected);
        // Reading the settings at start-up rewrites none of them.
        Store check(db);
        // Even a path that was turned down stays stored. The window does without the deleted
        // folder but does not erase the setting.
        if (lastOutput != u"<none>"_qs)
            QCOMPARE(check.get_setting(u"last_output"_qs),
                     std::optional<QString>(QDir::toNativeSeparators(out)));
        if (recursive != u"<none>"_qs && recursive != u"<null>"_qs)
            QCOMPARE(check.get_setting(u"recursive"_qs), std::optional<QString>(recursive));
    }

    // A saved output folder that the system refuses to examine counts as gone, as a deleted
    // one does, and says why on standard error; the start goes on.
    void unexaminableOutputFolderCountsAsGone_data() {
        QTest::addColumn<QString>("kind");
        QTest::newRow("below a symbolic-link loop") << u"loop"_qs;
        QTest::newRow("below a folder without search permission") << u"no search"_qs;
        QTest::newRow("a name too long") << u"too long"_qs;
        QTest::newRow("a NUL inside") << u"nul"_qs;
    }
    void unexaminableOutputFolderCountsAsGone() {
        QFETCH(QString, kind);
        TestHome home;
        const QString out = unexaminable_path(home, kind);
        // An empty path means that this system examines such a path without complaint, so there is
        // no refusal to test and the row is skipped.
        if (out.isEmpty())
            QSKIP("this system does not refuse to examine such a path (see seed.h)");
        {
            Store store(home.db_path(u"p"_qs));
            store.upsert_input(home.mkdir(u"in"_qs), true, false);
            store.set_setting(u"last_output"_qs, out);
        }
        // The enabled input holds a clip, yet the queue is expected to be empty below: the start
        // goes on as if no output folder had been chosen.
        home.write_file(u"in/a.wav"_qs);
        ModalDriver driver;
        // The capture has to begin before the window is made, because the report is written during
        // construction.
        StderrCapture err;
        auto w = open_window(driver, u"p"_qs);
        const QString report = err.text();
        // The permissions are given back before the first check. A failing check leaves the slot
        // at once, and the locked folder could then get in the way of removing the test home.
        if (kind == u"no search"_qs)
            QFile::setPermissions(home.path() + u"/locked"_qs,
                                  QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        QCOMPARE(w->output_dir, std::optional<QString>());
        QCOMPARE(w->files, QStringList());
        QCOMPARE(w->lbl_status->text(), QStringLiteral("0/0 件 | プロジェクト:p | 有効入力:1 | 再帰:OFF"));
        QCOMPARE(stored_setting(home, u"p"_qs, u"last_output"_qs), std::optional<QString>(out));
        // One line break means one report: the refusal is told once and not again for each look at
        // the path.
        QCOMPARE(report.count(u'\n'), 1);
        QVERIFY2(report.startsWith(u"quillane: "_qs) && report.contains(u"output folder"_qs),
                 qPrintable(report));
        QVERIFY(driver.boxes.isEmpty());
    }

    // A player that cannot be created is recorded once at every start, with its error alone;
    // with a player nothing is recorded. This machine's back end may well work, so the count
    // follows what each start got.
    void playerFailureIsRecordedOncePerStart() {
        TestHome home;
        int without_player = 0;
        // Both starts use the same home, so the rows add up. If neither start gets a player the
        // count goes from 1 to 2; if both do, it stays at 0.
        for (int start = 0; start < 2; ++start) {
            ModalDriver driver;
            auto w = open_window(driver, u"p"_qs);
            without_player += w->player ? 0 : 1;
            const QStringList payloads = query_column(
                home, "SELECT payload FROM history WHERE action = 'player_init_failed' ORDER BY id");
            QCOMPARE(payloads.size(), without_player);
            for (const QString& payload : payloads) {
                const QJsonObject object = QJsonDocument::fromJson(payload.toUtf8()).object();
                QCOMPARE(object.keys(), QStringList{u"error"_qs});
                QVERIFY(!object.value(u"error"_qs).toString().isEmpty());
            }
            // The history as a whole is no longer than that, so a start records nothing besides
            // the failure.
            QCOMPARE(history_actions(home).size(), without_player);
        }
    }

    // An input counts as active when it is enabled and not marked as done. Of the four, b is
    // disabled and c is done, which leaves a and d, so the line shows 2.
    void statusLineCountsActiveInputs() {
        TestHome home;
        const QString db = home.db_path(u"日本語"_qs);
        {
            Store store(db);
            store.upsert_input(home.mkdir(u"in/a"_qs), true, false);
            store.upsert_input(home.mkdir(u"in/b"_qs), false, false);
            store.upsert_input(home.mkdir(u"in/c"_qs), true, true);
            store.upsert_input(home.mkdir(u"in/d"_qs), true, false);
        }
        ModalDriver driver;
        auto w = open_window(driver, u"日本語"_qs);
        QCOMPARE(w->lbl_status->text(),
                 QStringLiteral("0/0 件 | プロジェクト:日本語 | 有効入力:2 | 再帰:OFF"));
        // The queue is filled by hand with paths that need not exist. Index 1 of three clips must
        // read 2/3, because the line counts from one.
        w->files = QStringList{u"/x/1.wav"_qs, u"/x/2.wav"_qs, u"/x/3.wav"_qs};
        w->index = 1;
        w->update_status();
        QCOMPARE(w->lbl_status->text(),
                 QStringLiteral("2/3 件 | プロジェクト:日本語 | 有効入力:2 | 再帰:OFF"));
    }

    // A project named in Japanese opens its database in the data folder of the user's home (the
    // profile folder on Windows), and the chosen name goes to the platform's own settings store
    // (the registry on Windows): no code page stands between the name and either.
    void japaneseProjectOpensInTheHomesDataFolder() {
        TestHome home;
        const QString key = u"日本語"_qs;
        ModalDriver driver;
        auto w = open_window(driver, key);
        // The expected path is built from the environment variable itself and not taken from
        // home.db_path, so the check does not rest on that helper.
        const QString user_home = qEnvironmentVariable(test_platform::home_variables().front().constData());
        const QString db =
            QDir::toNativeSeparators(user_home + u"/.quillane/projects/"_qs + key + u"/quillane.sqlite3"_qs);
        QCOMPARE(w->project_key, key);
        QCOMPARE(QDir::toNativeSeparators(w->project_dir + u"/quillane.sqlite3"_qs), db);
        QVERIFY(QFileInfo(db).isFile());
        QCOMPARE(query_column(db, "SELECT value FROM settings WHERE key = 'project_key'"), QStringList{key});
        QCOMPARE(test_platform::stored_setting(u"last_project"_qs), key);
    }

    // The names are stored as Yosha, Belric and come back sorted. The completer's model must hold
    // the same list as the window, or it would offer other names than the window knows.
    void namesReachTheCompleter() {
        TestHome home;
        {
            Store store(home.db_path(u"p"_qs));
            store.set_names({u"Yosha"_qs, u"Belric"_qs});
        }
        ModalDriver driver;
        auto w = open_window(driver);
        QCOMPARE(w->names, (QStringList{u"Belric"_qs, u"Yosha"_qs}));
        QCOMPARE(w->model->stringList(), w->names);
    }

    void everyStartAsksForTheProject() {
        TestHome home;
        {
            // The first window is closed at the end of this block and leaves "first" behind as the
            // remembered project.
            ModalDriver driver;
            auto w = open_window(driver, u"first"_qs);
        }
        // The remembered project does not skip the chooser; cancelling it opens "default".
        ModalDriver driver;
        driver.reject_dialog();
        // The window is built directly, because the driver has just been told to reject the
        // chooser instead of picking a project.
        auto w = std::make_unique<Quillane>();
        QCOMPARE(w->project_key, QStringLiteral("default"));
        QVERIFY(QFileInfo(home.project_dir(u"default"_qs)).isDir());
        // Cancelling also replaces the remembered name, so "first" is gone from the settings.
        QCOMPARE(QSettings(QStringLiteral("Quillane"), QStringLiteral("QuillaneGUI"))
                     .value(u"last_project"_qs)
                     .toString(),
                 QStringLiteral("default"));
    }

    // 4096 bytes of the letter Z lack the header that every SQLite file starts with. The
    // constructor must throw instead of setting up a new database in that place, and the file must
    // be the same afterwards, byte for byte.
    void damagedDatabaseStopsTheStart() {
        TestHome home;
        const QByteArray garbage(4096, '\x5a');
        home.write_file(u".quillane/projects/p/quillane.sqlite3"_qs, garbage);
        ModalDriver driver;
        // The chooser comes before the database is opened, so it needs an answer even though the
        // start is going to fail.
        driver.choose_project(u"p"_qs);
        QVERIFY_THROWS_EXCEPTION(std::exception, Quillane{});
        QCOMPARE(read_file(home.db_path(u"p"_qs)), garbage);
    }
};

// As with any Q_OBJECT class defined in a source file, the moc code is included below the class.
QUILLANE_TEST_MAIN(StartupTest)
#include "test_startup.moc"
