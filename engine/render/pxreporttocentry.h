#ifndef PXREPORTTOCENTRY_H
#define PXREPORTTOCENTRY_H

#include <QString>

class PXReportSection;

// One table-of-contents entry: made by the section renderer for each finished section, kept and
// written by the director.
struct PXReportTocEntry
{
    int index = 0;
    // The zone height sum of a section (0 without zones), the section height for a page footer.
    double position = 0;
    bool flag1 = false;
    bool flag2 = false;
    // The section was the last one before a page break.
    bool endedPage = false;
    // Group level + 1 for group sections, else 0.
    int level = 0;
    int pageNumber = 0;
    int globalPageNumber = 0;
    QString title;
    int sectionType = 0;
    int reportNumber = 0;
    PXReportSection *section = nullptr;
};

#endif // PXREPORTTOCENTRY_H
