/*
 * Declares the adapter that lets code knowing just the PXReportRenderContext interface work with a
 * director's run. The two accessors are not part of that interface, so they need a pointer of this
 * type.
 */
#ifndef PXREPORTRUNCONTEXT_H
#define PXREPORTRUNCONTEXT_H

#include "engine/pxreportrendercontext.h"

class PXReportDirector;
class PXReportEvaluator;

// The render context of a director's run: texts go to the run's evaluator, the loop's questions
// and moves to the director.
class PXReportRunContext : public PXReportRenderContext
{
public:
    PXReportRunContext(PXReportDirector *director, PXReportEvaluator *evaluator);
    ~PXReportRunContext() override;

    PXReportDirector *director() const { return m_director; }
    PXReportEvaluator *evaluator() const { return m_evaluator; }

    bool evaluateReferences(QString &text, int kind, const Splicer &splice) override;
    // Default arguments follow the static type of the call: through a base pointer the base's
    // default counts, not this one, so the two declarations should agree. The same holds for
    // evaluateItem().
    bool evaluateAllReferences(QString &text, std::initializer_list<int> kinds, const Splicer &splice = Splicer()) override;
    bool evaluateScriptReferences(QString &code, int kind) override;
    bool evaluate(QString &text) override;
    bool evaluateUnprinted(QString &text) override;
    bool evaluateScript(const QString &code, QVariant &value) override;
    bool evaluateItem(PXReportItem *item, QString *html = nullptr) override;
    void setCurrentItems(PXReportSection *section) override;
    bool escapeTemplateValues() const override;
    void setEscapeTemplateValues(bool on) override;
    PXReportDef *reportDef() const override;

    QPointF currentPositionMM() const override;
    void setCurrentYMM(double mm) override;
    bool breakPage() override;
    bool pageOutOfRange() const override;
    bool isFinished() const override;
    double pageFooterTopMM() const override;
    int currentRow() const override;
    void abortWithError(const QString &message) override;

private:
    // Plain pointers without ownership and without a default value; the constructor is what sets
    // them.
    PXReportDirector *m_director;
    PXReportEvaluator *m_evaluator;
};

#endif // PXREPORTRUNCONTEXT_H
