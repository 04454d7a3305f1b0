/*
 * Keeps a bounded list of paths without duplicates and moves it to and from numbered settings
 * keys.
 */
#include "app/recent_file_list.h"

#include <QSettings>

namespace {

const QString kSection = QStringLiteral("Recent File List");

QString EntryKey(int index) {
    return QStringLiteral("File%1").arg(index + 1);
}

}  // namespace

void RecentFileList::Add(const QString& path) {
    // Removing first keeps a repeat from pushing another entry out: with size 4, adding c to a, b,
    // c, d gives c, a, b, d.
    m_files.removeAll(path);
    m_files.prepend(path);
    while (m_files.size() > m_nSize) {
        m_files.removeLast();
    }
}

void RecentFileList::ReadList(QSettings& settings) {
    m_files.clear();
    settings.beginGroup(kSection);
    for (int i = 0; i < m_nSize; ++i) {
        const QString path = settings.value(EntryKey(i)).toString();
        // Gaps close up: with File2 empty, File3 becomes the second entry.
        if (!path.isEmpty() && !m_files.contains(path)) {
            m_files.append(path);
        }
    }
    settings.endGroup();
}

void RecentFileList::WriteList(QSettings& settings) const {
    // Without this, a shorter list would leave old higher-numbered keys behind.
    settings.remove(kSection);
    settings.beginGroup(kSection);
    for (int i = 0; i < m_files.size(); ++i) {
        settings.setValue(EntryKey(i), m_files.at(i));
    }
    settings.endGroup();
}
