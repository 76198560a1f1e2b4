// Feeds arbitrary bytes to the report-definition reader as the text of a definition, read twice
// into one definition the way consecutive report runs do.
#include <QApplication>
#include <QNetworkProxy>
#include <QByteArray>
#include <QString>
#include <cstddef>
#include <cstdint>

#include "engine/pxreportdef.h"
#include "engine/pxreportsource.h"
#include "engine/pxreportxmldefreader.h"
#include "unitsources/unitdatasourcefactory.h"

namespace {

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
    return 0;
}
