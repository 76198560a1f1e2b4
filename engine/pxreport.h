#ifndef PXREPORT_H
#define PXREPORT_H

#include <QByteArray>
#include <QColor>
#include <QObject>
#include <QPointF>
#include <QPointer>
#include <QString>
#include <QVariant>

#include "engine/outputs/pxreportoutput.h"

class PXReportDef;
class PXReportDirector;
class PXReportEvaluator;
class PXReportSource;
class QIODevice;
class QPrintPreviewDialog;
class QTextDocument;
class QWidget;

// The object through which a caller runs one report: it owns the definition and its own copy of
// the caller's source, holds the parameters, the connection values and a guarded reference to the
// output, and runReport reads the definition, prepares the output, lets a director render it and
// reports the outcome through the definition's error record and reportEnds.
class PXReport : public QObject
{
    Q_OBJECT

public:
    // Makes the facade's own source instead of a plain PXReportSource.
    class SourceFactory
    {
    public:
        virtual ~SourceFactory() = default;
        virtual PXReportSource *create() = 0;
    };

    explicit PXReport(QObject *parent = nullptr);
    ~PXReport() override;

    // Hook called after a successful reading, before the output is prepared.
    virtual void prepareReportDef(PXReportDef *def);

    PXReportDef *reportDef() const { return m_def; }
    PXReportDirector *director() const { return m_director; }

    void addParameter(const QString &name, const QVariant &value);
    void setReportSource(const PXReportSource &source);
    PXReportSource *reportSource() const { return m_source; }
    void setSourceFactory(SourceFactory *factory) { m_sourceFactory = factory; }

    void setConnectionInfo(const QString &serverID, const QByteArray &dataKey, const QString &connectionName);
    QString serverID() const { return m_serverID; }
    QByteArray dataKey() const { return m_dataKey; }
    QString connectionName() const { return m_connectionName; }

    // Replaces the output; the old one is deleted when deleteOld is set and it is auto-delete.
    void setOutput(PXReportOutput *output, bool deleteOld = true);
    PXReportOutput *output() const { return m_output.data(); }

    void reset(bool clear = true);

    bool hasError() const;
    QString lastErrorMsg() const;

    int loopCount() const { return m_loopCount; }
    void setLoopCount(int count) { m_loopCount = count; }
    QTextDocument *customTextDocument() const { return m_customTextDocument; }
    void setCustomTextDocument(QTextDocument *document) { m_customTextDocument = document; }
    int elapsedTime() const { return m_elapsedTime; }
    QString progressText() const { return m_progressText; }
    void setProgressText(const QString &text) { m_progressText = text; }
    int pageCount() const { return m_pageCount; }
    bool isSuccess() const { return m_success; }
    bool waitCursor() const { return m_waitCursor; }
    void setWaitCursor(bool on) { m_waitCursor = on; }
    bool processEvents() const { return m_processEvents; }
    void setProcessEvents(bool on) { m_processEvents = on; }
    PXReportEvaluator *externalEvaluator() const { return m_externalEvaluator; }
    void setExternalEvaluator(PXReportEvaluator *evaluator) { m_externalEvaluator = evaluator; }
    QColor defaultAltBackRowColor() const { return m_defaultAltBackRowColor; }
    void setDefaultAltBackRowColor(const QColor &color) { m_defaultAltBackRowColor = color; }
    QString customData() const { return m_customData; }
    void setCustomData(const QString &data) { m_customData = data; }
    QString pageRanges() const { return m_pageRanges; }
    void setPageRanges(const QString &ranges) { m_pageRanges = ranges; }
    // How many values of its statements' results a run keeps to read them again: each statement then
    // runs once per run, and both passes (and every copy) print the same rows. Results past the
    // limit are read from the database each time; 0 reads everything from the database each time.
    int rowReplayLimit() const { return m_rowReplayLimit; }
    void setRowReplayLimit(int values) { m_rowReplayLimit = values; }

    // Settings of the outputs the run-to operations build.
    int printerMode() const { return m_printerMode; }
    void setPrinterMode(int mode) { m_printerMode = mode; }
    int resolution() const { return m_resolution; }
    void setResolution(int dpi) { m_resolution = dpi; }
    int rotation() const { return m_rotation; }
    void setRotation(int degrees) { m_rotation = degrees; }

    // Replace the output by a printer or PDF output and run.
    bool runReportToPrinter(int copies = 1, bool showDialog = true, QWidget *parent = nullptr,
                            const QString &printerName = QString());
    bool runReportToPrinterNoDialog(int copies, const QString &printerName);
    bool runReportToPdf(const QString &fileName);
    bool runReportToPDF(const QString &fileName) { return runReportToPdf(fileName); }
    // Replace the output by an HTML output (strategy 0: one table per run of a section, else one
    // per row; style sheet file: empty for styles in the document, "@" for one named after the
    // document beside it, or a file name), a spreadsheet HTML output or a template-driven text
    // output, and run. A file that cannot be written fails the run.
    bool runReportToHtml(const QString &fileName, int strategy = 0, const QString &cssFile = QString());
    bool runReportToHTML(const QString &fileName, int strategy = 0, const QString &cssFile = QString())
    {
        return runReportToHtml(fileName, strategy, cssFile);
    }
    bool runReportToExcelHtml(const QString &fileName);
    bool runReportToText(const QString &fileName, const QString &templateFileName);
    // Replace the output by a PDF-writer output on a file or on an open device of the caller's
    // (which must outlive the facade's output), an image output (one file per page), an SVG output
    // (one file per page) or a preview output that records the pages, and run. A file that cannot
    // be written fails the run. The preview output is not auto-delete: it stays the caller's
    // (reached through output()); until the caller takes it (setParent) it is the facade's child.
    bool runReportToPdfWriter(const QString &fileName, int dpi = 600);
    bool runReportToPdfWriter(QIODevice *device, int dpi = 600);
    bool runReportToImage(const QString &fileName);
    bool runReportToSVG(const QString &fileName);
    bool runReportToPreview();
    // Qt's print preview dialog over a printer, run modally; each page request of the dialog runs
    // the report. GUI thread only, with the program's dialogs installed (PXReportDialogs).
    bool runReportToQtPreview();

public slots:
    bool runReport();
    bool getParameters();
    void cancel();

    void setLastPagePositionMM(const QPointF &mm) { m_lastPagePosition = mm; }
    QPointF lastPagePositionMM() const { return m_lastPagePosition; }
    void setParentWidget(QWidget *widget) { m_parentWidget = widget; }
    QWidget *parentWidget() const { return m_parentWidget; }

    void emitDataSourceOpen(const QString &dsID);
    void emitDataSourceOpened(const QString &dsID, int totalRows);
    void emitDataRowProgress(const QString &dsID, int row);
    void emitDataRowProgress(int row);
    void emitDataRowCount(int count);
    void onSectionProgress(const QString &sectionID);
    void emitPageProgress(int page);

private slots:
    // A Qt preview output asks for its pages: they go there only while it is this facade's output.
    void runForPreviewPages();

signals:
    void reportStarts();
    void reportEnds();
    void dataSourceOpen(const QString &dsID);
    void dataSourceOpened(const QString &dsID, int totalRows);
    void dataRowProgress(const QString &dsID, int row);
    void dataRowProgress(int row);
    void dataRowCount(int numRows);
    void sectionProgress(const QString &sectionID);
    void pageProgress(int page);
    void pageProgress(const QString &text);
    void dataSourceUpdateRequestFKey(const QString &dataSourceID, const QString &foreignKeyValue);
    void dataSourceUpdateRequest(const QString &dataSourceID, const QString &data);
    void reportDefChange(PXReportDef *def);
    // A Qt preview is about to be shown, in this dialog.
    void showQtPreviewDialog(QPrintPreviewDialog *dialog);

protected:
    virtual bool runReportDef(bool batch, bool first, bool last);

private:
    void ensureSource();
    void deleteOutputIfOwned();
    // Makes the output the current one and runs: the run-to operations of the file outputs.
    bool runReportTo(PXReportOutput *output);
    QString outputSetupFailureText() const;

    PXReportDef *m_def = nullptr;
    PXReportDirector *m_director = nullptr;
    QPointer<PXReportOutput> m_output;
    int m_loopCount = 1;
    QTextDocument *m_customTextDocument = nullptr;
    int m_elapsedTime = 0;
    QString m_progressText;
    int m_pageCount = 0;
    bool m_success = false;
    // The last getParameters met a parameter to ask for where no dialog can be shown.
    bool m_inputImpossible = false;
    bool m_waitCursor = false;
    bool m_processEvents = false;
    PXReportEvaluator *m_externalEvaluator = nullptr;
    QWidget *m_parentWidget = nullptr;
    QColor m_defaultAltBackRowColor = QColor(220, 220, 220);
    PXReportSource *m_source = nullptr;
    SourceFactory *m_sourceFactory = nullptr;
    QString m_serverID;
    QByteArray m_dataKey;
    QString m_connectionName;
    QString m_customData;
    QPointF m_lastPagePosition;
    QString m_pageRanges;
    int m_printerMode = 2;
    int m_resolution = -1;
    int m_rotation = 0;
    int m_rowReplayLimit = 100000;
};

#endif // PXREPORT_H
