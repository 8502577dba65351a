// Picture program: a window with the sidebar (two items holding three pages) and its page stack,
// saved as a PNG into the folder given as the first argument.

#include "utilssidebar.h"
#include "utilssidebarwidget.h"
#include "utilsstackedwidget.h"

#include <QApplication>
#include <QDir>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QScreen>
#include <QTimer>
#include <QVBoxLayout>
#include <QWidget>
#include <QWindow>

namespace {
// Waits past the sidebar's expand (150 ms) and the page fade (90 + 200 ms).
constexpr int kSettleMs = 1200;

// A stand-in for the suite's style sheet: it matches the sidebar's dynamic properties.
const char *kStyle = R"(
QWidget#window { background: #1e2128; }
QWidget { color: #e6e6e6; font-size: 14px; }
UtilsSidebarWidget, UtilsSidebarWidget QWidget { background: #262a33; }
QToolButton[sidebarItem-elementType="main-button"] {
    background: #2d323d; border: none; border-bottom: 1px solid #1e2128;
    text-align: left; font-weight: bold; letter-spacing: 1px; }
QToolButton[sidebarItem-elementType="main-button"]:checked { color: #f5c542; background: #343a47; }
QToolButton[sidebarItem-elementType="child-button"] {
    background: #262a33; border: none; padding-left: 34px; text-align: left; }
QToolButton[sidebarItem-elementType="child-button"]:checked { color: #f5c542; background: #303643; }
QListWidget { background: #262a33; border: none; }
QLabel[title="true"] { font-size: 20px; font-weight: bold; color: #ffffff; }
QLineEdit { background: #2d323d; border: 1px solid #3d4452; padding: 4px; }
QProgressBar { background: #2d323d; border: 1px solid #3d4452; text-align: center; }
QProgressBar::chunk { background: #f5c542; }
)";

// Builds one page without a parent: heading, one form row per label and value pair, then `below`
// when it is given. The layouts reparent every widget they take, so the page ends up owning
// `below` too, and the caller must not delete it.
QWidget *makePage(const QString &name, const QString &title,
                  const QList<QPair<QString, QString>> &fields, QWidget *below = nullptr)
{
    auto *page = new QWidget;
    page->setObjectName(name);
    auto *layout = new QVBoxLayout(page);
    layout->setContentsMargins(32, 28, 32, 28);
    auto *heading = new QLabel(title);
    // The style sheet's QLabel[title="true"] rule matches on this property, so it has to be set
    // before the label is first shown and polished.
    heading->setProperty("title", true);
    layout->addWidget(heading);
    auto *form = new QFormLayout;
    form->setSpacing(12);
    for (const auto &field : fields) {
        auto *edit = new QLineEdit(field.second);
        form->addRow(field.first, edit);
    }
    layout->addLayout(form);
    if (below)
        layout->addWidget(below);
    // Takes the leftover height, which keeps the heading and the rows together at the top of the
    // page.
    layout->addStretch();
    return page;
}
} // namespace

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    const QString outDir = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QStringLiteral(".");
    QDir().mkpath(outDir);
    // Set before any widget exists, so each one is polished with these rules when it first shows.
    app.setStyleSheet(QString::fromLatin1(kStyle));

    QWidget window;
    window.setObjectName("window");
    window.setWindowTitle("Sidebar");
    auto *layout = new QHBoxLayout(&window);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    UtilsSidebar *sidebar = UtilsSidebar::getInstance(&window);
    sidebar->getSidebarWidget()->setFixedWidth(240);
    layout->addWidget(sidebar->getSidebarWidget());
    // Stretch 1 gives the stack whatever the fixed sidebar leaves: with no margins or spacing, 960
    // - 240 = 720 pixels at the size set below.
    layout->addWidget(sidebar->getUtilsStackedWidget(), 1);

    QWidget *memory = makePage("memory", "Target memory",
                               {{"MCU", "STM32F103C8"},
                                {"Flash", "64 KiB at 0x08000000"},
                                {"RAM", "20 KiB at 0x20000000"}});
    // A new QProgressBar runs from 0 to 100, so 64 reads as 64%.
    auto *progress = new QProgressBar;
    progress->setValue(64);
    QWidget *programming
            = makePage("programming", "Programming",
                       {{"Image", "firmware.hex"}, {"Verify", "after write"}}, progress);
    QWidget *supply = makePage("supply", "Target supply",
                               {{"Voltage", "3.3 V"}, {"Current limit", "150 mA"}});

    // The third argument starts again at 0 for the supply page because that page goes under the
    // other item.
    sidebar->updateConnection(memory, nullptr, 0, sidebar->getSidebarItemId_target());
    sidebar->updateConnection(programming, nullptr, 1, sidebar->getSidebarItemId_target());
    sidebar->updateConnection(supply, nullptr, 0, sidebar->getSidebarItemId_power());
    sidebar->setCaption(memory, "Memory");
    sidebar->setCaption(programming, "Programming");
    sidebar->setCaption(supply, "Supply");

    window.resize(960, 600);
    window.show();
    sidebar->slotShowWidget(programming);

    // Starts as a failure, so the program returns 0 only after the picture has really been
    // written.
    int status = 1;
    // The timer fires only once app.exec() runs. Capturing by reference works because main() stays
    // in exec() until the lambda calls quit(), so the locals are still alive.
    QTimer::singleShot(kSettleMs, &app, [&] {
        // What the X server shows of the window, not a fresh rendering of the widgets.
        QPixmap picture = window.screen()->grabWindow(window.winId());
        // A platform that can't read the screen gives a null pixmap; rendering the widgets still
        // yields a picture then.
        if (picture.isNull())
            picture = window.grab();
        const QString file = outDir + "/sidebar.png";
        status = picture.save(file, "PNG") ? 0 : 1;
        app.quit();
    });
    app.exec();
    // The window is a local and is destroyed only on return, so the sidebar goes first, while the
    // window still exists.
    delete sidebar;
    return status;
}
