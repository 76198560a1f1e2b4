#ifndef PXREPORTDIRECTOR_H
#define PXREPORTDIRECTOR_H

#include <QObject>
#include <QPointF>
#include <QString>
#include <memory>

#include "engine/pxreportrendercontext.h"
#include "engine/render/pxreportgroupbands.h"
#include "engine/render/pxreportrunsources.h"
#include "engine/render/pxreportrunvariables.h"
#include "engine/render/pxreporttableofcontents.h"

class PXReport;
class PXReportDef;
class PXReportEvaluator;
class PXReportOutput;
class PXReportSection;
class PXReportGroup;
class PXReportDataSource;
class PXReportRunContext;

// The render loop of one report run: walks pages, report and page headers and footers, details
// with their records and groups, keeps the run's counters and state flags, and drives the facade's
// output. Its parts beside it: the counting pass (PXReportCountingPass), the run's data sources
// (PXReportRunSources), its report variables (PXReportRunVariables), the group bands
// (PXReportGroupBands), the section renderer, the renderers of the other report kinds (text
// documents, label sheets) and the table of contents. One director serves one PXReport::runReport
// and is deleted after it.
class PXReportDirector : public QObject
{
    Q_OBJECT

public:
    enum RenderState { Idle = 0, Stopped = 1, PageBegun = 2, DetailPrinted = 3, PrintingPageFooter = 4 };
    enum StateFlag {
        FinishedFlag = 0,
        ReportHeaderPendingFlag = 1,
        ReportFooterPendingFlag = 2,
        SectionDidNotFitFlag = 3,
        FirstRecordFlag = 4,
        RetryFlag = 5,
        EndOfDataFlag = 6,
        FlagCount = 7
    };
    enum Pass { SinglePass = 0, CountingPass = 1, SecondPass = 2 };
    // A move past this many records of one detail is taken for an endless loop.
    static constexpr int MaxRecords = PXReportRenderContext::MaxRecords;

    explicit PXReportDirector(PXReport *report);
    ~PXReportDirector() override;

    // Set by the facade before a run.
    void setReportDef(PXReportDef *def);
    void setForceCopies(int copies) { m_forceCopies = copies; }
    void setProcessEvents(bool on) { m_processEvents = on; }
    void resetPageNumber() { m_pageNumber = 0; }
    void resetGlobalPageNumber() { m_globalPageNumber = 0; }
    void setReportCount(int count) { m_reportCount = count; }
    void setReportNumber(int number) { m_reportNumber = number; }
    void setCurrentCopy(int copy) { m_currentCopy = copy; }

    // One rendering of the report.
    bool run();

    // What the run's items, outputs and data sources see of it.
    PXReportRenderContext *context() const;

    // The run's counters, as the system variables show them.
    int pass() const { return m_pass; }
    int pageNumber() const { return m_pageNumber; }
    int globalPageNumber() const { return m_globalPageNumber; }
    int pageCount() const { return m_pageCount; }
    int reportNumber() const { return m_reportNumber; }
    int reportCount() const { return m_reportCount; }
    int forceCopies() const { return m_forceCopies; }
    int currentCopy() const { return m_currentCopy; }
    int currentRow() const { return m_currentRow; }
    // The current page lies outside the output's page range: nothing is painted on it.
    bool pageOutOfRange() const { return m_pageOutOfRange; }

    bool flag(int index) const;
    void setFinished(bool on = true) { setFlag(FinishedFlag, on); }
    // Records the message (code -1), sets the finished flag and stops rendering.
    void abortWithError(const QString &message);

    // The detail section at the current index and the data source its "datasource" names.
    PXReportSection *currentDetail() const;
    PXReportDataSource *currentDataSource() const;
    // Moves the data source (or the current detail's) to its next record through the relation tree.
    bool nextRecord(PXReportDataSource *dataSource = nullptr);
    // Updates every item of the current detail with this run's evaluator.
    void evaluateDetailItems();
    // Every report variable takes the current record.
    void updateVariables();

    // Where the next section starts (mm); table items that grow move it down themselves.
    QPointF currentPositionMM() const { return m_position; }
    void setCurrentYMM(double mm) { m_position.setY(mm); }
    void pageBreak(bool stepBack, bool reprintGroupHeaders);

    // Where the page footer begins (mm), -1 on endless paper.
    double pageFooterTopMM() const;

public slots:
    void cancel();

signals:
    void dataSourceOpen(const QString &dsID);
    void dataSourceOpened(const QString &dsID, int totalRows);
    void dataRowProgress(const QString &dsID, int row);
    void dataRowProgress(int row);
    void dataRowCount(int numRows);
    void sectionProgress(const QString &sectionID);
    void pageProgress(int page);

protected:
    // Hook at the start of every page break.
    virtual void beforePageBreak();
    // Field items of the current detail that hide repeated values show them again.
    virtual void clearRepeatedFieldValues();
    // Opening a data source for the run (also reached through the relation tree).
    virtual bool openDataSource(PXReportDataSource *dataSource);

    // The render loop by report kind: the loop of a normal report is the director's own; a text
    // document and a label sheet have renderers of their own.
    virtual bool renderByKind(bool startPage, bool endPage);
    virtual bool renderReport(bool startPage, bool endPage);
    virtual bool renderTextDocument();
    virtual bool renderLabels();
    virtual bool writeTableOfContents();

    // The steps the render loops are made of.
    PXReport *report() const { return m_report; }
    PXReportDef *reportDef() const { return m_def; }
    PXReportEvaluator *evaluator() const { return m_evaluator; }
    // Room down to the page footer from y (a negative y: the current position), mm.
    double spaceLeftMM(double y = -1) const;
    double printableWidthMM() const;
    // The facade's current output (the null output during a counting pass).
    PXReportOutput *output() const;
    bool detailStep();
    void reportFooterStep();
    bool renderSection(PXReportSection *section, PXReportGroup *group);
    void pageBegin();
    void pageEnd();

private:
    // The section renderer paints at the position, records table-of-contents entries and marks a
    // section that did not fit; the relation tree opens the sources it reaches; the renderers of
    // the other report kinds walk the records and the pages with the loop's own steps.
    friend class PXReportSectionRenderer;
    friend class PXReportCountingPass;
    friend class PXReportRunVariables;
    friend class PXReportDataSourceRelation;
    friend class PXReportGroupBands;
    friend class PXReportRunSources;
    friend class PXReportTextDocumentRenderer;
    friend class PXReportLabelSheetRenderer;

    // Ids of the variable locks: page and report header, group headers, page break stepping back.
    enum VariableLock { HeaderLock = 100, GroupHeaderLock = 200, PageBreakLock = 300 };

    bool runPasses(PXReportOutput *out);
    bool runPass();
    void resetRunState();
    void startVariablesAndGroups();
    void doProcessEvents();
    bool hasError() const;
    void recordError(const QString &message);
    bool stepBackForTrimming();
    QString outputFailureText(bool starting) const;
    int rowsForProgress(PXReportDataSource *dataSource) const;
    int rowForProgress(PXReportDataSource *dataSource) const;
    bool nextDetail();
    // PXReportRunVariables::lock with one of the ids above.
    void lockVariables(bool on, int lockId);

    // For the section renderer.
    void setFlag(int index, bool on);
    int renderState() const { return m_renderState; }
    void addToCurrentYMM(double mm) { m_position.ry() += mm; }
    PXReportSection *lastRenderedSection() const { return m_lastRenderedSection; }
    void setLastRenderedSection(PXReportSection *section) { m_lastRenderedSection = section; }
    PXReportTableOfContents &tableOfContents() { return m_toc; }

    PXReport *m_report = nullptr;
    PXReportDef *m_def = nullptr;
    PXReportEvaluator *m_evaluator = nullptr;
    bool m_ownsEvaluator = false;
    int m_renderState = Idle;
    bool m_pageOutOfRange = false;
    int m_pass = SinglePass;
    QPointF m_position;
    int m_pageNumber = 0;
    int m_globalPageNumber = 0;
    int m_pageCount = 0;
    int m_reportNumber = 0;
    int m_reportCount = 0;
    int m_currentDetailIndex = -1;
    int m_forceCopies = 0;
    int m_currentCopy = 0;
    int m_currentRow = 0;
    PXReportSection *m_lastRenderedSection = nullptr;
    bool m_processEvents = false;
    bool m_pageStarted = false;
    // The run got past opening its data sources to the output.
    bool m_rendered = false;
    bool m_flags[FlagCount] = {};
    bool m_inPageBreak = false;
    PXReportRunVariables m_variables{this};
    PXReportGroupBands m_groups{this};
    PXReportTableOfContents m_toc;
    PXReportRunSources m_sources;
    std::unique_ptr<PXReportRunContext> m_context;
};

#endif // PXREPORTDIRECTOR_H
