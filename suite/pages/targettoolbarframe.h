#pragma once

#include <QFrame>

class TargetMemoryModel;

// The quick toolbar above the pages: a slim strip that opens to show quick operation buttons on
// every page but the programming page.
class TargetToolbarFrame : public QFrame
{
    Q_OBJECT

public:
    explicit TargetToolbarFrame(QWidget *parent = nullptr);

    void setExpandedHeight(int height);
    void setMemoryModel(TargetMemoryModel *model) { memoryModel = model; }
    TargetMemoryModel *getMemoryModel() const { return memoryModel; }
    void setButtonsVisible(bool visible);
    bool buttonsVisible() const { return opened; }

private:
    TargetMemoryModel *memoryModel = nullptr;
    int expandedHeight = 59;
    bool opened = false;
};
