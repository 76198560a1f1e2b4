/*
 * Feeds small XML documents to the XML report data source and checks the columns, rows, cursor
 * moves, parameters and error texts that come out. A method ending in _data fills a table, and
 * QtTest calls the method of the same name without that ending once for each row of it. Some tests
 * build the source by hand, others let a report definition create it, and two run a whole report
 * to see the values as printed text. A source needs its specification or file name before open(),
 * and its rows are gone after close().
 */
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

#include "engine/definition/pxreportdef.h"
#include "engine/definition/pxreporterror.h"
#include "engine/datasources/pxreportxmldatasource.h"
#include "tests/support/datasourcerun.h"
#include "tests/support/testhttpserver.h"

namespace {

// Every row, the values of its columns joined by "|", a value the row lacks shown as "-".
QStringList allRows(PXReportDataSource *source)
{
    QStringList rows;
    for (int r = 0; r < source->rowCount(); ++r) {
        if (!source->seek(r))
            break;
        QStringList values;
        for (int c = 0; c < source->columnCount(); ++c) {
            bool ok = false;
            // The ok flag decides, not the value: a value that is there but empty adds an empty
            // string, so "1|" and "1|-" stay different rows.
            const QVariant value = source->value(c, &ok);
            values << (ok ? value.toString() : QStringLiteral("-"));
        }
        rows << values.join(QLatin1Char('|'));
    }
    return rows;
}

// Two sections under one root, so the id of a source decides which of them it reads. The id on the
// value 3 has to change nothing: the expected row of A is still 3|4.
const QString SharedDocument = QStringLiteral(
    "<data><datasources>"
    "<datasource id=\"A\"><columns><column>x</column><column>y</column></columns>"
    "<row><d>1</d><d>2</d></row><row><d id=\"ignored\">3</d><d>4</d></row></datasource>"
    "<datasource id=\"B\"><columns><column>z</column></columns><row><d>9</d></row></datasource>"
    "</datasources></data>");

} // namespace

class TestXMLDataSource : public QObject
{
    Q_OBJECT

private slots:
    void documents_data();
    void documents();
    void columnIndexByName_data();
    void columnIndexByName();
    void navigation();
    void parametersReachTheReport();
    void malformedDocuments_data();
    void malformedDocuments();
    void fileAndHttpSources();
};

void TestXMLDataSource::documents_data()
{
    QTest::addColumn<QString>("id");
    QTest::addColumn<QString>("document");
    QTest::addColumn<QStringList>("columns");
    QTest::addColumn<QStringList>("rows");

    QTest::newRow("own section") << "A" << SharedDocument << QStringList{"x", "y"} << QStringList{"1|2", "3|4"};
    QTest::newRow("another source's section") << "B" << SharedDocument << QStringList{"z"} << QStringList{"9"};
    // The document has sections, but none for C. That is no error: open() succeeds with no columns
    // and no rows.
    QTest::newRow("no section") << "C" << SharedDocument << QStringList{} << QStringList{};
    QTest::newRow("outside any section") << "C" << "<r><columns><column>a</column></columns><row><d>v</d></row></r>"
                                         << QStringList{"a"} << QStringList{"v"};
    // A datasource element without an id is not taken as the section of A, so its column is left
    // out.
    QTest::newRow("section without id") << "A" << "<r><datasource><columns><column>a</column></columns></datasource></r>"
                                        << QStringList{} << QStringList{};
    QTest::newRow("short row") << "A"
                               << "<r><columns><column>a</column><column>b</column></columns><row><d>1</d></row></r>"
                               << QStringList{"a", "b"} << QStringList{"1|-"};
    QTest::newRow("columns again restart the list")
        << "A" << "<r><columns><column>a</column></columns><columns><column>b</column></columns></r>"
        << QStringList{"b"} << QStringList{};
    QTest::newRow("values outside rows ignored")
        << "A" << "<r><columns><column>a</column></columns><d>stray</d><row><d>1</d></row></r>" << QStringList{"a"}
        << QStringList{"1"};
    QTest::newRow("entities and CDATA") << "A" << "<r><columns><column>a&amp;b</column></columns>"
                                                  "<row><d><![CDATA[<x>]]></d></row></r>"
                                        << QStringList{"a&b"} << QStringList{"<x>"};
}

void TestXMLDataSource::documents()
{
    QFETCH(QString, id);
    QFETCH(QString, document);
    QFETCH(QStringList, columns);
    QFETCH(QStringList, rows);

    PXReportDef def;
    // The document travels as the text of the datasource element, so its markup is escaped once
    // and the definition reader undoes that. The a&amp;b of the entity case is sent as
    // a&amp;amp;b; without the extra step the source would get a bare ampersand, which is not
    // well-formed XML.
    QCOMPARE(readDataSources(def, QStringLiteral("<datasource id=\"%1\" type=\"xml\">%2</datasource>")
                                      .arg(id, document.toHtmlEscaped())),
             QString());
    PXReportDataSource *source = def.dataSource(id);
    QVERIFY(source);
    source->setErrorRecord(def.errorRecord());
    QVERIFY2(source->open(), qPrintable(def.errorRecord()->errorMessage()));
    QCOMPARE(source->columnNames(), columns);
    QCOMPARE(source->rowCount(), rows.size());
    QCOMPARE(allRows(source), rows);
    QVERIFY(def.errorRecord()->isOK());
}

void TestXMLDataSource::columnIndexByName_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<int>("index");

    QTest::newRow("name") << "y" << 1;
    QTest::newRow("case-sensitive") << "Y" << -1;
    // No column is called col1, so the digits after col are taken as an index counted from 0,
    // which gives y.
    QTest::newRow("col form") << "col1" << 1;
    // What follows col is no number, and the index is then 0, the first column, not -1.
    QTest::newRow("col without number") << "colx" << 0;
    QTest::newRow("unknown") << "z" << -1;
}

void TestXMLDataSource::columnIndexByName()
{
    QFETCH(QString, name);
    QFETCH(int, index);

    PXReportXMLDataSource source;
    source.setId(QStringLiteral("A"));
    source.setSpecification(SharedDocument);
    QVERIFY(source.open());
    QCOMPARE(source.columnIndexByName(name), index);
    // Starts as true, so value() has to clear it for an unknown name.
    bool ok = true;
    // No seek comes before this, so open() itself must leave the cursor on a row that has the
    // value.
    const QVariant value = source.value(name, &ok);
    QCOMPARE(ok, index >= 0);
    QCOMPARE(value.isValid(), index >= 0);
}

void TestXMLDataSource::navigation()
{
    PXReportXMLDataSource source;
    source.setSpecification(QStringLiteral("<r><columns><column>n</column></columns>"
                                           "<row><d>0</d></row><row><d>1</d></row><row><d>2</d></row></r>"));
    QVERIFY(!source.seek(0));
    QVERIFY(!source.close());
    QVERIFY(source.open());
    // A second open() is refused and leaves the three rows as they are, not doubled to six.
    QVERIFY(!source.open());
    QCOMPARE(source.rowCount(), 3);

    QVERIFY(source.last());
    QCOMPARE(source.currentRow(), 2);
    QVERIFY(!source.hasNext());
    QVERIFY(!source.next());
    QVERIFY(source.eofFlag());
    // Row -1 is accepted, unlike row 7 further down, and the cursor is on the last row afterwards.
    QVERIFY(source.seek(-1));
    QCOMPARE(source.currentRow(), 2);
    QVERIFY(source.seek(1));
    QCOMPARE(source.value(QStringLiteral("n")).toString(), QStringLiteral("1"));
    // A row past the end is refused, yet the cursor does not stay on row 1: it ends up on the last
    // row, 2.
    QVERIFY(!source.seek(7));
    QCOMPARE(source.currentRow(), 2);
    QVERIFY(source.first());
    QVERIFY(!source.previous());
    QVERIFY(source.bofFlag());
    QCOMPARE(source.currentRow(), 0);

    QVERIFY(source.close());
    QCOMPARE(source.rowCount(), 0);
    QVERIFY(!source.isValid());
    // Opened again, the document is read again.
    QVERIFY(source.open());
    QCOMPARE(source.rowCount(), 3);
}

void TestXMLDataSource::parametersReachTheReport()
{
    // Who is given twice, and the later value, second, has to win.
    const QString document = QStringLiteral("<r><parameters><d id=\"Who\">first</d><d id=\"Who\">second</d>"
                                            "<d id=\"Lot\">L-7</d></parameters>"
                                            "<columns><column>n</column></columns>"
                                            "<row><d>1</d></row><row><d>2</d></row></r>");
    const DetailRun run = runDetail(QStringLiteral("<datasource id=\"x\" type=\"xml\">%1</datasource>")
                                        .arg(document.toHtmlEscaped()),
                                    QStringLiteral("x"), QStringLiteral("$D{x.n} $P{Who} $P{Lot}"));
    QVERIFY2(run.result && !run.hasError, qPrintable(run.error));
    QCOMPARE(run.rows, (QStringList{"1 second L-7", "2 second L-7"}));
    QCOMPARE(run.parameters.value(QStringLiteral("Who")).toString(), QStringLiteral("second"));
}

void TestXMLDataSource::malformedDocuments_data()
{
    QTest::addColumn<QString>("document");
    QTest::addColumn<QString>("error");
    // columnsKept is the number of columns read in full before the fault; they stay in the source
    // although open() fails.
    QTest::addColumn<int>("columnsKept");

    QTest::newRow("empty") << "" << "Premature end of document." << 0;
    // The columns element is complete, so a is kept; the row never ends and is not counted.
    QTest::newRow("unclosed") << "<r><columns><column>a</column></columns><row><d>1</d>" << "Premature end of document."
                              << 1;
    QTest::newRow("mismatched tags") << "<r><row><d>1</row></r>" << "Opening and ending tag mismatch." << 0;
    QTest::newRow("element inside a column") << "<r><columns><column>a<b/></column></columns></r>"
                                             << "Expected character data." << 0;
    // Nested entities must not expand without end.
    QString laughs = QStringLiteral("<!DOCTYPE r [<!ENTITY a \"aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa\">");
    // Ten entities, b to k, each made of ten references to the one before. One b is 10 times a,
    // one c 100 times, and the single k in the document would be 10^10 times a.
    for (char c = 'b'; c <= 'k'; ++c)
        laughs += QStringLiteral("<!ENTITY %1 \"%2\">")
                      .arg(QString(QLatin1Char(c)), QStringLiteral("&%1;").arg(QLatin1Char(c - 1)).repeated(10));
    laughs += QStringLiteral("]><r><columns><column>&k;</column></columns></r>");
    QTest::newRow("entity expansion") << laughs
                                      << "Entity expands to more characters than the entity expansion limit." << 0;
}

void TestXMLDataSource::malformedDocuments()
{
    QFETCH(QString, document);
    QFETCH(QString, error);
    QFETCH(int, columnsKept);

    PXReportDef def;
    PXReportXMLDataSource source(&def);
    source.setErrorRecord(def.errorRecord());
    source.setSpecification(document);
    QVERIFY(!source.open());
    QVERIFY(!source.isOpened());
    QVERIFY(def.errorRecord()->isError());
    QCOMPARE(def.errorRecord()->errorCode(), -1);
    QCOMPARE(def.errorRecord()->errorMessage(), error);
    QCOMPARE(source.columnCount(), columnsKept);
    QCOMPARE(source.rowCount(), 0);
}

void TestXMLDataSource::fileAndHttpSources()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString name = dir.filePath(QStringLiteral("data.xml"));
    {
        // The block closes the file, and with that writes out its buffer, before the source opens
        // it.
        QFile file(name);
        QVERIFY(file.open(QIODevice::WriteOnly));
        // The bytes are Latin-1, as the XML declaration says, with one byte each for ü and ß. Read
        // as UTF-8 they would be invalid, so the test fails if the declaration is ignored.
        file.write(QStringLiteral("<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?><r><columns><column>n</column>"
                                  "</columns><row><d>Grüße</d></row></r>")
                       .toLatin1());
    }

    PXReportDef def;
    PXReportXMLDataSource source(&def);
    source.setErrorRecord(def.errorRecord());
    source.setSourceKind(PXReportDataSource::FileSource);
    source.setFileName(name);
    QVERIFY2(source.open(), qPrintable(def.errorRecord()->errorMessage()));
    QCOMPARE(allRows(&source), QStringList{QStringLiteral("Grüße")});
    QVERIFY(source.close());

    source.setFileName(dir.filePath(QStringLiteral("missing.xml")));
    QVERIFY(!source.open());
    QCOMPARE(def.errorRecord()->errorMessage(), QStringLiteral("Cannot open file %1").arg(dir.filePath("missing.xml")));

    PXReportXMLDataSource ftp;
    ftp.setSourceKind(PXReportDataSource::FtpSource);
    QVERIFY(!ftp.open());

    TestHttpServer server;
    QVERIFY(server.listen());
    server.serve(QStringLiteral("/data.xml"), SharedDocument.toUtf8(), "application/xml");
    // With source="http" the text of the element is the address to fetch. The id A also picks the
    // section in the document that comes back.
    const QString element = QStringLiteral("<datasource id=\"A\" type=\"xml\" source=\"http\">%1</datasource>");
    const DetailRun run = runDetail(element.arg(server.url(QStringLiteral("/data.xml"))), QStringLiteral("A"),
                                    QStringLiteral("$D{A.x}-$D{A.y}"));
    QVERIFY2(run.result && !run.hasError, qPrintable(run.error));
    QCOMPARE(run.rows, (QStringList{"1-2", "3-4"}));

    // A failed download is an empty document.
    const DetailRun failed = runDetail(element.arg(server.url(QStringLiteral("/nothing"))), QStringLiteral("A"),
                                       QStringLiteral("$D{A.x}"));
    // The error is the one that malformedDocuments_data() lists for an empty document.
    QVERIFY(failed.hasError);
    QVERIFY2(failed.error.contains(QLatin1String("Premature end of document.")), qPrintable(failed.error));
}

QTEST_MAIN(TestXMLDataSource)
#include "tst_xmldatasource.moc"
