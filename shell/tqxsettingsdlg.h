#ifndef PELORIN_SHELL_TQXSETTINGSDLG_H
#define PELORIN_SHELL_TQXSETTINGSDLG_H

#include <QDialog>

#include <memory>

namespace Ui {
class TqxSettingsDlg;
}

// The options dialog: the two start delays of the sessions, high-DPI scaling, the two logging switches and how
// PDF files are named. Accept writes all six settings (after checking both delays); Cancel writes nothing.
class TqxSettingsDlg : public QDialog
{
    Q_OBJECT

public:
    explicit TqxSettingsDlg(QWidget *parent = nullptr);
    ~TqxSettingsDlg() override;

    // A delay field's number of seconds; false for a text that is no finite number, or a negative one.
    static bool parseDelay(const QString &text, double &seconds);

public slots:
    void OnAccept();
    void OnCancel();

private:
    void loadSettings();

    std::unique_ptr<Ui::TqxSettingsDlg> ui;
};

#endif
