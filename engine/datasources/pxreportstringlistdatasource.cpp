/*
 * Serves a list of strings held in memory as report rows. read() takes the delimiter and list id
 * from the XML and copies the lines out of the definition, so the list must be registered there
 * before the XML is read. open() then refuses an empty list and puts the cursor on row 0. The
 * cursor itself lives in the base class; the methods here move it, and value() cuts the current
 * line into columns anew on each call.
 */
#include "engine/datasources/pxreportstringlistdatasource.h"

#include "engine/definition/pxreportdef.h"
#include "engine/definition/pxreporterror.h"
#include "engine/datasources/pxreporttextdatasource.h"
#include "engine/definition/pxreportxmlreader.h"

PXReportStringListDataSource::PXReportStringListDataSource(QObject *parent) : PXReportDataSource(parent)
{
    setDataSourceType(ListType);
    setSourceKind(StaticSource);
}

PXReportStringListDataSource::~PXReportStringListDataSource() = default;

bool PXReportStringListDataSource::read(PXReportXMLReader *reader)
{
    if (!reader)
        return false;
    PXReportTextDataSource::readColumnDelimiter(reader, m_delimiter, &m_delimiterName);
    if (reader->isAttrib(QStringLiteral("listID")))
        m_listId = reader->attribToString(QStringLiteral("listID"));

    // The reader's own definition comes first; without one, the parent object serves if it is a
    // definition.
    PXReportDef *def = reader->reportDef();
    if (!def)
        def = qobject_cast<PXReportDef *>(parent());
    // An unknown list id fails the read and leaves the lines as they were.
    if (!def || !def->stringLists().contains(m_listId))
        return false;
    m_lines = def->stringLists().value(m_listId);
    return true;
}

bool PXReportStringListDataSource::open()
{
    if (m_lines.isEmpty()) {
        if (PXReportError *error = errorRecord())
            error->setError(tr("No StringList added to datasource"), -1);
        return false;
    }
    currentRowRef() = 0;
    setOpened(true);
    return true;
}

bool PXReportStringListDataSource::close()
{
    currentRowRef() = 0;
    setOpened(false);
    eofFlag() = false;
    return true;
}

bool PXReportStringListDataSource::first()
{
    currentRowRef() = 0;
    return true;
}

bool PXReportStringListDataSource::last()
{
    currentRowRef() = m_lines.size() - 1;
    return true;
}

bool PXReportStringListDataSource::next()
{
    // The cursor steps first and is put back when it runs over the end: with 3 lines, row 2
    // becomes 3, then 2 again, with the eof flag set and false returned.
    int &row = currentRowRef();
    ++row;
    if (row < m_lines.size()) {
        bofFlag() = false;
        return true;
    }
    row = m_lines.size() - 1;
    eofFlag() = true;
    return false;
}

bool PXReportStringListDataSource::previous()
{
    return stepBack();
}

bool PXReportStringListDataSource::seek(int row)
{
    // A negative row lands on row 0 and counts as success, while a row past the end lands on the
    // last line and returns false.
    if (row < 0) {
        currentRowRef() = 0;
        return true;
    }
    if (row >= m_lines.size()) {
        currentRowRef() = m_lines.size() - 1;
        return false;
    }
    currentRowRef() = row;
    return true;
}

bool PXReportStringListDataSource::hasNext()
{
    return currentRow() < m_lines.size() - 1;
}

int PXReportStringListDataSource::rowCount()
{
    return m_lines.size();
}

int PXReportStringListDataSource::size()
{
    return m_lines.size();
}

bool PXReportStringListDataSource::isValid()
{
    return !m_lines.isEmpty();
}

int PXReportStringListDataSource::columnCount()
{
    if (m_lines.isEmpty())
        return 0;
    // The first line alone decides the count: two delimiters in it make three columns, whatever
    // later lines hold.
    return m_lines.first().count(m_delimiter) + 1;
}

int PXReportStringListDataSource::columnIndexByName(const QString &name)
{
    // Both "col2" and "2" give index 2; a name that is no number falls back to column 0.
    const QString number = name.startsWith(QLatin1String("col")) ? name.mid(3) : name;
    bool isNumber = false;
    const int index = number.toInt(&isNumber);
    return isNumber ? index : 0;
}

QVariant PXReportStringListDataSource::value(int column, bool *ok, int)
{
    if (ok)
        *ok = isValid();
    const int row = currentRow();
    // Rows and columns outside the lines (an empty list's last row is -1) give an empty text.
    if (row < 0 || row >= m_lines.size())
        return m_lines.isEmpty() ? QVariant() : QVariant(QString());
    return m_lines.at(row).split(m_delimiter).value(column);
}

QVariant PXReportStringListDataSource::value(const QString &column, bool *ok, int role)
{
    return value(columnIndexByName(column), ok, role);
}
