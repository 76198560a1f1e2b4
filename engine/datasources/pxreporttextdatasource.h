#ifndef PXREPORTTEXTDATASOURCE_H
#define PXREPORTTEXTDATASOURCE_H

#include <QChar>
#include <QString>
#include <QStringList>

#include "engine/datasources/pxreportdatasource.h"

class QFile;
class QTextStream;

// Rows of delimited text, one row per line, the fields separated by one delimiter character and not
// quoted: inline, from a parameter, a file or a URL. The text is read a line at a time as the cursor
// advances, so the row count stays unknown.
class PXReportTextDataSource : public PXReportDataSource
{
    Q_OBJECT

public:
    explicit PXReportTextDataSource(QObject *parent = nullptr);
    ~PXReportTextDataSource() override;

    int rowCount() override;
    int columnCount() override;
    bool read(PXReportXMLReader *reader) override;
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

    QChar delimiter() const { return m_delimiter; }
    void setDelimiter(QChar delimiter) { m_delimiter = delimiter; }
    bool hasColumnHeader() const { return m_hasColumnHeader; }
    void setHasColumnHeader(bool on) { m_hasColumnHeader = on; }

    // Reads "columnDelimiter" (tab, comma, semicolon, space, vbar, or custom with "customDelimChar")
    // into the delimiter; an unknown or absent value leaves it. The name of the choice goes to name.
    static void readColumnDelimiter(PXReportXMLReader *reader, QChar &delimiter, QString *name = nullptr);

    // The evaluation of a file name or URL: parameter references replaced. In a URL, a value
    // that lands in the query is percent-encoded, so it stays one value of it.
    static void evaluateLocation(QString &location, int sourceKind, PXReportRenderContext *context);

private:
    bool openStream();
    void releaseStream();
    void readColumns();
    // Columns for a tool's look-up while the source is closed: read from a stream opened for it.
    bool peekColumns();

    QChar m_delimiter = QLatin1Char('\t');
    QFile *m_file = nullptr;
    QTextStream *m_stream = nullptr;
    bool m_hasColumnHeader = false;
    QStringList m_columns;
    QStringList m_lines;
    // The text a stream over a specification or download reads; it must outlive the stream.
    QString m_text;
};

#endif // PXREPORTTEXTDATASOURCE_H
