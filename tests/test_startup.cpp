#include "support/window_fixture.h"

#include <QApplication>
#include <QLabel>
#include <QtTest>

class StartupTest : public QObject {
    Q_OBJECT

private slots:
    void opensTheChosenProject() {
        TestHome home;
        ModalDriver driver;
        auto w = open_window(driver, QStringLiteral("alpha"));
        QCOMPARE(w->windowTitle(), QStringLiteral("音声ファイル分類補助ツール"));
        QCOMPARE(w->minimumSize(), QSize(960, 580));
        QCOMPARE(w->project_key, QStringLiteral("alpha"));
        QVERIFY(QFileInfo::exists(home.db_path(QStringLiteral("alpha"))));
        QCOMPARE(w->lbl_status->text(), QStringLiteral("0/0 件 | プロジェクト:alpha | 有効入力:0 | 再帰:OFF"));
        QVERIFY(show_window(*w));
    }
};

QUILLANE_TEST_MAIN(StartupTest)
#include "test_startup.moc"
