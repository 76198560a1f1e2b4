/*
 * Writes a database log of received units and of print results, on a named connection. Receipts go
 * through logReceipt, which asks the setting first and then inserts one short row; writePrintRow
 * reads the unit and its lot back from the database, cuts the texts to the column sizes and
 * inserts a fuller row. Both writers get their connection from preparedConnection, which sets the
 * character set each time. The table has to exist before a write succeeds, and ensureLogTable
 * creates it when it is missing. A false result from a writer means that no row went in.
 */
#include "agent/tqclogtable.h"

#include "agent/tqcglobal.h"
#include "agent/tqxauditdata.h"

#include <QDateTime>
#include <QList>
#include <QSqlQuery>
#include <QVariant>
#include <QVariantList>

#include <limits>

namespace {

// Column sizes of the creation statement, for a database that does not tell its own.
QHash<QString, int> declaredSizes()
{
    // Keys are in lower case because fitting looks columns up that way. The numbers must follow
    // the text columns of createStatement: model is 60 here and VARCHAR(60) there.
    return {{QStringLiteral("status"), 8},        {QStringLiteral("errorcode"), 20},
            {QStringLiteral("errormessage"), 250}, {QStringLiteral("lotnumber"), 30},
            {QStringLiteral("producttype"), 20},   {QStringLiteral("manufacturer"), 30},
            {QStringLiteral("model"), 60},         {QStringLiteral("serialnumber"), 30},
            {QStringLiteral("user"), 16}};
}

// A column's value as text; NULL stays NULL.
QVariant textOf(const QVariant &value)
{
    // Gives a null of text type, which the fitting step passes on untouched, so a missing model is
    // stored as NULL and not as an empty text.
    if (value.isNull())
        return QVariant(QVariant::String);
    return value.toString();
}

int utf8Length(uint codePoint)
{
    // Examples: é takes 2 bytes, the euro sign 3, an emoji such as U+1F600 4.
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
    // Every column but ID may be NULL, so the receipt row can leave out the lot number and product
    // texts. A change to a text size also belongs in declaredSizes.
    return QStringLiteral(
               "CREATE TABLE %1 (  ID INT(11) NOT NULL AUTO_INCREMENT,  Time DATETIME NULL,  Status VARCHAR(8) NULL,  "
               "ErrorCode VARCHAR(20) NULL, ErrorMessage VARCHAR(250) NULL,  UnitID INT(11) NULL,  LotID INT(11) "
               "NULL,  LotNumber VARCHAR(30) NULL,  ProductType VARCHAR(20) NULL,  Manufacturer VARCHAR(30) NULL,  "
               "Model VARCHAR(60) NULL,  SerialNumber VARCHAR(30) NULL,  User VARCHAR(16) NULL,  PRIMARY KEY (ID)); ")
        .arg(table);
}

bool TqcLogTable::receiptLoggingOn()
{
    // Off unless the setting says otherwise; logReceipt asks it, writeReceiptRow does not.
    return TqcGlobal::settingsValue(QStringLiteral("logging/datareceive"), false).toBool();
}

bool TqcLogTable::printLoggingOn()
{
    return TqcGlobal::settingsValue(QStringLiteral("logging/postaction"), false).toBool();
}

bool TqcLogTable::ensureLogTable() const
{
    // The second argument asks Qt to open the connection if it is closed; a failed opening still
    // returns an object, hence both tests.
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
    // Asks for the sizes of the table in the connection's current database. They can differ from
    // those in createStatement, because a table that already exists is used as it is.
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
                // A size past the int range is capped, so 4294967295 for LONGTEXT becomes
                // 2147483647. A size that cannot be converted becomes -1, which means no limit in
                // fitted.
                limit.chars = ok ? int(qMin<qlonglong>(chars, std::numeric_limits<int>::max())) : -1;
                const qlonglong bytes = query.value(2).toLongLong(&ok);
                limit.bytes = ok && !query.value(2).isNull()
                                  ? int(qMin<qlonglong>(bytes, std::numeric_limits<int>::max()))
                                  : -1;
                limits.insert(query.value(0).toString().toLower(), limit);
            }
        }
    }
    // Reached when the query fails or finds no text column. The declared sizes count characters
    // only, so the byte limit is -1.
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
        // A surrogate pair is two QChar units but one character for the database, so it is counted
        // and cut as a whole. A lone surrogate is counted as one character of 3 bytes.
        if (text.at(end).isHighSurrogate() && end + 1 < text.size() && text.at(end + 1).isLowSurrogate()) {
            codePoint = QChar::surrogateToUcs4(text.at(end), text.at(end + 1));
            units = 2;
        }
        const int width = utf8Length(codePoint);
        // A negative limit is off. With 10 characters and 5 bytes allowed, a€€ needs 1 + 3 + 3
        // bytes: the second euro sign would reach 7, so the result is a€.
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

bool TqcLogTable::writeReceiptRow(const TqxAuditData &unit) const
{
    QSqlDatabase db = preparedConnection();
    if (!db.isValid())
        return false;
    QSqlQuery insert(db);
    if (!insert.prepare(QStringLiteral("INSERT INTO %1 (Time, Status, ErrorCode, ErrorMessage, UnitID, LotID)  "
                                       "VALUES(:Time, :Status, :ErrorCode, :ErrorMessage, :UnitID, :LotID)")
                            .arg(tableName())))
        return false;
    insert.bindValue(QStringLiteral(":Time"), QDateTime::currentDateTime());
    insert.bindValue(QStringLiteral(":Status"), QStringLiteral("RECV"));
    insert.bindValue(QStringLiteral(":ErrorCode"), QStringLiteral(""));
    insert.bindValue(QStringLiteral(":ErrorMessage"), QStringLiteral(""));
    insert.bindValue(QStringLiteral(":UnitID"), uint(unit.nUnitID));
    insert.bindValue(QStringLiteral(":LotID"), uint(unit.nLotID));
    return insert.exec();
}

bool TqcLogTable::writePrintRow(const QString &sessionName, uint nUnitID, bool bPreAction, bool bSuccess,
                                const QString &sErrorMsg) const
{
    QSqlDatabase db = preparedConnection();
    if (!db.isValid())
        return false;

    // The unit's rows first, read whole: the inserts then run on a connection with no open result.
    QList<QVariantList> rows;
    {
        QSqlQuery unit(db);
        // The inner join gives no row for an unknown unit or for one without a lot, and then false
        // is returned with nothing written.
        if (!unit.exec(QStringLiteral("SELECT l.LotID, l.Number, u.ProductType, u.Model, u.Manufacturer, u.AssetTag, "
                                      "u.SerialNumber, u.User  FROM Units u INNER JOIN Lots l ON l.LotID = u.LotID  "
                                      "WHERE u.UnitID = %1 ")
                           .arg(nUnitID)))
            return false;
        while (unit.next()) {
            QVariantList row;
            // Values keep the order of the SELECT. Position 5, AssetTag, is read but not logged,
            // so the binds below go from 4 to 6.
            for (int column = 0; column < 8; ++column)
                row << unit.value(column);
            rows << row;
        }
    }
    if (rows.isEmpty())
        return false;

    const QHash<QString, ColumnLimit> limits = columnLimits(db);
    // A text longer than its column makes a strict server refuse the whole row: the row goes in cut.
    auto fit = [&limits](const QString &column, const QVariant &value) -> QVariant {
        if (value.isNull())
            return value;
        const ColumnLimit limit = limits.value(column.toLower());
        return fitted(value.toString(), limit.chars, limit.bytes);
    };

    // bPreAction wins: the status is then PRINT whatever bSuccess says. The message depends on
    // bSuccess alone, so a PRINT row carries sErrorMsg if bSuccess is false.
    const QString status = bPreAction ? QStringLiteral("PRINT")
                           : bSuccess ? QStringLiteral("OK")
                                      : QStringLiteral("ERROR");
    const QString message = bSuccess ? QStringLiteral("") : sErrorMsg;
    bool written = false;
    for (const QVariantList &row : qAsConst(rows)) {
        QSqlQuery insert(db);
        if (!insert.prepare(QStringLiteral("INSERT INTO %1 (Time, Status, ErrorCode, ErrorMessage, UnitID, LotID, "
                                           "LotNumber, ProductType, Model,  Manufacturer, SerialNumber, User)  "
                                           "VALUES(:Time, :Status, :ErrorCode, :ErrorMessage, :UnitID, :LotID, "
                                           ":LotNumber, :ProductType, :Model,  :Manufacturer, :SerialNumber, :User)")
                                .arg(tableName())))
            continue;
        insert.bindValue(QStringLiteral(":Time"), QDateTime::currentDateTime());
        insert.bindValue(QStringLiteral(":Status"), status);
        // ErrorCode receives the last character of the session name: Session3 gives 3.
        insert.bindValue(QStringLiteral(":ErrorCode"), fit(QStringLiteral("ErrorCode"), sessionName.right(1)));
        insert.bindValue(QStringLiteral(":ErrorMessage"), fit(QStringLiteral("ErrorMessage"), message));
        insert.bindValue(QStringLiteral(":UnitID"), nUnitID);
        insert.bindValue(QStringLiteral(":LotID"), row.at(0).toUInt());
        insert.bindValue(QStringLiteral(":LotNumber"), fit(QStringLiteral("LotNumber"), textOf(row.at(1))));
        insert.bindValue(QStringLiteral(":ProductType"), fit(QStringLiteral("ProductType"), textOf(row.at(2))));
        insert.bindValue(QStringLiteral(":Model"), fit(QStringLiteral("Model"), textOf(row.at(3))));
        insert.bindValue(QStringLiteral(":Manufacturer"), fit(QStringLiteral("Manufacturer"), textOf(row.at(4))));
        insert.bindValue(QStringLiteral(":SerialNumber"), fit(QStringLiteral("SerialNumber"), textOf(row.at(6))));
        insert.bindValue(QStringLiteral(":User"), fit(QStringLiteral("User"), textOf(row.at(7))));
        // One stored row is enough for true; a row that fails does not stop the others.
        if (insert.exec())
            written = true;
    }
    return written;
}
