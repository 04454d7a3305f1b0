/*
 * Resolves a 0-based port number to a device path from two in-memory maps and the process
 * environment, falling back to a computed path. Overrides live only in memory, while bindings are
 * also written to the settings and come back through LoadComPortBindings. Until that has run,
 * saved bindings have no effect on lookups. Both maps share one mutex, and the environment is read
 * afresh on each lookup.
 */
#include "platform/com_port_names.h"

#include <QFile>
#include <cstdlib>
#include <map>
#include <mutex>

#include "platform/app_settings.h"

namespace {

// Guards both maps. It is not recursive, so code holding it must not call a function here that
// locks it again.
std::mutex g_portsMutex;
std::map<int, std::string> g_overrides;
std::map<int, std::string> g_bindings;

QString BindingKey(int nPort) {
    return QStringLiteral("Ports/") + QString::fromStdString(ComPortName(nPort));
}

// A variable set to the empty string counts as unset, so the lookup moves on. The pointer refers
// to the environment's own storage; ComPortDevice copies it into a string before returning.
const char* EnvironmentDevice(int nPort) {
    const std::string variable = "QUORVANE_" + ComPortName(nPort);
    const char* path = std::getenv(variable.c_str());
    return path != nullptr && *path != '\0' ? path : nullptr;
}

}  // namespace

std::string ComPortName(int nPort) {
    return "COM" + std::to_string(nPort + 1);
}

std::string ComPortWithDevice(int nPort) {
    return ComPortName(nPort) + " (" + ComPortDevice(nPort) + ")";
}

// Tests the sources in the same order as ComPortDevice; change both together, or the reported
// origin stops matching the device.
ComPortOrigin ComPortDeviceOrigin(int nPort) {
    const std::lock_guard<std::mutex> lock(g_portsMutex);
    if (g_overrides.count(nPort) != 0) {
        return ComPortOrigin::kOverride;
    }
    if (EnvironmentDevice(nPort) != nullptr) {
        return ComPortOrigin::kEnvironment;
    }
    if (g_bindings.count(nPort) != 0) {
        return ComPortOrigin::kBinding;
    }
    return ComPortOrigin::kDefault;
}

std::string ComPortDevice(int nPort) {
    {
        const std::lock_guard<std::mutex> lock(g_portsMutex);
        if (const auto it = g_overrides.find(nPort); it != g_overrides.end()) {
            return it->second;
        }
        if (const char* path = EnvironmentDevice(nPort)) {
            return path;
        }
        if (const auto it = g_bindings.find(nPort); it != g_bindings.end()) {
            return it->second;
        }
    }
    return ComPortDefaultDevice(nPort);
}

std::string ComPortDefaultDevice(int nPort) {
    // No + 1 here, unlike the name: port 0 is COM1 but /dev/ttyS0.
    return "/dev/ttyS" + std::to_string(nPort);
}

void SetComPortDevice(int nPort, const std::string& path) {
    const std::lock_guard<std::mutex> lock(g_portsMutex);
    if (path.empty()) {
        g_overrides.erase(nPort);
    } else {
        g_overrides[nPort] = path;
    }
}

std::string ComPortBinding(int nPort) {
    const std::lock_guard<std::mutex> lock(g_portsMutex);
    const auto it = g_bindings.find(nPort);
    return it == g_bindings.end() ? std::string() : it->second;
}

void BindComPort(int nPort, const std::string& path) {
    {
        const std::lock_guard<std::mutex> lock(g_portsMutex);
        if (path.empty()) {
            g_bindings.erase(nPort);
        } else {
            g_bindings[nPort] = path;
        }
    }
    AppSettings settings;
    if (path.empty()) {
        settings.remove(BindingKey(nPort));
    } else {
        // Device names are bytes; keep them so, whatever the locale.
        settings.setValue(BindingKey(nPort), QFile::decodeName(QByteArray::fromStdString(path)));
    }
}

void LoadComPortBindings() {
    AppSettings settings;
    const std::lock_guard<std::mutex> lock(g_portsMutex);
    // Drops bindings that the settings no longer hold.
    g_bindings.clear();
    for (int nPort = 0; nPort < kComPortCount; ++nPort) {
        const QString path = settings.value(BindingKey(nPort)).toString();
        if (!path.isEmpty()) {
            g_bindings[nPort] = QFile::encodeName(path).toStdString();
        }
    }
}
