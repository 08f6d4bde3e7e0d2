/*
 * Checks the names dialog in both directions: from typed text to the list that get_names()
 * returns, and from a given list to the plain text in its field. The tests use the dialog's public
 * text field directly and never show the window. The slots ending in _data supply rows, and the
 * slot of the same name runs once for each row with a new editor, so nothing carries over between
 * rows. The last test clicks Save and Cancel and reads the dialog result.
 */
#include "dialogs/names_editor.h"
#include "support/test_env.h"

#include <QApplication>
#include <QDialogButtonBox>
#include <QPushButton>
#include <QTextEdit>
#include <QtTest>

using namespace Qt::StringLiterals;

namespace {

// Reads up to the terminating zero, so a literal holding U+0000 would be cut short there.
QString t(const char16_t* s) {
    return QString::fromUtf16(s);
}

} // namespace

class NamesEditorTest : public QObject {
    Q_OBJECT

private slots:
    // The rows fix these parsing rules: split at line ends and ASCII commas, trim both ends, drop
    // empty pieces, and keep the first of exact duplicates in the order of entry.
    void getNames_data() {
        QTest::addColumn<QString>("input");
        QTest::addColumn<QStringList>("expected");

        QTest::newRow("empty") << QString() << QStringList();
        QTest::newRow("only blanks, breaks and commas") << t(u" \n,\n\t, ,\n\n\u3000") << QStringList();
        QTest::newRow("one name per line")
            << t(u"Belric\nYosha\nTam Verrow") << QStringList{u"Belric"_s, u"Yosha"_s, u"Tam Verrow"_s};
        QTest::newRow("trailing line break") << t(u"Anna\n") << QStringList{u"Anna"_s};
        QTest::newRow("comma and blank") << t(u"Anna, Bob") << QStringList{u"Anna"_s, u"Bob"_s};
        QTest::newRow("neighbouring commas") << t(u"Anna,,Bob") << QStringList{u"Anna"_s, u"Bob"_s};
        QTest::newRow("commas at both ends") << t(u",Anna,") << QStringList{u"Anna"_s};
        QTest::newRow("only a comma") << t(u",") << QStringList();
        // Comparison is case-sensitive: "Anna" and "anna" both stay, and the third entry goes as a
        // repeat of the first.
        QTest::newRow("exact duplicates only") << t(u"Anna\nanna\nAnna") << QStringList{u"Anna"_s, u"anna"_s};
        // Trimming touches the ends alone; the two blanks inside "Tam  Verrow" must survive.
        QTest::newRow("blanks and tabs around, blank inside")
            << t(u"  \tAnna \t\n Tam  Verrow ") << QStringList{u"Anna"_s, u"Tam  Verrow"_s};
        QTest::newRow("ideographic space at the ends") << t(u"\u3000Anna\u3000") << QStringList{u"Anna"_s};
        // U+3001 does not separate names, so the whole text stays one name.
        QTest::newRow("ideographic comma is a character")
            << t(u"Anna\u3001Bob") << QStringList{t(u"Anna\u3001Bob")};
        QTest::newRow("full-width comma is a character")
            << t(u"Anna\uFF0CBob") << QStringList{t(u"Anna\uFF0CBob")};
        QTest::newRow("carriage returns")
            << t(u"Anna\rBob\rCid") << QStringList{u"Anna"_s, u"Bob"_s, u"Cid"_s};
        QTest::newRow("CR LF pairs") << t(u"Anna\r\nBob\r\nCid\r\n")
                                     << QStringList{u"Anna"_s, u"Bob"_s, u"Cid"_s};
        // The literal is cut after each control character because a \x escape swallows every hex
        // digit that follows: "\x1cD" would be read as one number.
        QTest::newRow("other line ends")
            << t(u"A\u000b"
                 u"B\u000c"
                 u"C\x1c"
                 u"D\x1d"
                 u"E\x1e"
                 u"F\u0085"
                 u"G\u2028"
                 u"H\u2029"
                 u"I")
            << QStringList{u"A"_s, u"B"_s, u"C"_s, u"D"_s, u"E"_s, u"F"_s, u"G"_s, u"H"_s, u"I"_s};
        // Repeats are found across both ways of separating: the second "Anna" is dropped though
        // the first stood on a comma line.
        QTest::newRow("repeat on a comma line, then alone")
            << t(u"Bob, Anna\nAnna\nCid") << QStringList{u"Bob"_s, u"Anna"_s, u"Cid"_s};
        QTest::newRow("alone, then repeat on a comma line")
            << t(u"Anna\nBob, Anna") << QStringList{u"Anna"_s, u"Bob"_s};
        QTest::newRow("no sorting, no case change")
            << t(u"zed\nAmy\nbob") << QStringList{u"zed"_s, u"Amy"_s, u"bob"_s};
    }

    void getNames() {
        QFETCH(QString, input);
        QFETCH(QStringList, expected);
        NamesEditor editor({});
        editor.text->setPlainText(input);
        QCOMPARE(editor.get_names(), expected);
        // Reading changes nothing.
        QCOMPARE(editor.get_names(), expected);
    }

    void construction() {
        const QStringList names{u"Belric"_s, u"Yosha"_s, u"Tam Verrow"_s};
        NamesEditor editor(names);
        QCOMPARE(editor.windowTitle(), t(u"キャラクター名を編集"));
        QCOMPARE(editor.minimumSize(), QSize(480, 360));
        QCOMPARE(editor.text->placeholderText(),
                 t(u"1行に1つ、またはカンマ区切りで入力\n例)\nBelric\nYosha\nTam Verrow"));
        QCOMPARE(editor.text->toPlainText(), t(u"Belric\nYosha\nTam Verrow"));
        // Counting blocks proves real paragraph breaks between the names; toPlainText() would also
        // return a line break for a soft line separator.
        QCOMPARE(editor.text->document()->blockCount(), 3);
        QCOMPARE(editor.get_names(), names);
        QVERIFY(!editor.text->isReadOnly());
        QVERIFY(editor.text->acceptRichText());
    }

    // The placeholder is drawn only while the document is empty, so an empty list must not leave a
    // blank or a break behind.
    void emptyListShowsPlaceholder() {
        NamesEditor editor({});
        QVERIFY(editor.text->document()->isEmpty());
        QVERIFY(!editor.text->placeholderText().isEmpty());
        QCOMPARE(editor.get_names(), QStringList());
    }

    // Each row would change if the field took it as HTML: "&amp;" would become "&", and the tags
    // in "<b>Anna</b>" would vanish.
    void markupLikeNamesSurviveOpeningTheEditor_data() {
        QTest::addColumn<QStringList>("names");
        QTest::newRow("tag-like first name") << QStringList{u"<b>Anna</b>"_s, u"Bob"_s};
        QTest::newRow("unknown tag") << QStringList{u"<Unknown>"_s, u"Tam Verrow"_s};
        QTest::newRow("entity") << QStringList{u"&amp;"_s, u"Yosha"_s};
        QTest::newRow("angle bracket") << QStringList{u"a < b"_s, u"Bob"_s};
    }
    void markupLikeNamesSurviveOpeningTheEditor() {
        // Opening the editor and saving at once must give back exactly the names it was given.
        QFETCH(QStringList, names);
        NamesEditor editor(names);
        QCOMPARE(editor.text->toPlainText(), names.join(u'\n'));
        QCOMPARE(editor.get_names(), names);
    }

    void buttons_data() {
        QTest::addColumn<int>("button");
        QTest::addColumn<int>("result");
        QTest::newRow("Save accepts") << int(QDialogButtonBox::Save) << int(QDialog::Accepted);
        QTest::newRow("Cancel rejects") << int(QDialogButtonBox::Cancel) << int(QDialog::Rejected);
    }

    void buttons() {
        QFETCH(int, button);
        QFETCH(int, result);
        NamesEditor editor({u"Anna"_s});
        auto* box = editor.findChild<QDialogButtonBox*>();
        QVERIFY(box);
        QCOMPARE(box->standardButtons(), QDialogButtonBox::Save | QDialogButtonBox::Cancel);
        // A new dialog's result is 0, the same as Rejected; without the -1 the Cancel row would
        // pass even if the button did nothing.
        editor.setResult(-1);
        box->button(QDialogButtonBox::StandardButton(button))->click();
        QCOMPARE(editor.result(), result);
    }
};

QUILLANE_TEST_MAIN(NamesEditorTest)
#include "test_names_editor.moc"
