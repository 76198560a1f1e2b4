#ifndef PELORIN_SHELL_TQXSETTINGSDLG_H
#define PELORIN_SHELL_TQXSETTINGSDLG_H

#include <QDialog>

class QCheckBox;
class QFrame;
class QGroupBox;
class QLabel;
class QLineEdit;
class QRadioButton;
class QPushButton;

// The options dialog: the two start delays of the sessions, high-DPI scaling, the two logging switches and how
// PDF files are named. Accept writes all six settings (after checking both delays); Cancel writes nothing.
class TqxSettingsDlg : public QDialog
{
    Q_OBJECT

public:
    explicit TqxSettingsDlg(QWidget *parent = nullptr);
    ~TqxSettingsDlg() override;

    // A delay field's number of seconds; false for a text that is no finite number.
    static bool parseDelay(const QString &text, double &seconds);

public slots:
    void OnAccept();
    void OnCancel();

private:
    void buildForm();
    void loadSettings();

    QLabel *label_2 = nullptr;
    QGroupBox *gb_Display = nullptr;
    QCheckBox *cbx_EnableHighDpiScaling = nullptr;
    QGroupBox *groupBox = nullptr;
    QLineEdit *lne_FixedSessionDelay = nullptr;
    QLabel *label_3 = nullptr;
    QGroupBox *gb_Delay = nullptr;
    QLineEdit *lne_SessionDelay = nullptr;
    QLabel *label = nullptr;
    QGroupBox *gb_Pdf = nullptr;
    QRadioButton *rbt_PDF_UnitID = nullptr;
    QRadioButton *rbt_PDF_Serial = nullptr;
    QRadioButton *rbt_PDF_AssetTag = nullptr;
    QGroupBox *gb_Logging = nullptr;
    QCheckBox *cbx_PostActionLogging = nullptr;
    QCheckBox *cbx_DataReceiveLogging = nullptr;
    QFrame *frame = nullptr;
    QPushButton *btn_Cancel = nullptr;
    QPushButton *btn_Accept = nullptr;
};

#endif
