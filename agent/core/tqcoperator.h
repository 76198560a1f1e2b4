#ifndef PELORIN_AGENT_CORE_TQCOPERATOR_H
#define PELORIN_AGENT_CORE_TQCOPERATOR_H

#include <QString>

// How the core asks or tells the operator something that waits for an answer or an OK. The window fills it in
// with message boxes; a core piece without one tells standard error and takes every question as answered no.
class TqcOperator
{
public:
    enum Severity { Information, Critical };

    virtual ~TqcOperator();

    // Shown until the operator has seen it.
    virtual void tell(Severity severity, const QString &title, const QString &text) = 0;
    // A question answered yes or no.
    virtual bool ask(const QString &title, const QString &question) = 0;

    // Tells `op`, or standard error when there is none.
    static void tellOrWarn(TqcOperator *op, Severity severity, const QString &title, const QString &text);
};

#endif
