/*
 * Checks printing through PXReportPrinterOutput and PDF files through PXReportPdfOutput, from page
 * setup to what the file or the print queue finally holds. An output gets its options first, then
 * setup(), begin(), drawing with newPage() between pages, and end(); errorText() is read after
 * each step that can fail. Tests that need a different print server start this same program again
 * as a child process, with environment variables telling it so. Others use the configured test
 * queue or create and remove one of their own.
 */
#include <QtTest>

#include <QEventLoop>
#include <QFont>
#include <QLocalServer>
#include <QLocalSocket>
#include <QPainter>
#include <QApplication>
#include <QPrintDialog>
#include <QSpinBox>
#include <QPrinter>
#include <QPrinterInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QSemaphore>
#include <QTemporaryDir>
#include <QThread>

#include <memory>

#include "engine/outputs/pxreportpdfoutput.h"
#include "engine/outputs/pxreportprinteroutput.h"
#include "engine/outputs/pxreportprintjobstatus.h"
#include "engine/definition/pxreportoptions.h"
#include "engine/pxreport.h"
#include "engine/pxreportdialogs.h"
#include "engine/widgets/pxreportwidgetdialogs.h"
#include "tests/support/outputreport.h"
#include "tests/support/pdfreadback.h"
#include "tests/support/testservices.h"

namespace {

// Draws one text per page near the top-left corner, as items would.
bool printPages(PXReportPrinterOutput &output, const QStringList &texts)
{
    // The painter exists only after a successful begin(); after a failed one the reason is in
    // errorText().
    if (!output.begin())
        return false;
    for (int i = 0; i < texts.size(); ++i) {
        // begin() has opened the first page, so three texts need two calls of newPage().
        if (i > 0)
            output.newPage();
        // Painter and font are set up anew for each page, so a text does not depend on the state
        // newPage() leaves behind.
        QPainter *painter = output.painter();
        QFont font(QStringLiteral("Arial"));
        font.setPointSizeF(12);
        painter->setFont(font);
        // The position is given in millimetres and is where the text's baseline starts, not its
        // upper corner.
        const QPointF at = output.scale().mmToPixelPoint(QPointF(20, 30));
        painter->drawText(at, texts.at(i));
    }
    // Ending the job can still bring an error, such as a refusal by the print server, so the error
    // text is read only after this call.
    output.end();
    return output.errorText().isEmpty();
}

// Builds page options without a report definition. The name and orientation yield the size id and
// the size in millimetres. A default QSizeF is invalid and means the named size is used; a valid
// customMM replaces it as it stands, so for landscape it must be passed already turned.
PXReportOptions pageOptions(const QString &pageSize, int orientation, const QSizeF &customMM = QSizeF())
{
    PXReportOptions options;
    int id = 0;
    QSizeF size;
    PXReportOptions::pageSizeByName(pageSize, orientation, id, size);
    options.setPageSizeId(id);
    options.setOrientation(orientation);
    options.setPageSize(customMM.isValid() ? customMM : size);
    return options;
}

// A field of the PDF file's document information as pdfinfo shows it ("Title", "Creator"); "<none>" without it.
QString pdfInfoField(const QString &fileName, const QString &field)
{
    QProcess pdfinfo;
    pdfinfo.start(QStringLiteral("pdfinfo"), {fileName});
    // A failed tool gives another text than a missing field, so a failing comparison shows which
    // of the two happened.
    if (!pdfinfo.waitForFinished(30000) || pdfinfo.exitCode() != 0)
        return QStringLiteral("<pdfinfo failed>");
    // The title compared below contains an en dash and an umlaut, so the bytes have to be decoded
    // as UTF-8.
    const QStringList lines = QString::fromUtf8(pdfinfo.readAllStandardOutput()).split(QLatin1Char('\n'));
    for (const QString &line : lines) {
        // The colon belongs to the match, so a longer field name with the same beginning is not
        // taken. "Title:    abc" then loses its first six characters and the padding, leaving
        // "abc".
        if (line.startsWith(field + QLatin1Char(':')))
            return line.mid(field.size() + 1).trimmed();
    }
    return QStringLiteral("<none>");
}

// Set in a child process of this test: the print server it names is the child's whole print system.
const char *const ChildVariable = "PELORIN_PRINTEROUTPUT_CHILD";

// Runs one test function of this program in a child process whose print server is cupsServer
// (libcups reads its server once per process). The child's exit code; its output in *said.
int runInChild(const char *function, const QString &cupsServer, QByteArray *said)
{
    QProcess child;
    // The caller's events go on while the child runs (a print server of the test may answer it).
    QEventLoop loop;
    // Two things end the wait: the child finishing, or the timer after two minutes. The loop does
    // not say which, so the child's state is looked at afterwards.
    QObject::connect(&child, QOverload<int, QProcess::ExitStatus>::of(&QProcess::finished), &loop, &QEventLoop::quit);
    QTimer::singleShot(120000, &loop, &QEventLoop::quit);
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // This variable lets the child run the slots that otherwise skip themselves, and the next one
    // points its print library at the given server.
    environment.insert(QString::fromLatin1(ChildVariable), QStringLiteral("1"));
    environment.insert(QStringLiteral("CUPS_SERVER"), cupsServer);
    child.setProcessEnvironment(environment);
    // Test results and warnings end up in one stream, so a failure message can show everything the
    // child wrote.
    child.setProcessChannelMode(QProcess::MergedChannels);
    // QtTest takes the name of a slot as an argument and runs just that slot, with all its data
    // rows.
    child.start(QCoreApplication::applicationFilePath(), {QString::fromLatin1(function)});
    if (child.waitForStarted(30000))
        loop.exec();
    const bool finished = child.state() == QProcess::NotRunning;
    *said = child.readAll();
    // A child still running after the time limit is killed and waited for, so that QProcess is not
    // destroyed with a live process.
    if (!finished) {
        child.kill();
        child.waitForFinished();
        return -1;
    }
    // After a crash the exit code means nothing, so -1 stands for it as it does for a timeout.
    return child.exitStatus() == QProcess::NormalExit ? child.exitCode() : -1;
}

// Runs a command line tool to its end, for at most 30 seconds, and returns what it wrote to either
// channel. The output comes back on failure too, for use in a message. *ok is true only if the
// tool started, ended in time, did not crash and returned 0; callers that do not care leave ok
// out.
QByteArray runTool(const QString &tool, const QStringList &arguments, bool *ok = nullptr)
{
    QProcess process;
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(tool, arguments);
    const bool finished = process.waitForFinished(30000);
    if (ok)
        *ok = finished && process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
    return process.readAll();
}

// A print queue of the test's own on the test's print server, removed again with its jobs.
class OwnQueue
{
public:
    // The process id in the name keeps two runs of this test at the same time from sharing, or
    // removing, each other's queue.
    explicit OwnQueue(const QString &name) : m_name(name + QString::number(QCoreApplication::applicationPid()))
    {
        // A raw queue on a file device prints nothing anywhere.
        runTool(QStringLiteral("lpadmin"), {QStringLiteral("-p"), m_name, QStringLiteral("-E"), QStringLiteral("-v"),
                                            QStringLiteral("file:///dev/null"), QStringLiteral("-m"), QStringLiteral("raw")},
                &m_created);
    }
    // Jobs are cancelled before the queue is deleted, as a stopped queue may still hold some. The
    // results are ignored, so this also runs to its end when the queue was never created.
    ~OwnQueue()
    {
        runTool(QStringLiteral("cancel"), {QStringLiteral("-a"), m_name});
        runTool(QStringLiteral("lpadmin"), {QStringLiteral("-x"), m_name});
    }
    // To be checked before the queue is used, since a constructor has no other way here to report
    // that lpadmin failed.
    bool created() const { return m_created; }
    QString name() const { return m_name; }
    // The queue's jobs that have not ended, as lpstat lists them.
    QStringList waitingJobs() const
    {
        const QString listed = QString::fromLocal8Bit(runTool(QStringLiteral("lpstat"), {QStringLiteral("-o"), m_name}));
        // The list ends with a line break, which would count as one more job if empty parts were
        // kept; no output at all gives an empty list.
        return listed.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    }

private:
    QString m_name;
    bool m_created = false;
};

// Answers the print dialog as its user would: accepts with a page range and a copy count, or cancels.
class ChoosingDialogs : public PXReportDialogs
{
public:
    bool accept = true;
    int copies = 1;
    PrintChoice choice;
    // Counts each request, including the ones answered with a cancel, so a test can tell that the
    // dialog came up only once.
    int asked = 0;

    bool canShow() const override { return true; }
    bool askParameter(QWidget *, const QString &, const QVariant &, QVariant *) override { return false; }
    bool choosePrinter(QWidget *, QPrinter *printer, PrintChoice *chosen) override
    {
        ++asked;
        // A cancel leaves both the printer and *chosen untouched.
        if (!accept)
            return false;
        // The answer travels two ways: the copy count goes straight into the printer, the page
        // range into *chosen for the output to apply.
        printer->setCopyCount(copies);
        *chosen = choice;
        return true;
    }
    bool showPrintPreview(PXReport *) override { return false; }
};

} // namespace

// Holds the slots QtTest runs, in the order of their declaration. Two of them, withoutPrintQueue()
// and pdfWithAPrintServerThatFails(), do their work only in a child process that the slot declared
// before their table starts.
class TestPrinterOutput : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();

    void pageSetup_data();
    void pageSetup();
    void pageSizeMapping_data();
    void pageSizeMapping();
    void copiesReachThePrinter();
    void fileNameSetTwice();
    void pagesAndText();
    void endlessPageHeight();
    void setupFailures_data();
    void setupFailures();
    void fileThatCannotBeCreated();
    void printerSwitchedToAPdfFile_data();
    void printerSwitchedToAPdfFile();
    void pdfFilesCarryTitleAndCreator_data();
    void pdfFilesCarryTitleAndCreator();
    void unknownPrinterIsRefused();
    void printDialogChoice_data();
    void printDialogChoice();
    void widgetPrintDialog_data();
    void widgetPrintDialog();
    void unknownPrinterWithoutPrintQueue();
    void withoutPrintQueue_data();
    void withoutPrintQueue();
    void pdfLeavesThePrintSystemAlone();
    void pdfWithAPrintServerThatFails_data();
    void pdfWithAPrintServerThatFails();
    void printsOnTheQueue();
    void printServersAnswer_data();
    void printServersAnswer();
#ifdef PELORIN_TEST_SEAMS
    // The test relies on hooks inside the print job check, so its declaration and its definition
    // sit behind the same macro and have to stay together.
    void printJobCheckTellsJobsApart();
#endif

private:
    // Removed with its contents when the test object is destroyed. A child process makes a folder
    // of its own, so paths it must share are passed to it.
    QTemporaryDir m_dir;
};

void TestPrinterOutput::initTestCase()
{
    QVERIFY(m_dir.isValid());
}

void TestPrinterOutput::pageSetup_data()
{
    QTest::addColumn<QString>("pageSize");
    QTest::addColumn<int>("orientation");
    QTest::addColumn<QSizeF>("customMM");
    QTest::addColumn<int>("rotation");
    QTest::addColumn<QSizeF>("expectedMM");

    QTest::newRow("A4 portrait") << "A4" << 0 << QSizeF() << 0 << QSizeF(210, 297);
    // The named size is turned here by its orientation, while in the rows below a rotation turns
    // an upright page.
    QTest::newRow("A4 landscape") << "A4" << 1 << QSizeF() << 0 << QSizeF(297, 210);
    QTest::newRow("LETTER") << "LETTER" << 0 << QSizeF() << 0 << QSizeF(215.9, 279.4);
    // The report's executive size is Qt's executive page, not A4.
    QTest::newRow("EXECUTIVE") << "EXECUTIVE" << 0 << QSizeF() << 0 << QSizeF(190.5, 254);
    // A custom size is held turned for landscape; the printer gets it upright plus landscape.
    QTest::newRow("custom landscape") << "CUSTOM" << 1 << QSizeF(100, 50) << 0 << QSizeF(100, 50);
    QTest::newRow("custom portrait") << "CUSTOM" << 0 << QSizeF(80, 120) << 0 << QSizeF(80, 120);
    // A quarter turn swaps the sides of the page; the half turn in the next row keeps them.
    QTest::newRow("quarter turn") << "A4" << 0 << QSizeF() << 90 << QSizeF(297, 210);
    QTest::newRow("half turn") << "A4" << 0 << QSizeF() << 180 << QSizeF(210, 297);
}

void TestPrinterOutput::pageSetup()
{
    QFETCH(QString, pageSize);
    QFETCH(int, orientation);
    QFETCH(QSizeF, customMM);
    QFETCH(int, rotation);
    QFETCH(QSizeF, expectedMM);

    // The row's name becomes part of the file name with its spaces replaced, for example
    // setup-A4_portrait.pdf.
    const QString file = m_dir.filePath(QStringLiteral("setup-%1.pdf").arg(QTest::currentDataTag()).replace(' ', '_'));
    PXReportPdfOutput output(2, -1, QPrinter::PdfFormat);
    output.setFileName(file);
    output.setRotation(rotation);
    output.setOptions(pageOptions(pageSize, orientation, customMM));
    // File name, rotation and options all have to be in place by now, because setup() fixes the
    // page from them.
    QVERIFY2(output.setup(), qPrintable(output.errorText()));
    // Items are placed through the scale, so it has to match the printer's resolution exactly. At
    // 1200 dpi the 210 mm of an A4 page are about 9921 pixels.
    QCOMPARE(output.scale().dpi(), double(output.resolution()));
    QCOMPARE(output.resolution(), 1200);
    QVERIFY(printPages(output, {QStringLiteral("one")}));

    const PdfReadback::Info info = PdfReadback::info(file);
    QVERIFY2(info.valid, qPrintable(info.error));
    QCOMPARE(info.pages, 1);
    const QSizeF points = info.pageSizes.first();
    // One point of tolerance allows for page sizes stored in whole points: 100 mm are 283.46
    // points, and a page of 283 still passes.
    QVERIFY2(qAbs(points.width() - PdfReadback::mmToPoints(expectedMM.width())) < 1.0
                 && qAbs(points.height() - PdfReadback::mmToPoints(expectedMM.height())) < 1.0,
             qPrintable(QStringLiteral("page is %1 x %2 pt").arg(points.width()).arg(points.height())));
}

void TestPrinterOutput::pageSizeMapping_data()
{
    QTest::addColumn<int>("id");
    QTest::addColumn<int>("mapped");
    QTest::newRow("A4") << 0 << 0;
    QTest::newRow("LETTER") << 2 << 2;
    QTest::newRow("EXECUTIVE") << 4 << 4;
    QTest::newRow("TABLOID") << 29 << 29;
    // An id without a page of its own falls back to 0, which is A4, instead of failing.
    QTest::newRow("no page of its own") << 62 << 0;
    // Two ids lead to the same executive page: 4 directly and 71 through the mapping.
    QTest::newRow("standard executive") << 71 << 4;
    QTest::newRow("last Qt size") << 118 << 118;
    // The ids end at 118. The first one past the end and a negative one both have to fall back to
    // A4 and must not be used as an index.
    QTest::newRow("past the table") << 119 << 0;
    QTest::newRow("negative") << -3 << 0;
}

void TestPrinterOutput::pageSizeMapping()
{
    QFETCH(int, id);
    QFETCH(int, mapped);
    QCOMPARE(PXReportPrinterOutput::mapPageSizeId(id), mapped);
}

void TestPrinterOutput::copiesReachThePrinter()
{
    PELORIN_REQUIRE_SERVICE("cups");
    PXReportPrinterOutput output;
    // Without this, setup() would ask for a printer and wait for an answer.
    output.setShowPrintDialog(false);
    output.setPrinterName(qEnvironmentVariable("PELORIN_TEST_PRINTER"));
    output.setCopies(3);
    output.setOptions(pageOptions(QStringLiteral("A4"), 0));
    QVERIFY2(output.setup(), qPrintable(output.errorText()));
    // The count is checked in the printer, where it takes effect, and in the output, which reports
    // it back.
    QCOMPARE(output.printer()->copyCount(), 3);
    QCOMPARE(output.copies(), 3);
}

void TestPrinterOutput::fileNameSetTwice()
{
    const QString first = m_dir.filePath(QStringLiteral("first.pdf"));
    const QString second = m_dir.filePath(QStringLiteral("second.pdf"));
    PXReportPdfOutput output(2, -1, QPrinter::PdfFormat);
    output.setFileName(first);
    output.setFileName(second);
    // The later name replaces the earlier one. That the first file does not exist at the end shows
    // that setting a name creates nothing.
    QCOMPARE(output.fileName(), second);
    QCOMPARE(output.outputType(), int(PXReportOutput::PdfOutput));
    QVERIFY(!output.showPrintDialog());
    // An output deletes itself with its report unless told otherwise, which is why tests that keep
    // one on the stack and run a report turn this off.
    QVERIFY(output.autoDelete());
    // A PDF output is no printer.
    QVERIFY(!output.printer());
    output.setOptions(pageOptions(QStringLiteral("A4"), 0));
    QVERIFY(output.setup());
    QVERIFY(printPages(output, {QStringLiteral("only page")}));
    QVERIFY(!QFile::exists(first));
    QCOMPARE(PdfReadback::info(second).pages, 1);
}

void TestPrinterOutput::pagesAndText()
{
    const QString file = m_dir.filePath(QStringLiteral("pages.pdf"));
    PXReportPdfOutput output(2, -1, QPrinter::PdfFormat);
    output.setFileName(file);
    output.setOptions(pageOptions(QStringLiteral("A4"), 0));
    QVERIFY(output.setup());
    QVERIFY(printPages(output, {QStringLiteral("Alpha page"), QStringLiteral("Bravo page"), QStringLiteral("Charlie page")}));
    // After end() there is no painter any more, so a caller cannot go on drawing on a finished
    // document.
    QVERIFY(!output.painter());

    const PdfReadback::Info info = PdfReadback::info(file);
    QVERIFY2(info.valid, qPrintable(info.error));
    QCOMPARE(info.pages, 3);
    // Pages are counted from 1 when text is read back.
    QCOMPARE(PdfReadback::text(file, 1).trimmed(), QStringLiteral("Alpha page"));
    QCOMPARE(PdfReadback::text(file, 3).trimmed(), QStringLiteral("Charlie page"));
    // Arial resolves to its metric twin, which the file carries.
    QVERIFY2(PdfReadback::fonts(file).join(' ').contains(QLatin1String("LiberationSans")),
             qPrintable(PdfReadback::fonts(file).join(' ')));
}

void TestPrinterOutput::endlessPageHeight()
{
    const QString file = m_dir.filePath(QStringLiteral("endless.pdf"));
    PXReportPdfOutput output(2, -1, QPrinter::PdfFormat);
    output.setFileName(file);
    output.setOptions(pageOptions(QStringLiteral("A4"), 0));
    QVERIFY(output.setup());
    // The height of an endless page is set after setup(), which would fix it from the options, and
    // before begin(), which starts the document. The width stays at 210 mm, and 123.5 mm give
    // about 350 points.
    output.setPageHeight(123.5);
    QVERIFY(printPages(output, {QStringLiteral("slip")}));
    const PdfReadback::Info info = PdfReadback::info(file);
    QVERIFY2(info.valid, qPrintable(info.error));
    QVERIFY(qAbs(info.pageSizes.first().width() - PdfReadback::mmToPoints(210)) < 1.0);
    QVERIFY(qAbs(info.pageSizes.first().height() - PdfReadback::mmToPoints(123.5)) < 1.0);
}

void TestPrinterOutput::setupFailures_data()
{
    QTest::addColumn<QString>("fileName");
    QTest::addColumn<int>("format");
    QTest::addColumn<QString>("message");

    QTest::newRow("no file name") << QString() << int(QPrinter::PdfFormat) << "No PDF file name is set.";
    // The "-" is a marker for this test alone and means that setFileName() is not called at all. A
    // name set to nothing and a name never set must give the same message.
    QTest::newRow("name never set") << "-" << int(QPrinter::PdfFormat) << "No PDF file name is set.";
}

void TestPrinterOutput::setupFailures()
{
    QFETCH(QString, fileName);
    QFETCH(int, format);
    QFETCH(QString, message);

    PXReportPdfOutput output(2, -1, format);
    if (fileName != QLatin1String("-"))
        output.setFileName(fileName);
    output.setOptions(pageOptions(QStringLiteral("A4"), 0));
    QVERIFY(!output.setup());
    QCOMPARE(output.errorText(), message);
}

void TestPrinterOutput::fileThatCannotBeCreated()
{
    const QString file = m_dir.filePath(QStringLiteral("missing-folder/unit.pdf"));
    PXReportPdfOutput output(2, -1, QPrinter::PdfFormat);
    output.setFileName(file);
    output.setOptions(pageOptions(QStringLiteral("A4"), 0));
    // setup() does not touch the file, so it succeeds even without the folder; the failure appears
    // in begin().
    QVERIFY(output.setup());
    QVERIFY(!output.begin());
    QVERIFY(!output.painter());
    QCOMPARE(output.errorText(), QStringLiteral("The PDF file \"%1\" could not be created.").arg(file));
    // Calling end() after a failed begin() has to be possible, and it must not create the file
    // belatedly.
    output.end();
    QVERIFY(!QFile::exists(file));
}

void TestPrinterOutput::printerSwitchedToAPdfFile_data()
{
    QTest::addColumn<bool>("fails");
    QTest::newRow("good run") << false;
    QTest::newRow("failed run") << true;
}

// A printer that its caller switched to a PDF file writes it as every output writes its files: the older file
// of the name stays until the report has ended well, and a failed run leaves it as it was.
void TestPrinterOutput::printerSwitchedToAPdfFile()
{
    QFETCH(bool, fails);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString file = dir.filePath(QStringLiteral("report.pdf"));
    {
        // The inner block closes the file before the report runs, so the older content is on disk
        // by then.
        QFile older(file);
        QVERIFY(older.open(QIODevice::WriteOnly));
        older.write("older document");
    }

    PXReport report;
    QString xml = OutputReport::namesReport(5);
    // A footer of 280 mm is more than the report's page can take, which makes the run fail with
    // the message checked below.
    if (fails)
        xml.replace(QLatin1String("</PXReport>"), QLatin1String("<reportfooter id=\"rf\" height=\"280\"/></PXReport>"));
    OutputReport::setDefinition(report, xml);
    PXReportPrinterOutput output;
    output.setAutoDelete(false);
    output.setShowPrintDialog(false);
    output.printer()->setOutputFormat(QPrinter::PdfFormat);
    output.printer()->setOutputFileName(file);
    report.setOutput(&output, false);

    QCOMPARE(report.runReport(), !fails);
    // Hidden files are listed as well, so a temporary file left beside the document would be
    // noticed after a good run and after a failed one.
    QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList{"report.pdf"});
    // The caller owns this printer and must find its own file name in it, whatever happened during
    // the run.
    QCOMPARE(output.printer()->outputFileName(), file);
    if (fails) {
        QCOMPARE(report.lastErrorMsg(), QStringLiteral("Report footer is too large."));
        QFile older(file);
        QVERIFY(older.open(QIODevice::ReadOnly));
        QCOMPARE(older.readAll(), QByteArray("older document"));
    } else {
        // Five records at two a page make three pages, so the older document has been replaced by
        // the new one.
        QCOMPARE(PdfReadback::info(file).pages, 3);
        QCOMPARE(PdfReadback::text(file, 3).simplified(), QStringLiteral("Row 5"));
    }
}

void TestPrinterOutput::pdfFilesCarryTitleAndCreator_data()
{
    QTest::addColumn<QString>("output");
    QTest::addColumn<QString>("creator");
    QTest::newRow("PDF output") << "pdf" << "Pelorin";
    QTest::newRow("printer writing a PDF file") << "printer" << "Pelorin";
    // The engine's own writer names the engine.
    QTest::newRow("PDF writer output") << "pdfwriter" << "PXReport";
}

// The report's name is the PDF file's title, whatever writes it; the file names the program that made it.
void TestPrinterOutput::pdfFilesCarryTitleAndCreator()
{
    QFETCH(QString, output);
    QFETCH(QString, creator);
    // The title holds the characters that XML reserves and some beyond ASCII, so a mistake in
    // escaping or encoding on the way to the file shows up.
    const QString title = QStringLiteral("Certificate – Löschprotokoll <1001> & \"more\"");
    QString xml = OutputReport::namesReport(3);
    // The title goes into an XML attribute, so its quotes, ampersand and angle brackets are
    // escaped: <1001> becomes &lt;1001&gt;. The PDF file must show it unescaped again.
    xml.replace(QLatin1String("name=\"t\""), QStringLiteral("name=\"%1\"").arg(title.toHtmlEscaped()));

    const QString file = m_dir.filePath(QStringLiteral("titled-%1.pdf").arg(output));
    PXReport report;
    OutputReport::setDefinition(report, xml);
    bool ran = false;
    if (output == QLatin1String("pdf")) {
        ran = report.runReportToPdf(file);
    } else if (output == QLatin1String("pdfwriter")) {
        ran = report.runReportToPdfWriter(file);
    } else {
        auto *printer = new PXReportPrinterOutput;
        printer->setShowPrintDialog(false);
        // The printer inside the output is switched to a file before the output is handed to the
        // report.
        printer->printer()->setOutputFormat(QPrinter::PdfFormat);
        printer->printer()->setOutputFileName(file);
        report.setOutput(printer);
        ran = report.runReport();
    }
    QVERIFY2(ran, qPrintable(report.lastErrorMsg()));
    QCOMPARE(pdfInfoField(file, QStringLiteral("Title")), title);
    QCOMPARE(pdfInfoField(file, QStringLiteral("Creator")), creator);
}

void TestPrinterOutput::unknownPrinterIsRefused()
{
    PELORIN_REQUIRE_SERVICE("cups");
    PXReportPrinterOutput output;
    output.setShowPrintDialog(false);
    output.setPrinterName(QStringLiteral("NoSuchQueue"));
    output.setOptions(pageOptions(QStringLiteral("A4"), 0));
    QVERIFY(!output.setup());
    QCOMPARE(output.errorText(), QStringLiteral("Printer \"NoSuchQueue\" is not available."));

    // The queue that exists is accepted.
    output.setPrinterName(qEnvironmentVariable("PELORIN_TEST_PRINTER"));
    // The same output is used again, so an earlier refusal must not stick to it.
    QVERIFY2(output.setup(), qPrintable(output.errorText()));
}

void TestPrinterOutput::printDialogChoice_data()
{
    QTest::addColumn<bool>("installed");
    QTest::addColumn<bool>("accept");
    QTest::addColumn<int>("range");
    QTest::addColumn<int>("fromPage");
    QTest::addColumn<int>("toPage");
    QTest::addColumn<QString>("error");

    // The table columns are plain integers, so the enumerators are converted here and cast back in
    // the test.
    const int all = PXReportDialogs::PrintChoice::AllPages;
    const int pages = PXReportDialogs::PrintChoice::PageRange;
    const int other = PXReportDialogs::PrintChoice::OtherRange;
    // "All pages" sets the range to 1 to 9999, while 99999 is the upper end the output has before
    // a choice is applied. The two numbers tell an applied choice from an untouched range.
    QTest::newRow("all pages") << true << true << all << 1 << 9999 << QString();
    QTest::newRow("pages 2 to 3") << true << true << pages << 2 << 3 << QString();
    QTest::newRow("selection keeps the range") << true << true << other << 1 << 99999 << QString();
    // The placeholder is filled with the name of the test queue, which is known only when the test
    // runs.
    QTest::newRow("cancelled") << true << false << all << 1 << 99999 << "Printing on \"%1\" was cancelled.";
    QTest::newRow("no dialogs in the program") << false << true << all << 1 << 99999
                                               << "The print dialog for \"%1\" cannot be shown outside the GUI thread.";
}

void TestPrinterOutput::printDialogChoice()
{
    QFETCH(bool, installed);
    QFETCH(bool, accept);
    QFETCH(int, range);
    QFETCH(int, fromPage);
    QFETCH(int, toPage);
    QFETCH(QString, error);
    PELORIN_REQUIRE_SERVICE("cups");
    const QString queue = qEnvironmentVariable("PELORIN_TEST_PRINTER");

    ChoosingDialogs dialogs;
    dialogs.accept = accept;
    dialogs.copies = 2;
    dialogs.choice.range = PXReportDialogs::PrintChoice::Range(range);
    // Pages 2 and 3 are offered in each row, so the rows for all pages and for another range also
    // show that these numbers count only with PageRange.
    dialogs.choice.fromPage = 2;
    dialogs.choice.toPage = 3;
    // The installed dialogs are shared by the whole program, so the previous ones are kept to be
    // put back.
    PXReportDialogs *before = PXReportDialogs::installed();
    PXReportDialogs::install(installed ? &dialogs : nullptr);

    PXReportPrinterOutput output;
    output.setShowPrintDialog(true);
    output.setPrinterName(queue);
    output.setOptions(pageOptions(QStringLiteral("A4"), 0));
    const bool setUp = output.setup();
    // Accepted once, the dialog is not shown again for the next run.
    const bool again = setUp && output.setup();
    // This comes before the first check because a failing QCOMPARE returns at once, which would
    // leave a pointer to the local dialogs installed.
    PXReportDialogs::install(before);

    QCOMPARE(setUp, error.isEmpty());
    QCOMPARE(output.errorText(), error.arg(queue));
    // One request although setup() ran twice in the accepted rows; with no dialogs installed
    // nobody is asked.
    QCOMPARE(dialogs.asked, installed ? 1 : 0);
    QCOMPARE(output.fromPage(), fromPage);
    QCOMPARE(output.toPage(), toPage);
    if (setUp) {
        QVERIFY(again);
        QVERIFY(output.printDialogDone());
        QCOMPARE(output.copies(), 2);
    }
}

// Qt's print dialog, as the program installs it: accepted, the printer takes the user's copies and
// the output the chosen range; rejected, nothing prints.
void TestPrinterOutput::widgetPrintDialog_data()
{
    QTest::addColumn<bool>("accept");
    QTest::newRow("accepted") << true;
    QTest::newRow("rejected") << false;
}

void TestPrinterOutput::widgetPrintDialog()
{
    QFETCH(bool, accept);
    PELORIN_REQUIRE_SERVICE("cups");
    const QString queue = qEnvironmentVariable("PELORIN_TEST_PRINTER");
    PXReportDialogs *before = PXReportDialogs::installed();
    PXReportWidgetDialogs::install();

    bool seen = false;
    // setup() does not return while the modal dialog is open, but the dialog's own event loop
    // still delivers timer events. The answer therefore has to come from a timer started
    // beforehand.
    QTimer poll;
    connect(&poll, &QTimer::timeout, this, [&] {
        // Until the dialog is up there may be no modal widget, or another one; the next tick then
        // looks again.
        auto *dialog = qobject_cast<QPrintDialog *>(QApplication::activeModalWidget());
        if (!dialog)
            return;
        seen = true;
        // The timer stops before the dialog is answered, so a later tick cannot answer it a second
        // time.
        poll.stop();
        if (!accept) {
            dialog->reject();
            return;
        }
        // The dialog hands its own settings to the printer: the user's copies are in its copies box.
        if (auto *copies = dialog->findChild<QSpinBox *>(QStringLiteral("copies")))
            copies->setValue(2);
        dialog->accept();
    });
    poll.start(20);

    PXReportPrinterOutput output;
    output.setShowPrintDialog(true);
    output.setPrinterName(queue);
    output.setOptions(pageOptions(QStringLiteral("A4"), 0));
    const bool setUp = output.setup();
    poll.stop();
    // Put back before the checks, so a failed check does not leave the widget dialogs installed
    // for the tests that follow.
    PXReportDialogs::install(before);

    QVERIFY(seen);
    QCOMPARE(setUp, accept);
    QCOMPARE(output.printDialogDone(), accept);
    if (accept) {
        QCOMPARE(output.copies(), 2);
        // The dialog was left at its default of all pages, which the output turns into an upper
        // end of 9999.
        QCOMPARE(output.toPage(), 9999);
    } else {
        QCOMPARE(output.errorText(), QStringLiteral("Printing on \"%1\" was cancelled.").arg(queue));
    }
}

// Where Qt finds no print queue (none set up, the print server down) it falls back to a PDF printer
// without a file: a printer session must still say that its printer is not there.
void TestPrinterOutput::unknownPrinterWithoutPrintQueue()
{
    QByteArray said;
    // Nothing listens at this path, so the child finds no print server at all.
    const int code = runInChild("withoutPrintQueue", m_dir.filePath(QStringLiteral("no-cups.sock")), &said);
    QVERIFY2(code == 0, said.constData());
    // A skipped slot also ends with exit code 0. The PASS line proves that the row really ran in
    // the child.
    QVERIFY2(said.contains("PASS   : TestPrinterOutput::withoutPrintQueue(named printer)"), said.constData());
}

void TestPrinterOutput::withoutPrintQueue_data()
{
    QTest::addColumn<QString>("printerName");
    QTest::addColumn<bool>("throughTheFacade");
    QTest::addColumn<QString>("error");

    QTest::newRow("named printer") << "NoSuchQueue" << false << "Printer \"NoSuchQueue\" is not available.";
    // With no name given there is none to quote, so the message is a different one.
    QTest::newRow("default printer") << QString() << false << "No printer is available.";
    QTest::newRow("facade, named printer") << "NoSuchQueue" << true << "Printer \"NoSuchQueue\" is not available.";
}

void TestPrinterOutput::withoutPrintQueue()
{
    // In a normal run the machine's own printers would be visible, and the checks below would not
    // hold.
    if (!qEnvironmentVariableIsSet(ChildVariable))
        QSKIP("runs in the child process of unknownPrinterWithoutPrintQueue");
    QFETCH(QString, printerName);
    QFETCH(bool, throughTheFacade);
    QFETCH(QString, error);
    // Confirms the starting point: if a queue were found after all, the messages below would prove
    // nothing.
    QVERIFY(QPrinterInfo::availablePrinterNames().isEmpty());

    // The same failure has to reach a caller of PXReport unchanged, through lastErrorMsg().
    if (throughTheFacade) {
        PXReport report;
        OutputReport::setDefinition(report, OutputReport::namesReport(1));
        QVERIFY(!report.runReportToPrinterNoDialog(1, printerName));
        QCOMPARE(report.lastErrorMsg(), error);
        return;
    }
    PXReportPrinterOutput output;
    output.setShowPrintDialog(false);
    if (!printerName.isEmpty())
        output.setPrinterName(printerName);
    output.setOptions(pageOptions(QStringLiteral("A4"), 0));
    QVERIFY(!output.setup());
    QCOMPARE(output.errorText(), error);
}

// A PDF never prints: writing one asks the print server nothing, so a server that is slow, down or
// broken neither stalls nor fails it.
void TestPrinterOutput::pdfLeavesThePrintSystemAlone()
{
    // A print server that hangs up on every request, counting them.
    QLocalServer server;
    const QString socket = m_dir.filePath(QStringLiteral("failing-cups.sock"));
    // Clears a socket file of that name, since listen() fails on a path already taken.
    QLocalServer::removeServer(socket);
    QVERIFY2(server.listen(socket), qPrintable(server.errorString()));
    int connections = 0;
    connect(&server, &QLocalServer::newConnection, this, [&] {
        // One signal can stand for several waiting connections, so all pending ones are taken. The
        // handler runs inside the event loop of runInChild() while the child is busy.
        while (QLocalSocket *client = server.nextPendingConnection()) {
            ++connections;
            client->abort();
            client->deleteLater();
        }
    });
    QByteArray said;
    const int code = runInChild("pdfWithAPrintServerThatFails", socket, &said);
    // Takes in connections that arrived but were not yet handled when the child ended, so the
    // count below is complete. The 0 means it does not wait for new ones.
    while (server.waitForNewConnection(0)) {
    }
    QVERIFY2(code == 0, said.constData());
    QVERIFY2(said.contains("PASS   : TestPrinterOutput::pdfWithAPrintServerThatFails(facade)"), said.constData());
    // A good result from the child is not enough: a PDF that was written after a failed request
    // would also pass there. The count shows that the server was never contacted.
    QCOMPARE(connections, 0);
}

void TestPrinterOutput::pdfWithAPrintServerThatFails_data()
{
    QTest::addColumn<bool>("throughTheFacade");
    QTest::newRow("facade") << true;
    QTest::newRow("as the session worker") << false;
}

void TestPrinterOutput::pdfWithAPrintServerThatFails()
{
    // Only in the child does the print library talk to the counting server, so the test would
    // prove nothing elsewhere.
    if (!qEnvironmentVariableIsSet(ChildVariable))
        QSKIP("runs in the child process of pdfLeavesThePrintSystemAlone");
    QFETCH(bool, throughTheFacade);
    // The flag becomes 1 or 0 in the file name, which keeps the two documents apart.
    const QString file = m_dir.filePath(QStringLiteral("unit-%1.pdf").arg(int(throughTheFacade)));
    PXReport report;
    OutputReport::setDefinition(report, OutputReport::namesReport(5));
    if (throughTheFacade) {
        QVERIFY2(report.runReportToPdf(file), qPrintable(report.lastErrorMsg()));
    } else {
        auto *output = new PXReportPdfOutput(2, -1, QPrinter::PdfFormat);
        output->setFileName(file);
        // The output goes to the report together with its ownership, so it is not deleted here.
        report.setOutput(output, true);
        QVERIFY2(report.runReport(), qPrintable(report.lastErrorMsg()));
    }
    const PdfReadback::Info info = PdfReadback::info(file);
    QVERIFY2(info.valid, qPrintable(info.error));
    QCOMPARE(info.pages, 3);
    QCOMPARE(PdfReadback::text(file, 3).trimmed(), QStringLiteral("Row 5"));
}

void TestPrinterOutput::printsOnTheQueue()
{
    PELORIN_REQUIRE_SERVICE("cups");
    const QString queue = qEnvironmentVariable("PELORIN_TEST_PRINTER");
    const QString device = qEnvironmentVariable("PELORIN_TEST_PRINTER_FILE");
    // The queue writes its jobs to this file. A copy left by an earlier run could otherwise be
    // taken for the job printed below.
    QFile::remove(device);

    PXReportPrinterOutput output;
    output.setAutoDelete(false);
    output.setShowPrintDialog(false);
    output.setPrinterName(queue);
    output.setCopies(2);
    output.setOptions(pageOptions(QStringLiteral("A4"), 0));
    QVERIFY2(output.setup(), qPrintable(output.errorText()));
    QCOMPARE(output.printer()->copyCount(), 2);
    QVERIFY2(printPages(output, {QStringLiteral("Queue page one"), QStringLiteral("Queue page two")}),
             qPrintable(output.errorText()));

    const QString printed = m_dir.filePath(QStringLiteral("printed.pdf"));
    QString error;
    // The job is processed after end() has returned, so the test waits up to a minute for the
    // queue to deliver the document.
    QVERIFY2(PdfReadback::waitForPrintedJob(queue, device, printed, 60000, &error), qPrintable(error));
    const PdfReadback::Info info = PdfReadback::info(printed);
    QVERIFY2(info.valid, qPrintable(info.error));
    // Two copies of two pages.
    QCOMPARE(info.pages, 4);
    for (const QSizeF &page : info.pageSizes)
        QVERIFY(qAbs(page.width() - 595) < 1.5 && qAbs(page.height() - 842) < 1.5);
    QCOMPARE(PdfReadback::text(printed, 1).trimmed(), QStringLiteral("Queue page one"));
    QCOMPARE(PdfReadback::text(printed, 2).trimmed(), QStringLiteral("Queue page two"));
    // The third page is page one again, which shows that the copies come as whole sets: 1, 2, 1, 2
    // and not 1, 1, 2, 2.
    QCOMPARE(PdfReadback::text(printed, 3).trimmed(), QStringLiteral("Queue page one"));
}

// Qt's print engine ends a job without telling whether the server took it: a queue that refuses jobs must
// fail the print with the server's words, a queue that holds them must not.
void TestPrinterOutput::printServersAnswer_data()
{
    QTest::addColumn<QString>("queueState");   // the tool that puts the queue in its state, if any
    QTest::addColumn<bool>("throughTheFacade");
    QTest::addColumn<QString>("refusal");      // part of the error text; empty: the job is accepted

    QTest::newRow("accepting") << QString() << false << QString();
    // cupsreject makes the queue turn new jobs away, while cupsdisable only stops it from
    // printing, so jobs are still accepted and wait.
    QTest::newRow("rejecting") << "cupsreject" << false << "is not accepting jobs";
    QTest::newRow("rejecting, as the session worker runs it") << "cupsreject" << true << "is not accepting jobs";
    QTest::newRow("stopped: the job waits") << "cupsdisable" << false << QString();
    QTest::newRow("stopped, as the session worker runs it") << "cupsdisable" << true << QString();
}

void TestPrinterOutput::printServersAnswer()
{
    QFETCH(QString, queueState);
    QFETCH(bool, throughTheFacade);
    QFETCH(QString, refusal);
    PELORIN_REQUIRE_SERVICE("cups");
    // The state of this queue gets changed, so the test uses one of its own instead of the shared
    // one. Its destructor also runs when a check returns early.
    const OwnQueue queue(QStringLiteral("PelorinAnswer"));
    QVERIFY(queue.created());
    if (!queueState.isEmpty()) {
        bool ok = false;
        const QByteArray said = runTool(queueState, {queue.name()}, &ok);
        QVERIFY2(ok, said.constData());
    }

    QString error;
    if (throughTheFacade) {
        PXReport report;
        OutputReport::setDefinition(report, OutputReport::namesReport(3));
        auto *output = new PXReportPrinterOutput;
        output->setShowPrintDialog(false);
        output->setPrinterName(queue.name());
        report.setOutput(output, true);
        const bool ran = report.runReport();
        QCOMPARE(ran, refusal.isEmpty());
        error = report.lastErrorMsg();
    } else {
        PXReportPrinterOutput output;
        output.setShowPrintDialog(false);
        output.setPrinterName(queue.name());
        output.setOptions(pageOptions(QStringLiteral("A4"), 0));
        // Setup succeeds even on a queue that rejects jobs, because the queue exists; the refusal
        // only comes with the job itself.
        QVERIFY2(output.setup(), qPrintable(output.errorText()));
        QCOMPARE(printPages(output, {QStringLiteral("answered page")}), refusal.isEmpty());
        error = output.errorText();
    }

    if (refusal.isEmpty()) {
        QCOMPARE(error, QString());
    } else {
        // The beginning of the message is the engine's and is compared in full. The rest is the
        // server's own wording, so only a part of it is looked for.
        QVERIFY2(error.startsWith(QStringLiteral("The print server did not accept the job on printer \"%1\": ")
                                      .arg(queue.name())),
                 qPrintable(error));
        QVERIFY2(error.contains(refusal), qPrintable(error));
    }
    // A stopped queue keeps the job until it is started again.
    if (queueState == QLatin1String("cupsdisable"))
        QCOMPARE(queue.waitingJobs().size(), 1);
    // A refused job must not remain in the queue, where it would be printed later although the run
    // was reported as failed.
    if (queueState == QLatin1String("cupsreject"))
        QCOMPARE(queue.waitingJobs().size(), 0);
}

#ifdef PELORIN_TEST_SEAMS
// Two prints to one queue from two threads: the one held between its submission and the server's answer keeps
// the other from neither spooling nor being answered, and each takes its own job for its own, also with a job
// that another program of the same user submitted in between. The printer's options are as before afterwards.
void TestPrinterOutput::printJobCheckTellsJobsApart()
{
    PELORIN_REQUIRE_SERVICE("cups");
    const OwnQueue queue(QStringLiteral("PelorinTwo"));
    QVERIFY(queue.created());
    // A stopped queue keeps every job in its list, to be told apart.
    bool ok = false;
    const QByteArray stopped = runTool(QStringLiteral("cupsdisable"), {queue.name()}, &ok);
    QVERIFY2(ok, stopped.constData());
    const QString document = m_dir.filePath(QStringLiteral("other-program.txt"));
    {
        // The inner block closes the file, so the lp tool finds its full content.
        QFile other(document);
        QVERIFY(other.open(QIODevice::WriteOnly) && other.write("another program's job\n") > 0);
    }

    // The first thread releases firstHeld once its job is submitted, then waits on firstGoesOn.
    // Between the two the test lets the second thread print from start to end.
    QSemaphore firstHeld;
    QSemaphore firstGoesOn;
    QByteArray otherSaid;
    // Guards answered, errors and optionsKept, which both threads write. otherSaid needs no lock:
    // only the first thread writes it, and it is read after that thread has ended.
    QMutex answersLock;
    QMap<QString, int> answered;   // thread name -> the job its check took
    PXReportPrintJobStatus::CheckHooks hooks;
    // The hook is called in the printing thread. Any thread but the first returns at once and so
    // passes through without being held.
    hooks.submitted = [&] {
        if (QThread::currentThread()->objectName() != QLatin1String("first"))
            return;
        // Submitting the foreign job from inside the hook places it after the first print's job
        // and before the second's, which is the order checked at the end.
        otherSaid = runTool(QStringLiteral("lp"), {QStringLiteral("-d"), queue.name(), QStringLiteral("-t"),
                                                   QStringLiteral("other"), document});
        firstHeld.release();
        firstGoesOn.acquire();
    };
    hooks.answered = [&](int jobId) {
        QMutexLocker locker(&answersLock);
        answered.insert(QThread::currentThread()->objectName(), jobId);
    };
    PXReportPrintJobStatus::setCheckHooksForTest(hooks);
    // The hooks refer to local variables, so they have to be removed before these go out of scope,
    // also when a check returns early.
    const auto unhook = qScopeGuard([] { PXReportPrintJobStatus::setCheckHooksForTest({}); });

    QMap<QString, QString> errors;
    QStringList optionsKept;
    // The body of both threads. Each builds its own output, prints one page on the shared queue
    // and records its error under its name.
    const auto print = [&](const QString &name) {
        PXReportPrinterOutput output;
        output.setShowPrintDialog(false);
        output.setPrinterName(queue.name());
        output.setOptions(pageOptions(QStringLiteral("A4"), 0));
        QString error = output.setup() ? QString() : QStringLiteral("setup: ") + output.errorText();
        // Read after setup() and compared once the print is over, to see that whatever the check
        // adds to the printer's options is taken out again.
        const QVariant options = output.printer()->printEngine()->property(PXReportPrintJobStatus::CupsOptionsProperty);
        if (error.isEmpty() && !printPages(output, {name}))
            error = output.errorText();
        // Locked only after printing: the answered hook takes the same mutex in this thread, and
        // holding it any earlier would block the thread on itself.
        QMutexLocker locker(&answersLock);
        errors.insert(name, error);
        if (output.printer()->printEngine()->property(PXReportPrintJobStatus::CupsOptionsProperty) == options)
            optionsKept << name;
    };
    std::unique_ptr<QThread> first(QThread::create(print, QStringLiteral("first")));
    std::unique_ptr<QThread> second(QThread::create(print, QStringLiteral("second")));
    // The names are given before the threads start because the hooks recognise a thread by its
    // object name.
    first->setObjectName(QStringLiteral("first"));
    second->setObjectName(QStringLiteral("second"));
    // On an early return the first thread may still be held, so it is released and both are waited
    // for; destroying a running QThread would abort the program. Being declared after unhook, this
    // guard runs before it, so the hooks stay until the threads have ended. An extra release does
    // no harm.
    const auto join = qScopeGuard([&] {
        firstGoesOn.release();
        first->wait();
        second->wait();
    });
    first->start();
    // The second thread starts only when the first is known to be held, which fixes the order of
    // the jobs.
    QVERIFY2(firstHeld.tryAcquire(1, 60000), "the first print did not reach its check");
    second->start();
    // The second print has to finish while the first is still held. A lock kept from submission to
    // answer would let this wait run out.
    QVERIFY2(second->wait(60000), "the second print waited for the first");
    firstGoesOn.release();
    QVERIFY(first->wait(60000));

    QCOMPARE(errors.value(QStringLiteral("first")), QString());
    QCOMPARE(errors.value(QStringLiteral("second")), QString());
    QCOMPARE(optionsKept.size(), 2);
    // The queue holds the three jobs in the order they were submitted: the first print's, the other program's,
    // the second print's.
    const QRegularExpression requested(QStringLiteral("request id is \\S+-(\\d+)"));
    // In "request id is PelorinTwo4711-12 (1 file(s))" the pattern runs to the last hyphen before
    // the number and captures 12.
    const QRegularExpressionMatch other = requested.match(QString::fromLocal8Bit(otherSaid));
    QVERIFY2(other.hasMatch(), otherSaid.constData());
    QList<int> jobs;
    const QStringList waiting = queue.waitingJobs();
    // A line such as "PelorinTwo4711-12 user 1024" is cut at the first space and then after the
    // last hyphen, which leaves the job number 12.
    for (const QString &line : waiting)
        jobs << line.section(QLatin1Char(' '), 0, 0).section(QLatin1Char('-'), -1).toInt();
    // Job numbers rise with each submission, so sorting them gives the order of submission,
    // however lpstat lists them.
    std::sort(jobs.begin(), jobs.end());
    QCOMPARE(jobs.size(), 3);
    QCOMPARE(jobs.at(1), other.captured(1).toInt());
    // Had a check simply taken the newest job of the queue, the first print would have picked the
    // other program's job here.
    QCOMPARE(answered.value(QStringLiteral("first")), jobs.at(0));
    QCOMPARE(answered.value(QStringLiteral("second")), jobs.at(2));
}
#endif

// With Qt Widgets in use this macro creates a QApplication, which the print dialog needs. It also
// reads the command line, through which runInChild() selects a single slot.
QTEST_MAIN(TestPrinterOutput)
#include "tst_printeroutput.moc"
