#pragma once

// A text handed out at most `piece` bytes a read, as a slow file or pipe does.

#include <QBuffer>
#include <QByteArray>
#include <QtGlobal>

class TrickleDevice : public QBuffer
{
public:
    TrickleDevice(const QByteArray &text, qint64 piece)
        : m_piece(piece)
    {
        setData(text);
        open(QIODevice::ReadOnly);
    }

protected:
    qint64 readData(char *data, qint64 maxSize) override
    {
        return QBuffer::readData(data, qMin(maxSize, m_piece));
    }

private:
    qint64 m_piece;
};
