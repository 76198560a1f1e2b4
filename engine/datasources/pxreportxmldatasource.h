#ifndef PXREPORTXMLDATASOURCE_H
#define PXREPORTXMLDATASOURCE_H

#include <QList>
#include <QString>
#include <QStringList>

#include "engine/datasources/pxreportdatasource.h"

class QXmlStreamReader;

// Rows of a small XML data document that declares columns, rows of values and report parameters,
// possibly for several data sources at once; the source takes the section that carries its own id.
// The document is inline, a parameter's text, a file or a download, and is parsed whole on open.
class PXReportXMLDataSource : public PXReportDataSource
{
    Q_OBJECT

public:
    // The section of the data document being read.
    enum ParseState { NoSection = 0, ParametersSection = 1, DataSourcesSection = 3, DataSourceSection = 4,
                      ColumnsSection = 5, ColumnSection = 6, RowSection = 7 };

    explicit PXReportXMLDataSource(QObject *parent = nullptr);
    ~PXReportXMLDataSource() override;

    int rowCount() override;
    int columnCount() override;
    bool open() override;
    bool close() override;
    bool first() override;
    bool last() override;
    bool next() override;
    bool previous() override;
    bool hasNext() override;
    bool seek(int row) override;
    int size() override;
    QVariant value(int column, bool *ok = nullptr, int role = -1) override;
    QVariant value(const QString &column, bool *ok = nullptr, int role = -1) override;
    bool isValid() override;
    void evaluate(PXReportRenderContext *context) override;
    QStringList keywords() override;
    QStringList columnNames() override;
    QString columnName(int i) override;
    int columnIndexByName(const QString &name) override;

private:
    // Reads every token of the document; false with the parser's text in errorText.
    bool parse(QXmlStreamReader &xml);

    int m_parseState = NoSection;
    QStringList m_columns;
    QList<QStringList> m_rows;
    QStringList m_rowValues;
};

#endif // PXREPORTXMLDATASOURCE_H
