/*
 * Finds or makes the Qt connection an SQL source runs on, and takes away again what it made.
 * open() settles on a name, in external mode after registering and opening a connection under it,
 * and then fetches the handle from Qt's registry by that name. A non-empty m_externalName marks a
 * connection as this object's own, and close() goes by that alone, so an internal connection is
 * left as it is. Queries and handles on an own connection must be gone before close() or the
 * destructor runs.
 */
#include "engine/datasources/pxreportsqlconnection.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QSqlError>
#include <QStringList>
#include <QUuid>

#include "engine/definition/pxreportdef.h"

PXReportSqlConnection::~PXReportSqlConnection()
{
    close();
}

QSqlDatabase PXReportSqlConnection::open(bool external, const Settings &settings, const PXReportDef *def,
                                         const QString &connectionId, const QString &sourceId, QString &error)
{
    QString name;
    if (external) {
        if (!openExternal(settings, connectionId, sourceId, error))
            return QSqlDatabase();
        name = m_externalName;
    } else {
        name = internalName(def, connectionId);
    }

    // The false keeps the lookup from opening the connection by itself: the options below have to
    // be set first.
    QSqlDatabase db = QSqlDatabase::database(name, false);
    if (!db.isValid()) {
        error = QCoreApplication::translate("PXReportSQLDataSource",
                                            "Database is not connected or invalid in \"%1\" data source.")
                    .arg(sourceId);
        // The handle is dropped before close(), since Qt wants none in use when a connection is
        // removed.
        db = QSqlDatabase();
        close();
        return db;
    }
    if (!settings.connectOptions.isEmpty() && !external)
        db.setConnectOptions(withoutReconnect(settings.connectOptions));
    if (!db.isOpen())
        db.open();
    m_name = name;
    return db;
}

QString PXReportSqlConnection::internalName(const PXReportDef *def, const QString &connectionId)
{
    // With the report's name "main" and the id "db1" the result is "main"; without the report's
    // name it is "db1".
    if (def && !def->connectionName().isEmpty())
        return def->connectionName();
    if (!connectionId.isEmpty())
        return connectionId;
    return QLatin1String(QSqlDatabase::defaultConnection);
}

QSqlDatabase PXReportSqlConnection::internal(const PXReportDef *def, const QString &connectionId)
{
    return QSqlDatabase::database(internalName(def, connectionId), false);
}

bool PXReportSqlConnection::openExternal(const Settings &settings, const QString &connectionId,
                                         const QString &sourceId, QString &error)
{
    // Unique to this opening, so that two runs of the same definition never share a connection.
    const QString name = connectionId + QLatin1Char('_') + sourceId + QLatin1Char('_')
                         + QUuid::createUuid().toString(QUuid::WithoutBraces);
    if (QSqlDatabase::contains(name)) {
        error = QObject::tr("Database connection ID %1 is already used.").arg(name);
        return false;
    }
    bool valid = false;
    {
        // The handle lives in a block of its own, so that it is gone when removeDatabase() runs
        // below.
        QSqlDatabase db = QSqlDatabase::addDatabase(settings.driver, name);
        valid = db.isValid();
    }
    if (!valid) {
        // Qt registers the name even when the driver does not load, so it has to be taken out
        // again.
        QSqlDatabase::removeDatabase(name);
        error = QObject::tr("Could not load database driver: %1").arg(settings.driver);
        return false;
    }
    // Set before the opening is tried: the close() on the failure path finds the connection by
    // this name.
    m_externalName = name;

    QString errorText;
    {
        QSqlDatabase db = QSqlDatabase::database(name, false);
        db.setHostName(settings.host);
        QString database = settings.database;
        // With "{FILE}data/a.db" and the working directory /srv/app the database name becomes
        // /srv/app/data/a.db.
        if (database.contains(QLatin1String("{FILE}"))) {
            database.remove(QStringLiteral("{FILE}"));
            database = QFileInfo(database).absoluteFilePath();
        }
        db.setDatabaseName(database);
        db.setUserName(settings.user);
        db.setPassword(settings.password);
        if (!settings.port.isEmpty())
            db.setPort(settings.port.toInt());
        // Options only count when given before the connection opens.
        if (!settings.connectOptions.isEmpty())
            db.setConnectOptions(withoutReconnect(settings.connectOptions));
        if (!db.open())
            errorText = db.lastError().databaseText();
        // A driver may fail without a text from the database; the general error text stands in
        // then.
        if (errorText.isEmpty() && !db.isOpen())
            errorText = db.lastError().text();
    }
    if (!errorText.isEmpty() || !QSqlDatabase::database(name, false).isOpen()) {
        error = errorText;
        close();
        return false;
    }
    return true;
}

void PXReportSqlConnection::close()
{
    if (m_externalName.isEmpty())
        return;
    if (QSqlDatabase::contains(m_externalName))
        QSqlDatabase::removeDatabase(m_externalName);
    m_externalName.clear();
}

QString PXReportSqlConnection::withoutReconnect(const QString &connectOptions)
{
    QStringList kept;
    const QStringList parts = connectOptions.split(QLatin1Char(';'), Qt::SkipEmptyParts);
    for (const QString &part : parts) {
        const QString option = part.trimmed();
        const QString name = option.section(QLatin1Char('='), 0, 0).trimmed();
        // The part before "=" is compared, so the option goes with or without a value and in
        // either case: "mysql_opt_reconnect=1; CLIENT_SSL=1" becomes "CLIENT_SSL=1".
        if (option.isEmpty() || name.compare(QLatin1String("MYSQL_OPT_RECONNECT"), Qt::CaseInsensitive) == 0)
            continue;
        kept.append(option);
    }
    return kept.join(QLatin1Char(';'));
}
