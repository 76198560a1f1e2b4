/*
 * Builds device records for tests in the forms in which the table stores them, and inserts them.
 * Binary records from erasureRecord() and testRecord() can be given to storedRecordHex(),
 * containerHex() or envelopeJson(), and JSON texts to jsonRecordBase64(); insertDevice() then
 * writes the finished text as one row. Nothing is kept between calls, so each result depends on
 * the arguments alone.
 */
#include "tests/support/unitrecordwriter.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QtEndian>

#include "service/fieldcodec.h"
#include "tests/support/recordwriter.h"
#include "tests/support/testdatabase.h"

namespace {

QByteArray uint16Bytes(quint16 n)
{
    QByteArray bytes(2, '\0');
    qToBigEndian(n, bytes.data());
    return bytes;
}

} // namespace

QByteArray UnitRecordWriter::string16(const QString &text)
{
    return bytes16(text.toUtf8());
}

// The prefix counts bytes, not characters: string16() of "é" gives 00 02 C3 A9. The size must fit
// 16 bits, so at most 65535.
QByteArray UnitRecordWriter::bytes16(const QByteArray &bytes)
{
    return uint16Bytes(quint16(bytes.size())) + bytes;
}

QByteArray UnitRecordWriter::bytes32(const QByteArray &bytes)
{
    return writeUInt32(quint32(bytes.size())) + bytes;
}

QByteArray UnitRecordWriter::erasureRecord(const ErasureRecordFields &f)
{
    // Version 3 alone switches the texts to 32-bit lengths; the numbers are written the same way
    // in every version.
    const bool bLong = f.version == 3;
    const auto text = [bLong](const QString &s) { return bLong ? writeString32(s) : string16(s); };
    QByteArray record = writeUInt32(f.version) + writeUInt32(f.status) + writeUInt32(f.unused);
    if (f.version == 1 || f.version == 3)
        record += writeUInt32(f.methodCode);
    else if (f.version == 2)
        record += string16(f.methodText);
    record += writeUInt32(f.passes) + writeUInt32(f.storageType);
    // The texts follow one another without names or separators, so this order is the layout. An
    // empty text is still written, as 00 00 with 16-bit lengths; skipping it would shift the ones
    // after it.
    for (const QString *s : {&f.time, &f.model, &f.serial, &f.hostSerial, &f.size, &f.user})
        record += text(*s);
    return record;
}

QByteArray UnitRecordWriter::testRecord(const TestRecordFields &f)
{
    const bool bLong = f.version == 3;
    const auto text = [bLong](const QString &s) { return bLong ? writeString32(s) : string16(s); };
    QByteArray record = writeUInt32(f.version) + writeUInt32(f.unused);
    // Versions 1 and 3 carry the result as text, version 2 as a number; any other version goes
    // straight on to the comments.
    if (f.version == 1 || f.version == 3)
        record += writeUInt32(f.category) + text(f.resultText);
    else if (f.version == 2)
        record += writeUInt32(f.category) + writeUInt32(f.resultCode);
    for (const QString *s : {&f.comments, &f.unused6, &f.time, &f.model, &f.serial, &f.unused10, &f.unused11, &f.user})
        record += text(*s);
    return record;
}

QByteArray UnitRecordWriter::storedRecordHex(const QByteArray &plain, const QByteArray &key)
{
    return RecordWriter::storedHex(plain, key);
}

QByteArray UnitRecordWriter::containerHex(quint32 version, const QByteArray &testPlain,
                                          const QByteArray &erasurePlain, const QByteArray &key)
{
    // Each record goes through storedHex() on its own, and the container around both then through
    // hex(). The block lengths therefore count the bytes storedHex() returned, not those of the
    // plain record.
    const QByteArray testBlock = RecordWriter::storedHex(testPlain, key);
    const QByteArray erasureBlock = RecordWriter::storedHex(erasurePlain, key);
    QByteArray container = writeUInt32(version);
    if (version == 3)
        container += bytes32(testBlock) + bytes32(erasureBlock);
    else
        container += bytes16(testBlock) + bytes16(erasureBlock);
    return RecordWriter::hex(container);
}

QByteArray UnitRecordWriter::jsonRecordBase64(const QByteArray &json, const QByteArray &key)
{
    return RecordWriter::encipher(json, key).toBase64();
}

QByteArray UnitRecordWriter::jsonWipeRecord(const char *serial, const char *method, const char *user,
                                            const char *hostSerial)
{
    // The result is fixed to "Erased" and the model left empty; the type of 2 goes with the "wipe"
    // object, as 1 does with "test" in jsonTestRecord().
    const QJsonObject wipe{{"kwrGSerial", hostSerial}, {"kwrSSerial", serial}, {"kwrWMethod", method},
                           {"kwrWResult", "Erased"},   {"kwrUUser", user},     {"kwrGModel", ""}};
    return QJsonDocument(QJsonObject{{"vers", 1}, {"type", 2}, {"wipe", wipe}}).toJson(QJsonDocument::Compact);
}

QByteArray UnitRecordWriter::jsonTestRecord(const char *serial, const char *result, const char *user)
{
    const QJsonObject test{{"ktrDSerial", serial}, {"ktrTResult", result}, {"ktrUUser", user}};
    return QJsonDocument(QJsonObject{{"vers", 1}, {"type", 1}, {"test", test}}).toJson(QJsonDocument::Compact);
}

QByteArray UnitRecordWriter::envelopeJson(int vers, int otpe, const QByteArray &erasurePlain,
                                          const QByteArray &testPlain)
{
    QJsonObject envelope{{QStringLiteral("vers"), vers}, {QStringLiteral("otpe"), otpe}};
    if (!erasurePlain.isEmpty())
        envelope.insert(QStringLiteral("oers"), QString::fromLatin1(erasurePlain.toBase64()));
    if (!testPlain.isEmpty())
        envelope.insert(QStringLiteral("otst"), QString::fromLatin1(testPlain.toBase64()));
    return QJsonDocument(envelope).toJson(QJsonDocument::Compact);
}

bool UnitRecordWriter::insertDevice(const TestDatabase &db, quint32 unitID, int didx, int type,
                                    const QByteArray &data, const QVariantMap &extra, QString *error)
{
    // The named columns are set after extra is copied, so they replace entries of the same name in
    // it.
    QVariantMap values = extra;
    values.insert(QStringLiteral("UnitID"), unitID);
    values.insert(QStringLiteral("Didx"), didx);
    values.insert(QStringLiteral("Type"), type);
    values.insert(QStringLiteral("Data"), QString::fromLatin1(data));
    return db.insert(QStringLiteral("Units_Devices"), values, error);
}
