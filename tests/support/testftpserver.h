#ifndef PELORIN_TESTS_TESTFTPSERVER_H
#define PELORIN_TESTS_TESTFTPSERVER_H

#include "tests/support/testservices.h"

#include <QProcess>
#include <QString>
#include <QStringList>

#include <memory>

// A loopback FTP server for one test: Debian's pyftpdlib serving a folder on 127.0.0.1 and a free port, with one
// user and password (anonymous login refused). Stopped by the destructor.
//
//     PELORIN_REQUIRE_FTP();
//     TestFtpServer ftp;
//     QVERIFY2(ftp.start(dir.path(), "upd", "secret"), qPrintable(ftp.errorText()));
//     ... ftp://upd:secret@127.0.0.1:<ftp.port()>/COMMON/file.zip ...
//     QCOMPARE(ftp.retrievedPaths(), QStringList{"/COMMON/file.zip"});
class TestFtpServer
{
public:
    TestFtpServer();
    ~TestFtpServer();

    TestFtpServer(const TestFtpServer &) = delete;
    TestFtpServer &operator=(const TestFtpServer &) = delete;

    // Whether /usr/bin/python3 can run pyftpdlib; `why` says what is missing.
    static bool available(QString *why = nullptr);

    // Whether the leak checker of this build reports what Qt 5.15's FTP keeps for good of a connection that the
    // client gives up while it runs (a download stopped for a timeout or its size): true in the sanitizer builds,
    // where the tests that give one up skip.
    static bool givenUpConnectionsLeak();

    // Serves `rootDir` (read only). False when the server did not come up within 15 s (errorText() says why).
    bool start(const QString &rootDir, const QString &user, const QString &password);
    // For the next start: every file transfer sends this many bytes and then nothing more, for good, while its
    // connection stays open (0: whole files).
    void setStallAfter(int nBytes) { m_stallAfter = nBytes; }
    void stop();

    quint16 port() const { return m_port; }
    QString errorText() const { return m_errorText; }

    // The paths of the completed file transfers so far, in order, below the served folder ("/COMMON/file.zip"),
    // from the server's transfer log.
    QStringList retrievedPaths();

private:
    void takeOutput();

    std::unique_ptr<QProcess> m_process;
    QString m_root;
    QString m_log;
    QString m_errorText;
    quint16 m_port = 0;
    int m_stallAfter = 0;
};

// Skips the test without the FTP server (fails in CI, where scripts/install-deps has installed it).
#define PELORIN_REQUIRE_FTP()                                                                                  \
    do {                                                                                                     \
        QString ftpWhy_;                                                                                     \
        if (!TestFtpServer::available(&ftpWhy_)) {                                                           \
            if (TestServices::inCI())                                                                        \
                QFAIL(qPrintable(QStringLiteral("the loopback FTP server cannot run: ") + ftpWhy_));         \
            QSKIP(qPrintable(QStringLiteral("the loopback FTP server cannot run: ") + ftpWhy_));             \
        }                                                                                                    \
    } while (false)

#endif
