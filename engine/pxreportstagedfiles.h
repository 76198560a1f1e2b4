#ifndef PXREPORTSTAGEDFILES_H
#define PXREPORTSTAGEDFILES_H

#include <QCoreApplication>
#include <QDateTime>
#include <QFile>
#include <QList>
#include <QString>
#include <QStringList>

#include <functional>

// The files a run writes (the pages and files of the outputs, the PDF file of a print session), each
// under a staged name in the folder of the file it stands for: hidden, ".pelorin-<random>.part", a
// pattern no user's file has, and short, so that any name the folder takes can be staged (a name
// built on the file's own would be longer than the longest the folder takes). They take their names
// when the run has succeeded and go when it failed, so that a failed or cancelled run leaves the
// folder as it found it, an older file of the same name included. A name that is no plain file (a
// device such as /dev/null, a pipe) cannot be replaced: it is written as it stands and never
// removed. What a killed process left under staged names goes with removeLeftovers().
class PXReportStagedFiles
{
    Q_DECLARE_TR_FUNCTIONS(PXReportStagedFiles)

public:
    // Makes room for a new file under the name: moves an older file there aside and says where to
    // (empty when there was none); false when it cannot.
    using MoveAside = std::function<bool(const QString &fileName, QString *movedTo)>;

    PXReportStagedFiles() = default;
    PXReportStagedFiles(const PXReportStagedFiles &) = delete;
    PXReportStagedFiles &operator=(const PXReportStagedFiles &) = delete;
    // What was not committed goes.
    ~PXReportStagedFiles();

    // The name to write the file under until commit(): a new, empty file beside it (beside the
    // file a link names: that one is replaced, the link stays), or the name itself for a device.
    // Where the folder takes no new file (missing, not writable) the name is made all the same and
    // writing to it fails as writing the file would; errorString() says why.
    QString stage(const QString &fileName);
    // Opens the name stage() gave for writing (with the extra modes, such as Text). The staged file
    // is new and empty and is not truncated again: Linux's ext4 writes a file truncated to nothing
    // out to disk at its close (auto_da_alloc), and removing it soon after then waits for the disk.
    static bool openStaged(QFile &file, QIODevice::OpenMode extra = QIODevice::NotOpen);
    // Why the last stage() or commit() failed, naming the file; empty when nothing failed.
    QString errorString() const { return m_errorString; }
    // The staged name of a name asked for and not yet committed; empty when it has none.
    QString stagedName(const QString &fileName) const;
    bool isEmpty() const { return m_files.isEmpty(); }
    // A staged file that could not be written is not to take its name: what exists of it goes.
    void drop(const QString &stagedName);
    // Makes the folders missing on the way to the file; discard() removes those made, when empty.
    bool makeFolders(const QString &fileName);
    // Every staged file takes its name, replacing the file there (whose permissions it keeps).
    // Empty when all did; else the name that could not be replaced, and the files after it go.
    QString commit();
    // As commit(), but an older file under a name is first moved aside by moveAside instead of
    // being replaced. A file that another writer put there meanwhile is moved aside in turn; when
    // the new file still cannot take the name, the older file goes back to it.
    QString commit(const MoveAside &moveAside);
    // The staged files go, and the folders made for them.
    void discard();

    // True for a name (with or without its folder) of the staged-name pattern.
    static bool isStagedName(const QString &fileName);
    // Removes from the folder (not below it) the plain files that a process killed while it wrote
    // left behind: staged names of this program (and those of its earlier versions,
    // ".<name>.<random>.pelorin.part" and ".<unit>.pdf.<id>.part") last written before `writtenBefore`. The default is the start of this
    // process: what a print of this process is writing now stays. Returns the names removed.
    static QStringList removeLeftovers(const QString &folder, const QDateTime &writtenBefore = processStart());
    // When this process started (when the engine was loaded, before any file could be staged).
    static QDateTime processStart();

private:
    struct File {
        QString staged;
        // The name asked for, and the file replaced (a link's target).
        QString name;
        QString target;
    };

    QString commitFiles(const MoveAside &moveAside);

    QList<File> m_files;
    QStringList m_folders;
    QString m_errorString;
};

#endif // PXREPORTSTAGEDFILES_H
