#pragma once

#include <QDateTime>
#include <QString>

// The texts the view gives the user about its files, its connection and the run.

struct ConnectResult;

// "titration-2026-12-16-1402.dat": the name Save data suggests for a titration saved at time.
QString SuggestedDataFileName(const QDateTime& time);
// "Communication error." and a second line naming the device and why: missing, busy, no
// answer, wrong answer.
QString CommunicationErrorText(const ConnectResult& result, int port);

// The run's progress as the status bar says it, from the Add-volume dialog's progress bar:
// the cycle sets its range to maxSettleSeconds * repeat and its position to
// maxSettleSeconds * dosesDone + secondsSettled. "Dose 3 of 10, settling 25 s"; "Dose 1 of
// 10" before the first second; empty when the numbers cannot be a run's.
QString RunProgressText(int repeat, int progressMax, int progressPos);
