#include "agent/core/tqcsessionworker.h"

#include "agent/core/tqcdatabaseconnections.h"
#include "agent/core/tqclogtable.h"
#include "agent/core/tqcsettings.h"
#include "agent/core/tqcsettingskeys.h"
#include "engine/datasources/pxreportsqldatasource.h"
#include "engine/outputs/pxreportpdfoutput.h"
#include "engine/outputs/pxreportprinteroutput.h"
#include "engine/pxreport.h"
#include "engine/pxreportsource.h"
#include "service/blowfishstate.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPrinter>
#include <QScopeGuard>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QThread>
#include <QUuid>
#include <QVariant>

TqcSessionWorker::TqcSessionWorker(const TqcPrintRequest &request,
                                   std::shared_ptr<const std::atomic<bool>> stopRequest, QObject *parent)
    : QObject(parent), m_request(request), m_stopRequest(std::move(stopRequest))
{
}

// The printer output goes before the report (a child): the report's guarded pointer to it then reads null; then
// the connection the report used. The print thread lives on for the next print: the record key's schedule of this
// one does not stay with it.
TqcSessionWorker::~TqcSessionWorker()
{
    m_printerOutput.reset();
    delete m_report;
    m_report = nullptr;
    m_connection.close();
    BlowfishState::forgetThreadSchedule();
}

QString TqcSessionWorker::stoppedMessage()
{
    return QStringLiteral("The program was closing: the print was stopped.");
}

QString TqcSessionWorker::linkLostMessage()
{
    return QStringLiteral("The link to the database was lost during the print.");
}

bool TqcSessionWorker::stopRequested() const
{
    return m_stopRequest && m_stopRequest->load();
}

void TqcSessionWorker::cancelWhenStopped()
{
    if (m_report && stopRequested())
        m_report->cancel();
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
// Tries at once after the spares were closed for room; each had closed one at least.
constexpr int kRoomAttempts = 8;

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

QString TqcSessionWorker::unknownUnitMessage(quint32 unitId)
{
    return QStringLiteral("Unit %1 is not in the database.").arg(unitId);
}

TqcDatabaseConnections::Values TqcSessionWorker::connectionValues(const TqcPrintRequest &request)
{
    TqcDatabaseConnections::Values values;
    values.host = request.sDbHost;
    values.port = request.nDbPort;
    values.database = request.sDbName;
    values.user = request.sDbUser;
    values.password = request.sDbPassword;
    values.options = request.sDbOptions;
    return values;
}

bool TqcSessionWorker::openDatabase(const TqcPrintRequest &request, const QString &name, int attempts,
                                    const std::function<bool()> &stopRequested, bool *unreachable)
{
    bool opened = false;
    {
        QSqlDatabase db =
            TqcDatabaseConnections::addCopy(connectionValues(request), name, TqcDatabaseConnections::kPrint);
        // A server at its connection limit, or one starting up, takes the unit a moment later.
        int roomMade = 0;
        bool wantsRoom = false;
        const auto roomNoLongerWanted = qScopeGuard([&wantsRoom] {
            if (wantsRoom)
                TqcDatabaseConnections::roomWanted(false);
        });
        for (int attempt = 1; attempt <= attempts && !opened; ++attempt) {
            opened = db.open();
            if (opened)
                break;
            // The prints that end meanwhile give their connections up for this one.
            if (!wantsRoom && TqcDatabaseConnections::isTooManyConnections(db.lastError())) {
                wantsRoom = true;
                TqcDatabaseConnections::roomWanted(true);
            }
            // The spares opened ahead give way to a print at once.
            if (TqcDatabaseConnections::isTooManyConnections(db.lastError()) && roomMade < kRoomAttempts
                && TqcDatabaseConnections::dropSpares() > 0) {
                ++roomMade;
                --attempt;
                continue;
            }
            if (attempt == attempts || isLastingOpenError(db.lastError()) || stopRequested())
                break;
            QThread::msleep(kOpenRetryPauseMs * attempt);
        }
        // A wrong login or an unknown database stays so: only a server that does not answer may later.
        *unreachable = !opened && !isLastingOpenError(db.lastError());
        if (opened) {
            TqcDatabaseConnections::prepareOpened(db);
            // The report's child statements may go to the server together on the print's own connection.
            PXReportSQLDataSource::allowStatementBatches(db);
        }
    }
    // Nothing uses a connection that never opened; left registered, every failed print would add one.
    if (!opened)
        QSqlDatabase::removeDatabase(name);
    return opened;
}

bool TqcSessionWorker::openConnection()
{
    const TqcDatabaseConnections::Values values = connectionValues(m_request);
    m_connection = TqcPrintConnection::Lease::take(values);
    if (m_connection.isValid())
        return true;
    const QString name = QUuid::createUuid().toString(QUuid::Id128);
    if (!openDatabase(m_request, name, kOpenAttempts, [this] { return stopRequested(); }, &m_unreachable))
        return false;
    m_connection = TqcPrintConnection::Lease::adopt(name, values);
    return true;
}

void TqcSessionWorker::releaseConnection()
{
    // A connection that answered is the thread's next print's, its session made fresh; not at the exit. Given back
    // once the outcome is told: the thread makes it fresh while the outcome travels and the worker goes.
    if (!m_unreachable && !stopRequested())
        m_connection.giveBack();
    else
        m_connection.close();
}

void TqcSessionWorker::closeConnection()
{
    m_connection.close();
}

bool TqcSessionWorker::linkLost(const QSqlError &error) const
{
    return TqcLogTable::isPassingFailure(error, QSqlDatabase::database(m_connection.name(), false));
}

bool TqcSessionWorker::linkAlive() const
{
    QSqlQuery ping(QSqlDatabase::database(m_connection.name(), false));
    return ping.exec(QStringLiteral("SELECT 1")) || !linkLost(ping.lastError());
}

bool TqcSessionWorker::unitIsKnown(QString *error)
{
    // A unit the database does not know would print as a document with every unit field empty.
    QSqlQuery unit(QSqlDatabase::database(m_connection.name(), false));
    if (!unit.exec(QStringLiteral("SELECT COUNT(*) FROM Units WHERE UnitID = %1").arg(m_request.pUnit.nUnitID))) {
        m_unreachable = linkLost(unit.lastError());
        *error = unit.lastError().text();
        return false;
    }
    if (unit.next() && unit.value(0).toLongLong() > 0)
        return true;
    *error = unknownUnitMessage(m_request.pUnit.nUnitID);
    return false;
}

void TqcSessionWorker::unitColumnValue(const QString &column, QString &value) const
{
    QSqlQuery query(QSqlDatabase::database(m_connection.name(), false));
    if (!query.exec(QStringLiteral("select %1 from Units where UnitID = %2")
                        .arg(column, QString::number(m_request.pUnit.nUnitID))))
        return;
    while (query.next())
        value = query.value(0).toString();
}

QString TqcSessionWorker::pdfFilePath() const
{
    QString name;
    switch (m_request.nNameType) {
    case NameByUnitId:
        name = QString::number(m_request.pUnit.nUnitID);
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
    return QStringLiteral("%1%2%3.pdf")
        .arg(m_request.sOutputName, QString(QDir::separator()), pdfBaseName(name, m_request.pUnit.nUnitID));
}

void TqcSessionWorker::prepareReport(PXReport *report, const TqcPrintRequest &request, const QString &connectionName)
{
    PXReportSource source;
    source.setSourceType(PXReportSource::StringSource);
    source.setReportString(request.sReportDef);
    source.setFileName(request.sFormatName);

    report->reset(true);
    report->setConnectionInfo(request.sServerID, request.baRecordKey, connectionName);
    report->setReportSource(source);

    report->addParameter(QStringLiteral("UnitID"), QString::number(request.pUnit.nUnitID));
    report->addParameter(QStringLiteral("LotID"), QString::number(request.pUnit.nLotID));
    report->addParameter(QStringLiteral("TransformID"), uint(request.nTransformID));
    report->addParameter(QStringLiteral("CompanyName"), request.sCompanyName);
    report->addParameter(QStringLiteral("CompanyLogo"), request.sCompanyLogo);
    report->addParameter(QStringLiteral("ServerID"), request.sServerID);
    report->addParameter(QStringLiteral("Overwrite"), uint(request.pUnit.nOverwrite));
    report->addParameter(QStringLiteral("AuditStatus"), uint(request.pUnit.nAuditStat));
    report->addParameter(QStringLiteral("AuditType"), uint(request.pUnit.nAuditType));
}

void TqcSessionWorker::OnRunReport()
{
    if (stopRequested()) {
        finish(false, stoppedMessage());
        return;
    }
    QString markError;
    bool checked = false;
    for (;;) {
        if (!openConnection()) {
            finish(false, stopRequested() ? stoppedMessage() : QStringLiteral("Unable to open database connection"));
            return;
        }
        checked = markAuditCycle(&markError) && unitIsKnown(&markError);
        if (checked || !m_connection.wasKept() || !m_unreachable || stopRequested())
            break;
        // The connection kept from the thread's last print died meanwhile (the server ended it or restarted,
        // the link dropped): it is closed, never used again, and a new one decides whether the database is away.
        closeConnection();
        m_unreachable = false;
        markError.clear();
    }
    if (!checked) {
        finish(false, stopRequested() ? stoppedMessage() : markError);
        releaseConnection();
        return;
    }

    m_report = new PXReport(this);
    prepareReport(m_report, m_request, m_connection.name());

    connect(m_report, &PXReport::reportEnds, this, &TqcSessionWorker::OnReportEnds);
    // The steps of a run at which it can be cancelled: a stop takes effect at the next of them.
    connect(m_report, &PXReport::dataSourceOpen, this, &TqcSessionWorker::cancelWhenStopped);
    connect(m_report, &PXReport::dataSourceOpened, this, &TqcSessionWorker::cancelWhenStopped);
    connect(m_report, &PXReport::dataRowCount, this, &TqcSessionWorker::cancelWhenStopped);
    connect(m_report, QOverload<int>::of(&PXReport::dataRowProgress), this, &TqcSessionWorker::cancelWhenStopped);
    connect(m_report, &PXReport::sectionProgress, this, &TqcSessionWorker::cancelWhenStopped);
    connect(m_report, QOverload<int>::of(&PXReport::pageProgress), this, &TqcSessionWorker::cancelWhenStopped);

    if (stopRequested()) {
        closeConnection();
        finish(false, stoppedMessage());
        return;
    }

    if (TqcSettings::settingsValue(TqcSettingsKeys::PrintLogging, false).toBool())
        emit logPreIntent(m_request.pUnit.nUnitID, true, true, QString());

    if (m_request.bToPrinter)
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
    m_printerOutput->setPrinterName(m_request.sOutputName);
    m_printerOutput->setCopies(qMax(1, m_request.nCopies));
    m_report->setOutput(m_printerOutput.get(), true);
    afterRun(m_report->runReport());
}

void TqcSessionWorker::runToPdf()
{
    m_pdfPath = pdfFilePath();
    // Nothing is rendered that could not take the unit's name afterwards.
    if (QFileInfo::exists(m_pdfPath) && freeAsideName(m_pdfPath).isEmpty()) {
        delete m_report;
        m_report = nullptr;
        finish(false, QStringLiteral("Unable to rename pdf file"));
        releaseConnection();
        return;
    }
    // Written beside the unit's file under a staged name no unit's file has; the unit's file and its older
    // versions stay as they are until the run has succeeded (commitPdf).
    auto *output = new PXReportPdfOutput(2, -1, QPrinter::PdfFormat);
    output->setFileName(m_pdfPath);
    output->setKeepsFilesStaged(true);
    m_report->setOutput(output, true);
    afterRun(m_report->runReport());
}

bool TqcSessionWorker::markAuditCycle(QString *error)
{
    if (m_request.nRefurb < 0)
        return true;
    // The unit sources read the mark back through fRefurb(): unmarked, a second audit would print the first.
    QSqlQuery mark(QSqlDatabase::database(m_connection.name(), false));
    if (mark.exec(QStringLiteral("SELECT @pRefurb:= %1").arg(m_request.nRefurb)))
        return true;
    m_unreachable = linkLost(mark.lastError());
    *error = mark.lastError().text();
    return false;
}

bool TqcSessionWorker::commitPdf()
{
    // The older file moves aside by the session's naming rule. Another print of the same unit may take the name
    // meanwhile: a staged file never replaces a file, so the newer one is moved aside in turn.
    PXReportOutput *output = m_report->output();
    return output && output->stagedFiles().commit(&TqcSessionWorker::moveExistingPdfAside).isEmpty();
}

void TqcSessionWorker::afterRun(bool result)
{
    if (m_finished)
        return;
    bool success = result && !m_report->hasError();
    QString message;
    // A statement of the run met its link gone: a source may have taken that for no rows (defect codes without
    // their texts), and the document would look whole without them. It is printed again once the database
    // answers.
    const bool linkLostInRun = success && TqcPrintConnection::linkEnded(m_connection.name());
    if (linkLostInRun) {
        success = false;
        m_unreachable = true;
    }
    if (!success) {
        message = stopRequested() ? stoppedMessage()
                  : linkLostInRun ? linkLostMessage()
                                  : m_report->lastErrorMsg();
        if (message.isEmpty())
            message = m_reportEnded ? QStringLiteral("The report ended with an error.")
                                    : QStringLiteral("The report did not run.");
    }
    if (!m_pdfPath.isEmpty()) {
        if (PXReportOutput *output = m_report->output())
            m_partPath = output->stagedFiles().stagedName(m_pdfPath);
        if (success && !commitPdf()) {
            success = false;
            message = QStringLiteral("Unable to rename pdf file");
        }
        // What was not put in place goes with the output.
        m_report->setOutput(nullptr, true);
        if (!success && !m_partPath.isEmpty()) {
            // The operator knows the file by the unit's name.
            message.replace(m_partPath, m_pdfPath);
            message.replace(QDir::toNativeSeparators(m_partPath), QDir::toNativeSeparators(m_pdfPath));
        }
    }
    if (!success && !stopRequested() && !linkAlive())
        m_unreachable = true;
    // Nothing of the run may use the connection once it is given back.
    delete m_report;
    m_report = nullptr;
    finish(success, message);
    releaseConnection();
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
    const TqxAuditData &unit = m_request.pUnit;
    if (!success && m_unreachable && !stopRequested())
        emit databaseUnreachable();
    emit reportFinished(unit.nUnitID, unit.nOverwrite, unit.nAuditStat, unit.nAuditType, success, message);
    emit finished();
}
