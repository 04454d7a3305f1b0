#include "app/quorvane_doc.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

bool CQuorvaneDoc::OnNewDocument() {
    m_strPathName.clear();
    emit titleChanged(GetTitle());
    return true;
}

bool CQuorvaneDoc::OnOpenDocument(const QString& path, QString* errorMessage) {
    const QFileInfo info(path);
    const QString shown = QDir::toNativeSeparators(path);
    if (info.isDir()) {
        *errorMessage = QStringLiteral("Cannot open \"%1\": it is a folder.").arg(shown);
        return false;
    }
    // Opened only to learn that it can be read; not a byte is read.
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        *errorMessage = QStringLiteral("Cannot open \"%1\": %2.").arg(shown, file.errorString());
        return false;
    }
    m_strPathName = info.absoluteFilePath();
    emit titleChanged(GetTitle());
    return true;
}

QString CQuorvaneDoc::GetTitle() const {
    return m_strPathName.isEmpty() ? QStringLiteral("Untitled")
                                   : QFileInfo(m_strPathName).fileName();
}
