// Feeds arbitrary bytes to the report-definition reader as the text of a definition, read twice
// into one definition the way consecutive report runs do, then renders the definition to the text
// and HTML outputs the way a session's worker runs a report: on a thread of its own, bounded by the
// engine's own limits (its script time limit, here shortened, its record and page guards) and by
// a cancel once a run has taken too long, so that an input that loops ends well within the
// fuzzer's time-out.
#include <QApplication>
#include <QFile>
#include <QNetworkProxy>
#include <QByteArray>
#include <QElapsedTimer>
#include <QString>
#include <QTemporaryDir>
#include <QThread>
#include <cstddef>
#include <cstdint>

#include "engine/pxreport.h"
#include "engine/datasources/pxreportdatasource.h"
#include "engine/definition/pxreportdef.h"
#include "engine/evaluation/pxreportevaluator.h"
#include "engine/pxreportsource.h"
#include "engine/definition/pxreportxmldefreader.h"
#include "unitsources/unitdatasourcefactory.h"

namespace {

// A script that runs longer is aborted by the engine; a run that takes longer is cancelled.
constexpr int ScriptTimeLimitMs = 200;
constexpr qint64 RunTimeLimitMs = 2000;

// Sections are graphics scenes and options hold fonts: both need the application object.
void ensureApplication()
{
    static QApplication *application = [] {
        qputenv("QT_QPA_PLATFORM", "offscreen");
        static int argc = 1;
        static char name[] = "defreader";
        static char *argv[] = {name, nullptr};
        auto *app = new QApplication(argc, argv);
        // Items fetch URLs while they are read. Everything goes to a proxy on a closed loopback port, which
        // also resolves host names, so made-up URLs never leave the machine, not even as a name look-up.
        QNetworkProxy::setApplicationProxy(QNetworkProxy(QNetworkProxy::Socks5Proxy, QStringLiteral("127.0.0.1"), 9));
        UnitDataSourceFactory::install();
        return app;
    }();
    Q_UNUSED(application);
}

// A report whose SQL data sources stay closed: a definition names any database server, and no
// input may reach one (nor create a database file).
class OfflineReport : public PXReport
{
public:
    void prepareReportDef(PXReportDef *def) override
    {
        for (PXReportDataSource *dataSource : def->dataSources()) {
            if (dataSource->dataSourceType() == PXReportDataSource::SqlType)
                dataSource->setEnabled(false);
        }
    }
};

// The folder of the rendered files and of the text output's template, one for the whole process,
// removed at its end.
const QTemporaryDir &workFolder()
{
    static QTemporaryDir folder;
    static const bool written = [] {
        // What a definition writes to the temporary folder (its table of contents) goes there too.
        qputenv("TMPDIR", QFile::encodeName(folder.path()));
        QFile templateFile(folder.filePath(QStringLiteral("report.tpl")));
        return templateFile.open(QIODevice::WriteOnly)
               && templateFile.write("<!-- BEGIN {DH} -->\nReport $P{p1}\n<!-- END -->\n"
                                     "<!-- BEGIN {PH} -->\npage $V{pageno} of $V{pagecount}\n<!-- END -->\n"
                                     "<!-- BEGIN {RH} -->\n$F{title}\n<!-- END -->\n"
                                     "<!-- BEGIN {D.detail} -->\n$D{data.name};$F{name}\n<!-- END -->\n"
                                     "<!-- BEGIN {PF} -->\n--\n<!-- END -->\n"
                                     "<!-- BEGIN {RF} -->\nend\n<!-- END -->\n"
                                     "<!-- BEGIN {DF} -->\n.\n<!-- END -->\n")
                      > 0;
    }();
    Q_UNUSED(written);
    return folder;
}

// Renders the definition to a text file and to an HTML document (the shape of the second taken
// from the input's size), on a worker thread: there no parameter is asked for and no dialog shown.
void render(const QString &definition, size_t size)
{
    const QTemporaryDir &folder = workFolder();
    QThread *thread = QThread::create([&]() {
        PXReportSource source;
        source.setSourceType(PXReportSource::StringSource);
        source.setReportString(definition);
        source.setFileName(QStringLiteral("fuzz.xml"));
        OfflineReport report;
        PXReportEvaluator evaluator;
        evaluator.setScriptTimeLimit(ScriptTimeLimitMs);
        report.setExternalEvaluator(&evaluator);
        report.setConnectionInfo(QStringLiteral("SRV"), QByteArray("key"), QStringLiteral("fuzz"));
        report.setReportSource(source);
        report.addParameter(QStringLiteral("p1"), QStringLiteral("<p1> & \"1\""));
        // The director reports every page and record; a slot called there may cancel the run.
        QElapsedTimer clock;
        const auto cancelWhenLate = [&]() {
            if (clock.elapsed() > RunTimeLimitMs)
                report.cancel();
        };
        QObject::connect(&report, QOverload<int>::of(&PXReport::pageProgress), cancelWhenLate);
        QObject::connect(&report, QOverload<int>::of(&PXReport::dataRowProgress), cancelWhenLate);
        clock.start();
        report.runReportToText(folder.filePath(QStringLiteral("report.txt")), folder.filePath(QStringLiteral("report.tpl")));
        clock.start();
        report.runReportToHtml(folder.filePath(QStringLiteral("report.html")), int(size % 2),
                               size % 3 == 0 ? QStringLiteral("@") : QString());
    });
    thread->start();
    thread->wait();
    delete thread;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size > (1u << 20))
        return 0;
    ensureApplication();

    PXReportDef def;
    def.setConnectionValues(QStringLiteral("SRV"), QByteArray("key"), QStringLiteral("fuzz"));
    def.addParameter(QStringLiteral("p1"), QStringLiteral("SELECT 1"));

    PXReportSource source;
    source.setSourceType(PXReportSource::StringSource);
    source.setReportString(QString::fromUtf8(reinterpret_cast<const char *>(data), int(size)));
    source.setFileName(QStringLiteral("fuzz.xml"));
    source.setReportDef(&def);
    for (int run = 0; run < 2; ++run) {
        def.clearForRun(false);
        PXReportXMLDefReader reader(&def);
        source.load(&reader);
    }
    def.clearForRun(false);

    render(QString::fromUtf8(reinterpret_cast<const char *>(data), int(size)), size);
    return 0;
}
