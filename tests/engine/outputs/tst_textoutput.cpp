/*
 * Runs report definitions through the text output with a template and compares the bytes written.
 * A template consists of blocks between BEGIN and END lines, each named after a section, with a
 * detail or group named by its id as in D.Detail1; rendering a section writes its block with the
 * references filled in. Run holds what one run needs: a report with its rows and a temporary
 * folder for template and result. The later tests check that a refused template, a failing block
 * or an unwritable file ends the run with the right message.
 */
#include <QtTest>

#include <QTemporaryDir>

#include "engine/outputs/pxreporttextoutput.h"
#include "engine/pxreport.h"
#include "engine/definition/pxreportdef.h"
#include "engine/pxreportsource.h"
#include "tests/support/memorydatasource.h"

namespace {

// The options fill %1 and the sections %2. Both go in with a single arg() call, so a percent sign
// followed by a digit inside one of them would not be taken for a place marker.
QString definition(const QString &sections, const QString &options = QString())
{
    return QStringLiteral("<?xml version=\"1.0\"?><PXReport version=\"2.1\" name=\"Text\">"
                          "<options><pagesize>A4</pagesize>%1</options>"
                          "<parameters><parameter id=\"Title\" type=\"string\">Lots</parameter></parameters>"
                          "<datasources><datasource id=\"rows\" type=\"custom\"/></datasources>%2</PXReport>")
        .arg(options, sections);
}

// A detail Detail1 with a group over the city; the report header and the detail both have a field
// named "f".
const QString Sections = QStringLiteral(
    "<pageheader id=\"ph\" height=\"10\"/>"
    "<reportheader id=\"rh\" height=\"10\">"
    "<field id=\"f\" posX=\"0\" posY=\"0\" width=\"30\" height=\"5\" ftype=\"par\">Title</field></reportheader>"
    "<details><detail id=\"Detail1\" height=\"10\" datasource=\"rows\">"
    "<items><field id=\"f\" posX=\"0\" posY=\"0\" width=\"30\" height=\"5\" type=\"num\" formatting=\"true\" "
    "precision=\"2\">rows.amount</field></items>"
    "<groups><group id=\"grCity\" groupExp=\"city\"><groupheader id=\"gh\" height=\"10\"/>"
    "<groupfooter id=\"gf\" height=\"10\"/></group></groups></detail></details>"
    "<reportfooter id=\"rf\" height=\"10\"/>"
    "<pagefooter id=\"pf\" height=\"10\"/>");

// Mixes ordinary blocks with the special cases: text outside any block, a BEGIN that does not
// start its line, an empty line inside a block, and a block never closed. The detail block prints
// the amount twice, as the raw column and through the field f with its two decimals.
const QString Template = QStringLiteral(
    "Lines outside blocks are not written\n"
    "<!-- BEGIN {DH} -->\n"
    "Report $P{Title} (as it stands)\n"
    "<!-- END -->\n"
    "<!-- BEGIN {PH} -->\n"
    "-- page $V{pageno} --\n"
    "<!-- END -->\n"
    "<!-- BEGIN {RH} -->\n"
    "Header $F{f}\n"
    "<!-- END -->\n"
    "  <!-- BEGIN {D.Detail1} --> not a block line: it does not start the line\n"
    "<!-- BEGIN {GH.Detail1.grCity} -->\n"
    "[$D{rows.city}]\n"
    "<!-- END -->\n"
    "<!-- BEGIN {D.Detail1} -->\n"
    "$D{rows.name};$D{rows.amount};$F{f}\n"
    "\n"
    "<!-- END -->\n"
    "<!-- BEGIN {GF.Detail1.grCity} -->\n"
    "[end]\n"
    "<!-- END -->\n"
    "<!-- BEGIN {RF} -->\n"
    "Total <% 1 + 2 %>\n"
    "<!-- END -->\n"
    "<!-- BEGIN {PF} -->\n"
    "-- end of page --\n"
    "<!-- END -->\n"
    "<!-- BEGIN {DF} -->\n"
    "End\n"
    "<!-- END -->\n"
    "<!-- BEGIN {D.Unused} -->\n"
    "a block still open at the end of the file is dropped\n");

// The rows are ordered by city, because the group starts anew at each change: Bern, Bern, Chur
// makes two groups. The amount 2.0 shows the difference between the raw "2" and the formatted
// "2.00", and the accent in the last name tests the encoding.
const QList<QVariantList> CityRows = {{QStringLiteral("Bern"), QStringLiteral("Anna"), 1.5},
                                      {QStringLiteral("Bern"), QStringLiteral("Bruno"), 2.0},
                                      {QStringLiteral("Chur"), QStringLiteral("Céline"), 3.25}};

// The marker for a file that cannot be opened keeps it apart from an empty one, which is a valid
// result when no section has a block.
QByteArray readFile(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
}

bool writeFile(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(bytes) == bytes.size();
}

// One report with its own folder and rows. The folder is declared before the report, so it is
// destroyed after it and still exists while the report is cleaned up.
class Run
{
public:
    explicit Run(const QList<QVariantList> &rows = CityRows)
    {
        // The name has to be "rows", the id under which the definitions declare their custom data
        // source. It is added before a definition is loaded, so it has to survive the loading in
        // toText().
        report.reportDef()->addDataSource(new MemoryDataSource(
            QStringLiteral("rows"), {QStringLiteral("city"), QStringLiteral("name"), QStringLiteral("amount")}, rows));
    }
    // The template has to be on disk before the run starts. A false result means that the run
    // failed, and the reason is then in the report's last error message.
    bool toText(const QString &xml, const QByteArray &templateText)
    {
        PXReportSource source;
        source.setSourceType(PXReportSource::StringSource);
        source.setReportString(xml);
        report.setReportSource(source);
        writeFile(templatePath(), templateText);
        return report.runReportToText(outputPath(), templatePath());
    }
    QString templatePath() const { return dir.filePath(QStringLiteral("report.tpl")); }
    QString outputPath() const { return dir.filePath(QStringLiteral("report.txt")); }
    QByteArray written() const { return readFile(outputPath()); }

    QTemporaryDir dir;
    PXReport report;
};

} // namespace

class TestTextOutput : public QObject
{
    Q_OBJECT

private slots:
    void sectionsWriteTheirBlocks();
    void templates_data();
    void templates();
    void missingTemplate();
    void encodingOfTheReport_data();
    void encodingOfTheReport();
    void failedBlock_data();
    void failedBlock();
    void unwritableFileFailsTheRun_data();
    void unwritableFileFailsTheRun();
    void otherFailuresKeepTheirMessage();
};

// Each section writes its own block in the order the sections are rendered; field references
// resolve among the section's own fields.
void TestTextOutput::sectionsWriteTheirBlocks()
{
    Run run;
    QVERIFY2(run.toText(definition(Sections), Template.toUtf8()), qPrintable(run.report.lastErrorMsg()));
    // $P{Title} stays as it stands in the first block, while the other blocks are evaluated. $F{f}
    // gives "Lots" in the report header and "1.50" in the detail, as each section looks among its
    // own fields. The blank line after each row is the empty line of the detail block, and [end]
    // comes before [Chur] because the old group closes before the new one opens.
    QCOMPARE(QString::fromUtf8(run.written()), QStringLiteral("Report $P{Title} (as it stands)\n"
                                                              "-- page 1 --\n"
                                                              "Header Lots\n"
                                                              "[Bern]\n"
                                                              "Anna;1.5;1.50\n\n"
                                                              "Bruno;2;2.00\n\n"
                                                              "[end]\n"
                                                              "[Chur]\n"
                                                              "Céline;3.25;3.25\n\n"
                                                              "[end]\n"
                                                              "Total 3\n"
                                                              "-- end of page --\n"
                                                              "End\n"));
}

void TestTextOutput::templates_data()
{
    QTest::addColumn<QByteArray>("templateText");
    QTest::addColumn<bool>("accepted");
    QTest::addColumn<QByteArray>("written");

    QTest::newRow("header only") << QByteArray("<!-- BEGIN {DH} -->\nReport\n<!-- END -->\n") << true
                                 << QByteArray("Report\n");
    // Two blocks of the same name do not add up: only "second" is written.
    QTest::newRow("later block replaces earlier")
        << QByteArray("<!-- BEGIN {DH} -->\nfirst\n<!-- END -->\n<!-- BEGIN {DH} -->\nsecond\n<!-- END -->\n") << true
        << QByteArray("second\n");
    // A section without a block writes nothing, and a block without a section is no error. The
    // file is created all the same, with no bytes in it.
    QTest::newRow("no block for the detail") << QByteArray("<!-- BEGIN {D.Other} -->\n$D{rows.name}\n<!-- END -->\n")
                                             << true << QByteArray();
    // The carriage return is removed from block lines and from contents, so the result ends in a
    // plain line feed.
    QTest::newRow("carriage returns") << QByteArray("<!-- BEGIN {DF} -->\r\nBye\r\n<!-- END -->\r\n") << true
                                      << QByteArray("Bye\n");
    // Blocks cannot be nested. The template is refused as a whole, although the inner block is
    // closed properly.
    QTest::newRow("begin inside a block")
        << QByteArray("<!-- BEGIN {DH} -->\nA\n<!-- BEGIN {DF} -->\nB\n<!-- END -->\n") << false << QByteArray();
    QTest::newRow("end outside a block") << QByteArray("text\n<!-- END -->\n") << false << QByteArray();
    QTest::newRow("empty file") << QByteArray() << false << QByteArray();
}

void TestTextOutput::templates()
{
    QFETCH(QByteArray, templateText);
    QFETCH(bool, accepted);
    QFETCH(QByteArray, written);

    Run run;
    const QString xml = definition(
        QStringLiteral("<details><detail id=\"Detail1\" height=\"10\" datasource=\"rows\"/></details>"));
    QCOMPARE(run.toText(xml, templateText), accepted);
    // A refused template stops the run before an output file exists, so there is nothing to
    // compare.
    if (!accepted) {
        QCOMPARE(run.report.lastErrorMsg(), QStringLiteral("Invalid text output template."));
        QVERIFY(!QFile::exists(run.outputPath()));
        return;
    }
    QVERIFY(!run.report.hasError());
    QCOMPARE(run.written(), written);
}

void TestTextOutput::missingTemplate()
{
    Run run;
    PXReportSource source;
    source.setSourceType(PXReportSource::StringSource);
    source.setReportString(definition(QStringLiteral("<details><detail id=\"D\" height=\"10\" datasource=\"rows\"/></details>")));
    run.report.setReportSource(source);
    // No name and a name without a file give the same message as a malformed template. The run is
    // started directly, since toText() would create the template first. The second round uses a
    // report whose run has already failed once.
    for (const QString &name : {QString(), run.dir.filePath(QStringLiteral("nothing.tpl"))}) {
        QVERIFY(!run.report.runReportToText(run.outputPath(), name));
        QCOMPARE(run.report.lastErrorMsg(), QStringLiteral("Invalid text output template."));
    }
}

// The template is read and the file written in the report's encoding, not the machine's.
void TestTextOutput::encodingOfTheReport_data()
{
    QTest::addColumn<QString>("encoding");
    QTest::addColumn<QByteArray>("templateBytes");
    QTest::addColumn<QByteArray>("written");

    // The letter à is two bytes in UTF-8 and the single byte e0 in Latin-1. One accent stands in
    // the template and one comes from the data, so both reading and writing have to use the
    // report's encoding for the bytes to match.
    QTest::newRow("default UTF-8") << QString() << QByteArray("<!-- BEGIN {D.D} -->\n\xc3\xa0 $D{rows.name}\n<!-- END -->\n")
                                   << QByteArray("\xc3\xa0 C\xc3\xa9line\n");
    QTest::newRow("Latin-1") << QStringLiteral("<encoding>ISO-8859-1</encoding>")
                             << QByteArray("<!-- BEGIN {D.D} -->\n\xe0 $D{rows.name}\n<!-- END -->\n")
                             << QByteArray("\xe0 C\xe9line\n");
}

void TestTextOutput::encodingOfTheReport()
{
    QFETCH(QString, encoding);
    QFETCH(QByteArray, templateBytes);
    QFETCH(QByteArray, written);

    Run run({{QStringLiteral("x"), QStringLiteral("Céline"), 1}});
    QVERIFY2(run.toText(definition(QStringLiteral("<details><detail id=\"D\" height=\"10\" datasource=\"rows\"/></details>"),
                                   encoding),
                        templateBytes),
             qPrintable(run.report.lastErrorMsg()));
    QCOMPARE(run.written(), written);
}

// A block that does not evaluate stops the run, saying why; the block is not taken for a section
// that did not fit (evaluated again on a new page). The failed run leaves no file, not even the
// blocks written before.
void TestTextOutput::failedBlock_data()
{
    QTest::addColumn<QString>("sections");
    QTest::addColumn<QByteArray>("block");
    QTest::addColumn<QString>("message");

    const QString detail = QStringLiteral("<details><detail id=\"D\" height=\"10\" datasource=\"rows\"/></details>");
    QTest::newRow("unknown column in a detail")
        << detail << QByteArray("<!-- BEGIN {D.D} -->\n$D{rows.nosuch}\n<!-- END -->\n")
        << QStringLiteral("The text output block D.D could not be evaluated.");
    // The thrown text itself is the message, where the unknown column above gets one naming the
    // block.
    QTest::newRow("script error in the report footer")
        << detail + QStringLiteral("<reportfooter id=\"rf\" height=\"10\"/>")
        // The script's own error says more than the block's.
        << QByteArray("<!-- BEGIN {RF} -->\n<% throw 'no' %>\n<!-- END -->\n")
        << QStringLiteral("no");
}

void TestTextOutput::failedBlock()
{
    QFETCH(QString, sections);
    QFETCH(QByteArray, block);
    QFETCH(QString, message);

    Run run;
    // A good block is put in front, so that there is output before the failure. Without it the
    // check for a missing file would say nothing about text already written.
    QVERIFY(!run.toText(definition(sections), "<!-- BEGIN {DH} -->\nstart\n<!-- END -->\n" + block));
    QCOMPARE(run.report.lastErrorMsg(), message);
    QVERIFY(!QFile::exists(run.outputPath()));
    // Hidden files are listed too, so a temporary file left behind by the failed run would show
    // up. Only the template may remain.
    QCOMPARE(QDir(run.dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList{"report.tpl"});
}

void TestTextOutput::unwritableFileFailsTheRun_data()
{
    QTest::addColumn<QString>("target");
    QTest::addColumn<bool>("inTheFolder");

    // The folder "missing" is never created, so opening the file fails.
    QTest::newRow("cannot be opened") << "missing/report.txt" << true;
    // Opened, but nothing can be written into it.
    QTest::newRow("full device") << "/dev/full" << false;
}

void TestTextOutput::unwritableFileFailsTheRun()
{
    QFETCH(QString, target);
    QFETCH(bool, inTheFolder);
    if (!inTheFolder && !QFile::exists(target))
        QSKIP("No such device here.");

    Run run;
    // The source is set here and not by toText(), which writes to outputPath() and takes no other
    // target.
    PXReportSource source;
    source.setSourceType(PXReportSource::StringSource);
    source.setReportString(definition(QStringLiteral("<details><detail id=\"D\" height=\"10\" datasource=\"rows\"/></details>")));
    run.report.setReportSource(source);
    // The template has to be valid, or the run would end with the template error before it reached
    // the target file.
    QVERIFY(writeFile(run.templatePath(), "<!-- BEGIN {DH} -->\nx\n<!-- END -->\n"));
    // The temporary folder is not known when the rows are made, so the relative name is completed
    // here. The device path is used as it is.
    if (inTheFolder)
        target = run.dir.filePath(target);
    QVERIFY(!run.report.runReportToText(target, run.templatePath()));
    QCOMPARE(run.report.lastErrorMsg(), QStringLiteral("The file \"%1\" could not be written.").arg(target));
}

void TestTextOutput::otherFailuresKeepTheirMessage()
{
    Run run;
    // The cast holds because Run registers a MemoryDataSource under this name. The failure is set
    // up before toText() loads the definition and starts the run.
    static_cast<MemoryDataSource *>(run.report.reportDef()->dataSource(QStringLiteral("rows")))
        ->failOpen(1, QStringLiteral("gone"));
    QVERIFY(!run.toText(definition(QStringLiteral("<details><detail id=\"D\" height=\"10\" datasource=\"rows\"/>"
                                                  "</details>")),
                        "<!-- BEGIN {DH} -->\nx\n<!-- END -->\n"));
    // Template and target are both fine here, so the run can only fail at the data source. Its
    // message must come through and not be replaced by one about the file or a block.
    QCOMPARE(run.report.lastErrorMsg(), QStringLiteral("Cannot open datasource \"rows\"\nError: gone"));
}

// The test class is declared in this source file, so the generated code for its slots is included
// below. Without it the program would not link.
QTEST_MAIN(TestTextOutput)
#include "tst_textoutput.moc"
