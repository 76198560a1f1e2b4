#include "shell/tqxsettingsdlg.h"

#include "agent/tqcglobal.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QCoreApplication>
#include <QFrame>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QRadioButton>
#include <QSpacerItem>
#include <QVBoxLayout>

#include <cmath>

namespace {

const char kFixedDelayKey[] = "SessionOpts/fixedStartDelay";
const char kStartDelayKey[] = "SessionOpts/startDelay";
const char kHighDpiKey[] = "display/highdpiscaling";
const char kDataReceiveKey[] = "logging/datareceive";
const char kPostActionKey[] = "logging/postaction";
const char kNameTypeKey[] = "filesaving/nametype";

QString tr2(const char *text)
{
    return QCoreApplication::translate("TqxSettingsDlg", text);
}

QLineEdit *makeDelayEdit(QWidget *parent, const char *name, const char *toolTip)
{
    auto *edit = new QLineEdit(parent);
    edit->setObjectName(QLatin1String(name));
    edit->setMinimumHeight(23);
    edit->setMaximumSize(100, 23);
    edit->setToolTip(tr2(toolTip));
    return edit;
}

// A delay field's row: the edit, "seconds" and a stretching spacer.
void addDelayRow(QGroupBox *group, const char *layoutName, QLineEdit *edit, QLabel *seconds)
{
    auto *row = new QHBoxLayout(group);
    row->setObjectName(QLatin1String(layoutName));
    row->addWidget(edit);
    row->addWidget(seconds);
    row->addItem(new QSpacerItem(40, 20, QSizePolicy::Expanding, QSizePolicy::Minimum));
}

QPushButton *makeButton(QWidget *parent, const char *name, const char *text)
{
    auto *button = new QPushButton(parent);
    button->setObjectName(QLatin1String(name));
    button->setMinimumSize(100, 23);
    button->setMaximumHeight(23);
    button->setText(tr2(text));
    return button;
}

} // namespace

TqxSettingsDlg::TqxSettingsDlg(QWidget *parent)
    : QDialog(parent)
{
    buildForm();
    loadSettings();
    connect(btn_Cancel, &QPushButton::clicked, this, &TqxSettingsDlg::OnCancel);
    connect(btn_Accept, &QPushButton::clicked, this, &TqxSettingsDlg::OnAccept);
}

TqxSettingsDlg::~TqxSettingsDlg() = default;

void TqxSettingsDlg::buildForm()
{
    if (objectName().isEmpty())
        setObjectName(QStringLiteral("TqxSettingsDlg"));
    resize(337, 569);
    setMinimumSize(315, 226);

    auto *layout = new QVBoxLayout(this);
    layout->setObjectName(QStringLiteral("verticalLayout"));

    label_2 = new QLabel(this);
    label_2->setObjectName(QStringLiteral("label_2"));
    label_2->setMinimumHeight(23);
    label_2->setMaximumHeight(23);
    label_2->setAlignment(Qt::AlignCenter);
    label_2->setText(tr2("Please note that all changes require session restart"));
    layout->addWidget(label_2);

    gb_Display = new QGroupBox(this);
    gb_Display->setObjectName(QStringLiteral("gb_Display"));
    gb_Display->setTitle(tr2("Display"));
    auto *display = new QVBoxLayout(gb_Display);
    cbx_EnableHighDpiScaling = new QCheckBox(gb_Display);
    cbx_EnableHighDpiScaling->setObjectName(QStringLiteral("cbx_EnableHighDpiScaling"));
    cbx_EnableHighDpiScaling->setText(tr2("Enable High DPI scaling (requires application restart)"));
    display->addWidget(cbx_EnableHighDpiScaling);
    layout->addWidget(gb_Display, 3);

    groupBox = new QGroupBox(this);
    groupBox->setObjectName(QStringLiteral("groupBox"));
    groupBox->setTitle(tr2("Fixed print delay"));
    lne_FixedSessionDelay = makeDelayEdit(
        groupBox, "lne_FixedSessionDelay",
        "<html><head/><body><p>Every unit on every session will be printed with the delay specified in seconds.  "
        "The delay may be a decimal number.</p></body></html>");
    label_3 = new QLabel(tr2("seconds"), groupBox);
    label_3->setObjectName(QStringLiteral("label_3"));
    addDelayRow(groupBox, "horizontalLayout_3", lne_FixedSessionDelay, label_3);
    layout->addWidget(groupBox);

    gb_Delay = new QGroupBox(this);
    gb_Delay->setObjectName(QStringLiteral("gb_Delay"));
    gb_Delay->setTitle(tr2("Incremental session delay"));
    lne_SessionDelay = makeDelayEdit(
        gb_Delay, "lne_SessionDelay",
        "<html><head/><body><p>Each session (going from A to ZZ) will start with the specified delay in respect to "
        "the previous session. The delay may be a decimal number.</p></body></html>");
    label = new QLabel(tr2("seconds"), gb_Delay);
    label->setObjectName(QStringLiteral("label"));
    addDelayRow(gb_Delay, "horizontalLayout", lne_SessionDelay, label);
    layout->addWidget(gb_Delay);

    gb_Pdf = new QGroupBox(this);
    gb_Pdf->setObjectName(QStringLiteral("gb_Pdf"));
    gb_Pdf->setTitle(tr2("PDF files should be named by"));
    auto *pdf = new QVBoxLayout(gb_Pdf);
    rbt_PDF_UnitID = new QRadioButton(tr2("Unit ID"), gb_Pdf);
    rbt_PDF_UnitID->setObjectName(QStringLiteral("rbt_PDF_UnitID"));
    rbt_PDF_Serial = new QRadioButton(tr2("Serial number"), gb_Pdf);
    rbt_PDF_Serial->setObjectName(QStringLiteral("rbt_PDF_Serial"));
    rbt_PDF_AssetTag = new QRadioButton(tr2("Asset tag"), gb_Pdf);
    rbt_PDF_AssetTag->setObjectName(QStringLiteral("rbt_PDF_AssetTag"));
    // Exclusive; a stored value other than 1 to 3 leaves all three unchecked.
    auto *names = new QButtonGroup(gb_Pdf);
    names->setObjectName(QStringLiteral("buttonGroup"));
    names->addButton(rbt_PDF_UnitID);
    names->addButton(rbt_PDF_Serial);
    names->addButton(rbt_PDF_AssetTag);
    pdf->addWidget(rbt_PDF_UnitID);
    pdf->addWidget(rbt_PDF_Serial);
    pdf->addWidget(rbt_PDF_AssetTag);
    layout->addWidget(gb_Pdf);

    gb_Logging = new QGroupBox(this);
    gb_Logging->setObjectName(QStringLiteral("gb_Logging"));
    gb_Logging->setTitle(tr2("Logging"));
    auto *logging = new QVBoxLayout(gb_Logging);
    cbx_PostActionLogging = new QCheckBox(tr2("Enable post-action log"), gb_Logging);
    cbx_PostActionLogging->setObjectName(QStringLiteral("cbx_PostActionLogging"));
    cbx_DataReceiveLogging = new QCheckBox(tr2("Enable data receive log"), gb_Logging);
    cbx_DataReceiveLogging->setObjectName(QStringLiteral("cbx_DataReceiveLogging"));
    logging->addWidget(cbx_PostActionLogging);
    logging->addWidget(cbx_DataReceiveLogging);
    layout->addWidget(gb_Logging, 4);

    frame = new QFrame(this);
    frame->setObjectName(QStringLiteral("frame"));
    frame->setFrameShape(QFrame::NoFrame);
    frame->setMaximumHeight(31);
    auto *buttons = new QHBoxLayout(frame);
    buttons->setObjectName(QStringLiteral("horizontalLayout_2"));
    buttons->setContentsMargins(0, 4, 0, 4);
    buttons->addItem(new QSpacerItem(40, 20, QSizePolicy::Expanding, QSizePolicy::Minimum));
    btn_Cancel = makeButton(frame, "btn_Cancel", "Cancel");
    buttons->addWidget(btn_Cancel);
    buttons->addItem(new QSpacerItem(10, 20, QSizePolicy::Fixed, QSizePolicy::Minimum));
    btn_Accept = makeButton(frame, "btn_Accept", "Accept");
    buttons->addWidget(btn_Accept);
    buttons->addItem(new QSpacerItem(40, 20, QSizePolicy::Expanding, QSizePolicy::Minimum));
    layout->addWidget(frame);

    setWindowTitle(QStringLiteral("Options"));
}

void TqxSettingsDlg::loadSettings()
{
    const double fixedDelay = TqcGlobal::settingsValue(QLatin1String(kFixedDelayKey), 0).toDouble();
    const double startDelay = TqcGlobal::settingsValue(QLatin1String(kStartDelayKey), 0).toDouble();
    lne_FixedSessionDelay->setText(QString::number(fixedDelay, 'g', 6));
    lne_SessionDelay->setText(QString::number(startDelay, 'g', 6));

    cbx_EnableHighDpiScaling->setChecked(TqcGlobal::settingsValue(QLatin1String(kHighDpiKey), true).toBool());
    cbx_DataReceiveLogging->setChecked(TqcGlobal::settingsValue(QLatin1String(kDataReceiveKey), false).toBool());
    cbx_PostActionLogging->setChecked(TqcGlobal::settingsValue(QLatin1String(kPostActionKey), false).toBool());

    switch (TqcGlobal::settingsValue(QLatin1String(kNameTypeKey), 1).toInt()) {
    case 1: rbt_PDF_UnitID->setChecked(true); break;
    case 2: rbt_PDF_Serial->setChecked(true); break;
    case 3: rbt_PDF_AssetTag->setChecked(true); break;
    default: break;
    }
}

bool TqxSettingsDlg::parseDelay(const QString &text, double &seconds)
{
    bool ok = false;
    const double value = text.toDouble(&ok);
    // "inf" and "nan" read as numbers too, but no session could ever wait that long.
    if (!ok || !std::isfinite(value))
        return false;
    seconds = value;
    return true;
}

void TqxSettingsDlg::OnAccept()
{
    double startDelay = 0;
    if (!parseDelay(lne_SessionDelay->text(), startDelay)) {
        QMessageBox::information(this, QStringLiteral("Quarrix Manager"),
                                 tr("The incremental session delay must be a number of seconds.\n"
                                    "If you do not want any delay, set the value to 0."),
                                 QMessageBox::Ok);
        return;
    }
    double fixedDelay = 0;
    if (!parseDelay(lne_FixedSessionDelay->text(), fixedDelay)) {
        QMessageBox::information(this, QStringLiteral("Quarrix Manager"),
                                 tr("The fixed session delay must be a number of seconds.\n"
                                    "If you do not want any delay, set the value to 0."),
                                 QMessageBox::Ok);
        return;
    }

    int nameType = 0;
    if (rbt_PDF_UnitID->isChecked())
        nameType = 1;
    else if (rbt_PDF_Serial->isChecked())
        nameType = 2;
    else if (rbt_PDF_AssetTag->isChecked())
        nameType = 3;

    TqcGlobal::setSettingsValue(QLatin1String(kFixedDelayKey), fixedDelay);
    TqcGlobal::setSettingsValue(QLatin1String(kStartDelayKey), startDelay);
    TqcGlobal::setSettingsValue(QLatin1String(kHighDpiKey), cbx_EnableHighDpiScaling->isChecked());
    TqcGlobal::setSettingsValue(QLatin1String(kDataReceiveKey), cbx_DataReceiveLogging->isChecked());
    TqcGlobal::setSettingsValue(QLatin1String(kPostActionKey), cbx_PostActionLogging->isChecked());
    TqcGlobal::setSettingsValue(QLatin1String(kNameTypeKey), nameType);
    accept();
}

void TqxSettingsDlg::OnCancel()
{
    reject();
}
