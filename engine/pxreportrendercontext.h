#ifndef PXREPORTRENDERCONTEXT_H
#define PXREPORTRENDERCONTEXT_H

#include <QPointF>
#include <QString>
#include <QVariant>
#include <functional>
#include <initializer_list>

class PXReportDef;
class PXReportItem;
class PXReportSection;
class PXReportTextLayout;

// What items, outputs and data sources ask of the report run they take part in: the definition's
// texts turned into values, the state of the render loop they move (position, page breaks), and
// the text layout. The director makes one for each run; an evaluator on its own is one without a
// run: its texts evaluate, and the loop answers as outside a report (no position, no page to
// break or to leave out, nothing finished). Nothing behind it is theirs to reach.
//
// The output an item paints into is not part of it: items get the output (painter, scale,
// device) with each call that paints or measures.
class PXReportRenderContext
{
public:
    enum ReferenceKind { DataSourceReference = 1, ParameterReference = 4, VariableReference = 8, ItemReference = 12 };

    // The text that stands for a value in a code text: gets the text (the reference still in it),
    // the position of the reference's first character and the value's text.
    using Splicer = std::function<QString(const QString &text, int position, const QString &value)>;

    // A walk past this many records of one source is taken for an endless loop.
    static constexpr int MaxRecords = 1000000;

    PXReportRenderContext() = default;
    virtual ~PXReportRenderContext();

    PXReportRenderContext(const PXReportRenderContext &) = delete;
    PXReportRenderContext &operator=(const PXReportRenderContext &) = delete;

    // --- the definition's texts ---
    // The references of one kind, each value written by the splicer (as it is without one).
    virtual bool evaluateReferences(QString &text, int kind, const Splicer &splice) = 0;
    bool evaluateReferences(QString &text, int kind) { return evaluateReferences(text, kind, Splicer()); }
    // The references of several kinds, kind after kind, where the text has them as written.
    virtual bool evaluateAllReferences(QString &text, std::initializer_list<int> kinds,
                                       const Splicer &splice = Splicer()) = 0;
    // The references of a text that is script code: values enter as script data.
    virtual bool evaluateScriptReferences(QString &code, int kind) = 0;
    // The full expansion of a printed text.
    virtual bool evaluate(QString &text) = 0;
    // The full expansion of a text that only sets something (a position, a size, a file name): a
    // script that fails in it is no error of the run, the result is false.
    virtual bool evaluateUnprinted(QString &text) = 0;
    virtual bool evaluateScript(const QString &code, QVariant &value) = 0;
    // The item's value for the current record (a field, text, image, graph or barcode item); a text
    // item gives its evaluated HTML to html instead of its document, when html is given.
    virtual bool evaluateItem(PXReportItem *item, QString *html = nullptr) = 0;
    // Item references resolve against this section's field items (null: every field item again).
    virtual void setCurrentItems(PXReportSection *section) = 0;
    // Templates take the values of their references escaped for HTML.
    virtual bool escapeTemplateValues() const = 0;
    virtual void setEscapeTemplateValues(bool on) = 0;
    virtual PXReportDef *reportDef() const = 0;

    // --- the render loop ---
    // Where the next section starts (mm); items that grow down the page move it themselves.
    virtual QPointF currentPositionMM() const;
    virtual void setCurrentYMM(double mm);
    // Starts a new page for what does not fit on this one; true when a new page began (none does on
    // endless paper or while a break is under way).
    virtual bool breakPage();
    // The current page lies outside the output's page range: nothing is to be drawn on it.
    virtual bool pageOutOfRange() const;
    // The data has run out, or the run was stopped.
    virtual bool isFinished() const;
    // Where the page footer begins (mm); -1 on endless paper.
    virtual double pageFooterTopMM() const;
    // Records processed in the current detail.
    virtual int currentRow() const;
    // Records the message as the run's error and stops the run (outside a run: records it in the
    // definition's error record).
    virtual void abortWithError(const QString &message);

    // --- rich text ---
    // Where every text document of the run is made, laid out and drawn.
    virtual PXReportTextLayout &textLayout();
};

#endif // PXREPORTRENDERCONTEXT_H
