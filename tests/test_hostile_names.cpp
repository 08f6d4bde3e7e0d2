// Hostile character and project names, pasted into the name field or typed into the project
// chooser: none creates or touches anything outside the output folder or the projects folder;
// the audit row keeps the character name as typed (trimmed) beside its folder-safe key; a name
// the file system cannot hold ends the request with nothing moved and nothing recorded.

#include "support/fs_conditions.h"
#include "support/stderr_capture.h"
#include "support/window_fixture.h"

#include "dialogs/project_dialog.h"
#include "storage/fs_util.h"

#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLineEdit>
#include <QMap>
#include <QPushButton>
#include <QTemporaryFile>
#include <QtTest>
#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Statement.h>

#include <cstdio>
#include <unistd.h>

using namespace Qt::StringLiterals;

namespace {

// Everything below a folder: path (relative) to content, folders as "<dir>". Links are listed,
// not followed. The media back end keeps its plugin registry in the home's .cache, written when
// the first player of the process is made; that is not the program's.
QMap<QString, QByteArray> tree(const QString& root) {
    // QMap is sorted by key and compares by value, so the trees taken before and after an action
    // can be compared in one step.
    QMap<QString, QByteArray> found;
    // Hidden and System are included so that a dot folder or a dangling link left behind by a name
    // shows up as well.
    QDirIterator it(root, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        // Keys begin with a slash: below the root /tmp/h, the path /tmp/h/w/in becomes /w/in. The
        // root has to come without a slash at its end.
        if (path.mid(root.size()).startsWith(u"/.cache"_s))
            continue;
        const QFileInfo info(path);
        found.insert(path.mid(root.size()),
                     info.isDir() && !info.isSymLink() ? QByteArray("<dir>") : read_file(path));
    }
    return found;
}

// One history row with its payload decoded; a payload that is not a JSON object leaves an empty
// one here.
struct Row {
    QString action;
    QJsonObject payload;
};

// Gives the history without the player's own diagnostics, oldest first. It reads through a
// separate connection while the window is open, so it sees what has been committed and nothing
// still pending.
QList<Row> sorting_rows(const TestHome& home, const QString& key) {
    // SQLite takes its path in UTF-8 on every platform.
    SQLite::Database db(home.db_path(key).toStdString(), SQLite::OPEN_READONLY);
    SQLite::Statement st(db,
                         "SELECT action, payload FROM history WHERE action NOT LIKE 'player_%' ORDER BY id");
    QList<Row> rows;
    while (st.executeStep())
        rows.append(
            {QString::fromStdString(st.getColumn(0).getString()),
             QJsonDocument::fromJson(QByteArray::fromStdString(st.getColumn(1).getString())).object()});
    return rows;
}

// Fields stand in the order of the SELECT in audit_rows(), which fills them by position; change
// both together.
struct Audit {
    QString op;
    QString src;
    QString dst;
    QString character;
    QString folder;
};

QList<Audit> audit_rows(const TestHome& home, const QString& key) {
    SQLite::Database db(home.db_path(key).toStdString(), SQLite::OPEN_READONLY);
    SQLite::Statement st(db, "SELECT op, src, dst, character, folder FROM audit ORDER BY id");
    QList<Audit> rows;
    // Holds the statement by reference and so reads from whichever row the last executeStep() made
    // current.
    auto text = [&st](int i) {
        // Read as bytes: a name may hold any character, NUL included.
        const SQLite::Column c = st.getColumn(i);
        return QString::fromUtf8(static_cast<const char*>(c.getBlob()), c.getBytes());
    };
    while (st.executeStep())
        rows.append({text(0), text(1), text(2), text(3), text(4)});
    return rows;
}

// Asks sqlite_master, so a table dropped or added by SQL text inside a name would show. SQLite's
// own tables are left out.
QStringList table_names(const TestHome& home, const QString& key) {
    SQLite::Database db(home.db_path(key).toStdString(), SQLite::OPEN_READONLY);
    SQLite::Statement st(
        db, "SELECT name FROM sqlite_master WHERE type='table' AND name NOT LIKE 'sqlite_%' ORDER BY name");
    QStringList names;
    while (st.executeStep())
        names.append(QString::fromStdString(st.getColumn(0).getString()));
    return names;
}

// In alphabetical order, as table_names() sorts its result; a table added to the schema needs its
// place here too.
const QStringList TABLES{u"audit"_s, u"history"_s, u"inputs"_s, u"names"_s, u"settings"_s};

// n counts pieces, not bytes: 85 times あ is 85 UTF-16 units but 255 bytes in UTF-8.
QString repeated(const QString& piece, int n) {
    QString s;
    for (int i = 0; i < n; ++i)
        s += piece;
    return s;
}

} // namespace

// The two name tests work by difference: they take tree() of the home before the name is used, set
// aside what may change, and compare with the tree afterwards, so a stray entry elsewhere in the
// home fails them. The path called naive is where the name would lead if it were taken as a path,
// which also covers places outside the home.
class HostileNamesTest : public QObject {
    Q_OBJECT

private slots:
    // folder: the character folder the clip goes into; empty when the file system cannot hold
    // the name, and nothing may move.
    void character_name_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("character");
        QTest::addColumn<QString>("folder");

        QTest::newRow("slash") << "a/b"
                               << "a/b"
                               << "a_b";
        QTest::newRow("backslash") << "a\\b"
                                   << "a\\b"
                                   << "a_b";
        // The separator becomes an underscore and the dots in front are dropped: ../escape gives
        // .._escape and then _escape.
        QTest::newRow("parent folder") << "../escape"
                                       << "../escape"
                                       << "_escape";
        // Only the dots in front go. The inner pairs stay, since between underscores they are no
        // longer path components of their own.
        QTest::newRow("parents, deep") << "../../../../x"
                                       << "../../../../x"
                                       << "_.._.._.._x";
        QTest::newRow("absolute path") << "/etc/passwd"
                                       << "/etc/passwd"
                                       << "_etc_passwd";
        // The colon and each backslash give one underscore apiece, hence two after the C.
        QTest::newRow("drive path") << "C:\\Windows\\System32"
                                    << "C:\\Windows\\System32"
                                    << "C__Windows_System32";
        QTest::newRow("network path") << "\\\\server\\share"
                                      << "\\\\server\\share"
                                      << "__server_share";
        // Once the dots are dropped nothing is left for a folder name, and Unnamed stands in for
        // it. The audit row still keeps the dots.
        QTest::newRow("one dot") << "."
                                 << "."
                                 << "Unnamed";
        QTest::newRow("two dots") << ".."
                                  << ".."
                                  << "Unnamed";
        QTest::newRow("dots only") << "....."
                                   << "....."
                                   << "Unnamed";
        // Trimming takes only the outer blanks, so the audit row keeps a dot, a blank and a dot;
        // for the folder that still amounts to no name.
        QTest::newRow("dots and blanks") << " . . "
                                         << ". ."
                                         << "Unnamed";
        QTest::newRow("home sign") << "~root"
                                   << "~root"
                                   << "~root";
        QTest::newRow("variables") << "$HOME%APPDATA%"
                                   << "$HOME%APPDATA%"
                                   << "$HOME%APPDATA%";
        // Nine characters give nine underscores: a run is replaced one for one and not drawn
        // together.
        QTest::newRow("the nine replaced") << "a\\/:*?\"<>|b"
                                           << "a\\/:*?\"<>|b"
                                           << "a_________b";
        // Escape, U+0001 and delete go into the folder name unchanged, in contrast to tab and line
        // feed further down, which are white space and become underscores.
        QTest::newRow("escape sequence") << u"\u001b[31mred"_s << u"\u001b[31mred"_s << u"\u001b[31mred"_s;
        QTest::newRow("control character")
            << u"a\u0001b\u007f"_s << u"a\u0001b\u007f"_s << u"a\u0001b\u007f"_s;
        QTest::newRow("tab and line feed") << "tab\tand\nfeed"
                                           << "tab\tand\nfeed"
                                           << "tab_and_feed";
        // U+0085, U+001C and U+2029 all count as white space here: the two at the ends are trimmed
        // away, the one in the middle becomes an underscore.
        QTest::newRow("separators that are white space")
            << u"\u0085a\u001cb\u2029"_s << u"a\u001cb"_s << "a_b";
        // The _s literal is given its length, so the NUL and the b after it are part of the name.
        // An empty folder column means that a refusal is expected.
        QTest::newRow("NUL: refused, not cut short at the NUL") << u"a\u0000b"_s << u"a\u0000b"_s << "";
        // 255 bytes is the usual limit for one name on Linux file systems. The next row is one
        // byte over and has to be refused, not shortened.
        QTest::newRow("255 bytes") << repeated(u"a"_s, 255) << repeated(u"a"_s, 255) << repeated(u"a"_s, 255);
        QTest::newRow("256 bytes") << repeated(u"a"_s, 256) << repeated(u"a"_s, 256) << "";
        QTest::newRow("255 bytes of Japanese")
            << repeated(u"あ"_s, 85) << repeated(u"あ"_s, 85) << repeated(u"あ"_s, 85);
        // A limit of 255 UTF-16 units lets this name through and a limit of 255 bytes does not, so
        // name_fits() decides which outcome the row expects.
        const QString japanese_86 = repeated(u"あ"_s, 86); // 258 bytes, 86 UTF-16 units
        QTest::newRow("258 bytes of Japanese")
            << japanese_86 << japanese_86 << (name_fits(japanese_86) ? japanese_86 : QString());
        // Windows reserves these names for devices. The folder key leaves them alone;
        // character_name() asks folder_name_allowed() and turns the row into a refusal where the
        // system does not take such a folder.
        QTest::newRow("reserved CON") << "CON"
                                      << "CON"
                                      << "CON";
        QTest::newRow("reserved nul") << "nul"
                                      << "nul"
                                      << "nul";
        QTest::newRow("reserved with extension") << "LPT1.txt"
                                                 << "LPT1.txt"
                                                 << "LPT1.txt";
        // The dot at the end is dropped for the folder, and what remains, aux, is a reserved name
        // again.
        QTest::newRow("reserved with trailing dot") << "aux."
                                                    << "aux."
                                                    << "aux";
        // The statement has to arrive in the audit row as plain text, and the table list checked
        // at the end has to be complete. For the folder only the three blanks change.
        QTest::newRow("SQL fragment") << "Robert'); DROP TABLE audit;--"
                                      << "Robert'); DROP TABLE audit;--"
                                      << "Robert');_DROP_TABLE_audit;--";
        // A blank and a double quote each give an underscore, hence two in front of the 1; single
        // quotes stay.
        QTest::newRow("quotes") << "' OR \"1\"='1"
                                << "' OR \"1\"='1"
                                << "'_OR__1_='1";
        QTest::newRow("right-to-left override")
            << u"\u202Eevil\u202C.wav"_s << u"\u202Eevil\u202C.wav"_s << u"\u202Eevil\u202C.wav"_s;
        QTest::newRow("right-to-left mark") << u"\u200F名前"_s << u"\u200F名前"_s << u"\u200F名前"_s;
        // The name is not normalised: e followed by U+0301 must stay two characters and not become
        // the single é.
        QTest::newRow("combining accent") << u"e\u0301"_s << u"e\u0301"_s << u"e\u0301"_s;
        QTest::newRow("zero width space") << u"a\u200Bb"_s << u"a\u200Bb"_s << u"a\u200Bb"_s;
        QTest::newRow("ideographic space, trimmed and inside")
            << u"\u3000初音\u3000ミク\u3000"_s << u"初音\u3000ミク"_s << "初音_ミク";
        // A name equal to one of the marker folders loses its leading underscore, so a character
        // folder cannot bear a marker's name.
        QTest::newRow("excluded marker name") << "_excluded_by_quillane"
                                              << "_excluded_by_quillane"
                                              << "excluded_by_quillane";
        QTest::newRow("deferred marker name") << "_deferred_by_quillane"
                                              << "_deferred_by_quillane"
                                              << "deferred_by_quillane";
    }

    void character_name() {
        QFETCH(QString, name);
        QFETCH(QString, character);
        QFETCH(QString, folder);
        if (!folder_name_allowed(folder))
            folder.clear(); // the system refuses the folder: nothing may move
        if (!name_limit_shown(character))
            QSKIP("Wine keeps names on the host's file system: its limit in bytes hides Windows' own");
        TestHome home;
        ModalDriver driver;
        const QString in = native_path(home.mkdir(u"w/in"_s));
        // The output folder lies four levels below the home, so ../../../../x taken as a path
        // would end at x in the home itself, where tree() would show it.
        const QString out = native_path(home.mkdir(u"w/deep/er/out"_s));
        // line.wav is the clip expected to move; next.wav has to stay where it is, and with it a
        // refused name leaves a queue of two.
        home.write_file(u"w/in/line.wav"_s, "the clip");
        home.write_file(u"w/in/next.wav"_s, "the next clip");
        {
            // The block closes this store before the window opens the same project.
            Store store(home.db_path(u"p"_s));
            store.upsert_input(in);
            store.set_setting(u"last_output"_s, out);
        }
        auto w = open_window(driver, u"p"_s);
        QVERIFY(show_window(*w));
        // Where a name taken as a path would lead, outside the output folder.
        const QString naive = QDir::cleanPath(out + u'/' + character);
        // Existing proves nothing by itself: for two dots the path is the folder above the output,
        // which is there already. Only a change counts.
        const bool naive_existed = QFileInfo::exists(naive);
        // Taken with the window already open, so that what opening the project writes is not put
        // down to the name.
        const QMap<QString, QByteArray> before = tree(home.path());

        // Pasted, as a user brings such a name in.
        QGuiApplication::clipboard()->setText(name);
        QTest::keyClick(w->name_edit, Qt::Key_V, Qt::ControlModifier);
        // The field must have taken the name in whole, NUL and control characters included;
        // otherwise the steps below would try out a different name.
        QCOMPARE(w->name_edit->text(), name);
        // Begins right before the key press, so the text holds what the move reports and nothing
        // from opening the window.
        StderrCapture err;
        QTest::keyClick(w->name_edit, Qt::Key_Return);
        const QString reported = err.text();

        // Holds for a refused name too, which is reported on standard error and not in a box.
        QVERIFY(driver.boxes.isEmpty());
        // (cleanPath writes '/' on every platform.)
        if (!naive.startsWith(QDir::cleanPath(out) + u'/'))
            QCOMPARE(QFileInfo::exists(naive), naive_existed);
        QMap<QString, QByteArray> expected = before;
        expected.remove(u"/w/in/line.wav"_s);
        if (folder.isEmpty()) {
            // Nothing moved, nothing recorded, the name and the queue as they were.
            QCOMPARE(tree(home.path()), before);
            QVERIFY(sorting_rows(home, u"p"_s).isEmpty());
            QVERIFY(audit_rows(home, u"p"_s).isEmpty());
            QVERIFY2(reported.contains(u"quillane: confirm_and_move failed: "_s), qPrintable(reported));
            QCOMPARE(w->name_edit->text(), name);
            QCOMPARE(w->files.size(), 2);
            return;
        }
        const QString dst = join_path(join_path(out, folder), u"line.wav"_s);
        // These keys have the form tree() uses, relative to the home and with forward slashes, so
        // the native path in dst will not do here.
        expected.insert(u"/w/deep/er/out/"_s + folder, "<dir>");
        expected.insert(u"/w/deep/er/out/"_s + folder + u"/line.wav"_s, "the clip");
        const QMap<QString, QByteArray> after = tree(home.path());
        // Nothing else changed anywhere in the home, the project's own folder aside.
        auto outside_project = [](QMap<QString, QByteArray> t) {
            // erase() returns the entry after the removed one. The loop head therefore advances
            // nothing, or the neighbour of each removed entry would be skipped.
            for (auto it = t.begin(); it != t.end();)
                it = it.key().startsWith(u"/.quillane/projects/p/"_s) ? t.erase(it) : std::next(it);
            return t;
        };
        QCOMPARE(outside_project(after), outside_project(expected));

        const QList<Row> rows = sorting_rows(home, u"p"_s);
        // Exactly one row: the move, with no error event beside it and no second move of next.wav.
        QCOMPARE(rows.size(), 1);
        QCOMPARE(rows[0].action, u"move"_s);
        QCOMPARE(rows[0].payload.value(u"to"_s).toString(), dst);
        const QList<Audit> audit = audit_rows(home, u"p"_s);
        QCOMPARE(audit.size(), 1);
        QCOMPARE(audit[0].character, character);
        QCOMPARE(audit[0].folder, folder);
        QCOMPARE(audit[0].dst, dst);
        QCOMPARE(table_names(home, u"p"_s), TABLES);
        // A move that succeeded empties the name field, while the refusal branch above expects the
        // name to be still there.
        QCOMPARE(w->name_edit->text(), QString());
    }

    // A project name typed into the chooser, at start-up or when switching projects.
    void project_name_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("switching");
        QTest::addColumn<QString>("key"); // empty: the file system cannot hold it
        // Thirteen names, each used for start-up and for switching, make 26 rows. what is a plain
        // char pointer because addRow() fills a printf format with it.
        const struct {
            const char* what;
            QString name;
            QString key;
        } rows[] = {
            {"parent folder", u"../escape"_s, u"_escape"_s},
            {"parents, deep", u"../../../../x"_s, u"_.._.._.._x"_s},
            {"two dots", u".."_s, u"Unnamed"_s},
            {"slash", u"a/b"_s, u"a_b"_s},
            {"absolute path", u"/etc"_s, u"_etc"_s},
            {"network path", u"\\\\server\\share"_s, u"__server_share"_s},
            {"reserved", u"CON"_s, u"CON"_s},
            {"SQL fragment", u"x'; DROP TABLE settings;--"_s, u"x';_DROP_TABLE_settings;--"_s},
            {"control characters", u"a\u0001\u001b[0m"_s, u"a\u0001\u001b[0m"_s},
            {"right-to-left override", u"\u202Etxt.exe"_s, u"\u202Etxt.exe"_s},
            {"combining accent", u"e\u0301"_s, u"e\u0301"_s},
            {"NUL: refused, not cut short at the NUL", u"p\u0000q"_s, QString()},
            {"256 bytes", repeated(u"p"_s, 256), QString()},
        };
        for (const auto& r : rows) {
            QTest::addRow("%s, at start-up", r.what) << r.name << false << r.key;
            QTest::addRow("%s, switching", r.what) << r.name << true << r.key;
        }
    }

    void project_name() {
        QFETCH(QString, name);
        QFETCH(bool, switching);
        QFETCH(QString, key);
        // Clearing the key sends the row down the refusal branch, as for a name the file system
        // cannot hold.
        if (!folder_name_allowed(key))
            key.clear(); // the system refuses the project's folder
        TestHome home;
        ModalDriver driver;
        // Made before the first tree() is taken, so that the folder does not count as something
        // the name brought in.
        home.mkdir(u".quillane/projects"_s);
        // Stays null at start-up until the constructor returns, and for good when it throws, so
        // the refusal branch may touch the window only when switching.
        std::unique_ptr<Quillane> w;
        if (switching) {
            w = open_window(driver, u"first"_s);
            QVERIFY(show_window(*w));
        }
        const QString projects = home.projects_dir();
        const QString naive = QDir::cleanPath(projects + u'/' + name);
        const bool naive_existed = QFileInfo::exists(naive);
        const QMap<QString, QByteArray> before = tree(home.path());

        // The answer is queued beforehand because the chooser comes up inside the click or the
        // constructor, where the test has no chance to act in between.
        driver.choose_project(name);
        StderrCapture err;
        bool failed = false;
        if (switching) {
            QTest::mouseClick(w->btn_project, Qt::LeftButton);
        } else {
            // At start-up the chooser runs within the constructor, so a name that cannot be used
            // comes out as an exception. A switch has a window to keep and reports on standard
            // error instead.
            try {
                w = std::make_unique<Quillane>();
            } catch (const std::exception&) {
                failed = true;
            }
        }
        const QString reported = err.text();
        // Zero pending answers shows that the chooser came up and took the name; without this the
        // test could pass with the name never used.
        QCOMPARE(driver.pending(), 0);

        if (!naive.startsWith(QDir::cleanPath(projects) + u'/'))
            QCOMPARE(QFileInfo::exists(naive), naive_existed);
        if (key.isEmpty()) {
            // Start-up ends before any window, a switch leaves the open project as it was; no
            // folder is made for the name.
            if (switching) {
                QVERIFY2(reported.contains(u"quillane: change_project failed: "_s), qPrintable(reported));
                QCOMPARE(w->project_key, u"first"_s);
            } else {
                QVERIFY(failed);
            }
            // When switching, the tree was taken with the project first open, so a refused switch
            // must leave even that project's files unchanged.
            QCOMPARE(tree(home.path()), before);
            return;
        }
        QVERIFY(!failed);
        QCOMPARE(w->project_key, key);
        QVERIFY(QFileInfo(home.db_path(key)).isFile());
        QCOMPARE(table_names(home, key), TABLES);
        // What is new lies in the project's own folder, and nowhere else.
        // (The files of the project open before a switch change as it is used.)
        auto others = [&key](QMap<QString, QByteArray> t) {
            for (auto it = t.begin(); it != t.end();) {
                // The key is matched exactly or with a slash behind it. A bare prefix would also
                // hide a stray neighbour whose name merely starts with the key.
                const bool own = it.key() == u"/.quillane/projects/"_s + key ||
                                 it.key().startsWith(u"/.quillane/projects/"_s + key + u'/') ||
                                 it.key().startsWith(u"/.quillane/projects/first/"_s);
                it = own ? t.erase(it) : std::next(it);
            }
            return t;
        };
        QCOMPARE(others(tree(home.path())), others(before));
    }

    // File names that are not UTF-8, made from raw bytes: no text names such a file, so it is
    // never queued nor brought back from a deferred folder. It stays where it is, and the scan
    // says so on standard error once, however often the folders are scanned again.
    void undecodable_file_name_data() {
        QTest::addColumn<QByteArray>("entry"); // below the input folder; a folder when "where" says so
        QTest::addColumn<QString>("shown");    // how the report writes it
        QTest::addColumn<QString>("where");

        // In UTF-8 the byte e9 opens a sequence of three, and a dot cannot continue it. The report
        // writes such a byte as \x and two hex digits.
        QTest::newRow("Latin-1 byte") << QByteArray("caf\xe9.wav") << u"caf\\xe9.wav"_s << u"input"_s;
        QTest::newRow("lone continuation byte") << QByteArray("\x80.wav") << u"\\x80.wav"_s << u"input"_s;
        // c0 af spells a slash in two bytes. UTF-8 allows only the shortest form, so this must not
        // be read as a separator.
        QTest::newRow("overlong slash") << QByteArray("\xc0\xaf.wav") << u"\\xc0\\xaf.wav"_s << u"input"_s;
        QTest::newRow("encoded surrogate, in a sub-folder")
            << QByteArray("sub/\xed\xa0\x80.wav") << u"sub/\\xed\\xa0\\x80.wav"_s << u"input"_s;
        // e3 81 82 is あ, while the e3 81 after it lacks its third byte. The report keeps the valid
        // character and writes only the two stray bytes in hex.
        QTest::newRow("cut-short sequence after Japanese, in a deferred folder")
            << QByteArray("_deferred_by_quillane/\xe3\x81\x82\xe3\x81.wav")
            << u"_deferred_by_quillane/あ\\xe3\\x81.wav"_s << u"deferred"_s;
        // Here the folder's own name is at fault. The report names the folder and not the clip
        // inside it.
        QTest::newRow("folder name, a clip inside") << QByteArray("d\xe9mo") << u"d\\xe9mo"_s << u"folder"_s;
    }

    void undecodable_file_name() {
        QFETCH(QByteArray, entry);
        QFETCH(QString, shown);
        QFETCH(QString, where);
        TestHome home;
        ModalDriver driver;
        const QString in = home.mkdir(u"w/in"_s);
        home.mkdir(u"w/in/sub"_s);
        home.mkdir(u"w/out"_s);
        // The deferred folder is emptied only when the queue has run dry.
        home.write_file(where == u"deferred"_s ? u"w/in/_deferred_by_quillane/later.wav"_s
                                               : u"w/in/good.wav"_s);
        // Put together from bytes, since a QString cannot carry the entry's name; only the input
        // folder, which is valid text, passes through encodeName().
        const QByteArray raw = QFile::encodeName(in) + '/' + entry;
        QByteArray file = raw;
        if (where == u"folder"_s)
            file += "/take.wav";
        // The folder has to exist before the clip inside it, and the left-to-right evaluation
        // keeps that order. If either cannot be made, the test is skipped.
        if ((where == u"folder"_s && !make_raw_entry(raw, true)) || !make_raw_entry(file, false))
            QSKIP("this system takes file names as text, so every name is valid text");
        {
            Store store(home.db_path(u"p"_s));
            store.upsert_input(native_path(in));
            // Without recursion the scan would not reach the entry in sub, nor have a reason to
            // enter the folder with the bad name.
            store.set_setting(u"recursive"_s, u"true"_s);
            store.set_setting(u"last_output"_s, native_path(home.path() + u"/w/out"_s));
        }

        // Has to start before the window opens, because the first load belongs to opening it. The
        // capture then spans three loads, which gives the count of one at the end its meaning.
        StderrCapture err;
        auto w = open_window(driver, u"p"_s);
        QVERIFY(show_window(*w));
        // Two more loads, flat and then recursive again.
        w->chk_recursive->click();
        w->chk_recursive->click();
        const QString reported = err.text();

        const QString good = where == u"deferred"_s ? u"later.wav"_s : u"good.wav"_s;
        // The queue holds the readable clip and nothing else. In the deferred row later.wav is
        // expected directly in the input folder, brought back from the deferred one.
        QCOMPARE(w->files, QStringList{native_path(in + u'/' + good)});
        QVERIFY(driver.boxes.isEmpty());
        // Looked up by its bytes: the file must still lie under its old name and not have been
        // renamed to something readable.
        QVERIFY(raw_exists(file));
        QVERIFY(sorting_rows(home, u"p"_s).isEmpty());
        const QString line =
            u"quillane: left in place, its name is not valid text: "_s + native_path(in + u'/' + shown);
        // The line feed makes the match reach the end of the line, so a report that went on to
        // name take.wav inside the folder would fail.
        QVERIFY2(reported.contains(line + u'\n'), qPrintable(reported));
        QCOMPARE(reported.count(u"left in place"_s), 1);
    }
};

QUILLANE_TEST_MAIN(HostileNamesTest)
#include "test_hostile_names.moc"
