/*
 * Tests the project chooser against real folders on disk. A test builds a tree under the projects
 * folder, opens the dialog on it, sets the current row and the typed name, then clicks a button
 * and compares the message boxes, the list and the disk. The tree has to exist before the dialog,
 * whose list is filled on construction and goes stale when the disk changes behind it. Message
 * boxes block inside the click, so wanted answers are queued in the driver beforehand.
 */
#include "dialogs/project_dialog.h"
#include "support/fs_conditions.h"
#include "support/modal_driver.h"
#include "support/test_env.h"
#include "support/widget_texts.h"

#include <QApplication>
#include <QDialogButtonBox>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QtTest>
#include <cerrno>
#include <optional>

using namespace Qt::StringLiterals;

namespace {

// Builds entries inside `root`: "d:name" a folder, "f:path" a file, "l:name>target"
// a symbolic link to `home`/target.
void make_tree(const TestHome& home, const QString& root, const QStringList& entries) {
    // Succeeds for a folder that already exists, so a root may be passed that was made earlier.
    QDir().mkpath(root);
    for (const QString& entry : entries) {
        // Drops the two-character kind: "f:a/data.txt" leaves "a/data.txt".
        const QString body = entry.mid(2);
        if (entry.startsWith(u"d:"_s)) {
            QDir().mkpath(root + u'/' + body);
        } else if (entry.startsWith(u"f:"_s)) {
            const QString p = root + u'/' + body;
            // Parent folders are made on the way, so "f:p/sub/locked.txt" needs no "d:p/sub" entry
            // before it.
            QDir().mkpath(QFileInfo(p).path());
            QFile f(p);
            QVERIFY(f.open(QIODevice::WriteOnly));
            // Every file gets this same content; later tests compare against it to show that a
            // file moved along or was left alone.
            f.write("data");
        } else if (entry.startsWith(u"l:"_s)) {
            // "p>outside" gives the link name "p" and the target "outside". The target is taken
            // from the home, not from `root`, and need not exist, which is how a broken link is
            // made.
            const QStringList parts = body.split(u'>');
            QVERIFY(make_link(home.path() + u'/' + parts[1], root + u'/' + parts[0]));
        }
    }
}

QStringList rows(const ProjectDialog& dialog) {
    return row_texts(dialog.listw);
}

// With no current row this gives a null string, which compares equal to the empty strings the data
// rows use for "no row".
QString current_text(const ProjectDialog& dialog) {
    const QListWidgetItem* item = dialog.listw->currentItem();
    return item ? item->text() : QString();
}

void select_row(ProjectDialog& dialog, const QString& text) {
    // An empty text leaves the dialog as it opened, with no current row.
    if (text.isEmpty())
        return;
    // The match covers the whole text, so "a" cannot pick a row such as "a b".
    const auto found = dialog.listw->findItems(text, Qt::MatchExactly);
    QVERIFY(!found.isEmpty());
    dialog.listw->setCurrentItem(found.front());
}

// What the test saw of each message box besides the driver's record.
struct BoxDetails {
    // The three lists grow together: index i in each belongs to the i-th message box handled
    // through answer().
    QList<QWidget*> parents;
    QList<QMessageBox::StandardButtons> buttons;
    QList<QMessageBox::StandardButton> defaults;
};

// Answers the next message box with `button` and notes its parent, buttons and default button.
void answer(ModalDriver& driver, BoxDetails& details, QMessageBox::StandardButton button = QMessageBox::Ok) {
    // The closure runs later, from inside the click that opens the box, and keeps a reference to
    // `details`; that object must live until the click returns. One call serves one box, so a test
    // expecting two boxes queues two.
    driver.then([&details, button](QWidget* w) {
        auto* box = qobject_cast<QMessageBox*>(w);
        if (!box) {
            // An unexpected dialog is closed instead of left waiting, so the test fails on its
            // comparisons and does not hang.
            if (auto* dialog = qobject_cast<QDialog*>(w))
                dialog->reject();
            return;
        }
        // Only the address is kept for comparing with the dialog.
        details.parents << box->parentWidget();
        details.buttons << box->standardButtons();
        // Turns the button pointer into its enum value, which still means something after the box
        // is gone; a box without a default button gives NoButton.
        details.defaults << box->standardButton(box->defaultButton());
        // Clicking the real button lets the box finish as it would for a user. If it has no such
        // button, it is rejected so that its exec() still returns.
        if (QAbstractButton* b = box->button(button))
            b->click();
        else
            box->reject();
    });
}

} // namespace

// Every test has its own home, declared before the dialog, so the dialog is destroyed first and
// its folders last.
class ProjectDialogTest : public QObject {
    Q_OBJECT

private slots:
    void layout() {
        TestHome home;
        QDir().mkpath(home.projects_dir());
        ProjectDialog dialog(home.projects_dir());
        QCOMPARE(dialog.windowTitle(), u"プロジェクトを選択/作成"_s);
        QCOMPARE(dialog.minimumSize(), QSize(460, 420));
        QCOMPARE(dialog.new_edit->placeholderText(), u"例: tidewell_labeling"_s);
        QCOMPARE(dialog.btn_rename->text(), u"リネーム"_s);
        QCOMPARE(dialog.btn_delete->text(), u"削除"_s);
        QVERIFY(!dialog.listw->currentItem());
    }

    // Folders are listed, hidden ones and links to folders included; plain files, links to files
    // and broken links are not. The entries are created out of order, so the order seen comes from
    // the dialog.
    void listing() {
        TestHome home;
        make_tree(home, home.path() + u"/outside"_s, {u"f:file.txt"_s});
        QStringList entries{u"d:alpha"_s,
                            u"d:Beta"_s,
                            u"d:Alpha"_s,
                            u"d:.hidden"_s,
                            u"f:notes.txt"_s,
                            QStringLiteral("d:\U0001F600"),
                            QStringLiteral("d:\uFF21")};
        // Where the system makes no links, the links' rows are left out (and "linked" with them,
        // as where a link to a folder is not followed).
        if (links_refused().isNull())
            entries << u"l:linked>outside"_s << u"l:filelink>outside/file.txt"_s << u"l:broken>nowhere"_s;
        make_tree(home, home.projects_dir(), entries);
        ProjectDialog dialog(home.projects_dir());
        // Code-point order: U+FF21 before U+1F600, although UTF-16 units would say otherwise.
        QStringList expected{u".hidden"_s,
                             u"Alpha"_s,
                             u"Beta"_s,
                             u"alpha"_s,
                             u"linked"_s,
                             QStringLiteral("\uFF21"),
                             QStringLiteral("\U0001F600")};
        if (!case_sensitive_names())
            expected.removeOne(u"Alpha"_s); // made after "alpha": the same folder
        if (!links_refused().isNull())
            expected.removeOne(u"linked"_s);
        // The emoji is stored as the surrogates D83D DE00. Comparing UTF-16 units would put D83D
        // before FF21, while by code point 1F600 comes after FF21, as expected here.
        QCOMPARE(rows(dialog), expected);
        // Nothing is preselected, so confirming at once cannot open the first project by accident.
        QVERIFY(!dialog.listw->currentItem());
    }

    void emptyFolderListsNothing() {
        TestHome home;
        QDir().mkpath(home.projects_dir());
        ProjectDialog dialog(home.projects_dir());
        QCOMPARE(dialog.listw->count(), 0);
        // The pair holds the project key and whether it came from the text field; an empty key
        // means nothing was chosen.
        QCOMPARE(dialog.get_selection(), std::make_pair(QString(), false));
    }

    void getSelection_data() {
        QTest::addColumn<QString>("row");
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("key");
        QTest::addColumn<bool>("fromTyped");

        QTest::newRow("row only") << u"beta"_s << QString() << u"beta"_s << false;
        QTest::newRow("typed wins over the row") << u"alpha"_s << u"gamma"_s << u"gamma"_s << true;
        // U+3000 counts as blank too, so the field is treated as empty and the row decides.
        QTest::newRow("blanks only count as empty") << u"alpha"_s << u" \t\u3000 "_s << u"alpha"_s << false;
        // "  My Project " is trimmed to "My Project", and the inner blank then becomes an
        // underscore.
        QTest::newRow("blanks around and inside")
            << u"alpha"_s << u"  My Project "_s << u"My_Project"_s << true;
        // A name of dots alone gives the fallback key, not an empty key or a path such as "..".
        QTest::newRow("dots only") << QString() << u"..."_s << u"Unnamed"_s << true;
        // The flag tells where the key came from, not whether the folder is new: "beta" exists and
        // the flag is still true.
        QTest::newRow("typed key of an existing folder") << QString() << u"beta"_s << u"beta"_s << true;
        QTest::newRow("nothing chosen") << QString() << QString() << QString() << false;
    }

    void getSelection() {
        QFETCH(QString, row);
        QFETCH(QString, typed);
        QFETCH(QString, key);
        QFETCH(bool, fromTyped);
        TestHome home;
        make_tree(home, home.projects_dir(), {u"d:alpha"_s, u"d:beta"_s});
        ProjectDialog dialog(home.projects_dir());
        select_row(dialog, row);
        dialog.new_edit->setText(typed);
        QCOMPARE(dialog.get_selection(), std::make_pair(key, fromTyped));
    }

    void acceptedThroughExec() {
        TestHome home;
        make_tree(home, home.projects_dir(), {u"d:alpha"_s, u"d:beta"_s});
        ModalDriver driver;
        // Queued before exec(), which does not return until something closes the dialog.
        driver.pick_project_row(u"beta"_s);
        ProjectDialog dialog(home.projects_dir());
        QCOMPARE(dialog.exec(), int(QDialog::Accepted));
        QCOMPARE(dialog.get_selection(), std::make_pair(u"beta"_s, false));
    }

    // The chooser answers through its own OK and Cancel buttons, clicked as the user does.
    void okAndCancelButtons_data() {
        QTest::addColumn<int>("button");
        QTest::addColumn<int>("result");
        QTest::newRow("OK") << int(QDialogButtonBox::Ok) << int(QDialog::Accepted);
        QTest::newRow("Cancel") << int(QDialogButtonBox::Cancel) << int(QDialog::Rejected);
    }

    void okAndCancelButtons() {
        QFETCH(int, button);
        QFETCH(int, result);
        TestHome home;
        make_tree(home, home.projects_dir(), {u"d:alpha"_s});
        ModalDriver driver;
        bool clicked = false;
        driver.then([button, &clicked](QWidget* w) {
            const auto* box = w->findChild<QDialogButtonBox*>();
            QPushButton* b = box ? box->button(QDialogButtonBox::StandardButton(button)) : nullptr;
            if (!b) {
                // -1 is neither Accepted nor Rejected, so a missing button ends exec() with a
                // result that both rows refuse.
                static_cast<QDialog*>(w)->done(-1);
                return;
            }
            clicked = true;
            b->click();
        });
        ProjectDialog dialog(home.projects_dir());
        dialog.new_edit->setText(u"gamma"_s);
        QCOMPARE(dialog.exec(), result);
        QVERIFY(clicked);
        // The typed name is returned after Cancel as well: get_selection() does not look at the
        // dialog's result, so a caller must check exec() first.
        QCOMPARE(dialog.get_selection(), std::make_pair(u"gamma"_s, true));
    }

    // `after` holds the listed rows and `currentAfter` the current one, empty for none.
    // `fileAfter` is a path under the projects folder whose content must be intact; empty skips
    // that check.
    void rename_data() {
        QTest::addColumn<QStringList>("tree");
        QTest::addColumn<QString>("row");
        QTest::addColumn<QString>("typed");
        QTest::addColumn<int>("icon");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QStringList>("after");
        QTest::addColumn<QString>("currentAfter");
        QTest::addColumn<QString>("fileAfter");

        const int warning = QMessageBox::Warning;
        const int information = QMessageBox::Information;
        // The typed name is valid here, so the missing row alone causes the warning.
        QTest::newRow("no row") << QStringList{u"d:a"_s} << QString() << u"b"_s << warning << u"未選択"_s
                                << u"リネームするプロジェクトを選択してください。"_s << QStringList{u"a"_s}
                                << QString() << QString();
        QTest::newRow("empty typed name")
            << QStringList{u"d:a"_s} << u"a"_s << QString() << warning << u"名称未入力"_s
            << u"新しいプロジェクト名を入力してください。"_s << QStringList{u"a"_s} << u"a"_s << QString();
        QTest::newRow("blanks only") << QStringList{u"d:a"_s} << u"a"_s << u" \t\u3000"_s << warning
                                     << u"名称未入力"_s << u"新しいプロジェクト名を入力してください。"_s
                                     << QStringList{u"a"_s} << u"a"_s << QString();
        // "old one" becomes the key "old_one", the row's own name. The same-name check has to come
        // before the one for existing entries, since the folder itself exists and would be
        // reported as a duplicate.
        QTest::newRow("key equals the old name")
            << QStringList{u"d:old_one"_s} << u"old_one"_s << u"old one"_s << information << u"同一名"_s
            << u"同じ名前です。"_s << QStringList{u"old_one"_s} << u"old_one"_s << QString();
        // On POSIX systems a rename may silently replace an empty folder, so the dialog must look
        // for the target itself and not wait for the system to refuse.
        QTest::newRow("target is an empty folder")
            << QStringList{u"d:a"_s, u"f:a/data.txt"_s, u"d:b"_s} << u"a"_s << u"b"_s << warning << u"重複"_s
            << u"既に存在します: b"_s << QStringList{u"a"_s, u"b"_s} << u"a"_s << u"a/data.txt"_s;
        // A file is not listed but still occupies the name. The message shows the key "b", not the
        // typed " b ".
        QTest::newRow("target is a file")
            << QStringList{u"d:a"_s, u"f:b"_s} << u"a"_s << u" b "_s << warning << u"重複"_s
            << u"既に存在します: b"_s << QStringList{u"a"_s} << u"a"_s << QString();
        // "  new name " becomes "new_name". The list is rebuilt with the renamed project as
        // current row, and the file inside has moved with its folder.
        QTest::newRow("done") << QStringList{u"d:a"_s, u"f:a/data.txt"_s, u"d:z"_s} << u"a"_s
                              << u"  new name "_s << information << u"成功"_s
                              << u"a → new_name に変更しました。"_s << QStringList{u"new_name"_s, u"z"_s}
                              << u"new_name"_s << u"new_name/data.txt"_s;
        QTest::newRow("dots only become Unnamed")
            << QStringList{u"d:a"_s} << u"a"_s << u"..."_s << information << u"成功"_s
            << u"a → Unnamed に変更しました。"_s << QStringList{u"Unnamed"_s} << u"Unnamed"_s << QString();
    }

    void rename() {
        QFETCH(QStringList, tree);
        QFETCH(QString, row);
        QFETCH(QString, typed);
        QFETCH(int, icon);
        QFETCH(QString, title);
        QFETCH(QString, text);
        QFETCH(QStringList, after);
        QFETCH(QString, currentAfter);
        QFETCH(QString, fileAfter);
        TestHome home;
        make_tree(home, home.projects_dir(), tree);
        ProjectDialog dialog(home.projects_dir());
        select_row(dialog, row);
        dialog.new_edit->setText(typed);
        ModalDriver driver;
        BoxDetails details;
        // Has to precede the click, which returns only after the box is closed.
        answer(driver, details);
        dialog.btn_rename->click();

        QCOMPARE(driver.boxes.size(), 1);
        QCOMPARE(int(driver.boxes[0].icon), icon);
        QCOMPARE(driver.boxes[0].title, title);
        QCOMPARE(driver.boxes[0].text, text);
        // The box belongs to the chooser, so it opens over it and blocks it.
        QCOMPARE(details.parents, QList<QWidget*>{&dialog});
        QCOMPARE(rows(dialog), after);
        QCOMPARE(current_text(dialog), currentAfter);
        // Compares the disk with the list. Files count here but not in the list, so for the row
        // with "f:b" the expected {"a"} is extended to {"a", "b"}.
        QCOMPARE(QDir(home.projects_dir()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot, QDir::Name),
                 after + (tree.contains(u"f:b"_s) ? QStringList{u"b"_s} : QStringList()));
        if (!fileAfter.isEmpty())
            QCOMPARE(read_file(home.projects_dir() + u'/' + fileAfter), QByteArray("data"));
        // The field keeps its text, so OK would now choose the renamed folder.
        QCOMPARE(dialog.new_edit->text(), typed);
    }

    void renameFolderThatVanished() {
        TestHome home;
        make_tree(home, home.projects_dir(), {u"d:a"_s});
        ProjectDialog dialog(home.projects_dir());
        select_row(dialog, u"a"_s);
        // Removed after the dialog has read the folder, so the selected row points to nothing.
        QVERIFY(QDir(home.projects_dir() + u"/a"_s).removeRecursively());
        dialog.new_edit->setText(u"b"_s);
        ModalDriver driver;
        dialog.btn_rename->click();
        QCOMPARE(driver.boxes.size(), 1);
        QCOMPARE(driver.boxes[0].icon, QMessageBox::Critical);
        QCOMPARE(driver.boxes[0].title, u"エラー"_s);
        // Only the start is compared: the fixed text and the system's message for the error. What
        // follows is left open.
        QVERIFY2(driver.boxes[0].text.startsWith(u"リネームに失敗しました:\n"_s + os_text(ENOENT)),
                 qPrintable(driver.boxes[0].text));
        // A failed rename leaves the list as it was, even though this row's folder no longer
        // exists.
        QCOMPARE(rows(dialog), QStringList{u"a"_s});
        QVERIFY(!QFileInfo::exists(home.projects_dir() + u"/b"_s));
    }

    void renameRefusedByTheFileSystem() {
        TestHome home;
        make_tree(home, home.projects_dir(), {u"d:a"_s, u"f:a/data.txt"_s});
        ProjectDialog dialog(home.projects_dir());
        select_row(dialog, u"a"_s);
        dialog.new_edit->setText(u"b"_s);
        // Renaming changes the entries of the parent, so it is the projects folder that is locked,
        // and only after the tree is built. Being declared after the home, the lock is destroyed
        // before it.
        const Immutable locked(home.projects_dir());
        if (!locked.ok())
            QSKIP("needs root on a file system with the immutable attribute");
        ModalDriver driver;
        dialog.btn_rename->click();
        QCOMPARE(driver.boxes.size(), 1);
        QCOMPARE(driver.boxes[0].icon, QMessageBox::Critical);
        QCOMPARE(driver.boxes[0].title, u"エラー"_s);
        QVERIFY2(driver.boxes[0].text.startsWith(u"リネームに失敗しました:\n"_s + os_text(EPERM)),
                 qPrintable(driver.boxes[0].text));
        QCOMPARE(rows(dialog), QStringList{u"a"_s});
        QCOMPARE(current_text(dialog), u"a"_s);
        QCOMPARE(read_file(home.projects_dir() + u"/a/data.txt"_s), QByteArray("data"));
    }

    void deleteWithoutRow() {
        TestHome home;
        make_tree(home, home.projects_dir(), {u"d:a"_s});
        ProjectDialog dialog(home.projects_dir());
        ModalDriver driver;
        BoxDetails details;
        answer(driver, details);
        dialog.btn_delete->click();
        // A single box means the warning came in place of the delete question.
        QCOMPARE(driver.boxes.size(), 1);
        QCOMPARE(driver.boxes[0].icon, QMessageBox::Warning);
        QCOMPARE(driver.boxes[0].title, u"未選択"_s);
        QCOMPARE(driver.boxes[0].text, u"削除するプロジェクトを選択してください。"_s);
        QCOMPARE(details.parents, QList<QWidget*>{&dialog});
        QVERIFY(QFileInfo(home.projects_dir() + u"/a"_s).isDir());
    }

    void deleteQuestion_data() {
        QTest::addColumn<int>("button");
        QTest::addColumn<bool>("deleted");
        QTest::newRow("No keeps the folder") << int(QMessageBox::No) << false;
        QTest::newRow("Yes deletes it") << int(QMessageBox::Yes) << true;
    }

    void deleteQuestion() {
        QFETCH(int, button);
        QFETCH(bool, deleted);
        TestHome home;
        // The nested file makes the deletion recursive, and "z" is a neighbour that must remain.
        // The blank in "a b" shows that the folder name is used as it stands, not turned into a
        // key.
        make_tree(
            home, home.projects_dir(),
            {u"d:a b"_s, u"f:a b/quillane.sqlite3"_s, u"d:a b/sub"_s, u"f:a b/sub/clip.wav"_s, u"d:z"_s});
        ProjectDialog dialog(home.projects_dir());
        select_row(dialog, u"a b"_s);
        ModalDriver driver;
        BoxDetails details;
        answer(driver, details, QMessageBox::StandardButton(button));
        // Meant for the completion box after Yes; in the No row no second box comes and this
        // answer stays unused.
        answer(driver, details);
        dialog.btn_delete->click();

        // Checked first because the next lines index into the record.
        QVERIFY(driver.boxes.size() >= 1);
        QCOMPARE(driver.boxes[0].icon, QMessageBox::Question);
        QCOMPARE(driver.boxes[0].title, u"確認"_s);
        QCOMPARE(driver.boxes[0].text,
                 u"プロジェクト「a b」を**完全に削除**します。フォルダごと消えます。よろしいですか？"_s);
        QCOMPARE(details.buttons[0], QMessageBox::Yes | QMessageBox::No);
        // With No as default, a hasty Enter keeps the folder.
        QCOMPARE(details.defaults[0], QMessageBox::No);
        QCOMPARE(details.parents[0], &dialog);
        if (deleted) {
            QCOMPARE(driver.boxes.size(), 2);
            QCOMPARE(driver.boxes[1].icon, QMessageBox::Information);
            QCOMPARE(driver.boxes[1].title, u"削除完了"_s);
            QCOMPARE(driver.boxes[1].text, u"a b を削除しました。"_s);
            QCOMPARE(details.parents[1], &dialog);
            QVERIFY(!QFileInfo::exists(home.projects_dir() + u"/a b"_s));
            QCOMPARE(rows(dialog), QStringList{u"z"_s});
            // Unlike a rename, a deletion leaves no current row, so a second click on delete
            // cannot hit the next project.
            QVERIFY(!dialog.listw->currentItem());
        } else {
            // After No there is no further box, and the files, the list and the current row are
            // unchanged.
            QCOMPARE(driver.boxes.size(), 1);
            QCOMPARE(read_file(home.projects_dir() + u"/a b/sub/clip.wav"_s), QByteArray("data"));
            QCOMPARE(rows(dialog), (QStringList{u"a b"_s, u"z"_s}));
            QCOMPARE(current_text(dialog), u"a b"_s);
        }
    }

    // `how` selects the obstacle that deleteFails() sets up, and `err` is the system error whose
    // text the message must carry.
    void deleteFails_data() {
        QTest::addColumn<QString>("how");
        QTest::addColumn<int>("err");
        QTest::newRow("folder vanished") << u"vanished"_s << ENOENT;
        // A link in the projects folder is listed like a folder, but deleting it is refused as
        // "not a directory"; neither the link nor its target is touched.
        QTest::newRow("project entry is a link to a folder") << u"link"_s << ENOTDIR;
        QTest::newRow("an item inside cannot be deleted") << u"immutable"_s << EPERM;
    }

    void deleteFails() {
        QFETCH(QString, how);
        QFETCH(int, err);
        if (how == u"link"_s && !links_refused().isNull())
            QSKIP(qPrintable(links_refused()));
        TestHome home;
        const QString outside = home.path() + u"/outside"_s;
        make_tree(home, outside, {u"f:keep.txt"_s});
        if (how == u"link"_s)
            make_tree(home, home.projects_dir(), {u"l:p>outside"_s});
        else
            make_tree(home, home.projects_dir(), {u"d:p"_s, u"f:p/sub/locked.txt"_s});
        ProjectDialog dialog(home.projects_dir());
        select_row(dialog, u"p"_s);
        // Optional because one row alone needs the lock. Declared after the home, so it is
        // destroyed first.
        std::optional<Immutable> locked;
        if (how == u"vanished"_s)
            QVERIFY(QDir(home.projects_dir() + u"/p"_s).removeRecursively());
        if (how == u"immutable"_s) {
            // Deleting a file changes the folder that holds it, so locking "sub" is enough to make
            // the removal of locked.txt fail.
            locked.emplace(home.projects_dir() + u"/p/sub"_s);
            if (!locked->ok())
                QSKIP("needs root on a file system with the immutable attribute");
        }
        ModalDriver driver;
        BoxDetails details;
        // Yes starts the deletion; the answer after it closes the error box.
        answer(driver, details, QMessageBox::Yes);
        answer(driver, details);
        dialog.btn_delete->click();

        QCOMPARE(driver.boxes.size(), 2);
        QCOMPARE(driver.boxes[1].icon, QMessageBox::Critical);
        QCOMPARE(driver.boxes[1].title, u"エラー"_s);
        QVERIFY2(driver.boxes[1].text.startsWith(u"削除に失敗しました:\n"_s + os_text(err)),
                 qPrintable(driver.boxes[1].text));
        QCOMPARE(details.parents[1], &dialog);
        // The list is not rebuilt after a failure.
        QCOMPARE(rows(dialog), QStringList{u"p"_s});
        // The current row stays too, so the user can try again without selecting anew.
        QCOMPARE(current_text(dialog), u"p"_s);
        // Holds in all rows, but matters most for the link, whose target is this folder.
        QCOMPARE(read_file(outside + u"/keep.txt"_s), QByteArray("data"));
        if (how == u"link"_s)
            QVERIFY(QFileInfo(home.projects_dir() + u"/p"_s).isSymLink());
        if (how == u"immutable"_s)
            QCOMPARE(read_file(home.projects_dir() + u"/p/sub/locked.txt"_s), QByteArray("data"));
    }

    void deleteRemovesLinksInsideWithoutFollowingThem() {
        if (!links_refused().isNull())
            QSKIP(qPrintable(links_refused()));
        TestHome home;
        const QString outside = home.path() + u"/outside"_s;
        make_tree(home, outside, {u"f:keep.txt"_s, u"f:deep/inner.txt"_s});
        // Links to a folder and to a file stand at the top, and another link to a folder lies one
        // level down, so both depths of the recursion meet one.
        make_tree(home, home.projects_dir(),
                  {u"d:p"_s, u"f:p/quillane.sqlite3"_s, u"l:p/ext>outside"_s, u"l:p/one>outside/keep.txt"_s,
                   u"d:p/nested"_s, u"l:p/nested/again>outside/deep"_s});
        ProjectDialog dialog(home.projects_dir());
        select_row(dialog, u"p"_s);
        ModalDriver driver;
        driver.answer(QMessageBox::Yes);
        dialog.btn_delete->click();

        QCOMPARE(driver.boxes.size(), 2);
        QCOMPARE(driver.boxes[1].title, u"削除完了"_s);
        // A folder can be removed only once it is empty, so its absence shows that the links
        // themselves were deleted.
        QVERIFY(!QFileInfo::exists(home.projects_dir() + u"/p"_s));
        // Had the deletion followed a link, one of these two files would be gone: keep.txt through
        // "ext" or "one", inner.txt through "ext" or "again".
        QCOMPARE(read_file(outside + u"/keep.txt"_s), QByteArray("data"));
        QCOMPARE(read_file(outside + u"/deep/inner.txt"_s), QByteArray("data"));
        QCOMPARE(dialog.listw->count(), 0);
    }
};

QUILLANE_TEST_MAIN(ProjectDialogTest)
#include "test_project_dialog.moc"
