/*
 * Loads a whole XML document into memory on open() and then serves its rows through a cursor.
 * evaluate() comes first, to fill parameter references into the file name or URL. parse() collects
 * column names in m_columns, finished rows in m_rows and report parameters in parameters(), while
 * m_parseState tells it what a value element belongs to. The cursor methods then work on m_rows
 * alone. An open source has to be closed before it can be opened again.
 */
#include "engine/datasources/pxreportxmldatasource.h"

#include <QFile>
#include <QXmlStreamReader>

#include "engine/definition/pxreporterror.h"
#include "engine/pxreportrendercontext.h"
#include "engine/datasources/pxreporthttpclient.h"
#include "engine/datasources/pxreporttextdatasource.h"

PXReportXMLDataSource::PXReportXMLDataSource(QObject *parent) : PXReportDataSource(parent)
{
    setDataSourceType(XmlType);
    setSourceKind(StaticSource);
}

PXReportXMLDataSource::~PXReportXMLDataSource() = default;

void PXReportXMLDataSource::evaluate(PXReportRenderContext *context)
{
    QString name = fileName();
    PXReportTextDataSource::evaluateLocation(name, sourceKind(), context);
    setFileName(name);
}

bool PXReportXMLDataSource::open()
{
    if (isOpened())
        return false;
    // A failed parse can leave columns and rows behind, and close() does nothing on a source that
    // is not open, so the clearing has to happen here too.
    m_columns.clear();
    m_rows.clear();
    m_rowValues.clear();
    m_parseState = NoSection;

    QXmlStreamReader xml;
    // Declared outside the switch because the reader only points to it and goes on reading from it
    // in parse().
    QFile file;
    switch (sourceKind()) {
    case StaticSource:
    case ParameterSource:
        xml.addData(specification());
        break;
    case FileSource: {
        const QString name = fileName();
        file.setFileName(name);
        if (!file.open(QIODevice::ReadOnly)) {
            if (PXReportError *error = errorRecord())
                error->setError(tr("Cannot open file %1").arg(name), -1);
            return false;
        }
        xml.setDevice(&file);
        break;
    }
    case HttpSource: {
        PXReportHttpClient client;
        client.download(fileName());
        // The bytes go in undecoded, which lets the parser follow the encoding named in the XML
        // declaration.
        xml.addData(client.data());
        client.clearData();
        break;
    }
    default:
        return false;
    }

    const bool parsed = parse(xml);
    file.close();
    if (!parsed) {
        if (PXReportError *error = errorRecord())
            error->setError(xml.errorString(), -1);
        return false;
    }
    setOpened(true);
    return true;
}

// Handles one token per turn. For a row element holding two d elements "1" and "2", the row's
// start empties m_rowValues, each d appends its text, and the row's end adds the list "1", "2" to
// m_rows. End tags don't reset the state, so a d belongs to the section that started last.
bool PXReportXMLDataSource::parse(QXmlStreamReader &xml)
{
    while (!xml.atEnd()) {
        xml.readNext();
        if (xml.isEndElement()) {
            if (xml.name() == QLatin1String("row"))
                m_rows.append(m_rowValues);
            continue;
        }
        if (!xml.isStartElement())
            continue;

        // The name refers to the reader's own storage, so it is compared before a branch reads on.
        const QStringRef name = xml.name();
        if (name == QLatin1String("parameters")) {
            m_parseState = ParametersSection;
        } else if (name == QLatin1String("datasources")) {
            m_parseState = DataSourcesSection;
        } else if (name == QLatin1String("datasource")) {
            m_parseState = DataSourceSection;
            // Another source's section of a shared document.
            if (xml.attributes().value(QLatin1String("id")) != id())
                xml.skipCurrentElement();
        } else if (name == QLatin1String("columns")) {
            m_parseState = ColumnsSection;
            // A later columns element replaces the names of an earlier one.
            m_columns.clear();
        } else if (name == QLatin1String("column")) {
            m_parseState = ColumnSection;
            // This also consumes the end tag. A child element inside raises a parser error, and
            // the check then keeps the partial text out.
            const QString column = xml.readElementText();
            if (!xml.hasError())
                m_columns.append(column);
        } else if (name == QLatin1String("row")) {
            m_parseState = RowSection;
            m_rowValues.clear();
        } else if (name == QLatin1String("d")) {
            // The same element serves two sections: under parameters its id names a report
            // parameter, in a row its position decides the column. In other sections it is
            // ignored.
            if (m_parseState == ParametersSection) {
                const QString parameter = xml.attributes().value(QLatin1String("id")).toString();
                const QString text = xml.readElementText();
                if (!xml.hasError())
                    parameters().insert(parameter, text);
            } else if (m_parseState == RowSection) {
                const QString text = xml.readElementText();
                if (!xml.hasError())
                    m_rowValues.append(text);
            }
        }
    }
    // The loop also ends on a parser error, so reaching the end does not by itself mean success.
    return !xml.hasError();
}

bool PXReportXMLDataSource::close()
{
    if (!isOpened())
        return false;
    setOpened(false);
    eofFlag() = false;
    m_rows.clear();
    m_columns.clear();
    m_rowValues.clear();
    m_parseState = NoSection;
    return true;
}

bool PXReportXMLDataSource::first()
{
    currentRowRef() = 0;
    return true;
}

bool PXReportXMLDataSource::next()
{
    int &row = currentRowRef();
    // The cursor stays on the last row when there is no next one. With no rows the limit is -1, so
    // even a cursor before the first row meets the end at once.
    if (row >= m_rows.size() - 1) {
        eofFlag() = true;
        return false;
    }
    ++row;
    return true;
}

bool PXReportXMLDataSource::previous()
{
    return stepBack();
}

bool PXReportXMLDataSource::last()
{
    currentRowRef() = m_rows.size() - 1;
    return true;
}

bool PXReportXMLDataSource::hasNext()
{
    return currentRow() < m_rows.size() - 1;
}

bool PXReportXMLDataSource::seek(int row)
{
    if (!isOpened())
        return false;
    // Negative rows count as success and leave the cursor where it is, unlike the text source,
    // where -1 moves it before the first row.
    if (row <= -1)
        return true;
    if (row < m_rows.size()) {
        currentRowRef() = row;
        return true;
    }
    currentRowRef() = m_rows.size() - 1;
    return false;
}

bool PXReportXMLDataSource::isValid()
{
    const int row = currentRow();
    return row >= 0 && row < m_rows.size();
}

int PXReportXMLDataSource::rowCount()
{
    return m_rows.size();
}

int PXReportXMLDataSource::size()
{
    return m_rows.size();
}

int PXReportXMLDataSource::columnCount()
{
    return m_columns.size();
}

QString PXReportXMLDataSource::columnName(int i)
{
    return m_columns.value(i);
}

QStringList PXReportXMLDataSource::columnNames()
{
    // The names come from the last parse; unlike the text source, a closed source does not read
    // its document to find them.
    return m_columns;
}

QStringList PXReportXMLDataSource::keywords()
{
    QStringList result;
    for (const QString &name : qAsConst(m_columns))
        result << name << id() + QLatin1Char('.') + name;
    return result;
}

int PXReportXMLDataSource::columnIndexByName(const QString &name)
{
    // A declared name wins over the positional form, so a column really called "col1" is found
    // wherever it stands. Otherwise "col2" means index 2, and a name without the "col" prefix
    // gives -1, which value() reports through ok.
    const int index = m_columns.indexOf(name);
    if (index >= 0)
        return index;
    if (!name.startsWith(QLatin1String("col")))
        return -1;
    return name.mid(3).toInt();
}

QVariant PXReportXMLDataSource::value(int column, bool *ok, int)
{
    const int row = currentRow();
    // The column must be declared and also present in this row: with 3 columns and a row of 2
    // values, column 2 gives an invalid value and sets ok to false.
    if (row < 0 || row >= m_rows.size() || column < 0 || column >= m_columns.size()
        || column >= m_rows.at(row).size()) {
        if (ok)
            *ok = false;
        return QVariant();
    }
    if (ok)
        *ok = true;
    return m_rows.at(row).at(column);
}

QVariant PXReportXMLDataSource::value(const QString &column, bool *ok, int role)
{
    const int index = columnIndexByName(column);
    if (index < 0) {
        if (ok)
            *ok = false;
        return QVariant();
    }
    return value(index, ok, role);
}
