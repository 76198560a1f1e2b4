#include "agent/core/tqclogtable.h"

#include "agent/core/tqcsettings.h"
#include "agent/core/tqcsettingskeys.h"
#include "agent/core/tqxauditdata.h"

#include <QAtomicPointer>
#include <QDateTime>
#include <QList>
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

TqcLogTable::TqcLogTable(const QString &connectionName) : m_connectionName(connectionName)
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
    // The driver talks utf8mb3, and its automatic reconnection forgets a character set set by statement:
    // set it before every use. A connection the server dropped while idle fails the first statement, which
    // makes the driver reconnect for the next one.
    QSqlQuery names(db);
    if (!names.exec(QStringLiteral("SET NAMES utf8mb4")))
        names.exec(QStringLiteral("SET NAMES utf8mb4"));
    return db;
}

QHash<QString, TqcLogTable::ColumnLimit> TqcLogTable::columnLimits(const QSqlDatabase &db) const
{
    QHash<QString, ColumnLimit> limits;
    QSqlQuery query(db);
    if (query.prepare(QStringLiteral("SELECT COLUMN_NAME, CHARACTER_MAXIMUM_LENGTH, CHARACTER_OCTET_LENGTH "
                                     "FROM information_schema.COLUMNS "
                                     "WHERE TABLE_SCHEMA = DATABASE() AND TABLE_NAME = :table"))) {
        query.bindValue(QStringLiteral(":table"), tableName());
        if (query.exec()) {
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
    }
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
    // A queue that cannot take the row (a full disk) must not lose it: it is written at once then.
    RowQueue *queue = rowQueue();
    if (queue && queue->enqueueLogRow(row, m_connectionName))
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
    QSqlDatabase db = preparedConnection();
    if (!db.isValid())
        return Outcome::Unreachable;

    // The unit's rows first, read whole: the inserts then run on a connection with no open result.
    QList<QVariantList> rows;
    if (row.kind == Row::Print) {
        QSqlQuery unit(db);
        if (!unit.exec(QStringLiteral("SELECT l.LotID, l.Number, u.ProductType, u.Model, u.Manufacturer, u.AssetTag, "
                                      "u.SerialNumber, u.User  FROM Units u INNER JOIN Lots l ON l.LotID = u.LotID  "
                                      "WHERE u.UnitID = %1 ")
                           .arg(row.unitId)))
            return failure(unit.lastError(), db);
        while (unit.next()) {
            QVariantList values;
            for (int column = 0; column < 8; ++column)
                values << unit.value(column);
            rows << values;
        }
        if (rows.isEmpty())
            return Outcome::NothingToWrite;
    }

    // One transaction when the caller wants to know the row's ID before it is committed; else each insert on
    // its own, and a failed one is skipped.
    const bool together = bool(beforeCommit);
    if (together && !db.transaction())
        return failure(db.lastError(), db);
    auto rollBack = [&](const QSqlError &error) {
        const Outcome outcome = failure(error, db);
        db.rollback();
        return outcome;
    };

    qint64 firstId = -1;
    bool written = false;
    if (row.kind == Row::Receipt) {
        QSqlQuery insert(db);
        if (!insert.prepare(QStringLiteral("INSERT INTO %1 (Time, Status, ErrorCode, ErrorMessage, UnitID, LotID)  "
                                           "VALUES(:Time, :Status, :ErrorCode, :ErrorMessage, :UnitID, :LotID)")
                                .arg(tableName())))
            return together ? rollBack(insert.lastError()) : failure(insert.lastError(), db);
        insert.bindValue(QStringLiteral(":Time"), row.time);
        insert.bindValue(QStringLiteral(":Status"), row.status);
        insert.bindValue(QStringLiteral(":ErrorCode"), row.errorCode);
        insert.bindValue(QStringLiteral(":ErrorMessage"), row.errorMessage);
        insert.bindValue(QStringLiteral(":UnitID"), row.unitId);
        insert.bindValue(QStringLiteral(":LotID"), row.lotId);
        if (!insert.exec())
            return together ? rollBack(insert.lastError()) : failure(insert.lastError(), db);
        firstId = insert.lastInsertId().toLongLong();
        written = true;
    } else {
        const QHash<QString, ColumnLimit> limits = columnLimits(db);
        // A text longer than its column makes a strict server refuse the whole row: the row goes in cut.
        auto fit = [&limits](const QString &column, const QVariant &value) -> QVariant {
            if (value.isNull())
                return value;
            const ColumnLimit limit = limits.value(column.toLower());
            return fitted(value.toString(), limit.chars, limit.bytes);
        };
        QSqlError lastFailure;
        for (const QVariantList &unit : qAsConst(rows)) {
            QSqlQuery insert(db);
            if (!insert.prepare(QStringLiteral("INSERT INTO %1 (Time, Status, ErrorCode, ErrorMessage, UnitID, LotID, "
                                               "LotNumber, ProductType, Model,  Manufacturer, SerialNumber, User)  "
                                               "VALUES(:Time, :Status, :ErrorCode, :ErrorMessage, :UnitID, :LotID, "
                                               ":LotNumber, :ProductType, :Model,  :Manufacturer, :SerialNumber, :User)")
                                    .arg(tableName()))) {
                if (together)
                    return rollBack(insert.lastError());
                lastFailure = insert.lastError();
                continue;
            }
            insert.bindValue(QStringLiteral(":Time"), row.time);
            insert.bindValue(QStringLiteral(":Status"), row.status);
            insert.bindValue(QStringLiteral(":ErrorCode"), fit(QStringLiteral("ErrorCode"), row.errorCode));
            insert.bindValue(QStringLiteral(":ErrorMessage"), fit(QStringLiteral("ErrorMessage"), row.errorMessage));
            insert.bindValue(QStringLiteral(":UnitID"), row.unitId);
            insert.bindValue(QStringLiteral(":LotID"), unit.at(0).toUInt());
            insert.bindValue(QStringLiteral(":LotNumber"), fit(QStringLiteral("LotNumber"), textOf(unit.at(1))));
            insert.bindValue(QStringLiteral(":ProductType"), fit(QStringLiteral("ProductType"), textOf(unit.at(2))));
            insert.bindValue(QStringLiteral(":Model"), fit(QStringLiteral("Model"), textOf(unit.at(3))));
            insert.bindValue(QStringLiteral(":Manufacturer"), fit(QStringLiteral("Manufacturer"), textOf(unit.at(4))));
            insert.bindValue(QStringLiteral(":SerialNumber"), fit(QStringLiteral("SerialNumber"), textOf(unit.at(6))));
            insert.bindValue(QStringLiteral(":User"), fit(QStringLiteral("User"), textOf(unit.at(7))));
            if (!insert.exec()) {
                if (together)
                    return rollBack(insert.lastError());
                lastFailure = insert.lastError();
                continue;
            }
            if (!written)
                firstId = insert.lastInsertId().toLongLong();
            written = true;
        }
        if (!written)
            return failure(lastFailure, db);
    }

    if (!together)
        return Outcome::Written;
    if (!beforeCommit(firstId)) {
        db.rollback();
        return Outcome::Unreachable;
    }
    if (!db.commit())
        return Outcome::Unreachable;
    return Outcome::Written;
}

int TqcLogTable::hasRow(qint64 id, const Row &row) const
{
    QSqlDatabase db = preparedConnection();
    if (!db.isValid())
        return -1;
    // A shared lock waits for the transaction that inserted the row, should it still be open on the server.
    QSqlQuery query(db);
    if (!query.prepare(QStringLiteral("SELECT Status, UnitID FROM %1 WHERE ID = :ID LOCK IN SHARE MODE")
                           .arg(tableName())))
        return isPassingFailure(query.lastError(), db) ? -1 : 0;
    query.bindValue(QStringLiteral(":ID"), id);
    if (!query.exec())
        return isPassingFailure(query.lastError(), db) ? -1 : 0;
    if (!query.next())
        return 0;
    return query.value(0).toString() == row.status && query.value(1).toUInt() == row.unitId ? 1 : 0;
}
