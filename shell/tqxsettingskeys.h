#ifndef PELORIN_SHELL_TQXSETTINGSKEYS_H
#define PELORIN_SHELL_TQXSETTINGSKEYS_H

#include <QLatin1String>

// The keys of the shell's own settings in the platform's settings store ("Tormel"/"TormelTPX"), each written
// here once. The agent's keys, which the shell's dialogs write too, are TqcSettingsKeys.
namespace TqxSettingsKeys {

// Read before the application object exists (the options dialog writes it).
constexpr QLatin1String HighDpiScaling("display/highdpiscaling");
// The frameless window's size.
constexpr QLatin1String WindowSize("tqxmainwin/size");
// The Quarrix server's TCP port.
constexpr QLatin1String ServicePort("service/port");

// The update database's connection (its password is a secret: TqcCredentialStore), and the download's bounds.
constexpr QLatin1String UpdateDbServer("updatedb/server");
constexpr QLatin1String UpdateDbPort("updatedb/port");
constexpr QLatin1String UpdateDbDatabase("updatedb/database");
constexpr QLatin1String UpdateDbUser("updatedb/user");
constexpr QLatin1String UpdateMaxDownloadBytes("updatedb/maxdownloadbytes");
constexpr QLatin1String UpdateTransferTimeoutMs("updatedb/transfertimeoutms");
constexpr QLatin1String UpdateMaxUnpackedBytes("updatedb/maxunpackedbytes");

// A recorded download, from the download dialog to the settlement at the next start.
constexpr QLatin1String UpdateGroup("Update");
constexpr QLatin1String UpdateVersion("Update/Version");   // versionNumber of the program that downloaded
constexpr QLatin1String UpdateMajorVersion("Update/MajorVersion");
constexpr QLatin1String UpdateMinorVersion("Update/MinorVersion");
constexpr QLatin1String UpdateSource("Update/Source");     // the folder of the unpacked updater
constexpr QLatin1String UpdateFolder("Update/Folder");     // the unpack folder made for the download

} // namespace TqxSettingsKeys

#endif
