#ifndef PXREPORTEXCELHTMLOUTPUT_H
#define PXREPORTEXCELHTMLOUTPUT_H

#include "engine/outputs/pxreporthtmloutput.h"

// Writes a report as HTML in the Office form that spreadsheet programs open as a worksheet: the
// head declares a workbook of one sheet, sections become tables, the look of a cell is carried by
// its attributes instead of style classes, numeric fields carry a number format and their raw
// value, and pictures are written to files beside the document.
class PXReportExcelHtmlOutput : public PXReportHtmlOutput
{
    Q_OBJECT

public:
    explicit PXReportExcelHtmlOutput(QObject *parent = nullptr);
    ~PXReportExcelHtmlOutput() override;

    void beginDocument() override;
    void beginSectionBlock(PXReportSection *section) override;
    void endSectionBlock(PXReportSection *section) override;
    void beginRow(PXReportSection *section) override;
    void beginCell(PXReportItem *item, QTextStream &style) override;
    void endCell(PXReportItem *item) override;
    void writeLabel(PXReportItem *item, QTextStream &style) override;
    void writeText(PXReportItem *item) override;
    void writeSpacerCell(PXReportSection *section, int row, int width) override;

    // The most decimals a number format asks for.
    static constexpr int MaxFormatDecimals = 1024;

    // An item's "htmlOptions" as the attributes of its cell: each attribute the text names, its
    // value escaped; what is no attribute (markup, a stray quote) and all after it is left out.
    static QString attributeText(const QString &text);
};

#endif // PXREPORTEXCELHTMLOUTPUT_H
