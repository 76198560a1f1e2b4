// A printer session's worker on the real CUPS queue: built from the session and the agent's connection as the
// view builds it, two copies of the unit's page read back from the printed job; a failed run submits no job.
#include "agent/core/tqcprintjobs.h"
#include "agent/core/tqcprintrequest.h"
#include "agent/core/tqxauditdata.h"
#include "agent/core/tqxsessionconf.h"

#include "tests/agent/core/printrecorder.h"
#include "tests/support/pdfreadback.h"
#include "tests/support/testdatabase.h"
#include "tests/support/testservices.h"

#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QSettings>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

namespace {

QString fixtureDefinition()
{
    QFile definition(QStringLiteral(PELORIN_FIXTURES_DIR "/reports/session_worker.xml"));
    return definition.open(QIODevice::ReadOnly) ? QString::fromUtf8(definition.readAll()) : QString();
}

TqxAuditData printedUnit()
{
    return TqxAuditData(QStringLiteral("S-1"), QString(), QStringLiteral("HW-1"), QStringLiteral("ann"), QString(),
                        41, 1001, 1, 3, 4, 5, TqxAuditData::FromServicePacket);
}

// A held job of a few bytes on the queue: its number, 0 on failure. Held, it never reaches the device.
int submitHeldJob(const QString &queue, const QString &file)
{
    QProcess lp;
    lp.start(QStringLiteral("lp"), {QStringLiteral("-d"), queue, QStringLiteral("-H"), QStringLiteral("hold"), file});
    if (!lp.waitForFinished(30000) || lp.exitCode() != 0)
        return 0;
    const QRegularExpressionMatch match =
        QRegularExpression(QStringLiteral("request id is \\S+-(\\d+)")).match(QString::fromLocal8Bit(lp.readAll()));
    return match.hasMatch() ? match.captured(1).toInt() : 0;
}

void cancelJob(const QString &queue, int job)
{
    QProcess::execute(QStringLiteral("cancel"), {QStringLiteral("%1-%2").arg(queue, QString::number(job))});
}

// Runs the print on its thread until it is reported and the thread is gone; the view's result.
bool runWorker(const TqcPrintRequest &request, bool *success, QString *message)
{
    *success = false;
    *message = QStringLiteral("no result");
    PrintRecorder recorder;
    recorder.start(request);
    bool gone = false;
    for (int i = 0; i < 1200 && !gone; ++i) {
        QTest::qWait(50);
        gone = recorder.allReported() && TqcPrintJobs::instance()->running() == 0;
    }
    QCoreApplication::processEvents();
    if (!recorder.results().isEmpty()) {
        *success = recorder.results().first().success;
        *message = recorder.results().first().message;
    }
    return gone;
}

} // namespace

class TstTqcSessionWorkerPrinter : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void printsCopiesOnTheQueue();
    void failedRunSubmitsNoJob();

private:
    // A printer session on the test queue, run for printedUnit() with the agent's connection "TPX".
    TqcPrintRequest makeRequest(const QString &definition, int copies) const;

    QTemporaryDir m_dir;
    std::unique_ptr<TestDatabase> m_db;
    QString m_queue;
};

void TstTqcSessionWorkerPrinter::initTestCase()
{
    PELORIN_REQUIRE_SERVICE("mariadb");
    PELORIN_REQUIRE_SERVICE("cups");
    QVERIFY(m_dir.isValid());
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, m_dir.path());
    m_db = std::make_unique<TestDatabase>(QStringList{QStringLiteral("quarrix.sql"),
                                                      QStringLiteral("render_certificate.sql")});
    QVERIFY2(m_db->isValid(), qPrintable(m_db->errorText()));
    QVERIFY(m_db->connection(QStringLiteral("TPX")).isOpen());
    m_queue = qEnvironmentVariable("PELORIN_TEST_PRINTER");
    QVERIFY(!fixtureDefinition().isEmpty());
}

TqcPrintRequest TstTqcSessionWorkerPrinter::makeRequest(const QString &definition, int copies) const
{
    TqxSessionConf conf;
    conf.sName = QStringLiteral("Session A");
    conf.bIsPrinter = true;
    conf.sPrinter = m_queue;
    conf.sLayout = QStringLiteral("Session Worker");
    conf.nCopies = copies;
    conf.sReportDef = definition;
    conf.nTransformID = 7;
    return TqcPrintRequest::forUnit(printedUnit(), conf, m_queue, QStringLiteral("Quarrix Refurbishing"),
                                    QStringLiteral("logo.png"), 1, QStringLiteral("S-1"), QByteArray("record key"),
                                    false, QStringLiteral("TPX"));
}

void TstTqcSessionWorkerPrinter::printsCopiesOnTheQueue()
{
    const QString device = qEnvironmentVariable("PELORIN_TEST_PRINTER_FILE");
    QFile::remove(device);
    bool success = false;
    QString message;
    QVERIFY(runWorker(makeRequest(fixtureDefinition(), 2), &success, &message));
    QVERIFY2(success, qPrintable(message));

    const QString printed = m_dir.filePath(QStringLiteral("printed.pdf"));
    QString error;
    QVERIFY2(PdfReadback::waitForPrintedJob(m_queue, device, printed, 60000, &error), qPrintable(error));
    const PdfReadback::Info info = PdfReadback::info(printed);
    QVERIFY2(info.valid, qPrintable(info.error));
    QCOMPARE(info.pages, 2);
    for (int page = 1; page <= 2; ++page) {
        const QString text = PdfReadback::text(printed, page).simplified();
        QVERIFY2(text.startsWith(QLatin1String("Unit 1001 lot 41 transform 7 Company Quarrix Refurbishing logo "
                                               "logo.png Server S-1 Overwrite 3 status 4 type 5 Serial SN-ABC-123")),
                 qPrintable(text));
    }
}

// A header taller than the page fails the run after its page began: the queue gets no job (no blank sheet, no
// sheet with the error on it). The jobs before and after it follow each other without a number in between.
void TstTqcSessionWorkerPrinter::failedRunSubmitsNoJob()
{
    const QString marker = m_dir.filePath(QStringLiteral("marker.txt"));
    {
        QFile file(marker);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("marker\n");
    }
    QString definition = fixtureDefinition();
    definition.replace(QLatin1String("<reportheader id=\"RH\" height=\"70\">"),
                       QLatin1String("<reportheader id=\"RH\" height=\"400\">"));
    QVERIFY(definition.contains(QLatin1String("height=\"400\"")));

    const int before = submitHeldJob(m_queue, marker);
    QVERIFY(before > 0);
    bool success = true;
    QString message;
    QVERIFY(runWorker(makeRequest(definition, 1), &success, &message));
    const int after = submitHeldJob(m_queue, marker);
    cancelJob(m_queue, before);
    cancelJob(m_queue, after);
    QVERIFY(!success);
    QVERIFY(!message.isEmpty());
    QCOMPARE(after, before + 1);
}

QTEST_MAIN(TstTqcSessionWorkerPrinter)
#include "tst_tqcsessionworkerprinter.moc"
