/*
 * Checks the folder scan, the path order, the search for deferred folders and the choice of a free
 * destination name, mostly on real trees on disk. In the table-driven disk tests a row lists tree
 * entries, the test skips the row if its links cannot be made, make_tree fills a folder of a new
 * TestHome, and the result is compared with the expected paths. Tables hold relative paths, which
 * at and at_all place under the folder in use. Tests share no state, so they can run in any order.
 */
#include "support/fs_conditions.h"
#include "support/seed.h"
#include "support/test_env.h"

#include "engine/clip.h"
#include "engine/dest_name.h"
#include "engine/path_order.h"
#include "engine/scan.h"
#include "storage/errors.h"

#include <QApplication>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QtTest>

#include <cerrno>

namespace {

// Order is kept, which matters because most results are compared as ordered lists.
QStringList names(std::initializer_list<const char*> texts) {
    QStringList out;
    for (const char* t : texts)
        out.append(QString::fromUtf8(t));
    return out;
}

// Builds a tree from entries: "a/b.wav" a file, "a/" a folder, "l.wav->real/a.wav" a link
// whose text is what follows the arrow.
void make_tree(const QString& root, const QStringList& entries) {
    // Entries are made in list order, and the tables name a link's target, where there is one,
    // before the link. QVERIFY returns from the function it stands in, so this helper has to
    // return void.
    for (const QString& e : entries) {
        // For "l.wav->real/a.wav" the arrow is at 5: the link is left(5), "l.wav", and its text is
        // mid(7), "real/a.wav". Links are tested for first, so a slash at the end of a link's text
        // does not make the entry a folder.
        const qsizetype arrow = e.indexOf(QStringLiteral("->"));
        if (arrow >= 0) {
            // The link's text made absolute, so that it is plain where it leads (on Windows a
            // link to a folder is a kind of its own).
            const QString link = root + u'/' + e.left(arrow);
            QDir().mkpath(QFileInfo(link).path());
            // The text is resolved from the link's own folder, not from root: "real/loop->.."
            // starts in root/real and so leads to root itself.
            QVERIFY(
                make_link(QDir::cleanPath(QFileInfo(link).absoluteDir().filePath(e.mid(arrow + 2))), link));
        } else if (e.endsWith(u'/')) {
            QVERIFY(QDir().mkpath(root + u'/' + e));
        } else {
            const QString file = root + u'/' + e;
            // Parent folders come with the file, so a row can list "a/z.wav" without an entry
            // "a/".
            QDir().mkpath(QFileInfo(file).path());
            QFile f(file);
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write("clip");
        }
    }
}

// Why a tree cannot be made here, null when it can: its links need a system that makes them.
QString tree_refused(const QStringList& entries) {
    // Only entries with an arrow ask about links, so rows without them run on every system.
    for (const QString& e : entries) {
        if (e.contains(QStringLiteral("->")))
            return links_refused();
    }
    // Callers test isNull() to decide whether to skip, so the good case has to be a null string.
    return QString();
}

// Lists everything below root in a form that can be compared before and after a call. Hidden
// brings in names such as ".wav", System brings in dangling links, and links to folders are listed
// but not entered. The sort is needed because QDirIterator promises no order.
QStringList tree_listing(const QString& root) {
    QStringList out;
    QDirIterator it(root, QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System,
                    QDirIterator::Subdirectories);
    while (it.hasNext())
        out.append(it.next());
    out.sort();
    return out;
}

} // namespace

// Qt Test runs a slot once for each row that its "_data" twin adds, and QFETCH reads that row's
// columns by name. The name and type in QFETCH must therefore match the addColumn call. A string
// literal in a row is stored as a QString.
class EngineFilesTest : public QObject {
    Q_OBJECT

private slots:
    // "kind" tells clipTest what to put at "name". "ext" is the expected split of the name alone,
    // while "clip" also depends on what stands on the disk, so the two can differ: a folder
    // "dir.wav" has the extension ".wav" and is still no clip.
    void clipTest_data() {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("ext");
        QTest::addColumn<bool>("clip");

        QTest::newRow("plain") << "file"
                               << "take.wav"
                               << ".wav" << true;
        QTest::newRow("upper-case extension") << "file"
                                              << "x.tar.WAV"
                                              << ".WAV" << true;
        QTest::newRow("double dot") << "file"
                                    << "a..mp3"
                                    << ".mp3" << true;
        QTest::newRow("longest extension, mixed case") << "file"
                                                       << "v.Flac"
                                                       << ".Flac" << true;
        QTest::newRow("m4a") << "file"
                             << "voice.m4a"
                             << ".m4a" << true;
        QTest::newRow("only the last extension counts") << "file"
                                                        << "take.wav.bak"
                                                        << ".bak" << false;
        // A leading dot starts no extension: the whole of ".wav" is the stem, so it is not a clip
        // either.
        QTest::newRow("dot first") << "file"
                                   << ".wav"
                                   << "" << false;
        QTest::newRow("dot last") << "file"
                                  << "a."
                                  << "" << false;
        QTest::newRow("no dot") << "file"
                                << "readme"
                                << "" << false;
        // The extension comes from the link's own name and the file type from its target, so a
        // link to "real.bin" counts as a clip.
        QTest::newRow("link to a regular file") << "link"
                                                << "link.wav"
                                                << ".wav" << true;
        QTest::newRow("folder named like a clip") << "folder"
                                                  << "dir.wav"
                                                  << ".wav" << false;
        QTest::newRow("link to a folder") << "dirlink"
                                          << "ldir.wav"
                                          << ".wav" << false;
        QTest::newRow("dangling link") << "dangling"
                                       << "gone.wav"
                                       << ".wav" << false;
        QTest::newRow("nothing there") << "none"
                                       << "missing.wav"
                                       << ".wav" << false;
    }
    void clipTest() {
        QFETCH(QString, kind);
        QFETCH(QString, name);
        QFETCH(QString, ext);
        QFETCH(bool, clip);
        // Both link targets exist in every row. They cannot disturb the result, since the test
        // only asks whether the one path is in the scan.
        QStringList tree{QStringLiteral("real.bin"), QStringLiteral("realdir/")};
        if (kind == u"file")
            tree << name;
        else if (kind == u"folder")
            tree << name + u'/';
        else if (kind == u"link")
            tree << name + QStringLiteral("->real.bin");
        else if (kind == u"dirlink")
            tree << name + QStringLiteral("->realdir");
        else if (kind == u"dangling")
            tree << name + QStringLiteral("->nowhere.wav");
        if (!tree_refused(tree).isNull())
            QSKIP(qPrintable(tree_refused(tree)));
        TestHome home;
        // Paths are compared as text, so root gets native separators before other paths are built
        // on it.
        const QString root = QDir::toNativeSeparators(home.mkdir(QStringLiteral("in")));
        make_tree(root, tree);

        const StemExt parts = split_stem_ext(name);
        QCOMPARE(parts.ext, ext);
        // The split must lose nothing: "a." gives the stem "a." and an empty extension, not the
        // stem "a" with the dot dropped.
        QCOMPARE(parts.stem + parts.ext, name);
        // The clip rule as the queue scan applies it.
        QCOMPARE(scan_input_folder(root, false).contains(at(root, name)), clip);
    }

    void pathOrder_data() {
        QTest::addColumn<QStringList>("listed");
        QTest::addColumn<QStringList>("expected");

        // Paths are compared component by component. As plain text "a b.wav" would come before
        // "a/z.wav", because a space sorts before a slash; by component, "a" is a prefix of "a
        // b.wav" and goes first with all it contains.
        QTest::newRow("folder contents before a sibling extending its name")
            << names({"a b.wav", "a/z.wav", "a"}) << names({"a", "a/z.wav", "a b.wav"});
        QTest::newRow("letter case ignored")
            << names({"c.wav", "B.wav", "a.wav"}) << names({"a.wav", "B.wav", "c.wav"});
        // Shows that letters are folded to lower case: the underscore (0x5F) sorts before "a"
        // (0x61), but would sort after "A" (0x41).
        QTest::newRow("digits, underscore, letters")
            << names({"b.wav", "A.wav", "_x.wav", "1.wav"}) << names({"1.wav", "_x.wav", "A.wav", "b.wav"});
        QTest::newRow("shorter prefix first") << names({"ab/c", "a/c", "a"}) << names({"a", "a/c", "ab/c"});
        // At the second component "b" is shorter than "b.wav", so the contents of folder b come
        // before the file b.wav beside it.
        QTest::newRow("deeper paths by component") << names({"x/b/c.wav", "x/b.wav", "x/a/z/z.wav"})
                                                   << names({"x/a/z/z.wav", "x/b/c.wav", "x/b.wav"});
        // All four fold to "x.wav", so the sort has to be stable.
        QTest::newRow("equal keys keep listing order")
            << names({"X.wav", "x.WAV", "x.wav", "X.WAV"}) << names({"X.wav", "x.WAV", "x.wav", "X.WAV"});
        // Folding gives z U+007A, é U+00E9, α U+03B1 and ω U+03C9. The two forms of é are equal
        // and stay in listing order.
        QTest::newRow("non-ASCII lower-cased, by code point")
            << QStringList{QStringLiteral("É.wav"), QStringLiteral("z.wav"), QStringLiteral("Ω.wav"),
                           QStringLiteral("α.wav"), QStringLiteral("é.wav")}
            << QStringList{QStringLiteral("z.wav"), QStringLiteral("É.wav"), QStringLiteral("é.wav"),
                           QStringLiteral("α.wav"), QStringLiteral("Ω.wav")};
        // UTF-16 unit order would put the surrogate pair of U+1F3B5 before U+FF41.
        QTest::newRow("code points beyond the basic plane")
            << QStringList{QStringLiteral("\U0001F3B5.wav"), QStringLiteral("\uFF41.wav")}
            << QStringList{QStringLiteral("\uFF41.wav"), QStringLiteral("\U0001F3B5.wav")};
    }
    void pathOrder() {
        QFETCH(QStringList, listed);
        QFETCH(QStringList, expected);
        // Nothing is created under this path; the sort is tested on the text alone.
        const QString base = QDir::toNativeSeparators(QStringLiteral("/base"));
        QStringList paths = at_all(base, listed);
        sort_path_order(paths);
        QCOMPARE(paths, at_all(base, expected));
    }

    // "input" is relative to the tree's root, empty for the root itself, and "expected" is
    // relative to that input folder.
    void scan_data() {
        QTest::addColumn<QStringList>("tree");
        QTest::addColumn<QString>("input");
        QTest::addColumn<bool>("recursive");
        QTest::addColumn<QStringList>("expected");

        const QStringList markers = names({"clip.wav", "_excluded_by_quillane/old.wav",
                                           "sub/_deferred_by_quillane/later.wav", "sub/keep.mp3"});
        QTest::newRow("recursive: marker folders not entered")
            << markers << "" << true << names({"clip.wav", "sub/keep.mp3"});
        // Where names differ by letter case, other letter case is no marker; where they do not
        // (Windows), it names the marker folder itself.
        QTest::newRow("recursive: other letter case")
            << names({"a.wav", "_Deferred_By_Quillane/x.wav", "_EXCLUDED_BY_QUILLANE/y.wav"}) << "" << true
            << (case_sensitive_names()
                    ? names({"_Deferred_By_Quillane/x.wav", "_EXCLUDED_BY_QUILLANE/y.wav", "a.wav"})
                    : names({"a.wav"}));
        // A space (0x20) sorts before a dot (0x2E), so "a b.wav" precedes "a.wav"; folder "a" is a
        // prefix of both and its contents come first.
        QTest::newRow("recursive: path order over all depths")
            << names({"c.wav", "a.wav", "B.wav", "a b.wav", "a/z.wav"}) << "" << true
            << names({"a/z.wav", "a b.wav", "a.wav", "B.wav", "c.wav"});
        QTest::newRow("recursive: output-like folders are not special")
            << names({"out/Alice/x.wav", "y.wav"}) << "" << true << names({"out/Alice/x.wav", "y.wav"});
        // A folder name that ends like a clip does not stop the scan from entering it: "dir.wav"
        // is not listed, but the clip inside is.
        QTest::newRow("recursive: only audio clips, folders never")
            << names({"notes.txt", "dir.wav/inner.ogg", "empty.flac/", "take.wav.bak"}) << "" << true
            << names({"dir.wav/inner.ogg"});
        // Entering "ldir" would list a.wav a second time, and entering "real/loop" would lead back
        // to the root again and again. The file link "l.wav" is listed beside its target, so one
        // clip reached by two names appears twice.
        QTest::newRow("recursive: link to a clip taken, links to folders not entered")
            << names({"real/a.wav", "l.wav->real/a.wav", "ldir->real", "real/loop->..", "gone.wav->nowhere"})
            << "" << true << names({"l.wav", "real/a.wav"});
        QTest::newRow("flat: direct clips only")
            << names({"b.wav", "A.m4a", "sub/c.wav", "dir.wav/", "notes.txt", "l.aac->b.wav"}) << "" << false
            << names({"A.m4a", "b.wav", "l.aac"});
        QTest::newRow("flat: markers inside are folders, not clips")
            << markers << "" << false << names({"clip.wav"});
        // The marker rule also covers the folder that is passed in, not just folders met on the
        // way down: its clip is not listed, in either mode.
        QTest::newRow("input named like the deferred marker")
            << names({"_deferred_by_quillane/x.wav"}) << "_deferred_by_quillane" << true << QStringList{};
        QTest::newRow("input named like the excluded marker, flat")
            << names({"_excluded_by_quillane/x.wav"}) << "_excluded_by_quillane" << false << QStringList{};
        QTest::newRow("input named like a marker in other letter case")
            << names({"_Deferred_By_Quillane/x.wav"}) << "_Deferred_By_Quillane" << false
            << (case_sensitive_names() ? names({"x.wav"}) : QStringList{});
        // A path that leads nowhere gives an empty list, not an error; the same goes for a
        // dangling link.
        QTest::newRow("nothing at the input path") << QStringList{} << "missing" << false << QStringList{};
        QTest::newRow("input is a dangling link")
            << names({"gone->nowhere"}) << "gone" << false << QStringList{};
        // Only the recursive scan takes a file as an empty folder; flatScanOfAFileThrows covers
        // the flat one.
        QTest::newRow("recursive: input path names a file")
            << names({"file.wav"}) << "file.wav" << true << QStringList{};
    }
    void scan() {
        QFETCH(QStringList, tree);
        QFETCH(QString, input);
        QFETCH(bool, recursive);
        QFETCH(QStringList, expected);
        if (!tree_refused(tree).isNull())
            QSKIP(qPrintable(tree_refused(tree)));
        TestHome home;
        const QString root = QDir::toNativeSeparators(home.mkdir(QStringLiteral("in")));
        make_tree(root, tree);
        const QString dir = at(root, input);
        QCOMPARE(scan_input_folder(dir, recursive), at_all(dir, expected));
    }

    void flatScanOfAFileThrows() {
        TestHome home;
        const QString file = home.write_file(QStringLiteral("in/file.wav"));
        QVERIFY_THROWS_EXCEPTION(FsError, scan_input_folder(file, false));
        // The macro above checks only the type of the exception, so the call is made again to read
        // its message, which must contain the system's text for "not a directory".
        try {
            scan_input_folder(file, false);
        } catch (const FsError& e) {
            QVERIFY2(error_text(e).contains(os_text(ENOTDIR)), e.what());
        }
    }

    void unreadableFolders() {
        TestHome home;
        const QString root = home.mkdir(QStringLiteral("in"));
        // The tree has to be complete before the block is set, since files are written inside
        // "locked". "z/c.wav" sorts after the locked folder and shows that the scan goes on past
        // it.
        make_tree(root, names({"a.wav", "locked/b.wav", "locked/_deferred_by_quillane/", "z/c.wav",
                               "_deferred_by_quillane/"}));
        const QString locked = at(root, QStringLiteral("locked"));
        // Declared after home and therefore destroyed before it. If the block does not take hold,
        // the calls below would have nothing to fail on, so the test is skipped.
        ReadBlocked block(locked);
        if (!block.blocked())
            QSKIP(qPrintable(block.error()));

        // The recursive calls pass over what they cannot read, even when it is the starting
        // folder, and the marker inside "locked" is not reported. The flat scan and deferred_files
        // throw instead, so an unreadable folder is not mistaken for an empty one.
        QCOMPARE(scan_input_folder(root, true), at_all(root, names({"a.wav", "z/c.wav"})));
        QCOMPARE(scan_input_folder(locked, true), QStringList{});
        QVERIFY_THROWS_EXCEPTION(FsError, scan_input_folder(locked, false));
        QCOMPARE(find_deferred_folders(root, true), at_all(root, names({"_deferred_by_quillane"})));
        QVERIFY_THROWS_EXCEPTION(FsError, deferred_files(locked));
        // Whether a name is taken cannot be told inside a folder that cannot be searched.
        QVERIFY_THROWS_EXCEPTION(FsError, finalize_dest(at(locked, QStringLiteral("b.wav"))));
    }

    void deferredSearch_data() {
        QTest::addColumn<QStringList>("tree");
        QTest::addColumn<bool>("recursive");
        QTest::addColumn<QStringList>("expected");

        // The recursive search accepts any letter case on every system, unlike the scan, which
        // treats other spellings as markers only where names ignore case.
        QTest::newRow("recursive: letter case ignored")
            << names({"_Deferred_By_Quillane/", "a/_DEFERRED_BY_QUILLANE/x.wav", "b/_deferred_by_quillane/"})
            << true << names({"_Deferred_By_Quillane", "a/_DEFERRED_BY_QUILLANE", "b/_deferred_by_quillane"});
        // The scan stays out of marker folders, but this search goes into them, since a deferred
        // folder can lie inside another marker. Under "z/_deferred_by_quillane" the nested marker
        // precedes "x", because an underscore sorts before lower-case letters.
        QTest::newRow("recursive: inside other markers, outer before inner")
            << names({"_excluded_by_quillane/_deferred_by_quillane/",
                      "z/_deferred_by_quillane/x/_deferred_by_quillane/",
                      "z/_deferred_by_quillane/_deferred_by_quillane/"})
            << true
            << names({"_excluded_by_quillane/_deferred_by_quillane", "z/_deferred_by_quillane",
                      "z/_deferred_by_quillane/_deferred_by_quillane",
                      "z/_deferred_by_quillane/x/_deferred_by_quillane"});
        // Without a slash at the end, make_tree makes a regular file of that name.
        QTest::newRow("recursive: a file of that name is no folder")
            << names({"a/_deferred_by_quillane", "b/_deferred_by_quillane/"}) << true
            << names({"b/_deferred_by_quillane"});
        QTest::newRow("recursive: nothing found") << names({"a/x.wav"}) << true << QStringList{};
        QTest::newRow("flat: only the one directly inside")
            << names({"_deferred_by_quillane/", "sub/_deferred_by_quillane/"}) << false
            << names({"_deferred_by_quillane"});
        QTest::newRow("flat: a file of that name is no folder")
            << names({"_deferred_by_quillane"}) << false << QStringList{};
        // The first link leads to "elsewhere" in the root and the second to the root itself.
        // Neither may be reported, or files that were never deferred would be taken for deferred
        // ones.
        QTest::newRow("recursive: a link named like the marker is no deferred folder")
            << names({"elsewhere/keep.wav", "a/_deferred_by_quillane->../elsewhere",
                      "_deferred_by_quillane->."})
            << true << QStringList{};
        QTest::newRow("flat: a link named like the marker is no deferred folder")
            << names({"elsewhere/keep.wav", "_deferred_by_quillane->elsewhere"}) << false << QStringList{};
        // A case-sensitive file system resolves only the exact name.
        if (case_sensitive_names())
            QTest::newRow("flat: other letter case on a case-sensitive file system")
                << names({"_Deferred_By_Quillane/"}) << false << QStringList{};
    }
    void deferredSearch() {
        QFETCH(QStringList, tree);
        QFETCH(bool, recursive);
        QFETCH(QStringList, expected);
        if (!tree_refused(tree).isNull())
            QSKIP(qPrintable(tree_refused(tree)));
        TestHome home;
        const QString root = QDir::toNativeSeparators(home.mkdir(QStringLiteral("in")));
        make_tree(root, tree);
        QCOMPARE(find_deferred_folders(root, recursive), at_all(root, expected));
    }

    // There is no extension filter here: "notes.txt" and "readme" are returned with the clips.
    // "sub/c.wav" is not, because only files directly inside the folder count.
    void deferredFilesTakesEveryRegularFile() {
        QStringList tree = names({"b.wav", "notes.txt", "A.mp3", "sub/c.wav", "readme"});
        QStringList expected = names({"A.mp3", "b.wav", "notes.txt", "readme"});
        // A link to a file is taken, one to a folder not; only where links can be made.
        if (links_refused().isNull()) {
            tree << names({"l->b.wav", "ldir->sub"});
            // Index 2 lies between "b.wav" and "notes.txt", which keeps the expected list in path
            // order.
            expected.insert(2, QStringLiteral("l"));
        }
        TestHome home;
        const QString dir = QDir::toNativeSeparators(home.mkdir(QStringLiteral("in/_deferred_by_quillane")));
        make_tree(dir, tree);
        QCOMPARE(deferred_files(dir), at_all(dir, expected));
        // A missing folder is an error here, whereas scan_input_folder returns an empty list for
        // one.
        QVERIFY_THROWS_EXCEPTION(FsError, deferred_files(at(dir, QStringLiteral("missing"))));
    }

    // The number goes between stem and extension, and the lowest free one from 1 up is used.
    // "taken" is what already stands in the output folder.
    void finalizeDest_data() {
        QTest::addColumn<QStringList>("taken");
        QTest::addColumn<QString>("dest");
        QTest::addColumn<QString>("expected");

        QTest::newRow("free") << names({"other.wav"}) << "line.wav"
                              << "line.wav";
        QTest::newRow("taken once") << names({"line.wav"}) << "line.wav"
                                    << "line (1).wav";
        QTest::newRow("first two taken") << names({"line.wav", "line (1).wav"}) << "line.wav"
                                         << "line (2).wav";
        // With "line (2).wav" present the answer is still 1: counting does not continue from the
        // highest number in use.
        QTest::newRow("gap filled first") << names({"line.wav", "line (2).wav"}) << "line.wav"
                                          << "line (1).wav";
        QTest::newRow("a folder counts as taken") << names({"line.wav/"}) << "line.wav"
                                                  << "line (1).wav";
        // A check that follows links would find nothing behind this one and call the name free, so
        // the link itself has to count.
        QTest::newRow("a dangling link counts as taken") << names({"line.wav->nowhere"}) << "line.wav"
                                                         << "line (1).wav";
        QTest::newRow("last extension only") << names({"x.tar.gz"}) << "x.tar.gz"
                                             << "x.tar (1).gz";
        // The same split as in clipTest: ".wav" is all stem, so the number goes at the very end.
        QTest::newRow("dot first") << names({".wav"}) << ".wav"
                                   << ".wav (1)";
        QTest::newRow("dot last") << names({"a."}) << "a."
                                  << "a. (1)";
        QTest::newRow("no extension") << names({"notes"}) << "notes"
                                      << "notes (1)";
        QTest::newRow("in a sub-folder") << names({"Alice/line.wav"}) << "Alice/line.wav"
                                         << "Alice/line (1).wav";
        // In a folder that does not exist no name is taken, so the destination comes back
        // unchanged.
        QTest::newRow("missing folder") << QStringList{} << "nope/line.wav"
                                        << "nope/line.wav";
    }
    void finalizeDest() {
        QFETCH(QStringList, taken);
        QFETCH(QString, dest);
        QFETCH(QString, expected);
        if (!tree_refused(taken).isNull())
            QSKIP(qPrintable(tree_refused(taken)));
        TestHome home;
        const QString root = QDir::toNativeSeparators(home.mkdir(QStringLiteral("out")));
        make_tree(root, taken);
        // Listed before the call, because finalize_dest may only choose a name. The second listing
        // would show a placeholder file, or the folder "nope" if the call had made it.
        const QStringList before = tree_listing(root);
        QCOMPARE(finalize_dest(at(root, dest)), at(root, expected));
        QCOMPARE(tree_listing(root), before);
    }
};

// The class is defined in a .cpp file and uses Q_OBJECT, so the .moc file has to be included after
// it.
QUILLANE_TEST_MAIN(EngineFilesTest)
#include "test_engine_files.moc"
