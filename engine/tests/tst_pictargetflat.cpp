// A PIC10/12/16/18 target as a host program drives it through the flat functions: the process's
// engine finds a simulated probe on loopback with a simulated PIC behind its ICSP port, and
// programs that part from an Intel HEX file. The pack and the part come from the same template.

#include "flathost.h"
#include "halvaneflat.h"
#include "logcapture.h"
#include "logging.h"
#include "loopbackhost.h"
#include "pic/common/picdelay.h"
#include "probesimcore.h"
#include "simfixturewriter.h"
#include "simgenericportcommands.h"
#include "simnetworkhost.h"
#include "simnetworkprobe.h"
#include "simpicicspport.h"
#include "simpicmemory.h"
#include "testpacks.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>

#include <QRegularExpression>

#include <algorithm>
#include <mutex>
#include <utility>

using Kind = SimPicPartConfig::RegionKind;

namespace {

constexpr int kTargetNotRecognized = 51;
constexpr int kConnectFailed = 53;
// The probe's link closed under a call.
constexpr int kProbeLinkClosed = 33;
const QByteArray kPart = "PIC16SIM1";
const QByteArray kOtherId = "PIC16SIM1OTHER";
const QByteArray kNoAlgorithm = "PIC16SIM1NOTYPE";

std::mutex g_percentsMutex;
QList<int> g_percents;

void recordProgress(int percent)
{
    std::lock_guard<std::mutex> lock(g_percentsMutex);
    g_percents << percent;
}

QList<int> takePercents()
{
    std::lock_guard<std::mutex> lock(g_percentsMutex);
    return std::exchange(g_percents, {});
}

QJsonObject templateFile()
{
    QFile file(QStringLiteral(BRISKTAP_SIM_FIXTURE_TEMPLATES "/s8-6a.json"));
    if (!file.open(QIODevice::ReadOnly))
        qFatal("no template");
    return QJsonDocument::fromJson(file.readAll()).object();
}

QByteArray words(const QList<quint16> &list)
{
    QByteArray bytes;
    for (const quint16 word : list)
        bytes.append(char(word & 0xFF)).append(char(word >> 8));
    return bytes;
}

QByteArray patternWords(int count, int seed)
{
    QList<quint16> list;
    for (int i = 0; i < count; ++i)
        list << quint16((seed * 0x0F31 + i * 0x0123 + 1) & 0x3FFF);
    return words(list);
}

// The image the tests program, as a host would hand it over: code with a gap of erased blocks
// and a short last block, configuration, user ID and EEPROM, at the part's byte addresses (two
// a word). The configuration keeps its debug bit (bit 11 of the first word) set, as a write for
// running rather than debugging leaves it, so that a verify of the file holds.
QByteArray imageFile()
{
    QByteArray eeprom;
    for (int i = 0; i < 16; ++i)
        eeprom.append(char(0x40 + i)).append('\0');
    return SimFixtureWriter::intelHex({{0x0000, patternWords(40, 1)},
                                       {0x00A0, patternWords(21, 2)},
                                       {0x10000, patternWords(4, 3)},
                                       {0x1000E, words({0x3C34, 0x1234})},
                                       {0x1E000, eeprom}});
}

// PIC24/dsPIC images, two bytes an address: instructions in 4-byte slots (code with a gap of
// erased blocks and a short last block), configuration and EEPROM words one a slot.
QByteArray pic24Slots(int count, int seed, int bytesPerSlot)
{
    QByteArray bytes;
    for (int i = 0; i < count; ++i) {
        for (int b = 0; b < 4; ++b)
            bytes.append(char(b < bytesPerSlot ? (seed * 37 + i * 11 + b * 5 + 1) % 0xFE : 0));
    }
    return bytes;
}

QByteArray pic24ImageFile(quint32 configAddress, quint32 eepromAddress, int configWords = 8)
{
    QByteArray code = pic24Slots(40, 1, 3);
    for (int i = 0; i < 128; ++i)
        code.append("\xFF\xFF\xFF\x00", 4);
    code += pic24Slots(21, 2, 3);
    QList<QPair<quint32, QByteArray>> segments{{0, code}, {configAddress * 2, pic24Slots(configWords, 3, 2)}};
    if (eepromAddress != 0)
        segments.append({eepromAddress * 2, pic24Slots(16, 4, 2)});
    return SimFixtureWriter::intelHex(segments);
}

bool isProgramming(SimPicIcspPort::Mode mode)
{
    return mode == SimPicIcspPort::Mode::Program || mode == SimPicIcspPort::Mode::Executive;
}

// Program-memory cells as the image holds them: little-endian, `cellBytes` a cell.
QByteArray cellImage(const QVector<quint32> &cells, int cellBytes)
{
    QByteArray bytes;
    for (const quint32 cell : cells) {
        for (int i = 0; i < cellBytes; ++i)
            bytes.append(char((cell >> (8 * i)) & 0xFF));
    }
    return bytes;
}

} // namespace

class TestPicTargetFlat : public QObject
{
    Q_OBJECT

private:
    QTemporaryDir m_dir;
    SimNetworkHost m_host;
    SimNetworkProbe *m_probe = nullptr;
    std::shared_ptr<SimPicIcspPort> m_port;
    SimPicPartConfig m_config;
    PicDelay::Function m_realDelay;

    QString path(const QString &name) const { return m_dir.filePath(name); }
    QString packDirectory() const
    {
        return path(QStringLiteral("data/Quillforge/BriskTap/resources/packs"));
    }

    QVector<quint32> cells(Kind kind)
    {
        QVector<quint32> out;
        m_port->withModel([&](SimIcspModel &model) { out = model.memory().cells(kind); });
        return out;
    }

    // Every cell of the part's region of that kind (its first `count`, when not negative)
    // holds the region's erased value.
    bool isErased(Kind kind, int count = -1)
    {
        quint32 mask = 0;
        for (const SimPicPartConfig::Region &region : std::as_const(m_config.regions)) {
            if (region.kind == kind)
                mask = region.mask;
        }
        const QVector<quint32> values = cells(kind).mid(0, count);
        return std::all_of(values.cbegin(), values.cend(),
                           [mask](quint32 cell) { return cell == mask; });
    }

    // Puts the part the MCU's pack was written for behind the probe's ICSP port.
    bool installPart(const QByteArray &mcu)
    {
        QString error;
        if (!SimPicPartConfig::fromFile(packDirectory() + "/" + mcu + "_sim.json", m_config,
                                        &error)) {
            qWarning("%s", qPrintable(error));
            return false;
        }
        m_port = SimPicIcspPort::install(m_probe->core(), m_config);
        return true;
    }

private slots:
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        // The flat layer's engine uses the user's own settings and data: both live here.
        qputenv("XDG_CONFIG_HOME", path("config").toUtf8());
        qputenv("XDG_DATA_HOME", path("data").toUtf8());
        qputenv("BRISKTAP_PACK_PASSPHRASE", TestPacks::kPassPhrase);
        // The simulated part never reads the clock: the entry and exit waits are not slept.
        m_realDelay = PicDelay::setFunction([](int) {});

        // The part's packs, and two more of the same part: one expecting another device ID, one
        // whose programming interface type no class serves.
        QJsonObject fixture = templateFile();
        QJsonArray packs = fixture.value(QStringLiteral("packs")).toArray();
        QJsonObject base = packs.at(0).toObject().value(QStringLiteral("pack")).toObject();
        QJsonObject other = base;
        other.insert(QStringLiteral("Name"), QString::fromLatin1(kOtherId));
        other.insert(QStringLiteral("MCU ID"), QStringLiteral("2A60"));
        packs.append(QJsonObject{{"pack", other}, {"sim", QJsonObject{{"deviceId", "2A65"}}}});
        QJsonObject noType = base;
        noType.insert(QStringLiteral("Name"), QString::fromLatin1(kNoAlgorithm));
        noType.insert(QStringLiteral("Programming Interface Type"), QStringLiteral("16"));
        packs.append(QJsonObject{{"pack", noType}});
        fixture.insert(QStringLiteral("packs"), packs);
        QFile image(path("image.hex"));
        QVERIFY(image.open(QIODevice::WriteOnly));
        image.write(imageFile());
        image.close();
        for (const auto &[name, bytes] :
             {std::pair{"dspic30.hex", pic24ImageFile(0xF80000, 0x7FF000)},
              std::pair{"pic24e.hex", pic24ImageFile(0x13870, 0)},
              std::pair{"pic24f.hex", pic24ImageFile(0xF80000, 0, 4)}}) {
            QFile pic24(path(QLatin1String(name)));
            QVERIFY(pic24.open(QIODevice::WriteOnly));
            pic24.write(bytes);
        }
        QString error;
        QVERIFY2(SimFixtureWriter::writeTemplate(fixture, packDirectory(), TestPacks::kPassPhrase,
                                                 nullptr, &error),
                 qPrintable(error));
        for (const char *name : {"/s18.json", "/s24-30.json", "/s24-e.json", "/p18-dbg.json",
                                 "/p24-dbg.json", "/s24-f.json", "/s24-fk.json"}) {
            QVERIFY2(SimFixtureWriter::writeTemplate(
                             QStringLiteral(BRISKTAP_SIM_FIXTURE_TEMPLATES) + QLatin1String(name),
                             packDirectory(), TestPacks::kPassPhrase, nullptr, &error),
                     qPrintable(error));
        }

        SimEndpoint endpoint;
        endpoint.address = QHostAddress(QStringLiteral("127.0.0.9"));
        endpoint.udpPort = 0;
        endpoint.debugPort = 0;
        m_probe = m_host.startProbe(SimProbeSettings(), endpoint, &error);
        QVERIFY2(m_probe, qPrintable(error));
        SimGenericPortCommands::install(m_probe->core());

        QSettings store(path("config/Quillforge/BRISKTAP.conf"), QSettings::IniFormat);
        // Discovery broadcasts go nowhere: the probe is named with its ports below.
        LoopbackHost::writeNetworkLink(store, QStringLiteral("127.0.0.10"), m_probe->udpPort());

        DelphiInitializeHalvane();
        const QByteArray address = QStringLiteral("127.0.0.9:%1:%2")
                                           .arg(m_probe->udpPort())
                                           .arg(m_probe->debugPort())
                                           .toUtf8();
        QCOMPARE(Scan_SetSpecificAddress(address.constData()), 0);
        QCOMPARE(Scan_GetDevices(), 1);
        QCOMPARE(Scan_SelectDeviceFromList(0), 0);
        QCOMPARE(ConnectDevice(1), 0);
        QCOMPARE(SetUpdateCallback(&recordProgress), 0);
    }

    void cleanupTestCase()
    {
        DisconnectDevice();
        DelphiDeInitializeHalvane();
        PicDelay::setFunction(m_realDelay);
    }

    // A debug session through the flat functions on a PIC18 whose debug executive is not there
    // yet: the connect programs it and connects again.
    void debugsThroughTheExecutive()
    {
        QVERIFY(installPart("PIC18F2SIM"));
        const auto executive = [this](const std::function<void(SimPicByteExecutive &,
                                                               SimPicMemory &)> &f) {
            QVERIFY(m_port->withExecutive(f));
        };
        const auto log = [this] {
            QStringList lines;
            m_port->withExecutive([&](SimPicByteExecutive &e, SimPicMemory &) { lines = e.log(); });
            return lines;
        };
        const auto flash = [&executive](uint32_t address, int count) {
            QByteArray bytes;
            executive([&](SimPicByteExecutive &e, SimPicMemory &memory) {
                bytes = e.flashBytes(address, count, memory);
            });
            return bytes;
        };
        executive([](SimPicByteExecutive &e, SimPicMemory &) { e.setPresent(false); });
        QCOMPARE(CreateTarget("PIC18F2SIM"), 0);
        QCOMPARE(ConnectToTarget("ICSP", "Normal", "Vdd first entry mode"), 0);
        QCOMPARE(DisconnectFromTarget(), 0);
        QCOMPARE(ConnectToTarget("ICSP", "Normal", "Debug"), 0);
        QCOMPARE(flash(0x3FFC, 4), QByteArray::fromHex("80ef00f0"));
        QCOMPARE(log().first(), QStringLiteral("version"));

        uint8_t byte = 0;
        QCOMPARE(ReadMemory(0, &byte, 1, 4), 90);
        // A flash write keeps the rest of its row.
        const QByteArray row = flash(0x100, 64);
        QCOMPARE(WriteMemory(0x104, reinterpret_cast<const uint8_t *>("\xA1\xB2"), 2, 2), 0);
        QCOMPARE(flash(0x100, 64), QByteArray(row).replace(4, 2, QByteArray::fromHex("a1b2")));

        QCOMPARE(SetPeripheralFreeze(0), 0);
        QCOMPARE(StepTarget(), 0);
        QCOMPARE(log().filter(QStringLiteral("step 20")).size(), 1);

        // The first row write fails: nothing runs, and the engine's run code comes back.
        const QByteArray original = flash(0x120, 2);
        QCOMPARE(SetBreakpoint(0x120, 0, 0, 5), 0);
        executive([](SimPicByteExecutive &e, SimPicMemory &) { e.failSyncAfter(2); });
        QCOMPARE(RunTarget(), 98);
        QVERIFY(log().filter(QStringLiteral("run 0")).isEmpty());
        QCOMPARE(RunTarget(), 0);
        QCOMPARE(flash(0x120, 2), QByteArray::fromHex("e000"));
        bool halted = false;
        for (int i = 0; i < 400 && !halted; ++i)
            QCOMPARE(IsHalted(&halted), 0);
        QVERIFY(halted);
        // A debug read of the flash shows the program's word under the breakpoint, while it is
        // set and after its removal, which reaches the flash only with the next run.
        QByteArray word(2, '\0');
        const auto readWord = [&word] {
            return ReadMemory(0x120, reinterpret_cast<uint8_t *>(word.data()), 2, 2);
        };
        QCOMPARE(readWord(), 0);
        QCOMPARE(word, original);
        QCOMPARE(ClearBreakpoint(0x120, 5), 0);
        QCOMPARE(flash(0x120, 2), QByteArray::fromHex("e000"));
        QCOMPARE(readWord(), 0);
        QCOMPARE(word, original);

        QCOMPARE(DisconnectFromTarget(), 0);
        QCOMPARE(flash(0x120, 2), original);
        executive([](SimPicByteExecutive &e, SimPicMemory &) {
            for (const SimPicByteExecutive::Decoded &slot : e.decodedSlots())
                QVERIFY(!slot.armed);
        });
    }

    void resetUnderTheDebugger_data()
    {
        QTest::addColumn<QByteArray>("mcu");
        QTest::addColumn<uint>("resetAddress");
        QTest::addColumn<uint>("pcStep"); // one instruction, in program-memory addresses
        QTest::newRow("PIC18") << QByteArray("PIC18F2SIM") << 0x100u << 2u;
        QTest::newRow("PIC24") << QByteArray("PIC24FJ3SIM") << 0x100u << 2u;
    }

    // A reset while debugging leaves the core stopped at its reset address, and every register
    // read says so (none of them from before the reset); debugging goes on from there. Without
    // the halt the part runs from the reset.
    void resetUnderTheDebugger()
    {
        QFETCH(QByteArray, mcu);
        QFETCH(uint, resetAddress);
        QFETCH(uint, pcStep);
        QVERIFY(installPart(mcu));
        QCOMPARE(CreateTarget(mcu.constData()), 0);
        QCOMPARE(ConnectToTarget("ICSP", "Normal", "Debug"), 0);
        QCOMPARE(StepTarget(), 0);
        QCOMPARE(StepTarget(), 0);
        uint32_t pc = 0;
        QCOMPARE(ReadCoreRegister(0, &pc), 0);
        QCOMPARE(pc, resetAddress + 2 * pcStep);

        QCOMPARE(ResetTarget("System reset", "Enabled"), 0);
        bool halted = false;
        QCOMPARE(IsHalted(&halted), 0);
        QVERIFY(halted);
        QCOMPARE(ReadCoreRegister(0, &pc), 0);
        QCOMPARE(pc, resetAddress);
        QCOMPARE(StepTarget(), 0);
        QCOMPARE(ReadCoreRegister(0, &pc), 0);
        QCOMPARE(pc, resetAddress + pcStep);

        QCOMPARE(ResetTarget("System reset", "Disabled"), 0);
        QCOMPARE(IsHalted(&halted), 0);
        QVERIFY(!halted);
        QCOMPARE(DisconnectFromTarget(), 0);
    }

    void programsThePart_data()
    {
        QTest::addColumn<QByteArray>("mcu");
        QTest::addColumn<QString>("image");
        QTest::addColumn<QByteArray>("programmingType");
        QTest::addColumn<int>("cellBytes");
        QTest::addColumn<int>("codeCells"); // -1: the whole program region
        QTest::newRow("command set")
                << kPart << "image.hex" << QByteArray("Low voltage") << 2 << -1;
        // The PC is loaded under a wider framing than the data: the image's gap moves it while
        // the blocks before the gap are still queued.
        QTest::newRow("command set, PC load")
                << QByteArray("PIC16SIM2") << "image.hex" << QByteArray("Vpp first entry mode")
                << 2 << -1;
        QTest::newRow("core instructions") << QByteArray("PIC18SIM4")
                                           << "data/Quillforge/BriskTap/resources/packs/"
                                              "PIC18SIM4_firmware.hex"
                                           << QByteArray("Vdd first entry mode") << 1 << -1;
        QTest::newRow("dsPIC30F core instructions")
                << QByteArray("DSPIC30SIM8") << "dspic30.hex" << QByteArray("Vdd first entry mode")
                << 4 << -1;
        // The configuration words follow program memory in the same flash.
        QTest::newRow("PIC24E executive") << QByteArray("PIC24SIM9") << "pic24e.hex"
                                          << QByteArray("Vdd first entry mode") << 4 << 39992;
        QTest::newRow("PIC24F executive, flash controller A")
                << QByteArray("PIC24SIM13") << "pic24f.hex" << QByteArray("Vdd first entry mode")
                << 4 << -1;
        QTest::newRow("PIC24F-K executive, flash controller B")
                << QByteArray("PIC24SIM14") << "pic24f.hex" << QByteArray("Vdd first entry mode")
                << 4 << -1;
    }
    // Erase, write, verify and read back through the flat functions: the part's memories hold
    // the image, the read-back equals them, and a write's progress ends at 100.
    void programsThePart()
    {
        QFETCH(QByteArray, mcu);
        QFETCH(QString, image);
        QFETCH(QByteArray, programmingType);
        QFETCH(int, cellBytes);
        QFETCH(int, codeCells);
        QVERIFY(installPart(mcu));
        const QByteArray file = path(image).toUtf8();
        QCOMPARE(CreateTarget(mcu.constData()), 0);
        QCOMPARE(ConnectToTarget("ICSP", "Normal", programmingType.constData()), 0);
        QCOMPARE(m_port->mode(), SimPicIcspPort::Mode::Program);

        QCOMPARE(EraseChipMass(), 0);
        QVERIFY(isErased(Kind::Program, codeCells));
        for (const Kind kind : {Kind::Config, Kind::UserId, Kind::Data})
            QVERIFY(isErased(kind));
        bool blank = false;
        QCOMPARE(CheckChipBlank(&blank, 0), 0);
        QVERIFY(blank);

        takePercents();
        QCOMPARE(WriteChip(file.constData(), 0), 0);
        // The progress reaches the caller from the engine's thread: it climbs to 100.
        QList<int> percents;
        QTRY_VERIFY_WITH_TIMEOUT(
                (percents += takePercents(), percents.value(percents.size() - 1) == 100), 1500);
        QVERIFY(std::is_sorted(percents.cbegin(), percents.cend()));
        QVERIFY(!isErased(Kind::Program, codeCells));
        QVERIFY(cells(Kind::Data).isEmpty() || !isErased(Kind::Data));
        QCOMPARE(CheckChipBlank(&blank, 0), 0);
        QVERIFY(!blank);

        bool verified = false;
        QCOMPARE(VerifyChip(file.constData(), &verified, 0), 0);
        QVERIFY(verified);

        QCOMPARE(CreateMemBuffer(), 0);
        QCOMPARE(UploadMemBufferFromTarget(), 0);
        const QByteArray code = cellImage(cells(Kind::Program).mid(0, codeCells), cellBytes);
        QByteArray readBack(code.size(), '\0');
        QCOMPARE(GetFromMemBuffer(0, reinterpret_cast<uint8_t *>(readBack.data()),
                                  uint32_t(readBack.size())),
                 0);
        QCOMPARE(readBack, code);

        // Debug memory access needs a debug connection: the engine's debug read code comes back,
        // nothing reaches the part and it stays in program mode.
        uint8_t byte = 0;
        QCOMPARE(ReadMemory(0, &byte, 1, 2), 90);
        QVERIFY(isProgramming(m_port->mode()));

        QCOMPARE(DisconnectFromTarget(), 0);
        QVERIFY(!isProgramming(m_port->mode()));
        QVERIFY(!m_port->isVppOn());
        // A presence check of the programming executive before it is loaded goes to a part
        // that is not running one: the part ignores it.
        const QStringList errors
                = m_port->events()
                          .filter(QStringLiteral("error"))
                          .filter(QRegularExpression("^(?!.*(outside the executive|no accepted "
                                                     "executive image))"));
        QVERIFY2(errors.isEmpty(), qPrintable(errors.join('\n')));
    }

    void verifyComparesTheDebugBitsAsWritten_data()
    {
        QTest::addColumn<QByteArray>("mcu");
        QTest::addColumn<QByteArray>("programmingType");
        QTest::addColumn<QByteArray>("image");
        QTest::addColumn<int>("flag");
        QTest::addColumn<int>("configCell");
        QTest::addColumn<uint>("written"); // the cell once the write set the debug bits
        const auto pic16 = [](quint16 config) {
            return SimFixtureWriter::intelHex(
                    {{0x0000, patternWords(40, 1)}, {0x1000E, words({config, 0x1234})}});
        };
        // DEBUG, bit 11 of the first configuration word, is 0 for debugging.
        QTest::newRow("PIC16, the file's bits for debugging, written to run")
                << kPart << QByteArray("Low voltage") << pic16(0x3434) << 0 << 0 << 0x3C34u;
        QTest::newRow("PIC16, the file's bits to run, written for debugging")
                << kPart << QByteArray("Low voltage") << pic16(0x3C34) << 1 << 0 << 0x3434u;
        // Bit 7 of the ninth configuration byte.
        QByteArray config(14, char(0xFF));
        config[8] = char(0x7F);
        QTest::newRow("PIC18, the file's bits for debugging, written to run")
                << QByteArray("PIC18F2SIM") << QByteArray("Vdd first entry mode")
                << SimFixtureWriter::intelHex({{0x0000, patternWords(40, 1)}, {0x300000, config}})
                << 0 << 8 << 0xFFu;
    }

    // A write sets the part's debug bits as its flag says, whatever the file holds there; the
    // verify of the same file after it, loaded afresh, compares the part with the image as it
    // was written, and finds it equal. An earlier write with the other flag does not count.
    void verifyComparesTheDebugBitsAsWritten()
    {
        QFETCH(QByteArray, mcu);
        QFETCH(QByteArray, programmingType);
        QFETCH(QByteArray, image);
        QFETCH(int, flag);
        QFETCH(int, configCell);
        QFETCH(uint, written);
        QVERIFY(installPart(mcu));
        const QString name = path(QStringLiteral("debug-bits.hex"));
        QFile hex(name);
        QVERIFY(hex.open(QIODevice::WriteOnly));
        hex.write(image);
        hex.close();
        const QByteArray file = name.toUtf8();
        QCOMPARE(CreateTarget(mcu.constData()), 0);
        QCOMPARE(ConnectToTarget("ICSP", "Normal", programmingType.constData()), 0);
        for (const int each : {1 - flag, flag}) {
            QCOMPARE(EraseChipMass(), 0);
            QCOMPARE(WriteChip(file.constData(), uint8_t(each)), 0);
        }
        QCOMPARE(cells(Kind::Config).value(configCell), written);

        bool verified = false;
        QCOMPARE(VerifyChip(file.constData(), &verified, 0), 0);
        QVERIFY(verified);
        QCOMPARE(DisconnectFromTarget(), 0);
    }

    void frozenProbeAtTheConnectIsNamedAfterOneWait_data() { programsThePart_data(); }

    // A probe that takes the requests of the target connect and answers none: the connect fails
    // after its first unanswered exchange, named as the probe that does not answer, with nothing
    // more sent and the link not closed by a resync that would wait for it again.
    void frozenProbeAtTheConnectIsNamedAfterOneWait()
    {
        QFETCH(QByteArray, mcu);
        QFETCH(QByteArray, programmingType);
        QVERIFY(installPart(mcu));
        QCOMPARE(CreateTarget(mcu.constData()), 0);
        const FlatHost::FrozenProbeCall call = FlatHost::callWithProbeFrozen(*m_probe, 300, [&] {
            return ConnectToTarget("ICSP", "Normal", programmingType.constData());
        });
        QVERIFY2(call.namedAfterOneWait(), qPrintable(call.toString()));
    }

    void probeLostBetweenTwoCalls_data() { programsThePart_data(); }

    // The probe closes its link right after the erase answered, as a probe switched off as the
    // erase ends does: the write meets the closed link at its first exchange and reports the
    // link's failure, as does the disconnect from the target; a new connect reaches the probe.
    void probeLostBetweenTwoCalls()
    {
        QFETCH(QByteArray, mcu);
        QFETCH(QString, image);
        QFETCH(QByteArray, programmingType);
        QFETCH(int, codeCells);
        QVERIFY(installPart(mcu));
        QCOMPARE(CreateTarget(mcu.constData()), 0);
        QCOMPARE(ConnectToTarget("ICSP", "Normal", programmingType.constData()), 0);
        QCOMPARE(EraseChipMass(), 0);
        QVERIFY(FlatHost::closeLinksBetweenCalls(*m_probe));
        QCOMPARE(WriteChip(path(image).toUtf8().constData(), 0), kProbeLinkClosed);
        QCOMPARE(DisconnectFromTarget(), kProbeLinkClosed);
        QVERIFY(isErased(Kind::Program, codeCells));
        QCOMPARE(ConnectDevice(1), 0);
    }

    void damagedRepliesFailTheWrite_data() { programsThePart_data(); }

    // The probe's every reply during the write has its second byte set to 1, which makes each
    // reply's count disagree with its request: nothing the part took is known, so the write
    // does not answer 0, and says the probe's replies were bad.
    void damagedRepliesFailTheWrite()
    {
        QFETCH(QByteArray, mcu);
        QFETCH(QString, image);
        QFETCH(QByteArray, programmingType);
        QVERIFY(installPart(mcu));
        QCOMPARE(CreateTarget(mcu.constData()), 0);
        QCOMPARE(ConnectToTarget("ICSP", "Normal", programmingType.constData()), 0);
        QCOMPARE(EraseChipMass(), 0);
        m_probe->core().injectFault(
                {SimFault::Kind::ForceStatus, 1, SimRequestFilter::adapterCommand(), -1});
        const int written = WriteChip(path(image).toUtf8().constData(), 0);
        m_probe->core().clearFaults();
        char reason[256] = {};
        QCOMPARE(GetLastProblem(reason, sizeof reason), 0);
        QCOMPARE(written, 32);
        QVERIFY2(QByteArray(reason).startsWith("a bad reply from the probe: "), reason);
        DisconnectFromTarget();
    }

    // A pack expecting another device ID: nothing is read, verified or erased.
    void otherIdIsNotTouched()
    {
        QVERIFY(installPart(kPart));
        const QByteArray image = path("image.hex").toUtf8();
        QCOMPARE(CreateTarget(kPart.constData()), 0);
        QCOMPARE(ConnectToTarget("ICSP", "Normal", "Low voltage"), 0);
        QCOMPARE(WriteChip(image.constData(), 0), 0);
        QCOMPARE(DisconnectFromTarget(), 0);
        const QVector<quint32> written = cells(Kind::Program);

        QCOMPARE(CreateTarget(kOtherId.constData()), 0);
        QCOMPARE(ConnectToTarget("ICSP", "Normal", "Low voltage"), 0);
        m_port->clearEvents();
        QCOMPARE(EraseChipMass(), kTargetNotRecognized);
        bool verified = false;
        QCOMPARE(VerifyChip(image.constData(), &verified, 0), kTargetNotRecognized);
        QVERIFY(!verified);
        QCOMPARE(CreateMemBuffer(), 0);
        QCOMPARE(UploadMemBufferFromTarget(), kTargetNotRecognized);
        QCOMPARE(cells(Kind::Program), written);
        // Only the device ID was read each time.
        QVERIFY2(m_port->events().filter(QRegularExpression("^(erase|program|load)")).isEmpty(),
                 qPrintable(m_port->events().join('\n')));
        QCOMPARE(DisconnectFromTarget(), 0);
    }

    // A pack whose programming interface type no class serves: the target is made, the warning
    // names the key, and the connect fails without a word to the part.
    void noAlgorithmForTheType()
    {
        QVERIFY(installPart(kPart));
        QLoggingCategory::setFilterRules(QStringLiteral("coreWarning.warning=true"));
        LogCapture capture;
        QCOMPARE(CreateTarget(kNoAlgorithm.constData()), 0);
        const QStringList warnings = capture.texts(QStringLiteral("coreWarning"), QtWarningMsg);
        QVERIFY2(warnings.filter(QStringLiteral("\"Programming Interface Type\" 16")).size() == 1,
                 qPrintable(warnings.join('\n')));
        m_port->clearEvents();
        QCOMPARE(ConnectToTarget("ICSP", "Normal", "Low voltage"), kConnectFailed);
        QCOMPARE(m_port->events(), QStringList());
        QLoggingCategory::setFilterRules(QString::fromLatin1(kEngineLoggingRules));
    }
};

QTEST_GUILESS_MAIN(TestPicTargetFlat)
#include "tst_pictargetflat.moc"
