/*
 * Lets the user edit the stored server address and port and writes them back only when both are
 * complete. The constructor fills the fields from the settings and attaches the validators that
 * isComplete() later asks for a verdict. Each of the three buttons ends in its own slot, and
 * OnAccept() is the one that writes settings.
 */
#include "shell/tqxloginoptdlg.h"

#include "agent/core/tqcsettings.h"

#include "agent/core/tqcsettingskeys.h"
#include "ui_tqxloginoptdlg.h"

#include <QCoreApplication>
#include <QIntValidator>
#include <QMessageBox>
#include <QRegularExpression>
#include <QRegularExpressionValidator>

namespace {

// Four dot-separated numbers from 0 to 255.
const char kAddressPattern[] = "^([01]?\\d\\d?|2[0-4]\\d|25[0-5])\\.([01]?\\d\\d?|2[0-4]\\d|25[0-5])\\."
                               "([01]?\\d\\d?|2[0-4]\\d|25[0-5])\\.([01]?\\d\\d?|2[0-4]\\d|25[0-5])$";

} // namespace

TqxLoginOptDlg::TqxLoginOptDlg(QWidget *parent)
    : QDialog(parent), ui(std::make_unique<Ui::TqxLoginOptDlg>())
{
    ui->setupUi(this);

    // The text goes in before the validator exists, so a stored address that does not match the
    // pattern is still shown; isComplete() then refuses it at Accept.
    ui->lne_dbServerAddress->setText(TqcSettings::databaseAddressSetting());
    // The connection's own default, so that the dialog shows the port the agent would use.
    ui->lne_dbServerPort->setText(
        TqcSettings::settingsValue(TqcSettingsKeys::DatabasePort, QString::number(TqcSettings::kDefaultDatabasePort))
            .toString());

    // The validators restrict what can be typed; Accept also refuses what they take only in part.
    ui->lne_dbServerAddress->setValidator(new QRegularExpressionValidator(
        QRegularExpression(QLatin1String(kAddressPattern)), ui->lne_dbServerAddress));
    ui->lne_dbServerPort->setValidator(new QIntValidator(ui->lne_dbServerPort));

    connect(ui->btn_Exit, &QPushButton::clicked, this, &TqxLoginOptDlg::OnExit);
    connect(ui->btn_Cancel, &QPushButton::clicked, this, &TqxLoginOptDlg::OnCancel);
    connect(ui->btn_Accept, &QPushButton::clicked, this, &TqxLoginOptDlg::OnAccept);
}

TqxLoginOptDlg::~TqxLoginOptDlg() = default;

bool TqxLoginOptDlg::isComplete(const QLineEdit *edit)
{
    QString text = edit->text();
    int position = 0;
    return !text.isEmpty() && (!edit->validator() || edit->validator()->validate(text, position)
                                                         == QValidator::Acceptable);
}

void TqxLoginOptDlg::OnExit()
{
    reject();
    QCoreApplication::exit(0);
}

void TqxLoginOptDlg::OnCancel()
{
    reject();
}

void TqxLoginOptDlg::OnAccept()
{
    // Both fields are checked before anything is stored, so a refusal leaves the old pair
    // untouched. The first incomplete field gets the focus and the dialog stays open.
    for (QLineEdit *edit : {ui->lne_dbServerAddress, ui->lne_dbServerPort}) {
        if (!isComplete(edit)) {
            QMessageBox::information(this, QStringLiteral("Tormel Quarrix"), tr("Please enter a valid IP Address"),
                                     QMessageBox::Ok);
            edit->setFocus();
            return;
        }
    }
    TqcSettings::setSettingsValue(TqcSettingsKeys::DatabaseAddress, ui->lne_dbServerAddress->text());
    TqcSettings::setSettingsValue(TqcSettingsKeys::DatabasePort, ui->lne_dbServerPort->text());
    accept();
}
