/*
 * Builds the two-tab outputs page and passes data between its panels, the power driver and the
 * settings. Readings enter through slotUpdateMonitoringData, which formats them for the panels and
 * compares the socket currents with the thresholds; switch and voltage requests leave through the
 * connections made by connectToDriver. The dockBUS controls hold the working thresholds:
 * loadThresholds fills them from the settings and saveThresholds copies them back through
 * thresholdsData. Methods number the sockets from 1, the lists from 0. The constructor depends on
 * its order: signals connected, sockets expanded, thresholds loaded, and only then saving
 * connected.
 */
#include "powerfirboardoutputswidget.h"

#include "powerboardtargetwidget.h"
#include "powerdockbuscontrolwidget.h"
#include "powerdockbuswidget.h"
#include "powerfirboarddriver.h"
#include "powermonitoringoffnote.h"
#include "powerreadingsstoppednote.h"
#include "runners/utilshalvanestatus.h"
#include "utilshidingwidget.h"
#include "utilsmisc.h"
#include "utilssingleinstance.h"
#include "utilstabwidget.h"

#include <QDoubleSpinBox>
#include <QFrame>
#include <QGridLayout>
#include <QLabel>
#include <QScrollArea>
#include <QScrollBar>
#include <QSettings>
#include <QToolButton>
#include <QVBoxLayout>
#include <QtEndian>

#include <cmath>
#include <cstring>

// Q_INIT_RESOURCE declares a function of its own and so cannot be used inside a namespace; this
// helper therefore stays at file scope, outside the anonymous namespace below.
static void initPowerResources()
{
    Q_INIT_RESOURCE(power);
}

namespace {
const QString kUnknownPowerModule = QStringLiteral("Unknown power module.");
// Group and key together locate the stored thresholds. loadThresholds and saveThresholds must use
// the same pair; after a change of either, values stored earlier are no longer found and the
// defaults apply.
const QString kGroup = QStringLiteral("TPowerThresholdsData");
const QString kKey = QStringLiteral("PowerThresholds");
const QString kGreyIcon = QStringLiteral(":/images/dockbus-64x64-grey.png");
const QString kBlueIcon = QStringLiteral(":/images/dockbus-64x64-blue.png");
const QString kHideTip = QStringLiteral("Hide dockBUS socket options");
const QString kShowTip = QStringLiteral("Show dockBUS socket options");
// Sockets use outputs 1 to 5 for their 3.3 V lines and 7 to 11 for their 5 V lines; number 6
// belongs to no socket line here.
constexpr int kSocket5VFirstOutput = 7;
constexpr int kNoteMargin = 8;

QString fixed(float value, int decimals = 4)
{
    return QString::number(double(value), 'f', decimals);
}

QLabel *titleLabel(const QString &name, const QString &text, QWidget *parent)
{
    auto *label = new QLabel(text, parent);
    label->setObjectName(name);
    label->setAlignment(Qt::AlignCenter);
    label->setProperty("title", true);
    return label;
}
} // namespace

PowerFirboardOutputsWidget::PowerFirboardOutputsWidget(QWidget *parent)
    : QWidget(parent)
{
    // Has to run before the first QIcon is made from a ":/images" path below, or the icon files
    // could not be found.
    initPowerResources();
    setWindowTitle(QStringLiteral("Form"));
    resize(438, 576);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    // Both notes go into the layout ahead of the tab widget, so they appear above it whichever tab
    // is open. The monitoring note hides itself in its own constructor.
    note_monitoringOff = new PowerMonitoringOffNote(this);
    note_monitoringOff->setContentsMargins(kNoteMargin, kNoteMargin, kNoteMargin, kNoteMargin);
    layout->addWidget(note_monitoringOff);
    note_readingsStopped = new PowerReadingsStoppedNote(this);
    note_readingsStopped->setContentsMargins(kNoteMargin, kNoteMargin, kNoteMargin, kNoteMargin);
    layout->addWidget(note_readingsStopped);
    tabWidget_ = new UtilsTabWidget(this);
    tabWidget_->setObjectName(QStringLiteral("tabWidget"));
    // Its tab bar is the one way to the dockBUS tab: a Tab stop, not a click target only.
    tabWidget_->setFocusPolicy(Qt::TabFocus);
    layout->addWidget(tabWidget_);

    tab_boardTarget = new QWidget;
    tab_boardTarget->setObjectName(QStringLiteral("tab_boardTarget"));
    auto *boardLayout = new QVBoxLayout(tab_boardTarget);
    boardLayout->setContentsMargins(40, 20, 40, 0);
    widget_targetBoard = new PowerBoardTargetWidget(tab_boardTarget);
    widget_targetBoard->setObjectName(QStringLiteral("widget_targetBoard"));
    widget_targetBoard->setMinimumWidth(320);
    boardLayout->addWidget(widget_targetBoard);
    boardLayout->addStretch();
    tabWidget_->addTab(tab_boardTarget, QStringLiteral("Board / Target"));

    tab_dockBus = new QWidget;
    tab_dockBus->setObjectName(QStringLiteral("tab_dockBus"));
    auto *dockLayout = new QVBoxLayout(tab_dockBus);
    // Narrow side margins: a socket's two rails side by side need nearly the whole width of the
    // widest window; in a narrower one the list scrolls sideways rather than cut their values.
    dockLayout->setContentsMargins(20, 20, 20, 20);
    dockLayout->setSpacing(20);
    auto *grid = new QGridLayout;
    grid->setObjectName(QStringLiteral("gridLayout_expandButton"));
    grid->setHorizontalSpacing(0);
    grid->setVerticalSpacing(3);
    // Object names by column, counting down from left to right: "dockBUS 1" gets label_5 and
    // "dockBUS 5" gets label. The list needs one entry for each of the kSockets columns, because
    // at(c) does not accept an index beyond the end.
    const QStringList labelNames{QStringLiteral("label_5"), QStringLiteral("label_4"),
                                 QStringLiteral("label_3"), QStringLiteral("label_2"),
                                 QStringLiteral("label")};
    for (int c = 0; c < kSockets; ++c) {
        const QString name = QStringLiteral("dockBUS %1").arg(c + 1);
        QLabel *label = titleLabel(labelNames.at(c), name, tab_dockBus);
        label->setProperty("font-size", QStringLiteral("level1"));
        grid->addWidget(label, 0, c);
        auto *button = new QToolButton(tab_dockBus);
        button->setObjectName(QStringLiteral("toolButton_dockBus%1").arg(c + 1));
        button->setText(name);
        button->setToolButtonStyle(Qt::ToolButtonIconOnly);
        button->setIcon(QIcon(kGreyIcon));
        button->setIconSize(QSize(19, 19));
        button->setCheckable(true);
        button->setFocusPolicy(Qt::TabFocus);
        button->setMinimumHeight(27);
        button->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        button->setShortcut(QKeySequence(QStringLiteral("Enter")));
        button->setProperty("power-object-type", QStringLiteral("expand-button"));
        // The properties mark only the outer corners of the button row as rounded: the left ones
        // on the first button, the right ones on the last. The buttons between keep square
        // corners.
        button->setProperty("border-radius", false);
        if (c == 0) {
            button->setProperty("border-top-left-radius", true);
            button->setProperty("border-bottom-left-radius", true);
        } else if (c == kSockets - 1) {
            button->setProperty("border-top-right-radius", true);
            button->setProperty("border-bottom-right-radius", true);
        }
        grid->addWidget(button, 1, c);
        // Appended in column order, so index c belongs to socket c + 1. socketButton(n) and
        // socketIconPath(n) rely on this when they read entry n - 1.
        socketButtons << button;
        socketIcons << kGreyIcon;
    }
    dockLayout->addLayout(grid);
    scrollArea_dockBusList = new QScrollArea(tab_dockBus);
    scrollArea_dockBusList->setObjectName(QStringLiteral("scrollArea_dockBusList"));
    // The area stretches its contents to the viewport and scrolls only when they need more room
    // than that.
    scrollArea_dockBusList->setWidgetResizable(true);
    scrollArea_dockBusList->setProperty("background-color", QStringLiteral("transparent"));
    // The sockets' controls in it are the Tab stops, and the area scrolls to the one that takes
    // the focus: a stop of its own would show nothing.
    scrollArea_dockBusList->setFocusPolicy(Qt::NoFocus);
    // Created without a parent because setWidget, called once the list is complete, hands
    // ownership to the scroll area.
    auto *contents = new QWidget;
    contents->setObjectName(QStringLiteral("scrollAreaWidgetContents"));
    auto *listLayout = new QVBoxLayout(contents);
    listLayout->setContentsMargins(0, 0, 3, 0);
    auto *topLine = new QFrame(contents);
    topLine->setObjectName(QStringLiteral("line_dockBusListTop"));
    topLine->setFrameShape(QFrame::HLine);
    topLine->setFrameShadow(QFrame::Sunken);
    topLine->setMaximumHeight(1);
    topLine->setProperty("frame-type", QStringLiteral("line-horizontal"));
    topLine->setProperty("frame-border-color", QStringLiteral("dark"));
    listLayout->addWidget(topLine);
    for (int n = 1; n <= kSockets; ++n) {
        auto *section = new PowerDockbusWidget(contents);
        section->setObjectName(QStringLiteral("widget_dockBus%1").arg(n));
        listLayout->addWidget(section);
        // Same indexing as the buttons: socket(n) reads entry n - 1, and an n outside 1 to 5 gives
        // a null pointer.
        sockets << section;
    }
    auto *bottom = new QFrame(contents);
    bottom->setObjectName(QStringLiteral("frame_dockBusListBottom"));
    bottom->setFrameShape(QFrame::StyledPanel);
    bottom->setFrameShadow(QFrame::Raised);
    bottom->setProperty("frame-border-color", QStringLiteral("dark"));
    auto *bottomLayout = new QVBoxLayout(bottom);
    // Starts out visible along with its frame; the first socket expanded further down hides it
    // through socketButtonToggled.
    label_titleEmptyList = titleLabel(QStringLiteral("label_titleEmptyList"),
                                      QStringLiteral("ALL  PORTS  ARE  HIDDEN"), bottom);
    label_titleEmptyList->setMinimumHeight(1);
    bottomLayout->addWidget(label_titleEmptyList);
    listLayout->addWidget(bottom);
    listLayout->addSpacing(10);
    // Takes up the spare height, so the sections stay packed at the top when some are collapsed.
    listLayout->addStretch();
    scrollArea_dockBusList->setWidget(contents);
    dockLayout->addWidget(scrollArea_dockBusList);
    tabWidget_->addTab(tab_dockBus, QStringLiteral("dockBUS"));
    // Stops one short of the last button, since each step links a button to its right-hand
    // neighbour: four links chain the five buttons.
    for (int c = 0; c + 1 < kSockets; ++c)
        setTabOrder(socketButtons.at(c), socketButtons.at(c + 1));
    tabWidget_->setCurrentIndex(0);

    setObjectName(QStringLiteral("Outputs"));
    for (int n = 1; n <= kSockets; ++n) {
        PowerDockbusControlWidget *control = socket(n)->getControlWidget();
        socket(n)->setTitle(QStringLiteral("dockBUS %1").arg(n));
        // These numbers identify the socket's two lines as outputs: socket 3 gets 3 for its 3.3 V
        // line and 3 + 7 - 1 = 9 for its 5 V line.
        control->setLine3VOutput(uchar(n));
        control->setLine5VOutput(uchar(n + kSocket5VFirstOutput - 1));
        // The codes must match the threshold entries in PowerFirboardReading::statusTexts, which
        // are built with the same sums. Socket 3 gets 0x8011 for 3.3 V and 0x8017 for 5 V.
        control->setThresholdCodes(0x800E + n, 0x8014 + n);
        connect(control, &PowerDockbusControlWidget::signalBlockSignals, this,
                &PowerFirboardOutputsWidget::slotBlockSignals);
        // The lambdas capture n by value, since the loop variable is gone by the time a signal
        // arrives.
        connect(control, &PowerDockbusControlWidget::signalWidgetToggled, this,
                [this, n](bool checked) { setSocketIcon(n, checked); });
        connect(socketButton(n), &QToolButton::toggled, this,
                [this, n](bool checked) { socketButtonToggled(n, checked); });
    }
    connect(widget_targetBoard, &PowerBoardTargetWidget::signalBlockSignals, this,
            &PowerFirboardOutputsWidget::slotBlockSignals);
    // Done after the toggled connections on purpose: the buttons start unchecked, so each
    // setChecked(true) emits toggled and runs socketButtonToggled. That expands the section and
    // brings expandedSockets to 5; checked any earlier, the buttons and the count would disagree.
    for (int n = 1; n <= kSockets; ++n) {
        socketButton(n)->setChecked(true);
        socketButton(n)->setToolTip(kHideTip);
    }
    boardTargetOverlay = new UtilsHidingWidget(tab_boardTarget);
    boardTargetOverlay->SetInfoText(kUnknownPowerModule);
    boardTargetOverlay->hide();
    dockBusOverlay = new UtilsHidingWidget(tab_dockBus);
    dockBusOverlay->SetInfoText(kUnknownPowerModule);
    dockBusOverlay->hide();
    // Must come before the boxes are connected to saveThresholds. Otherwise the first value loaded
    // would trigger a save, which copies all ten controls into thresholdsData and so replaces the
    // entries of the sockets still waiting to be loaded.
    loadThresholds();
    // Every accepted change is kept at once, not only when the page goes.
    for (int n = 1; n <= kSockets; ++n) {
        PowerDockbusControlWidget *control = socket(n)->getControlWidget();
        for (QDoubleSpinBox *box : {control->threshold3VBox(), control->threshold5VBox()})
            connect(box, qOverload<double>(&QDoubleSpinBox::valueChanged), this,
                    [this] { saveThresholds(); });
    }
    UtilsMisc().SetProperty(scrollArea_dockBusList->verticalScrollBar(), "scrollbar-type",
                            QStringLiteral("widget-list"));
}

// The sockets' controls are child widgets, which the QWidget destructor deletes after this body
// has finished, so saveThresholds can still read them here.
PowerFirboardOutputsWidget::~PowerFirboardOutputsWidget()
{
    delete boardTargetOverlay;
    delete dockBusOverlay;
    saveThresholds();
}

// expandedSockets counts the checked buttons and stays within 0 to 5, because toggled is emitted
// only on a real change of state. The empty-list title changes only at the edges: hidden when the
// count leaves 0, shown when it returns to 0.
void PowerFirboardOutputsWidget::socketButtonToggled(int n, bool checked)
{
    socket(n)->setExpanded(checked);
    socketButton(n)->setToolTip(checked ? kHideTip : kShowTip);
    if (checked) {
        if (expandedSockets == 0)
            label_titleEmptyList->hide();
        ++expandedSockets;
    } else {
        --expandedSockets;
        if (expandedSockets == 0)
            label_titleEmptyList->show();
    }
}

// Runs when a control reports signalWidgetToggled, so the icon is independent of whether the
// section is expanded. The path is stored next to the icon for socketIconPath to return.
void PowerFirboardOutputsWidget::setSocketIcon(int n, bool lit)
{
    socketIcons[n - 1] = lit ? kBlueIcon : kGreyIcon;
    socketButton(n)->setIcon(QIcon(socketIcons.at(n - 1)));
}

// Call this once for a driver: the connections are not made unique, so a second call would deliver
// each request twice. The board panel and both lines of every socket end in the same slot,
// slotSwitchPowerOutput.
void PowerFirboardOutputsWidget::connectToDriver(PowerFirboardDriver *driver)
{
    connect(widget_targetBoard, &PowerBoardTargetWidget::signalSwitchClicked, driver,
            &PowerDriver::slotSwitchPowerOutput);
    connect(widget_targetBoard, &PowerBoardTargetWidget::signalSetVoltage, driver,
            &PowerDriver::slotSetVoltage);
    // Naming the driver as the context object drops the connection when the driver is destroyed,
    // so the captured pointer is not used after that.
    connect(widget_targetBoard, &PowerBoardTargetWidget::signalSetBatteryOptions, driver,
            [driver](int milliamps) {
                // A negative value becomes 0 before the conversion; cast directly, -1 would turn
                // into 4294967295 mA.
                driver->slotSetBatteryOptions(uint32_t(qMax(milliamps, 0)));
            });
    for (PowerDockbusWidget *section : sockets) {
        PowerDockbusControlWidget *control = section->getControlWidget();
        connect(control, &PowerDockbusControlWidget::signalSwitchLine3VClicked, driver,
                &PowerDriver::slotSwitchPowerOutput);
        connect(control, &PowerDockbusControlWidget::signalSwitchLine5VClicked, driver,
                &PowerDriver::slotSwitchPowerOutput);
    }
}

// Each overlay is visible exactly when its tab is disabled. The two notes above the tabs are left
// alone.
void PowerFirboardOutputsWidget::enableControls(bool enable)
{
    tab_boardTarget->setEnabled(enable);
    boardTargetOverlay->setVisible(!enable);
    tab_dockBus->setEnabled(enable);
    dockBusOverlay->setVisible(!enable);
}

void PowerFirboardOutputsWidget::setMonitoringOffNoteVisible(bool visible)
{
    note_monitoringOff->setVisible(visible);
}

void PowerFirboardOutputsWidget::showReadingsStopped(const QString &reason,
                                                     const QTime &lastReading)
{
    note_readingsStopped->showStopped(reason, lastReading);
}

void PowerFirboardOutputsWidget::hideReadingsStopped()
{
    note_readingsStopped->hide();
}

void PowerFirboardOutputsWidget::clearMeasurements()
{
    widget_targetBoard->clearMeasurements();
    for (PowerDockbusWidget *section : sockets)
        section->getControlWidget()->clearMeasurements();
}

// Mutes only the board and target panel: while blocked, its switch, voltage and battery option
// signals do not reach the driver. The socket controls call this too, but their own signals are
// unaffected.
void PowerFirboardOutputsWidget::slotBlockSignals(bool block)
{
    widget_targetBoard->blockSignals(block);
}

// The flag decides whether slotUpdateMonitoringData compares currents at all. It starts as false,
// so no notification is raised until this slot turns it on; the threshold values themselves are
// not changed here.
void PowerFirboardOutputsWidget::slotThresholdsEnabled(bool enable)
{
    thresholdsEnabled = enable;
    for (PowerDockbusWidget *section : sockets)
        section->getControlWidget()->setThresholdsEnabled(enable);
}

// Expects currents in mA, the unit of the thresholds. The state is not remembered between calls,
// so a line that stays over its threshold is notified again with each reading, and one reading can
// raise up to ten notifications.
void PowerFirboardOutputsWidget::slotUpdateMonitoringData(TMonitoringData m)
{
    for (int n = 1; n <= kSockets; ++n) {
        PowerDockbusControlWidget *c = socket(n)->getControlWidget();
        const int i = n - 1;
        c->setLine3VState(m.Dockbus3V3On[i]);
        // The voltage has no socket index: one value for the 3.3 V rail is shown at all five
        // sockets, and likewise one for the 5 V rail. Only states and currents differ by socket.
        c->setVoltage3V(fixed(m.Dockbus3V3Voltage));
        c->setCurrent3V(fixed(m.Dockbus3V3Current[i]));
        c->setLine5VState(m.Dockbus5VOn[i]);
        c->setVoltage5V(fixed(m.Dockbus5VVoltage));
        c->setCurrent5V(fixed(m.Dockbus5VCurrent[i]));
        if (thresholdsEnabled) {
            // The limit is read from the control, so an edit counts from the next reading on. The
            // comparison is strict: at a threshold of 2000, a current of 2000 raises nothing while
            // 2000.5 does.
            if (double(m.Dockbus3V3Current[i]) > c->getThreshold3V())
                emit signalThresholdNotification(c->getThreshold3VCode());
            if (double(m.Dockbus5VCurrent[i]) > c->getThreshold5V())
                emit signalThresholdNotification(c->getThreshold5VCode());
        }
    }
    widget_targetBoard->setSwitchState(m.BoardTargetPowerOn);
    widget_targetBoard->setVoltage(fixed(m.BoardVoltage));
    widget_targetBoard->setBoardCurrent(fixed(m.BoardCurrent));
    widget_targetBoard->setTargetCurrent(fixed(m.TargetCurrent));
    widget_targetBoard->setCurrentRange(m.TargetCurrentRangeHigh);
    // Three decimals are enough, because decode produces this voltage in steps of 0.001 V.
    widget_targetBoard->setVtrefValue(fixed(m.VtrefVoltage, 3));
    widget_targetBoard->setChargingCurrent(QString::number(m.ChargingCurrent));
}

// Writes the bit pattern of each float in a fixed byte order, so the 40 bytes do not depend on the
// host. The default 2000.0 has the bits 0x44FA0000 and is stored as 00 00 FA 44.
QByteArray PowerFirboardOutputsWidget::encodeThresholds(const TPowerThresholdsData &data)
{
    QByteArray bytes(TPowerThresholdsData::kCount * 4, '\0');
    for (int i = 0; i < TPowerThresholdsData::kCount; ++i) {
        quint32 bits;
        // memcpy takes the bits over unchanged; a cast would convert the number, and reading it
        // through a quint32 pointer would break the aliasing rules.
        std::memcpy(&bits, &data.thresholds[i], sizeof bits);
        qToLittleEndian<quint32>(bits, bytes.data() + 4 * i);
    }
    return bytes;
}

// Checks the length before touching out, so a refused array leaves it as it was. With the right
// length each entry is judged alone, and a bad one does not discard the other nine.
bool PowerFirboardOutputsWidget::decodeThresholds(const QByteArray &bytes,
                                                  TPowerThresholdsData *out)
{
    if (bytes.size() != TPowerThresholdsData::kCount * 4)
        return false;
    for (int i = 0; i < TPowerThresholdsData::kCount; ++i) {
        const quint32 bits = qFromLittleEndian<quint32>(bytes.constData() + 4 * i);
        float value;
        // The limits are inclusive, and the default is also the upper one: 0 and 2000 are kept,
        // while -1, 2500, an infinity or NaN becomes 2000.
        std::memcpy(&value, &bits, sizeof value);
        // A value the spin boxes could not hold was not the user's: the default stands for it.
        out->thresholds[i]
                = std::isfinite(value) && value >= 0.0f && value <= TPowerThresholdsData::kDefault
                ? value
                : TPowerThresholdsData::kDefault;
    }
    return true;
}

void PowerFirboardOutputsWidget::loadThresholds()
{
    const std::unique_ptr<QSettings> settings = UtilsSingleInstance::openSettings();
    settings->beginGroup(kGroup);
    // A key that was never stored yields an empty array, which fails the length check in
    // decodeThresholds and so leads to the defaults.
    const QByteArray stored = settings->value(kKey).toByteArray();
    settings->endGroup();
    TPowerThresholdsData loaded;
    if (!decodeThresholds(stored, &loaded))
        loaded = TPowerThresholdsData();
    thresholdsData = loaded;
    for (int n = 1; n <= kSockets; ++n) {
        PowerDockbusControlWidget *control = socket(n)->getControlWidget();
        // Two entries per socket, 3.3 V first: socket 1 uses 0 and 1, socket 3 uses 4 and 5.
        // saveThresholds must keep the same order.
        control->setThreshold3V(double(thresholdsData.thresholds[2 * n - 2]));
        control->setThreshold5V(double(thresholdsData.thresholds[2 * n - 1]));
    }
}

// Collects all ten values from the controls, whichever one changed, and stores them as a single
// array. It runs on each change of a box and once more from the destructor.
void PowerFirboardOutputsWidget::saveThresholds()
{
    for (int n = 1; n <= kSockets; ++n) {
        PowerDockbusControlWidget *control = socket(n)->getControlWidget();
        thresholdsData.thresholds[2 * n - 2] = float(control->getThreshold3V());
        thresholdsData.thresholds[2 * n - 1] = float(control->getThreshold5V());
    }
    const std::unique_ptr<QSettings> settings = UtilsSingleInstance::openSettings();
    settings->beginGroup(kGroup);
    settings->setValue(kKey, encodeThresholds(thresholdsData));
    settings->endGroup();
    UtilsSingleInstance::saveSettings(*settings);
}

// Each call creates its own presenter, which deletes itself once its dialog has closed. That
// connection is made before Start, so a close reported during Start is not missed.
void PowerFirboardOutputsWidget::slotShowMessage(QString message)
{
    auto *presenter = new UtilsHalvaneStatus(
            nullptr, UtilsHalvaneStatus::STATUS_FLAG_AUTH | UtilsHalvaneStatus::STATUS_FLAG_MISC);
    connect(presenter, &UtilsHalvaneStatus::SignalStatusDialogClosed, presenter,
            &QObject::deleteLater);
    presenter->Start(1, message, this);
}
