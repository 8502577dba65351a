#include "aboutwidget.h"

#include "aboutversionsdialog.h"
#include "aboutwhatsnewdialog.h"
#include "suiteversion.h"
#include "themedicon.h"
#include "utilshelpassistant.h"
#include "utilsmisc.h"

#include "childprocess.h"

#include <QEvent>
#include <QFocusEvent>
#include <QFormLayout>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QToolButton>
#include <QUrl>
#include <QVBoxLayout>

namespace {

QFrame *horizontalLine(const char *objectName, QWidget *parent)
{
    auto *line = new QFrame(parent);
    line->setObjectName(QLatin1String(objectName));
    line->setFrameShape(QFrame::HLine);
    line->setFixedHeight(1);
    line->setProperty("frame-type", "line-horizontal");
    line->setProperty("frame-border-color", "gradient-delimiter");
    return line;
}

QFrame *panel(const char *objectName, QWidget *parent)
{
    auto *frame = new QFrame(parent);
    frame->setObjectName(QLatin1String(objectName));
    frame->setFrameShape(QFrame::StyledPanel);
    frame->setFrameShadow(QFrame::Raised);
    return frame;
}

// Keeps a link label's anchor in the label's own text colour, which the theme's style sheet
// gives it: rich text links otherwise take the palette's link blue, whatever the theme.
class ThemedLink : public QObject
{
public:
    ThemedLink(QLabel *label, const QString &target, const QString &text)
        : QObject(label)
        , label(label)
        , target(target)
        , text(text)
    {
        label->installEventFilter(this);
        update();
    }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (watched == label
            && (event->type() == QEvent::PaletteChange || event->type() == QEvent::StyleChange))
            update();
        return QObject::eventFilter(watched, event);
    }

private:
    void update()
    {
        const QString colour = label->palette().color(QPalette::WindowText).name();
        if (colour == shownColour)
            return;
        shownColour = colour;
        label->setText(QStringLiteral("<a href=\"%1\" style=\"color: %2;\">%3</a>")
                               .arg(target.toHtmlEscaped(), colour, text.toHtmlEscaped()));
    }

    QLabel *label;
    QString target;
    QString text;
    QString shownColour;
};

// A value of the form whose link takes the focus with it: Tab and Shift+Tab land on the link at
// once and go on from it to the next control. A plain label takes a press of its own first, with
// nothing on screen to show it, before its link; and from its one link it would look for
// another one backwards and choose the same link again, so Shift+Tab never left it.
class FormValueLabel : public QLabel
{
public:
    using QLabel::QLabel;

protected:
    void focusInEvent(QFocusEvent *event) override
    {
        QLabel::focusInEvent(event);
        const bool byTab = event->reason() == Qt::TabFocusReason
                || event->reason() == Qt::BacktabFocusReason;
        if (byTab && hasKeyboardLink()) {
            // From the text's beginning (the cursor stays where the last visit left it) the
            // search finds the one link.
            setSelection(0, 0);
            QLabel::focusNextPrevChild(true);
        }
    }

    bool focusNextPrevChild(bool next) override
    {
        if (hasKeyboardLink())
            return QWidget::focusNextPrevChild(next);
        return QLabel::focusNextPrevChild(next);
    }

private:
    bool hasKeyboardLink() const
    {
        return textInteractionFlags() & Qt::LinksAccessibleByKeyboard;
    }
};

} // namespace

AboutWidget::AboutWidget(QWidget *parent, const QMap<QString, QString> *versions_)
    : QWidget(parent)
    , versions(versions_)
{
    setWindowTitle(QStringLiteral("Form"));
    auto *verticalLayout = new QVBoxLayout(this);
    verticalLayout->setContentsMargins(0, 0, 0, 0);
    frameMain = panel("frame_main", this);
    verticalLayout->addWidget(frameMain);
    auto *body = new QVBoxLayout(frameMain);
    body->setObjectName(QStringLiteral("verticalLayout_2"));
    body->setContentsMargins(40, 20, 40, 20);

    auto *title = new QFrame(frameMain);
    title->setObjectName(QStringLiteral("frame_title"));
    title->setMinimumHeight(130);
    title->setStyleSheet(QStringLiteral(
            "QFrame#frame_title\n{\n    image: url(:/images/about_app_title.svg);\n\n}"));
    new QVBoxLayout(title);
    body->addWidget(title);
    body->addSpacing(8);
    body->addWidget(horizontalLine("line_3", frameMain));
    body->addSpacing(18);

    QFrame *frameAbout = panel("frame_about", frameMain);
    auto *aboutRow = new QHBoxLayout(frameAbout);
    aboutRow->addStretch(1);
    auto *widgetAbout = new QWidget(frameAbout);
    widgetAbout->setObjectName(QStringLiteral("widget_about"));
    widgetAbout->setMinimumWidth(360);
    auto *form = new QFormLayout(widgetAbout);
    aboutRow->addWidget(widgetAbout);
    aboutRow->addStretch(1);
    body->addWidget(frameAbout);

    QLabel *version = formRow(form, "label_3", tr("Version:"), "label_appVersion", QString());
    new ThemedLink(version, QStringLiteral("whatsnew"), SuiteVersion::applicationVersion());
    version->setAlignment(Qt::AlignLeft | Qt::AlignBottom);
    version->setProperty("font-size", "medium");
    version->setProperty("font-color", "yellow1");
    // The link opens the release notes, never a browser.
    version->setOpenExternalLinks(false);
    version->setTextInteractionFlags(Qt::LinksAccessibleByMouse | Qt::LinksAccessibleByKeyboard);
    QLabel *developers = formRow(form, "label_titleDevelopers", tr("Software Team:"),
                                 "label_developers", SuiteVersion::softwareTeam());
    developers->setWordWrap(true);
    qobject_cast<QLabel *>(form->labelForField(developers))->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    formRow(form, "label", tr("Hardware Team:"), "label_2", SuiteVersion::hardwareTeam());
    QLabel *web = formRow(form, "label_titleWebsite", tr("Website:"), "label_website", QString());
    new ThemedLink(web, SuiteVersion::website(), SuiteVersion::website());
    QLabel *mail = formRow(form, "label_titleEmail", tr("Email:"), "label_email", QString());
    new ThemedLink(mail, QStringLiteral("mailto:") + SuiteVersion::contactAddress(),
                   SuiteVersion::contactAddress());
    for (QLabel *link : {web, mail}) {
        link->setProperty("font-color", "yellow");
        // Opened by the one place that starts programs, which keeps the engine's secrets from the
        // browser or mail program.
        link->setOpenExternalLinks(false);
        QObject::connect(link, &QLabel::linkActivated, link,
                         [](const QString &target) { ChildProcess::openUrl(QUrl(target)); });
        link->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::LinksAccessibleByMouse |
                                      Qt::LinksAccessibleByKeyboard);
    }
    // The links the keys reach read with their rows' titles ("Version, 1.7.5").
    UtilsMisc::NameFieldsByTheirLabels(widgetAbout);

    QFrame *helpFrame = panel("frame", frameMain);
    auto *helpRow = new QHBoxLayout(helpFrame);
    helpRow->addStretch(1);
    auto *widgetHelp = new QWidget(helpFrame);
    widgetHelp->setObjectName(QStringLiteral("widget_help"));
    widgetHelp->setMinimumWidth(360);
    auto *helpLayout = new QHBoxLayout(widgetHelp);
    helpLayout->addSpacing(333);
    auto *help = new QToolButton(widgetHelp);
    help->setObjectName(QStringLiteral("toolButton_help"));
    help->setFixedSize(19, 19);
    help->setIconSize(QSize(17, 17));
    help->setToolTip(tr("Open application help"));
    help->setAccessibleName(tr("Help"));
    help->setProperty("background-color", "transparent");
    // Drawn in the theme's yellow: the light theme's is dark enough to read on its page.
    help->setProperty("font-color", "yellow");
    // No border of its own but the theme's focus outline, in the room the padding leaves.
    help->setStyleSheet(QStringLiteral("QToolButton:!focus { border: none; }\n"
                                       "QToolButton { padding: 1px; }\n"
                                       "QToolButton:hover, QToolButton:focus { padding: 0px; }\n"
                                       "QToolButton:pressed:!focus { padding: 1px; }"));
    ThemedIcon::apply(help, QStringLiteral(":/images/help_yellow.svg"));
    helpLayout->addWidget(help);
    helpRow->addWidget(widgetHelp);
    helpRow->addStretch(1);
    body->addWidget(helpFrame);

    body->addWidget(horizontalLine("line_2", frameMain));
    body->addSpacing(12);
    auto *notice = new QLabel(SuiteVersion::rightsNotice(), frameMain);
    notice->setObjectName(QStringLiteral("label_titleCopyright"));
    notice->setAlignment(Qt::AlignCenter);
    notice->setProperty("title", true);
    body->addWidget(notice);
    body->addStretch(1);

    auto *versionButton = new QToolButton(frameMain);
    versionButton->setObjectName(QStringLiteral("toolButton_appVersion"));
    versionButton->setToolTip(tr("Version info"));
    versionButton->setMinimumHeight(28);
    versionButton->setProperty("type", "transparent");
    versionButton->setProperty("font-size", "level4");
    versionButton->setProperty("font-color", "checked");
    versionButton->setText(SuiteVersion::applicationVersion());
    versionButton->hide();
    body->addWidget(versionButton);

    QMetaObject::connectSlotsByName(this);
    setObjectName(QStringLiteral("About"));
}

QLabel *AboutWidget::formRow(QFormLayout *form, const char *titleName, const QString &title,
                             const char *valueName, const QString &value)
{
    auto *titleLabel = new QLabel(title);
    titleLabel->setObjectName(QLatin1String(titleName));
    titleLabel->setProperty("title", true);
    auto *valueLabel = new FormValueLabel(value);
    valueLabel->setObjectName(QLatin1String(valueName));
    form->addRow(titleLabel, valueLabel);
    return valueLabel;
}

void AboutWidget::on_label_appVersion_linkActivated(const QString &)
{
    (new AboutWhatsNewDialog(frameMain))->show();
}

void AboutWidget::on_toolButton_appVersion_clicked()
{
    (new AboutVersionsDialog(versions, frameMain))->show();
}

void AboutWidget::on_toolButton_help_clicked()
{
    emit UtilsHelpAssistant::getInstance()->signalOpenHelpKeyword(
            QStringLiteral("introduction.htm"));
}
