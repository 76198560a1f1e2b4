#include <QtTest>

#include <QPrinter>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QTemporaryDir>

#include "engine/outputs/pxreportpdfoutput.h"
#include "engine/pxreport.h"
#include "engine/render/pxreportrowreplay.h"
#include "tests/support/certificatereport.h"
#include "tests/support/pdfreadback.h"
#include "tests/support/testdatabase.h"
#include "tests/support/testservices.h"

namespace {

const QString Connection = QStringLiteral("replay-run");

// The SELECT statements the connection's session has run so far.
int selectsRun()
{
    QSqlQuery status(QSqlDatabase::database(Connection));
    if (!status.exec(QStringLiteral("SHOW SESSION STATUS LIKE 'Com_select'")) || !status.next())
        return -1;
    return status.value(1).toInt();
}

struct Printed
{
    bool ok = false;
    QString error;
    int pages = 0;
    QStringList pageTexts;
    int statements = 0;
};

// The certificate of unit 1001 as the session worker prints it to PDF, with the row replay kept to
// the limit (0: every statement read from the database each time). beforeSecondOpening runs when a
// data source opens for the second time in the run, that is as the second pass starts.
Printed print(const QString &definition, const QString &file, int replayLimit,
              const std::function<void()> &beforeSecondOpening = {}, int *selectsAtSecondRow = nullptr)
{
    Printed printed;
    PXReport report;
    CertificateReport::prepare(report, definition, Connection);
    report.setRowReplayLimit(replayLimit);
    QStringList opened;
    QObject::connect(&report, &PXReport::dataSourceOpen, &report, [&](const QString &text) {
        if (opened.contains(text) && beforeSecondOpening && !opened.contains(QStringLiteral("again"))) {
            opened << QStringLiteral("again");
            beforeSecondOpening();
        }
        opened << text;
    });
    auto *output = new PXReportPdfOutput(2, -1, QPrinter::PdfFormat);
    output->setFileName(file);
    report.setOutput(output, true);
    const int before = selectsRun();
    if (selectsAtSecondRow) {
        *selectsAtSecondRow = -1;
        QObject::connect(&report, qOverload<int>(&PXReport::dataRowProgress), &report, [&](int) {
            if (*selectsAtSecondRow < 0)
                *selectsAtSecondRow = selectsRun() - before;
        });
    }
    printed.ok = report.runReport();
    printed.statements = selectsRun() - before;
    printed.error = report.lastErrorMsg();
    const PdfReadback::Info info = PdfReadback::info(file);
    printed.pages = info.pages;
    for (int page = 1; page <= info.pages; ++page)
        printed.pageTexts << PdfReadback::text(file, page);
    return printed;
}

} // namespace

class TestRowReplay : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();

    void replaysTheRowsOfAStatement_data();
    void replaysTheRowsOfAStatement();
    void failedStatementsAreNotKept();

    void replayPrintsWhatTwoReadsPrint_data();
    void replayPrintsWhatTwoReadsPrint();
    void rowWrittenBetweenThePasses_data();
    void rowWrittenBetweenThePasses();
    void childStatementsRunAhead_data();
    void childStatementsRunAhead();

private:
    QTemporaryDir m_dir;
    TestDatabase *m_db = nullptr;
};

void TestRowReplay::initTestCase()
{
    QVERIFY(m_dir.isValid());
    PELORIN_REQUIRE_SERVICE("mariadb");
    m_db = new TestDatabase({QStringLiteral("quarrix.sql"), QStringLiteral("render_certificate.sql")});
    QVERIFY2(m_db->isValid(), qPrintable(m_db->errorText()));
    QVERIFY(m_db->connection(Connection).isOpen());
    QVERIFY(!CertificateReport::fixtureDefinition().isEmpty());
}

void TestRowReplay::cleanupTestCase()
{
    delete m_db;
    m_db = nullptr;
}

void TestRowReplay::replaysTheRowsOfAStatement_data()
{
    QTest::addColumn<bool>("forwardOnly");
    QTest::newRow("scrollable") << false;
    QTest::newRow("forward only") << true;
}

// On a driver that cannot tell a result's size (SQLite): the replayed result moves, reads and
// counts as the database's did, and the same query runs another statement afterwards.
void TestRowReplay::replaysTheRowsOfAStatement()
{
    QFETCH(bool, forwardOnly);
    const QString name = QStringLiteral("replay-sqlite");
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
        db.setDatabaseName(QStringLiteral(":memory:"));
        QVERIFY(db.open());
        QSqlQuery setup(db);
        QVERIFY(setup.exec(QStringLiteral("CREATE TABLE t (n INTEGER, s TEXT)")));
        QVERIFY(setup.exec(QStringLiteral("INSERT INTO t VALUES (1, 'one'), (2, NULL), (3, 'three')")));

        PXReportRowReplay replay;
        const PXReportDataSource *source = nullptr;
        const QString statement = QStringLiteral("SELECT n, s FROM t ORDER BY n");
        QStringList seen;
        for (int round = 0; round < 2; ++round) {
            QSqlQuery query(db);
            query.setForwardOnly(forwardOnly);
            QVERIFY(replay.exec(query, statement, source));
            QCOMPARE(query.isForwardOnly(), forwardOnly);
            QCOMPARE(query.size(), -1);
            QCOMPARE(query.record().fieldName(1), QStringLiteral("s"));
            QString rows;
            while (query.next())
                rows += QStringLiteral("%1:%2:%3 ")
                            .arg(query.at())
                            .arg(query.value(0).toInt())
                            .arg(query.isNull(1) ? QStringLiteral("null") : query.value(1).toString());
            QCOMPARE(query.at(), int(QSql::AfterLastRow));
            seen << rows;
            if (!forwardOnly) {
                QVERIFY(query.last() && query.value(QStringLiteral("s")).toString() == QLatin1String("three"));
                QVERIFY(query.previous() && query.isNull(1));
                QVERIFY(query.seek(0) && query.value(0).toInt() == 1);
                QVERIFY(!query.seek(3));
            }
            // The query goes to the database for a statement it has not seen.
            QVERIFY(replay.exec(query, QStringLiteral("SELECT COUNT(*) FROM t WHERE n > %1").arg(round), source));
            QVERIFY(query.next());
            QCOMPARE(query.value(0).toInt(), 3 - round);
        }
        QCOMPARE(seen.first(), QStringLiteral("0:1:one 1:2:null 2:3:three "));
        QCOMPARE(seen.last(), seen.first());
        // The first statement once, the counts once each.
        QCOMPARE(replay.statementsRun(), 3);
        QCOMPARE(replay.keptValues(), 3 * 2 + 2);
    }
    QSqlDatabase::removeDatabase(name);
}

void TestRowReplay::failedStatementsAreNotKept()
{
    const QString name = QStringLiteral("replay-sqlite-failures");
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
        db.setDatabaseName(QStringLiteral(":memory:"));
        QVERIFY(db.open());
        PXReportRowReplay replay;
        const PXReportDataSource *source = nullptr;
        for (int round = 0; round < 2; ++round) {
            QSqlQuery query(db);
            QVERIFY(!replay.exec(query, QStringLiteral("SELECT n FROM nosuch"), source));
            QVERIFY(query.lastError().text().contains(QLatin1String("nosuch")));
        }
        QCOMPARE(replay.statementsRun(), 2);
        QCOMPARE(replay.keptValues(), 0);
    }
    QSqlDatabase::removeDatabase(name);
}

void TestRowReplay::replayPrintsWhatTwoReadsPrint_data()
{
    QTest::addColumn<QString>("definition");
    QTest::addColumn<int>("limit");
    QTest::addColumn<int>("pages");
    QTest::addColumn<bool>("eachStatementOnce");

    // Page X of Y over two pages, groups whose header prints again on the next page, the erasure
    // state from a child source refreshed with every drive.
    const QString certificate = CertificateReport::fixtureDefinition();
    // Each kind of drive on pages of its own: the group breaks the page.
    QString newPages = certificate;
    newPages.replace(QStringLiteral("reprintHeader=\"true\""),
                     QStringLiteral("reprintHeader=\"true\" startsOnNewPage=\"true\""));
    // Low pages: the drives run over many, group footers and headers meet page breaks.
    QString narrow = certificate;
    narrow.replace(QStringLiteral("<pagesize>A4</pagesize>"),
                   QStringLiteral("<pagesize width=\"210\" height=\"120\">CUSTOM</pagesize>"));

    QTest::newRow("certificate") << certificate << int(PXReportRowReplay::DefaultLimit) << 2 << true;
    QTest::newRow("groups on new pages") << newPages << int(PXReportRowReplay::DefaultLimit) << 3 << true;
    QTest::newRow("many page breaks") << narrow << int(PXReportRowReplay::DefaultLimit) << 0 << true;
    // Past the limit the statements go to the database again, as without the replay.
    QTest::newRow("beyond the limit") << certificate << 1 << 2 << false;
}

void TestRowReplay::replayPrintsWhatTwoReadsPrint()
{
    QFETCH(QString, definition);
    QFETCH(int, limit);
    QFETCH(int, pages);
    QFETCH(bool, eachStatementOnce);
    const QString tag = QString::fromLatin1(QTest::currentDataTag()).replace(QLatin1Char(' '), QLatin1Char('_'));

    const Printed read = print(definition, m_dir.filePath(tag + QStringLiteral("-read.pdf")), 0);
    QVERIFY2(read.ok, qPrintable(read.error));
    const Printed replayed = print(definition, m_dir.filePath(tag + QStringLiteral("-replayed.pdf")), limit);
    QVERIFY2(replayed.ok, qPrintable(replayed.error));

    if (pages > 0)
        QCOMPARE(replayed.pages, pages);
    QVERIFY(replayed.pages > 1);
    QCOMPARE(replayed.pageTexts, read.pageTexts);
    QVERIFY2(replayed.pageTexts.last().contains(QStringLiteral("Page %1 of %1").arg(replayed.pages)),
             qPrintable(replayed.pageTexts.last()));

    // Reading twice runs the unit's and the drives' statements and one per drive in each pass (and
    // again at steps back); the replay runs each of them once.
    const int distinct = 2 + 30;
    QVERIFY2(read.statements > 2 * distinct, qPrintable(QString::number(read.statements)));
    if (eachStatementOnce)
        QCOMPARE(replayed.statements, distinct);
    else
        QVERIFY2(replayed.statements > distinct, qPrintable(QString::number(replayed.statements)));
}

void TestRowReplay::rowWrittenBetweenThePasses_data()
{
    QTest::addColumn<int>("limit");
    QTest::addColumn<bool>("replayed");
    QTest::newRow("replayed") << int(PXReportRowReplay::DefaultLimit) << true;
    // Without the replay the second pass reads the new drive that the first pass never counted.
    QTest::newRow("read twice") << 0 << false;
}

// A drive recorded while the certificate prints, after the counting pass: the pages must still
// agree with the page count and with each other.
void TestRowReplay::rowWrittenBetweenThePasses()
{
    QFETCH(int, limit);
    QFETCH(bool, replayed);
    const QString definition = CertificateReport::fixtureDefinition();
    const QString tag = QString::fromLatin1(QTest::currentDataTag()).replace(QLatin1Char(' '), QLatin1Char('_'));
    const Printed before = print(definition, m_dir.filePath(tag + QStringLiteral("-before.pdf")), limit);
    QVERIFY2(before.ok, qPrintable(before.error));

    QString error;
    bool written = false;
    const Printed during = print(definition, m_dir.filePath(tag + QStringLiteral("-during.pdf")), limit, [&] {
        written = m_db->exec(QStringLiteral("INSERT INTO Units_Devices (UnitID, Refurbished, Didx, Type, Erased, "
                                            "Category, Size, Info1) VALUES (1001, 0, 31, 1, 1, 'SSD', '256 GB', "
                                            "'DRV-LATE')"),
                             &error);
    });
    const bool removed =
        m_db->exec(QStringLiteral("DELETE FROM Units_Devices WHERE UnitID = 1001 AND Didx = 31"), &error);
    QVERIFY2(written && removed, qPrintable(error));
    QVERIFY2(during.ok, qPrintable(during.error));

    const QString text = during.pageTexts.join(QLatin1Char('\n'));
    if (replayed) {
        // Both passes read the drives once, before the new one came.
        QCOMPARE(during.pageTexts, before.pageTexts);
        QVERIFY(!text.contains(QLatin1String("DRV-LATE")));
    } else {
        // The fault the replay mends: the second pass alone prints it.
        QVERIFY(text.contains(QLatin1String("DRV-LATE")));
        QVERIFY(during.pageTexts != before.pageTexts);
    }
}

void TestRowReplay::childStatementsRunAhead_data()
{
    QTest::addColumn<QString>("definition");
    QTest::addColumn<int>("limit");
    QTest::addColumn<int>("atSecondRow");

    const QString certificate = CertificateReport::fixtureDefinition();
    // The same statement with the drive's index as a value of the parent: its text could change with
    // anything of the parent's row, so it is not run ahead.
    QString byValue = certificate;
    byValue.replace(QStringLiteral("AND Didx = {ID}"), QStringLiteral("AND Didx = $D{drives.Didx}"));
    QVERIFY(byValue != certificate);

    // The unit's and the drives' statements, then at the first drive the erasure state of all 30.
    QTest::newRow("by the key") << certificate << int(PXReportRowReplay::DefaultLimit) << 2 + 30;
    QTest::newRow("by a value of the parent") << byValue << int(PXReportRowReplay::DefaultLimit) << 2 + 2;
    // Without rows kept for the run there is nothing to run ahead for. With room for one value nothing runs
    // ahead either: the unit's and the drives' rows are too many to keep (a statement not kept runs twice),
    // the first drive's state fills the room, and the second drive's is not kept.
    QTest::newRow("without the replay") << certificate << 0 << 2 + 2;
    QTest::newRow("replay full") << certificate << 1 << 2 * 2 + 1 + 2;
}

// At the parent's first row a child runs the statements of the parent's later rows together, so that
// the rows do not each wait for the database; the document stays the same.
void TestRowReplay::childStatementsRunAhead()
{
    QFETCH(QString, definition);
    QFETCH(int, limit);
    QFETCH(int, atSecondRow);
    const QString tag = QString::fromLatin1(QTest::currentDataTag()).replace(QLatin1Char(' '), QLatin1Char('_'));

    const Printed read = print(definition, m_dir.filePath(tag + QStringLiteral("-read.pdf")), 0);
    QVERIFY2(read.ok, qPrintable(read.error));
    int selects = -1;
    const Printed printed =
        print(definition, m_dir.filePath(tag + QStringLiteral("-ahead.pdf")), limit, {}, &selects);
    QVERIFY2(printed.ok, qPrintable(printed.error));
    QCOMPARE(selects, atSecondRow);
    QCOMPARE(printed.pageTexts, read.pageTexts);
    QVERIFY(printed.pageTexts.join(QLatin1Char('\n')).contains(QLatin1String("NOT ERASED")));
    if (limit == int(PXReportRowReplay::DefaultLimit))
        QCOMPARE(printed.statements, 2 + 30);
}

QTEST_MAIN(TestRowReplay)
#include "tst_rowreplay.moc"
