/*
 * Builds the form for a new session, checks what the operator chose and emits the result as one
 * TqxSessionConf. The constructor creates the widgets, then initView connects them, fills the
 * lists and sets the enabled states. A click on the create button runs the checks in a fixed order
 * and stops at the first failure; otherwise it gathers the fields, loads the format definition and
 * emits OnCreateNewSession. The output buttons and the plugin box share updateEnabledState, which
 * works from the current checks. decodeFormat stands apart: it is static and reads a stored
 * format's bytes without touching the form.
 */
#include "agent/tqchomeview.h"

#include "agent/tqcglobal.h"
#include "agent/tqcreportformats.h"
#include "agent/tqcsessionhost.h"
#include "engine/datasources/pxreportsqldatasource.h"
#include "service/fieldcodec.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QFrame>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPrinterInfo>
#include <QPushButton>
#include <QRadioButton>
#include <QSpacerItem>
#include <QSpinBox>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlQueryModel>
#include <QSqlRecord>
#include <QStandardPaths>
#include <QVBoxLayout>

namespace {

const QString kTitle = QStringLiteral("Pelorin");
// Settings key of the last PDF folder: written when a PDF session is created, read by
// OnSelectPdfDir while the folder field is empty.
const QString kPdfDirKey = QStringLiteral("pdfoutputdir");

QString connectionName()
{
    const TqcGlobal *global = TqcGlobal::instance();
    return global ? global->connectionName() : QStringLiteral("TPX");
}

QString assignedToUsersText()
{
    const TqcGlobal *global = TqcGlobal::instance();
    return global ? global->assignedToUsersText() : QStringLiteral("<Assigned to users>");
}

// A combo box the operator picks from and never types into.
QComboBox *pickList(const char *name, QWidget *parent)
{
    auto *combo = new QComboBox(parent);
    combo->setObjectName(QString::fromLatin1(name));
    // Editable only so that the combo has a line edit: initView fetches it through lineEdit(),
    // which is null for a combo that is not editable, and makes it read-only.
    combo->setEditable(true);
    return combo;
}

template<typename W>
W *placed(W *widget, const char *name, int x, int y, int width, int height)
{
    // Coordinates are relative to the parent, and no layout moves the widget later. Handing the
    // widget back lets buildForm create, name and place it in one expression.
    widget->setObjectName(QString::fromLatin1(name));
    widget->setGeometry(x, y, width, height);
    return widget;
}

QHBoxLayout *centred(QWidget *widget)
{
    auto *row = new QHBoxLayout;
    row->addItem(new QSpacerItem(40, 20, QSizePolicy::Expanding, QSizePolicy::Minimum));
    row->addWidget(widget);
    row->addItem(new QSpacerItem(40, 20, QSizePolicy::Expanding, QSizePolicy::Minimum));
    return row;
}

} // namespace

TqcHomeView::TqcHomeView(QWidget *parent) : QWidget(parent)
{
    buildForm();
    setWindowTitle(QStringLiteral("Main"));
    initView();
}

TqcHomeView::~TqcHomeView() = default;

void TqcHomeView::buildForm()
{
    setObjectName(QStringLiteral("TqcHomeView"));
    resize(949, 588);

    frm_PrintInfo = new QGroupBox(QStringLiteral("OUTPUT"), this);
    frm_PrintInfo->setObjectName(QStringLiteral("frm_PrintInfo"));
    frm_PrintInfo->setFixedSize(377, 175);
    // Both output buttons have this box as parent, so Qt makes them exclusive: checking one
    // unchecks the other. The two audit buttons form their own pair inside frm_DoubleAudit.
    rbt_Printer = placed(new QRadioButton(QStringLiteral("Printer"), frm_PrintInfo), "rbt_Printer", 32, 36, 61, 17);
    cmb_Printers = placed(pickList("cmb_Printers", frm_PrintInfo), "cmb_Printers", 118, 32, 220, 23);
    rbt_PDF = placed(new QRadioButton(QStringLiteral("PDF"), frm_PrintInfo), "rbt_PDF", 32, 68, 57, 17);
    lne_PDFDir = placed(new QLineEdit(frm_PrintInfo), "lne_PDFDir", 118, 64, 181, 23);
    lne_PDFDir->setPlaceholderText(QStringLiteral("Select the destination directory"));
    btn_SelectPDFDir =
        placed(new QPushButton(QStringLiteral("..."), frm_PrintInfo), "btn_SelectPDFDir", 300, 64, 37, 23);
    btn_SelectPDFDir->setToolTip(QStringLiteral("Select the destination folder for the generated PDF files"));
    lbl_RepFormat =
        placed(new QLabel(QStringLiteral("Report format:"), frm_PrintInfo), "lbl_RepFormat", 32, 96, 80, 23);
    cmb_RepFrmts = placed(pickList("cmb_RepFrmts", frm_PrintInfo), "cmb_RepFrmts", 118, 96, 220, 23);
    lbl_Copies = placed(new QLabel(QStringLiteral("Copies:"), frm_PrintInfo), "lbl_Copies", 32, 128, 36, 23);
    spx_Copies = placed(new QSpinBox(frm_PrintInfo), "spx_Copies", 118, 128, 69, 23);
    spx_Copies->setRange(0, 99);

    frm_Filters = new QGroupBox(QStringLiteral("APPLY THESE FILTERS"), this);
    frm_Filters->setObjectName(QStringLiteral("frm_Filters"));
    frm_Filters->setFixedSize(377, 300);
    frm_DoubleAudit = placed(new QFrame(frm_Filters), "frm_DoubleAudit", 36, 24, 333, 29);
    label = placed(new QLabel(QStringLiteral("Audit number:"), frm_DoubleAudit), "label", 0, 4, 77, 23);
    rbt_1stAudit = placed(new QRadioButton(QStringLiteral("1st"), frm_DoubleAudit), "rbt_1stAudit", 96, 4, 41, 23);
    rbt_2ndAudit = placed(new QRadioButton(QStringLiteral("2nd"), frm_DoubleAudit), "rbt_2ndAudit", 148, 4, 45, 23);
    frm_BaseFilters = placed(new QFrame(frm_Filters), "frm_BaseFilters", 32, 56, 341, 229);
    lbl_User = placed(new QLabel(QStringLiteral("User:"), frm_BaseFilters), "lbl_User", 6, 8, 60, 23);
    cmb_Users = placed(pickList("cmb_Users", frm_BaseFilters), "cmb_Users", 88, 8, 170, 23);
    lbl_Lot = placed(new QLabel(QStringLiteral("Lot:"), frm_BaseFilters), "lbl_Lot", 6, 40, 60, 23);
    cmb_Lots = placed(pickList("cmb_Lots", frm_BaseFilters), "cmb_Lots", 88, 40, 170, 23);
    lbl_SQLQuery = placed(new QLabel(QStringLiteral("SQL Query"), frm_BaseFilters), "lbl_SQLQuery", 8, 78, 65, 23);
    ted_SQLQuery = placed(new QPlainTextEdit(frm_BaseFilters), "ted_SQLQuery", 88, 78, 221, 59);
    ted_SQLQuery->setToolTip(QStringLiteral("An SQL condition on the Units or Units_Devices table. For example: "
                                            "\"ProductType = 'MONITOR' \""));
    const QString removedText = QStringLiteral("Use this session to print labels for removed disk drives");
    chk_PrintForRemoved =
        placed(new QCheckBox(removedText, frm_BaseFilters), "chk_PrintForRemoved", 4, 152, 335, 17);
    chk_TDX = placed(new QCheckBox(QStringLiteral("Kavrith plugin"), frm_BaseFilters), "chk_TDX", 4, 186, 125, 17);
    chk_TDX->setToolTip(QStringLiteral("Listen for Kavrith events"));
    lne_TDXPluginName = placed(new QLineEdit(frm_BaseFilters), "lne_TDXPluginName", 128, 182, 179, 23);

    btn_NewSession = new QPushButton(QStringLiteral("Create new session"), this);
    btn_NewSession->setObjectName(QStringLiteral("btn_NewSession"));
    btn_NewSession->setFixedSize(170, 25);
    btn_NewSession->setToolTip(QStringLiteral("Create session with the selected parameters"));

    lbl_SaveSessions = new QLabel(this);
    lbl_SaveSessions->setObjectName(QStringLiteral("lbl_SaveSessions"));
    lbl_SaveSessions->setMaximumSize(170, 37);
    lbl_SaveSessions->setAlignment(Qt::AlignCenter);
    lbl_SaveSessions->setTextFormat(Qt::RichText);
    lbl_SaveSessions->setTextInteractionFlags(Qt::LinksAccessibleByMouse | Qt::LinksAccessibleByKeyboard);
    lbl_SaveSessions->setText(QStringLiteral("<html><head/><body><p><a href=\"Save_sessions\"><span style=\" "
                                             "font-size:12px; color:#0063b1;\">Save sessions</span></a></p>"
                                             "</body></html>"));

    auto *column = new QVBoxLayout(this);
    column->addItem(new QSpacerItem(20, 20, QSizePolicy::Minimum, QSizePolicy::Fixed));
    column->addLayout(centred(frm_PrintInfo));
    column->addItem(new QSpacerItem(20, 10, QSizePolicy::Minimum, QSizePolicy::Fixed));
    column->addLayout(centred(frm_Filters));
    column->addItem(new QSpacerItem(20, 10, QSizePolicy::Minimum, QSizePolicy::Fixed));
    column->addLayout(centred(btn_NewSession));
    column->addLayout(centred(lbl_SaveSessions));
    column->addItem(new QSpacerItem(20, 40, QSizePolicy::Minimum, QSizePolicy::Expanding));

    QWidget *order[] = {rbt_Printer, rbt_PDF,      cmb_Printers,       lne_PDFDir, btn_SelectPDFDir,
                        cmb_RepFrmts, spx_Copies,  rbt_1stAudit,       rbt_2ndAudit, cmb_Users,
                        cmb_Lots,    ted_SQLQuery, chk_PrintForRemoved, chk_TDX,    lne_TDXPluginName,
                        btn_NewSession};
    for (size_t i = 1; i < sizeof(order) / sizeof(order[0]); ++i)
        setTabOrder(order[i - 1], order[i]);
}

void TqcHomeView::initView()
{
    for (QComboBox *combo : {cmb_Printers, cmb_RepFrmts, cmb_Users, cmb_Lots})
        combo->lineEdit()->setReadOnly(true);

    // Set before the connections are made, so OnToggleDestination does not run on a half-filled
    // form; the call to updateEnabledState at the end sets the states instead.
    rbt_Printer->setChecked(true);
    rbt_PDF->setChecked(false);
    connect(rbt_Printer, &QRadioButton::toggled, this, &TqcHomeView::OnToggleDestination);
    connect(rbt_PDF, &QRadioButton::toggled, this, &TqcHomeView::OnToggleDestination);
    connect(chk_TDX, &QCheckBox::toggled, this, &TqcHomeView::OnToggleTDX);
    connect(btn_NewSession, &QPushButton::clicked, this, &TqcHomeView::OnCreateNewSessionClicked);
    connect(btn_SelectPDFDir, &QPushButton::clicked, this, &TqcHomeView::OnSelectPdfDir);
    // Joins one signal to another: OnSaveSessions is emitted without the link text, and the form
    // saves nothing itself.
    connect(lbl_SaveSessions, &QLabel::linkActivated, this, &TqcHomeView::OnSaveSessions);

    const TqcGlobal *global = TqcGlobal::instance();
    if (global && global->doubleAuditing()) {
        rbt_1stAudit->setChecked(true);
    } else {
        // Without double auditing the audit choice disappears and the filters move up 20 pixels,
        // from y 56 to 36. Neither audit button is checked then, and the session gets audit 1.
        frm_DoubleAudit->hide();
        const QRect place = frm_BaseFilters->geometry();
        frm_BaseFilters->setGeometry(place.translated(0, -20));
    }

    spx_Copies->setValue(1);

    loadPrinters();
    loadFormats();
    loadUsers();

    // The "All" row first, whatever order the server gives the union in.
    m_lotModel = new QSqlQueryModel(this);
    m_lotModel->setQuery(QStringLiteral("SELECT LotID, Number FROM (SELECT 0 AS LotID, 'All' AS Number, 0 AS AllFirst "
                                        "UNION SELECT LotID, Number, 1 FROM Lots WHERE Status = 0) AS LotList "
                                        "ORDER BY AllFirst"),
                         QSqlDatabase::database(connectionName()));
    // Column 0 holds the lot id and column 1 the number. The combo shows column 1, while
    // OnCreateNewSessionClicked reads both from the same row of m_lotModel, so the combo must show
    // the model's rows in their own order.
    cmb_Lots->setModel(m_lotModel);
    cmb_Lots->setModelColumn(1);
    cmb_Lots->setCurrentIndex(0);

    updateEnabledState();
}

void TqcHomeView::loadPrinters()
{
    cmb_Printers->clear();
    const QStringList printers = QPrinterInfo::availablePrinterNames();
    for (const QString &printer : printers)
        cmb_Printers->insertItem(0, printer);
    // Each insertion at 0 pushes the rest down. With installed printers A and B the rows end as
    // blank, the assigned-to-users text, B, A. The blank row is current at first, and creating a
    // printer session is refused while it stays so.
    cmb_Printers->insertItem(0, assignedToUsersText());
    cmb_Printers->insertItem(0, QString());
    cmb_Printers->setCurrentIndex(0);
}

void TqcHomeView::loadFormats()
{
    cmb_RepFrmts->clear();
    cmb_RepFrmts->addItems(TqcReportFormats::offeredFormats(connectionName()));
    // With no formats there is no row 0 to select, the text stays empty and creating a session is
    // refused.
    cmb_RepFrmts->setCurrentIndex(0);
}

void TqcHomeView::loadUsers()
{
    QSqlQuery query(QSqlDatabase::database(connectionName()));
    if (query.exec(QStringLiteral("SELECT Username FROM Users"))) {
        while (query.next())
            cmb_Users->insertItem(0, query.value(0).toString());
    }
    // Inserted last at row 0, so All comes first and is there even when the query fails. The users
    // below it stand in the reverse order of the result.
    cmb_Users->insertItem(0, QStringLiteral("All"));
    cmb_Users->setCurrentIndex(0);
}

void TqcHomeView::updateEnabledState()
{
    const bool printer = rbt_Printer->isChecked();
    const bool pdf = rbt_PDF->isChecked();
    cmb_Printers->setEnabled(printer);
    spx_Copies->setEnabled(printer);
    lne_PDFDir->setEnabled(pdf);
    btn_SelectPDFDir->setEnabled(pdf);
    lne_TDXPluginName->setEnabled(chk_TDX->isChecked());
    // PDF output takes one copy: a count of 5 chosen for a printer turns to 1 here and does not
    // come back when the printer is chosen again.
    if (pdf)
        spx_Copies->setValue(1);
}

void TqcHomeView::OnToggleDestination(bool bToggleOn)
{
    // One switch between the outputs emits toggled twice, for the button going off and for the one
    // going on. Acting on the latter alone refreshes the form once.
    if (bToggleOn)
        updateEnabledState();
}

void TqcHomeView::OnToggleTDX(bool bToggleOn)
{
    // Clears the name with the check, so a session without the plugin does not carry a leftover
    // name.
    if (!bToggleOn)
        lne_TDXPluginName->clear();
    updateEnabledState();
}

void TqcHomeView::OnReload()
{
    // Both lists return to their first row, so an earlier choice of printer or format is lost;
    // users and lots are not read again.
    loadPrinters();
    loadFormats();
}

void TqcHomeView::OnSelectPdfDir()
{
    // The dialog opens at the folder in the field, else at the one last used for a PDF session,
    // else at the documents folder.
    QString start = lne_PDFDir->text();
    if (start.isEmpty()) {
        const QString documents = QStandardPaths::standardLocations(QStandardPaths::DocumentsLocation).value(0);
        start = TqcGlobal::settingsValue(kPdfDirKey, documents).toString();
    }
    const QString chosen = QFileDialog::getExistingDirectory(nullptr, QStringLiteral("PDF destination folder"), start);
    // The platform's own separators: backslashes on Windows, and a path that still names the folder elsewhere.
    if (!chosen.isEmpty())
        lne_PDFDir->setText(QDir::toNativeSeparators(chosen));
}

bool TqcHomeView::checkSqlQuery()
{
    // The brackets keep an OR within the condition: a OR b becomes UnitID = 0 AND (a OR b). The
    // join lets it name columns of either table. The count itself is not read; only whether the
    // statement runs matters.
    const QString statement = QStringLiteral("SELECT COUNT(*) FROM Units INNER JOIN Units_Devices ON "
                                             "Units_Devices.UnitID = Units.UnitID  WHERE Units.UnitID = 0 AND (%1) ")
                                  .arg(ted_SQLQuery->toPlainText());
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
    ted_SQLQuery->setFocus();
    return false;
}

void TqcHomeView::OnCreateNewSessionClicked()
{
    // The name comes from the host found from this widget; with no host it stays empty, which ends
    // the call at the first check.
    const TqcSessionHost *host = TqcSessionHost::find(this);
    const QString name = host ? host->newSessionName() : QString();

    // Shared by the refusals below: shows the message and, once the box has closed, puts the focus
    // on the field to correct. A null focus leaves it where it is.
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
    if (rbt_Printer->isChecked() && cmb_Printers->currentText().isEmpty()) {
        refuse(QMessageBox::Critical, QStringLiteral("Please select a printer"), cmb_Printers);
        return;
    }
    if (rbt_PDF->isChecked() && lne_PDFDir->text().isEmpty()) {
        refuse(QMessageBox::Critical, QStringLiteral("Please choose a pdf destination folder"), lne_PDFDir);
        return;
    }
    if (rbt_PDF->isChecked() && !QFileInfo(lne_PDFDir->text()).isDir()) {
        refuse(QMessageBox::Critical, QStringLiteral("Please choose a valid pdf destination folder"), lne_PDFDir);
        return;
    }
    if (cmb_RepFrmts->currentText().isEmpty()) {
        refuse(QMessageBox::Critical, QStringLiteral("Please select a format"), cmb_RepFrmts);
        return;
    }
    // A condition of blanks only is accepted untested and stored as an empty text. For others
    // checkSqlQuery shows its own message and sets the focus.
    if (!ted_SQLQuery->toPlainText().trimmed().isEmpty() && !checkSqlQuery())
        return;

    TqxSessionConf conf;
    conf.sName = name;
    if (rbt_Printer->isChecked()) {
        conf.bIsPrinter = true;
        conf.sPrinter = cmb_Printers->currentText();
    } else {
        // sPrinter has two uses, told apart by bIsPrinter: a printer name or the PDF folder. The
        // folder is remembered here, after all checks, so a refused one is not stored.
        conf.bIsPrinter = false;
        conf.sPrinter = lne_PDFDir->text();
        TqcGlobal::setSettingsValue(kPdfDirKey, conf.sPrinter);
    }
    conf.sLayout = cmb_RepFrmts->currentText();
    conf.nCopies = spx_Copies->value();
    conf.bPrintForRemoved = chk_PrintForRemoved->isChecked();
    conf.nAudit = rbt_2ndAudit->isChecked() ? 2 : 1;
    conf.sSQLQuery = ted_SQLQuery->toPlainText().trimmed();

    // The lot by its row: the "All" row has lot id 0 (a lot that happens to be numbered "All" stays a lot).
    const QSqlRecord lot = m_lotModel->record(cmb_Lots->currentIndex());
    conf.nLotID = lot.value(0).toUInt();
    // For id 0 the number stays empty, so the text of the All row does not reach the session as a
    // lot number.
    conf.sLotNumber = conf.nLotID != 0 ? lot.value(1).toString() : QString();

    conf.sUser = cmb_Users->currentText();
    conf.sReportDef.clear();
    conf.nTransformID = 0;
    TqcReportFormats::loadByName(conf.sLayout, conf.sReportDef, conf.nTransformID, connectionName());
    conf.bTDXSession = chk_TDX->isChecked();
    conf.sTDXPluginName = lne_TDXPluginName->text().trimmed();

    emit OnCreateNewSession(conf);
}

namespace {

// UTF-8 up to the first zero byte, as the field codec reads texts.
QString textUpToZero(const QByteArray &bytes)
{
    // indexOf gives -1 when there is no zero byte, and then all bytes count. The cut is made
    // before decoding: the bytes of ab, zero, cd give ab.
    const int zero = bytes.indexOf('\0');
    return QString::fromUtf8(zero < 0 ? bytes : bytes.left(zero));
}

} // namespace

bool TqcHomeView::decodeFormat(const QByteArray &dataBlob, const QByteArray &paramsBlob, QString &reportDef,
                               int &transformId)
{
    // Worked on as a copy, because each read takes its bytes off the front; the fields must
    // therefore be read in their stored order, even those whose value is not used.
    QByteArray data = dataBlob;
    const quint32 version = readUInt32(data);
    switch (version) {
    case 3:
        readString32(data);
        readUInt32(data);
        reportDef = textUpToZero(readBytes32(data));
        break;
    case 0:
        // The same order as in version 3, a text and a number before the definition, but here
        // readString16 decodes the definition itself.
        readString16(data);
        readUInt32(data);
        reportDef = readString16(data);
        break;
    case 1: {
        readString16(data);
        readUInt32(data);
        const quint32 blocks = readUInt32(data);
        // The blocks are joined as bytes and decoded once at the end, because a UTF-8 character
        // may lie across two blocks: the two bytes of é split between them would not decode on
        // their own.
        QByteArray joined;
        // A count beyond what the blob holds ends with the blob: each block takes at least its length bytes.
        for (quint32 i = 0; i < blocks && !data.isEmpty(); ++i)
            joined += readBytes16(data);
        reportDef = textUpToZero(joined);
        break;
    }
    default:
        break;   // unknown layout: no definition
    }

    QByteArray params = paramsBlob;
    // The first two numbers are read only to reach the third: from 7, 0, 12 the transform number
    // is 12.
    readUInt32(params);
    readUInt32(params);
    transformId = int(readUInt32(params));
    return true;
}
