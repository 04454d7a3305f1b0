/*
 * Builds the sentences shown when the instrument link fails. Each failure text joins the port's
 * description to the fault's words, so a fault must read as a verb phrase: "the instrument on ..."
 * then "did not answer as expected".
 */
#include "dosing/link_messages.h"

#include "platform/com_port_names.h"
#include "titration/point_questions.h"
#include "titration/titration_data.h"

namespace {

// A fault that nothing noted still gets a sentence that reads.
std::string WhatHappened(LinkFault fault) {
    return fault == LinkFault::kNone ? "did not answer as expected" : DescribeLinkFault(fault);
}

// Changes only a first letter from a to z, whatever the locale: "the instrument" becomes "The
// instrument", and an empty text passes through.
std::string Capitalised(std::string text) {
    if (!text.empty() && text[0] >= 'a' && text[0] <= 'z') {
        text[0] = static_cast<char>(text[0] - 'a' + 'A');
    }
    return text;
}

}  // namespace

std::string InstrumentOnPort(int nPort) {
    return "the instrument on " + ComPortWithDevice(nPort);
}

std::string UnmeasuredDoseNote(double unmeasuredMl) {
    if (unmeasuredMl <= 0.0) {
        return {};
    }
    return UnmeasuredDoseText(unmeasuredMl) + "; the next point's volume includes it.";
}

std::string RunStoppedText(LinkFault fault, int nPort, int points, double unmeasuredMl) {
    std::string text = Capitalised(InstrumentOnPort(nPort)) + " " + WhatHappened(fault) +
                       ". The run has stopped; ";
    // Only a count of 1 takes "is"; 0 takes "are", as 12 does.
    text +=
        "the " + PointsText(points) + (points == 1 ? " measured is kept." : " measured are kept.");
    // Checked here too, although the note would be empty, so that no stray space follows "kept."
    if (unmeasuredMl > 0.0) {
        text += " " + UnmeasuredDoseNote(unmeasuredMl);
    }
    return text;
}

std::string BuretteNotInitialisedText(LinkFault fault, int nPort) {
    return "The burette did not initialise: " + InstrumentOnPort(nPort) + " " +
           WhatHappened(fault) + ".";
}

std::string FirstPointFailedText(LinkFault fault, int nPort) {
    return Capitalised(InstrumentOnPort(nPort)) + " " + WhatHappened(fault) +
           ". The initial volume was not recorded.";
}
