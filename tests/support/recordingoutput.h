#ifndef RECORDINGOUTPUT_H
#define RECORDINGOUTPUT_H

// A report output for tests that keeps a record of how the director drives it: the calls of the
// run (setup, begin, newPage, end or abort, cleanup, setPageHeight), every section that was rendered with
// the page it landed on, where it started and what its "descriptor" evaluates to at that moment,
// and every item handed to addItem. Pages are drawn into an image at a low resolution, so items
// really paint.
//
// Header only (the test support library carries no Gui code); include it from engine tests.

#include <QImage>
#include <QList>
#include <QPainter>
#include <QPointF>
#include <QRectF>
#include <QString>
#include <QStringList>

#include "engine/items/pxreportitem.h"
#include "engine/outputs/pxreportoutput.h"
#include "engine/render/pxreportdirector.h"
#include "engine/render/pxreportruncontext.h"
#include "engine/definition/pxreportsection.h"

class RecordingOutput : public PXReportOutput
{
public:
    struct Section
    {
        QString id;
        int type = 0;
        int page = 0;       // the director's global page number
        int outputPage = 0; // pages handed to this output so far (0: before begin)
        double x = 0;       // mm where the section started
        double y = 0;
        QString value;      // its descriptor, evaluated when the section ended
    };
    struct Item
    {
        QString id;
        int outputPage = 0;
        QRectF rect;
    };

    explicit RecordingOutput(int outputType = ImageOutput, int dpi = 72)
    {
        setOutputType(outputType);
        setResolution(dpi);
        setAutoDelete(false);
    }
    // The painter works on the page image, which goes before the base would delete the painter.
    ~RecordingOutput() override { deletePainter(); }

    bool setup() override
    {
        calls << QStringLiteral("setup");
        return m_setupResult;
    }
    void cleanup() override { calls << QStringLiteral("cleanup"); }
    bool begin() override
    {
        calls << QStringLiteral("begin");
        if (m_failBegin)
            return false;
        const QSizeF mm = options().pageSize();
        m_page = QImage(qMax(1, scale().mmToPixel(mm.width())), qMax(1, scale().mmToPixel(mm.height())),
                        QImage::Format_RGB32);
        const int dotsPerMeter = int(scale().dpi() / 0.0254 + 0.5);
        m_page.setDotsPerMeterX(dotsPerMeter);
        m_page.setDotsPerMeterY(dotsPerMeter);
        m_page.fill(Qt::white);
        m_outputPage = 1;
        return startPainter(&m_page);
    }
    void end() override
    {
        calls << QStringLiteral("end");
        deletePainter();
    }
    void abort() override
    {
        calls << QStringLiteral("abort");
        deletePainter();
    }
    void newPage() override
    {
        calls << QStringLiteral("newPage");
        ++m_outputPage;
        if (painter())
            m_page.fill(Qt::white);
    }
    void setPageHeight(double mm) override { calls << QStringLiteral("setPageHeight:%1").arg(mm, 0, 'f', 1); }
    QPaintDevice *device() const override { return m_outputPage > 0 ? const_cast<QImage *>(&m_page) : nullptr; }

    void beginSection(PXReportSection *section, PXReportRenderContext *context) override
    {
        m_pending = Section();
        m_pending.id = section->id();
        m_pending.type = section->sectionType();
        m_pending.outputPage = m_outputPage;
        const auto *run = dynamic_cast<PXReportRunContext *>(context);
        if (PXReportDirector *director = run ? run->director() : nullptr) {
            m_pending.page = director->globalPageNumber();
            m_pending.x = director->currentPositionMM().x();
            m_pending.y = director->currentPositionMM().y();
        }
    }
    void endSection(PXReportSection *section, PXReportRenderContext *context) override
    {
        Section done = m_pending;
        done.id = section->id();
        QString value = section->descriptor();
        if (!value.isEmpty() && context)
            context->evaluate(value);
        done.value = value;
        ++sectionCount;
        if (recordSections)
            sections << done;
    }
    void addItem(PXReportItem *item, const QRectF &deviceRect) override
    {
        items << Item{item->id(), m_outputPage, deviceRect};
    }

    // Section ids in rendering order, "id=value" where the descriptor gave a value.
    QStringList sectionTrail() const
    {
        QStringList trail;
        for (const Section &s : sections)
            trail << (s.value.isEmpty() ? s.id : s.id + QLatin1Char('=') + s.value);
        return trail;
    }
    // The same for the sections that landed on one page of the director.
    QStringList sectionsOnPage(int page) const
    {
        QStringList trail;
        for (const Section &s : sections) {
            if (s.page == page)
                trail << (s.value.isEmpty() ? s.id : s.id + QLatin1Char('=') + s.value);
        }
        return trail;
    }
    QList<Section> sectionsWithId(const QString &id) const
    {
        QList<Section> found;
        for (const Section &s : sections) {
            if (s.id == id)
                found << s;
        }
        return found;
    }

    void setSetupResult(bool ok) { m_setupResult = ok; }
    void failBegin(bool on = true) { m_failBegin = on; }
    const QImage &page() const { return m_page; }

    QStringList calls;
    QList<Section> sections;
    // Sections rendered; with recordSections off only this count is kept.
    int sectionCount = 0;
    bool recordSections = true;
    QList<Item> items;

private:
    QImage m_page;
    int m_outputPage = 0;
    bool m_setupResult = true;
    bool m_failBegin = false;
    Section m_pending;
};

#endif // RECORDINGOUTPUT_H
