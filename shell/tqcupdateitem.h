#ifndef PELORIN_SHELL_TQCUPDATEITEM_H
#define PELORIN_SHELL_TQCUPDATEITEM_H

#include <QObject>
#include <QString>

// One updater archive on offer and the file server that holds it: what the update check found and the
// download dialog fetches.
class TqcUpdateItem : public QObject
{
    Q_OBJECT

public:
    explicit TqcUpdateItem(QObject *parent = nullptr);

    QString host() const { return m_sHost; }
    quint32 port() const { return m_nPort; }
    QString user() const { return m_sUser; }
    QString password() const { return m_sPassword; }
    // The remote folder: the update channel.
    QString folder() const { return m_sFolder; }
    QString file() const { return m_sFile; }
    // The archive's SHA-256 as hexadecimal text.
    QString checksum() const { return m_sChecksum; }

    void setHost(const QString &sHost) { m_sHost = sHost; }
    void setPort(quint32 nPort) { m_nPort = nPort; }
    void setUser(const QString &sUser) { m_sUser = sUser; }
    void setPassword(const QString &sPassword) { m_sPassword = sPassword; }
    void setFolder(const QString &sFolder) { m_sFolder = sFolder; }
    void setFile(const QString &sFile) { m_sFile = sFile; }
    void setChecksum(const QString &sChecksum) { m_sChecksum = sChecksum; }

private:
    QString m_sHost;
    quint32 m_nPort = 0;
    QString m_sUser;
    QString m_sPassword;
    QString m_sFolder;
    QString m_sFile;
    QString m_sChecksum;
};

#endif
