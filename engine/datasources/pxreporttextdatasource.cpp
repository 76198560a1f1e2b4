/*
 * Reads delimited text through a forward-only stream and keeps each line it has read in m_lines,
 * so the cursor can go back over them. evaluate() has to come before open() when the file name or
 * URL holds parameter references. open() makes the stream, works out the columns and, in doing so,
 * already loads the first data line through next(). From then on next() either takes a new line
 * from the stream or walks the kept ones, and value() splits the current line on demand. The
 * delimiter and location helpers are static because other data sources use them too.
 */
#include "engine/datasources/pxreporttextdatasource.h"

#include <QFile>
#include <QRegularExpression>
#include <QTextCodec>
#include <QTextStream>
#include <QUrl>

#include "engine/definition/pxreporterror.h"
#include "engine/pxreportrendercontext.h"
#include "engine/datasources/pxreporthttpclient.h"
#include "engine/pxreportutils.h"
#include "engine/definition/pxreportxmlreader.h"

PXReportTextDataSource::PXReportTextDataSource(QObject *parent) : PXReportDataSource(parent)
{
    setDataSourceType(TextType);
    setSourceKind(StaticSource);
}

PXReportTextDataSource::~PXReportTextDataSource()
{
    releaseStream();
}

void PXReportTextDataSource::readColumnDelimiter(PXReportXMLReader *reader, QChar &delimiter, QString *name)
{
    // The two arrays run in parallel: "semicolon" is index 2 and gives ';'. "custom", index 5, has
    // no entry in the second one, so it must stay last and is handled apart below.
    static const char *const names[] = {"tab", "comma", "semicolon", "space", "vbar", "custom"};
    static const char characters[] = {'\t', ',', ';', ' ', '|'};

    if (!reader || !reader->isAttrib(QStringLiteral("columnDelimiter")))
        return;
    const QString value = reader->attribToString(QStringLiteral("columnDelimiter"));
    const int index = nameIndex(value, names);
    if (index < 0)
        return;
    if (name)
        *name = value;
    if (index < 5) {
        delimiter = QLatin1Char(characters[index]);
        return;
    }
    if (reader->isAttrib(QStringLiteral("customDelimChar"))) {
        const QString custom = reader->attribToString(QStringLiteral("customDelimChar"));
        delimiter = QChar::fromLatin1(custom.at(0).toLatin1());
    }
}

void PXReportTextDataSource::evaluateLocation(QString &location, int sourceKind, PXReportRenderContext *context)
{
    if (!context)
        return;
    // Only a URL has a query to protect; for the other kinds the values go in unchanged.
    if (sourceKind != HttpSource) {
        context->evaluateReferences(location, PXReportRenderContext::ParameterReference);
        return;
    }
    context->evaluateReferences(
        location, PXReportRenderContext::ParameterReference, [](const QString &text, int position, const QString &value) {
            // A value is encoded only if a '?' or '#' stands before its reference. In "rows?city="
            // followed by a reference, the '?' is at 4 and the reference at 10, so "New York"
            // becomes "New%20York". A reference ahead of the '?' is filled in as it is, so that a
            // parameter can supply a path with its slashes.
            const int query = text.indexOf(QRegularExpression(QStringLiteral("[?#]")));
            if (query >= 0 && query < position)
                return QString::fromLatin1(QUrl::toPercentEncoding(value));
            return value;
        });
}

bool PXReportTextDataSource::read(PXReportXMLReader *reader)
{
    if (!reader)
        return true;
    readColumnDelimiter(reader, m_delimiter);
    if (reader->isAttrib(QStringLiteral("hasColumnHeader")))
        m_hasColumnHeader = reader->attribToBool(QStringLiteral("hasColumnHeader"));
    if (reader->isAttrib(QStringLiteral("encoding")))
        setEncoding(reader->attribToString(QStringLiteral("encoding")));
    return true;
}

void PXReportTextDataSource::evaluate(PXReportRenderContext *context)
{
    // The evaluated location is written back to the file name, which is where openStream() picks
    // it up.
    QString name = fileName();
    evaluateLocation(name, sourceKind(), context);
    setFileName(name);
}

bool PXReportTextDataSource::openStream()
{
    // An earlier stream goes first, so opening twice leaks neither the stream nor its file.
    releaseStream();
    switch (sourceKind()) {
    case StaticSource:
    case ParameterSource:
        // The stream reads through a pointer to this string, so it needs a member that stays
        // alive; a local copy would be gone when the function returns.
        m_text = specification();
        m_stream = new QTextStream(&m_text, QIODevice::ReadOnly);
        return true;
    case FileSource: {
        const QString name = fileName();
        m_file = new QFile(name);
        if (!m_file->open(QIODevice::ReadOnly)) {
            // The pointer is cleared along with the delete, since releaseStream() deletes m_file
            // again later.
            delete m_file;
            m_file = nullptr;
            if (PXReportError *error = errorRecord())
                error->setError(tr("Cannot open file %1").arg(name), -1);
            return false;
        }
        m_stream = new QTextStream(m_file);
        // An encoding name that Qt doesn't know leaves the stream on its default codec instead of
        // failing the open.
        if (QTextCodec *codec = QTextCodec::codecForName(encoding().toLatin1()))
            m_stream->setCodec(codec);
        return true;
    }
    case HttpSource: {
        PXReportHttpClient client;
        client.download(fileName());
        // The download takes the place of the specification and is decoded as UTF-8; encoding()
        // applies to files only.
        setSpecification(QString::fromUtf8(client.data()));
        client.clearData();
        m_text = specification();
        m_stream = new QTextStream(&m_text, QIODevice::ReadOnly);
        return true;
    }
    default:
        return false;
    }
}

void PXReportTextDataSource::releaseStream()
{
    // The stream goes before the file and the text, because it still refers to them while it is
    // being destroyed. Null pointers afterwards make a repeated call harmless.
    delete m_stream;
    m_stream = nullptr;
    delete m_file;
    m_file = nullptr;
    m_text.clear();
}

void PXReportTextDataSource::readColumns()
{
    m_columns.clear();
    if (!m_stream || m_stream->atEnd())
        return;
    if (m_hasColumnHeader) {
        // The header line gives the names and is not added to m_lines, so row numbers count data
        // lines only; next() then loads the first of them.
        m_columns = m_stream->readLine().split(m_delimiter);
        next();
        return;
    }
    // Without a header the first data line is read as a row and also sets the number of columns:
    // "a;b;c" cut at ';' has two delimiters and gives col0, col1 and col2. The size comparison
    // tells whether next() really added a line.
    const int before = m_lines.size();
    next();
    if (m_lines.size() > before) {
        const int n = m_lines.last().count(m_delimiter);
        for (int i = 0; i <= n; ++i)
            m_columns.append(QStringLiteral("col%1").arg(i));
    }
}

bool PXReportTextDataSource::peekColumns()
{
    if (isOpened())
        return true;
    // readColumns() moves the cursor and may set the eof flag through next(). Both are put back,
    // and the lines dropped, so that a look-up leaves only m_columns changed.
    const int row = currentRow();
    const bool eof = eofFlag();
    const bool opened = openStream();
    if (opened)
        readColumns();
    releaseStream();
    m_lines.clear();
    currentRowRef() = row;
    eofFlag() = eof;
    return opened;
}

bool PXReportTextDataSource::open()
{
    // Opening again starts from the beginning of the text.
    m_lines.clear();
    if (!openStream())
        return false;
    readColumns();
    setOpened(true);
    return true;
}

bool PXReportTextDataSource::close()
{
    releaseStream();
    setOpened(false);
    eofFlag() = false;
    m_columns.clear();
    m_lines.clear();
    return true;
}

bool PXReportTextDataSource::first()
{
    currentRowRef() = 0;
    return true;
}

bool PXReportTextDataSource::next()
{
    if (!m_stream)
        return false;
    int &row = currentRowRef();
    // With the stream used up, the cursor can still walk kept lines after going back: with 3 of
    // them, row 0 goes to 1 and 2, and the next call sets eof and returns false.
    if (m_stream->atEnd()) {
        if (row >= m_lines.size() - 1) {
            eofFlag() = true;
            return false;
        }
        ++row;
        return true;
    }
    ++row;
    // While text is left, each call reads one more line, even when the cursor is behind the last
    // one; appending keeps the line's index equal to its row.
    m_lines.append(m_stream->readLine());
    return true;
}

bool PXReportTextDataSource::previous()
{
    return stepBack();
}

bool PXReportTextDataSource::last()
{
    int &row = currentRowRef();
    row = m_lines.size() - 1;
    // A trailing empty line is not taken as the last row: kept lines "a", "b" and "" give row 1. A
    // single empty line stays row 0.
    if (row > 0 && m_lines.at(row).isEmpty())
        --row;
    return true;
}

bool PXReportTextDataSource::hasNext()
{
    // There is a next row if kept lines lie ahead or the stream has text left; either is enough.
    return !(currentRow() >= m_lines.size() - 1 && (!m_stream || m_stream->atEnd()));
}

bool PXReportTextDataSource::seek(int row)
{
    if (!isOpened())
        return false;
    // Row -1 passes this test and puts the cursor before the first row, so that next() reaches row
    // 0. Lower values leave the cursor alone.
    if (row < -1)
        return true;
    if (row < m_lines.size()) {
        currentRowRef() = row;
        return true;
    }
    // Seeking does not read ahead: with 3 lines read so far, seek(5) ends on row 2 and returns
    // false.
    currentRowRef() = m_lines.size() - 1;
    return false;
}

int PXReportTextDataSource::rowCount()
{
    // The count stays unknown while lines are left, but an open text without a single data line
    // has none: the run must not print a record for it, and may refuse it as empty.
    if (isOpened() && m_lines.isEmpty() && (!m_stream || m_stream->atEnd()))
        return 0;
    return -1;
}

int PXReportTextDataSource::size()
{
    return rowCount();
}

int PXReportTextDataSource::columnCount()
{
    return m_columns.size();
}

bool PXReportTextDataSource::isValid()
{
    const int row = currentRow();
    return row >= 0 && row < m_lines.size();
}

QString PXReportTextDataSource::columnName(int i)
{
    return m_columns.value(i);
}

QStringList PXReportTextDataSource::columnNames()
{
    // close() empties the columns, so a closed source reads them again here and then keeps them
    // for later calls.
    if (m_columns.isEmpty())
        peekColumns();
    return m_columns;
}

QStringList PXReportTextDataSource::keywords()
{
    if (!peekColumns())
        return {};
    QStringList result;
    // Each column is offered bare and qualified: "city" in a source "orders" gives "city" and
    // "orders.city".
    for (const QString &name : qAsConst(m_columns))
        result << name << id() + QLatin1Char('.') + name;
    return result;
}

int PXReportTextDataSource::columnIndexByName(const QString &name)
{
    // Header names must match exactly, case included. Without a header the number counts, as in
    // "col2" or "2", and other names fall back to column 0.
    if (m_hasColumnHeader)
        return m_columns.indexOf(name);
    const QString number = name.startsWith(QLatin1String("col")) ? name.mid(3) : name;
    bool isNumber = false;
    const int index = number.toInt(&isNumber);
    return isNumber ? index : 0;
}

QVariant PXReportTextDataSource::value(int column, bool *ok, int)
{
    if (!isValid()) {
        if (ok)
            *ok = false;
        return QVariant();
    }
    if (ok)
        *ok = true;
    // A line with fewer fields than asked for gives an empty text, and ok stays true because the
    // row itself exists.
    return m_lines.at(currentRow()).split(m_delimiter).value(column);
}

QVariant PXReportTextDataSource::value(const QString &column, bool *ok, int role)
{
    return value(columnIndexByName(column), ok, role);
}
