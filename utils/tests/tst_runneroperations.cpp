// What each operation of the engine runner asks of the engine, what it logs and how it
// completes, against the fake engine.

#include "fakeengine.h"
#include "link/records/tconfiguration.h"
#include "mcuinfo.h"
#include "runnerprobe.h"
#include "testwaits.h"
#include "link/records/tvccreading.h"
#include "runners/utilshalvanethread.h"

#include <QSettings>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtEndian>
#include <QtTest>

using Completion = QPair<int, QString>;

namespace {

// "T<mode>" a target procedure, "C<link>" a control procedure, "R<link>" one on a given record.
QStringList frameBefore(const QString &frame)
{
    // What follows the letter is copied into the connect call as it is: "T3" ends in
    // ConnectToTarget(3), "C0" gives ConnectDevice(0).
    const QString link = frame.mid(1);
    // A target procedure opens the device with 1, locks the target interface and sets the clock
    // before it connects; the number after T is the target connect mode, not the device argument.
    if (frame.startsWith('T'))
        return {"ConnectDevice(1)", "LockTargetInterface(true)", "SetClock()",
                "ConnectToTarget(" + link + ")"};
    // The name is the one that operation() puts into its selected device, so the two must be
    // changed together.
    if (frame.startsWith('R'))
        return {"ConnectSelectedDevice(Bench probe," + link + ")"};
    return {"ConnectDevice(" + link + ")"};
}

// Undoes frameBefore() in reverse: target, interface lock, device. A control or record procedure
// holds just the device, so whatever else it opened has to be released by its own calls, as in the
// swo rows.
QStringList frameAfter(const QString &frame)
{
    if (frame.startsWith('T'))
        return {"DisconnectFromTarget()", "LockTargetInterface(false)", "DisconnectDevice()"};
    return {"DisconnectDevice()"};
}

// A firmware container: u32 LE CRC, u32 LE length of the version text, the text, the image.
QByteArray container(quint32 crc, const QByteArray &version, const QByteArray &image,
                     quint32 versionLength)
{
    // The header is 8 bytes, one 32-bit word at offset 0 and one at offset 4. With "v1" and a
    // 992-byte image the container is 8 + 2 + 992 = 1002 bytes long.
    QByteArray bytes(8, '\0');
    qToLittleEndian<quint32>(crc, bytes.data());
    // The length is passed separately from the text, so a test can write a header that disagrees
    // with the content, such as 5000 for a text of two bytes.
    qToLittleEndian<quint32>(versionLength, bytes.data() + 4);
    return bytes + version + image;
}

QByteArray pattern(int size)
{
    QByteArray bytes(size, '\0');
    // The bytes repeat after 256, which does not divide the block size of 992. Block 0 therefore
    // starts with 1 and block 1 with 33, so blocks sent in the wrong order or from the wrong
    // offset show up in the comparisons.
    for (int i = 0; i < size; ++i)
        bytes[i] = char(i * 7 + 1);
    return bytes;
}

} // namespace

// Most procedures run through one table, operation_data(), and one body, operation(). A procedure
// gets a test of its own where timing, changed options or file contents matter. In each case the
// runner works on its own thread against a fake engine, and the test waits for the finish signal
// before it looks at the recorded calls, completions, log and progress.
class TestRunnerOperations : public QObject
{
    Q_OBJECT

    QTemporaryDir dir;

    // Writes into the temporary directory, replacing a file of the same name. The file object
    // closes on return, so the bytes are on disk before a runner opens the file. A short write
    // counts as failure.
    bool writeFile(const QString &name, const QByteArray &bytes)
    {
        QFile file(dir.filePath(name));
        return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
    }

private slots:
    void initTestCase()
    {
        // Test mode and the settings path keep the run away from the real settings of the user.
        // Both have to be in place before the first settings object is created, because QSettings
        // applies a new path just to objects made afterwards.
        QStandardPaths::setTestModeEnabled(true);
        QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, dir.filePath("settings"));
        // The built-in information of the part offers every erase and verify option.
        McuInfo information(dir.filePath("packs"));
        information.loadMcuInfo("STM32F103C8");
        // The architecture is read through the class and not through the object, so what was
        // loaded is shared state that the tests below still find after the local object is gone.
        QCOMPARE(McuInfo::getArchitecture(), ARM);
    }

    void operation_data();
    void operation();
    void writePausesAfterWriting();
    void optionsAreReadWhenCalled();
    void bootloaderEnterClearsInfoWhenItCannotBeRead();
    void powerModuleImage_data();
    void powerModuleImage();
    void probeFirmware();
    void probeFirmwareEmptyImageErasesNothing();
};

// One row per case. Rows hold just what is peculiar to the case; operation() adds the connect and
// disconnect calls and the log lines that follow from the frame and the status. QFETCH looks the
// columns up by name, so a renamed column has to be renamed there too.
void TestRunnerOperations::operation_data()
{
    // The name of the runner method, followed by its numeric arguments where it takes any:
    // "PowerSwitch 13 1".
    QTest::addColumn<QString>("operation");
    // Written as "Option=Choice" and set in the descriptor before the call.
    QTest::addColumn<QStringList>("options");
    // Written as "Call=code": the status the fake engine returns from that call. Calls not listed
    // are expected to succeed.
    QTest::addColumn<QStringList>("statuses");
    // Written as "Call=value": what the fake engine hands back through the output argument,
    // independent of the returned status.
    QTest::addColumn<QStringList>("outputs");
    QTest::addColumn<QString>("frame");
    // The engine calls between connecting and disconnecting, in exact order. They are compared as
    // plain text, so "*" is what describe() prints for an argument and not a wildcard.
    QTest::addColumn<QStringList>("calls");
    // The status in the completion. It can be nonzero although no engine call failed, as with a
    // verify mismatch.
    QTest::addColumn<int>("status");
    // The number before the colon is the level: 3 goes with success and 4 with a failure or a
    // negative result in these rows, 0 with the other lines.
    QTest::addColumn<QStringList>("log");
    // The reported values in order. The rows here expect -1 in place of a percentage: one for an
    // erase, a verify or a blank check, and none for reading.
    QTest::addColumn<QList<int>>("progress");

    const QStringList none;
    // Switches off the verify and so leaves erase, write and reset, the shortest write procedure,
    // which the failure rows build on.
    const QStringList massNoVerify = {"Erase Type=Mass erase", "Verify after Write=Disabled",
                                      "Halt on Connect=Disabled"};
    const QStringList crc = {"Verify Type=CRC", "Halt on Connect=Disabled"};
    // Read-back appears as 1 in the last argument of VerifyChip and CheckChipBlank, CRC as 0.
    const QStringList readback = {"Verify Type=Readback"};

    // Writing: erase, write, optional verify, reset. Writing and erasing connect to write or
    // erase (mode 3), the only connects that may open a secured part.
    QTest::newRow("write, mass erase")
            << "WriteTarget" << massNoVerify << none << none << "T3"
            << QStringList{"EraseChipMass()", "WriteChip(*,0)", "ResetTarget(false)"} << 0
            << QStringList{"0:Erasing MCU (mass erase)...", "0:Writing MCU...",
                           "3:Write operation done.", "0:Chip is running."}
            << QList<int>{-1};
    // Unlocking uses the same engine call as a plain mass erase; the erase option shows in the log
    // text. Halt on Connect likewise changes the closing line to "Chip is halted." while the
    // recorded reset call stays the same.
    QTest::newRow("write, erase and unlock")
            << "WriteTarget"
            << QStringList{"Erase Type=Erase and unlock", "Verify after Write=Disabled",
                           "Halt on Connect=Enabled"}
            << none << none << "T3"
            << QStringList{"EraseChipMass()", "WriteChip(*,0)", "ResetTarget(false)"} << 0
            << QStringList{"0:Erasing MCU (mass erase with unlock)...", "0:Writing MCU...",
                           "3:Write operation done.", "0:Chip is halted."}
            << QList<int>{-1};
    // A verified write reports -1 twice, once for erasing and writing and once for verifying. The
    // reset comes last, after the verify has read the flash.
    QTest::newRow("write, sector erase and verify")
            << "WriteTarget"
            << QStringList{"Erase Type=Sector erase", "Verify after Write=Enabled",
                           "Verify Type=Readback", "Halt on Connect=Disabled"}
            << none << QStringList{"VerifyChip=true"} << "T3"
            << QStringList{"EraseChipBySector(*)", "WriteChip(*,0)", "VerifyChip(*,*,1)",
                           "ResetTarget(false)"}
            << 0
            << QStringList{"0:Erasing MCU (sector erase)...", "0:Writing MCU...", "0:Verifying...",
                           "3:Write operation done and verified.", "0:Chip is running."}
            << QList<int>{-1, -1};
    // A target that differs from the image is a failed write.
    QTest::newRow("write, verify mismatch")
            << "WriteTarget"
            << QStringList{"Erase Type=Mass erase", "Verify after Write=Enabled", "Verify Type=CRC",
                           "Halt on Connect=Disabled"}
            << none << QStringList{"VerifyChip=false"} << "T3"
            << QStringList{"EraseChipMass()", "WriteChip(*,0)", "VerifyChip(*,*,0)",
                           "ResetTarget(false)"}
            << 58
            << QStringList{"0:Erasing MCU (mass erase)...", "0:Writing MCU...", "0:Verifying...",
                           "4:Verification failed.", "0:Chip is running."}
            << QList<int>{-1, -1};
    // A verify that could not read the part says nothing of the flash.
    QTest::newRow("write, verify call fails")
            << "WriteTarget"
            << QStringList{"Erase Type=Mass erase", "Verify after Write=Enabled", "Verify Type=CRC",
                           "Halt on Connect=Disabled"}
            << QStringList{"VerifyChip=57"} << none << "T3"
            << QStringList{"EraseChipMass()", "WriteChip(*,0)", "VerifyChip(*,*,0)",
                           "ResetTarget(false)"}
            << 57
            << QStringList{"0:Erasing MCU (mass erase)...", "0:Writing MCU...", "0:Verifying...",
                           "0:Chip is running."}
            << QList<int>{-1, -1};
    // A failed erase ends the procedure at once: nothing is written and the target is not reset.
    // The -1 is there already, so it is reported no later than the erase.
    QTest::newRow("write, erase fails")
            << "WriteTarget" << massNoVerify << QStringList{"EraseChipMass=60"} << none << "T3"
            << QStringList{"EraseChipMass()"} << 60 << QStringList{"0:Erasing MCU (mass erase)..."}
            << QList<int>{-1};
    // Once the erase has succeeded the target is reset even if writing fails, unlike in the row
    // above. The engine's status 59 becomes the status of the whole procedure, and no verdict line
    // is logged.
    QTest::newRow("write fails") << "WriteTarget" << massNoVerify << QStringList{"WriteChip=59"}
                                 << none << "T3"
                                 << QStringList{"EraseChipMass()", "WriteChip(*,0)",
                                                "ResetTarget(false)"}
                                 << 59
                                 << QStringList{"0:Erasing MCU (mass erase)...", "0:Writing MCU...",
                                                "0:Chip is running."}
                                 << QList<int>{-1};

    // Verifying and blank checks: CRC halts on connect and resets after, read-back does neither.
    QTest::newRow("verify, CRC") << "VerifyTarget" << crc << none << QStringList{"VerifyChip=true"}
            << "T1" << QStringList{"VerifyChip(*,*,0)", "ResetTarget(false)"} << 0
            << QStringList{"0:Verifying...", "3:File is verified.", "0:Chip is running."}
            << QList<int>{-1};
    // The reset still runs after a failed CRC verify, because connecting in mode 1 halted the
    // target and it would otherwise stay halted. There is no "not verified" line, as the call gave
    // no verdict.
    QTest::newRow("verify, CRC fails") << "VerifyTarget" << crc << QStringList{"VerifyChip=58"}
            << none << "T1" << QStringList{"VerifyChip(*,*,0)", "ResetTarget(false)"} << 58
            << QStringList{"0:Verifying...", "0:Chip is running."} << QList<int>{-1};
    // Unlike in a write, a difference found here is a result and not a failure: the status stays 0
    // and the answer goes to the caller's flag and the log.
    QTest::newRow("verify, read-back mismatch")
            << "VerifyTarget" << readback << none << QStringList{"VerifyChip=false"} << "T0"
            << QStringList{"VerifyChip(*,*,1)"} << 0
            << QStringList{"0:Verifying...", "4:File not verified."} << QList<int>{-1};
    // Not blank is also a valid answer with status 0. The CRC method brings the reset with it, as
    // it does for verifying.
    QTest::newRow("blank, CRC not blank")
            << "CheckTargetBlank" << crc << none << QStringList{"CheckChipBlank=false"} << "T1"
            << QStringList{"CheckChipBlank(*,0)", "ResetTarget(false)"} << 0
            << QStringList{"0:Checking if MCU is blank...", "4:Chip is not blank.",
                           "0:Chip is running."}
            << QList<int>{-1};
    // The engine tells no address, so none is shown.
    QTest::newRow("blank, read-back not blank")
            << "CheckTargetBlank" << readback << none << QStringList{"CheckChipBlank=false"}
            << "T0" << QStringList{"CheckChipBlank(*,1)"} << 0
            << QStringList{"0:Checking if MCU is blank...", "4:Chip is not blank."}
            << QList<int>{-1};
    // Read-back connects in mode 0 and leaves the target running, so there is neither a reset nor
    // a "Chip is running." line.
    QTest::newRow("blank, read-back blank")
            << "CheckTargetBlank" << readback << none << QStringList{"CheckChipBlank=true"} << "T0"
            << QStringList{"CheckChipBlank(*,1)"} << 0
            << QStringList{"0:Checking if MCU is blank...", "3:Chip is blank."} << QList<int>{-1};

    QTest::newRow("read") << "ReadTarget" << none << none << none << "T0"
                          << QStringList{"ReadChip(*)"} << 0
                          << QStringList{"0:Reading MCU...", "3:Read operation done."} << QList<int>{};
    // The row lists one line, but the full expected log has five: starting, connecting, reading,
    // "Operation failed." and disconnected. The disconnect calls are expected after a failure as
    // well.
    QTest::newRow("read fails") << "ReadTarget" << none << QStringList{"ReadChip=56"} << none
                                << "T0" << QStringList{"ReadChip(*)"} << 56
                                << QStringList{"0:Reading MCU..."} << QList<int>{};
    // ERASE erases the whole chip whatever the option, first unlocking it when asked to; the
    // log says which erase runs.
    QTest::newRow("erase") << "EraseTargetMass" << none << none << none << "T3"
                           << QStringList{"EraseChipMass()"} << 0
                           << QStringList{"0:Erasing MCU (mass erase)...",
                                          "3:Erase operation done."}
                           << QList<int>{-1};
    // The engine call is the same as in the plain row; the unlock shows in the log text.
    QTest::newRow("erase, erase and unlock")
            << "EraseTargetMass" << QStringList{"Erase Type=Erase and unlock"} << none << none
            << "T3" << QStringList{"EraseChipMass()"} << 0
            << QStringList{"0:Erasing MCU (mass erase with unlock)...", "3:Erase operation done."}
            << QList<int>{-1};
    // The option asks for sectors, yet the mass erase runs and the log names the mass erase, so
    // the text follows the erase that is carried out and not the option.
    QTest::newRow("erase, sector erase chosen")
            << "EraseTargetMass" << QStringList{"Erase Type=Sector erase"} << none << none << "T3"
            << QStringList{"EraseChipMass()"} << 0
            << QStringList{"0:Erasing MCU (mass erase)...", "3:Erase operation done."}
            << QList<int>{-1};
    QTest::newRow("detect") << "DetectTarget" << none << none << QStringList{"DetectTarget=true"}
                            << "T0" << QStringList{"DetectTarget(*)"} << 0
                            << QStringList{"3:Target is detected."} << QList<int>{};
    // Finding no target completes with status 0; the caller learns it from the flag and the level
    // 4 line.
    QTest::newRow("detect, none") << "DetectTarget" << none << none
                                  << QStringList{"DetectTarget=false"} << "T0"
                                  << QStringList{"DetectTarget(*)"} << 0
                                  << QStringList{"4:Target is not detected."} << QList<int>{};
    QTest::newRow("reset") << "ResetTarget" << none << none << none << "T0"
                           << QStringList{"ResetTarget(false)"} << 0
                           << QStringList{"3:Reset operation done."} << QList<int>{};

    // Control procedures.
    QTest::newRow("find") << "FindDevice" << none << none << none << "C1"
                          << QStringList{"FindDevice()"} << 0
                          << QStringList{"3:My device signaled."} << QList<int>{};
    QTest::newRow("get configuration")
            << "GetDeviceConfiguration" << none << none << none << "C1"
            << QStringList{"GetDeviceConfiguration(*)"} << 0
            << QStringList{"3:Getting device config done."} << QList<int>{};
    // The device is reset after it has accepted the configuration. "[488]" shows just the size of
    // the record; operation() compares its bytes separately.
    QTest::newRow("set configuration")
            << "SetDeviceConfiguration" << none << none << none << "C0"
            << QStringList{"SetDeviceConfiguration([488])", "ResetDevice()"} << 0
            << QStringList{"3:Setting device config done."} << QList<int>{};
    // If the configuration is refused, the device is not reset and the success line is missing.
    QTest::newRow("set configuration fails")
            << "SetDeviceConfiguration" << none << QStringList{"SetDeviceConfiguration=36"} << none
            << "C0" << QStringList{"SetDeviceConfiguration([488])"} << 36 << QStringList{}
            << QList<int>{};
    QTest::newRow("wifi server") << "WiFiServerStart" << none << none << none << "C0"
                                 << QStringList{"WiFiServerStart()"} << 0
                                 << QStringList{"3:WiFi is enabled."} << QList<int>{};
    // The trace needs the target connected after the procedure.
    QTest::newRow("swo enable")
            << "SwoEnable" << none << none << none << "C1"
            << QStringList{"LockTargetInterface(true)", "SetClock()", "ConnectToTarget(0)",
                           "SwoEnable(2000000)"}
            << 0 << QStringList{} << QList<int>{};
    // On success the target stays connected after the procedure, so a failure has to release by
    // itself what was opened: first the target, then the interface lock. A control frame would
    // close just the device.
    QTest::newRow("swo enable fails, interface released")
            << "SwoEnable" << none << QStringList{"SwoEnable=81"} << none << "C1"
            << QStringList{"LockTargetInterface(true)", "SetClock()", "ConnectToTarget(0)",
                           "SwoEnable(2000000)", "DisconnectFromTarget()",
                           "LockTargetInterface(false)"}
            << 81 << QStringList{"0:Disconnected from target."} << QList<int>{};
    // The clock fails before the target is connected, yet the release still calls
    // DisconnectFromTarget() ahead of the unlock. The level 4 line names the step that failed, and
    // the general failure line follows it.
    QTest::newRow("swo enable, clock fails")
            << "SwoEnable" << none << QStringList{"SetClock=52"} << none << "C1"
            << QStringList{"LockTargetInterface(true)", "SetClock()", "DisconnectFromTarget()",
                           "LockTargetInterface(false)"}
            << 52 << QStringList{"4:Set swd/jtag clock failed.", "0:Disconnected from target."}
            << QList<int>{};
    // The counterpart of a successful SwoEnable: it releases the target and the lock which that
    // call left in place. It opens neither itself, so the frame is a control frame.
    QTest::newRow("swo disable")
            << "SwoDisable" << none << none << none << "C1"
            << QStringList{"DisconnectFromTarget()", "LockTargetInterface(false)"} << 0
            << QStringList{"0:Disconnected from target."} << QList<int>{};
    QTest::newRow("swo data") << "SwoGetData" << none << none << none << "C1"
                              << QStringList{"SwoGetData(*,*)"} << 0 << QStringList{}
                              << QList<int>{};
    // The device is chosen by its record and not by the current connection. The information is
    // read right after entering, within the same connection.
    QTest::newRow("bootloader enter")
            << "BootloaderEnter" << none << none << none << "R0"
            << QStringList{"BootloaderEnter()", "BootloaderGetInfo(*)"} << 0 << QStringList{}
            << QList<int>{};
    QTest::newRow("bootloader exit") << "BootloaderExit" << none << none << none << "R0"
                                     << QStringList{"BootloaderExit()"} << 0 << QStringList{}
                                     << QList<int>{};

    // Power: the target supply is not switched against a supply from outside.
    QTest::newRow("switch target supply, powered from outside")
            << "PowerSwitch 13 1" << none << none << QStringList{"PowerGetVccReadings=1:1.0"}
            << "C1" << QStringList{"PowerGetVccReadings(*)"} << 11 << QStringList{}
            << QList<int>{};
    // A reading of 0:3.3 lets the switch through while 1:1.0 above is refused, so the height of
    // the voltage alone does not decide. The setting is saved after the switch has worked.
    QTest::newRow("switch target supply")
            << "PowerSwitch 13 1" << none << none << QStringList{"PowerGetVccReadings=0:3.3"}
            << "C1"
            << QStringList{"PowerGetVccReadings(*)", "PowerSwitch(13,1)", "PowerSaveConfiguration()"}
            << 0 << QStringList{} << QList<int>{};
    // The output of this reading would resemble an outside supply, yet the result is 126 and not
    // 11: the status of the call counts before its output is looked at.
    QTest::newRow("switch target supply, reading fails")
            << "PowerSwitch 13 1" << none << QStringList{"PowerGetVccReadings=126"}
            << QStringList{"PowerGetVccReadings=1:3.3"} << "C1"
            << QStringList{"PowerGetVccReadings(*)"} << 126 << QStringList{} << QList<int>{};
    // Output 5 is not the target supply, so no reading is taken before it is switched.
    QTest::newRow("switch another output")
            << "PowerSwitch 5 1" << none << none << none << "C1"
            << QStringList{"PowerSwitch(5,1)", "PowerSaveConfiguration()"} << 0 << QStringList{}
            << QList<int>{};
    // A failed switch is not saved, so the stored configuration does not get a state that was not
    // reached.
    QTest::newRow("switch fails, nothing saved")
            << "PowerSwitch 5 0" << none << QStringList{"PowerSwitch=120"} << none << "C1"
            << QStringList{"PowerSwitch(5,0)"} << 120 << QStringList{} << QList<int>{};
    // Here the refusal comes with a first field of 0 and 1.5 volts, while the next row passes with
    // 1 and 0.2. The check is thus not the same as for switching, where 0:3.3 is accepted.
    QTest::newRow("target voltage, supply from outside")
            << "PowerSetVoltage 13 5" << none << none << QStringList{"PowerGetVccReadings=0:1.5"}
            << "C1" << QStringList{"PowerGetVccReadings(*)"} << 11 << QStringList{}
            << QList<int>{};
    QTest::newRow("target voltage")
            << "PowerSetVoltage 13 5" << none << none << QStringList{"PowerGetVccReadings=1:0.2"}
            << "C1"
            << QStringList{"PowerGetVccReadings(*)", "PowerSetVoltage(13,5)",
                           "PowerSaveConfiguration()"}
            << 0 << QStringList{} << QList<int>{};
    // The options are passed on as they are and then saved, the same pairing of change and save as
    // in the switch and voltage rows.
    QTest::newRow("battery options")
            << "PowerSetBatteryOptions" << none << none << none << "C1"
            << QStringList{"PowerSetBatteryOptions(7)", "PowerSaveConfiguration()"} << 0
            << QStringList{} << QList<int>{};
    QTest::newRow("power info") << "PowerGetInfo" << none << none << none << "C1"
                                << QStringList{"PowerGetInfo(*)"} << 0 << QStringList{}
                                << QList<int>{};
    QTest::newRow("power readings") << "PowerGetReadings" << none << none << none << "C1"
                                    << QStringList{"PowerGetReadings(*,16)"} << 0 << QStringList{}
                                    << QList<int>{};
    // Saving by itself runs on a connection opened with 0, whereas the operations above that save
    // as their last step do so on one opened with 1.
    QTest::newRow("power save") << "PowerSaveConfiguration" << none << none << none << "C0"
                                << QStringList{"PowerSaveConfiguration()"} << 0 << QStringList{}
                                << QList<int>{};
    QTest::newRow("power bootloader activate")
            << "PowerBootloaderActivate" << none << none << none << "C0"
            << QStringList{"PowerBootloaderActivate()"} << 0 << QStringList{} << QList<int>{};
    QTest::newRow("power bootloader reset")
            << "PowerBootloaderReset" << none << none << none << "C0"
            << QStringList{"PowerBootloaderReset()"} << 0 << QStringList{} << QList<int>{};
    QTest::newRow("power bootloader info")
            << "PowerBootloaderGetInfo" << none << none << none << "C1"
            << QStringList{"PowerBootloaderGetInfo()"} << 0 << QStringList{} << QList<int>{};
}

// Runs one row: prepare the engine, start the method, wait for the finish, then compare the calls,
// the completion, the log and the progress. The first call that differs is reported before the log
// is looked at.
void TestRunnerOperations::operation()
{
    QFETCH(QString, operation);
    QFETCH(QStringList, options);
    QFETCH(QStringList, statuses);
    QFETCH(QStringList, outputs);
    QFETCH(QString, frame);
    QFETCH(QStringList, calls);
    QFETCH(int, status);
    QFETCH(QStringList, log);
    QFETCH(QList<int>, progress);

    // The engine is declared before the runner and so outlives it, which matters because the
    // runner holds a pointer to it and works on another thread.
    FakeEngine engine;
    engine.prepareDescriptor("STM32F103C8");
    // "Erase Type=Mass erase" is split into option and choice. An option or choice the descriptor
    // does not offer fails the row here, so a typing error cannot pass as the default setting.
    for (const QString &option : options) {
        const QStringList parts = option.split('=');
        QVERIFY2(engine.setDescriptorOption(parts.at(0), parts.at(1)), qPrintable(option));
    }
    for (const QString &entry : statuses)
        engine.setStatus(entry.section('=', 0, 0), entry.section('=', 1).toInt());
    for (const QString &entry : outputs) {
        const QString name = entry.section('=', 0, 0);
        const QString value = entry.section('=', 1);
        // This output is a record of two fields: "0:3.3" becomes 0 and 3.3. The other outputs in
        // the table are plain booleans, where a text other than "true" counts as false.
        if (name == "PowerGetVccReadings")
            engine.setOutput<TVccReading>(name, TVccReading{value.section(':', 0, 0).toUInt(),
                                                            value.section(':', 1).toFloat()});
        else
            engine.setOutput<bool>(name, value == "true");
    }

    UtilsHalvaneThread runner(&engine);
    engine.clearCalls(); // the descriptor taken at construction
    // Attached before the method is called, so that the first log line is not missed.
    RunnerProbe probe(&runner);
    TSelectedDevice device;
    qstrcpy(device.deviceName, "Bench probe");
    bool flag = false;
    QByteArray info;
    // The engine gets the caller's own record.
    TConfiguration record{};
    qstrcpy(record.deviceName, "Bench probe");
    TConfiguration *configuration = &record;
    // The pointer stays null, since the row checks that the call is made and not what it fills in.
    TPowerInfo *powerInfo = nullptr;
    uint8_t buffer[64] = {};
    uint16_t count = 0;

    // "PowerSwitch 13 1" gives the name PowerSwitch and the arguments 13 and 1.
    const QStringList words = operation.split(' ');
    const QString name = words.at(0);
    // A row whose name matches no branch keeps -1 and fails at the comparison below, instead of
    // waiting for a finish that cannot come.
    int started = -1;
    if (name == "WriteTarget")
        started = runner.WriteTarget(nullptr);
    else if (name == "VerifyTarget")
        started = runner.VerifyTarget(nullptr, &flag);
    else if (name == "CheckTargetBlank")
        started = runner.CheckTargetBlank(&flag);
    else if (name == "ReadTarget")
        started = runner.ReadTarget(nullptr);
    else if (name == "EraseTargetMass")
        started = runner.EraseTargetMass();
    else if (name == "DetectTarget")
        started = runner.DetectTarget(&flag);
    else if (name == "ResetTarget")
        started = runner.ResetTarget();
    else if (name == "FindDevice")
        started = runner.FindDevice();
    else if (name == "GetDeviceConfiguration")
        started = runner.GetDeviceConfiguration(configuration);
    else if (name == "SetDeviceConfiguration")
        started = runner.SetDeviceConfiguration(configuration);
    else if (name == "WiFiServerStart")
        started = runner.WiFiServerStart();
    else if (name == "SwoEnable")
        started = runner.SwoEnable(2000000);
    else if (name == "SwoDisable")
        started = runner.SwoDisable();
    else if (name == "SwoGetData")
        started = runner.SwoGetData(buffer, &count);
    else if (name == "BootloaderEnter")
        started = runner.BootloaderEnter(device, &info);
    else if (name == "BootloaderExit")
        started = runner.BootloaderExit(device);
    else if (name == "PowerSwitch")
        started = runner.PowerSwitch(uint8_t(words.at(1).toUInt()), uint8_t(words.at(2).toUInt()));
    else if (name == "PowerSetVoltage")
        started = runner.PowerSetVoltage(uint8_t(words.at(1).toUInt()), words.at(2).toFloat());
    else if (name == "PowerSetBatteryOptions")
        started = runner.PowerSetBatteryOptions(7);
    else if (name == "PowerGetInfo")
        started = runner.PowerGetInfo(powerInfo);
    else if (name == "PowerGetReadings")
        started = runner.PowerGetReadings(buffer, 16);
    else if (name == "PowerSaveConfiguration")
        started = runner.PowerSaveConfiguration();
    else if (name == "PowerBootloaderActivate")
        started = runner.PowerBootloaderActivate();
    else if (name == "PowerBootloaderReset")
        started = runner.PowerBootloaderReset();
    else if (name == "PowerBootloaderGetInfo")
        started = runner.PowerBootloaderGetInfo();
    // A return of 0 just means that the procedure was started; its outcome arrives later in the
    // completion.
    QCOMPARE(started, 0);
    // The runner may write through the pointers to flag, info, buffer and count until it has
    // finished, so these locals must stay alive during the wait.
    QTRY_COMPARE_WITH_TIMEOUT(probe.finishedCount, 1, TestWaits::kAnswerMs);

    // For "reset" with frame T0 the full list is ConnectDevice(1), LockTargetInterface(true),
    // SetClock(), ConnectToTarget(0), ResetTarget(false), DisconnectFromTarget(),
    // LockTargetInterface(false), DisconnectDevice().
    QCOMPARE(FakeEngine::describe(engine.calls()), frameBefore(frame) + calls + frameAfter(frame));
    // The description shows the record as a size, so its content is compared here byte by byte. In
    // rows that do not set a configuration the loop has nothing to do.
    for (const FakeEngine::Call &call : engine.callsNamed("SetDeviceConfiguration"))
        QCOMPARE(call.arguments.value(0).toByteArray(),
                 QByteArray(reinterpret_cast<const char *>(&record), sizeof record));
    QString text;
    // Status 11 has its own text in the control procedures; another nonzero status gives the
    // general text, and success an empty one.
    if (status == 11 && frame.startsWith('C'))
        text = "Power supplied externally. Can't apply voltage.";
    else if (status != 0)
        text = "Operation failed.";
    // Compared as a whole list, so a second completion for the same procedure would fail the row.
    QCOMPARE(probe.completions, (QList<Completion>{{status, text}}));
    QStringList expectedLog = {"0:Starting operation..."};
    if (frame.startsWith('T'))
        expectedLog << "0:Connecting to target MCU...";
    expectedLog << log;
    // The failure line comes after the procedure's own lines but before the target is reported as
    // disconnected, and it repeats the text of the completion.
    if (status != 0)
        expectedLog << "4:" + text;
    if (frame.startsWith('T'))
        expectedLog << "0:Disconnected from target.";
    QCOMPARE(probe.log, expectedLog);
    QCOMPARE(probe.progress, progress);
}

void TestRunnerOperations::writePausesAfterWriting()
{
    FakeEngine engine;
    UtilsHalvaneThread runner(&engine);
    engine.clearCalls(); // the descriptor taken at construction
    RunnerProbe probe(&runner);

    QCOMPARE(runner.WriteTarget(nullptr), 0);
    QTRY_COMPARE_WITH_TIMEOUT(probe.finishedCount, 1, TestWaits::kAnswerMs);
    // A copy of the list, taken once, so that the iterators below refer to one and the same
    // container.
    const QList<FakeEngine::Call> calls = engine.calls();
    const auto write = std::find_if(calls.begin(), calls.end(),
                                    [](const FakeEngine::Call &c) { return c.name == "WriteChip"; });
    // The second condition makes sure there is a call after the write, without which the next line
    // would read past the end.
    QVERIFY(write != calls.end() && write + 1 != calls.end());
    // The flash settles before the target is touched again.
    QVERIFY((write + 1)->startedMs - write->endedMs >= UtilsHalvaneThread::kWriteSettleMs);
}

void TestRunnerOperations::optionsAreReadWhenCalled()
{
    // The option sets belong to the caller's thread; a change after the call does not reach the
    // running procedure.
    FakeEngine engine;
    engine.prepareDescriptor("STM32F103C8");
    QVERIFY(engine.setDescriptorOption("Erase Type", "Sector erase"));
    QVERIFY(engine.setDescriptorOption("Verify after Write", "Disabled"));
    // Holds the procedure in its first engine call, so the options below are changed while it is
    // running and well before it reaches the erase. Without the delay the erase could be over
    // already and the test would show nothing.
    engine.setDelay("ConnectDevice", 300);
    UtilsHalvaneThread runner(&engine);
    engine.clearCalls(); // the descriptor taken at construction
    RunnerProbe probe(&runner);

    QCOMPARE(runner.WriteTarget(nullptr), 0);
    QVERIFY(engine.setDescriptorOption("Erase Type", "Mass erase"));
    QVERIFY(engine.setDescriptorOption("Verify after Write", "Enabled"));
    QTRY_COMPARE_WITH_TIMEOUT(probe.finishedCount, 1, TestWaits::kAnswerMs);
    const QStringList calls = engine.callNames();
    // The erase by sector and the missing verify match the options at the time of the call, not
    // the later ones.
    QVERIFY(calls.contains("EraseChipBySector"));
    QVERIFY(!calls.contains("EraseChipMass"));
    QVERIFY(!calls.contains("VerifyChip"));
}

void TestRunnerOperations::bootloaderEnterClearsInfoWhenItCannotBeRead()
{
    FakeEngine engine;
    engine.setOutput<QByteArray>("BootloaderGetInfo", QByteArray("partial"));
    // The call fails but fills in "partial" all the same, and info starts as "stale". An empty
    // result therefore shows that neither the old content nor the incomplete answer is left to the
    // caller.
    engine.setStatus("BootloaderGetInfo", 114);
    UtilsHalvaneThread runner(&engine);
    engine.clearCalls(); // the descriptor taken at construction
    RunnerProbe probe(&runner);
    QByteArray info("stale");

    QCOMPARE(runner.BootloaderEnter(TSelectedDevice(), &info), 0);
    QTRY_COMPARE_WITH_TIMEOUT(probe.finishedCount, 1, TestWaits::kAnswerMs);
    QCOMPARE(probe.completions, (QList<Completion>{{114, "Operation failed."}}));
    QVERIFY(info.isEmpty());
}

void TestRunnerOperations::powerModuleImage_data()
{
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<QStringList>("statuses");
    QTest::addColumn<QStringList>("calls");
    QTest::addColumn<int>("status");
    QTest::addColumn<QStringList>("log");
    QTest::addColumn<QList<int>>("progress");

    // The image is checked before the erase, so a refused file leaves the flash of the module
    // untouched; the connection is opened and closed regardless.
    const QStringList refused = {"0:Loading firmware...", "4:Firmware image not valid!",
                                 "4:Operation failed."};
    // One byte more than a full block of 992. The power module takes whole blocks, so the file is
    // refused and not padded.
    QTest::newRow("993 bytes") << container(0xCAFE, "v1", pattern(993), 2) << QStringList()
                               << QStringList() << 1 << refused << QList<int>{-1};
    QTest::newRow("no image") << container(0xCAFE, "v1", QByteArray(), 2) << QStringList()
                              << QStringList() << 1 << refused << QList<int>{-1};
    // Six bytes cannot hold the 8-byte header, so the lengths in it must not be read.
    QTest::newRow("short header") << QByteArray(6, '\1') << QStringList() << QStringList() << 1
                                  << refused << QList<int>{-1};
    // The image of 992 bytes would be accepted, which leaves the version length of 5000 as the
    // reason for the refusal.
    QTest::newRow("version past the end")
            << container(0xCAFE, "v1", pattern(992), 5000) << QStringList() << QStringList() << 1
            << refused << QList<int>{-1};

    QStringList fiveBlocks = {"PowerBootloaderErase(2)"};
    // The addresses are printed in decimal: 0x10008000 is 268468224, so the second block goes to
    // 268469216, 992 further on.
    for (int i = 0; i < 5; ++i)
        fiveBlocks << QString("PowerBootloaderWrite(%1,992,[992])").arg(0x10008000 + 992 * i);
    // 51966 is 0xCAFE from the file header, and 4960 is 5 * 992, the image without header and
    // version text. The module is restarted after the verify.
    const QStringList done = fiveBlocks
            + QStringList{"PowerBootloaderVerify(51966,4960,*)", "PowerBootloaderReset()"};
    const QStringList steps = {"0:Loading firmware...", "0:Erasing flash...",
                               "0:Writing firmware...", "0:Verifying write..."};
    // Five blocks make each one worth 20 percent; the -1 comes before them, as in the refused
    // files.
    QTest::newRow("4960 bytes") << container(0xCAFE, "v1", pattern(4960), 2) << QStringList()
                                << done << 0
                                << steps + QStringList{"3:Write operation done and verified."}
                                << QList<int>{-1, 20, 40, 60, 80, 100};
    // A module whose flash differs from the image was not updated; it is restarted anyway.
    QTest::newRow("verdict mismatch")
            << container(0xCAFE, "v1", pattern(4960), 2) << QStringList{"verdict"} << done << 128
            << steps + QStringList{"4:File not verified.", "4:Operation failed."}
            << QList<int>{-1, 20, 40, 60, 80, 100};
    // After a failed erase nothing is written and the module is not restarted, in contrast to the
    // mismatch above. The log names the failed step before the general failure line.
    QTest::newRow("erase fails")
            << container(0xCAFE, "v1", pattern(4960), 2)
            << QStringList{"PowerBootloaderErase=128"} << QStringList{"PowerBootloaderErase(2)"}
            << 128
            << QStringList{"0:Loading firmware...", "0:Erasing flash...", "4:Firmware erase error.",
                           "4:Operation failed."}
            << QList<int>{-1};
}

void TestRunnerOperations::powerModuleImage()
{
    QFETCH(QByteArray, file);
    QFETCH(QStringList, statuses);
    QFETCH(QStringList, calls);
    QFETCH(int, status);
    QFETCH(QStringList, log);
    QFETCH(QList<int>, progress);
    QVERIFY(writeFile("pm_enc", file));
    FakeEngine engine;
    for (const QString &entry : statuses) {
        // The verdict is an output of a verify call that itself succeeds, so it cannot be given as
        // a status. A value of 1 means that the flash differs.
        if (entry == "verdict")
            engine.setOutput<uint8_t>("PowerBootloaderVerify", 1);
        else
            engine.setStatus(entry.section('=', 0, 0), entry.section('=', 1).toInt());
    }
    UtilsHalvaneThread runner(&engine);
    engine.clearCalls(); // the descriptor taken at construction
    // The path is stored in the runner beforehand, because PowerBootloaderWrite() takes no
    // argument.
    runner.SetPowerModuleImageFile(dir.filePath("pm_enc"));
    RunnerProbe probe(&runner);

    QCOMPARE(runner.PowerBootloaderWrite(), 0);
    QTRY_COMPARE_WITH_TIMEOUT(probe.finishedCount, 1, TestWaits::kAnswerMs);
    QCOMPARE(FakeEngine::describe(engine.calls()),
             QStringList{"ConnectDevice(0)"} + calls + QStringList{"DisconnectDevice()"});
    // Checked first, since at(0) on an empty list would abort the program instead of failing the
    // test.
    QCOMPARE(probe.completions.size(), 1);
    QCOMPARE(probe.completions.at(0).first, status);
    QCOMPARE(probe.log, QStringList{"0:Starting operation..."} + log);
    QCOMPARE(probe.progress, progress);
    if (probe.completions.at(0).first == 0) {
        // The blocks go out as they are in the file.
        const QByteArray image = pattern(4960);
        // The address less the base is the offset in the image: 268469216 gives 992, so the second
        // block must equal bytes 992 to 1983.
        for (const FakeEngine::Call &call : engine.calls())
            if (call.name == "PowerBootloaderWrite")
                QCOMPARE(call.arguments.at(2).toByteArray(),
                         image.mid(int(call.arguments.at(0).toLongLong() - 0x10008000), 992));
    }
}

void TestRunnerOperations::probeFirmware()
{
    // 2000 bytes are two blocks of 992 and 16 bytes more. Unlike the power module, the probe
    // accepts an image that does not fill its last block.
    const QByteArray image = pattern(2000);
    QVERIFY(writeFile("firmware.bin", container(0x1234, "1.6.7", image, 5)));
    FakeEngine engine;
    UtilsHalvaneThread runner(&engine);
    engine.clearCalls(); // the descriptor taken at construction
    RunnerProbe probe(&runner);
    TSelectedDevice device;
    qstrcpy(device.deviceName, "Bench probe");

    QCOMPARE(runner.BootloaderProcess(device, dir.filePath("firmware.bin"), 0x410, 4096), 0);
    QTRY_COMPARE_WITH_TIMEOUT(probe.finishedCount, 1, TestWaits::kAnswerMs);
    // Three blocks go out at 32768, 33760 and 34752. The verify gets 4660, which is 0x1234 from
    // the header, and the true length 2000, not the padded 2976.
    QCOMPARE(FakeEngine::describe(engine.calls()),
             (QStringList{"ConnectSelectedDevice(Bench probe,0)", "BootloaderErase(32768,1)",
                          "BootloaderWrite(32768,992,[992])", "BootloaderWrite(33760,992,[992])",
                          "BootloaderWrite(34752,992,[992])", "BootloaderVerify(4660,2000)",
                          "DisconnectDevice()"}));
    // Index 4 is the third block, after the connect, the erase and two writes.
    const QByteArray last = engine.calls().at(4).arguments.at(2).toByteArray();
    // The last 16 bytes of the image are filled up with 976 bytes of 0xFF to a full block of 992.
    QCOMPARE(last, image.mid(1984) + QByteArray(976, '\xFF'));
    QCOMPARE(probe.completions, (QList<Completion>{{0, QString()}}));
    QCOMPARE(probe.log,
             (QStringList{"0:Starting operation...", "0:Loading firmware...", "0:Erasing flash...",
                          "0:Writing firmware...", "0:Verifying write...",
                          "3:Bootloading successful.\nPlease restore link with your device."}));
    QCOMPARE(probe.progress, (QList<int>{10, 20, 30, 40, 50, 60, 70, 80, 90, 100}));
}

void TestRunnerOperations::probeFirmwareEmptyImageErasesNothing()
{
    QVERIFY(writeFile("empty.bin", container(0x1234, "1.6.7", QByteArray(), 5)));
    FakeEngine engine;
    UtilsHalvaneThread runner(&engine);
    engine.clearCalls(); // the descriptor taken at construction
    RunnerProbe probe(&runner);

    QCOMPARE(runner.BootloaderProcess(TSelectedDevice(), dir.filePath("empty.bin"), 0x410, 4096), 0);
    QTRY_COMPARE_WITH_TIMEOUT(probe.finishedCount, 1, TestWaits::kAnswerMs);
    // The empty image is refused between connecting and disconnecting. An erase at this point
    // would leave the probe without firmware and with nothing to write.
    QCOMPARE(engine.callNames(), (QStringList{"ConnectSelectedDevice", "DisconnectDevice"}));
    QCOMPARE(probe.completions, (QList<Completion>{{1, "Operation failed."}}));
}

QTEST_MAIN(TestRunnerOperations)
#include "tst_runneroperations.moc"
