#pragma once

#include <functional>
#include <string>

#include "titration/journal.h"
#include "titration/titration_data.h"

// The questions the desktop program asks so that no point is lost unnoticed, through the
// message sink's questions (tests answer them).

// Before points that are not saved would go (closing, New, Clear data): Save / Discard /
// Cancel. Save runs save (Save data); Discard clears the store, and the journal with it.
// True when the caller may go on: nothing was unsaved, the user discarded, or save left
// nothing unsaved. Cancel, or a save that was cancelled or failed, gives false.
bool MayDropPoints(TitrationData& data, const std::function<void()>& save);

// At start-up, with an empty store: offers the points of the newest titration that did not
// end. Yes puts them into the store, and the journal goes on in that titration's file until
// they are saved or cleared; No leaves the file as it is, for quorvane-cli recover and for
// the next start. True when points were restored.
bool OfferRestore(TitrationData& data, Journal& journal, const std::string& directory);

// "Quorvane found 37 points of a titration that did not end (started 14:02 on COM1).
// Restore them?"
std::string RestoreQuestion(int points, const std::string& started, const std::string& port);
// "5 of the 37 points of the titration are not saved. Save them?"
std::string UnsavedPointsQuestion(int unsaved, int count);
