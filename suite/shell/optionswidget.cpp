#include "optionswidget.h"

#include "halvaneinterface.h"
#include "optionsdata.h"
#include "utilsstylesheet.h"

#include <QApplication>
#include <QFormLayout>
#include <QLabel>
#include <QVBoxLayout>

OptionsWidget::OptionsWidget(QWidget *parent, HalvaneInterface *engine_)
    : QWidget(parent)
    , engine(engine_)
    , options(new OptionsData)
{
    setObjectName(QStringLiteral("General"));
    auto *layout = new QVBoxLayout(this);
    auto *title = new QLabel(QStringLiteral("Suite"), this);
    title->setProperty("font-size", "level4");
    layout->addWidget(title);
    auto *form = new QFormLayout;
    const auto row = [this, form](const QString &caption, const QString &value) {
        auto *label = new QLabel(caption, this);
        label->setProperty("title", true);
        form->addRow(label, new QLabel(value, this));
    };
    row(QStringLiteral("WiFi Scan Timeout (s):"), options->getScanTimeout());
    row(QStringLiteral("WiFi Timeout (s):"), options->getConnectionTimeout());
    row(QStringLiteral("Check for Updates:"),
        options->getCheckUpdates() ? QStringLiteral("Enabled") : QStringLiteral("Disabled"));
    row(QStringLiteral("Theme:"), options->getThemeName());
    layout->addLayout(form);
    layout->addStretch(1);

    applyNetworkOptions();
    applyTheme();
}

OptionsWidget::~OptionsWidget()
{
    options->save();
    delete options;
}

QString OptionsWidget::themedStyleSheet(const QString &themeFile)
{
    UtilsStyleSheet sheet(QStringLiteral(":/styles/style.qss"));
    return sheet.replaceXmlMarkers(QStringLiteral(":/styles/") + themeFile
                                   + QStringLiteral(".xml"));
}

void OptionsWidget::applyTheme()
{
    const QString text = themedStyleSheet(options->getThemeFile());
    const QList<QWidget *> widgets = QApplication::allWidgets();
    for (QWidget *widget : widgets) {
        if (widget->objectName() == QLatin1String("centralWidget"))
            widget->setStyleSheet(text);
    }
}

void OptionsWidget::applyNetworkOptions()
{
    if (engine)
        engine->ConfigureCommunication(COMMUNICATION_NETWORK, 1,
                                       {options->getScanTimeoutMs(),
                                        options->getConnectionTimeoutMs()});
}
