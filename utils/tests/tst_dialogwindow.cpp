/*
 * Tests the dialog window in its two forms, the one framed by the system and the frameless one
 * with its own title bar. Real windows are shown to check size, centring and staying on the
 * screen, and object names are used to reach the inner frames and layouts. Edge and caption
 * detection is checked through a static function fed from a table, so it needs no window or mouse.
 * The frameless form is forced through a small subclass, which lets its maximising and restoring
 * be tested on a system that uses the other form.
 */
#include "utilsdialogtitlebar.h"
#include "utilsdialogwindow.h"

#include <QGuiApplication>
#include <QLabel>
#include <QScreen>
#include <QToolButton>
#include <QVBoxLayout>
#include <QtTest>

namespace {
using Area = UtilsDialogWindow::HitTestArea;

// The frameless form, whatever the system is.
class FramelessWindow : public UtilsDialogWindow
{
public:
    // The true passed to the base class asks for the frameless form, which the tests could not
    // otherwise reach where the system frame is the default.
    explicit FramelessWindow(QWidget *parent)
        : UtilsDialogWindow(parent, true)
    { }
};

// This is the full screen, including space taken by panels. The height rule and maximising are
// measured against it, while placement is checked against availableGeometry.
QRect screenGeometry()
{
    return QGuiApplication::primaryScreen()->geometry();
}
} // namespace

// Lets the enum be stored in a QVariant, as the "area" column of hitTestTable needs. The macro
// specialises a Qt template, so it has to stand outside the unnamed namespace.
Q_DECLARE_METATYPE(UtilsDialogWindow::HitTestArea)

class TestDialogWindow : public QObject
{
    Q_OBJECT

private slots:
    void threeQuartersHighAndCentred()
    {
        QWidget parent;
        parent.setGeometry(60, 40, 700, 500);
        parent.show();
        QVERIFY(QTest::qWaitForWindowExposed(&parent));
        UtilsDialogWindow window(&parent);
        window.setContent(new QLabel(QStringLiteral("content")));
        // Multiplying before dividing keeps the integer result exact to the pixel: a height of
        // 1080 gives 3240 / 4 = 810.
        const int expectedHeight = screenGeometry().height() * 3 / 4;
        QCOMPARE(window.height(), expectedHeight);
        // Half of the parent's 700 by 500, turned into screen coordinates. Size and position are
        // compared before show, so setContent must already have left both in place.
        const QPoint centre = parent.mapToGlobal(QPoint(350, 250));
        QCOMPARE(window.pos(), centre - QPoint(window.width() / 2, expectedHeight / 2));
        QCOMPARE(window.windowModality(), Qt::ApplicationModal);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        QCOMPARE(window.height(), expectedHeight);
    }

    // Shown, the window is centred over the window of the widget that opened it and kept wholly
    // on the screen, however close to an edge that window is.
    void shownOverItsParentWindowAndOnTheScreen_data()
    {
        QTest::addColumn<QRect>("parentGeometry");
        const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
        QTest::newRow("room all around") << QRect(area.center() - QPoint(300, 200), QSize(600, 400));
        QTest::newRow("at the top") << QRect(area.topLeft(), QSize(400, 120));
        // QRect::bottomRight is the last pixel inside the rectangle, so going back 399 and 119
        // makes a 400 by 120 parent end exactly in the corner.
        QTest::newRow("at the bottom right")
                << QRect(area.bottomRight() - QPoint(399, 119), QSize(400, 120));
    }

    void shownOverItsParentWindowAndOnTheScreen()
    {
        QFETCH(QRect, parentGeometry);
        QWidget parent;
        parent.setGeometry(parentGeometry);
        // A small child in the parent's corner opens the dialog, so centring over the opener
        // instead of its window would give a visibly different place.
        auto *opener = new QWidget(&parent);
        opener->setGeometry(0, 0, 50, 30);
        parent.show();
        QVERIFY(QTest::qWaitForWindowExposed(&parent));
        UtilsDialogWindow window(opener);
        window.setContent(new QLabel(QStringLiteral("content")));
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
        // frameGeometry includes the system's title bar and borders, so these have to be on the
        // screen as well.
        QVERIFY2(area.contains(window.frameGeometry()), qPrintable(QStringLiteral("%1,%2 %3x%4")
                .arg(window.x()).arg(window.y()).arg(window.width()).arg(window.height())));
        const QPoint centre = parent.frameGeometry().center();
        const QPoint wanted = centre - QPoint(window.width() / 2, window.height() / 2);
        // The centre is compared only where the wanted place fits. At the top of a 1080 pixel
        // screen, a parent centred near 60 would put an 810 high window at about -345, so it must
        // be moved and the vertical check is skipped.
        if (area.contains(QRect(wanted, window.size())))
            QVERIFY(qAbs(window.frameGeometry().center().y() - centre.y()) <= 1);
        // The horizontal check stands alone, since a window moved vertically may still be centred
        // sideways. QRect::right is the last column inside, hence the + 1, and one pixel of
        // tolerance absorbs the halving of odd sizes.
        if (area.left() <= wanted.x() && wanted.x() + window.width() <= area.right() + 1)
            QVERIFY(qAbs(window.frameGeometry().center().x() - centre.x()) <= 1);
    }

    void systemFrameOnThisSystem()
    {
        UtilsDialogWindow window(nullptr);
        QVERIFY(!window.isFrameless());
        QVERIFY(!window.getTitlebar());
        QVERIFY(!(window.windowFlags() & Qt::FramelessWindowHint));
        window.setTitle(QStringLiteral("Target browser"));
        QCOMPARE(window.windowTitle(), QStringLiteral("Target browser"));
        const QRect before = window.geometry();
        // With the system frame, maximising through this slot must change neither the geometry nor
        // the reported state; the frameless test expects the opposite.
        window.slotMaximize(true);
        QCOMPARE(window.geometry(), before);
        QVERIFY(!window.isScreenMaximized());
    }

    void resizableWidthSwitchesPoliciesAndConstraints_data()
    {
        QTest::addColumn<bool>("resizable");
        QTest::addColumn<int>("horizontalPolicy");
        QTest::addColumn<int>("innerConstraint");
        QTest::addColumn<int>("mainConstraint");
        QTest::newRow("follows its content")
                << false << int(QSizePolicy::Minimum) << int(QLayout::SetMaximumSize)
                << int(QLayout::SetMinAndMaxSize);
        QTest::newRow("user can widen it")
                << true << int(QSizePolicy::Preferred) << int(QLayout::SetDefaultConstraint)
                << int(QLayout::SetDefaultConstraint);
    }
    void resizableWidthSwitchesPoliciesAndConstraints()
    {
        QFETCH(bool, resizable);
        QFETCH(int, horizontalPolicy);
        QFETCH(int, innerConstraint);
        QFETCH(int, mainConstraint);
        UtilsDialogWindow window(nullptr);
        // Setting the opposite value first makes sure that the values compared come from a real
        // switch and not from what the constructor left behind.
        window.setResizableWidth(!resizable);
        window.setResizableWidth(resizable);
        for (const char *name : {"windowFrame", "contentFrame", "contentWidget"}) {
            auto *widget = window.findChild<QWidget *>(QLatin1String(name));
            QVERIFY2(widget, name);
            QCOMPARE(int(widget->sizePolicy().horizontalPolicy()), horizontalPolicy);
            QCOMPARE(widget->sizePolicy().verticalPolicy(), QSizePolicy::Preferred);
        }
        for (const char *name :
             {"verticalLayout_window", "verticalLayout_contentFrame", "verticalLayout_content"}) {
            auto *layout = window.findChild<QLayout *>(QLatin1String(name));
            QVERIFY2(layout, name);
            QCOMPARE(int(layout->sizeConstraint()), innerConstraint);
        }
        // The outermost layout has a column of its own because, with a width that follows the
        // content, it also enforces the minimum size, which the inner layouts do not.
        QCOMPARE(int(window.findChild<QLayout *>("verticalLayout_main")->sizeConstraint()),
                 mainConstraint);
    }

    void hitTestTable_data()
    {
        QTest::addColumn<QPoint>("cursor");
        QTest::addColumn<bool>("widthResizable");
        QTest::addColumn<bool>("heightResizable");
        QTest::addColumn<bool>("onBackground");
        QTest::addColumn<Area>("area");
        // The window spans x 100..299 and y 100..249.
        QTest::newRow("left edge") << QPoint(101, 170) << true << true << false << Area::HitLeft;
        QTest::newRow("right edge") << QPoint(299, 170) << true << true << false << Area::HitRight;
        // Together with the next row this fixes the band at four pixels: columns 296 to 299 belong
        // to the right edge, and 295 is the first one outside.
        QTest::newRow("just inside the right band")
                << QPoint(296, 170) << true << true << false << Area::HitRight;
        QTest::newRow("past the right band")
                << QPoint(295, 170) << true << true << false << Area::HitNone;
        QTest::newRow("top edge") << QPoint(200, 103) << true << true << false << Area::HitTop;
        QTest::newRow("bottom edge")
                << QPoint(200, 249) << true << true << false << Area::HitBottom;
        // A corner is where two bands overlap: column 102 lies in the left one and row 247 in the
        // bottom one.
        QTest::newRow("bottom-left band")
                << QPoint(102, 247) << true << true << false << Area::HitBottomLeft;
        QTest::newRow("bottom-right band")
                << QPoint(298, 248) << true << true << false << Area::HitBottomRight;
        QTest::newRow("top-left band")
                << QPoint(100, 100) << true << true << false << Area::HitTopLeft;
        QTest::newRow("top-right band")
                << QPoint(299, 101) << true << true << false << Area::HitTopRight;
        // With a fixed width the side edges no longer count, and the point is treated like the
        // interior: bare background drags the window, a child gets nothing.
        QTest::newRow("fixed width: left edge drags")
                << QPoint(101, 170) << false << true << true << Area::HitCaption;
        QTest::newRow("fixed width: right edge over a child")
                << QPoint(299, 170) << false << true << false << Area::HitNone;
        // The point (102, 247) occurs three times: it is the corner when both directions resize,
        // the bottom with a fixed width and the left with a fixed height.
        QTest::newRow("fixed width: bottom-left band is the bottom")
                << QPoint(102, 247) << false << true << false << Area::HitBottom;
        QTest::newRow("fixed width: top still resizes")
                << QPoint(200, 101) << false << true << false << Area::HitTop;
        QTest::newRow("fixed height: bottom-left band is the left")
                << QPoint(102, 247) << true << false << false << Area::HitLeft;
        QTest::newRow("bare background drags")
                << QPoint(200, 170) << true << true << true << Area::HitCaption;
        QTest::newRow("a child is not the caption")
                << QPoint(200, 170) << true << true << false << Area::HitNone;
    }
    void hitTestTable()
    {
        QFETCH(QPoint, cursor);
        QFETCH(bool, widthResizable);
        QFETCH(bool, heightResizable);
        QFETCH(bool, onBackground);
        QFETCH(Area, area);
        QCOMPARE(UtilsDialogWindow::hitTest(QRect(100, 100, 200, 150), cursor, widthResizable,
                                            heightResizable, onBackground),
                 area);
    }

    void framelessMaximisesAndRestores()
    {
        FramelessWindow window(nullptr);
        QVERIFY(window.isFrameless());
        QVERIFY(window.windowFlags() & Qt::FramelessWindowHint);
        UtilsDialogTitlebar *titlebar = window.getTitlebar();
        QVERIFY(titlebar);
        window.setTitle(QStringLiteral("Browse"));
        QCOMPARE(titlebar->findChild<QLabel *>("titleLabel")->text(), QStringLiteral("Browse"));
        // The frameless form shows its title in its own bar and leaves the native window title
        // without it, unlike the system form.
        QVERIFY(window.windowTitle() != QStringLiteral("Browse"));

        window.setResizableWidth(true);
        // Maximising respects this limit: the window takes the full height of the screen, starts
        // at its left edge and stays 300 wide.
        window.setMaximumWidth(300);
        window.setGeometry(50, 60, 250, 200);
        const QRect normal = window.geometry();
        titlebar->getMaximizeButton()->click();
        const QRect screen = screenGeometry();
        QCOMPARE(window.geometry(), QRect(screen.left(), screen.top(), 300, screen.height()));
        QVERIFY(window.isScreenMaximized());
        QVERIFY(!titlebar->getMovable());
        // The same button restores. The geometry from before the first click must come back
        // exactly, and the title bar, fixed while maximised, can move the window again.
        titlebar->getMaximizeButton()->click();
        QCOMPARE(window.geometry(), normal);
        QVERIFY(!window.isScreenMaximized());
        QVERIFY(titlebar->getMovable());
    }
};

QTEST_MAIN(TestDialogWindow)
#include "tst_dialogwindow.moc"
