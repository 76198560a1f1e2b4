/*
 * Turns a text file into a list of audit records and hands the list on in one signal. OnChooseFile
 * only fills in the file name, which may also be typed. OnAddUnits does the rest in one pass: it
 * tests the name, parses line by line through readUnitLine, asks for confirmation, stores the
 * folder and emits. The two share m_pickedFolder, which reaches the settings only when units are
 * really added.
 */
#include "agent/widgets/tqcmanualunitsdlg.h"

#include "agent/core/tqcsettings.h"

#include "agent/core/tqcsettingskeys.h"
#include "ui_tqcmanualunitsdlg.h"

#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QMessageBox>
#include <QStandardPaths>
#include <QTextStream>

namespace {


QString dialogTitle()
{
    return QStringLiteral("Pelorin");
}

// Base 10 is fixed, so "0x1F" fails, as do "-1" and "4294967296", which is one past the 32-bit
// range. A failure leaves 0 in number, so only the return value tells it from a real 0.
bool readNumber(const QString &part, quint32 &number)
{
    bool ok = false;
    number = part.toUInt(&ok, 10);
    return ok;
}

// One line of a units file: four non-empty parts separated by commas, the ids decimal unsigned numbers and the
// audit number 1 or 2. A number that does not read would queue unit 0 or an audit the sessions never print.
bool readUnitLine(const QString &line, TqxAuditData &unit)
{
    // Empty parts are kept so that they count: "ann,5,,7,1" gives five parts and is refused, where
    // skipping them would leave four that look valid.
    const QStringList parts = line.split(QLatin1Char(','), Qt::KeepEmptyParts);
    if (parts.size() != 4)
        return false;
    for (const QString &part : parts) {
        if (part.isEmpty())
            return false;
    }
    unit.sUser = parts.at(0);
    // Reading stops at the first number that fails, so after false the unit may be half filled and
    // must be dropped.
    return readNumber(parts.at(1), unit.nLotID) && readNumber(parts.at(2), unit.nUnitID)
           && readNumber(parts.at(3), unit.nAuditNumber) && (unit.nAuditNumber == 1 || unit.nAuditNumber == 2);
}

} // namespace

TqcManualUnitsDlg::TqcManualUnitsDlg(const QStringList &sessionNames, QWidget *parent)
    : QDialog(parent), ui(std::make_unique<Ui::TqcManualUnitsDlg>()), m_sessionNames(sessionNames)
{
    ui->setupUi(this);
    ui->cmb_Sessions->addItems(m_sessionNames);
    ui->cmb_Sessions->setEnabled(false);

    // One button's signal is enough, since toggled fires both when it is checked and when it is
    // unchecked.
    connect(ui->rbt_AllSessions, &QRadioButton::toggled, this, &TqcManualUnitsDlg::OnSessionModeChanged);
    connect(ui->btn_ChooseFile, &QPushButton::clicked, this, &TqcManualUnitsDlg::OnChooseFile);
    connect(ui->btn_AddUnits, &QPushButton::clicked, this, &TqcManualUnitsDlg::OnAddUnits);
    connect(ui->btn_Cancel, &QPushButton::clicked, this, &TqcManualUnitsDlg::OnCancel);
}

TqcManualUnitsDlg::~TqcManualUnitsDlg() = default;

void TqcManualUnitsDlg::OnSessionModeChanged(bool bToggleOn)
{
    ui->cmb_Sessions->setEnabled(!bToggleOn);
}

void TqcManualUnitsDlg::OnChooseFile()
{
    const QString typed = ui->lne_FileName->text();
    QString folder;
    if (!typed.isEmpty()) {
        folder = QFileInfo(typed).absolutePath();
    } else {
        const QString documents = QStandardPaths::standardLocations(QStandardPaths::DocumentsLocation).value(0);
        folder = TqcSettings::settingsValue(TqcSettingsKeys::UnitImportFolder, documents).toString();
    }
    // Set before the file dialog opens, so a cancelled pick leaves the starting folder here.
    m_pickedFolder = folder;

    const QString chosen = QFileDialog::getOpenFileName(this, tr("Units file"), folder, tr("Text file (*.txt)"));
    if (chosen.isEmpty())
        return;
    // The platform's own separators: on Windows the name shows with backslashes, elsewhere it must stay a
    // name the file system knows.
    ui->lne_FileName->setText(QDir::toNativeSeparators(chosen));
    m_pickedFolder = QFileInfo(chosen).absolutePath();
}

void TqcManualUnitsDlg::inform(const QString &text)
{
    QMessageBox::information(this, dialogTitle(), text, QMessageBox::Ok);
}

void TqcManualUnitsDlg::OnAddUnits()
{
    const QString fileName = ui->lne_FileName->text();
    if (!QFileInfo::exists(fileName)) {
        inform(tr("No such file. Please enter a correct filename"));
        ui->lne_FileName->setFocus();
        return;
    }
    if (!fileName.endsWith(QLatin1String(".txt"), Qt::CaseSensitive)) {
        inform(tr("The selected file should be a text file (*.txt)"));
        ui->lne_FileName->setFocus();
        return;
    }

    QFile file(fileName);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text)) {
        inform(tr("Unable to open file: %1").arg(file.errorString()));
        return;
    }
    // Empty stands for all sessions. Read once before the loop, so every unit of the file carries
    // the same target.
    const QString target = ui->rbt_AllSessions->isChecked() ? QString() : ui->cmb_Sessions->currentText();
    QList<TqxAuditData> units;
    QTextStream stream(&file);   // the locale's text encoding
    int lineNumber = 0;
    while (!stream.atEnd()) {
        ++lineNumber;
        TqxAuditData unit;
        // A blank line splits into one empty part and refuses the whole file, while a single line
        // break after the last unit adds no line.
        if (!readUnitLine(stream.readLine(), unit)) {
            file.close();
            inform(tr("Wrong file format.\nEvery line should have exactly 4 pieces of information, separated by "
                      "commas:\nUser, LotID, UnitID, AuditNumber(1/2)")
                   + tr("\n\nFirst wrong line: %1").arg(lineNumber));
            return;
        }
        unit.sTarget = target;
        unit.nSource = TqxAuditData::FromManualFile;
        units.append(unit);
    }
    file.close();

    // Reached with an empty list only when the file had no lines, because each line read either
    // adds a unit or returns.
    if (units.isEmpty()) {
        inform(tr("No units in file, or wrong file format."));
        return;
    }

    const QString question = units.size() == 1 ? tr("1 unit will be added to the queue. Continue?")
                                               : tr("%1 units will be added to the queue. Continue?").arg(units.size());
    const QMessageBox::StandardButton answer =
        QMessageBox::question(this, dialogTitle(), question, QMessageBox::Yes | QMessageBox::No);
    if (answer != QMessageBox::Yes)
        return;

    // Empty when the name was typed without a pick; the folder stored earlier then stays.
    if (!m_pickedFolder.isEmpty())
        TqcSettings::setSettingsValue(TqcSettingsKeys::UnitImportFolder, m_pickedFolder);
    // Emitted before accept, so a directly connected slot has run before the dialog closes.
    emit addUnits(units);
    accept();
}

void TqcManualUnitsDlg::OnCancel()
{
    reject();
}
