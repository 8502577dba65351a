/*
 * Builds the options page, fills it from a new OptionsData and passes later changes on: a box's
 * slot stores the value, then time-outs go to the engine and the theme to the main widgets. The
 * theme and update boxes are connected by name at the end of buildForm, the time-out boxes only
 * after the stored values are shown. When the engine reports another MCU, the operation rows are
 * replaced, and the label widths and the Tab order are worked out again. The options live as long
 * as the page, which saves them as it goes.
 */
#include "optionswidget.h"

#include "halvaneinterface.h"
#include "optionsdata.h"
#include "suiteformparts.h"
#include "targetdescriptor.h"
#include "targetoptionsform.h"
#include "utilshelpcontextmenu.h"
#include "utilsmisc.h"
#include "utilsstylesheet.h"

#include <QApplication>
#include <QComboBox>
#include <QFormLayout>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QSignalBlocker>
#include <QVBoxLayout>

#include <algorithm>

OptionsWidget::OptionsWidget(QWidget *parent, HalvaneInterface *engine_)
    : QWidget(parent)
    , engine(engine_)
{
    // The box pointers hold nothing usable until this has run. The options are still null at this
    // point, which the slots connected by name test for.
    buildForm();
    setObjectName(QStringLiteral("General"));
    options = new OptionsData;
    {
        // The first item added to an empty box becomes the current one. Without the blocker, the
        // theme slot would take "Dark" over as the choice and a stored "Light" would be lost
        // before it is shown.
        const QSignalBlocker blocker(comboBox_theme);
        comboBox_theme->addItems(options->getThemes().keys());
    }
    // Texts that are not items leave a box at its default. The boxes' own slots are connected
    // already, so a stored "Light" or "Enabled" stores what is stored.
    const auto show = [](QComboBox *box, const QString &text) {
        const int index = box->findText(text);
        if (index >= 0)
            box->setCurrentIndex(index);
    };
    show(comboBox_connectionTimeout, options->getConnectionTimeout());
    show(comboBox_scanTimeout, options->getScanTimeout());
    show(comboBox_theme, options->getThemeName());
    // The index follows the order in which buildForm adds the items: 0 is "Disabled" and 1 is
    // "Enabled". The slot of this box reads it the same way.
    comboBox_checkUpdates->setCurrentIndex(options->getCheckUpdates() ? 1 : 0);

    // The time-out boxes are not connected yet, so showing the stored values has told the engine
    // nothing; this call sends both at once.
    applyNetworkOptions();
    // With "Dark" stored, the box already stands at index 0 and sends no change, so the theme has
    // to be applied here as well.
    applyTheme();
    connect(comboBox_connectionTimeout, &QComboBox::currentTextChanged, this,
            &OptionsWidget::slotNetworkOptionsChanged);
    connect(comboBox_scanTimeout, &QComboBox::currentTextChanged, this,
            &OptionsWidget::slotNetworkOptionsChanged);
    // The engine is known only by its interface, so the cast finds its QObject side and the signal
    // is connected by its signature. A null engine leaves the slot unconnected; slotMCUChanged
    // relies on that, as it uses the engine without a test.
    if (auto *engineObject = dynamic_cast<QObject *>(engine))
        connect(engineObject, SIGNAL(SignalMcuChanged(QString, QString)), this,
                SLOT(slotMCUChanged(QString, QString)));
    helpMenus.append(new UtilsHelpContextMenu(comboBox_checkUpdates,
                                              QStringLiteral("brisktap_suite.htm#check_for_updates")));
    helpMenus.append(new UtilsHelpContextMenu(comboBox_connectionTimeout,
                                              QStringLiteral("brisktap_suite.htm#wifi_timeout")));
    helpMenus.append(new UtilsHelpContextMenu(comboBox_theme,
                                              QStringLiteral("brisktap_suite.htm#theme")));
    // alignSections takes the form's label width as its lower limit, so the width is set first.
    widget_targetOperation->setLabelWidth(130);
    alignSections();
}

OptionsWidget::~OptionsWidget()
{
    options->save();
    delete options;
}

// Creates the page from top to bottom: the operation section, then the suite section with its four
// rows. It needs no options and leaves the theme box empty.
void OptionsWidget::buildForm()
{
    setObjectName(QStringLiteral("OptionsWidget"));
    setWindowTitle(QStringLiteral("Form"));
    auto *verticalLayout_2 = new QVBoxLayout(this);
    verticalLayout_2->setContentsMargins(0, 0, 0, 0);
    auto *frame_main = new QFrame(this);
    frame_main->setObjectName(QStringLiteral("frame_main"));
    frame_main->setFrameShape(QFrame::StyledPanel);
    verticalLayout_2->addWidget(frame_main);
    auto *verticalLayout = new QVBoxLayout(frame_main);
    verticalLayout->setContentsMargins(40, 20, 40, 20);

    auto *frame_targetOptions = new QFrame(frame_main);
    frame_targetOptions->setObjectName(QStringLiteral("frame_targetOptions"));
    frame_targetOptions->setFrameShape(QFrame::StyledPanel);
    auto *horizontalLayout_2 = new QHBoxLayout(frame_targetOptions);
    horizontalLayout_2->setContentsMargins(0, 0, 0, 0);
    widget_targetOperation = new TargetOptionsForm(frame_targetOptions);
    widget_targetOperation->setObjectName(QStringLiteral("widget_targetOperation"));
    widget_targetOperation->setMinimumWidth(340);
    horizontalLayout_2->addWidget(widget_targetOperation);
    verticalLayout->addWidget(frame_targetOptions);
    verticalLayout->addSpacerItem(new QSpacerItem(20, 20, QSizePolicy::Minimum, QSizePolicy::Fixed));

    verticalLayout->addWidget(SuiteFormParts::sectionTitle(frame_main, "label_titleSuiteOptions",
                                                           QStringLiteral("Suite")));
    verticalLayout->addWidget(SuiteFormParts::delimiterLine(frame_main, "line_3"));
    verticalLayout->addSpacerItem(new QSpacerItem(20, 12, QSizePolicy::Minimum, QSizePolicy::Fixed));

    auto *frame_suiteOptions = new QFrame(frame_main);
    frame_suiteOptions->setObjectName(QStringLiteral("frame_suiteOptions"));
    frame_suiteOptions->setFrameShape(QFrame::StyledPanel);
    auto *horizontalLayout_3 = new QHBoxLayout(frame_suiteOptions);
    horizontalLayout_3->setContentsMargins(0, 0, 0, 0);
    horizontalLayout_3->addStretch(1);
    widget_3 = new QWidget(frame_suiteOptions);
    widget_3->setObjectName(QStringLiteral("widget_3"));
    widget_3->setMinimumWidth(340);
    auto *formLayout = new QFormLayout(widget_3);
    formLayout->setContentsMargins(0, 0, 0, 0);
    // The same room between label and field as in the operation section above.
    formLayout->setHorizontalSpacing(12);
    // Adds one labelled row to the suite section and returns its box. The box name is more than a
    // label: connectSlotsByName matches "comboBox_theme" with
    // on_comboBox_theme_currentTextChanged, so renaming one side alone cuts the connection.
    const auto row = [this, formLayout](const char *labelName, const QString &text,
                                            const QString &tip, const char *boxName,
                                            const QStringList &items) {
        auto *label = new QLabel(text, widget_3);
        label->setObjectName(QLatin1String(labelName));
        label->setToolTip(tip);
        label->setEnabled(false);
        label->setMinimumWidth(120);
        label->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
        label->setProperty("title", true);
        auto *box = new QComboBox(widget_3);
        box->setObjectName(QLatin1String(boxName));
        box->addItems(items);
        UtilsMisc::LabelControl(label, box);
        formLayout->addRow(label, box);
        return box;
    };
    const QStringList timeouts = OptionsData::timeoutChoices();
    comboBox_scanTimeout = row("label_scanTimeout", QStringLiteral("WiFi Scan Timeout (s):"),
                               QStringLiteral("Duration of scanning over WiFi  "),
                               "comboBox_scanTimeout", timeouts);
    comboBox_connectionTimeout = row("label_connectionTimeout", QStringLiteral("WiFi Timeout (s):"),
                                     QStringLiteral("Timeout for establishing WiFi connection"),
                                     "comboBox_connectionTimeout", timeouts);
    // A filled box starts at its first item, "1", which is also the default for the scan. The
    // connection default is "3" and has to be chosen.
    comboBox_connectionTimeout->setCurrentText(QStringLiteral("3"));
    for (QComboBox *box : {comboBox_scanTimeout, comboBox_connectionTimeout}) {
        // Seven is the number of offered time-outs, so the open list shows them without scrolling.
        box->setMaxVisibleItems(7);
        box->setFocusPolicy(Qt::WheelFocus);
    }
    comboBox_checkUpdates = row("label_checkUpdates", QStringLiteral("Check for Updates:"),
                                QString(), "comboBox_checkUpdates",
                                {QStringLiteral("Disabled"), QStringLiteral("Enabled")});
    comboBox_theme = row("label_theme", QStringLiteral("Theme:"), QString(), "comboBox_theme", {});
    horizontalLayout_3->addWidget(widget_3);
    horizontalLayout_3->addStretch(1);
    verticalLayout->addWidget(frame_suiteOptions);
    verticalLayout->addStretch(1);
    // This has to come last, since it finds only children that already exist and have their names.
    QMetaObject::connectSlotsByName(this);
}

QString OptionsWidget::themedStyleSheet(const QString &themeFile)
{
    // The style sheet is a template whose markers are filled from the theme's XML file:
    // "theme_dark" reads ":/styles/theme_dark.xml".
    UtilsStyleSheet sheet(QStringLiteral(":/styles/style.qss"));
    return sheet.replaceXmlMarkers(QStringLiteral(":/styles/") + themeFile
                                   + QStringLiteral(".xml"));
}

void OptionsWidget::applyTheme()
{
    const QString text = themedStyleSheet(options->getThemeFile());
    // The search covers the whole application, not just this page's children. A widget created
    // later gets the theme only at the next call.
    const QList<QWidget *> widgets = QApplication::allWidgets();
    for (QWidget *widget : widgets) {
        if (widget->objectName() == QLatin1String("centralWidget"))
            widget->setStyleSheet(text);
    }
}

void OptionsWidget::applyNetworkOptions()
{
    // The order of the texts matters: scan first, connection second. Both are in milliseconds,
    // made by appending "000", so "3" is sent as "3000".
    if (engine)
        engine->ConfigureCommunication(COMMUNICATION_NETWORK, 1,
                                       {options->getScanTimeoutMs(),
                                        options->getConnectionTimeoutMs()});
}

void OptionsWidget::slotNetworkOptionsChanged(QString timeout)
{
    // One slot serves both boxes and tells them apart by the sender. A call that comes from
    // neither box changes no option but still sends the stored values to the engine.
    if (sender() == comboBox_connectionTimeout)
        options->setConnectionTimeout(timeout);
    else if (sender() == comboBox_scanTimeout)
        options->setScanTimeout(timeout);
    applyNetworkOptions();
}

// The arguments are not used; the engine is asked for the descriptor of its present target.
// Without a descriptor the form is handed null options.
void OptionsWidget::slotMCUChanged(QString vendor, QString mcuName)
{
    Q_UNUSED(vendor)
    Q_UNUSED(mcuName)
    QSharedPointer<TargetDescriptor> descriptor = engine->GetTargetDescriptor();
    widget_targetOperation->setOptions(descriptor ? descriptor->getOperationOptions() : nullptr);
    alignSections();
    // The operation rows are made anew for each MCU and so join the Tab chain at its end: the
    // suite's boxes, below them on screen, are put after them.
    QWidget *previous = nullptr;
    // The loop ends with the last operation box that is not hidden. The test is isHidden and not
    // isVisible, because the boxes of a page that is not on screen are not visible either, yet
    // they must count.
    for (QComboBox *box : widget_targetOperation->findChildren<QComboBox *>()) {
        if (!box->isHidden())
            previous = box;
    }
    if (!previous)
        return;
    for (QComboBox *box : {comboBox_scanTimeout, comboBox_connectionTimeout,
                           comboBox_checkUpdates, comboBox_theme}) {
        // Each call puts one box directly behind the previous one, which gives the order of the
        // rows on screen: scan, connection, updates, theme.
        setTabOrder(previous, box);
        previous = box;
    }
}

void OptionsWidget::showEvent(QShowEvent *event)
{
    // The style sheet of the window the page now sits in decides the labels' widths.
    alignSections();
    QWidget::showEvent(event);
}

// Works in two passes, labels before groups, because a group's size hint depends on the label
// widths set in the first. With a form width of 130 and a widest label of 150, every label gets
// 150; if the widest needs only 110, they get 130.
void OptionsWidget::alignSections()
{
    // The group is looked up anew on each call, since a new MCU can replace it. If there is none,
    // only the suite section is aligned.
    auto *operationGroup = widget_targetOperation->findChild<QWidget *>(
            QStringLiteral("widget_optionsGroup"));
    QList<QLabel *> labels = widget_3->findChildren<QLabel *>();
    if (operationGroup) {
        // Rows of an earlier MCU are hidden until deleted and no longer count.
        for (QLabel *label : operationGroup->findChildren<QLabel *>()) {
            if (!label->isHidden())
                labels.append(label);
        }
    }
    int labelWidth = widget_targetOperation->getLabelWidth();
    for (QLabel *label : labels) {
        // Polishing applies the style sheet's font first; a size hint taken before that could be
        // too narrow.
        label->ensurePolished();
        labelWidth = qMax(labelWidth, label->sizeHint().width());
    }
    for (QLabel *label : labels)
        label->setMinimumWidth(labelWidth);
    int groupWidth = 0;
    for (QWidget *group : {operationGroup, widget_3}) {
        if (group && group->layout()) {
            // The layout caches its size hint, and the cached one may predate the new label
            // widths.
            group->layout()->invalidate();
            // The present minimum takes part, so a group never becomes narrower from one call to
            // the next. The suite group starts at 340: if no hint or minimum exceeds that, both
            // groups get 340.
            groupWidth = std::max({groupWidth, group->minimumWidth(), group->sizeHint().width()});
        }
    }
    for (QWidget *group : {operationGroup, widget_3}) {
        if (group)
            group->setMinimumWidth(groupWidth);
    }
}

void OptionsWidget::on_comboBox_theme_currentTextChanged(const QString &arg1)
{
    // Filling the box during construction runs before the options exist.
    if (!options)
        return;
    // The options must change first, because applyTheme reads the theme file from them.
    options->setTheme(arg1);
    applyTheme();
}

void OptionsWidget::on_comboBox_checkUpdates_currentIndexChanged(int index)
{
    if (options)
        options->setCheckUpdates(index != 0);
}
