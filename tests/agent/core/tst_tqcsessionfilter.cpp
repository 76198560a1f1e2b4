// A session's filters over units released to it, against the real MariaDB.
#include "agent/core/tqcsessionfilter.h"
#include "agent/core/tqxauditdata.h"
#include "agent/core/tqxsessionconf.h"

#include "tests/support/testdatabase.h"
#include "tests/support/testservices.h"

#include <QElapsedTimer>
#include <QScopeGuard>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QtTest>

#include <memory>
#include <optional>

// Checks which units a session accepts and why it rejects the others, using a MariaDB filled with
// two lots, two units and their devices. Table rows pair a session's settings with a unit and
// expect a verdict, and for accepted units the lot number read from the database. Further tests
// cover the text of the condition statement, decisions made off the calling thread, the
// short-lived memory of lot numbers, and statements that the server ends for running too long. The
// slots share one database, so those that add rows remove them again. Both enums are registered
// because they travel through QTest columns.
Q_DECLARE_METATYPE(TqcSessionFilter::Verdict)
Q_DECLARE_METATYPE(TqcSessionFilter::StatementEnd)

namespace {

// The baseline session: it sets no user, lot, condition or plugin, so those filters let a unit
// through. Tests copy it and change only the setting under test.
TqxSessionConf session()
{
    TqxSessionConf conf;
    conf.sName = QStringLiteral("Session B");
    conf.sPrinter = QStringLiteral("Front desk");
    conf.sLayout = QStringLiteral("Certificate");
    return conf;
}

// The defaults match unit 1001 in the database, and the baseline session accepts them. Target
// comes last, so a row naming one must also spell out the source. The constructor takes the lot
// before the unit, the reverse of the order here.
TqxAuditData unit(quint32 unitId = 1001, quint32 lotId = 41, const QString &user = QStringLiteral("ann"),
                  quint32 audit = 1, quint32 source = TqxAuditData::FromServicePacket,
                  const QString &target = QString())
{
    return TqxAuditData(QStringLiteral("S-1"), target, QStringLiteral("HW"), user, QString(), lotId, unitId, audit,
                        0, 0, 0, source);
}

} // namespace

class TstTqcSessionFilter : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void check_data();
    void check();
    void conditionStatement_data();
    void conditionStatement();
    void lotNumberOffThreadKeepsItsCharacters();
    void aLotIsAskedForOncePerMoment();
    void slowQueryHoldsOnlyItsSession_data();
    void slowQueryHoldsOnlyItsSession();
    void endedForTime_data();
    void endedForTime();
    void statementEndedForItsTimeFails_data();
    void statementEndedForItsTimeFails();

private:
    // Held by pointer so that the database is created only after the service check in
    // initTestCase() and dropped in cleanupTestCase(), not with the test object.
    std::unique_ptr<TestDatabase> m_db;
};

void TstTqcSessionFilter::initTestCase()
{
    PELORIN_REQUIRE_SERVICE("mariadb");
    m_db = std::make_unique<TestDatabase>();
    QVERIFY2(m_db->isValid(), qPrintable(m_db->errorText()));
    QVERIFY(m_db->exec(QStringLiteral("INSERT INTO Lots (LotID, Number) VALUES (41, 'L-41'), (42, 'L-42')")));
    QVERIFY(m_db->exec(QStringLiteral("INSERT INTO Units (UnitID, LotID, User, Model) VALUES "
                                      "(1001, 41, 'ann', 'Server 14'), (1002, 42, 'bob', 'Laptop 3')")));
    // 1001: an erased removed disk with its record in the first cycle, a plain drive in the second;
    // 1002: an erased removed disk without a record.
    QVERIFY(m_db->exec(QStringLiteral("INSERT INTO Units_Devices (UnitID, Refurbished, Didx, Category, Erased, Data) "
                                      "VALUES (1001, 0, 1, 'STORAGE', 4, 'a1b2'), (1001, 1, 1, 'HDD', 1, ''), "
                                      "(1002, 0, 1, 'STORAGE', 4, '')")));
    // The filter is handed no connection of its own, so the one named TPX is opened here, before
    // the first check.
    QVERIFY(m_db->connection(QStringLiteral("TPX")).isOpen());
}

void TstTqcSessionFilter::cleanupTestCase()
{
    m_db.reset();
}

// Rows are grouped by filter. A rejected row leaves the lot number empty, because check() compares
// it only for accepted units.
void TstTqcSessionFilter::check_data()
{
    QTest::addColumn<TqxSessionConf>("conf");
    QTest::addColumn<TqxAuditData>("unit");
    QTest::addColumn<bool>("doubleAuditing");
    QTest::addColumn<TqcSessionFilter::Verdict>("verdict");
    QTest::addColumn<QString>("lotNumber");   // of an accepted unit

    using F = TqcSessionFilter;
    const TqxSessionConf plain = session();
    QTest::newRow("any unit") << plain << unit() << false << F::Accepted << "L-41";

    // Target
    QTest::newRow("sent to this session") << plain << unit(1001, 41, "ann", 1, 0, "Session B") << false
                                          << F::Accepted << "L-41";
    // The target only begins with this session's name. It must be compared whole, or Session B
    // would take units meant for Session BA.
    QTest::newRow("sent to another session") << plain << unit(1001, 41, "ann", 1, 0, "Session BA") << false
                                             << F::OtherTarget << "";
    // The lower-case text is not taken for a session name, so the target filter does not apply and
    // the unit is accepted.
    QTest::newRow("target naming no session") << plain << unit(1001, 41, "ann", 1, 0, "session b") << false
                                              << F::Accepted << "L-41";

    // Origin and plugin
    TqxSessionConf kavrith = session();
    kavrith.bTDXSession = true;
    // Starts from the Kavrith session, so the plugin and user filters are reached only by units
    // that pass the origin filter.
    TqxSessionConf wipePlugin = kavrith;
    wipePlugin.sTDXPluginName = QStringLiteral("wipe");
    wipePlugin.sUser = QStringLiteral("ann");
    // A source of 1 marks a Kavrith unit. The origin must agree in both directions: a plain
    // session refuses such units, and a Kavrith session refuses plain ones.
    QTest::newRow("Kavrith unit, plain session") << plain << unit(1001, 41, "ann$__$wipe", 1, 1) << false
                                                 << F::OtherOrigin << "";
    QTest::newRow("plain unit, Kavrith session") << kavrith << unit() << false << F::OtherOrigin << "";
    QTest::newRow("Kavrith session for any plugin") << kavrith << unit(1001, 41, "ann$__$scan", 1, 1) << false
                                                    << F::Accepted << "L-41";
    // The user field carries two pieces around the separator: ann$__$wipe gives the user ann and
    // the plugin wipe, and each is compared with its own setting.
    QTest::newRow("plugin and split user match") << wipePlugin << unit(1001, 41, "ann$__$wipe", 1, 1) << false
                                                 << F::Accepted << "L-41";
    QTest::newRow("other plugin") << wipePlugin << unit(1001, 41, "ann$__$scan", 1, 1) << false << F::OtherPlugin
                                  << "";
    // Without a separator there is no plugin name to compare, so a session that asks for one
    // rejects the unit although the user matches.
    QTest::newRow("no plugin in the user field") << wipePlugin << unit(1001, 41, "ann", 1, 1) << false
                                                 << F::OtherPlugin << "";
    // Only exactly two pieces name a plugin. A third makes the field unusable for this filter,
    // even though its second piece is the wanted name.
    QTest::newRow("user field in three pieces") << wipePlugin << unit(1001, 41, "ann$__$wipe$__$x", 1, 1) << false
                                                << F::OtherPlugin << "";

    // Audit pass
    TqxSessionConf secondAudit = session();
    secondAudit.nAudit = 2;
    QTest::newRow("second audit, first-audit session") << plain << unit(1001, 41, "ann", 2) << true << F::OtherAudit
                                                       << "";
    QTest::newRow("first audit, second-audit session") << secondAudit << unit() << true << F::OtherAudit << "";
    // The same unit as in the row for a second audit, but with double auditing off: the pass
    // number no longer matters.
    QTest::newRow("audit pass ignored without double auditing") << plain << unit(1001, 41, "ann", 2) << false
                                                                << F::Accepted << "L-41";
    // An audit number of 0 means that the pass is unknown, and such a unit is not held back by the
    // pass filter.
    QTest::newRow("unit without audit number") << secondAudit << unit(1001, 41, "ann", 0) << true << F::Accepted
                                               << "L-41";

    // User and lot
    TqxSessionConf bob = session();
    bob.sUser = QStringLiteral("bob");
    // Differs from the unit's user in letter case alone.
    TqxSessionConf upperAnn = session();
    upperAnn.sUser = QStringLiteral("Ann");
    TqxSessionConf lot42 = session();
    lot42.nLotID = 42;
    lot42.sLotNumber = QStringLiteral("L-42");
    QTest::newRow("other user") << bob << unit() << false << F::OtherUser << "";
    QTest::newRow("user compared exactly") << upperAnn << unit() << false << F::OtherUser << "";
    QTest::newRow("other lot") << lot42 << unit() << false << F::OtherLot << "";
    QTest::newRow("the session's lot") << lot42 << unit(1002, 42, "bob") << false << F::Accepted << "L-42";
    // Lot 99 has no row in Lots, so the number that came with the unit must survive and not be
    // blanked by the failed look-up.
    TqxAuditData unknownLot = unit(1001, 99);
    unknownLot.sLotNumber = QStringLiteral("as sent");
    QTest::newRow("lot not in the database") << plain << unknownLot << false << F::Accepted << "as sent";

    // Removed disks
    TqxSessionConf removed = session();
    removed.bPrintForRemoved = true;
    QTest::newRow("removed disk with its record") << removed << unit() << false << F::Accepted << "L-41";
    // Unit 1002 has the same category and erase state as the first unit's removed disk. Only its
    // empty Data column makes the difference.
    QTest::newRow("removed disk without a record") << removed << unit(1002, 42, "bob") << false
                                                   << F::NoRemovedDisks << "";

    // The operator's condition
    auto condition = [](const QString &text) {
        TqxSessionConf conf = session();
        conf.sSQLQuery = text;
        return conf;
    };
    QTest::newRow("unit condition met") << condition("Units.Model = 'Server 14'") << unit() << false << F::Accepted
                                        << "L-41";
    QTest::newRow("unit condition not met") << condition("Units.Model = 'Laptop 3'") << unit() << false
                                            << F::ConditionNotMet << "";
    // Audit 2 selects the cycle with Refurbished 1, where the HDD row is. The next row asks the
    // same with audit 1, finds only the STORAGE device and is rejected.
    QTest::newRow("device condition, second cycle") << condition("Units_Devices.Category = 'HDD'")
                                                    << unit(1001, 41, "ann", 2) << false << F::Accepted << "L-41";
    QTest::newRow("device condition, first cycle") << condition("Units_Devices.Category = 'HDD'") << unit() << false
                                                   << F::ConditionNotMet << "";
    // The condition would hold for any device of the unit, so the rejection comes from the cycle
    // alone: with audit 0 no device row matches.
    QTest::newRow("device condition, no audit number") << condition("Units_Devices.Category <> ''")
                                                       << unit(1001, 41, "ann", 0) << false << F::ConditionNotMet
                                                       << "";
    // Placeholders of the statement inside the operator's text stay the operator's: "%1" is a LIKE pattern.
    QTest::newRow("device condition holding %1, not met") << condition("Units_Devices.Category LIKE '%1%'")
                                                          << unit(1001, 41, "ann", 2) << false << F::ConditionNotMet
                                                          << "";
    // The negated form guards the other direction: HDD contains no 3, so the condition holds as
    // written.
    QTest::newRow("device condition holding %3, met") << condition("Units_Devices.Category NOT LIKE '%3%'")
                                                      << unit(1001, 41, "ann", 2) << false << F::Accepted << "L-41";
    // Server 14 ends in 4, so the pattern for a final 1 fails, while '%14' in the next row
    // matches.
    QTest::newRow("unit condition holding %1, not met") << condition("Units.Model LIKE '%1'") << unit() << false
                                                        << F::ConditionNotMet << "";
    QTest::newRow("unit condition holding %1, met") << condition("Units.Model LIKE '%14'") << unit() << false
                                                    << F::Accepted << "L-41";
    // A condition the server refuses does not hold the unit back; a mistyped query therefore lets
    // units through instead of stopping the session.
    QTest::newRow("condition that does not run") << condition("NoSuchColumn = 1") << unit() << false << F::Accepted
                                                 << "L-41";
    // Not run at all: the filter must not change data.
    QTest::newRow("condition adding a statement") << condition("1 = 1); DELETE FROM Lots; SELECT (1") << unit()
                                                  << false << F::Accepted << "L-41";
}

void TstTqcSessionFilter::check()
{
    QFETCH(TqxSessionConf, conf);
    QFETCH(TqxAuditData, unit);
    QFETCH(bool, doubleAuditing);
    QFETCH(TqcSessionFilter::Verdict, verdict);
    QFETCH(QString, lotNumber);

    const TqcSessionFilter filter(conf);
    // check() writes the lot number into the unit it is given, so it works on a copy and the
    // original remains for comparing the user.
    TqxAuditData checked = unit;
    QCOMPARE(filter.check(checked, doubleAuditing), verdict);
    if (verdict == TqcSessionFilter::Accepted) {
        QCOMPARE(checked.sLotNumber, lotNumber);
        // The user stays as received, joined with its plugin.
        QCOMPARE(checked.sUser, unit.sUser);
    }
    // Counted after every row, not only after the one holding a DELETE. The figure relies on no
    // other lots being in the table while these rows run.
    QCOMPARE(m_db->select(QStringLiteral("SELECT COUNT(*) FROM Lots")), (QList<QVariantList>{{2}}));
}

// Compares exact text without touching the database, so the double space before WHERE and the
// trailing space are part of the expectation.
void TstTqcSessionFilter::conditionStatement_data()
{
    QTest::addColumn<QString>("condition");
    QTest::addColumn<quint32>("audit");
    QTest::addColumn<QString>("statement");
    // No condition gives an empty statement, so there is nothing to run.
    QTest::newRow("none") << "" << 1u << "";
    QTest::newRow("on the unit") << "Model LIKE '%1%2'" << 1u
                                 << "SELECT COUNT(*) FROM Units  WHERE Units.UnitID = 1001 AND (Model LIKE '%1%2') ";
    // Naming Units_Devices adds the join and the cycle test. The parentheses keep the operator's
    // OR from escaping that test. The cycle is the audit number less one in unsigned arithmetic: 0
    // - 1 wraps to 4294967295, a cycle that no device in the test data has.
    QTest::newRow("on its devices")
        << "Units_Devices.Info1 LIKE '%1' OR Units_Devices.Info2 = '%3'" << 0u
        << "SELECT COUNT(*) FROM Units INNER JOIN Units_Devices ON Units_Devices.UnitID = Units.UnitID  WHERE "
           "Units.UnitID = 1001 AND (Units_Devices.Info1 LIKE '%1' OR Units_Devices.Info2 = '%3') AND "
           "Units_Devices.Refurbished = 4294967295 ";
}

void TstTqcSessionFilter::conditionStatement()
{
    QFETCH(QString, condition);
    QFETCH(quint32, audit);
    QFETCH(QString, statement);
    QCOMPARE(TqcSessionFilter::conditionStatement(condition, 1001, audit), statement);
}

// The filters' lane reads the lot number on a copy of the agent's connection: a number outside the BMP comes back
// whole, not as '?'.
void TstTqcSessionFilter::lotNumberOffThreadKeepsItsCharacters()
{
    // The character lies above U+FFFF: two UTF-16 units in the string and four bytes in UTF-8,
    // which a connection limited to three-byte characters cannot carry.
    const QString number = QStringLiteral("L-43 ") + QString::fromUcs4(U"\U0001F4E6");
    QVERIFY(m_db->exec(QStringLiteral("INSERT INTO Lots (LotID, Number) VALUES (43, '%1')").arg(number)));
    QVERIFY(m_db->exec(
        QStringLiteral("INSERT INTO Units (UnitID, LotID, User, Model) VALUES (1003, 43, 'ann', 'Box')")));
    QObject receiver;
    bool decided = false;
    TqxAuditData filtered;
    TqcSessionFilter::decideOffThread(&receiver, session(), unit(1003, 43), true,
                                      [&](const TqxAuditData &answer, bool accepted) {
                                          // Takes the verdict itself, so a rejected unit also
                                          // leaves the flag false and the wait below runs out.
                                          decided = accepted;
                                          filtered = answer;
                                      });
    // The wait runs the event loop, which lets the answer reach this thread.
    QTRY_VERIFY_WITH_TIMEOUT(decided, 60000);
    QCOMPARE(filtered.sLotNumber, number);
    QVERIFY(m_db->exec(QStringLiteral("DELETE FROM Units WHERE UnitID = 1003")));
    QVERIFY(m_db->exec(QStringLiteral("DELETE FROM Lots WHERE LotID = 43")));
}

// The units of a lot that come in the same moment, for any session, cost the lot one look-up; a lot renumbered
// shows its new number once that moment is over.
void TstTqcSessionFilter::aLotIsAskedForOncePerMoment()
{
    QVERIFY(m_db->exec(QStringLiteral("INSERT INTO Lots (LotID, Number) VALUES (44, 'L-44')")));
    QVERIFY(m_db->exec(QStringLiteral("INSERT INTO Units (UnitID, LotID, User, Model) VALUES "
                                      "(1004, 44, 'ann', 'Box'), (1005, 44, 'bob', 'Box')")));
    // Runs on every way out, including an early return from a failed check, so the extra lot and
    // units do not stay for later tests.
    const auto cleanup = qScopeGuard([&] {
        m_db->exec(QStringLiteral("DELETE FROM Units WHERE UnitID IN (1004, 1005)"));
        m_db->exec(QStringLiteral("DELETE FROM Lots WHERE LotID = 44"));
    });
    // Reads the count of SELECTs made on the TPX connection. The status query is a SHOW and does
    // not raise that count itself; -1 reports that it could not be read.
    const auto selects = [] {
        QSqlQuery status(QSqlDatabase::database(QStringLiteral("TPX")));
        if (!status.exec(QStringLiteral("SHOW SESSION STATUS LIKE 'Com_select'")) || !status.next())
            return qlonglong(-1);
        return status.value(1).toLongLong();
    };
    TqxSessionConf other = session();
    other.sName = QStringLiteral("Session C");
    const qlonglong before = selects();
    QVERIFY(before >= 0);
    // Three checks over two sessions and two units share one lot. Each builds a new filter object,
    // so the remembered number must be kept outside the object. Neither session has a condition or
    // the removed-disks setting, which leaves the lot look-up as the only SELECT.
    for (const auto &[conf, unitId] : {std::pair{session(), 1004u}, {other, 1004u}, {session(), 1005u}}) {
        TqxAuditData checked = unit(unitId, 44);
        QCOMPARE(TqcSessionFilter(conf).check(checked, false), TqcSessionFilter::Accepted);
        QCOMPARE(checked.sLotNumber, QStringLiteral("L-44"));
    }
    // One SELECT for three checks: the first asks the database and the other two reuse its answer.
    QCOMPARE(selects() - before, 1);

    QVERIFY(m_db->exec(QStringLiteral("UPDATE Lots SET Number = 'L-44b' WHERE LotID = 44")));
    const auto number = [] {
        TqxAuditData checked = unit(1005, 44);
        TqcSessionFilter(session()).check(checked, false);
        return checked.sLotNumber;
    };
    // The lambda is evaluated again on each try, so a remembered L-44 is accepted for a while and
    // must give way to the new number before the timeout.
    QTRY_COMPARE_WITH_TIMEOUT(number(), QStringLiteral("L-44b"), 60000);
}

void TstTqcSessionFilter::slowQueryHoldsOnlyItsSession_data()
{
    QTest::addColumn<TqxSessionConf>("slow");
    QTest::addColumn<bool>("lockDevices");   // the removed-disks query waits for the table
    QTest::addColumn<bool>("accepted");
    TqxSessionConf sleeping = session();
    sleeping.sName = QStringLiteral("Session C");
    // SLEEP() returns 0 when it is left to finish, so the condition would be met if it ran its
    // full 12 seconds.
    sleeping.sSQLQuery = QStringLiteral("SLEEP(12) = 0");
    TqxSessionConf removed = session();
    removed.sName = QStringLiteral("Session C");
    removed.bPrintForRemoved = true;
    // Decided as a query that fails: the condition passes, the removed-disks test rejects.
    QTest::newRow("condition of 12 s") << sleeping << false << true;
    // The delay comes from the lock and not from the query, which shows that waiting for a table
    // is cut short as well.
    QTest::newRow("removed disks behind a locked table") << removed << true << false;
}

// A session whose query runs past its time holds no other session's units, and its unit is decided as the
// failure of that query on a database that answers, not filtered again without end.
void TstTqcSessionFilter::slowQueryHoldsOnlyItsSession()
{
    QFETCH(TqxSessionConf, slow);
    QFETCH(bool, lockDevices);
    QFETCH(bool, accepted);
    if (lockDevices)
        QVERIFY(m_db->exec(QStringLiteral("LOCK TABLES Units_Devices WRITE")));
    // The lock belongs to the connection that took it and would block later tests that read the
    // table, so it is released on every way out.
    const auto unlock = qScopeGuard([&] {
        if (lockDevices)
            m_db->exec(QStringLiteral("UNLOCK TABLES"));
    });
    QObject receiver;
    // Empty until the callback runs, which keeps "not decided yet" apart from "rejected".
    std::optional<bool> slowVerdict;
    std::optional<bool> otherVerdict;
    QElapsedTimer clock;
    clock.start();
    // The slow session is handed over first, so the other one can finish earlier only if it does
    // not queue behind it.
    TqcSessionFilter::decideOffThread(&receiver, slow, unit(), true,
                                      [&](const TqxAuditData &, bool verdict) { slowVerdict = verdict; });
    qint64 otherMs = -1;
    TqcSessionFilter::decideOffThread(&receiver, session(), unit(1002, 42, "bob"), true,
                                      [&](const TqxAuditData &, bool verdict) {
                                          otherVerdict = verdict;
                                          otherMs = clock.elapsed();
                                      });
    QTRY_VERIFY_WITH_TIMEOUT(otherVerdict.has_value(), 60000);
    QVERIFY(*otherVerdict);
    // Checks the order itself. If the slow unit were already decided, the test would have shown
    // nothing about one session holding up another.
    QVERIFY2(!slowVerdict.has_value(), "the slow session's query ended first");
    qInfo("the other session's unit decided after %lld ms", otherMs);
    QTRY_VERIFY_WITH_TIMEOUT(slowVerdict.has_value(), 60000);
    QCOMPARE(*slowVerdict, accepted);
    qInfo("the slow session's unit decided after %lld ms", clock.elapsed());
}

// Feeds the decision with recorded values, so both servers' behaviour is covered without running
// either. MySQL states its limit in milliseconds and MariaDB in seconds: 8000 and 8.000000 are the
// same limit.
void TstTqcSessionFilter::endedForTime_data()
{
    QTest::addColumn<QString>("error");
    QTest::addColumn<qint64>("elapsedMs");
    QTest::addColumn<QStringList>("session");   // name=value, as the server shows them
    QTest::addColumn<bool>("ended");

    const QStringList mysqlEndedOne{"max_execution_time=8000", "Max_execution_time_exceeded=1"};
    const QStringList mariadbEndedTwo{"max_statement_time=8.000000", "Max_statement_time_exceeded=2"};
    // The server's own error code settles the matter, even with no session values to compare.
    QTest::newRow("MariaDB's error") << "1969" << qint64(8003) << QStringList() << true;
    QTest::newRow("MySQL's error") << "3024" << qint64(8003) << QStringList() << true;
    QTest::newRow("MySQL's SLEEP() ended without an error") << "" << qint64(8004) << mysqlEndedOne << true;
    QTest::newRow("MariaDB's DO ended without an error") << "" << qint64(8010) << mariadbEndedTwo << true;
    // The fraction must survive the conversion: 0.5 s is 500 ms, and 600 ms is past it. Read as
    // whole seconds, the limit would become 0, which means none.
    QTest::newRow("a limit of half a second")
        << "" << qint64(600) << QStringList{"max_statement_time=0.500000", "Max_statement_time_exceeded=1"} << true;
    // Without the counter the time alone decides, and reaching the limit exactly (8000 of 8000 ms)
    // is enough.
    QTest::newRow("took the limit, the count unknown") << "" << qint64(8000) << QStringList{"max_statement_time=8"}
                                                     << true;
    // The counter overrules the clock: the statement took longer than the limit, but the server
    // says it ended none.
    QTest::newRow("took the limit, none ended")
        << "" << qint64(8001) << QStringList{"max_execution_time=8000", "Max_execution_time_exceeded=0"} << false;
    // The clock must agree too. 7990 ms is short of 8000, so the count of 2 must stem from earlier
    // statements.
    QTest::newRow("within the limit") << "" << qint64(7990) << mariadbEndedTwo << false;
    // A limit of 0 means unlimited, so neither 20 seconds nor the counter makes this a timeout.
    QTest::newRow("no limit") << "" << qint64(20000)
                              << QStringList{"max_execution_time=0", "Max_execution_time_exceeded=1"} << false;
    // Any other error is its own failure, although the time and the counter would both point to a
    // timeout.
    QTest::newRow("another error") << "1054" << qint64(9000) << mysqlEndedOne << false;
}

// A statement the server ended for its time is told from one that ran, on either server, whether the server
// said so with an error or not.
void TstTqcSessionFilter::endedForTime()
{
    QFETCH(QString, error);
    QFETCH(qint64, elapsedMs);
    QFETCH(QStringList, session);
    QFETCH(bool, ended);
    QHash<QString, QString> values;
    // Splits at the first equals sign: the name is before it, and everything after it is the
    // value.
    for (const QString &value : session)
        values.insert(value.section(QLatin1Char('='), 0, 0), value.section(QLatin1Char('='), 1));
    QCOMPARE(TqcSessionFilter::endedForTime(error, elapsedMs, values), ended);
}

void TstTqcSessionFilter::statementEndedForItsTimeFails_data()
{
    QTest::addColumn<int>("limitSeconds");
    QTest::addColumn<QString>("statement");
    QTest::addColumn<TqcSessionFilter::StatementEnd>("end");
    using E = TqcSessionFilter::StatementEnd;
    QTest::newRow("ended with an error") << 1 << "SELECT COUNT(*) FROM Units WHERE SLEEP(3) = 0" << E::Failed;
    // The server ends it, says nothing, and counts it.
    QTest::newRow("ended without an error") << 1 << "DO SLEEP(3)" << E::Failed;
    QTest::newRow("slow, within the limit") << 4 << "DO SLEEP(1.2)" << E::Ran;
    QTest::newRow("quick") << 1 << "SELECT COUNT(*) FROM Units" << E::Ran;
    QTest::newRow("refused") << 1 << "SELECT NoSuchColumn FROM Units" << E::Failed;
}

// On the real server: a statement the server ended for its time is a failure, whatever it answered.
void TstTqcSessionFilter::statementEndedForItsTimeFails()
{
    QFETCH(int, limitSeconds);
    QFETCH(QString, statement);
    QFETCH(TqcSessionFilter::StatementEnd, end);
    const QString name = QStringLiteral("limited");
    // The limit set below applies to a whole server session, so it gets a connection of its own
    // and leaves the others unlimited.
    QSqlDatabase db = m_db->connection(name);
    QVERIFY(db.isOpen());
    // Declared before the two queries, so it runs after they are destroyed. The handle is then
    // cleared before removeDatabase(), which expects that nothing still uses the connection.
    const auto close = qScopeGuard([&] {
        db.close();
        db = QSqlDatabase();
        QSqlDatabase::removeDatabase(name);
    });
    QSqlQuery limit(db);
    QVERIFY(limit.exec(QStringLiteral("SET SESSION max_statement_time = %1").arg(limitSeconds)));
    QSqlQuery query(db);
    // The connection name goes along with the query, which was created on that same connection.
    QCOMPARE(TqcSessionFilter::runStatement(query, statement, name), end);
}

QTEST_MAIN(TstTqcSessionFilter)
#include "tst_tqcsessionfilter.moc"
