#ifndef PELORIN_TESTS_UNITRECORDWRITER_H
#define PELORIN_TESTS_UNITRECORDWRITER_H

#include <QByteArray>
#include <QString>
#include <QVariantMap>
#include <QtGlobal>

class TestDatabase;

// The fields of a binary erasure record as the erasure stations write it. The method is a code in
// versions 1 and 3, a text in version 2 and absent in any other version.
struct ErasureRecordFields
{
    quint32 version = 1;
    quint32 status = 3;
    quint32 unused = 0;
    quint32 methodCode = 1;
    QString methodText;
    quint32 passes = 1;
    quint32 storageType = 1;
    QString time;
    QString model;
    QString serial;
    QString hostSerial;
    QString size;
    QString user;
};

// The fields of a binary test record. Category and result exist in versions 1 to 3 only: the result
// is a text in versions 1 and 3 and a state code in version 2.
struct TestRecordFields
{
    quint32 version = 1;
    quint32 unused = 0;
    quint32 category = 0;
    QString resultText;
    quint32 resultCode = 0;
    QString comments;
    QString unused6;
    QString time;
    QString model;
    QString serial;
    QString unused10;
    QString unused11;
    QString user;
};

// The writer side of the units' stored device records (the Data column of Units_Devices), as the
// Quarrix stations store them; the agent only reads them.
class UnitRecordWriter
{
public:
    // Plain binary records (texts with 16-bit length prefixes, 32-bit in version 3).
    static QByteArray erasureRecord(const ErasureRecordFields &fields);
    static QByteArray testRecord(const TestRecordFields &fields);
    // Fields of the stored forms.
    static QByteArray string16(const QString &text);
    static QByteArray bytes16(const QByteArray &bytes);
    static QByteArray bytes32(const QByteArray &bytes);

    // Data of a Type 5 or 6 row: the record enciphered, compressed and trimmed, as hexadecimal text.
    static QByteArray storedRecordHex(const QByteArray &plain, const QByteArray &key);
    // Data of a Type 7 row: the container (version, test block, erasure block; 32-bit block lengths
    // for version 3) of the two stored records, as hexadecimal text.
    static QByteArray containerHex(quint32 version, const QByteArray &testPlain, const QByteArray &erasurePlain,
                                   const QByteArray &key);
    // Data of a Type 9 row: the JSON text enciphered (not compressed), as base64.
    static QByteArray jsonRecordBase64(const QByteArray &json, const QByteArray &key);
    // JSON records of a drive (version 1): an erasure ("Erased") and a test.
    static QByteArray jsonWipeRecord(const char *serial, const char *method, const char *user, const char *hostSerial);
    static QByteArray jsonTestRecord(const char *serial, const char *result, const char *user);
    // The JSON envelope of the binary records ("vers", "otpe", "oers", "otst"); an empty record is left out.
    static QByteArray envelopeJson(int vers, int otpe, const QByteArray &erasurePlain, const QByteArray &testPlain);

    // One Units_Devices row; extra holds further columns (Refurbished, Erased, Tested, Category, ...).
    static bool insertDevice(const TestDatabase &db, quint32 unitID, int didx, int type, const QByteArray &data,
                             const QVariantMap &extra = {}, QString *error = nullptr);
};

#endif
