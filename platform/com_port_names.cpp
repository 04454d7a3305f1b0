#include "platform/com_port_names.h"

#include <cstdlib>
#include <map>
#include <mutex>

namespace {

std::mutex g_overridesMutex;
std::map<int, std::string> g_overrides;

}  // namespace

std::string ComPortName(int nPort) {
    return "COM" + std::to_string(nPort + 1);
}

std::string ComPortDevice(int nPort) {
    {
        const std::lock_guard<std::mutex> lock(g_overridesMutex);
        const auto it = g_overrides.find(nPort);
        if (it != g_overrides.end()) {
            return it->second;
        }
    }
    const std::string variable = "QUORVANE_" + ComPortName(nPort);
    if (const char* path = std::getenv(variable.c_str()); path != nullptr && *path != '\0') {
        return path;
    }
    return "/dev/ttyS" + std::to_string(nPort);
}

void SetComPortDevice(int nPort, const std::string& path) {
    const std::lock_guard<std::mutex> lock(g_overridesMutex);
    if (path.empty()) {
        g_overrides.erase(nPort);
    } else {
        g_overrides[nPort] = path;
    }
}
