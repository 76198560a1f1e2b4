#ifndef PXREPORTPDFWRITEROUTPUT_H
#define PXREPORTPDFWRITEROUTPUT_H

#include <QFile>
#include <QString>

#include "engine/outputs/pxreportoutput.h"

class QIODevice;
class QPdfWriter;

// Writes a report as a PDF document through Qt's PDF writer, into a named file or into an open
// device of the caller's, without a printer. A failed run leaves no file (an older one of the name
// stays as it was) and writes nothing more to the device: what it holds is no complete document.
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
    void abort() override;
    void newPage() override;
    int resolution() const override;
    void setResolution(int dpi) override;
    QPaintDevice *device() const override;

private:
    // Opens what the writer writes into for a new document; false with the error set.
    bool openTarget();
    // Ends the painter on the document; false when the writer could not finish it.
    bool endPainter();

    // The file under its staged name, when the document goes to a file.
    QFile m_file;
    // The caller's device, when the document goes to one, and the passage the writer writes it
    // through, which a failed run shuts.
    QIODevice *m_device = nullptr;
    QIODevice *m_passage = nullptr;
    QPdfWriter *m_writer = nullptr;
    int m_dpi = DefaultDpi;
};

#endif // PXREPORTPDFWRITEROUTPUT_H
