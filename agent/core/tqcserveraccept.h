#ifndef PELORIN_AGENT_CORE_TQCSERVERACCEPT_H
#define PELORIN_AGENT_CORE_TQCSERVERACCEPT_H

#include <QByteArray>
#include <QString>

// The values of the Quarrix server's latest accept answer, set by the service link at each acceptance (also after
// a reconnection). The record key deciphers the units' stored records and the update database's credentials; it
// lives in memory only. GUI thread.
class TqcServerAccept
{
public:
    QString serverId() const { return m_serverId; }
    QString serviceText() const { return m_serviceText; }
    QByteArray serviceBlob() const { return m_serviceBlob; }
    QByteArray recordKey() const { return m_recordKey; }
    int minVersion() const { return m_minVersion; }

    void setServerId(const QString &id) { m_serverId = id; }
    void setServiceText(const QString &text) { m_serviceText = text; }
    void setServiceBlob(const QByteArray &blob) { m_serviceBlob = blob; }
    void setRecordKey(const QByteArray &key) { m_recordKey = key; }
    void setMinVersion(int version) { m_minVersion = version; }

private:
    QString m_serverId;
    QString m_serviceText;
    QByteArray m_serviceBlob;
    QByteArray m_recordKey;
    int m_minVersion = 0;
};

#endif
