#include "agent/core/tqcdatabaseconnections.h"

#include "agent/core/tqccredentialstore.h"
#include "agent/core/tqcsecrets.h"
#include "engine/datasources/pxreportsqldatasource.h"

#include <QElapsedTimer>
#include <QList>
#include <QPair>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QStringList>
#include <QTimer>
#include <QUuid>

#include <atomic>

namespace {

// The connection a print thread opened for its next print, and for which values.
struct SpareConnection
{
    QString name;
    TqcDatabaseConnections::Values values;
    QElapsedTimer age;
};
thread_local SpareConnection t_spare;

std::atomic<int> g_databaseOpens{0};

bool isMySql(const QString &driver)
{
    return driver == QLatin1String("QMYSQL");
}

} // namespace

TqcDatabaseConnections::TqcDatabaseConnections(const TqcSecrets &secrets) : m_secrets(secrets)
{
}

void TqcDatabaseConnections::setDbHost(const QString &host) { m_dbHost = host; }
void TqcDatabaseConnections::setDatabaseName(const QString &name) { m_databaseName = name; }
void TqcDatabaseConnections::setDatabaseUser(const QString &user) { m_databaseUser = user; }

QString TqcDatabaseConnections::openErrorText(const QString &driverErrorText, const QString &nativeErrorCode)
{
    if (driverErrorText.contains(QLatin1String("Access denied for user"), Qt::CaseInsensitive))
        return QStringLiteral("ERROR: 1000\nPlease contact Tormel support");
    // MySQL's client library and MariaDB's word the same failure differently.
    if (driverErrorText.contains(QLatin1String("Can't connect to MySQL server on"), Qt::CaseInsensitive)
        || driverErrorText.contains(QLatin1String("Can't connect to server on"), Qt::CaseInsensitive))
        return QStringLiteral("Incorrect MySQL Server IP Address and/or Port");
    if (driverErrorText.contains(QLatin1String("Driver not loaded"), Qt::CaseInsensitive))
        return QStringLiteral("Unable to load MySQL driver");
    bool numeric = false;
    const qlonglong code = nativeErrorCode.trimmed().toLongLong(&numeric);
    return QStringLiteral("ERROR: 1001, MySQL error code: %1\nPlease contact Tormel support")
        .arg(numeric ? QString::number(code) : nativeErrorCode);
}

int TqcDatabaseConnections::databaseOpens()
{
    return g_databaseOpens.load();
}

bool TqcDatabaseConnections::openDatabase(const QString &host, int port, QString &errorText)
{
    errorText.clear();
    const QString passwordKey = TqcCredentialStore::databasePasswordKey();
    if (!m_secrets.hasSecret(passwordKey)) {
        errorText =
            QStringLiteral("The database password is not available: %1").arg(m_secrets.secretError(passwordKey));
        return false;
    }

    // Reopen an existing connection rather than replace it: queries and models bound to it stay usable.
    QSqlDatabase db;
    if (QSqlDatabase::contains(m_connectionName)) {
        db = QSqlDatabase::database(m_connectionName, false);
        db.close();
    } else {
        db = QSqlDatabase::addDatabase(QStringLiteral("QMYSQL"), m_connectionName);
    }
    db.setHostName(host);
    db.setPort(port);
    db.setDatabaseName(m_databaseName);
    db.setUserName(m_databaseUser);
    db.setPassword(m_secrets.databasePassword());
    db.setConnectOptions();
    db.setConnectOptions(QStringLiteral("MYSQL_OPT_RECONNECT=1"));

    const bool opened = db.open();
    const QSqlError error = db.lastError();
    if (opened) {
        prepareOpened(db);
        m_dbHost = host;
        errorText.clear();
        g_databaseOpens.fetch_add(1);
        return true;
    }
    errorText = openErrorText(error.text(), error.nativeErrorCode());
    return false;
}

bool TqcDatabaseConnections::closeDatabase(const QString &connectionName)
{
    {
        QSqlDatabase db = QSqlDatabase::database(connectionName, true);
        if (!db.isValid())
            return false;
        if (!db.isOpen())
            return true;
        db.close();
    }
    QSqlDatabase::removeDatabase(connectionName);
    return true;
}

bool TqcDatabaseConnections::Values::operator==(const Values &other) const
{
    return driver == other.driver && host == other.host && port == other.port && database == other.database
           && user == other.user && password == other.password && options == other.options;
}

QString TqcDatabaseConnections::copyOptions(const QString &driver, const QString &options, Timeouts timeouts)
{
    QStringList parts = PXReportSQLDataSource::withoutReconnect(options).split(QLatin1Char(';'), Qt::SkipEmptyParts);
    if (!isMySql(driver))
        return parts.join(QLatin1Char(';'));
    const auto has = [&parts](const QString &name) {
        for (const QString &part : qAsConst(parts)) {
            if (part.section(QLatin1Char('='), 0, 0).trimmed().compare(name, Qt::CaseInsensitive) == 0)
                return true;
        }
        return false;
    };
    const QList<QPair<QString, int>> limits = {
        {QStringLiteral("MYSQL_OPT_CONNECT_TIMEOUT"), timeouts.connectSeconds},
        {QStringLiteral("MYSQL_OPT_READ_TIMEOUT"), timeouts.readWriteSeconds},
        {QStringLiteral("MYSQL_OPT_WRITE_TIMEOUT"), timeouts.readWriteSeconds}};
    for (const auto &limit : limits) {
        if (!has(limit.first))
            parts << QStringLiteral("%1=%2").arg(limit.first).arg(limit.second);
    }
    return parts.join(QLatin1Char(';'));
}

QSqlDatabase TqcDatabaseConnections::addCopy(const Values &values, const QString &name, Timeouts timeouts)
{
    QSqlDatabase db = QSqlDatabase::addDatabase(values.driver, name);
    db.setHostName(values.host);
    db.setPort(values.port);
    db.setDatabaseName(values.database);
    db.setUserName(values.user);
    db.setPassword(values.password);
    db.setConnectOptions();
    db.setConnectOptions(copyOptions(values.driver, values.options, timeouts));
    return db;
}

void TqcDatabaseConnections::prepareOpened(QSqlDatabase &db)
{
    // The driver settles on utf8mb3 with MariaDB's client library: names and lot numbers outside the BMP
    // would come back as '?'.
    if (!isMySql(db.driverName()))
        return;
    QSqlQuery names(db);
    names.exec(QStringLiteral("SET NAMES utf8mb4"));
}

bool TqcDatabaseConnections::limitStatements(QSqlDatabase &db, int seconds)
{
    if (!isMySql(db.driverName()))
        return false;
    QSqlQuery limit(db);
    return limit.exec(QStringLiteral("SET SESSION max_statement_time = %1").arg(seconds))
           || limit.exec(QStringLiteral("SET SESSION max_execution_time = %1").arg(qint64(seconds) * 1000));
}

bool TqcDatabaseConnections::openRegistered(const QString &name, const std::function<QSqlDatabase()> &registered)
{
    bool opened = false;
    {
        QSqlDatabase db = registered();
        opened = db.isValid() && db.open();
        if (opened)
            prepareOpened(db);
    }
    // Nothing uses a connection that never opened; left registered, every failed open would add one.
    if (!opened)
        QSqlDatabase::removeDatabase(name);
    return opened;
}

bool TqcDatabaseConnections::openCopy(const Values &values, const QString &name, Timeouts timeouts)
{
    closeCopy(name);
    return openRegistered(name, [&] { return addCopy(values, name, timeouts); });
}

bool TqcDatabaseConnections::openClone(const QString &source, const QString &name, Timeouts timeouts)
{
    closeCopy(name);
    if (!QSqlDatabase::contains(source))
        return false;
    return openRegistered(name, [&] {
        // A clone may be made on any thread; the source itself belongs to the thread that opened it.
        QSqlDatabase db = QSqlDatabase::cloneDatabase(source, name);
        if (db.isValid())
            db.setConnectOptions(copyOptions(db.driverName(), db.connectOptions(), timeouts));
        return db;
    });
}

void TqcDatabaseConnections::closeCopy(const QString &name)
{
    if (!QSqlDatabase::contains(name))
        return;
    {
        QSqlDatabase db = QSqlDatabase::database(name, false);
        db.close();
    }
    QSqlDatabase::removeDatabase(name);
}

void TqcDatabaseConnections::openSpare(const Values &values)
{
    dropSpare();
    const QString name = QUuid::createUuid().toString(QUuid::Id128);
    if (!openCopy(values, name, kPrint))
        return;
    SpareConnection &spare = t_spare;
    spare.name = name;
    spare.values = values;
    spare.age.start();
    // Not kept open on the server beyond its use.
    QTimer::singleShot(kSpareLifeMs + 100, [] {
        if (t_spare.age.isValid() && t_spare.age.elapsed() >= kSpareLifeMs)
            dropSpare();
    });
}

QString TqcDatabaseConnections::takeSpare(const Values &values)
{
    SpareConnection &spare = t_spare;
    if (spare.name.isEmpty())
        return QString();
    const bool fits = spare.values == values && spare.age.elapsed() < kSpareLifeMs
                      && QSqlDatabase::database(spare.name, false).isOpen();
    if (!fits) {
        dropSpare();
        return QString();
    }
    const QString name = spare.name;
    spare = SpareConnection();
    return name;
}

void TqcDatabaseConnections::dropSpare()
{
    SpareConnection &spare = t_spare;
    const QString name = spare.name;
    spare = SpareConnection();
    if (!name.isEmpty())
        closeCopy(name);
}
