#include "engine/datasources/pxreportsqldatasource.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSqlDatabase>
#include <QSqlDriver>
#include <QSqlError>
#include <QSqlField>
#include <QSqlQuery>
#include <QUuid>
#include <QtDebug>

#include "engine/definition/pxreportdef.h"
#include "engine/definition/pxreporterror.h"
#include "engine/pxreportrendercontext.h"
#include "engine/definition/pxreportxmlreader.h"
#include "engine/datasources/pxreportsqldialect.h"
#include "engine/datasources/pxreportstatementrunner.h"

namespace {

// A value of the evaluated query is kept apart until the driver is known; in the text it stands
// as a mark made of two noncharacters around its index.
const QChar ValueMarkOpen(0xFDD0);
const QChar ValueMarkClose(0xFDD1);
// Shapes whose verdict a thread keeps; texts with values that are not numbers each make their own.
constexpr int MaxKeptVerdicts = 256;

QString driverQuoted(const QString &value, const QSqlDriver *driver)
{
    const QString text = value.isNull() ? QStringLiteral("") : value;
    if (driver) {
        QSqlField field(QString(), QVariant::String);
        field.setValue(text);
        const QString formatted = driver->formatValue(field);
        if (formatted.size() >= 2 && formatted.startsWith(QLatin1Char('\'')) && formatted.endsWith(QLatin1Char('\'')))
            return formatted;
    }
    // Standard SQL quoting; backslashes doubled too, for servers that read them as escapes.
    QString escaped = text;
    escaped.replace(QLatin1Char('\\'), QLatin1String("\\\\"));
    escaped.replace(QLatin1Char('\''), QLatin1String("''"));
    return QLatin1Char('\'') + escaped + QLatin1Char('\'');
}

// -?[0-9]+(\.[0-9]+)? and at most one line feed after it (what the pattern's end once allowed), scanned by
// hand: every value spliced into a statement passes here.
bool isPlainSqlNumber(const QString &value)
{
    int end = value.size();
    if (end > 0 && value.at(end - 1) == QLatin1Char('\n'))
        --end;
    int i = 0;
    if (i < end && value.at(i) == QLatin1Char('-'))
        ++i;
    const auto digits = [&] {
        const int from = i;
        while (i < end && value.at(i) >= QLatin1Char('0') && value.at(i) <= QLatin1Char('9'))
            ++i;
        return i > from;
    };
    if (!digits())
        return false;
    if (i < end && value.at(i) == QLatin1Char('.')) {
        ++i;
        if (!digits())
            return false;
    }
    return i == end;
}

QString markFor(int index)
{
    return ValueMarkOpen + QString::number(index) + ValueMarkClose;
}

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
    deleteQuery();
    closeExternalConnection();
}

bool PXReportSQLDataSource::read(PXReportXMLReader *reader)
{
    if (reader->isAttrib(QStringLiteral("host")))
        m_hostName = reader->attribToString(QStringLiteral("host"));
    if (reader->isAttrib(QStringLiteral("database")))
        m_databaseName = reader->attribToString(QStringLiteral("database"));
    if (reader->isAttrib(QStringLiteral("user")))
        m_userName = reader->attribToString(QStringLiteral("user"));
    if (reader->isAttrib(QStringLiteral("password")))
        m_password = reader->attribToString(QStringLiteral("password"));
    if (reader->isAttrib(QStringLiteral("port")))
        m_port = reader->attribToString(QStringLiteral("port"));
    if (reader->isAttrib(QStringLiteral("driver")))
        m_driverName = reader->attribToString(QStringLiteral("driver"));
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
        m_connectOptions = reader->attribToString(QStringLiteral("connOpt"));
    if (reader->isAttrib(QStringLiteral("forceUpdateOnStepBackRel")))
        setForceUpdateOnStepBack(reader->attribToBool(QStringLiteral("forceUpdateOnStepBackRel")));
    return true;
}

void PXReportSQLDataSource::evaluate(PXReportRenderContext *context)
{
    const QStringList previousValues = m_evaluatedValues;
    const QString previousQuery = m_evaluatedQuery;
    m_evaluatedValues.clear();
    QString query = specification();
    query.remove(ValueMarkOpen);
    query.remove(ValueMarkClose);
    m_evaluatedConnectionId = connectionId();
    if (context) {
        // The values wait beside the query until the driver that escapes them is known.
        const PXReportRenderContext::Splicer keepApart = [this](const QString &, int, const QString &value) {
            m_evaluatedValues.append(value);
            return markFor(m_evaluatedValues.size() - 1);
        };
        context->evaluateReferences(query, PXReportRenderContext::ParameterReference, keepApart);
        context->evaluateReferences(query, PXReportRenderContext::DataSourceReference, keepApart);
        context->evaluateReferences(m_evaluatedConnectionId, PXReportRenderContext::ParameterReference);
    }
    m_evaluatedQuery = query;
    // A child is evaluated again before each refresh; its statements stand while nothing changed.
    if (m_evaluatedQuery != previousQuery || m_evaluatedValues != previousValues)
        m_statements.clear();
}

QString PXReportSQLDataSource::queryWithValues(const QSqlDriver *driver) const
{
    static const QString idMark = QStringLiteral("{ID}");
    static const QString pkMark = QStringLiteral("{PK}");
    const QString &query = m_evaluatedQuery;
    const PXReportSqlDialect dialect =
        PXReportSqlDialect::primaryOf(driver ? driver->dbmsType() : QSqlDriver::UnknownDbms);
    if (m_prefixScansDriver != driver || m_prefixScans.size() >= MaxKeptStatements) {
        m_prefixScans.clear();
        m_prefixScansDriver = driver;
    }
    QString result;
    result.reserve(query.size() + 64);
    // The value goes in where the text so far ends.
    const auto splice = [&](const QString &value) {
        auto scanned = m_prefixScans.constFind(result);
        if (scanned == m_prefixScans.constEnd())
            scanned = m_prefixScans.insert(result, dialect.scan(result));
        return spliceScanned(dialect, scanned.value(), value, driver);
    };
    int i = 0;
    while (i < query.size()) {
        // The text up to the next mark or brace goes over as it stands.
        int plain = i;
        while (plain < query.size() && query.at(plain) != ValueMarkOpen && query.at(plain) != QLatin1Char('{'))
            ++plain;
        if (plain > i) {
            result += query.midRef(i, plain - i);
            i = plain;
            continue;
        }
        const QChar c = query.at(i);
        if (c == ValueMarkOpen) {
            const int close = query.indexOf(ValueMarkClose, i + 1);
            bool ok = false;
            const int index = close > i ? query.midRef(i + 1, close - i - 1).toInt(&ok) : -1;
            if (ok && index >= 0 && index < m_evaluatedValues.size()) {
                result += splice(m_evaluatedValues.at(index));
                i = close + 1;
                continue;
            }
        } else if (c == QLatin1Char('{') && (query.midRef(i, 4) == idMark || query.midRef(i, 4) == pkMark)) {
            result += splice(foreignKeyValue());
            i += 4;
            continue;
        }
        result += c;
        ++i;
    }
    return result;
}

QString PXReportSQLDataSource::spliceIntoQuery(const QString &query, int position, const QString &value,
                                               const QSqlDriver *driver)
{
    const PXReportSqlDialect dialect =
        PXReportSqlDialect::primaryOf(driver ? driver->dbmsType() : QSqlDriver::UnknownDbms);
    return spliceScanned(dialect, dialect.scan(query.left(position)), value, driver);
}

QString PXReportSQLDataSource::spliceScanned(const PXReportSqlDialect &dialect, const PXReportSqlDialect::Scan &scanned,
                                             const QString &value, const QSqlDriver *driver)
{
    QString text = value.isNull() ? QStringLiteral("") : value;
    switch (scanned.context) {
    case PXReportSqlDialect::SingleQuoted: {
        const QString quoted = driverQuoted(text, driver);
        return quoted.mid(1, quoted.size() - 2);
    }
    case PXReportSqlDialect::EscapeQuoted:
        text.replace(QLatin1Char('\\'), QLatin1String("\\\\"));
        text.replace(QLatin1Char('\''), QLatin1String("''"));
        return text;
    case PXReportSqlDialect::DoubleQuoted:
        if (dialect.backslashEscapes(scanned.context))
            text.replace(QLatin1Char('\\'), QLatin1String("\\\\"));
        text.replace(QLatin1Char('"'), QLatin1String("\"\""));
        return text;
    case PXReportSqlDialect::BackQuoted:
        text.replace(QLatin1Char('`'), QLatin1String("``"));
        return text;
    case PXReportSqlDialect::Bracketed:
        text.replace(QLatin1Char(']'), QLatin1String("]]"));
        return text;
    case PXReportSqlDialect::DollarQuoted:
    case PXReportSqlDialect::QuoteOperator:
        // Nothing escapes inside: the value must not hold what ends the literal.
        text.replace(scanned.closer, scanned.closer.left(1) + QLatin1Char(' ') + scanned.closer.mid(1));
        return text;
    case PXReportSqlDialect::LineComment:
        text.replace(QLatin1Char('\n'), QLatin1Char(' '));
        text.replace(QLatin1Char('\r'), QLatin1Char(' '));
        return text;
    case PXReportSqlDialect::BlockComment:
        text.replace(QLatin1String("*/"), QLatin1String("* /"));
        if (dialect.nestedComments())
            text.replace(QLatin1String("/*"), QLatin1String("/ *"));
        return text;
    case PXReportSqlDialect::Code:
        break;
    }
    if (isPlainSqlNumber(text))
        return text.startsWith(QLatin1Char('-')) ? QLatin1Char('(') + text + QLatin1Char(')') : text;
    return driverQuoted(text, driver);
}

bool PXReportSQLDataSource::isReadOnlyStatement(const QString &query)
{
    return isReadOnlyStatement(query, QSqlDriver::MySqlServer);
}

bool PXReportSQLDataSource::isReadOnlyStatement(const QString &query, QSqlDriver::DbmsType dbms)
{
    return PXReportSqlDialect::isReadOnlyStatement(query, dbms);
}

QString PXReportSQLDataSource::withoutReconnect(const QString &connectOptions)
{
    QStringList kept;
    const QStringList parts = connectOptions.split(QLatin1Char(';'), Qt::SkipEmptyParts);
    for (const QString &part : parts) {
        const QString option = part.trimmed();
        const QString name = option.section(QLatin1Char('='), 0, 0).trimmed();
        if (option.isEmpty() || name.compare(QLatin1String("MYSQL_OPT_RECONNECT"), Qt::CaseInsensitive) == 0)
            continue;
        kept.append(option);
    }
    return kept.join(QLatin1Char(';'));
}

void PXReportSQLDataSource::setError(const QString &message, int code)
{
    PXReportError *record = errorRecord();
    if (!record) {
        if (auto *def = qobject_cast<PXReportDef *>(parent()))
            record = def->errorRecord();
    }
    if (record)
        record->setError(message, code);
}

void PXReportSQLDataSource::deleteQuery()
{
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
    if (m_query || specification().isEmpty())
        return false;

    if (m_evaluatedQuery.isEmpty()) {
        // evaluate was not called: the query runs as written.
        m_evaluatedQuery = specification();
        m_evaluatedQuery.remove(ValueMarkOpen);
        m_evaluatedQuery.remove(ValueMarkClose);
        m_evaluatedValues.clear();
        m_statements.clear();
        m_evaluatedConnectionId = connectionId();
    }

    QString connectionName;
    if (connectionMode() == ExternalConnection) {
        if (!openExternalConnection())
            return false;
        connectionName = m_externalConnectionName;
    } else {
        const auto *def = qobject_cast<const PXReportDef *>(parent());
        if (def && !def->connectionName().isEmpty())
            connectionName = def->connectionName();
        else if (!m_evaluatedConnectionId.isEmpty())
            connectionName = m_evaluatedConnectionId;
        else
            connectionName = QLatin1String(QSqlDatabase::defaultConnection);
    }

    QSqlDatabase db = QSqlDatabase::database(connectionName, false);
    if (!db.isValid()) {
        setError(trSource("Database is not connected or invalid in \"%1\" data source.").arg(id()), -1);
        db = QSqlDatabase();
        closeExternalConnection();
        return false;
    }
    if (!m_connectOptions.isEmpty() && connectionMode() != ExternalConnection)
        db.setConnectOptions(withoutReconnect(m_connectOptions));
    if (!db.isOpen())
        db.open();
    m_connectionName = connectionName;

    m_query = new QSqlQuery(db);
    m_query->setForwardOnly(m_forwardOnly);

    if (!execQuery()) {
        deleteQuery();
        db = QSqlDatabase();
        closeExternalConnection();
        return false;
    }
    setOpened(true);
    return true;
}

bool PXReportSQLDataSource::execQuery()
{
    if (!m_query)
        return false;
    // A child's statement comes again with each key of its parent, in each pass: the text for a key
    // is the same until the query is evaluated again.
    QString text;
    bool readOnly = false;
    statementFor(m_query->driver(), text, readOnly);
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
    if (!readOnly) {
        setError(trSource("Not a valid SQL statement: %1").arg(text), m_query->lastError().type());
        return false;
    }
    if (!execStatement(*m_query, text)) {
        const QSqlError error = m_query->lastError();
        setError(error.text() + QLatin1Char('\n') + text, error.type());
        return false;
    }
    m_rowCount = m_query->size();
    if (m_rowCount < 0 && m_forwardOnly) {
        // The driver cannot tell the size, and a forward-only result cannot be counted without losing
        // its rows: read the first one now, so that an empty result is known as such.
        m_readAhead = m_query->next();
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

void PXReportSQLDataSource::statementFor(const QSqlDriver *driver, QString &text, bool &readOnly)
{
    const QString key = foreignKeyValue();
    const auto known = m_statements.constFind(key);
    if (known != m_statements.constEnd() && m_statementsDriver == driver) {
        // Checked when it was made: the same text for the same driver gets the same verdict.
        text = known->text;
        readOnly = known->readOnly;
        return;
    }
    if (m_statementsDriver != driver || m_statements.size() >= MaxKeptStatements) {
        m_statements.clear();
        m_statementsDriver = driver;
    }
    text = queryWithValues(driver).trimmed();
    readOnly = isReadOnlyQuery(text, driver ? driver->dbmsType() : QSqlDriver::UnknownDbms);
    m_statements.insert(key, KeptStatement{text, readOnly});
}

QStringList PXReportSQLDataSource::primaryKeyValuesAhead()
{
    // Read on the query's own cursor, which goes back where it stood: the source's row stays as it is.
    QStringList keys;
    if (!m_query || m_forwardOnly || !m_query->isActive() || !m_query->isSelect())
        return keys;
    const int at = m_query->at();
    if (at < 0)
        return keys;
    for (int row = at + 1; m_query->seek(row); ++row)
        keys.append(primaryKeyValue());
    m_query->seek(at);
    return keys;
}

bool PXReportSQLDataSource::runsAhead() const
{
    // A value of another source in the text could change with the parent's row.
    return m_query && m_query->driver() && statementRunner() && statementRunner()->keepsMore()
           && !specification().contains(QLatin1String("$D{"));
}

void PXReportSQLDataSource::runAhead(const QStringList &keys)
{
    if (!runsAhead() || keys.isEmpty())
        return;
    // The texts the refreshes will make, each kept for its key; a statement that fails here runs again in its
    // refresh, which reports it.
    const QString ownKey = foreignKeyValue();
    QSqlQuery ahead(m_query->driver()->createResult());
    ahead.setForwardOnly(m_forwardOnly);
    ahead.setNumericalPrecisionPolicy(m_query->numericalPrecisionPolicy());
    for (const QString &key : keys) {
        // Past the run's bound the rows are not kept: the refreshes read them themselves.
        if (!statementRunner()->keepsMore())
            break;
        setForeignKeyValue(key);
        QString text;
        bool readOnly = false;
        statementFor(m_query->driver(), text, readOnly);
        if (readOnly)
            execStatement(ahead, text);
    }
    setForeignKeyValue(ownKey);
}

bool PXReportSQLDataSource::isReadOnlyQuery(const QString &query, QSqlDriver::DbmsType dbms)
{
    // A child's statement runs again for every row of its parent with another key: the texts of
    // one template differ in their values only. A value that is a number changes digits only, which
    // the check cannot tell apart (readingShape); any other value gives a shape of its own and is
    // checked as it stands.
    const QString shape = PXReportSqlDialect::readingShape(query, dbms);
    if (!m_checkedShape.isNull() && m_checkedDbms == dbms && m_checkedShape == shape)
        return m_checkedReadOnly;
    // Every unit runs the statements of the same few definitions: the verdict on a shape, which
    // depends on nothing else, is kept for the thread, beyond the source and its run.
    thread_local QHash<QPair<int, QString>, bool> verdicts;
    const QPair<int, QString> key(int(dbms), shape);
    const auto known = verdicts.constFind(key);
    if (known != verdicts.constEnd()) {
        m_checkedReadOnly = known.value();
    } else {
        m_checkedReadOnly = isReadOnlyStatement(query, dbms);
        if (verdicts.size() >= MaxKeptVerdicts)
            verdicts.clear();
        verdicts.insert(key, m_checkedReadOnly);
    }
    m_checkedShape = shape;
    m_checkedDbms = dbms;
    return m_checkedReadOnly;
}

bool PXReportSQLDataSource::update()
{
    if (m_query || isOpened())
        return execQuery();
    return open();
}

bool PXReportSQLDataSource::close()
{
    deleteQuery();
    closeExternalConnection();
    setOpened(false);
    currentRowRef() = 0;
    return true;
}

bool PXReportSQLDataSource::openExternalConnection()
{
    // Unique to this opening, so that two runs of the same definition never share a connection.
    const QString name = m_evaluatedConnectionId + QLatin1Char('_') + id() + QLatin1Char('_')
                         + QUuid::createUuid().toString(QUuid::WithoutBraces);
    if (QSqlDatabase::contains(name)) {
        setError(QObject::tr("Database connection ID %1 is already used.").arg(name), -1);
        return false;
    }
    bool valid = false;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(m_driverName, name);
        valid = db.isValid();
    }
    if (!valid) {
        QSqlDatabase::removeDatabase(name);
        setError(QObject::tr("Could not load database driver: %1").arg(m_driverName), -1);
        return false;
    }
    m_externalConnectionName = name;

    QString errorText;
    {
        QSqlDatabase db = QSqlDatabase::database(name, false);
        db.setHostName(m_hostName);
        QString database = m_databaseName;
        if (database.contains(QLatin1String("{FILE}"))) {
            database.remove(QStringLiteral("{FILE}"));
            database = QFileInfo(database).absoluteFilePath();
        }
        db.setDatabaseName(database);
        db.setUserName(m_userName);
        db.setPassword(m_password);
        if (!m_port.isEmpty())
            db.setPort(m_port.toInt());
        // Options only count when given before the connection opens.
        if (!m_connectOptions.isEmpty())
            db.setConnectOptions(withoutReconnect(m_connectOptions));
        if (!db.open())
            errorText = db.lastError().databaseText();
        if (errorText.isEmpty() && !db.isOpen())
            errorText = db.lastError().text();
    }
    if (!errorText.isEmpty() || !QSqlDatabase::database(name, false).isOpen()) {
        setError(errorText, -1);
        closeExternalConnection();
        return false;
    }
    return true;
}

void PXReportSQLDataSource::closeExternalConnection()
{
    if (m_externalConnectionName.isEmpty())
        return;
    if (QSqlDatabase::contains(m_externalConnectionName))
        QSqlDatabase::removeDatabase(m_externalConnectionName);
    m_externalConnectionName.clear();
}

void PXReportSQLDataSource::syncCurrentRow()
{
    if (!m_query)
        return;
    const int at = m_query->at();
    currentRowRef() = (m_forwardOnly && m_forwardOnlyState == SteppedBack && at > 0) ? at - 1 : at;
}

bool PXReportSQLDataSource::first()
{
    if (!m_query)
        return false;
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
        m_previousRecord = m_query->isValid() ? m_query->record() : QSqlRecord();
        if (!m_query->next()) {
            const QSqlError error = m_query->lastError();
            if (error.type() != QSqlError::NoError) {
                setError(error.text(), error.type());
                return false;
            }
            eofFlag() = true;
            previous();
            return false;
        }
        m_forwardOnlyState = OnRow;
        syncCurrentRow();
        return true;
    }
    if (!m_query->next()) {
        const QSqlError error = m_query->lastError();
        if (error.type() != QSqlError::NoError) {
            setError(error.text(), error.type());
            return false;
        }
        eofFlag() = true;
        m_query->last();
        syncCurrentRow();
        return false;
    }
    syncCurrentRow();
    return true;
}

bool PXReportSQLDataSource::previous()
{
    if (!m_query)
        return false;
    if (m_forwardOnly) {
        if (m_forwardOnlyState != OnRow || m_previousRecord.isEmpty())
            return false;
        m_forwardOnlyState = SteppedBack;
        syncCurrentRow();
        return true;
    }
    if (!m_query->previous()) {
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
    if (row < -1)
        return true;
    if (!m_query)
        return false;
    if (m_forwardOnly) {
        if (m_readAhead && row == -1)
            return true;
        if (m_readAhead) {
            m_readAhead = false;
            m_previousRecord = QSqlRecord();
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
        const bool moved = m_query->seek(row);
        m_previousRecord = QSqlRecord();
        m_forwardOnlyState = moved ? OnRow : BeforeFirst;
        syncCurrentRow();
        return moved;
    }
    if (row == -1) {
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
        if (m_readAhead)
            more = true;
        else if (m_forwardOnlyState == SteppedBack)
            more = m_query->isValid();
        else if (m_query->at() != QSql::AfterLastRow)
            more = m_query->at() + 1 < rowCount();
    } else if (m_query->next()) {
        m_query->previous();
        more = true;
    } else {
        m_query->previous();
    }
    if (!more && parentSource())
        return parentSource()->hasNext();
    return more;
}

int PXReportSQLDataSource::size()
{
    if (!m_query)
        return 0;
    if (m_rowCount < 0)
        m_rowCount = countRows();
    return m_rowCount;
}

// The rows of a result whose size the driver cannot tell (SQLite): unknown is not "not empty".
int PXReportSQLDataSource::countRows()
{
    if (!m_forwardOnly) {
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
    QSqlQuery counter(QSqlDatabase::database(m_connectionName, false));
    counter.setForwardOnly(true);
    if (execStatement(counter, m_executedQuery)) {
        while (counter.next())
            ++count;
    }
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
    const int index = m_query->record().indexOf(name);
    m_columnIndexes.insert(name, index);
    return index;
}

bool PXReportSQLDataSource::isValid()
{
    return m_query && !m_readAhead && m_query->isValid();
}

QVariant PXReportSQLDataSource::value(int column, bool *ok, int role)
{
    if (!m_query)
        return QVariant();
    if (role == -5)
        return m_query->record().fieldName(column);
    if (!m_forwardOnly) {
        if (ok)
            *ok = true;
        return m_query->isValid() ? m_query->value(column) : QVariant();
    }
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
        return QVariant();
    }
}

QVariant PXReportSQLDataSource::value(const QString &column, bool *ok, int role)
{
    if (column == QLatin1String("0") || column == QLatin1String("1")) {
        if (ok)
            *ok = true;
        return QStringLiteral("0");
    }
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
    static const QRegularExpression separators(QStringLiteral("\\W+"));
    const QStringList pieces = specification().split(separators, Qt::SkipEmptyParts);
    QStringList names;
    for (const QString &piece : pieces) {
        if (piece.compare(QLatin1String("from"), Qt::CaseInsensitive) == 0)
            break;
        if (piece.compare(QLatin1String("select"), Qt::CaseInsensitive) == 0
            || piece.compare(QLatin1String("as"), Qt::CaseInsensitive) == 0
            || piece.compare(QLatin1String("show"), Qt::CaseInsensitive) == 0)
            continue;
        if (names.contains(piece, Qt::CaseInsensitive))
            continue;
        if (piece.size() >= 2 && piece.at(0).isDigit())
            continue;
        names.append(piece);
    }
    return names;
}
