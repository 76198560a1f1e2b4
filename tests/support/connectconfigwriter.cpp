/*
 * Packs a user name and password, in that order, into one byte record and returns it as stored hex
 * text made with the caller's key.
 */
#include "tests/support/connectconfigwriter.h"

#include "tests/support/recordwriter.h"
#include "tests/support/unitrecordwriter.h"

QByteArray ConnectConfigWriter::testRecordKey()
{
    return QByteArrayLiteral("record-key-of-the-accept-answer");
}

QString ConnectConfigWriter::data(const QString &user, const QString &password, const QByteArray &recordKey)
{
    const QByteArray plain = UnitRecordWriter::string16(user) + UnitRecordWriter::string16(password);
    // Hex digits are ASCII, so the Latin-1 conversion loses nothing.
    return QString::fromLatin1(RecordWriter::storedHex(plain, recordKey, 3));
}
