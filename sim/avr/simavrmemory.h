#pragma once

#include <QByteArray>
#include <QHash>
#include <QtGlobal>

// One non-volatile memory of a simulated AVR (flash or EEPROM) with its page buffer. Pages are
// kept only once touched, so a large flash costs nothing until written; an untouched byte reads
// as erased (0xFF). Programming clears bits only (new = old AND data) unless the page is erased
// first, as the cells do.
class SimAvrMemory
{
public:
    static constexpr quint8 kErased = 0xFF;

    SimAvrMemory(quint32 size, quint32 pageSize);

    quint32 size() const { return m_size; }
    quint32 pageSize() const { return m_pageSize; }
    bool contains(quint32 offset) const { return offset < m_size; }
    quint32 pageStart(quint32 offset) const { return offset - offset % m_pageSize; }

    quint8 read(quint32 offset) const;
    QByteArray read(quint32 offset, quint32 length) const;
    // Sets bytes as they are (a test's starting contents).
    void fill(quint32 offset, const QByteArray &bytes);

    // One byte programmed in place: AND, or the byte itself when eraseFirst.
    void program(quint32 offset, quint8 value, bool eraseFirst);
    void erasePage(quint32 offset);
    void eraseAll();
    bool isBlank() const;

    // The page buffer: loads replace buffer bytes and remember the page they belong to; writing
    // the buffer programs that page and leaves the buffer erased.
    void loadBuffer(quint32 offset, quint8 value);
    void clearBuffer();
    bool hasBufferedPage() const { return m_buffered; }
    quint32 bufferedPage() const { return m_bufferPage; }
    void writeBuffer(quint32 pageOffset, bool eraseFirst);

private:
    quint32 m_size;
    quint32 m_pageSize;
    QHash<quint32, QByteArray> m_pages; // page number -> page bytes
    QByteArray m_buffer;
    quint32 m_bufferPage = 0;
    bool m_buffered = false;
};
