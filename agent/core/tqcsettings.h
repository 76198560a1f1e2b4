#ifndef PELORIN_AGENT_CORE_TQCSETTINGS_H
#define PELORIN_AGENT_CORE_TQCSETTINGS_H

#include <QString>
#include <QVariant>

// The program's settings store ("Tormel"/"TormelTPX"): a fresh settings object for every access, so that any
// thread may read and write; a write is on disk when the call returns.
class TqcSettings
{
public:
    static QString settingsOrganization();
    static QString settingsApplication();
    static QVariant settingsValue(const QString &key, const QVariant &defaultValue = QVariant());
    static bool settingsContains(const QString &key);
    static void setSettingsValue(const QString &key, const QVariant &value);

    // The database server of the settings; the port has one default everywhere.
    static constexpr int kDefaultDatabasePort = 3306;
    static QString databaseAddressSetting();
    static int databasePortSetting();
};

#endif
