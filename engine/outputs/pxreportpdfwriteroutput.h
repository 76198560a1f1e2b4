#ifndef PXREPORTPDFWRITEROUTPUT_H
#define PXREPORTPDFWRITEROUTPUT_H

#include <QString>

#include "engine/outputs/pxreportoutput.h"

class QIODevice;
class QPdfWriter;

// Writes a report as a PDF document through Qt's PDF writer, into a named file or into an open
// device of the caller's, without a printer.
class PXReportPdfWriterOutput : public PXReportOutput
{
    Q_OBJECT

public:
    static constexpr int DefaultDpi = 600;

    explicit PXReportPdfWriterOutput(const QString &fileName, QObject *parent = nullptr);
    // The device stays the caller's and must outlive the run.
    explicit PXReportPdfWriterOutput(QIODevice *device, QObject *parent = nullptr);
    ~PXReportPdfWriterOutput() override;

    int dpi() const { return m_dpi; }
    void setDpi(int dpi) { m_dpi = dpi; }
    QPdfWriter *writer() const { return m_writer; }

    bool setup() override;
    void cleanup() override;
    // True when the document really started (the file could be opened).
    bool begin() override;
    void end() override;
    void newPage() override;
    int resolution() const override;
    void setResolution(int dpi) override;
    QPaintDevice *device() const override;

private:
    QPdfWriter *m_writer = nullptr;
    // The caller's device, when the document goes to one.
    QIODevice *m_device = nullptr;
    int m_dpi = DefaultDpi;
};

#endif // PXREPORTPDFWRITEROUTPUT_H
