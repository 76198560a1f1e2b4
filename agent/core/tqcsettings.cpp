/*
 * Reads and writes alike build their QSettings from the same organization and application names,
 * so changing either name leaves the stored values behind; the database getters convert what
 * settingsValue returns.
 */
#include "agent/core/tqcsettings.h"

#include "agent/core/tqcsettingskeys.h"

#include <QSettings>

QString TqcSettings::settingsOrganization() { return QStringLiteral("Tormel"); }
QString TqcSettings::settingsApplication() { return QStringLiteral("TormelTPX"); }

QVariant TqcSettings::settingsValue(const QString &key, const QVariant &defaultValue)
{
    QSettings settings(settingsOrganization(), settingsApplication());
    return settings.value(key, defaultValue);
}

bool TqcSettings::settingsContains(const QString &key)
{
    QSettings settings(settingsOrganization(), settingsApplication());
    return settings.contains(key);
}

void TqcSettings::setSettingsValue(const QString &key, const QVariant &value)
{
    QSettings settings(settingsOrganization(), settingsApplication());
    settings.setValue(key, value);
    settings.sync();
}

QString TqcSettings::databaseAddressSetting()
{
    return settingsValue(TqcSettingsKeys::DatabaseAddress, QString()).toString();
}

int TqcSettings::databasePortSetting()
{
    // With no stored port, the text "3306" converts to 3306; a stored value that is not a number
    // gives 0, since the default covers only a missing key.
    return settingsValue(TqcSettingsKeys::DatabasePort, QString::number(kDefaultDatabasePort)).toInt();
}
