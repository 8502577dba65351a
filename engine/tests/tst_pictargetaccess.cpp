// The PIC target access over a PIC8 part on the simulated probe: the section walk of the
// whole-chip operations, the debug-enable bits a write sets in the caller's image, and the
// results the base gives of its own.

#include "memorybuffer.h"
#include "memorydescriptor.h"
#include "memorymanager.h"
#include "memorysection.h"
#include "pic/common/targetaccesspic8.h"
#include "picsimpart.h"
#include "targetmemoryselection.h"
#include "targetoptionsconnectionpic.h"

#include <QSignalSpy>
#include <QtTest>

using Kind = SimPicPartConfig::RegionKind;

class TestPicTargetAccess : public QObject
{
    Q_OBJECT

private:
    QTemporaryDir m_dir;
    std::unique_ptr<PicSimPart> m_part;
    std::unique_ptr<TargetOptionsConnectionPic> m_options;
    std::unique_ptr<TargetMemorySelection> m_selection;
    std::unique_ptr<TargetAccessPIC8> m_target;

    // An image on the part's memory map holding the given buffers only.
    std::unique_ptr<MemoryManager> image(const QList<QPair<MemoryTypes, QByteArray>> &buffers)
    {
        MemoryDescriptor &map = *m_part->device().getMemoryDescriptor();
        auto manager
                = std::make_unique<MemoryManager>(QSharedPointer<MemoryDescriptor>::create(map));
        for (const auto &[type, bytes] : buffers)
            manager->setBuffer(type,
                               new MemoryBuffer(bytes, map.getSector(type)->getStartAddress()));
        return manager;
    }

private slots:
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        QLoggingCategory::setFilterRules(QString::fromLatin1(kEngineLoggingRules));
    }

    // A target on a fresh part, connected in program mode (low-voltage entry).
    void init()
    {
        m_part = std::make_unique<PicSimPart>();
        QString error;
        QVERIFY2(m_part->start(QStringLiteral("PIC16SIM1"), &error), qPrintable(error));
        const QString settings = m_dir.filePath(QStringLiteral("engine.ini"));
        m_options = std::make_unique<TargetOptionsConnectionPic>(nullptr, settings);
        m_selection = std::make_unique<TargetMemorySelection>(nullptr, settings);
        m_target = std::make_unique<TargetAccessPIC8>(QStringLiteral("PIC16SIM1"));
        m_target->setConnectionOptions(m_options.get());
        m_target->setCommunication(&m_part->sim().link());
        m_target->setMemorySelection(m_selection.get());
        QCOMPARE(m_target->connectTarget(0, QVersionNumber(1, 6, 7)), 0);
    }
    void cleanup()
    {
        if (m_target)
            m_target->disconnectTarget();
        m_target.reset();
        m_selection.reset();
        m_options.reset();
        m_part.reset();
    }

    void debugBitsPatchTheCallersImage_data()
    {
        QTest::addColumn<int>("forDebug");
        QTest::addColumn<QByteArray>("config");
        QTest::addColumn<QByteArray>("written");
        // The part's debug bit is bit 11 of the first configuration word (byte 1, mask 0x08);
        // value 0 selects debugging.
        QTest::newRow("for debugging")
                << 1 << QByteArray::fromHex("343b ff3f") << QByteArray::fromHex("3433 ff3f");
        QTest::newRow("for running")
                << 0 << QByteArray::fromHex("3437 ff3f") << QByteArray::fromHex("343f ff3f");
    }
    void debugBitsPatchTheCallersImage()
    {
        QFETCH(int, forDebug);
        QFETCH(QByteArray, config);
        QFETCH(QByteArray, written);
        const auto manager = image({{CONFIG, config}});
        QCOMPARE(m_target->writeChip(manager.get(), uint8_t(forDebug)), 0);
        // The change is in the caller's image, so that a verify after the write holds.
        QCOMPARE(manager->getBuffer(CONFIG)->getData(), written);
        const quint32 word = quint8(written.at(0)) | quint8(written.at(1)) << 8;
        QCOMPARE(m_part->cells(Kind::Config).value(0), word);
        bool equal = false;
        QCOMPARE(m_target->verifyChip(manager.get(), &equal, 0), 0);
        QVERIFY(equal);
    }

    // No section selected to read: 56 and the image untouched. Nothing to write: 59, yet the
    // write ends with progress 100.
    void nothingToDo()
    {
        m_target->setMemorySelection(nullptr);
        const auto manager = image({{CODE, QByteArray::fromHex("3412")}});
        QCOMPARE(m_target->readChip(manager.get()), int(Status::ReadFailed));
        QCOMPARE(manager->getBuffer(CODE)->getData(), QByteArray::fromHex("3412"));
        QSignalSpy progress(m_target.get(), &TargetAccess::signalProgress);
        QCOMPARE(m_target->writeChip(manager.get(), 0), int(Status::WriteFailed));
        QCOMPARE(progress.last().at(0).toInt(), 100);
        QCOMPARE(m_part->cells(Kind::Program).value(0), 0x3FFFu);
    }

    // A section that differs makes the verify false without stopping it: every section is
    // compared, the one that differs is named, and the result is 0.
    void verifyComparesEverySection()
    {
        const QByteArray code = QByteArray::fromHex("34127806");
        const QByteArray eeprom = QByteArray::fromHex("1200 3400");
        const auto written = image({{CODE, code}, {DATA, eeprom}});
        QCOMPARE(m_target->writeChip(written.get(), 0), 0);
        const auto other = image({{DATA, QByteArray::fromHex("1200 3500")}, {CODE, code}});
        QLoggingCategory::setFilterRules(QStringLiteral("coredll.debug=true"));
        LogCapture capture;
        bool equal = true;
        const int status = m_target->verifyChip(other.get(), &equal, 0);
        QLoggingCategory::setFilterRules(QString::fromLatin1(kEngineLoggingRules));
        QCOMPARE(status, 0);
        QVERIFY(!equal);
        QCOMPARE(capture.texts(QStringLiteral("coredll"), QtDebugMsg)
                         .filter(QStringLiteral("FAILED verification")),
                 QStringList{QStringLiteral("DATA sector FAILED verification")});
    }

    // The part answers with another ID than the pack's: not recognized, and the ID logged.
    void detectComparesTheMaskedId()
    {
        bool recognized = false;
        QCOMPARE(m_target->detectTarget(&recognized), 0);
        QVERIFY(recognized);
        m_part->port().withModel(
                [](SimIcspModel &model) { model.memory().setCells(Kind::DeviceId, {0x2A85}); });
        QCOMPARE(m_target->detectTarget(&recognized), 0);
        QVERIFY(!recognized);
    }
};

QTEST_GUILESS_MAIN(TestPicTargetAccess)
#include "tst_pictargetaccess.moc"
