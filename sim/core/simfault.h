#pragma once

#include "simrequestfilter.h"

// One injected fault: what goes wrong with the reply to the next requests that match.
struct SimFault
{
    enum class Kind {
        DropReply, // no reply at all
        DelayReply, // the reply leaves value ms later
        TruncateReply, // the reply is cut to value bytes (a short discovery answer on UDP)
        DuplicateReply, // the reply is sent twice (a doubled discovery answer on UDP)
        WrongSequence, // control reply: sequence number + 1
        WrongEcho, // control reply: command byte; adapter reply: first byte (xor 0xFF)
        ForceStatus, // control reply: status byte; adapter reply: second byte = value
        CloseConnection, // no reply; the link is closed
        ShortenPayload, // control reply: payload cut to value bytes, length field to match
    };

    Kind kind = Kind::DropReply;
    int value = 0;
    SimRequestFilter filter = SimRequestFilter::any();
    // How many matching requests the fault applies to; -1 = until cleared.
    int count = 1;
};
