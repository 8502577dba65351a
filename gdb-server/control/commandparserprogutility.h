#pragma once

// The control port's request reader: cuts the client's byte stream into request bodies. A request
// is any number of header lines (each ended by LF, a CR before it allowed), one line that is blank
// once trimmed, then exactly as many body bytes as the last "Content-Length: " line announced.
//
// - A header line counts once its LF is there; a line of kMaxLineBytes bytes without LF counts as
//   a line by itself, the rest being read as the next line.
// - Lines beginning with "#" are comments; the length line begins exactly "Content-Length: "
//   (case-sensitive) and its last blank-separated word is the length; any other line is ignored.
// - A header whose length is no decimal count of bytes (a word that is no number, a negative one,
//   one past the 64-bit count), or a header of other lines only (also one whose length line is in
//   another letter case or indented), is answered at once (headerRefused) and yields no request;
//   a length of 0, or a blank line by itself, yields none either, without an answer.
// - A length above the cap is reported at once, at the end of its header (bodyRefused); its bytes
//   are then read and dropped exactly as they arrive, never buffered.
// - The body is gathered as bytes, once: what arrives after the header goes straight into it.
//
// The reader starts empty for every client (setSocket), so nothing of one client's request
// can become part of the next client's. Main thread only.

#include <QByteArray>
#include <QIODevice>
#include <QObject>
#include <QPointer>
#include <QString>

class CommandParserProgUtility : public QObject
{
    Q_OBJECT
public:
    // A read limit of 1024 bytes including a terminating NUL.
    static constexpr int kMaxLineBytes = 1023;
    // Room for the largest request, "programming" with the Intel HEX text of a 2 MiB flash.
    static constexpr qint64 kDefaultMaxBodyBytes = 8ll * 1024 * 1024;

    explicit CommandParserProgUtility(QObject *parent = nullptr);

    // Attaches the client's socket (null: none) and starts from an empty state.
    void setSocket(QIODevice *socket);
    void setMaxBodyBytes(qint64 bytes) { m_maxBodyBytes = bytes; }
    qint64 maxBodyBytes() const { return m_maxBodyBytes; }

    // Whether the bytes so far end inside a request (its header begun or its body unfinished).
    bool inRequest() const { return m_inBody || !m_buffer.isEmpty() || m_contentLength > 0; }

    // Parses bytes as they came from the socket.
    void feed(const QByteArray &bytes);

signals:
    // One complete body.
    void contentReceived(const QByteArray &body);
    // A request whose announced body of `bodyBytes` is over the cap: it yields no body.
    void bodyRefused(qint64 bodyBytes);
    // A header that announces no usable length; `reason` says what is wrong with it.
    void headerRefused(const QString &reason);

public slots:
    void slotDataReady();

private:
    void reset();
    // Takes one complete header line from the buffer; false when none is complete yet.
    bool takeHeaderLine(QByteArray *line);
    void readHeaderLine(const QByteArray &line);
    // The blank line at the end of a header.
    void endHeader();
    // Takes body bytes from `bytes` at `*offset` on.
    void readBody(const QByteArray &bytes, qint64 *offset);
    void finishBody();

    QPointer<QIODevice> m_socket;
    QByteArray m_buffer;
    bool m_inBody = false;
    bool m_dropping = false;
    qint64 m_contentLength = 0;
    qint64 m_remaining = 0;
    QByteArray m_body;
    // The header under way has a line other than a comment.
    bool m_headerBegun = false;
    // The length word of its last length line; null when it has none.
    QByteArray m_lengthWord;
    qint64 m_maxBodyBytes = kDefaultMaxBodyBytes;
};
