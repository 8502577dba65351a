#pragma once

#include <QObject>
#include <QString>

class QAbstractButton;

// The icon of a button drawn from a one-colour SVG in the colours the style sheet gives the
// button's label: its text colour while enabled, its disabled text colour while disabled. So an
// icon reads on the button's face in every theme as its label does, and a disabled icon dims as
// its label does. The icon is drawn again whenever the button's style or palette changes (a theme
// chosen on the options page). `hoverSvg`, when given, is shown as it is while the pointer is over
// the enabled button.
class ThemedIcon : public QObject
{
    Q_OBJECT

public:
    static void apply(QAbstractButton *button, const QString &svg, const QString &hoverSvg = {});

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    ThemedIcon(QAbstractButton *button, const QString &svg, const QString &hoverSvg);
    void draw(bool hovered);

    QAbstractButton *button;
    QByteArray picture;
    QString hoverSvg;
    bool drawing = false;
};
