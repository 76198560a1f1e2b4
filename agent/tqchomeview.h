#ifndef PELORIN_AGENT_TQCHOMEVIEW_H
#define PELORIN_AGENT_TQCHOMEVIEW_H

#include "agent/tqxsessionconf.h"

#include <QByteArray>
#include <QString>
#include <QWidget>

class QCheckBox;
class QComboBox;
class QFrame;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QRadioButton;
class QSpinBox;
class QSqlQueryModel;

// The new-session form (tab "Main"): the operator picks the output, the report format, the copies and the
// filters; the form checks the choices, loads the format's definition and emits a complete session
// configuration. It keeps no session of its own and keeps its choices for the next one. The lists come from
// the agent's connection "TPX"; the session name comes from the window holding the tabs (TqcSessionHost).
class TqcHomeView : public QWidget
{
    Q_OBJECT

public:
    explicit TqcHomeView(QWidget *parent = nullptr);
    ~TqcHomeView() override;

    // Decodes a stored report format's Data and Params blobs (already turned from hexadecimal into bytes).
    // The definition text is set for Data versions 0, 1 and 3 only (otherwise left as it was); the transform
    // number is always set from the third number of Params. Always true.
    static bool decodeFormat(const QByteArray &dataBlob, const QByteArray &paramsBlob, QString &reportDef,
                             int &transformId);

signals:
    void OnCreateNewSession(TqxSessionConf pConf);
    void OnSaveSessions();

public slots:
    void OnCreateNewSessionClicked();
    void OnSelectPdfDir();
    void OnToggleDestination(bool bToggleOn);
    void OnToggleTDX(bool bToggleOn);
    void OnReload();

private:
    void buildForm();
    void initView();
    void loadPrinters();
    void loadFormats();
    void loadUsers();
    void updateEnabledState();
    bool checkSqlQuery();

    QSqlQueryModel *m_lotModel = nullptr;

    QGroupBox *frm_PrintInfo = nullptr;
    QRadioButton *rbt_Printer = nullptr;
    QComboBox *cmb_Printers = nullptr;
    QRadioButton *rbt_PDF = nullptr;
    QLineEdit *lne_PDFDir = nullptr;
    QPushButton *btn_SelectPDFDir = nullptr;
    QLabel *lbl_RepFormat = nullptr;
    QComboBox *cmb_RepFrmts = nullptr;
    QLabel *lbl_Copies = nullptr;
    QSpinBox *spx_Copies = nullptr;
    QGroupBox *frm_Filters = nullptr;
    QFrame *frm_DoubleAudit = nullptr;
    QLabel *label = nullptr;
    QRadioButton *rbt_1stAudit = nullptr;
    QRadioButton *rbt_2ndAudit = nullptr;
    QFrame *frm_BaseFilters = nullptr;
    QLabel *lbl_User = nullptr;
    QComboBox *cmb_Users = nullptr;
    QLabel *lbl_Lot = nullptr;
    QComboBox *cmb_Lots = nullptr;
    QLabel *lbl_SQLQuery = nullptr;
    QPlainTextEdit *ted_SQLQuery = nullptr;
    QCheckBox *chk_PrintForRemoved = nullptr;
    QCheckBox *chk_TDX = nullptr;
    QLineEdit *lne_TDXPluginName = nullptr;
    QPushButton *btn_NewSession = nullptr;
    QLabel *lbl_SaveSessions = nullptr;
};

#endif
