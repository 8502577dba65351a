#pragma once

#include "simpicbyteexecutive.h"

// The mailbox debug executive of a simulated PIC24EP/dsPIC33EP part, on the ICSP port while the
// part runs. The engine drives it through a mailbox in its RAM instead of command codes.
//
// Exchange: a request-17 unit starts it; the next request-2 unit answers the status byte (0x4B
// while the core is halted, 0x0B while it runs); request-8 units carry one message; the request-2
// units after it read the answer (0x00 past its end). Messages begin 00 op and end FF 00:
//   00 80 L a0 a1 a2 a3 d... FF 00   store L - 4 bytes at the RAM address
//   00 81 a0 a1 a2 a3 c FF 00        answer 00 81, then c + 1 bytes from the address
//   00 83 F P FF 00                  run executive function F
//   00 84 FF 00                      halt the core
//   00 85 FF 00                      status request (the next exchange's status byte answers)
//
// Executive RAM (the data memory): the saved registers at the block address (0x1008), the
// flash-read done marker at 0x1032, the status word at 0x1034, flash-read data from 0x1036 and
// the parameter area at 0x1038. Polled functions (erase 0x0E, flash write 0x0C and each of its
// data groups) put the done marker AA 55 at 0x1034 on the k-th poll that reads it (default 2).
// A flash-write data group is a write of up to 6 bytes into the parameter area; the clear status
// that follows programs exactly those bytes at the next flash position (flash only clears bits).
//
// Flash holds 4 bytes per instruction (low 16 bits, high 8 bits, a phantom 0x00), 2 bytes per
// address unit. Configuration members beyond the byte executive's: "doneAfterPolls".
class SimPicMailboxExecutive : public SimPicByteExecutive
{
public:
    static constexpr quint32 kFlashMarker = 0x1032;
    static constexpr quint32 kStatusWord = 0x1034;
    static constexpr quint32 kFlashData = 0x1036;
    static constexpr quint32 kParameters = 0x1038;

    explicit SimPicMailboxExecutive(const QJsonObject &config);

    quint32 unit(quint8 request, quint8 argument, quint32 value, bool block,
                 SimPicMemory &memory) override;

    // Every message received, as hex ("0080063410000000ff00").
    QStringList messages() const { return m_messages; }
    int polls() const { return m_polls; }

    // Faults: the done marker comes on the k-th poll (k < 0: never); a status byte forced
    // (< 0: the core's own); the version the executive reports; a flash read's data without
    // its done marker.
    void setDoneAfterPolls(int polls) { m_doneAfter = polls; }
    void withholdFlashMarker(bool withhold) { m_withholdFlashMarker = withhold; }
    void forceStatusByte(int status) { m_forcedStatus = status; }
    void setVersion(quint8 major, quint8 minor);

private:
    quint8 statusByte() const;
    void endMessage(SimPicMemory &memory);
    void runFunction(quint8 function, SimPicMemory &memory);
    void ramWrite(quint32 address, const QByteArray &bytes, SimPicMemory &memory);
    QByteArray ram(quint32 address, int count) const;
    void setRam(quint32 address, const QByteArray &bytes);
    void startPolled();

    int m_doneAfter = 2;
    int m_forcedStatus = -1;
    bool m_withholdFlashMarker = false;
    bool m_statusPending = false;
    QByteArray m_message;
    QStringList m_messages;
    int m_pollsLeft = -1; // polls until the done marker; -1 none pending
    int m_polls = 0;
    bool m_flashWriting = false;
    quint64 m_flashNext = 0; // byte index of the next flash byte to program
    quint32 m_flashLeft = 0;
    QByteArray m_group;
};
