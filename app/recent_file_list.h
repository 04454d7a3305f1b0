#pragma once

#include <QStringList>

class QSettings;

// The most recently opened files, newest first, kept under "Recent File List" as File1,
// File2, ... in the program's settings.
class RecentFileList {
public:
    explicit RecentFileList(int nSize) : m_nSize(nSize) {}

    // Puts path first; an entry already in the list moves up instead of doubling.
    void Add(const QString& path);
    const QStringList& Files() const { return m_files; }

    void ReadList(QSettings& settings);
    // Replaces the stored list by this one.
    void WriteList(QSettings& settings) const;

private:
    int m_nSize;
    QStringList m_files;
};
