/*
 * Builds the dialog's inner widgets from the generated form and swaps the form's placeholder for
 * an animated progress bar. The owner drives the logger, bar and button through the getters. The
 * button row opens once, through expand(), and its caption follows when that animation finishes.
 */
#include "utilsdialogprocessingcontent.h"

#include "ui_utilsdialogprocessingcontent.h"
#include "utilslogger.h"
#include "utilsmisc.h"
#include "utilsprogressbar.h"

#include <QPropertyAnimation>

UtilsDialogProcessingContent::UtilsDialogProcessingContent(QWidget *parent)
    : QWidget(parent)
    , ui(std::make_unique<Ui::UtilsDialogProcessingContent>())
    , progressBar(new UtilsProgressBar)
{
    ui->setupUi(this);
    ui->logger->setLineAnimationDuration(kLineAnimationMs);
    progressBar->setObjectName(QStringLiteral("progressBar"));
    progressBar->setAnimationDuration(kProgressAnimationMs);
    progressBar->setTextVisible(false);
    progressBar->setStyleSheet(QStringLiteral("border: 0px;"));
    UtilsMisc().ReplaceWidgets(ui->progressBar_tmp, progressBar);
    // The placeholder has been replaced, so the form's pointer to it is cleared; progressBar is
    // the member to use from here on.
    ui->progressBar_tmp = nullptr;
}

// Defined here because the unique_ptr needs the complete Ui type to delete it, and the header only
// forward declares that type.
UtilsDialogProcessingContent::~UtilsDialogProcessingContent() = default;

UtilsLogger *UtilsDialogProcessingContent::getLogger() const
{
    return ui->logger;
}

QWidget *UtilsDialogProcessingContent::getButtonRow() const
{
    return ui->widget_button;
}

QToolButton *UtilsDialogProcessingContent::getButton() const
{
    return ui->toolButton;
}

void UtilsDialogProcessingContent::setMessage(const QString &message)
{
    ui->label_message->setText(message);
}

void UtilsDialogProcessingContent::expand()
{
    // A second call would start again from height 0 and make an open row collapse first.
    if (expanded)
        return;
    expanded = true;
    // Animates the minimum height from 0 to 27 pixels in 150 ms, so it is about half open after 75
    // ms. The animation deletes itself when it stops.
    auto *expandAnimation = new QPropertyAnimation(ui->widget_button, "minimumHeight", this);
    expandAnimation->setStartValue(0);
    expandAnimation->setEndValue(kButtonRowHeight);
    expandAnimation->setDuration(kExpandMs);
    expandAnimation->setEasingCurve(QEasingCurve::InOutQuad);
    connect(expandAnimation, &QPropertyAnimation::finished, this,
            &UtilsDialogProcessingContent::slotExpandAnimFinished);
    expandAnimation->start(QAbstractAnimation::DeleteWhenStopped);
}

void UtilsDialogProcessingContent::slotExpandAnimFinished()
{
    ui->toolButton->setText(tr("CLOSE"));
}
