#ifndef PELORIN_AGENT_WIDGETS_TQCMANUALUNITSDLG_H
#define PELORIN_AGENT_WIDGETS_TQCMANUALUNITSDLG_H

#include "agent/core/tqxauditdata.h"

#include <QDialog>
#include <QList>
#include <QString>
#include <QStringList>

#include <memory>

namespace Ui {
class TqcManualUnitsDlg;
}

// The dialog that imports units from a text file of "user,lot id,unit id,audit number" lines and hands them,
// after the operator confirmed their number, to all open sessions or to one of them. The whole file is
// checked before a single unit leaves: ids are decimal numbers, the audit number is 1 or 2, and the first line
// that breaks a rule is named. Every refusal keeps the dialog open.
class TqcManualUnitsDlg : public QDialog
{
    Q_OBJECT

public:
    explicit TqcManualUnitsDlg(const QStringList &sessionNames, QWidget *parent = nullptr);
    ~TqcManualUnitsDlg() override;

signals:
    void addUnits(QList<TqxAuditData> lstUnits);

public slots:
    void OnSessionModeChanged(bool bToggleOn);
    void OnChooseFile();
    void OnAddUnits();
    void OnCancel();

private:
    void inform(const QString &text);

    std::unique_ptr<Ui::TqcManualUnitsDlg> ui;
    QStringList m_sessionNames;
    QString m_pickedFolder;   // folder of the last "Pick file" (empty until then)
};

#endif
