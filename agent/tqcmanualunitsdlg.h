#ifndef PELORIN_AGENT_TQCMANUALUNITSDLG_H
#define PELORIN_AGENT_TQCMANUALUNITSDLG_H

#include "agent/tqxauditdata.h"

#include <QDialog>
#include <QList>
#include <QString>
#include <QStringList>

class QComboBox;
class QFrame;
class QGridLayout;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;
class QVBoxLayout;

// The dialog that imports units from a text file of "user,lot id,unit id,audit number" lines and hands them,
// after the operator confirmed their number, to all open sessions or to one of them. The whole file is
// checked before a single unit leaves; every refusal keeps the dialog open.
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
    void buildForm();
    void inform(const QString &text);

    QStringList m_sessionNames;
    QString m_pickedFolder;   // folder of the last "Pick file" (empty until then)

    QVBoxLayout *verticalLayout = nullptr;
    QFrame *frame_2 = nullptr;
    QGridLayout *gridLayout_2 = nullptr;
    QLabel *label = nullptr;
    QLineEdit *lne_FileName = nullptr;
    QPushButton *btn_ChooseFile = nullptr;
    QRadioButton *rbt_AllSessions = nullptr;
    QRadioButton *rbt_SingleSession = nullptr;
    QComboBox *cmb_Sessions = nullptr;
    QFrame *frame = nullptr;
    QGridLayout *gridLayout = nullptr;
    QPushButton *btn_AddUnits = nullptr;
    QPushButton *btn_Cancel = nullptr;
};

#endif
