// The suite's windows on a small screen at a scale above 1: each opens within the free area of
// the screen it opens on, its controls on the screen.

#include "flashdatawidget.h"
#include "memoryviewdialog.h"
#include "suitetestharness.h"
#include "suitewindow.h"
#include "targetprogrammingwidget.h"
#include "utilssidebar.h"
#include "utilssourcefile.h"

#include <QFileInfo>
#include <QScrollBar>
#include <QTableView>
#include <QToolButton>

#include <memory>

namespace {
const QString kPart = QStringLiteral("SIMPART64");

// The screens the tests run on at a scale of 1.5: one of 1600 x 1000 pixels, 1067 x 667 for the
// windows, and beside it one of 900 x 1000, 600 x 667 for the windows.
constexpr char kScreens[] = R"({"screens": [
    {"name": "narrow", "x": 1600, "y": 0, "width": 900, "height": 1000, "logicalDpi": 96,
     "logicalBaseDpi": 96, "dpr": 1},
    {"name": "small", "x": 0, "y": 0, "width": 1600, "height": 1000, "logicalDpi": 96,
     "logicalBaseDpi": 96, "dpr": 1}]})";
constexpr char kScale[] = "1.5";

QScreen *screenNamed(const QString &name)
{
    for (QScreen *screen : QGuiApplication::screens())
        if (screen->name() == name)
            return screen;
    return nullptr;
}

QString rectText(const QRect &r)
{
    return QStringLiteral("%1,%2 %3x%4").arg(r.x()).arg(r.y()).arg(r.width()).arg(r.height());
}
} // namespace

class TestWindowsFitTheScreen : public QObject
{
    Q_OBJECT

    QTemporaryDir dir;
    std::unique_ptr<FakeEngine> engine;
    std::unique_ptr<SuiteTestHarness::EngineLease> lease;
    std::unique_ptr<SuiteWindow> window;

private slots:
    void initTestCase()
    {
        QVERIFY(SuiteTestHarness::loadArmPart(dir.filePath("packs"), kPart, 0x10000));
        QVERIFY(screenNamed("small") && screenNamed("narrow"));
        QCOMPARE(screenNamed("small")->availableGeometry(), QRect(0, 0, 1067, 667));
        QCOMPARE(screenNamed("narrow")->availableGeometry().size(), QSize(600, 667));
    }

    void init()
    {
        SuiteTestHarness::clearSettings();
        engine = std::make_unique<FakeEngine>();
        engine->prepareDescriptor(kPart);
        lease = std::make_unique<SuiteTestHarness::EngineLease>(engine.get());
    }

    void cleanup()
    {
        window.reset();
        lease.reset();
        engine.reset();
    }

    // The memory view opened from the suite's window at the right edge of its screen, as the
    // user may move it: the view, as wide as its table of words needs where the screen has the
    // room, opens within the screen's free area and stays there once its table has its width,
    // SAVE on the screen; where the screen is narrower, its table scrolls.
    void memoryViewOpensWithinTheScreen_data()
    {
        QTest::addColumn<QString>("screen");
        QTest::addColumn<bool>("scrolls");
        QTest::newRow("room for the table") << "small" << false;
        QTest::newRow("narrower than the table") << "narrow" << true;
    }
    void memoryViewOpensWithinTheScreen()
    {
        QFETCH(QString, screen);
        QFETCH(bool, scrolls);
        const QRect area = screenNamed(screen)->availableGeometry();
        UtilsSourceFile::createSourceFile(nullptr)->setFileInfo(QFileInfo(
                SuiteTestHarness::writeFile(dir, "image.bin", SuiteTestHarness::pattern(0x400))));
        window = std::make_unique<SuiteWindow>(nullptr);
        emit engine->SignalMcuChanged(QStringLiteral("ST"), kPart);
        window->move(area.topLeft());
        window->show();
        QVERIFY(QTest::qWaitForWindowExposed(window.get()));
        window->move(area.right() + 1 - window->frameGeometry().width(), area.top());
        QTRY_COMPARE(window->screen()->name(), screen);
        window->getSidebar()->slotShowWidget(window->getProgrammingPage());
        window->getProgrammingPage()->findChild<QToolButton *>("toolButton_code")->click();
        auto *view = window->getProgrammingPage()->findChild<MemoryViewDialog *>();
        QVERIFY(view);
        QVERIFY(QTest::qWaitForWindowExposed(view));
        // The table shown takes its width once it has faded in.
        const FlashDataWidget *content = view->getFlashDataWidget();
        QTRY_VERIFY(content->minimumWidth() == content->maximumWidth()
                    && content->width() == content->minimumWidth()
                    && view->width() >= content->width());
        QTRY_VERIFY2(area.contains(view->frameGeometry()),
                     qPrintable(rectText(view->frameGeometry()) + " outside " + rectText(area)));
        auto *save = view->findChild<QToolButton *>("toolButton_save");
        QVERIFY2(area.contains(QRect(save->mapToGlobal(QPoint(0, 0)), save->size())),
                 qPrintable(rectText(QRect(save->mapToGlobal(QPoint(0, 0)), save->size()))));
        auto *table = content->findChild<QTableView *>("tableView_loadedFile");
        QVERIFY(table->isVisible());
        QCOMPARE(table->horizontalScrollBar()->isVisible(), scrolls);
        view->close();
    }
};

int main(int argc, char **argv)
{
    SuiteTestHarness::prepareEnvironment();
    // The offscreen platform takes its screens from a file.
    QTemporaryFile screens(QDir::tempPath() + QStringLiteral("/screens-XXXXXX.json"));
    if (!screens.open() || screens.write(kScreens) != qint64(sizeof(kScreens) - 1)
        || !screens.flush())
        return 1;
    qputenv("QT_QPA_PLATFORM", "offscreen:configfile=" + QFile::encodeName(screens.fileName()));
    qputenv("QT_SCALE_FACTOR", kScale);
    QApplication app(argc, argv);
    app.setAttribute(Qt::AA_Use96Dpi, true);
    TestWindowsFitTheScreen test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}

#include "tst_windowsfitthescreen.moc"
