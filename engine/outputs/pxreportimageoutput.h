#ifndef PXREPORTIMAGEOUTPUT_H
#define PXREPORTIMAGEOUTPUT_H

#include <QByteArray>
#include <QImage>
#include <QSize>
#include <QString>

#include "engine/outputs/pxreportoutput.h"

// Renders every page into an image at the screen scale and saves it next to the output's file
// name, one file per page ("report_p1.png", "report_p2.png", ...; the suffix names the format).
// An endless report gives one image as tall as its content (measured in a counting pass), saved
// to the file name itself. The
// files are written under temporary names and take their own when the report has ended: a run
// that failed leaves none, and older files of the names stay as they were.
class PXReportImageOutput : public PXReportOutput
{
    Q_OBJECT

public:
    // The largest page image made (bytes); a larger page fails the run instead of the memory.
    static constexpr qint64 MaxPageBytes = qint64(512) << 20;
    // The page of an endless report of another kind than a report (no counting pass measures it).
    static constexpr int DefaultEndlessPageHeight = 20000;

    explicit PXReportImageOutput(QObject *parent = nullptr);
    ~PXReportImageOutput() override;

    QImage::Format imageFormat() const { return m_imageFormat; }
    void setImageFormat(QImage::Format format) { m_imageFormat = format; }
    // Height in pixels of the page an endless report is drawn on before it is cut, unless a first
    // pass of the definition's (doublePass) has measured the report; 0, the default: as tall as the
    // report, which the director measures first.
    int endlessPageHeight() const { return m_endlessPageHeight; }
    void setEndlessPageHeight(int pixels) { m_endlessPageHeight = pixels; }
    QSize pageSize() const { return m_pageSize; }
    // Pages begun in this run (the reports of a batch count on).
    int pageCount() const { return m_pageCount; }
    // The file the given page (from 1) is saved to.
    QString pageFileName(int page) const;

    bool setup() override;
    void cleanup() override;
    bool begin() override;
    void end() override;
    // Drops the pages saved so far: none takes its name.
    void abort() override;
    void newPage() override;
    // An endless report's height as its first pass measured it (mm, the content's end): the
    // image is made that tall, however tall that is.
    void setPageHeight(double mm) override;
    // Unless the caller gave the page a height of its own.
    bool needsEndlessPageHeight() const override { return m_endlessPageHeight <= 0; }

private:
    // Ends the painter on the current page and saves the page.
    void finishPage();
    void endPagePainter();
    // Saves an endless report's page, cut to its content.
    void saveEndlessPage();
    // The format is the one the file name's suffix names.
    void savePage(const QImage &image, const QString &fileName);

    QImage::Format m_imageFormat = QImage::Format_RGB32;
    int m_endlessPageHeight = 0;
    // Pixels of an endless report measured by its first pass; 0 without one.
    int m_measuredHeight = 0;
    QSize m_pageSize;
    QImage m_page;
    QImage m_endlessPage;
    int m_pageCount = 0;
    bool m_saveFailed = false;
};

#endif // PXREPORTIMAGEOUTPUT_H
