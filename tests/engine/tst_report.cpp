/*
 * Drives PXReport from a caller's side and checks what that caller can observe: the return value,
 * the last error message, the signals sent and the calls that reach an output. A test typically
 * puts in-memory rows into the report's definition, sets a definition read from a string, sets an
 * output and then runs. Parameters whose value is {GET} make the report ask for input, and a
 * helper driven by a timer answers the dialog while the asking call blocks. The installed dialogs
 * and the default locale belong to the whole process, so a test that changes either puts it back
 * before its assertions, because a failed assertion returns at once.
 */
#include <QtTest>

#include <QApplication>
#include <QInputDialog>
#include <QLocale>
#include <QPointer>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>

#include "engine/outputs/pxreportpdfoutput.h"
#include "engine/outputs/pxreportprinteroutput.h"
#include "engine/pxreport.h"
#include "engine/definition/pxreportdef.h"
#include "engine/pxreportdialogs.h"
#include "engine/pxreportsource.h"
#include "engine/widgets/pxreportwidgetdialogs.h"
#include "tests/support/memorydatasource.h"
#include "tests/support/recordingoutput.h"
#include "tests/support/testservices.h"

namespace {

// The %1 stands inside the options element, so a test with nothing to add still calls
// arg(QString()); otherwise the placeholder would stay in the definition as text. The data source
// id has to match the name given in addRows.
const QString Simple = QStringLiteral(
    "<?xml version=\"1.0\"?><PXReport version=\"2.1\" name=\"t\" type=\"report\">"
    "<options><pagesize>A4</pagesize>%1</options>"
    "<datasources><datasource id=\"rows\" type=\"custom\"/></datasources>"
    "<details><detail id=\"d\" height=\"10\" datasource=\"rows\"/></details></PXReport>");

// The file name is set although the text comes from a string: it is the name that
// parseFailureStillEndsTheRun expects in the parse error.
PXReportSource stringSource(const QString &text)
{
    PXReportSource source;
    source.setSourceType(PXReportSource::StringSource);
    source.setReportString(text);
    source.setFileName(QStringLiteral("reports/facade.xml"));
    return source;
}

// Fills one column, n, with 0 to count - 1, so the default count gives the rows 0, 1 and 2. The
// returned pointer lets a test steer or query the source after it has been added; no test here
// deletes it.
MemoryDataSource *addRows(PXReport &report, int count = 3)
{
    QList<QVariantList> rows;
    for (int i = 0; i < count; ++i)
        rows << QVariantList{i};
    auto *source = new MemoryDataSource(QStringLiteral("rows"), {QStringLiteral("n")}, rows);
    report.reportDef()->addDataSource(source);
    return source;
}

// Answers the next input dialog that opens: records its mode and initial value, then accepts with
// the given text or rejects.
class DialogAnswer : public QObject
{
public:
    // The zero timer fires only once an event loop runs, and that is the loop of the modal dialog
    // itself. The object must therefore exist before the call that asks, since that call does not
    // return until the dialog is closed.
    explicit DialogAnswer(const QString &answer, bool accept) : m_answer(answer), m_accept(accept)
    {
        QTimer::singleShot(0, this, [this] { poll(); });
    }
    // -1 is no input mode of QInputDialog, whereas 0 is TextInput, so a dialog that was never seen
    // cannot pass for a text dialog.
    int mode = -1;
    QString initial;
    QString label;
    bool seen = false;

private:
    // Looks again every 10 ms until the active modal widget is an input dialog. The timers have
    // this object as their context, so polling ends with it if no dialog ever opens.
    void poll()
    {
        auto *dialog = qobject_cast<QInputDialog *>(QApplication::activeModalWidget());
        if (!dialog) {
            QTimer::singleShot(10, this, [this] { poll(); });
            return;
        }
        seen = true;
        mode = dialog->inputMode();
        label = dialog->labelText();
        // Each kind of dialog keeps its value in a property of its own, so the mode decides which
        // one is read. All are turned into text to fit one column of the test table: 42 gives "42"
        // and 2.25 gives "2.25".
        initial = mode == QInputDialog::IntInput ? QString::number(dialog->intValue())
            : mode == QInputDialog::DoubleInput  ? QString::number(dialog->doubleValue())
                                                 : dialog->textValue();
        // Rejecting comes after the recording, so a test of a cancelled dialog can still check
        // that it was shown.
        if (!m_accept) {
            dialog->reject();
            return;
        }
        // The value goes through the dialog's own setter and is therefore held to its range and
        // decimals: 3.5 is stored as 3.5 only if the dialog allows at least one decimal.
        if (mode == QInputDialog::IntInput)
            dialog->setIntValue(m_answer.toInt());
        else if (mode == QInputDialog::DoubleInput)
            dialog->setDoubleValue(m_answer.toDouble());
        else
            dialog->setTextValue(m_answer);
        dialog->accept();
    }
    QString m_answer;
    bool m_accept;
};

} // namespace

class TestReport : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void failedRunsSayWhy_data();
    void failedRunsSayWhy();
    void successClearsEarlierError();
    void parseFailureStillEndsTheRun();
    void forwardedSignals();
    void askedParameters_data();
    void askedParameters();
    void cancelledParameterEndsQuietly();
    void askedParameterWhereNoDialogCanShow_data();
    void askedParameterWhereNoDialogCanShow();
    void languageOfFirstReadingIsNotApplied();
    void runLanguageStaysWithTheRun();
    void outputOwnership();
    void loopCountStopsAtFirstFailure();
    void connectionInfoSurvivesReset();

private:
    // Holds the HTML files of the language test and is the root of the path whose folders do not
    // exist. It is removed together with the test object.
    QTemporaryDir m_dir;
};

void TestReport::initTestCase()
{
    // QSignalSpy keeps signal arguments as QVariants, so a pointer type has to be known to the
    // meta-type system before a signal carrying it is spied on.
    qRegisterMetaType<PXReportDef *>();
    QVERIFY(m_dir.isValid());
    // As the program does: the engine itself shows no widget.
    PXReportWidgetDialogs::install();
}

// The kind picks the branch in failedRunsSayWhy. The %1 in the row for the missing folder is
// filled in there with the full path.
void TestReport::failedRunsSayWhy_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("message");

    QTest::newRow("no output") << "none" << "No report output defined.";
    QTest::newRow("pdf without name") << "pdf-noname" << "No PDF file name is set.";
    QTest::newRow("pdf in a missing folder") << "pdf-missing" << "The PDF file \"%1\" could not be created.";
    QTest::newRow("unknown printer") << "printer" << "Printer \"NoSuchQueue\" is not available.";
}

// A run that fails must replace the error left from before with its own. It also sends reportEnds
// once, except where no output is set: that run fails without sending it.
void TestReport::failedRunsSayWhy()
{
    QFETCH(QString, kind);
    QFETCH(QString, message);

    PXReport report;
    addRows(report);
    report.reportDef()->errorRecord()->setError(QStringLiteral("an earlier error"), -1);
    report.setReportSource(stringSource(Simple.arg(QString())));
    QSignalSpy ends(&report, &PXReport::reportEnds);

    // Starts as true, so the check below holds only if the run itself returned false.
    bool result = true;
    if (kind == QLatin1String("none")) {
        result = report.runReport();
        QCOMPARE(ends.count(), 0);
    } else if (kind == QLatin1String("pdf-noname")) {
        result = report.runReportToPdf(QString());
    } else if (kind == QLatin1String("pdf-missing")) {
        const QString file = m_dir.filePath(QStringLiteral("no/such/folder/unit.pdf"));
        message = message.arg(file);
        result = report.runReportToPdf(file);
        // The run must not create the missing folders in order to write its file.
        QVERIFY(!QFile::exists(file));
    } else {
        // Required in this branch only, so the other rows do not depend on a print service.
        PELORIN_REQUIRE_SERVICE("cups");
        result = report.runReportToPrinterNoDialog(1, QStringLiteral("NoSuchQueue"));
    }
    QVERIFY(!result);
    QVERIFY(report.hasError());
    QCOMPARE(report.lastErrorMsg(), message);
    if (kind != QLatin1String("none"))
        QCOMPARE(ends.count(), 1);
}

void TestReport::successClearsEarlierError()
{
    PXReport report;
    addRows(report);
    RecordingOutput output;
    report.reportDef()->errorRecord()->setError(QStringLiteral("an earlier error"), -1);
    report.setReportSource(stringSource(Simple.arg(QString())));
    // The true concerns the output being replaced, not the one passed in. This one lives on the
    // stack and has no auto-delete set, so it stays the test's own.
    report.setOutput(&output, true);
    QVERIFY(report.runReport());
    QVERIFY(!report.hasError());
    QVERIFY(report.isSuccess());
    // A single pass knows no page count.
    QCOMPARE(report.pageCount(), 0);
}

// Even a definition that cannot be read gives one reportStarts, one reportDefChange and one
// reportEnds, so a caller waiting for the end is not left waiting.
void TestReport::parseFailureStillEndsTheRun()
{
    PXReport report;
    RecordingOutput output;
    // The text breaks off inside the options element, which makes the XML end too early.
    report.setReportSource(stringSource(QStringLiteral("<PXReport version=\"2.1\"><options>")));
    report.setOutput(&output, false);
    QSignalSpy starts(&report, &PXReport::reportStarts);
    QSignalSpy changed(&report, &PXReport::reportDefChange);
    QSignalSpy ends(&report, &PXReport::reportEnds);
    QVERIFY(!report.runReport());
    QCOMPARE(starts.count(), 1);
    QCOMPARE(changed.count(), 1);
    QCOMPARE(ends.count(), 1);
    // Only the beginning is compared, because the line number and the reason follow it.
    QVERIFY2(report.lastErrorMsg().startsWith(QLatin1String("Parse error in file reports/facade.xml at line ")),
             qPrintable(report.lastErrorMsg()));
    // The output is never set up for a definition that did not read.
    QVERIFY(output.calls.isEmpty());
}

void TestReport::forwardedSignals()
{
    PXReport report;
    addRows(report, 3);
    RecordingOutput output;
    report.setReportSource(stringSource(Simple.arg(QString())));
    report.setOutput(&output, false);
    QSignalSpy open(&report, &PXReport::dataSourceOpen);
    QSignalSpy opened(&report, &PXReport::dataSourceOpened);
    // pageProgress and dataRowProgress are overloaded, so the wanted signature has to be named for
    // the spy.
    QSignalSpy pageText(&report, QOverload<const QString &>::of(&PXReport::pageProgress));
    QSignalSpy rows(&report, QOverload<const QString &, int>::of(&PXReport::dataRowProgress));
    QVERIFY(report.runReport());
    QCOMPARE(open.count(), 1);
    QCOMPARE(open.first().first().toString(), QStringLiteral("Opening data source: rows"));
    QCOMPARE(opened.first().at(0).toString(), QStringLiteral("Data source opened: rows"));
    QCOMPARE(opened.first().at(1).toInt(), 3);
    QCOMPARE(pageText.count(), 1);
    QCOMPARE(pageText.first().first().toString(), QStringLiteral("Report is running (page 1)..."));
    // Three rows give two progress signals, the last of them carrying 2. The full count of 3 comes
    // with dataSourceOpened instead.
    QCOMPARE(rows.count(), 2);
    QCOMPARE(rows.last().at(0).toString(), QStringLiteral("rows"));
    QCOMPARE(rows.last().at(1).toInt(), 2);
}

// The type of the default value chooses the dialog: an int gives the integer dialog, a double the
// decimal one, and a string or no default the text one.
void TestReport::askedParameters_data()
{
    QTest::addColumn<QVariant>("defaultValue");
    QTest::addColumn<int>("mode");
    QTest::addColumn<QString>("initial");
    QTest::addColumn<QString>("answer");
    QTest::addColumn<QVariant>("stored");

    QTest::newRow("integer") << QVariant(42) << int(QInputDialog::IntInput) << "42" << "7" << QVariant(7);
    // A double default starts the decimal dialog at its own value, not at a whole number.
    QTest::newRow("double") << QVariant(2.25) << int(QInputDialog::DoubleInput) << "2.25" << "3.5" << QVariant(3.5);
    QTest::newRow("double, one decimal") << QVariant(-0.5) << int(QInputDialog::DoubleInput) << "-0.5" << "1.5"
                                         << QVariant(1.5);
    QTest::newRow("text") << QVariant(QStringLiteral("Ann")) << int(QInputDialog::TextInput) << "Ann" << "Bob"
                          << QVariant(QStringLiteral("Bob"));
    // The invalid QVariant keeps the test from adding Lot_DEFAULT at all, so the text dialog has
    // to start empty.
    QTest::newRow("no default") << QVariant() << int(QInputDialog::TextInput) << "" << "x" << QVariant(QStringLiteral("x"));
}

// Calls getParameters directly, so neither a report source nor an output is needed. The answer
// must end up under the parameter's own name, in place of {GET}.
void TestReport::askedParameters()
{
    QFETCH(QVariant, defaultValue);
    QFETCH(int, mode);
    QFETCH(QString, initial);
    QFETCH(QString, answer);
    QFETCH(QVariant, stored);

    PXReport report;
    report.addParameter(QStringLiteral("Lot"), QStringLiteral("{GET}"));
    if (defaultValue.isValid())
        report.addParameter(QStringLiteral("Lot_DEFAULT"), defaultValue);
    DialogAnswer dialog(answer, true);
    QVERIFY(report.getParameters());
    QVERIFY(dialog.seen);
    QCOMPARE(dialog.mode, mode);
    QCOMPARE(dialog.initial, initial);
    QCOMPARE(dialog.label, QStringLiteral("Lot:"));
    QCOMPARE(report.reportDef()->parameterValue(QStringLiteral("Lot")), stored);
}

// Cancelling stops the run before reportStarts, so no reportEnds follows either. The caller learns
// of it from the return value and the message, unlike the case where no dialog can be shown, which
// sends both signals.
void TestReport::cancelledParameterEndsQuietly()
{
    PXReport report;
    addRows(report);
    RecordingOutput output;
    report.setReportSource(stringSource(Simple.arg(QString())));
    report.setOutput(&output, false);
    report.addParameter(QStringLiteral("Lot"), QStringLiteral("{GET}"));
    QSignalSpy starts(&report, &PXReport::reportStarts);
    QSignalSpy ends(&report, &PXReport::reportEnds);
    DialogAnswer dialog(QString(), false);
    QVERIFY(!report.runReport());
    QVERIFY(dialog.seen);
    QCOMPARE(report.lastErrorMsg(), QStringLiteral("Parameter Lot input is cancelled by the user."));
    QCOMPARE(starts.count(), 0);
    QCOMPARE(ends.count(), 0);
}

void TestReport::askedParameterWhereNoDialogCanShow_data()
{
    QTest::addColumn<bool>("onWorker");
    // A worker thread cannot show a dialog.
    QTest::newRow("worker thread") << true;
    // Nor can a program that installed no dialogs, on any thread.
    QTest::newRow("no dialogs installed") << false;
}

void TestReport::askedParameterWhereNoDialogCanShow()
{
    // The run fails at once and names the parameter; the caller (a session worker waiting for
    // reportEnds) learns of it as of any failed run.
    QFETCH(bool, onWorker);
    bool result = true;
    QString message;
    int starts = 0;
    int ends = 0;
    QStringList calls;
    // The report is created, run and destroyed inside the lambda, so all of it happens on the
    // thread that calls the lambda.
    const auto run = [&] {
        PXReport report;
        addRows(report);
        RecordingOutput output;
        report.setReportSource(stringSource(Simple.arg(QString())));
        report.setOutput(&output, false);
        report.addParameter(QStringLiteral("Lot"), QStringLiteral("{GET}"));
        QObject::connect(&report, &PXReport::reportStarts, &report, [&starts] { ++starts; });
        QObject::connect(&report, &PXReport::reportEnds, &report, [&] {
            ++ends;
            // Read inside the handler, which proves that the message is already set when
            // reportEnds is sent.
            message = report.lastErrorMsg();
        });
        result = report.runReport();
        calls = output.calls;
    };
    if (onWorker) {
        QThread worker;
        // A QThread object belongs to the thread that created it, so the slot needs a context
        // moved to the worker; with it the lambda runs there and not on the GUI thread.
        QObject context;
        context.moveToThread(&worker);
        QObject::connect(&worker, &QThread::started, &context, [&] {
            run();
            worker.quit();
        });
        worker.start();
        // The GUI thread handles no events while it waits here, so a run that needed it to show a
        // dialog would not finish and the wait would time out.
        QVERIFY(worker.wait(30000));
    } else {
        PXReportDialogs *installed = PXReportDialogs::installed();
        PXReportDialogs::install(nullptr);
        run();
        // Put back before the checks below, since a failing one returns and would leave later
        // tests without dialogs.
        PXReportDialogs::install(installed);
    }
    QVERIFY(!result);
    QCOMPARE(starts, 1);
    QCOMPARE(ends, 1);
    QCOMPARE(message, QStringLiteral("Parameter Lot asks for input, which is possible only on the GUI thread."));
    QVERIFY(calls.isEmpty());
    QVERIFY(!QApplication::activeModalWidget());
}

// The language is known only once the definition has been read, and on the first run the default
// locale at reportStarts must still be the one from before. runLanguageStaysWithTheRun covers the
// second run.
void TestReport::languageOfFirstReadingIsNotApplied()
{
    const QLocale before;
    PXReport report;
    addRows(report);
    RecordingOutput output;
    QLocale during;
    report.setReportSource(stringSource(Simple.arg(QStringLiteral("<language>de</language>"))));
    report.setOutput(&output, false);
    QObject::connect(&report, &PXReport::reportStarts, &report, [&during] { during = QLocale(); });
    QVERIFY(report.runReport());
    QCOMPARE(during.name(), before.name());
    QCOMPARE(QLocale().name(), before.name());
}

void TestReport::runLanguageStaysWithTheRun()
{
    // A run in German formats its localized numbers in German, while another thread (a worker, the
    // GUI) goes on formatting in the process's locale, which stays what it was throughout.
    const QLocale saved;
    // Pins the process to the C locale, so that the expected "1234.50" holds whatever the
    // machine's settings are.
    QLocale::setDefault(QLocale::c());
    const QString definition = QStringLiteral(
        "<?xml version=\"1.0\"?><PXReport version=\"2.1\" name=\"t\" type=\"report\">"
        "<options><pagesize>A4</pagesize><language>de</language></options>"
        "<datasources><datasource id=\"rows\" type=\"custom\"/></datasources>"
        "<details><detail id=\"d\" height=\"10\" datasource=\"rows\"><items>"
        "<field id=\"amount\" posX=\"0\" posY=\"0\" width=\"60\" height=\"6\" ftype=\"par\" type=\"NUM\""
        " formatting=\"true\" precision=\"2\" localized=\"1\">Amount</field>"
        "</items></detail></details></PXReport>");
    PXReport report;
    addRows(report, 1);
    report.addParameter(QStringLiteral("Amount"), 1234.5);
    report.setReportSource(stringSource(definition));

    QAtomicInt stop;
    QAtomicInt formatted;
    QAtomicInt strays;
    // %L1 formats with the default locale of the process. Were the run to switch that to German,
    // this thread would get "1.234,50" instead of "1234.50" and count a stray.
    QThread *other = QThread::create([&] {
        while (!stop.loadAcquire()) {
            if (QStringLiteral("%L1").arg(1234.5, 0, 'f', 2) != QLatin1String("1234.50"))
                strays.ref();
            formatted.ref();
        }
    });
    other->start();
    QStringList localesDuringTheRun;
    QObject::connect(&report, &PXReport::sectionProgress, &report,
                     [&localesDuringTheRun] { localesDuringTheRun << QLocale().name(); });

    // The language of a definition counts from its second run on.
    const QString first = m_dir.filePath(QStringLiteral("first.html"));
    const QString second = m_dir.filePath(QStringLiteral("second.html"));
    // The second run starts only if the first succeeded. The result is checked further down, after
    // the thread has been stopped and the locale put back.
    const bool ran = report.runReportToHtml(first) && report.runReportToHtml(second);
    // Waits for at least 1000 formatted numbers, so that a count of no strays does not come from a
    // thread that hardly ran.
    while (formatted.loadAcquire() < 1000)
        QThread::yieldCurrentThread();
    stop.storeRelease(1);
    // The thread uses local variables by reference, so it must have ended before this function can
    // return.
    other->wait();
    delete other;
    // Taken before the saved locale is restored, as it would otherwise show the restored one and
    // say nothing about the run.
    const QString defaultAfter = QLocale().name();
    QLocale::setDefault(saved);

    QVERIFY2(ran, qPrintable(report.lastErrorMsg()));
    QFile firstFile(first);
    QFile secondFile(second);
    QVERIFY(firstFile.open(QIODevice::ReadOnly) && secondFile.open(QIODevice::ReadOnly));
    QVERIFY(firstFile.readAll().contains("1234.50"));
    QVERIFY(secondFile.readAll().contains("1.234,50"));
    QVERIFY(!localesDuringTheRun.isEmpty());
    // Each recorded name has to contain a capital C, as "C" does and "de_DE" does not. The check
    // before it rules out an empty list, for which the two sizes would match as well.
    QCOMPARE(localesDuringTheRun.filter(QStringLiteral("C")).size(), localesDuringTheRun.size());
    QCOMPARE(strays.loadAcquire(), 0);
    QCOMPARE(defaultAfter, QLocale::c().name());
}

void TestReport::outputOwnership()
{
    PXReport report;
    // A QPointer turns null when its object is deleted, which lets the test see whether the report
    // deleted the output.
    QPointer<PXReportOutput> owned = new RecordingOutput;
    owned->setAutoDelete(true);
    report.setOutput(owned, true);
    // The same output again: it stays.
    report.setOutput(owned, true);
    QVERIFY(owned);
    QCOMPARE(report.output(), owned.data());

    // Replaced with deleteOld: an auto-delete output goes; one without the flag stays the caller's.
    RecordingOutput kept;
    report.setOutput(&kept, true);
    QVERIFY(!owned);
    report.setOutput(nullptr, true);
    QCOMPARE(report.output(), nullptr);

    QPointer<PXReportOutput> second = new RecordingOutput;
    second->setAutoDelete(true);
    report.setOutput(second, true);
    // Resetting with true deletes an auto-delete output too and leaves the report without one.
    report.reset(true);
    QVERIFY(!second);
    QCOMPARE(report.output(), nullptr);

    // An output deleted elsewhere is forgotten.
    auto *gone = new RecordingOutput;
    report.setOutput(gone, false);
    delete gone;
    QCOMPARE(report.output(), nullptr);
    // With its output forgotten the report has none, so the run must fail cleanly and not use the
    // deleted object.
    QVERIFY(!report.runReport());
}

// Of three passes the first succeeds, the second fails on opening its data source and the third
// must not begin. The open count of 2 includes the failed attempt.
void TestReport::loopCountStopsAtFirstFailure()
{
    PXReport report;
    MemoryDataSource *rows = addRows(report);
    rows->failOpen(2, QStringLiteral("second open fails"));
    RecordingOutput output;
    report.setReportSource(stringSource(Simple.arg(QString())));
    report.setOutput(&output, false);
    report.setLoopCount(3);
    QVERIFY(!report.runReport());
    QCOMPARE(rows->openCount(), 2);
    QCOMPARE(report.lastErrorMsg(), QStringLiteral("Cannot open datasource \"rows\"\nError: second open fails"));
    // Over both passes the output sees one setup, one begin and end pair, and one cleanup, so the
    // cleanup happens although the run failed.
    QCOMPARE(output.calls, (QStringList{"setup", "begin", "end", "cleanup"}));
}

// A reset drops the parameters but keeps the server ID, the data key and the connection name, so a
// caller need not set these again before its next report.
void TestReport::connectionInfoSurvivesReset()
{
    PXReport report;
    report.setConnectionInfo(QStringLiteral("S1"), QByteArray("key"), QStringLiteral("conn"));
    report.addParameter(QStringLiteral("UnitID"), 7);
    report.reset(true);
    QCOMPARE(report.reportDef()->serverID(), QStringLiteral("S1"));
    QCOMPARE(report.reportDef()->dataKey(), QByteArray("key"));
    QCOMPARE(report.reportDef()->connectionName(), QStringLiteral("conn"));
    // An invalid QVariant means that the parameter is gone, not merely that its value is empty.
    QVERIFY(!report.reportDef()->parameterValue(QStringLiteral("UnitID")).isValid());
}

QTEST_MAIN(TestReport)
#include "tst_report.moc"
