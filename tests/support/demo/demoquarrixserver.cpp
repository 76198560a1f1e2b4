// The Quarrix server of the demo plant (scripts/run): fills the demo database, stores the agent's secrets and
// writes its settings with the saved sessions, then accepts the agent and announces a unit every few seconds,
// telling on the terminal what it announced, what the agent acknowledged and which PDFs appeared.
//
//   demoquarrixserver --out DIR --config DIR [--interval SECONDS] [--ready FILE] [--no-sessions]
//
// The database server and the keyring are those of scripts/services (its environment); the agent's secrets in
// that keyring are replaced by new ones for each run. Runs until SIGINT or SIGTERM.
#include "tests/support/demo/demoplant.h"
#include "service/fieldcodec.h"
#include "tests/support/testquarrixserver.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QSet>
#include <QTextStream>
#include <QTimer>

#include <csignal>
#include <functional>

namespace {

volatile std::sig_atomic_t g_stop = 0;

void onSignal(int)
{
    g_stop = 1;
}

void say(const QString &line)
{
    QTextStream out(stdout);
    out << "demo: " << line << Qt::endl;
}

// A PDF the agent writes for a unit: its id, and a suffix when an older file of that name was moved aside.
const QRegularExpression kUnitPdf(QStringLiteral("^\\d+(_\\d+)?\\.pdf$"));

QStringList unitPdfs(const QString &folder)
{
    QStringList files;
    const QStringList names = QDir(folder).entryList({QStringLiteral("*.pdf")}, QDir::Files, QDir::Name);
    for (const QString &name : names) {
        if (kUnitPdf.match(name).hasMatch())
            files << QDir(folder).filePath(name);
    }
    return files;
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("The Quarrix server of the Pelorin demo plant."));
    parser.addHelpOption();
    const QCommandLineOption outOption(QStringLiteral("out"), QStringLiteral("Folder of the sessions' PDF folders."),
                                       QStringLiteral("dir"));
    const QCommandLineOption configOption(QStringLiteral("config"),
                                          QStringLiteral("The agent's XDG_CONFIG_HOME, for its settings."),
                                          QStringLiteral("dir"));
    const QCommandLineOption intervalOption(QStringLiteral("interval"),
                                            QStringLiteral("Seconds between announcements (default 3)."),
                                            QStringLiteral("seconds"), QStringLiteral("3"));
    const QCommandLineOption readyOption(QStringLiteral("ready"),
                                         QStringLiteral("File written once the server listens."),
                                         QStringLiteral("file"));
    const QCommandLineOption noSessionsOption(QStringLiteral("no-sessions"),
                                              QStringLiteral("Save no sessions for the agent."));
    parser.addOptions({outOption, configOption, intervalOption, readyOption, noSessionsOption});
    parser.process(app);
    const QString outDir = QDir(parser.value(outOption)).absolutePath();
    const QString configDir = parser.value(configOption);
    const int intervalMs = qMax(200, int(parser.value(intervalOption).toDouble() * 1000));
    if (parser.value(outOption).isEmpty() || configDir.isEmpty()) {
        QTextStream(stderr) << "demoquarrixserver: --out and --config are needed\n";
        return 2;
    }
    std::signal(SIGINT, onSignal);
    std::signal(SIGTERM, onSignal);

    DemoPlant plant;
    constexpr quint32 kSeededUnits = 12;
    if (!plant.storeSecrets() || !plant.createDatabase() || !plant.insertUnits(1, kSeededUnits)) {
        QTextStream(stderr) << "demoquarrixserver: " << plant.errorText() << '\n';
        return 1;
    }
    say(QStringLiteral("database tqbc_db on %1:%2 holds %3 units, 2 lots, 4 users and 6 report formats")
            .arg(plant.databaseHost())
            .arg(plant.databasePort())
            .arg(kSeededUnits));

    TestQuarrixServer server(plant.agentSendKey(), plant.agentReceiveKey());
    if (!server.listen()) {
        QTextStream(stderr) << "demoquarrixserver: cannot listen on 127.0.0.1\n";
        return 1;
    }
    const QList<TqxSessionConf> sessions =
        parser.isSet(noSessionsOption) ? QList<TqxSessionConf>() : DemoPlant::demoSessions(outDir);
    // Each run starts with empty session folders: the agent would move older files of the same name aside.
    for (const QString &folder : DemoPlant::sessionFolders(outDir)) {
        for (const QString &file : unitPdfs(folder))
            QFile::remove(file);
    }
    if (!plant.writeAgentSettings(configDir, server.port(), sessions)) {
        QTextStream(stderr) << "demoquarrixserver: " << plant.errorText() << '\n';
        return 1;
    }
    say(QStringLiteral("Quarrix server listens on 127.0.0.1:%1").arg(server.port()));
    for (const TqxSessionConf &conf : sessions)
        say(QStringLiteral("saved %1: \"%2\" into %3").arg(conf.sName, conf.sLayout, conf.sPrinter));

    quint32 nextUnit = 1;
    int announcements = 0;
    const std::function<void()> announceNext = [&] {
        if (!server.connection())
            return;
        // After the seeded dozen, the stations keep sending new units.
        if (nextUnit > kSeededUnits && !plant.insertUnit(nextUnit)) {
            say(QStringLiteral("cannot add unit %1: %2").arg(nextUnit).arg(plant.errorText()));
            return;
        }
        bool sent;
        // Now and then the announcement names only the unit, which the agent looks up in the database.
        if (++announcements % 5 == 0) {
            CNSVPacket::MdmPacket mdm;
            mdm.sServerId = DemoPlant::serverId();
            mdm.nUnitId = nextUnit;
            mdm.nFlag = 1;
            sent = server.sendMdmPacket(mdm);
        } else {
            sent = server.sendUnitPacket(CNSVPacket::CodePRNCL, DemoPlant::announcement(nextUnit));
        }
        if (sent) {
            say(QStringLiteral("announced %1%2").arg(DemoPlant::describe(nextUnit),
                                                     announcements % 5 == 0 ? QStringLiteral(" by its id only")
                                                                            : QString()));
            ++nextUnit;
        }
    };
    QTimer announce;
    announce.setInterval(intervalMs);
    QObject::connect(&announce, &QTimer::timeout, announceNext);

    QObject::connect(&server, &TestQuarrixServer::payloadReceived, [&](QByteArray payload) {
        TestQuarrixServer::Packet packet;
        packet.nClass = readUInt32(payload);
        packet.nCode = readUInt32(payload);
        packet.baFields = payload;
        TestQuarrixServer::Hello hello;
        TestQuarrixServer::Acknowledge ack;
        if (TestQuarrixServer::parseHello(packet, hello)) {
            server.sendAcceptAnswer(DemoPlant::acceptAnswer(plant.recordKey()));
            say(QStringLiteral("the agent connected and was accepted as a print agent of %1").arg(DemoPlant::serverId()));
            // A station's connection check: acknowledged and logged, never printed.
            CNSVPacket::UnitPacket probe;
            probe.sTarget = QStringLiteral("WS-01");
            probe.sServerId = DemoPlant::serverId();
            probe.sUser = QStringLiteral("test");
            server.sendUnitPacket(CNSVPacket::CodePRNCL, probe);
            // The sessions are restored on the accept answer; the first unit follows shortly.
            QTimer::singleShot(qMin(intervalMs, 2000), &announce, [&] {
                announce.start();
                announceNext();
            });
        } else if (TestQuarrixServer::parseAcknowledge(packet, ack)) {
            say(ack.nUnitId == 0 ? QStringLiteral("the agent acknowledged the test packet")
                                 : QStringLiteral("the agent acknowledged unit %1").arg(ack.nUnitId));
        }
    });

    // New PDFs in the sessions' folders, and the stop signal.
    QSet<QString> known;
    QTimer watch;
    QObject::connect(&watch, &QTimer::timeout, [&] {
        if (g_stop) {
            app.quit();
            return;
        }
        for (const QString &folder : DemoPlant::sessionFolders(outDir)) {
            for (const QString &file : unitPdfs(folder)) {
                if (!known.contains(file)) {
                    known.insert(file);
                    say(QStringLiteral("PDF written: %1").arg(file));
                }
            }
        }
    });
    watch.start(250);

    if (parser.isSet(readyOption)) {
        QFile ready(parser.value(readyOption));
        if (!ready.open(QIODevice::WriteOnly) || ready.write(QByteArray::number(server.port()) + '\n') < 0) {
            QTextStream(stderr) << "demoquarrixserver: cannot write " << ready.fileName() << '\n';
            return 1;
        }
    }
    const int code = app.exec();
    say(QStringLiteral("stopped after announcing %1 units").arg(nextUnit - 1));
    return code;
}
