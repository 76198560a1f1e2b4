#ifndef PELORIN_AGENT_CORE_TQCGLOBAL_H
#define PELORIN_AGENT_CORE_TQCGLOBAL_H

#include "agent/core/tqcnetinterface.h"
#include "service/cnsvkeyprovider.h"

#include <QByteArray>
#include <QHash>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QVariant>

#include <atomic>

// The agent's one process-wide object: fixed values of the program, the agent's database connection "TPX",
// the values of the server's accept answer, the detected local address, the secrets read from the credential
// store, and the small helpers several parts share. Created once by the main window; reached through instance().
// The settings helpers and the other static functions work without the object, on any thread.
class TqcGlobal : public QObject, public CNSVKeyProvider
{
    Q_OBJECT

public:
    // Reads the secrets from the credential store under `credentialService` (the program's own by default).
    explicit TqcGlobal(QObject *parent = nullptr);
    explicit TqcGlobal(const QString &credentialService, QObject *parent = nullptr);
    ~TqcGlobal() override;

    // The most recently constructed object; null before the first and after its destruction.
    static TqcGlobal *instance();

    int unpackParam() const { return m_unpackParam; }
    QString appDir() const { return m_appDir; }
    QString tempDir() const { return m_tempDir; }
    int majorVersion() const { return m_majorVersion; }
    int minorVersion() const { return m_minorVersion; }
    int osCode() const { return m_osCode; }
    QString connectionName() const { return m_connectionName; }
    QString macAddress() const { return m_macAddress; }
    QString localIp() const { return m_localIp; }
    QString serverId() const { return m_serverId; }
    QString serviceText() const { return m_serviceText; }
    QString dbHost() const { return m_dbHost; }
    QByteArray serviceBlob() const { return m_serviceBlob; }
    QByteArray recordKey() const { return m_recordKey; }
    int minVersion() const { return m_minVersion; }
    int commonUpdateChannel() const { return m_commonUpdateChannel; }
    QString databaseName() const { return m_databaseName; }
    QString databaseUser() const { return m_databaseUser; }
    QStringList probeServers() const { return m_probeServers; }
    quint16 probePort() const { return m_probePort; }
    // Read by worker threads.
    bool doubleAuditing() const { return m_doubleAuditing.load(); }
    QString assignedToUsersText() const { return m_assignedToUsersText; }

    void setLocalIp(const QString &ip);
    void setMacAddress(const QString &mac);   // stored without its colons
    void setServerId(const QString &id);
    void setDbHost(const QString &host);
    void setRecordKey(const QByteArray &key);
    void setServiceBlob(const QByteArray &blob);
    void setServiceText(const QString &text);
    void setMinVersion(int version);
    void setDoubleAuditing(bool on);
    // The deployment's schema and user are fixed; another name serves a test database or a renamed schema.
    void setDatabaseName(const QString &name);
    void setDatabaseUser(const QString &user);
    // The name servers of the local-address probe come from the setting "network/probeservers";
    // the port is 53 unless changed here.
    void setProbeServers(const QStringList &servers);
    void setProbePort(quint16 port);

    // Secrets read at construction. A missing one has an error text saying which one and why.
    bool hasSecret(const QString &key) const;
    QString secretError(const QString &key) const;
    QString updateDatabasePassword() const;
    QByteArray sendKey() const override;
    QByteArray receiveKey() const override;

    // Opens the connection "TPX" to host:port. An existing "TPX" connection is reopened with the new values,
    // so queries and models bound to it keep working. On failure the error text is meant for the operator.
    bool openDatabase(const QString &host, int port, QString &errorText);
    // Successful opens of the agent's connection in the process (any thread): a clone made before the last one
    // may point at another server.
    static int databaseOpens();
    // Closes and removes an open named connection; false when no valid connection has that name.
    static bool closeDatabase(const QString &connectionName);
    // The operator's text for a failed open, from the driver's error text and native error code.
    static QString openErrorText(const QString &driverErrorText, const QString &nativeErrorCode);

    // Settings store of the program ("Tormel"/"TormelTPX"): a fresh settings object for every access; a write
    // is on disk when the call returns.
    static QString settingsOrganization();
    static QString settingsApplication();
    static QVariant settingsValue(const QString &key, const QVariant &defaultValue = QVariant());
    static bool settingsContains(const QString &key);
    static void setSettingsValue(const QString &key, const QVariant &value);

    // The database server of the settings; the port has one default everywhere.
    static constexpr int kDefaultDatabasePort = 3306;
    static QString databaseAddressSetting();
    static int databasePortSetting();

    // Lower-case hexadecimal SHA-256 of a file's contents; empty when it cannot be read.
    static QByteArray fileSha256Hex(const QString &path);
    // Deletes a folder tree. A link is removed itself; what it points to is never touched.
    static bool removeDirRecursive(const QString &path);
    // Spreadsheet-column letters of a 0-based index: 0 "A", 25 "Z", 26 "AA".
    static QString sessionLetters(int index);
    QString versionText() const;
    static QString versionText(int major, int minor);

    // The local-address probe: connects to each probe server in turn and, on the first success, looks the
    // socket's local address up among the interfaces. False when no server could be reached; then the earlier
    // values stay.
    bool detectLocalAddress();
    bool detectLocalAddress(const QList<TqcNetInterface> &interfaces);
    // The local address of the first probe server that accepts, or an empty text.
    QString probeOutgoingAddress() const;
    // The same for servers and a port given: touches no object, so it may run on a thread of its own.
    static QString probeOutgoingAddress(const QStringList &servers, quint16 port);
    // Stores ip and hardware address of every running, non-loopback interface with an IPv4 entry of that text
    // (a later one overwrites an earlier one).
    void applyInterfaceLookup(const QString &foundAddress, const QList<TqcNetInterface> &interfaces);

private:
    void readSecrets(const QString &credentialService);

    int m_unpackParam;
    QString m_appDir;
    QString m_tempDir;
    int m_majorVersion;
    int m_minorVersion;
    int m_osCode;
    QString m_connectionName;
    QString m_macAddress;
    QString m_localIp;
    QString m_serverId;
    QString m_serviceText;
    QString m_dbHost;
    QByteArray m_serviceBlob;
    QByteArray m_recordKey;
    int m_minVersion;
    int m_commonUpdateChannel;
    QString m_databaseName;
    QString m_databaseUser;
    QStringList m_probeServers;
    quint16 m_probePort;
    std::atomic<bool> m_doubleAuditing;
    QString m_assignedToUsersText;

    QHash<QString, QByteArray> m_secrets;
    QHash<QString, QString> m_secretErrors;
};

// The bytes from last to first.
QByteArray reverseBytes(const QByteArray &bytes);

#endif
