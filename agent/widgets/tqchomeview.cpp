#include "agent/widgets/tqchomeview.h"
#include "ui_tqchomeview.h"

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
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlQueryModel>
#include <QSqlRecord>
#include <QStandardPaths>

namespace {

const QString kTitle = QStringLiteral("Pelorin");

QString connectionName()
{
    const TqcGlobal *global = TqcGlobal::instance();
    return global ? global->database().connectionName() : QStringLiteral("TPX");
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

    loadPrinters();
    loadFormats();
    loadUsers();

    // The "All" row first, whatever order the server gives the union in.
    m_lotModel = new QSqlQueryModel(this);
    m_lotModel->setQuery(QStringLiteral("SELECT LotID, Number FROM (SELECT 0 AS LotID, 'All' AS Number, 0 AS AllFirst "
                                        "UNION SELECT LotID, Number, 1 FROM Lots WHERE Status = 0) AS LotList "
                                        "ORDER BY AllFirst"),
                         QSqlDatabase::database(connectionName()));
    ui->cmb_Lots->setModel(m_lotModel);
    ui->cmb_Lots->setModelColumn(1);
    ui->cmb_Lots->setCurrentIndex(0);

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
    ui->cmb_RepFrmts->clear();
    ui->cmb_RepFrmts->addItems(TqcReportFormats::offeredFormats(connectionName()));
    ui->cmb_RepFrmts->setCurrentIndex(0);
}

void TqcHomeView::loadUsers()
{
    QSqlQuery query(QSqlDatabase::database(connectionName()));
    if (query.exec(QStringLiteral("SELECT Username FROM Users"))) {
        while (query.next())
            ui->cmb_Users->insertItem(0, query.value(0).toString());
    }
    ui->cmb_Users->insertItem(0, QStringLiteral("All"));
    ui->cmb_Users->setCurrentIndex(0);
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
    // names it.
    QStringList gone;
    for (const QComboBox *combo : {ui->cmb_Printers, ui->cmb_RepFrmts}) {
        if (!combo->currentText().isEmpty())
            gone << combo->currentText();
    }
    loadPrinters();
    loadFormats();
    widenLists();
    // The empty entry, and "<Assigned to users>" among the printers, are no formats or printers.
    emit OnReloaded(ui->cmb_RepFrmts->count() - 1, ui->cmb_Printers->count() - 2, gone);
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

bool TqcHomeView::checkSqlQuery()
{
    const QString statement = QStringLiteral("SELECT COUNT(*) FROM Units INNER JOIN Units_Devices ON "
                                             "Units_Devices.UnitID = Units.UnitID  WHERE Units.UnitID = 0 AND (%1) ")
                                  .arg(ui->ted_SQLQuery->toPlainText());
    QString error;
    // The test only tells whether the condition is valid: a text that would change data, or add a statement
    // that does, is refused unrun (the session would not run it either).
    if (!PXReportSQLDataSource::isReadOnlyStatement(statement)) {
        error = QStringLiteral("The condition may only read data.");
    } else {
        QSqlQuery query(QSqlDatabase::database(connectionName()));
        if (!query.exec(statement))
            error = query.lastError().text();
    }
    if (error.isNull())
        return true;
    QMessageBox::critical(this, kTitle, QStringLiteral("The SQL sentence is not valid: %1").arg(error),
                          QMessageBox::Ok);
    ui->ted_SQLQuery->setFocus();
    return false;
}

void TqcHomeView::OnCreateNewSessionClicked()
{
    const TqcSessionHost *host = TqcSessionHost::find(this);
    const QString name = host ? host->newSessionName() : QString();

    auto refuse = [this](QMessageBox::Icon icon, const QString &text, QWidget *focus) {
        if (icon == QMessageBox::Information)
            QMessageBox::information(this, kTitle, text, QMessageBox::Ok);
        else
            QMessageBox::critical(this, kTitle, text, QMessageBox::Ok);
        if (focus)
            focus->setFocus();
    };
    if (name.isEmpty()) {
        refuse(QMessageBox::Information,
               QStringLiteral("Error creating new printer session.\nPlease contact Tormel support"), nullptr);
        return;
    }
    if (ui->rbt_Printer->isChecked() && ui->cmb_Printers->currentText().isEmpty()) {
        refuse(QMessageBox::Critical, QStringLiteral("Please select a printer"), ui->cmb_Printers);
        return;
    }
    if (ui->rbt_PDF->isChecked() && ui->lne_PDFDir->text().isEmpty()) {
        refuse(QMessageBox::Critical, QStringLiteral("Please choose a pdf destination folder"), ui->lne_PDFDir);
        return;
    }
    if (ui->rbt_PDF->isChecked() && !QFileInfo(ui->lne_PDFDir->text()).isDir()) {
        refuse(QMessageBox::Critical, QStringLiteral("Please choose a valid pdf destination folder"), ui->lne_PDFDir);
        return;
    }
    if (ui->cmb_RepFrmts->currentText().isEmpty()) {
        refuse(QMessageBox::Critical, QStringLiteral("Please select a format"), ui->cmb_RepFrmts);
        return;
    }
    if (!ui->ted_SQLQuery->toPlainText().trimmed().isEmpty() && !checkSqlQuery())
        return;

    TqxSessionConf conf;
    conf.sName = name;
    if (ui->rbt_Printer->isChecked()) {
        conf.bIsPrinter = true;
        conf.sPrinter = ui->cmb_Printers->currentText();
    } else {
        conf.bIsPrinter = false;
        conf.sPrinter = ui->lne_PDFDir->text();
        TqcSettings::setSettingsValue(TqcSettingsKeys::PdfOutputFolder, conf.sPrinter);
    }
    conf.sLayout = ui->cmb_RepFrmts->currentText();
    conf.nCopies = ui->spx_Copies->value();
    conf.bPrintForRemoved = ui->chk_PrintForRemoved->isChecked();
    conf.nAudit = ui->rbt_2ndAudit->isChecked() ? 2 : 1;
    conf.sSQLQuery = ui->ted_SQLQuery->toPlainText().trimmed();

    // The lot by its row: the "All" row has lot id 0 (a lot that happens to be numbered "All" stays a lot).
    const QSqlRecord lot = m_lotModel->record(ui->cmb_Lots->currentIndex());
    conf.nLotID = lot.value(0).toUInt();
    conf.sLotNumber = conf.nLotID != 0 ? lot.value(1).toString() : QString();

    conf.sUser = ui->cmb_Users->currentText();
    conf.sReportDef.clear();
    conf.nTransformID = 0;
    TqcReportFormats::loadByName(conf.sLayout, conf.sReportDef, conf.nTransformID, connectionName());
    conf.bTDXSession = ui->chk_TDX->isChecked();
    conf.sTDXPluginName = ui->lne_TDXPluginName->text().trimmed();

    emit OnCreateNewSession(conf);
}
