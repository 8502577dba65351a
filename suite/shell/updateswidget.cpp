/*
 * Builds the three tabs of the updates page and keeps them in step with the update checker and two
 * plug-ins. On the suite tab a click shows a spinner and starts the checker, whose result signal
 * closes the spinner and picks the button, tip and changes text. The firmware tabs begin with
 * placeholder widgets, and showing the page swaps in what the plug-ins supply: the scan page once,
 * the power widget whenever it differs from the current one. Tab indexes 0, 1 and 2 follow from
 * the order of the addTab calls, and both this code and the listener rely on them.
 */
#include "updateswidget.h"

#include "powerinterface.h"
#include "scandeviceinterface.h"
#include "updateslistener.h"
#include "utilshelpcontextmenu.h"
#include "utilsmisc.h"
#include "utilsnotifications.h"
#include "utilstabwidget.h"
#include "utilswaitingspinner.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLayout>
#include <QStackedWidget>
#include <QToolButton>
#include <QVBoxLayout>

namespace {
const QString kCheckTip = QStringLiteral(
        "<html><head/><body><p>Click on <span style=\" font-weight:600;\">CHECK FOR "
        "UPDATES</span> to find out whether new version of application is "
        "available.</p></body></html>");
const QString kRunUpdateTip = QStringLiteral(
        "<html><head/><body><p>A new version of application is available. Click on "
        "<span style=\" font-weight:600;\">RUN UPDATE</span> to install it.</p></body></html>");

// The line is a child of `parent` but in no layout yet; the caller places it.
QFrame *separator(QWidget *parent, const QString &name)
{
    auto *line = new QFrame(parent);
    line->setObjectName(name);
    line->setFrameShape(QFrame::HLine);
    line->setFixedHeight(1);
    line->setProperty("frame-type", QStringLiteral("line-horizontal"));
    line->setProperty("frame-border-color", QStringLiteral("gradient-delimiter"));
    return line;
}

// Gives `page` a layout without margins that holds just the button. The minimum width of 172
// equals that of the stacked widget, so both buttons take the same place when the pages switch.
QToolButton *stackButton(QWidget *page, const QString &name, const QString &text)
{
    auto *layout = new QVBoxLayout(page);
    layout->setContentsMargins(0, 0, 0, 0);
    auto *button = new QToolButton(page);
    button->setObjectName(name);
    button->setText(text);
    button->setMinimumWidth(172);
    button->setProperty("height-size", QStringLiteral("level3"));
    layout->addWidget(button);
    return button;
}
} // namespace

UpdatesWidget::UpdatesWidget(QWidget *parent)
    : QWidget(parent)
{
    // Has to run first: the lines below use the tab widget, the tabs and the power placeholder it
    // creates.
    buildForm();
    setObjectName(QStringLiteral("Updates"));
    // The power tab stays disabled until setPowerUpdateWidget receives a widget.
    tabWidget->setTabEnabled(2, false);
    // Taken while the placeholder is still the current widget; setPowerUpdateWidget later gives
    // this policy to each widget it puts in.
    powerWidgetSizePolicy = currentPowerWidget->sizePolicy();
    helpMenus.append(new UtilsHelpContextMenu(tab_suite,
                                              QStringLiteral("brisktap_suite.htm#suite_tab")));
    helpMenus.append(new UtilsHelpContextMenu(
            tab_powerFw, QStringLiteral("brisktap_suite.htm#power_module_tab")));
    updateChecker = UpdateApplication::getInstance();
    // With the page as receiver, Qt drops this connection when the page is destroyed, so a late
    // result can't reach a dead page.
    connect(updateChecker, &UpdateApplication::signalCheckUpdateStatus, this,
            &UpdatesWidget::slotCheckUpdateFinished);
    listener = new UpdatesListener(tabWidget);
    // Owned by the page: the centre reaches it by a connection, which ends with it.
    listener->setParent(this);
    UtilsNotifications::getInstance().registerListener(listener);
}

UpdatesWidget::~UpdatesWidget()
{
    // The list holds QPointers, so a menu already destroyed reads as null and is skipped.
    for (const QPointer<UtilsHelpContextMenu> &menu : std::as_const(helpMenus)) {
        if (menu)
            menu->deleteLater();
    }
}

void UpdatesWidget::buildForm()
{
    auto *verticalLayout = new QVBoxLayout(this);
    verticalLayout->setContentsMargins(0, 0, 0, 0);
    tabWidget = new UtilsTabWidget(this);
    tabWidget->setObjectName(QStringLiteral("tabWidget"));
    verticalLayout->addWidget(tabWidget);

    tab_suite = new QWidget;
    tab_suite->setObjectName(QStringLiteral("tab_suite"));
    auto *suiteLayout = new QVBoxLayout(tab_suite);
    suiteLayout->setContentsMargins(9, 20, 9, 9);
    auto *frame_tip = new QFrame(tab_suite);
    frame_tip->setObjectName(QStringLiteral("frame_tip"));
    frame_tip->setFrameShape(QFrame::NoFrame);
    auto *tipLayout = new QHBoxLayout(frame_tip);
    label_tip = new QLabel(frame_tip);
    label_tip->setObjectName(QStringLiteral("label_tip"));
    label_tip->setEnabled(false);
    label_tip->setMinimumSize(360, 50);
    label_tip->setTextFormat(Qt::RichText);
    label_tip->setAlignment(Qt::AlignCenter);
    label_tip->setWordWrap(true);
    label_tip->setProperty("title", true);
    label_tip->setProperty("font-size", QStringLiteral("large"));
    label_tip->setText(kCheckTip);
    tipLayout->addStretch(1);
    tipLayout->addWidget(label_tip);
    tipLayout->addStretch(1);
    suiteLayout->addWidget(frame_tip);
    suiteLayout->addWidget(separator(tab_suite, QStringLiteral("line_2")));
    label_whatsnew = new QLabel(tab_suite);
    label_whatsnew->setObjectName(QStringLiteral("label_whatsnew"));
    // The changes text comes from the maintenance tool's reply: shown as it is, never as markup.
    label_whatsnew->setTextFormat(Qt::PlainText);
    label_whatsnew->setWordWrap(true);
    label_whatsnew->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    label_whatsnew->setProperty("title", true);
    label_whatsnew->setProperty("font-size", QStringLiteral("large"));
    // Stretch 1 gives the changes text the spare height and keeps the button row at the bottom.
    suiteLayout->addWidget(label_whatsnew, 1);
    suiteLayout->addWidget(separator(tab_suite, QStringLiteral("line_5")));
    auto *buttonRow = new QHBoxLayout;
    stackedWidget = new QStackedWidget(tab_suite);
    stackedWidget->setObjectName(QStringLiteral("stackedWidget"));
    stackedWidget->setMinimumWidth(172);
    stackedWidget->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    auto *page = new QWidget;
    page->setObjectName(QStringLiteral("page"));
    toolButton_checkUpdates = stackButton(page, QStringLiteral("toolButton_checkUpdates"),
                                          QStringLiteral("CHECK FOR UPDATES"));
    auto *page_2 = new QWidget;
    page_2->setObjectName(QStringLiteral("page_2"));
    toolButton_runUpdater = stackButton(page_2, QStringLiteral("toolButton_runUpdater"),
                                        QStringLiteral("RUN UPDATE"));
    // The order sets the indexes slotCheckUpdateFinished uses: 0 offers the check, 1 the update.
    stackedWidget->addWidget(page);
    stackedWidget->addWidget(page_2);
    stackedWidget->setCurrentIndex(0);
    buttonRow->addStretch(1);
    buttonRow->addWidget(stackedWidget);
    buttonRow->addStretch(1);
    suiteLayout->addLayout(buttonRow);
    suiteLayout->addSpacing(9);
    tabWidget->addTab(tab_suite, QStringLiteral("Suite"));

    tab_brisktapFw = new QWidget;
    tab_brisktapFw->setObjectName(QStringLiteral("tab_brisktapFw"));
    auto *firmwareLayout = new QVBoxLayout(tab_brisktapFw);
    firmwareLayout->setContentsMargins(0, 0, 0, 0);
    auto *widget_tmpHalvaneFw = new QWidget(tab_brisktapFw);
    widget_tmpHalvaneFw->setObjectName(QStringLiteral("widget_tmpHalvaneFw"));
    firmwareLayout->addWidget(widget_tmpHalvaneFw);
    // Non-null means the scan plug-in's page is still to be embedded; showEvent clears it after
    // the swap.
    scanPlaceholder = widget_tmpHalvaneFw;
    tabWidget->addTab(tab_brisktapFw, QStringLiteral("BRISKTAP"));

    tab_powerFw = new QWidget;
    tab_powerFw->setObjectName(QStringLiteral("tab_powerFw"));
    auto *powerLayout = new QVBoxLayout(tab_powerFw);
    powerLayout->setContentsMargins(0, 0, 0, 0);
    auto *widget_tmpPowerFw = new QWidget(tab_powerFw);
    widget_tmpPowerFw->setObjectName(QStringLiteral("widget_tmpPowerFw"));
    powerLayout->addWidget(widget_tmpPowerFw);
    currentPowerWidget = widget_tmpPowerFw;
    tabWidget->addTab(tab_powerFw, QStringLiteral("Power Module"));
    tabWidget->setCurrentIndex(0);

    // The slot names also fit QMetaObject::connectSlotsByName; calling that as well would run each
    // slot twice per click.
    connect(toolButton_checkUpdates, &QToolButton::clicked, this,
            &UpdatesWidget::on_toolButton_checkUpdates_clicked);
    connect(toolButton_runUpdater, &QToolButton::clicked, this,
            &UpdatesWidget::on_toolButton_runUpdater_clicked);
}

void UpdatesWidget::on_toolButton_checkUpdates_clicked()
{
    auto *spinner = new UtilsWaitingSpinner(this, QStringLiteral("Operation in progress..."));
    spinner->setObjectName(QStringLiteral("Spinner"));
    // Connected before the check starts, so the spinner is already listening when the result
    // comes. Each click makes its own spinner, and one signal closes them all.
    connect(this, &UpdatesWidget::signalSpinnerClose, spinner, &QWidget::close);
    spinner->show();
    emit signalShowAppUpdateIcon(false);
    updateChecker->startCheck();
}

void UpdatesWidget::on_toolButton_runUpdater_clicked()
{
    updateChecker->showUpdateDialog(this);
}

void UpdatesWidget::slotCheckUpdateFinished(
        UpdateApplication::APPLICATION_UPDATE_STATUS argUpdateStatus)
{
    // Comes before the status is looked at, so the spinner goes on failure as well as on success.
    emit signalSpinnerClose();
    if (argUpdateStatus == UpdateApplication::STATUS_NEW_VERSION) {
        label_whatsnew->setText(updateChecker->getChanges());
        stackedWidget->setCurrentIndex(1);
        // The tip names the button that is there now.
        label_tip->setText(kRunUpdateTip);
        // With the page out of view the new button would go unseen, so a notice is raised instead;
        // the listener selects tab 0 when that notice is carried out.
        if (!isVisible())
            UtilsNotifications::getInstance().addNotification(NOTIFICATION_NEW_SUITE_VERSION);
        return;
    }
    stackedWidget->setCurrentIndex(0);
    label_tip->setText(kCheckTip);
    // Results without a new version open a dialog only over a visible page; otherwise they pass
    // silently.
    if (isVisible())
        updateChecker->showUpdateDialog(this);
}

void UpdatesWidget::showEvent(QShowEvent *event)
{
    if (scanPlugin && scanPlaceholder) {
        // A null page leaves the placeholder in position, and the next show asks again.
        if (QWidget *firmwarePage = scanPlugin->getBootloaderWidget()) {
            UtilsMisc().ReplaceWidgets(scanPlaceholder, firmwarePage);
            tab_brisktapFw->setStyleSheet(QStringLiteral("QTabWidget::pane{border: 0px; }"));
            tabWidget->setTabToolTip(1, QStringLiteral("Update BRISKTAP firmware"));
            // Changing the parent hides a widget in Qt, which is why show() follows.
            if (firmwarePage->parentWidget() != tab_brisktapFw)
                firmwarePage->setParent(tab_brisktapFw);
            firmwarePage->show();
            scanPlaceholder = nullptr;
        }
    }
    if (powerPlugin) {
        QWidget *widget = powerPlugin->getUpdateWidget();
        // An unchanged widget is left alone. On a first show where the plug-in gives null, the
        // placeholder still differs from null, so the tab is cleared once; later nulls then match
        // and do nothing.
        if (widget != currentPowerWidget.data())
            setPowerUpdateWidget(widget);
    }
    QWidget::showEvent(event);
}

void UpdatesWidget::setPowerUpdateWidget(QWidget *widget)
{
    QLayout *layout = tab_powerFw->layout();
    if (widget) {
        tabWidget->setTabEnabled(2, true);
        tabWidget->setTabToolTip(2, QStringLiteral("Update power module firmware"));
        // False when no widget is current or the current one is no longer in this layout; the new
        // widget is then simply added.
        if (currentPowerWidget && layout->indexOf(currentPowerWidget) >= 0) {
            // replaceWidget hands back the layout item of the old widget, which the caller must
            // delete; the old widget itself survives and is dealt with below.
            delete layout->replaceWidget(currentPowerWidget, widget, Qt::FindChildrenRecursively);
            // The placeholder is the page's own; a widget of the plug-in is the plug-in's.
            if (currentPowerWidget->objectName() == QLatin1String("widget_tmpPowerFw"))
                currentPowerWidget->deleteLater();
            else
                currentPowerWidget->hide();
        } else {
            layout->addWidget(widget);
        }
        widget->setSizePolicy(powerWidgetSizePolicy);
        // Needed for a widget that comes back, since it was hidden when it was swapped out.
        widget->show();
        currentPowerWidget = widget;
        return;
    }
    tabWidget->setTabEnabled(2, false);
    tabWidget->setTabToolTip(2, QStringLiteral("Approriate device not selected"));
    if (currentPowerWidget) {
        // Taking a widget out of a layout neither hides it nor changes its parent, so without the
        // steps below it would stay visible on the tab.
        layout->removeWidget(currentPowerWidget);
        if (currentPowerWidget->objectName() == QLatin1String("widget_tmpPowerFw"))
            currentPowerWidget->deleteLater();
        else
            currentPowerWidget->hide();
    }
    // With null here the next widget takes the addWidget branch above, and showEvent sees any
    // non-null widget as a change.
    currentPowerWidget = nullptr;
}
