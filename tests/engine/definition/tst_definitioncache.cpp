/*
 * Checks that a report definition replayed from its recording behaves as if its text had been
 * parsed. probeReport() makes a definition whose one script prints something on each of three
 * rows; run() runs it in a new PXReport and returns the printed texts, while read() reads it
 * without running it and returns the outcome as a Reading. The recordings outlive a single run, so
 * a text used by one test may still be kept in the next, and a test that needs an unread text has
 * to make up its own.
 */
#include <QtTest>

#include <QThread>

#include "engine/definition/pxreportdef.h"
#include "engine/definition/pxreportxmldefreader.h"
#include "engine/definition/pxreportxmltokens.h"
#include "engine/items/pxreportfielditem.h"
#include "engine/pxreport.h"
#include "engine/pxreportsource.h"
#include "tests/support/memorydatasource.h"
#include "tests/support/outputreport.h"
#include "tests/support/recordingoutput.h"

namespace {

// What a run printed: each field's text, in the order painted.
class PrintedFields : public RecordingOutput
{
public:
    // Notes the text while the item is being painted, then passes the item on, so the base class
    // still sees it.
    void addItem(PXReportItem *item, const QRectF &deviceRect) override
    {
        if (item->itemType() == PXReportItem::FieldType)
            printed << static_cast<PXReportFieldItem *>(item)->displayText();
        RecordingOutput::addItem(item, deviceRect);
    }

    QStringList printed;
};

// Three rows, each printing the named script "probe".
QString probeReport(const QString &probe)
{
    // The probe is put into the XML as it stands, so it must not contain a less-than sign or an
    // ampersand.
    return OutputReport::definition(
        QStringLiteral("<scripts><script id=\"probe\">%1</script></scripts>"
                       "<details><detail id=\"d\" height=\"20\" datasource=\"rows\"><items>"
                       "<field id=\"f\" posX=\"10\" posY=\"2\" width=\"80\" height=\"8\" ftype=\"exp\">$S{probe}</field>"
                       "</items></detail></details>")
            .arg(probe),
        QString(), QStringLiteral("<datasource id=\"rows\" type=\"custom\"/>"));
}

// Says whether an earlier evaluation left a global (assigned without a declaration) and a mark
// on a built-in, then leaves both.
const QString LeavesState = QStringLiteral(
    "(typeof seen == 'undefined' ? 'fresh' : 'seen') + (Array.prototype.marked ? ' marked' : '') "
    "+ (seen = 1, Array.prototype.marked = true, '')");

QStringList times(int count, const QString &text)
{
    QStringList list;
    for (int i = 0; i < count; ++i)
        list << text;
    return list;
}

QStringList run(const QString &definition)
{
    PXReport report;
    // The definition refers to a custom source called rows, which has to be there before the
    // definition is read; the case "unknown custom source" below shows what happens otherwise.
    report.reportDef()->addDataSource(new MemoryDataSource(QStringLiteral("rows"), {QStringLiteral("v")},
                                                           {{1}, {2}, {3}}));
    OutputReport::setDefinition(report, definition);
    PrintedFields output;
    report.setOutput(&output, false);
    // A failed run gives one entry with the message, which cannot equal the three expected texts.
    if (!report.runReport() || report.hasError())
        return {QStringLiteral("failed: ") + report.lastErrorMsg()};
    return output.printed;
}

struct Reading
{
    bool ok = false;
    QString error;
    qint64 line = 0;
    qint64 column = 0;
    int sections = 0;
    int dataSources = 0;
};

// Reads a definition from its text, or from its recording.
Reading read(const QString &text, bool recorded)
{
    PXReportDef def;
    PXReportXMLDefReader reader(&def);
    Reading result;
    // forText() gives null for text that is not well formed, so a caller that asks for the
    // recording has to check that first.
    result.ok = recorded ? reader.read(PXReportXMLTokens::forText(text)) : reader.read(nullptr, text);
    result.error = reader.errorString();
    result.line = reader.lineNumber();
    result.column = reader.columnNumber();
    result.sections = def.details().size() + (def.reportHeader() ? 1 : 0);
    result.dataSources = def.dataSources().size();
    return result;
}

// Runs one definition five times on its own thread. The run() method fills results without a lock,
// so they may be read after wait() has returned true and not before.
class Runner : public QThread
{
public:
    explicit Runner(const QString &definition) : m_definition(definition) {}
    void run() override
    {
        // The leading :: names the free function; without it the name would mean this method,
        // which takes no argument.
        for (int i = 0; i < 5; ++i)
            results << ::run(m_definition).join(QLatin1Char('|'));
    }
    QStringList results;

private:
    QString m_definition;
};

} // namespace

class TestDefinitionCache : public QObject
{
    Q_OBJECT

private slots:
    void runsShareNoScriptState();
    void changedDefinitionIsReadAgain();
    void recordingReadsAsTheText_data();
    void recordingReadsAsTheText();
    void unreadableTextReportsOnEveryRun();
    void threadsShareOneRecording();
#ifdef PELORIN_TEST_SEAMS
    void keepsAFewTexts();
#endif
};

void TestDefinitionCache::runsShareNoScriptState()
{
    // On row one seen is undefined and the mark is unset, which gives fresh; the same evaluation
    // then sets both, so rows two and three give seen marked.
    const QString definition = probeReport(LeavesState);
    // Within a run the global and the mark stay; the next run, of the same text, starts afresh.
    const QStringList expected{QStringLiteral("fresh"), QStringLiteral("seen marked"), QStringLiteral("seen marked")};
    QCOMPARE(run(definition), expected);
    QCOMPARE(run(definition), expected);

    // Also when one facade runs the same definition again.
    PXReport report;
    report.reportDef()->addDataSource(new MemoryDataSource(QStringLiteral("rows"), {QStringLiteral("v")},
                                                           {{1}, {2}, {3}}));
    OutputReport::setDefinition(report, definition);
    for (int i = 0; i < 2; ++i) {
        // A new output for each round, as printed would otherwise go on growing and hold six texts
        // after the second.
        PrintedFields output;
        report.setOutput(&output, false);
        QVERIFY2(report.runReport(), qPrintable(report.lastErrorMsg()));
        QCOMPARE(output.printed, expected);
    }
}

void TestDefinitionCache::changedDefinitionIsReadAgain()
{
    // The same file name and the same length: only the text tells them apart.
    QCOMPARE(run(probeReport(QStringLiteral("'one'"))), times(3, QStringLiteral("one")));
    QCOMPARE(run(probeReport(QStringLiteral("'two'"))), times(3, QStringLiteral("two")));
    QCOMPARE(run(probeReport(QStringLiteral("'one'"))), times(3, QStringLiteral("one")));
}

void TestDefinitionCache::recordingReadsAsTheText_data()
{
    // ok says whether the definition reads, not whether it is well-formed XML: the test needs a
    // recording of every text, so each one here must be well formed.
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("ok");
    const QString sources = QStringLiteral("<datasource id=\"rows\" type=\"custom\"/>");
    QTest::newRow("well formed") << OutputReport::namesReport(3).replace(
        QStringLiteral("<details>"),
        QStringLiteral("<scripts><script id=\"s\">'x' &amp;&amp; 'y' <!-- a note --> + 1</script></scripts><details>"))
                                 << true;
    QTest::newRow("old version") << QStringLiteral("<PXReport version=\"1.9\"><options/></PXReport>") << false;
    QTest::newRow("empty root") << QStringLiteral("<?xml version=\"1.0\"?><PXReport version=\"2.1\"/>") << true;
    // nan, like inf below, converts to a double, so the reader has to refuse it by a check of its
    // own.
    QTest::newRow("no finite attribute")
        << OutputReport::definition(QStringLiteral("<details><detail id=\"d\" height=\"nan\" datasource=\"rows\"/></details>"),
                                    QString(), sources) << false;
    QTest::newRow("no finite option") << OutputReport::definition(QString(), QStringLiteral("<columnspace>inf</columnspace>")) << false;
    QTest::newRow("unknown custom source")
        << OutputReport::definition(QString(), QString(), QStringLiteral("<datasource id=\"nosuch\" type=\"custom\"/>")) << false;
    QTest::newRow("element in a script")
        << OutputReport::definition(QStringLiteral("<scripts><script id=\"s\">a<b/>c</script></scripts>")) << false;
    QTest::newRow("item off the page")
        << OutputReport::definition(QStringLiteral("<details><detail id=\"d\" height=\"20\" datasource=\"rows\"><items>"
                                                   "<label id=\"l\" posX=\"500\" posY=\"2\" width=\"10\" height=\"8\">x</label>"
                                                   "</items></detail></details>"),
                                    QString(), sources) << false;
}

// A recorded definition reads into the same model, and fails with the same message at the same
// place, as its text.
void TestDefinitionCache::recordingReadsAsTheText()
{
    QFETCH(QString, text);
    QFETCH(bool, ok);
    QVERIFY(PXReportXMLTokens::forText(text));
    const Reading parsed = read(text, false);
    QCOMPARE(parsed.ok, ok);
    // Two rounds, as reading a recording must not use it up.
    for (int i = 0; i < 2; ++i) {
        const Reading replayed = read(text, true);
        QCOMPARE(replayed.ok, parsed.ok);
        QCOMPARE(replayed.error, parsed.error);
        QCOMPARE(replayed.line, parsed.line);
        QCOMPARE(replayed.column, parsed.column);
        QCOMPARE(replayed.sections, parsed.sections);
        QCOMPARE(replayed.dataSources, parsed.dataSources);
    }
}

void TestDefinitionCache::unreadableTextReportsOnEveryRun()
{
    // options is closed by the wrong tag, so there is nothing to replay and each run has to report
    // the fault itself.
    const QString text = QStringLiteral("<PXReport version=\"2.1\"><options></PXReport>");
    QVERIFY(!PXReportXMLTokens::forText(text));
    const QString first = run(text).join(QString());
    QVERIFY2(first.startsWith(QLatin1String("failed: Parse error in file output-test.xml at line 1, column ")),
             qPrintable(first));
    QCOMPARE(run(text).join(QString()), first);
}

void TestDefinitionCache::threadsShareOneRecording()
{
    // A text no other test reads, so that the threads meet it new.
    const QString definition = probeReport(LeavesState + QStringLiteral(" + 'threads'"));
    const QString expected = QStringLiteral("freshthreads|seen markedthreads|seen markedthreads");
    std::vector<std::unique_ptr<Runner>> runners;
    for (int i = 0; i < 4; ++i)
        runners.emplace_back(new Runner(definition));
    // Started once all four are built, so that their first readings of the text overlap as far as
    // possible.
    for (auto &runner : runners)
        runner->start();
    for (auto &runner : runners) {
        QVERIFY(runner->wait(60000));
        QCOMPARE(runner->results, times(5, expected));
    }
}

#ifdef PELORIN_TEST_SEAMS
void TestDefinitionCache::keepsAFewTexts()
{
    const QString text = probeReport(QStringLiteral("'kept'"));
    QCOMPARE(run(text), times(3, QStringLiteral("kept")));
    // Taken after the first run, when the text has its recording. The checks below compare with
    // this number and not with a fixed one, as the count includes earlier tests.
    const int recorded = PXReportXMLTokens::recordingCount();
    QCOMPARE(run(text), times(3, QStringLiteral("kept")));
    // Read again without being parsed again.
    QCOMPARE(PXReportXMLTokens::recordingCount(), recorded);

    // A hundred new texts push out the first one, as no more than 32 are kept.
    for (int i = 0; i < 100; ++i)
        QVERIFY(PXReportXMLTokens::forText(probeReport(QStringLiteral("'%1'").arg(i))));
    QVERIFY(PXReportXMLTokens::cachedTextCount() <= 32);
    // The oldest went; reading it records it again.
    QCOMPARE(run(text), times(3, QStringLiteral("kept")));
    // 100 for the numbered texts and 1 for the text that had to be recorded again.
    QCOMPARE(PXReportXMLTokens::recordingCount(), recorded + 101);
}
#endif

QTEST_MAIN(TestDefinitionCache)
#include "tst_definitioncache.moc"
