#include "agent/widgets/tqcdefprinterdlg.h"

#include "agent/core/tqcdatabaselane.h"
#include "agent/core/tqcformqueries.h"
#include "agent/core/tqcuserprinters.h"

#include "ui_tqcdefprinterdlg.h"

#include <QListWidget>
#include <QPalette>
#include <QPushButton>
#include <QStringList>

namespace {

// A selection stays visible while the list has no focus.
void keepSelectionVisible(QListWidget *list)
{
    QPalette palette = list->palette();
    palette.setColor(QPalette::Inactive, QPalette::Highlight, QColor(0x0F, 0x82, 0xDC));
    palette.setColor(QPalette::Inactive, QPalette::HighlightedText, QColor(0xFF, 0xFF, 0xFF));
    list->setPalette(palette);
}

} // namespace

TqcDefPrinterDlg::TqcDefPrinterDlg(QWidget *parent)
    : QDialog(parent), ui(std::make_unique<Ui::TqcDefPrinterDlg>())
{
    ui->setupUi(this);
    keepSelectionVisible(ui->lwg_Users);
    keepSelectionVisible(ui->lwg_Printers);

    loadUsers();
    loadPrinters();
    loadAssignments();

    ui->lwg_Users->clearSelection();
    ui->lwg_Printers->clearSelection();
    connect(ui->lwg_Users, &QListWidget::itemClicked, this, &TqcDefPrinterDlg::OnUserItemClicked);
    connect(ui->lwg_Printers, &QListWidget::itemClicked, this, &TqcDefPrinterDlg::OnPrinterItemClicked);
    connect(ui->btn_Save, &QPushButton::clicked, this, &TqcDefPrinterDlg::OnSave);
    connect(ui->btn_Cancel, &QPushButton::clicked, this, &TqcDefPrinterDlg::OnCancel);
}

TqcDefPrinterDlg::~TqcDefPrinterDlg() = default;

QString TqcDefPrinterDlg::noDefaultPrinterText()
{
    return QStringLiteral("<NO DEFAULT PRINTER>");
}

void TqcDefPrinterDlg::loadUsers()
{
    // Off the GUI thread: the list fills when the database answers, and stays empty while it does not (the
    // stored assignments stay as they are).
    TqcDatabaseLane::forms()->post(
        QStringLiteral("default printers"), this, [this](const QString &connection) -> TqcDatabaseLane::Answer {
            const auto users =
                TqcFormQueries::run(connection, QStringLiteral("SELECT Username FROM Users ORDER BY Username"));
            if (!users)
                return std::nullopt;
            const QStringList names = users->texts();
            return std::function<void()>([this, names] { ui->lwg_Users->addItems(names); });
        });
}

void TqcDefPrinterDlg::loadPrinters()
{
    // Each installed printer goes to the top: the list ends in the reverse of the system's order.
    const QStringList printers = TqcUserPrinters::availablePrinters();
    for (const QString &printer : printers)
        ui->lwg_Printers->insertItem(0, printer);
    ui->lwg_Printers->addItem(noDefaultPrinterText());
}

void TqcDefPrinterDlg::loadAssignments()
{
    m_assignments = TqcUserPrinters::load();
}

void TqcDefPrinterDlg::OnUserItemClicked(QListWidgetItem *pItem)
{
    QListWidget *printers = ui->lwg_Printers;
    if (pItem) {
        const QString printer = m_assignments.value(pItem->text());
        if (!printer.isEmpty()) {
            const QList<QListWidgetItem *> found =
                printers->findItems(printer, Qt::MatchExactly | Qt::MatchCaseSensitive);
            if (!found.isEmpty()) {
                printers->setCurrentItem(found.first());
                return;
            }
        }
    }
    // No assignment, or its printer is no longer installed: show "<NO DEFAULT PRINTER>". The assignment
    // itself stays until another printer is picked.
    if (printers->count() > 0)
        printers->setCurrentRow(printers->count() - 1);
}

void TqcDefPrinterDlg::OnPrinterItemClicked(QListWidgetItem *pItem)
{
    if (!pItem)
        return;
    const QList<QListWidgetItem *> users = ui->lwg_Users->selectedItems();
    if (users.size() != 1)
        return;
    m_assignments.insert(users.first()->text(), pItem->text());
}

void TqcDefPrinterDlg::OnSave()
{
    QMap<QString, QString> assigned = m_assignments;
    for (auto it = assigned.begin(); it != assigned.end();) {
        if (it.value() == noDefaultPrinterText())
            it = assigned.erase(it);
        else
            ++it;
    }
    TqcUserPrinters::store(assigned);
    accept();
}

void TqcDefPrinterDlg::OnCancel()
{
    reject();
}
