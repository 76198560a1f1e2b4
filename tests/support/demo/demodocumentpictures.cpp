/*
 * Turns formats stored by the demo plant into PDFs and rasterises the first page of each. draw()
 * pins the report clock, then takes the entries of pictures() one at a time: print() builds a
 * request from the plant and runs a session worker on it, waiting in a local event loop, and
 * pdftoppm converts the resulting file. The first failure ends the run and leaves earlier pictures
 * on disk. An application object must exist, and the plant must already hold its secrets, formats
 * and units.
 */
#include "tests/support/demo/demodocumentpictures.h"

#include "agent/core/tqcprintrequest.h"
#include "agent/core/tqcsessionworker.h"
#include "engine/evaluation/pxreportsystemvariables.h"
#include "tests/support/demo/demoplant.h"

#include <QDir>
#include <QEventLoop>
#include <QProcess>
#include <QScopeGuard>

namespace DemoDocumentPictures {

QList<Picture> pictures()
{
    // The A4 pages at 70 dpi, the label at 140 dpi: the files stay small.
    return {
        {QStringLiteral("Demo Erasure Certificate"), 2, QStringLiteral("demo-certificate"), 70},
        {QStringLiteral("Demo Erasure Certificate (removed drives)"), 7,
         QStringLiteral("demo-certificate-removed-drives"), 70},
        {QStringLiteral("Demo Test Report"), 1, QStringLiteral("demo-test-report"), 70},
        {QStringLiteral("Demo Test Report (JSON stations)"), 5, QStringLiteral("demo-json-test-report"), 70},
        {QStringLiteral("Demo Drive Label"), 7, QStringLiteral("demo-drive-label"), 140},
    };
}

QDateTime printedAt()
{
    return QDateTime(QDate(2024, 6, 3), QTime(10, 30));
}

namespace {

// The document as a PDF session's worker prints it: the PDF's path, empty on a failure.
QString print(DemoPlant &plant, const Picture &picture, const QString &folder, QString *error)
{
    const TqcPrintRequest request = plant.pdfPrintRequest(picture.format, picture.unit, folder);
    // pdfPrintRequest reports a failure through an empty definition, so this stops before a worker
    // is started.
    if (request.sReportDef.isEmpty()) {
        *error = plant.errorText();
        return QString();
    }
    TqcSessionWorker worker(request);
    bool finished = false;
    bool success = false;
    QEventLoop loop;
    QObject::connect(&worker, &TqcSessionWorker::reportFinished, &loop,
                     [&](uint, uint, uint, uint, bool bSuccess, const QString &sErrMsg) {
                         finished = true;
                         success = bSuccess;
                         *error = sErrMsg;
                         loop.quit();
                     });
    worker.OnRunReport();
    // OnRunReport may emit reportFinished before it returns. quit() has no effect on a loop that
    // is not running yet, so exec() would then wait forever.
    if (!finished)
        loop.exec();
    // The name follows from NameByUnitId in the request. Unit 7 is printed in two formats, both as
    // 7.pdf, and only the folder tells them apart.
    return success ? QDir(folder).filePath(QStringLiteral("%1.pdf").arg(picture.unit)) : QString();
}

} // namespace

bool draw(DemoPlant &plant, const QString &pdfDir, const QString &pngDir, QString *error)
{
    PXReportSystemVariables::setFixedNow(printedAt());
    // Runs on every return path, so the null time releases the clock after a failure too.
    const auto clock = qScopeGuard([] { PXReportSystemVariables::setFixedNow(QDateTime()); });
    for (const Picture &picture : pictures()) {
        // A folder of its own: a session names its PDF after the unit.
        const QString folder = QDir(pdfDir).filePath(picture.name);
        if (!QDir().mkpath(folder)) {
            *error = QStringLiteral("cannot make %1").arg(folder);
            return false;
        }
        const QString pdf = print(plant, picture, folder, error);
        if (pdf.isEmpty()) {
            *error = QStringLiteral("%1 of unit %2 did not print: %3").arg(picture.format).arg(picture.unit).arg(*error);
            return false;
        }
        QProcess pdftoppm;
        pdftoppm.start(QStringLiteral("pdftoppm"),
                       {QStringLiteral("-png"), QStringLiteral("-r"), QString::number(picture.dpi), QStringLiteral("-f"),
                        QStringLiteral("1"), QStringLiteral("-l"), QStringLiteral("1"), QStringLiteral("-singlefile"),
                        pdf, QDir(pngDir).filePath(picture.name)});
        // There is no time limit. A pdftoppm that cannot start makes waitForFinished fail, a crash
        // shows in exitStatus, and a PDF it cannot read in the exit code.
        if (!pdftoppm.waitForFinished(-1) || pdftoppm.exitStatus() != QProcess::NormalExit || pdftoppm.exitCode() != 0) {
            *error = QStringLiteral("pdftoppm did not draw %1: %2")
                         .arg(pdf, pdftoppm.errorString() + QString::fromLocal8Bit(pdftoppm.readAllStandardError()));
            return false;
        }
    }
    return true;
}

} // namespace DemoDocumentPictures
