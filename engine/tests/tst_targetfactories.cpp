// Which family class serves an MCU: the ARM factory by vendor text and name prefix (both with
// letter case), the PIC factory by name prefix for its registered vendor, the AVR factory for
// every vendor.

#include "target/targetaccess.h"
#include "arm/target/targetarmfactory.h"
#include "avr/targetavrfactory.h"
#include "pic/common/targetpicfactory.h"

#include <QTest>

#include <memory>

// Each test builds a fresh factory, asks it for one vendor and MCU, and compares the Qt class name
// of the object made. metaObject() tells the classes apart as long as each declares Q_OBJECT;
// without it the name of the nearest base would come back.
class TestTargetFactories : public QObject
{
    Q_OBJECT

private slots:
    // The family column serves twice in armFamily(): as the text familyName() returns and as the
    // class name of the object create() builds, so both have to be spelled alike.
    void armFamily_data()
    {
        QTest::addColumn<QString>("vendor");
        QTest::addColumn<QString>("mcu");
        QTest::addColumn<QString>("family");
        QTest::newRow("STM32L0") << "ST"
                                 << "STM32L072CZ"
                                 << "STM_L0XX_L1XX";
        QTest::newRow("STM32L1") << "ST"
                                 << "STM32L152RE"
                                 << "STM_L0XX_L1XX";
        QTest::newRow("STM32F4") << "ST"
                                 << "STM32F407VG"
                                 << "STM";
        // The part of the first row in lower case: the vendor still matches but the L0 prefix does
        // not, so the answer drops from STM_L0XX_L1XX to STM.
        QTest::newRow("ST name in lower case") << "ST"
                                               << "stm32l072cz"
                                               << "STM";
        QTest::newRow("MSP by TI") << "TI"
                                   << "MSP432P401R"
                                   << "MSP";
        QTest::newRow("MSP by MSP") << "MSP"
                                    << "MSP432P401R"
                                    << "MSP";
        QTest::newRow("Tiva") << "TI"
                              << "TM4C123GH6PM"
                              << "Tiva";
        QTest::newRow("SAM") << "Microchip"
                             << "ATSAMD21G18A"
                             << "SAM";
        // A PIC32CX name belongs to SAM here, although picForm() maps a PIC32MX name to
        // TargetAccessPIC32 in the other factory.
        QTest::newRow("PIC32CX") << "Microchip"
                                 << "PIC32CX1025SG41"
                                 << "SAM";
        QTest::newRow("CEC") << "Microchip"
                             << "CEC1302"
                             << "CEC";
        QTest::newRow("Kinetis") << "NXP"
                                 << "MK64FN1M0"
                                 << "Kinetis";
        QTest::newRow("Toshiba") << "Toshiba"
                                 << "TMPM3H6"
                                 << "TOSHIBA";
        QTest::newRow("Renesas") << "Renesas"
                                 << "R7FA6M3"
                                 << "RENESAS";
        QTest::newRow("Nuvoton") << "Nuvoton"
                                 << "M487JIDAE"
                                 << "NUVOTON";
        QTest::newRow("XMC") << "Infineon"
                             << "XMC4700"
                             << "XMC";
        QTest::newRow("PSoC") << "Infineon"
                              << "CY8C4245"
                              << "PSOC";
        // CY alone does not settle the family: CY8C goes to PSOC and CY9 to FM.
        QTest::newRow("FM CY9") << "Infineon"
                                << "CY9BF568"
                                << "FM";
        QTest::newRow("FM S6E") << "Infineon"
                                << "S6E2CC"
                                << "FM";
        // An Infineon name with none of the prefixes above is not refused but shares the family of
        // GigaDevice.
        QTest::newRow("other Infineon") << "Infineon"
                                        << "TLE9861"
                                        << "GIGADEVICE";
        QTest::newRow("GigaDevice") << "GigaDevice"
                                    << "GD32F303"
                                    << "GIGADEVICE";
        QTest::newRow("Silicon Labs") << "Silicon Labs"
                                      << "EFM32GG11"
                                      << "SILABS";
        // Differs from the STM32F4 row in the vendor's letter case alone, which is enough to lose
        // the match.
        QTest::newRow("vendor in lower case") << "st"
                                              << "STM32F407VG"
                                              << "";
        QTest::newRow("unknown vendor") << "Acme"
                                        << "STM32F407VG"
                                        << "";
    }

    void armFamily()
    {
        QFETCH(QString, vendor);
        QFETCH(QString, mcu);
        QFETCH(QString, family);
        TargetArmFactory factory;
        QCOMPARE(factory.familyName(vendor, mcu), family);
        // Every family the table names is built, each by its own class.
        const std::unique_ptr<TargetAccess> target(factory.create(vendor, mcu));
        // create() may return null; a null QString then takes the place of the class name and
        // metaObject() is not called.
        QCOMPARE(target ? QString::fromLatin1(target->metaObject()->className()) : QString(),
                 family);
    }

    void picForm_data()
    {
        QTest::addColumn<QString>("vendor");
        QTest::addColumn<QString>("mcu");
        QTest::addColumn<QString>("targetClass");
        // Unlike the ARM rows, a lower-case name still finds its family here.
        QTest::newRow("PIC32") << "Microchip"
                               << "pic32mx795f512l"
                               << "TargetAccessPIC32";
        // The dsPIC, PIC24 and PIC30 prefixes lead to one class, while the PIC18 row below gets
        // TargetAccessPIC8.
        QTest::newRow("dsPIC") << "Microchip"
                               << "DSPIC33FJ128GP802"
                               << "TargetAccessPIC16";
        QTest::newRow("PIC24") << "Microchip"
                               << "PIC24FJ256GB106"
                               << "TargetAccessPIC16";
        QTest::newRow("PIC30") << "Microchip"
                               << "PIC30F4013"
                               << "TargetAccessPIC16";
        QTest::newRow("PIC18") << "Microchip"
                               << "PIC18F45K22"
                               << "TargetAccessPIC8";
        // With Microchip this kind of name gives TargetAccessPIC32, so the row shows that the
        // prefix counts under the registered vendor alone, and that another vendor gets
        // TargetAccessPIC8 rather than null.
        QTest::newRow("other vendor") << "Other"
                                      << "PIC32MX795F512L"
                                      << "TargetAccessPIC8";
    }

    void picForm()
    {
        QFETCH(QString, vendor);
        QFETCH(QString, mcu);
        QFETCH(QString, targetClass);
        TargetPicFactory factory;
        std::unique_ptr<TargetAccess> target(factory.create(vendor, mcu));
        QVERIFY(target);
        QCOMPARE(QString::fromLatin1(target->metaObject()->className()), targetClass);
        // Starts as true so that the check below can pass only if detectTarget() itself writes
        // false.
        bool recognized = true;
        // With nothing set up after create(), both calls answer 251, whichever of the three
        // classes the row built.
        QCOMPARE(target->detectTarget(&recognized), 251);
        QVERIFY(!recognized);
        QCOMPARE(target->unlockTarget(), 251);
    }

    void avrForEveryVendor()
    {
        TargetAvrFactory factory;
        // A made-up vendor text still yields a target, so the factory cannot be relying on a
        // vendor match.
        std::unique_ptr<TargetAccess> target(
                factory.create(QStringLiteral("Anyone"), QStringLiteral("ATTINY85")));
        QVERIFY(target);
        QCOMPARE(target->metaObject()->className(), "TargetAccessAVR");
        // What AVR parts never offer fails; without its connection options the target has no
        // programming back end, so programming fails too, and the debug back end, without a
        // protocol object, debugs nothing.
        QCOMPARE(target->unlockTarget(), 1);
        // Failure is reported as 1 here, where the PIC targets above answer 251, so the code
        // differs by family.
        QCOMPARE(target->eraseChipBySector(nullptr), 1);
        QCOMPARE(target->enableSwo(115200), 1);
        QCOMPARE(target->eraseChipMass(), 1);
        QCOMPARE(target->halt(), 1);
    }
};

// Supplies a main() with a QCoreApplication, so the tests run without a display.
QTEST_GUILESS_MAIN(TestTargetFactories)
#include "tst_targetfactories.moc"
