#ifndef PXREPORTEVALUATOR_H
#define PXREPORTEVALUATOR_H

#include <QString>
#include <QVariant>
#include <functional>
#include <initializer_list>
#include <memory>

#include "engine/pxreportrendercontext.h"

class PXReportDataSource;
class PXReportDef;
class PXReportDirector;
class PXReportGroup;
class PXReportItem;
class PXReportFieldItem;
class PXReportTextItem;
class PXReportImageItem;
class PXReportGraphItem;
class PXReportBarcodeItem;
class PXReportSection;
class PXReportVariable;
class PXReportEvaluatedText;
class PXReportReferenceResolver;
class PXReportScriptRunner;
class PXReportItemEvaluator;
class PXReportRecordEvaluator;

// Turns the texts of a report definition into values while a report runs: data-source, parameter,
// variable and item references, script blocks, named scripts, scan blocks, system variables and
// the per-record group, variable and print-condition decisions. One evaluator serves one run, on
// the run's thread.
//
// It coordinates its parts: the references (PXReportReferenceResolver), the script engine
// (PXReportScriptRunner) and the escaping of values into code (PXReportScriptText), the scan blocks
// (PXReportScanBlocks), the system variables (PXReportSystemVariables), the items' values
// (PXReportItemEvaluator) and the per-record decisions (PXReportRecordEvaluator). It expands texts
// itself (script blocks, scan blocks, then the references kind by kind). The parts ask each other
// through the evaluator's own operations.
//
// What a value puts into a text (a reference's value, a script block's result, a scan block's
// rows) is text: no later step reads it again, so that "<% %>", "$D{}", "$P{}", "$V{}" and "$F{}"
// in data stay as they are.
//
// Values that enter script code (script blocks, named scripts, print conditions, "exp" fields,
// label variable lines) enter as script data, never as code: inside a string literal of the code
// a value is escaped; outside one a plain number or true/false goes in as it is and anything else
// as a quoted, escaped string literal.
//
// A script that fails where its result is printed (a script block in a printed text, an "exp"
// field or barcode, a named script they call) is an error of the run: its error text goes to the
// definition's error record, the run stops, and the text never stands where data belongs. Texts
// that only decide something (print conditions, variables, groups, an item's geometry, colours
// or file name; see evaluateUnprinted) keep the script's error text for the decision to fail on.
//
// On its own, an evaluator is the render context of no run: items and data sources it evaluates
// (item references, scan blocks that update their source, item scripts) get it as theirs. During a
// run the director's context hands their texts to it.
class PXReportEvaluator : public PXReportRenderContext
{
public:
    PXReportEvaluator();
    ~PXReportEvaluator() override;

    using PXReportRenderContext::evaluateReferences;
    bool evaluate(QString &text) override;
    virtual bool evaluateScriptBlocks(QString &text);
    virtual bool evaluateScanBlocks(QString &text);
    bool evaluateScript(const QString &code, QVariant &value) override;
    virtual bool evaluateToDouble(const QString &code, double &value);
    virtual bool evaluateToBool(const QString &code, bool &value);
    virtual bool evaluateToString(const QString &code, QString &value);
    virtual bool evaluateFieldItem(PXReportFieldItem *item);
    virtual bool evaluateVariable(PXReportVariable *variable);
    virtual bool evaluateGroupExpression(PXReportGroup *group);
    virtual bool evaluateItemPrintWhen(PXReportItem *item);
    virtual bool evaluateLogicalExpression(const QString &expression);
    virtual bool evaluateTextItem(PXReportTextItem *item, QString *result = nullptr);
    virtual bool evaluateImageItem(PXReportImageItem *item);
    virtual bool evaluateGraphItem(PXReportGraphItem *item);
    virtual bool evaluateBarcodeItem(PXReportBarcodeItem *item);
    virtual bool fieldFromDataSource(const QString &reference, QVariant &value, PXReportFieldItem *item);
    virtual bool dataSourceValue(const QString &reference, QVariant &value);

    // evaluateReferences with each resolved value written by the splicer ("N/A" for a reference
    // that does not resolve is the engine's own text and goes in unchanged).
    bool evaluateReferences(QString &text, int kind, const Splicer &splice) override;
    // The references of several kinds, kind after kind in the order given, where the text has
    // them as written: a value that one kind puts in is not read by the others. True when every
    // kind resolved.
    bool evaluateAllReferences(QString &text, std::initializer_list<int> kinds,
                               const Splicer &splice = Splicer()) override;
    // evaluateReferences for a text that is script code: values enter as script data. For the
    // label items' variable lines and conditional-format scripts.
    bool evaluateScriptReferences(QString &code, int kind) override;
    // The full expansion of a text that is then run as script code (print conditions, "exp").
    bool evaluateCode(QString &code);
    // The full expansion of a text that is not printed but sets something (an item's position,
    // size or colour, an image's file name): a script block in it that fails is no error of the
    // run; the block becomes the error text and the result is false, so the caller keeps what it had.
    bool evaluateUnprinted(QString &text) override;
    // The item's value by its kind (field, text, image, graph, barcode); other kinds have none.
    bool evaluateItem(PXReportItem *item, QString *html = nullptr) override;

    bool systemVariableValue(const QString &name, QVariant &value);
    bool parameterValue(const QString &name, QVariant &value);
    bool variableValue(const QString &name, QVariant &value);
    QString itemDisplayText(const QString &id);
    // Item references ($F{}) resolve against the field items of this section from now on (an
    // output that evaluates a section's text itself); null: against every field item of the
    // definition again.
    void setCurrentItems(PXReportSection *section) override;
    // Text items' templates take the values of their references escaped for HTML (the outputs
    // that write the evaluated HTML into a document of their own); off: as they are.
    bool escapeTemplateValues() const override { return m_escapeTemplateValues; }
    void setEscapeTemplateValues(bool on) override { m_escapeTemplateValues = on; }

    PXReportDef *reportDef() const override { return m_def; }
    void setReportDef(PXReportDef *def) { m_def = def; }
    PXReportDirector *director() const { return m_director; }
    void setDirector(PXReportDirector *director) { m_director = director; }

    PXReportDataSource *lastDataSource() const;
    int lastColumnIndex() const;
    int lastRole() const;

    // A script evaluation that runs longer (milliseconds on a monotonic clock), or for which its
    // engine takes more memory (bytes), is aborted and recorded as an error of the run, which stops.
    // 0 or less: no limit.
    int scriptTimeLimit() const;
    void setScriptTimeLimit(int milliseconds);
    static constexpr int DefaultScriptTimeLimit = 10000;
    qint64 scriptMemoryLimit() const;
    void setScriptMemoryLimit(qint64 bytes);
    static constexpr qint64 DefaultScriptMemoryLimit = 512LL * 1024 * 1024;

    // The splicer for script code (see the class comment).
    static QString spliceIntoScript(const QString &code, int position, const QString &value);
    // The text with backslash, both quotes, line breaks, U+2028 and U+2029 (and NUL and "$")
    // escaped, fit for the inside of a script string literal of either quote.
    static QString escapeScriptText(const QString &text);

    // The engine's own texts that the system variables show; process-wide.
    static QString engineText(const QString &name);
    static void setEngineText(const QString &name, const QString &text);

    // Value of the "os" system variable outside Windows (on Windows: QSysInfo::WindowsVersion).
    static constexpr int NonWindowsOsCode = 0;

private:
    friend class PXReportItemEvaluator;
    friend class PXReportRecordEvaluator;

    // What the values of references become in the text: as they are, escaped for HTML, or script
    // data in code.
    enum class TextKind { Plain, Html, Code };
    enum class ScriptResult { Value, Undefined, Error, Aborted };

    // Texts expanded while it lives are printed ones, or ones that only decide something.
    class TextUse
    {
    public:
        TextUse(PXReportEvaluator &evaluator, bool printed) : m_evaluator(evaluator), m_previous(evaluator.m_printedText)
        {
            evaluator.m_printedText = printed;
        }
        ~TextUse() { m_evaluator.m_printedText = m_previous; }
        TextUse(const TextUse &) = delete;
        TextUse &operator=(const TextUse &) = delete;

    private:
        PXReportEvaluator &m_evaluator;
        const bool m_previous;
    };

    bool evaluateText(QString &text, TextKind kind);
    bool evaluateText(PXReportEvaluatedText &text, TextKind kind);
    bool evaluateScriptBlocks(PXReportEvaluatedText &text, TextKind kind);
    bool evaluateScanBlocks(PXReportEvaluatedText &text, TextKind kind);
    // What the values of references become in a text of the kind.
    static Splicer splicerFor(TextKind kind);
    // Replaces the one reference of a text that holds nothing else to expand (see singleReference).
    bool spliceSingleReference(QString &text, int start, int close, int kind, const Splicer &splice);
    ScriptResult runScript(const QString &code, QVariant &value);
    ScriptResult script(const QString &code, QVariant &value);
    // evaluateScript for a value that is printed ("exp" fields and barcodes): an error is an
    // error of the run and leaves the value as it was, as an undefined result does.
    bool evaluatePrintedScript(const QString &code, QVariant &value);
    // Records a printed script's error as the run's and stops the run.
    void printedScriptFailed(const QString &message);
    PXReportDataSource *currentDataSource() const;

    std::unique_ptr<PXReportReferenceResolver> m_references;
    std::unique_ptr<PXReportScriptRunner> m_scripts;
    std::unique_ptr<PXReportItemEvaluator> m_items;
    std::unique_ptr<PXReportRecordEvaluator> m_records;
    bool m_escapeTemplateValues = false;
    bool m_printedText = true;
    PXReportDef *m_def = nullptr;
    PXReportDirector *m_director = nullptr;
};

#endif // PXREPORTEVALUATOR_H
