#ifndef PELORIN_SHELL_TQCUPDATEDATABASE_H
#define PELORIN_SHELL_TQCUPDATEDATABASE_H

#include "agent/core/tqcdatabaseconnections.h"

#include <QByteArray>
#include <QString>

// What the update check asks of the update database, through the connection "ZORLEX" of the thread that runs
// it: a thread of the check's own, never the GUI thread. The connection is opened under the agent's one policy
// for connections off the GUI thread (time-outs, no automatic reconnection) and closed when done, so that a
// frozen update database holds that thread for the time-outs and nothing else. Everything the work needs is
// copied into the request before the thread starts.
class TqcUpdateDatabase
{
public:
    // An operator may wait for the answer of a check by hand: as long as a filter's look-up waits.
    static constexpr TqcDatabaseConnections::Timeouts kTimeouts = TqcDatabaseConnections::kLane;

    struct Request
    {
        TqcDatabaseConnections::Values connection;
        TqcDatabaseConnections::Timeouts timeouts = kTimeouts;
        bool report = false;   // first one row in UpdatesVersions for the version now running
        bool query = false;    // then the newest archive on offer
        QString app;           // "TPX"
        int osCode = 0;
        int major = 0;         // the version now running
        int minor = 0;
        QString channel;       // "COMMON" or the server id
        QString serverId;
        QString localIp;
        QString macAddress;
        QByteArray recordKey;
        int unpackMode = 0;
    };

    enum class Offer { None, Found, UnusableName, NotAsked };

    struct Answer
    {
        Offer offer = Offer::NotAsked;
        QString whyNot;   // NotAsked: the reason, for the operator
        QString file;
        QString checksum;
        QString folder;
        QString host;
        quint32 port = 0;
        QString user;
        QString password;
    };

    // On the calling thread; the answer of the query (NotAsked when none was asked for).
    static Answer run(const Request &request);

    static QString connectionName();   // "ZORLEX"
};

#endif
