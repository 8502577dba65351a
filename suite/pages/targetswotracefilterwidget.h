#pragma once

#include <QWidget>

class QCheckBox;
class QLabel;

// The content of the SWO filter dialog: which message types are shown and whether each block
// of text is headed by its port.
class TargetSwoTraceFilterWidget : public QWidget
{
    Q_OBJECT

public:
    explicit TargetSwoTraceFilterWidget(QWidget *parent = nullptr);

    bool getDefault() const;
    void setDefault(bool checked);
    bool getInfo() const;
    void setInfo(bool checked);
    bool getWarning() const;
    void setWarning(bool checked);
    bool getError() const;
    void setError(bool checked);
    bool getPort() const;
    void setPort(bool checked);

private:
    QCheckBox *addBox(const char *objectName, const char *text);

    QLabel *labelInfo;
    QCheckBox *checkBoxDefault;
    QCheckBox *checkBoxInfo;
    QCheckBox *checkBoxWarning;
    QCheckBox *checkBoxError;
    QCheckBox *checkBoxPort;
};
