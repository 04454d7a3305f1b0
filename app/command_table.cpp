/*
 * Holds the main window's commands, menus, toolbar and keys as constant tables and hands out
 * read-only views of them. The tables are tied together by command id: the menu, the toolbar and
 * the accelerators name only ids, and FindCommand leads from an id to its text, icon and route. A
 * new command therefore needs its entry in kCommands first, and then a place in whichever of the
 * other tables should offer it. Nothing is changed after start-up, so the views and pointers
 * handed out stay valid while the program runs.
 */
#include "app/command_table.h"

#include <algorithm>
#include <array>

#include "platform/widgets/command_ids.h"

namespace {

// One entry per id, as FindCommand stops at the first match. The seven entries without text are
// not in the menu and are reached by their keys alone. Text after a tab only shows a key, so
// Ctrl+O and Ctrl+S stand both here and in kAccelerators and have to be changed together. The
// letter after & is the item's mnemonic and should stay unique within its menu: Control uses a, u,
// i, s, c, d, l, r, e and m. Entries that end early take the defaults, no status tip and not
// checkable. The array's size is deduced, so there is no count to keep.
constexpr std::array kCommands{
    // "\t+" shows the character accelerator beside the item; it is no key sequence of the
    // action's own, so the typed character alone triggers it.
    CommandInfo{ID_CONTROL_ADDVOLUME, "&Add volume\t+", ":/icons/add_volume.svg", "Add volume (+)",
                CommandRoute::View,
                "Dose the titrant in steps and record a point once the potential has settled"},
    CommandInfo{ID_CONTROL_CONNECT, "&Connect", nullptr, nullptr, CommandRoute::View,
                "Choose the serial port and greet the interface box"},
    CommandInfo{ID_CONTROL_DISCONNECT, "&Disconnect", nullptr, nullptr, CommandRoute::View,
                "Shut the burette down and release the serial port"},
    CommandInfo{ID_CONTROL_CLEARDATA, "C&lear data", nullptr, nullptr, CommandRoute::View,
                "Remove every point of the titration"},
    CommandInfo{ID_CONTROL_SAVEDATA, "&Save data", ":/icons/save.svg", "Save data",
                CommandRoute::View, "Write the points to a data file"},
    CommandInfo{ID_FILE_NEW, nullptr, nullptr, nullptr, CommandRoute::App},
    CommandInfo{ID_FILE_OPEN, "&Open...\tCtrl+O", nullptr, nullptr, CommandRoute::App,
                "Read the points of a data file and show their curve"},
    CommandInfo{ID_FILE_SAVE, "&Save\tCtrl+S", nullptr, nullptr, CommandRoute::App,
                "Write the points to a data file, as Save data does"},
    CommandInfo{ID_FILE_EXPORT_CHART, "&Export chart...", nullptr, nullptr, CommandRoute::App,
                "Write the chart as shown to a PNG or SVG picture"},
    // The recent files; the application names them ("&1 run1.dat") and hides empty ones.
    CommandInfo{ID_FILE_MRU_FILE1, "&1", nullptr, nullptr, CommandRoute::App, "Open this file"},
    CommandInfo{ID_FILE_MRU_FILE2, "&2", nullptr, nullptr, CommandRoute::App, "Open this file"},
    CommandInfo{ID_FILE_MRU_FILE3, "&3", nullptr, nullptr, CommandRoute::App, "Open this file"},
    CommandInfo{ID_FILE_MRU_FILE4, "&4", nullptr, nullptr, CommandRoute::App, "Open this file"},
    CommandInfo{ID_EDIT_COPY, nullptr, nullptr, nullptr, CommandRoute::None},
    CommandInfo{ID_EDIT_CUT, nullptr, nullptr, nullptr, CommandRoute::None},
    CommandInfo{ID_EDIT_PASTE, nullptr, nullptr, nullptr, CommandRoute::None},
    CommandInfo{ID_EDIT_UNDO, nullptr, nullptr, nullptr, CommandRoute::None},
    CommandInfo{ID_HELP, "&Quorvane Help", nullptr, nullptr, CommandRoute::App,
                "What each command does, the keys, and where files go"},
    CommandInfo{ID_APP_ABOUT, "&About Quorvane...", ":/icons/about.svg", "About", CommandRoute::App,
                "The program's version"},
    CommandInfo{ID_APP_EXIT, "E&xit", nullptr, nullptr, CommandRoute::Frame, "Quit Quorvane"},
    CommandInfo{ID_NEXT_PANE, nullptr, nullptr, nullptr, CommandRoute::None},
    CommandInfo{ID_PREV_PANE, nullptr, nullptr, nullptr, CommandRoute::None},
    CommandInfo{ID_VIEW_TOOLBAR, "&Toolbar", nullptr, nullptr, CommandRoute::Frame,
                "Show or hide the toolbar"},
    CommandInfo{ID_VIEW_DERIVATIVE, "&First derivative", nullptr, nullptr, CommandRoute::View,
                "Draw dE/dV beside the curve, on its own axis at the right", true},
    CommandInfo{ID_VIEW_ENDPOINTS, "&Endpoints", nullptr, nullptr, CommandRoute::View,
                "Mark the equivalence points found on the curve", true},
    CommandInfo{ID_VIEW_PH, "&pH", nullptr, nullptr, CommandRoute::View,
                "Show the curve in pH through the electrode's calibration", true},
    CommandInfo{ID_CONTROL_RESULTS, "&Results...", nullptr, nullptr, CommandRoute::View,
                "The equivalence points and the sample's content"},
    CommandInfo{ID_CONTROL_CALIBRATE, "Calibrate &electrode...", nullptr, nullptr,
                CommandRoute::View, "Calibrate the pH electrode in 2 to 5 buffers"},
    CommandInfo{ID_FILE_EXPORTREPORT, "Export &report...", nullptr, nullptr, CommandRoute::View,
                "Write the titration report as a PDF"},
    CommandInfo{ID_CONTROL_METHODS, "&Methods...", nullptr, nullptr, CommandRoute::View,
                "The named methods: their dosing, recognition, results and limits"},
    CommandInfo{ID_CONTROL_RUNMETHOD, "R&un method...", nullptr, nullptr, CommandRoute::View,
                "Titrate a sample with a method and record it as a determination"},
    CommandInfo{ID_VIEW_DETERMINATIONS, "&Determinations...", nullptr, nullptr, CommandRoute::View,
                "The determinations kept in the results database"},
    CommandInfo{ID_CONTROL_SERIES, "Ser&ies...", nullptr, nullptr, CommandRoute::View,
                "Titrate a series of samples, each as often as it asks, with one method"},
};

// Popups and items stand in the order they are listed. Each id here has a menu text in kCommands,
// which a new item needs too. Since kSeparator is 0, no command may have the id 0. The vectors are
// filled during static initialisation, so MainMenu and ToolbarButtons must not be called from
// another source file's static initialiser, which may run earlier.
const std::vector<MenuPopup> kMainMenu{
    {"&File",
     {ID_FILE_OPEN, ID_FILE_SAVE, ID_FILE_EXPORT_CHART, ID_FILE_EXPORTREPORT, kSeparator,
      ID_FILE_MRU_FILE1, ID_FILE_MRU_FILE2, ID_FILE_MRU_FILE3, ID_FILE_MRU_FILE4, kSeparator,
      ID_APP_EXIT}},
    {"&Control",
     {ID_CONTROL_ADDVOLUME, ID_CONTROL_RUNMETHOD, ID_CONTROL_SERIES, kSeparator,
      ID_CONTROL_SAVEDATA, kSeparator, ID_CONTROL_CONNECT, ID_CONTROL_DISCONNECT, kSeparator,
      ID_CONTROL_CLEARDATA, kSeparator, ID_CONTROL_RESULTS, ID_CONTROL_CALIBRATE,
      ID_CONTROL_METHODS}},
    {"&View",
     {ID_VIEW_TOOLBAR, kSeparator, ID_VIEW_DERIVATIVE, ID_VIEW_ENDPOINTS, ID_VIEW_PH, kSeparator,
      ID_VIEW_DETERMINATIONS}},
    {"&Help", {ID_HELP, kSeparator, ID_APP_ABOUT}},
};

// The three commands here are the ones that have an icon and a tooltip in kCommands; a further
// button would need both added there.
const std::vector<int> kToolbarButtons{ID_CONTROL_SAVEDATA, kSeparator, ID_CONTROL_ADDVOLUME,
                                       kSeparator, ID_APP_ABOUT};

// A row sets either a key or a character, and the other stays empty: the + row has a default
// QKeyCombination, the rest have 0 as their character. An id may appear more than once, as Copy
// does with Ctrl+C and Ctrl+Insert, so a search by id has to go on after the first hit. The rows
// for Copy, Cut, Paste, Undo and the pane keys lead to commands with the route None.
constexpr std::array kAccelerators{
    Accelerator{Qt::CTRL | Qt::Key_C, 0, ID_EDIT_COPY},
    Accelerator{Qt::CTRL | Qt::Key_Insert, 0, ID_EDIT_COPY},
    Accelerator{Qt::SHIFT | Qt::Key_Delete, 0, ID_EDIT_CUT},
    Accelerator{Qt::CTRL | Qt::Key_X, 0, ID_EDIT_CUT},
    Accelerator{Qt::CTRL | Qt::Key_V, 0, ID_EDIT_PASTE},
    Accelerator{Qt::SHIFT | Qt::Key_Insert, 0, ID_EDIT_PASTE},
    Accelerator{Qt::ALT | Qt::Key_Backspace, 0, ID_EDIT_UNDO},
    Accelerator{Qt::CTRL | Qt::Key_Z, 0, ID_EDIT_UNDO},
    Accelerator{Qt::CTRL | Qt::Key_N, 0, ID_FILE_NEW},
    Accelerator{Qt::CTRL | Qt::Key_O, 0, ID_FILE_OPEN},
    Accelerator{Qt::CTRL | Qt::Key_S, 0, ID_FILE_SAVE},
    Accelerator{QKeyCombination(Qt::Key_F6), 0, ID_NEXT_PANE},
    Accelerator{Qt::SHIFT | Qt::Key_F6, 0, ID_PREV_PANE},
    Accelerator{QKeyCombination(), u'+', ID_CONTROL_ADDVOLUME},
    Accelerator{QKeyCombination(Qt::Key_F1), 0, ID_HELP},
};

}  // namespace

// The span looks into a static array and may be kept; its order is that of the table, not of the
// menu.
std::span<const CommandInfo> Commands() {
    return kCommands;
}

// A linear search, which is enough for a few dozen entries. The result points into kCommands and
// is not to be freed. A hit does not promise a text: ID_FILE_NEW is found, but its text is
// nullptr, so a caller that shows the text has to test both.
const CommandInfo* FindCommand(int id) {
    const auto found = std::find_if(kCommands.begin(), kCommands.end(),
                                    [id](const CommandInfo& info) { return info.id == id; });
    return found == kCommands.end() ? nullptr : &*found;
}

const std::vector<MenuPopup>& MainMenu() {
    return kMainMenu;
}

const std::vector<int>& ToolbarButtons() {
    return kToolbarButtons;
}

// Holds both kinds of accelerator, so a caller has to look at character before it uses key.
std::span<const Accelerator> Accelerators() {
    return kAccelerators;
}
