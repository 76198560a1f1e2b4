#ifndef PELORIN_AGENT_CORE_TQCSERVICELINK_H
#define PELORIN_AGENT_CORE_TQCSERVICELINK_H

#include <QObject>
#include <QPointer>
#include <QString>

#include <functional>

class CNSVClient;
class QThread;
class QTimer;
class TqcGlobal;
class TqcOperator;

// The agent's link to the Quarrix server and its database connection "TPX": it makes the service client, starts
// a connection attempt, takes the server's accept answer into TqcGlobal, probes the local address after it, and
// after a failure counts down 15 seconds, opens the database again and tries once more. What the link brings
// (the unit packets) goes from the client straight to the unit intake; the link only says how it stands.
//
// States: not started; blocked (the channel keys are missing: no attempt is made, blockedText() says why);
// connecting; accepted (the status line shows the server id); counting down (after any error, the status line
// shows the seconds left); reconnecting (at the end of the countdown: first the database, and the server only
// once the database opened; a database that does not open starts the next countdown, and the link stays
// unconnected). The reconnection and the database's reopening are kept together below, in OnRcnTimeout,
// reopenDatabase and databaseReopened.
//
// GUI thread; the address probe runs on a thread of its own, and "TPX" is opened by its owner
// (TqcAgentConnection); both answer here.
class TqcServiceLink : public QObject
{
    Q_OBJECT

public:
    explicit TqcServiceLink(TqcGlobal *global, QObject *parent = nullptr);
    ~TqcServiceLink() override;

    // Who is told a failure to open the database and missing keys; without one, standard error.
    void setOperator(TqcOperator *op) { m_pOperator = op; }

    // The Quarrix database on the connection "TPX" from "dbserver/address" and "dbserver/port", opened by its
    // owner off this thread; with `prepare`, once it is open, the DoubleAuditing flag is read and the log table
    // made when it is missing. `done` comes here later with whether it opened; unless silent, a failure to open
    // is shown before it. No address is no failure to show: false, and done(false) at once.
    bool connectDatabase(bool silent, bool prepare, std::function<void(bool opened)> done);
    // Closes the link and waits for the probes (also on destruction).
    void shutDown();

    CNSVClient *serviceClient() const;
    // The link's own part of the status line for that server id: the countdown while one runs.
    QString statusText(const QString &serverId) const;
    // Why the link does not start; empty while nothing stops it.
    QString blockedText() const { return m_sLinkBlocked; }

#ifdef PELORIN_TEST_SEAMS
    uint countdown() const { return m_nCountdown; }
    bool isReconnecting() const { return m_bReconnecting; }
    bool isProbing() const { return m_pProbeThread != nullptr; }
    bool isReopening() const { return m_bReopening; }
    // Countdowns begun again because the database did not open at the end of one.
    int databaseRefusals() const { return m_nDatabaseRefusals; }
    void setReconnectTickMs(int ms) { m_nReconnectTickMs = ms; }
#endif

signals:
    // Right before each connection attempt: what is acknowledged from now on goes to this link.
    void connecting();
    // The status line is to be shown again for that server id.
    void statusDue(QString sServerId);
    // The link cannot start: the text says why (status line and log view).
    void statusChanged(QString sText);
    void operatorNote(QString sText);
    // The agent's connection opened (at the start or a reconnection).
    void databaseOpened();
    // 3 s after an accept answer whose local address was found.
    void updateCheckDue();

public slots:
    void OnConnectClient();
    void OnServiceError(int nType);
    void OnServiceConnected(uint nType, uint nCount, QString sServerID);
    void OnRcnTimeout();

private:
    void createServiceClient();
    void destroyClient();
    void attemptConnection();
    // Both channel keys are there; otherwise the reason, naming the secrets, in the status line and the log view
    // (and once in a box).
    bool channelKeysAvailable();
    void startReconnectTimer();
    // At the countdown's end: the agent's connection is opened again, and then the link connected, or the next
    // countdown started.
    void reopenDatabase();
    void databaseReopened(bool opened);
    void databaseAnswered(bool opened, const QString &error, bool silent, const std::function<void(bool)> &done);
    // The local-address probe on a thread of its own; the update check follows its success.
    void startAddressProbe();
    void addressProbed(const QString &found);
    QString serverId() const;

    QPointer<TqcGlobal> m_pGlobal;   // deleted later by the window's release of its resources
    TqcOperator *m_pOperator = nullptr;
    QPointer<CNSVClient> m_pClient;

    bool m_bReconnecting = false;
    QTimer *m_pRcnTimer = nullptr;
    uint m_nCountdown = 0;
    bool m_bDown = false;            // from an error to the next accept answer
    bool m_bShutDown = false;
    int m_nDatabaseRefusals = 0;
    bool m_bKeysReported = false;
    QString m_sLinkBlocked;
    QThread *m_pProbeThread = nullptr;
    bool m_bReopening = false;       // reopenDatabase waits for the owner's answer
    int m_nReconnectTickMs = 1000;
};

#endif
