/*
 * Reads all secrets from the credential store once, in the constructor, and answers later
 * questions from memory. Each key read goes into one of two maps, its value if found or else its
 * error text, and the getters only look there, so a later change in the store is not seen.
 */
#include "agent/core/tqcsecrets.h"

#include "agent/core/tqccredentialstore.h"

TqcSecrets::TqcSecrets(const QString &credentialService)
{
    const TqcCredentialStore store(credentialService);
    const QHash<QString, TqcCredentialStore::Secret> secrets = store.read(TqcCredentialStore::allKeys());
    for (auto it = secrets.cbegin(); it != secrets.cend(); ++it) {
        if (it->found)
            m_secrets.insert(it.key(), it->value);
        else
            m_secretErrors.insert(it.key(), it->error);
    }
}

bool TqcSecrets::hasSecret(const QString &key) const
{
    return m_secrets.contains(key);
}

QString TqcSecrets::secretError(const QString &key) const
{
    if (m_secrets.contains(key))
        return QString();
    // A key that was never read is in neither map and gets the default text naming it.
    return m_secretErrors.value(key, QStringLiteral("the secret \"%1\" is not one the program reads").arg(key));
}

QString TqcSecrets::databasePassword() const
{
    // A missing password comes back as an empty string, just as an empty stored one would;
    // hasSecret tells them apart.
    return QString::fromUtf8(m_secrets.value(TqcCredentialStore::databasePasswordKey()));
}

QString TqcSecrets::updateDatabasePassword() const
{
    return QString::fromUtf8(m_secrets.value(TqcCredentialStore::updateDbPasswordKey()));
}

QByteArray TqcSecrets::sendKey() const
{
    return m_secrets.value(TqcCredentialStore::channelSendKey());
}

QByteArray TqcSecrets::receiveKey() const
{
    return m_secrets.value(TqcCredentialStore::channelReceiveKey());
}
