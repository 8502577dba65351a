#include "hidbackend.h"

#include "hidapibackend.h"

#include <atomic>

namespace {
std::atomic<HidBackend *> installedBackend{nullptr};
}

HidBackend::~HidBackend() = default;

HidBackend *HidBackend::current()
{
    HidBackend *backend = installedBackend.load();
    if (backend)
        return backend;
    static HidapiBackend hidapi;
    return &hidapi;
}

void HidBackend::install(HidBackend *backend)
{
    installedBackend.store(backend);
}
