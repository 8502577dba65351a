/*
 * Lays out two lines of text, the version and the rights notice, near the bottom of a widget of
 * fixed size. The constructor does all the work, and the widgets it creates belong to their Qt
 * parents, so nothing needs deleting by hand.
 */
#include "splashwidget.h"

#include "suiteversion.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

namespace {
constexpr const char *kTextStyle = "color:hsva( 220.0,   3.0%,  30.0%, 100.0% );\nfont-size:13px;";
} // namespace

SplashWidget::SplashWidget(QWidget *parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("SplashWidget"));
    setWindowTitle(QStringLiteral("Form"));
    // The gaps below are fixed pixel counts, so the texts keep their places only at this size.
    setFixedSize(533, 313);
    auto *verticalLayout = new QVBoxLayout(this);
    verticalLayout->setContentsMargins(0, 0, 0, 0);
    auto *frameMain = new QFrame(this);
    frameMain->setObjectName(QStringLiteral("frame_main"));
    frameMain->setFrameShape(QFrame::StyledPanel);
    frameMain->setFrameShadow(QFrame::Raised);
    verticalLayout->addWidget(frameMain);
    auto *verticalLayout2 = new QVBoxLayout(frameMain);
    verticalLayout2->setContentsMargins(0, 0, 0, 0);
    verticalLayout2->setSpacing(0);
    // This is the spacer that may grow in height. It takes the room left over and pushes both
    // texts down; the gaps of 50 and 17 pixels below it stay fixed.
    verticalLayout2->addSpacerItem(
            new QSpacerItem(20, 40, QSizePolicy::Minimum, QSizePolicy::Expanding));

    auto *horizontalLayout = new QHBoxLayout;
    horizontalLayout->setSpacing(0);
    auto *version = new QLabel(SuiteVersion::applicationVersion(), frameMain);
    version->setObjectName(QStringLiteral("label_version"));
    // The label takes the width left beside the fixed spacer of 168 pixels. As its text is aligned
    // right, a longer version grows to the left and still ends at the same place.
    version->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    version->setFont(QFont(QStringLiteral("Ubuntu")));
    version->setStyleSheet(QLatin1String(kTextStyle));
    version->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    horizontalLayout->addWidget(version);
    horizontalLayout->addSpacerItem(new QSpacerItem(168, 20, QSizePolicy::Fixed, QSizePolicy::Minimum));
    verticalLayout2->addLayout(horizontalLayout);
    verticalLayout2->addSpacerItem(new QSpacerItem(20, 50, QSizePolicy::Minimum, QSizePolicy::Fixed));

    auto *notice = new QLabel(SuiteVersion::rightsNotice(), frameMain);
    notice->setObjectName(QStringLiteral("label_copyright"));
    notice->setStyleSheet(QLatin1String(kTextStyle));
    notice->setAlignment(Qt::AlignCenter);
    verticalLayout2->addWidget(notice);
    verticalLayout2->addSpacerItem(new QSpacerItem(10, 17, QSizePolicy::Minimum, QSizePolicy::Fixed));
}
