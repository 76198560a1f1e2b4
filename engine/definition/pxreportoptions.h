#ifndef PXREPORTOPTIONS_H
#define PXREPORTOPTIONS_H

#include <QColor>
#include <QCoreApplication>
#include <QFont>
#include <QList>
#include <QSizeF>
#include <QString>

class PXReportXMLReader;

// The report-wide settings of a definition: page, margins, default font, languages, render
// switches, table of contents, label sheet and the texts of markup outputs. A plain value; every
// output keeps its own copy.
class PXReportOptions
{
    Q_DECLARE_TR_FUNCTIONS(PXReportOptions)

public:
    enum ReportKind { Report = 0, TextDocument = 1, LabelSheet = 2 };
    enum Orientation { Portrait = 0, Landscape = 1 };
    enum { A4 = 0, CustomPageSize = 30 };

    PXReportOptions();

    // Reads the children of an "options" element (the reader stands on its start tag) up to and
    // including its end tag. A length that is no finite number, or a page without room (pageFault),
    // raises the reader's error.
    void read(PXReportXMLReader *reader);
    // Why nothing could print on the page, naming the element: a width or height not above 0, a
    // negative margin, margins that leave no room; empty for a page with room.
    QString pageFault() const;

    // Page-size table look-ups.
    static QString pageSizeName(int id);
    // Upper-cases the name and takes the first matching entry: its id, and its size where the table
    // has one; then swaps width and height for landscape, matched or not.
    static void pageSizeByName(const QString &name, int orientation, int &id, QSizeF &size);
    // report 0, textdoc 1, label 2 (any letter case); anything else 0.
    static int reportKindByName(const QString &name);

    int pageSizeId() const { return m_pageSizeId; }
    void setPageSizeId(int id) { m_pageSizeId = id; }
    int orientation() const { return m_orientation; }
    void setOrientation(int orientation) { m_orientation = orientation; }
    // Stores both, then takes the size of the id's table entry turned for the orientation.
    void setPageSize(int id, int orientation);
    int reportKind() const { return m_reportKind; }
    void setReportKind(int kind) { m_reportKind = kind; }
    int labelDirection() const { return m_labelDirection; }
    void setLabelDirection(int direction) { m_labelDirection = direction; }
    QString reportName() const { return m_reportName; }
    void setReportName(const QString &name) { m_reportName = name; }

    QSizeF pageSize() const { return m_pageSize; }
    void setPageSize(const QSizeF &size) { m_pageSize = size; }
    double pageWidth() const { return m_pageSize.width(); }
    double pageHeight() const { return m_pageSize.height(); }
    void setPageHeight(double mm) { m_pageSize.setHeight(mm); }
    // The page less its margins.
    QSizeF printableSize() const;

    double topMargin() const { return m_topMargin; }
    void setTopMargin(double mm) { m_topMargin = mm; }
    double bottomMargin() const { return m_bottomMargin; }
    void setBottomMargin(double mm) { m_bottomMargin = mm; }
    double leftMargin() const { return m_leftMargin; }
    void setLeftMargin(double mm) { m_leftMargin = mm; }
    double rightMargin() const { return m_rightMargin; }
    void setRightMargin(double mm) { m_rightMargin = mm; }

    int columns() const { return m_columns; }
    void setColumns(int columns) { m_columns = columns; }
    double columnSpace() const { return m_columnSpace; }
    void setColumnSpace(double mm) { m_columnSpace = mm; }

    QFont defaultFont() const { return m_defaultFont; }
    void setDefaultFont(const QFont &font) { m_defaultFont = font; }
    QString encoding() const { return m_encoding; }
    void setEncoding(const QString &encoding) { m_encoding = encoding; }
    QColor backgroundColor() const { return m_backgroundColor; }
    void setBackgroundColor(const QColor &color) { m_backgroundColor = color; }
    double zoneSpacing() const { return m_zoneSpacing; }
    void setZoneSpacing(double mm) { m_zoneSpacing = mm; }

    bool doublePass() const { return m_doublePass; }
    void setDoublePass(bool on) { m_doublePass = on; }

    QString language() const { return m_language; }
    void setLanguage(const QString &language) { m_language = language; }
    // The first two characters of the language.
    QString languageCode() const { return m_language.left(2); }
    QString currentLanguage() const { return m_currentLanguage; }
    void setCurrentLanguage(const QString &language) { m_currentLanguage = language; }
    bool languageRole() const { return m_languageRole; }
    void setLanguageRole(bool on) { m_languageRole = on; }

    bool zoneBreak() const { return m_zoneBreak; }
    void setZoneBreak(bool on) { m_zoneBreak = on; }
    bool subReportOnNewPage() const { return m_subReportOnNewPage; }
    void setSubReportOnNewPage(bool on) { m_subReportOnNewPage = on; }
    QString htmlBodyStyle() const { return m_htmlBodyStyle; }
    void setHtmlBodyStyle(const QString &style) { m_htmlBodyStyle = style; }
    QString htmlHead() const { return m_htmlHead; }
    void setHtmlHead(const QString &head) { m_htmlHead = head; }
    QString customData() const { return m_customData; }
    void setCustomData(const QString &data) { m_customData = data; }
    bool dataTrimming() const { return m_dataTrimming; }
    void setDataTrimming(bool on) { m_dataTrimming = on; }
    bool updateOnlyCurrentDataSourceVariables() const { return m_updateOnlyCurrentDataSourceVariables; }
    void setUpdateOnlyCurrentDataSourceVariables(bool on) { m_updateOnlyCurrentDataSourceVariables = on; }
    bool varErrorAlert() const { return m_varErrorAlert; }
    void setVarErrorAlert(bool on) { m_varErrorAlert = on; }

    bool tocGen() const { return m_tocGen; }
    void setTocGen(bool on) { m_tocGen = on; }
    bool tocReset() const { return m_tocReset; }
    void setTocReset(bool on) { m_tocReset = on; }
    QString tocFile() const { return m_tocFile; }
    void setTocFile(const QString &file) { m_tocFile = file; }
    QList<int> tocSectionTypes() const { return m_tocSectionTypes; }
    void setTocSectionTypes(const QList<int> &types) { m_tocSectionTypes = types; }

    int labelRowCount() const { return m_labelRowCount; }
    void setLabelRowCount(int rows) { m_labelRowCount = rows; }
    int labelColumnCount() const { return m_labelColumnCount; }
    void setLabelColumnCount(int columns) { m_labelColumnCount = columns; }
    double labelHGap() const { return m_labelHGap; }
    void setLabelHGap(double mm) { m_labelHGap = mm; }
    double labelVGap() const { return m_labelVGap; }
    void setLabelVGap(double mm) { m_labelVGap = mm; }
    QSizeF labelSize() const { return m_labelSize; }
    void setLabelSize(const QSizeF &size) { m_labelSize = size; }

    bool isEndless() const { return m_endless; }
    void setEndless(bool on) { m_endless = on; }

private:
    void readPageSize(PXReportXMLReader *reader);

    int m_pageSizeId = A4;
    int m_orientation = Portrait;
    int m_reportKind = Report;
    int m_labelDirection = 0;
    QString m_reportName;
    QSizeF m_pageSize = QSizeF(210, 297);
    double m_topMargin = 15;
    double m_bottomMargin = 15;
    double m_leftMargin = 20;
    double m_rightMargin = 20;
    int m_columns = 0;
    double m_columnSpace = 0;
    QFont m_defaultFont;
    QString m_encoding = QStringLiteral("UTF-8");
    QColor m_backgroundColor = QColor(Qt::white);
    double m_zoneSpacing = 0;
    bool m_doublePass = false;
    QString m_language = QStringLiteral("00");
    QString m_currentLanguage = QStringLiteral("00");
    bool m_languageRole = false;
    bool m_zoneBreak = false;
    bool m_subReportOnNewPage = false;
    QString m_htmlBodyStyle = QStringLiteral("{DEFAULT}");
    QString m_htmlHead;
    QString m_customData;
    bool m_dataTrimming = true;
    bool m_updateOnlyCurrentDataSourceVariables = false;
    bool m_varErrorAlert = false;
    bool m_tocGen = false;
    bool m_tocReset = false;
    QString m_tocFile;
    QList<int> m_tocSectionTypes;
    int m_labelRowCount = 0;
    int m_labelColumnCount = 0;
    double m_labelHGap = 0;
    double m_labelVGap = 0;
    QSizeF m_labelSize = QSizeF(-1, -1);
    bool m_endless = false;
};

#endif // PXREPORTOPTIONS_H
