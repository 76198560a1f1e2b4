#include "shell/tqcdebugwindow.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSpacerItem>

TqcDebugWindow::TqcDebugWindow(QWidget *parent)
    : QWidget(parent)
{
    buildForm();
    connect(btn_Close, &QPushButton::clicked, this, [this](bool) { emit closeDebugWindow(); });
}

TqcDebugWindow::~TqcDebugWindow() = default;

void TqcDebugWindow::buildForm()
{
    if (objectName().isEmpty())
        setObjectName(QStringLiteral("TqcDebugWindow"));
    resize(380, 350);

    gridLayout = new QGridLayout(this);
    gridLayout->setObjectName(QStringLiteral("gridLayout"));
    gridLayout->setContentsMargins(0, 0, 0, 0);

    frm_Top = new QFrame(this);
    frm_Top->setObjectName(QStringLiteral("frm_Top"));
    frm_Top->setFrameShape(QFrame::NoFrame);
    gridLayout_2 = new QGridLayout(frm_Top);
    gridLayout_2->setObjectName(QStringLiteral("gridLayout_2"));
    gridLayout_2->setContentsMargins(4, 4, 4, 4);
    ted_Debug = new QPlainTextEdit(frm_Top);
    ted_Debug->setObjectName(QStringLiteral("ted_Debug"));
    ted_Debug->setStyleSheet(QStringLiteral("font-size:11px;"));
    gridLayout_2->addWidget(ted_Debug, 0, 0);
    gridLayout->addWidget(frm_Top, 0, 0);

    frame = new QFrame(this);
    frame->setObjectName(QStringLiteral("frame"));
    frame->setFrameShape(QFrame::NoFrame);
    frame->setMaximumHeight(50);
    horizontalLayout = new QHBoxLayout(frame);
    horizontalLayout->setObjectName(QStringLiteral("horizontalLayout"));
    const QMargins defaults = horizontalLayout->contentsMargins();
    horizontalLayout->setContentsMargins(defaults.left(), 4, defaults.right(), 9);
    horizontalLayout->addItem(new QSpacerItem(40, 20, QSizePolicy::Expanding, QSizePolicy::Minimum));
    btn_Close = new QPushButton(frame);
    btn_Close->setObjectName(QStringLiteral("btn_Close"));
    btn_Close->setMinimumHeight(23);
    horizontalLayout->addWidget(btn_Close);
    horizontalLayout->addItem(new QSpacerItem(40, 20, QSizePolicy::Expanding, QSizePolicy::Minimum));
    gridLayout->addWidget(frame, 1, 0);

    setWindowTitle(QCoreApplication::translate("TqcDebugWindow", "Form"));
    btn_Close->setText(QCoreApplication::translate("TqcDebugWindow", "Close"));
}

QString TqcDebugWindow::logLine(const TqxAuditData &data, const QString &when)
{
    const QString testMark = data.isTestUnit() ? QStringLiteral("(Test package)") : QString();
    // All nine at once: a value holding "%5" is shown as it came, never filled in itself.
    return QStringLiteral("[ %1 ] %2, %3, %4, %5, %6, %7, %8 %9")
        .arg(when, data.sTarget, data.sServerID, data.sHwID, data.sUser, QString::number(data.nLotID),
             QString::number(data.nUnitID), QString::number(data.nAuditNumber), testMark);
}

void TqcDebugWindow::OnReceiveData(TqxAuditData pData)
{
    const QString when = QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd hh:mm:ss"));
    ted_Debug->appendPlainText(logLine(pData, when));
}
