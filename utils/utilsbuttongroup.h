#pragma once

#include "brisktaputils_global.h"

#include <QFrame>
#include <QList>
#include <QString>
#include <QVariant>

class QButtonGroup;
class QHBoxLayout;

// A row of checkable tool buttons that behaves as one segmented control. The outer buttons carry
// the properties "button-group-left" and "button-group-right", the inner ones
// "button-group-middle", so that the style sheet can round the ends.
class BRISKTAP_UTILS_EXPORT UtilsButtonGroup : public QFrame
{
    Q_OBJECT

public:
    explicit UtilsButtonGroup(QWidget *parent = nullptr);

    // Named and captioned `text`; a caption already present returns that button's id and adds
    // nothing. An id of -1 lets the group choose one (negative).
    int addButton(const QString &text, int id);
    // Adds nothing.
    void addButtons(const QList<QString> &captions);
    void checkButton(int id);
    int count() const;
    void removeButtons();
    void setButtonsMaxSize(int width, int height);
    void setButtonsMinSize(int width, int height);
    void setButtonsProperty(const char *name, const QVariant &value);

    QButtonGroup *getButtonGroup() const { return group; }

signals:
    void signalButtonClicked(int id);

private:
    int nextAutomaticId() const;

    QFrame *frame_buttons;
    QHBoxLayout *buttonsLayout;
    QButtonGroup *group;
};
