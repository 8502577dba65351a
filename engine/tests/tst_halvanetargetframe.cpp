// The engine's target operations: creation of the target object, the failure code of each
// operation, the identity check before read, verify, erase, blank check and reset, and the
// progress hop into the engine's thread.

#include "halvanefixture.h"
#include "targetfamilies.h"
#include "memorymanager.h"
#include "logcapture.h"
#include "targetdescriptor.h"

#include <QLoggingCategory>
#include <QSignalSpy>
#include <QTest>
#include <QThread>

#include <functional>
#include <thread>

using namespace HalvaneFixture;

using EngineCall = std::function<int(Halvane &)>;
// QTest::addColumn and QFETCH carry values through QVariant, so the callable type must be a
// declared metatype. This is what lets a data table hold whole engine calls next to the codes they
// should return.
Q_DECLARE_METATYPE(EngineCall)

namespace {

// The start value -1 differs from the 37 and 50 that the progress test emits, so a callback that
// has not run cannot pass for one that has. The values are atomic because progress is raised from
// a second thread in that test.
std::atomic<int> g_callbackPercent{-1};
std::atomic<QThread *> g_callbackThread{nullptr};

// A free function has no captures, so the percent and the thread it ran on go into the globals
// above. The progress test compares that thread with its own to see where the callback was run.
void progressCallback(int percent)
{
    g_callbackPercent = percent;
    g_callbackThread = QThread::currentThread();
}

// Wraps the engine's own factories and remembers the class of the object each one built.
class RecordingFactory : public TargetAccessFactory
{
public:
    // Static because the tests hand the engine the provide() function and do not hold the factory
    // built from it. The name therefore has to be readable without an instance.
    static inline QString lastClass;

    // Takes ownership of inner, which is deleted together with this wrapper. provide() calls it
    // just for a non-null factory, and create() relies on that because it dereferences m_inner
    // unchecked.
    explicit RecordingFactory(TargetAccessFactory *inner)
        : m_inner(inner)
    { }
    // The object from the inner factory is returned unchanged, so the engine works with the real
    // family class and the recording has no effect on it.
    TargetAccess *create(QString vendor, QString mcuName) override
    {
        TargetAccess *target = m_inner->create(vendor, mcuName);
        // metaObject() is virtual, so the name is that of the concrete class, such as
        // "STM_L0XX_L1XX", although the pointer is typed TargetAccess. A null target is recorded
        // as an empty name.
        lastClass = target ? QString::fromLatin1(target->metaObject()->className()) : QString();
        return target;
    }

    // Has the signature the engine expects of a factory provider and replaces
    // createFamilyFactory() in familyByArchitecture. A null inner factory is passed on as null
    // instead of being wrapped, so the engine sees an unsupported architecture just as it would
    // without the recorder.
    static TargetAccessFactory *provide(TargetArchitecture architecture)
    {
        TargetAccessFactory *inner = createFamilyFactory(architecture);
        // Cleared on each request, before it is known whether a factory exists. Otherwise a row
        // that builds no target, such as Z80CPU, would still show the class left by the row before
        // it.
        lastClass.clear();
        return inner ? new RecordingFactory(inner) : nullptr;
    }

private:
    std::unique_ptr<TargetAccessFactory> m_inner;
};

} // namespace

// Each test builds its own engine over one shared directory of packs and settings. Most of them
// put a FakeTargetAccess behind the engine, script its results by operation name, and then compare
// the engine's return code and the list of calls the fake recorded. familyByArchitecture is the
// exception: it lets the real family classes be built.
class TestHalvaneTargetFrame : public QObject
{
    Q_OBJECT

private:
    // Shared by all tests, since the packs are written once in initTestCase(). A test that changes
    // the settings file in here has to undo it, or later engines start with the changed values.
    QTemporaryDir m_dir;
    // No test here fills this image. It serves as the argument that read, write, verify and sector
    // erase need.
    MemoryManager m_image;
    bool m_flag = false;

    // Returns null when creation fails or no fake was built, so callers must check the result
    // before using it. The check is left to them because QVERIFY expands to a plain return and
    // cannot stand in a function that returns a value. FakeTargetAccess::last then refers to the
    // fake behind this engine.
    std::unique_ptr<Halvane> engineWithTarget()
    {
        auto engine = makeEngine(m_dir);
        if (engine->CreateTarget(QStringLiteral("FAKEMCU")) != 0 || !FakeTargetAccess::last)
            return nullptr;
        return engine;
    }

    // Changes the option on the live descriptor after the target was created. The tests rely on
    // the engine reading such options at the time of the operation, not when the target is built.
    void setOperationOption(Halvane &engine, const QString &name, const QString &value)
    {
        engine.GetTargetDescriptor()->getOperationOptions()->setValue(name, value);
    }

private slots:
    // QTest runs this once, before the first test. An MCU that a test expects to be created needs
    // its pack here, and NOPACK must stay without one because unsupportedMcuLeavesNoTarget depends
    // on its absence.
    void initTestCase()
    {
        TestPacks::useTestPassPhrase();
        QVERIFY(m_dir.isValid());
        QVERIFY(writePack(m_dir, armPack("FAKEMCU")));
        // The parts the families program through a flash algorithm are made only with one that
        // fits their RAM.
        const auto withUsableAlgorithm = [this](QJsonObject pack) {
            // The pack arrives by value, so these three entries change a copy. The algorithm is
            // named without a path and is copied into the same packs directory as the pack that
            // refers to it.
            pack[QStringLiteral("Flash algorithm")] = QStringLiteral("usable_algo.bin");
            pack[QStringLiteral("RAM Addr")] = QStringLiteral("20000000");
            pack[QStringLiteral("RAM Size")] = QStringLiteral("5000");
            // The file is named after the pack's own Name entry, so OTHERMCU ends up in
            // packs/OTHERMCU.json. The result goes back to the caller, where QVERIFY can stop the
            // setup.
            return TestPacks::writePack(m_dir.filePath(QStringLiteral("packs/"))
                                                + pack.value(QStringLiteral("Name")).toString()
                                                + QStringLiteral(".json"),
                                        pack);
        };
        QVERIFY(TestPacks::copyFile(QStringLiteral(BRISKTAP_SIM_ARM_PACKS_DIR "/simstm32_algo.bin"),
                                    m_dir.filePath(QStringLiteral("packs/usable_algo.bin"))));
        QVERIFY(withUsableAlgorithm(armPack("OTHERMCU", "NXP")));
        QVERIFY(withUsableAlgorithm(armPack("STM32F407VG")));
        QVERIFY(writePack(m_dir, armPack("STM32L072CZ")));
        QVERIFY(withUsableAlgorithm(armPack("TM4C123GH6PM", "TI")));
        // The architecture is a supported one but the vendor is not. This pack makes creation fail
        // at the choice of the vendor's class, not for want of a pack.
        QVERIFY(writePack(m_dir, armPack("NOVENDOR", "Acme")));
        QVERIFY(writePack(
                m_dir,
                {{"Name", "PIC18F45K22"}, {"Architecture", "PIC"}, {"Vendor", "Microchip"}}));
        QVERIFY(writePack(
                m_dir,
                {{"Name", "PIC32MX795F512L"}, {"Architecture", "PIC32"}, {"Vendor", "Microchip"}}));
        QVERIFY(writePack(m_dir,
                          {{"Name", "DSPIC33FJ128GP802"},
                           {"Architecture", "dsPIC"},
                           {"Vendor", "Microchip"}}));
        QVERIFY(writePack(
                m_dir, {{"Name", "ATMEGA328P"}, {"Architecture", "AVR"}, {"Vendor", "Microchip"}}));
        QVERIFY(withUsableAlgorithm(
                {{"Name", "GD32VF103"}, {"Architecture", "RISCV"}, {"Vendor", "GigaDevice"}}));
        // This pack can be found but names an architecture without a family, which keeps that
        // failure apart from the missing pack of NOPACK.
        QVERIFY(writePack(m_dir, {{"Name", "Z80CPU"}, {"Architecture", "Z80"}}));
    }

    // Each target operation with the target's failure, and the code the engine reports.
    void failureCodes_data()
    {
        // The table serves three tests: a failing target, a throwing target and no target at all.
        // The operation column is the name under which the fake scripts and records the call, and
        // code is what the engine must return. For example, connectTarget returning 1 must come
        // out of ConnectToTarget() as 53.
        QTest::addColumn<QString>("operation");
        QTest::addColumn<EngineCall>("call");
        QTest::addColumn<int>("code");
        // These are static because the lambdas are stored in the table and run after this function
        // has returned. Ordinary locals would be gone by then, while statics can be used without a
        // capture.
        static uint32_t word;
        static bool flag;
        static uint16_t id;
        // Also the buffer of the two memory rows, which ask for 4 bytes, well within its size.
        static uint8_t swo[1024];
        static uint16_t count;
        static QList<uint32_t> registers;
        static MemoryManager image;
        QTest::newRow("connect") << "connectTarget"
                                 << EngineCall([](Halvane &e) { return e.ConnectToTarget(0); })
                                 << 53;
        QTest::newRow("clock") << "setClock" << EngineCall([](Halvane &e) { return e.SetClock(); })
                               << 52;
        QTest::newRow("disconnect")
                << "disconnectTarget"
                << EngineCall([](Halvane &e) { return e.DisconnectFromTarget(); }) << 54;
        QTest::newRow("lock") << "lockTargetInterface"
                              << EngineCall([](Halvane &e) { return e.LockTargetInterface(true); })
                              << 55;
        QTest::newRow("read memory")
                << "readMemory"
                << EngineCall([](Halvane &e) { return e.ReadMemory(0x20000000, swo, 4, 0); }) << 90;
        QTest::newRow("write memory") << "writeMemory" << EngineCall([](Halvane &e) {
            return e.WriteMemory(0x20000000, swo, 4, 0);
        }) << 91;
        QTest::newRow("read register")
                << "readCoreRegister"
                << EngineCall([](Halvane &e) { return e.ReadCoreRegister(15, &word); }) << 92;
        // Reading one register and reading all of them share code 92. Every other row has a code
        // of its own.
        QTest::newRow("read all registers")
                << "readAllCoreRegisters"
                << EngineCall([](Halvane &e) { return e.ReadAllCoreRegisters(registers); }) << 92;
        QTest::newRow("write register")
                << "writeCoreRegister"
                << EngineCall([](Halvane &e) { return e.WriteCoreRegister(15, 0x100); }) << 93;
        QTest::newRow("set breakpoint")
                << "setBreakpoint"
                << EngineCall([](Halvane &e) { return e.SetBreakpoint(0x100, 0, 0, 0); }) << 94;
        QTest::newRow("clear breakpoint")
                << "clearBreakpoint"
                << EngineCall([](Halvane &e) { return e.ClearBreakpoint(0x100, 0); }) << 95;
        QTest::newRow("clear all breakpoints")
                << "clearAllBreakpoints"
                << EngineCall([](Halvane &e) { return e.ClearAllBreakpoints(); }) << 101;
        // Reset checks the target's identity first, yet a failing reset must give 50 and not the
        // 51 of a failed identity check. The fake recognizes the target unless told otherwise, so
        // this row gets past that check.
        QTest::newRow("reset") << "resetTarget"
                               << EngineCall([](Halvane &e) { return e.ResetTarget(true); }) << 50;
        QTest::newRow("halt") << "halt" << EngineCall([](Halvane &e) { return e.HaltTarget(); })
                              << 96;
        QTest::newRow("is halted")
                << "isHalted" << EngineCall([](Halvane &e) { return e.IsHalted(&flag); }) << 97;
        QTest::newRow("run") << "run" << EngineCall([](Halvane &e) { return e.RunTarget(); }) << 98;
        QTest::newRow("step") << "step" << EngineCall([](Halvane &e) { return e.StepTarget(1); })
                              << 99;
        QTest::newRow("debug id") << "getDebugId"
                                  << EngineCall([](Halvane &e) { return e.GetDebugId(&id); })
                                  << 100;
        QTest::newRow("swo data") << "getSwoData" << EngineCall([](Halvane &e) {
            return e.SwoGetData(swo, &count);
        }) << 80;
        QTest::newRow("swo enable")
                << "enableSwo" << EngineCall([](Halvane &e) { return e.SwoEnable(115200); }) << 81;
        QTest::newRow("read chip")
                << "readChip" << EngineCall([](Halvane &e) { return e.ReadChip(&image); }) << 56;
        // 57 means that detection itself failed. A target that answers but is not the expected one
        // is reported by the guarded operations as 51, see identityCheckedFirst.
        QTest::newRow("detect") << "detectTarget"
                                << EngineCall([](Halvane &e) { return e.DetectTarget(&flag); })
                                << 57;
        QTest::newRow("verify") << "verifyChip" << EngineCall([](Halvane &e) {
            return e.VerifyChip(&image, &flag, 0);
        }) << 58;
        QTest::newRow("write") << "writeChip"
                               << EngineCall([](Halvane &e) { return e.WriteChip(&image, 0); })
                               << 59;
        QTest::newRow("mass erase")
                << "eraseChipMass" << EngineCall([](Halvane &e) { return e.EraseChipMass(); })
                << 60;
        QTest::newRow("sector erase")
                << "eraseChipBySector"
                << EngineCall([](Halvane &e) { return e.EraseChipBySector(&image); }) << 61;
        QTest::newRow("blank check")
                << "checkChipBlank"
                << EngineCall([](Halvane &e) { return e.CheckChipBlank(&flag, 0); }) << 62;
    }

    void failureCodes()
    {
        QFETCH(QString, operation);
        QFETCH(EngineCall, call);
        QFETCH(int, code);
        auto engine = engineWithTarget();
        QVERIFY(engine);
        // The call must succeed first, so the code seen after setResult() can come from nothing
        // but the scripted failure.
        QCOMPARE(call(*engine), 0);
        FakeTargetAccess::last.load()->setResult(operation, 1);
        QCOMPARE(call(*engine), code);
        // Two engine calls must make exactly two target calls. This shows that the failure came
        // from the target and that the engine did not silently retry it.
        QCOMPARE(FakeTargetAccess::last.load()->calls().count(operation), 2);
    }

    // A trace read that overflowed still delivered its bytes: the overflow is passed on, not
    // turned into the read's failure code.
    void swoOverflowPassesThrough_data()
    {
        // The first column is what the target returns, the second what the engine must return. 253
        // is the one nonzero status that passes through; 1 and 254 both become 80, the code of a
        // failed trace read.
        QTest::addColumn<int>("targetStatus");
        QTest::addColumn<int>("result");
        QTest::newRow("read") << 0 << 0;
        QTest::newRow("overflow") << 253 << 253;
        QTest::newRow("failed") << 1 << 80;
        QTest::newRow("timed out") << 254 << 80;
    }

    void swoOverflowPassesThrough()
    {
        QFETCH(int, targetStatus);
        QFETCH(int, result);
        auto engine = engineWithTarget();
        QVERIFY(engine);
        FakeTargetAccess::last.load()->setResult(QStringLiteral("getSwoData"), targetStatus);
        uint8_t buffer[1024];
        uint16_t count = 0;
        QCOMPARE(engine->SwoGetData(buffer, &count), result);
    }

    // An exception from the target does not cross the engine: the operation's code comes back
    // and the device mutex is free again.
    void exceptionsBecomeTheOperationsCode_data() { failureCodes_data(); }
    void exceptionsBecomeTheOperationsCode()
    {
        QFETCH(QString, operation);
        QFETCH(EngineCall, call);
        QFETCH(int, code);
        auto engine = engineWithTarget();
        QVERIFY(engine);
        FakeTargetAccess::last.load()->setThrowing(operation);
        QCOMPARE(call(*engine), code);
        // An empty name ends the throwing. The same call on the same engine must now return 0, so
        // the exception may leave nothing behind that blocks or spoils the next operation.
        FakeTargetAccess::last.load()->setThrowing(QString());
        QCOMPARE(call(*engine), 0);
    }

    // The time limits of flash work come from the settings file the engine starts with; a new
    // engine reads the file again.
    void algorithmLimitsFollowTheSettingsFile()
    {
        // Two different values are needed. With one, a built-in default that happened to match, or
        // a value kept from an earlier engine, could pass unnoticed.
        for (const int verifyMs : {1234, 4321}) {
            {
                // The inner block destroys the QSettings object, which writes pending changes to
                // the file, before the engine is created and reads it.
                QSettings store(settingsFile(m_dir), QSettings::IniFormat);
                store.setValue(QStringLiteral("FlashAlgorithm/VerifyLimitMs"), verifyMs);
            }
            auto engine = engineWithTarget();
            QVERIFY(engine);
            QCOMPARE(FakeTargetAccess::last.load()->algorithmLimits.verifyMs, qint64(verifyMs));
        }
        // The directory is shared, so the whole group is removed again. Engines in later tests
        // then start without a limit in the file.
        QSettings(settingsFile(m_dir), QSettings::IniFormat)
                .remove(QStringLiteral("FlashAlgorithm"));
    }

    // Before any target exists every operation fails with its own code and calls nothing.
    void withoutTargetEveryOperationFails_data() { failureCodes_data(); }
    void withoutTargetEveryOperationFails()
    {
        QFETCH(EngineCall, call);
        QFETCH(int, code);
        // CreateTarget() is deliberately not called. The guarded operations must also give their
        // own code here, for example 50 from ResetTarget() and not 51, so the missing target has
        // to be noticed before the identity check.
        auto engine = makeEngine(m_dir);
        QCOMPARE(call(*engine), code);
    }

    void identityCheckedFirst_data()
    {
        // Holds the operations that must refuse to touch a chip of the wrong identity. An
        // operation that gains or loses this check needs its row changed here; writing is left out
        // on purpose and has its own test below.
        QTest::addColumn<EngineCall>("call");
        QTest::addColumn<QString>("operation");
        QTest::newRow("reset") << EngineCall([](Halvane &e) { return e.ResetTarget(true); })
                               << "resetTarget";
        QTest::newRow("read") << EngineCall([this](Halvane &e) { return e.ReadChip(&m_image); })
                              << "readChip";
        QTest::newRow("verify") << EngineCall([this](Halvane &e) {
            return e.VerifyChip(&m_image, &m_flag, 0);
        }) << "verifyChip";
        QTest::newRow("mass erase")
                << EngineCall([](Halvane &e) { return e.EraseChipMass(); }) << "eraseChipMass";
        QTest::newRow("sector erase")
                << EngineCall([this](Halvane &e) { return e.EraseChipBySector(&m_image); })
                << "eraseChipBySector";
        QTest::newRow("blank check")
                << EngineCall([this](Halvane &e) { return e.CheckChipBlank(&m_flag, 0); })
                << "checkChipBlank";
    }

    void identityCheckedFirst()
    {
        QFETCH(EngineCall, call);
        QFETCH(QString, operation);
        auto engine = engineWithTarget();
        QVERIFY(engine);
        FakeTargetAccess *target = FakeTargetAccess::last;
        // Detection still works but reports a different chip. That is the case for code 51, in
        // contrast to a failing detectTarget.
        target->setRecognized(false);
        QCOMPARE(call(*engine), 51);
        QVERIFY(target->calls().contains(QStringLiteral("detectTarget")));
        // The return code alone would not show that the chip was left untouched. The call list
        // proves that the engine stopped between detection and the operation, so an erase, for
        // instance, did not start.
        QVERIFY(!target->calls().contains(operation));
    }

    // The counterpart of identityCheckedFirst: with the same unrecognized target, WriteChip() must
    // succeed, and it must not even ask for the identity.
    void writeNeverChecksIdentity()
    {
        auto engine = engineWithTarget();
        QVERIFY(engine);
        FakeTargetAccess::last.load()->setRecognized(false);
        QCOMPARE(engine->WriteChip(&m_image, 0), 0);
        QVERIFY(!FakeTargetAccess::last.load()->calls().contains(QStringLiteral("detectTarget")));
    }

    void eraseUnlocksWhenAsked_data()
    {
        QTest::addColumn<QString>("eraseType");
        QTest::addColumn<int>("unlockStatus");
        QTest::addColumn<bool>("unlocked");
        // The unlocked column says whether unlockTarget is called, not whether it succeeds. In the
        // second row the unlock fails with 72, yet it is still expected in the list and both
        // erases must still return 0.
        QTest::newRow("erase and unlock") << "Erase and unlock" << 0 << true;
        QTest::newRow("failed unlock") << "Erase and unlock" << 72 << true;
        QTest::newRow("mass erase") << "Mass erase" << 0 << false;
    }

    void eraseUnlocksWhenAsked()
    {
        QFETCH(QString, eraseType);
        QFETCH(int, unlockStatus);
        QFETCH(bool, unlocked);
        auto engine = engineWithTarget();
        QVERIFY(engine);
        setOperationOption(*engine, QStringLiteral("Erase Type"), eraseType);
        FakeTargetAccess *target = FakeTargetAccess::last;
        target->setResult(QStringLiteral("unlockTarget"), unlockStatus);
        QCOMPARE(engine->EraseChipMass(), 0);
        QCOMPARE(engine->EraseChipBySector(&m_image), 0);
        const QStringList expected = unlocked
                ? QStringList{"detectTarget", "unlockTarget", "eraseChipMass",
                              "detectTarget", "unlockTarget", "eraseChipBySector"}
                : QStringList{"detectTarget", "eraseChipMass", "detectTarget", "eraseChipBySector"};
        // The first three entries come from CreateTarget(), which hands over connection options,
        // communication and memory selection, so mid(3) starts at the first erase. The comparison
        // is exact and fixes the order for both kinds of erase: identity, then unlock if chosen,
        // then erase. With "Mass erase" four entries remain, with "Erase and unlock" six.
        QCOMPARE(target->calls().mid(3), expected);
    }

    void verifyTakesTheOperationOption()
    {
        auto engine = engineWithTarget();
        QVERIFY(engine);
        // The argument 7 matches neither expected type, so a type that reached the target from the
        // argument would show up. The option decides: "CRC" arrives as 0 and "Readback" as 1.
        setOperationOption(*engine, QStringLiteral("Verify Type"), QStringLiteral("CRC"));
        QCOMPARE(engine->VerifyChip(&m_image, &m_flag, 7), 0);
        QCOMPARE(FakeTargetAccess::last.load()->lastVerifyType, 0);
        setOperationOption(*engine, QStringLiteral("Verify Type"), QStringLiteral("Readback"));
        QCOMPARE(engine->VerifyChip(&m_image, &m_flag, 7), 0);
        QCOMPARE(FakeTargetAccess::last.load()->lastVerifyType, 1);
    }

    void connectReportsTheClockStatusUnchanged()
    {
        auto engine = engineWithTarget();
        QVERIFY(engine);
        FakeTargetAccess *target = FakeTargetAccess::last;
        // Connecting sets the clock first. Its status 254 must come back as it is, neither as the
        // 52 of SetClock() nor as the 53 of a failed connect, and the connect itself must not be
        // tried.
        target->setResult(QStringLiteral("setClock"), 254);
        QCOMPARE(engine->ConnectToTarget(0), 254);
        QVERIFY(!target->calls().contains(QStringLiteral("connectTarget")));
    }

    void createTargetHandsOverAndAnnounces()
    {
        auto engine = makeEngine(m_dir);
        QSignalSpy changed(engine.get(), &Halvane::SignalMcuChanged);
        // An empty name is refused with 64, a different code from the 63 of an MCU that cannot be
        // supported, and nothing is announced.
        QCOMPARE(engine->CreateTarget(QString()), 64);
        QCOMPARE(changed.count(), 0);

        QCOMPARE(engine->CreateTarget(QStringLiteral("FAKEMCU")), 0);
        FakeTargetAccess *target = FakeTargetAccess::last;
        QVERIFY(target);
        // Creation hands over these settings in this order and does nothing else to the target.
        // eraseUnlocksWhenAsked skips exactly these entries, so an added call must be counted
        // there too.
        QCOMPARE(target->calls(),
                 QStringList({"setConnectionOptions", "setCommunication", "setMemorySelection"}));
        const QSharedPointer<TargetDescriptor> descriptor = engine->GetTargetDescriptor();
        QCOMPARE(target->connectionOptions, descriptor->getConnectionOptions());
        QCOMPARE(target->memorySelection, descriptor->getMemorySelection());
        QVERIFY(target->communication);
        QCOMPARE(changed.count(), 1);
        // The signal carries the vendor first, then the MCU name.
        QCOMPARE(changed.at(0), QVariantList({"ST", "FAKEMCU"}));

        // The same name again: nothing is rebuilt or announced. In other letter case: rebuilt.
        QCOMPARE(engine->CreateTarget(QStringLiteral("FAKEMCU")), 0);
        // The same pointer shows that the existing object was kept, not replaced by an equal one.
        QCOMPARE(FakeTargetAccess::last.load(), target);
        QCOMPARE(changed.count(), 1);
        QCOMPARE(engine->CreateTarget(QStringLiteral("fakemcu")), 0);
        QCOMPARE(changed.count(), 2);
        // After the rebuild one fake is alive, so the old target was destroyed when the new one
        // took its place.
        QCOMPARE(FakeTargetAccess::alive.load(), 1);
    }

    // An MCU without a pack leaves no target behind: the old object was built on information and
    // options that now describe the new MCU.
    void unsupportedMcuLeavesNoTarget()
    {
        auto engine = engineWithTarget();
        QVERIFY(engine);
        // Connected after the first target was announced, so the count covers the failed attempts
        // alone.
        QSignalSpy changed(engine.get(), &Halvane::SignalMcuChanged);
        QCOMPARE(engine->CreateTarget(QStringLiteral("NOPACK")), 63);
        QCOMPARE(FakeTargetAccess::alive.load(), 0);
        // The descriptor has already moved on to the new name although creation failed. The
        // shortcut for a repeated name therefore cannot go by the name alone: it must also find a
        // target, or the second request below would return 0.
        QCOMPARE(engine->GetTargetDescriptor()->getMcuName(), QStringLiteral("NOPACK"));
        QCOMPARE(engine->WriteChip(&m_image, 0), 59);
        QCOMPARE(engine->SetClock(), 52);
        // Asking again does not report a target that was never built.
        QCOMPARE(engine->CreateTarget(QStringLiteral("NOPACK")), 63);
        QCOMPARE(changed.count(), 0);
    }

    void familyByArchitecture_data()
    {
        // An empty class means that no target object was built, and such rows expect 63. For ARM
        // the vendor in the pack takes part in the choice: OTHERMCU says nothing by its name, but
        // its NXP pack leads to Kinetis.
        QTest::addColumn<QString>("mcu");
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("targetClass");
        QTest::newRow("PIC8") << "PIC18F45K22" << 0 << "TargetAccessPIC8";
        QTest::newRow("PIC32") << "PIC32MX795F512L" << 0 << "TargetAccessPIC32";
        QTest::newRow("dsPIC") << "DSPIC33FJ128GP802" << 0 << "TargetAccessPIC16";
        QTest::newRow("AVR") << "ATMEGA328P" << 0 << "TargetAccessAVR";
        QTest::newRow("ARM STM32") << "STM32F407VG" << 0 << "STM";
        QTest::newRow("ARM STM32L0") << "STM32L072CZ" << 0 << "STM_L0XX_L1XX";
        QTest::newRow("ARM Kinetis") << "OTHERMCU" << 0 << "Kinetis";
        QTest::newRow("ARM Tiva") << "TM4C123GH6PM" << 0 << "Tiva";
        QTest::newRow("ARM vendor unknown") << "NOVENDOR" << 63 << "";
        QTest::newRow("RISC-V") << "GD32VF103" << 0 << "TargetAccessRISCV";
        QTest::newRow("unknown architecture") << "Z80CPU" << 63 << "";
    }

    void familyByArchitecture()
    {
        QFETCH(QString, mcu);
        QFETCH(int, status);
        QFETCH(QString, targetClass);
        auto engine = makeEngine(m_dir, false);
        // Must be set before CreateTarget(), which asks the provider for the factory. The false
        // passed to makeEngine() above goes with this, as this test supplies its own provider.
        engine->setFactoryProvider(&RecordingFactory::provide);
        QSignalSpy changed(engine.get(), &Halvane::SignalMcuChanged);
        QCOMPARE(engine->CreateTarget(mcu), status);
        QCOMPARE(RecordingFactory::lastClass, targetClass);
        // The announcement follows success alone: one signal for status 0, none for 63.
        QCOMPARE(changed.count(), status == 0 ? 1 : 0);
        // Without a target object, or with one whose operations are not built, the engine
        // answers with the operation's own code.
        QCOMPARE(engine->WriteChip(&m_image, 0), 59);
        QCOMPARE(engine->LockTargetInterface(true), 55);
    }

    void timedOperationsLogTimeAndTransfers_data()
    {
        // The two text columns are the fixed beginnings of the two log lines. The wording differs
        // between operations, as in "Step count: " against "Write transfer count: ", so it is
        // given in full for each row.
        QTest::addColumn<EngineCall>("call");
        QTest::addColumn<QString>("timeLine");
        QTest::addColumn<QString>("countLine");
        QTest::newRow("write") << EngineCall([this](Halvane &e) {
            return e.WriteChip(&m_image, 0);
        }) << "Write time(ms): "
                               << "Write transfer count: ";
        QTest::newRow("step") << EngineCall([](Halvane &e) { return e.StepTarget(1); })
                              << "Step time(ms): "
                              << "Step count: ";
        QTest::newRow("connect") << EngineCall([](Halvane &e) { return e.ConnectToTarget(0); })
                                 << "Target connect time(ms): "
                                 << "Target connect transfer count: ";
    }

    void timedOperationsLogTimeAndTransfers()
    {
        QFETCH(EngineCall, call);
        QFETCH(QString, timeLine);
        QFETCH(QString, countLine);
        auto engine = engineWithTarget();
        QVERIFY(engine);
        // Filter rules apply to the whole process, so the category has to be enabled before the
        // call whose output is wanted.
        QLoggingCategory::setFilterRules(QStringLiteral("debugAnalyze.debug=true"));
        // Capturing starts after the target was created, which keeps anything logged during
        // creation out of the line count below.
        LogCapture capture;
        QCOMPARE(call(*engine), 0);
        const QStringList lines = capture.texts(QStringLiteral("debugAnalyze"), QtDebugMsg);
        QCOMPARE(lines.size(), 2);
        QVERIFY2(lines.at(0).startsWith(timeLine), qPrintable(lines.at(0)));
        bool number = false;
        // toLongLong() clears the flag unless the whole rest of the line is a number, so "Write
        // time(ms): 3" passes and a trailing unit would not. The value is not compared because the
        // elapsed time varies from run to run.
        lines.at(0).mid(timeLine.size()).toLongLong(&number);
        QVERIFY(number);
        // The fake target exchanges no packet with the probe.
        QCOMPARE(lines.at(1), countLine + QLatin1Char('0'));
    }

    void progressReachesTheEngineThread()
    {
        auto engine = engineWithTarget();
        QVERIFY(engine);
        engine->SetUpdateCallback(&progressCallback);
        QSignalSpy progress(engine.get(), &Halvane::SignalUpdateProgress);
        QThread *slotThread = nullptr;
        // A direct connection runs the lambda on whichever thread emits the signal. A queued one
        // would move it to this object's thread and hide an emission from the wrong place.
        connect(
                engine.get(), &Halvane::SignalUpdateProgress, this,
                [&slotThread] { slotThread = QThread::currentThread(); }, Qt::DirectConnection);

        FakeTargetAccess *target = FakeTargetAccess::last;
        std::thread procedure([target] { target->emitProgress(37); });
        // No event loop runs here while the second thread works, so the hop stays queued after the
        // join.
        procedure.join();
        // The waiting macro processes events, and that is what delivers the queued progress. A
        // plain comparison right after the join would be too early.
        QTRY_COMPARE_WITH_TIMEOUT(progress.count(), 1, 1500);
        QCOMPARE(progress.at(0).at(0).toInt(), 37);
        QCOMPARE(slotThread, QThread::currentThread());
        QCOMPARE(g_callbackPercent.load(), 37);
        QCOMPARE(g_callbackThread.load(), QThread::currentThread());

        // On the engine's own thread the hop is direct.
        target->emitProgress(50);
        // Compared at once, without processing events. A hop that was queued here as well would
        // still leave the count at 1.
        QCOMPARE(progress.count(), 2);
        QCOMPARE(g_callbackPercent.load(), 50);
    }
};

// Creates a QCoreApplication, which provides the event handling for the queued progress hop
// without needing a display.
QTEST_GUILESS_MAIN(TestHalvaneTargetFrame)
#include "tst_halvanetargetframe.moc"
