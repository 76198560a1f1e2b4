#ifndef PELORIN_AGENT_CORE_TQCGLOBAL_H
#define PELORIN_AGENT_CORE_TQCGLOBAL_H

#include "agent/core/tqcdatabaseconnections.h"
#include "agent/core/tqcfiles.h"
#include "agent/core/tqclocaladdress.h"
#include "agent/core/tqcsecrets.h"
#include "agent/core/tqcserveraccept.h"
#include "agent/core/tqcversion.h"

#include <QObject>
#include <QString>

#include <atomic>

// The agent's one process-wide object, created once by the main window and reached through instance(). It owns
// the pieces of the agent's configuration, each with a job of its own: the secrets read from the credential
// store, the agent's database connection, the values of the server's accept answer, the local address, the
// version and the program's folders; and it keeps the DoubleAuditing flag read from the database. The settings
// (TqcSettings), the session names (TqcSessionNames) and the file helpers need no object.
class TqcGlobal : public QObject
{
    Q_OBJECT

public:
    // Reads the secrets from the credential store under `credentialService` (the program's own by default).
    explicit TqcGlobal(QObject *parent = nullptr);
    explicit TqcGlobal(const QString &credentialService, QObject *parent = nullptr);
    ~TqcGlobal() override;

    // The most recently constructed object; null before the first and after its destruction.
    static TqcGlobal *instance();

    const TqcSecrets &secrets() const { return m_secrets; }
    TqcDatabaseConnections &database() { return m_database; }
    const TqcDatabaseConnections &database() const { return m_database; }
    TqcServerAccept &serverAccept() { return m_serverAccept; }
    const TqcServerAccept &serverAccept() const { return m_serverAccept; }
    TqcLocalAddress &localAddress() { return m_localAddress; }
    const TqcLocalAddress &localAddress() const { return m_localAddress; }
    const TqcVersion &version() const { return m_version; }
    const TqcFiles &files() const { return m_files; }

    // Set by the main window after opening the database; read by worker threads.
    bool doubleAuditing() const { return m_doubleAuditing.load(); }
    void setDoubleAuditing(bool on);

private:
    const TqcSecrets m_secrets;
    TqcDatabaseConnections m_database;
    TqcServerAccept m_serverAccept;
    TqcLocalAddress m_localAddress;
    TqcVersion m_version;
    TqcFiles m_files;
    std::atomic<bool> m_doubleAuditing{false};
};

#endif
