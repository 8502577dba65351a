/*
 * Keeps a memory as a hash from page number to page bytes, beside one page-sized buffer. Writing
 * the buffer goes through program() byte by byte, so it follows the same range check and
 * bit-clearing rule as single bytes.
 */
#include "simavrmemory.h"

// A page size of 0 becomes 1, because offsets are divided by it.
SimAvrMemory::SimAvrMemory(quint32 size, quint32 pageSize)
    : m_size(size)
    , m_pageSize(qMax<quint32>(pageSize, 1))
    , m_buffer(int(m_pageSize), char(kErased))
{ }

quint8 SimAvrMemory::read(quint32 offset) const
{
    if (offset >= m_size)
        return kErased;
    const auto page = m_pages.constFind(offset / m_pageSize);
    return page == m_pages.constEnd() ? kErased : quint8(page->at(int(offset % m_pageSize)));
}

QByteArray SimAvrMemory::read(quint32 offset, quint32 length) const
{
    QByteArray bytes;
    bytes.reserve(int(length));
    for (quint32 i = 0; i < length; ++i)
        bytes.append(char(read(offset + i)));
    return bytes;
}

void SimAvrMemory::fill(quint32 offset, const QByteArray &bytes)
{
    for (int i = 0; i < bytes.size(); ++i)
        program(offset + quint32(i), quint8(bytes.at(i)), true);
}

void SimAvrMemory::program(quint32 offset, quint8 value, bool eraseFirst)
{
    if (offset >= m_size)
        return;
    QByteArray &page = m_pages[offset / m_pageSize];
    // A new hash entry is an empty array and must be filled before it is indexed.
    if (page.isEmpty())
        page = QByteArray(int(m_pageSize), char(kErased));
    const int at = int(offset % m_pageSize);
    // Without an erase, 0xF0 over 0x3C leaves 0x30.
    page[at] = char(eraseFirst ? value : quint8(page.at(at)) & value);
}

void SimAvrMemory::erasePage(quint32 offset)
{
    m_pages.remove(offset / m_pageSize);
}

void SimAvrMemory::eraseAll()
{
    m_pages.clear();
}

bool SimAvrMemory::isBlank() const
{
    // Touched pages holding 0xFF throughout still count as blank.
    for (const QByteArray &page : m_pages)
        if (page.count(char(kErased)) != page.size())
            return false;
    return true;
}

void SimAvrMemory::loadBuffer(quint32 offset, quint8 value)
{
    m_buffer[int(offset % m_pageSize)] = char(value);
    m_bufferPage = pageStart(offset);
    m_buffered = true;
}

void SimAvrMemory::clearBuffer()
{
    m_buffer.fill(char(kErased));
    m_buffered = false;
}

void SimAvrMemory::writeBuffer(quint32 pageOffset, bool eraseFirst)
{
    const quint32 start = pageStart(pageOffset);
    if (eraseFirst)
        erasePage(start);
    // Buffer bytes never loaded are 0xFF, so the AND leaves their cells unchanged.
    for (quint32 i = 0; i < m_pageSize; ++i)
        program(start + i, quint8(m_buffer.at(int(i))), false);
    clearBuffer();
}
