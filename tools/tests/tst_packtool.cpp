// The pack tool writes a pack the engine reads under the same pass phrase, and refuses every pass
// phrase the engine would refuse, writing nothing.

#include "packcipher.h"
#include "testwaits.h"

#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

class TestPackTool : public QObject
{
    Q_OBJECT

    QTemporaryDir m_dir;

    // Runs the tool on an input file holding `contents` (none when null); its exit code, the
    // pack it wrote (empty if none) and what it wrote to standard error.
    int run(const QByteArray &passPhrase, QByteArray &pack, const QByteArray &contents = kJson,
            QString *errors = nullptr)
    {
        const QString input = m_dir.filePath(QStringLiteral("mcu.json"));
        const QString output = m_dir.filePath(QStringLiteral("mcu.pack"));
        QFile::remove(output);
        QFile::remove(input);
        QFile json(input);
        if (!contents.isNull()
            && (!json.open(QIODevice::WriteOnly) || json.write(contents) != contents.size()))
            return -1;
        json.close();
        QProcess tool;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("BRISKTAP_PACK_PASSPHRASE"), QString::fromLatin1(passPhrase));
        tool.setProcessEnvironment(environment);
        tool.start(QStringLiteral(BRISKTAP_PACKTOOL_PROGRAM), {input, output});
        if (!tool.waitForFinished(TestWaits::kAnswerMs))
            return -1;
        QFile packFile(output);
        pack = packFile.open(QIODevice::ReadOnly) ? packFile.readAll() : QByteArray();
        if (errors)
            *errors = QString::fromLocal8Bit(tool.readAllStandardError());
        return tool.exitCode();
    }

    static inline const QByteArray kJson = R"({"Name":"TOOLTEST","Architecture":"ARM"})";

private slots:
    void initTestCase() { QVERIFY(m_dir.isValid()); }

    void packReadsBackUnderItsPassPhrase()
    {
        QByteArray pack;
        QCOMPARE(run("Tool-Phrase-0123", pack), 0);
        QCOMPARE(PackCipher::decrypt(pack, PackCipher::keyFromPassPhrase("Tool-Phrase-0123")), kJson);
    }

    void refusesWhatTheEngineRefuses_data()
    {
        QTest::addColumn<QByteArray>("passPhrase");
        QTest::newRow("empty") << QByteArray();
        QTest::newRow("15 characters") << QByteArray("Tool-Phrase-012");
        QTest::newRow("17 characters") << QByteArray("Tool-Phrase-01234");
        QTest::newRow("a control character") << QByteArray("Tool-Phrase\t0123");
        QTest::newRow("not ASCII") << QByteArray("Tool-Phrase-012\xE9");
    }
    void refusesWhatTheEngineRefuses()
    {
        QFETCH(QByteArray, passPhrase);
        QVERIFY(!PackCipher::isValidPassPhrase(passPhrase));
        QByteArray pack;
        QCOMPARE(run(passPhrase, pack), 2);
        QVERIFY(pack.isEmpty());
    }

    // An input that is no MCU's information is refused with the file's path and the reason,
    // and nothing is written.
    void refusesInputThatIsNoMcuObject_data()
    {
        QTest::addColumn<QByteArray>("contents");
        QTest::addColumn<QString>("reason");
        QTest::newRow("an array") << QByteArray("[1,2,3]") << QStringLiteral("is not an MCU object");
        QTest::newRow("not JSON") << QByteArray("{\"Name\":") << QStringLiteral("is not JSON");
        QTest::newRow("missing") << QByteArray() << QStringLiteral("No such file or directory");
    }
    void refusesInputThatIsNoMcuObject()
    {
        QFETCH(QByteArray, contents);
        QFETCH(QString, reason);
        QByteArray pack;
        QString errors;
        QCOMPARE(run("Tool-Phrase-0123", pack, contents, &errors), 1);
        QVERIFY(pack.isEmpty());
        QVERIFY2(errors.contains(m_dir.filePath(QStringLiteral("mcu.json"))), qPrintable(errors));
        QVERIFY2(errors.contains(reason), qPrintable(errors));
    }
};

QTEST_GUILESS_MAIN(TestPackTool)
#include "tst_packtool.moc"
