// The AVR target as a host program drives it through the flat functions: the process's engine
// finds a simulated probe on loopback with a simulated AVR part behind its UPDI or PDI port, and
// programs that part from an Intel HEX file. The MCU information comes from the same part files
// as the simulated parts, written into enciphered packs.

#include "avrsimparts.h"
#include "flathost.h"
#include "halvaneflat.h"
#include "halvaneinterface.h"
#include "loopbackhost.h"
#include "simavradaptercommands.h"
#include "simavrpartdescription.h"
#include "probesimcore.h"
#include "simnetworkhost.h"
#include "simnetworkprobe.h"
#include "statustable.h"
#include "testpacks.h"

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>

#include <atomic>
#include <cstring>
#include <mutex>

namespace {

using AvrSimParts::pattern;

// A part as its file describes it, with a flash of at most kMaxFlashBytes: every behaviour here
// fits in it, and the blank checks and reads of the whole flash stay short.
constexpr int kMaxFlashBytes = 0x2000;

QJsonObject partFile(const QString &file)
{
    QJsonObject part = AvrSimParts::partFile(file);
    QJsonObject pack = part.value("pack").toObject();
    QJsonObject sim = part.value("sim").toObject();
    if (sim.value("flashSize").toString().toUInt(nullptr, 16) > uint(kMaxFlashBytes)) {
        pack["Flash Size"] = QString::number(kMaxFlashBytes, 16).toUpper();
        sim["flashSize"] = QStringLiteral("0x") + QString::number(kMaxFlashBytes, 16);
        part["pack"] = pack;
        part["sim"] = sim;
    }
    return part;
}

constexpr int kImageLength = 100;
constexpr int kEepromLength = 40;
constexpr int kTargetNotRecognized = 51;
// Where the sections of an AVR image file lie: flash from 0, EEPROM and fuses at their own
// high offsets, as AVR toolchains write them into Intel HEX files.
constexpr uint32_t kEepromImageAddress = 0x810000;
constexpr uint32_t kFuseImageAddress = 0x820000;
// The signature's place in the image, above every memory of the part.
constexpr uint32_t kDeviceIdImageAddress = 0x840000;

std::mutex g_percentsMutex;
QList<int> g_percents;

void recordProgress(int percent)
{
    std::lock_guard<std::mutex> lock(g_percentsMutex);
    g_percents << percent;
}

QList<int> percents()
{
    std::lock_guard<std::mutex> lock(g_percentsMutex);
    return g_percents;
}

// Each segment's data at its byte address, in records of 16 bytes under an extended linear
// address record.
QByteArray hexImage(const QList<QPair<uint32_t, QByteArray>> &segments)
{
    QByteArray text;
    for (const auto &segment : segments) {
        QByteArray upper;
        upper.append(char(segment.first >> 24)).append(char((segment.first >> 16) & 0xFF));
        text += LoopbackHost::hexRecord(4, 0, upper);
        for (int offset = 0; offset < segment.second.size(); offset += 16)
            text += LoopbackHost::hexRecord(0, uint16_t(segment.first + uint32_t(offset)),
                                            segment.second.mid(offset, 16));
    }
    return text + LoopbackHost::hexRecord(1, 0, QByteArray());
}

QByteArray hexKeyList(const QJsonObject &pack, const char *key)
{
    return QByteArray::fromHex(
            pack.value(QLatin1String(key)).toVariant().toStringList().join(QString()).toLatin1());
}

QByteArray readImage(uint32_t address, int length)
{
    QByteArray bytes(length, char(0x5A));
    if (GetFromMemBuffer(address, reinterpret_cast<uint8_t *>(bytes.data()), uint32_t(length)))
        return QByteArray();
    return bytes;
}

} // namespace

class TestAvrTargetFlat : public QObject
{
    Q_OBJECT

private:
    QTemporaryDir m_dir;
    SimNetworkHost m_host;
    SimNetworkProbe *m_probe = nullptr;
    std::shared_ptr<SimAvrAdapterCommands> m_avr;

    QString path(const QString &name) const { return m_dir.filePath(name); }

    bool writePack(QJsonObject pack)
    {
        return TestPacks::writePack(
                path(QStringLiteral("data/Quillforge/BriskTap/resources/packs/"))
                        + pack.value(QStringLiteral("Name")).toString() + QStringLiteral(".json"),
                pack);
    }

    // Puts the part of the file behind the probe's port of its front; returns its pack's name.
    QString installPart(const QString &file)
    {
        const QJsonObject part = partFile(file);
        SimAvrPartDescription description;
        QString error;
        if (!SimAvrPartDescription::fromJson(part.value("sim").toObject(), description, &error)) {
            qWarning("%s", qPrintable(error));
            return QString();
        }
        m_avr = SimAvrAdapterCommands::install(m_probe->core(), description);
        return part.value("pack").toObject().value("Name").toString();
    }

    // Puts a program of NOPs ending in a loop at 126 into the part's flash and, unless
    // `highFuse` is -1, sets the high fuse; answers the program.
    QByteArray placeLoop(int highFuse)
    {
        QByteArray program(128, char(0));
        program[126] = char(0xFF); // RJMP to itself
        program[127] = char(0xCF);
        m_avr->withChip([&](SimAvrChip &c) {
            if (highFuse >= 0) {
                QByteArray fuses = c.fuses();
                fuses[1] = char(highFuse);
                c.setFuses(fuses);
            }
            c.memory(SimAvrChip::Memory::Flash).fill(0, program);
        });
        return program;
    }

    QByteArray simFlash(quint32 length)
    {
        return m_avr->withChip(
                [&](SimAvrChip &c) { return c.memory(SimAvrChip::Memory::Flash).read(0, length); });
    }

    QByteArray simEeprom(quint32 length)
    {
        return m_avr->withChip([&](SimAvrChip &c) {
            return c.memory(SimAvrChip::Memory::Eeprom).read(0, length);
        });
    }

private slots:
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        // The flat layer's engine uses the user's own settings and data: both live here.
        qputenv("XDG_CONFIG_HOME", path("config").toUtf8());
        qputenv("XDG_DATA_HOME", path("data").toUtf8());
        qputenv("BRISKTAP_PACK_PASSPHRASE", TestPacks::kPassPhrase);

        SimEndpoint endpoint;
        endpoint.address = QHostAddress(QStringLiteral("127.0.0.5"));
        endpoint.udpPort = 0;
        endpoint.debugPort = 0;
        QString error;
        m_probe = m_host.startProbe(SimProbeSettings(), endpoint, &error);
        QVERIFY2(m_probe, qPrintable(error));
        QSettings store(path("config/Quillforge/BRISKTAP.conf"), QSettings::IniFormat);
        // Discovery broadcasts go nowhere: the probe is named with its ports below.
        LoopbackHost::writeNetworkLink(store, QStringLiteral("127.0.0.6"), m_probe->udpPort());

        for (const char *file : {"attinysim-u1.json", "avrsim-u2.json", "atxmegasim-p.json",
                                 "atmegasim-dw.json", "atmegasim-j.json"}) {
            const QJsonObject pack = partFile(QLatin1String(file)).value("pack").toObject();
            QVERIFY(writePack(pack));
            // The same part as another pack knows it: a signature one higher.
            QJsonObject other = pack;
            other["Name"] = pack.value("Name").toString() + QStringLiteral("-OTHER");
            const uint32_t id = pack.value("MCU ID").toString().toUInt(nullptr, 16);
            other["MCU ID"] = QString::number(id + 1, 16).toUpper();
            QVERIFY(writePack(other));
        }
        // The register descriptions lie beside the packs.
        for (const char *file : {"regs_updi.json", "regs_xmega.json", "regs_isp.json"})
            QVERIFY(TestPacks::copyFile(QStringLiteral(BRISKTAP_SIM_AVR_PARTS_DIR "/") + file,
                                        path("data/Quillforge/BriskTap/resources/packs/") + file));
        QFile image(path("image.hex"));
        QVERIFY(image.open(QIODevice::WriteOnly));
        image.write(hexImage({{0, pattern(kImageLength, 9)}}));
        image.close();

        DelphiInitializeHalvane();
        const QByteArray address = QStringLiteral("127.0.0.5:%1:%2")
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
    }

    void programsThePart_data()
    {
        QTest::addColumn<QString>("file");
        QTest::addColumn<QByteArray>("protocol");
        QTest::newRow("UPDI type 1") << "attinysim-u1.json" << QByteArray("UPDI");
        QTest::newRow("UPDI type 2") << "avrsim-u2.json" << QByteArray("UPDI");
        QTest::newRow("PDI") << "atxmegasim-p.json" << QByteArray("PDI");
        QTest::newRow("ISP, debugWIRE part") << "atmegasim-dw.json" << QByteArray("ISP");
        QTest::newRow("ISP, JTAG part") << "atmegasim-j.json" << QByteArray("ISP");
        QTest::newRow("JTAG") << "atmegasim-j.json" << QByteArray("JTAG");
    }

    // Erase, write flash, EEPROM and fuses from one HEX file, verify, read back, blank checks,
    // each through the flat functions; the part's memories hold what was written, the read image
    // holds the part's memories and its signature, and progress ends at 100.
    void programsThePart()
    {
        QFETCH(QString, file);
        QFETCH(QByteArray, protocol);
        const QByteArray name = installPart(file).toUtf8();
        QVERIFY(!name.isEmpty());
        const QJsonObject pack = partFile(file).value("pack").toObject();
        const QByteArray unused = hexKeyList(pack, "Configuration Word Unused Mask");
        QCOMPARE(pack.value("Device ID Address").toString().toUInt(nullptr, 16),
                 kDeviceIdImageAddress);
        const QByteArray signature = AvrSimParts::signature(file);

        const QByteArray flash = pattern(kImageLength, 9);
        const QByteArray eeprom = pattern(kEepromLength, 3);
        // The debug fuses of the ISP and JTAG parts (bits 6 and 7 of the second byte) stay
        // unprogrammed, as a write that is not for debugging leaves them.
        QByteArray fuses;
        for (int i = 0; i < unused.size(); ++i)
            fuses.append(char(0xC0 | ((0x11 * (i + 1)) & 0x3F)));
        const QByteArray image = path(name + ".hex").toUtf8();
        {
            QFile hex(QString::fromUtf8(image));
            QVERIFY(hex.open(QIODevice::WriteOnly));
            hex.write(hexImage(
                    {{0, flash}, {kEepromImageAddress, eeprom}, {kFuseImageAddress, fuses}}));
        }
        // The fuses a write leaves alone (unused mask 0xFF) keep what the part has, here 0x00,
        // which verify does not hold against the image; the others start erased.
        QByteArray kept(unused.size(), char(0xFF));
        for (int i = 0; i < unused.size(); ++i) {
            if (quint8(unused.at(i)) == 0xFF)
                kept[i] = 0;
        }
        m_avr->withChip([&](SimAvrChip &c) {
            c.memory(SimAvrChip::Memory::Flash).fill(0x200, QByteArray(8, 0x00));
            c.setFuses(kept);
        });

        QCOMPARE(CreateTarget(name.constData()), 0);
        QCOMPARE(ConnectToTarget(protocol.constData(), "Normal", "Regular"), 0);
        QCOMPARE(EraseChipMass(), 0);
        QCOMPARE(simFlash(0x208).right(8), QByteArray(8, char(0xFF)));
        bool blank = false;
        QCOMPARE(CheckChipBlank(&blank, 0), 0);
        QVERIFY(blank);

        {
            std::lock_guard<std::mutex> lock(g_percentsMutex);
            g_percents.clear();
        }
        QCOMPARE(WriteChip(image.constData(), 0), 0);
        QTRY_COMPARE_WITH_TIMEOUT(percents().value(percents().size() - 1), 100, 1500);
        QCOMPARE(simFlash(kImageLength), flash);
        QCOMPARE(simEeprom(kEepromLength), eeprom);
        QByteArray written = fuses;
        for (int i = 0; i < unused.size(); ++i) {
            if (quint8(unused.at(i)) == 0xFF)
                written[i] = 0;
        }
        QCOMPARE(m_avr->withChip([](SimAvrChip &c) { return c.fuses(); }), written);

        bool verified = false;
        QCOMPARE(VerifyChip(image.constData(), &verified, 0), 0);
        QVERIFY(verified);

        QCOMPARE(CreateMemBuffer(), 0);
        QCOMPARE(UploadMemBufferFromTarget(), 0);
        QCOMPARE(readImage(0, kImageLength + 4), simFlash(kImageLength + 4));
        QCOMPARE(readImage(kEepromImageAddress, kEepromLength + 4), simEeprom(kEepromLength + 4));
        QCOMPARE(readImage(kFuseImageAddress, int(written.size())), written);
        QCOMPARE(readImage(kDeviceIdImageAddress, 3), signature);

        QCOMPARE(CheckChipBlank(&blank, 0), 0);
        QVERIFY(!blank);
        QCOMPARE(EraseChipMass(), 0);
        QCOMPARE(CheckChipBlank(&blank, 0), 0);
        QVERIFY(blank);
        // Debug memory access needs a core stopped in debug mode: the engine's debug memory
        // read code comes back.
        uint8_t byte = 0;
        QCOMPARE(ReadMemory(0, &byte, 1, 2), 90);
        QCOMPARE(DisconnectFromTarget(), 0);
    }

    void verifyComparesTheDebugFuseAsWritten_data()
    {
        QTest::addColumn<QString>("file");
        QTest::addColumn<QByteArray>("protocol");
        QTest::addColumn<int>("highFuse"); // the file's
        QTest::addColumn<int>("flag");
        QTest::addColumn<int>("written"); // the part's, once the write set the debug fuse
        // DWEN (bit 6) programmed (0) is for debugging.
        QTest::newRow("debugWIRE part, the file's fuse for debugging, written to run")
                << "atmegasim-dw.json" << QByteArray("ISP") << 0x99 << 0 << 0xD9;
        // OCDEN (bit 7) programmed is for debugging; JTAGEN (bit 6) stays programmed.
        QTest::newRow("JTAG part, the file's fuse for debugging, written to run")
                << "atmegasim-j.json" << QByteArray("JTAG") << 0x19 << 0 << 0x99;
        QTest::newRow("JTAG part, the file's fuse to run, written for debugging")
                << "atmegasim-j.json" << QByteArray("JTAG") << 0x99 << 1 << 0x19;
    }

    // A write sets the part's debug-enable fuse as its flag says, whatever the file holds
    // there; the verify of the same file after it, loaded afresh, compares the part with the
    // image as it was written, and finds it equal.
    void verifyComparesTheDebugFuseAsWritten()
    {
        QFETCH(QString, file);
        QFETCH(QByteArray, protocol);
        QFETCH(int, highFuse);
        QFETCH(int, flag);
        QFETCH(int, written);
        const QByteArray name = installPart(file).toUtf8();
        QVERIFY(!name.isEmpty());
        const QByteArray image = path(name + "-debug-fuse.hex").toUtf8();
        {
            QFile hex(QString::fromUtf8(image));
            QVERIFY(hex.open(QIODevice::WriteOnly));
            hex.write(hexImage({{0, pattern(kImageLength, 5)},
                                {kFuseImageAddress, QByteArray::fromHex("62")
                                         + char(highFuse) + QByteArray::fromHex("FF")}}));
        }
        QCOMPARE(CreateTarget(name.constData()), 0);
        QCOMPARE(ConnectToTarget(protocol.constData(), "Normal", "Regular"), 0);
        QCOMPARE(EraseChipMass(), 0);
        QCOMPARE(WriteChip(image.constData(), uint8_t(flag)), 0);
        QCOMPARE(quint8(m_avr->withChip([](SimAvrChip &c) { return c.fuses(); }).at(1)),
                 quint8(written));

        bool verified = false;
        QCOMPARE(VerifyChip(image.constData(), &verified, 0), 0);
        QVERIFY(verified);
        QCOMPARE(DisconnectFromTarget(), 0);
    }

    void frozenProbeAtTheConnectIsNamedAfterOneWait_data() { programsThePart_data(); }

    // A probe that takes the requests of the target connect and answers none: the connect fails
    // after its first unanswered exchange, named as the probe that does not answer, with nothing
    // more sent and the link not closed by a resync that would wait for it again.
    void frozenProbeAtTheConnectIsNamedAfterOneWait()
    {
        QFETCH(QString, file);
        QFETCH(QByteArray, protocol);
        const QByteArray name = installPart(file).toUtf8();
        QVERIFY(!name.isEmpty());
        QCOMPARE(CreateTarget(name.constData()), 0);
        const FlatHost::FrozenProbeCall call = FlatHost::callWithProbeFrozen(*m_probe, 300, [&] {
            return ConnectToTarget(protocol.constData(), "Normal", "Regular");
        });
        QVERIFY2(call.namedAfterOneWait(), qPrintable(call.toString()));
    }

    void probeLostBetweenTwoCalls_data() { programsThePart_data(); }

    // The probe closes its link right after the erase answered, as a probe switched off as the
    // erase ends does: the write meets the closed link at its first exchange and reports the
    // link's failure, as does the disconnect from the target; a new connect reaches the probe.
    void probeLostBetweenTwoCalls()
    {
        QFETCH(QString, file);
        QFETCH(QByteArray, protocol);
        const QByteArray name = installPart(file).toUtf8();
        QVERIFY(!name.isEmpty());
        QCOMPARE(CreateTarget(name.constData()), 0);
        QCOMPARE(ConnectToTarget(protocol.constData(), "Normal", "Regular"), 0);
        QCOMPARE(EraseChipMass(), 0);
        QVERIFY(FlatHost::closeLinksBetweenCalls(*m_probe));
        QCOMPARE(WriteChip(path("image.hex").toUtf8().constData(), 0),
                 int(Status::DeviceConnectFailed));
        QCOMPARE(DisconnectFromTarget(), int(Status::DeviceConnectFailed));
        QCOMPARE(simFlash(kImageLength), QByteArray(kImageLength, char(0xFF)));
        QCOMPARE(ConnectDevice(1), 0);
    }

    void damagedRepliesFailTheWrite_data() { programsThePart_data(); }

    // The probe's every reply during the write has its second byte set to 1: on UPDI the status
    // of a refused command, elsewhere a count that disagrees with the request. Nothing the part
    // took is known, so the write does not answer 0: it fails as refused, or as the probe's bad
    // replies.
    void damagedRepliesFailTheWrite()
    {
        QFETCH(QString, file);
        QFETCH(QByteArray, protocol);
        const QByteArray name = installPart(file).toUtf8();
        QVERIFY(!name.isEmpty());
        QCOMPARE(CreateTarget(name.constData()), 0);
        QCOMPARE(ConnectToTarget(protocol.constData(), "Normal", "Regular"), 0);
        QCOMPARE(EraseChipMass(), 0);
        m_probe->core().injectFault(
                {SimFault::Kind::ForceStatus, 1, SimRequestFilter::adapterCommand(), -1});
        const int written = WriteChip(path("image.hex").toUtf8().constData(), 0);
        m_probe->core().clearFaults();
        QCOMPARE(written, protocol == "UPDI" ? int(Status::WriteFailed)
                                             : int(Status::DeviceCommunicationFailed));
        DisconnectFromTarget();
    }

    // The signature sits in data space at 0x1100 on a UPDI part, where a 16 KiB part's image
    // holds flash: the read image keeps the flash bytes there and the signature in its own place.
    void signatureDoesNotOverlayFlash()
    {
        const QString file = QStringLiteral("avrsim-u2.json");
        const QByteArray name = installPart(file).toUtf8();
        const QByteArray flash = pattern(16, 11);
        m_avr->withChip(
                [&](SimAvrChip &c) { c.memory(SimAvrChip::Memory::Flash).fill(0x1100, flash); });

        QCOMPARE(CreateTarget(name.constData()), 0);
        QCOMPARE(ConnectToTarget("UPDI", "Normal", "Regular"), 0);
        QCOMPARE(CreateMemBuffer(), 0);
        QCOMPARE(UploadMemBufferFromTarget(), 0);
        QCOMPARE(readImage(0x1100, flash.size()), flash);
        QCOMPARE(readImage(kDeviceIdImageAddress, 3), AvrSimParts::signature(file));
        QCOMPARE(DisconnectFromTarget(), 0);
    }

    void debugsThePart_data()
    {
        QTest::addColumn<QString>("file");
        QTest::addColumn<QByteArray>("protocol");
        QTest::addColumn<uint32_t>("flash");
        QTest::addColumn<uint32_t>("connectedPc");
        // The UPDI part is stopped where it runs, in the loop; the PDI part is reset first.
        QTest::newRow("UPDI") << "attinysim-u1.json" << QByteArray("UPDI") << 0x8000u << 62u;
        QTest::newRow("PDI") << "atxmegasim-p.json" << QByteArray("PDI") << 0u << 0u;
    }

    // Debugging through the flat functions: connect for debugging, the registers, a breakpoint,
    // run until the part stops there, a step, and a disconnect that leaves the flash as it was.
    void debugsThePart()
    {
        QFETCH(QString, file);
        QFETCH(QByteArray, protocol);
        QFETCH(uint32_t, flash);
        QFETCH(uint32_t, connectedPc);
        const QByteArray name = installPart(file).toUtf8();
        QByteArray program(64, char(0));
        program[62] = char(0xFF); // RJMP to itself
        program[63] = char(0xCF);
        m_avr->withChip([&](SimAvrChip &c) {
            c.memory(SimAvrChip::Memory::Flash).fill(0, program);
            c.core().reset();
        });
        QCOMPARE(CreateTarget(name.constData()), 0);
        QCOMPARE(ConnectToTarget(protocol.constData(), "Normal", "Debug"), 0);
        m_avr->withChip([&](SimAvrChip &c) { c.core().setReg(7, 0x77); });
        QList<uint32_t> registers;
        QCOMPARE(InitializeHalvane(QString(), QString())->ReadAllCoreRegisters(registers), 0);
        QCOMPARE(registers.size(), 35);
        QCOMPARE(registers.at(0), connectedPc);
        QCOMPARE(registers.at(3 + 7), 0x77u);
        uint32_t pc = 0;
        QCOMPARE(ReadCoreRegister(0, &pc), 0);
        QCOMPARE(pc, connectedPc);
        QCOMPARE(WriteCoreRegister(0, 0), 0);
        QCOMPARE(SetBreakpoint(flash + 20, 0, 0, 5), 0);
        QCOMPARE(RunTarget(), 0);
        bool halted = false;
        for (int i = 0; i < 20 && !halted; ++i)
            QCOMPARE(IsHalted(&halted), 0);
        QVERIFY(halted);
        QCOMPARE(ReadCoreRegister(0, &pc), 0);
        QCOMPARE(pc, 20u);
        QCOMPARE(StepTarget(), 0);
        QCOMPARE(ReadCoreRegister(0, &pc), 0);
        QCOMPARE(pc, 22u);
        QCOMPARE(DisconnectFromTarget(), 0);
        QCOMPARE(simFlash(64), program);
    }

    // The debugWIRE part (DWEN programmed) and the JTAG part (OCDEN and JTAGEN programmed)
    // debugged through the flat functions.
    void debugsTheDebugWireAndJtagParts_data()
    {
        QTest::addColumn<QString>("file");
        QTest::addColumn<QString>("protocol");
        QTest::addColumn<int>("highFuse");
        QTest::newRow("debugWIRE") << "atmegasim-dw.json" << "ISP" << 0x99;
        QTest::newRow("JTAG") << "atmegasim-j.json" << "JTAG" << 0x19;
    }

    void debugsTheDebugWireAndJtagParts()
    {
        QFETCH(QString, file);
        QFETCH(QString, protocol);
        QFETCH(int, highFuse);
        const QByteArray name = installPart(file).toUtf8();
        const QByteArray program = placeLoop(highFuse);
        QCOMPARE(CreateTarget(name.constData()), 0);
        QCOMPARE(ConnectToTarget(protocol.toUtf8().constData(), "Normal", "Debug"), 0);
        QList<uint32_t> registers;
        QCOMPARE(InitializeHalvane(QString(), QString())->ReadAllCoreRegisters(registers), 0);
        QCOMPARE(registers.size(), 35);
        QCOMPARE(registers.at(0), 0u);
        QCOMPARE(SetBreakpoint(20, 0, 0, 0), 0);
        QCOMPARE(RunTarget(), 0);
        bool halted = false;
        for (int i = 0; i < 20 && !halted; ++i)
            QCOMPARE(IsHalted(&halted), 0);
        QVERIFY(halted);
        uint32_t pc = 0;
        QCOMPARE(ReadCoreRegister(0, &pc), 0);
        QCOMPARE(pc, 20u);
        QCOMPARE(StepTarget(), 0);
        QCOMPARE(ReadCoreRegister(0, &pc), 0);
        QCOMPARE(pc, 22u);
        const QByteArray data = QByteArray::fromHex("5aa5c33c");
        QCOMPARE(WriteMemory(0x200, reinterpret_cast<const uint8_t *>(data.constData()), 4, 0), 0);
        QByteArray back(4, char(0));
        QCOMPARE(ReadMemory(0x200, reinterpret_cast<uint8_t *>(back.data()), 4, 0), 0);
        QCOMPARE(back, data);

        // Program memory at byte addresses and of any length, here from an odd address across
        // a page boundary: the pages it touches keep the rest of their bytes.
        const QByteArray code = QByteArray::fromHex("0c94a55a3c");
        QByteArray flash = simFlash(0x280);
        QCOMPARE(WriteMemory(0x1FD, reinterpret_cast<const uint8_t *>(code.constData()),
                             uint32_t(code.size()), 2),
                 0);
        flash.replace(0x1FD, code.size(), code);
        QCOMPARE(simFlash(0x280), flash);
        QByteArray read(code.size(), char(0));
        QCOMPARE(ReadMemory(0x1FD, reinterpret_cast<uint8_t *>(read.data()), uint32_t(read.size()),
                            2),
                 0);
        QCOMPARE(read, code);
        QCOMPARE(DisconnectFromTarget(), 0);
        QCOMPARE(simFlash(128), program);
    }

    void resetUnderTheDebugger_data()
    {
        QTest::addColumn<QString>("file");
        QTest::addColumn<QByteArray>("protocol");
        QTest::addColumn<int>("highFuse"); // -1: the part is debugged as it ships
        QTest::newRow("UPDI") << "attinysim-u1.json" << QByteArray("UPDI") << -1;
        QTest::newRow("PDI") << "atxmegasim-p.json" << QByteArray("PDI") << -1;
        QTest::newRow("debugWIRE") << "atmegasim-dw.json" << QByteArray("ISP") << 0x99;
        QTest::newRow("JTAG") << "atmegasim-j.json" << QByteArray("JTAG") << 0x19;
    }

    // A reset while debugging leaves the core stopped at its reset address with the registers
    // the reset gives them, and debugging goes on from there.
    void resetUnderTheDebugger()
    {
        QFETCH(QString, file);
        QFETCH(QByteArray, protocol);
        QFETCH(int, highFuse);
        const QByteArray name = installPart(file).toUtf8();
        const QByteArray program = placeLoop(highFuse);
        m_avr->withChip([](SimAvrChip &c) { c.core().reset(); });
        QCOMPARE(CreateTarget(name.constData()), 0);
        QCOMPARE(ConnectToTarget(protocol.constData(), "Normal", "Debug"), 0);
        m_avr->withChip([&](SimAvrChip &c) { c.core().setReg(7, 0x77); });
        QCOMPARE(StepTarget(), 0);
        QCOMPARE(StepTarget(), 0);
        constexpr uint32_t kR7 = 3 + 7;
        uint32_t value = 0;
        QCOMPARE(ReadCoreRegister(kR7, &value), 0);
        QCOMPARE(value, 0x77u);
        uint32_t pc = 0;
        QCOMPARE(ReadCoreRegister(0, &pc), 0);
        QVERIFY(pc != 0);

        // The debugWIRE and JTAG parts (their fuse set here) do not answer the identity read
        // under the debugger: only the reset goes on without it, an erase is still refused.
        if (highFuse >= 0)
            QCOMPARE(EraseChipMass(), kTargetNotRecognized);
        QCOMPARE(ResetTarget("System reset", "Enabled"), 0);
        bool halted = false;
        QCOMPARE(IsHalted(&halted), 0);
        QVERIFY(halted);
        QCOMPARE(ReadCoreRegister(0, &pc), 0);
        QCOMPARE(pc, 0u);
        QCOMPARE(ReadCoreRegister(kR7, &value), 0);
        QCOMPARE(value, 0u);
        QCOMPARE(StepTarget(), 0);
        QCOMPARE(ReadCoreRegister(0, &pc), 0);
        QCOMPARE(pc, 2u);
        QCOMPARE(SetBreakpoint(20, 0, 0, 0), 0);
        QCOMPARE(RunTarget(), 0);
        for (int i = 0; i < 20 && !halted; ++i)
            QCOMPARE(IsHalted(&halted), 0);
        QVERIFY(halted);
        QCOMPARE(ReadCoreRegister(0, &pc), 0);
        QCOMPARE(pc, 20u);
        QCOMPARE(ClearBreakpoint(20, 0), 0);
        // Without the halt the part runs from the reset.
        QCOMPARE(ResetTarget("System reset", "Disabled"), 0);
        QCOMPARE(IsHalted(&halted), 0);
        QVERIFY(!halted);
        QCOMPARE(DisconnectFromTarget(), 0);
        QCOMPARE(simFlash(128), program);
    }

    void programReadsShowNoSoftwareBreakpoint_data()
    {
        QTest::addColumn<QString>("file");
        QTest::addColumn<QByteArray>("protocol");
        QTest::addColumn<int>("highFuse"); // -1: the part is debugged as it ships
        // Where flash starts for a breakpoint and for a program-memory read.
        QTest::addColumn<uint32_t>("flash");
        QTest::addColumn<uint32_t>("readFlash");
        QTest::newRow("UPDI") << "attinysim-u1.json" << QByteArray("UPDI") << -1 << 0x8000u
                              << 0x8000u;
        QTest::newRow("PDI") << "atxmegasim-p.json" << QByteArray("PDI") << -1 << 0u
                             << 0x800000u;
        QTest::newRow("debugWIRE") << "atmegasim-dw.json" << QByteArray("ISP") << 0x99 << 0u
                                   << 0u;
        QTest::newRow("JTAG") << "atmegasim-j.json" << QByteArray("JTAG") << 0x19 << 0u << 0u;
    }

    // Program memory read under the debugger holds the program's own words where software
    // breakpoints lie, while their BREAKs are in flash and after they are gone; two in one page,
    // and a write into that page, leave both BREAKs in flash.
    void programReadsShowNoSoftwareBreakpoint()
    {
        QFETCH(QString, file);
        QFETCH(QByteArray, protocol);
        QFETCH(int, highFuse);
        QFETCH(uint32_t, flash);
        QFETCH(uint32_t, readFlash);
        const QByteArray name = installPart(file).toUtf8();
        QByteArray program = placeLoop(highFuse);
        // LDI r16..r31 from 16 on: words the BREAKs can be told from.
        for (int i = 0; i < 8; ++i) {
            const uint16_t ldi = uint16_t(0xE000 | (i + 1) << 8 | i << 4 | (0xF - i));
            program[16 + 2 * i] = char(ldi & 0xFF);
            program[17 + 2 * i] = char(ldi >> 8);
        }
        m_avr->withChip([&](SimAvrChip &c) {
            c.memory(SimAvrChip::Memory::Flash).fill(0, program);
            c.core().reset();
        });
        QCOMPARE(CreateTarget(name.constData()), 0);
        QCOMPARE(ConnectToTarget(protocol.constData(), "Normal", "Debug"), 0);
        const auto read = [&](uint32_t at, int length) {
            QByteArray bytes(length, char(0x5A));
            if (ReadMemory(readFlash + at, reinterpret_cast<uint8_t *>(bytes.data()),
                           uint32_t(length), 2)
                != 0)
                return QByteArray();
            return bytes;
        };
        QCOMPARE(SetBreakpoint(flash + 20, 0, 0, 5), 0);
        QCOMPARE(SetBreakpoint(flash + 24, 0, 0, 5), 0);
        QByteArray placed = program;
        placed.replace(20, 2, QByteArray::fromHex("9895"));
        placed.replace(24, 2, QByteArray::fromHex("9895"));
        QCOMPARE(simFlash(128), placed);
        QCOMPARE(read(16, 16), program.mid(16, 16));
        // From the second byte of a breakpoint's word, and ending in the first of another's.
        QCOMPARE(read(21, 4), program.mid(21, 4));
        // A write into their page leaves both BREAKs in flash.
        const QByteArray nop(2, char(0));
        QCOMPARE(WriteMemory(readFlash + 30, reinterpret_cast<const uint8_t *>(nop.constData()),
                             2, 2),
                 0);
        program.replace(30, 2, nop);
        placed.replace(30, 2, nop);
        QCOMPARE(simFlash(128), placed);
        QCOMPARE(read(16, 16), program.mid(16, 16));

        QCOMPARE(ClearBreakpoint(flash + 20, 5), 0);
        placed.replace(20, 2, program.mid(20, 2));
        QCOMPARE(simFlash(128), placed);
        QCOMPARE(read(16, 16), program.mid(16, 16));
        QCOMPARE(ClearBreakpoint(flash + 24, 5), 0);
        QCOMPARE(simFlash(128), program);
        QCOMPARE(read(16, 16), program.mid(16, 16));
        QCOMPARE(DisconnectFromTarget(), 0);
        QCOMPARE(simFlash(128), program);
    }

    void targetGoingTakesItsBreaksOut_data()
    {
        QTest::addColumn<bool>("pageReadFails");
        QTest::newRow("restored") << false;
        QTest::newRow("page read fails") << true;
    }

    // A target that goes while its debug session is open, here for another part, first takes
    // its BREAKs out of the flash; one it cannot take out is named in a warning.
    void targetGoingTakesItsBreaksOut()
    {
        QFETCH(bool, pageReadFails);
        const QByteArray name = installPart(QStringLiteral("atxmegasim-p.json")).toUtf8();
        const QByteArray program(64, char(0));
        m_avr->withChip(
                [&](SimAvrChip &c) { c.memory(SimAvrChip::Memory::Flash).fill(0, program); });
        QCOMPARE(CreateTarget(name.constData()), 0);
        QCOMPARE(ConnectToTarget("PDI", "Normal", "Debug"), 0);
        QCOMPARE(SetBreakpoint(20, 0, 0, 5), 0);
        QByteArray placed = program;
        placed.replace(20, 2, QByteArray::fromHex("9895"));
        QCOMPARE(simFlash(64), placed);
        if (pageReadFails) {
            // The status read before it, then the first burst of the page comes back short.
            m_avr->cutTransfer(2, 10);
            QTest::ignoreMessage(QtWarningMsg,
                                 "Software breakpoints left in program memory at 0x14");
        }
        QCOMPARE(CreateTarget("ATtinySIM-U1"), 0);
        QCOMPARE(simFlash(64), pageReadFails ? placed : program);
    }

    // A write for debugging programs DWEN; the disconnect power-cycles the part from the probe's
    // supply so that it takes the fuse (a part on its own supply needs that by hand: 65), and
    // the next entry takes the part, now in debugWIRE mode, out of it and programs it.
    void debugWriteOnADebugWirePart_data()
    {
        QTest::addColumn<bool>("ownSupply");
        QTest::addColumn<int>("disconnect");
        QTest::newRow("probe supply") << false << 0;
        QTest::newRow("own supply") << true << 65;
    }

    void debugWriteOnADebugWirePart()
    {
        QFETCH(bool, ownSupply);
        QFETCH(int, disconnect);
        const QByteArray name = installPart("atmegasim-dw.json").toUtf8();
        const QByteArray image = path("image.hex").toUtf8();
        const int cycles = m_avr->withChip([](SimAvrChip &c) { return c.powerCycles(); });
        if (ownSupply)
            m_probe->core().setExternalSupply(true, 3.3f);
        QCOMPARE(CreateTarget(name.constData()), 0);
        QCOMPARE(ConnectToTarget("ISP", "Normal", "Regular"), 0);
        QCOMPARE(WriteChip(image.constData(), 1), 0);
        // DWEN (bit 6) and bit 5 of the high fuse programmed.
        QCOMPARE(quint8(m_avr->withChip([](SimAvrChip &c) { return c.fuses(); }).at(1)) & 0x60, 0);
        QCOMPARE(DisconnectFromTarget(), disconnect);
        // Either way the probe's supply is off now; on its own supply the part kept running.
        QCOMPARE(m_probe->core().powerState().outputs.value(13), ownSupply ? 0u : 1u);
        m_probe->core().setExternalSupply(false, 0.0f);
        QCOMPARE(PowerSetTargetVoltage(3.3f), 0);
        QCOMPARE(ConnectToTarget("ISP", "Normal", "Regular"), 0);
        QCOMPARE(m_avr->withChip([](SimAvrChip &c) { return c.powerCycles(); }),
                 cycles + (ownSupply ? 0 : 1));
        QCOMPARE(m_avr->debugWireTransfers().isEmpty(), ownSupply);
        QCOMPARE(WriteChip(image.constData(), 0), 0);
        QCOMPARE(simFlash(kImageLength), pattern(kImageLength, 9));
        QCOMPARE(DisconnectFromTarget(), 0);
    }

    // A pack whose signature is not the part's: nothing is read, verified or erased.
    void otherSignatureIsNotTouched_data() { programsThePart_data(); }

    void otherSignatureIsNotTouched()
    {
        QFETCH(QString, file);
        QFETCH(QByteArray, protocol);
        const QByteArray name = (installPart(file) + QStringLiteral("-OTHER")).toUtf8();
        const QByteArray written = pattern(16, 5);
        m_avr->withChip(
                [&](SimAvrChip &c) { c.memory(SimAvrChip::Memory::Flash).fill(0, written); });
        const QByteArray image = path("image.hex").toUtf8();

        QCOMPARE(CreateTarget(name.constData()), 0);
        QCOMPARE(ConnectToTarget(protocol.constData(), "Normal", "Regular"), 0);
        QCOMPARE(EraseChipMass(), kTargetNotRecognized);
        bool verified = false;
        QCOMPARE(VerifyChip(image.constData(), &verified, 0), kTargetNotRecognized);
        QVERIFY(!verified);
        QCOMPARE(CreateMemBuffer(), 0);
        QCOMPARE(UploadMemBufferFromTarget(), kTargetNotRecognized);
        QCOMPARE(simFlash(16), written);
        QCOMPARE(DisconnectFromTarget(), 0);
    }
};

QTEST_GUILESS_MAIN(TestAvrTargetFlat)
#include "tst_avrtargetflat.moc"
