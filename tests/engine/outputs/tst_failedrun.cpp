#include <QtTest>

#include <QBuffer>
#include <QDirIterator>
#include <QTemporaryDir>

#include "engine/outputs/pxreporthtmloutput.h"
#include "engine/outputs/pxreportpreviewoutput.h"
#include "engine/pxreport.h"
#include "tests/support/outputreport.h"

// A run that fails leaves nothing of its own behind, on every output: no file of the run, older
// files (of its own names and of others) as they were, no pages in a preview, nothing more on a
// caller's device. A run that succeeds replaces the older files of its names.
namespace {

const QString CancelledError = QStringLiteral("Report process cancelled.");
const QString FooterError = QStringLiteral("Report footer is too large.");

// A red picture of 4 x 4 pixels, as PNG.
const QLatin1String RedPicture("iVBORw0KGgoAAAANSUhEUgAAAAQAAAAECAIAAAAmkwkpAAAAEElEQVR4nGP4z8AARwzEcQCukw/x0F8jngAAAABJRU5ErkJggg==");

// Five records, two to a page, each with its name and a small picture (which the markup outputs
// write to files); a failing report adds a report footer taller than the page body.
QString definition(bool tallFooter)
{
    return OutputReport::definition(
        QStringLiteral("<details><detail id=\"d\" height=\"100\" datasource=\"rows\"><items>"
                       "<field id=\"f\" posX=\"10\" posY=\"2\" width=\"80\" height=\"8\">rows.name</field>"
                       "<image id=\"img\" posX=\"10\" posY=\"20\" width=\"10\" height=\"10\" format=\"b64\">%1</image>"
                       "</items></detail></details>%2")
            .arg(RedPicture, tallFooter ? QStringLiteral("<reportfooter id=\"rf\" height=\"280\"/>") : QString()),
        QString(), OutputReport::rowsSource(5));
}

const QByteArray TextTemplate("<!-- BEGIN {DH} -->\nstart\n<!-- END -->\n"
                              "<!-- BEGIN {D.d} -->\n$D{rows.name}\n<!-- END -->\n"
                              "<!-- BEGIN {DF} -->\nend\n<!-- END -->\n");

bool writeFile(const QString &path, const QByteArray &bytes)
{
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(bytes) == bytes.size();
}

QByteArray readFile(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
}

// Everything in the folder, below it too: each file's bytes, "<folder>" for a folder.
QMap<QString, QByteArray> folderContents(const QString &folder)
{
    QMap<QString, QByteArray> contents;
    QDirIterator it(folder, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    const QDir base(folder);
    while (it.hasNext()) {
        const QString path = it.next();
        contents.insert(base.relativeFilePath(path), it.fileInfo().isDir() ? QByteArray("<folder>") : readFile(path));
    }
    return contents;
}

// The file names a good run of the report writes on the output.
QStringList writtenNames(const QString &output)
{
    const auto numbered = [](const QString &pattern, int count) {
        QStringList names;
        for (int n = 1; n <= count; ++n)
            names << pattern.arg(n, 4, 10, QLatin1Char('0'));
        return names;
    };
    if (output == QLatin1String("pdfwriter") || output == QLatin1String("pdf"))
        return {QStringLiteral("report.pdf")};
    if (output == QLatin1String("html"))
        return QStringList{QStringLiteral("report.html"), QStringLiteral("report.css")}
               + numbered(QStringLiteral("report.html_files/image%1.png"), 5);
    if (output == QLatin1String("excelhtml"))
        return QStringList{QStringLiteral("report.xls")} + numbered(QStringLiteral("report.xls_files/image%1.png"), 5);
    if (output == QLatin1String("text"))
        return {QStringLiteral("report.txt")};
    if (output == QLatin1String("svg"))
        return {QStringLiteral("report_p1.svg"), QStringLiteral("report_p2.svg"), QStringLiteral("report_p3.svg")};
    return {QStringLiteral("report_p1.png"), QStringLiteral("report_p2.png"), QStringLiteral("report_p3.png")};
}

class Run
{
public:
    // The report cancelled while its fourth record is read: pages and pictures are written by then.
    explicit Run(bool cancelAtFourthRecord)
    {
        if (cancelAtFourthRecord) {
            QObject::connect(&report, QOverload<int>::of(&PXReport::dataRowProgress), &report, [this](int row) {
                if (row >= 4)
                    report.cancel();
            });
        }
    }

    bool to(const QString &output, const QString &folder, const QString &xml)
    {
        OutputReport::setDefinition(report, xml);
        const QDir dir(folder);
        if (output == QLatin1String("pdfwriter"))
            return report.runReportToPdfWriter(dir.filePath(QStringLiteral("report.pdf")));
        if (output == QLatin1String("pdf"))
            return report.runReportToPdf(dir.filePath(QStringLiteral("report.pdf")));
        if (output == QLatin1String("html")) {
            auto *html = new PXReportHtmlOutput;
            html->setCssFile(QStringLiteral("@"));
            html->setSaveImagesToFiles(true);
            html->setFileName(dir.filePath(QStringLiteral("report.html")));
            report.setOutput(html);
            return report.runReport();
        }
        if (output == QLatin1String("excelhtml"))
            return report.runReportToExcelHtml(dir.filePath(QStringLiteral("report.xls")));
        if (output == QLatin1String("text"))
            return report.runReportToText(dir.filePath(QStringLiteral("report.txt")), dir.filePath(QStringLiteral("report.tpl")));
        if (output == QLatin1String("svg"))
            return report.runReportToSVG(dir.filePath(QStringLiteral("report.svg")));
        return report.runReportToImage(dir.filePath(QStringLiteral("report.png")));
    }

    PXReport report;
};

} // namespace

class TestFailedRun : public QObject
{
    Q_OBJECT

private slots:
    void failedRunLeavesNoFile_data();
    void failedRunLeavesNoFile();
    void goodRunReplacesOlderFiles_data();
    void goodRunReplacesOlderFiles();
    void namesThatAreNoPlainFile_data();
    void namesThatAreNoPlainFile();
    void pdfWriterStopsWritingToTheDevice();
    void previewDropsThePagesOfTheRun();
};

void TestFailedRun::failedRunLeavesNoFile_data()
{
    QTest::addColumn<QString>("output");
    QTest::addColumn<bool>("cancelled");
    QTest::addColumn<QString>("error");

    for (const char *output : {"pdf", "pdfwriter", "html", "excelhtml", "text", "svg", "image"})
        QTest::addRow("%s cancelled", output) << output << true << CancelledError;
    // The markup and text outputs have no pages: nothing is too large for them.
    for (const char *output : {"pdf", "pdfwriter", "svg", "image"})
        QTest::addRow("%s footer too large", output) << output << false << FooterError;
}

void TestFailedRun::failedRunLeavesNoFile()
{
    QFETCH(QString, output);
    QFETCH(bool, cancelled);
    QFETCH(QString, error);

    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    QVERIFY(writeFile(dir.filePath(QStringLiteral("older.txt")), "another file"));
    QVERIFY(writeFile(dir.filePath(QStringLiteral("report.tpl")), TextTemplate));
    // An older document of the first name the run writes: the failed run must not replace it.
    const QString first = writtenNames(output).first();
    QVERIFY(writeFile(dir.filePath(first), "older document"));
    const QMap<QString, QByteArray> before = folderContents(dir.path());

    Run run(cancelled);
    QVERIFY(!run.to(output, dir.path(), definition(!cancelled)));
    QVERIFY(run.report.hasError());
    QVERIFY(!run.report.isSuccess());
    QCOMPARE(run.report.lastErrorMsg(), error);
    // No file of the run (pages, pictures and their folder, temporaries), the older ones as they were.
    QCOMPARE(folderContents(dir.path()), before);
}

void TestFailedRun::goodRunReplacesOlderFiles_data()
{
    QTest::addColumn<QString>("output");
    for (const char *output : {"pdf", "pdfwriter", "html", "excelhtml", "text", "svg", "image"})
        QTest::addRow("%s", output) << output;
}

void TestFailedRun::goodRunReplacesOlderFiles()
{
    QFETCH(QString, output);

    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    QVERIFY(writeFile(dir.filePath(QStringLiteral("older.txt")), "another file"));
    QVERIFY(writeFile(dir.filePath(QStringLiteral("report.tpl")), TextTemplate));
    const QStringList names = writtenNames(output);
    for (const QString &name : names)
        QVERIFY(writeFile(dir.filePath(name), "older document"));
    // A replaced file keeps the permissions it had.
    QVERIFY(QFile::setPermissions(dir.filePath(names.first()), QFileDevice::ReadOwner | QFileDevice::WriteOwner));
    const QFileDevice::Permissions permissions = QFile::permissions(dir.filePath(names.first()));
    QMap<QString, QByteArray> before = folderContents(dir.path());

    Run run(false);
    QVERIFY2(run.to(output, dir.path(), definition(false)), qPrintable(run.report.lastErrorMsg()));
    QVERIFY2(!run.report.hasError(), qPrintable(run.report.lastErrorMsg()));

    QMap<QString, QByteArray> after = folderContents(dir.path());
    // The same names, no temporaries beside them, every file of the run new.
    QCOMPARE(after.keys(), before.keys());
    for (const QString &name : names) {
        QVERIFY2(after.value(name) != "older document", qPrintable(name));
        QVERIFY2(!after.value(name).isEmpty(), qPrintable(name));
        after.remove(name);
        before.remove(name);
    }
    QCOMPARE(after, before);
    QCOMPARE(QFile::permissions(dir.filePath(names.first())), permissions);
    if (output == QLatin1String("text"))
        QCOMPARE(readFile(dir.filePath(names.first())), QByteArray("start\nRow 1\nRow 2\nRow 3\nRow 4\nRow 5\nend\n"));
}

void TestFailedRun::namesThatAreNoPlainFile_data()
{
    QTest::addColumn<bool>("cancelled");
    QTest::newRow("good run") << false;
    QTest::newRow("failed run") << true;
}

// A link is followed: the file it names is written (or kept), the link stays. A device is written
// as it stands and never removed.
void TestFailedRun::namesThatAreNoPlainFile()
{
    QFETCH(bool, cancelled);

    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    QVERIFY(writeFile(dir.filePath(QStringLiteral("report.tpl")), TextTemplate));
    QVERIFY(QDir().mkpath(dir.filePath(QStringLiteral("real"))));
    QVERIFY(writeFile(dir.filePath(QStringLiteral("real/target.txt")), "older document"));
    QVERIFY(QFile::link(dir.filePath(QStringLiteral("real/target.txt")), dir.filePath(QStringLiteral("report.txt"))));

    Run run(cancelled);
    QCOMPARE(run.to(QStringLiteral("text"), dir.path(), definition(false)), !cancelled);
    QVERIFY(QFileInfo(dir.filePath(QStringLiteral("report.txt"))).isSymLink());
    QCOMPARE(readFile(dir.filePath(QStringLiteral("real/target.txt"))),
             cancelled ? QByteArray("older document") : QByteArray("start\nRow 1\nRow 2\nRow 3\nRow 4\nRow 5\nend\n"));
    QCOMPARE(QDir(dir.filePath(QStringLiteral("real"))).entryList(QDir::Files | QDir::Hidden), QStringList{"target.txt"});

    const QString device = QStringLiteral("/dev/null");
    if (!QFileInfo::exists(device))
        QSKIP("No such device here.");
    Run toDevice(cancelled);
    OutputReport::setDefinition(toDevice.report, definition(false));
    QCOMPARE(toDevice.report.runReportToText(device, dir.filePath(QStringLiteral("report.tpl"))), !cancelled);
    QVERIFY(QFileInfo::exists(device));
    QVERIFY(!QFileInfo(device).isFile());
    QVERIFY(QDir(QStringLiteral("/dev")).entryList({QStringLiteral("null.*")}, QDir::AllEntries | QDir::Hidden).isEmpty());
}

void TestFailedRun::pdfWriterStopsWritingToTheDevice()
{
    QBuffer buffer;
    QVERIFY(buffer.open(QIODevice::WriteOnly));
    Run run(false);
    OutputReport::setDefinition(run.report, definition(true));
    QVERIFY(!run.report.runReportToPdfWriter(&buffer));
    QCOMPARE(run.report.lastErrorMsg(), FooterError);
    // The pages before the error had gone to the device; the end of the document never does.
    QVERIFY(buffer.data().startsWith("%PDF-"));
    QVERIFY(!buffer.data().contains("%%EOF"));
    QVERIFY(!buffer.data().contains("trailer"));
    // The device stays the caller's, open as it was.
    QVERIFY(buffer.isOpen());
    QVERIFY(buffer.isWritable());
}

void TestFailedRun::previewDropsThePagesOfTheRun()
{
    Run run(false);
    auto *preview = new PXReportPreviewOutput(&run.report);
    preview->setAutoDelete(false);
    run.report.setOutput(preview);

    OutputReport::setDefinition(run.report, definition(true));
    QVERIFY(!run.report.runReport());
    QCOMPARE(run.report.lastErrorMsg(), FooterError);
    QCOMPARE(preview->pageCount(), 0);
    QVERIFY(preview->pageSizes().isEmpty());
    QVERIFY(preview->reportStartPages().isEmpty());

    // Pages of an earlier run stay: only those of the failed run go.
    OutputReport::setDefinition(run.report, definition(false));
    QVERIFY2(run.report.runReport(), qPrintable(run.report.lastErrorMsg()));
    QCOMPARE(preview->pageCount(), 3);
    const QByteArray lastPage = preview->pages().last();
    OutputReport::setDefinition(run.report, definition(true));
    QVERIFY(!run.report.runReport());
    QCOMPARE(preview->pageCount(), 3);
    QCOMPARE(preview->pageSizes().size(), 3);
    QCOMPARE(preview->pages().last(), lastPage);
    QCOMPARE(preview->reportStartPages(), QList<int>{1});
}

QTEST_MAIN(TestFailedRun)
#include "tst_failedrun.moc"
