#ifndef PELORIN_SHELL_TQCDEBUGWINDOW_H
#define PELORIN_SHELL_TQCDEBUGWINDOW_H

#include "agent/core/tqxauditdata.h"

#include <QString>
#include <QWidget>

#include <memory>

namespace Ui {
class TqcDebugWindow;
}

// The "Log" view: one line for every unit packet received while it is open. Close asks the main window
// (closeDebugWindow) to remove it; nothing is kept.
class TqcDebugWindow : public QWidget
{
    Q_OBJECT

public:
    explicit TqcDebugWindow(QWidget *parent = nullptr);
    ~TqcDebugWindow() override;

    // Lines kept at most: the oldest go first, so a plant that runs for weeks keeps a bounded view.
    static constexpr int kMaximumLines = 10000;

    // The line shown for a unit received at `when` ("yyyy-MM-dd hh:mm:ss").
    static QString logLine(const TqxAuditData &data, const QString &when);
    // A line of the agent's own, such as why the link does not start, stamped like the unit lines.
    void appendNote(const QString &text);

signals:
    void closeDebugWindow();

public slots:
    void OnReceiveData(TqxAuditData pData);

private:
    std::unique_ptr<Ui::TqcDebugWindow> ui;
};

#endif
