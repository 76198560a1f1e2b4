#ifndef PELORIN_SHELL_TQCDEBUGWINDOW_H
#define PELORIN_SHELL_TQCDEBUGWINDOW_H

#include "agent/tqxauditdata.h"

#include <QString>
#include <QWidget>

class QFrame;
class QGridLayout;
class QHBoxLayout;
class QPlainTextEdit;
class QPushButton;

// The "Log" view: one line for every unit packet received while it is open. Close asks the main window
// (closeDebugWindow) to remove it; nothing is kept.
class TqcDebugWindow : public QWidget
{
    Q_OBJECT

public:
    explicit TqcDebugWindow(QWidget *parent = nullptr);
    ~TqcDebugWindow() override;

    // The line shown for a unit received at `when` ("yyyy-MM-dd hh:mm:ss").
    static QString logLine(const TqxAuditData &data, const QString &when);

signals:
    void closeDebugWindow();

public slots:
    void OnReceiveData(TqxAuditData pData);

private:
    void buildForm();

    QGridLayout *gridLayout = nullptr;
    QFrame *frm_Top = nullptr;
    QGridLayout *gridLayout_2 = nullptr;
    QPlainTextEdit *ted_Debug = nullptr;
    QFrame *frame = nullptr;
    QHBoxLayout *horizontalLayout = nullptr;
    QPushButton *btn_Close = nullptr;
};

#endif
