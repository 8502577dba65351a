#pragma once

#include "brisktaputils_global.h"
#include "halvanetypes.h"

#include <QAbstractAnimation>
#include <QPointer>
#include <QPropertyAnimation>
#include <QWidget>

class QFrame;
class QLabel;
class QListWidgetItem;
class UtilsSequentialAnimation;

// One row of the log view. With an animation duration other than 0 its text is revealed from
// left to right: a hiding frame covers the part not yet revealed and shrinks towards the right.
class BRISKTAP_UTILS_EXPORT UtilsLoggerLine : public QWidget
{
    Q_OBJECT
    Q_PROPERTY(int hidingFrameStartPos READ getHidingFrameStartPos WRITE setHidingFrameStartPos)

public:
    explicit UtilsLoggerLine(QWidget *parent = nullptr, int animationDuration = 0,
                             QListWidgetItem *item = nullptr);
    // A reveal still waiting in the queue goes with its row, so the queue moves on.
    ~UtilsLoggerLine() override;

    void setText(const QString &text);
    // Only the part before the first line break is appended.
    void appendText(const QString &text);
    QString getText() const;

    void setType(LOGGER_MESSAGE_TYPE type);
    LOGGER_MESSAGE_TYPE getType() const { return type; }

    void setSequentAnimation(UtilsSequentialAnimation *queue);

    // A "background-color…" value also reaches the label and the hiding frame.
    bool setProperty(const char *name, const QVariant &value);

    int getHidingFrameStartPos() const { return hidingFrameStartPos; }
    void setHidingFrameStartPos(int position);

    // The "log-type" text of a message type; empty for a value outside the known kinds.
    static QString logTypeText(LOGGER_MESSAGE_TYPE type);

public slots:
    void slotAnimationStateChanged(QAbstractAnimation::State newState,
                                   QAbstractAnimation::State oldState);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QLabel *label;
    QFrame *hidingFrame = nullptr;
    int animationDuration;
    int hidingFrameStartPos = 0;
    QPointer<QPropertyAnimation> animation;
    QPointer<UtilsSequentialAnimation> queue;
    QListWidgetItem *item;
    LOGGER_MESSAGE_TYPE type = LOGGER_DEFAULT;
};
