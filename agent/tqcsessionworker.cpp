#include "agent/tqcsessionworker.h"

#include "agent/tqcglobal.h"
#include "agent/tqcrenderlimiter.h"
#include "agent/tqxauditdata.h"
#include "agent/tqxsessionconf.h"
#include "engine/datasources/pxreportsqldatasource.h"
#include "engine/outputs/pxreportpdfoutput.h"
#include "engine/outputs/pxreportprinteroutput.h"
#include "engine/pxreport.h"
#include "engine/pxreportsource.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPrinter>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QThread>
#include <QTimer>
#include <QUuid>
#include <QVariant>

#include <limits>
#include <memory>

namespace {

const QString kPostActionKey = QStringLiteral("logging/postaction");

bool doubleAuditingOn()
{
    const TqcGlobal *global = TqcGlobal::instance();
    return global && global->doubleAuditing();
}

} // namespace

TqcSessionWorker::TqcSessionWorker(quint32 nUnitID, quint32 nLotID, int nTransformID, quint32 nOverwrite,
                                   quint32 nAuditStat, quint32 nAuditType, int nRefurb, const QString &sReportDef,
                                   const QString &sFormatName, const QString &sCompanyName,
                                   const QString &sCompanyLogo, const QString &sServerID,
                                   const QByteArray &baRecordKey, bool bToPrinter, const QString &sOutputName,
                                   int nCopies, quint32 nNameType, const QString &sHost, int nPort,
                                   const QString &sDatabaseName, const QString &sUser, const QString &sPassword,
                                   const QString &sConnectOptions, QObject *parent)
    : QObject(parent),
      m_unitId(nUnitID),
      m_lotId(nLotID),
      m_transformId(nTransformID),
      m_overwrite(nOverwrite),
      m_auditStat(nAuditStat),
      m_auditType(nAuditType),
      m_refurb(nRefurb),
      m_reportDef(sReportDef),
      m_formatName(sFormatName),
      m_companyName(sCompanyName),
      m_companyLogo(sCompanyLogo),
      m_serverId(sServerID),
      m_recordKey(baRecordKey),
      m_toPrinter(bToPrinter),
      m_outputName(sOutputName),
      m_copies(qMax(1, nCopies)),
      m_nameType(nNameType),
      m_host(sHost),
      m_port(nPort),
      m_databaseName(sDatabaseName),
      m_user(sUser),
      m_password(sPassword),
      m_connectOptions(sConnectOptions)
{
}

// The printer output goes before the report (a child): the report's guarded pointer to it then reads null.
TqcSessionWorker::~TqcSessionWorker() = default;

TqcSessionWorker *TqcSessionWorker::forUnit(const TqxAuditData &unit, const TqxSessionConf &conf,
                                            const QString &outputName, const QString &companyName,
                                            const QString &companyLogo, quint32 nameType, const QString &serverId,
                                            const QByteArray &recordKey, bool doubleAuditing,
                                            const QString &connectionName)
{
    QString host, databaseName, user, password, options;
    int port = 0;
    {
        const QSqlDatabase db = QSqlDatabase::database(connectionName, false);
        if (db.isValid()) {
            host = db.hostName();
            port = db.port();
            databaseName = db.databaseName();
            user = db.userName();
            password = db.password();
            options = db.connectOptions();
        }
    }
    return new TqcSessionWorker(unit.nUnitID, unit.nLotID, conf.nTransformID, unit.nOverwrite, unit.nAuditStat,
                                unit.nAuditType, refurbMark(doubleAuditing, conf.nAudit), conf.sReportDef,
                                conf.sLayout, companyName, companyLogo, serverId, recordKey, conf.bIsPrinter,
                                outputName, qMax(1, conf.nCopies), nameType, host, port, databaseName, user,
                                password, options);
}

int TqcSessionWorker::refurbMark(bool doubleAuditing, quint32 sessionAudit)
{
    if (!doubleAuditing)
        return -1;
    return sessionAudit != 1 ? 1 : 0;
}

namespace {

const char kPendingStartName[] = "TqcSessionWorkerPendingStart";

void startNow(TqcSessionWorker *worker, QThread *thread)
{
    worker->moveToThread(thread);
    // Direct: counted down on the worker's thread as its loop ends, whether or not anyone is listening.
    QObject::connect(thread, &QThread::finished, [] { TqcRenderLimiter::finished(); });
    thread->start();
}

// A worker and its thread before the start: waiting for the start delay, then for a turn among the renders.
// Until it starts the worker stays on the caller's thread, so that it can still be deleted there. It is the
// context's child: when the context goes first, it takes the unstarted worker and thread along.
class PendingStart : public QObject
{
public:
    PendingStart(TqcSessionWorker *worker, QThread *thread, QObject *context)
        : QObject(context), m_worker(worker), m_thread(thread)
    {
        setObjectName(QLatin1String(kPendingStartName));
    }
    ~PendingStart() override
    {
        if (m_started)
            return;
        delete m_worker;
        delete m_thread;
    }

    bool hasStarted() const { return m_started; }

    void startAfter(quint32 delayMs)
    {
        auto *timer = new QTimer(this);
        timer->setSingleShot(true);
        connect(timer, &QTimer::timeout, this, &PendingStart::requestTurn);
        timer->start(int(qMin<quint32>(delayMs, quint32(std::numeric_limits<int>::max()))));
    }

    void requestTurn()
    {
        TqcRenderLimiter::request(this, [this] {
            m_started = true;
            startNow(m_worker, m_thread);
            deleteLater();
        });
    }

private:
    TqcSessionWorker *m_worker;
    QThread *m_thread;
    bool m_started = false;
};

} // namespace

QThread *TqcSessionWorker::startOnThread(TqcSessionWorker *worker, QObject *context, quint32 delayMs)
{
    auto *thread = new QThread;
    connect(thread, &QThread::started, worker, &TqcSessionWorker::OnRunReport);
    connect(worker, &TqcSessionWorker::finished, thread, &QThread::quit);
    connect(worker, &TqcSessionWorker::finished, worker, &QObject::deleteLater);
    connect(thread, &QThread::finished, thread, &QObject::deleteLater);

    auto *pending = new PendingStart(worker, thread, context);
    if (delayMs == 0 || !context)
        pending->requestTurn();
    else
        pending->startAfter(delayMs);
    return thread;
}

void TqcSessionWorker::cancelPendingStarts(QObject *context)
{
    const QList<QObject *> pending =
        context->findChildren<QObject *>(QLatin1String(kPendingStartName), Qt::FindDirectChildrenOnly);
    for (QObject *object : pending) {
        // One that has started is on its way out and its worker runs.
        auto *start = dynamic_cast<PendingStart *>(object);
        if (start && !start->hasStarted())
            delete start;
    }
}

int TqcSessionWorker::runningWorkers()
{
    return TqcRenderLimiter::running();
}

namespace {

// Names Windows takes for devices, whatever the extension: the file could not be written there.
bool isWindowsDeviceName(const QString &stem)
{
    static const QStringList plain = {QStringLiteral("CON"), QStringLiteral("PRN"), QStringLiteral("AUX"),
                                      QStringLiteral("NUL")};
    const QString upper = stem.toUpper();
    if (plain.contains(upper))
        return true;
    if (upper.size() != 4 || !(upper.startsWith(QLatin1String("COM")) || upper.startsWith(QLatin1String("LPT"))))
        return false;
    const QChar digit = upper.at(3);
    return (digit >= QLatin1Char('1') && digit <= QLatin1Char('9')) || digit == QChar(0x00b9)
           || digit == QChar(0x00b2) || digit == QChar(0x00b3);
}

// The first free "<base>_N.pdf" beside the file; empty when all of _1 to _100 exist.
QString freeAsideName(const QString &path)
{
    const QString base = path.left(path.size() - 4);
    for (int n = 1; n <= 100; ++n) {
        // In one pass: a base holding "%2" (a serial number, a folder) stays as it is.
        const QString candidate = QStringLiteral("%1_%2.pdf").arg(base, QString::number(n));
        if (!QFileInfo::exists(candidate))
            return candidate;
    }
    return QString();
}

// Errors of an open that the same values will meet again at once.
bool isLastingOpenError(const QSqlError &error)
{
    static const QStringList lasting = {QStringLiteral("1044"), QStringLiteral("1045"), QStringLiteral("1049"),
                                        QStringLiteral("1251"), QStringLiteral("2059")};
    return lasting.contains(error.nativeErrorCode().trimmed())
           || error.text().contains(QLatin1String("Driver not loaded"), Qt::CaseInsensitive);
}

constexpr int kOpenAttempts = 5;
constexpr int kOpenRetryPauseMs = 250;

} // namespace

QString TqcSessionWorker::pdfBaseName(const QString &name, quint32 unitId)
{
    if (name.trimmed().isEmpty())
        return QString::number(unitId);
    // A serial number or asset tag is read from the database: it must not name another folder or device.
    QString base = name;
    for (QChar &c : base) {
        const ushort u = c.unicode();
        if (u < 0x20 || u == 0x7f || QStringLiteral("<>:\"/\\|?*").contains(c))
            c = QLatin1Char('_');
    }
    // Windows drops a trailing dot or blank of a name; the file would not be the one asked for.
    if (base.endsWith(QLatin1Char('.')) || base.endsWith(QLatin1Char(' ')))
        base += QLatin1Char('_');
    // "con.x" and "LPT1 .x" are devices too: the part before the first dot, trailing blanks aside.
    int stemEnd = base.indexOf(QLatin1Char('.'));
    if (stemEnd < 0)
        stemEnd = base.size();
    while (stemEnd > 0 && base.at(stemEnd - 1) == QLatin1Char(' '))
        --stemEnd;
    if (isWindowsDeviceName(base.left(stemEnd)))
        base.insert(stemEnd, QLatin1Char('_'));
    return base;
}

bool TqcSessionWorker::moveExistingPdfAside(const QString &path, QString *movedTo)
{
    if (movedTo)
        movedTo->clear();
    if (!QFileInfo::exists(path))
        return true;
    const QString candidate = freeAsideName(path);
    if (candidate.isEmpty() || !QFile::rename(path, candidate))
        return false;
    if (movedTo)
        *movedTo = candidate;
    return true;
}

QString TqcSessionWorker::workerConnectOptions(const QString &options)
{
    return PXReportSQLDataSource::withoutReconnect(options);
}

bool TqcSessionWorker::openConnection()
{
    m_connectionName = QUuid::createUuid().toString(QUuid::Id128);
    bool opened = false;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QMYSQL"), m_connectionName);
        db.setHostName(m_host);
        db.setPort(m_port);
        db.setDatabaseName(m_databaseName);
        db.setUserName(m_user);
        db.setPassword(m_password);
        db.setConnectOptions();
        db.setConnectOptions(workerConnectOptions(m_connectOptions));
        // A server at its connection limit, or one starting up, takes the unit a moment later.
        for (int attempt = 1; attempt <= kOpenAttempts && !opened; ++attempt) {
            opened = db.open();
            if (!opened && (attempt == kOpenAttempts || isLastingOpenError(db.lastError())))
                break;
            if (!opened)
                QThread::msleep(kOpenRetryPauseMs * attempt);
        }
        if (opened) {
            // The driver talks utf8mb3 otherwise: unit texts outside the BMP would reach the report as '?'.
            QSqlQuery names(db);
            names.exec(QStringLiteral("SET NAMES utf8mb4"));
        }
    }
    // Nothing uses a connection that never opened; left registered, every failed print would add one.
    if (!opened)
        QSqlDatabase::removeDatabase(m_connectionName);
    return opened;
}

void TqcSessionWorker::closeConnection()
{
    if (m_connectionName.isEmpty() || !QSqlDatabase::contains(m_connectionName))
        return;
    {
        QSqlDatabase db = QSqlDatabase::database(m_connectionName, false);
        if (!db.isValid())
            return;
        db.close();
    }
    QSqlDatabase::removeDatabase(m_connectionName);
}

void TqcSessionWorker::unitColumnValue(const QString &column, QString &value) const
{
    QSqlQuery query(QSqlDatabase::database(m_connectionName, false));
    if (!query.exec(QStringLiteral("select %1 from Units where UnitID = %2").arg(column, QString::number(m_unitId))))
        return;
    while (query.next())
        value = query.value(0).toString();
}

QString TqcSessionWorker::pdfFilePath() const
{
    QString name;
    switch (m_nameType) {
    case NameByUnitId:
        name = QString::number(m_unitId);
        break;
    case NameBySerialNumber:
        unitColumnValue(QStringLiteral("SerialNumber"), name);
        break;
    case NameByAssetTag:
        unitColumnValue(QStringLiteral("AssetTag"), name);
        break;
    default:
        break;
    }
    return QStringLiteral("%1%2%3.pdf").arg(m_outputName, QString(QDir::separator()), pdfBaseName(name, m_unitId));
}

void TqcSessionWorker::OnRunReport()
{
    if (!openConnection()) {
        finish(false, QStringLiteral("Unable to open database connection"));
        return;
    }

    QString markError;
    if (!markAuditCycle(&markError)) {
        closeConnection();
        finish(false, markError);
        return;
    }

    PXReportSource source;
    source.setSourceType(PXReportSource::StringSource);
    source.setReportString(m_reportDef);
    source.setFileName(m_formatName);

    m_report = new PXReport(this);
    m_report->reset(true);
    m_report->setConnectionInfo(m_serverId, m_recordKey, m_connectionName);
    m_report->setReportSource(source);

    m_report->addParameter(QStringLiteral("UnitID"), QString::number(m_unitId));
    m_report->addParameter(QStringLiteral("LotID"), QString::number(m_lotId));
    m_report->addParameter(QStringLiteral("TransformID"), uint(m_transformId));
    m_report->addParameter(QStringLiteral("CompanyName"), m_companyName);
    m_report->addParameter(QStringLiteral("CompanyLogo"), m_companyLogo);
    m_report->addParameter(QStringLiteral("ServerID"), m_serverId);
    m_report->addParameter(QStringLiteral("Overwrite"), uint(m_overwrite));
    m_report->addParameter(QStringLiteral("AuditStatus"), uint(m_auditStat));
    m_report->addParameter(QStringLiteral("AuditType"), uint(m_auditType));

    connect(m_report, &PXReport::reportEnds, this, &TqcSessionWorker::OnReportEnds);

    if (TqcGlobal::settingsValue(kPostActionKey, false).toBool())
        emit logPreIntent(m_unitId, true, true, QString());

    if (m_toPrinter)
        runToPrinter();
    else
        runToPdf();
}

void TqcSessionWorker::runToPrinter()
{
    m_printerOutput = std::make_unique<PXReportPrinterOutput>();
    m_printerOutput->setAutoDelete(false);
    m_printerOutput->setShowPrintDialog(false);
    // Chosen by name through the output: Qt would keep its previous printer for an unknown name.
    m_printerOutput->setPrinterName(m_outputName);
    m_printerOutput->setCopies(m_copies);
    m_report->setOutput(m_printerOutput.get(), true);
    afterRun(m_report->runReport());
}

void TqcSessionWorker::runToPdf()
{
    m_pdfPath = pdfFilePath();
    // Nothing is rendered that could not take the unit's name afterwards.
    if (QFileInfo::exists(m_pdfPath) && freeAsideName(m_pdfPath).isEmpty()) {
        closeConnection();
        finish(false, QStringLiteral("Unable to rename pdf file"));
        return;
    }
    // Written beside the unit's file under a name no unit's file has (hidden, not ending in ".pdf"); the unit's
    // file and its older versions stay as they are until the run has succeeded.
    m_partPath = QStringLiteral("%1%2.%3.%4.part")
                     .arg(m_outputName, QString(QDir::separator()), QFileInfo(m_pdfPath).fileName(),
                          m_connectionName.left(12));
    auto *output = new PXReportPdfOutput(2, -1, QPrinter::PdfFormat);
    output->setFileName(m_partPath);
    m_report->setOutput(output, true);
    afterRun(m_report->runReport());
}

bool TqcSessionWorker::markAuditCycle(QString *error)
{
    if (m_refurb < 0 || !doubleAuditingOn())
        return true;
    // The unit sources read the mark back through fRefurb(): unmarked, a second audit would print the first.
    QSqlQuery mark(QSqlDatabase::database(m_connectionName, false));
    if (mark.exec(QStringLiteral("SELECT @pRefurb:= %1").arg(m_refurb)))
        return true;
    *error = mark.lastError().text();
    return false;
}

bool TqcSessionWorker::commitPdf()
{
    // Another print of the same unit may take the name meanwhile: a rename never replaces a file, so the newer
    // one is moved aside in turn.
    for (int attempt = 0; attempt < 3; ++attempt) {
        QString movedTo;
        if (!moveExistingPdfAside(m_pdfPath, &movedTo))
            return false;
        if (QFile::rename(m_partPath, m_pdfPath))
            return true;
        if (QFileInfo::exists(m_pdfPath))
            continue;
        // The new file cannot take the name: the older one goes back to it.
        if (!movedTo.isEmpty())
            QFile::rename(movedTo, m_pdfPath);
        return false;
    }
    return false;
}

void TqcSessionWorker::afterRun(bool result)
{
    if (m_finished)
        return;
    bool success = result && !m_report->hasError();
    QString message;
    if (!success) {
        message = m_report->lastErrorMsg();
        if (message.isEmpty())
            message = m_reportEnded ? QStringLiteral("The report ended with an error.")
                                    : QStringLiteral("The report did not run.");
    }
    if (!m_partPath.isEmpty()) {
        // The output keeps its file open until it is gone.
        m_report->setOutput(nullptr, true);
        if (success && !commitPdf()) {
            success = false;
            message = QStringLiteral("Unable to rename pdf file");
        }
        if (!success) {
            QFile::remove(m_partPath);
            // The operator knows the file by the unit's name.
            message.replace(m_partPath, m_pdfPath);
            message.replace(QDir::toNativeSeparators(m_partPath), QDir::toNativeSeparators(m_pdfPath));
        }
    }
    closeConnection();
    finish(success, message);
}

// The run has ended (from within runReport); its outcome is reported once runReport has returned and let go of
// its output.
void TqcSessionWorker::OnReportEnds()
{
    m_reportEnded = true;
}

void TqcSessionWorker::finish(bool success, const QString &message)
{
    if (m_finished)
        return;
    m_finished = true;
    emit reportFinished(m_unitId, m_overwrite, m_auditStat, m_auditType, success, message);
    emit finished();
}
