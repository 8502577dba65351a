/*
 * Maps a link type to its shared transport and supplies the common base of transports: packet size
 * and window given at construction, and close() and configure() that do nothing unless overridden.
 */
#include "communication.h"

#include "networkcontroller.h"

Communication *Communication::create(COMMUNICATION_TYPE type)
{
    if (type == COMMUNICATION_NETWORK)
        return NetworkController::instance();
    return nullptr;
}

Communication::Communication(int packetSize, uint8_t window, QObject *parent)
    : QObject(parent)
    , m_packetSize(packetSize)
    , m_window(window)
{
    // The link types and states travel through queued signals of the engine.
    registerHalvaneMetaTypes();
}

Communication::~Communication() = default;

void Communication::close() { }

void Communication::configure(int option, QStringList values)
{
    Q_UNUSED(option);
    Q_UNUSED(values);
}
