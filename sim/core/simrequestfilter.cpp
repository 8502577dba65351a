/*
 * Builds filters through static factories and tests a link kind and a request's bytes against
 * them. Discovery and power-module filters are control filters narrowed by link or inner code. A
 * criterion left at -1, or a link left unset, lets every value through.
 */
#include "simrequestfilter.h"

namespace {
constexpr quint8 kControlLead = 0xA0;
constexpr quint8 kQueueLead = 0xA1;
} // namespace

SimRequestFilter SimRequestFilter::any()
{
    return {};
}

SimRequestFilter SimRequestFilter::control(int group, int command)
{
    SimRequestFilter filter;
    filter.m_type = Type::Control;
    filter.m_group = group;
    filter.m_command = command;
    return filter;
}

SimRequestFilter SimRequestFilter::discovery()
{
    return control(1, 1).onLink(SimLinkKind::Udp);
}

SimRequestFilter SimRequestFilter::adapterCommand(int commandId)
{
    SimRequestFilter filter;
    filter.m_type = Type::Adapter;
    filter.m_command = commandId;
    return filter;
}

SimRequestFilter SimRequestFilter::powerRequest(int innerCode)
{
    SimRequestFilter filter = control(5, 1);
    filter.m_innerCode = innerCode;
    return filter;
}

SimRequestFilter SimRequestFilter::onLink(SimLinkKind link) const
{
    SimRequestFilter filter = *this;
    filter.m_link = link;
    return filter;
}

bool SimRequestFilter::matches(SimLinkKind link, const QByteArray &request) const
{
    if (m_link && *m_link != link)
        return false;
    // Even an any() filter rejects an empty request, and at(0) below needs one byte.
    if (request.isEmpty())
        return false;
    const quint8 lead = quint8(request.at(0));
    switch (m_type) {
    case Type::Any:
        return true;
    case Type::Control:
        if (lead != kControlLead || request.size() < 3)
            return false;
        // The inner code is the first payload byte, after the 8-byte control header.
        return (m_group < 0 || quint8(request.at(1)) == m_group)
                && (m_command < 0 || quint8(request.at(2)) == m_command)
                && (m_innerCode < 0
                    || (request.size() > 8 && quint8(request.at(8)) == m_innerCode));
    case Type::Adapter: {
        // Control packets never count as adapter commands, even with command -1.
        if (lead == kControlLead)
            return false;
        // A1 05 and a plain 05 both compare as command 05. A lone A1 carries no command id and
        // does not match.
        const int offset = lead == kQueueLead ? 1 : 0;
        if (request.size() <= offset)
            return false;
        return m_command < 0 || quint8(request.at(offset)) == m_command;
    }
    }
    return false;
}
