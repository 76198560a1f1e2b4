#include "agent/core/tqclogtable.h"

#include "agent/core/tqcagentconnection.h"
#include "agent/core/tqcsettings.h"
#include "agent/core/tqcsettingskeys.h"
#include "agent/core/tqxauditdata.h"

#include <QAtomicPointer>
#include <QDateTime>
#include <QList>
#include <QSqlDriver>
#include <QSqlError>
#include <QSqlQuery>
#include <QStringList>
#include <QVariant>
#include <QVariantList>

#include <limits>

namespace {

QAtomicPointer<TqcLogTable::RowQueue> g_rowQueue;

// Column sizes of the creation statement, for a database that does not tell its own.
QHash<QString, int> declaredSizes()
{
    return {{QStringLiteral("status"), 8},        {QStringLiteral("errorcode"), 20},
            {QStringLiteral("errormessage"), 250}, {QStringLiteral("lotnumber"), 30},
            {QStringLiteral("producttype"), 20},   {QStringLiteral("manufacturer"), 30},
            {QStringLiteral("model"), 60},         {QStringLiteral("serialnumber"), 30},
            {QStringLiteral("user"), 16}};
}

// A column's value as text; NULL stays NULL.
QVariant textOf(const QVariant &value)
{
    if (value.isNull())
        return QVariant(QVariant::String);
    return value.toString();
}

// The statement's values as SQL of digits and hex alone (no value can end its literal or add to the statement),
// the same to the server as bound values (the driver binds a time with its milliseconds) and without the round
// trips of a prepared statement.
QString textLiteral(const QVariant &value)
{
    if (value.isNull())
        return QStringLiteral("NULL");
    return QStringLiteral("_utf8mb4 X'%1'").arg(QString::fromLatin1(value.toString().toUtf8().toHex()));
}

QString timeLiteral(const QDateTime &time)
{
    if (!time.isValid())
        return QStringLiteral("NULL");
    return QLatin1Char('\'') + time.toString(QStringLiteral("yyyy-MM-dd hh:mm:ss.zzz")) + QLatin1Char('\'');
}

int utf8Length(uint codePoint)
{
    if (codePoint < 0x80)
        return 1;
    if (codePoint < 0x800)
        return 2;
    if (codePoint < 0x10000)
        return 3;
    return 4;
}

} // namespace

TqcLogTable::TqcLogTable(const QString &connectionName, Session *session)
    : m_connectionName(connectionName), m_session(session)
{
}

QString TqcLogTable::tableName()
{
    return QStringLiteral("Cust_TPXLog");
}

QString TqcLogTable::createStatement(const QString &table)
{
    return QStringLiteral(
               "CREATE TABLE %1 (  ID INT(11) NOT NULL AUTO_INCREMENT,  Time DATETIME NULL,  Status VARCHAR(8) NULL,  "
               "ErrorCode VARCHAR(20) NULL, ErrorMessage VARCHAR(250) NULL,  UnitID INT(11) NULL,  LotID INT(11) "
               "NULL,  LotNumber VARCHAR(30) NULL,  ProductType VARCHAR(20) NULL,  Manufacturer VARCHAR(30) NULL,  "
               "Model VARCHAR(60) NULL,  SerialNumber VARCHAR(30) NULL,  User VARCHAR(16) NULL,  PRIMARY KEY (ID)); ")
        .arg(table);
}

bool TqcLogTable::receiptLoggingOn()
{
    return TqcSettings::settingsValue(TqcSettingsKeys::ReceiptLogging, false).toBool();
}

bool TqcLogTable::printLoggingOn()
{
    return TqcSettings::settingsValue(TqcSettingsKeys::PrintLogging, false).toBool();
}

bool TqcLogTable::ensureLogTable() const
{
    QSqlDatabase db = QSqlDatabase::database(m_connectionName, true);
    if (!db.isValid() || !db.isOpen())
        return false;
    if (db.tables(QSql::Tables).contains(tableName(), Qt::CaseSensitive))
        return true;
    QSqlQuery create(db);
    return create.exec(createStatement(tableName()));
}

QSqlDatabase TqcLogTable::preparedConnection() const
{
    QSqlDatabase db = QSqlDatabase::database(m_connectionName, true);
    if (!db.isValid() || !db.isOpen())
        return QSqlDatabase();
    if (m_session && m_session->m_set)
        return db;
    QSqlQuery names(db);
    if (m_session && db.driverName() == QLatin1String("QMYSQL")) {
        QString settings = QStringLiteral("SET NAMES utf8mb4, SESSION autocommit = 0");
        if (m_session->m_lockWaitSeconds > 0)
            settings += QStringLiteral(", SESSION wait_timeout = 300, SESSION innodb_lock_wait_timeout = %1")
                            .arg(m_session->m_lockWaitSeconds);
        if (names.exec(settings)) {
            m_session->m_set = true;
            m_session->m_ownTransactions = true;
            // Reading committed rows, a statement-based binary log would refuse the inserts.
            QSqlQuery log(db);
            bool answered = log.exec(QStringLiteral("SELECT @@log_bin, @@SESSION.binlog_format")) && log.next();
            if (answered
                && (!log.value(0).toBool() || log.value(1).toString().toUpper() != QLatin1String("STATEMENT"))) {
                log.finish();
                answered = log.exec(QStringLiteral("SET SESSION TRANSACTION ISOLATION LEVEL READ COMMITTED"));
                m_session->m_unitsInInsert = answered;
            }
            if (!answered && isPassingFailure(log.lastError(), db)) {
                m_session->m_set = false;
                return QSqlDatabase();
            }
            return db;
        }
        if (isPassingFailure(names.lastError(), db))
            return QSqlDatabase();
    }
    // The driver talks utf8mb3, and its automatic reconnection forgets a character set set by statement:
    // set it before every use. A connection the server dropped while idle fails the first statement, which
    // makes the driver reconnect for the next one.
    if (!names.exec(QStringLiteral("SET NAMES utf8mb4")))
        names.exec(QStringLiteral("SET NAMES utf8mb4"));
    if (m_session)
        m_session->m_set = true;
    return db;
}

QHash<QString, TqcLogTable::ColumnLimit> TqcLogTable::columnLimits(const QSqlDatabase &db) const
{
    if (m_session && !m_session->m_limits.isEmpty())
        return m_session->m_limits;
    QHash<QString, ColumnLimit> limits;
    QSqlQuery query(db);
    if (query.exec(QStringLiteral("SELECT COLUMN_NAME, CHARACTER_MAXIMUM_LENGTH, CHARACTER_OCTET_LENGTH "
                                  "FROM information_schema.COLUMNS "
                                  "WHERE TABLE_SCHEMA = DATABASE() AND TABLE_NAME = %1")
                       .arg(textLiteral(tableName())))) {
        while (query.next()) {
            if (query.value(1).isNull())
                continue;   // not a text column
            ColumnLimit limit;
            bool ok = false;
            const qlonglong chars = query.value(1).toLongLong(&ok);
            limit.chars = ok ? int(qMin<qlonglong>(chars, std::numeric_limits<int>::max())) : -1;
            const qlonglong bytes = query.value(2).toLongLong(&ok);
            limit.bytes = ok && !query.value(2).isNull()
                              ? int(qMin<qlonglong>(bytes, std::numeric_limits<int>::max()))
                              : -1;
            limits.insert(query.value(0).toString().toLower(), limit);
        }
    }
    // The sizes a session keeps are the table's own; those of the creation statement are asked for again.
    if (m_session)
        m_session->m_limits = limits;
    if (limits.isEmpty()) {
        const QHash<QString, int> sizes = declaredSizes();
        for (auto it = sizes.cbegin(); it != sizes.cend(); ++it)
            limits.insert(it.key(), ColumnLimit{it.value(), -1});
    }
    return limits;
}

QString TqcLogTable::fitted(const QString &text, int maxChars, int maxBytes)
{
    if (text.isNull())
        return text;
    int chars = 0;
    int bytes = 0;
    int end = 0;
    while (end < text.size()) {
        int units = 1;
        uint codePoint = text.at(end).unicode();
        if (text.at(end).isHighSurrogate() && end + 1 < text.size() && text.at(end + 1).isLowSurrogate()) {
            codePoint = QChar::surrogateToUcs4(text.at(end), text.at(end + 1));
            units = 2;
        }
        const int width = utf8Length(codePoint);
        if ((maxChars >= 0 && chars + 1 > maxChars) || (maxBytes >= 0 && bytes + width > maxBytes))
            break;
        ++chars;
        bytes += width;
        end += units;
    }
    return end == text.size() ? text : text.left(end);
}

bool TqcLogTable::logReceipt(const TqxAuditData &unit) const
{
    if (!receiptLoggingOn())
        return false;
    return writeReceiptRow(unit);
}

TqcLogTable::Row TqcLogTable::receiptRow(const TqxAuditData &unit)
{
    Row row;
    row.kind = Row::Receipt;
    row.time = QDateTime::currentDateTime();
    row.status = QStringLiteral("RECV");
    row.errorCode = QStringLiteral("");
    row.errorMessage = QStringLiteral("");
    row.unitId = unit.nUnitID;
    row.lotId = unit.nLotID;
    return row;
}

TqcLogTable::Row TqcLogTable::printRow(const QString &sessionName, uint nUnitID, bool bPreAction, bool bSuccess,
                                       const QString &sErrorMsg)
{
    Row row;
    row.kind = Row::Print;
    row.time = QDateTime::currentDateTime();
    row.status = bPreAction ? QStringLiteral("PRINT") : bSuccess ? QStringLiteral("OK") : QStringLiteral("ERROR");
    row.errorCode = sessionName.right(1);
    row.errorMessage = bSuccess ? QStringLiteral("") : sErrorMsg;
    row.unitId = nUnitID;
    return row;
}

void TqcLogTable::setRowQueue(RowQueue *queue)
{
    g_rowQueue.storeRelease(queue);
}

TqcLogTable::RowQueue *TqcLogTable::rowQueue()
{
    return g_rowQueue.loadAcquire();
}

bool TqcLogTable::queueOrWrite(const Row &row) const
{
    // A row the queue cannot keep is not written here either: the caller is the GUI thread, and the database may
    // not answer.
    if (RowQueue *queue = rowQueue())
        return queue->enqueueLogRow(row, m_connectionName);
    // Without one, the agent's connection is written on by its owner, on its thread; the outcome is not waited for.
    if (TqcAgentConnection::handOver(m_connectionName, [row](const QString &connection) {
            TqcLogTable(connection).writeRow(row);
        }))
        return true;
    return writeRow(row) == Outcome::Written;
}

bool TqcLogTable::writeReceiptRow(const TqxAuditData &unit) const
{
    return queueOrWrite(receiptRow(unit));
}

bool TqcLogTable::writePrintRow(const QString &sessionName, uint nUnitID, bool bPreAction, bool bSuccess,
                                const QString &sErrorMsg) const
{
    return queueOrWrite(printRow(sessionName, nUnitID, bPreAction, bSuccess, sErrorMsg));
}

bool TqcLogTable::isPassingFailure(const QSqlError &error, const QSqlDatabase &db)
{
    if (!db.isValid() || !db.isOpen() || error.type() == QSqlError::ConnectionError)
        return true;
    // Lost or refused connections (client side), a server going down, lock time-outs and deadlocks, and a
    // connection the server ended.
    static const QStringList passing = {QStringLiteral("2002"), QStringLiteral("2003"), QStringLiteral("2006"),
                                        QStringLiteral("2013"), QStringLiteral("2055"), QStringLiteral("1053"),
                                        QStringLiteral("1205"), QStringLiteral("1213"), QStringLiteral("1927"),
                                        QStringLiteral("4031")};
    return passing.contains(error.nativeErrorCode().trimmed());
}

TqcLogTable::Outcome TqcLogTable::failure(const QSqlError &error, const QSqlDatabase &db) const
{
    return isPassingFailure(error, db) ? Outcome::Unreachable : Outcome::Refused;
}

TqcLogTable::Outcome TqcLogTable::writeRow(const Row &row, const std::function<bool(qint64)> &beforeCommit) const
{
    return writeRows({row}, beforeCommit);
}

TqcLogTable::Outcome TqcLogTable::writeRows(const QList<Row> &rows, const std::function<bool(qint64)> &beforeCommit,
                                            int *rowsWritten) const
{
    if (rowsWritten)
        *rowsWritten = 0;
    QSqlDatabase db = preparedConnection();
    if (!db.isValid())
        return Outcome::Unreachable;
    // One transaction when the caller wants to know the rows' first ID before they are committed, and always on
    // a connection of its own transactions, where whatever a write began (a read's snapshot) ends with it.
    const bool own = m_session && m_session->m_ownTransactions;
    const bool together = bool(beforeCommit);
    auto rollBack = [&](const QSqlError &error) {
        const Outcome outcome = failure(error, db);
        if (own || together)
            db.rollback();
        return outcome;
    };
    if (together && !own && !db.transaction())
        return failure(db.lastError(), db);

    // One statement for each run of rows of one kind, in order. The print rows' units are read first where the
    // insert cannot read them itself, all in one statement: the inserts then run on a connection with no open
    // result.
    QList<QList<Row>> runs;
    for (int begin = 0; begin < rows.size();) {
        int end = begin + 1;
        while (end < rows.size() && rows.at(end).kind == rows.at(begin).kind)
            ++end;
        runs << rows.mid(begin, end - begin);
        begin = end;
    }
    QHash<QString, ColumnLimit> limits;
    QStringList statements;
    QList<int> counted;   // rows each statement writes, -1 where its own count tells
    QList<Row> unitsToRead;
    for (const QList<Row> &run : qAsConst(runs)) {
        if (run.first().kind == Row::Receipt) {
            statements << receiptInsert(run);
            counted << -1;
            continue;
        }
        if (limits.isEmpty())
            limits = columnLimits(db);
        const QString statement = m_session && m_session->m_unitsInInsert ? printInsertSelect(run, limits) : QString();
        statements << statement;
        counted << -1;
        if (statement.isEmpty())
            unitsToRead << run;
    }
    if (!unitsToRead.isEmpty()) {
        QSqlError error;
        const QHash<uint, QList<QVariantList>> units = unitRows(db, unitsToRead, &error);
        if (error.isValid())
            return rollBack(error);
        for (int i = 0; i < runs.size(); ++i) {
            if (runs.at(i).first().kind == Row::Print && statements.at(i).isEmpty())
                statements[i] = printInsert(runs.at(i), units, limits, &counted[i]);
        }
    }
    for (int i = statements.size() - 1; i >= 0; --i) {
        if (statements.at(i).isEmpty()) {
            statements.removeAt(i);
            counted.removeAt(i);
        }
    }

    qint64 firstId = -1;
    int written = 0;
    auto take = [&](const QSqlQuery &insert, int statement) {
        const int inserted = insert.numRowsAffected();
        if (inserted > 0 && firstId < 0)
            firstId = insert.lastInsertId().toLongLong();
        written += counted.at(statement) >= 0 ? counted.at(statement) : qMax(0, inserted);
    };
    // Across a network each request's round trip counts: the statements go in one request, read back result
    // by result, where the driver reads several results. Every value in them is a literal of digits or hex, so
    // nothing but the statements' own separators ends one.
    const bool oneRequest = statements.size() > 1 && db.driverName() == QLatin1String("QMYSQL")
                          && db.driver()->hasFeature(QSqlDriver::MultipleResultSets);
    if (oneRequest) {
        QSqlQuery insert(db);
        if (!insert.exec(statements.join(QStringLiteral(";\n"))))
            return rollBack(insert.lastError());
        take(insert, 0);
        for (int i = 1; i < statements.size(); ++i) {
            if (!insert.nextResult())
                return rollBack(insert.lastError());
            take(insert, i);
        }
    } else {
        for (int i = 0; i < statements.size(); ++i) {
            QSqlQuery insert(db);
            if (!insert.exec(statements.at(i)))
                return rollBack(insert.lastError());
            take(insert, i);
        }
    }
    if (firstId < 0) {
        if (own || together)
            db.rollback();
        return Outcome::NothingToWrite;
    }
    if (together && !beforeCommit(firstId)) {
        db.rollback();
        return Outcome::Unreachable;
    }
    if ((own || together) && !db.commit())
        return Outcome::Unreachable;
    if (rowsWritten)
        *rowsWritten = written;
    return Outcome::Written;
}

QString TqcLogTable::fittedText(const QHash<QString, ColumnLimit> &limits, const QString &column,
                                const QVariant &value)
{
    // A text longer than its column makes a strict server refuse the whole row: the row goes in cut.
    if (value.isNull())
        return textLiteral(value);
    const ColumnLimit limit = limits.value(column.toLower());
    return textLiteral(fitted(value.toString(), limit.chars, limit.bytes));
}

QString TqcLogTable::receiptInsert(const QList<Row> &rows)
{
    QStringList values;
    for (const Row &row : rows)
        values << QStringLiteral("(%1, %2, %3, %4, %5, %6)")
                      .arg(timeLiteral(row.time), textLiteral(row.status), textLiteral(row.errorCode),
                           textLiteral(row.errorMessage), QString::number(row.unitId), QString::number(row.lotId));
    return QStringLiteral("INSERT INTO %1 (Time, Status, ErrorCode, ErrorMessage, UnitID, LotID)  VALUES %2")
        .arg(tableName(), values.join(QStringLiteral(", ")));
}

QHash<uint, QList<QVariantList>> TqcLogTable::unitRows(const QSqlDatabase &db, const QList<Row> &rows,
                                                       QSqlError *error)
{
    QStringList ids;
    for (const Row &row : rows) {
        const QString id = QString::number(row.unitId);
        if (!ids.contains(id))
            ids << id;
    }
    QHash<uint, QList<QVariantList>> units;
    QSqlQuery unit(db);
    if (!unit.exec(QStringLiteral("SELECT u.UnitID, l.LotID, l.Number, u.ProductType, u.Model, u.Manufacturer, "
                                  "u.AssetTag, u.SerialNumber, u.User  FROM Units u INNER JOIN Lots l ON "
                                  "l.LotID = u.LotID  WHERE u.UnitID IN (%1) ")
                       .arg(ids.join(QStringLiteral(", "))))) {
        *error = unit.lastError();
        return units;
    }
    while (unit.next()) {
        QVariantList values;
        for (int column = 1; column < 9; ++column)
            values << unit.value(column);
        units[unit.value(0).toUInt()] << values;
    }
    return units;
}

QString TqcLogTable::printInsert(const QList<Row> &rows, const QHash<uint, QList<QVariantList>> &units,
                                 const QHash<QString, ColumnLimit> &limits, int *rowsWritten)
{
    auto fit = [&limits](const QString &column, const QVariant &value) { return fittedText(limits, column, value); };
    // A print row of a unit without its Units and Lots rows writes nothing.
    QStringList values;
    *rowsWritten = 0;
    for (const Row &row : rows) {
        const QList<QVariantList> found = units.value(row.unitId);
        for (const QVariantList &unit : found) {
            values << QStringLiteral("(%1, %2, %3, %4, %5, %6, %7, %8, %9, %10, %11, %12)")
                          .arg(timeLiteral(row.time), textLiteral(row.status),
                               fit(QStringLiteral("ErrorCode"), row.errorCode),
                               fit(QStringLiteral("ErrorMessage"), row.errorMessage), QString::number(row.unitId),
                               QString::number(unit.at(0).toUInt()), fit(QStringLiteral("LotNumber"), textOf(unit.at(1))),
                               fit(QStringLiteral("ProductType"), textOf(unit.at(2))),
                               fit(QStringLiteral("Model"), textOf(unit.at(3))))
                          .arg(fit(QStringLiteral("Manufacturer"), textOf(unit.at(4))),
                               fit(QStringLiteral("SerialNumber"), textOf(unit.at(6))),
                               fit(QStringLiteral("User"), textOf(unit.at(7))));
        }
        if (!found.isEmpty())
            ++*rowsWritten;
    }
    if (values.isEmpty())
        return QString();
    return QStringLiteral("INSERT INTO %1 (Time, Status, ErrorCode, ErrorMessage, UnitID, LotID, LotNumber, "
                          "ProductType, Model,  Manufacturer, SerialNumber, User)  VALUES %2")
        .arg(tableName(), values.join(QStringLiteral(", ")));
}

QString TqcLogTable::printInsertSelect(const QList<Row> &rows, const QHash<QString, ColumnLimit> &limits)
{
    // The unit's texts cut in the statement as fitted() cuts them: by characters, where no column's bytes hold
    // fewer than four a character.
    QStringList columns;
    const QList<QPair<QString, QString>> unitColumns = {
        {QStringLiteral("LotNumber"), QStringLiteral("l.Number")},
        {QStringLiteral("ProductType"), QStringLiteral("u.ProductType")},
        {QStringLiteral("Model"), QStringLiteral("u.Model")},
        {QStringLiteral("Manufacturer"), QStringLiteral("u.Manufacturer")},
        {QStringLiteral("SerialNumber"), QStringLiteral("u.SerialNumber")},
        {QStringLiteral("User"), QStringLiteral("u.User")}};
    for (const auto &column : unitColumns) {
        const ColumnLimit limit = limits.value(column.first.toLower());
        if (limit.bytes >= 0 && (limit.chars < 0 || qint64(limit.bytes) < 4 * qint64(limit.chars)))
            return QString();
        columns << (limit.chars < 0 ? column.second
                                    : QStringLiteral("LEFT(%1, %2)").arg(column.second).arg(limit.chars));
    }
    auto fit = [&limits](const QString &column, const QString &value) { return fittedText(limits, column, value); };
    QStringList parts;
    for (int i = 0; i < rows.size(); ++i) {
        const Row &row = rows.at(i);
        parts << QStringLiteral("SELECT %1 AS n, %2 AS t, %3 AS s, %4 AS c, %5 AS m, %6 AS u")
                     .arg(QString::number(i), timeLiteral(row.time), textLiteral(row.status),
                          fit(QStringLiteral("ErrorCode"), row.errorCode),
                          fit(QStringLiteral("ErrorMessage"), row.errorMessage), QString::number(row.unitId));
    }
    return QStringLiteral("INSERT INTO %1 (Time, Status, ErrorCode, ErrorMessage, UnitID, LotID, LotNumber, "
                          "ProductType, Model,  Manufacturer, SerialNumber, User)  SELECT b.t, b.s, b.c, b.m, b.u, "
                          "l.LotID, %2 FROM (%3) b INNER JOIN Units u ON u.UnitID = b.u INNER JOIN Lots l ON "
                          "l.LotID = u.LotID ORDER BY b.n")
        .arg(tableName(), columns.join(QStringLiteral(", ")), parts.join(QStringLiteral(" UNION ALL ")));
}

int TqcLogTable::hasRows(qint64 id, const QList<Row> &rows) const
{
    QSqlDatabase db = preparedConnection();
    if (!db.isValid())
        return -1;
    // A shared lock waits for the transaction that inserted the row, should it still be open on the server.
    QSqlQuery query(db);
    const bool answered = query.exec(
        QStringLiteral("SELECT Status, UnitID FROM %1 WHERE ID = %2 LOCK IN SHARE MODE").arg(tableName()).arg(id));
    int found = 0;
    if (!answered) {
        found = isPassingFailure(query.lastError(), db) ? -1 : 0;
    } else if (query.next()) {
        for (const Row &row : rows) {
            if (query.value(0).toString() == row.status && query.value(1).toUInt() == row.unitId)
                found = 1;
        }
    }
    query.finish();
    // The lock is not kept past the look-up.
    if (m_session && m_session->m_ownTransactions)
        db.rollback();
    return found;
}
