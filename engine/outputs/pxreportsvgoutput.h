#ifndef PXREPORTSVGOUTPUT_H
#define PXREPORTSVGOUTPUT_H

#include <QString>

#include "engine/outputs/pxreportoutput.h"

class QSvgGenerator;

// Renders every page into an SVG file of its own at 96 dpi, named after the output's file name
// ("report_p1.svg", "report_p2.svg", ...), titled with the report's name. The pages are written
// under temporary names and take their own when the report has ended: a run that failed leaves
// none, and older files of the names stay as they were.
class PXReportSvgOutput : public PXReportOutput
{
    Q_OBJECT

public:
    static constexpr int Dpi = 96;

    explicit PXReportSvgOutput(QObject *parent = nullptr);
    ~PXReportSvgOutput() override;

    // Pages begun in this run (the reports of a batch count on).
    int pageNumber() const { return m_pageNumber; }
    // The file the given page (from 1) is written to.
    QString pageFileName(int page) const;

    bool setup() override;
    void cleanup() override;
    bool begin() override;
    void end() override;
    // Drops the pages written so far: none takes its name.
    void abort() override;
    void newPage() override;

private:
    // Ends the painter and completes the current page's file.
    void finishPage();

    QSvgGenerator *m_generator = nullptr;
    int m_pageNumber = 0;
};

#endif // PXREPORTSVGOUTPUT_H
