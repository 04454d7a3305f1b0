/*
 * Combines the globally selected port with the caller's set-up into one journal record.
 */
#include "cli/titrate_journal.h"

#include "instrument/box_protocol.h"
#include "platform/com_port_names.h"
#include "platform/field_exchange.h"
#include "records/determination_report.h"

JournalRun TitrateJournalRun(const DosingSetup& setup) {
    const std::string setupText = DosingSetupText(setup);
    // g_nComPort is read at call time, so it must be set beforehand.
    return JournalRun{ComPortName(g_nComPort), ComPortDevice(g_nComPort), setupText};
}
