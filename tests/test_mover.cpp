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
#include <cstddef>
#include <cstring>
#include <fcntl.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <memory>
#include <sched.h>
#include <sys/mount.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

QByteArray native(const QString& path) {
    return QFile::encodeName(path);
}

dev_t device_of(const QString& path) {
    struct stat st;
    return ::stat(native(path).constData(), &st) == 0 ? st.st_dev : dev_t(0);
}

QStringList entries(const QString& dir) {
    return QDir(dir).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System);
}

void write(const QString& path, const QByteArray& content) {
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly));
    QCOMPARE(f.write(content), content.size());
}

enum Condition {
    FreeTarget,
    TargetExists,
    DanglingLinkAtTarget,
    TargetFolderVanished,
    NoRenameFlag,
    NoRenameFlagNorLinks,
    NoRenameFlagNorLinksTargetExists,
    AcrossVolumes,
    AcrossVolumesTargetExists,
    AcrossVolumesLinkSource,
    FullTargetVolume,
    SourceUndeletable,
};

// Runs `f` on a thread of its own on which the system refuses the no-replace rename with
// EINVAL and, when `link_err` is not 0, hard links with `link_err`: what a file system without
// them (some FUSE and network mounts) answers. The refusals end with the thread. False when the
// system does not let the thread install them.
template <class F> bool refusing(int link_err, F&& f) {
    bool installed = false;
    std::thread thread([&] {
        std::vector<sock_filter> prog{BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr))};
        auto refuse = [&prog](long nr, int err) {
            prog.push_back(BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, __u32(nr), 0, 1));
            prog.push_back(BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | (__u32(err) & SECCOMP_RET_DATA)));
        };
        refuse(SYS_renameat2, EINVAL);
        if (link_err != 0) {
            refuse(SYS_linkat, link_err);
            refuse(SYS_link, link_err);
        }
        prog.push_back(BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW));
        const sock_fprog program{static_cast<unsigned short>(prog.size()), prog.data()};
        installed = ::prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) == 0 &&
                    ::prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &program) == 0;
        if (installed)
            f();
    });
    thread.join();
    return installed;
}

const struct timespec SOURCE_MTIME = {981173106, 123456789}; // 2001-02-03, with nanoseconds
const mode_t SOURCE_MODE = 0640;

} // namespace

Q_DECLARE_METATYPE(Condition)

class MoverTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() {
        // Mounts made by this process stay inside it, so none outlives a crashed run.
        if (::geteuid() == 0 && ::unshare(CLONE_NEWNS) == 0)
            ::mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr);
    }

    void movePrimitive_data() {
        QTest::addColumn<Condition>("condition");
        QTest::addColumn<bool>("ok");
        QTest::addColumn<int>("error");      // errno behind the expected message, 0 on success
        QTest::addColumn<bool>("src_left");  // the source is still there, its content unchanged
        QTest::addColumn<QByteArray>("dst"); // what the target holds afterwards; null: nothing there

        const QByteArray clip("clip content");
        QTest::newRow("free target") << FreeTarget << true << 0 << false << clip;
        QTest::newRow("target exists") << TargetExists << false << EEXIST << true << QByteArray("existing");
        QTest::newRow("dangling link at the target")
            << DanglingLinkAtTarget << false << EEXIST << true << QByteArray();
        QTest::newRow("target folder vanished")
            << TargetFolderVanished << false << ENOENT << true << QByteArray();
        QTest::newRow("no no-replace rename: a hard link, then the source unlinked")
            << NoRenameFlag << true << 0 << false << clip;
        QTest::newRow("neither a no-replace rename nor hard links: an exclusive copy")
            << NoRenameFlagNorLinks << true << 0 << false << clip;
        QTest::newRow("neither a no-replace rename nor hard links, target exists")
            << NoRenameFlagNorLinksTargetExists << false << EEXIST << true << QByteArray("existing");
        QTest::newRow("across volumes") << AcrossVolumes << true << 0 << false << clip;
        QTest::newRow("across volumes, target exists")
            << AcrossVolumesTargetExists << false << EEXIST << true << QByteArray("existing");
        QTest::newRow("across volumes, the source a link")
            << AcrossVolumesLinkSource << true << 0 << false << clip;
        QTest::newRow("target volume full during the copy")
            << FullTargetVolume << false << ENOSPC << true << QByteArray();
        QTest::newRow("source cannot be deleted after the copy")
            << SourceUndeletable << false << EROFS << true << QByteArray();
    }
    void movePrimitive() {
        QFETCH(Condition, condition);
        QFETCH(bool, ok);
        QFETCH(int, error);
        QFETCH(bool, src_left);
        QFETCH(QByteArray, dst);

        TestHome home;
        const bool across = condition >= AcrossVolumes;
        std::unique_ptr<Mount> vol_a, vol_b, read_only;
        QString src_dir = home.mkdir(QStringLiteral("src"));
        QString dst_dir = home.mkdir(QStringLiteral("dst"));
        if (across) {
            if (::geteuid() != 0)
                QSKIP("mounting two small volumes needs root");
            vol_a = std::make_unique<Mount>(src_dir, "tmpfs", "tmpfs", 0, "size=8m");
            vol_b = std::make_unique<Mount>(dst_dir, "tmpfs", "tmpfs", 0,
                                            condition == FullTargetVolume ? "size=256k" : "size=8m");
            if (!vol_a->ok() || !vol_b->ok())
                QSKIP(qPrintable(QStringLiteral("cannot mount tmpfs: ") + vol_a->error() + vol_b->error()));
            if (device_of(src_dir) == device_of(dst_dir) || device_of(src_dir) == device_of(home.path()))
                QSKIP("the mounted folders do not lie on different volumes");
            src_dir = home.mkdir(QStringLiteral("src/in"));
        }

        // A 2 MiB source cannot fit on the 256 KiB volume.
        QByteArray content("clip content");
        if (condition == FullTargetVolume)
            content = QByteArray(2 << 20, 'x');
        const QString src = src_dir + QStringLiteral("/take.wav");
        QString target_dir = dst_dir;
        if (condition == TargetFolderVanished)
            target_dir = dst_dir + QStringLiteral("/Alice");
        const QString target = target_dir + QStringLiteral("/take.wav");

        QString link_target;
        if (condition == AcrossVolumesLinkSource) {
            link_target = src_dir + QStringLiteral("/real.bin");
            write(link_target, content);
            QCOMPARE(::symlink(native(link_target).constData(), native(src).constData()), 0);
        } else {
            write(src, content);
            QCOMPARE(::chmod(native(src).constData(), SOURCE_MODE), 0);
            const struct timespec times[2] = {SOURCE_MTIME, SOURCE_MTIME};
            QCOMPARE(::utimensat(AT_FDCWD, native(src).constData(), times, 0), 0);
        }
        if (condition == TargetExists || condition == AcrossVolumesTargetExists ||
            condition == NoRenameFlagNorLinksTargetExists)
            write(target, "existing");
        if (condition == DanglingLinkAtTarget)
            QCOMPARE(::symlink("nowhere", native(target).constData()), 0);
        if (condition == SourceUndeletable) {
            read_only = Mount::read_only(src_dir);
            if (!read_only)
                QSKIP("cannot make the source folder read-only with a bind mount");
            if (::access(native(src_dir).constData(), W_OK) == 0 || errno != EROFS)
                QSKIP("the read-only bind mount does not keep the source from being deleted");
        }

        MoveResult r;
        if (condition == NoRenameFlag || condition == NoRenameFlagNorLinks ||
            condition == NoRenameFlagNorLinksTargetExists) {
            const int link_err = condition == NoRenameFlag ? 0 : EPERM;
            if (!refusing(link_err, [&] { r = move_file_no_replace(src, target); }))
                QSKIP("the system does not let a thread filter its own calls");
        } else {
            r = move_file_no_replace(src, target);
        }

        QCOMPARE(r.ok, ok);
        if (ok)
            QVERIFY(!r.err.has_value());
        else
            QCOMPARE(r.err.value_or(QStringLiteral("<none>")), os_text(error));
        QCOMPARE(QFileInfo(src).exists() || QFileInfo(src).isSymLink(), src_left);
        if (src_left)
            QCOMPARE(read_file(src), content);
        if (dst.isNull()) {
            QVERIFY(!QFileInfo::exists(target));
        } else {
            QCOMPARE(read_file(target), dst);
        }
        // Nothing left over: only what the move put there or what was there before.
        if (condition == TargetFolderVanished) {
            QVERIFY(!QFileInfo::exists(target_dir));
        } else {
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
        } else if (ok) {
            struct stat st;
            QCOMPARE(::stat(native(target).constData(), &st), 0);
            QCOMPARE(st.st_mode & 07777, SOURCE_MODE);
            QCOMPARE(qint64(st.st_mtim.tv_sec), qint64(SOURCE_MTIME.tv_sec));
            QCOMPARE(qint64(st.st_mtim.tv_nsec), qint64(SOURCE_MTIME.tv_nsec));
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
        QVERIFY(!r.err.has_value());
        QCOMPARE(read_file(src), QByteArray("clip"));
        QVERIFY(!QFileInfo::exists(dest));
    }

    void tenFailuresPauseAfterEachAndReportTheLastError() {
        TestHome home;
        const QString src = home.write_file(QStringLiteral("in/take.wav"));
        const QString dest = home.path() + QStringLiteral("/out/missing/take.wav");
        QElapsedTimer timer;
        timer.start();
        const MoveResult r = try_move_with_retry(src, dest);
        const qint64 elapsed = timer.elapsed();
        QVERIFY(!r.ok);
        QCOMPARE(r.err.value_or(QString()), os_text(ENOENT));
        QVERIFY2(elapsed >= 500, qPrintable(QString::number(elapsed)));
        QCOMPARE(read_file(src), QByteArray("clip"));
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
        QVERIFY(timer.elapsed() < 30000);
        QVERIFY(r.ok);
        QVERIFY(!r.err.has_value());
        QVERIFY(!QFileInfo::exists(src));
        QCOMPARE(read_file(dest), QByteArray("clip"));
    }
};

QUILLANE_TEST_MAIN(MoverTest)
#include "test_mover.moc"
