#ifndef PXREPORTSTAGEDFILES_H
#define PXREPORTSTAGEDFILES_H

#include <QList>
#include <QString>
#include <QStringList>

// The files an output writes during a run, each under a temporary name beside the file it stands
// for. They take their names when the run has succeeded and go when it failed, so that a failed
// run leaves the folder as it found it, an older file of the same name included. A name that is no
// plain file (a device such as /dev/stdout, a pipe) cannot be replaced: it is written as it stands
// and never removed.
class PXReportStagedFiles
{
public:
    PXReportStagedFiles() = default;
    PXReportStagedFiles(const PXReportStagedFiles &) = delete;
    PXReportStagedFiles &operator=(const PXReportStagedFiles &) = delete;
    // What was not committed goes.
    ~PXReportStagedFiles();

    // The name to write the file under until commit(): a new, empty file beside it (beside the
    // file a link names: that one is replaced, the link stays), or the name itself for a device.
    // Where the folder refuses a new file, writing to the name fails as writing the file would.
    QString stage(const QString &fileName);
    // A staged file that could not be written is not to take its name: what exists of it goes.
    void drop(const QString &stagedName);
    // Makes the folders missing on the way to the file; discard() removes those made, when empty.
    bool makeFolders(const QString &fileName);
    // Every staged file takes its name, replacing the file there (whose permissions it keeps).
    // Empty when all did; else the name that could not be replaced, and the files after it go.
    QString commit();
    // The staged files go, and the folders made for them.
    void discard();

private:
    struct File {
        QString staged;
        // The name asked for, and the file replaced (a link's target).
        QString name;
        QString target;
    };

    QList<File> m_files;
    QStringList m_folders;
};

#endif // PXREPORTSTAGEDFILES_H
