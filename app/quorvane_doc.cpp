/*
 * Keeps the name the window shows and tells listeners when it may have changed. The name comes
 * from a file path or from a shown name, and setting one clears the other; the unsaved mark is
 * kept apart and survives such changes. Listeners get the finished text from GetTitle through
 * titleChanged.
 */
#include "app/quorvane_doc.h"

#include <QDir>
#include <QFileInfo>

bool CQuorvaneDoc::OnNewDocument() {
    m_strPathName.clear();
    m_strShownName.clear();
    emit titleChanged(GetTitle());
    return true;
}

bool CQuorvaneDoc::OnOpenDocument(const QString& path, QString* errorMessage) {
    if (!CheckDocumentFile(path, errorMessage)) {
        return false;
    }
    m_strPathName = QFileInfo(path).absoluteFilePath();
    m_strShownName.clear();
    emit titleChanged(GetTitle());
    return true;
}

void CQuorvaneDoc::SetPathName(const QString& path) {
    m_strPathName = QFileInfo(path).absoluteFilePath();
    m_strShownName.clear();
    emit titleChanged(GetTitle());
}

void CQuorvaneDoc::SetShownName(const QString& name) {
    m_strPathName.clear();
    m_strShownName = name;
    emit titleChanged(GetTitle());
}

void CQuorvaneDoc::SetModifiedMark(bool unsaved) {
    // Emits only on a real change, as the application calls this at every stateChanged of the
    // view.
    if (unsaved != m_bUnsavedMark) {
        m_bUnsavedMark = unsaved;
        emit titleChanged(GetTitle());
    }
}

bool CQuorvaneDoc::CheckDocumentFile(const QString& path, QString* errorMessage) {
    // Checked without opening: not a byte is read, and a named pipe cannot block us.
    const QFileInfo info(path);
    QString reason;
    // The first reason that applies is the one reported. Existence is tested first because isFile
    // is also false for a missing path.
    if (!info.exists()) {
        reason = QStringLiteral("there is no such file");
    } else if (info.isDir()) {
        reason = QStringLiteral("it is a folder");
    } else if (!info.isFile()) {
        reason = QStringLiteral("it is not a regular file");
    } else if (!info.isReadable()) {
        reason = QStringLiteral("permission to read it is denied");
    }
    if (!reason.isEmpty()) {
        *errorMessage =
            QStringLiteral("Cannot open \"%1\": %2.").arg(QDir::toNativeSeparators(path), reason);
        return false;
    }
    return true;
}

QString CQuorvaneDoc::GetTitle() const {
    // The file's name wins over the shown name. With the path /data/run1.dat and the mark set, the
    // title is "run1.dat*".
    const QString name = !m_strPathName.isEmpty()    ? QFileInfo(m_strPathName).fileName()
                         : !m_strShownName.isEmpty() ? m_strShownName
                                                     : QStringLiteral("Untitled");
    return m_bUnsavedMark ? name + QLatin1Char('*') : name;
}
