#include "targetoptionswidget.h"

#include "halvaneinterface.h"
#include "utilsdialog.h"
#include "utilssingleinstance.h"

#include <QFormLayout>
#include <QLabel>
#include <QSettings>
#include <QTimer>
#include <QVBoxLayout>

namespace {
const char *const kGroup = "TargetOptions";
const QString kDefaultVendor = QStringLiteral("ST");
const QString kDefaultTarget = QStringLiteral("STM32F407ZG");
} // namespace

TargetOptionsWidget::TargetOptionsWidget(QWidget *parent, HalvaneInterface *engine_)
    : QWidget(parent)
    , engine(engine_)
    , vendorLabel(new QLabel(this))
    , targetLabel(new QLabel(this))
{
    setObjectName(QStringLiteral("Options"));
    auto *layout = new QVBoxLayout(this);
    auto *title = new QLabel(QStringLiteral("Target Selection"), this);
    title->setProperty("font-size", "level4");
    layout->addWidget(title);
    auto *form = new QFormLayout;
    auto *vendorTitle = new QLabel(QStringLiteral("Vendor:"), this);
    vendorTitle->setProperty("title", true);
    auto *targetTitle = new QLabel(QStringLiteral("MCU:"), this);
    targetTitle->setProperty("title", true);
    form->addRow(vendorTitle, vendorLabel);
    form->addRow(targetTitle, targetLabel);
    layout->addLayout(form);
    layout->addStretch(1);

    if (auto *engineObject = dynamic_cast<QObject *>(engine))
        connect(engineObject, SIGNAL(SignalMcuChanged(QString, QString)), this,
                SLOT(slotMcuChanged(QString, QString)));

    QSettings settings(UtilsSingleInstance::getOrganization(),
                       UtilsSingleInstance::getApplicationName());
    settings.beginGroup(kGroup);
    vendor = settings.value("Vendor", kDefaultVendor).toString();
    target = settings.value("Target", kDefaultTarget).toString();
    const int status = engine->CreateTarget(target);
    if (status != 0) {
        refusal = target + QStringLiteral(": ") + engine->GetStatusMsg(status);
        // Shown once the window is up and the event loop runs.
        QTimer::singleShot(0, this, &TargetOptionsWidget::slotShowRefusal);
    }
}

TargetOptionsWidget::~TargetOptionsWidget()
{
    QSettings settings(UtilsSingleInstance::getOrganization(),
                       UtilsSingleInstance::getApplicationName());
    settings.beginGroup(kGroup);
    settings.setValue("Vendor", vendor);
    settings.setValue("Target", target);
}

void TargetOptionsWidget::SlotStartBrowseMcu(QWidget *widget)
{
    Q_UNUSED(widget)
}

void TargetOptionsWidget::slotMcuChanged(QString vendor_, QString mcu)
{
    vendor = vendor_;
    target = mcu;
    vendorLabel->setText(vendor);
    targetLabel->setText(target);
}

void TargetOptionsWidget::slotShowRefusal()
{
    emit SignalTargetRefused(refusal);
    auto *dialog = new UtilsDialog(window());
    dialog->setMessage(refusal);
    dialog->show();
}
