#include "agent/core/tqcdatabaseconnections.h"

#include "engine/datasources/pxreportsqldatasource.h"

#include <QElapsedTimer>
#include <QList>
#include <QPair>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QStringList>
#include <QTimer>
#include <QUuid>

namespace {

// The connection a print thread opened for its next print, and for which values.
struct SpareConnection
{
    QString name;
    TqcDatabaseConnections::Values values;
    QElapsedTimer age;
};
thread_local SpareConnection t_spare;

bool isMySql(const QString &driver)
{
    return driver == QLatin1String("QMYSQL");
}

} // namespace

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

bool TqcDatabaseConnections::openCopy(const Values &values, const QString &name, Timeouts timeouts)
{
    closeCopy(name);
    bool opened = false;
    {
        QSqlDatabase db = addCopy(values, name, timeouts);
        opened = db.open();
        if (opened)
            prepareOpened(db);
    }
    // Nothing uses a connection that never opened; left registered, every failed open would add one.
    if (!opened)
        QSqlDatabase::removeDatabase(name);
    return opened;
}

bool TqcDatabaseConnections::openClone(const QString &source, const QString &name, Timeouts timeouts)
{
    closeCopy(name);
    if (!QSqlDatabase::contains(source))
        return false;
    bool opened = false;
    {
        // A clone may be made on any thread; the source itself belongs to the thread that opened it.
        QSqlDatabase db = QSqlDatabase::cloneDatabase(source, name);
        if (db.isValid()) {
            db.setConnectOptions(copyOptions(db.driverName(), db.connectOptions(), timeouts));
            opened = db.open();
            if (opened)
                prepareOpened(db);
        }
    }
    if (!opened)
        QSqlDatabase::removeDatabase(name);
    return opened;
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
