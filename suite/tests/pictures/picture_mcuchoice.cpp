// Picture program: the MCU choice in the suite's real main window, with the real engine over the
// packs the build writes: the target options page, the "Target Browse" dialog with its filters
// open, and the options page in the dark and the light theme, saved as PNGs into the folder given
// as the first argument.

#include "mcufixtures.h"
#include "picturesupport.h"
#include "suitewindow.h"
#include "targetbrowsedialog.h"
#include "targetbrowsewidget.h"
#include "optionswidget.h"
#include "targetoptionswidget.h"
#include "utilssidebar.h"

#include <QComboBox>
#include <QLineEdit>
#include <QScreen>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <QWindow>

namespace {
// Long enough for the sidebar's, the page stack's and the filter panel's animations.
constexpr int kSettleMs = 1500;

using PictureSupport::save;
using PictureSupport::settle;
} // namespace

int main(int argc, char **argv)
{
    QTemporaryDir &home = SuiteTestHarness::prepareEnvironment();
    QApplication app(argc, argv);
    const QString outDir = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QStringLiteral(".");
    QDir().mkpath(outDir);
    if (!McuFixtures::installDevicesCsv())
        return 1;
    McuFixtures::storeChoice("ST", McuFixtures::kArm);

    std::unique_ptr<Halvane> engine = McuFixtures::makeEngine(home);
    SuiteEngineLink::replace([&engine] { return static_cast<HalvaneInterface *>(engine.get()); },
                             [&engine] { engine.reset(); });
    int status = 0;
    {
        SuiteWindow window;
        window.move(40, 40);
        window.show();
        window.getSidebar()->slotShowWidget(window.getTargetOptionsPage());
        settle(kSettleMs);
        if (!save(&window, outDir + "/suite_target_options.png"))
            status = 1;

        window.getTargetOptionsPage()->findChild<QToolButton *>("toolButton_targetBrowse")->click();
        auto *dialog = window.getTargetOptionsPage()->findChild<TargetBrowseDialog *>();
        if (!dialog)
            return 1;
        settle(300);
        TargetBrowseWidget *content = dialog->getContent();
        content->findChild<QComboBox *>("comboBox_vendor")->setCurrentText("All");
        content->findChild<QToolButton *>("toolButton_showFilter")->click();
        QTest::keyClicks(content->findChild<QLineEdit *>("lineEdit_mcuName"), "sim");
        content->findChild<QLineEdit *>("lineEdit_minFlashSize")->setText("32");
        settle(kSettleMs);
        if (!save(dialog, outDir + "/suite_target_browse_filters.png"))
            status = 1;
        dialog->close();
        settle(300);

        window.getSidebar()->slotShowWidget(window.getOptionsPage());
        settle(kSettleMs);
        if (!save(&window, outDir + "/suite_options_dark.png"))
            status = 1;
        window.getOptionsPage()->findChild<QComboBox *>("comboBox_theme")->setCurrentText("Light");
        settle(kSettleMs);
        if (!save(&window, outDir + "/suite_options_light.png"))
            status = 1;
        window.getSidebar()->slotShowWidget(window.getTargetOptionsPage());
        settle(kSettleMs);
        if (!save(&window, outDir + "/suite_target_options_light.png"))
            status = 1;
    }
    SuiteEngineLink::replace({}, {});
    return status;
}
