/*
 * Turns received unit data and the agent's own notes into plain text lines and appends them to the
 * form's text box. Both kinds take their stamp from now() at the moment they arrive, in local
 * time, while logLine() gets the time from its caller, so its text depends on its arguments alone.
 */
#include "shell/tqcdebugwindow.h"
#include "ui_tqcdebugwindow.h"

#include <QDateTime>

TqcDebugWindow::TqcDebugWindow(QWidget *parent) : QWidget(parent), ui(std::make_unique<Ui::TqcDebugWindow>())
{
    ui->setupUi(this);
    ui->ted_Debug->setMaximumBlockCount(kMaximumLines);
    connect(ui->btn_Close, &QPushButton::clicked, this, [this](bool) { emit closeDebugWindow(); });
}

TqcDebugWindow::~TqcDebugWindow() = default;

QString TqcDebugWindow::logLine(const TqxAuditData &data, const QString &when)
{
    // For a unit that is no test the mark is empty, and the line then ends in the space before %9.
    const QString testMark = data.isTestUnit() ? QStringLiteral("(Test package)") : QString();
    // All nine at once: a value holding "%5" is shown as it came, never filled in itself.
    return QStringLiteral("[ %1 ] %2, %3, %4, %5, %6, %7, %8 %9")
        .arg(when, data.sTarget, data.sServerID, data.sHwID, data.sUser, QString::number(data.nLotID),
             QString::number(data.nUnitID), QString::number(data.nAuditNumber), testMark);
}

namespace {

QString now()
{
    return QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd hh:mm:ss"));
}

} // namespace

void TqcDebugWindow::OnReceiveData(TqxAuditData pData)
{
    ui->ted_Debug->appendPlainText(logLine(pData, now()));
}

void TqcDebugWindow::appendNote(const QString &text)
{
    ui->ted_Debug->appendPlainText(QStringLiteral("[ %1 ] %2").arg(now(), text));
}
