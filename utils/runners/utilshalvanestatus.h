#pragma once

#include "brisktaputils_global.h"
#include "runners/utilshalvanestatuspolicy.h"

#include <QObject>
#include <QPointer>
#include <QString>

class HalvaneInterface;
class QWidget;

// Presents the result of one engine procedure: nothing, a message dialog, or, when a Wi-Fi link
// refused the probe's password, a dialog that asks for it and hands it to the engine for the next
// connect of that link. The procedure itself is not repeated here. Every dialog reports its own
// closing once through SignalStatusDialogClosed(); a success reports it at once.
class BRISKTAP_UTILS_EXPORT UtilsHalvaneStatus : public QObject
{
    Q_OBJECT

public:
    using STATUS_FLAG = UtilsHalvaneStatusPolicy::STATUS_FLAG;
    static constexpr STATUS_FLAG STATUS_FLAG_AUTH = UtilsHalvaneStatusPolicy::STATUS_FLAG_AUTH;
    static constexpr STATUS_FLAG STATUS_FLAG_MISC = UtilsHalvaneStatusPolicy::STATUS_FLAG_MISC;

    // The engine is not owned and may be null (then no password can be handed on).
    UtilsHalvaneStatus(HalvaneInterface *engine, QFlags<STATUS_FLAG> flags,
                       QObject *parent = nullptr);
    ~UtilsHalvaneStatus() override;

    // Presents one result over `parent`; returns at once, a dialog stays open on its own.
    void Start(int status, QString text, QWidget *parent);

signals:
    void SignalStatusDialogClosed();

public slots:
    // Hands the password to the link the last status asked for; nothing for other statuses.
    void SlotStatusDialogClosed(QString password);

private:
    void ShowDialog();
    void ShowPasswordDialog();
    void present(UtilsHalvaneStatusPolicy::Presentation presentation);
    void sendPassword(const QString &password, int link);

    HalvaneInterface *engine;
    QFlags<STATUS_FLAG> flags;
    int lastStatus = 0;
    QString lastText;
    QPointer<QWidget> dialogParent;
};
