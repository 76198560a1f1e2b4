// The session worker end to end: its own thread and connection, the real MariaDB, PDF files read back.
#include "agent/tqcglobal.h"
#include "agent/tqcsessionworker.h"

#include "tests/support/pdfreadback.h"
#include "tests/support/testdatabase.h"
#include "tests/support/testservices.h"

#include <QDir>
#include <QFile>
#include <QPointer>
#include <QSettings>
#include <QSqlDatabase>
#include <QTemporaryDir>
#include <QThread>
#include <QtTest>

#include <memory>

namespace {

// Returns an empty string when the file can't be opened. Nothing reports that here, which is why
// initTestCase() checks the report fixture for content before any test relies on it.
QString fixtureText(const QString &name)
{
    QFile file(QStringLiteral(PELORIN_FIXTURES_DIR "/") + name);
    if (!file.open(QIODevice::ReadOnly))
        return QString();
    return QString::fromUtf8(file.readAll());
}

// Makes extracted PDF text comparable: runs of whitespace collapse to one space and blank lines
// drop out, so spacing doesn't matter but wording and line order still do. "  Unit   1001 \n\n"
// gives the single entry "Unit 1001".
QStringList lines(const QString &text)
{
    QStringList result;
    const QStringList raw = text.split(QLatin1Char('\n'));
    for (const QString &line : raw) {
        const QString simple = line.simplified();
        if (!simple.isEmpty())
            result << simple;
    }
    return result;
}

// What the worker tells its view; lives on the test's thread, so the signals arrive queued as in the view.
class Recorder : public QObject
{
    Q_OBJECT

public:
    struct Result
    {
        uint unitId, overwrite, auditStat, auditType;
        bool success;
        QString message;
    };
    // Kept as a list, not just the last value, so that a worker reporting twice fails the size
    // checks.
    QList<Result> results;
    QList<uint> preIntents;
    int finishedCount = 0;

public slots:
    void onResult(uint nUnitID, uint nOverwrite, uint nAuditStat, uint nAuditType, bool bSuccess, QString sErrMsg)
    {
        results.append({nUnitID, nOverwrite, nAuditStat, nAuditType, bSuccess, sErrMsg});
    }
    // Records only a successful announcement with no message. One with other flags or with a text
    // leaves the list as it was, and the count the test expects doesn't match.
    void onPreIntent(uint nUnitID, bool bPreIntent, bool bSuccess, QString sMsg)
    {
        if (bPreIntent && bSuccess && sMsg.isEmpty())
            preIntents.append(nUnitID);
    }
    void onFinished() { ++finishedCount; }
};

// One print as a session hands it over; the fields are the worker's constructor arguments.
struct Job
{
    // The defaults describe a print that succeeds, and the expected texts in the tests repeat
    // them. A test changes only the fields it is about.
    quint32 unitId = 1001;
    quint32 lotId = 41;
    int transformId = 7;
    // Three different values, so that two of them swapped on the way through the worker show up in
    // the reported result.
    quint32 overwrite = 3, auditStat = 4, auditType = 5;
    int refurb = -1;
    // Read from disk again for each Job that is created.
    QString definition = fixtureText(QStringLiteral("reports/session_worker.xml"));
    QString formatName = QStringLiteral("Session Worker");
    QString companyName = QStringLiteral("Quarrix Refurbishing");
    QString companyLogo = QStringLiteral("logo.png");
    QString serverId = QStringLiteral("S-1");
    bool toPrinter = false;
    // A printer name if toPrinter is set, otherwise a folder. Left empty for a PDF, it stands for
    // the current test's output folder, see makeWorker().
    QString outputName;
    int copies = 1;
    // Picks what the PDF is named after: 1 the unit id, 2 the serial number, 3 the asset tag.
    // namesThePdfFile_data() also covers a value outside these.
    quint32 nameType = 1;
    QString password;   // empty: the test database's
};

} // namespace

// Most tests fill a Job, turn it into a worker with makeWorker(), let run() wait for the end of
// its thread, then compare what the Recorder collected with the files left in m_out.
class TstTqcSessionWorker : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();
    void cleanupTestCase();

    void rendersTheUnitToPdf_data();
    void rendersTheUnitToPdf();
    void namesThePdfFile_data();
    void namesThePdfFile();
    void movesOlderFilesAside();
    void moveAsideKeepsPercentSigns();
    void failures_data();
    void failures();
    void startsAfterTheDelay();
    void unstartedWorkerGoesWithItsContext();

private:
    TqcSessionWorker *makeWorker(const Job &job) const;
    // Runs the worker on its thread until it and its thread are gone.
    bool run(TqcSessionWorker *worker, Recorder &recorder, quint32 delayMs = 0);

    QTemporaryDir m_settingsDir;
    std::unique_ptr<TqcGlobal> m_global;
    std::unique_ptr<TestDatabase> m_db;
    // Replaced before each test and each data row, so the tests can count files exactly.
    std::unique_ptr<QTemporaryDir> m_out;
};

void TstTqcSessionWorker::initTestCase()
{
    QVERIFY(m_settingsDir.isValid());
    // Has to come before the first QSettings object is created, since the path doesn't affect
    // existing ones. It keeps the tests away from the settings of the user running them.
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, m_settingsDir.path());
    // The worker needs none of the secrets: no keyring is asked.
    qputenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=" + m_settingsDir.filePath(QStringLiteral("no-bus")).toUtf8());
    m_global = std::make_unique<TqcGlobal>(QStringLiteral("TormelTPX-test-worker"));
    QVERIFY(!fixtureText(QStringLiteral("reports/session_worker.xml")).isEmpty());
    PELORIN_REQUIRE_SERVICE("mariadb");
    m_db = std::make_unique<TestDatabase>(QStringList{QStringLiteral("quarrix.sql"),
                                                      QStringLiteral("render_certificate.sql")});
    QVERIFY2(m_db->isValid(), qPrintable(m_db->errorText()));
}

void TstTqcSessionWorker::init()
{
    // Removes what an earlier row stored, such as "logging/postaction", which would otherwise
    // change the announcements the next one sees.
    QSettings(TqcGlobal::settingsOrganization(), TqcGlobal::settingsApplication()).clear();
    m_global->setDoubleAuditing(false);
    // namesThePdfFile() overwrites the serial number of this row, while rendersTheUnitToPdf()
    // expects SN-ABC-123 in the text.
    QVERIFY(m_db->exec(QStringLiteral("UPDATE Units SET SerialNumber = 'SN-ABC-123', AssetTag = 'AT-9' "
                                      "WHERE UnitID = 1001")));
    m_out = std::make_unique<QTemporaryDir>();
    QVERIFY(m_out->isValid());
}

void TstTqcSessionWorker::cleanup()
{
    m_out.reset();
}

void TstTqcSessionWorker::cleanupTestCase()
{
    m_db.reset();
}

TqcSessionWorker *TstTqcSessionWorker::makeWorker(const Job &job) const
{
    // For a printer the name goes through unchanged, even if empty; the output folder steps in
    // only for a PDF.
    const QString output = job.outputName.isEmpty() && !job.toPrinter ? m_out->path() : job.outputName;
    // The arguments are matched by position and many neighbours share a type, so the compiler
    // won't notice two of them swapped. An empty job password means the test database's own; a
    // wrong one has to be non-empty.
    return new TqcSessionWorker(job.unitId, job.lotId, job.transformId, job.overwrite, job.auditStat, job.auditType,
                                job.refurb, job.definition, job.formatName, job.companyName, job.companyLogo,
                                job.serverId, QByteArray("record key"), job.toPrinter, output, job.copies,
                                job.nameType, m_db->host(), m_db->port(), m_db->databaseName(), m_db->user(),
                                job.password.isEmpty() ? m_db->password() : job.password,
                                QStringLiteral("MYSQL_OPT_RECONNECT=1"));
}

// Returns false if the worker or its thread still exists after about a minute. Callers check that
// before they look at the results, which are complete only once both are gone.
bool TstTqcSessionWorker::run(TqcSessionWorker *worker, Recorder &recorder, quint32 delayMs)
{
    // Connected before the start, so that no signal can be missed.
    connect(worker, &TqcSessionWorker::reportFinished, &recorder, &Recorder::onResult);
    connect(worker, &TqcSessionWorker::logPreIntent, &recorder, &Recorder::onPreIntent);
    connect(worker, &TqcSessionWorker::finished, &recorder, &Recorder::onFinished);
    // Has to outlive the wait: a worker whose start is still pending is deleted along with its
    // context, as unstartedWorkerGoesWithItsContext() shows.
    QObject context;
    // Worker and thread are deleted without this function's doing. The guarded pointers turn null
    // when that happens, where plain ones would dangle.
    QPointer<TqcSessionWorker> guardedWorker(worker);
    QPointer<QThread> thread(TqcSessionWorker::startOnThread(worker, &context, delayMs));
    bool gone = false;
    // At most 1200 rounds of 50 ms, so 60 seconds. qWait() runs the event loop, which delivers the
    // queued signals to the recorder; a plain sleep would hold them back.
    for (int i = 0; i < 1200 && !gone; ++i) {
        QTest::qWait(50);
        gone = thread.isNull() && guardedWorker.isNull();
    }
    // Anything queued after the end would show now.
    QCoreApplication::processEvents();
    return gone;
}

// Each row gives the inputs of refurbMark() and the line the report prints for its result: without
// double auditing the mark is unset, with it the first pass gives 0 and the second 1.
void TstTqcSessionWorker::rendersTheUnitToPdf_data()
{
    QTest::addColumn<bool>("doubleAuditing");
    QTest::addColumn<quint32>("sessionAudit");
    QTest::addColumn<bool>("postAction");
    QTest::addColumn<QString>("markLine");
    QTest::newRow("single audit") << false << 2u << false << "Mark unset cycle 0";
    QTest::newRow("double audit, first pass") << true << 1u << true << "Mark 0 cycle 0";
    QTest::newRow("double audit, second pass") << true << 2u << true << "Mark 1 cycle 1";
}

void TstTqcSessionWorker::rendersTheUnitToPdf()
{
    QFETCH(bool, doubleAuditing);
    QFETCH(quint32, sessionAudit);
    QFETCH(bool, postAction);
    QFETCH(QString, markLine);
    // Both settings are in place before the worker is built, so it doesn't matter when it reads
    // them.
    m_global->setDoubleAuditing(doubleAuditing);
    TqcGlobal::setSettingsValue(QStringLiteral("logging/postaction"), postAction);
    const QStringList connectionsBefore = QSqlDatabase::connectionNames();

    Job job;
    job.refurb = TqcSessionWorker::refurbMark(doubleAuditing, sessionAudit);
    // Both kinds of quotes, to show that the name reaches the page unaltered.
    job.companyName = QStringLiteral("Quarrix \"Refurbishing\" 'Ltd'");
    Recorder recorder;
    QVERIFY(run(makeWorker(job), recorder));

    QCOMPARE(recorder.results.size(), 1);
    const Recorder::Result result = recorder.results.first();
    QVERIFY2(result.success, qPrintable(result.message));
    QCOMPARE(result.message, QString());
    // The ids and codes have to come back as they were handed over, since the receiver has nothing
    // else to tell which print a result belongs to.
    QCOMPARE(QList<uint>({result.unitId, result.overwrite, result.auditStat, result.auditType}),
             QList<uint>({1001, 3, 4, 5}));
    QCOMPARE(recorder.finishedCount, 1);
    QCOMPARE(recorder.preIntents, postAction ? QList<uint>{1001} : QList<uint>{});
    // The worker's connection is gone with it.
    QCOMPARE(QSqlDatabase::connectionNames(), connectionsBefore);

    const QString file = m_out->filePath(QStringLiteral("1001.pdf"));
    const PdfReadback::Info info = PdfReadback::info(file);
    QVERIFY2(info.valid, qPrintable(info.error));
    QCOMPARE(info.pages, 1);
    // Compares the whole text in order, so a missing, extra or moved line fails too.
    QCOMPARE(lines(PdfReadback::text(file)),
             QStringList({"Unit 1001 lot 41 transform 7", "Company Quarrix \"Refurbishing\" 'Ltd' logo logo.png",
                          "Server S-1", "Overwrite 3 status 4 type 5", "Serial SN-ABC-123 model Server 14",
                          markLine}));
}

void TstTqcSessionWorker::namesThePdfFile_data()
{
    QTest::addColumn<quint32>("nameType");
    QTest::addColumn<QVariant>("serial");   // the unit's SerialNumber; null for NULL
    QTest::addColumn<QString>("expected");
    QTest::newRow("unit id") << 1u << QVariant("SN-1") << "1001.pdf";
    QTest::newRow("serial number") << 2u << QVariant("SN-ABC-123") << "SN-ABC-123.pdf";
    QTest::newRow("asset tag") << 3u << QVariant("SN-1") << "AT-9.pdf";
    // An empty string is not a null QVariant, so this row stores '' while "no serial number"
    // stores NULL. Both fall back to the unit id.
    QTest::newRow("empty serial number") << 2u << QVariant("") << "1001.pdf";
    QTest::newRow("blank serial number") << 2u << QVariant("   ") << "1001.pdf";
    QTest::newRow("no serial number") << 2u << QVariant(QVariant::String) << "1001.pdf";
    QTest::newRow("unknown name type") << 9u << QVariant("SN-1") << "1001.pdf";
    // A serial number never leads out of the folder or names a device.
    QTest::newRow("serial with folders") << 2u << QVariant("../up/x") << ".._up_x.pdf";
    // Each reserved character becomes one underscore and none are merged: the neighbours ? and "
    // after the c give two.
    QTest::newRow("serial with reserved characters") << 2u << QVariant("a:b*c?\"d|e<f>g\\h") << "a_b_c__d_e_f_g_h.pdf";
}

void TstTqcSessionWorker::namesThePdfFile()
{
    QFETCH(quint32, nameType);
    QFETCH(QVariant, serial);
    QFETCH(QString, expected);
    // A null variant leaves the bare word NULL. Other values are quoted with their backslashes
    // doubled, because MariaDB reads a backslash as an escape: g\h is sent as g\\h and stored as
    // g\h. Single quotes are not escaped, so a row must not contain one.
    QString literal = QStringLiteral("NULL");
    if (!serial.isNull())
        literal = QLatin1Char('\'')
                  + serial.toString().replace(QLatin1String("\\"), QLatin1String("\\\\")) + QLatin1Char('\'');
    QString error;
    QVERIFY2(m_db->exec(QStringLiteral("UPDATE Units SET SerialNumber = %1 WHERE UnitID = 1001").arg(literal), &error),
             qPrintable(error));

    Job job;
    job.nameType = nameType;
    Recorder recorder;
    QVERIFY(run(makeWorker(job), recorder));
    QCOMPARE(recorder.results.size(), 1);
    QVERIFY2(recorder.results.first().success, qPrintable(recorder.results.first().message));

    // Hidden files are included because ".._up_x.pdf" starts with a dot and would be left out of
    // the listing on Unix.
    QCOMPARE(QDir(m_out->path()).entryList(QDir::Files | QDir::Hidden), QStringList{expected});
    QVERIFY(PdfReadback::info(m_out->filePath(expected)).valid);
    // A slash taken as a path separator could have left a folder behind.
    QVERIFY(QDir(m_out->path()).entryList(QDir::Dirs | QDir::NoDotAndDotDot).isEmpty());
}

// With 1001.pdf and the suffixes 1 to 3 taken, the existing 1001.pdf has to become 1001_4.pdf, the
// first free number, and the new report takes over the plain name. The older copies keep their
// names and contents.
void TstTqcSessionWorker::movesOlderFilesAside()
{
    auto write = [this](const QString &name, const QByteArray &content) {
        QFile file(m_out->filePath(name));
        return file.open(QIODevice::WriteOnly) && file.write(content) == content.size();
    };
    QVERIFY(write(QStringLiteral("1001.pdf"), "latest"));
    for (int n = 1; n <= 3; ++n)
        QVERIFY(write(QStringLiteral("1001_%1.pdf").arg(n), "older " + QByteArray::number(n)));

    Recorder recorder;
    QVERIFY(run(makeWorker(Job()), recorder));
    QCOMPARE(recorder.results.size(), 1);
    QVERIFY2(recorder.results.first().success, qPrintable(recorder.results.first().message));

    // A missing file yields a marker text, so a failed comparison shows that it is absent and not
    // merely empty.
    auto read = [this](const QString &name) {
        QFile file(m_out->filePath(name));
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
    };
    QCOMPARE(read(QStringLiteral("1001_4.pdf")), QByteArray("latest"));
    for (int n = 1; n <= 3; ++n)
        QCOMPARE(read(QStringLiteral("1001_%1.pdf").arg(n)), "older " + QByteArray::number(n));
    QCOMPARE(PdfReadback::info(m_out->filePath(QStringLiteral("1001.pdf"))).pages, 1);
    // The new 1001.pdf plus the suffixes 1 to 4.
    QCOMPARE(QDir(m_out->path()).entryList(QDir::Files).size(), 5);
}

// A folder or serial number holding "%1" or "%2" is a name like any other: the older file moves next to itself.
void TstTqcSessionWorker::moveAsideKeepsPercentSigns()
{
    QDir out(m_out->path());
    QVERIFY(out.mkpath(QStringLiteral("out%2")));
    // Both place markers occur in the path, so filling in the path and then the number with
    // successive arg() calls would replace parts of the name itself.
    const QString path = out.filePath(QStringLiteral("out%2/SN%1.pdf"));
    for (const QString &name : {path, out.filePath(QStringLiteral("out%2/SN%1_1.pdf"))}) {
        QFile file(name);
        QVERIFY(file.open(QIODevice::WriteOnly));
        // Each file contains its own original path, which later proves which of them was moved.
        file.write(name.toUtf8());
    }
    QVERIFY(TqcSessionWorker::moveExistingPdfAside(path));
    // SN%1.pdf is gone from its place, and since _1 was taken it moved to _2.
    QCOMPARE(QDir(out.filePath(QStringLiteral("out%2"))).entryList(QDir::Files),
             (QStringList{"SN%1_1.pdf", "SN%1_2.pdf"}));
    QFile moved(out.filePath(QStringLiteral("out%2/SN%1_2.pdf")));
    QVERIFY(moved.open(QIODevice::ReadOnly));
    QCOMPARE(QString::fromUtf8(moved.readAll()), path);
}

void TstTqcSessionWorker::failures_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("message");   // the start of the worker's message
    QTest::addColumn<bool>("preIntent");    // the "PRINT" intent was announced first
    // The only row without an announcement: the connection fails before the worker gets that far.
    QTest::newRow("connection does not open") << "password" << "Unable to open database connection" << false;
    QTest::newRow("no free name for the older file") << "full" << "Unable to rename pdf file" << true;
    QTest::newRow("unit not in the database") << "unit" << "Data not found in datasource: unit" << true;
    // An empty start matches any text, so for this row and the next the test asks only that some
    // message is given.
    QTest::newRow("malformed definition") << "xml" << "" << true;
    QTest::newRow("empty definition") << "empty" << "" << true;
    // A company name "{GET}" in the settings would ask the operator, which no worker can.
    QTest::newRow("parameter asks the operator") << "ask" << "Parameter CompanyName asks for input" << true;
    QTest::newRow("printer not available") << "printer" << "Printer \"No Such Printer\" is not available." << true;
}

void TstTqcSessionWorker::failures()
{
    QFETCH(QString, kind);
    QFETCH(QString, message);
    QFETCH(bool, preIntent);
    // Without this setting no intent is announced, and the preIntent column would have nothing to
    // tell apart.
    TqcGlobal::setSettingsValue(QStringLiteral("logging/postaction"), true);
    const QStringList connectionsBefore = QSqlDatabase::connectionNames();

    Job job;
    if (kind == QLatin1String("password")) {
        job.password = QStringLiteral("not-the-password");
    } else if (kind == QLatin1String("full")) {
        // Fills 1001.pdf and 1001_1.pdf to 1001_100.pdf, 101 files in all, which leaves the worker
        // no suffix it is willing to use.
        for (int n = 0; n <= 100; ++n) {
            QFile file(m_out->filePath(n ? QStringLiteral("1001_%1.pdf").arg(n) : QStringLiteral("1001.pdf")));
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write("kept");
        }
    } else if (kind == QLatin1String("unit")) {
        job.unitId = 999;
    } else if (kind == QLatin1String("xml")) {
        // Well-formed up to its end, but the options and PXReport elements are never closed.
        job.definition = QStringLiteral("<PXReport version=\"2.20\"><options><pagesize>A5</pagesize>");
    } else if (kind == QLatin1String("empty")) {
        job.definition.clear();
    } else if (kind == QLatin1String("ask")) {
        job.companyName = QStringLiteral("{GET}");
    } else if (kind == QLatin1String("printer")) {
        job.toPrinter = true;
        job.outputName = QStringLiteral("No Such Printer");
    }
    Recorder recorder;
    QVERIFY(run(makeWorker(job), recorder));

    QCOMPARE(recorder.results.size(), 1);
    const Recorder::Result result = recorder.results.first();
    QVERIFY(!result.success);
    QVERIFY2(!result.message.isEmpty() && result.message.startsWith(message), qPrintable(result.message));
    // Takes the unit id from the job, because the "unit" row asks for 999. A failure has to be as
    // traceable to its print as a success.
    QCOMPARE(QList<uint>({result.unitId, result.overwrite, result.auditStat, result.auditType}),
             QList<uint>({job.unitId, 3, 4, 5}));
    QCOMPARE(recorder.finishedCount, 1);
    QCOMPARE(recorder.preIntents.size(), preIntent ? 1 : 0);
    // The connection has to be removed on the failing paths too, including the one where it never
    // opened.
    QCOMPARE(QSqlDatabase::connectionNames(), connectionsBefore);

    if (kind == QLatin1String("full")) {
        // Nothing was run: every file keeps its contents, none was added.
        QCOMPARE(QDir(m_out->path()).entryList(QDir::Files).size(), 101);
        QFile file(m_out->filePath(QStringLiteral("1001.pdf")));
        QVERIFY(file.open(QIODevice::ReadOnly));
        QCOMPARE(file.readAll(), QByteArray("kept"));
    }
}

// Checks the lower bound only. The measured time also includes the rendering and the 50 ms polling
// steps of run(), so an upper limit would depend on the machine.
void TstTqcSessionWorker::startsAfterTheDelay()
{
    Recorder recorder;
    QElapsedTimer clock;
    clock.start();
    QVERIFY(run(makeWorker(Job()), recorder, 400));
    QVERIFY(clock.elapsed() >= 400);
    QCOMPARE(recorder.results.size(), 1);
    QVERIFY2(recorder.results.first().success, qPrintable(recorder.results.first().message));
}

// Doesn't use run(), which would wait for a start that is not meant to happen. The delay of 60000
// ms is far longer than the test, so the worker is still waiting when its context goes.
void TstTqcSessionWorker::unstartedWorkerGoesWithItsContext()
{
    Recorder recorder;
    TqcSessionWorker *worker = makeWorker(Job());
    connect(worker, &TqcSessionWorker::reportFinished, &recorder, &Recorder::onResult);
    QPointer<TqcSessionWorker> guardedWorker(worker);
    QPointer<QThread> thread;
    {
        QObject view;
        thread = TqcSessionWorker::startOnThread(worker, &view, 60000);
        QVERIFY(!thread.isNull());
        QVERIFY(!thread->isRunning());
    }
    // Checked right after the scope ends, with no event loop in between: worker and thread have to
    // be deleted together with the view, not by a deferred delete.
    QVERIFY(guardedWorker.isNull());
    QVERIFY(thread.isNull());
    // Gives a signal that was queued regardless the chance to arrive before the recorder is
    // checked.
    QTest::qWait(50);
    QVERIFY(recorder.results.isEmpty());
    QVERIFY(QDir(m_out->path()).entryList(QDir::Files).isEmpty());
}

// Supplies the application object that the event loop in qWait() needs. The moc include has to
// stay, as classes with Q_OBJECT are defined in this source file.
QTEST_MAIN(TstTqcSessionWorker)
#include "tst_tqcsessionworker.moc"
