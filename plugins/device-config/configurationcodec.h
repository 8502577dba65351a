#pragma once

#include <QString>
#include <QtGlobal>

#include <cstdint>

// How the configuration page turns the texts and addresses of its form into the probe's
// configuration record and back. Texts are Latin-1, NUL-padded, with no terminator when they
// fill their field; IPv4 addresses are u32 little endian with the first dotted number in the
// most significant byte.
class ConfigurationCodec
{
public:
    // The text up to the first NUL, never beyond `width` bytes.
    static QString text(const char *field, int width);
    // Clears the field, then writes the text's Latin-1 bytes cut to `width`; a character that
    // Latin-1 cannot hold becomes "?".
    static void setText(char *field, int width, const QString &text);
    // Whether every character is one the record can hold as it is (Latin-1, no NUL).
    static bool isLatin1(const QString &text);
    static quint32 address(uint32_t stored);
    static uint32_t storedAddress(quint32 address);
};
