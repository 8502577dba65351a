/*
 * Checks that building a DapException logs one critical line while throwing, catching and copying
 * it log nothing, and that its message, code and fixed what() text can be read back.
 */
#include "link/protocol/dapexception.h"
#include "logcapture.h"

#include <QtTest>

class TestDapException : public QObject
{
    Q_OBJECT
private slots:
    void constructionLogsOnceAtCriticalLevel()
    {
        LogCapture capture;
        const DapException error(QStringLiteral("Dap swj clock failed."), 1);
        QCOMPARE(capture.lines().size(), 1);
        QCOMPARE(capture.lines().at(0).type, QtCriticalMsg);
        QCOMPARE(capture.lines().at(0).category, QStringLiteral("coredll"));
        QCOMPARE(capture.lines().at(0).text, QStringLiteral("Dap swj clock failed."));
    }

    void copiesKeepMessageAndCodeWithoutLogging()
    {
        const DapException original(QStringLiteral("Flush error!"), DapException::kFlushFailed);
        // Started after the original is built, so its constructor's line stays out and the empty
        // check at the end covers just the throw, the catch and the copy.
        LogCapture capture;
        try {
            throw original;
        } catch (const DapException &caught) {
            const DapException copy = caught;
            QCOMPARE(copy.getMessage(), QStringLiteral("Flush error!"));
            QCOMPARE(copy.getCode(), 3u);
            QVERIFY(!copy.isCodeZero());
        }
        QVERIFY(capture.lines().isEmpty());
    }

    void whatIsTheFixedText()
    {
        LogCapture capture;
        try {
            // Caught through the base class, which reaches the overridden what(): it gives the
            // class name and not the message.
            throw DapException(QStringLiteral("Dap id code response error."), 1);
        } catch (const std::exception &error) {
            QCOMPARE(QByteArray(error.what()), QByteArray("DapException"));
        }
    }

    void codeZero()
    {
        LogCapture capture;
        QVERIFY(DapException(QStringLiteral("Flush error!"), 0).isCodeZero());
    }
};

QTEST_APPLESS_MAIN(TestDapException)
#include "tst_dapexception.moc"
