/*
 * Builds and runs the page of one print session: the form is created in code, filled from the
 * session's configuration, and then fed with units. A unit that passes the session's filter is
 * stored and handed to a worker with its own thread, whose result signal comes back as a table row
 * and, with print logging on, as a log row. The stored units tie these steps together: a result is
 * matched to one before its row is written, and a reprint looks its unit up there by id. The start
 * delay is zero until computeStartDelay has run, so prints started earlier do not wait.
 */
#include "agent/tqcsessionview.h"

#include "agent/tqcglobal.h"
#include "agent/tqclogtable.h"
#include "agent/tqcreportformats.h"
#include "agent/tqcsessionfilter.h"
#include "agent/tqcsessionhost.h"
#include "agent/tqcsessionworker.h"
#include "agent/tqcuserprinters.h"

#include <QBrush>
#include <QColor>
#include <QFileInfo>
#include <QFontMetrics>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QIcon>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QShowEvent>
#include <QSpacerItem>
#include <QTableWidget>
#include <QTableWidgetItem>
#include <QVBoxLayout>

#include <cmath>
#include <limits>

namespace {

// Caption of the message boxes; the page's own window title is the session name.
const QString kTitle = QStringLiteral("Pelorin");

// The values serve as column indexes of tbl_Units, so their order and number must match the column
// count and header labels set in buildForm.
enum Column { UnitIdColumn, LotNumberColumn, StatusColumn, OverwriteColumn, AuditStatColumn, AuditTypeColumn };
// The status cell carries the error text under this role while showing just "ERROR"; addResultRow
// writes it and OnCellClicked reads it back.
constexpr int kMessageRole = Qt::UserRole;

QString connectionName()
{
    const TqcGlobal *global = TqcGlobal::instance();
    return global ? global->connectionName() : QStringLiteral("TPX");
}

// Without a global instance double auditing counts as off.
bool doubleAuditingOn()
{
    const TqcGlobal *global = TqcGlobal::instance();
    return global && global->doubleAuditing();
}

// The two-argument arg() fills both places in one pass, so a "%2" inside the target would stay as
// it is. Neither text is HTML-escaped here; the callers pass fixed words.
QString linkText(const QString &target, const QString &text)
{
    return QStringLiteral("<a href=\"%1\"><span style=\" font-size:12px; color:#0063b1;\">%2</span></a>")
        .arg(target, text);
}

// Whole milliseconds of a delay, kept within what the member holds: a huge or infinite setting waits as long
// as it can rather than wrapping round to some short delay.
quint32 wholeMilliseconds(double ms)
{
    // Negated on purpose: a NaN fails every comparison and so ends here too, with zero and
    // negative values.
    if (!(ms > 0))
        return 0;
    // A double holds every 32-bit value exactly, so the limit is not rounded. The check has to
    // come before the cast, since converting a double beyond the target's range is undefined.
    const double max = double(std::numeric_limits<quint32>::max());
    if (ms >= max)
        return std::numeric_limits<quint32>::max();
    // The fraction is dropped, not rounded: 1500.9 gives 1500.
    return quint32(std::trunc(ms));
}

} // namespace

// The form has to exist before initView, which writes into its labels and connects its buttons.
TqcSessionView::TqcSessionView(TqxSessionConf conf, QWidget *parent) : QWidget(parent), m_conf(std::move(conf))
{
    buildForm();
    initView();
}

TqcSessionView::~TqcSessionView() = default;

void TqcSessionView::buildForm()
{
    setObjectName(QStringLiteral("TqcSessionView"));
    resize(949, 605);

    // Each label belongs to its parent widget, which deletes it. The object name repeats the
    // member's name, so style sheets and findChild can address it.
    auto label = [this](const char *name, const QString &text, QWidget *parent) {
        auto *l = new QLabel(text, parent);
        l->setObjectName(QString::fromLatin1(name));
        return l;
    };

    lbl_GotoMain = label("lbl_GotoMain", linkText(QStringLiteral("Main"), QStringLiteral("Main")), this);
    lbl_GotoSessionList = label("lbl_GotoSessionList",
                                linkText(QStringLiteral("Session_list"), QStringLiteral("Session list")), this);
    for (QLabel *link : {lbl_GotoMain, lbl_GotoSessionList}) {
        link->setTextFormat(Qt::RichText);
        // By default a label's links answer to the mouse alone; the second flag lets them be
        // reached and activated from the keyboard.
        link->setTextInteractionFlags(Qt::LinksAccessibleByMouse | Qt::LinksAccessibleByKeyboard);
    }

    grb_PrintInfo = new QGroupBox(QStringLiteral("FILTERS"), this);
    grb_PrintInfo->setObjectName(QStringLiteral("grb_PrintInfo"));
    auto *info = new QGridLayout(grb_PrintInfo);
    lbl_PrinterOrPdf = label("lbl_PrinterOrPdf", QString(), grb_PrintInfo);
    lbl_PrinterOrPdfValue = label("lbl_PrinterOrPdfValue", QString(), grb_PrintInfo);
    lbl_RepFormat = label("lbl_RepFormat", QStringLiteral("Report format:"), grb_PrintInfo);
    lbl_RepFrmtValue = label("lbl_RepFrmtValue", QString(), grb_PrintInfo);
    lbl_Copies = label("lbl_Copies", QStringLiteral("Copies:"), grb_PrintInfo);
    lbl_CopiesValue = label("lbl_CopiesValue", QString(), grb_PrintInfo);
    lbl_User = label("lbl_User", QStringLiteral("User:"), grb_PrintInfo);
    lbl_UserValue = label("lbl_UserValue", QString(), grb_PrintInfo);
    lbl_Lot_2 = label("lbl_Lot_2", QStringLiteral("Lot:"), grb_PrintInfo);
    lbl_LotValue = label("lbl_LotValue", QString(), grb_PrintInfo);
    lbl_Audit = label("lbl_Audit", QStringLiteral("Audit:"), grb_PrintInfo);
    lbl_AuditNumber = label("lbl_AuditNumber", QString(), grb_PrintInfo);
    lbl_SQLQuery = label("lbl_SQLQuery", QStringLiteral("SQL Query"), grb_PrintInfo);
    lbl_SQLQueryValue = label("lbl_SQLQueryValue", QString(), grb_PrintInfo);
    lbl_SQLQueryValue->setWordWrap(true);
    lbl_TDXPlugin = label("lbl_TDXPlugin", QStringLiteral("Kavrith plugin: "), grb_PrintInfo);
    lbl_TDXPluginValue = label("lbl_TDXPluginValue", QString(), grb_PrintInfo);
    // The position in this list is the grid row. Caption and value share a row, so initView has to
    // hide both to make an entry disappear.
    const QList<QPair<QLabel *, QLabel *>> rows = {
        {lbl_PrinterOrPdf, lbl_PrinterOrPdfValue}, {lbl_RepFormat, lbl_RepFrmtValue}, {lbl_Copies, lbl_CopiesValue},
        {lbl_User, lbl_UserValue},                 {lbl_Lot_2, lbl_LotValue},         {lbl_Audit, lbl_AuditNumber},
        {lbl_SQLQuery, lbl_SQLQueryValue},         {lbl_TDXPlugin, lbl_TDXPluginValue}};
    for (int row = 0; row < rows.size(); ++row) {
        info->addWidget(rows.at(row).first, row, 0);
        info->addWidget(rows.at(row).second, row, 1);
    }

    grb_Units = new QGroupBox(QStringLiteral("PRINTED UNITS"), this);
    grb_Units->setObjectName(QStringLiteral("grb_Units"));
    auto *units = new QVBoxLayout(grb_Units);
    lbl_PrintForSecured = label("lbl_PrintForSecured", QStringLiteral("This session prints labels for removed disks"),
                                grb_Units);
    lbl_PrintForSecured->setStyleSheet(QStringLiteral("color: #DF0101;"));
    units->addWidget(lbl_PrintForSecured);
    tbl_Units = new QTableWidget(0, 6, grb_Units);
    tbl_Units->setObjectName(QStringLiteral("tbl_Units"));
    tbl_Units->setHorizontalHeaderLabels({QStringLiteral("Unit ID"), QStringLiteral("Lot number"),
                                          QStringLiteral("Status"), QStringLiteral("Overwrite"),
                                          QStringLiteral("Auditstat"), QStringLiteral("Audittype")});
    tbl_Units->setEditTriggers(QAbstractItemView::NoEditTriggers);
    tbl_Units->horizontalHeader()->setDefaultSectionSize(95);
    tbl_Units->verticalHeader()->setDefaultSectionSize(25);
    units->addWidget(tbl_Units);
    btn_Print = new QPushButton(grb_Units);
    btn_Print->setObjectName(QStringLiteral("btn_Print"));
    btn_Print->setIcon(QIcon(QStringLiteral(":/btns/print.png")));
    btn_Print->setFixedSize(30, 22);
    btn_Print->setToolTip(QStringLiteral("Print selected unit"));
    units->addWidget(btn_Print);

    btn_CloseSession = new QPushButton(QStringLiteral("Close session"), this);
    btn_CloseSession->setObjectName(QStringLiteral("btn_CloseSession"));
    btn_CloseSession->setToolTip(QStringLiteral("Close this session"));

    // The filters at the top centre with the links to their left, the table below over three columns, the
    // close button centred beneath, stretch at the sides.
    auto *grid = new QGridLayout(this);
    // Created without a parent: addLayout further down hands it to the grid, which then owns it.
    // The same goes for the close button's layout.
    auto *links = new QVBoxLayout;
    links->addWidget(lbl_GotoMain);
    links->addWidget(lbl_GotoSessionList);
    links->addStretch();
    grid->addItem(new QSpacerItem(40, 20, QSizePolicy::Expanding, QSizePolicy::Minimum), 0, 0);
    grid->addLayout(links, 0, 1);
    grid->addWidget(grb_PrintInfo, 0, 2);
    grid->addItem(new QSpacerItem(40, 20, QSizePolicy::Expanding, QSizePolicy::Minimum), 0, 3);
    // Row 1, column 1, one row high and three columns wide: it lies under the links, the filters
    // and the right-hand stretch.
    grid->addWidget(grb_Units, 1, 1, 1, 3);
    auto *close = new QHBoxLayout;
    close->addStretch();
    close->addWidget(btn_CloseSession);
    close->addStretch();
    grid->addLayout(close, 2, 1, 1, 3);
}

// Shows the configuration as it is at construction. Entries that do not apply to this session are
// hidden rather than left blank.
void TqcSessionView::initView()
{
    setWindowTitle(m_conf.sName);

    if (m_conf.bIsPrinter) {
        lbl_PrinterOrPdf->setText(QStringLiteral("Printer:"));
        lbl_PrinterOrPdfValue->setText(m_conf.sPrinter);
        const TqcGlobal *global = TqcGlobal::instance();
        // This text in place of a printer name means that each unit goes to the printer of its own
        // user. OnPrintSession then resolves the name for each print.
        const QString assigned = global ? global->assignedToUsersText() : QStringLiteral("<Assigned to users>");
        if (m_conf.sPrinter == assigned) {
            // The flag goes first: OnLoadDefaultPrinters returns without loading while it is
            // false.
            m_usesUserPrinters = true;
            OnLoadDefaultPrinters();
        }
    } else {
        // In a PDF session sPrinter holds the output folder. A missing folder is reported and
        // shown in red, but the page still opens; the box holds up the constructor until it is
        // dismissed.
        if (!QFileInfo::exists(m_conf.sPrinter)) {
            QMessageBox::information(this, kTitle,
                                     QStringLiteral("The following PDF output folder for %1 does not exist:\n%2\n"
                                                    "Please recreate the session with a valid directoy.")
                                         .arg(m_conf.sName, m_conf.sPrinter),
                                     QMessageBox::Ok);
            lbl_PrinterOrPdfValue->setStyleSheet(QStringLiteral("Color:red"));
        }
        lbl_PrinterOrPdf->setText(QStringLiteral("PDF dest. folder:"));
        lbl_PrinterOrPdfValue->setText(m_conf.sPrinter);
    }

    lbl_RepFrmtValue->setText(m_conf.sLayout);
    lbl_CopiesValue->setText(QString::number(m_conf.nCopies));
    lbl_UserValue->setText(m_conf.sUser);
    if (m_conf.sUser != QLatin1String("All"))
        m_userFilter = m_conf.sUser;

    // Lot id 0 stands for no particular lot.
    if (m_conf.nLotID != 0) {
        lbl_LotValue->setText(m_conf.sLotNumber);
        m_lotFilter = m_conf.nLotID;
    } else {
        lbl_LotValue->setText(QStringLiteral("All"));
    }

    lbl_PrintForSecured->setVisible(m_conf.bPrintForRemoved);

    // Asked once for these labels, whereas OnReceiveDataPacket and OnPrintSession ask again for
    // each unit.
    if (doubleAuditingOn()) {
        // Any audit number other than 2 is shown as "1st".
        lbl_AuditNumber->setText(m_conf.nAudit == 2 ? QStringLiteral("2nd") : QStringLiteral("1st"));
    } else {
        lbl_Audit->hide();
        lbl_AuditNumber->hide();
    }

    if (!m_conf.sSQLQuery.isEmpty()) {
        lbl_SQLQueryValue->setText(m_conf.sSQLQuery);
    } else {
        lbl_SQLQuery->hide();
        lbl_SQLQueryValue->hide();
    }

    if (!m_conf.bTDXSession) {
        lbl_TDXPlugin->hide();
        lbl_TDXPluginValue->hide();
    } else {
        lbl_TDXPluginValue->setText(m_conf.sTDXPluginName.isEmpty() ? QStringLiteral("All") : m_conf.sTDXPluginName);
    }

    // Hidden columns are still filled by addResultRow.
    tbl_Units->setColumnHidden(OverwriteColumn, true);
    tbl_Units->setColumnHidden(AuditStatColumn, true);
    // The server id and the settings below are read once and handed to every worker, so a later
    // change does not reach a page that is already open.
    if (const TqcGlobal *global = TqcGlobal::instance())
        m_serverId = global->serverId();
    m_companyName = TqcGlobal::settingsValue(QStringLiteral("parameters/CompanyName"), QString()).toString();
    m_companyLogo = TqcGlobal::settingsValue(QStringLiteral("parameters/CompanyLogo"), QString()).toString();
    m_nameType = TqcGlobal::settingsValue(QStringLiteral("filesaving/nametype"), 1).toUInt();

    // One click on a filled cell raises both signals: itemClicked records the row's unit for a
    // reprint, cellClicked shows the error message when the status cell was hit.
    connect(tbl_Units, &QTableWidget::itemClicked, this, &TqcSessionView::OnTableUnitsItemClicked);
    connect(tbl_Units, &QTableWidget::cellClicked, this, &TqcSessionView::OnCellClicked);
    connect(btn_Print, &QPushButton::clicked, this, &TqcSessionView::OnPrintSelectedItem);
    connect(btn_CloseSession, &QPushButton::clicked, this, &TqcSessionView::OnCloseSessionClicked);
    // The label sends the link's target along; the page's signals take no argument, so Qt drops
    // it.
    connect(lbl_GotoMain, &QLabel::linkActivated, this, &TqcSessionView::gotoMain);
    connect(lbl_GotoSessionList, &QLabel::linkActivated, this, &TqcSessionView::gotoSessionList);
}

// Position times the stagger, plus the fixed part. Position 2 with a startDelay of 1.5 and a
// fixedStartDelay of 4 gives 3000, then 4000 + 3000 = 7000 ms. A setting of zero or less adds
// nothing, and position 0 gets no stagger.
quint32 TqcSessionView::startDelayFor(int position, double startDelay, double fixedStartDelay)
{
    quint32 ms = 0;
    if (startDelay > 0)
        ms = wholeMilliseconds(double(position) * startDelay * 1000.0);
    // The sum is formed in double and limited again, so adding to a stagger already at the maximum
    // cannot wrap round.
    if (fixedStartDelay > 0)
        ms = wholeMilliseconds(fixedStartDelay * 1000.0 + double(ms));
    return ms;
}

// Without a host the position counts as 0, which leaves just the fixed delay. The result is kept
// in m_startDelayMs and applies to each print started afterwards, reprints included.
void TqcSessionView::computeStartDelay()
{
    const double startDelay = TqcGlobal::settingsValue(QStringLiteral("SessionOpts/startDelay"), 0).toDouble();
    const double fixedStartDelay =
        TqcGlobal::settingsValue(QStringLiteral("SessionOpts/fixedStartDelay"), 0).toDouble();
    const TqcSessionHost *host = TqcSessionHost::find(this);
    const int position = host ? host->sessionIndex(m_conf.sName) : 0;
    m_startDelayMs = startDelayFor(position, startDelay, fixedStartDelay);
}

void TqcSessionView::OnReceiveDataPacket(TqxAuditData pData)
{
    // Built afresh for each unit from the current configuration.
    const TqcSessionFilter filter(m_conf, connectionName());
    if (!filter.accept(pData, doubleAuditingOn()))
        return;
    // Stored before printing, because a print can fail at once within OnPrintSession, and
    // addResultRow writes no row for a unit it cannot find here.
    m_acceptedUnits.append(pData);
    OnPrintSession(pData);
}

// Starts one print, for a newly accepted unit as well as for a reprint. It does not wait for the
// result, which arrives later through OnReportResult.
void TqcSessionView::OnPrintSession(TqxAuditData pData)
{
    m_lastError.clear();
    // Ends with the message box alone: no worker is created and neither a table row nor a log row
    // is written.
    if (m_conf.sReportDef.isEmpty()) {
        m_lastError = QStringLiteral("Report document source is empty");
        QMessageBox::critical(this, kTitle, m_lastError, QMessageBox::Ok);
        return;
    }

    // A printer name or, in a PDF session, the output folder.
    QString outputName = m_conf.sPrinter;
    if (m_usesUserPrinters) {
        // The available printers are fetched for each print, while the user assignments come from
        // the last OnLoadDefaultPrinters. The reason for a failure goes into m_lastError.
        outputName = TqcUserPrinters::printerFor(m_userPrinters, pData.sUser, TqcUserPrinters::availablePrinters(),
                                                 &m_lastError);
        if (outputName.isEmpty()) {
            // No worker exists to report this failure, so it takes the same path as a worker's
            // result and the unit still gets its ERROR row.
            OnReportResult(pData.nUnitID, pData.nOverwrite, pData.nAuditStat, pData.nAuditType, false, m_lastError);
            return;
        }
    }

    const TqcGlobal *global = TqcGlobal::instance();
    // The worker receives values rather than a pointer to this page, so its thread does not read
    // the page's members. Later changes to m_conf do not affect it.
    TqcSessionWorker *worker = TqcSessionWorker::forUnit(
        pData, m_conf, outputName, m_companyName, m_companyLogo, m_nameType, m_serverId,
        global ? global->recordKey() : QByteArray(), doubleAuditingOn(), connectionName());
    // Connected before the start, so no signal is missed. The worker emits from its own thread,
    // and Qt queues the calls to this page's thread, where touching the table is allowed.
    connect(worker, &TqcSessionWorker::reportFinished, this, &TqcSessionView::OnReportResult);
    connect(worker, &TqcSessionWorker::logPreIntent, this, &TqcSessionView::OnLogIntent);
    // The page is passed as context: if it is destroyed while the print still waits for its delay
    // or turn, the unstarted worker and thread go with it.
    TqcSessionWorker::startOnThread(worker, this, m_startDelayMs);
}

void TqcSessionView::OnReportResult(uint nUnitID, uint nOverwrite, uint nAuditStat, uint nAuditType, bool bSuccess,
                                    QString sErrorMsg)
{
    addResultRow(nUnitID, nOverwrite, nAuditStat, nAuditType, bSuccess, sErrorMsg);
    // Logged as a post-action row; the pre-action row comes from the worker's logPreIntent signal.
    if (TqcLogTable::printLoggingOn())
        OnLogIntent(nUnitID, false, bSuccess, sErrorMsg);
}

// The result carries just four numbers, so the lot number is taken from the stored unit. All four
// must match, since one unit id may be accepted again with another overwrite or audit value.
void TqcSessionView::addResultRow(uint nUnitID, uint nOverwrite, uint nAuditStat, uint nAuditType, bool bSuccess,
                                  const QString &sErrorMsg)
{
    // Points into the list, which must therefore not change before the row is complete.
    const TqxAuditData *unit = nullptr;
    for (const TqxAuditData &accepted : qAsConst(m_acceptedUnits)) {
        if (accepted.nUnitID == nUnitID && accepted.nOverwrite == nOverwrite && accepted.nAuditStat == nAuditStat
            && accepted.nAuditType == nAuditType) {
            unit = &accepted;
            break;
        }
    }
    if (!unit)
        return;

    // The newest result goes on top, so the cells are always written to row 0. This relies on the
    // table not sorting itself: with sorting on, setting an item could move the row between two
    // cells.
    tbl_Units->insertRow(0);
    auto cell = [this](int column, const QString &text) {
        auto *item = new QTableWidgetItem(text);
        item->setFlags(item->flags() & ~Qt::ItemIsEditable);
        // The table takes ownership of the item.
        tbl_Units->setItem(0, column, item);
        return item;
    };
    cell(UnitIdColumn, QString::number(unit->nUnitID));
    cell(LotNumberColumn, unit->sLotNumber);
    QTableWidgetItem *status = cell(StatusColumn, bSuccess ? QStringLiteral("OK") : QStringLiteral("ERROR"));
    status->setForeground(QBrush(bSuccess ? QColor(76, 153, 0) : QColor(199, 0, 0)));
    // An empty message on success keeps OnCellClicked from opening a box.
    status->setData(kMessageRole, bSuccess ? QString() : sErrorMsg);
    cell(OverwriteColumn, QString::number(unit->nOverwrite));
    cell(AuditStatColumn, QString::number(unit->nAuditStat));
    cell(AuditTypeColumn, QString::number(unit->nAuditType));
}

void TqcSessionView::OnLogIntent(uint nUnitID, bool bPreAction, bool bSuccess, QString sErrorMsg)
{
    TqcLogTable(connectionName()).writePrintRow(m_conf.sName, nUnitID, bPreAction, bSuccess, sErrorMsg);
}

// Can be called again to pick up changed assignments; it does nothing in a session with a fixed
// printer or a PDF folder.
void TqcSessionView::OnLoadDefaultPrinters()
{
    if (!m_usesUserPrinters)
        return;
    m_userPrinters = TqcUserPrinters::load();
}

// Definition and transform id are replaced together, and only after a successful load; otherwise
// the session goes on with the old pair. Workers already created keep the definition they were
// given.
void TqcSessionView::OnReloadFormat()
{
    QString reportDef;
    int transformId = 0;
    if (TqcReportFormats::loadByName(m_conf.sLayout, reportDef, transformId, connectionName())) {
        m_conf.sReportDef = reportDef;
        m_conf.nTransformID = transformId;
    }
}

// Only announces the wish to close, by session name; the page does not close or delete itself.
void TqcSessionView::OnCloseSessionClicked()
{
    emit closeSession(m_conf.sName);
}

// The id is read from the row's first column, so a click on any of its cells selects the unit.
// Resetting first ensures that no earlier selection survives. The conversion must be unsigned:
// toInt would fail for 3000000000 and return 0, which means no selection.
void TqcSessionView::OnTableUnitsItemClicked(QTableWidgetItem *item)
{
    m_selectedUnitID = 0;
    if (!item)
        return;
    const QTableWidgetItem *idItem = tbl_Units->item(item->row(), UnitIdColumn);
    // Unit ids use all 32 bits.
    if (idItem)
        m_selectedUnitID = idItem->text().toUInt();
}

void TqcSessionView::OnCellClicked(int nRow, int nCol)
{
    if (nCol != StatusColumn)
        return;
    const QTableWidgetItem *status = tbl_Units->item(nRow, nCol);
    if (!status)
        return;
    // Empty for a successful print, so nothing opens.
    const QString message = status->data(kMessageRole).toString();
    if (!message.isEmpty())
        QMessageBox::information(this, kTitle, message, QMessageBox::Ok);
}

// Compares the id alone, unlike addResultRow, so among several stored entries of one unit the
// earliest is returned.
bool TqcSessionView::findUnit(quint32 unitId, TqxAuditData *unit) const
{
    for (const TqxAuditData &accepted : m_acceptedUnits) {
        if (accepted.nUnitID == unitId) {
            *unit = accepted;
            return true;
        }
    }
    *unit = TqxAuditData();
    return false;
}

// A reprint goes straight to OnPrintSession: the unit is neither filtered nor stored again, but it
// waits for the start delay like any other print.
void TqcSessionView::OnPrintSelectedItem()
{
    // 0 is the mark for no selection.
    if (m_selectedUnitID == 0) {
        QMessageBox::information(nullptr, kTitle, QStringLiteral("Please select item to print"), QMessageBox::Ok);
        tbl_Units->setFocus();
        return;
    }
    // Every listed unit is among the accepted ones (that list is never trimmed), also one without a user.
    TqxAuditData unit;
    if (findUnit(m_selectedUnitID, &unit))
        OnPrintSession(unit);
}

void TqcSessionView::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // The widths depend on the laid-out table, so they are set when the page is shown and not in
    // the constructor. Doing it just once keeps columns the user has resized as they are.
    if (m_firstShown)
        return;
    m_firstShown = true;
    tbl_Units->setStyleSheet(QStringLiteral("QTableWidget::item { height: 20px; } QTableWidget::item:selected{ "
                                            "background-color: #CCE0EF; color: #303030; }"));
    const QFontMetrics metrics(tbl_Units->font());
    // The padding characters are there to be measured, giving the heading some room in the table's
    // font.
    const int unitIdWidth = metrics.horizontalAdvance(QStringLiteral("====UnitID===="));
    const int statusWidth = metrics.horizontalAdvance(QStringLiteral("====Status===="));
    tbl_Units->setColumnWidth(UnitIdColumn, unitIdWidth);
    // Derived from the table's width: at 800 pixels, with 130 and 120 for the other two, the lot
    // number gets 800 - 130 - 120 - 2 = 548.
    tbl_Units->setColumnWidth(LotNumberColumn, tbl_Units->width() - unitIdWidth - statusWidth - 2);
    tbl_Units->horizontalHeader()->setStyleSheet(
        QStringLiteral("QHeaderView::section {color: #303030; background: #E7E5E3; height: 20px; } "
                       "QHeaderView::section:checked {color: #303030; background-color: #E7E5E3; } "));
    tbl_Units->verticalHeader()->hide();
    tbl_Units->setSelectionBehavior(QAbstractItemView::SelectRows);
}
