// The staged files every output and the session worker write through: real folders, real links, real
// permissions. The tests run as root, who may write anywhere: where a folder's permissions are the point, the
// test thread's file accesses are made as an unprivileged user (setfsuid), as the operator's are.
#include <QtTest>

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include "engine/pxreport.h"
#include "engine/pxreportstagedfiles.h"
#include "tests/support/outputreport.h"
#include "tests/support/testfiles.h"

#include <fcntl.h>
#include <linux/fiemap.h>
#include <linux/fs.h>
#include <sys/fsuid.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr uid_t Nobody = 65534;

// The thread's file accesses as the user nobody while the object lives (nothing changes for a user who is no
// root: the folder's permissions hold for him already).
class AsPlainUser
{
public:
    AsPlainUser()
        : m_switched(::geteuid() == 0)
    {
        if (m_switched) {
            ::setfsgid(Nobody);
            ::setfsuid(Nobody);
        }
    }
    ~AsPlainUser()
    {
        if (m_switched) {
            ::setfsuid(0);
            ::setfsgid(0);
        }
    }
    AsPlainUser(const AsPlainUser &) = delete;
    AsPlainUser &operator=(const AsPlainUser &) = delete;

private:
    bool m_switched;
};

// A folder of the test that an unprivileged user can reach.
class Folder
{
public:
    Folder() { ::chmod(QFile::encodeName(m_dir.path()).constData(), 0755); }
    bool isValid() const { return m_dir.isValid(); }
    QString path() const { return m_dir.path(); }
    QString filePath(const QString &name) const { return m_dir.filePath(name); }
    // A folder below it with the mode (octal digits as in chmod).
    QString subfolder(const QString &name, uint mode) const
    {
        const QString path = m_dir.filePath(name);
        QDir().mkpath(path);
        // chmod sets the sticky bit, which QFile::setPermissions cannot.
        return ::chmod(QFile::encodeName(path).constData(), mode) == 0 ? path : QString();
    }

private:
    QTemporaryDir m_dir;
};

// A folder "locked" in a test folder, holding an older report.pdf, that takes no new file; writable again when
// the object goes, so that it can be removed.
class LockedFolder
{
public:
    LockedFolder()
        : m_folder(m_dir.subfolder(QStringLiteral("locked"), 0755))
        , m_valid(m_dir.isValid() && !m_folder.isEmpty() && TestFiles::write(fileName(), "older document")
                  && ::chmod(QFile::encodeName(m_folder).constData(), 0555) == 0)
    {
    }
    ~LockedFolder() { ::chmod(QFile::encodeName(m_folder).constData(), 0755); }
    bool isValid() const { return m_valid; }
    QString path() const { return m_dir.path(); }
    QString fileName() const { return m_folder + QStringLiteral("/report.pdf"); }

private:
    Folder m_dir;
    QString m_folder;
    bool m_valid;
};

// Whether the file's data still waits for the system to place it on disk (delayed allocation), as it
// does for a file just written and closed that nothing made the system write out; -1 where the file
// system cannot tell.
int dataAwaitsAllocation(const QString &fileName)
{
    const int fd = ::open(QFile::encodeName(fileName).constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return -1;
    constexpr quint32 MaxExtents = 8;
    QByteArray buffer(int(sizeof(fiemap) + MaxExtents * sizeof(fiemap_extent)), '\0');
    auto *map = reinterpret_cast<fiemap *>(buffer.data());
    map->fm_length = FIEMAP_MAX_OFFSET;
    map->fm_extent_count = MaxExtents;
    const int result = ::ioctl(fd, FS_IOC_FIEMAP, map);
    ::close(fd);
    if (result != 0 || map->fm_mapped_extents == 0)
        return -1;
    for (quint32 i = 0; i < map->fm_mapped_extents; ++i) {
        if (!(map->fm_extents[i].fe_flags & FIEMAP_EXTENT_DELALLOC))
            return 0;
    }
    return 1;
}

} // namespace

class TestStagedFiles : public QObject
{
    Q_OBJECT

private slots:
    void stagedNameIsHiddenBesideTheFile();
    void commitReplacesAndKeepsPermissions();
    void linkStaysAndItsFileIsReplaced();
    void deviceIsWrittenAsItStands();
    void discardLeavesTheFolderAsItWas();
    void folderWithoutWritePermission();
    void failedRenameKeepsTheOlderFile();
    void commitKeepingOlderMovesItAside();
    void commitKeepingOlderMovesAFileThatAppearedMeanwhile();
    void commitKeepingOlderPutsItBackOnFailure();
    void longNamesAreWritten_data();
    void longNamesAreWritten();
    void stagedNames_data();
    void stagedNames();
    void removeLeftoversOfAKilledProcess();
    void writtenFileIsNotForcedToDisk_data();
    void writtenFileIsNotForcedToDisk();
};

void TestStagedFiles::stagedNameIsHiddenBesideTheFile()
{
    Folder dir;
    QVERIFY(dir.isValid());
    PXReportStagedFiles files;
    const QString name = dir.filePath(QStringLiteral("report.pdf"));
    const QString staged = files.stage(name);
    QVERIFY2(!staged.isEmpty(), qPrintable(files.errorString()));
    QCOMPARE(QFileInfo(staged).absolutePath(), QFileInfo(name).absolutePath());
    QVERIFY(QFileInfo(staged).fileName().startsWith(QLatin1String(".pelorin-")));
    QVERIFY(QFileInfo(staged).fileName().endsWith(QLatin1String(".part")));
    QVERIFY(PXReportStagedFiles::isStagedName(staged));
    QVERIFY(QFileInfo(staged).isFile());
    QVERIFY(!QFileInfo::exists(name));
    QCOMPARE(files.stagedName(name), staged);
    // Two files of the same name never share a staged name.
    PXReportStagedFiles other;
    QVERIFY(other.stage(name) != staged);
}

void TestStagedFiles::commitReplacesAndKeepsPermissions()
{
    Folder dir;
    QVERIFY(dir.isValid());
    const QString name = dir.filePath(QStringLiteral("report.pdf"));
    QVERIFY(TestFiles::write(name, "older"));
    QVERIFY(QFile::setPermissions(name, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadGroup));
    const QFileDevice::Permissions permissions = QFile::permissions(name);

    PXReportStagedFiles files;
    const QString staged = files.stage(name);
    QVERIFY(TestFiles::write(staged, "newer"));
    // Until the commit the older file stands.
    QCOMPARE(TestFiles::read(name), QByteArray("older"));
    QCOMPARE(files.commit(), QString());
    QCOMPARE(TestFiles::read(name), QByteArray("newer"));
    QCOMPARE(QFile::permissions(name), permissions);
    QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList{"report.pdf"});
    QVERIFY(files.isEmpty());
}

void TestStagedFiles::linkStaysAndItsFileIsReplaced()
{
    Folder dir;
    QVERIFY(dir.isValid());
    QVERIFY(QDir().mkpath(dir.filePath(QStringLiteral("real"))));
    const QString target = dir.filePath(QStringLiteral("real/target.pdf"));
    const QString link = dir.filePath(QStringLiteral("report.pdf"));
    QVERIFY(TestFiles::write(target, "older"));
    QVERIFY(QFile::link(target, link));

    PXReportStagedFiles files;
    const QString staged = files.stage(link);
    // Beside the file the link names: the rename stays within its folder.
    QCOMPARE(QFileInfo(staged).absolutePath(), QFileInfo(target).absolutePath());
    QVERIFY(TestFiles::write(staged, "newer"));
    QCOMPARE(files.commit(), QString());
    QVERIFY(QFileInfo(link).isSymLink());
    QCOMPARE(QFileInfo(link).symLinkTarget(), target);
    QCOMPARE(TestFiles::read(target), QByteArray("newer"));
    QCOMPARE(QDir(dir.filePath(QStringLiteral("real"))).entryList(QDir::Files | QDir::Hidden), QStringList{"target.pdf"});
}

void TestStagedFiles::deviceIsWrittenAsItStands()
{
    const QString device = QStringLiteral("/dev/null");
    if (!QFileInfo::exists(device))
        QSKIP("No such device here.");
    PXReportStagedFiles files;
    QCOMPARE(files.stage(device), device);
    QVERIFY(files.isEmpty());
    QVERIFY(TestFiles::write(device, "anything"));
    files.discard();
    QCOMPARE(files.commit(), QString());
    QVERIFY(QFileInfo::exists(device));
    QVERIFY(!QFileInfo(device).isFile());
    QVERIFY(QDir(QStringLiteral("/dev")).entryList({QStringLiteral(".null.*")}, QDir::AllEntries | QDir::Hidden).isEmpty());
}

void TestStagedFiles::discardLeavesTheFolderAsItWas()
{
    Folder dir;
    QVERIFY(dir.isValid());
    QVERIFY(TestFiles::write(dir.filePath(QStringLiteral("report.html")), "older"));
    QVERIFY(TestFiles::write(dir.filePath(QStringLiteral(".hidden")), "a user's"));
    const QMap<QString, QByteArray> before = TestFiles::below(dir.path());

    {
        PXReportStagedFiles files;
        QVERIFY(TestFiles::write(files.stage(dir.filePath(QStringLiteral("report.html"))), "newer"));
        const QString image = dir.filePath(QStringLiteral("report.html_files/deeper/image0001.png"));
        QVERIFY(files.makeFolders(image));
        QVERIFY(TestFiles::write(files.stage(image), "picture"));
        QVERIFY(TestFiles::below(dir.path()) != before);
        files.discard();
        QCOMPARE(TestFiles::below(dir.path()), before);
        // The folders made for the files go with them.
        QVERIFY(!QFileInfo::exists(dir.filePath(QStringLiteral("report.html_files"))));
        QVERIFY(TestFiles::write(files.stage(dir.filePath(QStringLiteral("report.css"))), "style"));
    }
    // What is not committed goes with the object.
    QCOMPARE(TestFiles::below(dir.path()), before);
}

void TestStagedFiles::folderWithoutWritePermission()
{
    const LockedFolder dir;
    QVERIFY(dir.isValid());
    const QString name = dir.fileName();
    const QMap<QString, QByteArray> before = TestFiles::below(dir.path());

    AsPlainUser plainUser;
    PXReportStagedFiles files;
    const QString staged = files.stage(name);
    QVERIFY2(files.errorString().contains(name), qPrintable(files.errorString()));
    QVERIFY2(files.errorString().contains(QLatin1String("Permission denied")), qPrintable(files.errorString()));
    // Writing to the staged name fails as writing the file would.
    QVERIFY(!TestFiles::write(staged, "newer"));
    QCOMPARE(files.commit(), name);
    QCOMPARE(TestFiles::below(dir.path()), before);

    // The PDF output writes through the staged files: the run fails naming the file.
    PXReport run;
    OutputReport::setDefinition(run, OutputReport::namesReport(5));
    QVERIFY(!run.runReportToPdf(name));
    QCOMPARE(run.lastErrorMsg(), QStringLiteral("The PDF file \"%1\" could not be created.").arg(name));
    QCOMPARE(TestFiles::below(dir.path()), before);
}

// A shared folder with the sticky bit (as /tmp): anybody may add files, nobody may replace another user's. The
// staged file is written; it cannot take the name.
void TestStagedFiles::failedRenameKeepsTheOlderFile()
{
    if (::geteuid() != 0)
        QSKIP("Needs a file of another user: run as root.");
    Folder dir;
    QVERIFY(dir.isValid());
    const QString folder = dir.subfolder(QStringLiteral("shared"), 01777);
    QVERIFY(!folder.isEmpty());
    const QString name = folder + QStringLiteral("/report.pdf");
    QVERIFY(TestFiles::write(name, "older, root's"));
    const QMap<QString, QByteArray> before = TestFiles::below(dir.path());

    AsPlainUser plainUser;
    PXReportStagedFiles files;
    const QString staged = files.stage(name);
    QVERIFY2(!staged.isEmpty(), qPrintable(files.errorString()));
    QVERIFY(TestFiles::write(staged, "newer"));
    QCOMPARE(files.commit(), name);
    QVERIFY2(files.errorString().contains(name), qPrintable(files.errorString()));
    QVERIFY(!QFileInfo::exists(staged));
    QCOMPARE(TestFiles::below(dir.path()), before);
}

void TestStagedFiles::commitKeepingOlderMovesItAside()
{
    Folder dir;
    QVERIFY(dir.isValid());
    const QString name = dir.filePath(QStringLiteral("1001.pdf"));
    QVERIFY(TestFiles::write(name, "older"));
    QStringList asked;
    const auto moveAside = [&asked](const QString &fileName, QString *movedTo) {
        asked << fileName;
        movedTo->clear();
        if (!QFileInfo::exists(fileName))
            return true;
        *movedTo = fileName.left(fileName.size() - 4) + QStringLiteral("_1.pdf");
        return QFile::rename(fileName, *movedTo);
    };

    PXReportStagedFiles files;
    QVERIFY(TestFiles::write(files.stage(name), "newer"));
    QCOMPARE(files.commit(moveAside), QString());
    QCOMPARE(asked, QStringList{name});
    QCOMPARE(TestFiles::read(name), QByteArray("newer"));
    QCOMPARE(TestFiles::read(dir.filePath(QStringLiteral("1001_1.pdf"))), QByteArray("older"));
    QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), (QStringList{"1001.pdf", "1001_1.pdf"}));

    // A rule that finds no room: nothing moves, the staged file goes.
    QVERIFY(TestFiles::write(files.stage(name), "newest"));
    QCOMPARE(files.commit([](const QString &, QString *) { return false; }), name);
    QCOMPARE(TestFiles::read(name), QByteArray("newer"));
    QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), (QStringList{"1001.pdf", "1001_1.pdf"}));
}

// Another print of the same unit puts its file under the name between the move and the rename: a staged file
// never replaces it, it is moved aside in turn.
void TestStagedFiles::commitKeepingOlderMovesAFileThatAppearedMeanwhile()
{
    Folder dir;
    QVERIFY(dir.isValid());
    const QString name = dir.filePath(QStringLiteral("1001.pdf"));
    QVERIFY(TestFiles::write(name, "older"));
    int moves = 0;
    const auto moveAside = [&moves, &name](const QString &fileName, QString *movedTo) {
        movedTo->clear();
        ++moves;
        if (QFileInfo::exists(fileName)) {
            *movedTo = fileName.left(fileName.size() - 4) + QStringLiteral("_%1.pdf").arg(moves);
            if (!QFile::rename(fileName, *movedTo))
                return false;
        }
        if (moves == 1)
            return TestFiles::write(name, "the other print's");
        return true;
    };

    PXReportStagedFiles files;
    QVERIFY(TestFiles::write(files.stage(name), "newer"));
    QCOMPARE(files.commit(moveAside), QString());
    QCOMPARE(moves, 2);
    QCOMPARE(TestFiles::read(name), QByteArray("newer"));
    QCOMPARE(TestFiles::read(dir.filePath(QStringLiteral("1001_1.pdf"))), QByteArray("older"));
    QCOMPARE(TestFiles::read(dir.filePath(QStringLiteral("1001_2.pdf"))), QByteArray("the other print's"));
    QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden).size(), 3);
}

// The new file cannot take the name after the older one moved aside (here its staged file is gone): the older
// file goes back to its name.
void TestStagedFiles::commitKeepingOlderPutsItBackOnFailure()
{
    Folder dir;
    QVERIFY(dir.isValid());
    const QString name = dir.filePath(QStringLiteral("1001.pdf"));
    QVERIFY(TestFiles::write(name, "older"));
    PXReportStagedFiles files;
    const QString staged = files.stage(name);
    QVERIFY(TestFiles::write(staged, "newer"));
    const auto moveAside = [&staged](const QString &fileName, QString *movedTo) {
        *movedTo = fileName.left(fileName.size() - 4) + QStringLiteral("_1.pdf");
        QFile::remove(staged);
        return QFile::rename(fileName, *movedTo);
    };
    QCOMPARE(files.commit(moveAside), name);
    QCOMPARE(TestFiles::read(name), QByteArray("older"));
    QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList{"1001.pdf"});
}

// Any name the folder takes (255 bytes on Linux) is written, whatever its staged name: a PDF named after a long
// serial number, also of characters that take more than one byte.
void TestStagedFiles::longNamesAreWritten_data()
{
    QTest::addColumn<QString>("name");
    QTest::newRow("250 bytes") << QString(246, QLatin1Char('S')) + QStringLiteral(".pdf");
    QTest::newRow("255 bytes") << QString(251, QLatin1Char('7')) + QStringLiteral(".pdf");
    QTest::newRow("255 bytes, most of two each") << QStringLiteral("S") + QString(125, QChar(0xFC)) + QStringLiteral(".pdf");
}

void TestStagedFiles::longNamesAreWritten()
{
    QFETCH(QString, name);
    Folder dir;
    QVERIFY(dir.isValid());
    const QString file = dir.filePath(name);
    QVERIFY(QFile::encodeName(name).size() >= 250);
    QVERIFY(TestFiles::write(file, "older"));

    PXReportStagedFiles files;
    const QString staged = files.stage(file);
    QVERIFY2(files.errorString().isEmpty(), qPrintable(files.errorString()));
    QVERIFY(TestFiles::write(staged, "newer"));
    QCOMPARE(files.commit(), QString());
    QCOMPARE(TestFiles::read(file), QByteArray("newer"));

    // A print's PDF file of that name.
    PXReport run;
    OutputReport::setDefinition(run, OutputReport::namesReport(5));
    QVERIFY2(run.runReportToPdf(file) && !run.hasError(), qPrintable(run.lastErrorMsg()));
    QVERIFY(TestFiles::read(file).startsWith("%PDF"));
    QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList{name});
}

void TestStagedFiles::stagedNames_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("staged");
    QTest::newRow("staged") << ".pelorin-a1B2c3D4e5F6.part" << true;
    QTest::newRow("staged of before") << ".report.pdf.a1B2c3D4.pelorin.part" << true;
    QTest::newRow("staged page of before") << ".report_p2.png.ZZZZ9999.pelorin.part" << true;
    QTest::newRow("session pdf of before") << ".1001.pdf.0123456789ab.part" << true;
    QTest::newRow("random part short") << ".pelorin-a1B2c3D4e5F.part" << false;
    QTest::newRow("random part long") << ".pelorin-a1B2c3D4e5F6g.part" << false;
    QTest::newRow("random part with a dash") << ".pelorin-a1B2c3-4e5F6.part" << false;
    QTest::newRow("not hidden, new") << "pelorin-a1B2c3D4e5F6.part" << false;
    QTest::newRow("capital name") << ".Pelorin-a1B2c3D4e5F6.part" << false;
    QTest::newRow("more after it") << ".pelorin-a1B2c3D4e5F6.part.pdf" << false;
    QTest::newRow("other ending, new") << ".pelorin-a1B2c3D4e5F6.partial" << false;
    QTest::newRow("a user's pelorin file") << ".pelorin-notes.part" << false;
    QTest::newRow("the file itself") << "report.pdf" << false;
    QTest::newRow("not hidden") << "report.pdf.a1B2c3D4.pelorin.part" << false;
    QTest::newRow("no random part") << ".report.pdf.pelorin.part" << false;
    QTest::newRow("random part too short") << ".report.pdf.a1B2c3.pelorin.part" << false;
    QTest::newRow("other ending") << ".report.pdf.a1B2c3D4.pelorin.part2" << false;
    QTest::newRow("a user's part file") << ".notes.txt.part" << false;
    QTest::newRow("a user's pdf part") << ".1001.pdf.download.part" << false;
    QTest::newRow("capital hex") << ".1001.pdf.0123456789AB.part" << false;
}

void TestStagedFiles::stagedNames()
{
    QFETCH(QString, name);
    QFETCH(bool, staged);
    QCOMPARE(PXReportStagedFiles::isStagedName(name), staged);
    QCOMPARE(PXReportStagedFiles::isStagedName(QStringLiteral("/some/folder/") + name), staged);
}

// What a process killed while it wrote left goes at the next start, and nothing else: not a user's files of
// similar names, not a file of another folder, not what a print of this process is writing now.
void TestStagedFiles::removeLeftoversOfAKilledProcess()
{
    Folder dir;
    QVERIFY(dir.isValid());
    const QDateTime yesterday = QDateTime::currentDateTimeUtc().addDays(-1);
    const auto leaveOld = [&dir, &yesterday](const QString &name) {
        const QString path = dir.filePath(name);
        if (!TestFiles::write(path, "left"))
            return false;
        QFile file(path);
        return file.open(QIODevice::ReadWrite) && file.setFileTime(yesterday, QFileDevice::FileModificationTime);
    };
    const QStringList leftovers{".1001.pdf.0123456789ab.part", ".pelorin-a1B2c3D4e5F6.part",
                                ".report.pdf.a1B2c3D4.pelorin.part"};
    for (const QString &name : leftovers)
        QVERIFY(leaveOld(name));
    const QStringList kept{"report.pdf", ".notes.txt.part", "report.pdf.a1B2c3D4.pelorin.part",
                           ".pelorin-notes.part", "pelorin-a1B2c3D4e5F6.part", ".pelorin-a1B2c3D4e5F6.part.pdf",
                           "sub/.report.pdf.a1B2c3D4.pelorin.part", "sub/.pelorin-a1B2c3D4e5F6.part"};
    QVERIFY(QDir().mkpath(dir.filePath(QStringLiteral("sub"))));
    for (const QString &name : kept)
        QVERIFY(leaveOld(name));
    // A folder and a link of the pattern are nobody's leftovers.
    QVERIFY(QDir().mkpath(dir.filePath(QStringLiteral(".pelorin-folder12abcd.part"))));
    QVERIFY(QFile::link(dir.filePath(QStringLiteral("report.pdf")), dir.filePath(QStringLiteral(".pelorin-link1234abcd.part"))));
    // A print of this process writes now.
    PXReportStagedFiles running;
    const QString current = running.stage(dir.filePath(QStringLiteral("1002.pdf")));
    QVERIFY(!current.isEmpty());

    QMap<QString, QByteArray> expected = TestFiles::below(dir.path());
    QVERIFY(expected.contains(QFileInfo(current).fileName()));
    for (const QString &name : leftovers)
        expected.remove(name);

    QStringList removed = PXReportStagedFiles::removeLeftovers(dir.path());
    removed.sort();
    QCOMPARE(removed, leftovers);
    QCOMPARE(TestFiles::below(dir.path()), expected);
    QVERIFY(QFileInfo::exists(current));
    QVERIFY(QFileInfo(dir.filePath(QStringLiteral(".pelorin-folder12abcd.part"))).isDir());
    QVERIFY(QFileInfo(dir.filePath(QStringLiteral(".pelorin-link1234abcd.part"))).isSymLink());
    // Nothing is left to remove.
    QVERIFY(PXReportStagedFiles::removeLeftovers(dir.path()).isEmpty());
    QVERIFY(PXReportStagedFiles::removeLeftovers(dir.filePath(QStringLiteral("missing"))).isEmpty());
}

QTEST_MAIN(TestStagedFiles)
// A document file is written out to disk at the system's pace, as any file a program writes: reopening
// the empty staged file with truncation made ext4 allocate and write it at its close (auto_da_alloc),
// and removing the file soon after then waited for the disk.
void TestStagedFiles::writtenFileIsNotForcedToDisk_data()
{
    QTest::addColumn<QString>("output");
    QTest::newRow("PDF") << QStringLiteral("pdf");
    QTest::newRow("PDF writer") << QStringLiteral("pdfwriter");
}

void TestStagedFiles::writtenFileIsNotForcedToDisk()
{
    QFETCH(QString, output);
    Folder dir;
    QVERIFY(dir.isValid());
    const QString plain = dir.filePath(QStringLiteral("plain.bin"));
    QVERIFY(TestFiles::write(plain, QByteArray(64 * 1024, 'x')));
    if (dataAwaitsAllocation(plain) != 1)
        QSKIP("The folder's file system does not delay the allocation of written data.");

    const QString name = dir.filePath(QStringLiteral("report.pdf"));
    PXReport run;
    OutputReport::setDefinition(run, OutputReport::namesReport(40, 20));
    const bool written = output == QLatin1String("pdf") ? run.runReportToPdf(name) : run.runReportToPdfWriter(name);
    QVERIFY2(written && !run.hasError(), qPrintable(run.lastErrorMsg()));
    QVERIFY(QFileInfo(name).size() > 4096);
    QCOMPARE(dataAwaitsAllocation(name), 1);
}

#include "tst_stagedfiles.moc"
