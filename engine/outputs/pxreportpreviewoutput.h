#ifndef PXREPORTPREVIEWOUTPUT_H
#define PXREPORTPREVIEWOUTPUT_H

#include <QByteArray>
#include <QList>
#include <QSizeF>

#include "engine/outputs/pxreportoutput.h"

class QPicture;

// Records a report for an on-screen preview: every page is drawn into a QPicture and kept in its
// serialised form with the page's size in millimetres, and the page at which each report of a
// batch begins. Fonts are scaled for the screen. The recorded pages stay in the output for its
// owner; a run that failed drops the pages it recorded.
class PXReportPreviewOutput : public PXReportOutput
{
    Q_OBJECT

public:
    // A runaway report stops being recorded at the page limit (by default this many pages), or at
    // this many bytes of recorded pages, with an error: the pages are kept in memory.
    static constexpr int DefaultPageLimit = 10000;
    static constexpr qint64 MaxRecordedBytes = qint64(512) << 20;

    explicit PXReportPreviewOutput(QObject *parent = nullptr);
    ~PXReportPreviewOutput() override;

    // One entry per page: the page's picture as QPicture::save writes it.
    const QList<QByteArray> &pages() const { return m_pages; }
    // The page size (mm) in force when each page was begun.
    const QList<QSizeF> &pageSizes() const { return m_pageSizes; }
    // For each report of the run, the number (from 1) of its first page.
    const QList<int> &reportStartPages() const { return m_reportStartPages; }
    int pageCount() const { return m_pages.size(); }
    int pageLimit() const { return m_pageLimit; }
    void setPageLimit(int pages) { m_pageLimit = pages; }
    // A recorded page (from 0) as a picture to replay; a null picture for another index.
    QPicture picture(int index) const;

    bool setup() override;
    void cleanup() override;
    bool begin() override;
    void end() override;
    // Drops the pages recorded since the run (the batch) was set up.
    void abort() override;
    void newPage() override;
    // An endless report's pages begun from now on record this height.
    void setPageHeight(double mm) override;

private:
    void startPage(QPainter *painter);
    void finishPage();

    // Whether another page may be recorded; false with the error set once the bound is reached.
    bool roomForAnotherPage();

    int m_lastReportNumber = 0;
    // What was recorded when the run was set up, which a failed run goes back to.
    int m_runFirstPage = 0;
    int m_runFirstReport = 0;
    int m_runLastReportNumber = 0;
    qint64 m_runRecordedBytes = 0;
    qint64 m_recordedBytes = 0;
    int m_pageLimit = DefaultPageLimit;
    // The current page is kept (false past the bound: it is drawn and dropped).
    bool m_recording = false;
    QPicture *m_picture = nullptr;
    QList<QByteArray> m_pages;
    QList<QSizeF> m_pageSizes;
    QList<int> m_reportStartPages;
};

#endif // PXREPORTPREVIEWOUTPUT_H
