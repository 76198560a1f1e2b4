#include "agent/widgets/tqchomeview.h"
#include "ui_tqchomeview.h"

#include "agent/core/tqcdatabaselane.h"
#include "agent/core/tqcformqueries.h"
#include "agent/core/tqcglobal.h"
#include "agent/core/tqcreportformats.h"
#include "agent/core/tqcsessionhost.h"
#include "agent/core/tqcsettings.h"
#include "agent/core/tqcsettingskeys.h"
#include "agent/core/tqcuserprinters.h"
#include "agent/widgets/tqcelidedlineedit.h"
#include "engine/datasources/pxreportsqldatasource.h"

#include <QAbstractItemView>
#include <QComboBox>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QMessageBox>
#include <QPrinterInfo>
#include <QScrollBar>
#include <QShowEvent>
#include <QStandardItem>
#include <QStandardItemModel>
#include <QStandardPaths>

namespace {

const QString kTitle = QStringLiteral("Pelorin");

// The form's work on the forms' lane, in the order it was asked for.
void ask(QObject *form, TqcDatabaseLane::Work work)
{
    TqcDatabaseLane::forms()->post(QStringLiteral("new-session form"), form, std::move(work));
}

// An answer that comes at once does not make the button flicker.
constexpr int kWaitingCueMs = 1000;

const char kNoSessionName[] = "Error creating new printer session.\nPlease contact Tormel support";

QList<QStandardItem *> lotRow(const QVariant &lotId, const QString &number)
{
    auto *id = new QStandardItem;
    id->setData(lotId.toUInt(), Qt::DisplayRole);
    return {id, new QStandardItem(number)};
}

} // namespace

TqcHomeView::TqcHomeView(QWidget *parent) : QWidget(parent), ui(std::make_unique<Ui::TqcHomeView>())
{
    ui->setupUi(this);
    initView();
}

TqcHomeView::~TqcHomeView() = default;

void TqcHomeView::initView()
{
    // The operator picks, never types; a long name shows its start.
    for (QComboBox *combo : {ui->cmb_Printers, ui->cmb_RepFrmts, ui->cmb_Users, ui->cmb_Lots})
        TqcElidedLineEdit::install(combo);

    ui->rbt_Printer->setChecked(true);
    ui->rbt_PDF->setChecked(false);
    connect(ui->rbt_Printer, &QRadioButton::toggled, this, &TqcHomeView::OnToggleDestination);
    connect(ui->rbt_PDF, &QRadioButton::toggled, this, &TqcHomeView::OnToggleDestination);
    connect(ui->chk_TDX, &QCheckBox::toggled, this, &TqcHomeView::OnToggleTDX);
    connect(ui->btn_NewSession, &QPushButton::clicked, this, &TqcHomeView::OnCreateNewSessionClicked);
    connect(ui->btn_SelectPDFDir, &QPushButton::clicked, this, &TqcHomeView::OnSelectPdfDir);
    connect(ui->lbl_SaveSessions, &QLabel::linkActivated, this, &TqcHomeView::OnSaveSessions);

    const TqcGlobal *global = TqcGlobal::instance();
    if (global && global->doubleAuditing()) {
        ui->rbt_1stAudit->setChecked(true);
    } else {
        ui->frm_DoubleAudit->hide();
        const QRect place = ui->frm_BaseFilters->geometry();
        ui->frm_BaseFilters->setGeometry(place.translated(0, -20));
    }

    ui->spx_Copies->setValue(1);

    m_newSessionText = ui->btn_NewSession->text();
    m_newSessionToolTip = ui->btn_NewSession->toolTip();
    m_waitingCue.setSingleShot(true);
    m_waitingCue.setInterval(kWaitingCueMs);
    connect(&m_waitingCue, &QTimer::timeout, this, [this] {
        ui->btn_NewSession->setText(QStringLiteral("Waiting for database…"));
        ui->btn_NewSession->setToolTip(
            QStringLiteral("The database does not answer yet: the session is created once it does"));
    });

    loadPrinters();
    loadFormats();
    loadUsers();
    loadLots();

    updateEnabledState();
}

void TqcHomeView::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    widenLists();
}

void TqcHomeView::widenLists()
{
    // An open list shows its entries whole ("Demo Erasure Certificate (removed drives)" beside "Demo Erasure
    // Certificate"), however narrow its field. Measured in the list's own font, which the window's style sheet
    // gives it once the form is in the window.
    for (QComboBox *combo : {ui->cmb_Printers, ui->cmb_RepFrmts, ui->cmb_Users, ui->cmb_Lots}) {
        QAbstractItemView *list = combo->view();
        list->ensurePolished();
        int width = list->sizeHintForColumn(combo->modelColumn()) + 2 * list->frameWidth();
        if (combo->count() > combo->maxVisibleItems())
            width += list->verticalScrollBar()->sizeHint().width();
        list->setMinimumWidth(width);
    }
}

void TqcHomeView::loadPrinters()
{
    ui->cmb_Printers->clear();
    const QStringList printers = QPrinterInfo::availablePrinterNames();
    for (const QString &printer : printers)
        ui->cmb_Printers->insertItem(0, printer);
    ui->cmb_Printers->insertItem(0, TqcUserPrinters::assignedToUsersText());
    ui->cmb_Printers->insertItem(0, QString());
    ui->cmb_Printers->setCurrentIndex(0);
}

void TqcHomeView::loadFormats()
{
    // The empty entry until the formats come, so that no format is chosen meanwhile.
    ui->cmb_RepFrmts->clear();
    ui->cmb_RepFrmts->addItem(QString());
    ui->cmb_RepFrmts->setCurrentIndex(0);
    const quint64 asked = ++m_formatsAsked;
    ask(this, [this, asked](const QString &connection) -> TqcDatabaseLane::Answer {
        bool unanswered = false;
        const QStringList formats = TqcReportFormats::offeredFormats(connection, &unanswered);
        if (unanswered)
            return std::nullopt;
        return std::function<void()>([this, asked, formats] {
            if (asked != m_formatsAsked)
                return;
            ui->cmb_RepFrmts->clear();
            ui->cmb_RepFrmts->addItems(formats);
            ui->cmb_RepFrmts->setCurrentIndex(0);
            widenLists();
            if (!m_reloadTold) {
                m_reloadTold = true;
                // The empty entry, and "<Assigned to users>" among the printers, are no formats or printers.
                emit OnReloaded(ui->cmb_RepFrmts->count() - 1, ui->cmb_Printers->count() - 2, m_reloadGone);
                m_reloadGone.clear();
            }
        });
    });
}

void TqcHomeView::loadUsers()
{
    ui->cmb_Users->insertItem(0, QStringLiteral("All"));
    ui->cmb_Users->setCurrentIndex(0);
    ask(this, [this](const QString &connection) -> TqcDatabaseLane::Answer {
        const auto users = TqcFormQueries::run(connection, QStringLiteral("SELECT Username FROM Users"));
        if (!users)
            return std::nullopt;
        const QStringList names = users->texts();
        return std::function<void()>([this, names] {
            // Each at the top under "All": the list ends in the reverse of the query's order.
            for (const QString &name : names)
                ui->cmb_Users->insertItem(1, name);
            widenLists();
        });
    });
}

void TqcHomeView::loadLots()
{
    // Lot id and number of each row; "All" (lot id 0) until the lots come, and when they cannot.
    m_lotModel = new QStandardItemModel(0, 2, this);
    m_lotModel->appendRow(lotRow(0, QStringLiteral("All")));
    ui->cmb_Lots->setModel(m_lotModel);
    ui->cmb_Lots->setModelColumn(1);
    ui->cmb_Lots->setCurrentIndex(0);
    ask(this, [this](const QString &connection) -> TqcDatabaseLane::Answer {
        // The "All" row first, whatever order the server gives the union in.
        const auto lots = TqcFormQueries::run(
            connection, QStringLiteral("SELECT LotID, Number FROM (SELECT 0 AS LotID, 'All' AS Number, 0 AS AllFirst "
                                       "UNION SELECT LotID, Number, 1 FROM Lots WHERE Status = 0) AS LotList "
                                       "ORDER BY AllFirst"));
        if (!lots)
            return std::nullopt;
        const QList<QVariantList> rows = lots->rows;
        return std::function<void()>([this, rows] {
            if (rows.isEmpty())
                return;
            m_lotModel->removeRows(0, m_lotModel->rowCount());
            for (const QVariantList &row : rows)
                m_lotModel->appendRow(lotRow(row.value(0), row.value(1).toString()));
            ui->cmb_Lots->setCurrentIndex(0);
            widenLists();
        });
    });
}

void TqcHomeView::updateEnabledState()
{
    const bool printer = ui->rbt_Printer->isChecked();
    const bool pdf = ui->rbt_PDF->isChecked();
    ui->cmb_Printers->setEnabled(printer);
    ui->spx_Copies->setEnabled(printer);
    ui->lne_PDFDir->setEnabled(pdf);
    ui->btn_SelectPDFDir->setEnabled(pdf);
    ui->lne_TDXPluginName->setEnabled(ui->chk_TDX->isChecked());
    if (pdf)
        ui->spx_Copies->setValue(1);
}

void TqcHomeView::OnToggleDestination(bool bToggleOn)
{
    if (bToggleOn)
        updateEnabledState();
}

void TqcHomeView::OnToggleTDX(bool bToggleOn)
{
    if (!bToggleOn)
        ui->lne_TDXPluginName->clear();
    updateEnabledState();
}

void TqcHomeView::OnReload()
{
    // The new lists start at their empty entry: a choice made before has to be made again, and the status line
    // names it once the formats are there (with those of a reload whose formats had not come yet).
    for (const QComboBox *combo : {ui->cmb_Printers, ui->cmb_RepFrmts}) {
        if (!combo->currentText().isEmpty() && !m_reloadGone.contains(combo->currentText()))
            m_reloadGone << combo->currentText();
    }
    m_reloadTold = false;
    loadPrinters();
    loadFormats();
    widenLists();
}

void TqcHomeView::OnSelectPdfDir()
{
    QString start = ui->lne_PDFDir->text();
    if (start.isEmpty()) {
        const QString documents = QStandardPaths::standardLocations(QStandardPaths::DocumentsLocation).value(0);
        start = TqcSettings::settingsValue(TqcSettingsKeys::PdfOutputFolder, documents).toString();
    }
    const QString chosen = QFileDialog::getExistingDirectory(nullptr, QStringLiteral("PDF destination folder"), start);
    // The platform's own separators: backslashes on Windows, and a path that still names the folder elsewhere.
    if (!chosen.isEmpty())
        ui->lne_PDFDir->setText(QDir::toNativeSeparators(chosen));
}

QString TqcHomeView::checkSqlQuery()
{
    const QString statement = QStringLiteral("SELECT COUNT(*) FROM Units INNER JOIN Units_Devices ON "
                                             "Units_Devices.UnitID = Units.UnitID  WHERE Units.UnitID = 0 AND (%1) ")
                                  .arg(ui->ted_SQLQuery->toPlainText());
    // The test only tells whether the condition is valid: a text that would change data, or add a statement
    // that does, is refused unrun (the session would not run it either).
    if (PXReportSQLDataSource::isReadOnlyStatement(statement))
        return statement;
    refuseCondition(QStringLiteral("The condition may only read data."));
    return QString();
}

void TqcHomeView::refuseCondition(const QString &error)
{
    refuse(true, QStringLiteral("The SQL sentence is not valid: %1").arg(error), ui->ted_SQLQuery);
}

void TqcHomeView::refuse(bool critical, const QString &text, QWidget *focus)
{
    if (critical)
        QMessageBox::critical(this, kTitle, text, QMessageBox::Ok);
    else
        QMessageBox::information(this, kTitle, text, QMessageBox::Ok);
    if (focus)
        focus->setFocus();
}

void TqcHomeView::setCreating(bool creating)
{
    m_creating = creating;
    ui->btn_NewSession->setEnabled(!creating);
    if (creating) {
        m_waitingCue.start();
        return;
    }
    m_waitingCue.stop();
    ui->btn_NewSession->setText(m_newSessionText);
    ui->btn_NewSession->setToolTip(m_newSessionToolTip);
}

void TqcHomeView::OnCreateNewSessionClicked()
{
    // The session asked for before is not made yet.
    if (m_creating)
        return;
    const TqcSessionHost *host = TqcSessionHost::find(this);
    if (!host || host->newSessionName().isEmpty()) {
        refuse(false, QString::fromLatin1(kNoSessionName), nullptr);
        return;
    }
    if (ui->rbt_Printer->isChecked() && ui->cmb_Printers->currentText().isEmpty()) {
        refuse(true, QStringLiteral("Please select a printer"), ui->cmb_Printers);
        return;
    }
    if (ui->rbt_PDF->isChecked() && ui->lne_PDFDir->text().isEmpty()) {
        refuse(true, QStringLiteral("Please choose a pdf destination folder"), ui->lne_PDFDir);
        return;
    }
    if (ui->rbt_PDF->isChecked() && !QFileInfo(ui->lne_PDFDir->text()).isDir()) {
        refuse(true, QStringLiteral("Please choose a valid pdf destination folder"), ui->lne_PDFDir);
        return;
    }
    if (ui->cmb_RepFrmts->currentText().isEmpty()) {
        refuse(true, QStringLiteral("Please select a format"), ui->cmb_RepFrmts);
        return;
    }
    QString check;
    if (!ui->ted_SQLQuery->toPlainText().trimmed().isEmpty()) {
        check = checkSqlQuery();
        if (check.isEmpty())
            return;
    }

    // The session as chosen now; its name, once the database has answered.
    TqxSessionConf conf;
    conf.bIsPrinter = ui->rbt_Printer->isChecked();
    conf.sPrinter = conf.bIsPrinter ? ui->cmb_Printers->currentText() : ui->lne_PDFDir->text();
    conf.sLayout = ui->cmb_RepFrmts->currentText();
    conf.nCopies = ui->spx_Copies->value();
    conf.bPrintForRemoved = ui->chk_PrintForRemoved->isChecked();
    conf.nAudit = ui->rbt_2ndAudit->isChecked() ? 2 : 1;
    conf.sSQLQuery = ui->ted_SQLQuery->toPlainText().trimmed();

    // The lot by its row: the "All" row has lot id 0 (a lot that happens to be numbered "All" stays a lot).
    const int lot = ui->cmb_Lots->currentIndex();
    conf.nLotID = m_lotModel->index(lot, 0).data().toUInt();
    conf.sLotNumber = conf.nLotID != 0 ? m_lotModel->index(lot, 1).data().toString() : QString();

    conf.sUser = ui->cmb_Users->currentText();
    conf.sReportDef.clear();
    conf.nTransformID = 0;
    conf.bTDXSession = ui->chk_TDX->isChecked();
    conf.sTDXPluginName = ui->lne_TDXPluginName->text().trimmed();

    setCreating(true);
    ask(this, [this, conf, check](const QString &connection) -> TqcDatabaseLane::Answer {
        if (!check.isEmpty()) {
            const auto checked = TqcFormQueries::run(connection, check);
            if (!checked)
                return std::nullopt;
            if (checked->refused) {
                const QString error = checked->error;
                return std::function<void()>([this, conf, error] { sessionChecked(conf, false, error); });
            }
        }
        TqxSessionConf loaded = conf;
        bool unanswered = false;
        TqcReportFormats::loadByName(loaded.sLayout, loaded.sReportDef, loaded.nTransformID, connection, &unanswered);
        if (unanswered)
            return std::nullopt;
        return std::function<void()>([this, loaded] { sessionChecked(loaded, true, QString()); });
    });
}

void TqcHomeView::sessionChecked(TqxSessionConf conf, bool conditionValid, const QString &error)
{
    setCreating(false);
    if (!conditionValid) {
        refuseCondition(error);
        return;
    }
    // Another session may have taken the name meanwhile.
    const TqcSessionHost *host = TqcSessionHost::find(this);
    conf.sName = host ? host->newSessionName() : QString();
    if (conf.sName.isEmpty()) {
        refuse(false, QString::fromLatin1(kNoSessionName), nullptr);
        return;
    }
    if (!conf.bIsPrinter)
        TqcSettings::setSettingsValue(TqcSettingsKeys::PdfOutputFolder, conf.sPrinter);
    emit OnCreateNewSession(conf);
}
