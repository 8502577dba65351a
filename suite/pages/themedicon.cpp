/*
 * Recolours an SVG held in memory and sets it as a button's icon, first at construction and again
 * from an event filter on the button. apply() makes the object a child of the button, so it is
 * destroyed with the button. draw() reads the colours from the button's palette at that moment and
 * raises `drawing`, so that events it causes itself are passed over.
 */
#include "themedicon.h"

#include <QAbstractButton>
#include <QEvent>
#include <QFile>
#include <QIcon>
#include <QPainter>
#include <QPixmap>
#include <QRegularExpression>
#include <QSvgRenderer>

namespace {
// Drawn at twice the usual icon size so that it stays sharp when the button scales it down.
constexpr int kDrawnSize = 48;

// The picture with every colour it names replaced by `colour` ("none" stays none).
QPixmap drawn(const QByteArray &picture, const QColor &colour)
{
    // Matches hex colours of six or three digits. The word boundary keeps "#1a2b3c" from being
    // taken as "#1a2" with a rest.
    static const QRegularExpression hexColour(
            QStringLiteral("#[0-9A-Fa-f]{6}\\b|#[0-9A-Fa-f]{3}\\b"));
    const QByteArray tinted
            = QString::fromUtf8(picture).replace(hexColour, colour.name(QColor::HexRgb)).toUtf8();
    QSvgRenderer renderer(tinted);
    QPixmap pixmap(kDrawnSize, kDrawnSize);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    // HexRgb drops the alpha value, so it is applied as opacity: an alpha of 128 draws at about
    // half strength.
    painter.setOpacity(colour.alphaF());
    renderer.render(&painter);
    return pixmap;
}
} // namespace

void ThemedIcon::apply(QAbstractButton *button, const QString &svg, const QString &hoverSvg)
{
    // Removes the icon object of an earlier call; otherwise two filters would draw on the same
    // button.
    delete button->findChild<ThemedIcon *>(QString(), Qt::FindDirectChildrenOnly);
    new ThemedIcon(button, svg, hoverSvg);
}

ThemedIcon::ThemedIcon(QAbstractButton *button_, const QString &svg, const QString &hoverSvg_)
    : QObject(button_)
    , button(button_)
    , hoverSvg(hoverSvg_)
{
    QFile file(svg);
    if (file.open(QIODevice::ReadOnly))
        picture = file.readAll();
    button->installEventFilter(this);
    draw(false);
}

bool ThemedIcon::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == button && !drawing) {
        switch (event->type()) {
        case QEvent::StyleChange:
        case QEvent::PaletteChange:
        case QEvent::Polish:
            draw(button->underMouse());
            break;
        case QEvent::Enter:
            draw(true);
            break;
        case QEvent::Leave:
            draw(false);
            break;
        default:
            break;
        }
    }
    return QObject::eventFilter(watched, event);
}

void ThemedIcon::draw(bool hovered)
{
    // Setting the icon may itself send style events: none of them draws again.
    drawing = true;
    const QPalette palette = button->palette();
    const QPalette::ColorRole role = button->foregroundRole();
    QIcon icon;
    if (hovered && !hoverSvg.isEmpty()) {
        icon.addFile(hoverSvg, QSize(), QIcon::Normal);
        icon.addFile(hoverSvg, QSize(), QIcon::Active);
    } else {
        const QPixmap normal = drawn(picture, palette.color(QPalette::Active, role));
        icon.addPixmap(normal, QIcon::Normal);
        icon.addPixmap(normal, QIcon::Active);
    }
    // The disabled picture comes from the recoloured SVG even while the hover picture is set.
    icon.addPixmap(drawn(picture, palette.color(QPalette::Disabled, role)), QIcon::Disabled);
    button->setIcon(icon);
    drawing = false;
}
