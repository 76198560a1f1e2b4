#ifndef PXREPORTNULLOUTPUT_H
#define PXREPORTNULLOUTPUT_H

#include <QPointer>

#include "engine/outputs/pxreportoutput.h"

// The output of a double-pass report's counting pass: it paints nothing and has no page in range,
// but measures like the real output it wraps (same resolution, same paint device).
class PXReportNullOutput : public PXReportOutput
{
    Q_OBJECT

public:
    explicit PXReportNullOutput(PXReportOutput *wrapped, QObject *parent = nullptr);

    bool setup() override;
    void cleanup() override;
    // Nothing to start: always true.
    bool begin() override;
    void end() override;
    void newPage() override;
    void addItem(PXReportItem *item, const QRectF &deviceRect) override;
    QPaintDevice *device() const override;
    bool renderSection(PXReportSection *section, PXReportRenderContext *context) override;
    void beginSection(PXReportSection *section, PXReportRenderContext *context) override;
    void endSection(PXReportSection *section, PXReportRenderContext *context) override;
    void setPageHeight(double mm) override;

    PXReportOutput *wrappedOutput() const { return m_wrapped; }

private:
    QPointer<PXReportOutput> m_wrapped;
};

#endif // PXREPORTNULLOUTPUT_H
