#ifndef PELORIN_TESTS_CONNECTCONFIGWRITER_H
#define PELORIN_TESTS_CONNECTCONFIGWRITER_H

#include <QByteArray>
#include <QString>

// The writer side of the update database's file-server rows (ConnectConfig), as the Quarrix system stores them;
// the agent only reads them.
class ConnectConfigWriter
{
public:
    // The record key the tests of the update check put into their accept answer.
    static QByteArray testRecordKey();

    // The Data column: the FTP user name and password as 16-bit texts, enciphered under the record key,
    // compressed, trimmed like the stored device records and kept as hexadecimal text.
    static QString data(const QString &user, const QString &password, const QByteArray &recordKey = testRecordKey());
};

#endif
