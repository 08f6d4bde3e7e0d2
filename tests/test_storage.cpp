/*
 * Checks the storage layer through real files: the Store on SQLite, the payload text format, the
 * key and white space helpers and the data folder lookup. The database tests open a Store under
 * their own TestHome and compare what it reports with raw rows read over a second connection. That
 * connection also plants rows directly, so reading is tested against content that the Store's own
 * writers did not produce. Table-driven tests come as a _data slot that fills the rows and a slot
 * of the same name that runs once per row.
 */
#include "storage/app_data_dir.h"
#include "storage/fs_util.h"
#include "storage/payload.h"
#include "storage/safe_key.h"
#include "storage/store.h"
#include "storage/whitespace.h"
#include "support/db_rows.h"
#include "support/test_env.h"

#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>
#include <QtTest>
#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Statement.h>

namespace {

// A second, independent connection for what the store wrote, and for writing behind its back.
SQLite::Database peek(const QString& db) {
    // Without OPEN_CREATE a missing file makes the constructor throw, so a wrong path fails the
    // test instead of being answered by a new, empty database.
    return SQLite::Database(db.toStdString(), SQLite::OPEN_READWRITE);
}

QString q(const std::string& s) {
    return QString::fromStdString(s);
}

} // namespace

// There are no fields, so the tests share no state: a slot builds the home and store it needs, and
// can be run alone or in another order.
class StorageTest : public QObject {
    Q_OBJECT

private slots:
    // SQLite stores the CREATE text as it was given, so this comparison covers blanks, line breaks
    // and SQL comments too. Reformatting a statement in the store fails here even when the columns
    // stay the same.
    void schemaIsExact() {
        TestHome home;
        // SQLite creates the database file but not its folders, so the parents a and b have to
        // come from the store.
        const QString db = home.path() + QStringLiteral("/a/b/quillane.sqlite3");
        { Store store(db); }
        QVERIFY(QFileInfo(db).isFile());
        // AUTOINCREMENT makes SQLite add the table sqlite_sequence, which is left out here. The
        // rowid order is the order of creation, so the sequence of the expected list matters as
        // well.
        const QStringList got =
            query_column(db, "SELECT sql FROM sqlite_master WHERE type='table' AND name<>'sqlite_sequence' "
                             "ORDER BY rowid");
        const QString audit_comment = QStringLiteral("move のみ（任意）");
        const QStringList expected = {
            QStringLiteral("CREATE TABLE settings(\n            key TEXT PRIMARY KEY, value TEXT\n        )"),
            QStringLiteral("CREATE TABLE names(\n            id INTEGER PRIMARY KEY AUTOINCREMENT, name TEXT "
                           "UNIQUE\n        )"),
            QStringLiteral("CREATE TABLE history(\n            id INTEGER PRIMARY KEY AUTOINCREMENT,\n       "
                           "     ts TEXT NOT "
                           "NULL,\n            action TEXT NOT NULL,\n            payload TEXT\n        )"),
            QStringLiteral("CREATE TABLE audit(\n            id INTEGER PRIMARY KEY AUTOINCREMENT,\n         "
                           "   ts TEXT NOT "
                           "NULL,\n            op TEXT NOT NULL,   -- 'move' | 'exclude' | 'defer'\n         "
                           "   src TEXT "
                           "NOT NULL,\n            dst TEXT NOT NULL,\n            character TEXT,     -- ") +
                audit_comment + QStringLiteral("\n            folder TEXT         -- ") + audit_comment +
                QStringLiteral("\n        )"),
            QStringLiteral("CREATE TABLE inputs(\n            path TEXT PRIMARY KEY,\n            enabled "
                           "INTEGER NOT NULL "
                           "DEFAULT 1,\n            done INTEGER NOT NULL DEFAULT 0\n        )"),
        };
        // SQLite keeps the statement text from "CREATE TABLE" on, without "IF NOT EXISTS" and the final ";".
        QCOMPARE(got, expected);
        // WAL mode is recorded in the database file itself, which is why a new connection still
        // reports it after the store was closed.
        SQLite::Database check = peek(db);
        SQLite::Statement mode(check, "PRAGMA journal_mode");
        QVERIFY(mode.executeStep());
        QCOMPARE(q(mode.getColumn(0).getString()), QStringLiteral("wal"));
        // UNIQUE columns and text primary keys get automatic indexes named sqlite_autoindex. Those
        // are filtered out, so 0 means that the schema declares no index, view or trigger of its
        // own.
        SQLite::Statement others(
            check, "SELECT count(*) FROM sqlite_master WHERE type IN ('index','view','trigger') "
                   "AND name NOT LIKE 'sqlite_autoindex%'");
        QVERIFY(others.executeStep());
        QCOMPARE(others.getColumn(0).getInt(), 0);
    }

    void reopeningKeepsRows() {
        TestHome home;
        const QString db = home.db_path(QStringLiteral("p"));
        {
            Store store(db);
            store.set_setting(QStringLiteral("k"), QStringLiteral("v"));
            store.log(QStringLiteral("move"), {{QStringLiteral("op_id"), QStringLiteral("x")}});
        }
        // Two stores are open on the same file at once here. Creating the schema must tolerate
        // tables that exist, and the second opening must not be locked out by the first.
        Store again(db);
        Store third(db);
        QCOMPARE(third.get_setting(QStringLiteral("k")), std::optional<QString>(QStringLiteral("v")));
        QCOMPARE(third.fetch_history().size(), 1);
    }

    void settings() {
        TestHome home;
        const QString db = home.db_path(QStringLiteral("p"));
        Store store(db);
        const QString dflt = QStringLiteral("d");
        QCOMPARE(store.get_setting(QStringLiteral("missing")), std::nullopt);
        QCOMPARE(store.get_setting(QStringLiteral("missing"), dflt), std::optional<QString>(dflt));
        // A null QString compares equal to an empty one, so this shows that a stored empty value
        // wins over the fallback, not which of the two comes back.
        store.set_setting(QStringLiteral("empty"), QString());
        QCOMPARE(store.get_setting(QStringLiteral("empty"), dflt), std::optional<QString>(QString()));
        // The fallback stands in for a missing row only. A row whose value is NULL yields no
        // value, even though a fallback was passed.
        peek(db).exec("INSERT INTO settings(key,value) VALUES('null',NULL)");
        QCOMPARE(store.get_setting(QStringLiteral("null"), dflt), std::nullopt);
        store.set_setting(QStringLiteral("k"), QStringLiteral("one"));
        store.set_setting(QStringLiteral("k"), QStringLiteral("two"));
        QCOMPARE(query_column(db, "SELECT value FROM settings WHERE key='k'"),
                 QStringList{QStringLiteral("two")});
    }

    void names_data() {
        QTest::addColumn<QStringList>("given");
        QTest::addColumn<QStringList>("stored");
        // Of the five names given, the null one and the second Anna go. The lower-case anna stays,
        // because duplicates are judged with their letter case.
        QTest::newRow("duplicates and empty dropped")
            << QStringList{u"Anna"_qs, QString(), u"Bob"_qs, u"Anna"_qs, u"anna"_qs}
            << QStringList{u"Anna"_qs, u"Bob"_qs, u"anna"_qs};
        QTest::newRow("empty list") << QStringList{} << QStringList{};
        QTest::newRow("stored unchanged")
            << QStringList{u" x "_qs, u"名前"_qs} << QStringList{u" x "_qs, u"名前"_qs};
    }
    void names() {
        QFETCH(QStringList, given);
        QFETCH(QStringList, stored);
        TestHome home;
        const QString db = home.db_path(QStringLiteral("p"));
        Store store(db);
        // An earlier list is stored first to show that set_names replaces instead of adding. For
        // the empty row this means that no name may remain.
        store.set_names({u"old"_qs});
        store.set_names(given);
        QCOMPARE(query_column(db, "SELECT name FROM names ORDER BY id"), stored);
    }

    void namesOrder() {
        TestHome home;
        Store store(home.db_path(QStringLiteral("p")));
        store.set_names({u"Zed"_qs, u"Banana"_qs, u"é"_qs, u"apple"_qs, u"_under"_qs, u"あ"_qs, u"Élan"_qs});
        const QStringList got = store.get_names();
        // ASCII letters compare as lower case. The underscore (0x5F) comes after Z (0x5A) but
        // before a (0x61), so it leads the list only because the capitals are folded down. In
        // UTF-8, É is C3 89, é is C3 A9 and あ starts with E3, which gives the order of the rest.
        QCOMPARE(got.mid(0, 4), (QStringList{u"_under"_qs, u"apple"_qs, u"Banana"_qs, u"Zed"_qs}));
        // Non-ASCII letters keep their case and sort by their bytes, after every ASCII letter.
        QCOMPARE(got.mid(4), (QStringList{u"Élan"_qs, u"é"_qs, u"あ"_qs}));

        store.set_names({u"Bob"_qs, u"anna"_qs, u"Anna"_qs});
        const QStringList mixed = store.get_names();
        // Anna and anna are equal once case is folded, so their order between themselves is left
        // open. Only the count and the last place of Bob are fixed.
        QCOMPARE(mixed.size(), 3);
        QCOMPARE(mixed.last(), u"Bob"_qs);
    }

    void inputs() {
        TestHome home;
        const QString db = home.db_path(QStringLiteral("p"));
        Store store(db);
        store.upsert_input(u"/x/c"_qs);
        store.upsert_input(u"/x/D"_qs);
        store.upsert_input(u"/x/c/sub"_qs);
        store.upsert_input(u"/x/C"_qs, false, true);
        store.upsert_input(u"/x/c b"_qs);
        QStringList paths;
        for (const InputFolder& f : store.list_inputs())
            paths << f.path;
        // Stored as native path texts, in byte order: capitals first, a folder before its
        // sub-folders, " " (0x20) before the separator (0x2F, on Windows 0x5C).
        QStringList expected;
        for (const QString& p : {u"/x/C"_qs, u"/x/D"_qs, u"/x/c"_qs, u"/x/c b"_qs, u"/x/c/sub"_qs})
            expected << native_path(p);
        QCOMPARE(paths, expected);

        store.set_enabled(u"/x/C"_qs, false);
        // Upserting a listed path overwrites both flags and adds no row: done was set to 1 by the
        // first call for C and is 0 after this one.
        store.upsert_input(u"/x/C"_qs, true, false);
        InputFolder upper = store.list_inputs().front();
        QCOMPARE(upper.enabled, 1);
        QCOMPARE(upper.done, 0);

        store.set_enabled(u"/x/c"_qs, false);
        store.set_done(u"/x/c"_qs, true);
        // In byte order C and D come before c, which puts c at index 2.
        const InputFolder lower = store.list_inputs().at(2);
        QCOMPARE(lower.path, native_path(u"/x/c"_qs));
        QCOMPARE(lower.enabled, 0);
        QCOMPARE(lower.done, 1);

        // Paths that are not listed change nothing and are no error.
        store.set_enabled(u"/nope"_qs, true);
        store.set_done(u"/nope"_qs, true);
        store.remove_input(u"/nope"_qs);
        QCOMPARE(store.list_inputs().size(), 5);
        store.remove_input(u"/x/D"_qs);
        QCOMPARE(store.list_inputs().size(), 4);
    }

    void payloadText_data() {
        QTest::addColumn<QString>("value");
        QTest::addColumn<QByteArray>("stored");
        // The format has a blank after the colon and after the comma, unlike Qt's compact JSON, so
        // the text is compared byte for byte.
        QTest::newRow("plain") << u"abc"_qs << QByteArray("{\"k\": \"abc\", \"z\": \"1\"}");
        QTest::newRow("windows path")
            << u"C:\\clips\\a.wav"_qs << QByteArray("{\"k\": \"C:\\\\clips\\\\a.wav\", \"z\": \"1\"}");
        QTest::newRow("quote") << u"say \"hi\""_qs << QByteArray("{\"k\": \"say \\\"hi\\\"\", \"z\": \"1\"}");
        QTest::newRow("controls") << QString::fromUtf16(u"\n\r\t\b\f\x01\x1f")
                                  << QByteArray("{\"k\": \"\\n\\r\\t\\b\\f\\u0001\\u001f\", \"z\": \"1\"}");
        QTest::newRow("non-ascii unescaped")
            << u"声/é"_qs << QByteArray("{\"k\": \"\xe5\xa3\xb0/\xc3\xa9\", \"z\": \"1\"}");
        QTest::newRow("delete char unescaped") << u"\x7f"_qs << QByteArray("{\"k\": \"\x7f\", \"z\": \"1\"}");
    }
    void payloadText() {
        QFETCH(QString, value);
        QFETCH(QByteArray, stored);
        const Payload payload = {{u"k"_qs, value}, {u"z"_qs, u"1"_qs}};
        QCOMPARE(encode_payload(payload), stored);
        QCOMPARE(decode_payload(stored).value(u"k"_qs).toString(), value);

        TestHome home;
        const QString db = home.db_path(QStringLiteral("p"));
        Store store(db);
        store.log(u"move"_qs, payload);
        // Another connection sees committed rows only, so this also shows that log has committed
        // by the time it returns.
        SQLite::Database check = peek(db);
        SQLite::Statement st(check, "SELECT payload FROM history");
        QVERIFY(st.executeStep());
        const SQLite::Column col = st.getColumn(0);
        QCOMPARE(QByteArray(static_cast<const char*>(col.getBlob()), col.getBytes()), stored);
        QCOMPARE(store.fetch_history().front().payload.value(u"k"_qs).toString(), value);
    }

    void payloadMemberOrderIsTheWriters() {
        // The keys are deliberately not in alphabetical order: an encoder going through
        // QJsonObject, which sorts its keys, would write from before op_id.
        const Payload payload = {
            {u"op_id"_qs, u"1"_qs}, {u"type"_qs, u"move"_qs}, {u"from"_qs, u"a"_qs}, {u"to"_qs, u"b"_qs}};
        QCOMPARE(encode_payload(payload),
                 QByteArray("{\"op_id\": \"1\", \"type\": \"move\", \"from\": \"a\", \"to\": \"b\"}"));
        QCOMPARE(encode_payload({}), QByteArray("{}"));
    }

    void unreadablePayloadsKeepTheirRows() {
        TestHome home;
        const QString db = home.db_path(QStringLiteral("p"));
        Store store(db);
        QVERIFY(store.fetch_history().isEmpty());
        {
            SQLite::Database check = peek(db);
            check.exec("INSERT INTO history(ts,action,payload) VALUES('t1','a',NULL)");
            check.exec("INSERT INTO history(ts,action,payload) VALUES('t2','b','')");
            check.exec("INSERT INTO history(ts,action,payload) VALUES('t3','c','{not json')");
            check.exec("INSERT INTO history(ts,action,payload) VALUES('t4','d','[1,2]')");
            check.exec("INSERT INTO history(ts,action,payload) VALUES('t5','e','{\"op_id\": 7}')");
        }
        const QList<HistoryEvent> events = store.fetch_history();
        QCOMPARE(events.size(), 5);
        // NULL, empty text, broken JSON and a JSON array all give an empty payload, while the row
        // keeps its other columns. For i = 2 that is id 3, ts t3 and action c.
        for (int i = 0; i < 4; ++i) {
            QCOMPARE(events[i].id, qint64(i + 1));
            QCOMPARE(events[i].ts, u"t"_qs + QString::number(i + 1));
            QCOMPARE(events[i].action, QString(QChar(u'a' + i)));
            QVERIFY(events[i].payload.isEmpty());
        }
        QCOMPARE(events[4].payload.value(u"op_id"_qs).toInt(), 7);
    }

    void timeStampsAndAudit() {
        TestHome home;
        const QString db = home.db_path(QStringLiteral("p"));
        Store store(db);
        store.audit(u"exclude"_qs, AuditEntry{u"/a/x.wav"_qs, u"/a/_excluded_by_quillane/x.wav"_qs, {}, {}});
        store.audit(u"move"_qs, AuditEntry{u"/a/y.wav"_qs, u"/o/a_b/y.wav"_qs, u"a/b"_qs, u"a_b"_qs});
        store.log(u"one"_qs, {});
        store.log(u"two"_qs, {});
        SQLite::Database check = peek(db);
        // Text read from a NULL column looks like empty text, so the IS NULL columns are needed to
        // show that the omitted character and folder are stored as NULL.
        SQLite::Statement st(
            check, "SELECT ts, op, src, dst, character IS NULL, folder IS NULL, character, folder FROM audit "
                   "ORDER BY id");
        QVERIFY(st.executeStep());
        const QRegularExpression stamp(u"^\\d{4}-\\d{2}-\\d{2}T\\d{2}:\\d{2}:\\d{2}$"_qs);
        QVERIFY(stamp.match(q(st.getColumn(0).getString())).hasMatch());
        QCOMPARE(q(st.getColumn(1).getString()), u"exclude"_qs);
        QCOMPARE(st.getColumn(4).getInt(), 1);
        QCOMPARE(st.getColumn(5).getInt(), 1);
        QVERIFY(st.executeStep());
        QCOMPARE(q(st.getColumn(6).getString()), u"a/b"_qs);
        QCOMPARE(q(st.getColumn(7).getString()), u"a_b"_qs);
        const QList<HistoryEvent> events = store.fetch_history();
        QVERIFY(stamp.match(events[0].ts).hasMatch());
        QVERIFY(events[0].id < events[1].id);
        const QDateTime now = QDateTime::currentDateTime();
        // A stamp without an offset is parsed as local time. One written in UTC would miss the
        // five-second window wherever the local offset is not zero.
        QVERIFY(qAbs(QDateTime::fromString(events[1].ts, Qt::ISODate).secsTo(now)) < 5);
    }

    void appDataDir() {
        TestHome home;
        const QString base = app_data_dir();
        QCOMPARE(base, QDir::toNativeSeparators(home.data_dir()));
        QVERIFY(QFileInfo(home.projects_dir()).isDir());
        // The second call finds the folders already there and must give the same path without an
        // error.
        QCOMPARE(app_data_dir(), base);
    }

    void appDataDirBlockedByAFile() {
        TestHome home;
        // A plain file takes the name that the data folder needs. The lookup has to throw and
        // leave the file's content as it was.
        home.write_file(u".quillane"_qs, "not a folder");
        QVERIFY_THROWS_EXCEPTION(std::exception, app_data_dir());
        QCOMPARE(read_file(home.data_dir()), QByteArray("not a folder"));
    }

    void notADatabase() {
        TestHome home;
        const QByteArray garbage(4096, 'x');
        const QString db = home.write_file(u"bad/quillane.sqlite3"_qs, garbage);
        // SQLite does not look at the header when it opens a file, only when a statement first
        // needs it. The constructor must pass that error on, and must not replace the file with a
        // new database.
        QVERIFY_THROWS_EXCEPTION(std::exception, Store{db});
        QCOMPARE(read_file(db), garbage);
    }

    void safeKey_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("key");
        QTest::newRow("null") << QString() << u"Unnamed"_qs;
        QTest::newRow("empty") << u""_qs << u"Unnamed"_qs;
        QTest::newRow("blanks") << u"   "_qs << u"Unnamed"_qs;
        QTest::newRow("dots") << u"..."_qs << u"Unnamed"_qs;
        QTest::newRow("dot underscore blank dot underscore") << u"._ ._"_qs << u"Unnamed"_qs;
        QTest::newRow("question marks") << u"???"_qs << u"___"_qs;
        QTest::newRow("a slash") << u"a/"_qs << u"a_"_qs;
        QTest::newRow("dot slash a") << u"./a"_qs << u"_a"_qs;
        QTest::newRow("a slash dot") << u"a/."_qs << u"a_"_qs;
        QTest::newRow("blanks around and inside") << u"  Anna  Lee "_qs << u"Anna_Lee"_qs;
        QTest::newRow("line break") << u"Anna\nLee"_qs << u"Anna_Lee"_qs;
        QTest::newRow("mixed white run") << u"Anna\t\r\n Lee"_qs << u"Anna_Lee"_qs;
        QTest::newRow("ideographic space") << u"山\u3000田"_qs << u"山_田"_qs;
        QTest::newRow("no-break space") << u"a\u00a0b"_qs << u"a_b"_qs;
        QTest::newRow("zero width space stays") << u"a\u200bb"_qs << u"a\u200bb"_qs;
        QTest::newRow("hidden") << u".hidden."_qs << u"hidden"_qs;
        QTest::newRow("underscores") << u"_x_"_qs << u"x"_qs;
        QTest::newRow("inner dots") << u"a..b"_qs << u"a..b"_qs;
        QTest::newRow("inner underscores") << u"a__b"_qs << u"a__b"_qs;
        QTest::newRow("dot blank") << u"a. b"_qs << u"a._b"_qs;
        // A run of white space gives one underscore and a special character gives its own. The two
        // are not merged, hence two here.
        QTest::newRow("blank question") << u"a ?"_qs << u"a__"_qs;
        QTest::newRow("all nine") << u"a\\b/c:d*e?f\"g<h>i|j"_qs << u"a_b_c_d_e_f_g_h_i_j"_qs;
        QTest::newRow("reserved name kept") << u"CON"_qs << u"CON"_qs;
        QTest::newRow("case kept") << u"MiXeD"_qs << u"MiXeD"_qs;
        QTest::newRow("control kept") << u"a\x01"_qs << u"a\x01"_qs;
    }
    void safeKey() {
        QFETCH(QString, name);
        QFETCH(QString, key);
        QCOMPARE(safe_key(name), key);
    }

    void whiteSpaceSet() {
        QList<char32_t> expected;
        for (char32_t c = 0x09; c <= 0x0D; ++c)
            expected << c;
        for (char32_t c = 0x1C; c <= 0x20; ++c)
            expected << c;
        expected << 0x85 << 0xA0 << 0x1680;
        for (char32_t c = 0x2000; c <= 0x200A; ++c)
            expected << c;
        expected << 0x2028 << 0x2029 << 0x202F << 0x205F << 0x3000;
        // The groups add up as 5 + 5 + 3 + 11 + 5.
        QCOMPARE(expected.size(), 29);
        QList<char32_t> found;
        // Going through all 65536 values also catches characters wrongly counted as white space.
        // The range 0x1C to 0x1F belongs to the set although QChar::isSpace rejects it, so Qt's
        // test cannot take the place of this one.
        for (char32_t c = 0; c < 0x10000; ++c) {
            if (is_white_space(c))
                found << c;
        }
        QCOMPARE(found, expected);
        // Trimming stops at the zero width space, which is not in the set, so the blank behind it
        // stays. At the other end both the blank and U+2029 go.
        QCOMPARE(trim_ws(u"\u3000\u200b x \u2029"_qs), u"\u200b x"_qs);
        QCOMPARE(trim_ws(u"\ufeffx"_qs), u"\ufeffx"_qs);
    }
};

QUILLANE_TEST_MAIN(StorageTest)
#include "test_storage.moc"
