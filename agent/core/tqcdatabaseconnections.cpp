/*
 * Registers, opens, copies and closes named Qt SQL connections and remembers the values given for
 * them. openAgentConnection() stores its values in g_given before it opens, and openClone() builds
 * copies from them on other threads without reading the live connection. A copy's open first
 * removes any old connection of that name, then registers, opens and prepares the new one, and
 * unregisters it if the open fails. Since a connection belongs to the thread that made it, threads
 * share only plain values here: the map under g_givenLock and two atomic counters. Handling of
 * kept print connections is passed on to TqcPrintConnection.
 */
#include "agent/core/tqcdatabaseconnections.h"

#include "agent/core/tqccredentialstore.h"
#include "agent/core/tqcprintconnection.h"
#include "agent/core/tqcsecrets.h"
#include "engine/datasources/pxreportsqldatasource.h"

#include <QList>
#include <QMutex>
#include <QMutexLocker>
#include <QPair>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QStringList>

#include <atomic>
#include <map>

namespace {

std::atomic<int> g_databaseOpens{0};
// Prints waiting for room on the server.
std::atomic<int> g_roomWanted{0};

// The values each connection's owner set it to, for the copies other threads make.
QMutex g_givenLock;
// Keyed by connection name. An entry outlives a failed open; it goes when closeDatabase() removes
// the connection or removeAgentConnection() runs.
std::map<QString, TqcDatabaseConnections::Values> g_given;

bool isMySql(const QString &driver)
{
    return driver == QLatin1String("QMYSQL");
}

} // namespace

// Only a reference is kept, so the secrets must outlive this object.
TqcDatabaseConnections::TqcDatabaseConnections(const TqcSecrets &secrets) : m_secrets(secrets)
{
}

void TqcDatabaseConnections::setDbHost(const QString &host) { m_dbHost = host; }
void TqcDatabaseConnections::setDatabaseName(const QString &name) { m_databaseName = name; }
void TqcDatabaseConnections::setDatabaseUser(const QString &user) { m_databaseUser = user; }

// The first matching phrase decides, whatever the code says; text that matches none falls through
// to the general message with the code.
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
    // A numeric code is printed without its padding, " 2006 " as 2006; one such as HY000 is shown
    // as it came.
    return QStringLiteral("ERROR: 1001, MySQL error code: %1\nPlease contact Tormel support")
        .arg(numeric ? QString::number(code) : nativeErrorCode);
}

int TqcDatabaseConnections::databaseOpens()
{
    return g_databaseOpens.load();
}

bool TqcDatabaseConnections::agentValues(const QString &host, int port, Values *values, QString &errorText) const
{
    errorText.clear();
    const QString passwordKey = TqcCredentialStore::databasePasswordKey();
    // Tested before *values is written, so a failure leaves the caller's values as they were.
    if (!m_secrets.hasSecret(passwordKey)) {
        errorText =
            QStringLiteral("The database password is not available: %1").arg(m_secrets.secretError(passwordKey));
        return false;
    }
    *values = Values();
    values->host = host;
    values->port = port;
    values->database = m_databaseName;
    values->user = m_databaseUser;
    values->password = m_secrets.databasePassword();
    // Reconnection is for this connection alone; copyOptions() takes it out again for the copies.
    values->options = QStringLiteral("MYSQL_OPT_RECONNECT=1");
    return true;
}

bool TqcDatabaseConnections::openDatabase(const QString &host, int port, QString &errorText)
{
    Values values;
    if (!agentValues(host, port, &values, errorText) || !openAgentConnection(values, errorText))
        return false;
    // Reached only after a successful open, so a failed attempt keeps the previous host.
    m_dbHost = host;
    return true;
}

bool TqcDatabaseConnections::openAgentConnection(const Values &values, QString &errorText)
{
    errorText.clear();
    const QString name = agentConnectionName();
    // The copies other threads make from now on follow these values, whatever becomes of the open.
    giveValues(name, values);

    // Reopen an existing connection of this thread rather than replace it: queries and models bound to it stay
    // usable. One another thread made (its owner is gone) cannot be used here: it is made anew.
    QSqlDatabase db;
    if (QSqlDatabase::contains(name)) {
        // The false stops Qt from opening the connection during the look-up, which would use the
        // old values.
        db = QSqlDatabase::database(name, false);
        if (!db.isValid()) {
            QSqlDatabase::removeDatabase(name);
            db = QSqlDatabase::addDatabase(values.driver, name);
        }
        // Settings count only at the next open(), so a connection still open has to be closed
        // before they change.
        db.close();
    } else {
        db = QSqlDatabase::addDatabase(values.driver, name);
    }
    setValues(db, values, withTimeouts(values.driver, values.options, kAgent));

    const bool opened = db.open();
    const QSqlError error = db.lastError();
    if (opened) {
        prepareOpened(db);
        g_databaseOpens.fetch_add(1);
        return true;
    }
    // The connection stays registered after a failure, unlike a copy in openRegistered(), and the
    // next attempt takes the reopening path above.
    errorText = openErrorText(error.text(), error.nativeErrorCode());
    return false;
}

bool TqcDatabaseConnections::closeDatabase(const QString &connectionName)
{
    {
        // The true makes Qt try to open a closed connection first. One that still does not open is
        // left registered and the result is true, so callers that need to know whether the name is
        // gone must ask QSqlDatabase::contains().
        QSqlDatabase db = QSqlDatabase::database(connectionName, true);
        if (!db.isValid())
            return false;
        if (!db.isOpen())
            return true;
        db.close();
    }
    // The block above ends the local handle first: removing a connection while a QSqlDatabase
    // still refers to it makes Qt warn and leaves that handle unusable.
    QSqlDatabase::removeDatabase(connectionName);
    QMutexLocker locker(&g_givenLock);
    g_given.erase(connectionName);
    return true;
}

void TqcDatabaseConnections::removeAgentConnection()
{
    const QString name = agentConnectionName();
    closeCopy(name);
    // The values go even when no connection was registered, so no later copy can be made from
    // them.
    QMutexLocker locker(&g_givenLock);
    g_given.erase(name);
}

bool TqcDatabaseConnections::Values::operator==(const Values &other) const
{
    // A field added to Values has to be compared here too, or two different connections would pass
    // for the same one.
    return driver == other.driver && host == other.host && port == other.port && database == other.database
           && user == other.user && password == other.password && options == other.options;
}

bool TqcDatabaseConnections::givenValues(const QString &name, Values *values)
{
    QMutexLocker locker(&g_givenLock);
    const auto it = g_given.find(name);
    // *values is left untouched when nothing was given; otherwise the caller gets its own copy,
    // made under the lock.
    if (it == g_given.end())
        return false;
    *values = it->second;
    return true;
}

void TqcDatabaseConnections::giveValues(const QString &name, const Values &values)
{
    QMutexLocker locker(&g_givenLock);
    g_given[name] = values;
}

QString TqcDatabaseConnections::withTimeouts(const QString &driver, const QString &options, Timeouts timeouts)
{
    // Empty parts drop out, so "A=1;;B=2;" becomes "A=1;B=2"; for other drivers that is the only
    // change.
    QStringList parts = options.split(QLatin1Char(';'), Qt::SkipEmptyParts);
    if (!isMySql(driver))
        return parts.join(QLatin1Char(';'));
    const auto has = [&parts](const QString &name) {
        for (const QString &part : qAsConst(parts)) {
            // Compares just the name before the "=", ignoring case and spaces around it, so a
            // limit already in the options is recognised however it is written.
            if (part.section(QLatin1Char('='), 0, 0).trimmed().compare(name, Qt::CaseInsensitive) == 0)
                return true;
        }
        return false;
    };
    // With kAgent (5 and 30 seconds), "MYSQL_OPT_RECONNECT=1" gains a connect time-out of 5 and
    // read and write time-outs of 30. If the options already held a read time-out of 90, that
    // would stay and only the other two would be added.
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

QString TqcDatabaseConnections::copyOptions(const QString &driver, const QString &options, Timeouts timeouts)
{
    return withTimeouts(driver, PXReportSQLDataSource::withoutReconnect(options), timeouts);
}

QSqlDatabase TqcDatabaseConnections::addCopy(const Values &values, const QString &name, Timeouts timeouts)
{
    // This ties the connection to the calling thread, so it has to run on the thread that will use
    // the copy.
    QSqlDatabase db = QSqlDatabase::addDatabase(values.driver, name);
    setValues(db, values, copyOptions(values.driver, values.options, timeouts));
    return db;
}

void TqcDatabaseConnections::setValues(QSqlDatabase &db, const Values &values, const QString &options)
{
    db.setHostName(values.host);
    db.setPort(values.port);
    db.setDatabaseName(values.database);
    db.setUserName(values.user);
    db.setPassword(values.password);
    // Cleared first: nothing of an earlier open stays.
    db.setConnectOptions();
    db.setConnectOptions(options);
}

void TqcDatabaseConnections::prepareOpened(QSqlDatabase &db)
{
    // The driver settles on utf8mb3 with MariaDB's client library: names and lot numbers outside the BMP
    // would come back as '?'.
    if (!isMySql(db.driverName()))
        return;
    QSqlQuery names(db);
    // The setting lasts for one session, so each new open needs it again. The result is not looked
    // at: a failure leaves the connection open with the driver's character set.
    names.exec(QStringLiteral("SET NAMES utf8mb4"));
}

bool TqcDatabaseConnections::limitStatements(QSqlDatabase &db, int seconds)
{
    if (!isMySql(db.driverName()))
        return false;
    QSqlQuery limit(db);
    // The first variable takes seconds and the second milliseconds: a limit of 20 is sent as 20,
    // and as 20000 if the server rejects the first. The product is made in 64 bits, since an int
    // would overflow above about 2.1 million seconds.
    return limit.exec(QStringLiteral("SET SESSION max_statement_time = %1").arg(seconds))
           || limit.exec(QStringLiteral("SET SESSION max_execution_time = %1").arg(qint64(seconds) * 1000));
}

// `registered` must add its connection under this same `name`, the one removed after a failure. It
// is called inside the inner block so that its handle is gone before the removal.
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
    // `name` must differ from `source`, as this would otherwise remove the connection to be
    // copied. An old copy is closed even when the source turns out not to exist.
    closeCopy(name);
    if (!QSqlDatabase::contains(source))
        return false;
    Values values;
    // This path uses only the stored values, so it works while the source's owner is busy on its
    // own thread.
    if (givenValues(source, &values))
        return openRegistered(name, [&] { return addCopy(values, name, timeouts); });
    return openRegistered(name, [&] {
        QSqlDatabase db = QSqlDatabase::cloneDatabase(source, name);
        // The clone inherits the source's options, so reconnection is taken out and the time-outs
        // are added before it opens.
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
        // Fetched with false, so that a closed connection is not opened just to be closed again.
        QSqlDatabase db = QSqlDatabase::database(name, false);
        db.close();
    }
    QSqlDatabase::removeDatabase(name);
}

bool TqcDatabaseConnections::keepConnection(const QString &name, const Values &values)
{
    return TqcPrintConnection::keep(name, values);
}

QString TqcDatabaseConnections::takeSpare(const Values &values)
{
    return TqcPrintConnection::takeAway(values);
}

#ifdef PELORIN_TEST_SEAMS
bool TqcDatabaseConnections::spareWaiting()
{
    return TqcPrintConnection::waiting();
}

int TqcDatabaseConnections::sparesWaiting()
{
    return TqcPrintConnection::waitingCount();
}

void TqcDatabaseConnections::setKeepsConnections(bool keeps)
{
    TqcPrintConnection::setKeeps(keeps);
}

void TqcDatabaseConnections::setKeptLifeMs(int ms)
{
    TqcPrintConnection::setKeptLifeMs(ms);
}
#endif

void TqcDatabaseConnections::dropSpare()
{
    TqcPrintConnection::drop();
}

int TqcDatabaseConnections::dropSpares()
{
    return TqcPrintConnection::dropIdle();
}

void TqcDatabaseConnections::roomWanted(bool wanted)
{
    // A count rather than a flag: with two prints waiting it stands at 2, and when one is done it
    // is 1 and room is still wanted. A missed call with false would keep it above zero for the
    // rest of the process.
    g_roomWanted.fetch_add(wanted ? 1 : -1);
}

bool TqcDatabaseConnections::isRoomWanted()
{
    return g_roomWanted.load() > 0;
}

bool TqcDatabaseConnections::isTooManyConnections(const QSqlError &error)
{
    // The server's limit, the user's global limit, the account's own limit.
    static const QStringList codes = {QStringLiteral("1040"), QStringLiteral("1203"), QStringLiteral("1226")};
    // Compared by code and not by message, so the wording and language of the server's text do not
    // matter.
    return codes.contains(error.nativeErrorCode().trimmed());
}
