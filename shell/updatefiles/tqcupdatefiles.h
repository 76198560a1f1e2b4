#ifndef PELORIN_SHELL_UPDATEFILES_TQCUPDATEFILES_H
#define PELORIN_SHELL_UPDATEFILES_TQCUPDATEFILES_H

#include <QString>

class QFile;

// The files of an update: the archive's name as the update database gives it, the unpacking of the archive and
// the checks that keep every write and every removal inside the temporary folder. Needs nothing but Qt Core and
// libzip; safe on any thread.
class TqcUpdateFiles
{
public:
    // Whether a name from the update database may name a file of the temporary folder and of the remote folder:
    // not empty, not "." or "..", no separator, no drive or other ':' form, no zero character.
    static bool isBareFileName(const QString &sFileName);

    // Whether the path names an existing folder strictly below the folder (judged by where both really are) that
    // is reached from it without passing through a link: false for the folder itself, for anything outside it,
    // for a link and for a path through one.
    static bool isFolderStrictlyUnder(const QString &sPath, const QString &sFolder);

    // Creates a new, empty folder of our own below the temporary folder (readable by us only) and returns its
    // path; empty when it cannot be made.
    static QString createUnpackFolder(const QString &sTempDir);

    // The folder below the unpack folder in which an archive brings its updater: the archive's name less its
    // last five characters, as the archives are made ("tqbupd_2291.zip" holds "tqbupd_229/"). Empty when that
    // leaves no usable name.
    static QString updaterFolderName(const QString &sFileName);

    // The SHA-256 of what the open file holds, read through it from its start, as lower-case hexadecimal; empty
    // when it cannot be read.
    static QString sha256Hex(QFile &file);

    // What an unpacking came to.
    enum class Unpacked { Done, Failed, TooLarge };
    // The most that the file entries of an archive may bring together, unless the caller says otherwise: far
    // more than a real updater.
    static constexpr qint64 kDefaultMaxUnpackedBytes = 1024LL * 1024 * 1024;

    // Unpacks every entry of the open archive into the target folder, in the archive's order, reading through
    // this very file (never its name again: what was verified is what is unpacked). Fails for an archive that
    // does not open; an entry that is absolute, carries a drive or root prefix, or whose components (split at
    // '/' and '\') climb above the target folder; an entry that would really land outside the target folder
    // (through a link already there); a file entry whose folder does not exist; a read that fails or ends
    // before the entry's size; a write that fails. TooLarge, before it is written, for the file entry that
    // brings the total of the sizes past nMaxBytes. Entries before the failing one stay written. Names are read
    // as UTF-8. Nothing is ever written outside the target folder.
    static Unpacked extractZipArchive(const QString &sTargetDir, QFile &archive,
                                      qint64 nMaxBytes = kDefaultMaxUnpackedBytes);
    // The same for the archive at a path, opened once; true when it was unpacked.
    static bool extractZipArchive(const QString &sTargetDir, const QString &sArchivePath);
};

#endif
