#ifndef PELORIN_SHELL_TQCUPDATEDLG_H
#define PELORIN_SHELL_TQCUPDATEDLG_H

#include <QDialog>
#include <QPointer>
#include <QString>

class QFrame;
class QLabel;
class QProgressBar;
class QPushButton;
class TqbDownloader;
class TqcUpdateItem;

// The modal "Software download" dialog: fetches the candidate's archive (up to three times while its checksum
// does not match), unpacks it into a new folder of its own below the temporary folder and records the download
// in the settings. It closes itself 1000 ms after the end; after exec() the caller reads success(), errorText()
// and updaterChecksum().
class TqcUpdateDlg : public QDialog
{
    Q_OBJECT

public:
    // The candidate is not owned and must outlive the dialog's run.
    explicit TqcUpdateDlg(TqcUpdateItem *pItem, QWidget *parent = nullptr);
    ~TqcUpdateDlg() override;

    bool success() const { return m_bSuccess; }
    // The failure word ("Network", "Unable to open file", "Download", "Uncompress"); empty after success.
    QString errorText() const { return m_sErrorText; }
    int attempts() const { return m_nAttempts; }

    // The SHA-256 (lower-case hexadecimal) of the updater that the download unpacked; empty when it brought none.
    QString updaterChecksum() const { return m_sUpdaterChecksum; }
    // The version recorded with the download: TqcGlobal's unless set here.
    void setRunningVersion(int nMajor, int nMinor);

    static constexpr int kMaxAttempts = 3;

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
    int m_nRunningMajor = -1;
    int m_nRunningMinor = -1;
};

#endif
