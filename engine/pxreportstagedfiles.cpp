#include "engine/pxreportstagedfiles.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QRegularExpression>

#include <algorithm>
#include <cerrno>
#include <cstdio>

#ifdef Q_OS_WIN
#include <windows.h>
#else
#include <fcntl.h>
#include <unistd.h>
#endif

namespace {

// Names tried before the folder is taken to refuse new files.
constexpr int StageAttempts = 16;
// ".pelorin-" and ".part" around the random part: 26 bytes, whatever the length of the name it stands for, so
// that any name the folder takes can be staged.
constexpr int RandomLength = 12;
const QLatin1String StagedStart(".pelorin-");
const QLatin1String StagedEnding(".part");
// The staged names of this program's earlier versions, which took the name they stood for into their own:
// ".<name>.<8 random characters>.pelorin.part".
constexpr int EarlierRandomLength = 8;

// Before the first print of the process could stage anything.
const QDateTime LoadTime = QDateTime::currentDateTimeUtc();

QString randomSuffix()
{
    static const char characters[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    QString suffix;
    for (int i = 0; i < RandomLength; ++i)
        suffix += QLatin1Char(characters[QRandomGenerator::global()->bounded(int(sizeof(characters) - 1))]);
    return suffix;
}

// ".pelorin-<random>.part" in the file's folder.
QString stagedNameBeside(const QString &target)
{
    return QFileInfo(target).path() + QLatin1Char('/') + StagedStart + randomSuffix() + StagedEnding;
}

// The file a name stands for: a link is followed to the file it names.
QString finalName(const QString &fileName)
{
    const QFileInfo info(fileName);
    if (!info.isSymLink())
        return fileName;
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
    return std::rename(QFile::encodeName(from).constData(), QFile::encodeName(to).constData()) == 0;
#endif
}

// Gives `from` the name `to` unless a file has it; never a copy, never another writer's file replaced.
bool renameNoReplace(const QString &from, const QString &to)
{
#ifdef Q_OS_WIN
    return MoveFileExW(reinterpret_cast<const wchar_t *>(QDir::toNativeSeparators(from).utf16()),
                       reinterpret_cast<const wchar_t *>(QDir::toNativeSeparators(to).utf16()), 0)
           != 0;
#else
    const QByteArray source = QFile::encodeName(from);
    const QByteArray destination = QFile::encodeName(to);
#ifdef RENAME_NOREPLACE
    if (::renameat2(AT_FDCWD, source.constData(), AT_FDCWD, destination.constData(), RENAME_NOREPLACE) == 0)
        return true;
    if (errno != EINVAL && errno != ENOSYS && errno != ENOTSUP)
        return false;
#endif
    // A file system without the one-step form: a second link refuses an existing name as well.
    if (::link(source.constData(), destination.constData()) == 0) {
        ::unlink(source.constData());
        return true;
    }
    if (errno == EEXIST)
        return false;
    // No links either (FAT): checked, then renamed.
    return !QFileInfo::exists(to) && std::rename(source.constData(), destination.constData()) == 0;
#endif
}

} // namespace

PXReportStagedFiles::~PXReportStagedFiles()
{
    discard();
}

QString PXReportStagedFiles::stage(const QString &fileName)
{
    m_errorString.clear();
    if (fileName.isEmpty())
        return fileName;
    const QString target = finalName(fileName);
    const QFileInfo info(target);
    if (info.exists() && !info.isFile())
        return fileName;
    QString staged;
    for (int attempt = 0; attempt < StageAttempts; ++attempt) {
        staged = stagedNameBeside(target);
        QFile file(staged);
        // Made here, so that no other writer shares the name.
        if (file.open(QIODevice::WriteOnly | QIODevice::NewOnly)) {
            m_files.append({staged, fileName, target});
            return staged;
        }
        if (!QFileInfo::exists(staged)) {
            m_errorString = tr("The file \"%1\" could not be created: %2")
                                .arg(QDir::toNativeSeparators(fileName), file.errorString());
            break;
        }
    }
    // Every name tried was taken: none is another writer's to write.
    if (m_errorString.isEmpty()) {
        m_errorString = tr("The file \"%1\" could not be created: no free name beside it.")
                            .arg(QDir::toNativeSeparators(fileName));
        return QString();
    }
    // The writer meets the refusal itself; should the name take a file after all, it goes or commits with the rest.
    m_files.append({staged, fileName, target});
    return staged;
}

bool PXReportStagedFiles::openStaged(QFile &file, QIODevice::OpenMode extra)
{
    // Qt truncates a file opened only for writing; appending to the empty file writes it from its start.
    return file.open(QIODevice::WriteOnly | QIODevice::Append | extra);
}

QString PXReportStagedFiles::stagedName(const QString &fileName) const
{
    for (const File &file : m_files) {
        if (file.name == fileName)
            return file.staged;
    }
    return QString();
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
    return commitFiles(MoveAside());
}

QString PXReportStagedFiles::commit(const MoveAside &moveAside)
{
    return commitFiles(moveAside);
}

QString PXReportStagedFiles::commitFiles(const MoveAside &moveAside)
{
    m_errorString.clear();
    // Puts the file in place, the older one moved aside first.
    const auto placeKeepingOlder = [&moveAside](const File &file) {
        for (int attempt = 0; attempt < 3; ++attempt) {
            QString movedTo;
            if (!moveAside(file.target, &movedTo))
                return false;
            if (renameNoReplace(file.staged, file.target))
                return true;
            if (QFileInfo::exists(file.target))
                continue;
            if (!movedTo.isEmpty())
                renameNoReplace(movedTo, file.target);
            return false;
        }
        return false;
    };

    QString failed;
    for (const File &file : qAsConst(m_files)) {
        if (!failed.isEmpty()) {
            QFile::remove(file.staged);
            continue;
        }
        bool placed;
        if (moveAside) {
            placed = placeKeepingOlder(file);
        } else {
            if (QFileInfo::exists(file.target))
                QFile::setPermissions(file.staged, QFile::permissions(file.target));
            placed = replaceFile(file.staged, file.target);
        }
        if (!placed) {
            QFile::remove(file.staged);
            failed = file.name;
            m_errorString = tr("The file \"%1\" could not take its name.").arg(QDir::toNativeSeparators(file.name));
        }
    }
    m_files.clear();
    m_folders.clear();
    return failed;
}

void PXReportStagedFiles::discard()
{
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

bool PXReportStagedFiles::isStagedName(const QString &fileName)
{
    // This program's staged names, those of its earlier versions, and their session PDFs' names
    // (the file's name, ".", the first twelve digits of a connection's UUID, ".part").
    static const QRegularExpression staged(QStringLiteral("^\\.pelorin-[A-Za-z0-9]{%1}\\.part$").arg(RandomLength));
    static const QRegularExpression earlier(
        QStringLiteral("^\\..+\\.[A-Za-z0-9]{%1}\\.pelorin\\.part$").arg(EarlierRandomLength));
    static const QRegularExpression sessionPdf(QStringLiteral("^\\..+\\.pdf\\.[0-9a-f]{12}\\.part$"));
    const QString name = QFileInfo(fileName).fileName();
    return staged.match(name).hasMatch() || earlier.match(name).hasMatch() || sessionPdf.match(name).hasMatch();
}

QStringList PXReportStagedFiles::removeLeftovers(const QString &folder, const QDateTime &writtenBefore)
{
    QStringList removed;
    if (folder.isEmpty())
        return removed;
    const QFileInfoList entries =
        QDir(folder).entryInfoList(QDir::Files | QDir::Hidden | QDir::System | QDir::NoSymLinks, QDir::Name);
    for (const QFileInfo &entry : entries) {
        if (!entry.isFile() || entry.isSymLink() || !isStagedName(entry.fileName()))
            continue;
        if (entry.lastModified() >= writtenBefore)
            continue;
        if (QFile::remove(entry.filePath()))
            removed << entry.fileName();
    }
    return removed;
}

QDateTime PXReportStagedFiles::processStart()
{
    return LoadTime;
}
