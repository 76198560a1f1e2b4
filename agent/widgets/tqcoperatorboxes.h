#ifndef PELORIN_AGENT_WIDGETS_TQCOPERATORBOXES_H
#define PELORIN_AGENT_WIDGETS_TQCOPERATORBOXES_H

#include "agent/core/tqcoperator.h"

#include <QPointer>
#include <QWidget>

// The operator's side of the core as modal message boxes with an OK button (Yes and No for a question), over the
// window given; without one they are application-modal.
class TqcOperatorBoxes : public TqcOperator
{
public:
    explicit TqcOperatorBoxes(QWidget *parent = nullptr) : m_parent(parent) {}

    void tell(Severity severity, const QString &title, const QString &text) override;
    bool ask(const QString &title, const QString &question) override;

private:
    QPointer<QWidget> m_parent;
};

#endif
