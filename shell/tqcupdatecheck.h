#ifndef PELORIN_SHELL_TQCUPDATECHECK_H
#define PELORIN_SHELL_TQCUPDATECHECK_H

#include <QObject>
#include <QPointer>
#include <QString>

class QByteArray;
class QWidget;
class TqcGlobal;

// The main window's update check: settles an update that was installed since the last check, or asks the
// update database (connection "ZORLEX") for a newer updater archive, offers it, runs the download dialog and
// hands over to the external updater. Everything runs on the GUI thread and blocks the window while the
// database answers. Works on TqcGlobal::instance(); does nothing without one.
class TqcUpdateCheck : public QObject
{
    Q_OBJECT

public:
    // `window` is the main window: parent of the check, the candidate, the download dialog and the message boxes.
    explicit TqcUpdateCheck(QWidget *window);

    // The service link's check after an acceptance (manual false). False when the local address could not be
    // detected; then nothing else happened.
    bool checkForUpdates(bool bManual);
    // The update query, the question and the download.
    void checkUpdates();
    // One row in UpdatesVersions for the version now running. Always true.
    bool reportInstalledVersion();
    // Writes the updater's configuration file and starts the updater elevated; exitRequested follows 100 ms
    // after a successful start. Elevation exists on Windows only: elsewhere the start fails with a box saying so.
    bool launchUpdater();
    // The warning about a program older than the minimum version of the accept answer.
    void checkForOldVersion();

    bool manualCheck() const { return m_bManualCheck; }

    // The version number of a program: the decimal major version followed by the decimal minor one (228, 2 -> 2282).
    static quint32 versionNumber(int nMajor, int nMinor);
    // "COMMON" for the common channel, else the server id of the accept answer.
    static QString updateChannel(const TqcGlobal &global);
    // The FTP user name and password of a ConnectConfig Data value (hexadecimal text of the head-trimmed,
    // compressed and enciphered record). False when the stored bytes do not restore: the values are then left
    // as they were. A record that does not decipher under the key gives two empty texts (and true).
    static bool decodeCredentials(const QByteArray &baHexData, int nMode, const QByteArray &baKey, QString &sUser,
                                  QString &sPassword);

    static QString connectionName();   // "ZORLEX"

signals:
    // The updater started: the main window ends the program.
    void exitRequested();

private:
    QPointer<QWidget> m_window;
    bool m_bManualCheck = false;
};

#endif
