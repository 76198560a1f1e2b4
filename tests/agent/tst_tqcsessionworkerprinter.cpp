// A printer session's worker on the real CUPS queue: built from the session and the agent's connection as the
// view builds it, two copies of the unit's page read back from the printed job.
#include "agent/tqcsessionworker.h"
#include "agent/tqxauditdata.h"
#include "agent/tqxsessionconf.h"

#include "tests/support/pdfreadback.h"
#include "tests/support/testdatabase.h"
#include "tests/support/testservices.h"

#include <QFile>
#include <QPointer>
#include <QSettings>
#include <QTemporaryDir>
#include <QThread>
#include <QtTest>

// Sends one unit through a worker on its own thread to a CUPS queue and checks the PDF that comes
// out. The session's settings and the unit's data go into the worker, which reports through a
// signal and whose thread then ends. The job is afterwards fetched from the queue's output file
// and its text compared page by page. The steps build on each other: the old output goes first,
// and the PDF is read only after the worker reported success.
class TstTqcSessionWorkerPrinter : public QObject
{
    Q_OBJECT

private slots:
    void printsCopiesOnTheQueue();
};

void TstTqcSessionWorkerPrinter::printsCopiesOnTheQueue()
{
    PELORIN_REQUIRE_SERVICE("mariadb");
    PELORIN_REQUIRE_SERVICE("cups");
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, dir.path());
    TestDatabase db({QStringLiteral("quarrix.sql"), QStringLiteral("render_certificate.sql")});
    QVERIFY2(db.isValid(), qPrintable(db.errorText()));
    QVERIFY(db.connection(QStringLiteral("TPX")).isOpen());
    const QString queue = qEnvironmentVariable("PELORIN_TEST_PRINTER");
    const QString device = qEnvironmentVariable("PELORIN_TEST_PRINTER_FILE");
    // A file left by an earlier run could otherwise pass for this job's output.
    QFile::remove(device);

    QFile definition(QStringLiteral(PELORIN_FIXTURES_DIR "/reports/session_worker.xml"));
    QVERIFY(definition.open(QIODevice::ReadOnly));
    TqxSessionConf conf;
    conf.sName = QStringLiteral("Session A");
    conf.bIsPrinter = true;
    conf.sPrinter = queue;
    conf.sLayout = QStringLiteral("Session Worker");
    conf.nCopies = 2;
    conf.sReportDef = QString::fromUtf8(definition.readAll());
    conf.nTransformID = 7;
    const TqxAuditData unit(QStringLiteral("S-1"), QString(), QStringLiteral("HW-1"), QStringLiteral("ann"),
                            QString(), 41, 1001, 1, 3, 4, 5, TqxAuditData::FromServicePacket);

    TqcSessionWorker *worker = TqcSessionWorker::forUnit(unit, conf, queue, QStringLiteral("Quarrix Refurbishing"),
                                                         QStringLiteral("logo.png"), 1, QStringLiteral("S-1"),
                                                         QByteArray("record key"), false, QStringLiteral("TPX"));
    // Both start as a failure, so a worker that ends without reporting fails the test with "no
    // result".
    bool success = false;
    QString message = QStringLiteral("no result");
    // With this object as context the lambda runs in the test's thread, even when the signal comes
    // from the worker's.
    connect(worker, &TqcSessionWorker::reportFinished, this,
            [&](uint, uint, uint, uint, bool bSuccess, const QString &sErrMsg) {
                success = bSuccess;
                message = sErrMsg;
            });
    QObject view;
    // The QPointer turns null when the thread object is deleted, which is how the wait below
    // learns that the worker is done.
    QPointer<QThread> thread(TqcSessionWorker::startOnThread(worker, &view, 0));
    QTRY_VERIFY_WITH_TIMEOUT(thread.isNull(), 60000);
    QVERIFY2(success, qPrintable(message));

    const QString printed = dir.filePath(QStringLiteral("printed.pdf"));
    QString error;
    QVERIFY2(PdfReadback::waitForPrintedJob(queue, device, printed, 60000, &error), qPrintable(error));
    const PdfReadback::Info info = PdfReadback::info(printed);
    QVERIFY2(info.valid, qPrintable(info.error));
    QCOMPARE(info.pages, 2);
    for (int page = 1; page <= 2; ++page) {
        // Runs of white space become single blanks, so the layout's line breaks do not matter to
        // the comparison.
        const QString text = PdfReadback::text(printed, page).simplified();
        QVERIFY2(text.startsWith(QLatin1String("Unit 1001 lot 41 transform 7 Company Quarrix Refurbishing logo "
                                               "logo.png Server S-1 Overwrite 3 status 4 type 5 Serial SN-ABC-123")),
                 qPrintable(text));
    }
}

QTEST_MAIN(TstTqcSessionWorkerPrinter)
#include "tst_tqcsessionworkerprinter.moc"
