#include "agent/widgets/tqcsessionview.h"
#include "ui_tqcsessionview.h"

#include "agent/core/tqcdatabaselane.h"
#include "agent/core/tqcglobal.h"
#include "agent/core/tqclogtable.h"
#include "agent/core/tqcprintjobs.h"
#include "agent/core/tqcprintrequest.h"
#include "agent/core/tqcreportformats.h"
#include "agent/core/tqcsessionhost.h"
#include "agent/core/tqcsessionunits.h"
#include "agent/core/tqcsettings.h"
#include "agent/core/tqcsettingskeys.h"
#include "agent/core/tqcunitjournal.h"
#include "agent/core/tqcuserprinters.h"

#include <QBrush>
#include <QHideEvent>
#include <QItemSelectionModel>
#include <QColor>
#include <QFileInfo>
#include <QFontMetrics>
#include <QHash>
#include <QHeaderView>
#include <QLabel>
#include <QLocale>
#include <QMessageBox>
#include <QPushButton>
#include <QScrollBar>
#include <QShowEvent>
#include <QTableWidget>
#include <QTableWidgetItem>
#include <QTextDocument>

#include <algorithm>
#include <cmath>
#include <deque>
#include <limits>

namespace {

const QString kTitle = QStringLiteral("Pelorin");

enum Column { UnitIdColumn, LotNumberColumn, StatusColumn, OverwriteColumn, AuditStatColumn, AuditTypeColumn };
constexpr int kMessageRole = Qt::UserRole;
constexpr int kRequestRole = Qt::UserRole + 1;   // the print of a WAITING or STOPPED row

QString connectionName()
{
    const TqcGlobal *global = TqcGlobal::instance();
    return global ? global->database().connectionName() : QStringLiteral("TPX");
}

bool doubleAuditingOn()
{
    const TqcGlobal *global = TqcGlobal::instance();
    return global && global->doubleAuditing();
}

// Whole milliseconds of a delay, kept within what the member holds: a huge or infinite setting waits as long
// as it can rather than wrapping round to some short delay.
quint32 wholeMilliseconds(double ms)
{
    if (!(ms > 0))
        return 0;
    const double max = double(std::numeric_limits<quint32>::max());
    if (ms >= max)
        return std::numeric_limits<quint32>::max();
    return quint32(std::trunc(ms));
}

} // namespace

uint qHash(const TqcSessionView::ResultKey &key, uint seed)
{
    return qHash(qMakePair(qMakePair(key.unitId, key.overwrite), qMakePair(key.auditStat, key.auditType)), seed);
}

// The newest accepted units, oldest first. The first unit with an id, or with the values of a result, is found
// by hash: the units of one key are chained oldest first, so that when the oldest unit of all goes, the next of
// its key takes its place.
class TqcSessionView::AcceptedUnits
{
public:
    explicit AcceptedUnits(int capacity) : m_capacity(capacity) {}

    int size() const { return int(m_entries.size()); }

    void append(const TqxAuditData &unit)
    {
        const qint64 seq = m_firstSeq + qint64(m_entries.size());
        m_entries.push_back({unit, -1, -1});
        link(m_byId, unit.nUnitID, seq, &Entry::nextSameId);
        link(m_byResult, resultKey(unit), seq, &Entry::nextSameResult);
        if (size() > m_capacity)
            dropOldest();
    }

    const TqxAuditData *firstWithId(quint32 unitId) const { return first(m_byId, unitId); }
    const TqxAuditData *firstWithResult(const ResultKey &key) const { return first(m_byResult, key); }

    QList<TqxAuditData> toList() const
    {
        QList<TqxAuditData> units;
        units.reserve(size());
        for (const Entry &entry : m_entries)
            units.append(entry.unit);
        return units;
    }

private:
    struct Entry
    {
        TqxAuditData unit;
        qint64 nextSameId;       // the next newer unit of the same id; -1 when none
        qint64 nextSameResult;
    };
    struct Chain
    {
        qint64 first;
        qint64 last;
    };

    static ResultKey resultKey(const TqxAuditData &unit)
    {
        return {unit.nUnitID, unit.nOverwrite, unit.nAuditStat, unit.nAuditType};
    }

    Entry &at(qint64 seq) { return m_entries[size_t(seq - m_firstSeq)]; }
    const Entry &at(qint64 seq) const { return m_entries[size_t(seq - m_firstSeq)]; }

    template<typename Key>
    void link(QHash<Key, Chain> &chains, const Key &key, qint64 seq, qint64 Entry::*next)
    {
        const auto it = chains.find(key);
        if (it == chains.end()) {
            chains.insert(key, {seq, seq});
            return;
        }
        at(it->last).*next = seq;
        it->last = seq;
    }

    template<typename Key>
    static void unlinkFirst(QHash<Key, Chain> &chains, const Key &key, qint64 next)
    {
        if (next < 0)
            chains.remove(key);
        else
            chains[key].first = next;
    }

    template<typename Key>
    const TqxAuditData *first(const QHash<Key, Chain> &chains, const Key &key) const
    {
        const auto it = chains.constFind(key);
        return it == chains.constEnd() ? nullptr : &at(it->first).unit;
    }

    // The oldest unit is the first of both its chains.
    void dropOldest()
    {
        const Entry &oldest = m_entries.front();
        unlinkFirst(m_byId, oldest.unit.nUnitID, oldest.nextSameId);
        unlinkFirst(m_byResult, resultKey(oldest.unit), oldest.nextSameResult);
        m_entries.pop_front();
        ++m_firstSeq;
    }

    int m_capacity;
    std::deque<Entry> m_entries;
    qint64 m_firstSeq = 0;
    QHash<quint32, Chain> m_byId;
    QHash<ResultKey, Chain> m_byResult;
};

TqcSessionView::TqcSessionView(TqxSessionConf conf, QWidget *parent)
    : QWidget(parent),
      ui(std::make_unique<Ui::TqcSessionView>()),
      m_conf(std::move(conf)),
      m_acceptedUnits(std::make_unique<AcceptedUnits>(kKeptUnits))
{
    ui->setupUi(this);
    initView();
}

TqcSessionView::~TqcSessionView()
{
    // Its waiting prints go with it, told to the others while this view hears no more of the owner.
    if (m_printJobs) {
        disconnect(m_printJobs, nullptr, this, nullptr);
        m_printJobs->dropWaiting(this);
    }
}

void TqcSessionView::initView()
{
    setWindowTitle(m_conf.sName);

    if (m_conf.bIsPrinter) {
        ui->lbl_PrinterOrPdf->setText(QStringLiteral("Printer:"));
        ui->lbl_PrinterOrPdfValue->setText(m_conf.sPrinter);
        if (m_conf.sPrinter == TqcUserPrinters::assignedToUsersText()) {
            m_usesUserPrinters = true;
            OnLoadDefaultPrinters();
        }
    } else {
        if (!QFileInfo::exists(m_conf.sPrinter)) {
            QMessageBox::information(this, kTitle,
                                     QStringLiteral("The following PDF output folder for %1 does not exist:\n%2\n"
                                                    "Please recreate the session with a valid directoy.")
                                         .arg(m_conf.sName, m_conf.sPrinter),
                                     QMessageBox::Ok);
            ui->lbl_PrinterOrPdfValue->setStyleSheet(QStringLiteral("Color:red"));
        }
        ui->lbl_PrinterOrPdf->setText(QStringLiteral("PDF dest. folder:"));
        ui->lbl_PrinterOrPdfValue->setText(m_conf.sPrinter);
    }

    ui->lbl_RepFrmtValue->setText(m_conf.sLayout);
    ui->lbl_CopiesValue->setText(QString::number(m_conf.nCopies));
    ui->lbl_UserValue->setText(m_conf.sUser);
    if (m_conf.sUser != QLatin1String("All"))
        m_userFilter = m_conf.sUser;

    if (m_conf.nLotID != 0) {
        ui->lbl_LotValue->setText(m_conf.sLotNumber);
        m_lotFilter = m_conf.nLotID;
    } else {
        ui->lbl_LotValue->setText(QStringLiteral("All"));
    }

    ui->lbl_PrintForSecured->setVisible(m_conf.bPrintForRemoved);

    if (doubleAuditingOn()) {
        ui->lbl_AuditNumber->setText(m_conf.nAudit == 2 ? QStringLiteral("2nd") : QStringLiteral("1st"));
    } else {
        ui->lbl_Audit->hide();
        ui->lbl_AuditNumber->hide();
    }

    if (!m_conf.sSQLQuery.isEmpty()) {
        ui->lbl_SQLQueryValue->setText(m_conf.sSQLQuery);
    } else {
        ui->lbl_SQLQuery->hide();
        ui->lbl_SQLQueryValue->hide();
    }

    if (!m_conf.bTDXSession) {
        ui->lbl_TDXPlugin->hide();
        ui->lbl_TDXPluginValue->hide();
    } else {
        ui->lbl_TDXPluginValue->setText(m_conf.sTDXPluginName.isEmpty() ? QStringLiteral("All")
                                                                         : m_conf.sTDXPluginName);
    }

    ui->tbl_Units->setColumnHidden(OverwriteColumn, true);
    ui->tbl_Units->setColumnHidden(AuditStatColumn, true);
    if (const TqcGlobal *global = TqcGlobal::instance())
        m_serverId = global->serverAccept().serverId();
    m_companyName = TqcSettings::settingsValue(TqcSettingsKeys::CompanyName, QString()).toString();
    m_companyLogo = TqcSettings::settingsValue(TqcSettingsKeys::CompanyLogo, QString()).toString();
    m_nameType = TqcSettings::settingsValue(TqcSettingsKeys::PdfNameType, 1).toUInt();

    connect(ui->tbl_Units, &QTableWidget::itemClicked, this, &TqcSessionView::OnTableUnitsItemClicked);
    connect(ui->tbl_Units, &QTableWidget::cellClicked, this, &TqcSessionView::OnCellClicked);
    // A row chosen with the keys is the selected unit as one clicked is.
    connect(ui->tbl_Units->selectionModel(), &QItemSelectionModel::currentRowChanged, this,
            [this](const QModelIndex &current) {
                if (current.isValid())
                    rememberSelected(current.row());
            });
    // The pointer over the rows: new rows wait until it leaves (see addResultRow).
    ui->tbl_Units->viewport()->installEventFilter(this);
    connect(ui->btn_Print, &QPushButton::clicked, this, &TqcSessionView::OnPrintSelectedItem);
    connect(ui->btn_CloseSession, &QPushButton::clicked, this, &TqcSessionView::OnCloseSessionClicked);
    connect(ui->lbl_GotoMain, &QLabel::linkActivated, this, &TqcSessionView::gotoMain);
    connect(ui->lbl_GotoSessionList, &QLabel::linkActivated, this, &TqcSessionView::gotoSessionList);

    m_printJobs = TqcPrintJobs::instance();
    connect(m_printJobs, &TqcPrintJobs::printFinished, this, &TqcSessionView::onPrintFinished);
    connect(m_printJobs, &TqcPrintJobs::printWaiting, this, &TqcSessionView::onPrintWaiting);
}

QList<TqxAuditData> TqcSessionView::acceptedUnits() const
{
    return m_acceptedUnits->toList();
}

quint32 TqcSessionView::startDelayFor(int position, double startDelay, double fixedStartDelay)
{
    quint32 ms = 0;
    if (startDelay > 0)
        ms = wholeMilliseconds(double(position) * startDelay * 1000.0);
    if (fixedStartDelay > 0)
        ms = wholeMilliseconds(fixedStartDelay * 1000.0 + double(ms));
    return ms;
}

void TqcSessionView::computeStartDelay()
{
    const double startDelay = TqcSettings::settingsValue(TqcSettingsKeys::StartDelay, 0).toDouble();
    const double fixedStartDelay =
        TqcSettings::settingsValue(TqcSettingsKeys::FixedStartDelay, 0).toDouble();
    const TqcSessionHost *host = TqcSessionHost::find(this);
    const int position = host ? host->sessionIndex(m_conf.sName) : 0;
    m_startDelayMs = startDelayFor(position, startDelay, fixedStartDelay);
}

void TqcSessionView::OnReceiveDataPacket(TqxAuditData pData)
{
    takeUnit(pData, m_conf.sName, true, false);
}

void TqcSessionView::resumeUnit(const TqxAuditData &unit, const QString &journalSession, bool filtersFirst)
{
    takeUnit(unit, journalSession, filtersFirst, true);
}

void TqcSessionView::takeFormat(const QString &reportDef, int transformId)
{
    if (reportDef.isEmpty())
        return;
    m_conf.sReportDef = reportDef;
    m_conf.nTransformID = transformId;
}

void TqcSessionView::takeUnit(TqxAuditData unit, QString journalSession, bool filtersFirst, bool resumed)
{
    // Counted while the database is asked (a unit the tests without it turn down is decided at once).
    ++m_filtering;
    TqcSessionUnits::filter(this, m_conf, connectionName(), unit, journalSession,
                            filtersFirst, doubleAuditingOn(),
                            [this, filtersFirst, resumed](const TqxAuditData &filtered, const QString &session,
                                                          bool accepted) {
                                --m_filtering;
                                decided(filtered, session, filtersFirst, accepted, resumed);
                            });
}

void TqcSessionView::decided(const TqxAuditData &unit, const QString &journalSession, bool filtered, bool accepted,
                             bool resumed)
{
    // The router tells the operator of a unit from the units file that no session takes.
    if (filtered)
        emit unitDecided(m_conf.sName, unit, accepted);
    // A unit the filters turned down is not kept (its verdict is in the journal).
    if (filtered && !accepted)
        return;
    m_acceptedUnits->append(unit);
    startPrint(unit, journalSession, resumed);
}

void TqcSessionView::OnPrintSession(TqxAuditData pData)
{
    startPrint(pData, QString(), false);
}

void TqcSessionView::startPrint(const TqxAuditData &unit, const QString &journalSession, bool resumed)
{
    m_lastError.clear();
    if (m_conf.sReportDef.isEmpty()) {
        // The unit keeps its place in the table and the log.
        m_lastError = QStringLiteral("Report document source is empty");
        const QString error = m_lastError;
        endBeforeStart(unit, journalSession, resumed, error);
        showEmptySourceBox(error);
        return;
    }

    QString outputName = m_conf.sPrinter;
    if (m_usesUserPrinters) {
        outputName = TqcUserPrinters::printerForUnit(m_userPrinters, unit, TqcUserPrinters::availablePrinters(),
                                                     &m_lastError);
        if (outputName.isEmpty()) {
            endBeforeStart(unit, journalSession, resumed, m_lastError);
            return;
        }
    }

    // The server id of the latest accept answer: a session made before the first one must not print without it.
    const TqcGlobal *global = TqcGlobal::instance();
    if (global)
        m_serverId = global->serverAccept().serverId();
    TqcPrintRequest request = TqcPrintRequest::forUnit(
        unit, m_conf, outputName, m_companyName, m_companyLogo, m_nameType, m_serverId,
        global ? global->serverAccept().recordKey() : QByteArray(), doubleAuditingOn(), connectionName());
    request.sJournalSession = journalSession;
    request.bResumed = resumed;
    const quint64 id = m_printJobs->start(request, this, m_startDelayMs);
    if (m_reprinting)
        m_reprints.insert(id);
}

void TqcSessionView::endBeforeStart(const TqxAuditData &unit, const QString &journalSession, bool resumed,
                                    const QString &message)
{
    // Its row goes with its end.
    TqcSessionUnits::endBeforeStart(unit, journalSession, m_conf.sName, message);
    addResultRow({unit.nUnitID, unit.nOverwrite, unit.nAuditStat, unit.nAuditType},
                 resumed ? ResumedErrorRow : ErrorRow, message, 0);
}

void TqcSessionView::showEmptySourceBox(const QString &text)
{
    // Window-modal and not waited for: the sessions after this one get the unit at once, also on a plant
    // nobody watches. One box at a time, or such a plant would pile them up.
    if (m_emptySourceBox)
        return;
    auto *box = new QMessageBox(QMessageBox::Critical, kTitle, text, QMessageBox::Ok, this);
    box->setAttribute(Qt::WA_DeleteOnClose);
    m_emptySourceBox = box;
    box->open();
}

void TqcSessionView::onPrintWaiting(QObject *session, const TqcPrintRequest &request, const QString &message,
                                    const QDateTime &retryAt)
{
    if (session != this)
        return;
    const TqxAuditData &unit = request.pUnit;
    const QString reason = QStringLiteral("%1\nThe database does not answer; the print is tried again at %2.")
                               .arg(message, QLocale().toString(retryAt.time(), QLocale::LongFormat));
    addResultRow({unit.nUnitID, unit.nOverwrite, unit.nAuditStat, unit.nAuditType}, WaitingRow, reason,
                 request.nId);
}

void TqcSessionView::onPrintFinished(QObject *session, const TqcPrintRequest &request, int outcome,
                                     const QString &message)
{
    if (session != this)
        return;
    // A print dropped before it started leaves no row: the session or the program is closing.
    if (outcome == TqcPrintJobs::NotStarted) {
        m_reprints.remove(request.nId);
        return;
    }
    const TqxAuditData &unit = request.pUnit;
    const ResultKey key{unit.nUnitID, unit.nOverwrite, unit.nAuditStat, unit.nAuditType};
    if (outcome == TqcPrintJobs::Stopped && !request.sJournalSession.isEmpty()) {
        // Not the unit's outcome: the journal keeps it, and the next start prints it again.
        addResultRow(key, StoppedRow, message + QStringLiteral("\nIt is printed again at the next start."),
                     request.nId);
        return;
    }
    // Its log row went into the journal with its end.
    const bool printed = outcome == TqcPrintJobs::Printed;
    addResultRow(key, printed ? (request.bResumed ? ResumedOkRow : OkRow) : (request.bResumed ? ResumedErrorRow : ErrorRow),
                 printed ? QString() : message, request.nId);
}

void TqcSessionView::OnReportResult(uint nUnitID, uint nOverwrite, uint nAuditStat, uint nAuditType, bool bSuccess,
                                    QString sErrorMsg)
{
    addResultRow({nUnitID, nOverwrite, nAuditStat, nAuditType}, bSuccess ? OkRow : ErrorRow,
                 bSuccess ? QString() : sErrorMsg, 0);
    if (TqcLogTable::printLoggingOn())
        OnLogIntent(nUnitID, false, bSuccess, sErrorMsg);
}

QString TqcSessionView::statusText(RowKind kind)
{
    switch (kind) {
    case OkRow:
        return QStringLiteral("OK");
    case ErrorRow:
        return QStringLiteral("ERROR");
    case ResumedOkRow:
        return QStringLiteral("OK (resumed)");
    case ResumedErrorRow:
        return QStringLiteral("ERROR (resumed)");
    case WaitingRow:
        return QStringLiteral("WAITING");
    case StoppedRow:
        return QStringLiteral("STOPPED");
    }
    return QString();
}

int TqcSessionView::rowOfRequest(quint64 requestId) const
{
    if (requestId == 0 || !m_rowedRequests.contains(requestId))
        return -1;
    for (int row = 0; row < ui->tbl_Units->rowCount(); ++row) {
        const QTableWidgetItem *status = ui->tbl_Units->item(row, StatusColumn);
        if (status && status->data(kRequestRole).toULongLong() == requestId)
            return row;
    }
    return -1;
}

void TqcSessionView::addResultRow(const ResultKey &key, RowKind kind, const QString &message, quint64 requestId)
{
    // A reprint's rows until its end, and those of one that cannot start.
    const bool reprint = m_reprinting || m_reprints.contains(requestId);
    if (kind != WaitingRow)
        m_reprints.remove(requestId);
    // While the pointer is over the rows the operator aims at one of them: a new row would push it away under the
    // click (a click meant for unit 43 would select 45). What comes meanwhile waits, in order, until the pointer
    // leaves the rows or the page is left. An empty table has no row to push away.
    if (m_pointerOverRows && ui->tbl_Units->rowCount() > 0) {
        m_heldRows.append({key, kind, message, requestId, reprint});
        showHeldRows();
        return;
    }
    placeResultRow(key, kind, message, requestId, reprint);
}

void TqcSessionView::releaseHeldRows()
{
    const QList<HeldRow> held = m_heldRows;
    m_heldRows.clear();
    for (const HeldRow &row : held)
        placeResultRow(row.key, row.kind, row.message, row.requestId, row.reprint);
    showHeldRows();
}

void TqcSessionView::showHeldRows()
{
    const int held = m_heldRows.size();
    ui->lbl_HeldRows->setText(held == 1
                                  ? QStringLiteral("1 new row shows when the pointer leaves the table")
                                  : QStringLiteral("%1 new rows show when the pointer leaves the table").arg(held));
    ui->lbl_HeldRows->setVisible(held > 0);
}

void TqcSessionView::placeResultRow(const ResultKey &key, RowKind kind, const QString &message, quint64 requestId,
                                    bool reprint)
{
    const TqxAuditData *unit = m_acceptedUnits->firstWithResult(key);
    if (!unit)
        return;

    // The rows the operator looks at (a row selected, or the view scrolled away from the newest) stay where they
    // are on the screen: the view follows what is inserted or removed above them.
    QTableWidget *table = ui->tbl_Units;
    QScrollBar *bar = table->verticalScrollBar();
    const bool keepInView = bar->value() > 0 || table->selectionModel()->hasSelection();
    const int rowStep = table->verticalScrollMode() == QAbstractItemView::ScrollPerItem
                            ? 1
                            : table->verticalHeader()->defaultSectionSize();
    const int top = table->rowAt(0);
    int shift = 0;

    // A print waiting for the database has one row, which its next try updates and its end replaces.
    int row = rowOfRequest(requestId);
    if (row >= 0 && kind != WaitingRow) {
        table->removeRow(row);
        if (row < top)
            shift -= rowStep;
        row = -1;
    }
    if (kind == WaitingRow || kind == StoppedRow)
        m_rowedRequests.insert(requestId);
    else
        m_rowedRequests.remove(requestId);
    if (row < 0) {
        row = 0;
        table->insertRow(0);
        shift += rowStep;
    }
    if (keepInView && shift != 0) {
        const int value = bar->value();
        table->doItemsLayout();
        bar->setValue(value + shift);
    }
    auto cell = [this, row](int column, const QString &text) {
        auto *item = new QTableWidgetItem(text);
        item->setFlags(item->flags() & ~Qt::ItemIsEditable);
        ui->tbl_Units->setItem(row, column, item);
        return item;
    };
    cell(UnitIdColumn, QString::number(unit->nUnitID));
    cell(LotNumberColumn, unit->sLotNumber);
    QTableWidgetItem *status = cell(StatusColumn, statusText(kind));
    static const QHash<int, QColor> colours = {{OkRow, QColor(76, 153, 0)},       {ResumedOkRow, QColor(76, 153, 0)},
                                               {ErrorRow, QColor(199, 0, 0)},     {ResumedErrorRow, QColor(199, 0, 0)},
                                               {WaitingRow, QColor(204, 122, 0)}, {StoppedRow, QColor(110, 110, 110)}};
    status->setForeground(QBrush(colours.value(kind)));
    status->setData(kMessageRole, message);
    if (kind == WaitingRow || kind == StoppedRow)
        status->setData(kRequestRole, requestId);
    // The reason shows where the pointer rests, as the text it is (a click still opens it in a box); a resumed
    // print says so too.
    QString tip = message;
    if (kind == ResumedOkRow || kind == ResumedErrorRow)
        tip = QStringLiteral("Printed again from the unit journal at the start.")
              + (message.isEmpty() ? QString() : QStringLiteral("\n") + message);
    if (!tip.isEmpty())
        status->setToolTip(Qt::convertFromPlainText(tip, Qt::WhiteSpaceNormal));
    cell(OverwriteColumn, QString::number(unit->nOverwrite));
    cell(AuditStatColumn, QString::number(unit->nAuditStat));
    cell(AuditTypeColumn, QString::number(unit->nAuditType));
    while (ui->tbl_Units->rowCount() > kKeptUnits)
        ui->tbl_Units->removeRow(ui->tbl_Units->rowCount() - 1);
    // The operator waits for the outcome of the unit printed again: its row shows, the selection stays.
    if (reprint && row < table->rowCount())
        table->scrollToItem(table->item(row, UnitIdColumn));
}

void TqcSessionView::OnLogIntent(uint nUnitID, bool bPreAction, bool bSuccess, QString sErrorMsg)
{
    TqcLogTable(connectionName()).writePrintRow(m_conf.sName, nUnitID, bPreAction, bSuccess, sErrorMsg);
}

void TqcSessionView::OnLoadDefaultPrinters()
{
    if (!m_usesUserPrinters)
        return;
    m_userPrinters = TqcUserPrinters::load();
}

void TqcSessionView::OnReloadFormat()
{
    // Off the GUI thread, in this session's stream of the filters' lane: a unit handed on after the reload is
    // decided after it, and prints with the definition it loaded, as when the reload ran at once.
    const QString layout = m_conf.sLayout;
    TqcDatabaseLane::filters()->post(
        m_conf.sName, this, [this, layout](const QString &connection) -> TqcDatabaseLane::Answer {
            QString reportDef;
            int transformId = 0;
            bool unanswered = false;
            const bool loaded = TqcReportFormats::loadByName(layout, reportDef, transformId, connection, &unanswered);
            if (unanswered)
                return std::nullopt;
            return std::function<void()>([this, loaded, reportDef, transformId] {
                if (!loaded)
                    return;
                m_conf.sReportDef = reportDef;
                m_conf.nTransformID = transformId;
            });
        });
}

void TqcSessionView::OnCloseSessionClicked()
{
    emit closeSession(m_conf.sName);
}

void TqcSessionView::OnTableUnitsItemClicked(QTableWidgetItem *item)
{
    m_selectedUnitID = 0;
    m_selectedKey = {};
    if (item)
        rememberSelected(item->row());
}

void TqcSessionView::rememberSelected(int row)
{
    const auto number = [this, row](int column) {
        const QTableWidgetItem *cell = ui->tbl_Units->item(row, column);
        // Unit ids use all 32 bits.
        return cell ? cell->text().toUInt() : 0u;
    };
    m_selectedUnitID = number(UnitIdColumn);
    // The row's own unit: a unit listed twice with other audit values is printed as the row shows it.
    m_selectedKey = {m_selectedUnitID, number(OverwriteColumn), number(AuditStatColumn), number(AuditTypeColumn)};
}

void TqcSessionView::OnCellClicked(int nRow, int nCol)
{
    if (nCol != StatusColumn)
        return;
    const QTableWidgetItem *status = ui->tbl_Units->item(nRow, nCol);
    if (!status)
        return;
    const QString message = status->data(kMessageRole).toString();
    if (!message.isEmpty())
        QMessageBox::information(this, kTitle, message, QMessageBox::Ok);
}

bool TqcSessionView::findUnit(quint32 unitId, TqxAuditData *unit) const
{
    const TqxAuditData *accepted = m_acceptedUnits->firstWithId(unitId);
    *unit = accepted ? *accepted : TqxAuditData();
    return accepted != nullptr;
}

void TqcSessionView::OnPrintSelectedItem()
{
    if (m_selectedUnitID == 0) {
        QMessageBox::information(nullptr, kTitle, QStringLiteral("Please select item to print"), QMessageBox::Ok);
        ui->tbl_Units->setFocus();
        return;
    }
    // A unit without a user prints again too; a row whose unit is no longer kept prints nothing.
    const TqxAuditData *selected = m_acceptedUnits->firstWithResult(m_selectedKey);
    TqxAuditData unit;
    m_reprinting = true;
    if (selected && selected->nUnitID == m_selectedUnitID)
        OnPrintSession(*selected);
    else if (findUnit(m_selectedUnitID, &unit))
        OnPrintSession(unit);
    m_reprinting = false;
}

void TqcSessionView::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    if (m_firstShown)
        return;
    m_firstShown = true;
    ui->tbl_Units->setStyleSheet(QStringLiteral("QTableWidget::item { height: 20px; } QTableWidget::item:selected{ "
                                            "background-color: #CCE0EF; color: #303030; }"));
    const QFontMetrics metrics(ui->tbl_Units->font());
    ui->tbl_Units->setColumnWidth(UnitIdColumn, metrics.horizontalAdvance(QStringLiteral("====UnitID====")));
    ui->tbl_Units->horizontalHeader()->setStyleSheet(
        QStringLiteral("QHeaderView::section {color: #303030; background: #E7E5E3; height: 20px; } "
                       "QHeaderView::section:checked {color: #303030; background-color: #E7E5E3; } "));
    ui->tbl_Units->verticalHeader()->hide();
    ui->tbl_Units->setSelectionBehavior(QAbstractItemView::SelectRows);
    // However low the window (a scaled desktop), the table shows a few rows: the filters above it give way
    // first, and scroll.
    QTableWidget *table = ui->tbl_Units;
    table->setMinimumHeight(table->horizontalHeader()->sizeHint().height()
                            + kLeastRows * table->verticalHeader()->defaultSectionSize() + 2 * table->frameWidth()
                            + table->horizontalScrollBar()->sizeHint().height());
    fitColumns();
    // A page is first shown before its layout has given it its size, and the window may be made narrower or
    // wider later: the columns follow the table's width.
    ui->tbl_Units->installEventFilter(this);
}

bool TqcSessionView::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == ui->tbl_Units && event->type() == QEvent::Resize)
        fitColumns();
    if (watched == ui->tbl_Units->viewport()) {
        if (event->type() == QEvent::Enter) {
            m_pointerOverRows = true;
        } else if (event->type() == QEvent::Leave) {
            m_pointerOverRows = false;
            releaseHeldRows();
        }
    }
    return QWidget::eventFilter(watched, event);
}

void TqcSessionView::hideEvent(QHideEvent *event)
{
    // Another page shows: nobody aims at these rows.
    QWidget::hideEvent(event);
    m_pointerOverRows = false;
    releaseHeldRows();
}

void TqcSessionView::fitColumns()
{
    // The lot number takes what the other visible columns leave, with room kept for the vertical scroll bar
    // whether rows have brought it yet or not: every visible column shows whole, and no horizontal scroll bar.
    QTableWidget *table = ui->tbl_Units;
    const QFontMetrics metrics(table->font());
    const int statusWidth = metrics.horizontalAdvance(QStringLiteral("====Status===="));
    int left = table->width() - 2 * table->frameWidth() - table->columnWidth(UnitIdColumn)
               - table->columnWidth(StatusColumn) - table->columnWidth(AuditTypeColumn);
    if (table->verticalScrollBarPolicy() != Qt::ScrollBarAlwaysOff)
        left -= table->verticalScrollBar()->sizeHint().width();
    table->setColumnWidth(LotNumberColumn, std::max(statusWidth, left));
}
