#pragma once

#include <QByteArray>

// Answers the control packets of one group that the probe's firmware hands to a target model as
// they arrive, header included: their layout is the model's own (the header's marker byte and
// the end byte are not required). Handlers run under the core's lock and must not call back into
// the core.
class SimControlGroupHandler
{
public:
    virtual ~SimControlGroupHandler() = default;

    // request: the whole request, lead byte first. Returns the reply packet; an empty reply
    // sends nothing.
    virtual QByteArray handleControlRequest(const QByteArray &request) = 0;
};
