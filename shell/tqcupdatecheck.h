#ifndef PELORIN_SHELL_TQCUPDATECHECK_H
#define PELORIN_SHELL_TQCUPDATECHECK_H

#include "shell/tqcupdatedatabase.h"

#include <QObject>
#include <QPointer>
#include <QString>

class QAction;
class QByteArray;
class QThread;
class QWidget;
class TqcElevatedStart;
class TqcGlobal;
class TqcUpdateItem;

// The main window's update check: settles an update that was installed since the last check, or asks the
// update database (connection "ZORLEX") for a newer updater archive, offers it, runs the download dialog and
// hands over to the external updater. The update database is asked on a thread of the check's own
// (TqcUpdateDatabase), and the rest of the check goes on in the GUI thread once it answered: a frozen update
// database never holds the window. Works on TqcGlobal::instance(); does nothing without one.
class TqcUpdateCheck : public QObject
{
    Q_OBJECT

public:
    // `window` is the main window: parent of the check, the candidate, the download dialog and the message boxes.
    explicit TqcUpdateCheck(QWidget *window);
    // Waits for the update database's thread, which gives up within its time-outs.
    ~TqcUpdateCheck() override;

    // The service link's check after an acceptance (manual false), or the operator's (manual true). False when
    // the local address could not be detected; then nothing else happened but, for the operator's check, a box
    // saying so. The operator's check always ends in an answer, the first reason that applies: no update server
    // set (before the address is looked at), no address, an update database that cannot be opened or does not
    // answer, or what the update database offers; after settling an installed update it asks the update
    // database too. The check goes on after the call returns, once the update database answered, and
    // checkEnded tells its end. A check asked for while one runs (the update database is asked, its question or
    // download is open) does nothing.
    bool checkForUpdates(bool bManual);
    // The update query, the question and the download.
    void checkUpdates();
    // One row in UpdatesVersions for the version now running, written after the call returns. Always true.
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

signals:
    // The updater started: the main window ends the program.
    void exitRequested();
    // A check has ended (also one whose call returned false; not one that found another running): what it told
    // or asked the operator is answered, its download is done.
    void checkEnded();

private:
    // The update database's part of a check, on its own thread: the installed version reported, then the query;
    // the check goes on with the answer.
    void askUpdateDatabase(bool bReport, bool bQuery);
    void updateDatabaseAnswered(const TqcUpdateDatabase::Answer &answer, bool bQueried);
    void offer(TqcUpdateItem *candidate);
    void endCheck();
    // The recorded unpack folder (an older program recorded only the updater's folder).
    static QString recordedUnpackFolder();

    QPointer<QWidget> m_window;
    QAction *m_pActCheck = nullptr;
    TqcElevatedStart *m_pLauncher = nullptr;
    bool m_bManualCheck = false;
    bool m_bRunning = false;
    QThread *m_pDatabaseThread = nullptr;
    int m_nRunningMajor = -1;
    int m_nRunningMinor = -1;
    // The SHA-256 of the updater that the last download unpacked.
    QString m_sUpdaterChecksum;
};

#endif
