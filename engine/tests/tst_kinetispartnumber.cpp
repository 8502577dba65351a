// The Kinetis part number decoded from the MCU name against SIM_SDID and SIM_FCFG1, and the flash
// configuration field of an image kept from disabling the mass erase.

#include "arm/vendors/kinetis.h"

#include <QtTest>

class TestKinetisPartNumber : public QObject
{
    Q_OBJECT

private slots:
    void matchPartNumber_data();
    void matchPartNumber();
    void prepareImageKeepsMassEraseEnabled_data();
    void prepareImageKeepsMassEraseEnabled();
};

void TestKinetisPartNumber::matchPartNumber_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<quint32>("sdid");
    QTest::addColumn<quint32>("fcfg1");
    QTest::addColumn<bool>("recognized");
    // SIM_SDID: FAMILYID 31:28, SERIESID 23:20, FAMID 6:4. SIM_FCFG1: NVMSIZE 31:28, PFSIZE 27:24.
    QTest::newRow("K20 by FAMID") << "MK20DX256VLH7" << 0x00000010u << 0x19000000u << true;
    QTest::newRow("K20 by FAMILYID") << "MK20DX256VLH7" << 0x20000000u << 0x19000000u << true;
    // PFSIZE 0xF names no fixed size, so it does not contradict the 256 of the name. NVMSIZE is
    // still 1, which the X in the name asks for.
    QTest::newRow("K20 PFSIZE 0xF") << "MK20DX256VLH7" << 0x00000010u << 0x1F000000u << true;
    QTest::newRow("KL25 odd family") << "MKL25Z128VLK4" << 0x00100030u << 0x07000000u << true;
    QTest::newRow("K64 1M0") << "MK64FN1M0VLL12" << 0x00000040u << 0x0D000000u << true;
    // The KL25 row above with SERIESID 0 in place of 1: FAMID 3 still fits, so the series alone
    // refuses the part.
    QTest::newRow("series") << "MKL25Z128VLK4" << 0x00000030u << 0x07000000u << false;
    QTest::newRow("family") << "MK20DX256VLH7" << 0x00000020u << 0x19000000u << false;
    // 0x09 in the top byte is NVMSIZE 0 and PFSIZE 9. The size fits the 256 of the name, but an X
    // part must report some NVM.
    QTest::newRow("FlexMemory X without NVM") << "MK20DX256VLH7" << 0x00000010u << 0x09000000u
                                             << false;
    QTest::newRow("flash size") << "MK20DX256VLH7" << 0x00000010u << 0x17000000u << false;
    QTest::newRow("size text of no entry") << "MK20DX384VLH7" << 0x00000010u << 0x19000000u
                                          << false;
    // With PFSIZE 9 the unknown size 384 is refused, as in the row above. With PFSIZE 0xF it is
    // accepted, because there is no size to compare it with.
    QTest::newRow("size text of no entry, PFSIZE 0xF")
            << "MK20DX384VLH7" << 0x00000010u << 0x1F000000u << true;
    QTest::newRow("name of another pattern") << "LPC1768" << 0u << 0x0F000000u << false;
}

void TestKinetisPartNumber::matchPartNumber()
{
    QFETCH(QString, name);
    QFETCH(quint32, sdid);
    QFETCH(quint32, fcfg1);
    QFETCH(bool, recognized);
    QCOMPARE(Kinetis::matchPartNumber(name, sdid, fcfg1), recognized);
}

void TestKinetisPartNumber::prepareImageKeepsMassEraseEnabled_data()
{
    QTest::addColumn<int>("fsec");
    QTest::addColumn<int>("programmed");
    // 0xE4 is 1110 0100b, so bits 5:4 (MEEN) are 10b, which disables the mass erase. Setting bit 4
    // gives 1111 0100b, 0xF4, and leaves the other bits as they were.
    QTest::newRow("MEEN 10b") << 0xE4 << 0xF4;
    QTest::newRow("MEEN 11b") << 0xFE << 0xFE;
    // MEEN 00b and 01b leave the mass erase enabled, so FSEC must pass through unchanged.
    QTest::newRow("MEEN 00b") << 0xC4 << 0xC4;
    QTest::newRow("MEEN 01b") << 0xD4 << 0xD4;
}

void TestKinetisPartNumber::prepareImageKeepsMassEraseEnabled()
{
    QFETCH(int, fsec);
    QFETCH(int, programmed);
    Kinetis kinetis(QStringLiteral("MK20DX256VLH7"), QStringLiteral("NXP"));
    QByteArray code(0x410, char(0xFF));
    code[Kinetis::kFsecOffset] = char(fsec);
    kinetis.prepareImage(code);
    // The quint8 cast keeps 0xF4 from turning into a negative int where char is signed.
    QCOMPARE(int(quint8(code.at(Kinetis::kFsecOffset))), programmed);
    QCOMPARE(code.left(Kinetis::kFsecOffset), QByteArray(Kinetis::kFsecOffset, char(0xFF)));
    // An image too short to hold the field is left alone.
    QByteArray shortCode(0x40C, char(0xE4));
    kinetis.prepareImage(shortCode);
    QCOMPARE(shortCode, QByteArray(0x40C, char(0xE4)));
}

QTEST_GUILESS_MAIN(TestKinetisPartNumber)
#include "tst_kinetispartnumber.moc"
