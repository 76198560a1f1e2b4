#include "agent/core/tqcfiles.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>

#include <algorithm>

namespace {

// A folder path ending in the platform's separator.
QString withTrailingSeparator(const QString &path)
{
    QString native = QDir::toNativeSeparators(path);
    if (!native.endsWith(QDir::separator()))
        native += QDir::separator();
    return native;
}

// The system's temporary folder, or a folder of our own when it names none: a TMPDIR that points nowhere makes
// Qt answer "", and the updater would then download into and clean up the root.
QString usableTempPath()
{
    const QString temp = QDir::tempPath();
    if (!temp.isEmpty() && QFileInfo(temp).isDir())
        return temp;
    const QString cache = QStandardPaths::writableLocation(QStandardPaths::CacheLocation);
    if (!cache.isEmpty() && QDir().mkpath(cache))
        return cache;
    return QDir::homePath();
}

} // namespace

TqcFiles::TqcFiles()
    : m_appDir(withTrailingSeparator(QCoreApplication::applicationDirPath())),
      m_tempDir(withTrailingSeparator(usableTempPath()))
{
}

QByteArray TqcFiles::fileSha256Hex(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return QByteArray();
    QCryptographicHash hash(QCryptographicHash::Sha256);
    const bool read = hash.addData(&file);
    file.close();
    if (!read)
        return QByteArray();
    return hash.result().toHex();
}

namespace {

bool isLink(const QFileInfo &info)
{
#ifdef Q_OS_WIN
    return info.isSymLink() || info.isJunction();
#else
    return info.isSymLink();
#endif
}

// Removes the link itself. On Windows a link to a folder is a folder entry and goes with rmdir.
bool removeLink(const QFileInfo &info)
{
#ifdef Q_OS_WIN
    if (info.isDir() || info.isJunction())
        return QDir().rmdir(info.absoluteFilePath());
#endif
    return QFile::remove(info.absoluteFilePath());
}

// "dir/link/" names what the link points to; the entry itself is "dir/link". A root ("/", "C:/") stays as it is.
QString withoutTrailingSeparators(const QString &path)
{
    QString bare = path;
    while (bare.size() > 1 && (bare.endsWith(QLatin1Char('/')) || bare.endsWith(QDir::separator()))
           && !bare.endsWith(QLatin1String(":/")) && !bare.endsWith(QLatin1String(":\\")))
        bare.chop(1);
    return bare;
}

} // namespace

bool TqcFiles::removeDirRecursive(const QString &path)
{
    // An empty path names no folder; QDir would take it for the working folder.
    if (path.isEmpty())
        return true;
    const QString bare = withoutTrailingSeparators(path);
    const QFileInfo top(bare);
    if (isLink(top))
        return removeLink(top);
    QDir dir(bare);
    if (!dir.exists())
        return true;
    const QFileInfoList entries =
        dir.entryInfoList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::DirsFirst);
    for (const QFileInfo &entry : entries) {
        bool removed;
        if (isLink(entry))
            removed = removeLink(entry);
        else if (entry.isDir())
            removed = removeDirRecursive(entry.absoluteFilePath());
        else
            removed = QFile::remove(entry.absoluteFilePath());
        if (!removed)
            return false;
    }
    return dir.rmdir(dir.absolutePath());
}

QByteArray reverseBytes(const QByteArray &bytes)
{
    QByteArray reversed(bytes);
    std::reverse(reversed.begin(), reversed.end());
    return reversed;
}
