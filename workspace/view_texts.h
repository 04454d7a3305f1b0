#pragma once

#include <QDateTime>
#include <QString>

// The texts the view gives the user about its files and its connection.

struct ConnectResult;

// "titration-2026-12-16-1402.dat": the name Save data suggests for a titration saved at time.
QString SuggestedDataFileName(const QDateTime& time);
// The file dialogs' filters for data files (Save data, File > Open).
QString DataFileFilter();
// "Communication error." and a second line naming the device and why: missing, busy, no
// answer, wrong answer; or, for a device this user may not open, PermissionDeniedText.
QString CommunicationErrorText(const ConnectResult& result, int port);
