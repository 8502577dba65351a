#pragma once

#include <QByteArray>
#include <QList>
#include <QtGlobal>

// The kinds of link a simulated probe is reached by. Configuration and debug links are the two
// stream (TCP or TLS) links; their link password is checked separately.
enum class SimLinkKind { Udp, Configuration, Debug, Usb };

// In and Out: packets handled and sent. Refused: a packet that arrived while the link already
// had as many packets in flight as the probe takes; it is logged and never answered.
enum class SimDirection { In, Out, Refused };

// What the probe does with one link packet: the packets it sends back (already split into
// fragments when longer than the link's packet size) and what happens to the links afterwards.
struct SimReplyBatch
{
    QList<QByteArray> packets;
    // Extra time before the replies leave, from an injected delay or a probe delay command.
    int delayMs = 0;
    // Close this link after the replies have left.
    bool closeLink = false;
    // Close every link of the probe after the replies have left (probe or bootloader reset).
    bool closeAllLinks = false;
    // The probe restarts (group 7 command 1); a front may keep it unreachable for a while.
    bool probeRestart = false;
};
