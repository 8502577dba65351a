// The configuration page inside the suite's real main window, in its theme, at the size the
// window opens with: what a user reads there.

#include "deviceconfigtestsupport.h"
#include "deviceconfigwidget.h"
#include "fakeengine.h"
#include "suitetestharness.h"
#include "suitewindow.h"
#include "utilssidebar.h"

#include <QLineEdit>
#include <QTabWidget>

using namespace DeviceConfigTestSupport;

namespace {
// Where the field draws its text cursor; a paint first, which scrolls the text to it.
int cursorX(QLineEdit *edit)
{
    edit->repaint();
    return edit->inputMethodQuery(Qt::ImCursorRectangle).toRect().center().x();
}
} // namespace

class TestDeviceConfigWindow : public QObject
{
    Q_OBJECT

private slots:
    void longestPasswordsShowWhole_data()
    {
        QTest::addColumn<int>("tab");
        QTest::addColumn<QString>("field");
        QTest::addColumn<int>("length");
        // The record holds link passwords of 32 characters and a Wi-Fi station key of 63.
        QTest::newRow("debug link") << 1 << "lineEdit_linkDebugPassword" << 32;
        QTest::newRow("configuration link") << 1 << "lineEdit_linkConfigPassword" << 32;
        QTest::newRow("Wi-Fi station") << 2 << "lineEditStaPassword" << 63;
    }

    // Each dot of the longest password the probe keeps is drawn whole inside its field: the end
    // of the text lies where it would without any scrolling.
    void longestPasswordsShowWhole()
    {
        QFETCH(int, tab);
        QFETCH(QString, field);
        QFETCH(int, length);
        FakeEngine engine;
        engine.setBoolResult("CheckIfDeviceExists", true);
        engine.setOutput("GetCachedDeviceConfiguration", fullRecord());
        SuiteTestHarness::EngineLease lease(&engine);
        SuiteWindow window;
        UtilsSidebar *sidebar = window.getSidebar();
        auto *page = new DeviceConfigWidget(nullptr, &engine);
        sidebar->updateConnection(page, nullptr, 1, sidebar->getSidebarItemId_halvane());
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        sidebar->slotShowWidget(page);
        page->SlotSelectedDeviceChanged(true);
        page->SlotConfigurationOfDeviceChanged(true);
        page->findChild<QTabWidget *>(QStringLiteral("tabWidget"))->setCurrentIndex(tab);
        auto *edit = page->findChild<QLineEdit *>(field);
        QVERIFY(edit);
        QTRY_VERIFY(edit->isVisible());
        SuiteTestHarness::settle(300);
        QCOMPARE(edit->text().size(), length);
        QCOMPARE(edit->echoMode(), QLineEdit::Password);

        edit->setCursorPosition(0);
        const int start = cursorX(edit);
        edit->end(false);
        const int end = cursorX(edit);
        const int textWidth = edit->fontMetrics().horizontalAdvance(edit->displayText());
        QVERIFY2(end - start == textWidth,
                 qPrintable(QStringLiteral("%1 pixels of dots in a field of %2, %3 shown")
                                    .arg(textWidth)
                                    .arg(edit->width())
                                    .arg(end - start)));
    }
};

SUITE_TEST_MAIN(TestDeviceConfigWindow)
#include "tst_deviceconfigwindow.moc"
