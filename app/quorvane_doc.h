#pragma once

#include <QObject>
#include <QString>

// The document of the single-document frame. It holds no data (the titration points live in
// the titration data store): it names the window after the file the points came from or were
// saved to, marked "*" while points are not saved. The application reads the file; the view
// saves the points. Saving the document itself does nothing.
class CQuorvaneDoc : public QObject {
    Q_OBJECT

public:
    // The document becomes untitled again. Always succeeds.
    bool OnNewDocument();
    // Makes path the document's file when it is a regular file we may read. On failure
    // *errorMessage tells why, naming the file, and the document stays as it was.
    bool OnOpenDocument(const QString& path, QString* errorMessage);
    // Whether path is a regular file we may read, checked without opening it; else why not.
    static bool CheckDocumentFile(const QString& path, QString* errorMessage);
    // The points were saved to path: it names the window now.
    void SetPathName(const QString& path);
    // The points came from the results database: name (not a file) names the window, until
    // the next New, Open or save.
    void SetShownName(const QString& name);
    // "*" after the title while points are not saved.
    void SetModifiedMark(bool unsaved);
    // There is nothing to save; the file is left exactly as it is.
    void OnSaveDocument() {}

    // "Untitled", or the file's name; "*" after it while points are not saved.
    QString GetTitle() const;
    // The absolute path of the document's file; empty while untitled.
    QString GetPathName() const { return m_strPathName; }
    bool IsModified() const { return false; }

signals:
    void titleChanged(const QString& title);

private:
    QString m_strPathName;
    QString m_strShownName;  // without a file: what the points are
    bool m_bUnsavedMark = false;
};
