/*
 * Pins down how a list of history events folds into one state for each operation, and which
 * operation an undo or a redo then picks. The tables feed hand-built events to fold_history and
 * choose_candidate and compare the outcome with literal text; no store, file or window takes part.
 * One table looks only at the chosen op id, another at the full state of a single operation, and
 * the sequence table closes the loop by appending the event each choice leads to before choosing
 * again. Event ids are set by hand because they decide which operation counts as latest.
 */
#include "engine/history.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QtTest>

using namespace Qt::StringLiterals;

// Test table columns carry their values by meta type; this declares the event list as one for
// addColumn and QFETCH.
Q_DECLARE_METATYPE(QList<HistoryEvent>)

namespace {

// The timestamp is the same for each event built here, so no expected result can hang on time:
// only the id and the place in the list differ.
HistoryEvent ev(qint64 id, const QString& action, const QJsonObject& payload) {
    return HistoryEvent{id, QStringLiteral("2024-01-01T00:00:00"), action, payload};
}

// An event as the program writes it for a sorting operation, an undo or a redo.
HistoryEvent op_event(qint64 id, const QString& action, const QString& op, const QString& type,
                      const QString& from, const QString& to) {
    // The type is passed apart from the action because an undo or redo event carries the type of
    // the operation it acts on, such as action undo with type move.
    return ev(id, action,
              QJsonObject{{QStringLiteral("op_id"), op},
                          {QStringLiteral("type"), type},
                          {QStringLiteral("from"), from},
                          {QStringLiteral("to"), to}});
}

// A sorting event of op from "/in/<op>.wav" to "/out/<op>.wav".
HistoryEvent sorted(qint64 id, const QString& op, const QString& action = QStringLiteral("move")) {
    return op_event(id, action, op, action, QStringLiteral("/in/") + op + QStringLiteral(".wav"),
                    QStringLiteral("/out/") + op + QStringLiteral(".wav"));
}

// Mirror of sorted(): from and to change places, so sorted(1, A) followed by undone(2, A) ends
// with the clip at /in/A.wav again.
HistoryEvent undone(qint64 id, const QString& op) {
    return op_event(id, QStringLiteral("undo"), op, QStringLiteral("move"),
                    QStringLiteral("/out/") + op + u".wav"_s, QStringLiteral("/in/") + op + u".wav"_s);
}

// Reduces a choice to its op id so that it fits a text column; the dash for no candidate is not
// used as an op id in these tables.
QString chosen(const QList<HistoryEvent>& events, bool for_undo) {
    const auto c = choose_candidate(fold_history(events), for_undo);
    return c ? c->op_id : QStringLiteral("-");
}

} // namespace

// QtTest pairs a slot named x_data with the slot x: the first fills a table and the second runs
// once for each row. A slot without such a partner runs once.
class HistoryTest : public QObject {
    Q_OBJECT

private slots:
    void candidate_data() {
        QTest::addColumn<QList<HistoryEvent>>("events");
        QTest::addColumn<QString>("undo");
        QTest::addColumn<QString>("redo");

        const QString A = QStringLiteral("A");
        const QString B = QStringLiteral("B");
        QTest::newRow("empty history") << QList<HistoryEvent>{} << "-"
                                       << "-";
        // Having an op id is not enough, and neither is a sorting action: the undo_error event has
        // the first without the second, and the two move events have the second with op_id absent
        // or empty.
        QTest::newRow("diagnostic events and events without op_id")
            << QList<HistoryEvent>{
                   ev(1, QStringLiteral("player_init_failed"), {{QStringLiteral("error"), QStringLiteral("x")}}),
                   ev(2, QStringLiteral("undo_error"),
                         {{QStringLiteral("op_id"), A}, {QStringLiteral("error"), QStringLiteral("x")}}),
                   ev(3, QStringLiteral("move"), {{QStringLiteral("from"), u"/a"_s}, {QStringLiteral("to"), u"/b"_s}}),
                   ev(4, QStringLiteral("move"), {{QStringLiteral("op_id"), QString()}, {QStringLiteral("to"), u"/b"_s}}),
                   ev(5, QStringLiteral("restore_deferred_error"),
                         {{QStringLiteral("src"), u"/a"_s}, {QStringLiteral("error"), u"x"_s}}),
               }
            << "-"
            << "-";
        // Only a sorting event may open an operation, so an undo or redo of an op not yet known
        // has nothing to attach to and is dropped.
        QTest::newRow("undo and redo before any sorting event create nothing")
            << QList<HistoryEvent>{undone(1, A), op_event(2, u"redo"_s, B, u"move"_s, u"/x"_s, u"/y"_s)}
            << "-"
            << "-";
        // Event 1 is dropped because A does not exist yet, then event 2 creates A as applied. Were
        // the early undo remembered, the two answers would change places.
        QTest::newRow("an undo before the sorting event does not count")
            << QList<HistoryEvent>{undone(1, A), sorted(2, A)} << "A"
            << "-";
        QTest::newRow("one applied operation") << QList<HistoryEvent>{sorted(1, A)} << "A"
                                               << "-";
        QTest::newRow("the later of two operations") << QList<HistoryEvent>{sorted(1, A), sorted(2, B)} << "B"
                                                     << "-";
        QTest::newRow("the later one undone")
            << QList<HistoryEvent>{sorted(1, A), sorted(2, B), undone(3, B)} << "A"
            << "B";
        // Redo goes by when an operation was undone, not by when it was sorted: A was undone by
        // event 4 and B by event 3, so A comes first although B was sorted later.
        QTest::newRow("both undone, the older undone last")
            << QList<HistoryEvent>{sorted(1, A), sorted(2, B), undone(3, B), undone(4, A)} << "-"
            << "A";
        // If the undo_error counted, A would be the latest with id 3 against B's 2, and undo would
        // pick the wrong operation.
        QTest::newRow("a diagnostic event of an older op does not make it latest")
            << QList<HistoryEvent>{sorted(1, A), sorted(2, B),
                                   ev(3, QStringLiteral("undo_error"),
                                      {{QStringLiteral("op_id"), A}, {QStringLiteral("error"), u"x"_s}})}
            << "B"
            << "-";
        QTest::newRow("a sorting event again re-applies an undone op")
            << QList<HistoryEvent>{sorted(1, A), undone(2, A), sorted(3, A, QStringLiteral("defer"))} << "A"
            << "-";
        // Move creates no B and Redo leaves A undone. With case ignored, event 4 would redo A and
        // the answers would be A and a dash.
        QTest::newRow("action names compare exactly")
            << QList<HistoryEvent>{sorted(1, A), sorted(2, B, QStringLiteral("Move")), undone(3, A),
                                   op_event(4, u"Redo"_s, A, u"move"_s, u"/in/A.wav"_s, u"/out/A.wav"_s)}
            << "-"
            << "A";
        // Both operations end with last event id 5. A entered the map first and stays the pick, so
        // an equal id must not replace an earlier find.
        QTest::newRow("tie: the earlier in the map wins")
            << QList<HistoryEvent>{sorted(5, A), sorted(5, B)} << "A"
            << "-";
        // Both redo events carry id 7 and A's stands first in the list, yet B is expected, because
        // B's sorting event entered the map first.
        QTest::newRow("tie: map order, not list order of the latest events")
            << QList<HistoryEvent>{sorted(1, B), sorted(2, A),
                                   op_event(7, u"redo"_s, A, u"move"_s, u"/a"_s, u"/b"_s),
                                   op_event(7, u"redo"_s, B, u"move"_s, u"/a"_s, u"/b"_s)}
            << "B"
            << "-";
        // A number or an array is not converted to text: no operation named 12 or A may come out
        // of these rows.
        QTest::newRow("op_id that is not a string is skipped")
            << QList<HistoryEvent>{ev(1, QStringLiteral("move"),
                                      {{QStringLiteral("op_id"), 12}, {QStringLiteral("to"), u"/b"_s}}),
                                   ev(2, QStringLiteral("move"),
                                      {{QStringLiteral("op_id"), QJsonArray{A}},
                                       {QStringLiteral("to"), u"/b"_s}})}
            << "-"
            << "-";
        QTest::newRow("payload read as an empty object")
            << QList<HistoryEvent>{sorted(1, A), ev(2, QStringLiteral("move"), QJsonObject())} << "A"
            << "-";
    }

    void candidate() {
        QFETCH(QList<HistoryEvent>, events);
        QFETCH(QString, undo);
        QFETCH(QString, redo);
        QCOMPARE(chosen(events, true), undo);
        QCOMPARE(chosen(events, false), redo);
    }

    // The whole state of one operation after a list of events.
    void fold_data() {
        // The last six column names are repeated as strings in fold(), where QTEST looks up the
        // expected value by name; rename a column in both places.
        QTest::addColumn<QList<HistoryEvent>>("events");
        QTest::addColumn<QString>("type");
        QTest::addColumn<QString>("origin_src");
        QTest::addColumn<QString>("origin_dst");
        QTest::addColumn<QString>("state");
        QTest::addColumn<QString>("current_path");
        QTest::addColumn<qint64>("last_event_id");

        const QString A = QStringLiteral("A");
        // The first sorting event fills the whole state: origin_dst and current_path both come
        // from its to, and last_event_id is the event's own id, here 3, not its place in the list.
        QTest::newRow("sorting event") << QList<HistoryEvent>{op_event(3, u"exclude"_s, A, u"exclude"_s,
                                                                       u"/in/a.wav"_s, u"/in/_x/a.wav"_s)}
                                       << "exclude"
                                       << "/in/a.wav"
                                       << "/in/_x/a.wav"
                                       << "applied"
                                       << "/in/_x/a.wav" << qint64(3);
        // The origin pair stays as the first event set it, while current_path follows each event's
        // to: /out/c/a.wav, /in/a (1).wav, /out/c/a (1).wav. The ids skip 3, so the expected 4
        // shows that the id is taken over and not counted up.
        QTest::newRow("undo then redo to a numbered name")
            << QList<HistoryEvent>{op_event(1, u"move"_s, A, u"move"_s, u"/in/a.wav"_s, u"/out/c/a.wav"_s),
                                   op_event(2, u"undo"_s, A, u"move"_s, u"/out/c/a.wav"_s,
                                            u"/in/a (1).wav"_s),
                                   op_event(4, u"redo"_s, A, u"move"_s, u"/in/a (1).wav"_s,
                                            u"/out/c/a (1).wav"_s)}
            << "move"
            << "/in/a.wav"
            << "/out/c/a.wav"
            << "applied"
            << "/out/c/a (1).wav" << qint64(4);
        // The type stays move although event 3 is a defer. State, path and last event id do follow
        // event 3.
        QTest::newRow("second sorting event only moves current_path")
            << QList<HistoryEvent>{op_event(1, u"move"_s, A, u"move"_s, u"/in/a.wav"_s, u"/out/c/a.wav"_s),
                                   op_event(2, u"undo"_s, A, u"move"_s, u"/out/c/a.wav"_s, u"/in/a.wav"_s),
                                   op_event(3, u"defer"_s, A, u"defer"_s, u"/in/a.wav"_s, u"/in/_d/a.wav"_s)}
            << "move"
            << "/in/a.wav"
            << "/out/c/a.wav"
            << "applied"
            << "/in/_d/a.wav" << qint64(3);
        QTest::newRow("no type: the action names it")
            << QList<HistoryEvent>{ev(
                   1, u"defer"_s,
                   {{u"op_id"_s, A}, {u"from"_s, u"/in/a.wav"_s}, {u"to"_s, u"/in/_d/a.wav"_s}})}
            << "defer"
            << "/in/a.wav"
            << "/in/_d/a.wav"
            << "applied"
            << "/in/_d/a.wav" << qint64(1);
        QTest::newRow("type that is not a string: the action names it")
            << QList<HistoryEvent>{ev(1, u"exclude"_s, {{u"op_id"_s, A}, {u"type"_s, 5}, {u"to"_s, u"/t"_s}})}
            << "exclude"
            << ""
            << "/t"
            << "applied"
            << "/t" << qint64(1);
        // The boolean and the null both become empty text, and the operation is created all the
        // same.
        QTest::newRow("missing and odd paths read as empty text")
            << QList<HistoryEvent>{ev(1, u"move"_s,
                                      {{u"op_id"_s, A}, {u"from"_s, true}, {u"to"_s, QJsonValue()}})}
            << "move"
            << ""
            << ""
            << "applied"
            << "" << qint64(1);
        QTest::newRow("undo without to: its from")
            << QList<HistoryEvent>{sorted(1, A), ev(2, u"undo"_s, {{u"op_id"_s, A}, {u"from"_s, u"/here"_s}})}
            << "move"
            << "/in/A.wav"
            << "/out/A.wav"
            << "undone"
            << "/here" << qint64(2);
        // With both paths absent the fallback ends in empty text. The earlier /in/A.wav is not
        // kept, although the state and the last event id still advance.
        QTest::newRow("redo with neither from nor to")
            << QList<HistoryEvent>{sorted(1, A), undone(2, A), ev(3, u"redo"_s, {{u"op_id"_s, A}})} << "move"
            << "/in/A.wav"
            << "/out/A.wav"
            << "applied"
            << "" << qint64(3);
        QTest::newRow("redo of an applied op keeps it applied")
            << QList<HistoryEvent>{sorted(1, A), op_event(2, u"redo"_s, A, u"move"_s, u"/x"_s, u"/y"_s)}
            << "move"
            << "/in/A.wav"
            << "/out/A.wav"
            << "applied"
            << "/y" << qint64(2);
        // The expected id is 2, from the undo. A failed attempt must not make its operation look
        // more recent than it is.
        QTest::newRow("diagnostic events with the op id change nothing")
            << QList<HistoryEvent>{sorted(1, A), undone(2, A),
                                   ev(3, u"redo_error"_s, {{u"op_id"_s, A}, {u"error"_s, u"denied"_s}}),
                                   ev(4, u"undo_error"_s, {{u"op_id"_s, A}, {u"error"_s, u"denied"_s}})}
            << "move"
            << "/in/A.wav"
            << "/out/A.wav"
            << "undone"
            << "/in/A.wav" << qint64(2);
    }

    void fold() {
        QFETCH(QList<HistoryEvent>, events);
        const OperationMap map = fold_history(events);
        const auto states = map.states();
        // front() needs at least one entry; on a mismatch QCOMPARE leaves the slot before it is
        // reached.
        QCOMPARE(states.size(), 1);
        QCOMPARE(states.front().first, QStringLiteral("A"));
        const OperationState* s = &states.front().second;
        QTEST(s->type, "type");
        QTEST(s->origin_src, "origin_src");
        QTEST(s->origin_dst, "origin_dst");
        QTEST(s->state, "state");
        QTEST(s->current_path, "current_path");
        QTEST(s->last_event_id, "last_event_id");
    }

    void map_keeps_first_appearance_in_a_sorting_event() {
        // B's undo comes before its sorting event and must not place it; A's later events do not move it.
        const QList<HistoryEvent> events{undone(1, u"B"_s), sorted(2, u"C"_s),
                                         sorted(3, u"A"_s), sorted(4, u"B"_s),
                                         undone(5, u"C"_s), sorted(6, u"A"_s, u"exclude"_s)};
        const OperationMap map = fold_history(events);
        const auto states = map.states();
        QStringList ids;
        for (const auto& [id, state] : states)
            ids.append(id);
        // The sorting events come as C at 2, A at 3 and B at 4. Placing B by its undo would put it
        // first; moving an operation on its later events would put C and A behind B.
        QCOMPARE(ids, (QStringList{u"C"_s, u"A"_s, u"B"_s}));
        QCOMPARE(states.back().second.last_event_id, qint64(4));
    }

    // Requests played against a history, each appending the event a successful undo or redo
    // writes: "U" undo, "R" redo, "+X" a new sorting operation X. The result lists the
    // operation each request chose, "-" for none.
    void sequence_data() {
        // Steps are split at single blanks and picks joined by one, so the right-hand text has an
        // entry for each U or R and none for a +X step.
        QTest::addColumn<QString>("steps");
        QTest::addColumn<QString>("chosen");
        QTest::newRow("nothing to undo or redo") << "U R"
                                                 << "- -";
        // A and B are sorted as 1 and 2, B is undone as 3 and A as 4. The first R takes A, undone
        // last, the second takes B, and the third finds nothing undone.
        QTest::newRow("two ops: undo twice, redo thrice") << "+A +B U U R R R"
                                                          << "B A A B -";
        QTest::newRow("undo all, then undo again") << "+A U U"
                                                   << "A -";
        // A new operation does not clear what can be redone. After the first R, A has id 4 and C
        // has id 3, so the two undos take A and then C, and the two redos take C and then A.
        QTest::newRow("undo A, new op C, redo gives A") << "+A U +C R U U R R"
                                                        << "A A A C C A";
        QTest::newRow("undo after redo takes the redone op") << "+A +B U R U"
                                                             << "B B B";
        QTest::newRow("redo the most recently undone first") << "+A +B +C U U U R R R"
                                                             << "C B A A B C";
    }

    void sequence() {
        QFETCH(QString, steps);
        QList<HistoryEvent> events;
        QStringList picks;
        // Ids rise by one with each appended event; a step that finds no candidate uses none up
        // and leaves the history as it was.
        qint64 next_id = 1;
        for (const QString& step : steps.split(u' ')) {
            if (step.startsWith(u'+')) {
                events.append(sorted(next_id++, step.mid(1)));
                continue;
            }
            const bool for_undo = step == u"U";
            const auto c = choose_candidate(fold_history(events), for_undo);
            if (!c) {
                picks.append(QStringLiteral("-"));
                continue;
            }
            picks.append(c->op_id);
            // Undo leads back to where the clip first came from, redo to where it was first
            // sorted. The reference points into c, which lives until the end of this pass.
            const QString& target = for_undo ? c->state.origin_src : c->state.origin_dst;
            events.append(op_event(next_id++, for_undo ? u"undo"_s : u"redo"_s, c->op_id, c->state.type,
                                   c->state.current_path, target));
        }
        QTEST(picks.join(u' '), "chosen");
    }
};

// No application object is made, as nothing here needs one. The .moc include below is needed
// because a class with Q_OBJECT is defined in a source file.
QTEST_APPLESS_MAIN(HistoryTest)
#include "test_history.moc"
