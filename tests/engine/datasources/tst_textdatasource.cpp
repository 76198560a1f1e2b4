/*
 * Exercises the text data source with text from the element itself, a file, an HTTP server and a
 * report parameter. Some tests drive a source object directly through open, first, next and close;
 * others run a whole report and compare the printed rows. Lines are read only as they are reached,
 * so the row count and the reach of last() and seek() depend on how far reading has gone. The
 * first line sets the number of columns and, with hasColumnHeader, gives their names instead of a
 * row.
 */
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

#include "engine/definition/pxreportdef.h"
#include "engine/definition/pxreporterror.h"
#include "engine/datasources/pxreporttextdatasource.h"
#include "tests/support/datasourcerun.h"
#include "tests/support/testhttpserver.h"

namespace {

// The %1 takes attributes and %2 the element's text, which is the data itself, a file name, a URL
// or a parameter name, depending on the source attribute. Both are filled by one arg call, so a
// percent sign in the first value is not taken for a placeholder.
const QString TextElement = QStringLiteral("<datasource id=\"t\" type=\"txt\" %1>%2</datasource>");

// Every row the source gives from its first one on, the fields of one row joined by "|" (one field
// more than the columns, to show what lies past the last one).
QStringList allRows(PXReportDataSource *source)
{
    QStringList rows;
    // The loop below reads a row before it moves on, so a source without rows has to leave here;
    // otherwise it would yield one row of empty fields.
    if (!source->first() || !source->isValid())
        return rows;
    do {
        QStringList fields;
        // The bound includes columnCount() itself: for two columns the indexes are 0, 1 and 2, and
        // the empty third field makes the line "1,2" come out as "1|2|".
        for (int i = 0; i <= source->columnCount(); ++i)
            fields << source->value(i).toString();
        rows << fields.join(QLatin1Char('|'));
    } while (source->next());
    return rows;
}

bool writeFile(const QString &name, const QByteArray &bytes)
{
    QFile file(name);
    // A short write counts as failure too. The file is closed when the function returns, so its
    // bytes are written out before a source opens it. Without the Text flag the line ends are
    // stored as given.
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

} // namespace

class TestTextDataSource : public QObject
{
    Q_OBJECT

private slots:
    void rowsAndColumns_data();
    void rowsAndColumns();
    void columnIndexByName_data();
    void columnIndexByName();
    void readsLazily();
    void fileSourceInARun();
    void fileEncodingAndFailures();
    void httpSource();
    void parameterSource();
    void emptyTextPrintsNoRecord_data();
    void emptyTextPrintsNoRecord();
    void columnLookupOfAClosedSource();
};

void TestTextDataSource::rowsAndColumns_data()
{
    QTest::addColumn<QString>("attributes");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QStringList>("columns");
    QTest::addColumn<QStringList>("rows");

    const QString comma = QStringLiteral("columnDelimiter=\"comma\"");
    const QString header = QStringLiteral("columnDelimiter=\"comma\" hasColumnHeader=\"true\"");
    QTest::newRow("no header") << comma << "a,b,c\n1,2,3" << QStringList{"col0", "col1", "col2"}
                               << QStringList{"a|b|c|", "1|2|3|"};
    QTest::newRow("header") << header << "a,b,c\n1,2,3" << QStringList{"a", "b", "c"} << QStringList{"1|2|3|"};
    QTest::newRow("header names untrimmed") << header << " a ,b\n1,2" << QStringList{" a ", "b"}
                                            << QStringList{"1|2|"};
    QTest::newRow("quotes are no quoting") << comma << "\"x,y\",z" << QStringList{"col0", "col1", "col2"}
                                           << QStringList{"\"x|y\"|z|"};
    // The first line fixes three columns. The line "4" fills just one of them, and the missing two
    // read as empty, like the gap in "1,,3".
    QTest::newRow("empty and missing fields") << comma << "1,,3\n4" << QStringList{"col0", "col1", "col2"}
                                              << QStringList{"1||3|", "4|||"};
    QTest::newRow("empty line is a row") << comma << "a,b\n\nc,d" << QStringList{"col0", "col1"}
                                         << QStringList{"a|b|", "||", "c|d|"};
    // The carriage return does not end up in the last field, and the line end after "1,2" does not
    // start a further row.
    QTest::newRow("windows line ends") << comma << "a,b\r\n1,2\r\n" << QStringList{"col0", "col1"}
                                       << QStringList{"a|b|", "1|2|"};
    QTest::newRow("tab by default") << "" << "a\tb,c" << QStringList{"col0", "col1"} << QStringList{"a|b,c|"};
    QTest::newRow("custom delimiter") << "columnDelimiter=\"custom\" customDelimChar=\"#\"" << "a#b"
                                      << QStringList{"col0", "col1"} << QStringList{"a|b|"};
    QTest::newRow("empty text") << comma << "" << QStringList{} << QStringList{};
    // The names are known from the header even though no data line follows.
    QTest::newRow("header only") << header << "a,b" << QStringList{"a", "b"} << QStringList{};
}

void TestTextDataSource::rowsAndColumns()
{
    QFETCH(QString, attributes);
    QFETCH(QString, text);
    QFETCH(QStringList, columns);
    QFETCH(QStringList, rows);

    PXReportDef def;
    // Escaping keeps the quotes and other special characters of the text valid inside the XML
    // element.
    QCOMPARE(readDataSources(def, TextElement.arg(attributes, text.toHtmlEscaped())), QString());
    PXReportDataSource *source = def.dataSource(QStringLiteral("t"));
    QVERIFY(source);
    // The reader trims the element's text; the source gets it untrimmed here.
    source->setSpecification(text);
    QVERIFY(source->open());
    // The names are there right after open, before any row has been asked for.
    QCOMPARE(source->columnNames(), columns);
    // Unknown while lines are left; none for a text without data lines.
    QCOMPARE(source->rowCount(), rows.isEmpty() ? 0 : -1);
    QCOMPARE(allRows(source), rows);
    QVERIFY(!source->next());
    QVERIFY(source->eofFlag());

    // Opened again after close, it starts over.
    QVERIFY(source->close());
    // A closed source looks its columns up from a stream of its own.
    QCOMPARE(source->columnNames(), columns);
    // The look-up on the closed source must not use up lines of the next reading, so all rows have
    // to appear again.
    QVERIFY(source->open());
    QCOMPARE(allRows(source), rows);
}

void TestTextDataSource::columnIndexByName_data()
{
    QTest::addColumn<bool>("header");
    QTest::addColumn<QString>("name");
    QTest::addColumn<int>("index");

    // With a header only its exact names count, and anything else gives -1. Without one, "col2"
    // and "2" both mean index 2, and an unknown name gives 0, so a mistyped name cannot be told
    // from the first column.
    QTest::newRow("header name") << true << "b" << 1;
    QTest::newRow("header name is case-sensitive") << true << "B" << -1;
    QTest::newRow("header: col form is no name") << true << "col1" << -1;
    QTest::newRow("col form") << false << "col2" << 2;
    QTest::newRow("number") << false << "2" << 2;
    QTest::newRow("other name is column 0") << false << "x" << 0;
}

void TestTextDataSource::columnIndexByName()
{
    QFETCH(bool, header);
    QFETCH(QString, name);
    QFETCH(int, index);

    PXReportTextDataSource source;
    source.setDelimiter(QLatin1Char(','));
    source.setHasColumnHeader(header);
    source.setSpecification(QStringLiteral("a,b,c\n1,2,3"));
    QVERIFY(source.open());
    QCOMPARE(source.columnIndexByName(name), index);
}

void TestTextDataSource::readsLazily()
{
    PXReportTextDataSource source;
    // Before open there is no row to go to, not even row 0.
    QVERIFY(!source.seek(0));
    source.setSpecification(QStringLiteral("1\n2\n3\n4"));
    QVERIFY(source.open());
    QVERIFY(source.first());
    QVERIFY(source.next());
    // Only the lines reached are known: last goes to the last one read so far.
    QVERIFY(source.last());
    // Four lines exist, but first and next have read two, so last() stands on index 1 and
    // hasNext() is still true.
    QCOMPARE(source.currentRow(), 1);
    QVERIFY(source.hasNext());
    // Row 3 exists in the text but has not been read yet, so seek refuses it and the position
    // stays.
    QVERIFY(!source.seek(3));
    QCOMPARE(source.currentRow(), 1);
    // A row below -1 returns true but does not move, unlike the string list source, which goes to
    // row 0.
    QVERIFY(source.seek(-5));
    QCOMPARE(source.currentRow(), 1);
    // Row -1 is the place before the first row: seek accepts it, but the source is then not valid
    // and value() clears ok. Calling first() brings it back to a row.
    QVERIFY(source.seek(-1));
    QVERIFY(!source.isValid());
    bool ok = true;
    QVERIFY(!source.value(0, &ok).isValid());
    QVERIFY(!ok);
    QVERIFY(source.first());
    QVERIFY(!source.previous());
    QVERIFY(source.bofFlag());
    QCOMPARE(source.value(0).toString(), QStringLiteral("1"));

    // A trailing empty line is a row, but last steps back over it.
    PXReportTextDataSource trailing;
    trailing.setSpecification(QStringLiteral("a\nb\n\n"));
    QVERIFY(trailing.open());
    // Reading every row first matters here, since last() knows only the lines already read.
    QCOMPARE(allRows(&trailing), (QStringList{"a|", "b|", "|"}));
    QVERIFY(trailing.last());
    QCOMPARE(trailing.value(0).toString(), QStringLiteral("b"));
}

void TestTextDataSource::fileSourceInARun()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    QVERIFY(writeFile(dir.filePath(QStringLiteral("units-7.txt")), "id;name\n1;alpha\n2;beta\n3;gamma\n"));

    // A relative name, with a parameter in it, found beside the definition.
    const QString element = TextElement.arg(QStringLiteral("source=\"file\" columnDelimiter=\"semicolon\" "
                                                           "hasColumnHeader=\"true\""),
                                            QStringLiteral("units-$P{Lot}.txt"));
    // The parameter Lot turns the name into units-7.txt, and the last argument gives the
    // definition's path, whose directory is where that relative name is looked up. The first line
    // of the file supplies id and name, so three rows remain.
    const DetailRun run = runDetail(
        element, QStringLiteral("t"), QStringLiteral("$D{t.id}=$D{t.name}"),
        [](PXReport &report) { report.addParameter(QStringLiteral("Lot"), QStringLiteral("7")); },
        dir.filePath(QStringLiteral("report.xml")));
    QVERIFY2(run.result && !run.hasError, qPrintable(run.error));
    QCOMPARE(run.rows, (QStringList{"1=alpha", "2=beta", "3=gamma"}));
}

void TestTextDataSource::fileEncodingAndFailures()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString latin1 = dir.filePath(QStringLiteral("latin1.txt"));
    const QString utf8 = dir.filePath(QStringLiteral("utf8.txt"));
    // The umlauts and the sharp s take one byte each in Latin-1 and two in UTF-8, so decoding with
    // the wrong codec would change the compared text.
    QVERIFY(writeFile(latin1, QStringLiteral("Grüße\tÄ").toLatin1()));
    QVERIFY(writeFile(utf8, QStringLiteral("Grüße\tÄ").toUtf8()));

    PXReportDef def;
    PXReportTextDataSource source(&def);
    source.setErrorRecord(def.errorRecord());
    source.setSourceKind(PXReportDataSource::FileSource);

    source.setFileName(latin1);
    source.setEncoding(QStringLiteral("ISO-8859-1"));
    QVERIFY(source.open());
    QCOMPARE(allRows(&source), QStringList{QStringLiteral("Grüße|Ä|")});
    QVERIFY(source.close());

    // The same source is used again with another file and encoding; it is closed before they are
    // changed and opened afterwards.
    source.setFileName(utf8);
    source.setEncoding(QStringLiteral("UTF-8"));
    QVERIFY(source.open());
    QCOMPARE(allRows(&source), QStringList{QStringLiteral("Grüße|Ä|")});
    QVERIFY(source.close());

    // An unknown codec is ignored.
    source.setEncoding(QStringLiteral("no-such-codec"));
    QVERIFY(source.open());
    QVERIFY(source.close());

    // The {TEMP} part is replaced by the system's temporary directory, and the error message shows
    // the resulting path. After the failure the source has to count as closed.
    source.setFileName(QStringLiteral("{TEMP}/pelorin-missing-file.txt"));
    QVERIFY(!source.open());
    QVERIFY(!source.isOpened());
    QCOMPARE(def.errorRecord()->errorMessage(),
             QStringLiteral("Cannot open file %1/pelorin-missing-file.txt").arg(QDir::tempPath()));
    QCOMPARE(def.errorRecord()->errorCode(), -1);

    PXReportTextDataSource ftp;
    ftp.setSourceKind(PXReportDataSource::FtpSource);
    ftp.setFileName(QStringLiteral("ftp://127.0.0.1/x.txt"));
    // An FTP source refuses to open. No error record is set on this one, so the return value is
    // all there is to check.
    QVERIFY(!ftp.open());
}

void TestTextDataSource::httpSource()
{
    TestHttpServer server;
    QVERIFY(server.listen());
    server.serve(QStringLiteral("/rows.txt"), "n\n1\n2\n");

    // A parameter value in the query stays one value of it.
    const QString element = TextElement.arg(QStringLiteral("source=\"http\" hasColumnHeader=\"true\""),
                                            server.url(QStringLiteral("/rows.txt?unit=$P{Unit}&x=1")).toHtmlEscaped());
    const DetailRun run = runDetail(element, QStringLiteral("t"), QStringLiteral("$D{t.n}"), [](PXReport &report) {
        report.addParameter(QStringLiteral("Unit"), QStringLiteral("a&x=2#b"));
    });
    QVERIFY2(run.result && !run.hasError, qPrintable(run.error));
    QCOMPARE(run.rows, (QStringList{"1", "2"}));
    // The value "a&x=2#b" is sent percent-encoded. Left as it is, its "&" would start a second x
    // and its "#" would end the query. The "&" written in the URL itself stays a separator.
    QCOMPARE(server.requestedPaths(), QStringList{"/rows.txt?unit=a%26x%3D2%23b&x=1"});

    // A failed download is a source without rows.
    const DetailRun failed = runDetail(
        TextElement.arg(QStringLiteral("source=\"http\""), server.url(QStringLiteral("/missing.txt"))),
        QStringLiteral("t"), QStringLiteral("$D{t.col0}"));
    // The run still succeeds without an error, whereas a missing file makes open fail.
    QVERIFY2(failed.result && !failed.hasError, qPrintable(failed.error));
    QVERIFY(failed.rows.isEmpty());
}

void TestTextDataSource::parameterSource()
{
    // The element's text is the name of the parameter, and the parameter's value is the data:
    // "a|b" and "c|d" are two lines, and col1 picks b and d.
    const DetailRun run = runDetail(
        TextElement.arg(QStringLiteral("source=\"parameter\" columnDelimiter=\"vbar\""), QStringLiteral("Rows")),
        QStringLiteral("t"), QStringLiteral("$D{t.col1}"),
        [](PXReport &report) { report.addParameter(QStringLiteral("Rows"), QStringLiteral("a|b\nc|d")); });
    QVERIFY2(run.result && !run.hasError, qPrintable(run.error));
    QCOMPARE(run.rows, (QStringList{"b", "d"}));
}

void TestTextDataSource::emptyTextPrintsNoRecord_data()
{
    QTest::addColumn<QString>("attributes");
    // An empty string here means that the run must report no error; otherwise it is the whole
    // message, which ends with the id of the source.
    QTest::addColumn<QString>("error");

    QTest::newRow("empty allowed") << "" << "";
    QTest::newRow("header only, empty allowed") << "hasColumnHeader=\"true\"" << "";
    QTest::newRow("empty forbidden") << "emptyIsForbidden=\"true\"" << "Data not found in datasource: t";
}

void TestTextDataSource::emptyTextPrintsNoRecord()
{
    QFETCH(QString, attributes);
    QFETCH(QString, error);

    // The header case needs one line to serve as the header, while the other cases get no text at
    // all. Both leave the source without a data row.
    const QString text = attributes.contains(QLatin1String("hasColumnHeader")) ? QStringLiteral("n") : QString();
    const DetailRun run = runDetail(TextElement.arg(attributes, text), QStringLiteral("t"), QStringLiteral("$D{t.n}"));
    QVERIFY(run.rows.isEmpty());
    QCOMPARE(run.hasError ? run.error : QString(), error);
}

void TestTextDataSource::columnLookupOfAClosedSource()
{
    PXReportTextDataSource source;
    source.setId(QStringLiteral("t"));
    source.setDelimiter(QLatin1Char(','));
    source.setHasColumnHeader(true);
    source.setSpecification(QStringLiteral("a,b\n1,2"));
    // Each column is listed twice, plain and with the id in front, so the id has to be set first.
    // The names come from the header line although the source was never opened.
    QCOMPARE(source.keywords(), (QStringList{"a", "t.a", "b", "t.b"}));
    QVERIFY(!source.isOpened());
    // The look-up left nothing behind: opening reads from the start.
    QVERIFY(source.open());
    // The header is read again on opening and is not returned as a row, which leaves the single
    // data line.
    QCOMPARE(allRows(&source), QStringList{"1|2|"});
}

QTEST_MAIN(TestTextDataSource)
#include "tst_textdatasource.moc"
