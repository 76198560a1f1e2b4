/*
 * Runs a report's SQL query and walks its rows, for a source that stands alone or for a child that
 * is run again for each row of its parent. evaluate() expands the references, open() gets the
 * connection and creates m_query, and execQuery() builds the text with the parent's current key,
 * refuses one that does not only read, and runs it; update() goes through execQuery() again on the
 * same query. A null m_query means there is no result, and the row methods test it first. In
 * forward-only mode the position seen from outside is m_query's position together with
 * m_forwardOnlyState, m_previousRecord and m_readAhead, which have to change together.
 */
#include "engine/datasources/pxreportsqldatasource.h"

#include <QCoreApplication>
#include <QRegularExpression>
#include <QSqlDatabase>
#include <QSqlDriver>
#include <QSqlError>
#include <QSqlQuery>
#include <QtDebug>
#include <utility>

#include "engine/datasources/pxreportsqlbatch.h"
#include "engine/datasources/pxreportsqldialect.h"
#include "engine/datasources/pxreportsqlrunahead.h"
#include "engine/datasources/pxreportsqlsplice.h"
#include "engine/definition/pxreportdef.h"
#include "engine/definition/pxreporterror.h"
#include "engine/definition/pxreportxmlreader.h"
#include "engine/pxreportrendercontext.h"

namespace {

QString trSource(const char *text)
{
    return QCoreApplication::translate("PXReportSQLDataSource", text);
}

} // namespace

PXReportSQLDataSource::PXReportSQLDataSource(QObject *parent) : PXReportDataSource(parent)
{
    setDataSourceType(SqlType);
    setSourceKind(StaticSource);
}

PXReportSQLDataSource::~PXReportSQLDataSource()
{
    // The query goes here, in the body, because m_connection is destroyed after it and removes an
    // own connection.
    deleteQuery();
}

bool PXReportSQLDataSource::read(PXReportXMLReader *reader)
{
    // An attribute that is absent leaves its setting as it was, and so does a connection mode
    // other than the two known words.
    if (reader->isAttrib(QStringLiteral("host")))
        m_settings.host = reader->attribToString(QStringLiteral("host"));
    if (reader->isAttrib(QStringLiteral("database")))
        m_settings.database = reader->attribToString(QStringLiteral("database"));
    if (reader->isAttrib(QStringLiteral("user")))
        m_settings.user = reader->attribToString(QStringLiteral("user"));
    if (reader->isAttrib(QStringLiteral("password")))
        m_settings.password = reader->attribToString(QStringLiteral("password"));
    if (reader->isAttrib(QStringLiteral("port")))
        m_settings.port = reader->attribToString(QStringLiteral("port"));
    if (reader->isAttrib(QStringLiteral("driver")))
        m_settings.driver = reader->attribToString(QStringLiteral("driver"));
    if (reader->isAttrib(QStringLiteral("recordFilter")))
        setRecordFilter(reader->attribToString(QStringLiteral("recordFilter")));
    if (reader->isAttrib(QStringLiteral("connection"))) {
        const QString mode = reader->attribToString(QStringLiteral("connection"));
        if (mode == QLatin1String("internal"))
            setConnectionMode(InternalConnection);
        else if (mode == QLatin1String("external"))
            setConnectionMode(ExternalConnection);
    }
    if (reader->isAttrib(QStringLiteral("connID")))
        setConnectionId(reader->attribToString(QStringLiteral("connID")));
    if (reader->isAttrib(QStringLiteral("fwOnly")))
        m_forwardOnly = reader->attribToBool(QStringLiteral("fwOnly"));
    if (reader->isAttrib(QStringLiteral("connOpt")))
        m_settings.connectOptions = reader->attribToString(QStringLiteral("connOpt"));
    if (reader->isAttrib(QStringLiteral("forceUpdateOnStepBackRel")))
        setForceUpdateOnStepBack(reader->attribToBool(QStringLiteral("forceUpdateOnStepBackRel")));
    return true;
}

void PXReportSQLDataSource::evaluate(PXReportRenderContext *context)
{
    m_statements.evaluate(specification(), context);
    // The references are expanded in a copy, so the id of the definition keeps them for the next
    // evaluation.
    m_evaluatedConnectionId = connectionId();
    if (context)
        context->evaluateReferences(m_evaluatedConnectionId, PXReportRenderContext::ParameterReference);
}

QString PXReportSQLDataSource::spliceIntoQuery(const QString &query, int position, const QString &value,
                                               const QSqlDriver *driver)
{
    return PXReportSqlSplice::intoQuery(query, position, value, driver);
}

bool PXReportSQLDataSource::isReadOnlyStatement(const QString &query)
{
    return isReadOnlyStatement(query, QSqlDriver::MySqlServer);
}

bool PXReportSQLDataSource::isReadOnlyStatement(const QString &query, QSqlDriver::DbmsType dbms)
{
    return PXReportSqlDialect::isReadOnlyStatement(query, dbms);
}

void PXReportSQLDataSource::allowStatementBatches(const QSqlDatabase &db)
{
    PXReportSqlBatch::allowOn(db);
}

QString PXReportSQLDataSource::withoutReconnect(const QString &connectOptions)
{
    return PXReportSqlConnection::withoutReconnect(connectOptions);
}

void PXReportSQLDataSource::setError(const QString &message, int code)
{
    PXReportError *record = errorRecord();
    // The source's own record comes first, then that of the report it belongs to; with neither the
    // message is dropped.
    if (!record) {
        if (auto *def = qobject_cast<PXReportDef *>(parent()))
            record = def->errorRecord();
    }
    if (record)
        record->setError(message, code);
}

void PXReportSQLDataSource::deleteQuery()
{
    // Everything remembered about the result goes with the query, or a later one would answer with
    // old column indexes or an old row count. m_executedQuery stays, so the last text can still be
    // read after closing.
    delete m_query;
    m_query = nullptr;
    m_previousRecord = QSqlRecord();
    m_forwardOnlyState = BeforeFirst;
    m_readAhead = false;
    m_rowCount = -1;
    m_columnIndexes.clear();
}

bool PXReportSQLDataSource::open()
{
    // A source with a query is not opened twice; update() is the way to run it again.
    if (m_query || specification().isEmpty())
        return false;

    if (m_statements.query().isEmpty()) {
        // evaluate was not called: the query runs as written.
        m_statements.setUnevaluated(specification());
        m_evaluatedConnectionId = connectionId();
    }

    QString error;
    QSqlDatabase db = m_connection.open(connectionMode() == ExternalConnection, m_settings,
                                        qobject_cast<const PXReportDef *>(parent()), m_evaluatedConnectionId, id(),
                                        error);
    if (!db.isValid()) {
        setError(error, -1);
        return false;
    }

    m_query = new QSqlQuery(db);
    // Qt takes this mode into account when the statement runs, so it is set before execQuery().
    m_query->setForwardOnly(m_forwardOnly);

    if (!execQuery()) {
        // The order matters for an own connection: first the query, then the local handle, then
        // the removal, which needs both gone.
        deleteQuery();
        db = QSqlDatabase();
        m_connection.close();
        return false;
    }
    setOpened(true);
    return true;
}

bool PXReportSQLDataSource::execQuery()
{
    if (!m_query)
        return false;
    // Built anew at every run, since the foreign key is that of the row the parent stands on now.
    // The driver is passed because the quoting of values depends on it.
    const PXReportSqlStatementBuilder::Statement statement =
        m_statements.statementFor(foreignKeyValue(), m_query->driver());
    const QString &text = statement.text;
    m_executedQuery = text;
    // A refreshed query starts before its first row again, also in forward-only mode.
    m_forwardOnlyState = BeforeFirst;
    m_previousRecord = QSqlRecord();
    currentRowRef() = -1;
    bofFlag() = false;
    eofFlag() = false;
    m_readAhead = false;
    m_rowCount = -1;
    m_columnIndexes.clear();
    // Nothing has been sent yet at this point, so a refused text does not reach the database.
    if (!statement.readOnly) {
        setError(trSource("Not a valid SQL statement: %1").arg(text), m_query->lastError().type());
        return false;
    }
    // At the parent's first row: the statements for the parent's later rows go to the database in one
    // request with this one.
    if (PXReportKeysAhead *ahead = std::exchange(m_keysAhead, nullptr)) {
        // The exchange above has already cleared the member, so the keys serve this one run and
        // the pointer is not used in a later one, when its owner may be gone. Where running ahead
        // is not possible they stay unsent.
        if (PXReportSqlRunAhead::possible(m_query, statementRunner(), specification())) {
            const QSqlDriver *driver = m_query->driver();
            if (PXReportSqlRunAhead::runWithLead(
                    *m_query, m_forwardOnly, text, *ahead,
                    [this, driver](const QString &key) { return m_statements.statementFor(key, driver); },
                    statementRunner(), this))
                ahead->setSent();
        }
    }
    if (!execStatement(*m_query, text)) {
        const QSqlError error = m_query->lastError();
        setError(error.text() + QLatin1Char('\n') + text, error.type());
        return false;
    }
    // Negative when the driver cannot tell. A result that can be scrolled keeps -1 here and is
    // counted when size() first asks.
    m_rowCount = m_query->size();
    if (m_rowCount < 0 && m_forwardOnly) {
        // The driver cannot tell the size, and a forward-only result cannot be counted without losing
        // its rows: read the first one now, so that an empty result is known as such.
        m_readAhead = m_query->next();
        // next() refuses both for an empty result and for a failed read; the error type tells them
        // apart, and just the first case counts as zero rows.
        if (!m_readAhead) {
            const QSqlError error = m_query->lastError();
            if (error.type() != QSqlError::NoError) {
                setError(error.text() + QLatin1Char('\n') + text, error.type());
                return false;
            }
            m_rowCount = 0;
        }
    }
    return true;
}

QStringList PXReportSQLDataSource::primaryKeyValuesAhead()
{
    return m_query ? PXReportSqlRunAhead::keysAhead(*m_query, m_forwardOnly, *this) : QStringList();
}

bool PXReportSQLDataSource::runsAhead() const
{
    return PXReportSqlRunAhead::possible(m_query, statementRunner(), specification());
}

void PXReportSQLDataSource::runAhead(const QStringList &keys)
{
    // The query supplies the driver and the connection, so a source that is not open sends
    // nothing.
    if (!runsAhead() || keys.isEmpty())
        return;
    const QSqlDriver *driver = m_query->driver();
    PXReportSqlRunAhead::run(*m_query, m_forwardOnly, keys,
                             [this, driver](const QString &key) { return m_statements.statementFor(key, driver); },
                             statementRunner(), this);
}

void PXReportSQLDataSource::setKeysAhead(PXReportKeysAhead *keys)
{
    // Kept as a bare pointer until the next execQuery() takes it, so the object must live until
    // then.
    m_keysAhead = keys;
}

bool PXReportSQLDataSource::statementAtOpening(PXReportRenderContext *context, QSqlDatabase &db, QString &text)
{
    // A child's statement waits for its parent's row.
    if (openRole() != OpenBegin || isOpened() || m_query || !isEnabled() || specification().isEmpty()
        || connectionMode() == ExternalConnection || !statementRunner()
        || !PXReportSqlRunAhead::dependsOnlyOnKey(specification()))
        return false;
    // Its opening evaluates it again, to the same statement while the report's parameters stay as they are.
    evaluate(context);
    db = PXReportSqlConnection::internal(qobject_cast<const PXReportDef *>(parent()), m_evaluatedConnectionId);
    // The connection is taken as it stands and not opened here. The caller's db may thus be filled
    // although the answer is false; text is set just with true.
    if (!db.isValid() || !db.isOpen() || !db.driver())
        return false;
    const PXReportSqlStatementBuilder::Statement statement = m_statements.statementFor(foreignKeyValue(), db.driver());
    if (!statement.readOnly)
        return false;
    text = statement.text;
    return true;
}

bool PXReportSQLDataSource::statementsAtOpening(PXReportRenderContext *context,
                                                QVector<OpeningStatement> &statements)
{
    QSqlDatabase db;
    QString text;
    if (statementAtOpening(context, db, text))
        statements.append({db, text, this});
    // True also when no statement was added.
    return true;
}

bool PXReportSQLDataSource::update()
{
    // A source that is open keeps its connection and runs the statement for the new key; one that
    // is closed goes through the whole opening.
    if (m_query || isOpened())
        return execQuery();
    return open();
}

bool PXReportSQLDataSource::close()
{
    // The query has to go before the connection it runs on. The evaluated statement is kept, so
    // opening again without evaluate() runs the text evaluated last.
    deleteQuery();
    m_connection.close();
    setOpened(false);
    currentRowRef() = 0;
    return true;
}

void PXReportSQLDataSource::syncCurrentRow()
{
    if (!m_query)
        return;
    const int at = m_query->at();
    // After a step back the query itself has not moved: with the query on row 3 the source reports
    // row 2. Qt's negative positions, -1 before the first row and -2 after the last, pass through
    // unchanged.
    currentRowRef() = (m_forwardOnly && m_forwardOnlyState == SteppedBack && at > 0) ? at - 1 : at;
}

bool PXReportSQLDataSource::first()
{
    if (!m_query)
        return false;
    // A forward-only result cannot be rewound, so this succeeds just from before the first row;
    // later it is false, even on row 0.
    if (m_forwardOnly)
        return m_forwardOnlyState == BeforeFirst ? next() : false;
    const bool moved = m_query->first();
    syncCurrentRow();
    return moved;
}

bool PXReportSQLDataSource::last()
{
    if (!m_query)
        return false;
    // Forward-only mode does not read on to the last row, which would lose those between. It stays
    // where it is, or past the end steps back to the kept row.
    if (m_forwardOnly) {
        if (!m_query->isValid())
            previous();
        return true;
    }
    const bool moved = m_query->last();
    syncCurrentRow();
    return moved;
}

bool PXReportSQLDataSource::next()
{
    if (!m_query)
        return false;
    if (m_forwardOnly) {
        // The query stands on row 0 already; moving it here would skip that row. Only the state
        // changes.
        if (m_readAhead) {
            // The first row, read when the query ran.
            m_readAhead = false;
            m_previousRecord = QSqlRecord();
            m_forwardOnlyState = OnRow;
            syncCurrentRow();
            return true;
        }
        if (m_forwardOnlyState == SteppedBack) {
            // Back to the query's row; after the end there is none to go back to.
            if (!m_query->isValid())
                return false;
            m_forwardOnlyState = OnRow;
            syncCurrentRow();
            return true;
        }
        // The row about to be left is copied first, as the driver cannot give it again. With rows
        // A and B, the call on B keeps B and then fails; previous() switches to SteppedBack, and
        // value() goes on giving B after the end. An empty result keeps nothing and stays before
        // its first row.
        m_previousRecord = m_query->isValid() ? m_query->record() : QSqlRecord();
        if (!m_query->next()) {
            if (reachedEnd())
                previous();
            return false;
        }
        m_forwardOnlyState = OnRow;
        syncCurrentRow();
        return true;
    }
    if (!m_query->next()) {
        // Past the end a scrollable query goes back to its last row, so that the values of that
        // row can still be read. After an error it is left where it stopped.
        if (reachedEnd()) {
            m_query->last();
            syncCurrentRow();
        }
        return false;
    }
    syncCurrentRow();
    return true;
}

bool PXReportSQLDataSource::reachedEnd()
{
    // next() gives the same false at the end and on a failed read. The end flag is set just for
    // the first, so that a result broken off halfway is not taken for complete.
    const QSqlError error = m_query->lastError();
    if (error.type() != QSqlError::NoError) {
        setError(error.text(), error.type());
        return false;
    }
    eofFlag() = true;
    return true;
}

bool PXReportSQLDataSource::previous()
{
    if (!m_query)
        return false;
    if (m_forwardOnly) {
        // One row is kept, so a second step back in a row is refused, as is one from before the
        // first row.
        if (m_forwardOnlyState != OnRow || m_previousRecord.isEmpty())
            return false;
        m_forwardOnlyState = SteppedBack;
        syncCurrentRow();
        return true;
    }
    if (!m_query->previous()) {
        // Before the first row the query is put back on it, so the source stays on row 0 with the
        // flag set and the answer false.
        bofFlag() = true;
        m_query->first();
        syncCurrentRow();
        return false;
    }
    syncCurrentRow();
    return true;
}

bool PXReportSQLDataSource::seek(int row)
{
    // A row below -1 is accepted without any move, with or without a query.
    if (row < -1)
        return true;
    if (!m_query)
        return false;
    if (m_forwardOnly) {
        // The query is on row 0, but seen from outside the source is still before it, which is
        // what row -1 asks for.
        if (m_readAhead && row == -1)
            return true;
        if (m_readAhead) {
            m_readAhead = false;
            m_previousRecord = QSqlRecord();
            // Row 0 is handed over without a move. For a later row the code goes on to the general
            // seek, which starts from row 0.
            if (row == 0) {
                m_forwardOnlyState = OnRow;
                syncCurrentRow();
                return true;
            }
        }
        const int at = m_query->at();
        if (row == -1)
            return at < 0 && m_forwardOnlyState == BeforeFirst;
        if (row < at)
            return false;
        if (row == at) {
            m_forwardOnlyState = OnRow;
            return true;
        }
        // Moving from row 2 to row 5 reads over rows 3 and 4, and none of them is kept, so
        // previous() is refused straight after a jump.
        const bool moved = m_query->seek(row);
        m_previousRecord = QSqlRecord();
        m_forwardOnlyState = moved ? OnRow : BeforeFirst;
        syncCurrentRow();
        return moved;
    }
    if (row == -1) {
        // Qt returns false for this move although it does place the query before the first row, so
        // its result is not used.
        m_query->seek(QSql::BeforeFirstRow);
        currentRowRef() = -1;
        return true;
    }
    const bool moved = m_query->seek(row);
    syncCurrentRow();
    return moved;
}

bool PXReportSQLDataSource::hasNext()
{
    if (!m_query)
        return false;
    bool more = false;
    if (m_forwardOnly) {
        // The row read early has not been given out yet, so it is the next one.
        if (m_readAhead)
            more = true;
        else if (m_forwardOnlyState == SteppedBack)
            more = m_query->isValid();
        else if (m_query->at() != QSql::AfterLastRow)
            more = m_query->at() + 1 < rowCount();
    } else if (m_query->next()) {
        // The look ahead moves the query and puts it back. It calls the query directly, because
        // this class's own next() and previous() would change the flags and the current row.
        m_query->previous();
        more = true;
    } else {
        m_query->previous();
    }
    // A source without further rows passes the question on: while its parent has another row, the
    // answer is yes.
    if (!more && parentSource())
        return parentSource()->hasNext();
    return more;
}

int PXReportSQLDataSource::size()
{
    if (!m_query)
        return 0;
    // Counted at most once per result, as the count can cost a full read; execQuery() sets it back
    // to unknown.
    if (m_rowCount < 0)
        m_rowCount = countRows();
    return m_rowCount;
}

// The rows of a result whose size the driver cannot tell (SQLite): unknown is not "not empty".
int PXReportSQLDataSource::countRows()
{
    if (!m_forwardOnly) {
        // The count is the last position plus one, and then the old position is restored: on row 2
        // of 5 the query goes to row 4, gives 5 and returns to row 2. A query past the end gets
        // there again with one step from the last row.
        const int at = m_query->at();
        const int count = m_query->last() ? m_query->at() + 1 : 0;
        if (at >= 0) {
            m_query->seek(at);
        } else if (at == QSql::AfterLastRow && count > 0) {
            m_query->next();
        } else {
            m_query->seek(QSql::BeforeFirstRow);
        }
        return count;
    }
    // Forward-only with a first row: the same text once more, only to count.
    int count = 0;
    // A second query on the same connection, found by name, leaves the rows of m_query where they
    // are.
    QSqlQuery counter(QSqlDatabase::database(m_connection.name(), false));
    counter.setForwardOnly(true);
    if (execStatement(counter, m_executedQuery)) {
        while (counter.next())
            ++count;
    }
    // A forward-only result that ran without error and is still uncounted has a first row already
    // read, as an empty one was set to 0. At least 1 is therefore right even when the counting
    // statement fails.
    return qMax(1, count);
}

int PXReportSQLDataSource::rowCount()
{
    return size();
}

int PXReportSQLDataSource::columnCount()
{
    return m_query ? m_query->record().count() : -1;
}

QString PXReportSQLDataSource::columnName(int i)
{
    return m_query ? m_query->record().fieldName(i) : QString();
}

bool PXReportSQLDataSource::hasColumn(const QString &name)
{
    return m_query && m_query->record().contains(name);
}

bool PXReportSQLDataSource::hasColumn(int i)
{
    return m_query && i >= 0 && i < m_query->record().count();
}

int PXReportSQLDataSource::columnIndexByName(const QString &name)
{
    if (!m_query)
        return -1;
    // The fields are the result's, from its execution on: each name is looked up once per result.
    const auto known = m_columnIndexes.constFind(name);
    if (known != m_columnIndexes.constEnd())
        return known.value();
    // A name that is not found is remembered too, as -1, so asking for it again costs no second
    // search.
    const int index = m_query->record().indexOf(name);
    m_columnIndexes.insert(name, index);
    return index;
}

bool PXReportSQLDataSource::isValid()
{
    // With the first row read early the query is valid, but the source is still before that row.
    // Past the end of a forward-only result this is false as well, although value() still gives
    // the kept row.
    return m_query && !m_readAhead && m_query->isValid();
}

QVariant PXReportSQLDataSource::value(int column, bool *ok, int role)
{
    if (!m_query)
        return QVariant();
    // This role asks for the column's name instead of its value and needs no current row.
    if (role == -5)
        return m_query->record().fieldName(column);
    if (!m_forwardOnly) {
        // A scrollable result sets ok even without a current row; the value is empty then.
        if (ok)
            *ok = true;
        return m_query->isValid() ? m_query->value(column) : QVariant();
    }
    // The state decides where a value comes from: the query while the source is on its row, the
    // copied record after a step back.
    switch (m_forwardOnlyState) {
    case OnRow:
        if (m_query->isValid()) {
            if (ok)
                *ok = true;
            return m_query->value(column);
        }
        if (ok)
            *ok = false;
        return QVariant();
    case SteppedBack:
        if (m_previousRecord.isEmpty()) {
            if (ok)
                *ok = false;
            return QVariant();
        }
        if (ok)
            *ok = true;
        return m_previousRecord.value(column);
    default:
        // Before the first row there is no value, and ok stays as the caller set it.
        return QVariant();
    }
}

QVariant PXReportSQLDataSource::value(const QString &column, bool *ok, int role)
{
    // These two names are not looked up: both give the text "0" with ok set, so a column with such
    // a name is reached by its index.
    if (column == QLatin1String("0") || column == QLatin1String("1")) {
        if (ok)
            *ok = true;
        return QStringLiteral("0");
    }
    // Negative both for an unknown name and when there is no query; either way a warning is logged
    // and ok becomes false.
    const int index = columnIndexByName(column);
    if (index < 0) {
        qWarning("Column '%s' not found in %s", qPrintable(column), qPrintable(id()));
        if (ok)
            *ok = false;
        return QVariant();
    }
    return value(index, ok, role);
}

QStringList PXReportSQLDataSource::columnNames()
{
    // The names are picked from the text of the query, so this works before the source is opened,
    // but they need not match the columns of the result. "SELECT id, name AS title FROM t" gives
    // id, name and title: the alias and the column under it are both listed. With "t.id" the
    // table's name is listed as well.
    static const QRegularExpression separators(QStringLiteral("\\W+"));
    const QStringList pieces = specification().split(separators, Qt::SkipEmptyParts);
    QStringList names;
    for (const QString &piece : pieces) {
        // The search ends at the first FROM, so tables and conditions after it add no names.
        if (piece.compare(QLatin1String("from"), Qt::CaseInsensitive) == 0)
            break;
        if (piece.compare(QLatin1String("select"), Qt::CaseInsensitive) == 0
            || piece.compare(QLatin1String("as"), Qt::CaseInsensitive) == 0
            || piece.compare(QLatin1String("show"), Qt::CaseInsensitive) == 0)
            continue;
        if (names.contains(piece, Qt::CaseInsensitive))
            continue;
        // Drops numbers such as 10 from the text; a single digit stays in the list.
        if (piece.size() >= 2 && piece.at(0).isDigit())
            continue;
        names.append(piece);
    }
    return names;
}
