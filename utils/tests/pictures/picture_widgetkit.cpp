// Picture program: the widget kit under a stand-in of the suite's style sheet, one PNG per scene,
// saved into the folder given as the first argument: the logger with every kind of line, the
// spinner counting down, switches, the small widgets and a dialog window with its options over a
// session log. The dialogs over the suite's real window are pictured by the suite's own picture
// programs.

#include "picturekit.h"
#include "utilsbuttongroup.h"
#include "utilsdialogwindow.h"
#include "utilsipedit.h"
#include "utilslcdnumber.h"
#include "utilslogger.h"
#include "utilsoption.h"
#include "utilsoptionlist.h"
#include "utilsprogressbar.h"
#include "utilssingleinstance.h"
#include "utilstabwidget.h"
#include "utilstoggleswitch.h"
#include "waitingspinnerwidget.h"

#include <QApplication>
#include <QDir>
#include <QEventLoop>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPointer>
#include <QScreen>
#include <QTimer>
#include <QVBoxLayout>

#include <functional>

namespace {

using namespace PictureKit;

// Logs one write attempt using all five message types, waits until the logger reports its reveals
// finished, and saves the window as the screen shows it.
bool loggerScene(const QString &dir)
{
    QWidget *window = makeWindow("Logger", QRect(40, 40, 560, 260));
    auto *layout = new QVBoxLayout(window);
    auto *logger = new UtilsLogger(window, 60, 1000);
    layout->addWidget(logger);
    window->show();
    settle(200);
    // One attempt as the page logs it: every kind of line, in an order that tells one story.
    logger->addMessage("Connecting to target MCU...", LOGGER_DEFAULT);
    logger->addMessage("Target is not detected.", LOGGER_ERROR);
    logger->addMessage("Connecting under reset: STM32F103C8 over SWD at 4 MHz", LOGGER_INFO);
    logger->addMessage("Flash option bytes differ from the image defaults", LOGGER_WARNING);
    // One call carries three lines, which puts a message with line breaks into the picture as
    // well.
    logger->addMessage("Erasing MCU...\nWriting MCU...\nVerifying...", LOGGER_DEFAULT);
    logger->addMessage("Write operation done and verified.", LOGGER_SUCCESS);
    // Nested loop that lets the reveal animations run while this function waits for the logger's
    // signal.
    QEventLoop revealed;
    QObject::connect(logger, &UtilsLogger::signalLoggerAnimationsCompleted, &revealed,
                     &QEventLoop::quit);
    // Upper limit of five seconds, so a signal that does not come cannot hang the program; the
    // picture is taken either way. If the signal came first, the late quit() finds the loop not
    // running and does nothing.
    QTimer::singleShot(5000, &revealed, &QEventLoop::quit);
    revealed.exec();
    settle(300);
    const bool ok = saveWindow(window, dir + "/logger.png");
    // Pictures are read from the screen, so a window left open here could show up in a later
    // scene.
    delete window;
    return ok;
}

// One spinner counting down from 3, caught once a second and put side by side.
bool spinnerScene(const QString &dir)
{
    QWidget *window = makeWindow("Spinner", QRect(40, 40, 120, 110));
    auto *layout = new QVBoxLayout(window);
    auto *spinner = new WaitingSpinnerWidget(window, false, false);
    spinner->setInnerRadius(18);
    spinner->setLineLength(12);
    spinner->setCountdown(3);
    layout->addWidget(spinner, 0, Qt::AlignHCenter);
    auto *caption = new QLabel;
    caption->setAlignment(Qt::AlignCenter);
    layout->addWidget(caption);
    settle(300);
    spinner->start();
    QList<QPixmap> frames;
    // Each round also spends 50 ms on the caption, so the frames fall at about 0.35, 1.4, 2.45 and
    // 3.5 s after start(). The drift stays well under a second, so the captions 0 to 3 remain
    // true.
    for (int second = 0; second < 4; ++second) {
        settle(second == 0 ? 300 : 1000);
        caption->setText(QString("after %1 s").arg(second));
        // Lets the new caption be laid out and painted before the grab.
        settle(50);
        frames << window->grab();
    }
    // Sized from the first frame, since the window is not resized between grabs; four frames 120
    // pixels wide make a strip of 480.
    QPixmap strip(frames.first().width() * int(frames.size()), frames.first().height());
    QPainter painter(&strip);
    for (int i = 0; i < frames.size(); ++i)
        painter.drawPixmap(i * frames.first().width(), 0, frames.at(i));
    // Painting has to end before the pixmap is saved. The frames are copies, so the window can be
    // deleted before that too.
    painter.end();
    delete window;
    return strip.save(dir + "/spinner.png", "PNG");
}

// Shows the toggles in fixed states set by code; nothing is clicked, so the third row differs only
// in how it is set up.
bool switchesScene(const QString &dir)
{
    QWidget *window = makeWindow("Switches", QRect(40, 40, 360, 170));
    auto *form = new QFormLayout(window);
    form->setSpacing(14);
    const QList<QPair<QString, bool>> rows = {{"Target power (off)", false},
                                              {"Target power (on)", true},
                                              {"Programming voltage (confirms first)", false}};
    for (const auto &row : rows) {
        auto *toggle = new UtilsToggleSwitch(window);
        toggle->setFixedSize(40, 20);
        toggle->setChecked(row.second);
        // The row is picked by a word in its caption: rewording that caption would silently skip
        // this call.
        if (row.first.contains("confirms"))
            toggle->toggleOnMouseClick(false);
        form->addRow(row.first, toggle);
    }
    // Leaves time for the switches to come to rest after setChecked().
    settle(500);
    const bool ok = saveWindow(window, dir + "/switches.png");
    delete window;
    return ok;
}

// A segmented row of the captions, ids in caption order, one of them checked.
UtilsButtonGroup *makeButtonRow(QWidget *parent, const QStringList &captions, int checked,
                                const QSize &minimum)
{
    auto *row = new UtilsButtonGroup(parent);
    // Ids equal the position in `captions`, so `checked` is an index as well as an id. The buttons
    // must exist before checkButton() can refer to one.
    for (int id = 0; id < captions.size(); ++id)
        row->addButton(captions.at(id), id);
    row->checkButton(checked);
    row->setButtonsMinSize(minimum.width(), minimum.height());
    return row;
}

// Puts the remaining small widgets into one form with fixed sample values, so that two runs can be
// compared picture by picture.
bool smallWidgetsScene(const QString &dir)
{
    QWidget *window = makeWindow("Small widgets", QRect(40, 40, 480, 330));
    auto *layout = new QVBoxLayout(window);
    auto *form = new QFormLayout;
    form->setSpacing(12);
    form->addRow("Probe address", new UtilsIpEdit(window, 0xC0A80001));
    form->addRow("Gateway", new UtilsIpEdit(window, 0x0A000FFE));
    auto *lcd = new UtilsLcdNumber(window, 3.31);
    lcd->setFixedHeight(32);
    form->addRow("Target voltage", lcd);
    auto *bar = new UtilsProgressBar(window);
    // The range comes before the value, so 64 is set against 0 to 100.
    bar->setRange(0, 100);
    bar->setValue(64);
    form->addRow("Writing", bar);
    form->addRow("Scan", makeButtonRow(window, {"USB", "WiFi", "Both"}, 0, QSize(70, 26)));
    layout->addLayout(form);
    auto *tabs = new UtilsTabWidget(window);
    tabs->addTab(new QLabel("  Device information"), "Device");
    tabs->addTab(new QLabel("  Network settings"), "Network");
    tabs->setFixedHeight(80);
    layout->addWidget(tabs);
    settle(600);
    const bool ok = saveWindow(window, dir + "/smallwidgets.png");
    delete window;
    return ok;
}

// Opens the dialog over a full-size main window, fills it with options, a button row and a log,
// and saves only the dialog's area of the screen.
bool dialogWindowScene(const QString &dir)
{
    QWidget *window = makeWindow("Main window", QRect(0, 0, 1920, 1080));
    settle(200);
    auto *dialog = new UtilsDialogWindow(window);
    dialog->setTitle("Connection options");
    auto *content = new QWidget;
    auto *layout = new QVBoxLayout(content);
    layout->setContentsMargins(24, 20, 24, 20);
    layout->setSpacing(16);
    auto *heading = new QLabel("Connection options");
    heading->setProperty("title", true);
    layout->addWidget(heading);
    // Lives on the stack until the function returns, so it outlasts the dialog that shows its
    // widgets and is deleted below.
    UtilsOptionList options;
    UtilsOption *port = options.addOption("Port");
    port->addItem(0, "SWD");
    port->addItem(1, "JTAG");
    // Selects by the value given to addItem(), not by position: 4000 further down picks "4 MHz",
    // the second entry.
    port->selectItemByValue(0);
    UtilsOption *clock = options.addOption("Clock");
    clock->addItem(1000, "1 MHz");
    clock->addItem(4000, "4 MHz");
    clock->addItem(10000, "10 MHz");
    clock->selectItemByValue(4000);
    UtilsOption *reset = options.addOption("Reset");
    reset->addItem(0, "Hardware");
    reset->addItem(1, "Software");
    // Called once all three options are filled, so the interface is built from the complete list.
    layout->addWidget(options.createGraphicInterface(content));
    UtilsButtonGroup *row = makeButtonRow(content, {"Connect", "Halt", "Run"}, 1, QSize(80, 28));
    row->setFixedHeight(30);
    layout->addWidget(row);
    // The window is three quarters of the screen high: the session's log takes the height the
    // options leave, as in the suite's own dialogs whose tables fill them.
    auto *logHeading = new QLabel("Session log");
    logHeading->setProperty("title", true);
    layout->addWidget(logHeading);
    auto *logger = new UtilsLogger(content, 60, 1000);
    layout->addWidget(logger, 1);
    dialog->setContent(content);
    // Shown before the messages are added, so their reveals run in a visible dialog.
    dialog->show();
    settle(200);
    logger->addMessage("Connecting to target MCU...", LOGGER_DEFAULT);
    logger->addMessage("SWD at 4 MHz, hardware reset", LOGGER_INFO);
    logger->addMessage("Core halted at 0x08000130", LOGGER_SUCCESS);
    logger->addMessage("Reading core registers...", LOGGER_DEFAULT);
    logger->addMessage("PC 0x08000130  SP 0x20004FE8", LOGGER_INFO);
    logger->addMessage("Watchpoint 1 set at 0x20000010", LOGGER_SUCCESS);
    logger->addMessage("Target running", LOGGER_DEFAULT);
    QEventLoop revealed;
    QObject::connect(logger, &UtilsLogger::signalLoggerAnimationsCompleted, &revealed,
                     &QEventLoop::quit);
    QTimer::singleShot(5000, &revealed, &QEventLoop::quit);
    revealed.exec();
    settle(600);
    const bool ok = saveWindow(dialog, dir + "/dialogwindow.png");
    // The dialog is a child of the window: deleting the window first would destroy it too and
    // leave this pointer dangling.
    delete dialog;
    delete window;
    return ok;
}
} // namespace

// runScenes() calls each scene even after one has failed, so a single bad picture does not hold
// back the others, and the exit code still reports it.
int main(int argc, char **argv)
{
    return runScenes(argc, argv,
                     {loggerScene, spinnerScene, switchesScene, smallWidgetsScene,
                      dialogWindowScene});
}
