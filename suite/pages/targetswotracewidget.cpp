/*
 * Shows a target's SWO trace as text and lets the user set its rate, pause and filters. The driver
 * appends packets to packetList, which both objects share, and signals; the page then prints the
 * new ones, trims the list and asks for the next pause, so reading and showing alternate. Packets
 * are kept after they are shown so that a changed filter can redraw the log from them. shownCount,
 * lineBreaks, currentPort and lastRowLength describe the list and the log between calls and must
 * be reset together with them.
 */
#include "targetswotracewidget.h"

#include "halvanetypes.h"
#include "targetswotracedialog.h"
#include "targetswotracedriver.h"
#include "utilshelpcontextmenu.h"
#include "utilslogger.h"
#include "utilsmisc.h"
#include "utilstoggleswitch.h"

#include <QApplication>
#include <QClipboard>
#include <QFrame>
#include <QGridLayout>
#include <QLabel>
#include <QListWidget>
#include <QSpinBox>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

// Ends in '#' so that an anchor name can be appended directly.
constexpr const char *kHelpPage = "brisktap_suite.htm#";

QLabel *titleLabel(const char *objectName, const QString &text, QWidget *parent)
{
    auto *label = new QLabel(text, parent);
    label->setObjectName(QLatin1String(objectName));
    label->setProperty("title", true);
    return label;
}

// The object name matters for behaviour too: connectSlotsByName ties "toolButton_clear" to
// on_toolButton_clear_clicked.
QToolButton *toolButton(const char *objectName, const QString &text, QWidget *parent)
{
    auto *button = new QToolButton(parent);
    button->setObjectName(QLatin1String(objectName));
    button->setText(text);
    return button;
}

} // namespace

TargetSwoTraceWidget::TargetSwoTraceWidget(QWidget *parent, HalvaneInterface *engine)
    : QWidget(parent)
{
    buildForm();
    setObjectName(QStringLiteral("SWO Trace"));
    // Created without a parent, so the destructor has to delete it.
    swoDriver = new TargetSwoTraceDriver(&packetList, engine);
    connect(swoDriver, &TargetSwoTraceDriver::signalNewSwoPacketsReady, this,
            &TargetSwoTraceWidget::slotNewSwoPacketsReady);
    connect(swoDriver, &TargetSwoTraceDriver::signalSwoRecieveError, this,
            &TargetSwoTraceWidget::slotSwoRecieveError);
    connect(this, &TargetSwoTraceWidget::signalStartNewMonitoringInterval, swoDriver,
            &TargetSwoTraceDriver::slotStartNewMonitoringInterval);
    connect(toggleSwitch_startMonitor, &UtilsToggleSwitch::toggled, this,
            &TargetSwoTraceWidget::slotToggleSwitchClicked);
    utilsLogger_swo->setLineAnimationDuration(0);
    // The same limit bounds the line breaks kept in packetList, so a redraw has about as much text
    // as the log may hold.
    utilsLogger_swo->setMaxNumberOfLines(kKeptLines);

    // Only these ports have a type of their own; messageTypeOfPort gives any other port
    // LOGGER_DEFAULT, for example port 0.
    portOfMessageType = {{LOGGER_INFO, 31}, {LOGGER_WARNING, 29}, {LOGGER_ERROR, 28}};
    messageTypeNames = {{LOGGER_DEFAULT, QStringLiteral("DEFAULT")},
                        {LOGGER_INFO, QStringLiteral("INFO")},
                        {LOGGER_WARNING, QStringLiteral("WARNING")},
                        {LOGGER_ERROR, QStringLiteral("ERROR")}};
    messageTypeFilter = {
            {LOGGER_DEFAULT, true}, {LOGGER_INFO, true}, {LOGGER_WARNING, true}, {LOGGER_ERROR, true}};

    // Values outside a box's range are clamped; a value that differs from the form's default
    // runs the box's slot, which stores the clamped value again.
    spinBox_monitoringInterval->setValue(settings.getMonitoringInterval());
    // The driver is not told the rate here; it gets the box's value each time monitoring is
    // switched on.
    spinBox_baudRate->setValue(settings.getBaudRate());

    const QList<QPair<QWidget *, const char *>> anchors = {
            {spinBox_monitoringInterval, "monitoring_interval"},
            {spinBox_baudRate, "baud_rate"},
            {toggleSwitch_startMonitor, "monitoring_status"},
            {toolButton_setFilters, "set_filters"}};
    for (const auto &anchor : anchors)
        helpMenus.append(new UtilsHelpContextMenu(
                anchor.first, QLatin1String(kHelpPage) + QLatin1String(anchor.second)));
}

TargetSwoTraceWidget::~TargetSwoTraceWidget()
{
    // The QPointers turn null when a menu has already been deleted elsewhere.
    for (const QPointer<UtilsHelpContextMenu> &menu : std::as_const(helpMenus)) {
        if (menu)
            menu->deleteLater();
    }
    // The driver switches the probe's capture off and waits for its procedures.
    delete swoDriver;
}

// Ends monitoring synchronously: unlike the user's switch, which only queues the capture's
// switch-off, this waits in the driver, up to the deadline its waits share.
void TargetSwoTraceWidget::stopMonitoring()
{
    if (toggleSwitch_startMonitor->isChecked()) {
        // Without the blocker, toggled would run slotToggleSwitchClicked and queue a switch-off of
        // its own before stop() does the work. The label and the rate box are therefore updated by
        // hand.
        const QSignalBlocker blocker(toggleSwitch_startMonitor);
        toggleSwitch_startMonitor->setChecked(false);
        label_monitorStatus->setText(tr("Paused"));
        spinBox_baudRate->setEnabled(true);
    }
    // Also called with the switch already off, because an earlier switch-off or read may still be
    // running.
    swoDriver->stop();
}

void TargetSwoTraceWidget::buildForm()
{
    setWindowTitle(QStringLiteral("Form"));
    auto *verticalLayout = new QVBoxLayout(this);
    verticalLayout->setObjectName(QStringLiteral("verticalLayout"));
    verticalLayout->setContentsMargins(0, 0, 0, 0);
    auto *frameMain = new QFrame(this);
    frameMain->setObjectName(QStringLiteral("frame_main"));
    frameMain->setFrameShape(QFrame::StyledPanel);
    verticalLayout->addWidget(frameMain);
    auto *verticalLayout2 = new QVBoxLayout(frameMain);
    verticalLayout2->setObjectName(QStringLiteral("verticalLayout_2"));
    verticalLayout2->setContentsMargins(40, 20, 40, 0);

    auto *frame = new QFrame(frameMain);
    frame->setObjectName(QStringLiteral("frame"));
    verticalLayout2->addWidget(frame);
    auto *frameLayout = new QVBoxLayout(frame);
    frameLayout->setContentsMargins(0, 0, 0, 0);
    auto *settingsArea = new QWidget(frame);
    settingsArea->setObjectName(QStringLiteral("widget"));
    frameLayout->addWidget(settingsArea);
    auto *grid = new QGridLayout(settingsArea);
    grid->setObjectName(QStringLiteral("gridLayout"));
    grid->setHorizontalSpacing(12);
    grid->setContentsMargins(0, 0, 0, 0);

    grid->addWidget(titleLabel("label_4", tr("Monitoring Interval (ms):"), settingsArea), 0, 0);
    spinBox_monitoringInterval = new QSpinBox(settingsArea);
    spinBox_monitoringInterval->setObjectName(QStringLiteral("spinBox_monitoringInterval"));
    spinBox_monitoringInterval->setRange(100, 60000);
    spinBox_monitoringInterval->setSingleStep(100);
    // Equal to the driver's initial interval. If the stored setting is 1000 too, the constructor's
    // setValue changes nothing, the slot does not run, and the driver is still right.
    spinBox_monitoringInterval->setValue(1000);
    UtilsMisc::SetAccessibleName(spinBox_monitoringInterval, tr("Monitoring Interval (ms):"));
    grid->addWidget(spinBox_monitoringInterval, 0, 1);

    grid->addWidget(titleLabel("label_titleBaudRate", tr("Baud Rate:"), settingsArea), 1, 0);
    spinBox_baudRate = new QSpinBox(settingsArea);
    spinBox_baudRate->setObjectName(QStringLiteral("spinBox_baudRate"));
    spinBox_baudRate->setRange(9600, 2000000);
    spinBox_baudRate->setValue(57600);
    UtilsMisc::SetAccessibleName(spinBox_baudRate, tr("Baud Rate:"));
    grid->addWidget(spinBox_baudRate, 1, 1);

    QLabel *statusTitle = titleLabel("label_3", tr("Monitoring Status:"), settingsArea);
    statusTitle->setEnabled(false);
    grid->addWidget(statusTitle, 2, 0);
    auto *statusRow = new QHBoxLayout;
    statusRow->setSpacing(12);
    toggleSwitch_startMonitor = new UtilsToggleSwitch(settingsArea);
    toggleSwitch_startMonitor->setObjectName(QStringLiteral("toggleSwitch_startMonitor"));
    toggleSwitch_startMonitor->setFixedSize(35, 18);
    UtilsMisc::SetAccessibleName(toggleSwitch_startMonitor, statusTitle->text());
    statusRow->addWidget(toggleSwitch_startMonitor);
    label_monitorStatus = titleLabel("label_monitorStatus", tr("Paused"), settingsArea);
    statusRow->addWidget(label_monitorStatus);
    auto *line = new QFrame(settingsArea);
    line->setObjectName(QStringLiteral("line"));
    line->setFrameShape(QFrame::VLine);
    line->setProperty("frame-type", "line-vertical");
    line->setProperty("frame-border-color", "gray");
    statusRow->addWidget(line);
    toolButton_setFilters = toolButton("toolButton_setFilters", tr("Set Filters"), settingsArea);
    toolButton_setFilters->setMinimumWidth(100);
    statusRow->addWidget(toolButton_setFilters);
    statusRow->addStretch(1);
    grid->addLayout(statusRow, 2, 1);
    grid->setColumnStretch(2, 1);

    auto *frameData = new QFrame(frameMain);
    frameData->setObjectName(QStringLiteral("frame_swo_data"));
    frameData->setProperty("border-radius", true);
    frameData->setProperty("frame-border-color", "gray_level4");
    verticalLayout2->addWidget(frameData, 1);
    auto *dataLayout = new QVBoxLayout(frameData);
    dataLayout->setContentsMargins(14, 14, 14, 14);
    utilsLogger_swo = new UtilsLogger(frameData);
    utilsLogger_swo->setObjectName(QStringLiteral("utilsLogger_swo"));
    utilsLogger_swo->setMinimumWidth(340);
    utilsLogger_swo->setFocusPolicy(Qt::WheelFocus);
    dataLayout->addWidget(utilsLogger_swo, 1);
    auto *buttons = new QHBoxLayout;
    buttons->addStretch(1);
    QToolButton *clear = toolButton("toolButton_clear", tr("CLEAR"), frameData);
    QToolButton *copyAll = toolButton("toolButton_copyAll", tr("COPY ALL"), frameData);
    for (QToolButton *button : {clear, copyAll}) {
        button->setProperty("height-size", "level3");
        buttons->addWidget(button);
    }
    dataLayout->addLayout(buttons);

    // As on screen, the switch beside "Set Filters" included. The log's lines take its keys (the
    // frame around them is no Tab stop once shown): the order names them, so that CLEAR and
    // COPY ALL follow the log rather than come between the frame and its lines.
    QWidget *log = utilsLogger_swo->getListWidget();
    const QList<QWidget *> order{spinBox_monitoringInterval, spinBox_baudRate,
                                 toggleSwitch_startMonitor, toolButton_setFilters, log, clear,
                                 copyAll};
    // setTabOrder links one pair at a time, so the pairs are chained from front to back.
    for (qsizetype i = 1; i < order.size(); ++i)
        setTabOrder(order.at(i - 1), order.at(i));
    // Must stay last: the widgets need their names by now, and the ranges and defaults set above
    // must not reach the valueChanged slots, which would overwrite the stored settings before the
    // constructor reads them.
    QMetaObject::connectSlotsByName(this);
}

// A pause already running keeps its length; the new interval counts from the next time the driver
// starts its timer.
void TargetSwoTraceWidget::on_spinBox_monitoringInterval_valueChanged(int value)
{
    if (swoDriver)
        swoDriver->setMonitoringInterval(value);
    settings.setMonitoringInterval(value);
}

// Storing is enough, since the box is disabled while monitoring is on and is read at the next
// start.
void TargetSwoTraceWidget::on_spinBox_baudRate_valueChanged(int value)
{
    settings.setBaudRate(value);
}

void TargetSwoTraceWidget::slotToggleSwitchClicked(bool on)
{
    if (on) {
        label_monitorStatus->setText(tr("Active"));
        // Set before setEnabled, which may start the capture at once with the rate the driver
        // holds.
        swoDriver->setBaudRate(uint32_t(spinBox_baudRate->value()));
    } else {
        label_monitorStatus->setText(tr("Paused"));
    }
    spinBox_baudRate->setEnabled(!on);
    swoDriver->setEnabled(on);
}

// Takes over what the driver has appended since the last call. Showing comes before trimming,
// because trimming shifts the indexes and could drop packets that were never printed.
void TargetSwoTraceWidget::slotNewSwoPacketsReady(bool overflow)
{
    showPackets(shownCount);
    if (overflow) {
        // The notice goes to the log only, not into packetList, so a redraw after a filter change
        // no longer has it.
        utilsLogger_swo->addMessage(
                QStringLiteral("\n************** OVERFLOW DETECTED **************\n"),
                LOGGER_DEFAULT);
        lastRowLength = 0;
    }
    for (int i = shownCount; i < packetList.size(); ++i)
        lineBreaks += TargetSwoTraceDriver::countLineBreaks(packetList.at(i));
    // Whole packets are removed, so more breaks may go than asked for. With 3 too many and front
    // packets holding 2 and 2, both go and lineBreaks ends 1 below the limit; the returned count
    // keeps it exact.
    if (lineBreaks > kKeptLines)
        lineBreaks -= swoDriver->removeOldestLines(lineBreaks - kKeptLines);
    // The second limit covers traces with few or no line feeds, which the line limit alone would
    // let grow without end. The breaks are counted before the packets are removed.
    const qsizetype excess = packetList.size() - kKeptPackets;
    if (excess > 0) {
        for (qsizetype i = 0; i < excess; ++i)
            lineBreaks -= TargetSwoTraceDriver::countLineBreaks(packetList.at(i));
        packetList.remove(0, excess);
    }
    // Everything left in the list has been handled, so the next call starts behind it.
    shownCount = int(packetList.size());
    // After delivering packets the driver does not restart its timer by itself; without this
    // signal reading would stop here.
    emit signalStartNewMonitoringInterval();
}

// A failure that arrives after monitoring was switched off is not reported.
void TargetSwoTraceWidget::slotSwoRecieveError()
{
    if (!toggleSwitch_startMonitor->isChecked())
        return;
    // Through the switch's own signal, so that it is drawn off as well (and one click starts
    // the trace again); that switches monitoring off.
    toggleSwitch_startMonitor->setChecked(false);
    // Why the trace stopped, after the trace it kept.
    const QString reason = swoDriver->lastReadFailure();
    utilsLogger_swo->addMessage(QStringLiteral("\nTrace stopped: ")
                                        + (reason.isEmpty() ? QStringLiteral("the read failed.")
                                                            : reason),
                                LOGGER_ERROR);
    lastRowLength = 0;
    // A packet's port is the upper five bits of its header, at most 31, so 255 matches none and
    // the next shown packet opens a new block.
    currentPort = 255;
}

// The dialog writes straight into the two members it is given. show() does not wait for the user,
// so the redraw hangs on the accepted signal.
void TargetSwoTraceWidget::on_toolButton_setFilters_clicked()
{
    auto *dialog = new TargetSwoTraceDialog(&messageTypeFilter, &showPortDescriptor, this);
    dialog->setObjectName(QStringLiteral("TargetSwoTraceDialog"));
    connect(dialog, &QDialog::accepted, this, &TargetSwoTraceWidget::slotAcceptedFromDialog);
    dialog->show();
}

// Redraws the whole log from the kept packets under the new filter. Monitoring is paused in the
// driver only; the switch on screen stays as it is. shownCount stays valid because the list itself
// does not change.
void TargetSwoTraceWidget::slotAcceptedFromDialog()
{
    const bool on = toggleSwitch_startMonitor->isChecked();
    if (on)
        swoDriver->setEnabled(false);
    utilsLogger_swo->clear();
    lastRowLength = 0;
    // Otherwise the first packet, if it came from the port printed last, would get no heading.
    currentPort = 255;
    showPackets(0);
    if (on)
        swoDriver->setEnabled(true);
}

void TargetSwoTraceWidget::on_toolButton_clear_clicked()
{
    if (!packetList.isEmpty())
        packetList.clear();
    utilsLogger_swo->clear();
    lastRowLength = 0;
    currentPort = 255;
    // Left at its old value, this would make the next call skip that many new packets. Monitoring
    // itself goes on.
    shownCount = 0;
    lineBreaks = 0;
}

void TargetSwoTraceWidget::on_toolButton_copyAll_clicked()
{
    // Copies from the log rather than from packetList, so packets hidden by the filter are not
    // included.
    QApplication::clipboard()->setText(utilsLogger_swo->getLoggerData());
}

// Prints the packets from index `from` on, gathering neighbours of one port into one text, since
// addLoggerText takes a single type per call. currentPort outlives the call, so a block continues
// across reads without a second heading.
void TargetSwoTraceWidget::showPackets(int from)
{
    QString text;
    for (int i = from; i < packetList.size(); ++i) {
        const SwoPacket &packet = packetList.at(i);
        const int type = messageTypeOfPort(int(packet.port));
        // A hidden packet leaves currentPort alone, so text of one port on both sides of it stays
        // in one block.
        if (!messageTypeFilter.value(type, false))
            continue;
        // Blocks follow the port, not the type: ports 0 and 1 are both DEFAULT but get separate
        // blocks. For ports 31, 31, 0 after a clear, the third packet flushes the first two as
        // INFO, then starts its own text.
        if (int(packet.port) != currentPort) {
            // Must run before currentPort changes, because the gathered text belongs to the old
            // port.
            if (!text.isEmpty())
                addLoggerText(text, messageTypeOfPort(currentPort));
            currentPort = int(packet.port);
            text = QStringLiteral("\n");
            if (showPortDescriptor)
                text += QLatin1Char('[') + messageTypeNames.value(type) + QLatin1Char('=') +
                        QString::number(packet.port) + QStringLiteral("]:\n");
        }
        // Each packet's bytes are decoded on their own.
        text += QString::fromUtf8(reinterpret_cast<const char *>(packet.value),
                                  qsizetype(std::min<uint32_t>(packet.size, 4)));
    }
    // Flushes the last block; the text is empty when no packet passed the filter, and
    // addLoggerText then does nothing.
    addLoggerText(text, messageTypeOfPort(currentPort));
}

int TargetSwoTraceWidget::messageTypeOfPort(int port) const
{
    for (auto it = portOfMessageType.cbegin(); it != portOfMessageType.cend(); ++it) {
        if (it.value() == port)
            return it.key();
    }
    return LOGGER_DEFAULT;
}

// Breaks overlong rows, then joins the text to the log: what precedes the first line break
// continues the last row, and the rest becomes a new message of the given type.
void TargetSwoTraceWidget::addLoggerText(const QString &text, int type)
{
    if (text.isEmpty())
        return;
    // A target that sends no line feeds would grow one row without end: a row is broken after
    // kLongestRow characters.
    QString rows;
    // Room for one inserted break per kLongestRow characters, plus one for a row that was already
    // partly filled.
    rows.reserve(text.size() + text.size() / kLongestRow + 1);
    // The last row may have been started by an earlier call, so its length counts towards the
    // limit.
    int length = utilsLogger_swo->isEmpty() ? 0 : lastRowLength;
    for (const QChar c : text) {
        if (c == QLatin1Char('\n')) {
            length = 0;
        } else {
            // The break goes in only when another character follows, so a row of exactly
            // kLongestRow characters leaves no empty row behind it.
            if (length == kLongestRow) {
                rows += QLatin1Char('\n');
                length = 0;
            }
            ++length;
        }
        rows += c;
    }
    lastRowLength = length;
    const QStringList parts = rows.split(QLatin1Char('\n'));
    // On an empty log the first part is not added. After a clear currentPort is 255, so the text
    // begins with a line break and that part is empty.
    if (!utilsLogger_swo->isEmpty())
        utilsLogger_swo->appendToLastLineMessage(parts.first());
    // For "ab\ncd\nef" the first part is "ab", and mid(3) passes on "cd\nef" without the break
    // between them.
    if (parts.size() > 1)
        utilsLogger_swo->addMessage(rows.mid(parts.first().size() + 1), LOGGER_MESSAGE_TYPE(type));
}
