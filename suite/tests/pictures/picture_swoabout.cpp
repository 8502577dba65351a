// Picture program: the suite's real main window on the SWO trace page with trace shown, the about
// page, its versions dialog (over the build's own libraries and plug-ins) and release notes, the
// splash screen and the developer build's debug test page, saved as PNGs into the
// folder given as the first argument. The engine is the tests' fake engine; its SWO reads deliver
// ITM packets of ports 31, 29, 28 and 5.

#include "aboutversionsdialog.h"
#include "aboutwhatsnewdialog.h"
#include "aboutwidget.h"
#include "picturekit.h"
#include "splashwidget.h"
#include "suitepicturewindow.h"
#include "suitetestharness.h"
#include "suitewindow.h"
#include "sworeadscript.h"
#include "targetdebugtestwidget.h"
#include "targetswotracedriver.h"
#include "targetswotracewidget.h"
#include "utilsmisc.h"
#include "utilssidebar.h"
#include "utilstoggleswitch.h"

#include <QLabel>
#include <QLineEdit>
#include <QSignalSpy>
#include <QSpinBox>
#include <QSplashScreen>
#include <QToolButton>
#include <QVBoxLayout>

#include <cstring>
#include <iterator>

namespace {

constexpr int kSettleMs = 1500;

QByteArray bytePackets(int port, const QByteArray &text)
{
    QByteArray bytes;
    for (char c : text) {
        bytes += char((port << 3) | 1);
        bytes += c;
    }
    return bytes;
}

// File name and version of every library and plug-in file of the build tree (links left out).
QMap<QString, QString> buildComponentVersions()
{
    QMap<QString, QString> versions;
    UtilsMisc misc;
    for (const char *folder : {"engine", "utils", "hid", "platform/network",
                               "platform/binary-converter", "suite/plugins"}) {
        const QDir dir(QStringLiteral(BRISKTAP_BUILD_ROOT "/") + QLatin1String(folder));
        for (const QFileInfo &entry : dir.entryInfoList({"lib*.so*"}, QDir::Files)) {
            if (!entry.isSymLink())
                versions.insert(entry.fileName(), misc.GetFileVersion(entry.absoluteFilePath()));
        }
    }
    return versions;
}

} // namespace

int main(int argc, char **argv)
{
    QTemporaryDir &home = SuiteTestHarness::prepareEnvironment();
    QApplication app(argc, argv);
    const QString outDir = SuiteTestHarness::pictureFolder(argc, argv);
    const QString part = QStringLiteral("STM32SIM64");
    if (!SuiteTestHarness::seedChosenPart(home, part))
        return 1;

    FakeEngine engine;
    engine.prepareDescriptor(part);
    engine.setBoolResult("CheckIfDeviceExists", true);
    SwoReadScript script(&engine);
    script.queue(bytePackets(31, "Starting sensor task\nHi\n") + bytePackets(5, "raw: 12 34 56\n"));
    script.queue(bytePackets(29, "Battery low: 3.1 V\n") + bytePackets(31, "Hi\n"));
    script.queue(bytePackets(28, "I2C timeout on 0x48\n") + bytePackets(31, "Hi\nHi\n"));
    SuiteTestHarness::EngineLease lease(&engine);

    int status = 0;
    {
        SuiteWindow window;
        showSuiteWindow(window, engine, part, QString(), false);
        SuiteTestHarness::settle(kSettleMs);

        TargetSwoTraceWidget *swo = window.getSwoPage();
        window.getSidebar()->slotShowWidget(swo);
        swo->findChild<QSpinBox *>("spinBox_monitoringInterval")->setValue(100);
        QSignalSpy ready(swo->driver(), &TargetSwoTraceDriver::signalNewSwoPacketsReady);
        swo->findChild<UtilsToggleSwitch *>("toggleSwitch_startMonitor")->setChecked(true);
        for (int waited = 0; ready.size() < 3 && waited < 20000; waited += 100)
            SuiteTestHarness::settle(100);
        SuiteTestHarness::settle(kSettleMs);
        if (ready.size() < 3 || !SuiteTestHarness::savePicture(&window, outDir + "/suite_swo_trace.png"))
            status = 1;

        // The debug test page where a developer build puts it, connected, after the debug id,
        // the registers and a memory read.
        auto *debug = new TargetDebugTestWidget(&window);
        window.getSidebar()->updateConnection(debug, nullptr, 3,
                                              window.getSidebar()->getSidebarItemId_target());
        window.getSidebar()->slotShowWidget(debug);
        engine.setOutput<uint16_t>("GetDebugId", 0x0A05);
        // An ARM core halted in its reset handler.
        const uint32_t registers[] = {0x20000010, 0x00000001, 0x40021000, 0x00000080, 0,
                                      0, 0, 0x20004FE8, 0, 0, 0, 0, 0,
                                      0x20004FE8, 0x08000185, 0x08000130, 0x61000000};
        for (uint32_t reg = 0; reg < std::size(registers); ++reg)
            engine.setCoreRegister(reg, registers[reg]);
        engine.setFiller("ReadMemory", [](void *out) {
            const QByteArray bytes = QByteArray::fromHex("0050002031010008");
            std::memcpy(out, bytes.constData(), size_t(bytes.size()));
        });
        // A probe is selected: the status bar agrees with the connected page.
        emit engine.SignalPairedStatus(DEVICE_LINK_AVAILABLE, QStringLiteral("BRISKTAP-SIM-0042"),
                                       COMMUNICATION_NETWORK);
        debug->on_toolButton_connect_clicked();
        debug->on_toolButton_readId_clicked();
        debug->on_toolButton_read_core_clicked();
        // The memory read last, so its heading and bytes are the log's lines in sight.
        debug->findChild<QLineEdit *>("lineEdit_read_address")->setText("0x08000000");
        debug->findChild<QLineEdit *>("lineEdit_read_size")->setText("8");
        debug->on_toolButton_read_mem_clicked();
        // The log shows its lines one after another.
        SuiteTestHarness::settle(kSettleMs * 3);
        if (!SuiteTestHarness::savePicture(&window, outDir + "/suite_debug_page.png"))
            status = 1;

        window.getSidebar()->slotShowWidget(window.getAboutPage());
        SuiteTestHarness::settle(kSettleMs);
        if (!SuiteTestHarness::savePicture(&window, outDir + "/suite_about.png"))
            status = 1;

        AboutWidget *about = window.getAboutPage();
        emit about->findChild<QLabel *>("label_appVersion")->linkActivated(QStringLiteral("notes"));
        SuiteTestHarness::settle(kSettleMs);
        auto *notes = about->findChild<AboutWhatsNewDialog *>();
        if (!notes
            || !PictureKit::saveCovered(&window, notes,
                                        outDir + "/suite_about_release_notes.png"))
            status = 1;
        if (notes)
            notes->accept();
        SuiteTestHarness::settle(kSettleMs);

        // The versions of the build's own libraries and plug-ins, read as the window reads
        // those it finds beside the installed program.
        static const QMap<QString, QString> components = buildComponentVersions();
        if (components.isEmpty())
            status = 1;
        const QPixmap underVersions = PictureKit::grabOnScreen(&window);
        auto *versions =
            new AboutVersionsDialog(&components, about->findChild<QWidget *>("frame_main"));
        versions->show();
        SuiteTestHarness::settle(kSettleMs);
        if (!PictureKit::saveCovered(&window, versions, outDir + "/suite_about_versions.png",
                                     underVersions))
            status = 1;
        versions->accept();
        SuiteTestHarness::settle(300);
    }

    QSplashScreen splash(QPixmap(QStringLiteral(":/images/splash.png")));
    auto *layout = new QVBoxLayout(&splash);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(new SplashWidget(nullptr));
    splash.show();
    SuiteTestHarness::settle(500);
    if (!SuiteTestHarness::savePicture(&splash, outDir + "/suite_splash.png"))
        status = 1;
    return status;
}
