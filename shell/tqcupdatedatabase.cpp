#include "shell/tqcupdatedatabase.h"

#include "shell/tqcupdatecheck.h"
#include "shell/updatefiles/tqcupdatefiles.h"

#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QVariant>

#include <functional>

namespace {

const QString kCommonChannel = QStringLiteral("COMMON");

// The client library's "lost connection" (2013) and "server has gone away" (2006): the server took the link and
// then did not answer within the time-outs.
bool notAnswering(const QSqlError &error)
{
    const QString code = error.nativeErrorCode();
    return code == QLatin1String("2013") || code == QLatin1String("2006");
}

void reportInstalledVersion(QSqlDatabase &db, const TqcUpdateDatabase::Request &request)
{
    QSqlQuery insert(db);
    insert.prepare(QStringLiteral("INSERT INTO UpdatesVersions (Sid, Cip, App, OS, Version, Rid, Date) "
                                  "VALUES (?, ?, ?, ?, ?, ?, now())"));
    insert.addBindValue(request.serverId);
    insert.addBindValue(request.localIp);
    insert.addBindValue(request.app);
    insert.addBindValue(request.osCode);
    insert.addBindValue(request.major);
    insert.addBindValue(request.macAddress);
    // Its outcome changes nothing: the next settlement is another installed version.
    insert.exec();
}

// The newest archive of the update database for this program, with the file server's parameters.
TqcUpdateDatabase::Answer findCandidate(QSqlDatabase &db, const TqcUpdateDatabase::Request &request)
{
    TqcUpdateDatabase::Answer answer;
    QSqlQuery query(db);
    // Versions compare as numbers, the newest first.
    query.prepare(QStringLiteral("SELECT File, Checksum FROM Updates WHERE App = ? AND OS = ? AND "
                                 "(MajorVersion > ? OR (MajorVersion = ? AND MinorVersion > ?)) AND "
                                 "(Sid = ? OR Sid = ?) ORDER BY MajorVersion DESC, MinorVersion DESC"));
    query.addBindValue(request.app);
    query.addBindValue(request.osCode);
    query.addBindValue(request.major);
    query.addBindValue(request.major);
    query.addBindValue(request.minor);
    query.addBindValue(kCommonChannel);
    query.addBindValue(request.channel);
    if (!query.exec()) {
        answer.whyNot = QStringLiteral("the update database did not answer: %1").arg(query.lastError().text());
        return answer;
    }
    if (!query.next()) {
        answer.offer = TqcUpdateDatabase::Offer::None;
        return answer;
    }
    answer.file = query.value(0).toString();
    answer.checksum = query.value(1).toString();
    answer.folder = request.channel;
    // The name becomes a path in the temporary folder and on the file server.
    if (!TqcUpdateFiles::isBareFileName(answer.file)) {
        answer.offer = TqcUpdateDatabase::Offer::UnusableName;
        return answer;
    }

    QSqlQuery servers(db);
    if (servers.exec(QStringLiteral("select Host, Port, Data from ConnectConfig"))) {
        while (servers.next()) {
            answer.host = servers.value(0).toString();
            answer.port = servers.value(1).toUInt();
            QString sUser;
            QString sPassword;
            if (TqcUpdateCheck::decodeCredentials(servers.value(2).toString().toLatin1(), request.unpackMode,
                                                  request.recordKey, sUser, sPassword)) {
                answer.user = sUser;
                answer.password = sPassword;
            }
        }
    }
    answer.offer = TqcUpdateDatabase::Offer::Found;
    return answer;
}

} // namespace

QString TqcUpdateDatabase::connectionName()
{
    return QStringLiteral("ZORLEX");
}

TqcUpdateDatabase::Answer TqcUpdateDatabase::run(const Request &request)
{
    Answer answer;
    // Each step on a connection of its own, as a link that died in one is never used again.
    const auto step = [&request, &answer](const std::function<void(QSqlDatabase &)> &work) {
        {
            QSqlDatabase db = TqcDatabaseConnections::addCopy(request.connection, connectionName(), request.timeouts);
            if (db.open()) {
                TqcDatabaseConnections::prepareOpened(db);
                work(db);
            } else {
                const QSqlError error = db.lastError();
                answer.whyNot = QStringLiteral("the update database on %1 port %2 %3: %4")
                                    .arg(request.connection.host)
                                    .arg(request.connection.port)
                                    .arg(notAnswering(error) ? QStringLiteral("did not answer")
                                                             : QStringLiteral("cannot be opened"))
                                    .arg(error.text());
            }
        }
        TqcDatabaseConnections::closeCopy(connectionName());
    };
    if (request.report)
        step([&request](QSqlDatabase &db) { reportInstalledVersion(db, request); });
    if (request.query) {
        answer = Answer();
        step([&request, &answer](QSqlDatabase &db) { answer = findCandidate(db, request); });
    }
    return answer;
}
