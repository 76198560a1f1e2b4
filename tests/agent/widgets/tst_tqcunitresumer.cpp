// The units a journal held at a start, printed again through the sessions they were taken for, against the real
// MariaDB: an open session with the recorded configuration (under another name, as a restore gives it) takes its
// part, one with the recorded name but another configuration does not; a session that is not open prints through
// its stored configuration and its format loaded by name, its outcome in the log rows and a note; its filters run
// for a part they had not looked at; a format that no longer exists ends the part as an error.
#include "agent/core/tqcglobal.h"
#include "agent/core/tqclogtable.h"
#include "agent/core/tqclogwriter.h"
#include "agent/core/tqcprintjobs.h"
#include "agent/core/tqcsettings.h"
#include "agent/core/tqcunitjournal.h"
#include "agent/core/tqcunitway.h"
#include "agent/core/tqcunitresumer.h"
#include "agent/core/tqxauditdata.h"
#include "agent/core/tqxsessionconf.h"
#include "agent/widgets/tqcsessionview.h"

#include "tests/support/filterlane.h"
#include "tests/support/reportformatwriter.h"
#include "tests/support/sessionpages.h"
#include "tests/support/testdatabase.h"
#include "tests/support/testfiles.h"
#include "tests/support/testservices.h"

#include <QDir>
#include <QSettings>
#include <QSignalSpy>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

namespace {

TqxAuditData unit(quint32 unitId)
{
    return TqxAuditData(QStringLiteral("S-1"), QString(), QStringLiteral("HW-1"), QStringLiteral("ann"), QString(), 41,
                        unitId, 1, 0, 0, 0, TqxAuditData::FromServicePacket);
}

} // namespace

class TstTqcUnitResumer : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();

    void unitsGoBackToTheirSessions();
    void printCutOffThreeTimesIsNotTriedAgain_data();
    void printCutOffThreeTimesIsNotTriedAgain();

private:
    TqxSessionConf pdfSession(const QString &name, const QString &folder) const;
    QStringList filesIn(const QString &folder) const;

    QTemporaryDir m_dir;
    std::unique_ptr<TqcGlobal> m_global;
    std::unique_ptr<TestDatabase> m_db;
};

void TstTqcUnitResumer::initTestCase()
{
    QVERIFY(m_dir.isValid());
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, m_dir.filePath(QStringLiteral("settings")));
    qputenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=" + m_dir.filePath(QStringLiteral("no-bus")).toUtf8());
    TqxAuditData::registerMetaType();
    TqxSessionConf::registerMetaType();
    m_global = std::make_unique<TqcGlobal>(QStringLiteral("TormelTPX-test-resumer"));
    m_global->serverAccept().setServerId(QStringLiteral("S-1"));
    PELORIN_REQUIRE_SERVICE("mariadb");
    m_db = std::make_unique<TestDatabase>(QStringList{QStringLiteral("quarrix.sql"),
                                                      QStringLiteral("render_certificate.sql")});
    QVERIFY2(m_db->isValid(), qPrintable(m_db->errorText()));
    QVERIFY(m_db->exec(QStringLiteral("INSERT INTO Units (UnitID, LotID, User, Model) VALUES (1002, 41, 'bob', 'X'), "
                                      "(1003, 41, 'ann', 'Y')")));
    QVERIFY(ReportFormatWriter::insert(*m_db, 1, QStringLiteral("Session Worker"), ReportFormatWriter::params(1, 7),
                                       ReportFormatWriter::dataV0(
                                           TestFiles::fixtureText("reports/session_worker.xml").toUtf8())));
    QVERIFY(m_db->connection(QStringLiteral("TPX")).isOpen());
    QVERIFY(TqcLogTable().ensureLogTable());
    TqcSettings::setSettingsValue(QStringLiteral("logging/postaction"), true);
}

void TstTqcUnitResumer::cleanupTestCase()
{
    TqcPrintJobs::instance()->stopAndJoin(0);
    m_db.reset();
}

TqxSessionConf TstTqcUnitResumer::pdfSession(const QString &name, const QString &folder) const
{
    TqxSessionConf conf;
    conf.sName = name;
    conf.bIsPrinter = false;
    conf.sPrinter = folder;
    conf.sLayout = QStringLiteral("Session Worker");
    conf.sUser = QStringLiteral("All");
    conf.nCopies = 1;
    return conf;
}

QStringList TstTqcUnitResumer::filesIn(const QString &folder) const
{
    return QDir(folder).entryList(QDir::Files | QDir::Hidden, QDir::Name);
}

void TstTqcUnitResumer::unitsGoBackToTheirSessions()
{
    QDir dir(m_dir.path());
    for (const QString &folder : {QStringLiteral("restored"), QStringLiteral("closed"), QStringLiteral("other")})
        QVERIFY(dir.mkpath(folder));
    TqcUnitJournal journal(m_dir.filePath(QStringLiteral("journal/unitjournal.db")));
    QVERIFY(journal.open());
    TqcUnitJournal::install(&journal);
    TqcLogWriter writer(&journal);
    writer.start();

    // What the journal held: 1001 for a session now restored under another name and for one not open; 1002 for
    // the one not open, whose user filter had not looked at it yet; 1003 for a session whose format is gone.
    const TqxSessionConf restored = pdfSession(QStringLiteral("Session B"), dir.filePath(QStringLiteral("restored")));
    TqxSessionConf closed = pdfSession(QStringLiteral("Session C"), dir.filePath(QStringLiteral("closed")));
    closed.sUser = QStringLiteral("ann");
    TqxSessionConf gone = pdfSession(QStringLiteral("Session E"), dir.filePath(QStringLiteral("closed")));
    gone.sLayout = QStringLiteral("Withdrawn Format");
    QCOMPARE(journal.recordUnit(unit(1001), {restored, closed}), TqcUnitJournal::Recorded);
    QVERIFY(journal.setState(unit(1001), restored.sName, TqcUnitJournal::Printing));
    QVERIFY(journal.setState(unit(1001), closed.sName, TqcUnitJournal::Accepted));
    TqxAuditData bob = unit(1002);
    bob.sUser = QStringLiteral("bob");
    QCOMPARE(journal.recordUnit(bob, {closed}), TqcUnitJournal::Recorded);
    QCOMPARE(journal.recordUnit(unit(1003), {gone}), TqcUnitJournal::Recorded);
    QVERIFY(journal.setState(unit(1003), gone.sName, TqcUnitJournal::Accepted));

    // Open now: the restored one as Session A; a Session C that writes elsewhere is another session.
    SessionPages pages;
    TqxSessionConf openRestored = restored;
    openRestored.sName = QStringLiteral("Session A");
    openRestored.sReportDef = TestFiles::fixtureText(QStringLiteral("reports/session_worker.xml"));
    TqxSessionConf openOther = pdfSession(QStringLiteral("Session C"), dir.filePath(QStringLiteral("other")));
    openOther.sReportDef = openRestored.sReportDef;
    auto *viewA = pages.addPage(new TqcSessionView(openRestored));
    auto *viewC = pages.addPage(new TqcSessionView(openOther));

    TqcUnitResumer resumer;
    QSignalSpy notes(&resumer, &TqcUnitResumer::note);
    QCOMPARE(resumer.resume(&journal, {viewA, viewC}), 3);
    QVERIFY(filtersSettled());
    QTRY_VERIFY_WITH_TIMEOUT(TqcPrintJobs::instance()->running() + TqcPrintJobs::instance()->waiting() == 0, 60000);
    QVERIFY(TqcUnitWay::instance()->flush(20000));
    QTRY_COMPARE_WITH_TIMEOUT(journal.logRowCount(), 0, 20000);

    QCOMPARE(journal.unitCount(), 0);
    QCOMPARE(filesIn(dir.filePath(QStringLiteral("restored"))), QStringList{"1001.pdf"});
    QCOMPARE(filesIn(dir.filePath(QStringLiteral("closed"))), QStringList{"1001.pdf"});
    QCOMPARE(filesIn(dir.filePath(QStringLiteral("other"))), QStringList());
    auto *tableA = viewA->findChild<QTableWidget *>(QStringLiteral("tbl_Units"));
    QCOMPARE(tableA->rowCount(), 1);
    QCOMPARE(tableA->item(0, 2)->text(), QStringLiteral("OK (resumed)"));
    QCOMPARE(viewC->findChild<QTableWidget *>(QStringLiteral("tbl_Units"))->rowCount(), 0);
    QStringList said;
    for (const QList<QVariant> &note : qAsConst(notes))
        said << note.first().toString();
    said.sort();
    QCOMPARE(said, (QStringList{"Unit 1001 of Session C (not open) from the unit journal: OK",
                                "Unit 1003 of Session E (not open) from the unit journal: ERROR: Report document "
                                "source is empty"}));
    // Each print's rows under the letter of the session that printed it; 1003, whose format is gone, an ERROR
    // row under the letter of its recorded session.
    QList<QVariantList> rows = m_db->select(QStringLiteral("SELECT Status, ErrorCode, UnitID FROM Cust_TPXLog ORDER BY ID"));
    std::sort(rows.begin(), rows.end(), [](const QVariantList &a, const QVariantList &b) {
        return a.at(1).toString() + a.at(0).toString() < b.at(1).toString() + b.at(0).toString();
    });
    QCOMPARE(rows, (QList<QVariantList>{{"OK", "A", 1001}, {"PRINT", "A", 1001}, {"OK", "C", 1001},
                                         {"PRINT", "C", 1001}, {"ERROR", "E", 1003}}));
    writer.stop();
    writer.wait();
    TqcUnitJournal::install(nullptr);
}

QTEST_MAIN(TstTqcUnitResumer)
void TstTqcUnitResumer::printCutOffThreeTimesIsNotTriedAgain_data()
{
    // Unit 1003's part: the cut-offs counted at earlier starts, its state now; and how many other parts the
    // program's end found printing with it.
    QTest::addColumn<int>("before");
    QTest::addColumn<int>("state");
    QTest::addColumn<int>("others");
    QTest::addColumn<bool>("printed");
    QTest::newRow("alone, cut off once before") << 1 << int(TqcUnitJournal::Printing) << 0 << true;
    QTest::newRow("alone, cut off twice before") << 2 << int(TqcUnitJournal::Printing) << 0 << false;
    // Killed from outside in the middle of a burst: which of them ended the program cannot be told.
    QTest::newRow("with two others, cut off twice before") << 2 << int(TqcUnitJournal::Printing) << 2 << true;
    // Waiting for the database is no print the end cut off.
    QTest::newRow("waiting, cut off twice before") << 2 << int(TqcUnitJournal::Waiting) << 0 << true;
}

// The prints the program's end cut off print again one at a time, before a part that had not started; one cut
// off alone counts, and its third cut-off ends it.
void TstTqcUnitResumer::printCutOffThreeTimesIsNotTriedAgain()
{
    QFETCH(int, before);
    QFETCH(int, state);
    QFETCH(int, others);
    QFETCH(bool, printed);
    QVERIFY(m_db->exec(QStringLiteral("INSERT IGNORE INTO Units (UnitID, LotID, User, Model) VALUES "
                                      "(1004, 41, 'ann', 'Z'), (1005, 41, 'ann', 'Z'), (1006, 41, 'ann', 'Z')")));
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    TqcUnitJournal journal(dir.filePath(QStringLiteral("journal/unitjournal.db")));
    QVERIFY(journal.open());
    TqcUnitJournal::install(&journal);
    const auto uninstall = qScopeGuard([] { TqcUnitJournal::install(nullptr); });
    const TqxSessionConf session = pdfSession(QStringLiteral("Session G"), dir.path());
    QCOMPARE(journal.recordUnit(unit(1003), {session}), TqcUnitJournal::Recorded);
    QVERIFY(journal.setState(unit(1003), session.sName, TqcUnitJournal::Accepted));
    QList<TqcUnitJournal::Step> counted;
    for (int i = 0; i < before; ++i)
        counted << TqcUnitJournal::Step::cutOff(unit(1003), session.sName, true);
    QVERIFY(journal.apply(counted));
    QVERIFY(journal.setState(unit(1003), session.sName, TqcUnitJournal::State(state), QStringLiteral("gone"),
                             QDateTime::currentDateTime()));
    QList<quint32> cutOff;
    for (int i = 0; i < others; ++i) {
        cutOff << 1004 + quint32(i);
        QCOMPARE(journal.recordUnit(unit(cutOff.last()), {session}), TqcUnitJournal::Recorded);
        QVERIFY(journal.setState(unit(cutOff.last()), session.sName, TqcUnitJournal::Printing));
    }
    if (state == TqcUnitJournal::Printing)
        cutOff.prepend(1003);
    // Its filters had taken it; its print had not started.
    QCOMPARE(journal.recordUnit(unit(1006), {session}), TqcUnitJournal::Recorded);
    QVERIFY(journal.setState(unit(1006), session.sName, TqcUnitJournal::Accepted));

    // Which prints ran beside each one as it started.
    QStringList starts;
    const QMetaObject::Connection started = connect(
        TqcPrintJobs::instance(), &TqcPrintJobs::printStarted, this, [&](QObject *, const TqcPrintRequest &request) {
            starts << QStringLiteral("%1:%2").arg(request.pUnit.nUnitID).arg(TqcPrintJobs::instance()->running());
        });
    const auto disconnectStarted = qScopeGuard([&] { disconnect(started); });
    TqcUnitResumer resumer;
    QSignalSpy notes(&resumer, &TqcUnitResumer::note);
    QCOMPARE(resumer.resume(&journal, {}), others + 2);
    QVERIFY(filtersSettled());
    QTRY_VERIFY_WITH_TIMEOUT(TqcPrintJobs::instance()->running() + TqcPrintJobs::instance()->waiting() == 0, 60000);
    QVERIFY(TqcUnitWay::instance()->flush(20000));
    QCOMPARE(journal.unitCount(), 0);
    QCOMPARE(TqcPrintJobs::instance()->aloneFirstLeft(), 0);
    QCOMPARE(filesIn(dir.path()).contains(QStringLiteral("1003.pdf")), printed);
    QVERIFY(filesIn(dir.path()).contains(QStringLiteral("1006.pdf")));

    // The cut-off ones first, each alone; then the rest.
    QStringList expected;
    for (quint32 id : qAsConst(cutOff)) {
        if (id != 1003 || printed)
            expected << QStringLiteral("%1:1").arg(id);
    }
    QCOMPARE(starts.mid(0, expected.size()), expected);
    QCOMPARE(starts.size(), expected.size() + (state == TqcUnitJournal::Printing ? 1 : 2));

    QTRY_COMPARE_WITH_TIMEOUT(notes.size(), others + 2, 20000);
    QStringList said;
    for (const QList<QVariant> &note : qAsConst(notes))
        said << note.first().toString();
    const QString head = QStringLiteral("Unit 1003 of Session G (not open) from the unit journal: ");
    QVERIFY2(said.contains(head + (printed ? QStringLiteral("OK")
                                           : QStringLiteral("ERROR: The print of unit 1003 was cut off 3 times; it "
                                                            "is not tried again."))),
             qPrintable(said.join(QLatin1Char('\n'))));
}

#include "tst_tqcunitresumer.moc"
