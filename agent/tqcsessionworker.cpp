#include "agent/tqcsessionworker.h"

#include "agent/tqcglobal.h"
#include "agent/tqxauditdata.h"
#include "agent/tqxsessionconf.h"
#include "engine/outputs/pxreportpdfoutput.h"
#include "engine/outputs/pxreportprinteroutput.h"
#include "engine/pxreport.h"
#include "engine/pxreportsource.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPrinter>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QThread>
#include <QTimer>
#include <QUuid>
#include <QVariant>

#include <atomic>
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

// Threads of workers that have started and not yet ended, across all sessions.
std::atomic<int> g_runningWorkers{0};

const char kPendingStartName[] = "TqcSessionWorkerPendingStart";

void startNow(TqcSessionWorker *worker, QThread *thread)
{
    worker->moveToThread(thread);
    ++g_runningWorkers;
    // Direct: counted down on the worker's thread as its loop ends, whether or not anyone is listening.
    QObject::connect(thread, &QThread::finished, [] { --g_runningWorkers; });
    thread->start();
}

} // namespace

QThread *TqcSessionWorker::startOnThread(TqcSessionWorker *worker, QObject *context, quint32 delayMs)
{
    auto *thread = new QThread;
    connect(thread, &QThread::started, worker, &TqcSessionWorker::OnRunReport);
    connect(worker, &TqcSessionWorker::finished, thread, &QThread::quit);
    connect(worker, &TqcSessionWorker::finished, worker, &QObject::deleteLater);
    connect(thread, &QThread::finished, thread, &QObject::deleteLater);

    if (delayMs == 0 || !context) {
        startNow(worker, thread);
        return thread;
    }

    // Until it starts the worker stays on the caller's thread, so that it can still be deleted there. The
    // timer is the context's child: when the context goes first, the timer takes the unstarted worker and
    // thread along.
    auto *timer = new QTimer(context);
    timer->setObjectName(QLatin1String(kPendingStartName));
    timer->setSingleShot(true);
    auto started = std::make_shared<bool>(false);
    connect(timer, &QTimer::timeout, timer, [timer, worker, thread, started] {
        *started = true;
        startNow(worker, thread);
        timer->deleteLater();
    });
    connect(timer, &QObject::destroyed, [worker, thread, started] {
        if (*started)
            return;
        delete worker;
        delete thread;
    });
    timer->start(int(qMin<quint32>(delayMs, quint32(std::numeric_limits<int>::max()))));
    return thread;
}

void TqcSessionWorker::cancelPendingStarts(QObject *context)
{
    const QList<QTimer *> pending =
        context->findChildren<QTimer *>(QLatin1String(kPendingStartName), Qt::FindDirectChildrenOnly);
    for (QTimer *timer : pending) {
        // A timer that has fired is on its way out and its worker runs.
        if (timer->isActive())
            delete timer;
    }
}

int TqcSessionWorker::runningWorkers()
{
    return g_runningWorkers.load();
}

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
    return base;
}

bool TqcSessionWorker::moveExistingPdfAside(const QString &path)
{
    if (!QFileInfo::exists(path))
        return true;
    const QString base = path.left(path.size() - 4);
    for (int n = 1; n <= 100; ++n) {
        // In one pass: a base holding "%2" (a serial number, a folder) stays as it is.
        const QString candidate = QStringLiteral("%1_%2.pdf").arg(base, QString::number(n));
        if (!QFileInfo::exists(candidate))
            return QFile::rename(path, candidate);
    }
    return false;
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
        db.setConnectOptions(m_connectOptions);
        opened = db.open();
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

    if (m_refurb >= 0 && doubleAuditingOn()) {
        QSqlQuery mark(QSqlDatabase::database(m_connectionName, false));
        mark.exec(QStringLiteral("SELECT @pRefurb:= %1").arg(m_refurb));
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
    const QString path = pdfFilePath();
    if (!moveExistingPdfAside(path)) {
        closeConnection();
        finish(false, QStringLiteral("Unable to rename pdf file"));
        return;
    }
    auto *output = new PXReportPdfOutput(2, -1, QPrinter::PdfFormat);
    output->setFileName(path);
    m_report->setOutput(output, true);
    afterRun(m_report->runReport());
}

void TqcSessionWorker::afterRun(bool result)
{
    if (m_finished)
        return;
    // The run ended without its end signal: the view must still hear of it, or the print never ends.
    const bool success = result && !m_report->hasError();
    QString message;
    if (!success) {
        message = m_report->lastErrorMsg();
        if (message.isEmpty())
            message = QStringLiteral("The report did not run.");
    }
    closeConnection();
    finish(success, message);
}

void TqcSessionWorker::OnReportEnds()
{
    if (m_finished)
        return;
    bool success = true;
    QString message;
    if (m_report && m_report->hasError()) {
        success = false;
        message = m_report->lastErrorMsg();
    }
    closeConnection();
    finish(success, message);
}

void TqcSessionWorker::finish(bool success, const QString &message)
{
    if (m_finished)
        return;
    m_finished = true;
    emit reportFinished(m_unitId, m_overwrite, m_auditStat, m_auditType, success, message);
    emit finished();
}
