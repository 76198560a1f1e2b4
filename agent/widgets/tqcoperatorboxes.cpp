/*
 * Shows the core's messages and yes/no questions in blocking boxes: both calls return only once
 * the box is gone, and closing a question without choosing Yes counts as no.
 */
#include "agent/widgets/tqcoperatorboxes.h"

#include <QMessageBox>

void TqcOperatorBoxes::tell(Severity severity, const QString &title, const QString &text)
{
    if (severity == Critical)
        QMessageBox::critical(m_parent, title, text, QMessageBox::Ok);
    else
        QMessageBox::information(m_parent, title, text, QMessageBox::Ok);
}

bool TqcOperatorBoxes::ask(const QString &title, const QString &question)
{
    return QMessageBox::question(m_parent, title, question, QMessageBox::Yes | QMessageBox::No,
                                 QMessageBox::NoButton)
           == QMessageBox::Yes;
}
