#pragma once

#include <QObject>
#include <QString>

// The document of the single-document frame. It holds no data (the titration points live in
// the titration data store): it only names the window. Opening a file makes it the
// document's file and reads nothing; saving does nothing, so no file is ever emptied or
// overwritten through it; it is never modified, so closing never asks to save.
class CQuorvaneDoc : public QObject {
    Q_OBJECT

public:
    // The document becomes untitled again. Always succeeds.
    bool OnNewDocument();
    // Makes path the document's file when it is a regular file we may read. On failure
    // *errorMessage tells why, naming the file, and the document stays as it was.
    bool OnOpenDocument(const QString& path, QString* errorMessage);
    // There is nothing to save; the file is left exactly as it is.
    void OnSaveDocument() {}

    // "Untitled", or the file's name.
    QString GetTitle() const;
    // The absolute path of the document's file; empty while untitled.
    QString GetPathName() const { return m_strPathName; }
    bool IsModified() const { return false; }

signals:
    void titleChanged(const QString& title);

private:
    QString m_strPathName;
};
