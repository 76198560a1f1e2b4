/*
 * Routes a message to the operator, or to Qt's warning log without one.
 */
#include "agent/core/tqcoperator.h"

TqcOperator::~TqcOperator() = default;

void TqcOperator::tellOrWarn(TqcOperator *op, Severity severity, const QString &title, const QString &text)
{
    // The fallback drops severity and title.
    if (op)
        op->tell(severity, title, text);
    else
        qWarning("%s", qPrintable(text));
}
