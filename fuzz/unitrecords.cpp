// Feeds arbitrary bytes to the decoders of the units' stored device records. The first byte picks
// the path; the rest is the record as the database would hand it over.
#include <QByteArray>
#include <QString>
#include <cstddef>
#include <cstdint>

#include "service/blowfishstate.h"
#include "unitsources/rztestdatads.h"
#include "unitsources/rzwipedatads.h"
#include "unitsources/tqbersdatads.h"
#include "unitsources/tqbtstdatads.h"
#include "unitsources/tqcersdataddds.h"
#include "unitsources/unitsourcehelpers.h"

namespace {

const QByteArray Key("fuzz record key");

void readBoth(const QByteArray &erasure, const QByteArray &test, bool bMobile)
{
    ErsDataRow ersRow;
    TQBErsDataDs::readErasureRecord(erasure, ersRow);
    TstDataRow tstRow;
    tstRow.deviceDidx = bMobile ? 1 : 0;
    TQBTstDataDs::readTestRecord(test, tstRow, bMobile);
}

void extractAndRead(int nType, const QByteArray &bytes, bool bMobile)
{
    readBoth(extractDeviceRecord(nType, bytes, StoredRecordKind::Erasure, Key),
             extractDeviceRecord(nType, bytes, StoredRecordKind::Test, Key), bMobile);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 1 || size > (1u << 20))
        return 0;
    const quint8 selector = data[0];
    const QByteArray bytes(reinterpret_cast<const char *>(data + 1), int(size - 1));
    const bool bMobile = (selector & 0x80) != 0;

    switch (selector & 0x07) {
    case 0: // plain binary records
        readBoth(bytes, bytes, bMobile);
        break;
    case 1: // a Type 7 container as stored (its blocks go through restore and decipher)
        extractAndRead(7, bytes, bMobile);
        break;
    case 2: { // the JSON envelope of a Type 9 row, enciphered as stored
        BlowfishState cipher(Key);
        extractAndRead(9, cipher.encrypt(bytes), bMobile);
        break;
    }
    case 3: // Data column text of any row type
        extractAndRead(int(selector >> 3 & 0x0f), decodeDeviceData(int(selector >> 3 & 0x0f), bytes), bMobile);
        break;
    case 4: { // the options of a custom specification
        int nNumber = 0;
        stripSpecOptions(QString::fromUtf8(bytes), nNumber, bMobile);
        break;
    }
    case 5: { // the JSON records of the newer stations
        WipeDataRow wipe;
        RZWipeDataDs::readRecord(bytes, wipe);
        TestDataRow test;
        RZTestDataDs::readRecord(bytes, test);
        break;
    }
    case 6: { // the outside erasure tool's container (deciphered) and its report on its own
        QString serial;
        QByteArray report;
        WdErsDataRow row;
        if (TQCErsDatadDs::readContainer(bytes, serial, report))
            TQCErsDatadDs::parseReport(report, serial, row);
        WdErsDataRow alone;
        TQCErsDatadDs::parseReport(bytes, QString(), alone);
        break;
    }
    default: // stored Type 5 and 6 bytes
        extractAndRead(5 + (selector >> 3 & 0x01), bytes, bMobile);
        break;
    }
    return 0;
}
