/*
 * Builds the manual import form in code and turns a chosen text file into a list of units. The
 * constructor builds the widgets and connects them; after that the two radio buttons decide the
 * target and Pick file fills in the name. Add units runs the checks in order (name, suffix,
 * opening, each line, operator's answer), and the first failure returns before the signal goes
 * out. The folder of the last pick is kept in a member and reaches the settings only with a
 * confirmed import.
 */
#include "agent/tqcmanualunitsdlg.h"

#include "agent/tqcglobal.h"

#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QFrame>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QRadioButton>
#include <QSpacerItem>
#include <QStandardPaths>
#include <QTextStream>
#include <QVBoxLayout>

namespace {

const char kImportPathKey[] = "unitimport/path";

QString dialogTitle()
{
    return QStringLiteral("Pelorin");
}

// Equal minimum and maximum sizes fix the button at 90 by 23, whatever room the layout offers. The
// parent widget owns the button.
QPushButton *makeButton(QWidget *parent, const char *name, const QString &text)
{
    auto *button = new QPushButton(parent);
    button->setObjectName(QLatin1String(name));
    button->setMinimumSize(90, 23);
    button->setMaximumSize(90, 23);
    button->setText(text);
    return button;
}

// One line of a units file: four non-empty parts separated by commas. Numbers that do not read as decimal
// unsigned numbers become 0.
bool readUnitLine(const QString &line, TqxAuditData &unit)
{
    // Empty parts are kept so that a gap counts: "bob,,12,7,1" gives five parts and is refused,
    // where skipping the gap would leave four that look valid.
    const QStringList parts = line.split(QLatin1Char(','), Qt::KeepEmptyParts);
    if (parts.size() != 4)
        return false;
    for (const QString &part : parts) {
        if (part.isEmpty())
            return false;
    }
    unit.sUser = parts.at(0);
    unit.nLotID = parts.at(1).toUInt(nullptr, 10);
    unit.nUnitID = parts.at(2).toUInt(nullptr, 10);
    unit.nAuditNumber = parts.at(3).toUInt(nullptr, 10);
    return true;
}

} // namespace

TqcManualUnitsDlg::TqcManualUnitsDlg(const QStringList &sessionNames, QWidget *parent)
    : QDialog(parent), m_sessionNames(sessionNames)
{
    buildForm();
    setWindowTitle(tr("Add manual units"));
    cmb_Sessions->addItems(m_sessionNames);
    // buildForm checks the "all sessions" button before its toggled signal is connected, so the
    // slot does not run for that first state and the list is disabled by hand here.
    cmb_Sessions->setEnabled(false);

    connect(rbt_AllSessions, &QRadioButton::toggled, this, &TqcManualUnitsDlg::OnSessionModeChanged);
    connect(btn_ChooseFile, &QPushButton::clicked, this, &TqcManualUnitsDlg::OnChooseFile);
    connect(btn_AddUnits, &QPushButton::clicked, this, &TqcManualUnitsDlg::OnAddUnits);
    connect(btn_Cancel, &QPushButton::clicked, this, &TqcManualUnitsDlg::OnCancel);
}

TqcManualUnitsDlg::~TqcManualUnitsDlg() = default;

void TqcManualUnitsDlg::buildForm()
{
    if (objectName().isEmpty())
        setObjectName(QStringLiteral("TqcManualUnitsDlg"));
    resize(500, 221);
    setMinimumHeight(221);
    setMaximumHeight(221);

    verticalLayout = new QVBoxLayout(this);
    verticalLayout->setObjectName(QStringLiteral("verticalLayout"));

    frame_2 = new QFrame(this);
    frame_2->setObjectName(QStringLiteral("frame_2"));
    gridLayout_2 = new QGridLayout(frame_2);
    gridLayout_2->setObjectName(QStringLiteral("gridLayout_2"));

    label = new QLabel(frame_2);
    label->setObjectName(QStringLiteral("label"));
    label->setText(tr("Enter or pick a file containing units to add to the queue, then click Add units"));
    gridLayout_2->addWidget(label, 0, 0, 1, 2);

    lne_FileName = new QLineEdit(frame_2);
    lne_FileName->setObjectName(QStringLiteral("lne_FileName"));
    gridLayout_2->addWidget(lne_FileName, 1, 0, 1, 2);
    btn_ChooseFile = makeButton(frame_2, "btn_ChooseFile", tr("Pick file"));
    gridLayout_2->addWidget(btn_ChooseFile, 1, 2);

    // Both radio buttons have frame_2 as parent, which makes them exclusive: checking one unchecks
    // the other.
    rbt_AllSessions = new QRadioButton(frame_2);
    rbt_AllSessions->setObjectName(QStringLiteral("rbt_AllSessions"));
    rbt_AllSessions->setText(tr("Send to all open sessions"));
    rbt_AllSessions->setChecked(true);
    gridLayout_2->addWidget(rbt_AllSessions, 2, 0);

    rbt_SingleSession = new QRadioButton(frame_2);
    rbt_SingleSession->setObjectName(QStringLiteral("rbt_SingleSession"));
    rbt_SingleSession->setText(tr("Send only to session:"));
    gridLayout_2->addWidget(rbt_SingleSession, 3, 0);
    cmb_Sessions = new QComboBox(frame_2);
    cmb_Sessions->setObjectName(QStringLiteral("cmb_Sessions"));
    gridLayout_2->addWidget(cmb_Sessions, 3, 1);
    verticalLayout->addWidget(frame_2);

    frame = new QFrame(this);
    frame->setObjectName(QStringLiteral("frame"));
    frame->setMinimumHeight(43);
    frame->setMaximumHeight(43);
    gridLayout = new QGridLayout(frame);
    gridLayout->setObjectName(QStringLiteral("gridLayout"));
    // The stretching spacers in columns 0 and 4 keep the two buttons centred; the fixed one
    // between them is a 10 pixel gap.
    gridLayout->addItem(new QSpacerItem(40, 20, QSizePolicy::Expanding, QSizePolicy::Minimum), 0, 0);
    btn_AddUnits = makeButton(frame, "btn_AddUnits", tr("Add units"));
    gridLayout->addWidget(btn_AddUnits, 0, 1);
    gridLayout->addItem(new QSpacerItem(10, 20, QSizePolicy::Fixed, QSizePolicy::Minimum), 0, 2);
    btn_Cancel = makeButton(frame, "btn_Cancel", tr("Cancel"));
    gridLayout->addWidget(btn_Cancel, 0, 3);
    gridLayout->addItem(new QSpacerItem(40, 20, QSizePolicy::Expanding, QSizePolicy::Minimum), 0, 4);
    verticalLayout->addWidget(frame);
}

// Listening to one radio button is enough, because picking the other one toggles this one off.
void TqcManualUnitsDlg::OnSessionModeChanged(bool bToggleOn)
{
    cmb_Sessions->setEnabled(!bToggleOn);
}

void TqcManualUnitsDlg::OnChooseFile()
{
    QString folder;
    // The picker starts in the folder of the name already entered, else in the one saved by an
    // earlier import, else in the documents folder.
    if (!lne_FileName->text().isEmpty()) {
        folder = QFileInfo(lne_FileName->text()).absolutePath();
    } else {
        const QString documents = QStandardPaths::standardLocations(QStandardPaths::DocumentsLocation).value(0);
        folder = TqcGlobal::settingsValue(QLatin1String(kImportPathKey), documents).toString();
    }
    // Stored before the picker opens, so a cancelled pick still leaves the starting folder as the
    // one a later import saves.
    m_pickedFolder = folder;

    const QString chosen = QFileDialog::getOpenFileName(this, tr("Units file"), folder, tr("Text file (*.txt)"));
    if (chosen.isEmpty())
        return;
    // The platform's own separators: on Windows the name shows with backslashes, elsewhere it must stay a
    // name the file system knows.
    lne_FileName->setText(QDir::toNativeSeparators(chosen));
    m_pickedFolder = QFileInfo(chosen).absolutePath();
}

// The message box is modal: callers go on, for instance to set the focus, only after the operator
// has closed it.
void TqcManualUnitsDlg::inform(const QString &text)
{
    QMessageBox::information(this, dialogTitle(), text, QMessageBox::Ok);
}

void TqcManualUnitsDlg::OnAddUnits()
{
    const QString fileName = lne_FileName->text();
    // An empty name ends here too, since no file exists under it.
    if (!QFileInfo::exists(fileName)) {
        inform(tr("No such file. Please enter a correct filename"));
        lne_FileName->setFocus();
        return;
    }
    // The suffix must be in lower case: "units.TXT" is refused.
    if (!fileName.endsWith(QLatin1String(".txt"), Qt::CaseSensitive)) {
        inform(tr("The selected file should be a text file (*.txt)"));
        lne_FileName->setFocus();
        return;
    }

    QFile file(fileName);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text)) {
        inform(tr("Unable to open file: %1").arg(file.errorString()));
        return;
    }
    // An empty target passes the target test of TqcSessionFilter in every session, while a name
    // containing "Session" passes only in the session of that name. It is read once, so all units
    // of a file share it.
    const QString target = rbt_AllSessions->isChecked() ? QString() : cmb_Sessions->currentText();
    QList<TqxAuditData> units;
    QTextStream stream(&file);   // the locale's text encoding
    while (!stream.atEnd()) {
        TqxAuditData unit;
        // A blank line splits into one part and so refuses the whole file, whereas a single line
        // break after the last unit adds no line. Units already collected are dropped with the
        // local list.
        if (!readUnitLine(stream.readLine(), unit)) {
            file.close();
            inform(tr("Wrong file format.\nEvery line should have exactly 4 pieces of information, separated by "
                      "commas:\nUser, LotID, UnitID, AuditNumber(1/2)"));
            return;
        }
        unit.sTarget = target;
        // This source differs from FromKavrithPacket, so TqcSessionFilter turns these units away
        // from sessions with bTDXSession set.
        unit.nSource = TqxAuditData::FromManualFile;
        units.append(unit);
    }
    file.close();

    // Reached with an empty list only when the file had no lines at all, as a bad line has already
    // returned above.
    if (units.isEmpty()) {
        inform(tr("No units in file, or wrong file format."));
        return;
    }

    const QMessageBox::StandardButton answer = QMessageBox::question(
        this, dialogTitle(), tr("%1 units will be added to the queue. Continue?").arg(units.size()),
        QMessageBox::Yes | QMessageBox::No);
    // Any answer but Yes leaves the dialog open with its entries, and neither the queue nor the
    // settings change.
    if (answer != QMessageBox::Yes)
        return;

    // Empty when the name was typed and Pick file never used; the folder saved earlier then stays.
    if (!m_pickedFolder.isEmpty())
        TqcGlobal::setSettingsValue(QLatin1String(kImportPathKey), m_pickedFolder);
    // Directly connected receivers get the list before accept() ends the dialog.
    emit addUnits(units);
    accept();
}

void TqcManualUnitsDlg::OnCancel()
{
    // Closes without emitting units or saving the picked folder.
    reject();
}
