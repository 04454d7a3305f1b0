#pragma once
#include <QSettings>

// The program's settings: the recent-file list under the names the desktop framework gave
// them, and our own keys (COM bindings, the dialogs' last values, the pH calibration).
inline constexpr char kSettingsOrganization[] = "Local AppWizard-Generated Applications";
inline constexpr char kSettingsApplication[] = "Quorvane";

class AppSettings : public QSettings {
public:
    AppSettings()
        : QSettings(QString::fromLatin1(kSettingsOrganization),
                    QString::fromLatin1(kSettingsApplication)) {}
};
