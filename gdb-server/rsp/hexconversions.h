#pragma once

// The hexadecimal conversions of the GDB remote serial protocol: packet checksums, numbers in
// packet payloads, and register values in target byte order.

#include <QByteArray>

#include <cstdint>

// The two lower-case hexadecimal digits of the byte sum of `data` modulo 256.
QByteArray checksum(const QByteArray &data);

// `text` read as a base-16 unsigned 32-bit number. A text that is no such number (empty, a
// character that is no hex digit, more than 32 bits) gives 0 and, when `ok` is given, false.
uint32_t hexToUInt(const QByteArray &text, bool *ok = nullptr);
// A target address: a hexToUInt number, or a 32-bit address with bit 31 set sign-extended to
// 64 bits (as gdb sends the addresses of 32-bit MIPS targets), which stands for its low 32 bits.
uint32_t hexToAddress(const QByteArray &text, bool *ok = nullptr);

// hexToUInt with the four bytes reversed: `text` holds a 32-bit value least significant byte
// first, as the target stores it.
uint32_t hexToUIntSwapped(const QByteArray &text, bool *ok = nullptr);

// The four bytes of `value` reversed, in lower-case hex, zero-filled to eight digits, cut to the
// first `digits` characters (2, 4, 6 or 8 for an 8, 16, 24 or 32-bit value).
QByteArray toHexLittleEndian(uint32_t value, int digits);

// Bytes from pairs of hex digits; false when `text` has an odd length or a non-hex character.
bool hexToBytes(const QByteArray &text, QByteArray *bytes);
