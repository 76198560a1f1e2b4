#ifndef PELORIN_SHELL_TQCUPDATECHECK_H
#define PELORIN_SHELL_TQCUPDATECHECK_H

#include <QObject>
#include <QPointer>
#include <QString>

class QAction;
class QByteArray;
class QWidget;
class TqcElevatedStart;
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

    // The service link's check after an acceptance (manual false), or the operator's (manual true). False when
    // the local address could not be detected; then nothing else happened but, for the operator's check, a box
    // saying so. The operator's check always ends in an answer, the first reason that applies: no update server
    // set (before the address is looked at), no address, an update database that cannot be opened or does not
    // answer, or what the update database offers; after settling an installed update it asks the update
    // database too. A check asked for while one runs (its question or download is open) does nothing.
    bool checkForUpdates(bool bManual);
    // The update query, the question and the download.
    void checkUpdates();
    // One row in UpdatesVersions for the version now running. Always true.
    bool reportInstalledVersion();
    // Writes the updater's configuration file and starts the updater, but only when it is still the file that
    // the last download unpacked; exitRequested follows 100 ms after a successful start.
    bool launchUpdater();
    // The warning about a program older than the minimum version of the accept answer.
    void checkForOldVersion();

    bool manualCheck() const { return m_bManualCheck; }

    // The menu entry "Check for updates": a manual check.
    QAction *checkAction() const { return m_pActCheck; }

    // Where the updater is started; not owned. Null (the default): the platform's form.
    void setLauncher(TqcElevatedStart *pLauncher) { m_pLauncher = pLauncher; }
    // The version of this program: TqcGlobal's unless set here (a test plays a later program with it).
    void setRunningVersion(int nMajor, int nMinor);
    int runningMajor() const;
    int runningMinor() const;

    // The version number of a program as the settings have always kept it: the decimal major version followed
    // by the decimal minor one (228, 2 -> 2282). Not for comparing: 228.10 gives 22810.
    static quint32 versionNumber(int nMajor, int nMinor);
    // "COMMON" for the common channel, else the server id of the accept answer.
    static QString updateChannel(const TqcGlobal &global);
    // The FTP user name and password of a ConnectConfig Data value (hexadecimal text of the head-trimmed,
    // compressed and enciphered record). False when the stored bytes do not restore: the values are then left
    // as they were. A record that does not decipher under the key gives two empty texts (and true).
    static bool decodeCredentials(const QByteArray &baHexData, int nMode, const QByteArray &baKey, QString &sUser,
                                  QString &sPassword);
    // Deletes a folder of a downloaded update that the settings name: only a real folder strictly below the
    // temporary folder, reached without passing through a link; links inside are removed, never followed.
    // False when it was not deleted.
    static bool removeUpdateFolder(const QString &sFolder, const QString &sTempDir);

    static QString connectionName();   // "ZORLEX"

    // The settings of a recorded download (group "Update"), written by the download dialog.

signals:
    // The updater started: the main window ends the program.
    void exitRequested();

private:
    void runCheck();
    // The recorded unpack folder (an older program recorded only the updater's folder).
    static QString recordedUnpackFolder();

    QPointer<QWidget> m_window;
    QAction *m_pActCheck = nullptr;
    TqcElevatedStart *m_pLauncher = nullptr;
    bool m_bManualCheck = false;
    bool m_bRunning = false;
    int m_nRunningMajor = -1;
    int m_nRunningMinor = -1;
    // The SHA-256 of the updater that the last download unpacked.
    QString m_sUpdaterChecksum;
};

#endif
