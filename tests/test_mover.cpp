/*
 * Checks on real files that a move never replaces an existing target and leaves no half-finished
 * state behind, and that the retry wrapper around it counts, pauses and reports properly. A table
 * pairs each condition with the expected result, error text, state of the source and content of
 * the target; movePrimitive builds the condition, makes one move and compares all of these.
 * Conditions the machine cannot produce are skipped rather than failed. The remaining tests cover
 * a folder as source, a retry count of zero or less, lasting failure and success at the first
 * attempt.
 */
#include "support/fs_conditions.h"
#include "support/test_env.h"

#include "engine/move_file.h"
#include "engine/mover.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QtTest>

#include <cerrno>
#include <memory>

namespace {

// Hidden and System are included so that a leftover with a dot name shows up, and so that a
// dangling link is listed; QDir leaves broken links out without System.
QStringList entries(const QString& dir) {
    return QDir(dir).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System);
}

// The file is closed when f goes out of scope, so the content is written out before the caller
// moves it.
void write(const QString& path, const QByteArray& content) {
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly));
    QCOMPARE(f.write(content), content.size());
}

// The order carries meaning: movePrimitive treats every value from AcrossVolumes onwards as a move
// between two volumes. A new condition on a single volume has to go before it.
enum Condition {
    FreeTarget,
    TargetExists,
    DanglingLinkAtTarget,
    TargetFolderVanished,
    HeldSource,
    NoRenameFlag,
    NoRenameFlagNorLinks,
    NoRenameFlagNorLinksTargetExists,
    AcrossVolumes,
    AcrossVolumesTargetExists,
    AcrossVolumesLinkSource,
    FullTargetVolume,
    SourceUndeletable,
    AcrossVolumesHeldSource,
    AcrossVolumesReadOnlySource,
};

} // namespace

// Lets Condition be used as a test data column. The macro specialises a Qt template, so it stands
// at global scope, after the unnamed namespace has closed.
Q_DECLARE_METATYPE(Condition)

class MoverTest : public QObject {
    Q_OBJECT

private slots:
    // Qt Test runs this once before the other slots, so it precedes every mount the rows make.
    void initTestCase() {
        // Mounts made by this process stay inside it, so none outlives a crashed run.
        private_mounts();
    }

    void movePrimitive_data() {
        QTest::addColumn<Condition>("condition");
        QTest::addColumn<bool>("ok");
        QTest::addColumn<QString>("error");  // the expected message, null on success
        QTest::addColumn<bool>("src_left");  // the source is still there, its content unchanged
        QTest::addColumn<QByteArray>("dst"); // what the target holds afterwards; null: nothing there

        const QByteArray clip("clip content");
        const QByteArray existing("existing");
        QTest::newRow("free target") << FreeTarget << true << QString() << false << clip;
        QTest::newRow("target exists") << TargetExists << false << os_text(EEXIST) << true << existing;
        // The name is taken even though the link leads nowhere, so the move must fail with EEXIST;
        // the content is null because there is no file to read through the link.
        QTest::newRow("dangling link at the target")
            << DanglingLinkAtTarget << false << os_text(EEXIST) << true << QByteArray();
        QTest::newRow("target folder vanished")
            << TargetFolderVanished << false << os_text_no_folder() << true << QByteArray();
        // On a single volume the held source has to stop the move outright, with nothing created
        // at the target.
        QTest::newRow("source held, it cannot be renamed")
            << HeldSource << false << os_text_immutable() << true << QByteArray();
        QTest::newRow("no no-replace rename: a hard link, then the source unlinked")
            << NoRenameFlag << true << QString() << false << clip;
        QTest::newRow("neither a no-replace rename nor hard links: an exclusive copy")
            << NoRenameFlagNorLinks << true << QString() << false << clip;
        QTest::newRow("neither a no-replace rename nor hard links, target exists")
            << NoRenameFlagNorLinksTargetExists << false << os_text(EEXIST) << true << existing;
        QTest::newRow("across volumes") << AcrossVolumes << true << QString() << false << clip;
        QTest::newRow("across volumes, target exists")
            << AcrossVolumesTargetExists << false << os_text(EEXIST) << true << existing;
        QTest::newRow("across volumes, the source a link")
            << AcrossVolumesLinkSource << true << QString() << false << clip;
        // The part already copied must be gone afterwards: the source stays and the target is
        // expected to be absent, not truncated.
        QTest::newRow("target volume full during the copy")
            << FullTargetVolume << false << os_text(ENOSPC) << true << QByteArray();
        // The copy itself can succeed here and only the deletion of the source fails; the null
        // target means the finished copy has to be taken back, so the clip never exists twice.
        QTest::newRow("source cannot be deleted after the copy")
            << SourceUndeletable << false << os_text(EROFS) << true << QByteArray();
        QTest::newRow("across volumes, the source held")
            << AcrossVolumesHeldSource << false << os_text_immutable() << true << QByteArray();
        // Windows does not delete a read-only file; POSIX leaves that to the folder.
        const bool stays = read_only_undeletable();
        // The whole row turns on that one flag: if the file stays, the move fails with EACCES, the
        // source is left and there is no target; otherwise it is a plain success.
        QTest::newRow("across volumes, the source read-only")
            << AcrossVolumesReadOnlySource << !stays << (stays ? os_text(EACCES) : QString()) << stays
            << (stays ? QByteArray() : clip);
    }
    // The set-up runs in a fixed order: folders, then files, then whatever makes the source
    // unchangeable, because the files could not be written or stamped after that.
    void movePrimitive() {
        QFETCH(Condition, condition);
        QFETCH(bool, ok);
        QFETCH(QString, error);
        QFETCH(bool, src_left);
        QFETCH(QByteArray, dst);

        TestHome home;
        const bool across = condition >= AcrossVolumes;
        // The holders are declared after home and so released before it. The read-only mount comes
        // after the volumes because it may lie on top of one and has to go first.
        std::unique_ptr<OtherVolumes> volumes;
        std::unique_ptr<Mount> read_only;
        QString src_dir = home.mkdir(QStringLiteral("src"));
        QString dst_dir = home.mkdir(QStringLiteral("dst"));
        if (across) {
            // A 2 MiB source cannot fit on the small volume.
            volumes =
                std::make_unique<OtherVolumes>(src_dir, dst_dir, condition == FullTargetVolume ? 256 : 8192);
            if (!volumes->ok())
                QSKIP(qPrintable(volumes->error()));
            // From here on the paths are the ones on the separate volumes, not the folders made in
            // home.
            src_dir = volumes->src();
            dst_dir = volumes->dst();
            // An id of 0 is treated as unknown. Equal ids would let a plain rename succeed, and
            // the row would pass without the copy being tested.
            const quint64 src_volume = volume_id(src_dir);
            if (src_volume == 0 || src_volume == volume_id(dst_dir) ||
                volume_id(dst_dir) == volume_id(home.path()))
                QSKIP("the folders do not lie on different volumes");
        }

        QByteArray content("clip content");
        // 2 << 20 is 2097152 bytes; the other rows make do with the 12 bytes of "clip content".
        if (condition == FullTargetVolume)
            content = QByteArray(2 << 20, 'x');
        const QString src = src_dir + QStringLiteral("/take.wav");
        QString target_dir = dst_dir;
        // This subfolder is never created, so the move meets a missing parent; a later check makes
        // sure the move did not create it either.
        if (condition == TargetFolderVanished)
            target_dir = dst_dir + QStringLiteral("/Alice");
        const QString target = target_dir + QStringLiteral("/take.wav");

        if ((condition == AcrossVolumesLinkSource || condition == DanglingLinkAtTarget) &&
            !links_refused().isNull())
            QSKIP(qPrintable(links_refused()));
        QString link_target;
        if (condition == AcrossVolumesLinkSource) {
            // The clip's name becomes a link and the real file lies beside it, so moving the link
            // can be told apart from moving what it points to.
            link_target = src_dir + QStringLiteral("/real.bin");
            write(link_target, content);
            QVERIFY(make_link(link_target, src));
        } else {
            write(src, content);
            // The stamp is checked again after the move with stamp_missing, where an empty result
            // means nothing was lost.
            QVERIFY(stamp_file(src));
        }
        // The content differs from the clip's, so an overwritten target would be noticed.
        if (condition == TargetExists || condition == AcrossVolumesTargetExists ||
            condition == NoRenameFlagNorLinksTargetExists)
            write(target, "existing");
        if (condition == DanglingLinkAtTarget)
            QVERIFY(make_link(QStringLiteral("nowhere"), target));
        if (condition == SourceUndeletable) {
            // The source folder turns read-only only after the clip is in it; the writability test
            // then confirms that the mount took effect.
            read_only = Mount::read_only(src_dir);
            if (!read_only || QFileInfo(src_dir).isWritable())
                QSKIP("cannot make the source folder read-only with a bind mount (a Linux facility)");
        }
        // Kept in a pointer so that the hold can be dropped right after the move instead of at the
        // end of the test.
        std::unique_ptr<Immutable> held;
        if (condition == HeldSource || condition == AcrossVolumesHeldSource) {
            held = std::make_unique<Immutable>(src);
            if (!held->ok())
                QSKIP("the file system here cannot hold the source unchangeable");
        }
        if (condition == AcrossVolumesReadOnlySource)
            QVERIFY(make_read_only(src));

        MoveResult r;
        if (condition == NoRenameFlag || condition == NoRenameFlagNorLinks ||
            condition == NoRenameFlagNorLinksTargetExists) {
            // 0 leaves hard links working, so the move can fall back to link and unlink; EPERM
            // refuses them too and forces the exclusive copy.
            const int link_err = condition == NoRenameFlag ? 0 : EPERM;
            // The move runs inside the callback, so the refusals cover that one call. A returned
            // reason means they could not be set up, and then r says nothing about the move.
            const QString why_not =
                refusing_renames(link_err, [&] { r = move_file_no_replace(src, target); });
            if (!why_not.isNull())
                QSKIP(qPrintable(why_not));
        } else {
            r = move_file_no_replace(src, target);
        }
        // Released before the checks, so that they and the later clean-up deal with an ordinary
        // file.
        held.reset();

        QCOMPARE(r.ok, ok);
        if (ok)
            QVERIFY(!r.err.has_value());
        else
            QCOMPARE(r.err.value_or(QStringLiteral("<none>")), error);
        // exists() follows links, so isSymLink() is needed to count a source link whose target is
        // gone.
        QCOMPARE(QFileInfo(src).exists() || QFileInfo(src).isSymLink(), src_left);
        if (src_left)
            QCOMPARE(read_file(src), content);
        // Null means that nothing may be there, which is not the same as an empty file. exists()
        // is also false for a dangling link, so that link gets its own check below.
        if (dst.isNull()) {
            QVERIFY(!QFileInfo::exists(target));
        } else {
            QCOMPARE(read_file(target), dst);
        }
        // Nothing left over: only what the move put there or what was there before.
        if (condition == TargetFolderVanished) {
            QVERIFY(!QFileInfo::exists(target_dir));
        } else {
            // A dangling link has a null content but still takes up one entry in the folder.
            const bool target_there = !dst.isNull() || condition == DanglingLinkAtTarget;
            QCOMPARE(entries(target_dir),
                     target_there ? QStringList{QStringLiteral("take.wav")} : QStringList());
        }
        if (condition == DanglingLinkAtTarget)
            QVERIFY(QFileInfo(target).isSymLink());

        if (ok && condition == AcrossVolumesLinkSource) {
            // The link itself moved, still pointing at the same file, which stayed in place.
            QCOMPARE(QFileInfo(target).symLinkTarget(), link_target);
            QCOMPARE(read_file(link_target), content);
        } else if (ok && condition != AcrossVolumesReadOnlySource) {
            // Checked the same way whether the clip was renamed, linked or copied: what was
            // stamped on the source must have come along.
            QCOMPARE(stamp_missing(target), QString());
        } else if (src_left && condition != AcrossVolumesReadOnlySource) {
            // A failed move must not have cost the source its stamp either.
            QCOMPARE(stamp_missing(src), QString());
        }
    }

    void folderSourceIsNeverMoved() {
        // A history row written by another program may name a folder as a clip's place.
        TestHome home;
        const QString folder = home.mkdir(QStringLiteral("in/album"));
        home.write_file(QStringLiteral("in/album/take.wav"));
        const QString dest = home.mkdir(QStringLiteral("out")) + QStringLiteral("/album");
        const MoveResult r = move_file_no_replace(folder, dest);
        QVERIFY(!r.ok);
        // The destination is free and its parent exists, so a bare rename would move the whole
        // folder; the move has to refuse it by type, with EISDIR.
        QCOMPARE(r.err.value_or(QString()), os_text(EISDIR));
        QCOMPARE(read_file(folder + QStringLiteral("/take.wav")), QByteArray("clip"));
        QVERIFY(!QFileInfo::exists(dest));
    }

    void retryWithoutTries_data() {
        QTest::addColumn<int>("tries");
        QTest::newRow("zero") << 0;
        QTest::newRow("negative") << -1;
    }
    void retryWithoutTries() {
        QFETCH(int, tries);
        TestHome home;
        const QString src = home.write_file(QStringLiteral("in/take.wav"));
        const QString dest = home.mkdir(QStringLiteral("out")) + QStringLiteral("/take.wav");
        const MoveResult r = try_move_with_retry(src, dest, tries);
        QVERIFY(!r.ok);
        // With no attempt made there is no error to report, so a caller cannot count on err being
        // set whenever ok is false.
        QVERIFY(!r.err.has_value());
        QCOMPARE(read_file(src), QByteArray("clip"));
        QVERIFY(!QFileInfo::exists(dest));
    }

    void tenFailuresPauseAfterEachAndReportTheLastError() {
        TestHome home;
        const QString src = home.write_file(QStringLiteral("in/take.wav"));
        // Neither out nor missing exists, so each attempt fails in the same way and the retries
        // are used up.
        const QString dest = home.path() + QStringLiteral("/out/missing/take.wav");
        QElapsedTimer timer;
        timer.start();
        const MoveResult r = try_move_with_retry(src, dest);
        const qint64 elapsed = timer.elapsed();
        QVERIFY(!r.ok);
        QCOMPARE(r.err.value_or(QString()), os_text_no_folder());
        // Ten pauses of 50 ms make 500 ms; leaving out the one after the last failure would give
        // 450 and fail here.
        QVERIFY2(elapsed >= 500, qPrintable(QString::number(elapsed)));
        QCOMPARE(read_file(src), QByteArray("clip"));
        // Not even the first missing parent may appear: retrying creates no folders.
        QVERIFY(!QFileInfo::exists(home.path() + QStringLiteral("/out")));
    }

    void successOnTheFirstAttemptDoesNotPause() {
        TestHome home;
        const QString src = home.write_file(QStringLiteral("in/take.wav"));
        const QString dest = home.mkdir(QStringLiteral("out")) + QStringLiteral("/take.wav");
        QElapsedTimer timer;
        timer.start();
        // A pause of a minute would show; the move itself takes no measurable part of it.
        const MoveResult r = try_move_with_retry(src, dest, 10, 60.0);
        // Half of the 60 second pause leaves ample room for a slow machine, yet a single pause
        // would still break the limit.
        QVERIFY(timer.elapsed() < 30000);
        QVERIFY(r.ok);
        QVERIFY(!r.err.has_value());
        QVERIFY(!QFileInfo::exists(src));
        QCOMPARE(read_file(dest), QByteArray("clip"));
    }
};

// The moc output follows the class because MoverTest, with its Q_OBJECT, is defined in this source
// file and not in a header.
QUILLANE_TEST_MAIN(MoverTest)
#include "test_mover.moc"
