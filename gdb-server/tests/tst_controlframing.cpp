// The control port's framing: request bodies cut from the byte stream by their length lines,
// however the stream is split, headers that announce no usable length answered at once, and
// replies framed with their UTF-8 byte count.

#include "control/commandparserprogutility.h"
#include "control/commandresponseprogutility.h"
#include "control/processingprogutility.h"

#include <QSignalSpy>
#include <QtTest>

namespace {

// Collects bodies and both kinds of refusal in one list, so a test compares their order as well as
// their content. The connections are made before the first feed, since a signal emitted earlier
// would be lost. They stay on the reader and refer to the local list, so give each call a fresh
// reader and don't feed it after the return.
QStringList bodiesOf(CommandParserProgUtility &reader, const QList<QByteArray> &chunks)
{
    QStringList bodies;
    QObject::connect(&reader, &CommandParserProgUtility::contentReceived,
                     [&bodies](const QByteArray &body) { bodies << QString::fromUtf8(body); });
    QObject::connect(&reader, &CommandParserProgUtility::bodyRefused,
                     [&bodies](qint64 bytes) { bodies << QStringLiteral("refused %1").arg(bytes); });
    // A refused header as the port answers it on the wire.
    QObject::connect(&reader, &CommandParserProgUtility::headerRefused,
                     [&bodies](const QString &reason) {
                         bodies << QString::fromUtf8(CommandResponseProgUtility::frame(
                                 QString::fromUtf8(ProcessingProgUtility::refusalReply(reason))));
                     });
    for (const QByteArray &chunk : chunks)
        reader.feed(chunk);
    return bodies;
}

// The 19 bytes count the closing LF, which is part of the body. Placed after a broken request,
// this one is reported only if the reader is back at a request boundary.
const QByteArray kPing = "Content-Length: 19\r\n\r\n{\"command\":\"ping\"}\n";

// The frame of the answer to a refused header, written out by hand: the reply envelope with the
// status 1 and `reason` (JSON-escaped) as its text.
QString refusal(const QByteArray &reason)
{
    // The whole frame is compared as text, so key order, indentation and the final newline all
    // count. Only the length is computed, from the bytes of this body.
    const QByteArray body = "{\n"
                            "    \"command\": \"\",\n"
                            "    \"response\": {\n"
                            "        \"status\": 1,\n"
                            "        \"statusMsg\": \""
            + reason
            + "\"\n"
              "    },\n"
              "    \"type\": \"cmdResponse\"\n"
              "}\n";
    return QString::fromUtf8("Content-Length: " + QByteArray::number(body.size()) + "\r\n\r\n"
                             + body);
}

// The triple backslashes leave a backslash and a quote in the string, which is how a quote looks
// inside the JSON text of the reply.
const QString kNoLengthLine = refusal("The request's header has no line \\\"Content-Length: "
                                      "<bytes>\\\" (in that letter case); the request was not "
                                      "read.");

// The word goes in unescaped, so pass only characters that JSON leaves as they are.
QString badLength(const QByteArray &word)
{
    return refusal("The length \\\"" + word
                   + "\\\" in the request's header is no count of bytes; the request was not "
                     "read.");
}

} // namespace

class TestControlFraming : public QObject
{
    Q_OBJECT

private slots:
    void requestsFromTheStream_data();
    void requestsFromTheStream();
    void bodySplitAtEveryByteIsTheSameRequest();
    void newClientStartsFromAnEmptyReader();
    void replyAnnouncesItsUtf8ByteCount();
};

void TestControlFraming::requestsFromTheStream_data()
{
    QTest::addColumn<QList<QByteArray>>("chunks");
    QTest::addColumn<QStringList>("bodies");

    QTest::newRow("two-byte body")
            << QList<QByteArray>{"Content-Length: 2\r\n\r\n{}"} << QStringList{"{}"};
    QTest::newRow("LF only") << QList<QByteArray>{"Content-Length: 2\n\n{}"} << QStringList{"{}"};
    // Nothing separates the requests: the third byte after the first header must already be the
    // start of the second header.
    QTest::newRow("two requests in one write")
            << QList<QByteArray>{"Content-Length: 2\r\n\r\n{}Content-Length: 3\r\n\r\n[1]"}
            << QStringList{"{}", "[1]"};
    QTest::newRow("comments before and between header lines") << QList<
            QByteArray>{"# a comment\r\nContent-Length: 2\r\n#another\r\nX-Other: 1\r\n\r\n{}"}
                                                              << QStringList{"{}"};
    // This row and the next two show that the prefix is matched exactly: letter case, no leading
    // space, and the blank after the colon.
    QTest::newRow("lower-case length line")
            << QList<QByteArray>{"content-length: 2\r\n\r\n"} << QStringList{kNoLengthLine};
    QTest::newRow("indented length line")
            << QList<QByteArray>{" Content-Length: 2\r\n\r\n"} << QStringList{kNoLengthLine};
    QTest::newRow("length line without its blank")
            << QList<QByteArray>{"Content-Length:2\r\n\r\n"} << QStringList{kNoLengthLine};
    QTest::newRow("other header lines only, then the next request")
            << QList<QByteArray>{"X-Other: 1\r\n\r\n", kPing}
            << QStringList{kNoLengthLine, "{\"command\":\"ping\"}\n"};
    // A zero length is neither refused nor reported as an empty body; the next request is simply
    // the first entry.
    QTest::newRow("length 0, then the next request")
            << QList<QByteArray>{"Content-Length: 0\r\n\r\n", kPing}
            << QStringList{"{\"command\":\"ping\"}\n"};
    // A blank line on its own is passed over silently, while a header holding some other line is
    // refused for lacking a length.
    QTest::newRow("blank line without length, then the next request")
            << QList<QByteArray>{"\r\n", kPing} << QStringList{"{\"command\":\"ping\"}\n"};
    // Comment lines don't count as header lines, so this is treated like the bare blank line
    // above.
    QTest::newRow("comment and blank line, then the next request")
            << QList<QByteArray>{"# keep-alive\r\n\r\n", kPing}
            << QStringList{"{\"command\":\"ping\"}\n"};
    // After a bad length nothing is skipped: the bytes right behind the blank line are read as a
    // new header.
    QTest::newRow("non-numeric length, then the next request")
            << QList<QByteArray>{"Content-Length: two\r\n\r\n", kPing}
            << QStringList{badLength("two"), "{\"command\":\"ping\"}\n"};
    QTest::newRow("hexadecimal length, then the next request")
            << QList<QByteArray>{"Content-Length: 0x1e\r\n\r\n", kPing}
            << QStringList{badLength("0x1e"), "{\"command\":\"ping\"}\n"};
    QTest::newRow("negative length, then the next request")
            << QList<QByteArray>{"Content-Length: -4\r\n\r\n", kPing}
            << QStringList{badLength("-4"), "{\"command\":\"ping\"}\n"};
    QTest::newRow("length -1")
            << QList<QByteArray>{"Content-Length: -1\r\n\r\n"} << QStringList{badLength("-1")};
    // One more than the largest signed 64-bit value. The refusal must quote the digits as they
    // came, not a converted number.
    QTest::newRow("length past 2^63")
            << QList<QByteArray>{"Content-Length: 9223372036854775808\r\n\r\n"}
            << QStringList{badLength("9223372036854775808")};
    // This is 2^64 + 1. Wrapped to 64 bits it would be 1, and the reader would swallow the first
    // byte of the following request.
    QTest::newRow("length past 2^64, then the next request")
            << QList<QByteArray>{"Content-Length: 18446744073709551617\r\n\r\n", kPing}
            << QStringList{badLength("18446744073709551617"), "{\"command\":\"ping\"}\n"};
    // A good earlier line doesn't rescue the header, and "2x" isn't read as 2.
    QTest::newRow("good length, then a bad one")
            << QList<QByteArray>{"Content-Length: 2\r\nContent-Length: 2x\r\n\r\n"}
            << QStringList{badLength("2x")};
    // The second chunk ends between CR and LF, so the length may be acted on only once the third
    // chunk completes the line.
    QTest::newRow("length line waits for its LF")
            << QList<QByteArray>{"Content-Len", "gth: 2\r", "\n\r\n{}"} << QStringList{"{}"};
    // The cap is 20 bytes here: 21 announced bytes are dropped exactly, across reads, and
    // reported once with their length; the bytes after them are the next request.
    QTest::newRow("length above the cap")
            << QList<QByteArray>{"Content-Length: 21\r\n\r\n{\"command\":", "\"ping\",10}" + kPing}
            << QStringList{"refused 21", "{\"command\":\"ping\"}\n"};
}

void TestControlFraming::requestsFromTheStream()
{
    QFETCH(QList<QByteArray>, chunks);
    QFETCH(QStringList, bodies);
    CommandParserProgUtility reader;
    // The cap holds for all rows: the 19-byte ping fits under it, the 21-byte body doesn't.
    reader.setMaxBodyBytes(20);
    // Registered before the feed that logs the warning, and for this row alone, because QTest
    // fails a test whose expected message never comes.
    if (QByteArray(QTest::currentDataTag()) == "length above the cap")
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression("over the limit"));
    QCOMPARE(bodiesOf(reader, chunks), bodies);
}

void TestControlFraming::bodySplitAtEveryByteIsTheSameRequest()
{
    // A body with a character of two UTF-8 bytes, followed by a second request.
    const QByteArray body = QString::fromUtf8("{\"mcu\":\"caf\xc3\xa9\"}").toUtf8();
    // The body has 14 characters but 15 bytes, and the length line must give the bytes. The
    // comment line ends in a bare LF while the header lines use CRLF, so both endings get split.
    const QByteArray stream
            = "# c\nContent-Length: " + QByteArray::number(body.size()) + "\r\n\r\n" + body + kPing;
    // Running from 1 to size - 1 keeps both chunks non-empty. One of the splits falls between the
    // two bytes of the accented character.
    for (int split = 1; split < stream.size(); ++split) {
        CommandParserProgUtility reader;
        const QStringList bodies = bodiesOf(reader, {stream.left(split), stream.mid(split)});
        // The extra parentheses keep the commas inside the braces from being taken as macro
        // argument separators.
        QCOMPARE(bodies, (QStringList{QString::fromUtf8(body), "{\"command\":\"ping\"}\n"}));
    }
}

void TestControlFraming::newClientStartsFromAnEmptyReader()
{
    CommandParserProgUtility reader;
    QSignalSpy bodies(&reader, &CommandParserProgUtility::contentReceived);
    // Ten bytes are announced and four arrive, leaving the reader waiting for six more.
    reader.feed("Content-Length: 10\r\n\r\n{\"a\"");
    reader.setSocket(nullptr); // the client left mid-body; the next one attaches
    // Had the old count survived, six of these bytes would complete the first body and the spy
    // would see two. After the reset, ":1}" is just a header line without a length, and its
    // refusal goes out on a signal this spy doesn't watch.
    reader.feed(":1}\r\n\r\n" + kPing);
    QCOMPARE(bodies.size(), 1);
    QCOMPARE(bodies.at(0).at(0).toByteArray(), QByteArray("{\"command\":\"ping\"}\n"));
}

void TestControlFraming::replyAnnouncesItsUtf8ByteCount()
{
    // The text has 10 characters, but the accented one takes two bytes in UTF-8, hence 11.
    QCOMPARE(CommandResponseProgUtility::frame(QString::fromUtf8("{\"a\": \"\xc3\xa9\"}")),
             QByteArray("Content-Length: 11\r\n\r\n{\"a\": \"\xc3\xa9\"}"));
}

QTEST_GUILESS_MAIN(TestControlFraming)
#include "tst_controlframing.moc"
