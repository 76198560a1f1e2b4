/*
 * Lets an output write under throwaway names and turns them into the real files at the end.
 * stage() creates an empty file beside the target and records it; the output writes there, and
 * then either commit() renames the recorded files over their targets or discard() deletes them,
 * along with the folders makeFolders() had to create. Both empty the two lists, so the discard()
 * in the destructor finds nothing to undo after a commit.
 */
#include "engine/outputs/pxreportstagedfiles.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>

#include <algorithm>
#include <cstdio>

#ifdef Q_OS_WIN
#include <windows.h>
#endif

namespace {

// Names tried before the folder is taken to refuse new files.
constexpr int StageAttempts = 16;

QString randomSuffix()
{
    // sizeof counts the terminating zero, hence the minus 1 below: 62 characters, indexes 0 to 61.
    static const char characters[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    QString suffix;
    for (int i = 0; i < 6; ++i)
        suffix += QLatin1Char(characters[QRandomGenerator::global()->bounded(int(sizeof(characters) - 1))]);
    return suffix;
}

// The file a name stands for: a link is followed to the file it names.
QString finalName(const QString &fileName)
{
    const QFileInfo info(fileName);
    if (!info.isSymLink())
        return fileName;
    // canonicalFilePath() is empty for a link whose target does not exist yet, so the link's own
    // target is taken then.
    return info.exists() ? info.canonicalFilePath() : info.symLinkTarget();
}

// Puts `from` in the place of `to` in one step: no moment without either file.
bool replaceFile(const QString &from, const QString &to)
{
#ifdef Q_OS_WIN
    return MoveFileExW(reinterpret_cast<const wchar_t *>(QDir::toNativeSeparators(from).utf16()),
                       reinterpret_cast<const wchar_t *>(QDir::toNativeSeparators(to).utf16()),
                       MOVEFILE_REPLACE_EXISTING)
           != 0;
#else
    // rename() works within one file system, which is why a staged file lies in its target's
    // folder.
    return std::rename(QFile::encodeName(from).constData(), QFile::encodeName(to).constData()) == 0;
#endif
}

} // namespace

PXReportStagedFiles::~PXReportStagedFiles()
{
    discard();
}

QString PXReportStagedFiles::stage(const QString &fileName)
{
    if (fileName.isEmpty())
        return fileName;
    const QString target = finalName(fileName);
    const QFileInfo info(target);
    // A device or a folder is not recorded in m_files, so commit() and discard() leave it alone.
    if (info.exists() && !info.isFile())
        return fileName;
    QString staged;
    for (int attempt = 0; attempt < StageAttempts; ++attempt) {
        staged = target + QLatin1Char('.') + randomSuffix();
        QFile file(staged);
        // Made here, so that no other writer shares the name.
        if (file.open(QIODevice::WriteOnly | QIODevice::NewOnly)) {
            m_files.append({staged, fileName, target});
            return staged;
        }
        // The open failed although the name is free: the folder refuses, and other names would not
        // help. A name already taken gets another try.
        if (!QFileInfo::exists(staged))
            break;
    }
    return staged;
}

void PXReportStagedFiles::drop(const QString &stagedName)
{
    for (int i = 0; i < m_files.size(); ++i) {
        if (m_files.at(i).staged == stagedName) {
            QFile::remove(stagedName);
            m_files.removeAt(i);
            return;
        }
    }
}

bool PXReportStagedFiles::makeFolders(const QString &fileName)
{
    const QString folder = QFileInfo(fileName).absolutePath();
    // Noted before mkpath(), since afterwards new and old folders look alike. With /a present,
    // /a/b/c/x.txt gives /a/b/c, then /a/b.
    QStringList missing;
    for (QString path = folder; !QFileInfo::exists(path);) {
        missing << path;
        const QString parent = QFileInfo(path).absolutePath();
        if (parent == path)
            break;
        path = parent;
    }
    QDir().mkpath(folder);
    for (const QString &path : qAsConst(missing)) {
        if (QFileInfo(path).isDir())
            m_folders << path;
    }
    return QFileInfo(folder).isDir();
}

QString PXReportStagedFiles::commit()
{
    QString failed;
    for (const File &file : qAsConst(m_files)) {
        if (!failed.isEmpty()) {
            QFile::remove(file.staged);
            continue;
        }
        // The rename brings the staged file's own permissions along, so they are set beforehand.
        if (QFileInfo::exists(file.target))
            QFile::setPermissions(file.staged, QFile::permissions(file.target));
        if (!replaceFile(file.staged, file.target)) {
            QFile::remove(file.staged);
            failed = file.name;
        }
    }
    m_files.clear();
    m_folders.clear();
    return failed;
}

void PXReportStagedFiles::discard()
{
    // Files go before folders, because rmdir() removes a folder only when it is empty.
    for (const File &file : qAsConst(m_files))
        QFile::remove(file.staged);
    m_files.clear();
    // The deepest first; a folder something else was put into stays.
    std::sort(m_folders.begin(), m_folders.end(),
              [](const QString &a, const QString &b) { return a.size() > b.size(); });
    for (const QString &folder : qAsConst(m_folders))
        QDir().rmdir(folder);
    m_folders.clear();
}
