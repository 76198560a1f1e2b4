/*
 * Lets an operator pair users with default printers and stores the pairs as one settings text. The
 * constructor builds the two lists, fills them and reads the stored pairs into m_assignments;
 * after that the click handlers work on this map. Clicking a user shows the mapped printer,
 * clicking a printer changes the map for the selected user, and only Save writes the map back. The
 * user list depends on the database, while printers and pairs come from TqcUserPrinters.
 */
#include "agent/tqcdefprinterdlg.h"

#include "agent/tqcglobal.h"
#include "agent/tqcuserprinters.h"

#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QPalette>
#include <QPushButton>
#include <QSpacerItem>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QStringList>
#include <QVBoxLayout>

namespace {

// Stands between user and printer in a stored entry: user anna with printer Laser1 becomes
// anna<->Laser1.
const char kSeparator[] = "<->";

// A selection stays visible while the list has no focus.
void keepSelectionVisible(QListWidget *list)
{
    // Only the Inactive colour group changes, so the list keeps its usual colours while it has the
    // focus. Working on a copy of the list's own palette leaves its other colours alone.
    QPalette palette = list->palette();
    palette.setColor(QPalette::Inactive, QPalette::Highlight, QColor(0x0F, 0x82, 0xDC));
    palette.setColor(QPalette::Inactive, QPalette::HighlightedText, QColor(0xFF, 0xFF, 0xFF));
    list->setPalette(palette);
}

} // namespace

TqcDefPrinterDlg::TqcDefPrinterDlg(QWidget *parent)
    : QDialog(parent)
{
    // Must come first: the calls below use the list and button pointers that buildForm sets.
    buildForm();
    setWindowTitle(tr("Assign printers to users"));
    keepSelectionVisible(lwg_Users);
    keepSelectionVisible(lwg_Printers);

    loadUsers();
    loadPrinters();
    loadAssignments();

    // No user is selected at the start, so a click on a printer changes nothing until a user is
    // selected.
    lwg_Users->clearSelection();
    lwg_Printers->clearSelection();
    connect(lwg_Users, &QListWidget::itemClicked, this, &TqcDefPrinterDlg::OnUserItemClicked);
    connect(lwg_Printers, &QListWidget::itemClicked, this, &TqcDefPrinterDlg::OnPrinterItemClicked);
    connect(btn_Save, &QPushButton::clicked, this, &TqcDefPrinterDlg::OnSave);
    connect(btn_Cancel, &QPushButton::clicked, this, &TqcDefPrinterDlg::OnCancel);
}

TqcDefPrinterDlg::~TqcDefPrinterDlg() = default;

QString TqcDefPrinterDlg::noDefaultPrinterText()
{
    return QStringLiteral("<NO DEFAULT PRINTER>");
}

void TqcDefPrinterDlg::buildForm()
{
    if (objectName().isEmpty())
        setObjectName(QStringLiteral("TqcDefPrinterDlg"));
    resize(604, 469);

    auto *outer = new QVBoxLayout(this);
    outer->setObjectName(QStringLiteral("verticalLayout"));
    outer->setContentsMargins(9, 9, 9, 9);

    frm_Top = new QFrame(this);
    frm_Top->setObjectName(QStringLiteral("frm_Top"));
    auto *lists = new QGridLayout(frm_Top);
    lists->setObjectName(QStringLiteral("gridLayout"));
    lists->setContentsMargins(0, 0, 0, 0);

    lbl_User = new QLabel(frm_Top);
    lbl_User->setObjectName(QStringLiteral("lbl_User"));
    lbl_User->setText(tr("User"));
    lbl_Printer = new QLabel(frm_Top);
    lbl_Printer->setObjectName(QStringLiteral("lbl_Printer"));
    lbl_Printer->setText(tr("Default printer"));
    lwg_Users = new QListWidget(frm_Top);
    lwg_Users->setObjectName(QStringLiteral("lwg_Users"));
    lwg_Users->setSelectionMode(QAbstractItemView::SingleSelection);
    lwg_Printers = new QListWidget(frm_Top);
    lwg_Printers->setObjectName(QStringLiteral("lwg_Printers"));
    lwg_Printers->setSelectionMode(QAbstractItemView::SingleSelection);

    lists->addWidget(lbl_User, 0, 0);
    lists->addWidget(lbl_Printer, 0, 2);
    lists->addWidget(lwg_Users, 1, 0);
    lists->addItem(new QSpacerItem(20, 20, QSizePolicy::Fixed, QSizePolicy::Minimum), 1, 1);
    lists->addWidget(lwg_Printers, 1, 2);
    outer->addWidget(frm_Top);

    auto *buttons = new QHBoxLayout();
    buttons->setObjectName(QStringLiteral("horizontalLayout"));
    buttons->addItem(new QSpacerItem(40, 20, QSizePolicy::Expanding, QSizePolicy::Minimum));
    btn_Save = new QPushButton(this);
    btn_Save->setObjectName(QStringLiteral("btn_Save"));
    btn_Save->setText(tr("Save"));
    btn_Cancel = new QPushButton(this);
    btn_Cancel->setObjectName(QStringLiteral("btn_Cancel"));
    btn_Cancel->setText(tr("Cancel"));
    buttons->addWidget(btn_Save);
    buttons->addWidget(btn_Cancel);
    buttons->addItem(new QSpacerItem(40, 20, QSizePolicy::Expanding, QSizePolicy::Minimum));
    outer->addLayout(buttons);

    setTabOrder(btn_Save, btn_Cancel);
    setTabOrder(btn_Cancel, lwg_Users);
    setTabOrder(lwg_Users, lwg_Printers);
}

void TqcDefPrinterDlg::loadUsers()
{
    const QString connectionName = TqcGlobal::instance() ? TqcGlobal::instance()->connectionName()
                                                         : QStringLiteral("TPX");
    // A database that cannot be reached leaves the list empty; the stored assignments stay as they are.
    QSqlDatabase db = QSqlDatabase::database(connectionName);
    if (!db.isOpen())
        return;
    QSqlQuery query(db);
    if (!query.exec(QStringLiteral("SELECT Username FROM Users ORDER BY Username")))
        return;
    while (query.next())
        lwg_Users->addItem(query.value(0).toString());
}

void TqcDefPrinterDlg::loadPrinters()
{
    // Each installed printer goes to the top: the list ends in the reverse of the system's order.
    const QStringList printers = TqcUserPrinters::availablePrinters();
    for (const QString &printer : printers)
        lwg_Printers->insertItem(0, printer);
    // Has to stay the last row, since OnUserItemClicked finds it by position, as count minus one:
    // with three printers it is row 3.
    lwg_Printers->addItem(noDefaultPrinterText());
}

void TqcDefPrinterDlg::loadAssignments()
{
    m_assignments = TqcUserPrinters::load();
}

void TqcDefPrinterDlg::OnUserItemClicked(QListWidgetItem *pItem)
{
    if (pItem) {
        // A user without an entry gives an empty text here and falls through to the last row.
        const QString printer = m_assignments.value(pItem->text());
        if (!printer.isEmpty()) {
            const QList<QListWidgetItem *> found = lwg_Printers->findItems(printer, Qt::MatchExactly
                                                                                      | Qt::MatchCaseSensitive);
            if (!found.isEmpty()) {
                // Selecting by code does not emit itemClicked, so showing a printer does not run
                // OnPrinterItemClicked and leaves the map unchanged.
                lwg_Printers->setCurrentItem(found.first());
                return;
            }
        }
    }
    // No assignment, or its printer is no longer installed: show "<NO DEFAULT PRINTER>". The assignment
    // itself stays until another printer is picked.
    if (lwg_Printers->count() > 0)
        lwg_Printers->setCurrentRow(lwg_Printers->count() - 1);
}

void TqcDefPrinterDlg::OnPrinterItemClicked(QListWidgetItem *pItem)
{
    if (!pItem)
        return;
    const QList<QListWidgetItem *> users = lwg_Users->selectedItems();
    if (users.size() != 1)
        return;
    // Replaces the user's earlier printer. The no-printer text is kept as a value too, which
    // overrides the old entry until OnSave leaves it out.
    m_assignments.insert(users.first()->text(), pItem->text());
}

void TqcDefPrinterDlg::OnSave()
{
    // Users mapped to the no-printer text are dropped. With anna on Laser1, bob on Ink2 and carl
    // on no printer, two entries remain and are stored joined by a comma. An assignment whose
    // printer is not installed is written back like the others.
    QStringList entries;
    for (auto it = m_assignments.cbegin(); it != m_assignments.cend(); ++it) {
        if (it.value() != noDefaultPrinterText())
            entries << it.key() + QLatin1String(kSeparator) + it.value();
    }
    TqcGlobal::setSettingsValue(TqcUserPrinters::settingKey(), entries.join(QLatin1Char(',')));
    accept();
}

void TqcDefPrinterDlg::OnCancel()
{
    // Changes made in m_assignments are not written to the settings on this path.
    reject();
}
