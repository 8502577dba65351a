#pragma once

#include "simtypes.h"

#include <optional>

// Says which complete requests an injected fault applies to.
class SimRequestFilter
{
public:
    // Every request.
    static SimRequestFilter any();
    // Control packets of one group and command; -1 matches any group or command.
    static SimRequestFilter control(int group = -1, int command = -1);
    // Discovery and link-state requests (group 1 command 1) on the UDP port.
    static SimRequestFilter discovery();
    // Debug-adapter commands with this command id (after any queue lead byte); -1 = any.
    static SimRequestFilter adapterCommand(int commandId = -1);
    // Inner power-module requests (group 5 command 1) with this inner code.
    static SimRequestFilter powerRequest(int innerCode);

    SimRequestFilter onLink(SimLinkKind link) const;

    // request: the complete request after fragment reassembly, queue lead byte still present.
    bool matches(SimLinkKind link, const QByteArray &request) const;

private:
    enum class Type { Any, Control, Adapter };

    Type m_type = Type::Any;
    int m_group = -1;
    int m_command = -1;
    int m_innerCode = -1;
    std::optional<SimLinkKind> m_link;
};
