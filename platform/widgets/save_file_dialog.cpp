/*
 * Runs a modal save dialog whose default suffix follows the selected filter, so that a name typed
 * bare comes back complete.
 */
#include "platform/widgets/save_file_dialog.h"

#include <QFileDialog>
#include <QRegularExpression>
#include <QStringList>

QString FilterSuffix(const QString& filter) {
    // Only a single plain suffix in the brackets matches; "(*.tar.gz)" gives none, as does a list.
    static const QRegularExpression kOneSuffix(
        QStringLiteral("\\(\\s*\\*\\.([A-Za-z0-9]+)\\s*\\)"));
    const QRegularExpressionMatch match = kOneSuffix.match(filter);
    return match.hasMatch() ? match.captured(1) : QString();
}

QString ChooseFileToWrite(QWidget* parent, const QString& title, const QString& suggestedPath,
                          const QString& filters) {
    QFileDialog dialog(parent, title, suggestedPath, filters);
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setFileMode(QFileDialog::AnyFile);
    const QString firstSuffix = FilterSuffix(filters.split(QStringLiteral(";;")).value(0));
    const auto useSuffixOf = [&dialog, firstSuffix](const QString& filter) {
        const QString suffix = FilterSuffix(filter);
        dialog.setDefaultSuffix(suffix.isEmpty() ? firstSuffix : suffix);
    };
    // Called once by hand, because filterSelected reports only later choices; without it a user
    // who never touches the filter would get no suffix.
    useSuffixOf(dialog.selectedNameFilter());
    QObject::connect(&dialog, &QFileDialog::filterSelected, &dialog, useSuffixOf);
    if (dialog.exec() != QDialog::Accepted) {
        return QString();
    }
    return dialog.selectedFiles().value(0);
}
