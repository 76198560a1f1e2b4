/*
 * Exercises the string list data source in two ways: through a whole report run that prints one
 * descriptor for each row, and directly on a source object that the test opens and moves itself.
 * The element text names a list by its listID, and the lines come from the definition's
 * stringLists(), so a list has to be inserted under that key before the source is opened. Each
 * line is one row, and the delimiter set on the element cuts it into columns.
 */
#include <QtTest>

#include "engine/definition/pxreportdef.h"
#include "engine/definition/pxreporterror.h"
#include "engine/datasources/pxreportstringlistdatasource.h"
#include "tests/support/datasourcerun.h"

namespace {

// The %1 takes further attributes, such as the delimiter. The listID has to equal the key used
// with stringLists().insert, or open fails.
const QString ListElement = QStringLiteral("<datasource id=\"list\" type=\"list\" listID=\"L\" %1/>");

} // namespace

class TestStringListDataSource : public QObject
{
    Q_OBJECT

private slots:
    void rowsOfARun_data();
    void rowsOfARun();
    void delimiters_data();
    void delimiters();
    void navigationStaysWithinTheLines();
    void unregisteredListFailsToOpen();
};

// The lines are "a;b;c" and "d;e;f", and columns count from 0, so both "col1" and "2" are valid
// forms: the first gives b and e, the second c and f.
void TestStringListDataSource::rowsOfARun_data()
{
    QTest::addColumn<QString>("descriptor");
    QTest::addColumn<QStringList>("rows");

    QTest::newRow("column by col name") << "$D{list.col1}" << QStringList{"b", "e"};
    QTest::newRow("column by number") << "$D{list.2}" << QStringList{"c", "f"};
    QTest::newRow("other name is column 0") << "$D{list.x}" << QStringList{"a", "d"};
    // The brackets make an empty value visible: a column outside the line still prints once for
    // each row, as "[]", and is no error.
    QTest::newRow("past the last column") << "[$D{list.col3}]" << QStringList{"[]", "[]"};
    QTest::newRow("negative column") << "[$D{list.-2}]" << QStringList{"[]", "[]"};
    // The number after the comma fixes the row, counted from 0, so both printed rows read "d" from
    // the second line whatever the current row is.
    QTest::newRow("another row") << "$D{list.col0,1}" << QStringList{"d", "d"};
}

void TestStringListDataSource::rowsOfARun()
{
    QFETCH(QString, descriptor);
    QFETCH(QStringList, rows);

    const DetailRun run = runDetail(ListElement.arg(QStringLiteral("columnDelimiter=\"semicolon\"")),
                                    QStringLiteral("list"), descriptor, [](PXReport &report) {
                                        report.reportDef()->stringLists().insert(QStringLiteral("L"),
                                                                                 {"a;b;c", "d;e;f"});
                                    });
    QVERIFY2(run.result && !run.hasError, qPrintable(run.error));
    QCOMPARE(run.rows, rows);
}

void TestStringListDataSource::delimiters_data()
{
    // Several lines also hold a separator that is not the chosen one. It has to stay inside the
    // field, as in "a,b;c" cut at the comma, where the second field is "b;c".
    QTest::addColumn<QString>("attributes");
    QTest::addColumn<QString>("line");
    QTest::addColumn<int>("columns");
    QTest::addColumn<QString>("second");

    QTest::newRow("tab by default") << "" << "a\tb,c" << 2 << "b,c";
    QTest::newRow("comma") << "columnDelimiter=\"comma\"" << "a,b;c" << 2 << "b;c";
    QTest::newRow("semicolon") << "columnDelimiter=\"semicolon\"" << "a;b;c" << 3 << "b";
    QTest::newRow("space") << "columnDelimiter=\"space\"" << "a b c d" << 4 << "b";
    QTest::newRow("vbar") << "columnDelimiter=\"vbar\"" << "a|b" << 2 << "b";
    // Only the first character of customDelimChar cuts the line: "#x" gives three columns for
    // "a#b#c".
    QTest::newRow("custom") << "columnDelimiter=\"custom\" customDelimChar=\"#x\"" << "a#b#c" << 3 << "b";
    // With no character given, the delimiter falls back to the tab, so "#" stays in the second
    // field. An unknown name falls back in the same way.
    QTest::newRow("custom without its character") << "columnDelimiter=\"custom\"" << "a\tb#c" << 2 << "b#c";
    QTest::newRow("unknown name") << "columnDelimiter=\"colon\"" << "a\tb:c" << 2 << "b:c";
}

void TestStringListDataSource::delimiters()
{
    QFETCH(QString, attributes);
    QFETCH(QString, line);
    QFETCH(int, columns);
    QFETCH(QString, second);

    PXReportDef def;
    def.stringLists().insert(QStringLiteral("L"), {line});
    QCOMPARE(readDataSources(def, ListElement.arg(attributes)), QString());
    auto *source = qobject_cast<PXReportStringListDataSource *>(def.dataSource(QStringLiteral("list")));
    QVERIFY(source);
    QVERIFY(source->open());
    QCOMPARE(source->columnCount(), columns);
    bool ok = false;
    QCOMPARE(source->value(1, &ok).toString(), second);
    QVERIFY(ok);
}

void TestStringListDataSource::navigationStaysWithinTheLines()
{
    PXReportStringListDataSource source;
    source.setLines({"a", "b"});
    QVERIFY(source.open());
    QCOMPARE(source.rowCount(), 2);

    // Opening already stands on row 0, so one step reaches row 1, the last of the two.
    QVERIFY(source.next());
    QVERIFY(!source.hasNext());
    QVERIFY(!source.next());
    QCOMPARE(source.currentRow(), 1);
    QVERIFY(source.eofFlag());
    QCOMPARE(source.value(0).toString(), QStringLiteral("b"));

    // The two ends differ: a row past the end is refused and the position kept, while a negative
    // row is moved up to 0 and counts as success.
    QVERIFY(!source.seek(5));
    QCOMPARE(source.currentRow(), 1);
    QVERIFY(source.seek(-3));
    QCOMPARE(source.currentRow(), 0);
    QVERIFY(!source.previous());
    QCOMPARE(source.currentRow(), 0);
    QVERIFY(source.bofFlag());
    QVERIFY(source.last());
    QCOMPARE(source.value(QStringLiteral("col0")).toString(), QStringLiteral("b"));

    // Without lines nothing is read from outside the list.
    PXReportStringListDataSource empty;
    // A true result from last() does not prove that there is a row; value() reports that through
    // ok, which starts as true here so that the check shows it was cleared.
    QVERIFY(empty.last());
    bool ok = true;
    QVERIFY(!empty.value(0, &ok).isValid());
    QVERIFY(!ok);
    QCOMPARE(empty.columnCount(), 0);
}

void TestStringListDataSource::unregisteredListFailsToOpen()
{
    PXReportDef def;
    QCOMPARE(readDataSources(def, ListElement.arg(QString())), QString());
    PXReportDataSource *source = def.dataSource(QStringLiteral("list"));
    QVERIFY(source);
    source->setErrorRecord(def.errorRecord());
    QVERIFY(!source->open());
    QCOMPARE(def.errorRecord()->errorMessage(), QStringLiteral("No StringList added to datasource"));
    QCOMPARE(def.errorRecord()->errorCode(), -1);

    // No callback registers a list here, so the same failure has to come through the run as its
    // error, with no row printed.
    const DetailRun run = runDetail(ListElement.arg(QString()), QStringLiteral("list"), QStringLiteral("x"));
    QVERIFY(run.hasError);
    QVERIFY2(run.error.contains(QLatin1String("No StringList added to datasource")), qPrintable(run.error));
    QVERIFY(run.rows.isEmpty());
}

QTEST_MAIN(TestStringListDataSource)
#include "tst_stringlistdatasource.moc"
