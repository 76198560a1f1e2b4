// The updater's unpacker over arbitrary archives: whatever the archive holds, nothing is written outside the
// target folder and nothing crashes. The input is the archive file itself.
#include "shell/updatefiles/tqcupdatefiles.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QStringList>
#include <QTemporaryDir>

#include <zip.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

namespace {

// Inflating a few kilobytes can make megabytes; the disk is not what is tested here.
constexpr size_t kMaxInput = 64 * 1024;
constexpr qint64 kMaxUnpacked = 16 * 1024 * 1024;

[[noreturn]] void fail(const QString &what)
{
    std::fprintf(stderr, "ziparchive: %s\n", qPrintable(what));
    std::abort();
}

// The absolute names the archive's entries carry, as libzip reads them: none of them may come into being.
QStringList absoluteNames(const QString &archivePath)
{
    QStringList names;
    int error = 0;
    zip_t *archive = zip_open(QFile::encodeName(archivePath).constData(), ZIP_RDONLY, &error);
    if (!archive)
        return names;
    const zip_int64_t count = zip_get_num_entries(archive, 0);
    for (zip_int64_t i = 0; i < count && i < 4096; ++i) {
        const char *name = zip_get_name(archive, zip_uint64_t(i), 0);
        if (name && (name[0] == '/' || name[0] == '\\'))
            names.append(QDir::cleanPath(QString::fromUtf8(name).replace(QLatin1Char('\\'), QLatin1Char('/'))));
    }
    zip_discard(archive);
    return names;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size > kMaxInput)
        return 0;
    QTemporaryDir base;
    if (!base.isValid())
        return 0;
    // The target sits two folders deep, so that a climb of one or two levels still lands where it can be seen.
    const QString root = base.path();
    const QString target = root + QStringLiteral("/a/b/target");
    const QString archivePath = root + QStringLiteral("/input.zip");
    if (!QDir().mkpath(target))
        return 0;
    {
        QFile archive(archivePath);
        if (!archive.open(QIODevice::WriteOnly)
            || archive.write(reinterpret_cast<const char *>(data), qint64(size)) != qint64(size))
            return 0;
    }
    // Lists, not sets: a set's work would follow the hash of the random folder name, and a fixed-seed run would
    // not try the same inputs twice.
    QStringList absoluteBefore;
    const QStringList absolute = absoluteNames(archivePath);
    for (const QString &name : absolute) {
        if (QFileInfo::exists(name))
            absoluteBefore.append(name);
    }

    // Through the open archive, as the download dialog unpacks it.
    {
        QFile archive(archivePath);
        if (archive.open(QIODevice::ReadOnly))
            TqcUpdateFiles::extractZipArchive(target, archive, kMaxUnpacked);
    }

    const QStringList allowed{archivePath, root + QStringLiteral("/a"), root + QStringLiteral("/a/b"), target};
    QDirIterator it(root, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        if (!allowed.contains(path) && !path.startsWith(target + QLatin1Char('/')))
            fail(QStringLiteral("written outside the target folder: ") + path);
        if (QFileInfo(path).isSymLink())
            fail(QStringLiteral("a link was made: ") + path);
    }
    for (const QString &name : absolute) {
        if (!absoluteBefore.contains(name) && QFileInfo::exists(name))
            fail(QStringLiteral("written at an absolute name: ") + name);
    }
    return 0;
}
