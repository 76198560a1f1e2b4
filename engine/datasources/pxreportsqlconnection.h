#ifndef PXREPORTSQLCONNECTION_H
#define PXREPORTSQLCONNECTION_H

#include <QSqlDatabase>
#include <QString>

class PXReportDef;

// The database connection of an SQL source: in the internal mode one that exists already (the one the
// application handed to the report, else the source's connection id, else Qt's default), in the external
// mode one of its own, opened from the definition's connection data and removed again when the source
// closes.
class PXReportSqlConnection
{
public:
    // The connection data of a datasource element; the password is the definition's, handed to the
    // driver unchanged.
    struct Settings
    {
        QString driver;
        QString host;
        QString database;
        QString user;
        QString password;
        QString port;
        QString connectOptions;
    };

    PXReportSqlConnection() = default;
    ~PXReportSqlConnection();
    PXReportSqlConnection(const PXReportSqlConnection &) = delete;
    PXReportSqlConnection &operator=(const PXReportSqlConnection &) = delete;

    // The connection for the source with that id, open (an internal one is opened when it is not yet);
    // an invalid one, and the error text, when there is none or its own does not open.
    QSqlDatabase open(bool external, const Settings &settings, const PXReportDef *def, const QString &connectionId,
                      const QString &sourceId, QString &error);
    // Removes the connection of its own, if there is one; no handle of it may be left.
    void close();
    // The connection that open() takes in the internal mode, as it stands: not opened, nothing set on it.
    static QSqlDatabase internal(const PXReportDef *def, const QString &connectionId);

    // The name of the connection last opened.
    QString name() const { return m_name; }
    // The name of the connection of its own while one is open.
    QString externalName() const { return m_externalName; }

    // Connection options without MYSQL_OPT_RECONNECT: a connection that reconnects by itself loses its
    // session (variables, character set) unseen, and the run goes on with other data.
    static QString withoutReconnect(const QString &connectOptions);

private:
    static QString internalName(const PXReportDef *def, const QString &connectionId);
    bool openExternal(const Settings &settings, const QString &connectionId, const QString &sourceId, QString &error);

    QString m_name;
    QString m_externalName;
};

#endif // PXREPORTSQLCONNECTION_H
