#ifndef PELORIN_AGENT_WIDGETS_TQCDEFPRINTERDLG_H
#define PELORIN_AGENT_WIDGETS_TQCDEFPRINTERDLG_H

#include <QDialog>
#include <QMap>
#include <QString>

#include <memory>

class QListWidgetItem;

namespace Ui {
class TqcDefPrinterDlg;
}

// The dialog in which the operator gives each user of the Quarrix database a default printer, for sessions
// whose printer is "<Assigned to users>". The assignments live in "DefPrinters/List" (TqcUserPrinters' form);
// Save stores them and accepts, Cancel drops every change. Users come from the database on the forms' lane
// (TqcDatabaseLane::forms): the list fills when the database answers.
class TqcDefPrinterDlg : public QDialog
{
    Q_OBJECT

public:
    explicit TqcDefPrinterDlg(QWidget *parent = nullptr);
    ~TqcDefPrinterDlg() override;

    // The last entry of the printers list, for a user without a default printer.
    static QString noDefaultPrinterText();   // "<NO DEFAULT PRINTER>"

    // The assignments as they stand, user to printer, "<NO DEFAULT PRINTER>" included.
    QMap<QString, QString> assignments() const { return m_assignments; }

public slots:
    void OnUserItemClicked(QListWidgetItem *pItem);
    void OnPrinterItemClicked(QListWidgetItem *pItem);
    void OnSave();
    void OnCancel();

private:
    void loadUsers();
    void loadPrinters();
    void loadAssignments();

    std::unique_ptr<Ui::TqcDefPrinterDlg> ui;
    QMap<QString, QString> m_assignments;
};

#endif
