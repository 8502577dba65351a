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

    // Runs the tool on a small JSON file; its exit code, and the pack it wrote (empty if none).
    int run(const QByteArray &passPhrase, QByteArray &pack)
    {
        const QString input = m_dir.filePath(QStringLiteral("mcu.json"));
        const QString output = m_dir.filePath(QStringLiteral("mcu.pack"));
        QFile::remove(output);
        QFile json(input);
        if (!json.open(QIODevice::WriteOnly) || json.write(kJson) != kJson.size())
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
};

QTEST_GUILESS_MAIN(TestPackTool)
#include "tst_packtool.moc"
