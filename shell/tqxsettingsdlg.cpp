#include "shell/tqxsettingsdlg.h"

#include "agent/core/tqcsettings.h"

#include "agent/core/tqcsettingskeys.h"
#include "shell/tqxsettingskeys.h"
#include "ui_tqxsettingsdlg.h"

#include <QMessageBox>
#include <QScreen>

#include <cmath>

namespace {


// Room Qt leaves for a window's frame when it places a dialog on the screen.
constexpr int kFrameAllowance = 40;

void fitToScreen(QDialog *dialog)
{
    // The form's sizes were drawn for narrower fonts than a desktop may have: its texts set the least it needs.
    dialog->setMinimumSize(dialog->minimumSize().expandedTo(dialog->minimumSizeHint()));
    QSize initial = dialog->size().expandedTo(dialog->minimumSize());
    // A scaled desktop can be lower than the form: it opens no taller than the screen, its frame included.
    if (const QScreen *screen = dialog->screen()) {
        const int room = screen->availableGeometry().height() - kFrameAllowance;
        initial.setHeight(qMax(dialog->minimumHeight(), qMin(initial.height(), room)));
    }
    dialog->resize(initial);
}

} // namespace

TqxSettingsDlg::TqxSettingsDlg(QWidget *parent)
    : QDialog(parent), ui(std::make_unique<Ui::TqxSettingsDlg>())
{
    ui->setupUi(this);
    setWindowTitle(QStringLiteral("Options"));
    fitToScreen(this);
    loadSettings();
    connect(ui->btn_Cancel, &QPushButton::clicked, this, &TqxSettingsDlg::OnCancel);
    connect(ui->btn_Accept, &QPushButton::clicked, this, &TqxSettingsDlg::OnAccept);
}

TqxSettingsDlg::~TqxSettingsDlg() = default;

void TqxSettingsDlg::loadSettings()
{
    const double fixedDelay = TqcSettings::settingsValue(TqcSettingsKeys::FixedStartDelay, 0).toDouble();
    const double startDelay = TqcSettings::settingsValue(TqcSettingsKeys::StartDelay, 0).toDouble();
    ui->lne_FixedSessionDelay->setText(QString::number(fixedDelay, 'g', 6));
    ui->lne_SessionDelay->setText(QString::number(startDelay, 'g', 6));

    ui->cbx_EnableHighDpiScaling->setChecked(
        TqcSettings::settingsValue(TqxSettingsKeys::HighDpiScaling, true).toBool());
    ui->cbx_DataReceiveLogging->setChecked(TqcSettings::settingsValue(TqcSettingsKeys::ReceiptLogging, false).toBool());
    ui->cbx_PostActionLogging->setChecked(TqcSettings::settingsValue(TqcSettingsKeys::PrintLogging, false).toBool());

    // Any other value leaves all three unchecked.
    switch (TqcSettings::settingsValue(TqcSettingsKeys::PdfNameType, 1).toInt()) {
    case 1: ui->rbt_PDF_UnitID->setChecked(true); break;
    case 2: ui->rbt_PDF_Serial->setChecked(true); break;
    case 3: ui->rbt_PDF_AssetTag->setChecked(true); break;
    default: break;
    }
}

bool TqxSettingsDlg::parseDelay(const QString &text, double &seconds)
{
    bool ok = false;
    const double value = text.toDouble(&ok);
    // "inf" and "nan" read as numbers too, but no session could ever wait that long; a session cannot start
    // before the one ahead of it, nor a unit print before it arrived.
    if (!ok || !std::isfinite(value) || value < 0)
        return false;
    seconds = value == 0 ? 0.0 : value;   // "-0" is stored as 0
    return true;
}

void TqxSettingsDlg::OnAccept()
{
    double startDelay = 0;
    if (!parseDelay(ui->lne_SessionDelay->text(), startDelay)) {
        QMessageBox::information(this, QStringLiteral("Quarrix Manager"),
                                 tr("The incremental session delay must be a number of seconds.\n"
                                    "If you do not want any delay, set the value to 0."),
                                 QMessageBox::Ok);
        ui->lne_SessionDelay->setFocus();
        return;
    }
    double fixedDelay = 0;
    if (!parseDelay(ui->lne_FixedSessionDelay->text(), fixedDelay)) {
        QMessageBox::information(this, QStringLiteral("Quarrix Manager"),
                                 tr("The fixed session delay must be a number of seconds.\n"
                                    "If you do not want any delay, set the value to 0."),
                                 QMessageBox::Ok);
        ui->lne_FixedSessionDelay->setFocus();
        return;
    }

    int nameType = 0;
    if (ui->rbt_PDF_UnitID->isChecked())
        nameType = 1;
    else if (ui->rbt_PDF_Serial->isChecked())
        nameType = 2;
    else if (ui->rbt_PDF_AssetTag->isChecked())
        nameType = 3;

    TqcSettings::setSettingsValue(TqcSettingsKeys::FixedStartDelay, fixedDelay);
    TqcSettings::setSettingsValue(TqcSettingsKeys::StartDelay, startDelay);
    TqcSettings::setSettingsValue(TqxSettingsKeys::HighDpiScaling, ui->cbx_EnableHighDpiScaling->isChecked());
    TqcSettings::setSettingsValue(TqcSettingsKeys::ReceiptLogging, ui->cbx_DataReceiveLogging->isChecked());
    TqcSettings::setSettingsValue(TqcSettingsKeys::PrintLogging, ui->cbx_PostActionLogging->isChecked());
    TqcSettings::setSettingsValue(TqcSettingsKeys::PdfNameType, nameType);
    accept();
}

void TqxSettingsDlg::OnCancel()
{
    reject();
}
