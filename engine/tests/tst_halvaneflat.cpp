// The flat exported functions as a host program sees them: bounded copies into its buffers,
// 1 for a missing precondition, 160 and 161 for image files that cannot be programmed, and the
// scan list of probes found on loopback.

#include "faketargetaccess.h"
#include "fileowners.h"
#include "halvane.h"
#include "halvaneflat.h"
#include "halvaneinterface.h"
#include "link/records/tscaninfo.h"
#include "link/records/tselecteddevice.h"
#include "loopbackhost.h"
#include "packwriter.h"
#include "simnetworkhost.h"
#include "simnetworkprobe.h"
#include "simproberecord.h"
#include "simreplyspoofer.h"
#include "tlssimprobe.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QScopeGuard>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>

#include "targetdescriptor.h"

#include <algorithm>
#include <cstring>
#include <functional>

#include <sys/stat.h>

using FlatCall = std::function<int()>;
Q_DECLARE_METATYPE(FlatCall)

namespace {

const QByteArray kPassPhrase = "Flat-Phrase-0123";

} // namespace

class TestHalvaneFlat : public QObject
{
    Q_OBJECT

private:
    // The SIMARM target made through the flat functions, on the fake target the engine's factory
    // then builds; null when the engine or the target could not be made.
    static FakeTargetAccess *createFakeTarget()
    {
        auto *engine = dynamic_cast<Halvane *>(InitializeHalvane(QString(), QString()));
        if (!engine)
            return nullptr;
        engine->setFactoryProvider(&FakeTargetFactory::provide);
        return CreateTarget("SIMARM") == 0 ? FakeTargetAccess::last.load() : nullptr;
    }

    QTemporaryDir m_dir;
    SimNetworkHost m_host;
    SimNetworkProbe *m_plainProbe = nullptr;
    SimNetworkProbe *m_namedProbe = nullptr;

    QString path(const char *name) const { return m_dir.filePath(QLatin1String(name)); }

    void writePack(const QJsonObject &pack)
    {
        const QString file = path("data/Quillforge/BriskTap/resources/packs/")
                + pack.value(QStringLiteral("Name")).toString() + QStringLiteral(".json");
        QDir().mkpath(QFileInfo(file).absolutePath());
        QFile out(file);
        QVERIFY(out.open(QIODevice::WriteOnly));
        out.write(PackWriter::encrypt(QJsonDocument(pack).toJson(), kPassPhrase));
    }

    void writeFile(const char *name, const QByteArray &bytes)
    {
        QFile out(path(name));
        QVERIFY(out.open(QIODevice::WriteOnly));
        out.write(bytes);
    }

    SimNetworkProbe *startProbe(const char *address, const QByteArray &serial,
                                const QByteArray &name)
    {
        SimEndpoint endpoint;
        endpoint.address = QHostAddress(QLatin1String(address));
        endpoint.udpPort = 0;
        endpoint.debugPort = 0;
        SimProbeSettings settings;
        settings.serial = serial;
        settings.deviceName = name;
        QString error;
        SimNetworkProbe *probe = m_host.startProbe(settings, endpoint, &error);
        if (!probe)
            qWarning() << error;
        return probe;
    }

    QString deviceText(uint32_t index)
    {
        char text[BRISKTAP_DEVICE_TEXT_SIZE];
        std::memset(text, 'x', sizeof text);
        if (Scan_ReadDeviceFromList(index, text) != 0)
            return QString();
        if (!std::memchr(text, 0, sizeof text))
            return QStringLiteral("(unterminated)");
        return QString::fromUtf8(text);
    }

private slots:
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        // The flat layer's engine uses the user's own settings and data: both live here.
        qputenv("XDG_CONFIG_HOME", path("config").toUtf8());
        qputenv("XDG_DATA_HOME", path("data").toUtf8());
        qputenv("BRISKTAP_PACK_PASSPHRASE", kPassPhrase);

        m_plainProbe = startProbe("127.0.0.3", "A1B2C3", "brisktap");
        // The longest record: a serial number that fills its field, the longest name, and bytes
        // that are not UTF-8 (each becomes a three-byte replacement character).
        m_namedProbe = startProbe("127.0.0.4", QByteArray(16, '\xFF'), QByteArray(40, '\xFF'));
        QVERIFY(m_plainProbe && m_namedProbe);
        QSettings store(path("config/Quillforge/BRISKTAP.conf"), QSettings::IniFormat);
        LoopbackHost::writeNetworkLink(store, QStringLiteral("127.0.0.3"), m_plainProbe->udpPort());

        // An ARM part of a vendor this engine does not know, with its flash algorithm.
        writePack({{"Name", "SIMARM"},
                   {"Architecture", "ARM"},
                   {"Vendor", "Acme"},
                   {"SWD", "1"},
                   {"Base Addr", "08000000"},
                   {"Flash Size", "10000"},
                   {"Empty word", "FFFFFFFF"},
                   {"Flash algorithm", "simarm_algo.bin"}});
        writeFile("data/Quillforge/BriskTap/resources/packs/simarm_algo.bin", "algorithm");
        writePack({{"Name", "PIC18F45K22"},
                   {"Architecture", "PIC"},
                   {"Vendor", "Microchip"},
                   {"Number of Bytes on Address", "2"},
                   {"Flash Start Address", "0"},
                   {"Flash Size", "8000"},
                   {"Flash Memory Mask", "3FFF"}});
        // Parts whose images carry default configuration words (fuses on the AVR) of their own.
        const QJsonArray picDefaults{"FF", "FF", "3F", "7F", "FF", "FF", "FF", "FF"};
        writePack({{"Name", "SIMPIC18"},
                   {"Architecture", "PIC"},
                   {"Vendor", "Microchip"},
                   {"Number of Bytes on Address", "1"},
                   {"Flash Start Address", "0"},
                   {"Flash Size", "4000"},
                   {"Flash Memory Mask", "FFFF"},
                   {"Config. Words Address", "300000"},
                   {"Config. Words Size (Bytes)", "8"},
                   {"Configuration Word Default Mask", picDefaults},
                   {"Configuration Word Unused Mask", QJsonArray{"0", "0", "0", "0"}}});
        writePack({{"Name", "SIMPIC24"},
                   {"Architecture", "dsPIC"},
                   {"Vendor", "Microchip"},
                   {"Number of Bytes on Address", "2"},
                   {"Flash Start Address", "0"},
                   {"Flash Size", "800"},
                   {"Flash Memory Mask", "00FFFFFF"},
                   {"Config. Words Address", "F80000"},
                   {"Config. Words Size (Bytes)", "8"},
                   {"Configuration Word Default Mask", QJsonArray{"FFFF", "0", "FFFF", "0"}},
                   {"Configuration Word Unused Mask", QJsonArray{"0", "0", "0", "0"}}});
        writePack({{"Name", "SIMAVR"},
                   {"Architecture", "AVR"},
                   {"Vendor", "Microchip"},
                   {"Programming Interface Type", "1"},
                   {"Programming Protocol", QJsonArray{"UPDI"}},
                   {"Flash Start Address", "0"},
                   {"Flash Size", "1000"},
                   {"Flash Memory Mask", "FFFFFFFF"},
                   {"Config. Words Address", "820000"},
                   {"Config. Words Size (Bytes)", "9"},
                   {"Configuration Word Default Mask",
                    QJsonArray{"FF", "FF", "FF", "FF", "FF", "FF", "FF", "FF", "FF"}},
                   {"Configuration Word Unused Mask",
                    QJsonArray{"00", "00", "FF", "00", "00", "00", "00", "00", "00"}}});
        writeFile("image.hex", LoopbackHost::firmwareHex());
        writeFile("damaged.hex", LoopbackHost::firmwareHex(1));
    }

    void cleanupTestCase() { DelphiDeInitializeHalvane(); }

    void statusMessages_data()
    {
        QTest::addColumn<int>("code");
        QTest::addColumn<uint32_t>("size");
        QTest::addColumn<QByteArray>("written");
        QTest::addColumn<int>("result");
        QTest::newRow("fits") << 0 << 22u << QByteArray("Operation successful.") << 0;
        QTest::newRow("one short") << 0 << 21u << QByteArray("Operation successful") << 1;
        QTest::newRow("no room") << 0 << 0u << QByteArray() << 1;
        QTest::newRow("unknown code") << 15 << 64u << QByteArray("Unknown error") << 0;
    }

    void statusMessages()
    {
        QFETCH(int, code);
        QFETCH(uint32_t, size);
        QFETCH(QByteArray, written);
        QFETCH(int, result);
        char buffer[64];
        std::memset(buffer, '#', sizeof buffer);
        QCOMPARE(GetStatusMsg(code, buffer, size), result);
        if (size == 0) {
            QCOMPARE(buffer[0], '#');
            return;
        }
        QCOMPARE(QByteArray(buffer), written);
        QCOMPARE(buffer[written.size() + 1], '#');
    }

    // Before any target, and without the host's buffers, the flat layer answers 1.
    void preconditions_data()
    {
        QTest::addColumn<FlatCall>("call");
        static uint32_t values[4];
        static uint32_t count = 4;
        static uint32_t current;
        static uint8_t bytes[4];
        static char text[BRISKTAP_DEVICE_TEXT_SIZE];
        QTest::newRow("connect options")
                << FlatCall([] { return ConnectToTarget("SWD", "Normal", "Programming"); });
        QTest::newRow("clock") << FlatCall([] { return SetClock("1 MHz"); });
        QTest::newRow("reset") << FlatCall([] { return ResetTarget("System reset", "Enabled"); });
        QTest::newRow("option values") << FlatCall(
                [] { return TargetOptionGetProperties(0, 1, values, &count, &current); });
        QTest::newRow("option value") << FlatCall([] { return TargetOptionSetValue(0, 1, 0); });
        QTest::newRow("write without MCU") << FlatCall(
                [this] { return WriteChip(path("image.hex").toUtf8().constData(), 0); });
        QTest::newRow("download without image")
                << FlatCall([] { return DownloadMemBufferToTarget(0); });
        QTest::newRow("read image without image")
                << FlatCall([] { return GetFromMemBuffer(0, bytes, 4); });
        QTest::newRow("program memory start without MCU")
                << FlatCall([] { return GetCodeStartAddress(&current); });
        QTest::newRow("device text beyond list")
                << FlatCall([] { return Scan_ReadDeviceFromList(0, text); });
        QTest::newRow("device address beyond list")
                << FlatCall([] { return Scan_ReadDeviceAddress(0, text, sizeof text); });
        QTest::newRow("select beyond list")
                << FlatCall([] { return Scan_SelectDeviceFromList(0); });
        QTest::newRow("verify without flag")
                << FlatCall([] { return VerifyChip("x.hex", nullptr, 0); });
        QTest::newRow("blank without flag") << FlatCall([] { return CheckChipBlank(nullptr, 0); });
    }

    void preconditions()
    {
        QFETCH(FlatCall, call);
        QCOMPARE(call(), 1);
    }

    void scanListsTheProbesFound()
    {
        DelphiInitializeHalvane();
        QCOMPARE(QByteArray(GetMinimumRequiredFirmwareVersion()), QByteArray("1.6.7"));
        const QByteArray specific = QStringLiteral("127.0.0.4:%1:%2")
                                            .arg(m_namedProbe->udpPort())
                                            .arg(m_namedProbe->debugPort())
                                            .toUtf8();
        QCOMPARE(Scan_SetSpecificAddress(specific.constData()), 0);
        QCOMPARE(Scan_GetDevices(), 2);

        const QString prefix
                = QStringLiteral("1:=<vid>6C3F:=<rev>0100:=<man>Qforge:=<prod>BRISKTAP:=<sn>");
        const QString plain = prefix + QStringLiteral("A1B2C3wifi:=<xpt>e:=<drv>v:=end");
        // The serial number is read to its field's end, not into the name that follows it.
        const QString named = prefix + QString(16, QChar::ReplacementCharacter)
                + QStringLiteral("wifi [") + QString(32, QChar::ReplacementCharacter)
                + QStringLiteral("]:=<xpt>e:=<drv>v:=end");
        QVERIFY(named.toUtf8().size() < BRISKTAP_DEVICE_TEXT_SIZE);
        const QStringList texts{deviceText(0), deviceText(1)};
        QVERIFY2(texts.contains(plain), qPrintable(texts.join('\n')));
        QVERIFY2(texts.contains(named), qPrintable(texts.join('\n')));

        const int namedIndex = texts.indexOf(named);
        // Where each probe answered: the named one at the address and ports it was asked at,
        // the other through the broadcast, on the default debug port.
        char address[32];
        QCOMPARE(Scan_ReadDeviceAddress(uint32_t(namedIndex), address, sizeof address), 0);
        QCOMPARE(QByteArray(address), specific);
        QCOMPARE(Scan_ReadDeviceAddress(uint32_t(1 - namedIndex), address, sizeof address), 0);
        QCOMPARE(QByteArray(address),
                 QStringLiteral("127.0.0.3:%1:49002").arg(m_plainProbe->udpPort()).toUtf8());
        QCOMPARE(Scan_ReadDeviceAddress(uint32_t(namedIndex), address, 10), 1);
        QCOMPARE(QByteArray(address), specific.left(9));

        QCOMPARE(Scan_SelectDeviceFromList(namedIndex), 0);
        TSelectedDevice selected;
        QCOMPARE(InitializeHalvane(QString(), QString())->GetSelectedDevice(&selected, nullptr), 0);
        QCOMPARE(QByteArray(selected.deviceName), QByteArray(32, '\xFF'));
        QCOMPARE(QByteArray(selected.serialNumber, 16), QByteArray(16, '\xFF'));
        QCOMPARE(selected.debugPort, m_namedProbe->debugPort());

        QCOMPARE(ConnectDevice(1), 0);
        QCOMPARE(DisconnectDevice(), 0);
    }

    // Another local user answers the broadcast with copies of the probe's replies from its own
    // address, before the probe's leave: the list holds the serial number at both addresses, so
    // that a host choosing by serial number sees two.
    void serialClaimedFromTwoAddressesIsListedAtBoth()
    {
        DelphiInitializeHalvane();
        const SimReplySpoofer spoofer(*m_plainProbe, QHostAddress(QStringLiteral("127.0.0.9")));
        QVERIFY(spoofer.isBound());
        const int found = Scan_GetDevices();
        QVERIFY(spoofer.sentCount() > 0);
        QStringList addresses;
        for (int i = 0; i < found; ++i) {
            char address[32];
            if (deviceText(uint32_t(i)).contains(QLatin1String(":=<sn>A1B2C3wifi:="))
                && Scan_ReadDeviceAddress(uint32_t(i), address, sizeof address) == 0)
                addresses.append(QString::fromLatin1(address));
        }
        addresses.sort();
        QCOMPARE(addresses,
                 QStringList({QStringLiteral("127.0.0.3:%1:49002").arg(m_plainProbe->udpPort()),
                              QStringLiteral("127.0.0.9:%1:49002").arg(spoofer.port())}));
    }

    void imageFiles_data()
    {
        QTest::addColumn<QString>("file");
        QTest::addColumn<int>("status");
        QTest::newRow("missing") << path("missing.hex") << 161;
        QTest::newRow("directory") << m_dir.path() << 161;
        QTest::newRow("damaged") << path("damaged.hex") << 160;
        // A sound image reaches the engine, which has no ARM target to program it with.
        QTest::newRow("sound") << path("image.hex") << 59;
    }

    void imageFiles()
    {
        QFETCH(QString, file);
        QFETCH(int, status);
        QCOMPARE(CreateTarget("SIMARM"), 63);
        const QByteArray name = file.toUtf8();
        QCOMPARE(WriteChip(name.constData(), 0), status);
        bool verified = false;
        QCOMPARE(VerifyChip(name.constData(), &verified, 0), status == 59 ? 58 : status);
        QVERIFY(!verified);
    }

    // An image with bytes outside every memory section of the part is refused whole by every
    // function that writes or compares an image file, before the target hears of it, with the
    // count and the first and last address of those bytes; the check alone does the same.
    void imagesThatDoNotFitAreRefusedBeforeTheTarget_data()
    {
        QTest::addColumn<QByteArray>("hex");
        QTest::addColumn<QString>("where");
        // SIMARM's flash: 64 KiB from 0x08000000.
        QByteArray past = LoopbackHost::hexRecord(4, 0, QByteArray::fromHex("0800"));
        past += LoopbackHost::hexRecord(0, 0xFFF0, QByteArray(16, '\x5A'));
        past += LoopbackHost::hexRecord(4, 0, QByteArray::fromHex("0801"));
        past += LoopbackHost::hexRecord(0, 0x0000, QByteArray(16, '\x5A'));
        past += LoopbackHost::hexRecord(1, 0, QByteArray());
        QTest::newRow("past the end") << past << "16 bytes of the file lie outside every memory "
                                                 "section of the part, from 0x08010000 to "
                                                 "0x0801000f";
        // Erased bytes among them, at both ends: every byte the file defines there counts.
        QByteArray erased = LoopbackHost::hexRecord(4, 0, QByteArray::fromHex("0801"));
        erased += LoopbackHost::hexRecord(
                0, 0x0000, QByteArray::fromHex("FF5AFF5A5A5A5A5A5A5A5A5A5A5AFFFF"));
        erased += LoopbackHost::hexRecord(1, 0, QByteArray());
        QTest::newRow("past the end, erased bytes among them")
                << erased << "16 bytes of the file lie outside every memory section of the part, "
                             "from 0x08010000 to 0x0801000f";
        QByteArray outside = LoopbackHost::hexRecord(4, 0, QByteArray::fromHex("3000"));
        outside += LoopbackHost::hexRecord(0, 0x0000, QByteArray(4, '\x11'));
        outside += LoopbackHost::hexRecord(0, 0x0100, QByteArray(4, '\x22'));
        outside += LoopbackHost::hexRecord(1, 0, QByteArray());
        QTest::newRow("wholly outside") << outside << "8 bytes of the file lie outside every "
                                                      "memory section of the part, from "
                                                      "0x30000000 to 0x30000103";
    }

    void imagesThatDoNotFitAreRefusedBeforeTheTarget()
    {
        QFETCH(QByteArray, hex);
        QFETCH(QString, where);
        writeFile("unfit.hex", hex);
        const QByteArray file = path("unfit.hex").toUtf8();
        FakeTargetAccess *target = createFakeTarget();
        QVERIFY(target);
        const QString problem = path("unfit.hex") + QStringLiteral(": ") + where;
        const QStringList setUp = target->calls();
        bool verified = true;
        const QList<std::pair<const char *, FlatCall>> calls = {
                {"CheckImageFile", [&] { return CheckImageFile(file.constData()); }},
                {"WriteChip", [&] { return WriteChip(file.constData(), 0); }},
                {"VerifyChip", [&] { return VerifyChip(file.constData(), &verified, 0); }},
                {"EraseChipBySector", [&] { return EraseChipBySector(file.constData()); }}};
        for (const auto &[name, call] : calls) {
            QCOMPARE(call(), 160);
            char text[512];
            QCOMPARE(GetLastProblem(text, sizeof text), 0);
            QVERIFY2(QString::fromUtf8(text) == problem, name);
        }
        QVERIFY(!verified);
        QCOMPARE(target->calls(), setUp);
        DelphiDeInitializeHalvane();
    }

    // A file with no data for the part is refused by every function that writes or compares an
    // image file, before the target hears of it, also on the families whose images carry default
    // configuration words or fuses of their own; a file with data passes the check.
    void imageWithoutDataIsRefused_data()
    {
        QTest::addColumn<QByteArray>("mcu");
        QTest::addColumn<QByteArray>("hex");
        QTest::addColumn<int>("status");
        const QByteArray end = LoopbackHost::hexRecord(1, 0, QByteArray());
        const QByteArray code = LoopbackHost::hexRecord(0, 0, QByteArray(16, '\x12')) + end;
        for (const char *mcu : {"SIMPIC18", "SIMPIC24", "SIMAVR"}) {
            QTest::addRow("%s, no records", mcu) << QByteArray(mcu) << end << 160;
            QTest::addRow("%s, code", mcu) << QByteArray(mcu) << code << 0;
        }
    }

    void imageWithoutDataIsRefused()
    {
        QFETCH(QByteArray, mcu);
        QFETCH(QByteArray, hex);
        QFETCH(int, status);
        writeFile("nodata.hex", hex);
        const QByteArray file = path("nodata.hex").toUtf8();
        QCOMPARE(CreateTarget(mcu.constData()), 0);
        QCOMPARE(CheckImageFile(file.constData()), status);
        if (status == 0)
            return;
        // Refused before the target: these parts' packs name no programming algorithm, so the
        // target would answer with the engine's own codes.
        bool verified = true;
        const QList<std::pair<const char *, FlatCall>> calls = {
                {"WriteChip", [&] { return WriteChip(file.constData(), 0); }},
                {"VerifyChip", [&] { return VerifyChip(file.constData(), &verified, 0); }},
                {"EraseChipBySector", [&] { return EraseChipBySector(file.constData()); }}};
        for (const auto &[name, call] : calls) {
            QVERIFY2(call() == 160, name);
            char text[512];
            QCOMPARE(GetLastProblem(text, sizeof text), 0);
            QCOMPARE(QString::fromUtf8(text),
                     path("nodata.hex") + QStringLiteral(": the file holds no data for this part"));
        }
        QVERIFY(!verified);
        DelphiDeInitializeHalvane();
    }

    // Why a part cannot be made is said in the engine's words: the pack missing where the engine
    // looks, or no family for a part whose pack was read.
    void whyATargetCannotBeMade()
    {
        char text[512];
        QCOMPARE(CreateTarget("NOSUCHMCU"), 63);
        QCOMPARE(GetLastProblem(text, sizeof text), 0);
        QCOMPARE(QString::fromUtf8(text),
                 QStringLiteral("no pack for NOSUCHMCU in ")
                         + QDir::cleanPath(path("data/Quillforge/BriskTap/resources/packs")));
        QCOMPARE(CreateTarget("SIMARM"), 63);
        QCOMPARE(GetLastProblem(text, sizeof text), 0);
        QCOMPARE(QString::fromUtf8(text),
                 QStringLiteral("this engine has no target family for SIMARM (architecture "
                                "\"ARM\", vendor \"Acme\")"));
        QCOMPARE(CreateTarget("PIC18F45K22"), 0);
        QCOMPARE(GetLastProblem(text, sizeof text), 0);
        QCOMPARE(QByteArray(text), QByteArray());
        DelphiDeInitializeHalvane();
    }

    // A target supply outside the part's range comes back as such (10, not the connect's 53),
    // with the engine's reason: the voltage and the part's range. The next call starts afresh.
    void wrongTargetVoltageSaysWhy()
    {
        FakeTargetAccess *target = createFakeTarget();
        QVERIFY(target);
        const QString reason = QStringLiteral("the target voltage 5.00 V is outside the part's "
                                              "range of 1.60 V to 3.60 V");
        target->setResult(QStringLiteral("connectTarget"), 10);
        target->setProblem(QStringLiteral("connectTarget"), reason);
        QCOMPARE(ConnectToTarget("SWD", "Normal", "Programming"), 10);
        char text[512];
        QCOMPARE(GetLastProblem(text, sizeof text), 0);
        QCOMPARE(QString::fromUtf8(text), reason);
        QCOMPARE(DisconnectFromTarget(), 0);
        QCOMPARE(GetLastProblem(text, sizeof text), 0);
        QCOMPARE(QByteArray(text), QByteArray());
        // The part was refused before it was driven, and is not driven to let it go either.
        QVERIFY2(!target->calls().contains(QStringLiteral("disconnectTarget")),
                 qPrintable(target->calls().join(QLatin1Char(' '))));
        DelphiDeInitializeHalvane();
    }

    // Pins written as a list (two fingerprints with a comma) pin both: a probe that answers its
    // discovery without TLS gets no connection, and the refusal says why.
    void plainProbeRefusedWherePinsAreListed()
    {
        const QString settingsFile = path("config/Quillforge/BRISKTAP.conf");
        {
            QSettings store(settingsFile, QSettings::IniFormat);
            store.setValue(QStringLiteral("NetworkLink/TlsPinnedSha256"),
                           QStringList{QString(64, QLatin1Char('a')),
                                       QString(64, QLatin1Char('b'))});
        }
        DelphiInitializeHalvane();
        QVERIFY(Scan_GetDevices() >= 1);
        int plain = -1;
        for (int i = 0; i < Scan_GetDevices() && plain < 0; ++i) {
            if (deviceText(uint32_t(i)).contains(QLatin1String("<sn>A1B2C3wifi")))
                plain = i;
        }
        QVERIFY(plain >= 0);
        QCOMPARE(Scan_SelectDeviceFromList(plain), 0);
        m_plainProbe->packetLog().clear();
        const int connected = ConnectDevice(1);
        char text[512];
        QCOMPARE(GetLastProblem(text, sizeof text), 0);
        DisconnectDevice();
        DelphiDeInitializeHalvane();
        {
            QSettings store(settingsFile, QSettings::IniFormat);
            store.remove(QStringLiteral("NetworkLink/TlsPinnedSha256"));
        }
        QCOMPARE(connected, 33);
        QCOMPARE(QString::fromUtf8(text),
                 QStringLiteral("The probe A1B2C3 at 127.0.0.3 answered its discovery without "
                                "TLS, but the settings NetworkLink/TlsPinnedSha256 or "
                                "NetworkLink/TlsCaFile ask for a verified TLS link: the plain "
                                "link is refused, so that no password goes to it in the clear."));
        // Not a byte on a stream link: the login with the link password never left.
        const QList<SimPacketLogEntry> entries = m_plainProbe->packetLog().entries();
        QVERIFY(std::none_of(entries.cbegin(), entries.cend(), [](const SimPacketLogEntry &entry) {
            return entry.link != SimLinkKind::Udp;
        }));
    }

    // An engine whose settings file cannot be read, holds no settings, or may have been changed
    // by another user does not know the TLS pins it may hold: the plain probe gets no connection,
    // and the refusal names the file and what is wrong with it.
    void unreadableSettingsFileRefusesThePlainProbe_data()
    {
        QTest::addColumn<QString>("form");
        QTest::addColumn<QString>("problem"); // %1 the file, %2 the link's target
        QTest::newRow("dangling symbolic link")
                << "dangling link" << "%1 is a symbolic link to %2, which does not exist";
        QTest::newRow("NUL bytes")
                << "NUL bytes"
                << "%1 is damaged: line 1 (\"\\x00\\x00\\x00\\x00\") holds NUL bytes, which no "
                   "settings file holds";
        QTest::newRow("writable by all")
                << "mode 666" << "%1: group or others may write %1, so other users could change "
                                 "its settings; it is not used (make it writable by its owner "
                                 "alone: chmod go-w %1)";
        // Not opened: a FIFO would hold the engine until someone writes it.
        QTest::newRow("FIFO") << "FIFO" << "%1: %1 is a FIFO, not a regular file; it is not used";
        // Not read: a sparse file of 64 MiB.
        QTest::newRow("larger than a settings file can be")
                << "64 MiB" << "%1: %1 is 67108864 bytes long, larger than the 1048576 bytes a "
                               "file of its kind may hold; it is not used";
    }
    void unreadableSettingsFileRefusesThePlainProbe()
    {
        QFETCH(QString, form);
        QFETCH(QString, problem);
        const QString settingsFile = path("moved-away.conf");
        if (form == "dangling link") {
            QVERIFY(QFile::link(path("nothing-here.conf"), settingsFile));
        } else if (form == "FIFO") {
            QCOMPARE(::mkfifo(QFile::encodeName(settingsFile).constData(), 0600), 0);
        } else {
            QFile file(settingsFile);
            QVERIFY(file.open(QIODevice::WriteOnly));
            QVERIFY(file.write(form == "NUL bytes" ? QByteArray(4, '\0') : "[NetworkLink]\n") > 0);
            file.close();
            QVERIFY(file.setPermissions(form == "mode 666" ? QFileDevice::Permissions(0x6666)
                                                           : QFileDevice::Permissions(0x6600)));
            if (form == "64 MiB")
                QVERIFY(file.resize(qint64(64) << 20));
        }
        DelphiDeInitializeHalvane(); // the engine is made with this settings file
        HalvaneInterface *engine = InitializeHalvane(settingsFile, QString());
        QVERIFY(engine);
        TSelectedDevice plain = recordFor(m_plainProbe);
        std::memcpy(plain.serialNumber, "A1B2C3", 7);
        const int accepted = m_plainProbe->acceptedCount();
        const int connected = engine->ConnectSelectedDevice(&plain, OPERATION_DEBUG_LINK);
        char text[1024];
        QCOMPARE(GetLastProblem(text, sizeof text), 0);
        engine->DisconnectDevice();
        DelphiDeInitializeHalvane();
        QFile::remove(settingsFile);
        QCOMPARE(connected, 33);
        QCOMPARE(QString::fromUtf8(text),
                 QStringLiteral("The engine's settings file cannot be used: %1. Its TLS settings "
                                "(NetworkLink/TlsPinnedSha256, NetworkLink/TlsCaFile) are "
                                "unknown, so every network link is refused until the file can "
                                "be read.")
                         .arg(form == "dangling link"
                                      ? problem.arg(settingsFile, path("nothing-here.conf"))
                                      : problem.arg(settingsFile)));
        QCOMPARE(m_plainProbe->acceptedCount(), accepted);
    }

    // The user's settings are looked up through the configuration folder: where another user
    // owns it or may write it, they may rename the user's "Quillforge" folder and put a link of
    // theirs to an empty folder in its place. Such settings are not the user's: every network
    // link is refused with the reason, and no settings file is made there. Under folders only the
    // user and root can change, settings that are not there are a first start, and the file the
    // engine makes then is for its owner alone (it keeps the probe's sealed link passwords).
    void settingsBehindAFolderOthersMayChangeAreNotTrusted_data()
    {
        QTest::addColumn<int>("configMode");
        QTest::addColumn<QString>("configOwner"); // "user" or "other"
        QTest::addColumn<bool>("toNothing"); // the link points to nothing, not an empty folder
        QTest::addColumn<bool>("refused");
        QTest::newRow("configuration folder writable by all") << 0777 << "user" << false << true;
        QTest::newRow("configuration folder of another user") << 0755 << "other" << false << true;
        QTest::newRow("configuration folder of another user, a link to nothing")
                << 0755 << "other" << true << true;
        QTest::newRow("configuration folder of the user's: a first start")
                << 0755 << "user" << false << false;
    }
    void settingsBehindAFolderOthersMayChangeAreNotTrusted()
    {
        QFETCH(int, configMode);
        QFETCH(QString, configOwner);
        QFETCH(bool, toNothing);
        QFETCH(bool, refused);
        if (configOwner == "other" && !FileOwners::canGiveAway())
            QSKIP("giving a folder to another user needs root");
        DelphiDeInitializeHalvane();
        const QString config = path("config");
        const QString quillforge = config + QStringLiteral("/Quillforge");
        const QString moved = path("config-Quillforge-moved");
        const QString empty = path("empty");
        QVERIFY(QDir().rename(quillforge, moved));
        const auto restore = qScopeGuard([&] {
            FileOwners::setOwner(config, ::geteuid());
            FileOwners::setMode(config, 0755);
            QFile::remove(quillforge);
            QDir(empty).removeRecursively();
            QDir().rename(moved, quillforge);
        });
        if (!toNothing) {
            QVERIFY(QDir().mkdir(empty));
            QVERIFY(FileOwners::setMode(empty, 0755));
        }
        QVERIFY(QFile::link(empty, quillforge));
        QVERIFY(FileOwners::setMode(config, configMode));
        if (configOwner == "other")
            QVERIFY(FileOwners::setOwner(config, FileOwners::kOtherUser));

        HalvaneInterface *engine = InitializeHalvane(QString(), QString());
        QVERIFY(engine);
        TSelectedDevice plain = recordFor(m_plainProbe);
        std::memcpy(plain.serialNumber, "A1B2C3", 7);
        const int accepted = m_plainProbe->acceptedCount();
        const int connected = refused ? engine->ConnectSelectedDevice(&plain, OPERATION_DEBUG_LINK)
                                      : 0;
        char text[1024];
        QCOMPARE(GetLastProblem(text, sizeof text), 0);
        engine->DisconnectDevice();
        DelphiDeInitializeHalvane();

        const QString settingsFile = quillforge + QStringLiteral("/BRISKTAP.conf");
        const QFileInfo made(empty + QStringLiteral("/BRISKTAP.conf"));
        if (!refused) {
            QVERIFY(made.exists());
            QCOMPARE(int(made.permissions() & 0x7777), int(QFileDevice::ReadOwner
                                                           | QFileDevice::WriteOwner
                                                           | QFileDevice::ReadUser
                                                           | QFileDevice::WriteUser));
            return;
        }
        QCOMPARE(connected, 33);
        const QString reason = QString::fromUtf8(text);
        const QString remedy = configOwner == "other" ? QStringLiteral("chown ") : QStringLiteral(
                                       "chmod go-w ");
        QVERIFY2(reason.startsWith(QStringLiteral("The engine's settings file cannot be used: ")
                                   + settingsFile + QStringLiteral(": ")),
                 qPrintable(reason));
        QVERIFY2(reason.contains(remedy), qPrintable(reason));
        QVERIFY2(reason.contains(config + QStringLiteral(")")), qPrintable(reason));
        QCOMPARE(m_plainProbe->acceptedCount(), accepted);
        if (toNothing)
            QVERIFY(!QFileInfo::exists(empty));
        else
            QVERIFY2(QDir(empty).isEmpty(), qPrintable(QDir(empty).entryList().join(' ')));
    }

    // A TLS probe whose certificate is not the pinned one: the refusal says that the pin check
    // failed and gives the certificate's fingerprint in the form the pin setting takes.
    void tlsProbeWithAnotherCertificateSaysWhy()
    {
        TestCertificates certificates;
        QVERIFY2(certificates.create(QStringLiteral("127.0.0.5")),
                 qPrintable(certificates.error()));
        QString error;
        SimNetworkProbe *tlsProbe = startTlsProbe(m_host, QStringLiteral("127.0.0.5"), "T5T5T5",
                                                  certificates, &error);
        QVERIFY2(tlsProbe, qPrintable(error));

        const QString settingsFile = path("pinned.conf");
        {
            QSettings store(settingsFile, QSettings::IniFormat);
            store.setValue(QStringLiteral("NetworkLink/TlsPinnedSha256"),
                           QString(64, QLatin1Char('e')));
        }
        DelphiDeInitializeHalvane(); // the engine is made with this settings file
        HalvaneInterface *engine = InitializeHalvane(settingsFile, QString());
        QVERIFY(engine);
        TSelectedDevice probe = recordFor(tlsProbe);
        std::memcpy(probe.serialNumber, "T5T5T5", 7);
        const int connected = engine->ConnectSelectedDevice(&probe, OPERATION_DEBUG_LINK);
        char text[1024];
        QCOMPARE(GetLastProblem(text, sizeof text), 0);
        engine->DisconnectDevice();
        DelphiDeInitializeHalvane();
        QCOMPARE(connected, 33);
        QCOMPARE(QString::fromUtf8(text),
                 QStringLiteral("The TLS link to the probe T5T5T5 at 127.0.0.5:%1 is refused: "
                                "its certificate matches none of the pinned SHA-256 "
                                "fingerprints; its SHA-256 fingerprint, as a pin takes it, is "
                                "%2.")
                         .arg(tlsProbe->debugPort())
                         .arg(certificates.serverFingerprint().remove(QLatin1Char(':'))));
        QCOMPARE(tlsProbe->packetLog().count(SimDirection::In), 0);
    }

    // A PIC part whose pack names no programming algorithm: the target is built, but nothing
    // reaches the part; the engine's codes come back.
    void picTargetWithoutAlgorithm()
    {
        QCOMPARE(CreateTarget("PIC18F45K22"), 0);
        // The image's bytes lie outside every section of this part.
        QCOMPARE(WriteChip(path("image.hex").toUtf8().constData(), 0), 160);
        QCOMPARE(EraseChipMass(), 51);
        QCOMPARE(ConnectToTarget("ICSP", "Normal", "Programming"), 53);
        QCOMPARE(LockTargetInterface(1), 55);

        uint32_t values[8] = {};
        uint32_t count = 2;
        uint32_t current = 0;
        QCOMPARE(TargetOptionGetProperties(0, 1, values, &count, &current), 0);
        QCOMPARE(count, 2u);
        QCOMPARE(values[0], 4000000u);
        QCOMPARE(values[2], 0u);
        QCOMPARE(SetClock("1 MHz"), 52);
        QCOMPARE(TargetOptionGetProperties(0, 1, values, &count, &current), 0);
        QCOMPARE(current, 1000000u);
    }

    // The texts that choose the connect mode and the halt after a reset compare exactly.
    void connectModeAndResetHalt_data()
    {
        QTest::addColumn<QByteArray>("programmingType");
        QTest::addColumn<int>("mode");
        QTest::addColumn<QByteArray>("halt");
        QTest::addColumn<int>("halted");
        QTest::newRow("Debug") << QByteArray("Debug") << 2 << QByteArray("Enabled") << 1;
        QTest::newRow("debug") << QByteArray("debug") << 0 << QByteArray("enabled") << 0;
    }

    void connectModeAndResetHalt()
    {
        QFETCH(QByteArray, programmingType);
        QFETCH(int, mode);
        QFETCH(QByteArray, halt);
        QFETCH(int, halted);
        FakeTargetAccess *target = createFakeTarget();
        QVERIFY(target);
        QCOMPARE(ConnectToTarget("SWD", "Under reset", programmingType.constData()), 0);
        QCOMPARE(target->lastConnectMode, mode);
        QCOMPARE(ResetTarget("System reset", halt.constData()), 0);
        QCOMPARE(target->lastResetHalt, halted);
        // The flat functions' engine: the one the target above was made in.
        HalvaneInterface *engine = InitializeHalvane(QString(), QString());
        QCOMPARE(engine->GetTargetDescriptor()->getConnectionOptions()->getStringValue(
                         QStringLiteral("Reset Type")),
                 QStringLiteral("System reset"));
        DelphiDeInitializeHalvane();
    }

    void memoryImage()
    {
        // The image has the memory map of the flat layer's MCU: this part's flash starts at 0.
        QCOMPARE(CreateTarget("PIC18F45K22"), 0);
        QCOMPARE(CreateMemBuffer(), 0);
        const char data[] = "\x01\x02\x03\x04";
        QCOMPARE(AddToMemBuffer(0x100, data, 4), 0);
        uint8_t out[6];
        QCOMPARE(GetFromMemBuffer(0x100, out, sizeof out), 0);
        QCOMPARE(QByteArray(reinterpret_cast<char *>(out), 6),
                 QByteArray("\x01\x02\x03\x04\xFF\xFF", 6));
        QCOMPARE(DownloadMemBufferToTarget(0), 59);

        DelphiDeInitializeHalvane();
        QCOMPARE(GetFromMemBuffer(0x100, out, sizeof out), 1);
        QCOMPARE(CreateMemBuffer(), 0);
        QCOMPARE(GetFromMemBuffer(0x100, out, 2), 0);
        QCOMPARE(QByteArray(reinterpret_cast<char *>(out), 2), QByteArray("\xFF\xFF", 2));
    }
};

QTEST_GUILESS_MAIN(TestHalvaneFlat)
#include "tst_halvaneflat.moc"
