#include "app/command_table.h"

#include <algorithm>
#include <array>

#include "platform/widgets/command_ids.h"

namespace {

constexpr std::array kCommands{
    CommandInfo{ID_CONTROL_ADDVOLUME, "Add volume", ":/icons/add_volume.svg", nullptr,
                CommandRoute::View},
    CommandInfo{ID_CONTROL_CONNECT, "Connect", nullptr, nullptr, CommandRoute::View},
    CommandInfo{ID_CONTROL_DISCONNECT, "Disconnect", nullptr, nullptr, CommandRoute::View},
    CommandInfo{ID_CONTROL_CLEARDATA, "Clear data", nullptr, nullptr, CommandRoute::View},
    CommandInfo{ID_CONTROL_SAVEDATA, "Save data", ":/icons/save.svg", nullptr, CommandRoute::View},
    CommandInfo{ID_FILE_NEW, nullptr, nullptr, nullptr, CommandRoute::App},
    CommandInfo{ID_FILE_OPEN, nullptr, nullptr, nullptr, CommandRoute::App},
    CommandInfo{ID_FILE_SAVE, nullptr, nullptr, nullptr, CommandRoute::App},
    CommandInfo{ID_EDIT_COPY, nullptr, nullptr, nullptr, CommandRoute::None},
    CommandInfo{ID_EDIT_CUT, nullptr, nullptr, nullptr, CommandRoute::None},
    CommandInfo{ID_EDIT_PASTE, nullptr, nullptr, nullptr, CommandRoute::None},
    CommandInfo{ID_EDIT_UNDO, nullptr, nullptr, nullptr, CommandRoute::None},
    CommandInfo{ID_APP_ABOUT, "&About Quorvane...", ":/icons/about.svg", "About",
                CommandRoute::App},
    CommandInfo{ID_APP_EXIT, "E&xit", nullptr, nullptr, CommandRoute::Frame},
    CommandInfo{ID_NEXT_PANE, nullptr, nullptr, nullptr, CommandRoute::None},
    CommandInfo{ID_PREV_PANE, nullptr, nullptr, nullptr, CommandRoute::None},
    CommandInfo{ID_VIEW_TOOLBAR, "&Toolbar", nullptr, nullptr, CommandRoute::Frame},
};

// "Control" and its items carry no mnemonic.
const std::vector<MenuPopup> kMainMenu{
    {"&File", {ID_APP_EXIT}},
    {"Control",
     {ID_CONTROL_ADDVOLUME, kSeparator, ID_CONTROL_SAVEDATA, kSeparator, ID_CONTROL_CONNECT,
      ID_CONTROL_DISCONNECT, kSeparator, ID_CONTROL_CLEARDATA}},
    {"&View", {ID_VIEW_TOOLBAR}},
    {"&Help", {ID_APP_ABOUT}},
};

const std::vector<int> kToolbarButtons{ID_CONTROL_SAVEDATA, kSeparator, ID_CONTROL_ADDVOLUME,
                                       kSeparator, ID_APP_ABOUT};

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
};

}  // namespace

std::span<const CommandInfo> Commands() {
    return kCommands;
}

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

std::span<const Accelerator> Accelerators() {
    return kAccelerators;
}
