#ifndef PELORIN_TESTS_DEMOPLANT_H
#define PELORIN_TESTS_DEMOPLANT_H

#include "agent/core/tqcprintrequest.h"
#include "agent/core/tqxsessionconf.h"
#include "service/cnsvpacket.h"

#include <QByteArray>
#include <QList>
#include <QSize>
#include <QString>
#include <QStringList>
#include <QVariantList>

class QSqlDatabase;

// A refurbishing plant in miniature, for the demo (scripts/run) and the benchmarks: the Quarrix database under
// the name and user the agent is built for, with lots, users, defect codes, report formats and units whose
// erasure and test records are stored in every form the unit data sources read; the agent's secrets in the
// keyring; the agent's settings with saved PDF sessions.
//
// The database server is the one scripts/services starts (PELORIN_TEST_DB_HOST, _PORT, _USER, _PASSWORD: a user
// with every privilege). Secrets go only to a keyring that scripts/services started (PELORIN_TEST_KEYRING=1), so
// that nobody's own keyring is written by accident.
class DemoPlant
{
public:
    // What the server hands out in its accept answer; the stations enciphered the units' records with the key.
    static QString serverId();
    static CNSVPacket::AcceptAnswer acceptAnswer(const QByteArray &recordKey);

    DemoPlant();
    ~DemoPlant();
    DemoPlant(const DemoPlant &) = delete;
    DemoPlant &operator=(const DemoPlant &) = delete;

    QString errorText() const;
    QString databaseHost() const;
    int databasePort() const;

    // New random secrets for the agent, stored where it reads them; the channel keys and the record key are
    // kept here for the server side.
    bool storeSecrets();
    // Or the secrets the keyring holds already (the test secrets of scripts/services), left as they are.
    bool useStoredSecrets();
    QByteArray agentSendKey() const;
    QByteArray agentReceiveKey() const;
    QByteArray recordKey() const;

    // Creates the database afresh with the schema, the agent's user with the rights a plant gives it, lots,
    // users, defect codes, the client's logo and the report formats. Needs storeSecrets() first (the user's
    // password).
    bool createDatabase();
    // The rows of one unit; which records it has follows from its id (twelve kinds, in turn).
    bool insertUnit(quint32 unitId);
    bool insertUnits(quint32 firstId, quint32 lastId);

    // The rows a statement gives on the demo database, run by the administrator; empty on an error, which
    // errorText() then tells.
    QList<QVariantList> select(const QString &statement);
    // The definition text of a stored report format, read back as the agent reads it.
    QString reportDefinition(const QString &formatName);

    // A unit's document in a stored format as a PDF session's worker prints it into folder, with the
    // connection values of the agent's own user; an empty definition when the format or unit is missing.
    TqcPrintRequest pdfPrintRequest(const QString &formatName, quint32 unitId, const QString &folder);

    // The company's name and logo (Base64 PNG text) as the agent's settings hold them for its reports.
    static QString companyName();
    static QString companyLogo();
    // The password of the agent's database user (after storeSecrets() or useStoredSecrets()).
    QByteArray databasePassword() const;

    // The announcement of a unit as the server sends it.
    static CNSVPacket::UnitPacket announcement(quint32 unitId);
    // A line for the terminal: what the unit is.
    static QString describe(quint32 unitId);

    // The saved sessions of the demo: one PDF session per offered format, each into a folder of its own under
    // outDir; the certificates of units with removed drives go into a folder inside the certificates' folder.
    static QList<TqxSessionConf> demoSessions(const QString &outDir);
    static QStringList sessionFolders(const QString &outDir);

    // Writes the agent's settings file under configHome (what XDG_CONFIG_HOME names): this database, the
    // service port, logging on, no start delays, the company's name and logo, the window size, and the saved
    // sessions given (none: an empty "Sessions" group).
    bool writeAgentSettings(const QString &configHome, quint16 servicePort, const QList<TqxSessionConf> &sessions,
                            const QSize &windowSize = QSize(1180, 720));

private:
    bool exec(const QString &statement);
    bool execScript(const QString &path);
    bool insertRow(const QString &table, const QVariantMap &values);
    bool insertDevice(quint32 unitId, int didx, int type, const QByteArray &data, const QVariantMap &columns);
    bool insertFormats();
    bool fail(const QString &error);
    QSqlDatabase admin() const;

    QString m_connectionName;
    QString m_host;
    int m_port = 0;
    QString m_error;
    QByteArray m_databasePassword;
    QByteArray m_sendKey;
    QByteArray m_receiveKey;
    QByteArray m_recordKey;
};

#endif
