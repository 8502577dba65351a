/*
 * Checks the notification centre, a single shared instance that counts pending notifications by
 * kind and informs listeners when one is executed. Because that instance lives on from test to
 * test, it is emptied after each one. Signal spies count the updates, while logging listeners
 * query the centre from inside the callback, which pins the order of removal, update signal and
 * execution.
 */
#include "utilsnotifications.h"

#include <QtTest>

namespace {
// Records what it is told, and whether the kind was still pending at that moment.
class RecordingListener : public UtilsNotificationsListener
{
public:
    QStringList *log;
    explicit RecordingListener(QStringList *log_)
        : log(log_)
    { }
    void slotNotificationExecuted(UtilsNotificatonsType type) override
    {
        // Starts as true, so a logged pending=0 must come from the lookup and not from an
        // untouched variable.
        bool found = true;
        UtilsNotifications::getInstance().getNotification(type, found);
        *log << QStringLiteral("executed %1 pending=%2").arg(type).arg(found);
    }
};
} // namespace

class TestNotifications : public QObject
{
    Q_OBJECT

    UtilsNotifications &centre = UtilsNotifications::getInstance();

private slots:
    void cleanup() { centre.clearAllNotifications(); }

    void raisingCounts()
    {
        QSignalSpy updated(&centre, &UtilsNotifications::signalNotificationsUpdated);
        // The return value stays 1 while the stored count climbs to 3, so callers cannot read it
        // as the count.
        for (int i = 0; i < 3; ++i)
            QCOMPARE(centre.addNotification(NOTIFICATION_NEW_FIRMWARE_VERSION), 1);
        QCOMPARE(updated.count(), 3);
        bool found = false;
        const auto item = centre.getNotification(NOTIFICATION_NEW_FIRMWARE_VERSION, found);
        QVERIFY(found);
        QCOMPARE(item.count, 3);
        QCOMPARE(item.text, QString("New firmware version available"));
        QCOMPARE(centre.getNotificationTypes(),
                 QList<UtilsNotificatonsType>{NOTIFICATION_NEW_FIRMWARE_VERSION});

        centre.addNotification(NOTIFICATION_NEW_SUITE_VERSION);
        // The kind raised second is listed first, so the list does not follow the order of
        // raising.
        QCOMPARE(centre.getNotificationTypes(),
                 (QList<UtilsNotificatonsType>{NOTIFICATION_NEW_SUITE_VERSION,
                                               NOTIFICATION_NEW_FIRMWARE_VERSION}));
        QCOMPARE(centre.getNotification(NOTIFICATION_NEW_SUITE_VERSION, found).text,
                 QString("New Suite version available"));
    }

    void absentKinds()
    {
        QSignalSpy updated(&centre, &UtilsNotifications::signalNotificationsUpdated);
        QSignalSpy executed(&centre, &UtilsNotifications::signalNotificationExecuted);
        bool found = true;
        const auto item = centre.getNotification(NOTIFICATION_NEW_SUITE_VERSION, found);
        QVERIFY(!found);
        // An absent kind gives a placeholder with count -1 and empty text, besides found being
        // false.
        QCOMPARE(item.count, -1);
        QVERIFY(item.text.isEmpty());

        centre.executeNotification(NOTIFICATION_NEW_SUITE_VERSION);
        QCOMPARE(updated.count(), 0);
        QCOMPARE(executed.count(), 0);
        centre.clearAllNotifications();
        QCOMPARE(updated.count(), 0);
        // Removing emits an update even when the kind is not pending, whereas clearing an empty
        // centre emits none.
        centre.removeNotification(NOTIFICATION_NEW_SUITE_VERSION);
        QCOMPARE(updated.count(), 1);
    }

    void executionOrder()
    {
        QStringList log;
        RecordingListener first(&log);
        RecordingListener second(&log);
        auto *gone = new RecordingListener(&log);
        centre.registerListener(&first);
        centre.registerListener(gone);
        centre.registerListener(&second);
        delete gone; // drops its connection by itself
        // The lambda refers to the local log, so this connection is cut by hand below, before log
        // goes out of scope.
        connect(&centre, &UtilsNotifications::signalNotificationsUpdated, this,
                [&log] { log << "updated"; });

        centre.addNotification(NOTIFICATION_NEW_SUITE_VERSION);
        log.clear();
        centre.executeNotification(NOTIFICATION_NEW_SUITE_VERSION);
        // The entry is removed first, then the update signal goes out, then the listeners run.
        // Three were registered, but the deleted one leaves no line.
        QCOMPARE(log, (QStringList{"updated", "executed 0 pending=0", "executed 0 pending=0"}));

        centre.unRegisterListener(&first);
        centre.addNotification(NOTIFICATION_NEW_SUITE_VERSION);
        log.clear();
        centre.executeNotification(NOTIFICATION_NEW_SUITE_VERSION);
        QCOMPARE(log, (QStringList{"updated", "executed 0 pending=0"}));
        disconnect(&centre, &UtilsNotifications::signalNotificationsUpdated, this, nullptr);
        centre.unRegisterListener(&second);
    }

    void clearingTellsNoListener()
    {
        QStringList log;
        RecordingListener listener(&log);
        centre.registerListener(&listener);
        QSignalSpy updated(&centre, &UtilsNotifications::signalNotificationsUpdated);
        centre.addNotification(NOTIFICATION_NEW_SUITE_VERSION);
        centre.addNotification(NOTIFICATION_NEW_FIRMWARE_VERSION);
        updated.clear();
        centre.clearAllNotifications();
        // One update per pending kind: two kinds, two signals. The spy was emptied just before, so
        // the two updates from raising them do not count.
        QCOMPARE(updated.count(), 2);
        QVERIFY(centre.getNotificationTypes().isEmpty());
        QVERIFY(log.isEmpty());
    }
};

QTEST_GUILESS_MAIN(TestNotifications)
#include "tst_notifications.moc"
