#ifndef PELORIN_SHELL_TQXLOGINOPTDLG_H
#define PELORIN_SHELL_TQXLOGINOPTDLG_H

#include <QDialog>

class QLabel;
class QLineEdit;
class QPushButton;

// Address and port of the Quarrix database server ("dbserver/address", "dbserver/port"). Accepted: both are
// stored and the caller restarts the program; Cancel stores nothing; Exit also ends the program (code 0).
class TqxLoginOptDlg : public QDialog
{
    Q_OBJECT

public:
    explicit TqxLoginOptDlg(QWidget *parent = nullptr);
    ~TqxLoginOptDlg() override;

public slots:
    void OnExit();
    void OnCancel();
    void OnAccept();

private:
    void buildForm();

    QLabel *lbl_dbServerAddress = nullptr;
    QLabel *lbl_dbServerPort = nullptr;
    QLineEdit *lne_dbServerAddress = nullptr;
    QLineEdit *lne_dbServerPort = nullptr;
    QPushButton *btn_Exit = nullptr;
    QPushButton *btn_Cancel = nullptr;
    QPushButton *btn_Accept = nullptr;
};

#endif
