#ifndef PELORIN_SHELL_TQCUPDATEDLG_H
#define PELORIN_SHELL_TQCUPDATEDLG_H

#include <QDialog>
#include <QPointer>
#include <QString>

#ifdef PELORIN_TEST_SEAMS
#include <functional>
#endif

class QFrame;
class QLabel;
class QProgressBar;
class QPushButton;
class TqbDownloader;
class TqcUpdateItem;

// The modal "Software download" dialog: makes a new folder of its own below the temporary folder (reachable by
// this program only), fetches the candidate's archive into it (up to three times while its checksum does not
// match), checks and unpacks that one open file there, removes the archive and records the download in the
// settings. A failed or abandoned download leaves nothing behind. It closes itself 1000 ms after the end; after
// exec() the caller reads success(), errorText() and updaterChecksum().
class TqcUpdateDlg : public QDialog
{
    Q_OBJECT

public:
    // The candidate is not owned and must outlive the dialog's run.
    explicit TqcUpdateDlg(TqcUpdateItem *pItem, QWidget *parent = nullptr);
    ~TqcUpdateDlg() override;

    bool success() const { return m_bSuccess; }
    // The failure word ("Network", "Network timeout", "Unable to open file", "Download too large", "Download",
    // "Uncompress", "Uncompressed updater too large"); empty after success.
    QString errorText() const { return m_sErrorText; }
    int attempts() const { return m_nAttempts; }

    // The SHA-256 (lower-case hexadecimal) of the updater that the download unpacked; empty when it brought none.
    QString updaterChecksum() const { return m_sUpdaterChecksum; }
    // The version recorded with the download: TqcGlobal's unless set here.
    void setRunningVersion(int nMajor, int nMinor);

    static constexpr int kMaxAttempts = 3;
    // What the archive may bring unpacked: the setting "updatedb/maxunpackedbytes" when it holds a positive
    // number, else TqcUpdateFiles::kDefaultMaxUnpackedBytes.
    static qint64 maxUnpackedBytes();
    static const QString kUnpackedTooLargeError;   // "Uncompressed updater too large"

#ifdef PELORIN_TEST_SEAMS
    // Called with the archive's path once it is verified, before it is unpacked: a test puts another file under
    // that name there.
    static std::function<void(const QString &sArchivePath)> s_verifiedForTest;
#endif

public slots:
    void OnAccept();
    void OnDownloadError(QString sError);
    void OnDownloadStatus(QString sCurrentDlFn, int nProgress, QString sStatus);
    void OnDownloadDone(QString sFileName);
    void OnStartDownload();

private:
    void buildForm();
    void startDownloader();
    void recordDownloadedUpdate(const QString &sUnpackFolder, const QString &sUpdaterFolder);
    void endWithFailure(const QString &sWord);
    void endWithSuccess();
    void removeUnpackFolder();

    QFrame *m_frmMain = nullptr;
    QLabel *m_lblStatus = nullptr;
    QProgressBar *m_prgProgress = nullptr;
    QPushButton *m_btnAccept = nullptr;
    QPointer<TqcUpdateItem> m_item;
    TqbDownloader *m_downloader = nullptr;
    bool m_bSuccess = true;
    QString m_sErrorText;
    int m_nAttempts = 0;
    QString m_sUpdaterChecksum;
    // The folder made for this download; it stays only once the download is recorded.
    QString m_sUnpackFolder;
    bool m_bRecorded = false;
    int m_nRunningMajor = -1;
    int m_nRunningMinor = -1;
};

#endif
