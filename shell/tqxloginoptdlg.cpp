#include "shell/tqxloginoptdlg.h"

#include "agent/tqcglobal.h"

#include <QCoreApplication>
#include <QIntValidator>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QRegularExpression>
#include <QRegularExpressionValidator>

namespace {

const char kAddressKey[] = "dbserver/address";
const char kPortKey[] = "dbserver/port";

// Four dot-separated numbers from 0 to 255.
const char kAddressPattern[] = "^([01]?\\d\\d?|2[0-4]\\d|25[0-5])\\.([01]?\\d\\d?|2[0-4]\\d|25[0-5])\\."
                               "([01]?\\d\\d?|2[0-4]\\d|25[0-5])\\.([01]?\\d\\d?|2[0-4]\\d|25[0-5])$";

} // namespace

TqxLoginOptDlg::TqxLoginOptDlg(QWidget *parent)
    : QDialog(parent)
{
    buildForm();

    lne_dbServerAddress->setText(TqcGlobal::settingsValue(QLatin1String(kAddressKey), QString()).toString());
    lne_dbServerPort->setText(TqcGlobal::settingsValue(QLatin1String(kPortKey), QStringLiteral("3306")).toString());

    // The validators only restrict what can be typed; Accept checks for empty fields alone.
    lne_dbServerAddress->setValidator(
        new QRegularExpressionValidator(QRegularExpression(QLatin1String(kAddressPattern)), lne_dbServerAddress));
    lne_dbServerPort->setValidator(new QIntValidator(lne_dbServerPort));

    connect(btn_Exit, &QPushButton::clicked, this, &TqxLoginOptDlg::OnExit);
    connect(btn_Cancel, &QPushButton::clicked, this, &TqxLoginOptDlg::OnCancel);
    connect(btn_Accept, &QPushButton::clicked, this, &TqxLoginOptDlg::OnAccept);
}

TqxLoginOptDlg::~TqxLoginOptDlg() = default;

void TqxLoginOptDlg::buildForm()
{
    if (objectName().isEmpty())
        setObjectName(QStringLiteral("TqxLoginOptDlg"));
    setWindowModality(Qt::WindowModal);
    resize(412, 146);
    setMinimumSize(412, 146);
    setMaximumSize(412, 146);

    lbl_dbServerAddress = new QLabel(this);
    lbl_dbServerAddress->setObjectName(QStringLiteral("lbl_dbServerAddress"));
    lbl_dbServerAddress->setGeometry(20, 22, 117, 17);
    lbl_dbServerPort = new QLabel(this);
    lbl_dbServerPort->setObjectName(QStringLiteral("lbl_dbServerPort"));
    lbl_dbServerPort->setGeometry(20, 56, 111, 17);
    lne_dbServerAddress = new QLineEdit(this);
    lne_dbServerAddress->setObjectName(QStringLiteral("lne_dbServerAddress"));
    lne_dbServerAddress->setGeometry(146, 18, 250, 23);
    lne_dbServerPort = new QLineEdit(this);
    lne_dbServerPort->setObjectName(QStringLiteral("lne_dbServerPort"));
    lne_dbServerPort->setGeometry(146, 52, 100, 23);
    lne_dbServerPort->setInputMethodHints(Qt::ImhDigitsOnly);
    btn_Exit = new QPushButton(this);
    btn_Exit->setObjectName(QStringLiteral("btn_Exit"));
    btn_Exit->setGeometry(78, 106, 98, 25);
    btn_Cancel = new QPushButton(this);
    btn_Cancel->setObjectName(QStringLiteral("btn_Cancel"));
    btn_Cancel->setGeometry(186, 106, 98, 25);
    btn_Accept = new QPushButton(this);
    btn_Accept->setObjectName(QStringLiteral("btn_Accept"));
    btn_Accept->setGeometry(294, 106, 98, 25);

    setTabOrder(lne_dbServerAddress, lne_dbServerPort);
    setTabOrder(lne_dbServerPort, btn_Accept);
    setTabOrder(btn_Accept, btn_Cancel);
    setTabOrder(btn_Cancel, btn_Exit);

    setWindowTitle(QCoreApplication::translate("TqxLoginOptDlg", "Database Server Options"));
    lbl_dbServerAddress->setText(QCoreApplication::translate("TqxLoginOptDlg", "Server Address:"));
    lbl_dbServerPort->setText(QCoreApplication::translate("TqxLoginOptDlg", "Server Port:"));
    btn_Exit->setText(QCoreApplication::translate("TqxLoginOptDlg", "Exit"));
    btn_Cancel->setText(QCoreApplication::translate("TqxLoginOptDlg", "Cancel"));
    btn_Accept->setText(QCoreApplication::translate("TqxLoginOptDlg", "Accept"));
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
    const QString address = lne_dbServerAddress->text();
    const QString port = lne_dbServerPort->text();
    if (address.isEmpty() || port.isEmpty()) {
        QMessageBox::information(this, QStringLiteral("Tormel Quarrix"), tr("Please enter a valid IP Address"),
                                 QMessageBox::Ok);
        return;
    }
    TqcGlobal::setSettingsValue(QLatin1String(kAddressKey), address);
    TqcGlobal::setSettingsValue(QLatin1String(kPortKey), port);
    accept();
}
