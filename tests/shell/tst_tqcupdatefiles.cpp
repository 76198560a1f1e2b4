// The updater's files: archive names, the unpacking of real zip archives (also hostile ones) and the folder
// checks that guard every removal.
#include "shell/updatefiles/tqcupdatefiles.h"

#include "tests/support/testfiles.h"
#include "tests/support/ziparchivewriter.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QtTest>

using Entries = QList<ZipArchiveWriter::Entry>;
using Files = QMap<QString, QByteArray>;
// Needed for the table columns that hold these types, as a column stores its values as QVariant.
// The alias also hides the comma of the map type, which the macro would take for a second
// argument.
Q_DECLARE_METATYPE(Entries)
Q_DECLARE_METATYPE(Files)

namespace {

// A folder "target" and the archive "upd.zip" beside it, in the base folder; the archive's path, or empty.
QString archiveBesideTarget(const QTemporaryDir &base, const Entries &entries)
{
    // A failure comes back as an empty path, which the callers check with QVERIFY: from a helper
    // that returns a value, that macro could not end the test.
    if (!base.isValid() || !QDir().mkpath(base.filePath(QStringLiteral("target"))))
        return QString();
    const QString archive = base.filePath(QStringLiteral("upd.zip"));
    return ZipArchiveWriter::write(archive, entries) ? archive : QString();
}

} // namespace

// Calls the functions of TqcUpdateFiles directly, without dialog or server. Each test that touches
// the disk makes its own temporary folder, so the tests share no state and can run alone or in
// another order. The extraction tests compare two things: what the target folder holds afterwards,
// and that nothing has appeared outside it.
class TstTqcUpdateFiles : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();

    void bareFileNames_data();
    void bareFileNames();
    void updaterFolderName_data();
    void updaterFolderName();
    void folderStrictlyUnder_data();
    void folderStrictlyUnder();
    void unpackFolderIsFreshAndPrivate();

    void extractArchive_data();
    void extractArchive();
    void extractRefusesLinksOut_data();
    void extractRefusesLinksOut();
    void extractOtherInput();
    void extractWithinItsBound_data();
    void extractWithinItsBound();
    void openFileIsWhatIsHashedAndUnpacked();
};

void TstTqcUpdateFiles::initTestCase()
{
    // Done here because initTestCase() runs before the data functions that make columns of these
    // types.
    qRegisterMetaType<Entries>();
    qRegisterMetaType<Files>();
}

// A name is bare when it can only mean a file in the folder it is appended to. The refused rows
// hold separators, a drive, a zero character, or a name that means a folder.
void TstTqcUpdateFiles::bareFileNames_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("bare");

    QTest::newRow("archive name") << QStringLiteral("tqbupd_2291.zip") << true;
    // Dots are refused only when they are the whole name, as "." and ".." are. At the start of a
    // longer name they are plain characters.
    QTest::newRow("dots inside a name") << QStringLiteral("..tqbupd..zip") << true;
    QTest::newRow("non-ASCII") << QStringLiteral("upd\u00e4te.zip") << true;
    QTest::newRow("empty") << QString() << false;
    QTest::newRow("dot") << QStringLiteral(".") << false;
    QTest::newRow("parent") << QStringLiteral("..") << false;
    QTest::newRow("climbs out") << QStringLiteral("../tqbupd.zip") << false;
    QTest::newRow("folder part") << QStringLiteral("COMMON/tqbupd.zip") << false;
    // A backslash counts as a separator, and a drive prefix counts as a path, even on platforms
    // where both are ordinary characters in a name.
    QTest::newRow("backslash folder part") << QStringLiteral("..\\tqbupd.zip") << false;
    QTest::newRow("root") << QStringLiteral("/tmp/tqbupd.zip") << false;
    QTest::newRow("drive") << QStringLiteral("C:tqbupd.zip") << false;
    // System calls end a name at the zero character, so this one would be checked as "tqbupd.zip",
    // zero, "x" but opened as "tqbupd.zip".
    QTest::newRow("zero character") << QStringLiteral("tqbupd.zip") + QChar(0) + QStringLiteral("x") << false;
}

void TstTqcUpdateFiles::bareFileNames()
{
    QFETCH(QString, name);
    QFETCH(bool, bare);
    QCOMPARE(TqcUpdateFiles::isBareFileName(name), bare);
}

void TstTqcUpdateFiles::updaterFolderName_data()
{
    QTest::addColumn<QString>("fileName");
    QTest::addColumn<QString>("folder");

    // The archives are made so: the name less its last five characters, whatever its ending.
    QTest::newRow("four-letter ending") << QStringLiteral("tqbupd_229.zip1") << QStringLiteral("tqbupd_229");
    // 15 characters less 5 leave 10: the last digit goes along with ".zip", so "2291" becomes
    // "229".
    QTest::newRow("three-letter ending cuts one more") << QStringLiteral("tqbupd_2291.zip")
                                                       << QStringLiteral("tqbupd_229");
    QTest::newRow("five characters leave nothing") << QStringLiteral("a.zip") << QString();
    QTest::newRow("shorter still") << QStringLiteral("x") << QString();
    // 7 characters less 5 leave "..", which as a folder name would lead to the parent. The result
    // is then empty, as if nothing were left.
    QTest::newRow("leaves a parent") << QStringLiteral("..1.zip") << QString();
}

void TstTqcUpdateFiles::updaterFolderName()
{
    QFETCH(QString, fileName);
    QFETCH(QString, folder);
    QCOMPARE(TqcUpdateFiles::updaterFolderName(fileName), folder);
}

// The rule behind the rows: the path must be an existing folder, lie below the given one and not
// be that folder, and be reached without a link below it. The given folder may itself be named
// through a link.
void TstTqcUpdateFiles::folderStrictlyUnder_data()
{
    QTest::addColumn<QString>("path");     // below the test's base folder
    QTest::addColumn<QString>("folder");   // "temp", or "templink", a link to it
    QTest::addColumn<bool>("under");

    const QString temp = QStringLiteral("temp");
    const QString viaLink = QStringLiteral("templink");
    QTest::newRow("a folder below") << "temp/upd" << temp << true;
    QTest::newRow("deeper below") << "temp/upd/inner" << temp << true;
    QTest::newRow("written with a separator at the end") << "temp/upd/" << temp << true;
    // A temporary folder is often named through a link of its own; below it the same rules hold.
    QTest::newRow("the folder named through its link") << "templink/upd" << viaLink << true;
    // The given folder's own link is resolved, so the real path below it still counts as below.
    QTest::newRow("the folder named through its link, the path not") << "temp/upd" << viaLink << true;
    // The reverse is refused: here the link is in the path, while the folder is named without it.
    QTest::newRow("the path named through the folder's link") << "templink/upd" << temp << false;
    QTest::newRow("the folder itself") << "temp" << temp << false;
    // "temp/." begins with "temp/" but is the folder itself, so comparing the beginnings of the
    // two texts would not be enough.
    QTest::newRow("the folder itself, written with a dot") << "temp/." << temp << false;
    QTest::newRow("the folder itself through its link") << "templink" << viaLink << false;
    QTest::newRow("beside it") << "outside" << temp << false;
    QTest::newRow("climbs out") << "temp/../outside" << temp << false;
    QTest::newRow("a link below pointing out") << "temp/linkout" << temp << false;
    QTest::newRow("through a link below pointing out") << "temp/linkout/sub" << temp << false;
    // Where the link leads makes no difference: one that stays inside is refused like one that
    // points out.
    QTest::newRow("a link below pointing inside") << "temp/linkin" << temp << false;
    QTest::newRow("through a link below pointing inside") << "temp/linkin/inner" << temp << false;
    QTest::newRow("through a link below, the folder named through its link") << "templink/linkin/inner" << viaLink
                                                                             << false;
    QTest::newRow("a file below") << "temp/file.txt" << temp << false;
    QTest::newRow("missing") << "temp/missing" << temp << false;
    QTest::newRow("empty") << QString() << temp << false;
}

// Builds the same small tree for each row: "temp" with a folder, a file and two links in it,
// "outside" next to it, and "templink" pointing to "temp".
void TstTqcUpdateFiles::folderStrictlyUnder()
{
    QFETCH(QString, path);
    QFETCH(QString, folder);
    QFETCH(bool, under);
    QTemporaryDir base;
    QVERIFY(base.isValid());
    QDir dir(base.path());
    QVERIFY(dir.mkpath(QStringLiteral("temp/upd/inner")));
    QVERIFY(dir.mkpath(QStringLiteral("outside/sub")));
    QVERIFY(TestFiles::write(base.filePath(QStringLiteral("temp/file.txt")), "x"));
    // The first argument is what the link points to, the second is the link that is made.
    QVERIFY(QFile::link(base.filePath(QStringLiteral("outside")), base.filePath(QStringLiteral("temp/linkout"))));
    QVERIFY(QFile::link(base.filePath(QStringLiteral("temp/upd")), base.filePath(QStringLiteral("temp/linkin"))));
    QVERIFY(QFile::link(base.filePath(QStringLiteral("temp")), base.filePath(QStringLiteral("templink"))));

    // Joined as plain text, so that "temp/." and a separator at the end reach the check as
    // written. The empty path stays empty; joined, it would turn into the base folder.
    const QString full = path.isEmpty() ? QString() : base.path() + QLatin1Char('/') + path;
    QCOMPARE(TqcUpdateFiles::isFolderStrictlyUnder(full, base.filePath(folder)), under);
}

// Two calls in the same place must give two different folders, each empty, below the given one and
// closed to reading and writing by group and others.
void TstTqcUpdateFiles::unpackFolderIsFreshAndPrivate()
{
    QTemporaryDir base;
    QVERIFY(base.isValid());
    // With a separator at its end, the form in which the program's own temporary folder is given.
    const QString temp = base.path() + QLatin1Char('/');
    const QString first = TqcUpdateFiles::createUnpackFolder(temp);
    const QString second = TqcUpdateFiles::createUnpackFolder(temp);
    QVERIFY(!first.isEmpty());
    QVERIFY(first != second);
    for (const QString &folder : {first, second}) {
        QVERIFY(TqcUpdateFiles::isFolderStrictlyUnder(folder, temp));
        QCOMPARE(QDir(folder).entryList(QDir::AllEntries | QDir::NoDotAndDotDot), QStringList());
        QCOMPARE(QFileInfo(folder).permissions() & (QFileDevice::ReadOther | QFileDevice::WriteOther
                                                   | QFileDevice::ReadGroup | QFileDevice::WriteGroup),
                 QFileDevice::Permissions());
    }
    // A missing parent is not created, and an empty one is not taken as the current folder. Both
    // give an empty path, so a caller has to test for that before using the result.
    QCOMPARE(TqcUpdateFiles::createUnpackFolder(base.filePath(QStringLiteral("missing/deeper"))), QString());
    QCOMPARE(TqcUpdateFiles::createUnpackFolder(QString()), QString());
}

// Each row gives the entries in archive order, whether unpacking succeeds, and the files found in
// the target afterwards. Folders do not show in that last column.
void TstTqcUpdateFiles::extractArchive_data()
{
    QTest::addColumn<Entries>("entries");
    QTest::addColumn<bool>("unpacked");
    QTest::addColumn<Files>("files");   // what the target folder holds afterwards

    using W = ZipArchiveWriter;
    // Random bytes hardly compress, and 70000 of them are more than 64 KiB (65536 bytes), so the
    // copy does not fit into a single block of that size.
    const QByteArray big = TestFiles::randomBytes(70000);
    QTest::newRow("folders and files, large and empty, UTF-8 names")
        << Entries{W::folder("upd/"), W::folder("upd/sub/"), W::file("upd/a.txt", "alpha"),
                   W::file("upd/sub/big.bin", big), W::file("upd/empty.txt", QByteArray()),
                   W::folder(QStringLiteral("upd/caf\u00e9/")), W::file(QStringLiteral("upd/caf\u00e9/\u00fc.txt"), "u")}
        << true
        << Files{{"upd/a.txt", "alpha"}, {"upd/sub/big.bin", big}, {"upd/empty.txt", QByteArray()},
                 {QStringLiteral("upd/caf\u00e9/\u00fc.txt"), "u"}};
    // Dots are worked out on the name alone: "upd/./gone/../a.txt" becomes "upd/a.txt", although
    // no folder "gone" exists.
    QTest::newRow("dot components that stay inside")
        << Entries{W::folder("upd/"), W::file("upd/./gone/../a.txt", "alpha")} << true
        << Files{{"upd/a.txt", "alpha"}};
    QTest::newRow("parent of the target") << Entries{W::file("../evil.txt", "x")} << false << Files{};
    QTest::newRow("climbs out from a folder")
        << Entries{W::folder("upd/"), W::file("upd/../../evil.txt", "x")} << false << Files{};
    QTest::newRow("backslash climbs out") << Entries{W::file("..\\evil.txt", "x")} << false << Files{};
    // A leading separator is not stripped to make the name relative; the archive is refused.
    QTest::newRow("absolute name") << Entries{W::file("/evil.txt", "x")} << false << Files{};
    QTest::newRow("backslash root") << Entries{W::file("\\evil.txt", "x")} << false << Files{};
    QTest::newRow("drive prefix") << Entries{W::file("C:evil.txt", "x")} << false << Files{};
    QTest::newRow("drive and root") << Entries{W::file("C:\\evil.txt", "x")} << false << Files{};
    QTest::newRow("folder that climbs out") << Entries{W::folder("../evilfolder/")} << false << Files{};
    // Parent folders are not made on the way: a folder must have its own entry before the files in
    // it, or the unpacking fails.
    QTest::newRow("file without its folder entry") << Entries{W::file("upd/a.txt", "alpha")} << false << Files{};
    QTest::newRow("file where a folder is") << Entries{W::folder("upd/"), W::file("upd", "x")} << false << Files{};
    // A refusal is not rolled back. "upd/a.txt" was written before the bad entry and stays, while
    // "upd/b.txt" after it is not reached. A caller that gets a failure has to remove the target
    // folder itself.
    QTest::newRow("refusal after entries already written")
        << Entries{W::folder("upd/"), W::file("upd/a.txt", "alpha"), W::file("upd/../../evil.txt", "x"),
                   W::file("upd/b.txt", "beta")}
        << false << Files{{"upd/a.txt", "alpha"}};
}

void TstTqcUpdateFiles::extractArchive()
{
    QFETCH(Entries, entries);
    QFETCH(bool, unpacked);
    QFETCH(Files, files);
    // By the archive's path, and through the archive opened already, as the download dialog unpacks it.
    for (const bool throughOpenFile : {false, true}) {
        // A new base for each pass, so that files left by the first way of unpacking cannot make
        // the second look right.
        QTemporaryDir base;
        const QString archive = archiveBesideTarget(base, entries);
        QVERIFY(!archive.isEmpty());
        const QString target = base.filePath(QStringLiteral("target"));

        if (throughOpenFile) {
            QFile file(archive);
            QVERIFY(file.open(QIODevice::ReadOnly));
            // This overload returns an Unpacked value, so anything but Done counts as not
            // unpacked; the one that takes a path returns a plain bool.
            QCOMPARE(TqcUpdateFiles::extractZipArchive(target, file) == TqcUpdateFiles::Unpacked::Done, unpacked);
        } else {
            QCOMPARE(TqcUpdateFiles::extractZipArchive(target, archive), unpacked);
        }
        QCOMPARE(TestFiles::below(target), files);
        // Nothing lands beside the target folder.
        QCOMPARE(QDir(base.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot),
                 QStringList({QStringLiteral("target"), QStringLiteral("upd.zip")}));
        // The place "/evil.txt" would name if the entry were taken literally.
        QVERIFY(!QFile::exists(QStringLiteral("/evil.txt")));
    }
}

void TstTqcUpdateFiles::extractRefusesLinksOut_data()
{
    QTest::addColumn<QString>("linkName");
    QTest::addColumn<QString>("linkTarget");   // relative to the test's base folder
    QTest::addColumn<Entries>("entries");

    using W = ZipArchiveWriter;
    QTest::newRow("file through a folder link") << QStringLiteral("link") << QStringLiteral("outside")
                                                << Entries{W::file("link/x.txt", "x")};
    QTest::newRow("folder through a folder link") << QStringLiteral("link") << QStringLiteral("outside")
                                                  << Entries{W::folder("link/sub/")};
    // The link's target does not exist, and an existence check that follows links reports nothing
    // there. Opening the name for writing would then create "outside/new.txt".
    QTest::newRow("file over a dangling link") << QStringLiteral("dangling.txt") << QStringLiteral("outside/new.txt")
                                               << Entries{W::file("dangling.txt", "x")};
}

// The entry names are harmless in themselves; only the link already in the target leads them out.
// So checking the names cannot be enough, and the extraction has to look at what is on disk.
void TstTqcUpdateFiles::extractRefusesLinksOut()
{
    QFETCH(QString, linkName);
    QFETCH(QString, linkTarget);
    QFETCH(Entries, entries);
    QTemporaryDir base;
    const QString archive = archiveBesideTarget(base, entries);
    QVERIFY(!archive.isEmpty());
    const QString target = base.filePath(QStringLiteral("target"));
    QVERIFY(QDir().mkpath(base.filePath(QStringLiteral("outside"))));
    // Made before the unpacking, under the very name the entry uses first.
    QVERIFY(QFile::link(base.filePath(linkTarget), target + QLatin1Char('/') + linkName));

    QVERIFY(!TqcUpdateFiles::extractZipArchive(target, archive));
    // The return value alone would not do: a file written through the link before the refusal
    // would show here.
    QCOMPARE(QDir(base.filePath(QStringLiteral("outside"))).entryList(QDir::AllEntries | QDir::NoDotAndDotDot),
             QStringList());
}

// One target folder serves for the whole run of bad inputs, and the last line asks that it be
// empty. A case that may leave a file therefore has to clear it away.
void TstTqcUpdateFiles::extractOtherInput()
{
    QTemporaryDir base;
    QVERIFY(base.isValid());
    const QString target = base.filePath(QStringLiteral("target"));
    QVERIFY(QDir().mkpath(target));
    const QString notZip = base.filePath(QStringLiteral("plain.zip"));
    QVERIFY(TestFiles::write(notZip, "this is no archive at all"));
    QVERIFY(!TqcUpdateFiles::extractZipArchive(target, notZip));
    QVERIFY(!TqcUpdateFiles::extractZipArchive(target, base.filePath(QStringLiteral("missing.zip"))));
    // A cut archive: the central directory is gone.
    const QString whole = base.filePath(QStringLiteral("whole.zip"));
    // Random content keeps the archive above 5000 bytes, so its first 3000 end within the entry's
    // data. The directory of a zip stands at its end and is lost.
    QVERIFY(ZipArchiveWriter::write(whole, {ZipArchiveWriter::file("a.bin", TestFiles::randomBytes(5000))}));
    const QString cut = base.filePath(QStringLiteral("cut.zip"));
    QVERIFY(TestFiles::write(cut, TestFiles::read(whole).left(3000)));
    QVERIFY(!TqcUpdateFiles::extractZipArchive(target, cut));
    // The directory is whole but the entry's compressed data is spoilt: the copy ends at the failed read.
    const QByteArray text = QByteArray("compressible text, over and over. ").repeated(2000);
    const QString damaged = base.filePath(QStringLiteral("damaged.zip"));
    QVERIFY(ZipArchiveWriter::write(whole, {ZipArchiveWriter::file("a.txt", text)}));
    QByteArray bytes = TestFiles::read(whole);
    // A local header takes 30 bytes and the name "a.txt" 5 more, so unless extra fields follow,
    // bytes 60 to 89 are compressed data. The XOR with a value other than 0 changes each of them
    // for certain.
    for (int i = 60; i < 90; ++i)
        bytes[i] = char(bytes.at(i) ^ 0x5a);
    QVERIFY(TestFiles::write(damaged, bytes));
    QVERIFY(!TqcUpdateFiles::extractZipArchive(target, damaged));
    // A part of the file may have been written before the read failed. A missing file has size 0
    // here, so the check holds either way, and so does the removal after it.
    QVERIFY(QFileInfo(target + QStringLiteral("/a.txt")).size() < text.size());
    QFile::remove(target + QStringLiteral("/a.txt"));
    // No target folder.
    QVERIFY(ZipArchiveWriter::write(whole, {ZipArchiveWriter::file("a.bin", "x")}));
    // The archive is good this time, only the target is at fault: a missing folder is not created,
    // and an empty path is refused.
    QVERIFY(!TqcUpdateFiles::extractZipArchive(base.filePath(QStringLiteral("no-such-folder")), whole));
    QVERIFY(!TqcUpdateFiles::extractZipArchive(QString(), whole));
    QCOMPARE(TestFiles::below(target), Files());
}

// The bound applies to the sum of the unpacked contents and includes its own value: 10 + 7 = 17
// bytes pass at 17 and fail at 16.
void TstTqcUpdateFiles::extractWithinItsBound_data()
{
    QTest::addColumn<Entries>("entries");
    QTest::addColumn<qint64>("maxBytes");
    // Held as int, so that the enum needs no metatype of its own for the column.
    QTest::addColumn<int>("result");   // TqcUpdateFiles::Unpacked
    QTest::addColumn<Files>("files");

    using W = ZipArchiveWriter;
    const Entries updater{W::folder("upd/"), W::file("upd/tqbupdater.exe", "MZ-updater"),
                          W::file("upd/readme.txt", "read me")};
    const int done = int(TqcUpdateFiles::Unpacked::Done);
    const int tooLarge = int(TqcUpdateFiles::Unpacked::TooLarge);
    QTest::newRow("just within") << updater << qint64(17) << done
                                 << Files{{"upd/tqbupdater.exe", "MZ-updater"}, {"upd/readme.txt", "read me"}};
    // The entry that passes the bound is not written; those before it stay.
    QTest::newRow("one byte over") << updater << qint64(16) << tooLarge << Files{{"upd/tqbupdater.exe", "MZ-updater"}};
    // The first file alone has 10 bytes, so at a bound of 9 it is refused and no file is left in
    // the target.
    QTest::newRow("the first entry over") << updater << qint64(9) << tooLarge << Files{};
    // Folders and empty files add 0 to the sum, so they get through even with a bound of 0.
    QTest::newRow("folders and empty files bring nothing")
        << Entries{W::folder("upd/"), W::file("upd/empty.txt", QByteArray())} << qint64(0) << done
        << Files{{"upd/empty.txt", QByteArray()}};
    // Sizes that a small archive claims for much data.
    const QByteArray zeros(3 * 1024 * 1024, '\0');
    // 3 MiB of zeros pack into a tiny archive. The archive's own size would stay well below the
    // bound of 1 MiB; it is the unpacked size that counts.
    QTest::newRow("small archive, large content") << Entries{W::file("zeros.bin", zeros)} << qint64(1024 * 1024)
                                                  << tooLarge << Files{};
}

void TstTqcUpdateFiles::extractWithinItsBound()
{
    QFETCH(Entries, entries);
    QFETCH(qint64, maxBytes);
    QFETCH(int, result);
    QFETCH(Files, files);
    QTemporaryDir base;
    const QString archive = archiveBesideTarget(base, entries);
    QVERIFY(!archive.isEmpty());
    const QString target = base.filePath(QStringLiteral("target"));
    QFile file(archive);
    QVERIFY(file.open(QIODevice::ReadOnly));
    QCOMPARE(int(TqcUpdateFiles::extractZipArchive(target, file, maxBytes)), result);
    QCOMPARE(TestFiles::below(target), files);
}

// Another file put under the archive's name after it was opened changes neither its checksum nor what unpacks.
void TstTqcUpdateFiles::openFileIsWhatIsHashedAndUnpacked()
{
    using W = ZipArchiveWriter;
    QTemporaryDir base;
    const QString archive = archiveBesideTarget(base, {W::file("tqbupdater.exe", "MZ-updater")});
    QVERIFY(!archive.isEmpty());
    // Read before the swap, as afterwards the path leads to the other archive.
    const QByteArray original = TestFiles::read(archive);
    const QString other = base.filePath(QStringLiteral("other.zip"));
    QVERIFY(W::write(other, {W::file("tqbupdater.exe", "MZ-other"), W::file("more.exe", "MZ-more")}));
    const QString target = base.filePath(QStringLiteral("target"));

    // Opened before the swap, and everything after goes through this object: it keeps reading the
    // file it opened, even when that has lost its name.
    QFile file(archive);
    QVERIFY(file.open(QIODevice::ReadOnly));
    // Removed first because QFile::rename() does not replace a file that exists.
    QVERIFY(QFile::remove(archive));
    QVERIFY(QFile::rename(other, archive));
    QCOMPARE(TqcUpdateFiles::sha256Hex(file), TestFiles::sha256Hex(original));
    // The hashing has just read the file to its end, yet the unpacking must begin at its first
    // byte: neither function may depend on where the other left the read position.
    QCOMPARE(TqcUpdateFiles::extractZipArchive(target, file), TqcUpdateFiles::Unpacked::Done);
    QCOMPARE(TestFiles::below(target), Files({{"tqbupdater.exe", "MZ-updater"}}));
    // Read again from its start: the unpacking has not moved what a second reading sees.
    QCOMPARE(TqcUpdateFiles::sha256Hex(file), TestFiles::sha256Hex(original));
    file.close();
    // A closed file gives an empty string and not the digest of empty data, so a failed read
    // cannot pass for a real checksum.
    QCOMPARE(TqcUpdateFiles::sha256Hex(file), QString());
}

// The class with Q_OBJECT stands in this .cpp file, so its moc output has to be included here,
// after the class.
QTEST_MAIN(TstTqcUpdateFiles)
#include "tst_tqcupdatefiles.moc"
