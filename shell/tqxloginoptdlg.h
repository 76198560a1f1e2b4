#ifndef PELORIN_SHELL_TQXLOGINOPTDLG_H
#define PELORIN_SHELL_TQXLOGINOPTDLG_H

#include <QDialog>

#include <memory>

class QLineEdit;

namespace Ui {
class TqxLoginOptDlg;
}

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
    // A text its validator takes whole; a partly typed one ("10.20") names no server.
    static bool isComplete(const QLineEdit *edit);

    std::unique_ptr<Ui::TqxLoginOptDlg> ui;
};

#endif
