/*
 * Renders the dosing set-up as one line of text with units and bundles it with the port that
 * g_nComPort selects.
 */
#include "cli/titrate_journal.h"

#include "instrument/box_protocol.h"
#include "platform/com_port_names.h"
#include "platform/field_exchange.h"

JournalRun TitrateJournalRun(const DosingSetup& setup) {
    const std::string setupText = "dose " + FormatDoubleField(setup.doseVolumeMl) + " ml, min " +
                                  FormatDoubleField(setup.minSettleMin) + " min, max " +
                                  FormatDoubleField(setup.maxSettleMin) + " min, tolerance " +
                                  FormatDoubleField(setup.toleranceMvPerMin) + " mV/min, repeat " +
                                  FormatIntField(setup.repeat);
    // The port is read from the global at call time, so it must be chosen beforehand; the values
    // are matched by position.
    return JournalRun{ComPortName(g_nComPort), ComPortDevice(g_nComPort), setupText};
}
