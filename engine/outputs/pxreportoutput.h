#ifndef PXREPORTOUTPUT_H
#define PXREPORTOUTPUT_H

#include <QFont>
#include <QList>
#include <QObject>
#include <QPointF>
#include <QRectF>
#include <QString>

#include "engine/definition/pxreportoptions.h"
#include "engine/pxreportstagedfiles.h"
#include "engine/pxreportunitscale.h"

class QFileDevice;
class QFont;
class QPainter;
class QPaintDevice;
class QWidget;
class PXReportItem;
class PXReportSection;
class PXReportRenderContext;

// The base of every destination a report is rendered into. The director drives it (options,
// setup, begin, pages, sections, end, cleanup); items draw with its painter and scale and then
// hand themselves to addItem.
class PXReportOutput : public QObject
{
    Q_OBJECT

public:
    // Output type codes; items decide by them whether they draw.
    enum OutputType {
        PreviewOutput = 0,
        QtPreviewOutput = 1,
        PrinterOutput = 2,
        PdfOutput = 3,
        SvgOutput = 5,
        ImageOutput = 6,
        TextOutput = 7,
        HtmlOutput = 9,
        ExcelHtmlOutput = 11,
        NullOutput = 14,
        PdfWriterOutput = 16
    };

    explicit PXReportOutput(QObject *parent = nullptr);
    ~PXReportOutput() override;

    virtual void setCopies(int copies);
    virtual void setFileName(const QString &fileName);
    // Prepares the device; false abandons the run.
    virtual bool setup() = 0;
    virtual void cleanup() = 0;
    // Opens the device and its painter; true when the device really started (the painter is active).
    virtual bool begin() = 0;
    virtual void end() = 0;
    // Ends a run that recorded an error instead of end(): what was rendered must not become a
    // document or a print job. The base ends the output as end() does, for outputs that keep
    // nothing; every output that writes a document, a job or pages overrides it and drops them.
    virtual void abort();
    virtual void newPage() = 0;
    virtual void addItem(PXReportItem *item, const QRectF &deviceRect);
    virtual int resolution() const;
    virtual void setResolution(int dpi);
    virtual QPaintDevice *device() const;
    virtual bool renderSection(PXReportSection *section, PXReportRenderContext *context);
    virtual void beginSection(PXReportSection *section, PXReportRenderContext *context);
    virtual void endSection(PXReportSection *section, PXReportRenderContext *context);
    virtual void setPageHeight(double mm);
    // An endless page the output must size before anything is drawn on it (an image): the director
    // measures the report in a counting pass of its own when the definition asks for none.
    virtual bool needsEndlessPageHeight() const;
    virtual void setOutputType(int type);
    virtual void setPainter(QPainter *painter);
    virtual void deletePainter();
    virtual void applyRotation(QPainter *painter);
    virtual void painterCreated(QPainter *painter);
    virtual bool isRotated() const;

    int outputType() const { return m_outputType; }
    // The output paints its pages (preview, printer, PDF, SVG, image, PDF writer); the markup, text
    // and null outputs take the items and no painting.
    bool paintsPages() const;
    int renderingMode() const { return m_renderingMode; }
    void setRenderingMode(int mode) { m_renderingMode = mode; }
    QPainter *painter() const { return m_painter; }
    // Gives the painter the font unless it holds the one given here last: most texts of a page
    // share a few fonts, and a font set again is a new one to the painter, whose text drawing
    // then looks its font engine up once more for each text.
    void setPainterFont(const QFont &font);
    QWidget *parentWidget() const { return m_parentWidget; }
    void setParentWidget(QWidget *widget) { m_parentWidget = widget; }
    int copies() const { return m_copies; }
    int fromPage() const { return m_fromPage; }
    int toPage() const { return m_toPage; }
    void setPageRange(int fromPage, int toPage);
    int reportNumber() const { return m_reportNumber; }
    void setReportNumber(int number) { m_reportNumber = number; }
    int rotation() const { return m_rotation; }
    void setRotation(int degrees) { m_rotation = degrees; }
    bool showPrintDialog() const { return m_showPrintDialog; }
    void setShowPrintDialog(bool show) { m_showPrintDialog = show; }
    bool autoDelete() const { return m_autoDelete; }
    void setAutoDelete(bool on) { m_autoDelete = on; }
    bool rendersSections() const { return m_rendersSections; }
    void setRendersSections(bool on) { m_rendersSections = on; }
    bool isEndless() const { return m_endless; }
    void setEndless(bool on) { m_endless = on; }
    bool batchMode() const { return m_batchMode; }
    void setBatchMode(bool on) { m_batchMode = on; }
    bool batchFirst() const { return m_batchFirst; }
    void setBatchFirst(bool on) { m_batchFirst = on; }
    bool batchLast() const { return m_batchLast; }
    void setBatchLast(bool on) { m_batchLast = on; }
    bool hasContent() const { return m_hasContent; }
    void setHasContent(bool on) { m_hasContent = on; }
    QString fileName() const { return m_fileName; }
    QPointF lastPagePosition() const { return m_lastPagePosition; }
    void setLastPagePosition(const QPointF &mm) { m_lastPagePosition = mm; }

    // The output's own copy of the definition's options; an endless report makes the output endless.
    const PXReportOptions &options() const { return m_options; }
    void setOptions(const PXReportOptions &options);
    // Millimetres to device pixels at the device's resolution.
    const PXReportUnitScale &scale() const { return m_scale; }
    PXReportUnitScale &scale() { return m_scale; }

    // Page selection such as "1,3,5-7"; an empty text clears it, anything else adds to it.
    void setPageRanges(const QString &text);
    QList<int> pageList() const { return m_pageList; }
    // Page 0 counts as 1; the page must be in the page list (when there is one) and in the range.
    bool isPageInRange(int page) const;
    // Only a preview output draws fonts scaled to its resolution; every other device resolves
    // point sizes itself.
    void scaleFont(QFont &font) const;

    // Why the report could not be put on the device or into its files, naming the printer or the
    // file; empty when nothing failed. Every setup starts it empty; the director fails the run
    // with it.
    QString errorText() const { return m_errorText; }
    void clearError() { m_errorText.clear(); }

    // The files the output writes, under their staged names until the report has ended well.
    PXReportStagedFiles &stagedFiles() { return m_stagedFiles; }
    // The files stay staged when the report has ended: the caller puts them in place by a rule of
    // its own (a session keeps an older PDF of the unit) with stagedFiles().commit(...) while the
    // output exists. They go with the output, or with the next run, unless committed.
    bool keepsFilesStaged() const { return m_keepsFilesStaged; }
    void setKeepsFilesStaged(bool on) { m_keepsFilesStaged = on; }

protected:
    void setErrorText(const QString &text) { m_errorText = text; }
    // For device outputs: a painter on the device with the rotation applied; true when it is active.
    // The output owns the painter either way.
    bool startPainter(QPaintDevice *device);
    // For outputs that stage their files, at the end of a report: the files take their names
    // unless more reports of the batch follow (or the caller puts them in place). The first that
    // cannot fails the run with the message ("%1" the file), unless something else failed it first.
    void commitFiles(const QString &message);
    // The end of a document written under staged names: files not written whole go, whole ones take
    // their names (unless kept staged). False, with the message as the error, when either failed.
    bool finishStagedFiles(bool written, const QString &message);
    // The same for a file the output wrote itself, closed first: closing flushes (a full disk shows
    // there at the latest).
    bool finishStagedFile(QFileDevice &file, bool written, const QString &message);

private:
    void parsePageRange(const QString &text);

    int m_outputType = PreviewOutput;
    int m_renderingMode = 0;
    QPainter *m_painter = nullptr;
    // What setPainterFont gave which painter last, and the painter's font it made of it.
    const QPainter *m_fontPainter = nullptr;
    QFont m_requestedFont;
    QFont m_painterFont;
    QWidget *m_parentWidget = nullptr;
    int m_copies = 1;
    int m_fromPage = 1;
    int m_toPage = 99999;
    int m_reportNumber = 0;
    int m_rotation = 0;
    bool m_showPrintDialog = false;
    bool m_autoDelete = true;
    bool m_rendersSections = false;
    bool m_endless = false;
    bool m_batchMode = false;
    bool m_batchFirst = false;
    bool m_batchLast = false;
    bool m_hasContent = false;
    QString m_fileName;
    QPointF m_lastPagePosition;
    PXReportOptions m_options;
    PXReportUnitScale m_scale;
    QList<int> m_pageList;
    QString m_errorText;
    PXReportStagedFiles m_stagedFiles;
    bool m_keepsFilesStaged = false;
};

#endif // PXREPORTOUTPUT_H
