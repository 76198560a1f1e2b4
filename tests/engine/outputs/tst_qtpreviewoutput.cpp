/*
 * Drives the print preview output of a report through Qt Test, once with a real modal dialog and
 * otherwise by calling the output directly. The dialog test lets a timer inspect and close the
 * window while the report call is still blocking. The page request tests send the pages to a PDF
 * and read its text back, so they need no window. Settings are redirected to a temporary directory
 * before any test runs and cleared before each one, so a stored geometry cannot leak between
 * tests.
 */
#include <QtTest>

#include <QApplication>
#include <QPrintPreviewDialog>
#include <QPrintPreviewWidget>
#include <QPrinter>
#include <QSettings>
#include <QTemporaryDir>
#include <QTimer>

#include "engine/outputs/pxreportqtpreviewoutput.h"
#include "engine/pxreport.h"
#include "engine/widgets/pxreportwidgetdialogs.h"
#include "tests/support/outputreport.h"
#include "tests/support/pdfreadback.h"

// Qt Test runs the private slots in declaration order, with initTestCase() once at the start and
// init() before each test function and each data row.
class TestQtPreviewOutput : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();

    void previewDialogShowsThePages();
    void pageRequests_data();
    void pageRequests();
    void requestDuringARunWaits();
    void dialogKeepsItsGeometry();
    void previewOffTheGuiThreadIsRefused();

private:
    // Holds the redirected settings and the PDFs; it is deleted together with the test object.
    QTemporaryDir m_dir;
};

void TestQtPreviewOutput::initTestCase()
{
    QVERIFY(m_dir.isValid());
    PXReportWidgetDialogs::install();
    // The default QSettings constructor takes its location from these two names, so they must be
    // set before init() first uses it.
    QCoreApplication::setOrganizationName(QStringLiteral("PelorinTest"));
    QCoreApplication::setApplicationName(QStringLiteral("tst_qtpreviewoutput"));
    // Never the user's settings.
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, m_dir.filePath(QStringLiteral("settings")));
    QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, m_dir.filePath(QStringLiteral("settings")));
}

void TestQtPreviewOutput::init()
{
    QSettings().clear();
}

void TestQtPreviewOutput::previewDialogShowsThePages()
{
    PXReport report;
    OutputReport::setDefinition(report, OutputReport::namesReport(5));
    QList<QPrintPreviewDialog *> announced;
    connect(&report, &PXReport::showQtPreviewDialog, this,
            [&announced](QPrintPreviewDialog *dialog) { announced << dialog; });

    // The modal dialog is looked at once it shows its pages, then closed.
    int previewPages = -1;
    QPointer<QPrintPreviewDialog> seen;
    // The QPointer turns null when the dialog is destroyed, so the plain address is kept for
    // comparison only and must not be dereferenced afterwards.
    QPrintPreviewDialog *seenAddress = nullptr;
    QTimer poll;
    QElapsedTimer waited;
    waited.start();
    // runReportToQtPreview() blocks while the dialog is open, so this runs from the dialog's own
    // event loop. The captured locals outlive it because the call returns before they go out of
    // scope.
    connect(&poll, &QTimer::timeout, this, [&]() {
        auto *dialog = qobject_cast<QPrintPreviewDialog *>(QApplication::activeModalWidget());
        if (!dialog) {
            if (waited.elapsed() > 20000)
                poll.stop();
            return;
        }
        auto *preview = dialog->findChild<QPrintPreviewWidget *>();
        // Pages may not be there at the first tick, so it looks again every 20 ms. After 20 s it
        // falls through and closes the dialog, so the test fails on the page count instead of
        // hanging.
        if (preview && preview->pageCount() == 0 && waited.elapsed() < 20000)
            return;
        seen = dialog;
        seenAddress = dialog;
        previewPages = preview ? preview->pageCount() : -1;
        poll.stop();
        // Ends the modal loop, which lets the blocked report call return.
        dialog->reject();
    });
    poll.start(20);

    QVERIFY2(report.runReportToQtPreview(), qPrintable(report.lastErrorMsg()));
    QCOMPARE(previewPages, 3);
    // The announced dialog is the one that showed the pages; it is gone with its output afterwards.
    QCOMPARE(announced.size(), 1);
    QCOMPARE(announced.first(), seenAddress);
    QVERIFY(!seen);
    QVERIFY(!report.output());
}

void TestQtPreviewOutput::pageRequests_data()
{
    QTest::addColumn<int>("from");
    QTest::addColumn<int>("to");
    QTest::addColumn<QStringList>("pages");

    // QPrinter treats 0 to 0 as no range set. Five rows at two per page give three pages, the last
    // holding only Row 5.
    QTest::newRow("no range: every page") << 0 << 0 << QStringList{"Row 1 Row 2", "Row 3 Row 4", "Row 5"};
    QTest::newRow("pages 2 to 3") << 2 << 3 << QStringList{"Row 3 Row 4", "Row 5"};
    QTest::newRow("page 1") << 1 << 1 << QStringList{"Row 1 Row 2"};
}

void TestQtPreviewOutput::pageRequests()
{
    QFETCH(int, from);
    QFETCH(int, to);
    QFETCH(QStringList, pages);

    // A page request of a dialog, answered into the output's own printer, written as PDF here.
    const QString file = m_dir.filePath(QStringLiteral("request-%1-%2.pdf").arg(from).arg(to));
    PXReport report;
    OutputReport::setDefinition(report, OutputReport::namesReport(5));
    PXReportQtPreviewOutput output(false, 2, 150);
    // The output lives on the stack, so the report must not delete it.
    output.setAutoDelete(false);
    output.printer()->setOutputFormat(QPrinter::PdfFormat);
    output.printer()->setOutputFileName(file);
    output.printer()->setFromTo(from, to);
    output.printer()->setCopyCount(2);
    report.setOutput(&output, false);

    output.printPreview(output.printer());
    QVERIFY2(!report.hasError(), qPrintable(report.lastErrorMsg()));
    QCOMPARE(output.outputType(), int(PXReportOutput::QtPreviewOutput));
    QCOMPARE(output.requestedCopies(), 2);
    QCOMPARE(output.printer()->copyCount(), 2);
    // Two copies are requested, yet the file holds each page once: pages 2 to 3 give two pages,
    // not four.
    QCOMPARE(PdfReadback::info(file).pages, pages.size());
    for (int i = 0; i < pages.size(); ++i)
        QCOMPARE(PdfReadback::text(file, i + 1).simplified(), pages.at(i));
}

void TestQtPreviewOutput::requestDuringARunWaits()
{
    // A dialog whose run lets events through may ask for its pages again meanwhile: the running
    // report is not entered a second time.
    const QString file = m_dir.filePath(QStringLiteral("nested.pdf"));
    PXReport report;
    OutputReport::setDefinition(report, OutputReport::namesReport(5));
    PXReportQtPreviewOutput output(false, 2, 150);
    output.setAutoDelete(false);
    output.printer()->setOutputFormat(QPrinter::PdfFormat);
    output.printer()->setOutputFileName(file);
    report.setOutput(&output, false);
    int starts = 0;
    connect(&report, &PXReport::reportStarts, this, [&starts]() { ++starts; });
    // Asks again from inside the run, at page 2 of 3. A nested run would raise the start count to
    // 2 or disturb the pages checked below.
    connect(&report, QOverload<int>::of(&PXReport::pageProgress), this, [&output](int page) {
        if (page == 2)
            output.printPreview(output.printer());
    });

    output.printPreview(output.printer());
    QVERIFY2(!report.hasError(), qPrintable(report.lastErrorMsg()));
    QCOMPARE(starts, 1);
    QCOMPARE(PdfReadback::info(file).pages, 3);
    QCOMPARE(PdfReadback::text(file, 3).simplified(), QStringLiteral("Row 5"));
}

void TestQtPreviewOutput::dialogKeepsItsGeometry()
{
    const QSize chosen(700, 520);
    QSize unrestored;
    {
        PXReportQtPreviewOutput first(true, 2, -1);
        QVERIFY(first.dialog());
        unrestored = first.dialog()->size();
        first.dialog()->resize(chosen);
    }
    QVERIFY(!QSettings().value(QLatin1String(PXReportQtPreviewOutput::GeometryKey)).toByteArray().isEmpty());
    // If the default size already equalled the chosen one, the comparison below would pass without
    // anything being restored.
    QVERIFY(unrestored != chosen);

    PXReportQtPreviewOutput second(true, 2, -1);
    QCOMPARE(second.dialog()->size(), chosen);

    PXReportQtPreviewOutput withoutDialog(false, 2, -1);
    QVERIFY(!withoutDialog.dialog());
}

// Through the facade or made directly: off the GUI thread no dialog is made, and the refusal says
// why.
void TestQtPreviewOutput::previewOffTheGuiThreadIsRefused()
{
    // Both flags start at the value that fails, so the test passes only if the thread really sets
    // them to false.
    bool result = true;
    QString error;
    bool outputHasDialog = true;
    QString outputError;
    QThread *thread = QThread::create([&]() {
        PXReport report;
        OutputReport::setDefinition(report, OutputReport::namesReport(1));
        result = report.runReportToQtPreview();
        error = report.lastErrorMsg();
        PXReportQtPreviewOutput output(true, 2, -1);
        outputHasDialog = output.dialog() != nullptr;
        outputError = output.errorText();
    });
    thread->start();
    // The thread writes to these locals by reference, so they are read only after it has finished.
    QVERIFY(thread->wait(20000));
    delete thread;
    QVERIFY(!result);
    QCOMPARE(error, QStringLiteral("The print preview can be shown only on the GUI thread."));
    QVERIFY(!outputHasDialog);
    QCOMPARE(outputError, error);
}

// With Qt Widgets in use this macro creates a QApplication, which dialogs require. The moc file is
// included below because the Q_OBJECT class is declared in a source file.
QTEST_MAIN(TestQtPreviewOutput)
#include "tst_qtpreviewoutput.moc"
