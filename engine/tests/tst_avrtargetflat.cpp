// The AVR target as a host program drives it through the flat functions: the process's engine
// finds a simulated probe on loopback with a simulated AVR part behind its UPDI or PDI port, and
// programs that part from an Intel HEX file. The MCU information comes from the same part files
// as the simulated parts, written into enciphered packs.

#include "halvaneflat.h"
#include "loopbackhost.h"
#include "simavradaptercommands.h"
#include "simavrpartdescription.h"
#include "simnetworkhost.h"
#include "simnetworkprobe.h"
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

constexpr int kImageLength = 100;
constexpr int kFuseRoom = 16; // more than any part's fuse bytes
constexpr int kTargetNotRecognized = 51;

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

QJsonObject partFile(const QString &file)
{
    QFile f(QStringLiteral(BRISKTAP_SIM_AVR_PARTS_DIR "/") + file);
    if (!f.open(QIODevice::ReadOnly))
        qFatal("cannot open %s", qPrintable(file));
    return QJsonDocument::fromJson(f.readAll()).object();
}

QByteArray pattern(int length, int seed)
{
    QByteArray bytes;
    for (int i = 0; i < length; ++i)
        bytes.append(char((i * 7 + seed) & 0xFF));
    return bytes;
}

// `data` from address 0 in records of 16 bytes.
QByteArray hexImage(const QByteArray &data)
{
    QByteArray text;
    for (int offset = 0; offset < data.size(); offset += 16)
        text += LoopbackHost::hexRecord(0, uint16_t(offset), data.mid(offset, 16));
    return text + LoopbackHost::hexRecord(1, 0, QByteArray());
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

    QByteArray simFlash(quint32 length)
    {
        return m_avr->withChip(
                [&](SimAvrChip &c) { return c.memory(SimAvrChip::Memory::Flash).read(0, length); });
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

        for (const char *file : {"attinysim-u1.json", "avrsim-u2.json", "atxmegasim-p.json"}) {
            const QJsonObject pack = partFile(QLatin1String(file)).value("pack").toObject();
            QVERIFY(writePack(pack));
            // The same part as another pack knows it: a signature one higher.
            QJsonObject other = pack;
            other["Name"] = pack.value("Name").toString() + QStringLiteral("-OTHER");
            const uint32_t id = pack.value("MCU ID").toString().toUInt(nullptr, 16);
            other["MCU ID"] = QString::number(id + 1, 16).toUpper();
            QVERIFY(writePack(other));
        }
        QFile image(path("image.hex"));
        QVERIFY(image.open(QIODevice::WriteOnly));
        image.write(hexImage(pattern(kImageLength, 9)));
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
    }

    // Erase, write, verify, read back, blank checks, each through the flat functions; the part's
    // memory holds what was written, and progress ends at 100.
    void programsThePart()
    {
        QFETCH(QString, file);
        QFETCH(QByteArray, protocol);
        const QByteArray name = installPart(file).toUtf8();
        QVERIFY(!name.isEmpty());
        m_avr->withChip([](SimAvrChip &c) {
            c.memory(SimAvrChip::Memory::Flash).fill(0x200, QByteArray(8, 0x00));
        });
        const QByteArray image = path("image.hex").toUtf8();
        const QByteArray expected = pattern(kImageLength, 9);

        QCOMPARE(CreateTarget(name.constData()), 0);
        // These parts' EEPROM and fuses also start at image address 0, so the HEX file's first
        // bytes are written there too. The fuses a write leaves alone (unused mask 0xFF) keep
        // what the part has, here 0x00, which verify does not hold against the image; the
        // others start erased.
        m_avr->withChip([](SimAvrChip &c) {
            QByteArray fuses = c.fuses();
            fuses.fill(char(0xFF));
            c.setFuses(fuses);
        });
        const QByteArray unused
                = QByteArray::fromHex(partFile(file)
                                              .value("pack")
                                              .toObject()
                                              .value("Configuration Word Unused Mask")
                                              .toVariant()
                                              .toStringList()
                                              .join(QString())
                                              .toLatin1());
        if (unused.contains(char(0xFF))) {
            m_avr->withChip([&](SimAvrChip &c) {
                QByteArray fuses = c.fuses();
                fuses[unused.indexOf(char(0xFF))] = 0;
                c.setFuses(fuses);
            });
        }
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
        QCOMPARE(simFlash(kImageLength), expected);

        bool verified = false;
        QCOMPARE(VerifyChip(image.constData(), &verified, 0), 0);
        QVERIFY(verified);

        QCOMPARE(CreateMemBuffer(), 0);
        QCOMPARE(UploadMemBufferFromTarget(), 0);
        uint8_t readBack[kImageLength + 4];
        QCOMPARE(GetFromMemBuffer(0, readBack, sizeof readBack), 0);
        // The image's fuses share its first addresses (the kept one reads 0x00 there): the
        // flash is compared past them.
        const QByteArray read(reinterpret_cast<char *>(readBack), sizeof readBack);
        QCOMPARE(read.mid(kFuseRoom), simFlash(sizeof readBack).mid(kFuseRoom));
        QCOMPARE(read.mid(kFuseRoom, kImageLength - kFuseRoom), expected.mid(kFuseRoom));

        QCOMPARE(CheckChipBlank(&blank, 0), 0);
        QVERIFY(!blank);
        // Debug memory access needs the on-chip debug back ends, not built yet: the engine's
        // debug memory read code comes back.
        uint8_t byte = 0;
        QCOMPARE(ReadMemory(0, &byte, 1, 2), 90);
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
