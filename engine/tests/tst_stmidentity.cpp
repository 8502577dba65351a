// The STM32 identity check apart from the target: which identity registers are read in which
// order, and whether the word read names the part of the MCU information.
#include "arm/vendors/stmidentity.h"

#include <QJsonObject>
#include <QMap>
#include <QtTest>

using Words = QMap<uint32_t, uint32_t>;
using Addresses = QList<uint32_t>;

namespace {

// A target whose memory holds `words` and fails the reads of `failing` with status 4.
struct FakeTarget
{
    Words words;
    Addresses failing;
    // Addresses in the order they were asked for, repeats included.
    Addresses reads;

    int read(uint32_t address, uint32_t &word)
    {
        // Noted ahead of the check for failure, so that failed reads count in the expected order
        // as well.
        reads << address;
        word = 0xDEADBEEF; // what a failed read leaves must not count
        if (failing.contains(address))
            return 4;
        // An address without a word reads as 0 with status 0, which is a successful read and not a
        // failure.
        word = words.value(address, 0);
        return 0;
    }
};

// A null mask leaves the "mask" key out of the object altogether. The "value" is 413 in each
// entry, yet the row that lists 400000 is recognized: the list decides, not this value.
QJsonValue mcuId(const QString &address, const QString &mask)
{
    QJsonObject o{{"address", address}, {"value", "413"}, {"access_port", "0"}};
    if (!mask.isNull())
        o.insert(QStringLiteral("mask"), mask);
    return o;
}

} // namespace

class TestStmIdentity : public QObject
{
    Q_OBJECT

private slots:
    // An address other than 0 is read alone and its word is given whole. Address 0 starts the
    // search through the identity registers, which ends at the first one that yields a device id.
    void identityRegistersInTurn_data()
    {
        QTest::addColumn<uint32_t>("address");
        QTest::addColumn<Words>("words");
        QTest::addColumn<Addresses>("failing");
        QTest::addColumn<Addresses>("reads");
        QTest::addColumn<uint32_t>("identity");
        QTest::addColumn<int>("status");
        // The order of the search. mid(0, n) in the rows below stands for a search that ended at
        // the n-th register.
        const Addresses all{0xE0042000, 0x40015800, 0x40004000, 0x5C001000};
        QTest::newRow("the address of the MCU information, whole word")
                << 0xE0042000u << Words{{0xE0042000, 0x10076413}} << Addresses{}
                << Addresses{0xE0042000} << 0x10076413u << 0;
        // A failed read of a given address does not start the search: one read, its status 4, and
        // identity 0 instead of the 0xDEADBEEF the target left.
        QTest::newRow("failed read of the given address")
                << 0xE0042000u << Words{} << Addresses{0xE0042000} << Addresses{0xE0042000} << 0u
                << 4;
        QTest::newRow("DBGMCU at 0xE0042000, bits 11:0")
                << 0u << Words{{0xE0042000, 0x10076413}} << Addresses{} << Addresses{0xE0042000}
                << 0x413u << 0;
        // A successful read of 0 is no identity, so the search goes on. Of 0x20006440 the low
        // twelve bits give 0x440.
        QTest::newRow("0xE0042000 reads 0: 0x40015800")
                << 0u << Words{{0x40015800, 0x20006440}} << Addresses{} << all.mid(0, 2) << 0x440u
                << 0;
        // This register holds the id twelve bits higher: 0x00495000 shifted right by 12 is 0x495.
        // The other three give it in their low bits.
        QTest::newRow("bits 23:12 at 0x40004000") << 0u << Words{{0x40004000, 0x00495000}}
                                                  << Addresses{} << all.mid(0, 3) << 0x495u << 0;
        QTest::newRow("0x5C001000 last")
                << 0u << Words{{0x5C001000, 0x10036450}} << Addresses{} << all << 0x450u << 0;
        // The status 4 of the first register is forgotten once a later one gives an id: the result
        // is 0.
        QTest::newRow("a failed read goes on to the next register")
                << 0u << Words{{0x40015800, 0x417}} << Addresses{0xE0042000} << all.mid(0, 2)
                << 0x417u << 0;
        // The first three registers read 0 without an error and the last one fails, so its 4 is
        // the result.
        QTest::newRow("nothing anywhere: the last read's status")
                << 0u << Words{} << Addresses{0x5C001000} << all << 0u << 4;
        // 0x10000000 under 0xFFF is 0, so this word counts as empty although it is not 0.
        QTest::newRow("bits above the device id alone count as nothing")
                << 0u << Words{{0xE0042000, 0x10000000}, {0x40015800, 0x413}} << Addresses{}
                << all.mid(0, 2) << 0x413u << 0;
    }
    void identityRegistersInTurn()
    {
        QFETCH(uint32_t, address);
        QFETCH(Words, words);
        QFETCH(Addresses, failing);
        QFETCH(Addresses, reads);
        QFETCH(uint32_t, identity);
        QFETCH(int, status);
        FakeTarget target{words, failing, {}};
        // Starts as a value no row expects, so that readIdentity() has to set it even where it
        // fails.
        uint32_t read = 0x12345678;
        QCOMPARE(StmIdentity::readIdentity(
                         address, [&target](uint32_t a, uint32_t &w) { return target.read(a, w); },
                         read),
                 status);
        QCOMPARE(read, identity);
        // The lists must agree in order and length, so a needless extra read fails the row too.
        QCOMPARE(target.reads, reads);
    }

    void recognition_data()
    {
        QTest::addColumn<QJsonValue>("mcuIdEntry");
        QTest::addColumn<QStringList>("mcuIds");
        QTest::addColumn<uint32_t>("identity");
        QTest::addColumn<bool>("recognized");
        QTest::addColumn<int>("warnings");
        // Addresses, masks and listed ids are hexadecimal text, with or without 0x.
        const QJsonValue dbgmcu = mcuId("E0042000", "FFF");
        const QJsonValue none(QJsonValue::Null);
        // 0x10076413 under the mask 0xFFF is 0x413, so the upper bits do not matter.
        QTest::newRow("the device id of the list")
                << dbgmcu << QStringList{"413"} << 0x10076413u << true << 0;
        QTest::newRow("another part") << dbgmcu << QStringList{"413"} << 0x10076419u << false << 0;
        QTest::newRow("any entry of the list")
                << dbgmcu << QStringList{"419", "0x413"} << 0x413u << true << 0;
        // The mask keeps the upper half of the word: 0x0040ABCD becomes 0x00400000, which equals
        // the listed 400000.
        QTest::newRow("the mask of the information")
                << mcuId("0x1FFF7A20", "FFFF0000") << QStringList{"400000"} << 0x0040ABCDu << true
                << 0;
        // No "MCU ID": the identity registers give the device id, compared under 0xFFF.
        QTest::newRow("no MCU ID: mask 0xFFF, with a warning")
                << none << QStringList{"413"} << 0x413u << true << 1;
        QTest::newRow("no MCU ID, another part")
                << none << QStringList{"413"} << 0x419u << false << 1;
        // A missing mask reads as 0: the masked identity is 0 for every part.
        QTest::newRow("MCU ID without mask: 0 is compared, with a warning")
                << mcuId("E0042000", QString()) << QStringList{"413"} << 0x413u << false << 1;
        // Under the mask 0 the identity 0x419 becomes 0 and equals the listed 0, as the identity
        // of any part would.
        QTest::newRow("MCU ID without mask and 0 listed: any part, with a warning")
                << mcuId("E0042000", QString()) << QStringList{"0"} << 0x419u << true << 1;
        QTest::newRow("empty MCU_ID list: no part")
                << dbgmcu << QStringList{} << 0x413u << false << 1;
        // Read as 0, an unreadable entry would accept a part whose identity reads 0.
        QTest::newRow("unreadable MCU_ID entry is no identity 0")
                << dbgmcu << QStringList{"41G"} << 0x000u << false << 2;
    }
    void recognition()
    {
        QFETCH(QJsonValue, mcuIdEntry);
        QFETCH(QStringList, mcuIds);
        QFETCH(uint32_t, identity);
        QFETCH(bool, recognized);
        QFETCH(int, warnings);
        // The warnings come from reading the information, before an identity is compared.
        // isRecognized() only gives the answer.
        const StmIdentity::Expected expected = StmIdentity::expected(mcuIdEntry, mcuIds);
        QCOMPARE(StmIdentity::isRecognized(identity, expected), recognized);
        QCOMPARE(expected.warnings.size(), warnings);
    }

    void informationGivesWhereToRead()
    {
        const StmIdentity::Expected e = StmIdentity::expected(
                QJsonObject{{"address", "E0042000"}, {"access_port", "1"}, {"mask", "0xFFF"}},
                {"413"});
        QCOMPARE(e.address, 0xE0042000u);
        QCOMPARE(e.accessPort, uint8_t(1));
        QCOMPARE(e.mask, 0xFFFu);
        // Without the information the address is 0, the value that makes readIdentity() search the
        // identity registers, and the mask 0xFFF fits the twelve-bit id found there.
        const StmIdentity::Expected absent
                = StmIdentity::expected(QJsonValue(QJsonValue::Null), {"413"});
        QCOMPARE(absent.address, 0u);
        QCOMPARE(absent.accessPort, uint8_t(0));
        QCOMPARE(absent.mask, 0xFFFu);
    }
};

QTEST_GUILESS_MAIN(TestStmIdentity)
#include "tst_stmidentity.moc"
