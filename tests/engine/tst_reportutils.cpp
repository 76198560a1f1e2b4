/*
 * Exercises the free functions for report file names, text files, random strings, statistics,
 * integer lists, alignment flags and packed positions. Part of what they read is process-wide: the
 * current folder, an environment variable, an application property and the report path.
 * initTestCase therefore moves the process into a temporary folder once, and init clears the other
 * three before each test function and each table row, so no test depends on what ran before it. A
 * slot ending in _data fills the table whose rows the slot of the same name then fetches.
 */
#include <QtTest>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QThread>

#include "engine/pxreportutils.h"

class TestReportUtils : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void init();

    void fileNameTemplates_data();
    void fileNameTemplates();
    void pxreportDirAndRootTemplates();
    void relativeNamesUseTheProcessReportPathWhenNoFolderIsGiven();
    void runsWithOwnFoldersDoNotSeeEachOther();
    void setReportPathTakesTheFolderPart_data();
    void setReportPathTakesTheFolderPart();

    void readTextFileDropsEmptyLines();
    void readTextFileFailures();
    void writeTextFileUsesCodecAndReplaces();

    void randomStringUsesTheAlphabet();
    void standardDeviation_data();
    void standardDeviation();
    void intLists_data();
    void intLists();
    void horizontalAlignmentIndex_data();
    void horizontalAlignmentIndex();
    void positionKeys_data();
    void positionKeys();
    void positionKeysOrderByRowThenColumn();

private:
    // Removed with its content when the test object goes, by which time cleanupTestCase has moved
    // the process out of it.
    QTemporaryDir m_dir;
    QString m_oldCurrent;
    QString m_folder; // the report folder used by the table tests
};

void TestReportUtils::initTestCase()
{
    // A failure here stops the run before any test function, so the tests can rely on the folder
    // and on m_folder.
    QVERIFY(m_dir.isValid());
    // A current folder of our own, with one existing relative file.
    m_oldCurrent = QDir::currentPath();
    QVERIFY(QDir::setCurrent(m_dir.path()));
    QFile existing(QStringLiteral("exists.txt"));
    // Opening for writing creates the empty file; it lands in m_dir because the current folder was
    // changed first.
    QVERIFY(existing.open(QIODevice::WriteOnly));
    // Must be set here, since the _data slots build their expected names from it and initTestCase
    // runs before them. The folder need not exist.
    m_folder = QStringLiteral("/reports/certs");
}

void TestReportUtils::cleanupTestCase()
{
    QDir::setCurrent(m_oldCurrent);
}

void TestReportUtils::init()
{
    qunsetenv("PXREPORT_DIR");
    // An invalid QVariant removes the dynamic property rather than storing an empty value.
    qApp->setProperty("PXREPORT_ROOT_DIR", QVariant());
    setReportPath(QString());
}

void TestReportUtils::fileNameTemplates_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("expected");

    // Expected values come from the same Qt calls on every machine, so no path of a particular
    // system is built in.
    const QString temp = QDir::tempPath();
    const QString home = QDir::homePath();
    const QString curr = m_dir.path();

    QTest::newRow("{TEMP}") << "{TEMP}/logo.png" << temp + "/logo.png";
    QTest::newRow("%TEMP%") << "%TEMP%/logo.png" << temp + "/logo.png";
    // Both spellings are replaced within one name. The result starts with the home folder and is
    // thus absolute, so the report folder is not put before it.
    QTest::newRow("{HOME} and %HOME%") << "{HOME}/a;%HOME%/b" << home + "/a;" + home + "/b";
    QTest::newRow("{CURR}") << "{CURR}/data.csv" << curr + "/data.csv";
    // Templates are case-sensitive: the lower-case one stays and the name is relative.
    QTest::newRow("lower-case template") << "{temp}/logo.png" << m_folder + "/{temp}/logo.png";
    QTest::newRow("http untouched, blanks included") << "http://host/a.png " << "http://host/a.png ";
    // The test for a URL sees the name before it is trimmed. The blank hides the "http", so the
    // name is then trimmed and treated as a relative one.
    QTest::newRow("leading blank is no url") << " http://host/a.png" << m_folder + "/http://host/a.png";
    QTest::newRow("relative missing file") << "images/logo.png" << m_folder + "/images/logo.png";
    QTest::newRow("trimmed first") << "  images/logo.png  " << m_folder + "/images/logo.png";
    // A file found from the current folder wins over the report folder; this row needs the
    // exists.txt that initTestCase made.
    QTest::newRow("relative existing file") << "exists.txt" << "exists.txt";
    QTest::newRow("unresolved reference stays relative") << "$P{dir}/logo.png" << "$P{dir}/logo.png";
    QTest::newRow("absolute stays") << "/opt/logo.png" << "/opt/logo.png";
    QTest::newRow("empty stays empty") << "" << "";
}

void TestReportUtils::fileNameTemplates()
{
    QFETCH(QString, name);
    QFETCH(QString, expected);
    evaluateFileName(name, m_folder);
    QCOMPARE(name, expected);
}

void TestReportUtils::pxreportDirAndRootTemplates()
{
    QString name = QStringLiteral("{PXREPORT_DIR}/base.xml");
    evaluateFileName(name, m_folder);
    // The unset variable is replaced by nothing, which leaves an absolute name, so m_folder plays
    // no part.
    QCOMPARE(name, QStringLiteral("/base.xml"));

    // The trailing slash is deliberate: joined with "/base.xml" it must not give a double slash.
    qputenv("PXREPORT_DIR", "/srv/reports/");
    name = QStringLiteral("{PXREPORT_DIR}/base.xml");
    evaluateFileName(name, m_folder);
    QCOMPARE(name, QStringLiteral("/srv/reports/base.xml"));

    name = QStringLiteral("{ROOT}/x.png");
    evaluateFileName(name, m_folder);
    // {ROOT} comes from the application property alone: PXREPORT_DIR is set by now and has no
    // effect on it.
    QCOMPARE(name, QStringLiteral("/x.png"));

    qApp->setProperty("PXREPORT_ROOT_DIR", QStringLiteral("/opt/pelorin"));
    name = QStringLiteral("{ROOT}/x.png");
    evaluateFileName(name, m_folder);
    QCOMPARE(name, QStringLiteral("/opt/pelorin/x.png"));
}

void TestReportUtils::relativeNamesUseTheProcessReportPathWhenNoFolderIsGiven()
{
    // Nothing set yet: a relative name must not become a name under "/".
    QString name = QStringLiteral("logo.png");
    evaluateFileName(name);
    QCOMPARE(name, QStringLiteral("logo.png"));

    setReportPath(QStringLiteral("/data/formats/cert.xml"));
    QCOMPARE(reportPath(), QStringLiteral("/data/formats"));
    // The name is still "logo.png" from the first call, so the same input now resolves differently
    // only because a report path is set.
    evaluateFileName(name);
    QCOMPARE(name, QStringLiteral("/data/formats/logo.png"));
}

void TestReportUtils::runsWithOwnFoldersDoNotSeeEachOther()
{
    // Two runs on two threads, each resolving against its own folder while the other keeps
    // overwriting the process-wide path.
    auto run = [](const QString &folder, QStringList *results) {
        for (int i = 0; i < 500; ++i) {
            setReportPath(folder + QStringLiteral("/def.xml"));
            QString name = QStringLiteral("logo.png");
            evaluateFileName(name, folder);
            results->append(name);
        }
    };
    QStringList a, b;
    QThread *ta = QThread::create(run, QStringLiteral("/runs/a"), &a);
    QThread *tb = QThread::create(run, QStringLiteral("/runs/b"), &b);
    ta->start();
    tb->start();
    // The lists belong to the threads until they have finished; only after both waits may they be
    // read here.
    QVERIFY(ta->wait(10000));
    QVERIFY(tb->wait(10000));
    delete ta;
    delete tb;
    QCOMPARE(a.size(), 500);
    // removeAll returns how many entries it took out, so 500 means that not one name was resolved
    // against the other run's folder.
    QCOMPARE(a.removeAll(QStringLiteral("/runs/a/logo.png")), 500);
    QCOMPARE(b.removeAll(QStringLiteral("/runs/b/logo.png")), 500);
    const QString last = reportPath();
    // Whichever thread wrote last wins. Either folder is right, but a mixture of the two or an
    // empty path is not.
    QVERIFY(last == QLatin1String("/runs/a") || last == QLatin1String("/runs/b"));
}

void TestReportUtils::setReportPathTakesTheFolderPart_data()
{
    QTest::addColumn<QString>("fileName");
    QTest::addColumn<QString>("folder");
    QTest::newRow("absolute") << "/a/b/c.xml" << "/a/b";
    QTest::newRow("relative") << "formats/c.xml" << "formats";
    QTest::newRow("bare name") << "Certificate A" << ".";
}

void TestReportUtils::setReportPathTakesTheFolderPart()
{
    QFETCH(QString, fileName);
    QFETCH(QString, folder);
    setReportPath(fileName);
    QCOMPARE(reportPath(), folder);
    QCOMPARE(folderOfFile(fileName), folder);
}

void TestReportUtils::readTextFileDropsEmptyLines()
{
    const QString path = m_dir.filePath(QStringLiteral("lines.txt"));
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    // Written as bytes, so "\r\n" reaches the disk unchanged. Reading drops the empty second line
    // and the carriage return, keeps the line of two blanks, and ends the last line with a newline
    // it did not have.
    file.write("a\n\nb\r\n  \nc");
    file.close();

    // The old text shows that the content is replaced, not appended to.
    QString content = QStringLiteral("old");
    QVERIFY(readTextFile(path, content));
    QCOMPARE(content, QStringLiteral("a\nb\n  \nc\n"));

    // A relative name is found in the report folder.
    content.clear();
    QVERIFY(readTextFile(QStringLiteral("lines.txt"), content, m_dir.path()));
    QCOMPARE(content, QStringLiteral("a\nb\n  \nc\n"));
}

void TestReportUtils::readTextFileFailures()
{
    // One variable goes through all three failures, so the last comparison shows that none of them
    // touched the caller's text.
    QString content = QStringLiteral("kept");
    QVERIFY(!readTextFile(QStringLiteral("   "), content));
    QVERIFY(!readTextFile(m_dir.filePath(QStringLiteral("missing.txt")), content));
    QVERIFY(!readTextFile(m_dir.path(), content)); // a folder is no text file
    QCOMPARE(content, QStringLiteral("kept"));
}

void TestReportUtils::writeTextFileUsesCodecAndReplaces()
{
    const QString path = m_dir.filePath(QStringLiteral("toc.txt"));
    // Longer than the next text, so bytes left over from it would show if the file were not
    // truncated.
    QVERIFY(writeTextFile(path, QStringLiteral("first, longer text"), QStringLiteral("UTF-8")));
    QVERIFY(writeTextFile(path, QStringLiteral("Gr\u00fc\u00dfe"), QStringLiteral("ISO-8859-1")));
    QFile file(path);
    QVERIFY(file.open(QIODevice::ReadOnly));
    // The literal is split because a hex escape takes every hex digit that follows, and the "e"
    // would become part of it.
    QCOMPARE(file.readAll(), QByteArray("Gr\xfc\xdf" "e"));
    file.close();

    // An unknown codec name does not fail the write; the text goes out as UTF-8, here two bytes
    // for one character.
    QVERIFY(writeTextFile(path, QStringLiteral("\u00fc"), QStringLiteral("no such codec")));
    QVERIFY(file.open(QIODevice::ReadOnly));
    QCOMPARE(file.readAll(), QByteArray("\xc3\xbc"));

    // Missing folders are not created for the file.
    QVERIFY(!writeTextFile(m_dir.filePath(QStringLiteral("no/such/folder/x.txt")), QStringLiteral("x"),
                           QStringLiteral("UTF-8")));
}

void TestReportUtils::randomStringUsesTheAlphabet()
{
    const QRegularExpression alphabet(QStringLiteral("^[A-Z0-9]*$"));
    QSet<QString> seen;
    for (int i = 0; i < 50; ++i) {
        const QString s = randomString(5);
        QCOMPARE(s.size(), 5);
        QVERIFY2(alphabet.match(s).hasMatch(), qPrintable(s));
        seen.insert(s);
    }
    // With 36 characters there are 36^5, about 60 million, strings of length five, so repeats
    // among 50 are very unlikely. Up to four are tolerated so that chance does not fail the test.
    QVERIFY(seen.size() > 45);
    QCOMPARE(randomString(0), QString());
}

void TestReportUtils::standardDeviation_data()
{
    QTest::addColumn<QList<double>>("values");
    QTest::addColumn<double>("expected");
    QTest::newRow("empty") << QList<double>() << 0.0;
    QTest::newRow("one value") << QList<double>{7} << 0.0;
    // The mean is 5 and the squared distances add up to 32. Divided by 8 that is 4, whose root is
    // 2; dividing by 7, as for a sample, would give about 2.14.
    QTest::newRow("population, not sample") << QList<double>{2, 4, 4, 4, 5, 5, 7, 9} << 2.0;
    QTest::newRow("two values") << QList<double>{1, 3} << 1.0;
}

void TestReportUtils::standardDeviation()
{
    QFETCH(QList<double>, values);
    QFETCH(double, expected);
    // The leading colons are needed: inside the class the plain name means this test slot, not the
    // function under test.
    QCOMPARE(::standardDeviation(values), expected);
}

void TestReportUtils::intLists_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QList<int>>("list");
    QTest::addColumn<QString>("backToText");
    QTest::newRow("plain") << "1,2,3" << QList<int>{1, 2, 3} << "1,2,3";
    // The pieces are "", "4", "", "x" and "". Empty ones vanish while "x" counts as 0, so the way
    // back to text does not restore the input.
    QTest::newRow("empty pieces dropped, junk is 0") << ",4,,x," << QList<int>{4, 0} << "4,0";
    QTest::newRow("empty") << "" << QList<int>() << "";
    QTest::newRow("negative") << "-5" << QList<int>{-5} << "-5";
}

void TestReportUtils::intLists()
{
    QFETCH(QString, text);
    QFETCH(QList<int>, list);
    QFETCH(QString, backToText);
    // Filled beforehand to show that parsing clears the list, also for an empty text.
    QList<int> parsed{99, 98};
    stringToIntList(text, parsed);
    QCOMPARE(parsed, list);
    QCOMPARE(intListToString(list), backToText);
}

void TestReportUtils::horizontalAlignmentIndex_data()
{
    QTest::addColumn<int>("flags");
    QTest::addColumn<int>("index");
    QTest::newRow("left") << int(Qt::AlignLeft) << 0;
    QTest::newRow("centre") << int(Qt::AlignHCenter | Qt::AlignVCenter) << 1;
    QTest::newRow("right") << int(Qt::AlignRight | Qt::AlignBottom) << 2;
    // With several horizontal flags set, left is taken before centre and centre before right;
    // vertical flags do not count.
    QTest::newRow("left wins") << int(Qt::AlignLeft | Qt::AlignRight) << 0;
    QTest::newRow("centre over right") << int(Qt::AlignHCenter | Qt::AlignRight) << 1;
    QTest::newRow("none") << int(Qt::AlignTop) << 0;
}

void TestReportUtils::horizontalAlignmentIndex()
{
    QFETCH(int, flags);
    QFETCH(int, index);
    QCOMPARE(::horizontalAlignmentIndex(flags), index);
}

void TestReportUtils::positionKeys_data()
{
    QTest::addColumn<int>("x");
    QTest::addColumn<int>("y");
    QTest::addColumn<qint32>("key");
    QTest::newRow("origin") << 0 << 0 << qint32(0);
    QTest::newRow("x low, y high") << 1500 << 2000 << qint32(2000 * 65536 + 1500);
    // 2147450879, which still fits a signed 32-bit value.
    QTest::newRow("largest") << 32767 << 32767 << qint32(32767 * 65536 + 32767);
    // The sign of y stays in the upper half and must not leak into x: the key is -65526, and
    // unpacking gives 10 and -1 again.
    QTest::newRow("negative y") << 10 << -1 << qint32(-65536 + 10);
}

void TestReportUtils::positionKeys()
{
    QFETCH(int, x);
    QFETCH(int, y);
    QFETCH(qint32, key);
    QCOMPARE(packPositionKey(qint16(x), qint16(y)), key);
    QCOMPARE(int(positionKeyX(key)), x);
    QCOMPARE(int(positionKeyY(key)), y);
}

void TestReportUtils::positionKeysOrderByRowThenColumn()
{
    // (x, y) in hundredths of a millimetre.
    const QList<QPair<int, int>> positions{{5000, 1000}, {100, 2000}, {9000, 1000}, {0, 1500}};
    QList<qint32> keys;
    for (const auto &p : positions)
        keys.append(packPositionKey(qint16(p.first), qint16(p.second)));
    // Plain integer order is enough, since y makes up the upper half and x only decides between
    // equal rows: (5000, 1000) gives 65541000, (9000, 1000) gives 65545000 and (0, 1500) gives
    // 98304000.
    std::sort(keys.begin(), keys.end());
    QList<QPair<int, int>> ordered;
    for (qint32 k : keys)
        ordered.append({positionKeyX(k), positionKeyY(k)});
    const QList<QPair<int, int>> expected{{5000, 1000}, {9000, 1000}, {0, 1500}, {100, 2000}};
    QCOMPARE(ordered, expected);
}

// The generated main creates the application object before the tests run; init needs it for qApp.
QTEST_MAIN(TestReportUtils)
#include "tst_reportutils.moc"
