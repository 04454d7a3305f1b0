#pragma once

#include <functional>
#include <string>

#include "titration/journal.h"
#include "titration/titration_data.h"

// The questions the desktop program asks so that no point is lost unnoticed, through the
// message sink's questions (tests answer them). They run on the window's thread, which only
// reads the store; what they change in it, they hand to the store's writer.

// Runs change on the thread that writes the store, after whatever that thread was given
// before, and returns once change has run (the desktop program posts it to the instrument
// worker and waits; code that runs alone may simply call it).
using StoreWriter = std::function<void(const std::function<void()>& change)>;

// Before points that are not saved would go (closing, New, Clear data): Save / Discard /
// Cancel. Save runs save (Save data); Discard clears the store through write, and the
// journal with it. True when the caller may go on: nothing was unsaved, the user discarded,
// or save left nothing unsaved. Cancel, or a save that was cancelled or failed, gives false.
bool MayDropPoints(TitrationData& data, const std::function<void()>& save,
                   const StoreWriter& write);

// At start-up, with an empty store: offers the points of the newest titration that did not
// end. Yes puts them into the store through write, and the journal goes on in that
// titration's file until they are saved or cleared; No leaves the file as it is, for
// quorvane-cli recover and for the next start. True when points were restored.
bool OfferRestore(TitrationData& data, Journal& journal, const std::string& directory,
                  const StoreWriter& write);

// "1 point", "37 points"
std::string PointsText(int count);

// "Quorvane found 37 points of a titration that did not end (started 14:02 on COM1).
// Restore them?"
std::string RestoreQuestion(int points, const std::string& started, const std::string& port,
                            double unmeasuredMl = 0.0);
// Before Add volume on the points of a data file, a titration that ended: "The 37 points
// were read from run1.dat. Continue that titration, or start a new one?"
std::string ContinueLoadedQuestion(int count, const std::string& fileName);

// "5 of the 37 points of the titration are not saved. Save them?"
std::string UnsavedPointsQuestion(int unsaved, int count);
