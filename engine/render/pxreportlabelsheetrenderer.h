#ifndef PXREPORTLABELSHEETRENDERER_H
#define PXREPORTLABELSHEETRENDERER_H

#include <QCoreApplication>

class PXReportDirector;

// A label sheet: the first detail section printed once per record of its data source, in a grid of
// labels filled row by row (or column by column), page after page. Groups, variables and the
// record counter stay as the run began. The director makes one for each rendering of such a report.
class PXReportLabelSheetRenderer
{
    Q_DECLARE_TR_FUNCTIONS(PXReportLabelSheetRenderer)

public:
    explicit PXReportLabelSheetRenderer(PXReportDirector *director);

    // False when the definition makes no sheet (no detail with a data source, no place for a
    // label); the error record says why. The last page is left for the run to end.
    bool render();

private:
    PXReportDirector *m_director = nullptr;
};

#endif // PXREPORTLABELSHEETRENDERER_H
