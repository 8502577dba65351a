#pragma once

#include <QByteArray>
#include <QtGlobal>

// CRC-32 as the probe's bootloader and power module check images: reflected polynomial
// 0xEDB88320, initial value and final xor 0xFFFFFFFF.
quint32 simCrc32(const QByteArray &data);
