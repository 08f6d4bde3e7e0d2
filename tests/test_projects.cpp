/*
 * Drives the application window through its project chooser and its name editor, and compares
 * widgets, window fields and stored rows with what the chosen project should give. Project
 * databases are seeded first and closed, then answers are queued on a ModalDriver, and only then
 * does a case build the window or click the button that opens a modal dialog. That order matters
 * because such a dialog blocks the code that opened it until it is answered. What belongs to a
 * project lives in its own database, while the last_project entry in QSettings is shared by all of
 * them, so many cases check both.
 */
#include "dialogs/names_editor.h"
#include "dialogs/project_dialog.h"
#include "storage/constants.h"
#include "storage/fs_util.h"
#include "support/db_rows.h"
#include "support/seed.h"
#include "support/stderr_capture.h"
#include "support/widget_texts.h"
#include "support/window_fixture.h"

#include <QApplication>
#include <QCheckBox>
#include <QCompleter>
#include <QDir>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QSettings>
#include <QStringListModel>
#include <QTextEdit>
#include <QtTest>
#include <optional>

using namespace Qt::StringLiterals;

namespace {

// Stands for a settings row that does not exist. A plain QString column can carry it, and
// value_or(MISSING) turns an absent stored value into the same text, so one string comparison
// covers both situations.
const QString MISSING = u"<missing>"_s;

// Writes a project's database before the window opens it; the connection closes on return.
void seed(const TestHome& home, const QString& key, const QList<QPair<QString, QString>>& settings,
          const QStringList& names = {}, const QStringList& inputs = {}) {
    Store store(home.db_path(key));
    for (const auto& [k, v] : settings)
        store.set_setting(k, v);
    store.set_names(names);
    // Inputs go in with native separators, the form in which the cases later compare the rows of
    // the input list and the queued files.
    for (const QString& input : inputs)
        store.upsert_input(native_path(input));
}

// Reads the completer's source model and not w.names, so a completer left with old names shows up.
// The source model is not narrowed by the text in the field: after a switch it yields Cid and Dora
// while the field still holds Anna.
QStringList completer_names(const Quillane& w) {
    QStringList out;
    const QAbstractItemModel* m = w.completer->model();
    for (int i = 0; i < m->rowCount(); ++i)
        out << m->index(i, 0).data().toString();
    return out;
}

// Returns an empty string when the entry was never written.
QString last_project() {
    return QSettings(ORG_NAME, APP_NAME).value(u"last_project"_s).toString();
}

QString caption(const QString& key) {
    return u"プロジェクトを選択…（現在: "_s + key + u"）"_s;
}

// Runs the chooser script: "ok" accepts as it stands, "cancel" rejects, "type:X" types X and
// accepts, "pick:X" makes row X current and accepts, "box" closes a message box with OK.
void script_chooser(ModalDriver& driver, const QStringList& steps, int& choosers) {
    // Queues one answer per step and returns at once; the answers run later, in this order, as the
    // modal widgets appear. An "ok" with nothing chosen brings up a warning, so it has to be
    // followed by "box".
    for (const QString& step : steps) {
        if (step == u"box"_s) {
            driver.answer(QMessageBox::Ok);
            continue;
        }
        // The step is copied because the handler outlives this loop. The counter is captured by
        // reference, so the caller's variable must live until the last queued step has run.
        driver.then([step, &choosers](QWidget* widget) {
            auto* dialog = qobject_cast<ProjectDialog*>(widget);
            // An unexpected dialog is rejected so that it does not block the run. It is not
            // counted, which makes the caller's check on the number of choosers fail.
            if (!dialog) {
                if (auto* other = qobject_cast<QDialog*>(widget))
                    other->reject();
                return;
            }
            ++choosers;
            // Both prefixes are five characters long, so mid(5) keeps everything after the colon,
            // spaces included: "type: one " types " one ".
            if (step.startsWith(u"type:"_s))
                dialog->new_edit->setText(step.mid(5));
            if (step.startsWith(u"pick:"_s)) {
                const auto found = dialog->listw->findItems(step.mid(5), Qt::MatchExactly);
                // When no row matches exactly, the current row stays as it was and the dialog is
                // still accepted.
                if (!found.isEmpty())
                    dialog->listw->setCurrentItem(found.front());
            }
            if (step == u"cancel"_s)
                dialog->reject();
            else
                dialog->accept();
        });
    }
}

} // namespace

class ProjectsTest : public QObject {
    Q_OBJECT

private slots:
    // The choosers column counts how often the chooser opens. Every reopening follows one warning,
    // so a row needs choosers - 1 "box" steps: none for a single chooser, two for three.
    void startup_data() {
        QTest::addColumn<bool>("existing");
        QTest::addColumn<QStringList>("steps");
        QTest::addColumn<QString>("key");
        QTest::addColumn<int>("choosers");

        // With projects listed, the list takes the focus and the toolkit makes its first row
        // current, so "nothing chosen" is met with an empty projects folder.
        QTest::newRow("typed name") << true << QStringList{u"type:  My Project "_s} << u"My_Project"_s << 1;
        QTest::newRow("existing row") << true << QStringList{u"pick:beta"_s} << u"beta"_s << 1;
        // Cancel leads to the default project even though beta is listed and remembered.
        QTest::newRow("cancel opens default") << true << QStringList{u"cancel"_s} << u"default"_s << 1;
        QTest::newRow("empty OK, then a new chooser")
            << false << QStringList{u"ok"_s, u"box"_s, u"type:proj"_s} << u"proj"_s << 2;
        QTest::newRow("empty OK twice, then cancel")
            << false << QStringList{u"ok"_s, u"box"_s, u"ok"_s, u"box"_s, u"cancel"_s} << u"default"_s << 3;
    }

    void startup() {
        QFETCH(bool, existing);
        QFETCH(QStringList, steps);
        QFETCH(QString, key);
        QFETCH(int, choosers);
        TestHome home;
        QDir().mkpath(home.projects_dir());
        if (existing) {
            seed(home, u"beta"_s, {});
            // The remembered project never spares the chooser.
            QSettings(ORG_NAME, APP_NAME).setValue(u"last_project"_s, u"beta"_s);
        }
        ModalDriver driver;
        int seen = 0;
        // Has to come before the window is built: the constructor itself opens the chooser and
        // returns only after a project has been settled.
        script_chooser(driver, steps, seen);
        Quillane w;

        // The number of choosers seen and the answers left over are checked together, so both an
        // extra dialog and a missing one are noticed.
        QCOMPARE(seen, choosers);
        QCOMPARE(driver.pending(), 0);
        QCOMPARE(driver.boxes.size(), choosers - 1);
        for (const SeenBox& box : driver.boxes) {
            QCOMPARE(box.icon, QMessageBox::Warning);
            QCOMPARE(box.title, u"未選択"_s);
            QCOMPARE(box.text, u"プロジェクトを選ぶか、新規名称を入力してください。"_s);
        }
        // The key can differ from the typed text: "  My Project " loses its outer spaces and its
        // inner one becomes an underscore, giving My_Project. Caption, database path and
        // remembered project all use the key.
        QCOMPARE(w.project_key, key);
        QCOMPARE(w.btn_project->text(), caption(key));
        // The database file must exist right after opening, also for My_Project, proj and default,
        // which had none before.
        QVERIFY(QFileInfo(home.db_path(key)).isFile());
        QCOMPARE(last_project(), key);
    }

    // Switches a live window from one project to another. Folders, names, queue, labels and
    // history must all follow the new project, while the name field keeps its text and its lock.
    void switchBetweenProjects() {
        TestHome home;
        const QString in1 = home.mkdir(u"in1"_s);
        const QString in2 = home.mkdir(u"in2"_s);
        const QString out1 = home.mkdir(u"out1"_s);
        const QString out2 = home.mkdir(u"out2"_s);
        home.write_file(u"in1/a1.wav"_s);
        home.write_file(u"in2/b1.wav"_s);
        home.write_file(u"in2/b2.wav"_s);
        // An earlier move in project two, its clip now in the character folder.
        const QString moved = home.write_file(u"out2/Cid/c.wav"_s, "moved");
        seed(home, u"one"_s, {{u"last_output"_s, native_path(out1)}}, {u"Anna"_s, u"Bob"_s}, {in1});
        seed(home, u"two"_s, {{u"last_output"_s, native_path(out2)}}, {u"Cid"_s, u"Dora"_s}, {in2});
        {
            Store two(home.db_path(u"two"_s));
            // The logged move agrees with the disk: out2/Cid/c.wav exists and in2/c.wav does not,
            // so the undo at the end has something to carry back. The enclosing block closes this
            // connection before the window opens its own.
            two.log(u"move"_s, {{u"op_id"_s, u"0123456789abcdef0123456789abcdef"_s},
                                {u"type"_s, u"move"_s},
                                {u"from"_s, native_path(in2 + u"/c.wav"_s)},
                                {u"to"_s, native_path(moved)}});
        }

        ModalDriver driver;
        auto w = open_window(driver, u"one"_s);
        QVERIFY(show_window(*w));
        QCOMPARE(w->files, QStringList{native_path(in1 + u"/a1.wav"_s)});
        // A locked name in the field: the switch leaves the text and the lock alone.
        QTest::keyClick(w->name_edit, Qt::Key_A);
        // One keystroke is enough: of Anna and Bob only Anna begins with "a", so the field
        // completes to it and locks.
        QCOMPARE(w->name_edit->text(), u"Anna"_s);
        QVERIFY(w->name_locked);

        // The answer is queued first because click() does not return until the chooser has closed.
        driver.pick_project_row(u"two"_s);
        w->btn_project->click();
        // The focus change may arrive after click() has returned, so this waits while events are
        // processed instead of comparing once.
        QTRY_COMPARE(w->focusWidget(), w->name_edit);
        QCOMPARE(w->name_edit->text(), u"Anna"_s);
        QVERIFY(w->name_locked);
        QVERIFY(w->name_edit->isReadOnly());
        QCOMPARE(w->name_edit->contextMenuPolicy(), Qt::NoContextMenu);

        QCOMPARE(w->project_key, u"two"_s);
        QCOMPARE(w->project_dir, join_path(w->projects_dir, u"two"_s));
        QCOMPARE(w->btn_project->text(), caption(u"two"_s));
        QCOMPARE(w->output_dir, std::optional<QString>(native_path(out2)));
        QCOMPARE(w->names, (QStringList{u"Cid"_s, u"Dora"_s}));
        QCOMPARE(completer_names(*w), (QStringList{u"Cid"_s, u"Dora"_s}));
        QCOMPARE(row_texts(w->list_inputs), QStringList{native_path(in2)});
        QCOMPARE(w->files, (QStringList{native_path(in2 + u"/b1.wav"_s), native_path(in2 + u"/b2.wav"_s)}));
        QCOMPARE(w->index, 0);
        QCOMPARE(w->lbl_file->text(), u"現在: b1.wav"_s);
        QVERIFY(w->lbl_status->text().contains(u"プロジェクト:two"_s));
        QCOMPARE(last_project(), u"two"_s);
        // The previous connection is closed: its write-ahead log is gone with it.
        QVERIFY(!QFileInfo::exists(home.db_path(u"one"_s) + u"-wal"_s));
        // The seeding wrote no project_key, so these rows check that each database names its own
        // project and that the switch did not put the new key into the old one.
        QCOMPARE(stored_setting(home, u"two"_s, u"project_key"_s), std::optional<QString>(u"two"_s));
        QCOMPARE(stored_setting(home, u"one"_s, u"project_key"_s), std::optional<QString>(u"one"_s));

        // Undo now works on project two's history.
        QTest::keyClick(w->name_edit, Qt::Key_Z, Qt::ControlModifier);
        QTRY_VERIFY(QFileInfo::exists(in2 + u"/c.wav"_s));
        QVERIFY(!QFileInfo::exists(moved));
        QCOMPARE(read_file(in2 + u"/c.wav"_s), QByteArray("moved"));
        // The undo must be logged in project two only; an entry in project one would mean that the
        // window still wrote through its former Store.
        QCOMPARE(history_actions(home, u"two"_s).last(), u"undo"_s);
        QVERIFY(!history_actions(home, u"one"_s).contains(u"undo"_s));
        // The returned clip joins the queue as well as the folder. Its position is left open here.
        QVERIFY(w->files.contains(native_path(in2 + u"/c.wav"_s)));
    }

    // The recorded output folder is gone, or the system refuses to examine it: none this time,
    // the setting stays, and only a refusal says why on standard error.
    void switchWithoutOutputFolderStillLoadsTheQueue_data() {
        QTest::addColumn<QString>("kind"); // as unexaminable_path takes it, or "gone"
        QTest::newRow("gone") << u"gone"_s;
        QTest::newRow("below a symbolic-link loop") << u"loop"_s;
        QTest::newRow("a name too long") << u"too long"_s;
    }

    void switchWithoutOutputFolderStillLoadsTheQueue() {
        QFETCH(QString, kind);
        TestHome home;
        const QString in2 = home.mkdir(u"in2"_s);
        home.write_file(u"in2/b1.wav"_s);
        const QString out =
            kind == u"gone"_s ? native_path(home.path() + u"/gone"_s) : unexaminable_path(home, kind);
        if (out.isEmpty())
            QSKIP("this system does not refuse to examine such a path (see seed.h)");
        seed(home, u"two"_s, {{u"last_output"_s, out}}, {}, {in2});
        ModalDriver driver;
        auto w = open_window(driver, u"one"_s);
        driver.pick_project_row(u"two"_s);
        // Capture starts once the window is already open, so messages from opening project one
        // cannot disturb the count of lines below.
        StderrCapture err;
        w->btn_project->click();
        const QString report = err.text();
        QCOMPARE(w->project_key, u"two"_s);
        QCOMPARE(w->output_dir, std::optional<QString>());
        QCOMPARE(w->files, QStringList{native_path(in2 + u"/b1.wav"_s)});
        QCOMPARE(stored_setting(home, u"two"_s, u"last_output"_s), std::optional<QString>(out));
        // Line feeds are counted instead of comparing the message, which keeps the check
        // independent of its wording: one line for a refusal, none for a folder that is merely
        // absent.
        QCOMPARE(report.count(u'\n'), kind == u"gone"_s ? 0 : 1);
        QVERIFY(driver.boxes.isEmpty());
    }

    void recursiveFollowsTheNewProject_data() {
        QTest::addColumn<QString>("from");
        QTest::addColumn<QString>("to");
        QTest::addColumn<bool>("checked");
        QTest::addColumn<QString>("storedAfter");

        // The storedAfter column is what project two holds after the switch. Going from on to
        // missing clears the box and stores "false"; going from off to missing leaves the box
        // alone, and the row stays absent.
        QTest::newRow("on to missing") << u"true"_s << MISSING << false << u"false"_s;
        QTest::newRow("off to missing") << u"false"_s << MISSING << false << MISSING;
        QTest::newRow("missing to on") << MISSING << u"true"_s << true << u"true"_s;
        QTest::newRow("on to on") << u"true"_s << u"true"_s << true << u"true"_s;
        // Only the exact text "true" counts as on. "TRUE" reads as off, so the box goes from
        // checked to unchecked and the stored text becomes "false".
        QTest::newRow("on to other case") << u"true"_s << u"TRUE"_s << false << u"false"_s;
    }

    void recursiveFollowsTheNewProject() {
        QFETCH(QString, from);
        QFETCH(QString, to);
        QFETCH(bool, checked);
        QFETCH(QString, storedAfter);
        TestHome home;
        const QString in2 = home.mkdir(u"in2"_s);
        home.write_file(u"in2/top.wav"_s);
        home.write_file(u"in2/sub/deep.wav"_s);
        QList<QPair<QString, QString>> one_settings;
        if (from != MISSING)
            one_settings.append({u"recursive"_s, from});
        QList<QPair<QString, QString>> two_settings;
        if (to != MISSING)
            two_settings.append({u"recursive"_s, to});
        seed(home, u"one"_s, one_settings);
        seed(home, u"two"_s, two_settings, {}, {in2});
        ModalDriver driver;
        auto w = open_window(driver, u"one"_s);
        QCOMPARE(w->chk_recursive->isChecked(), from == u"true"_s);

        driver.pick_project_row(u"two"_s);
        w->btn_project->click();
        QCOMPARE(w->chk_recursive->isChecked(), checked);
        QCOMPARE(w->recursive, checked);
        QCOMPARE(stored_setting(home, u"two"_s, u"recursive"_s).value_or(MISSING), storedAfter);
        // The previous project keeps its own value.
        QCOMPARE(stored_setting(home, u"one"_s, u"recursive"_s).value_or(MISSING), from);
        // top.wav lies directly in the folder and deep.wav one level down, so the size tells which
        // value the queue was built with: 2 with sub-folders, 1 without. A switch that loaded
        // before updating the flag would fail here.
        QCOMPARE(w->files.size(), checked ? 2 : 1);
        QVERIFY(w->lbl_status->text().contains(checked ? u"再帰:ON"_s : u"再帰:OFF"_s));
    }

    // Cancel does not mean "stay here" when another project is open: the window leaves project one
    // for default and creates its database.
    void cancelDuringSwitchOpensDefault() {
        TestHome home;
        ModalDriver driver;
        auto w = open_window(driver, u"one"_s);
        driver.reject_dialog();
        w->btn_project->click();
        QCOMPARE(w->project_key, u"default"_s);
        QCOMPARE(w->btn_project->text(), caption(u"default"_s));
        QVERIFY(QFileInfo(home.db_path(u"default"_s)).isFile());
        QCOMPARE(stored_setting(home, u"default"_s, u"project_key"_s), std::optional<QString>(u"default"_s));
        QCOMPARE(last_project(), u"default"_s);
    }

    void choosingTheOpenProjectChangesNothing_data() {
        QTest::addColumn<QString>("open");
        QTest::addColumn<QString>("step");

        QTest::newRow("its row") << u"one"_s << u"pick:one"_s;
        QTest::newRow("a typed name with its key") << u"one"_s << u"type: one "_s;
        // Cancel resolves to default, which is open already, so this takes the same path as
        // choosing the open project by name.
        QTest::newRow("cancel while default is open") << u"default"_s << u"cancel"_s;
    }

    void choosingTheOpenProjectChangesNothing() {
        QFETCH(QString, open);
        QFETCH(QString, step);
        TestHome home;
        const QString in1 = home.mkdir(u"in1"_s);
        const QString out1 = home.mkdir(u"out1"_s);
        home.write_file(u"in1/a1.wav"_s);
        seed(home, open, {{u"last_output"_s, native_path(out1)}}, {u"Anna"_s}, {in1});
        ModalDriver driver;
        auto w = open_window(driver, open);
        QVERIFY(show_window(*w));
        QCOMPARE(w->files.size(), 1);
        // Used for an address comparison and never dereferenced, so it does no harm if the window
        // has replaced its Store by then.
        const Store* store_before = w->store.get();
        const QString status_before = w->lbl_status->text();
        // A clip that a rebuilt queue would pick up, and focus away from the name field.
        home.write_file(u"in1/a2.wav"_s);
        w->list_inputs->setFocus();
        QTRY_COMPARE(w->focusWidget(), w->list_inputs);
        // Overwritten so that the final check can tell a new write from the value left by opening
        // the window: this entry is renewed even when nothing else changes.
        QSettings(ORG_NAME, APP_NAME).setValue(u"last_project"_s, u"elsewhere"_s);

        int choosers = 0;
        script_chooser(driver, {step}, choosers);
        w->btn_project->click();
        // A late focus change would come through the event loop. A waiting comparison would pass
        // at once, since the focus is already where it should stay, so time is allowed first.
        QTest::qWait(30);

        QCOMPARE(choosers, 1);
        QCOMPARE(w->project_key, open);
        QCOMPARE(w->store.get(), store_before);
        QCOMPARE(w->btn_project->text(), caption(open));
        QCOMPARE(w->files, QStringList{native_path(in1 + u"/a1.wav"_s)});
        QCOMPARE(w->lbl_status->text(), status_before);
        QCOMPARE(w->focusWidget(), w->list_inputs);
        QCOMPARE(last_project(), open);
    }

    void editNames_data() {
        QTest::addColumn<bool>("save");
        QTest::newRow("Save") << true;
        QTest::newRow("Cancel") << false;
    }

    void editNames() {
        QFETCH(bool, save);
        TestHome home;
        // Stored as Bob, Anna but shown by the window as Anna, Bob. The difference lets the Cancel
        // case prove that the sorted list was not written back.
        seed(home, u"one"_s, {}, {u"Bob"_s, u"Anna"_s});
        ModalDriver driver;
        auto w = open_window(driver, u"one"_s);
        QVERIFY(show_window(*w));
        w->list_inputs->setFocus();
        QTRY_COMPARE(w->focusWidget(), w->list_inputs);

        QString shown;
        QWidget* parent = nullptr;
        driver.then([&](QWidget* widget) {
            auto* editor = qobject_cast<NamesEditor*>(widget);
            if (!editor) {
                if (auto* other = qobject_cast<QDialog*>(widget))
                    other->reject();
                return;
            }
            shown = editor->text->toPlainText();
            parent = editor->parentWidget();
            editor->text->setPlainText(u"Zed\nAnna, Bob\n anna \nAnna"_s);
            if (save)
                editor->accept();
            else
                editor->reject();
        });
        w->btn_names->click();

        QCOMPARE(shown, u"Anna\nBob"_s);
        QCOMPARE(parent, w.get());
        if (save) {
            // Line breaks and commas both separate names, and spaces around a name are dropped.
            // The text gives Zed, Anna, Bob, anna, Anna; the second Anna is a duplicate, while
            // anna differs by case and stays. The typed order is kept, not sorted.
            const QStringList edited{u"Zed"_s, u"Anna"_s, u"Bob"_s, u"anna"_s};
            QCOMPARE(w->names, edited);
            QCOMPARE(stored_names(home, u"one"_s), edited);
            QCOMPARE(completer_names(*w), edited);
            QTRY_COMPARE(w->focusWidget(), w->name_edit);
        } else {
            // Cancel must leave the focus on the input list, so a late move gets the chance to
            // show before the check.
            QTest::qWait(30);
            QCOMPARE(w->names, (QStringList{u"Anna"_s, u"Bob"_s}));
            QCOMPARE(stored_names(home, u"one"_s), (QStringList{u"Bob"_s, u"Anna"_s}));
            QCOMPARE(completer_names(*w), (QStringList{u"Anna"_s, u"Bob"_s}));
            QCOMPARE(w->focusWidget(), w->list_inputs);
        }
    }
};

QUILLANE_TEST_MAIN(ProjectsTest)
#include "test_projects.moc"
