#include "shell/updatefiles/tqcupdatefiles.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QStringList>
#include <QTemporaryDir>

#include <zip.h>

#ifdef Q_OS_UNIX
#include <cstdio>
#include <unistd.h>
#endif

namespace {

constexpr zip_uint64_t kChunkSize = 512;

Qt::CaseSensitivity pathCase()
{
#ifdef Q_OS_WIN
    return Qt::CaseInsensitive;
#else
    return Qt::CaseSensitive;
#endif
}

QByteArray archivePathBytes(const QString &sPath)
{
#ifdef Q_OS_WIN
    // libzip reads its path argument as UTF-8 on Windows.
    return sPath.toUtf8();
#else
    return QFile::encodeName(sPath);
#endif
}

// Both paths canonical. With bStrict the folder itself does not count as inside.
bool isInside(const QString &sCanonicalPath, const QString &sCanonicalFolder, bool bStrict)
{
    if (sCanonicalPath.isEmpty() || sCanonicalFolder.isEmpty())
        return false;
    if (sCanonicalPath.compare(sCanonicalFolder, pathCase()) == 0)
        return !bStrict;
    const QString prefix =
        sCanonicalFolder.endsWith(QLatin1Char('/')) ? sCanonicalFolder : sCanonicalFolder + QLatin1Char('/');
    return sCanonicalPath.startsWith(prefix, pathCase());
}

// The components of an entry name below the target folder, with "." and ".." resolved; false for a name that
// is absolute, carries a drive or root prefix, or climbs above the target folder.
bool relativeComponents(const QString &sName, QStringList &parts)
{
    static const QRegularExpression drive(QStringLiteral("^[A-Za-z]:"));
    parts.clear();
    if (sName.startsWith(QLatin1Char('/')) || sName.startsWith(QLatin1Char('\\')) || drive.match(sName).hasMatch())
        return false;
    static const QRegularExpression separators(QStringLiteral("[/\\\\]"));
    const QStringList pieces = sName.split(separators, Qt::SkipEmptyParts);
    for (const QString &piece : pieces) {
        if (piece == QLatin1String("."))
            continue;
        if (piece == QLatin1String("..")) {
            if (parts.isEmpty())
                return false;
            parts.removeLast();
            continue;
        }
        parts.append(piece);
    }
    return true;
}

// Where the path really lands, judged by its nearest existing folder: a link in the target folder must not carry
// a write elsewhere.
bool landsWithin(const QString &sPath, const QString &sCanonicalTarget)
{
    QString probe = sPath;
    for (;;) {
        const QFileInfo info(probe);
        if (info.isSymLink() && !info.exists())
            return false;   // a dangling link: a write would create its target
        if (info.exists())
            return isInside(info.canonicalFilePath(), sCanonicalTarget, false);
        const QString parent = info.absolutePath();
        if (parent == probe)
            return false;
        probe = parent;
    }
}

bool writeEntry(zip_t *archive, zip_uint64_t nIndex, zip_uint64_t nSize, const QString &sPath)
{
    zip_file_t *entry = zip_fopen_index(archive, nIndex, 0);
    if (!entry)
        return false;
    QFile out(sPath);
    bool bOk = out.open(QIODevice::WriteOnly | QIODevice::Truncate);
    char chunk[kChunkSize];
    zip_uint64_t nLeft = nSize;
    while (bOk && nLeft > 0) {
        const zip_int64_t nRead = zip_fread(entry, chunk, qMin(nLeft, kChunkSize));
        // A read that fails or yields nothing before the entry's size ends the copy as a failure, never a spin.
        if (nRead <= 0) {
            bOk = false;
            break;
        }
        if (out.write(chunk, nRead) != nRead) {
            bOk = false;
            break;
        }
        nLeft -= zip_uint64_t(nRead);
    }
    if (bOk)
        bOk = out.flush();
    out.close();
    zip_fclose(entry);
    return bOk;
}

} // namespace

bool TqcUpdateFiles::isBareFileName(const QString &sFileName)
{
    if (sFileName.isEmpty() || sFileName == QLatin1String(".") || sFileName == QLatin1String(".."))
        return false;
    // A drive prefix ("C:name") names a place of its own on Windows.
    return !sFileName.contains(QLatin1Char('/')) && !sFileName.contains(QLatin1Char('\\'))
           && !sFileName.contains(QLatin1Char(':')) && !sFileName.contains(QChar(0));
}

bool TqcUpdateFiles::isFolderStrictlyUnder(const QString &sPath, const QString &sFolder)
{
    if (sPath.isEmpty() || sFolder.isEmpty())
        return false;
    const QString sCanonicalFolder = QFileInfo(sFolder).canonicalFilePath();
    const QFileInfo path(sPath);
    if (sCanonicalFolder.isEmpty() || !path.isDir())
        return false;
    // The part below the folder, as written (the folder may be named through a link of its own, as a temporary
    // folder often is).
    const QString sWritten = QDir::cleanPath(path.absoluteFilePath());
    QString sBelow;
    for (const QString &base : {QDir::cleanPath(QFileInfo(sFolder).absoluteFilePath()), sCanonicalFolder}) {
        const QString prefix = base.endsWith(QLatin1Char('/')) ? base : base + QLatin1Char('/');
        if (sWritten.startsWith(prefix, pathCase())) {
            sBelow = sWritten.mid(prefix.size());
            break;
        }
    }
    if (sBelow.isEmpty() || !isInside(path.canonicalFilePath(), sCanonicalFolder, true))
        return false;
    // Without a link on the way, the real place is the folder's real place followed by that same part.
    const QString sExpected =
        (sCanonicalFolder.endsWith(QLatin1Char('/')) ? sCanonicalFolder : sCanonicalFolder + QLatin1Char('/'))
        + sBelow;
    return path.canonicalFilePath().compare(sExpected, pathCase()) == 0;
}

QString TqcUpdateFiles::createUnpackFolder(const QString &sTempDir)
{
    if (sTempDir.isEmpty())
        return QString();
    QTemporaryDir folder(QDir::cleanPath(QDir::fromNativeSeparators(sTempDir)) + QStringLiteral("/tqbupdate-XXXXXX"));
    if (!folder.isValid())
        return QString();
    // It outlives this call: the settlement of the update removes it.
    folder.setAutoRemove(false);
    return QDir::toNativeSeparators(folder.path());
}

QString TqcUpdateFiles::updaterFolderName(const QString &sFileName)
{
    const QString sStem = sFileName.left(qMax(0, sFileName.size() - 5));
    if (!isBareFileName(sStem))
        return QString();
    return sStem;
}

QString TqcUpdateFiles::sha256Hex(QFile &file)
{
    QCryptographicHash hash(QCryptographicHash::Sha256);
    if (!file.isOpen() || !file.seek(0) || !hash.addData(&file))
        return QString();
    return QString::fromLatin1(hash.result().toHex());
}

namespace {

// libzip's reading of an open file, through a descriptor of its own on the same file; null when it is no archive.
zip_t *openArchive(QFile &file)
{
#ifdef Q_OS_UNIX
    if (!file.isOpen() || !file.flush() || file.handle() < 0)
        return nullptr;
    const int descriptor = ::dup(file.handle());
    if (descriptor < 0)
        return nullptr;
    FILE *stream = ::fdopen(descriptor, "rb");
    if (!stream) {
        ::close(descriptor);
        return nullptr;
    }
    zip_error_t error;
    zip_error_init(&error);
    zip_source_t *source = zip_source_filep_create(stream, 0, -1, &error);
    if (!source) {
        std::fclose(stream);
        zip_error_fini(&error);
        return nullptr;
    }
    // The source closes the stream from here on.
    zip_t *archive = zip_open_from_source(source, ZIP_RDONLY, &error);
    if (!archive)
        zip_source_free(source);
    zip_error_fini(&error);
    return archive;
#else
    Q_UNUSED(file)
    return nullptr;
#endif
}

TqcUpdateFiles::Unpacked unpack(zip_t *archive, const QString &sTargetDir, qint64 nMaxBytes)
{
    using Unpacked = TqcUpdateFiles::Unpacked;
    if (!archive)
        return Unpacked::Failed;
    const QString sTarget = QDir::cleanPath(QDir::fromNativeSeparators(sTargetDir));
    const QString sCanonicalTarget = QFileInfo(sTarget).canonicalFilePath();
    Unpacked result = !sTargetDir.isEmpty() && !sCanonicalTarget.isEmpty() ? Unpacked::Done : Unpacked::Failed;

    qint64 nTotal = 0;
    const zip_int64_t nEntries = result == Unpacked::Done ? zip_get_num_entries(archive, 0) : 0;
    for (zip_int64_t i = 0; result == Unpacked::Done && i < nEntries; ++i) {
        zip_stat_t stat;
        zip_stat_init(&stat);
        if (zip_stat_index(archive, zip_uint64_t(i), 0, &stat) != 0 || !(stat.valid & ZIP_STAT_NAME) || !stat.name)
            continue;
        const QString sName = QString::fromUtf8(stat.name);
        QStringList parts;
        if (!relativeComponents(sName, parts)) {
            result = Unpacked::Failed;
            break;
        }
        const QString sPath = QDir::cleanPath(sTarget + QLatin1Char('/') + parts.join(QLatin1Char('/')));
        if (!landsWithin(sPath, sCanonicalTarget)) {
            result = Unpacked::Failed;
            break;
        }
        if (sName.endsWith(QLatin1Char('/'))) {
            if (!QFileInfo::exists(sPath) && !QDir().mkpath(sPath))
                result = Unpacked::Failed;
            continue;
        }
        // A file entry: never the target folder itself, never through a link of the same name.
        if (parts.isEmpty() || QFileInfo(sPath).isSymLink() || !(stat.valid & ZIP_STAT_SIZE)) {
            result = Unpacked::Failed;
            break;
        }
        if (stat.size > zip_uint64_t(qMax<qint64>(0, nMaxBytes - nTotal))) {
            result = Unpacked::TooLarge;
            break;
        }
        nTotal += qint64(stat.size);
        if (!writeEntry(archive, zip_uint64_t(i), stat.size, sPath))
            result = Unpacked::Failed;
    }

    if (result != Unpacked::Done || zip_close(archive) != 0) {
        zip_discard(archive);
        return result == Unpacked::Done ? Unpacked::Failed : result;
    }
    return Unpacked::Done;
}

} // namespace

TqcUpdateFiles::Unpacked TqcUpdateFiles::extractZipArchive(const QString &sTargetDir, QFile &archive,
                                                           qint64 nMaxBytes)
{
    return unpack(openArchive(archive), sTargetDir, nMaxBytes);
}

bool TqcUpdateFiles::extractZipArchive(const QString &sTargetDir, const QString &sArchivePath)
{
    int nError = 0;
    // Read only: the archive itself is never changed.
    zip_t *archive = zip_open(archivePathBytes(sArchivePath).constData(), ZIP_RDONLY, &nError);
    return unpack(archive, sTargetDir, kDefaultMaxUnpackedBytes) == Unpacked::Done;
}
