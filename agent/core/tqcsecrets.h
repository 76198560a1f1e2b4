#ifndef PELORIN_AGENT_CORE_TQCSECRETS_H
#define PELORIN_AGENT_CORE_TQCSECRETS_H

#include "service/cnsvkeyprovider.h"

#include <QByteArray>
#include <QHash>
#include <QString>

// The secrets the program reads from the credential store once, at its start: the database passwords and the
// service link's channel keys. They live in memory only; a missing one has an error text saying which one and
// why.
class TqcSecrets : public CNSVKeyProvider
{
public:
    explicit TqcSecrets(const QString &credentialService);

    bool hasSecret(const QString &key) const;
    QString secretError(const QString &key) const;
    // The password of the agent's database user.
    QString databasePassword() const;
    QString updateDatabasePassword() const;
    QByteArray sendKey() const override;
    QByteArray receiveKey() const override;

private:
    QHash<QString, QByteArray> m_secrets;
    QHash<QString, QString> m_secretErrors;
};

#endif
