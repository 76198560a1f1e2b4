// The session worker end to end: its own thread and connection, the real MariaDB, PDF files read back.
#include "agent/core/tqcglobal.h"
#include "agent/core/tqcprintjobs.h"
#include "agent/core/tqcprintrequest.h"
#include "agent/core/tqcsessionworker.h"
#include "agent/core/tqcdatabaseconnections.h"
#include "agent/core/tqcsettings.h"
#include "engine/datasources/pxreportsqlbatch.h"
#include "engine/datasources/pxreportdatasourcefactory.h"
#include "engine/definition/pxreportdef.h"
#include "service/blowfishstate.h"
#include "unitsources/unitdatasourcefactory.h"

#include "tests/agent/core/printrecorder.h"
#include "tests/support/memorydatasource.h"
#include "tests/support/pdfreadback.h"
#include "tests/support/testdatabase.h"
#include "tests/support/testfiles.h"
#include "tests/support/testservices.h"

#include <QDir>
#include <QFile>
#include <QScopeGuard>
#include <QSettings>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QThread>
#include <QUuid>
#include <QtTest>

#include <memory>

namespace {

// The working definition with a report header taller than the A5 page: the run fails after the page began.
QString tallHeaderDefinition()
{
    QString definition = TestFiles::fixtureText(QStringLiteral("reports/session_worker.xml"));
    return definition.replace(QLatin1String("<reportheader id=\"RH\" height=\"70\">"),
                              QLatin1String("<reportheader id=\"RH\" height=\"400\">"));
}

// The files of a folder, hidden ones too, with their contents.
QMap<QString, QByteArray> folderContents(const QString &path)
{
    QMap<QString, QByteArray> contents;
    const QDir dir(path);
    for (const QString &name : dir.entryList(QDir::Files | QDir::Hidden)) {
        QFile file(dir.filePath(name));
        contents.insert(name, file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<unreadable>"));
    }
    return contents;
}

// A server login of its own with a bound on its connections, dropped again with the object.
class LimitedLogin
{
public:
    LimitedLogin(const TestDatabase &db, int maxConnections)
        : m_db(db),
          m_user(QStringLiteral("lim_%1").arg(QUuid::createUuid().toString(QUuid::Id128).left(12))),
          m_password(QUuid::createUuid().toString(QUuid::Id128))
    {
        m_valid = db.exec(QStringLiteral("CREATE USER '%1'@'%' IDENTIFIED BY '%2' WITH MAX_USER_CONNECTIONS %3")
                              .arg(m_user, m_password, QString::number(maxConnections)),
                          &m_error)
                  && db.exec(QStringLiteral("GRANT ALL PRIVILEGES ON `%1`.* TO '%2'@'%'")
                                 .arg(db.databaseName(), m_user),
                             &m_error);
    }
    ~LimitedLogin() { m_db.exec(QStringLiteral("DROP USER IF EXISTS '%1'@'%'").arg(m_user)); }
    bool isValid() const { return m_valid; }
    QString error() const { return m_error; }
    QString user() const { return m_user; }
    QString password() const { return m_password; }

private:
    const TestDatabase &m_db;
    QString m_user;
    QString m_password;
    QString m_error;
    bool m_valid = false;
};

// The "KillLink" source: when the run opens it, the server ends the run's own connection from another one, and
// the source opens with one row. As a "sub" source it opens before the run's other sources. The run's next query then meets a link that is gone.
struct ServerLogin
{
    QString host, user, password, databaseName;
    int port = 0;
};
ServerLogin g_killerLogin;

class LinkKillingSource : public MemoryDataSource
{
public:
    explicit LinkKillingSource(PXReportDef *def)
        : MemoryDataSource(QStringLiteral("KillLink"), {QStringLiteral("Done")}, {{1}}, def), m_def(def)
    {
    }
    bool open() override
    {
        killRunConnection();
        return MemoryDataSource::open();
    }

private:
    void killRunConnection()
    {
        QSqlQuery own(QSqlDatabase::database(m_def->connectionName(), false));
        if (!own.exec(QStringLiteral("SELECT CONNECTION_ID()")) || !own.next())
            return;
        const QString id = own.value(0).toString();
        const QString name = QStringLiteral("killer-") + QUuid::createUuid().toString(QUuid::Id128);
        {
            QSqlDatabase killer = QSqlDatabase::addDatabase(QStringLiteral("QMYSQL"), name);
            killer.setHostName(g_killerLogin.host);
            killer.setPort(g_killerLogin.port);
            killer.setUserName(g_killerLogin.user);
            killer.setPassword(g_killerLogin.password);
            killer.setDatabaseName(g_killerLogin.databaseName);
            if (killer.open()) {
                QSqlQuery kill(killer);
                kill.exec(QStringLiteral("KILL CONNECTION %1").arg(id));
                // Gone from the server's list once its thread has ended.
                for (int i = 0; i < 200; ++i) {
                    QSqlQuery left(killer);
                    if (left.exec(QStringLiteral("SELECT COUNT(*) FROM information_schema.PROCESSLIST WHERE ID = %1")
                                      .arg(id))
                        && left.next() && left.value(0).toInt() == 0)
                        break;
                    QThread::msleep(10);
                }
            }
            killer.close();
        }
        QSqlDatabase::removeDatabase(name);
    }

    PXReportDef *m_def;
};

class KillLinkFactory : public PXReportDataSourceFactory
{
public:
    PXReportDataSource *createDataSource(const QString &id, PXReportDef *def) override
    {
        if (id == QLatin1String("KillLink"))
            return new LinkKillingSource(def);
        return m_units.createDataSource(id, def);
    }

private:
    UnitDataSourceFactory m_units;
};

// One print as a session hands it over; the fields are those of its request.
struct Job
{
    quint32 unitId = 1001;
    quint32 lotId = 41;
    int transformId = 7;
    quint32 overwrite = 3, auditStat = 4, auditType = 5;
    int refurb = -1;
    QString definition = TestFiles::fixtureText(QStringLiteral("reports/session_worker.xml"));
    QString formatName = QStringLiteral("Session Worker");
    QString companyName = QStringLiteral("Quarrix Refurbishing");
    QString companyLogo = QStringLiteral("logo.png");
    QString serverId = QStringLiteral("S-1");
    bool toPrinter = false;
    QString outputName;
    int copies = 1;
    quint32 nameType = 1;
    QString user;       // empty: the test database's
    QString password;   // empty: the test database's
};

} // namespace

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
    void failedRunKeepsTheOlderPdf_data();
    void failedRunKeepsTheOlderPdf();
    void pdfBaseNames_data();
    void pdfBaseNames();
    void workerConnectOptions_data();
    void workerConnectOptions();
    void lostLinkFailsTheRun();
    void burstOfUnitsAllPrint();
    void openIsRetriedWhileTheServerIsFull();
    void printConnectionsCarryStatementsTogether();
    void nextPrintOnTheThreadSeesAFreshSession();
    void keptConnectionKilledMeanwhileCostsOnlyAFreshOne();
    void keptConnectionLivesFromItsLastPrint();
    void startsAfterTheDelay();
    void unstartedWorkerGoesWithItsContext();
#ifdef PELORIN_TEST_SEAMS
    void printThreadKeepsNoKeySchedule();
#endif

private:
    TqcPrintRequest makeRequest(const Job &job) const;
    // Hands the request to the print owner and waits until it is reported and its thread is gone.
    bool run(const TqcPrintRequest &request, PrintRecorder &recorder, quint32 delayMs = 0);
    // One print of the session's report on the one print thread, its connection's session as that report saw
    // it: the server's connection, the audit mark and a user variable the print before may have left behind.
    bool runSessionPrint(int refurb, PrintRecorder &recorder, QStringList *seen);

    QTemporaryDir m_settingsDir;
    std::unique_ptr<TqcGlobal> m_global;
    std::unique_ptr<TestDatabase> m_db;
    std::unique_ptr<QTemporaryDir> m_out;
};

void TstTqcSessionWorker::initTestCase()
{
    QVERIFY(m_settingsDir.isValid());
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, m_settingsDir.path());
    // The worker needs none of the secrets: no keyring is asked.
    qputenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=" + m_settingsDir.filePath(QStringLiteral("no-bus")).toUtf8());
    m_global = std::make_unique<TqcGlobal>(QStringLiteral("TormelTPX-test-worker"));
    QVERIFY(!TestFiles::fixtureText(QStringLiteral("reports/session_worker.xml")).isEmpty());
    PELORIN_REQUIRE_SERVICE("mariadb");
    m_db = std::make_unique<TestDatabase>(QStringList{QStringLiteral("quarrix.sql"),
                                                      QStringLiteral("render_certificate.sql")});
    QVERIFY2(m_db->isValid(), qPrintable(m_db->errorText()));
}

void TstTqcSessionWorker::init()
{
    QSettings(TqcSettings::settingsOrganization(), TqcSettings::settingsApplication()).clear();
    m_global->setDoubleAuditing(false);
    QVERIFY(m_db->exec(QStringLiteral("UPDATE Units SET SerialNumber = 'SN-ABC-123', AssetTag = 'AT-9' "
                                      "WHERE UnitID = 1001")));
    m_out = std::make_unique<QTemporaryDir>();
    QVERIFY(m_out->isValid());
    // No print thread with a connection opened ahead is left from the test before.
    TqcPrintJobs::instance()->stopAndJoin(0);
}

void TstTqcSessionWorker::cleanup()
{
    m_out.reset();
}

void TstTqcSessionWorker::cleanupTestCase()
{
    m_db.reset();
}

TqcPrintRequest TstTqcSessionWorker::makeRequest(const Job &job) const
{
    TqcPrintRequest request;
    request.sSessionName = QStringLiteral("Session A");
    request.pUnit = TqxAuditData(QStringLiteral("S-1"), QString(), QStringLiteral("HW-1"), QStringLiteral("ann"),
                                 QString(), job.lotId, job.unitId, 1, job.overwrite, job.auditStat, job.auditType,
                                 TqxAuditData::FromServicePacket);
    request.nTransformID = job.transformId;
    request.nRefurb = job.refurb;
    request.sReportDef = job.definition;
    request.sFormatName = job.formatName;
    request.sCompanyName = job.companyName;
    request.sCompanyLogo = job.companyLogo;
    request.sServerID = job.serverId;
    request.baRecordKey = QByteArray("record key");
    request.bToPrinter = job.toPrinter;
    request.sOutputName = job.outputName.isEmpty() && !job.toPrinter ? m_out->path() : job.outputName;
    request.nCopies = job.copies;
    request.nNameType = job.nameType;
    request.sDbHost = m_db->host();
    request.nDbPort = m_db->port();
    request.sDbName = m_db->databaseName();
    request.sDbUser = job.user.isEmpty() ? m_db->user() : job.user;
    request.sDbPassword = job.password.isEmpty() ? m_db->password() : job.password;
    request.sDbOptions = QStringLiteral("MYSQL_OPT_RECONNECT=1");
    return request;
}

bool TstTqcSessionWorker::run(const TqcPrintRequest &request, PrintRecorder &recorder, quint32 delayMs)
{
    TqcPrintJobs *jobs = TqcPrintJobs::instance();
    recorder.start(request, delayMs);
    bool gone = false;
    for (int i = 0; i < 1200 && !gone; ++i) {
        QTest::qWait(50);
        gone = recorder.allReported() && jobs->running() == 0 && jobs->waiting() == 0;
    }
    // Anything queued after the end would show now.
    QCoreApplication::processEvents();
    return gone;
}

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
    m_global->setDoubleAuditing(doubleAuditing);
    TqcSettings::setSettingsValue(QStringLiteral("logging/postaction"), postAction);
    const QStringList connectionsBefore = QSqlDatabase::connectionNames();

    Job job;
    job.refurb = TqcPrintRequest::refurbMark(doubleAuditing, sessionAudit);
    job.companyName = QStringLiteral("Quarrix \"Refurbishing\" 'Ltd'");
    PrintRecorder recorder;
    QVERIFY(run(makeRequest(job), recorder));

    QCOMPARE(recorder.results().size(), 1);
    const PrintRecorder::Result result = recorder.results().first();
    QVERIFY2(result.success, qPrintable(result.message));
    QCOMPARE(result.message, QString());
    QCOMPARE(QList<uint>({result.unitId, result.overwrite, result.auditStat, result.auditType}),
             QList<uint>({1001, 3, 4, 5}));
    QCOMPARE(recorder.finishedCount(), 1);
    QCOMPARE(recorder.preIntents(), postAction ? QList<uint>{1001} : QList<uint>{});
    // The worker's connection is gone with it (the print thread's connection for its next print goes with the
    // thread).
    TqcPrintJobs::instance()->stopAndJoin(0);
    QCOMPARE(QSqlDatabase::connectionNames(), connectionsBefore);

    const QString file = m_out->filePath(QStringLiteral("1001.pdf"));
    const PdfReadback::Info info = PdfReadback::info(file);
    QVERIFY2(info.valid, qPrintable(info.error));
    QCOMPARE(info.pages, 1);
    QCOMPARE(PdfReadback::lines(PdfReadback::text(file)),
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
    QTest::newRow("empty serial number") << 2u << QVariant("") << "1001.pdf";
    QTest::newRow("blank serial number") << 2u << QVariant("   ") << "1001.pdf";
    QTest::newRow("no serial number") << 2u << QVariant(QVariant::String) << "1001.pdf";
    QTest::newRow("unknown name type") << 9u << QVariant("SN-1") << "1001.pdf";
    // A serial number never leads out of the folder or names a device.
    QTest::newRow("serial with folders") << 2u << QVariant("../up/x") << ".._up_x.pdf";
    QTest::newRow("serial with reserved characters") << 2u << QVariant("a:b*c?\"d|e<f>g\\h") << "a_b_c__d_e_f_g_h.pdf";
}

void TstTqcSessionWorker::namesThePdfFile()
{
    QFETCH(quint32, nameType);
    QFETCH(QVariant, serial);
    QFETCH(QString, expected);
    QString literal = QStringLiteral("NULL");
    if (!serial.isNull())
        literal = QLatin1Char('\'')
                  + serial.toString().replace(QLatin1String("\\"), QLatin1String("\\\\")) + QLatin1Char('\'');
    QString error;
    QVERIFY2(m_db->exec(QStringLiteral("UPDATE Units SET SerialNumber = %1 WHERE UnitID = 1001").arg(literal), &error),
             qPrintable(error));

    Job job;
    job.nameType = nameType;
    PrintRecorder recorder;
    QVERIFY(run(makeRequest(job), recorder));
    QCOMPARE(recorder.results().size(), 1);
    QVERIFY2(recorder.results().first().success, qPrintable(recorder.results().first().message));

    QCOMPARE(QDir(m_out->path()).entryList(QDir::Files | QDir::Hidden), QStringList{expected});
    QVERIFY(PdfReadback::info(m_out->filePath(expected)).valid);
    QVERIFY(QDir(m_out->path()).entryList(QDir::Dirs | QDir::NoDotAndDotDot).isEmpty());
}

void TstTqcSessionWorker::movesOlderFilesAside()
{
    auto write = [this](const QString &name, const QByteArray &content) {
        QFile file(m_out->filePath(name));
        return file.open(QIODevice::WriteOnly) && file.write(content) == content.size();
    };
    QVERIFY(write(QStringLiteral("1001.pdf"), "latest"));
    for (int n = 1; n <= 3; ++n)
        QVERIFY(write(QStringLiteral("1001_%1.pdf").arg(n), "older " + QByteArray::number(n)));

    PrintRecorder recorder;
    QVERIFY(run(makeRequest(Job()), recorder));
    QCOMPARE(recorder.results().size(), 1);
    QVERIFY2(recorder.results().first().success, qPrintable(recorder.results().first().message));

    auto read = [this](const QString &name) {
        QFile file(m_out->filePath(name));
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
    };
    QCOMPARE(read(QStringLiteral("1001_4.pdf")), QByteArray("latest"));
    for (int n = 1; n <= 3; ++n)
        QCOMPARE(read(QStringLiteral("1001_%1.pdf").arg(n)), "older " + QByteArray::number(n));
    QCOMPARE(PdfReadback::info(m_out->filePath(QStringLiteral("1001.pdf"))).pages, 1);
    QCOMPARE(QDir(m_out->path()).entryList(QDir::Files).size(), 5);
}

// A folder or serial number holding "%1" or "%2" is a name like any other: the older file moves next to itself.
void TstTqcSessionWorker::moveAsideKeepsPercentSigns()
{
    QDir out(m_out->path());
    QVERIFY(out.mkpath(QStringLiteral("out%2")));
    const QString path = out.filePath(QStringLiteral("out%2/SN%1.pdf"));
    for (const QString &name : {path, out.filePath(QStringLiteral("out%2/SN%1_1.pdf"))}) {
        QFile file(name);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(name.toUtf8());
    }
    QVERIFY(TqcSessionWorker::moveExistingPdfAside(path));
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
    QTest::newRow("connection does not open") << "password" << "Unable to open database connection" << false;
    QTest::newRow("no free name for the older file") << "full" << "Unable to rename pdf file" << true;
    // Nothing is rendered for a unit the database does not know, also where the definition would print it empty.
    QTest::newRow("unit not in the database") << "unit" << "Unit 999 is not in the database." << false;
    QTest::newRow("unit not in the database, empty rows allowed")
        << "lenient" << "Unit 999999 is not in the database." << false;
    QTest::newRow("malformed definition") << "xml" << "" << true;
    QTest::newRow("empty definition") << "empty" << "" << true;
    // A company name "{GET}" in the settings would ask the operator, which no worker can.
    QTest::newRow("parameter asks the operator") << "ask" << "Parameter CompanyName asks for input" << true;
    QTest::newRow("printer not available") << "printer" << "Printer \"No Such Printer\" is not available." << true;
    QTest::newRow("pdf folder missing") << "folder" << "The PDF file \"" << true;
}

void TstTqcSessionWorker::failures()
{
    QFETCH(QString, kind);
    QFETCH(QString, message);
    QFETCH(bool, preIntent);
    TqcSettings::setSettingsValue(QStringLiteral("logging/postaction"), true);
    const QStringList connectionsBefore = QSqlDatabase::connectionNames();

    Job job;
    if (kind == QLatin1String("password")) {
        job.password = QStringLiteral("not-the-password");
    } else if (kind == QLatin1String("full")) {
        for (int n = 0; n <= 100; ++n) {
            QFile file(m_out->filePath(n ? QStringLiteral("1001_%1.pdf").arg(n) : QStringLiteral("1001.pdf")));
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write("kept");
        }
    } else if (kind == QLatin1String("unit")) {
        job.unitId = 999;
    } else if (kind == QLatin1String("lenient")) {
        job.unitId = 999999;
        job.definition.remove(QLatin1String(" emptyIsForbidden=\"true\""));
        QVERIFY(!job.definition.contains(QLatin1String("emptyIsForbidden")));
    } else if (kind == QLatin1String("xml")) {
        job.definition = QStringLiteral("<PXReport version=\"2.20\"><options><pagesize>A5</pagesize>");
    } else if (kind == QLatin1String("empty")) {
        job.definition.clear();
    } else if (kind == QLatin1String("ask")) {
        job.companyName = QStringLiteral("{GET}");
    } else if (kind == QLatin1String("printer")) {
        job.toPrinter = true;
        job.outputName = QStringLiteral("No Such Printer");
    } else if (kind == QLatin1String("folder")) {
        job.outputName = m_out->filePath(QStringLiteral("gone"));
    }
    PrintRecorder recorder;
    QVERIFY(run(makeRequest(job), recorder));

    QCOMPARE(recorder.results().size(), 1);
    const PrintRecorder::Result result = recorder.results().first();
    QVERIFY(!result.success);
    QVERIFY2(!result.message.isEmpty() && result.message.startsWith(message), qPrintable(result.message));
    QCOMPARE(QList<uint>({result.unitId, result.overwrite, result.auditStat, result.auditType}),
             QList<uint>({job.unitId, 3, 4, 5}));
    QCOMPARE(recorder.finishedCount(), 1);
    QCOMPARE(recorder.preIntents().size(), preIntent ? 1 : 0);
    TqcPrintJobs::instance()->stopAndJoin(0);
    QCOMPARE(QSqlDatabase::connectionNames(), connectionsBefore);

    // The operator knows the unit's file, not the one a run writes first.
    QVERIFY2(!result.message.contains(QLatin1String(".part")), qPrintable(result.message));
    if (kind == QLatin1String("folder"))
        QCOMPARE(result.message, QStringLiteral("The PDF file \"%1\" could not be created.")
                                     .arg(m_out->filePath(QStringLiteral("gone/1001.pdf"))));
    if (kind == QLatin1String("unit") || kind == QLatin1String("lenient"))
        QCOMPARE(folderContents(m_out->path()).keys(), QStringList());
    if (kind == QLatin1String("full")) {
        // Nothing was run: every file keeps its contents, none was added.
        QCOMPARE(QDir(m_out->path()).entryList(QDir::Files).size(), 101);
        QFile file(m_out->filePath(QStringLiteral("1001.pdf")));
        QVERIFY(file.open(QIODevice::ReadOnly));
        QCOMPARE(file.readAll(), QByteArray("kept"));
    }
}

void TstTqcSessionWorker::failedRunKeepsTheOlderPdf_data()
{
    QTest::addColumn<QStringList>("before");   // files in the folder before the run
    QTest::newRow("older file and its versions") << QStringList{"1001.pdf", "1001_1.pdf"};
    QTest::newRow("no older file") << QStringList();
}

// A run that fails after its page began leaves the folder as it was: no blank file under the unit's name, the
// good one not moved aside.
void TstTqcSessionWorker::failedRunKeepsTheOlderPdf()
{
    QFETCH(QStringList, before);
    for (const QString &name : before) {
        QFile file(m_out->filePath(name));
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("good " + name.toUtf8());
    }
    const QMap<QString, QByteArray> contents = folderContents(m_out->path());
    QCOMPARE(contents.keys(), before);

    Job job;
    job.definition = tallHeaderDefinition();
    QVERIFY(job.definition.contains(QLatin1String("height=\"400\"")));
    PrintRecorder recorder;
    QVERIFY(run(makeRequest(job), recorder));
    QCOMPARE(recorder.results().size(), 1);
    QVERIFY(!recorder.results().first().success);
    QVERIFY(!recorder.results().first().message.isEmpty());
    QCOMPARE(folderContents(m_out->path()), contents);

    // The same unit then prints: the older file moves aside only now.
    PrintRecorder again;
    QVERIFY(run(makeRequest(Job()), again));
    QCOMPARE(again.results().size(), 1);
    QVERIFY2(again.results().first().success, qPrintable(again.results().first().message));
    const QMap<QString, QByteArray> after = folderContents(m_out->path());
    const QStringList expected = before.isEmpty() ? QStringList{"1001.pdf"}
                                                  : QStringList{"1001.pdf", "1001_1.pdf", "1001_2.pdf"};
    QCOMPARE(after.keys(), expected);
    QCOMPARE(PdfReadback::info(m_out->filePath(QStringLiteral("1001.pdf"))).pages, 1);
    if (!before.isEmpty())
        QCOMPARE(after.value(QStringLiteral("1001_2.pdf")), QByteArray("good 1001.pdf"));
}

void TstTqcSessionWorker::pdfBaseNames_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("base");
    QTest::newRow("plain") << "SN-ABC-123" << "SN-ABC-123";
    QTest::newRow("blank") << "  " << "1001";
    QTest::newRow("reserved characters") << "a:b*c" << "a_b_c";
    // Windows takes these for devices, whatever their case and extension.
    QTest::newRow("CON") << "CON" << "CON_";
    QTest::newRow("con") << "con" << "con_";
    QTest::newRow("PRN") << "PRN" << "PRN_";
    QTest::newRow("Aux") << "Aux" << "Aux_";
    QTest::newRow("NUL with an extension") << "NUL.txt" << "NUL_.txt";
    QTest::newRow("COM1") << "COM1" << "COM1_";
    QTest::newRow("com9 with two extensions") << "com9.tar.gz" << "com9_.tar.gz";
    QTest::newRow("LPT5") << "LPT5" << "LPT5_";
    QTest::newRow("lpt superscript digit") << QString::fromUtf8("lpt\u00b9") << QString::fromUtf8("lpt\u00b9_");
    QTest::newRow("device with a blank before the extension") << "aux .x" << "aux_ .x";
    QTest::newRow("COM0 is no device") << "COM0" << "COM0";
    QTest::newRow("COM10 is no device") << "COM10" << "COM10";
    QTest::newRow("CONSOLE is no device") << "CONSOLE" << "CONSOLE";
    QTest::newRow("device name inside") << "XCON" << "XCON";
    QTest::newRow("device after the first dot") << "SN.CON" << "SN.CON";
    QTest::newRow("colon after a device name") << "LPT1:" << "LPT1_";
    // Windows drops a trailing dot or blank from a name.
    QTest::newRow("trailing dot") << "SN-7." << "SN-7._";
    QTest::newRow("trailing blank") << "SN-7 " << "SN-7 _";
    QTest::newRow("device with a trailing dot") << "prn." << "prn_._";
}

void TstTqcSessionWorker::pdfBaseNames()
{
    QFETCH(QString, name);
    QFETCH(QString, base);
    QCOMPARE(TqcSessionWorker::pdfBaseName(name, 1001), base);
}

void TstTqcSessionWorker::workerConnectOptions_data()
{
    QTest::addColumn<QString>("options");
    QTest::addColumn<QString>("kept");
    QTest::newRow("the agent's") << "MYSQL_OPT_RECONNECT=1" << "";
    QTest::newRow("with others") << "MYSQL_OPT_CONNECT_TIMEOUT=5;MYSQL_OPT_RECONNECT=1;UNIX_SOCKET=/run/m.sock"
                                 << "MYSQL_OPT_CONNECT_TIMEOUT=5;UNIX_SOCKET=/run/m.sock";
    QTest::newRow("spaced, lower case, no value") << " mysql_opt_reconnect ; MYSQL_OPT_READ_TIMEOUT = 9 "
                                                  << "MYSQL_OPT_READ_TIMEOUT = 9";
    QTest::newRow("none") << "" << "";
}

void TstTqcSessionWorker::workerConnectOptions()
{
    QFETCH(QString, options);
    QFETCH(QString, kept);
    QCOMPARE(TqcSessionWorker::workerConnectOptions(options), kept);
}

// The server ends the worker's connection after the audit cycle was marked: the run fails with the driver's text
// instead of printing the unmarked (first-audit) data of a session of its own the driver opened silently.
void TstTqcSessionWorker::lostLinkFailsTheRun()
{
    g_killerLogin = {m_db->host(), m_db->user(), m_db->password(), m_db->databaseName(), m_db->port()};
    KillLinkFactory factory;
    PXReportDataSourceFactory::install(&factory);
    const auto restore = qScopeGuard([] { UnitDataSourceFactory::install(); });
    m_global->setDoubleAuditing(true);
    // Every run meets a killed link: the print ends at once rather than waiting for the database.
    TqcSettings::setSettingsValue(TqcPrintJobs::retrySettingKey(), 0);

    Job job;
    job.refurb = TqcPrintRequest::refurbMark(true, 2);
    job.definition.replace(QLatin1String("<datasource id=\"unit\""),
                           QLatin1String("<datasource id=\"KillLink\" type=\"custom\" openRole=\"sub\"/>\n"
                                         "    <datasource id=\"unit\""));
    QVERIFY(job.definition.contains(QLatin1String("KillLink")));
    PrintRecorder recorder;
    QVERIFY(run(makeRequest(job), recorder));

    QCOMPARE(recorder.results().size(), 1);
    const PrintRecorder::Result result = recorder.results().first();
    QVERIFY2(!result.success, "printed on a connection that had lost the audit cycle");
    QVERIFY2(result.message.contains(QLatin1String("gone away"), Qt::CaseInsensitive)
                 || result.message.contains(QLatin1String("Lost connection"), Qt::CaseInsensitive),
             qPrintable(result.message));
    QCOMPARE(folderContents(m_out->path()).keys(), QStringList());
}

// 40 units at once against a login that the server lets have 20 connections: they take turns, all print.
void TstTqcSessionWorker::burstOfUnitsAllPrint()
{
    constexpr int kUnits = 40;
    constexpr int kBound = 8;
    LimitedLogin login(*m_db, 20);
    QVERIFY2(login.isValid(), qPrintable(login.error()));
    QStringList rows;
    for (int i = 1; i <= kUnits; ++i)
        rows << QStringLiteral("(%1, 41, 'ann', 'Model %2', 'SN-B%2')").arg(QString::number(2000 + i), QString::number(i));
    QVERIFY(m_db->exec(QStringLiteral("INSERT INTO Units (UnitID, LotID, User, Model, SerialNumber) VALUES ")
                       + rows.join(QLatin1Char(','))));
    const auto dropUnits = qScopeGuard([this] { m_db->exec(QStringLiteral("DELETE FROM Units WHERE UnitID > 2000")); });
    TqcSettings::setSettingsValue(TqcPrintJobs::settingKey(), kBound);
    TqcPrintJobs *jobs = TqcPrintJobs::instance();

    PrintRecorder recorder;
    for (int i = 1; i <= kUnits; ++i) {
        Job job;
        job.unitId = quint32(2000 + i);
        job.user = login.user();
        job.password = login.password();
        recorder.start(makeRequest(job));
    }
    QCOMPARE(jobs->running(), kBound);
    QCOMPARE(jobs->waiting(), kUnits - kBound);

    int most = 0;
    for (int i = 0; i < 2400 && recorder.results().size() < kUnits; ++i) {
        QTest::qWait(25);
        most = qMax(most, jobs->running());
    }
    QTRY_COMPARE_WITH_TIMEOUT(jobs->running(), 0, 10000);
    QVERIFY(most <= kBound);
    QCOMPARE(recorder.results().size(), kUnits);
    QStringList failed;
    QList<uint> order;
    for (const PrintRecorder::Result &result : recorder.results()) {
        if (!result.success)
            failed << QStringLiteral("%1: %2").arg(QString::number(result.unitId), result.message);
        order << result.unitId;
    }
    QVERIFY2(failed.isEmpty(), qPrintable(failed.join(QLatin1Char('\n'))));
    // Taken in their order: the first ones were under way before the last one began.
    QVERIFY(order.indexOf(2001) < order.indexOf(2000 + kUnits));
    QCOMPARE(folderContents(m_out->path()).size(), kUnits);
    QVERIFY(PdfReadback::text(m_out->filePath(QStringLiteral("2040.pdf"))).contains(QLatin1String("SN-B40")));
}

// The server refuses the worker's connection (the login's only one is taken); it is freed while the worker waits
// before trying again: the unit prints.
void TstTqcSessionWorker::openIsRetriedWhileTheServerIsFull()
{
    LimitedLogin login(*m_db, 1);
    QVERIFY2(login.isValid(), qPrintable(login.error()));
    auto refusals = [this] {
        const QList<QVariantList> rows = m_db->select(QStringLiteral("SHOW GLOBAL STATUS LIKE 'Aborted_connects'"));
        return rows.isEmpty() ? -1 : rows.first().value(1).toInt();
    };
    const int refusedBefore = refusals();
    QVERIFY(refusedBefore >= 0);
    const QString holder = QStringLiteral("holder-") + QUuid::createUuid().toString(QUuid::Id128);
    {
        QSqlDatabase held = QSqlDatabase::addDatabase(QStringLiteral("QMYSQL"), holder);
        held.setHostName(m_db->host());
        held.setPort(m_db->port());
        held.setUserName(login.user());
        held.setPassword(login.password());
        held.setDatabaseName(m_db->databaseName());
        QVERIFY2(held.open(), qPrintable(held.lastError().text()));
    }
    const auto release = qScopeGuard([holder] {
        QSqlDatabase::database(holder, false).close();
        QSqlDatabase::removeDatabase(holder);
    });

    Job job;
    job.user = login.user();
    job.password = login.password();
    PrintRecorder recorder;
    recorder.start(makeRequest(job));
    // Freed once the server has refused the worker.
    QTRY_VERIFY_WITH_TIMEOUT(refusals() > refusedBefore || !recorder.results().isEmpty(), 20000);
    QSqlDatabase::database(holder, false).close();
    QTRY_VERIFY_WITH_TIMEOUT(recorder.allReported() && TqcPrintJobs::instance()->running() == 0, 60000);
    QCoreApplication::processEvents();
    QCOMPARE(recorder.results().size(), 1);
    QVERIFY2(recorder.results().first().success, qPrintable(recorder.results().first().message));
    QVERIFY(QFile::exists(m_out->filePath(QStringLiteral("1001.pdf"))));
}

// The report's child statements go to the server together on a print's connection, also once it is kept for
// the thread's next print and made fresh; the agent's own connection and its clones stay unmarked.
void TstTqcSessionWorker::printConnectionsCarryStatementsTogether()
{
    const TqcPrintRequest request = makeRequest(Job());
    const QString name = QStringLiteral("print-") + QUuid::createUuid().toString(QUuid::Id128);
    bool unreachable = false;
    QVERIFY(TqcSessionWorker::openDatabase(request, name, 1, [] { return false; }, &unreachable));
    const auto closePrint = qScopeGuard([name] { TqcDatabaseConnections::closeCopy(name); });
    QVERIFY(PXReportSqlBatch::carries(QSqlDatabase::database(name, false).driver()));

    const TqcDatabaseConnections::Values values = TqcSessionWorker::connectionValues(request);
    QVERIFY(TqcDatabaseConnections::keepConnection(name, values));
    const auto dropKept = qScopeGuard([] { TqcDatabaseConnections::dropSpare(); });
#ifdef PELORIN_TEST_SEAMS
    // It is made fresh from the thread's event loop.
    QTRY_VERIFY_WITH_TIMEOUT(TqcDatabaseConnections::spareWaiting(), 30000);
#else
    QSKIP("waiting for the kept connection needs the test-only seams");
#endif
    const QString kept = TqcDatabaseConnections::takeSpare(values);
    QCOMPARE(kept, name);
    QVERIFY(PXReportSqlBatch::carries(QSqlDatabase::database(kept, false).driver()));

    QVERIFY(!PXReportSqlBatch::carries(QSqlDatabase::database(m_global->database().connectionName(), false).driver()));
}

namespace {

// A report whose statement shows the session it runs in, and leaves a user variable behind.
QString sessionDefinition()
{
    return QStringLiteral(
        "<PXReport version=\"2.20\" name=\"Session\" type=\"report\">"
        "<options><pagesize>A5</pagesize><fontname>Arial</fontname><fontsize>9</fontsize></options>"
        "<datasources><datasource id=\"s\" type=\"sql\" connection=\"internal\" openRole=\"begin\">"
        "SELECT CONNECTION_ID() AS Conn, IFNULL(@pRefurb, 'unset') AS Mark, IFNULL(@leftOver, 'none') AS Seen, "
        "@@character_set_connection AS Names, (@leftOver := 'left') AS Leaves FROM Units WHERE UnitID = $P{UnitID}"
        "</datasource></datasources>"
        "<reportheader id=\"RH\" height=\"20\">"
        "<field id=\"fConn\" posX=\"0\" posY=\"0\" width=\"128\" height=\"6\" ftype=\"tpl\">"
        "Conn $D{s.Conn}</field>"
        "<field id=\"fSeen\" posX=\"0\" posY=\"8\" width=\"128\" height=\"6\" ftype=\"tpl\">"
        "Mark $D{s.Mark} seen $D{s.Seen} names $D{s.Names} leaves $D{s.Leaves}</field>"
        "</reportheader></PXReport>");
}

} // namespace

bool TstTqcSessionWorker::runSessionPrint(int refurb, PrintRecorder &recorder, QStringList *seen)
{
    Job job;
    job.refurb = refurb;
    job.definition = sessionDefinition();
    const QString file = m_out->filePath(QStringLiteral("1001.pdf"));
    QFile::remove(file);
    const int before = recorder.results().size();
    if (!run(makeRequest(job), recorder) || recorder.results().size() != before + 1)
        return false;
    if (!recorder.results().last().success) {
        qWarning("print failed: %s", qPrintable(recorder.results().last().message));
        return false;
    }
    *seen = PdfReadback::lines(PdfReadback::text(file));
    if (seen->size() != 2)
        qWarning("the document reads: %s", qPrintable(seen->join(QLatin1String(" | "))));
    return seen->size() == 2;
}

// A print thread's next print takes the connection its last print used, without the set-up's round trips, but
// sees the session as a new connection's: neither the audit mark nor a variable the last report set, and utf8mb4.
void TstTqcSessionWorker::nextPrintOnTheThreadSeesAFreshSession()
{
#ifndef PELORIN_TEST_SEAMS
    QSKIP("waiting for the kept connection needs the test-only seams");
#else
    TqcSettings::setSettingsValue(TqcPrintJobs::settingKey(), 1);
    TqcPrintJobs::instance()->stopAndJoin(0);
    const QStringList connectionsBefore = QSqlDatabase::connectionNames();
    PrintRecorder recorder;
    QStringList first, second;
    QVERIFY(runSessionPrint(1, recorder, &first));
    QCOMPARE(first.at(1), QStringLiteral("Mark 1 seen none names utf8mb4 leaves left"));
    QTRY_COMPARE_WITH_TIMEOUT(TqcDatabaseConnections::sparesWaiting(), 1, 30000);

    QVERIFY(runSessionPrint(-1, recorder, &second));
    QCOMPARE(second.at(0), first.at(0));
    QCOMPARE(second.at(1), QStringLiteral("Mark unset seen none names utf8mb4 leaves left"));

    // Kept for the next print, it goes with the thread.
    QTRY_COMPARE_WITH_TIMEOUT(TqcDatabaseConnections::sparesWaiting(), 1, 30000);
    TqcPrintJobs::instance()->stopAndJoin(0);
    QCOMPARE(TqcDatabaseConnections::sparesWaiting(), 0);
    QCOMPARE(QSqlDatabase::connectionNames(), connectionsBefore);
#endif
}

// The connection kept for the thread's next print was ended by the server meanwhile: the next print opens a
// fresh one at once and prints, without waiting for the database.
void TstTqcSessionWorker::keptConnectionKilledMeanwhileCostsOnlyAFreshOne()
{
#ifndef PELORIN_TEST_SEAMS
    QSKIP("waiting for the kept connection needs the test-only seams");
#else
    TqcSettings::setSettingsValue(TqcPrintJobs::settingKey(), 1);
    TqcPrintJobs *jobs = TqcPrintJobs::instance();
    jobs->stopAndJoin(0);
    PrintRecorder recorder;
    int waits = 0;
    connect(jobs, &TqcPrintJobs::printWaiting, &recorder, [&] { ++waits; });
    QStringList first, second;
    QVERIFY(runSessionPrint(-1, recorder, &first));
    QTRY_COMPARE_WITH_TIMEOUT(TqcDatabaseConnections::sparesWaiting(), 1, 30000);
    const QString id = first.at(0).section(QLatin1Char(' '), 1);
    QVERIFY(m_db->exec(QStringLiteral("KILL CONNECTION %1").arg(id)));
    QTRY_COMPARE_WITH_TIMEOUT(
        m_db->select(QStringLiteral("SELECT ID FROM information_schema.PROCESSLIST WHERE ID = %1").arg(id)).size(), 0,
        30000);

    QVERIFY(runSessionPrint(-1, recorder, &second));
    QVERIFY(second.at(0) != first.at(0));
    QCOMPARE(second.at(1), QStringLiteral("Mark unset seen none names utf8mb4 leaves left"));
    QCOMPARE(waits, 0);
    jobs->stopAndJoin(0);
#endif
}

// A connection kept again late in the life it had from an earlier print lives its life from its last print: the
// end of the earlier life does not close it.
void TstTqcSessionWorker::keptConnectionLivesFromItsLastPrint()
{
#ifndef PELORIN_TEST_SEAMS
    QSKIP("a shorter life of the kept connection needs the test-only seams");
#else
    constexpr int kLifeMs = 4000;
    TqcDatabaseConnections::setKeptLifeMs(kLifeMs);
    const auto lifeAgain = qScopeGuard([] { TqcDatabaseConnections::setKeptLifeMs(0); });
    TqcSettings::setSettingsValue(TqcPrintJobs::settingKey(), 1);
    TqcPrintJobs *jobs = TqcPrintJobs::instance();
    jobs->stopAndJoin(0);
    PrintRecorder recorder;
    const auto kept = [] {
        return QTest::qWaitFor([] { return TqcDatabaseConnections::sparesWaiting() == 1; }, 30000);
    };
    bool told = false;
    // A machine too slow to look within the second life tries again.
    for (int attempt = 0; attempt < 3 && !told; ++attempt) {
        QStringList first, second, third;
        QVERIFY(runSessionPrint(-1, recorder, &first));
        QVERIFY(kept());
        QElapsedTimer firstLife;
        firstLife.start();
        QTRY_VERIFY_WITH_TIMEOUT(firstLife.elapsed() >= kLifeMs * 7 / 10, kLifeMs);
        QVERIFY(runSessionPrint(-1, recorder, &second));
        QCOMPARE(second.at(0), first.at(0));
        QVERIFY(kept());
        QElapsedTimer secondLife;
        secondLife.start();
        // Past the end of the first life, well within the second.
        QTRY_VERIFY_WITH_TIMEOUT(firstLife.elapsed() >= kLifeMs * 115 / 100, kLifeMs);
        if (secondLife.elapsed() >= kLifeMs * 8 / 10) {
            jobs->stopAndJoin(0);
            continue;
        }
        QCOMPARE(TqcDatabaseConnections::sparesWaiting(), 1);
        QVERIFY(runSessionPrint(-1, recorder, &third));
        QCOMPARE(third.at(0), first.at(0));
        told = true;
    }
    QVERIFY2(told, "the machine never looked within the second life");
    // Its own life ends it.
    QTRY_COMPARE_WITH_TIMEOUT(TqcDatabaseConnections::sparesWaiting(), 0, kLifeMs * 3);
    jobs->stopAndJoin(0);
#endif
}

void TstTqcSessionWorker::startsAfterTheDelay()
{
    PrintRecorder recorder;
    QElapsedTimer clock;
    clock.start();
    QVERIFY(run(makeRequest(Job()), recorder, 400));
    QVERIFY(clock.elapsed() >= 400);
    QCOMPARE(recorder.results().size(), 1);
    QVERIFY2(recorder.results().first().success, qPrintable(recorder.results().first().message));
}

// A print still waiting for its delay when its session goes is dropped: reported once as not started, never run.
void TstTqcSessionWorker::unstartedWorkerGoesWithItsContext()
{
    TqcPrintJobs *jobs = TqcPrintJobs::instance();
    PrintRecorder recorder;
    {
        QObject view;
        recorder.start(makeRequest(Job()), 60000, &view);
        QCOMPARE(jobs->waiting(), 1);
        QCOMPARE(jobs->running(), 0);
    }
    QCOMPARE(jobs->waiting(), 0);
    QTRY_COMPARE(recorder.notStarted().size(), 1);
    QTest::qWait(50);
    QCOMPARE(jobs->running(), 0);
    QCOMPARE(recorder.finishedCount(), 1);
    QVERIFY(recorder.results().isEmpty());
    QVERIFY(QDir(m_out->path()).entryList(QDir::Files).isEmpty());
}

#ifdef PELORIN_TEST_SEAMS
// A print thread lives on for the next print: the record key's schedule of the print that ended is gone from it.
void TstTqcSessionWorker::printThreadKeepsNoKeySchedule()
{
    QThread thread;
    thread.start();
    QObject context;
    context.moveToThread(&thread);
    bool scheduled = false;
    QMetaObject::invokeMethod(
        &context,
        [&scheduled] {
            BlowfishState(QByteArrayLiteral("record key")).encrypt("stored record");
            scheduled = BlowfishState::hasThreadSchedule();
        },
        Qt::BlockingQueuedConnection);
    QVERIFY(scheduled);
    // A print asked to stop ends at once, on that thread.
    auto stop = std::make_shared<std::atomic<bool>>(true);
    auto *worker = new TqcSessionWorker(TqcPrintRequest(), stop);
    worker->moveToThread(&thread);
    std::atomic<bool> gone{false};
    connect(worker, &TqcSessionWorker::finished, worker, &QObject::deleteLater);
    connect(worker, &QObject::destroyed, worker, [&gone] { gone = true; }, Qt::DirectConnection);
    QMetaObject::invokeMethod(worker, &TqcSessionWorker::OnRunReport, Qt::QueuedConnection);
    QTRY_VERIFY_WITH_TIMEOUT(gone.load(), 20000);
    QMetaObject::invokeMethod(
        &context, [&scheduled] { scheduled = BlowfishState::hasThreadSchedule(); }, Qt::BlockingQueuedConnection);
    QVERIFY(!scheduled);
    thread.quit();
    QVERIFY(thread.wait(20000));
}
#endif

QTEST_MAIN(TstTqcSessionWorker)
#include "tst_tqcsessionworker.moc"
