/*
 * Records each page into a QPicture and keeps it as serialised bytes in m_pages, with its size at
 * the same index of m_pageSizes. startPage adds an empty entry that finishPage fills; begin,
 * newPage and end chain these two with one painter per report. Pages of earlier runs stay, and
 * setup marks where the new run starts so that abort can cut back to that point.
 */
#include "engine/outputs/pxreportpreviewoutput.h"

#include <QBuffer>
#include <QPainter>
#include <QPicture>

#include "engine/definition/pxreportoptions.h"

PXReportPreviewOutput::PXReportPreviewOutput(QObject *parent)
    : PXReportOutput(parent)
{
    setOutputType(PreviewOutput);
}

PXReportPreviewOutput::~PXReportPreviewOutput()
{
    // The painter works on the picture: it goes first.
    deletePainter();
    delete m_picture;
}

QPicture PXReportPreviewOutput::picture(int index) const
{
    QPicture picture;
    // An index outside the list gives an empty picture.
    if (index >= 0 && index < m_pages.size())
        picture.setData(m_pages.at(index).constData(), uint(m_pages.at(index).size()));
    return picture;
}

bool PXReportPreviewOutput::setup()
{
    clearError();
    // Marked only at the first report of a batch, so abort drops the pages of the whole batch.
    if (!batchMode() || batchFirst()) {
        m_runFirstPage = m_pages.size();
        m_runFirstReport = m_reportStartPages.size();
        m_runLastReportNumber = m_lastReportNumber;
        m_runRecordedBytes = m_recordedBytes;
    }
    return true;
}

void PXReportPreviewOutput::cleanup()
{
}

void PXReportPreviewOutput::startPage(QPainter *painter)
{
    delete m_picture;
    m_picture = new QPicture;
    // Without room the painter still gets a picture to draw on, so items find it active, but
    // finishPage throws that page away.
    m_recording = roomForAnotherPage();
    if (m_recording) {
        m_pages.append(QByteArray());
        m_pageSizes.append(options().pageSize());
    }
    if (painter->begin(m_picture))
        applyRotation(painter);
}

void PXReportPreviewOutput::finishPage()
{
    QPainter *painter = this->painter();
    // The picture is complete only once its painter has ended, so this comes before saving.
    if (painter && painter->isActive())
        painter->end();
    if (m_picture && m_recording && !m_pages.isEmpty()) {
        QBuffer buffer(&m_pages.last());
        buffer.open(QIODevice::WriteOnly);
        m_picture->save(&buffer);
        m_recordedBytes += m_pages.last().size();
    }
    delete m_picture;
    m_picture = nullptr;
}

bool PXReportPreviewOutput::begin()
{
    deletePainter();
    auto *painter = new QPainter;
    startPage(painter);
    if (reportNumber() > m_lastReportNumber) {
        // The new page is already in the list, so this is its number counted from 1: after three
        // recorded pages the next report starts at 4.
        m_reportStartPages.append(m_pages.size());
        m_lastReportNumber = reportNumber();
    }
    setPainter(painter);
    return painter->isActive();
}

void PXReportPreviewOutput::newPage()
{
    QPainter *painter = this->painter();
    if (!painter)
        return;
    finishPage();
    startPage(painter);
    // The page range never ends a preview.
    if (m_recording && m_pages.size() >= toPage())
        setPageRange(fromPage(), m_pages.size() + 1);
}

bool PXReportPreviewOutput::roomForAnotherPage()
{
    // Bytes are counted after a page is saved, so the last page admitted may pass the byte limit.
    // With a page limit of 100, the 101st page is refused.
    if (m_pages.size() < m_pageLimit && m_recordedBytes < MaxRecordedBytes)
        return true;
    if (errorText().isEmpty())
        setErrorText(tr("The preview holds at most %1 pages (%2 MB); the report has more.")
                         .arg(m_pageLimit)
                         .arg(MaxRecordedBytes >> 20));
    return false;
}

void PXReportPreviewOutput::end()
{
    finishPage();
    deletePainter();
}

void PXReportPreviewOutput::abort()
{
    // The page being drawn is not recorded.
    m_recording = false;
    finishPage();
    deletePainter();
    // qMin keeps the iterator within the list when it is now shorter than the mark.
    m_pages.erase(m_pages.begin() + qMin(m_runFirstPage, m_pages.size()), m_pages.end());
    m_pageSizes.erase(m_pageSizes.begin() + qMin(m_runFirstPage, m_pageSizes.size()), m_pageSizes.end());
    m_reportStartPages.erase(m_reportStartPages.begin() + qMin(m_runFirstReport, m_reportStartPages.size()),
                             m_reportStartPages.end());
    m_lastReportNumber = m_runLastReportNumber;
    m_recordedBytes = m_runRecordedBytes;
}

void PXReportPreviewOutput::setPageHeight(double mm)
{
    PXReportOptions copy = options();
    copy.setPageHeight(mm);
    setOptions(copy);
}
