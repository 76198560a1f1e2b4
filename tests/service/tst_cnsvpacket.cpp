/*
 * Builds payloads with the test server's helpers, cuts off the first 8 bytes and hands the rest to
 * the CNSVPacket parsers. The complete packets are compared field by field with the sample values
 * they were built from. The truncation test goes through parse, which picks a parser by a kind
 * name and keeps only its verdict. Builder and parser are checked against each other, so a change
 * of layout has to be made in both.
 */
#include "service/cnsvpacket.h"
#include "tests/support/testquarrixserver.h"

#include <QtTest>

// The parsers behind the client and the unit packet handlers: a complete packet yields its fields in order,
// and every truncation of it is refused rather than read as zeros.
class TestCNSVPacket : public QObject
{
    Q_OBJECT

private slots:
    void completePackets();
    void truncatedPacketsAreRefused_data();
    void truncatedPacketsAreRefused();
};

namespace {

// Within the packet no two strings and no two numbers are equal, so a parser that swaps two fields
// of the same type fails the comparison.
CNSVPacket::UnitPacket sampleUnit()
{
    CNSVPacket::UnitPacket unit;
    unit.sTarget = "Session B";
    unit.sServerId = "QX-7";
    unit.sHwId = "HW-0042";
    unit.sUser = "auditor$__$plugin";
    unit.nLotId = 11;
    unit.nUnitId = 4242;
    unit.nAuditNumber = 2;
    unit.nOverwrite = 3;
    unit.nAuditStatus = 4;
    unit.nAuditType = 5;
    return unit;
}

CNSVPacket::AcceptAnswer sampleAnswer()
{
    CNSVPacket::AcceptAnswer answer;
    answer.sText1 = "welcome";
    answer.nStatus = 1;
    answer.nCount = 9;
    answer.sServerId = "QX-7";
    answer.sText3 = "service text";
    // The length is given because the key holds a zero byte: built from the literal alone, the
    // array would end after the first byte. The six bytes are 01, 00, 02, 'k', 'e' and 'y'.
    answer.baRecordKey = QByteArray("\x01\x00\x02key", 6);
    answer.baServiceBlock = "block";
    answer.nNumber3 = 33;
    // Three different bytes, so a value read in the wrong byte order cannot compare equal.
    answer.nMinVersion = 0x010203;
    answer.nNumber5 = 55;
    return answer;
}

// The fields after the class and the code.
QByteArray fieldsOf(const QByteArray &baPayload)
{
    // A payload of 8 bytes or fewer gives an empty array here, not an error.
    return baPayload.mid(8);
}

// Any kind not named here falls through to the MDM parser, so a new kind needs its own branch
// before that, or its rows would test the wrong parser. The parsed fields are discarded.
bool parse(const QString &sKind, const QByteArray &baFields)
{
    if (sKind == "accept") {
        CNSVPacket::AcceptAnswer answer;
        return CNSVPacket::parseAcceptAnswer(baFields, answer);
    }
    if (sKind == "probe") {
        CNSVPacket::PresenceProbe probe;
        return CNSVPacket::parsePresenceProbe(baFields, probe);
    }
    if (sKind == "unit") {
        CNSVPacket::UnitPacket unit;
        return CNSVPacket::parseUnitPacket(baFields, unit);
    }
    CNSVPacket::MdmPacket mdm;
    return CNSVPacket::parseMdmPacket(baFields, mdm);
}

} // namespace

void TestCNSVPacket::completePackets()
{
    CNSVPacket::UnitPacket unit;
    // Bytes after the last field are tolerated: the parser must accept the packet and still give
    // the right fields. Too long is fine, too short is not.
    QVERIFY(CNSVPacket::parseUnitPacket(fieldsOf(TestQuarrixServer::unitPayload(CNSVPacket::CodePRNCL, sampleUnit()))
                                            + "trailing bytes",
                                        unit));
    const CNSVPacket::UnitPacket expected = sampleUnit();
    QCOMPARE(unit.sTarget, expected.sTarget);
    QCOMPARE(unit.sServerId, expected.sServerId);
    QCOMPARE(unit.sHwId, expected.sHwId);
    QCOMPARE(unit.sUser, expected.sUser);
    // The order matches the assignments in sampleUnit, so the literal list below can be read
    // against them. A new numeric field has to be added to both lists.
    const QList<quint32> lstNumbers{unit.nLotId, unit.nUnitId, unit.nAuditNumber,
                                    unit.nOverwrite, unit.nAuditStatus, unit.nAuditType};
    QCOMPARE(lstNumbers, (QList<quint32>{11, 4242, 2, 3, 4, 5}));

    CNSVPacket::AcceptAnswer answer;
    QVERIFY(CNSVPacket::parseAcceptAnswer(fieldsOf(TestQuarrixServer::acceptAnswerPayload(sampleAnswer())), answer));
    QCOMPARE(answer.sText1, QString("welcome"));
    QCOMPARE(answer.nStatus, 1u);
    QCOMPARE(answer.nCount, 9u);
    QCOMPARE(answer.sServerId, QString("QX-7"));
    QCOMPARE(answer.sText3, QString("service text"));
    // Both sides are compared at their full length, so a parser that stopped at the zero byte
    // would give one byte instead of six and fail.
    QCOMPARE(answer.baRecordKey, QByteArray("\x01\x00\x02key", 6));
    QCOMPARE(answer.baServiceBlock, QByteArray("block"));
    QCOMPARE(answer.nNumber3, 33u);
    QCOMPARE(answer.nMinVersion, 0x010203u);
    QCOMPARE(answer.nNumber5, 55u);

    CNSVPacket::MdmPacket mdm;
    // The braces fill the server id, the unit id and the flag in this order, as the three
    // comparisons below show.
    QVERIFY(CNSVPacket::parseMdmPacket(fieldsOf(TestQuarrixServer::mdmPayload({"QX-7", 99, 1})), mdm));
    QCOMPARE(mdm.sServerId, QString("QX-7"));
    QCOMPARE(mdm.nUnitId, 99u);
    QCOMPARE(mdm.nFlag, 1u);
}

void TestCNSVPacket::truncatedPacketsAreRefused_data()
{
    QTest::addColumn<QString>("sKind");
    QTest::addColumn<QByteArray>("baFields");

    QTest::newRow("accept answer") << "accept" << fieldsOf(TestQuarrixServer::acceptAnswerPayload(sampleAnswer()));
    QTest::newRow("presence probe") << "probe" << fieldsOf(TestQuarrixServer::presenceProbePayload("127.0.0.1", 7));
    // fieldsOf removes the code, so this row covers the layout of the unit fields and not the
    // choice of a packet by its code.
    QTest::newRow("PRNCL") << "unit" << fieldsOf(TestQuarrixServer::unitPayload(CNSVPacket::CodePRNCL, sampleUnit()));
    QTest::newRow("PRMDM") << "mdm" << fieldsOf(TestQuarrixServer::mdmPayload({"QX-7", 99, 1}));
}

void TestCNSVPacket::truncatedPacketsAreRefused()
{
    QFETCH(QString, sKind);
    QFETCH(QByteArray, baFields);

    // The whole packet has to pass first; otherwise a parser that refuses everything would pass
    // the loop below.
    QVERIFY(parse(sKind, baFields));
    // Runs from the empty input to one byte short of the whole. The last cut ends inside the last
    // field, so a parser that treats that field as optional fails here.
    for (int nLength = 0; nLength < baFields.size(); ++nLength) {
        if (parse(sKind, baFields.left(nLength)))
            QFAIL(qPrintable(QString("a packet cut to %1 of %2 bytes was taken").arg(nLength).arg(baFields.size())));
    }
}

QTEST_APPLESS_MAIN(TestCNSVPacket)
#include "tst_cnsvpacket.moc"
