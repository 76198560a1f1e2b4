/*
 * Exercises the report's HTTP client against a local test server. Each download() call is expected
 * to return only once the transfer has ended, so the tests read data(), errorCode() and
 * errorText() right after it without waiting for a signal. Code 0 stands for success, -1 for a
 * failed download and -3 for a page that asks for credentials. The paths the server recorded show
 * which requests really went out, including those that redirections caused.
 */
#include <QElapsedTimer>
#include <QProcess>
#include <QSignalSpy>
#include <QSslSocket>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>
#include <QtTest>

#include "engine/datasources/pxreporthttpclient.h"
#include "tests/support/testhttpserver.h"

class TestReportHttpClient : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void download_data();
    void download();
    void authenticationEndsPromptly();
    void limitsEndLikeFailures_data();
    void limitsEndLikeFailures();
    void downloadWhileOneRunsCancelsIt();
    void downloadsOnWorkerThread();
    void certificateErrorsAreNotIgnored();

private:
    TestHttpServer *m_server = nullptr;
};

// Qt Test calls this before every data row as well as every plain test, so requestedPaths() starts
// empty each time and can be compared as a whole list.
void TestReportHttpClient::init()
{
    m_server = new TestHttpServer;
    QVERIFY(m_server->listen());
    m_server->serve(QStringLiteral("/plain.txt"), "hello\nworld");
    m_server->serve(QStringLiteral("/b/final.txt"), "final answer");
    // A relative target is resolved against the path that redirected: "../b/final.txt" from
    // /a/start gives /b/final.txt. The two hops below cover a full URL and an absolute path.
    m_server->redirect(QStringLiteral("/a/start"), "../b/final.txt");
    m_server->redirect(QStringLiteral("/hop1"), m_server->url(QStringLiteral("/hop2")).toUtf8(), 301);
    m_server->redirect(QStringLiteral("/hop2"), "/b/final.txt", 307);
    m_server->serve(QStringLiteral("/broken"), "an error page", "text/html", 500);
    m_server->redirect(QStringLiteral("/to-file"), "file:///etc/hostname");
    m_server->redirect(QStringLiteral("/loop"), "/loop");
}

void TestReportHttpClient::cleanup()
{
    delete m_server;
    m_server = nullptr;
}

void TestReportHttpClient::download_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<QByteArray>("data");
    QTest::addColumn<int>("code");
    QTest::addColumn<QString>("errorPart");
    QTest::addColumn<QStringList>("requests");

    QTest::newRow("content") << "/plain.txt" << QByteArray("hello\nworld") << 0 << "" << QStringList{"/plain.txt"};
    QTest::newRow("relative redirection") << "/a/start" << QByteArray("final answer") << 0 << ""
                                          << QStringList{"/a/start", "/b/final.txt"};
    QTest::newRow("redirection chain") << "/hop1" << QByteArray("final answer") << 0 << ""
                                       << QStringList{"/hop1", "/hop2", "/b/final.txt"};
    QTest::newRow("not found") << "/missing" << QByteArray() << -1 << "Not Found" << QStringList{"/missing"};
    // The served page has a body, yet the expected data is empty: an error page must not reach the
    // caller as content.
    QTest::newRow("server error with a body") << "/broken" << QByteArray() << -1 << "Internal Server Error"
                                              << QStringList{"/broken"};
    // The client must refuse to leave HTTP: the error names the target, and the file's content
    // never appears as data.
    QTest::newRow("redirection to a local file") << "/to-file" << QByteArray() << -1 << "file:///etc/hostname"
                                                 << QStringList{"/to-file"};
    // Eleven requests are the first one plus the 10 redirections allowed; the answer to the
    // eleventh redirects again and ends the download.
    QTest::newRow("redirection loop") << "/loop" << QByteArray() << -1 << "more than 10 redirections"
                                      << QStringList(QVector<QString>(11, QStringLiteral("/loop")).toList());
}

void TestReportHttpClient::download()
{
    QFETCH(QString, path);
    QFETCH(QByteArray, data);
    QFETCH(int, code);
    QFETCH(QString, errorPart);
    QFETCH(QStringList, requests);

    PXReportHttpClient client;
    QVERIFY(client.isFinished());
    QSignalSpy ended(&client, &PXReportHttpClient::finished);
    client.download(m_server->url(path));

    QVERIFY(client.isFinished());
    QCOMPARE(client.data(), data);
    QCOMPARE(client.errorCode(), code);
    // One signal per download, not per request: the chain from /hop1 makes three requests and
    // still counts 1.
    QCOMPARE(ended.count(), 1);
    if (code == 0) {
        QVERIFY(client.errorText().isEmpty());
    } else {
        QVERIFY2(client.errorText().startsWith(QLatin1String("Download failed: ")), qPrintable(client.errorText()));
        QVERIFY2(client.errorText().endsWith(QLatin1Char('.')), qPrintable(client.errorText()));
        QVERIFY2(client.errorText().contains(errorPart), qPrintable(client.errorText()));
    }
    QCOMPARE(m_server->requestedPaths(), requests);

    // Clearing drops the received bytes only; the client stays finished.
    client.clearData();
    QVERIFY(client.data().isEmpty());
    QVERIFY(client.isFinished());
}

void TestReportHttpClient::authenticationEndsPromptly()
{
    m_server->requireAuthentication(QStringLiteral("/secret"), QStringLiteral("Pelorin test"));
    PXReportHttpClient client;
    QSignalSpy ended(&client, &PXReportHttpClient::finished);
    client.download(m_server->url(QStringLiteral("/secret")));

    QVERIFY(client.data().isEmpty());
    QCOMPARE(client.errorCode(), -3);
    QCOMPARE(client.errorText(), QStringLiteral("Authentication required: Pelorin test at 127.0.0.1"));
    // Unlike the failures with code -1 in download(), this end does not emit finished(), so a
    // caller has to look at the error code.
    QCOMPARE(ended.count(), 0);
    // No second attempt with credentials.
    QCOMPARE(m_server->requestedPaths(), QStringList{"/secret"});
}

void TestReportHttpClient::limitsEndLikeFailures_data()
{
    QTest::addColumn<QString>("url");
    QTest::addColumn<QString>("errorPart");

    // The first three values are keywords, not URLs. Qt Test fills the table before init() runs,
    // so there is no server yet to ask for a port; the test function turns them into URLs.
    QTest::newRow("no answer") << "hold" << "no answer within 300 ms";
    QTest::newRow("endless answer") << "endless" << "more than 1048576 bytes";
    QTest::newRow("refused connection") << "refused" << "refused";
    QTest::newRow("unknown host") << "http://nonexistent..invalid/x" << "";
}

void TestReportHttpClient::limitsEndLikeFailures()
{
    QFETCH(QString, url);
    QFETCH(QString, errorPart);

    m_server->holdAnswer(QStringLiteral("/hold"));
    m_server->streamEndless(QStringLiteral("/endless"));
    quint16 closedPort = 0;
    {
        // Listening on port 0 makes the system pick a free port. The probe closes at the end of
        // this block, which leaves a port number where a connection is refused.
        QTcpServer probe;
        QVERIFY(probe.listen(QHostAddress::LocalHost, 0));
        closedPort = probe.serverPort();
    }
    if (url == QLatin1String("hold") || url == QLatin1String("endless"))
        url = m_server->url(QLatin1Char('/') + url);
    else if (url == QLatin1String("refused"))
        url = QStringLiteral("http://127.0.0.1:%1/x").arg(closedPort);

    PXReportHttpClient client;
    client.setTimeout(300);
    // 1024 * 1024 is the 1048576 that the error text of the "endless answer" row quotes; change
    // both together.
    client.setMaxSize(1024 * 1024);
    QElapsedTimer clock;
    clock.start();
    client.download(url);

    QVERIFY2(clock.elapsed() < 20000, "the download must end by itself");
    QVERIFY(client.isFinished());
    QVERIFY(client.data().isEmpty());
    QCOMPARE(client.errorCode(), -1);
    QVERIFY2(client.errorText().startsWith(QLatin1String("Download failed: ")), qPrintable(client.errorText()));
    // Case is ignored because the wording of a refused connection is not the client's own limit
    // text and may be capitalised.
    QVERIFY2(client.errorText().contains(errorPart, Qt::CaseInsensitive), qPrintable(client.errorText()));
}

void TestReportHttpClient::downloadWhileOneRunsCancelsIt()
{
    m_server->holdAnswer(QStringLiteral("/hold"));
    PXReportHttpClient client;
    client.setTimeout(20000);
    // A second download started from an event delivered while the first one waits.
    bool secondDone = false;
    QByteArray secondData;
    // The timer can fire only because download() runs an event loop while it waits. The inner call
    // therefore starts and ends inside the outer one, and the captured locals are still alive.
    QTimer::singleShot(50, &client, [&] {
        QVERIFY(!client.isFinished());
        client.download(m_server->url(QStringLiteral("/plain.txt")));
        secondData = client.data();
        secondDone = true;
    });
    client.download(m_server->url(QStringLiteral("/hold")));

    QVERIFY(secondDone);
    QCOMPARE(secondData, QByteArray("hello\nworld"));
    // The outer, cancelled call returns last and must leave the second download's result in place,
    // without overwriting it with an error of its own.
    QCOMPARE(client.data(), QByteArray("hello\nworld"));
    QCOMPARE(client.errorCode(), 0);
    QCOMPARE(m_server->requestedPaths(), (QStringList{"/hold", "/plain.txt"}));
}

void TestReportHttpClient::downloadsOnWorkerThread()
{
    const QString url = m_server->url(QStringLiteral("/a/start"));
    QByteArray data;
    // A value that no outcome here uses, so the later comparison with 0 also proves that the
    // worker assigned it.
    int code = 99;
    QThread *worker = QThread::create([&] {
        PXReportHttpClient client;
        client.download(url);
        data = client.data();
        code = client.errorCode();
        client.clearData();
    });
    // The spy is set up before start() so that a quick worker cannot finish unnoticed. Its wait()
    // keeps this thread's event loop running, which QThread::wait() would not, and the server
    // object lives in this thread.
    QSignalSpy done(worker, &QThread::finished);
    worker->start();
    QVERIFY(done.wait(20000));
    delete worker;

    QCOMPARE(data, QByteArray("final answer"));
    QCOMPARE(code, 0);
}

void TestReportHttpClient::certificateErrorsAreNotIgnored()
{
    if (!QSslSocket::supportsSsl())
        QSKIP("no TLS support in this Qt");
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString cert = dir.filePath(QStringLiteral("cert.pem"));
    const QString key = dir.filePath(QStringLiteral("key.pem"));
    QProcess openssl;
    // The certificate is signed by its own key, so no trusted authority vouches for it. "-nodes"
    // leaves the key unencrypted, and no passphrase is asked for.
    openssl.start(QStringLiteral("openssl"),
                  {"req", "-x509", "-newkey", "rsa:2048", "-nodes", "-days", "2", "-subj", "/CN=127.0.0.1",
                   "-keyout", key, "-out", cert});
    if (!openssl.waitForStarted())
        QSKIP("openssl is not installed");
    QVERIFY(openssl.waitForFinished(60000));
    QCOMPARE(openssl.exitCode(), 0);

    TestHttpServer tlsServer;
    QVERIFY(tlsServer.listen(cert, key));
    tlsServer.serve(QStringLiteral("/plain.txt"), "secret content");
    PXReportHttpClient client;
    client.download(tlsServer.url(QStringLiteral("/plain.txt")));

    QVERIFY(client.data().isEmpty());
    QCOMPARE(client.errorCode(), -1);
    QVERIFY2(client.errorText().startsWith(QLatin1String("Download failed: ")), qPrintable(client.errorText()));
    // The handshake failure must stop the client before it sends the request, so not even the path
    // reaches the server.
    QVERIFY(tlsServer.requestedPaths().isEmpty());
}

QTEST_GUILESS_MAIN(TestReportHttpClient)
#include "tst_reporthttpclient.moc"
