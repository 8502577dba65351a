// Where a window may lie on its screen: within the screen's free area, moved and cut down
// there, and no more than that.

#include "utilsscreenfit.h"

#include <QGuiApplication>
#include <QScreen>
#include <QWidget>
#include <QtTest>

class TestScreenFit : public QObject
{
    Q_OBJECT

private slots:
    void withinTheArea_data()
    {
        QTest::addColumn<QRect>("frame");
        QTest::addColumn<QRect>("area");
        QTest::addColumn<QRect>("within");
        const QRect area(0, 0, 1067, 667);
        QTest::newRow("inside: as it is")
                << QRect(10, 20, 300, 200) << area << QRect(10, 20, 300, 200);
        QTest::newRow("filling it: as it is") << area << area << area;
        QTest::newRow("past the right edge: moved left")
                << QRect(368, 68, 878, 502) << area << QRect(189, 68, 878, 502);
        QTest::newRow("above and left of it: moved in")
                << QRect(-30, -5, 300, 200) << area << QRect(0, 0, 300, 200);
        QTest::newRow("wider: cut to its width")
                << QRect(200, 10, 1200, 300) << area << QRect(0, 10, 1067, 300);
        QTest::newRow("on a screen to the right")
                << QRect(2100, 600, 300, 200) << QRect(1600, 0, 600, 667)
                << QRect(1900, 467, 300, 200);
        QTest::newRow("no screen: as it is")
                << QRect(-30, -5, 300, 200) << QRect() << QRect(-30, -5, 300, 200);
    }
    void withinTheArea()
    {
        QFETCH(QRect, frame);
        QFETCH(QRect, area);
        QFETCH(QRect, within);
        QCOMPARE(UtilsScreenFit::within(frame, area), within);
    }

    // A window is cut down as far as its least size allows; larger still, its top left corner
    // is the area's, so that its title and its start are on the screen. Its frame counts.
    void windowKeptOnTheScreen_data()
    {
        QTest::addColumn<QSize>("least"); // of the frame
        QTest::addColumn<QRect>("placed"); // the frame, from the area's top left corner
        QTest::addColumn<QRect>("fitted");
        QTest::newRow("fits: left alone")
                << QSize() << QRect(40, 30, 300, 200) << QRect(40, 30, 300, 200);
        QTest::newRow("past the corner: moved in")
                << QSize() << QRect(700, 700, 300, 200) << QRect(500, 600, 300, 200);
        QTest::newRow("larger: cut down")
                << QSize() << QRect(40, 30, 2000, 200) << QRect(0, 30, 800, 200);
        QTest::newRow("larger than it can be cut: at the corner")
                << QSize(900, 100) << QRect(40, 30, 1000, 200) << QRect(0, 30, 900, 200);
    }
    void windowKeptOnTheScreen()
    {
        QFETCH(QSize, least);
        QFETCH(QRect, placed);
        QFETCH(QRect, fitted);
        // The offscreen platform's screen of 800 x 800.
        const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
        QCOMPARE(area.size(), QSize(800, 800));
        const QMargins frame = frameMargins();
        QWidget window;
        if (least.isValid())
            window.setMinimumSize(least.shrunkBy(frame));
        window.setGeometry(placed.translated(area.topLeft()).marginsRemoved(frame));
        UtilsScreenFit::keepOnScreen(&window);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        QTRY_COMPARE(window.frameGeometry(), fitted.translated(area.topLeft()));
    }

private:
    // What the platform's frame adds around a window.
    static QMargins frameMargins()
    {
        QWidget probe;
        probe.setGeometry(100, 100, 50, 50);
        probe.show();
        if (!QTest::qWaitForWindowExposed(&probe))
            return {};
        const QRect inner = probe.geometry();
        const QRect outer = probe.frameGeometry();
        return {inner.left() - outer.left(), inner.top() - outer.top(),
                outer.right() - inner.right(), outer.bottom() - inner.bottom()};
    }
};

QTEST_MAIN(TestScreenFit)
#include "tst_screenfit.moc"
