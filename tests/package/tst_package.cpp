// The Debian package as a plant installs it. scripts/package has built it (the test package_build, in a folder of
// the build tree); here it is unpacked into a temporary root with dpkg -x and its program is run like a plant
// runs it: no test seams, the fixed schema tqbc_db and user tqbcprinter in the private MariaDB (set up by the
// demo plant), the secrets in the private keyring, a settings file in a private XDG_CONFIG_HOME with a saved PDF
// session restored with -s, and a Quarrix server on loopback that announces one unit.
#include "service/cnsvpacket.h"
#include "service/fieldcodec.h"
#include "tests/support/demo/demoplant.h"
#include "tests/support/pdfreadback.h"
#include "tests/support/testfiles.h"
#include "tests/support/testquarrixserver.h"
#include "tests/support/testservices.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QSet>
#include <QSettings>
#include <QTemporaryDir>
#include <QtTest>

namespace {

const QString kProgram = QStringLiteral("usr/bin/TormelTPX");

// What the program loads, by the package that holds it: linked libraries (found by dpkg-shlibdeps) and the
// plugins and libraries opened at run time (named by the package's own rules).
const char *const kLoaded[][2] = {
    {"MariaDB driver of Qt SQL", "libqt5sql5-mysql"},
    {"SQLite driver of Qt SQL", "libqt5sql5-sqlite"},
    {"libsecret, opened by QtKeychain", "libsecret-1-0"},
    {"QtKeychain", "libqt5keychain1"},
    {"zint", "libzint2.11"},
    {"libzip", "libzip4"},
    {"zlib", "zlib1g"},
    {"Qt Script", "libqt5script5"},
    {"Qt Svg", "libqt5svg5"},
    {"Qt Print Support", "libqt5printsupport5"},
    {"Qt Sql", "libqt5sql5"},
    {"Qt Network", "libqt5network5"},
    {"Qt Widgets", "libqt5widgets5"},
};

struct Run
{
    int exitCode = -1;
    QByteArray output;
};

Run run(const QString &program, const QStringList &arguments, int timeoutMs = 60000)
{
    QProcess process;
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(program, arguments);
    Run result;
    if (!process.waitForFinished(timeoutMs)) {
        process.kill();
        process.waitForFinished();
        result.output = "timed out";
        return result;
    }
    result.exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    result.output = process.readAll();
    return result;
}

// Package names of a Depends field; alternatives count each, versions are dropped.
QSet<QString> dependencyNames(const QString &depends)
{
    QSet<QString> names;
    const QStringList entries = depends.split(QRegularExpression(QStringLiteral("[,|]")), Qt::SkipEmptyParts);
    for (const QString &entry : entries)
        names.insert(entry.trimmed().section(QLatin1Char(' '), 0, 0));
    return names;
}

// A PDF is finished once its end-of-file mark is written.
bool pdfFinished(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly) || file.size() < 64)
        return false;
    file.seek(file.size() - 64);
    return file.read(64).contains("%%EOF");
}

} // namespace

class TstPackage : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();

    void builtWithoutTestsOrSeams();
    void dependsOnWhatTheProgramLoads_data();
    void dependsOnWhatTheProgramLoads();
    void holdsTheProgramAndItsDesktopFilesOnly();
    void carriesTheProgramsVersion();
    void recommendsWhatTheManualPageTellsToUse();
    void unpackedProgramPrintsAUnitIntoAPdf();

private:
    QString field(const QString &name) const;
    // A gzipped file of the unpacked package, decompressed; empty when it cannot be read.
    QByteArray gunzipped(const QString &path) const;

    QString m_deb;
    QTemporaryDir m_root;
};

void TstPackage::initTestCase()
{
    const QDir build(QStringLiteral(PELORIN_PACKAGE_BUILD));
    const QStringList debs = build.entryList({QStringLiteral("pelorin_*.deb")}, QDir::Files);
    QVERIFY2(debs.size() == 1, qPrintable(QStringLiteral("one package expected in %1 (the test package_build makes "
                                                         "it), found: %2")
                                              .arg(build.path(), debs.join(QLatin1String(", ")))));
    m_deb = build.filePath(debs.first());
    QVERIFY(m_root.isValid());
    const Run unpack = run(QStringLiteral("dpkg"), {QStringLiteral("-x"), m_deb, m_root.path()});
    QVERIFY2(unpack.exitCode == 0, unpack.output.constData());
}

QString TstPackage::field(const QString &name) const
{
    const Run control = run(QStringLiteral("dpkg-deb"), {QStringLiteral("-f"), m_deb, name});
    return control.exitCode == 0 ? QString::fromUtf8(control.output).simplified() : QString();
}

QByteArray TstPackage::gunzipped(const QString &path) const
{
    const Run unzip = run(QStringLiteral("gzip"), {QStringLiteral("-dc"), QDir(m_root.path()).filePath(path)});
    return unzip.exitCode == 0 ? unzip.output : QByteArray();
}

// The program a plant runs has no test seams, and the package build makes no tests.
void TstPackage::builtWithoutTestsOrSeams()
{
    const QString cache = QString::fromUtf8(TestFiles::read(QStringLiteral(PELORIN_PACKAGE_BUILD "/CMakeCache.txt")));
    const auto option = [&](const char *name) {
        const QRegularExpression entry(QStringLiteral("^%1:BOOL=(\\w+)$").arg(QLatin1String(name)),
                                       QRegularExpression::MultilineOption);
        return entry.match(cache).captured(1);
    };
    QCOMPARE(option("PELORIN_TEST_SEAMS"), QStringLiteral("OFF"));
    QCOMPARE(option("PELORIN_TESTS"), QStringLiteral("OFF"));
    QCOMPARE(option("PELORIN_BENCH"), QStringLiteral("OFF"));
}

void TstPackage::dependsOnWhatTheProgramLoads_data()
{
    QTest::addColumn<QString>("package");
    for (const auto &loaded : kLoaded)
        QTest::newRow(loaded[0]) << QString::fromLatin1(loaded[1]);
}

void TstPackage::dependsOnWhatTheProgramLoads()
{
    QFETCH(QString, package);
    const QString depends = field(QStringLiteral("Depends"));
    QVERIFY2(dependencyNames(depends).contains(package), qPrintable(QStringLiteral("Depends: ") + depends));
}

// Exactly the program, its desktop entry with the icon at the theme's sizes, the manual page and the package's
// documents: no library, header, test, benchmark or fuzzer.
void TstPackage::holdsTheProgramAndItsDesktopFilesOnly()
{
    QStringList expected{kProgram,
                         QStringLiteral("usr/share/applications/tormeltpx.desktop"),
                         QStringLiteral("usr/share/icons/hicolor/scalable/apps/tormeltpx.svg"),
                         QStringLiteral("usr/share/man/man1/TormelTPX.1.gz"),
                         QStringLiteral("usr/share/doc/pelorin/copyright"),
                         QStringLiteral("usr/share/doc/pelorin/changelog.gz")};
    for (int size : {16, 22, 24, 32, 48, 64, 128, 256})
        expected << QStringLiteral("usr/share/icons/hicolor/%1x%1/apps/tormeltpx.png").arg(size);
    expected.sort();
    QStringList files;
    const QDir root(m_root.path());
    QDirIterator it(root.path(), QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext())
        files << root.relativeFilePath(it.next());
    files.sort();
    QCOMPARE(files, expected);

    QVERIFY(QFileInfo(root.filePath(kProgram)).isExecutable());
    // Every icon is a picture of its folder's size.
    for (int size : {16, 22, 24, 32, 48, 64, 128, 256}) {
        const QImage icon(root.filePath(QStringLiteral("usr/share/icons/hicolor/%1x%1/apps/tormeltpx.png").arg(size)));
        QCOMPARE(icon.size(), QSize(size, size));
    }
    // The desktop entry starts the installed program with the installed icon.
    QSettings entry(root.filePath(QStringLiteral("usr/share/applications/tormeltpx.desktop")), QSettings::IniFormat);
    entry.beginGroup(QStringLiteral("Desktop Entry"));
    QCOMPARE(entry.value(QStringLiteral("Exec")).toString(), QFileInfo(kProgram).fileName());
    QCOMPARE(entry.value(QStringLiteral("Icon")).toString(), QStringLiteral("tormeltpx"));
    // The manual page tells how to store the secrets.
    const QByteArray manual = gunzipped(QStringLiteral("usr/share/man/man1/TormelTPX.1.gz"));
    QVERIFY(manual.contains("secret\\-tool store"));
    QVERIFY(manual.contains("channel/receiveKey"));
}

// The package, its file name, its manual page and its changelog say the project's version, the one the program is
// built with and shows in its About box.
void TstPackage::carriesTheProgramsVersion()
{
    const QString version = QStringLiteral(PELORIN_PROJECT_VERSION);
    QCOMPARE(field(QStringLiteral("Version")), version);
    QCOMPARE(QFileInfo(m_deb).fileName(),
             QStringLiteral("pelorin_%1_%2.deb").arg(version, field(QStringLiteral("Architecture"))));
    const QByteArray manual = gunzipped(QStringLiteral("usr/share/man/man1/TormelTPX.1.gz"));
    const QByteArray title = manual.left(manual.indexOf('\n'));
    QVERIFY2(title.startsWith(".TH TORMELTPX 1 ") && title.contains(("\"Pelorin " + version + "\"").toUtf8()),
             title.constData());
    const QByteArray changelog = gunzipped(QStringLiteral("usr/share/doc/pelorin/changelog.gz"));
    QVERIFY2(changelog.startsWith(("pelorin (" + version + ") ").toUtf8()), changelog.constData());
}

// The manual page tells a plant to store the secrets with secret-tool in a running keyring: the package brings
// both along unless the plant declines.
void TstPackage::recommendsWhatTheManualPageTellsToUse()
{
    const QSet<QString> recommended = dependencyNames(field(QStringLiteral("Recommends")));
    QVERIFY2(recommended.contains(QStringLiteral("libsecret-tools")), qPrintable(field(QStringLiteral("Recommends"))));
    QVERIFY2(recommended.contains(QStringLiteral("gnome-keyring")), qPrintable(field(QStringLiteral("Recommends"))));
    const QByteArray manual = gunzipped(QStringLiteral("usr/share/man/man1/TormelTPX.1.gz"));
    QVERIFY(manual.contains("libsecret\\-tools"));
    QVERIFY(manual.contains("gnome\\-keyring"));
}

// One unit from announcement to PDF through the unpacked program, which finds its database, its secrets and its
// saved session where a plant's installation has them, and logs its print in its own table.
void TstPackage::unpackedProgramPrintsAUnitIntoAPdf()
{
    PELORIN_REQUIRE_SERVICE("mariadb");
    PELORIN_REQUIRE_SERVICE("keyring");
    constexpr quint32 kUnit = 1;

    // The demo plant's database under the fixed names, its agent user with the password the keyring holds.
    DemoPlant plant;
    QVERIFY2(plant.useStoredSecrets(), qPrintable(plant.errorText()));
    QVERIFY2(plant.createDatabase(), qPrintable(plant.errorText()));
    QVERIFY2(plant.insertUnit(kUnit), qPrintable(plant.errorText()));

    TestQuarrixServer server(plant.agentSendKey(), plant.agentReceiveKey());
    QVERIFY(server.listen());
    bool accepted = false;
    connect(&server, &TestQuarrixServer::payloadReceived, this, [&](QByteArray payload) {
        TestQuarrixServer::Packet packet;
        packet.nClass = readUInt32(payload);
        packet.nCode = readUInt32(payload);
        packet.baFields = payload;
        TestQuarrixServer::Hello hello;
        if (!accepted && TestQuarrixServer::parseHello(packet, hello))
            accepted = server.sendAcceptAnswer(DemoPlant::acceptAnswer(plant.recordKey()));
    });

    QTemporaryDir home;
    QVERIFY(home.isValid());
    const QDir dir(home.path());
    const QString out = dir.filePath(QStringLiteral("certificates"));
    QList<TqxSessionConf> sessions;
    for (const TqxSessionConf &conf : DemoPlant::demoSessions(home.path())) {
        if (conf.sLayout == QLatin1String("Demo Erasure Certificate"))
            sessions << conf;
    }
    QCOMPARE(sessions.size(), 1);
    QCOMPARE(sessions.first().sPrinter, out);
    QVERIFY2(plant.writeAgentSettings(dir.filePath(QStringLiteral("config")), server.port(), sessions),
             qPrintable(plant.errorText()));

    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    for (const QString &name : environment.keys()) {
        if (name.startsWith(QLatin1String("TORMELTPX_")))
            environment.remove(name);
    }
    environment.insert(QStringLiteral("XDG_CONFIG_HOME"), dir.filePath(QStringLiteral("config")));
    environment.insert(QStringLiteral("XDG_CACHE_HOME"), dir.filePath(QStringLiteral("cache")));
    environment.insert(QStringLiteral("XDG_DATA_HOME"), dir.filePath(QStringLiteral("data")));
    // Its own temporary folder: another Pelorin on this machine does not count as already started.
    QVERIFY(dir.mkpath(QStringLiteral("tmp")));
    environment.insert(QStringLiteral("TMPDIR"), dir.filePath(QStringLiteral("tmp")));
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    // A PDF session asks no print server; none that answers is named.
    environment.insert(QStringLiteral("CUPS_SERVER"), dir.filePath(QStringLiteral("no-cups.sock")));
    QProcess program;
    program.setProcessEnvironment(environment);
    program.setWorkingDirectory(home.path());
    program.setProcessChannelMode(QProcess::ForwardedChannels);
    program.start(QDir(m_root.path()).filePath(kProgram), {QStringLiteral("-s"), QStringLiteral("restore")});
    QVERIFY2(program.waitForStarted(20000), qPrintable(program.errorString()));
    const auto stop = qScopeGuard([&] {
        program.terminate();
        if (!program.waitForFinished(10000)) {
            program.kill();
            program.waitForFinished(5000);
        }
    });

    QVERIFY2(QTest::qWaitFor([&] { return accepted || program.state() == QProcess::NotRunning; }, 60000) && accepted,
             "the program did not connect with its hello");
    QVERIFY(server.sendUnitPacket(CNSVPacket::CodePRNCL, DemoPlant::announcement(kUnit)));
    const QString pdf = QDir(out).filePath(QStringLiteral("%1.pdf").arg(kUnit));
    QVERIFY2(QTest::qWaitFor([&] { return pdfFinished(pdf) || program.state() == QProcess::NotRunning; }, 60000)
                 && pdfFinished(pdf),
             "no PDF of the unit");
    QCOMPARE(program.state(), QProcess::Running);
    QList<quint32> acknowledged;
    for (const TestQuarrixServer::Acknowledge &ack : server.receivedAcknowledgements())
        acknowledged << ack.nUnitId;
    QCOMPARE(acknowledged, QList<quint32>{kUnit});

    // The unit's certificate with its drive's erasure, read from the stored record with the server's key.
    const PdfReadback::Info info = PdfReadback::info(pdf);
    QVERIFY2(info.valid, qPrintable(info.error));
    const QString text = PdfReadback::text(pdf);
    for (const QString &expected : {QStringLiteral("of Data Erasure"), QStringLiteral("SN107919"),
                                    QStringLiteral("D00001-1"), QStringLiteral("sanitize overwrite"),
                                    QStringLiteral("Erased")})
        QVERIFY2(text.contains(expected), qPrintable(expected + QStringLiteral(" is missing in:\n") + text));

    // The print is logged in the program's own table, which it created under the fixed schema.
    const auto statuses = [&] {
        QStringList found;
        for (const QVariantList &row :
             plant.select(QStringLiteral("SELECT Status FROM Cust_TPXLog WHERE UnitID = %1 ORDER BY ID").arg(kUnit)))
            found << row.value(0).toString();
        return found;
    };
    QTRY_COMPARE_WITH_TIMEOUT(statuses(), (QStringList{"RECV", "PRINT", "OK"}), 10000);
}

QTEST_MAIN(TstPackage)
#include "tst_package.moc"
