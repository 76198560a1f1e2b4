#ifndef PXREPORTRECORDEVALUATOR_H
#define PXREPORTRECORDEVALUATOR_H

#include <QString>

#include "engine/evaluation/pxreportevaluator.h"

// The decisions the loop asks at every record: a group's value (a reference, its year, month, week
// or day, or an expanded text), a report variable's update, a logical condition (with the tokens the
// director answers: row parity, finished, a step to the next record, the second source) and whether an
// item prints. Texts that only decide something: a script in them that fails is no error of the run.
class PXReportRecordEvaluator
{
public:
    explicit PXReportRecordEvaluator(PXReportEvaluator &evaluator);

    bool evaluateGroupExpression(PXReportGroup *group);
    bool evaluateVariable(PXReportVariable *variable);
    bool evaluateLogicalExpression(const QString &expression);
    bool evaluateItemPrintWhen(PXReportItem *item);

private:
    // The tokens that the director answers; false when the expression is none of them.
    bool directorToken(const QString &expression, bool &result);

    PXReportEvaluator &m_evaluator;
};

#endif // PXREPORTRECORDEVALUATOR_H
