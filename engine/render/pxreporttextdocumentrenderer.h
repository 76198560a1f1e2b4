#ifndef PXREPORTTEXTDOCUMENTRENDERER_H
#define PXREPORTTEXTDOCUMENTRENDERER_H

#include <QCoreApplication>
#include <QSizeF>
#include <QString>
#include <QTextStream>

class PXReportDataSource;
class PXReportDirector;
class PXReportOutput;
class PXReportSection;

// A text-document report: the text and image items of the report header, the report footer and
// every detail record, written one after another into one HTML document, which then flows over as
// many pages as it needs between the page header and footer. The director makes one for each
// rendering of such a report.
class PXReportTextDocumentRenderer
{
    Q_DECLARE_TR_FUNCTIONS(PXReportTextDocumentRenderer)

public:
    explicit PXReportTextDocumentRenderer(PXReportDirector *director);

    // False when the report cannot be printed (no detail, an output without a painter, no room
    // between the bands); the error record says why.
    bool render();

private:
    // Every detail, once or once per record; false when the records ran past the guard.
    bool writeDetails();
    // One section into the document: text items' HTML and images, each on a line; the first text
    // item that places itself fixes the document's offset and width.
    void writeSection(PXReportSection *section, PXReportDataSource *dataSource);
    // Lays the document out and prints it page by page; false when the page leaves it no room.
    bool printPages(PXReportOutput *out, double headerHeight);

    PXReportDirector *m_director = nullptr;
    QString m_html;
    QTextStream m_stream;
    double m_xOffset = 0;
    QSizeF m_body;
    bool m_firstTextSeen = false;
};

#endif // PXREPORTTEXTDOCUMENTRENDERER_H
