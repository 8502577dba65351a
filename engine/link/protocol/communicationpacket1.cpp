/*
 * Defines the interface's virtual destructor out of line, inside the library.
 */
#include "link/protocol/communicationpacket1.h"

CommunicationPacket1::~CommunicationPacket1() = default;
