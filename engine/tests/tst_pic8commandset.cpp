// PIC10/12/16/18 programming through the command-set algorithms, end to end: each algorithm
// class drives the simulated PIC of its fixture pack over the network transport, and the part's
// memories show what landed. One table runs the main road (erase, blank, write, verify, read
// back, identity) over the packs of every command-set type.

#include "link/dapexception.h"
#include "logcapture.h"
#include "logging.h"
#include "memorybuffer.h"
#include "memorydescriptor.h"
#include "pic/proginterfacecommand.h"
#include "pic/proginterfacecommand_1.h"
#include "pic/proginterfacecommand_2.h"
#include "pic/proginterfacecommand_3.h"
#include "pic/proginterfacecommand_4.h"
#include "pic/proginterfacecommand_6.h"
#include "pic/proginterfacecommand_7.h"
#include "pic/progentryinterfacelow.h"
#include "pic/progentryinterfacelow_1.h"
#include "pic/progentryinterfacelow_3.h"
#include "pic/progentryinterfacelow_5.h"
#include "pic/progentryinterfacevppfirst.h"
#include "pic/progentryinterfacevppfirst_2.h"
#include "picsimpart.h"
#include "progressupdater.h"
#include "statustable.h"

#include <QJsonArray>
#include <QtTest>
#include <functional>

using Kind = SimPicPartConfig::RegionKind;
using InterfaceFactory = std::function<ProgrammingInterfacePic8 *(PicDeviceInfo *)>;
using EntryFactory = std::function<ProgrammingEntryInterface *(PicDeviceInfo *)>;
Q_DECLARE_METATYPE(InterfaceFactory)
Q_DECLARE_METATYPE(EntryFactory)

namespace {

template<typename T> InterfaceFactory algorithm()
{
    return [](PicDeviceInfo *device) { return new T(device); };
}

template<typename T> EntryFactory entry()
{
    return [](PicDeviceInfo *device) { return new T(device); };
}

// Pattern bytes that are never 0xFF (an erased byte pair would read as the empty word).
QByteArray patternBytes(int count, int seed)
{
    QByteArray bytes;
    for (int i = 0; i < count; ++i)
        bytes.append(char((seed * 37 + i * 11 + 1) % 0xFE));
    return bytes;
}

// Pattern words inside the cell mask, never erased.
QByteArray patternWords(int count, int seed, quint16 mask)
{
    QByteArray bytes;
    for (int i = 0; i < count; ++i) {
        quint16 word = quint16((seed * 0x0F31 + i * 0x0123 + 1) & mask);
        if (word == mask)
            word ^= 1;
        bytes.append(char(word & 0xFF));
        bytes.append(char(word >> 8));
    }
    return bytes;
}

// The cells an image's bytes fill: two bytes or one per cell, erased words as the cell's mask.
QVector<quint32> cellsOf(const QByteArray &bytes, int cellBytes, quint32 mask)
{
    QVector<quint32> cells;
    for (int i = 0; i + cellBytes <= bytes.size(); i += cellBytes) {
        quint32 cell = quint8(bytes.at(i));
        if (cellBytes == 2)
            cell |= quint32(quint8(bytes.at(i + 1))) << 8;
        cells.append(cell & mask);
    }
    return cells;
}

} // namespace

class TestPic8CommandSet : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase()
    {
        // The fixture packs leave out keys the PIC8 roads do not read; their warnings stay off.
        QLoggingCategory::setFilterRules(QString::fromLatin1(kEngineLoggingRules));
    }
    void mainRoad_data()
    {
        QTest::addColumn<QString>("mcu");
        QTest::addColumn<InterfaceFactory>("algorithm");
        QTest::addColumn<EntryFactory>("entry");
        QTest::newRow("type 1") << QStringLiteral("PIC16SIM1") << algorithm<ProgInterfaceCommand>()
                                << entry<ProgEntryInterfaceLow>();
        QTest::newRow("type 2") << QStringLiteral("PIC16SIM2") << algorithm<ProgInterfaceCommand_1>()
                                << entry<ProgEntryInterfaceVppFirst_2>();
        QTest::newRow("type 3") << QStringLiteral("PIC16SIM3") << algorithm<ProgInterfaceCommand_2>()
                                << entry<ProgEntryInterfaceLow_1>();
        QTest::newRow("type 5") << QStringLiteral("PIC16SIM5") << algorithm<ProgInterfaceCommand_3>()
                                << entry<ProgEntryInterfaceVppFirst>();
        QTest::newRow("type 8") << QStringLiteral("PIC18SIM8") << algorithm<ProgInterfaceCommand_4>()
                                << entry<ProgEntryInterfaceLow_3>();
        QTest::newRow("type 9") << QStringLiteral("PIC18SIM9") << algorithm<ProgInterfaceCommand_6>()
                                << entry<ProgEntryInterfaceLow_5>();
        QTest::newRow("type 10") << QStringLiteral("PIC16SIM10") << algorithm<ProgInterfaceCommand_7>()
                                 << entry<ProgEntryInterfaceLow>();
    }
    void mainRoad()
    {
        QFETCH(QString, mcu);
        QFETCH(InterfaceFactory, algorithm);
        QFETCH(EntryFactory, entry);
        PicSimPart part;
        QString error;
        QVERIFY2(part.start(mcu, &error), qPrintable(error));
        std::unique_ptr<ProgrammingInterfacePic8> pic(algorithm(&part.device()));
        pic->setProtocol(&part.channel());
        pic->setProgrammingEntry(entry(&part.device()));
        ProgressUpdater progress(8);
        pic->setProgressUpdater(&progress);
        MemoryDescriptor &map = *part.device().getMemoryDescriptor();
        const int width = int(map.getMemoryWordWidth());
        const quint16 wordMask = quint16(map.getEmptyWord() & 0xFFFF);

        // Everything programmed, so that the erase has work to do.
        part.port().withModel([](SimIcspModel &model) {
            auto &m = static_cast<SimPic8CommandModel &>(model);
            for (const Kind kind : {Kind::Program, Kind::Config, Kind::UserId, Kind::Data})
                m.setCells(kind, QVector<quint32>(m.cells(kind).size(), 0));
        });
        QCOMPARE(pic->enterProgrammingMode(3), 0);

        QCOMPARE(pic->eraseChip(), 0);
        QVERIFY(pic->blankCheckSection(map.getSector(CODE)));
        QVERIFY(pic->isConfigBlank(map.getSector(CONFIG)));
        QVERIFY(pic->blankCheckSection(map.getSector(USER_ID)));
        QVERIFY(pic->blankCheckEeprom(map.getSector(DATA)->getSize()));

        // Program memory: a block, an erased block (the gap), then one and a half blocks.
        const int blockWords = int(part.device().getProgrammingParameters().writeBufferSize / 2);
        const QByteArray codeBytes = patternWords(blockWords, 1, wordMask)
                + QByteArray(2 * blockWords, char(0xFF))
                + patternWords(blockWords + blockWords / 2, 2, wordMask);
        MemoryBuffer code(codeBytes, map.getSector(CODE)->getStartAddress());
        const int configSize = int(map.getSector(CONFIG)->getSize());
        MemoryBuffer config(width == 1 ? patternBytes(configSize, 3)
                                       : patternWords(configSize / 2, 3, wordMask),
                            map.getSector(CONFIG)->getStartAddress());
        MemoryBuffer userId(patternWords(int(map.getSector(USER_ID)->getSize()) / 2, 4, wordMask),
                            map.getSector(USER_ID)->getStartAddress());
        QByteArray eeprom = patternBytes(16, 5);
        if (width == 2) {
            for (int i = 0; i < 16; i += 2)
                eeprom[i + 1] = '\0';
        }
        MemoryBuffer data(eeprom, map.getSector(DATA)->getStartAddress());

        QCOMPARE(pic->writeCode(&code), 0);
        QCOMPARE(pic->writeConfig(&config), 0);
        QCOMPARE(pic->writeUserId(&userId), 0);
        QCOMPARE(pic->writeEeprom(eeprom), 0);

        QVERIFY(pic->verifySection(&code));
        QVERIFY(pic->verifySection(&config));
        QVERIFY(pic->verifySection(&userId));
        QVERIFY(pic->verifyEeprom(&data));
        for (const SimPicPartConfig::Region &region : part.config().regions) {
            const QByteArray *image = region.kind == Kind::Program ? &code.getData()
                    : region.kind == Kind::Config                  ? &config.getData()
                    : region.kind == Kind::UserId                  ? &userId.getData()
                    : region.kind == Kind::Data                    ? &eeprom
                                                                   : nullptr;
            if (!image)
                continue;
            const QVector<quint32> expected
                    = cellsOf(*image, width * int(region.step), region.mask);
            QCOMPARE(part.cells(region.kind).mid(0, expected.size()), expected);
        }

        const QByteArray readBack = pic->readRange(code.getStartAddress(), quint32(codeBytes.size()));
        QCOMPARE(pic->bytesToWords(readBack), pic->bytesToWords(codeBytes));

        MemoryBuffer deviceId(*map.getSector(DEVICE_ID));
        QCOMPARE(pic->readSection(&deviceId), 0);
        const quint32 id = quint8(deviceId.getData().at(0)) | quint8(deviceId.getData().at(1)) << 8;
        QCOMPARE(id & part.device().getDeviceIdMask(), part.device().getMcuId());

        // One bit of an odd program word changes on the part: verify sees it.
        QVERIFY(part.flipBit(code.getStartAddress() + quint32(width == 1 ? 2 : 1), 3));
        QVERIFY(!pic->verifySection(&code));

        QCOMPARE(pic->exitProgrammingMode(), 0);
        QVERIFY(part.port().mode() != SimPicIcspPort::Mode::Program);
        QVERIFY2(part.port().events().filter(QStringLiteral("error")).isEmpty(),
                 qPrintable(part.port().events().filter(QStringLiteral("error")).join('\n')));
    }

private:
};

QTEST_GUILESS_MAIN(TestPic8CommandSet)
#include "tst_pic8commandset.moc"
