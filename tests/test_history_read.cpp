/*
 * Checks that reading the raw history rows directly gives the same results as decoding and folding
 * all of them. A single payload member read by PayloadReader is held against decode_payload, and
 * choose_candidate_in is held against choose_candidate on the full fold; the full route is the
 * reference, so most cases need no expected value of their own. The inputs are picked by hand,
 * damaged or generated at random from fixed seeds, or laid out in tables whose ids are not unique.
 * Rows in forms that Store itself would not write go in through a separate SQLite connection to
 * the same file.
 */
#include "engine/history.h"
#include "storage/payload.h"
#include "storage/store.h"
#include "support/test_env.h"

#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QJsonValue>
#include <QtTest>
#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Statement.h>
#include <random>
#include <string>

// Fails the running test unless the lean choice equals the full fold's, for undo and redo.
void compare_choices(Store& store, const QByteArray& what) {
    // The checks below return from this helper only, not from the test that called it. A caller
    // with more work to do has to ask QTest::currentTestFailed().
    for (bool undo : {true, false}) {
        const std::optional<Candidate> full = choose_candidate(fold_history(store.fetch_history()), undo);
        const std::optional<Candidate> lean = choose_candidate_in(store, undo);
        const QByteArray where = what + (undo ? " undo" : " redo");
        // Both must find an operation or both none. Past this check a set full means that lean is
        // set too, so both may be dereferenced below.
        QVERIFY2(bool(full) == bool(lean), where.constData());
        if (full) {
            QVERIFY2(full->op_id == lean->op_id, where.constData());
            QVERIFY2(full->state.type == lean->state.type, where.constData());
            QVERIFY2(full->state.origin_src == lean->state.origin_src, where.constData());
            QVERIFY2(full->state.origin_dst == lean->state.origin_dst, where.constData());
            QVERIFY2(full->state.state == lean->state.state, where.constData());
            QVERIFY2(full->state.current_path == lean->state.current_path, where.constData());
            QVERIFY2(full->state.last_event_id == lean->state.last_event_id, where.constData());
        }
    }
}

// Whether the reader takes the member `key` from `payload` exactly as the full parser does.
bool member_agrees(const QByteArray& payload, QLatin1StringView key) {
    // The reference answer. A missing key gives an undefined value, which is no string either, so
    // the reader must answer None for it just as for a number.
    const QJsonValue expected = decode_payload(payload).value(key);
    PayloadReader reader;
    QByteArrayView out;
    const PayloadReader::Member got = reader.text_member(payload, key, out);
    if (!expected.isString())
        return got == PayloadReader::Member::None;
    const QString text = expected.toString();
    if (QString::fromUtf8(text.toUtf8()) != text)
        return got == PayloadReader::Member::NoUtf8;
    return got == PayloadReader::Member::Text && QString::fromUtf8(out) == text;
}

// Undo and redo choose their operation from a lean pass over the raw history rows. It must
// choose exactly what the full fold of the decoded history chooses, whatever the rows hold.
class HistoryReadTest : public QObject {
    Q_OBJECT

private slots:
    // Payloads as the program writes them, and the places where the two parsers could read
    // one text apart.
    void textMember_data() {
        QTest::addColumn<QByteArray>("payload");
        QTest::addColumn<QByteArray>("key");
        QTest::newRow("written form")
            << QByteArray("{\"op_id\": \"abc\", \"to\": \"C:\\\\x\\\\y.wav\"}") << QByteArray("to");
        QTest::newRow("escapes") << QByteArray("{\"to\": \"a\\\"b\\n\\u0001\\u00e9\"}") << QByteArray("to");
        QTest::newRow("non-ascii") << QByteArray("{\"to\": \"\xe5\xa3\xb0\"}") << QByteArray("to");
        QTest::newRow("compact form") << QByteArray("{\"op_id\":\"x\",\"to\":\"y\"}") << QByteArray("to");
        QTest::newRow("escaped key") << QByteArray("{\"op\\u005fid\": \"k\"}") << QByteArray("op_id");
        // The row names no winner: whichever of the two values decode_payload gives, the reader
        // must give as well.
        QTest::newRow("duplicate key")
            << QByteArray("{\"op_id\": \"a\", \"op_id\": \"b\"}") << QByteArray("op_id");
        QTest::newRow("duplicate, one escaped")
            << QByteArray("{\"op_id\": \"a\", \"op\\u005fid\": \"b\"}") << QByteArray("op_id");
        QTest::newRow("not a text") << QByteArray("{\"op_id\": 7}") << QByteArray("op_id");
        QTest::newRow("missing") << QByteArray("{\"from\": \"a\"}") << QByteArray("to");
        QTest::newRow("unreadable") << QByteArray("{\"to\": \"a\"") << QByteArray("to");
        QTest::newRow("not an object") << QByteArray("[\"to\"]") << QByteArray("to");
        QTest::newRow("empty") << QByteArray() << QByteArray("to");
        QTest::newRow("bad utf-8") << QByteArray("{\"to\": \"\xff\"}") << QByteArray("to");
        // These three bytes would be U+D800 written out in UTF-8 form, which UTF-8 does not allow.
        QTest::newRow("encoded surrogate") << QByteArray("{\"to\": \"\xed\xa0\x80\"}") << QByteArray("to");
        QTest::newRow("unpaired surrogate escape") << QByteArray("{\"to\": \"\\ud800\"}") << QByteArray("to");
        QTest::newRow("text after the object") << QByteArray("{\"to\": \"a\"} x") << QByteArray("to");
        QTest::newRow("a second closing brace") << QByteArray("{\"to\": \"a\"}}") << QByteArray("to");
        // The length of 13 is given because the object takes 11 bytes and the NUL and the x behind
        // it must be kept; without it the array would end at the NUL.
        QTest::newRow("NUL after the object") << QByteArray("{\"to\": \"a\"}\0x", 13) << QByteArray("to");
        QTest::newRow("NUL in a text") << QByteArray("{\"to\": \"a\0\"}", 12) << QByteArray("to");
        QTest::newRow("raw control character") << QByteArray("{\"to\": \"a\x01\"}") << QByteArray("to");
        // JSON's white space is blank, tab, line feed and carriage return; a form feed is not part
        // of it.
        QTest::newRow("form feed between tokens") << QByteArray("{\f\"to\": \"a\"}") << QByteArray("to");
        // 1e999 is too large for a double. Whether that spoils the whole payload or only n, the
        // reader must side with the full parser when asked for to.
        QTest::newRow("number out of range")
            << QByteArray("{\"to\": \"a\", \"n\": 1e999}") << QByteArray("to");
        QTest::newRow("escape only Qt takes") << QByteArray("{\"to\": \"a\\x\"}") << QByteArray("to");
        QTest::newRow("byte order mark") << QByteArray("\xef\xbb\xbf{\"to\": \"a\"}") << QByteArray("to");
        QTest::newRow("trailing comma") << QByteArray("{\"to\": \"a\",}") << QByteArray("to");
        QTest::newRow("missing comma") << QByteArray("{\"to\": \"a\" \"from\": \"b\"}") << QByteArray("to");
    }
    void textMember() {
        QFETCH(QByteArray, payload);
        QFETCH(QByteArray, key);
        QVERIFY(member_agrees(payload, QLatin1StringView(key)));
    }

    void membersOfDamagedPayloadsAgree() {
        // Written payloads with a few bytes cut out, doubled or put in: whatever comes out, the
        // reader must read it as the full parser does.
        const QByteArray written[] = {
            encode_payload({{u"op_id"_qs, u"0f3a"_qs},
                            {u"type"_qs, u"move"_qs},
                            {u"from"_qs, u"C:\\in\\take \"1\".wav"_qs},
                            {u"to"_qs, u"C:\\out\\\u30a2\u30ea\u30b9\\take.wav"_qs}}),
            encode_payload({{u"op_id"_qs, u"x"_qs}, {u"error"_qs, u"line\nbreak\ttab\u0001"_qs}}),
        };
        // Pieces that hit the text at its joints: quotes, separators and brackets, half an escape,
        // bytes that break UTF-8, and a whole second op_id member. The NUL needs the length form,
        // as a literal would come out empty.
        const QByteArray pieces[] = {"\"",
                                     "\\",
                                     "\\u",
                                     "\\ud800",
                                     "\\u00e9",
                                     ",",
                                     ":",
                                     "{",
                                     "}",
                                     "[",
                                     " ",
                                     "\f",
                                     "1e999",
                                     "7",
                                     "\xff",
                                     "\xc3",
                                     QByteArray(1, '\0'),
                                     "op_id",
                                     "\"op_id\": \"z\", "};
        // With a fixed seed mt19937 yields the same numbers on each run, so a failing round can be
        // repeated.
        std::mt19937 rng(11);
        for (int round = 0; round < 4000; ++round) {
            QByteArray payload = written[rng() % 2];
            for (int edit = 0, edits = 1 + int(rng() % 3); edit < edits; ++edit) {
                // The + 1 admits the place behind the last byte, where an insert appends and a
                // removal takes nothing. It also keeps the modulus above zero should the payload
                // be empty.
                const qsizetype at = qsizetype(rng() % quint32(payload.size() + 1));
                switch (rng() % 3) {
                case 0:
                    payload.remove(at, 1);
                    break;
                case 1:
                    payload.insert(at, payload.mid(at, 1));
                    break;
                default:
                    payload.insert(at, pieces[rng() % std::size(pieces)]);
                }
            }
            for (const char* key : {"op_id", "to"}) {
                // Percent encoding keeps NULs and broken UTF-8 readable in the failure text.
                const QByteArray where = payload.toPercentEncoding() + " " + key;
                QVERIFY2(member_agrees(payload, QLatin1StringView(key)), where.constData());
            }
        }
    }

    void leanChoiceEqualsTheFullFold() {
        // Random histories with everything another program might have written among the rows.
        std::mt19937 rng(5);
        // Sorting actions, undo and redo, diagnostic actions and a miscased Move. Their number, 8,
        // is repeated in the modulus that draws one below; change both together.
        const char* actions[] = {
            "move", "exclude", "defer", "undo", "redo", "undo_error", "player_set_source_failed", "Move"};
        for (int r = 0; r < 300; ++r) {
            TestHome home;
            const QString db_path = home.db_path(u"p"_qs);
            Store store(db_path);
            // Opened after the store and without OPEN_CREATE: the file and its history table have
            // to exist by now.
            SQLite::Database db(db_path.toStdString(), SQLite::OPEN_READWRITE);
            const int n = int(rng() % 40);
            for (int i = 0; i < n; ++i) {
                // Six ids for up to 39 rows, so that one operation tends to collect several
                // events.
                const std::string id = "op" + std::to_string(rng() % 6);
                std::string p;
                // Cases 0 to 6 are odd payloads, one draw in twelve each; 7 to 11 fall to the
                // default, the usual written form.
                switch (rng() % 12) {
                case 0:
                    p = "{\"type\": \"move\", \"from\": \"a\", \"to\": \"b\"}";
                    break;
                case 1:
                    p = "{\"op_id\": \"\", \"from\": \"a\", \"to\": \"b\"}";
                    break;
                case 2:
                    p = "{\"op_id\": 7, \"from\": \"a\"}";
                    break;
                case 3:
                    p = "{\"op\\u005fid\": \"" + id + "\", \"to\": \"x\\\\y\"}";
                    break;
                case 4:
                    p = "{not json";
                    break;
                case 5:
                    p = "{\"op_id\":\"" + id + "\",\"from\":\"f\"}";
                    break;
                case 6:
                    // op9 lies outside op0 to op5, so a disagreement about which duplicate counts
                    // shows up as a different op id.
                    p = "{\"op_id\": \"" + id + "\", \"op_id\": \"op9\", \"to\": \"t\"}";
                    break;
                default:
                    // The row number goes into both paths, so a path taken from another row would
                    // show. The escape in to makes the reader decode and not merely copy.
                    p = "{\"op_id\": \"" + id + "\", \"type\": \"move\", \"from\": \"/in/" +
                        std::to_string(i) + "\", \"to\": \"/out/\\u00e9" + std::to_string(i) + "\"}";
                }
                SQLite::Statement ins(db, "INSERT INTO history(ts,action,payload) VALUES('t',?,?)");
                ins.bind(1, actions[rng() % 8]);
                // On average one row in 25 gets an SQL NULL as its payload: bind() with an index
                // alone binds NULL.
                if (rng() % 25 == 0)
                    ins.bind(2);
                else
                    ins.bind(2, p);
                ins.exec();
            }
            compare_choices(store, "history " + QByteArray::number(r));
            // compare_choices can leave only itself, so the loop has to stop here after the first
            // history that differs.
            if (QTest::currentTestFailed())
                return;
        }
    }

    // History tables written by another program, whose ids need not tell rows apart. The store
    // leaves such a table as it is, and the lean pass must never take one row's members for
    // another's.
    void foreignTables_data() {
        QTest::addColumn<QByteArray>("create");
        QTest::addColumn<QList<QByteArray>>("rows"); // each: id, action, op
        QTest::newRow("no primary key, one id twice")
            << QByteArray("CREATE TABLE history(id INTEGER, ts, action, payload)")
            << QList<QByteArray>{"5 move A", "5 move B", "6 undo A"};
        // As text 5 and 05 are two ids, but read as integers both give 5.
        QTest::newRow("text ids that read as one number")
            << QByteArray("CREATE TABLE history(id TEXT, ts TEXT, action TEXT, payload TEXT)")
            << QList<QByteArray>{"5 move A", "05 move B", "6 undo A"};
        // The primary key keeps the text ids apart, yet both still read as 5, and the table has no
        // rowid to fall back on.
        QTest::newRow("without rowid")
            << QByteArray("CREATE TABLE history(id TEXT PRIMARY KEY, ts, action, payload) WITHOUT ROWID")
            << QList<QByteArray>{"5 move A", "05 move B", "6 undo A"};
        // Id and op_id agree in the first two rows; only type and paths tell them apart. With B
        // undone, A is left as the operation to undo.
        QTest::newRow("one operation sorted twice under one id")
            << QByteArray("CREATE TABLE history(id INTEGER, ts, action, payload)")
            << QList<QByteArray>{"5 move A", "5 exclude A", "7 move B", "8 undo B"};
    }
    void foreignTables() {
        QFETCH(QByteArray, create);
        QFETCH(QList<QByteArray>, rows);
        TestHome home;
        const QString db_path = home.db_path(u"p"_qs);
        // SQLite creates a database file but not the folder it lies in, and here the file has to
        // be there before the store.
        QDir().mkpath(QFileInfo(db_path).path());
        {
            // The block closes this connection before Store opens the same file.
            SQLite::Database db(db_path.toStdString(), SQLite::OPEN_READWRITE | SQLite::OPEN_CREATE);
            db.exec(create.toStdString());
            int n = 0;
            for (const QByteArray& row : rows) {
                const QList<QByteArray> f = row.split(' ');
                // Each row its own paths, so that a member taken from the wrong row shows.
                const std::string k = std::to_string(++n);
                const std::string payload = "{\"op_id\": \"" + f[2].toStdString() + "\", \"type\": \"" +
                                            f[1].toStdString() + "\", \"from\": \"/in/" + k +
                                            "\", \"to\": \"/out/" + k + "\"}";
                SQLite::Statement ins(db, "INSERT INTO history(id,ts,action,payload) VALUES(?,'t',?,?)");
                // The id is bound as text in each case. A column declared INTEGER turns it into a
                // number by its affinity, while a TEXT column keeps 05 as it is.
                ins.bind(1, f[0].toStdString());
                ins.bind(2, f[1].toStdString());
                ins.bind(3, payload);
                ins.exec();
            }
        }
        Store store(db_path);
        compare_choices(store, QTest::currentDataTag());
    }

    void scanVisitsEveryRowInOrder() {
        TestHome home;
        const QString db_path = home.db_path(u"p"_qs);
        Store store(db_path);
        // The two log() calls produce ids 1 and 3; the row between them comes from another
        // connection and has a NULL payload.
        store.log(u"move"_qs, {{u"op_id"_qs, u"a"_qs}});
        {
            SQLite::Database db(db_path.toStdString(), SQLite::OPEN_READWRITE);
            db.exec("INSERT INTO history(ts,action,payload) VALUES('t','x',NULL)");
        }
        store.log(u"undo"_qs, {{u"op_id"_qs, u"a"_qs}});
        QList<qint64> ids;
        QList<QByteArray> actions;
        store.scan_history([&](const HistoryRowView& row) {
            ids.append(row.id);
            // action is a view, so its bytes are copied while the callback runs and not relied on
            // afterwards.
            actions.append(QByteArray(row.action.data(), row.action.size()));
        });
        QCOMPARE(ids, (QList<qint64>{1, 2, 3}));
        QCOMPARE(actions, (QList<QByteArray>{"move", "x", "undo"}));
        // A NULL payload reads as an empty object, whereas an id without a row, such as 9, gives
        // no event at all.
        const std::optional<HistoryEvent> second = store.history_event(2);
        QVERIFY(second.has_value());
        QCOMPARE(second->action, u"x"_qs);
        QVERIFY(second->payload.isEmpty());
        QVERIFY(!store.history_event(9).has_value());
    }
};

QUILLANE_TEST_MAIN(HistoryReadTest)
#include "test_history_read.moc"
