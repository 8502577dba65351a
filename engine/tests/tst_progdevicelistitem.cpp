/*
 * Checks the entry that describes one probe found by a scan: its feature list, its two kinds of
 * comparison and its copying. The feature list starts with a 32-bit little-endian total that
 * counts itself, followed by records of a group byte, a count byte and that many tokens. Equality
 * asks whether two entries are the same probe, while isSameAnswer() also asks whether they came
 * from the same sender. The tests build their entries from zeroed scan records and need no probe
 * or link.
 */
#include "link/commands/hardwarefeaturelist.h"
#include "link/records/progdevicelistitem.h"

#include <QtTest>

#include <cstring>

namespace {

TScanInfo scanInfo(const QByteArray &serial, const QByteArray &name)
{
    TScanInfo info;
    // Clears padding and unused characters too, so that whole records can be compared byte by byte
    // and short strings end in zeros.
    std::memset(&info, 0, sizeof info);
    // A serial may fill its whole field and then has no terminator; a longer one is cut.
    std::memcpy(info.serialNumber, serial.constData(),
                qMin<size_t>(serial.size(), sizeof info.serialNumber));
    // One byte less than the field, so the zero from the memset always ends the name.
    std::memcpy(info.deviceName, name.constData(),
                qMin<size_t>(name.size(), sizeof info.deviceName - 1));
    return info;
}

} // namespace

class TestProgDeviceListItem : public QObject
{
    Q_OBJECT
private slots:
    void tokensFromGroup_data()
    {
        QTest::addColumn<QByteArray>("list");
        QTest::addColumn<int>("group");
        QTest::addColumn<QByteArray>("tokens");

        // Total 10, then group 1 with the two tokens aa bb, then group 2 with a count of 0. An
        // empty group and an absent one give the same empty result.
        const QByteArray twoRecords = QByteArray::fromHex("0a0000000102aabb0200");
        QTest::newRow("no records") << QByteArray::fromHex("04000000") << 1 << QByteArray();
        QTest::newRow("group 1 of two") << twoRecords << 1 << QByteArray::fromHex("aabb");
        QTest::newRow("empty group 2") << twoRecords << 2 << QByteArray();
        QTest::newRow("absent group 3") << twoRecords << 3 << QByteArray();
        // The total promises a byte that is not there, and the list is rejected as a whole: even
        // the complete record of group 1 is not returned.
        QTest::newRow("total says 12, size 11")
                << QByteArray::fromHex("0c0000000102aabb020101") << 1 << QByteArray();
        QTest::newRow("shorter than a header") << QByteArray::fromHex("0300") << 1 << QByteArray();
        QTest::newRow("empty list") << QByteArray() << 2 << QByteArray();
        // Here the total of 8 is right but the record claims 5 tokens with 2 left; the tokens that
        // exist are returned.
        QTest::newRow("record runs past the end")
                << QByteArray::fromHex("080000000205ccdd") << 2 << QByteArray::fromHex("ccdd");
        // Records of the same group are not joined: 01 is returned and the later 02 is ignored.
        QTest::newRow("first record of the group wins")
                << QByteArray::fromHex("0a000000020101020102") << 2 << QByteArray::fromHex("01");
        QTest::newRow("power module type")
                << QByteArray::fromHex("0a000000010101020103") << 2 << QByteArray::fromHex("03");
        // The last record has a group byte but no count byte, which must read as no tokens and not
        // go past the end.
        QTest::newRow("lone group byte at the end")
                << QByteArray::fromHex("0800000001010102") << 2 << QByteArray();
    }
    void tokensFromGroup()
    {
        QFETCH(QByteArray, list);
        QFETCH(int, group);
        QFETCH(QByteArray, tokens);

        ProgDeviceListItem item;
        item.setHardwareFeatureList(list);
        QCOMPARE(item.getTokensFromGroup(HwTokenGroup(group)), tokens);
        // The static parser and the list item have to give the same answer for the same bytes.
        QCOMPARE(HardwareFeatureList::tokensFromGroup(list, HwTokenGroup(group)), tokens);
    }

    // Name, address and ports differ between the two entries and do not matter; the last check
    // turns it round, with the same name and another serial.
    void sameSerialIsTheSameProbe()
    {
        ProgDeviceListItem first(scanInfo("SN0001", "Bench"));
        ProgDeviceListItem second(scanInfo("SN0001", "Other name"));
        second.setIp(0x7F000002);
        second.setPorts(1, 2);
        QVERIFY(first == second);
        QVERIFY(!(first == ProgDeviceListItem(scanInfo("SN0002", "Bench"))));
    }

    // One answer of a scan: the probe's serial number from one address and port; the debug
    // port is the scan's own look-up and names no other sender.
    void sameAnswerIsTheSerialFromTheSameSender_data()
    {
        QTest::addColumn<QByteArray>("serial");
        QTest::addColumn<quint32>("ip");
        QTest::addColumn<quint16>("configPort");
        QTest::addColumn<quint16>("debugPort");
        QTest::addColumn<bool>("same");

        // The baseline equals the first item of the test below; each further row changes a single
        // value, so a wrong result points to one field.
        QTest::newRow("all equal") << QByteArray("SN0001") << 0x7F000002u << quint16(49001)
                                   << quint16(49002) << true;
        QTest::newRow("another debug port") << QByteArray("SN0001") << 0x7F000002u
                                            << quint16(49001) << quint16(40000) << true;
        QTest::newRow("another address") << QByteArray("SN0001") << 0x7F000009u
                                         << quint16(49001) << quint16(49002) << false;
        QTest::newRow("another port") << QByteArray("SN0001") << 0x7F000002u << quint16(40001)
                                      << quint16(49002) << false;
        QTest::newRow("another serial") << QByteArray("SN0002") << 0x7F000002u << quint16(49001)
                                        << quint16(49002) << false;
    }
    void sameAnswerIsTheSerialFromTheSameSender()
    {
        QFETCH(QByteArray, serial);
        QFETCH(quint32, ip);
        QFETCH(quint16, configPort);
        QFETCH(quint16, debugPort);
        QFETCH(bool, same);

        ProgDeviceListItem first(scanInfo("SN0001", "Bench"));
        first.setIp(0x7F000002);
        first.setPorts(49001, 49002);
        ProgDeviceListItem second(scanInfo(serial, "Other name"));
        second.setIp(ip);
        second.setPorts(configPort, debugPort);
        QCOMPARE(first.isSameAnswer(second), same);
        // Asked both ways round, since the result must not depend on which answer came first.
        QCOMPARE(second.isSameAnswer(first), same);
    }

    void serialOfSixteenCharactersHasNoTerminator()
    {
        const QByteArray serial = "0123456789ABCDEF";
        ProgDeviceListItem item(scanInfo(serial, "Bench"));
        // The length is given explicitly because no zero ends this serial; read as a C string it
        // would run on past the field.
        QCOMPARE(QByteArray(item.getScanInfo()->serialNumber, 16), serial);
        QCOMPARE(item.getScanInfo()->deviceName[0], 'B');
        // Only the 16 serial bytes are compared: a device name that follows them does not count.
        QVERIFY(item == ProgDeviceListItem(scanInfo(serial, "Another")));
    }

    void constructionAndCopy()
    {
        const ProgDeviceListItem empty;
        QCOMPARE(empty.getIp(), 0u);
        QCOMPARE(empty.getPortConfig(), quint16(0));
        QCOMPARE(empty.getPortDebug(), quint16(0));
        QVERIFY(empty.getHardwareFeatureList().isEmpty());
        // Compares the raw bytes, so a default entry has to be zeroed completely and not just in
        // its named fields.
        QCOMPARE(QByteArray(reinterpret_cast<const char *>(empty.getScanInfo()), sizeof(TScanInfo)),
                 QByteArray(sizeof(TScanInfo), '\0'));

        ProgDeviceListItem item(scanInfo("SN7", "Bench"));
        item.setIp(0x7F000003);
        item.setPorts(40001, 40002);
        // Total 7 with a single record: group 2, one token, 0a. It is read back below as the power
        // module group.
        item.setHardwareFeatureList(QByteArray::fromHex("0700000002010a"));
        ProgDeviceListItem copy(item);
        ProgDeviceListItem assigned;
        // Assigned to an object that already exists, so that the assignment operator runs and not
        // the copy constructor tested above.
        assigned = item;
        for (const ProgDeviceListItem *other : {&copy, &assigned}) {
            QCOMPARE(other->getIp(), 0x7F000003u);
            QCOMPARE(other->getPortConfig(), quint16(40001));
            QCOMPARE(other->getPortDebug(), quint16(40002));
            QCOMPARE(other->getTokensFromGroup(HW_TOKEN_GROUP_POWER_MODULE),
                     QByteArray::fromHex("0a"));
            QCOMPARE(std::memcmp(other->getScanInfo(), item.getScanInfo(), sizeof(TScanInfo)), 0);
        }
    }
};

// No application object is created; these tests work on plain data and need no event loop.
QTEST_APPLESS_MAIN(TestProgDeviceListItem)
#include "tst_progdevicelistitem.moc"
