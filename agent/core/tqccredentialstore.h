#ifndef PELORIN_AGENT_CORE_TQCCREDENTIALSTORE_H
#define PELORIN_AGENT_CORE_TQCCREDENTIALSTORE_H

#include <QByteArray>
#include <QHash>
#include <QString>
#include <QStringList>

// The agent's secrets in the platform's credential store (Secret Service on Linux, Credential Manager on
// Windows), reached through QtKeychain. Secrets never go to the settings file, a log or the screen.
// Every operation runs its jobs in a local event loop and gives up after a time limit.
class TqcCredentialStore
{
public:
    // The service name the secrets are kept under, and the names of the secrets.
    static QString defaultService();          // "TormelTPX"
    static QString databasePasswordKey();     // the agent's database user's password
    static QString updateDbPasswordKey();     // the update database user's password
    static QString channelSendKey();          // service link: key for what the agent sends
    static QString channelReceiveKey();       // service link: key for what the agent receives
    static QStringList allKeys();

    static constexpr int kDefaultTimeoutMs = 30000;

    struct Secret
    {
        bool found = false;
        QByteArray value;   // the secret's text as UTF-8
        QString error;      // why it is not available; empty when found
    };

    explicit TqcCredentialStore(const QString &service = defaultService(), int timeoutMs = kDefaultTimeoutMs);

    QString service() const;

    // Reads the keys; one result per key. A missing entry, an unreachable store and a store that does not
    // answer in time each give a result with found false and its own error text.
    QHash<QString, Secret> read(const QStringList &keys) const;
    Secret read(const QString &key) const;

    bool write(const QString &key, const QByteArray &value, QString *error = nullptr) const;
    // Removing a key that is not there counts as success.
    bool remove(const QString &key, QString *error = nullptr) const;

    // How secrets are laid out in the store's entries. Windows' own tools (cmdkey, the Credential Manager)
    // write the password as UTF-16LE; elsewhere the entry holds the UTF-8 text.
    enum class BlobForm { Utf8, Utf16Le };
    static BlobForm nativeBlobForm();
    static QByteArray secretFromBlob(const QByteArray &blob, BlobForm form);
    static QByteArray blobFromSecret(const QByteArray &secret, BlobForm form);

private:
    QString m_service;
    int m_timeoutMs;
};

#endif
