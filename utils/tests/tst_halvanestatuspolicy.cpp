// What the result presenter does for a procedure's status, by its flags and whether it has an
// engine, and which link a password goes to.

#include "runners/utilshalvanestatuspolicy.h"

#include <QtTest>

using Policy = UtilsHalvaneStatusPolicy;
// Lets the enum travel in a QVariant, as a column of the data table needs. The macro specialises a
// Qt template, so it stands outside the class and ahead of the first use.
Q_DECLARE_METATYPE(Policy::Presentation)

class TestHalvaneStatusPolicy : public QObject
{
    Q_OBJECT

private slots:
    // A value streamed into a row must have exactly the type of its column, hence the int casts of
    // the single flags.
    void presentation_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<int>("flags");
        QTest::addColumn<bool>("hasEngine");
        QTest::addColumn<Policy::Presentation>("expected");

        const int both = Policy::STATUS_FLAG_AUTH | Policy::STATUS_FLAG_MISC;
        QTest::newRow("success, no flags") << 0 << 0 << true << Policy::PRESENT_CLOSED_AT_ONCE;
        QTest::newRow("success, both") << 0 << both << false << Policy::PRESENT_CLOSED_AT_ONCE;
        QTest::newRow("debug link password")
                << 14 << int(Policy::STATUS_FLAG_AUTH) << true << Policy::PRESENT_PASSWORD_DIALOG;
        // With both flags set a refused link password still gets the password dialog, not the
        // message.
        QTest::newRow("configuration link password")
                << 13 << both << true << Policy::PRESENT_PASSWORD_DIALOG;
        // Without an engine the password dialog gives way to a message, although the MISC flag is
        // not set.
        QTest::newRow("password, no engine")
                << 14 << int(Policy::STATUS_FLAG_AUTH) << false << Policy::PRESENT_MESSAGE_DIALOG;
        QTest::newRow("password, other failures only")
                << 13 << int(Policy::STATUS_FLAG_MISC) << true << Policy::PRESENT_NOTHING;
        QTest::newRow("other failure, password only")
                << 53 << int(Policy::STATUS_FLAG_AUTH) << true << Policy::PRESENT_NOTHING;
        QTest::newRow("other failure, both") << 53 << both << true << Policy::PRESENT_MESSAGE_DIALOG;
        // A message needs no engine, so this row expects the dialog without one.
        QTest::newRow("lock time-out, both") << 254 << both << false << Policy::PRESENT_MESSAGE_DIALOG;
        // Status 4 has no link to take a password, see passwordLink, so even with the AUTH flag
        // and an engine it ends in a message.
        QTest::newRow("other link failure, both")
                << 4 << both << true << Policy::PRESENT_MESSAGE_DIALOG;
    }

    void presentation()
    {
        QFETCH(int, status);
        QFETCH(int, flags);
        QFETCH(bool, hasEngine);
        QFETCH(Policy::Presentation, expected);
        QCOMPARE(Policy::presentation(status, Policy::StatusFlags::fromInt(flags), hasEngine),
                 expected);
    }

    // The result is a link number, or -1 for a status that no password can answer. Since 0 is a
    // valid link, a caller has to compare with -1 and not test for zero.
    void passwordLink()
    {
        QCOMPARE(Policy::passwordLink(14), 1);
        QCOMPARE(Policy::passwordLink(13), 0);
        QCOMPARE(Policy::passwordLink(4), -1);
        QCOMPARE(Policy::passwordLink(0), -1);
    }

    // The engine's reasons, worded to follow a text, as lines of their own.
    void reasonAsLine_data()
    {
        QTest::addColumn<QString>("reason");
        QTest::addColumn<QString>("line");
        QTest::newRow("no listener")
                << "nothing at 127.0.0.9:49002 takes the probe's link: the probe is off"
                << "Nothing at 127.0.0.9:49002 takes the probe's link: the probe is off";
        QTest::newRow("voltage") << "the target voltage could not be read"
                                 << "The target voltage could not be read";
        // An address later in the text does not keep the first word from getting its capital.
        QTest::newRow("stopped") << "stopped at 0x08000400 instead of its end"
                                 << "Stopped at 0x08000400 instead of its end";
        QTest::newRow("already a line") << "The probe P1 answered without TLS"
                                        << "The probe P1 answered without TLS";
        // This starts with a small letter like the rows above, yet has to stay as it is, since a
        // capital would misspell the file name.
        QTest::newRow("file name") << "image.hex: the file does not exist"
                                   << "image.hex: the file does not exist";
        QTest::newRow("address") << "0x20000000 lies outside the memories"
                                 << "0x20000000 lies outside the memories";
        // An empty reason stays empty, so the conversion must not count on a first character.
        QTest::newRow("empty") << "" << "";
    }

    void reasonAsLine()
    {
        QFETCH(QString, reason);
        QFETCH(QString, line);
        QCOMPARE(Policy::reasonAsLine(reason), line);
    }
};

QTEST_MAIN(TestHalvaneStatusPolicy)
#include "tst_halvanestatuspolicy.moc"
