// What the City window would show of one City, as text: the two mode labels, the base number, the
// folder grid, the groups and the two bars. marvale-cities keeps the display it last printed, and after
// each redraw prints only what changed, as lines of text or JSON. Standard C++ only.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "core/MVCode.h"

struct FolderRow {
    int enable = 1;
    std::string doc;  // the document's name, empty for none
    int rtr = 0;
    int32_t env = NoEnvelope;  // NoEnvelope shows as an empty cell
    int envEnable = 0;
    bool operator==(const FolderRow& o) const
    {
        return enable == o.enable && doc == o.doc && rtr == o.rtr && env == o.env && envEnable == o.envEnable;
    }
    bool operator!=(const FolderRow& o) const { return !(*this == o); }
};

struct CityDisplay {
    std::string comm = "(Not set up yet)";    // the CommMode label
    std::string action = "(Not set up yet)";  // the ActionMode label
    int32_t baseNo = 0;                       // 0 or less: "BaseNo undefined"
    std::array<FolderRow, MaxFolders> folders;
    std::vector<int> groups;
    std::array<int, ControlCount(ControlKind::ProgressBar)> shows{};  // the progress bars, 0 to 10
    std::array<int, ControlCount(ControlKind::TrackBar)> sensors{};   // the sliders, 0 to 10
};

// Reads the City's state into `display` as the window's redraw does: a mode label keeps its text when
// the mode has no name (the window's labels are not rewritten then).
void ReadDisplay(CityDisplay& display, const Mayor& mayor, uint8_t commMode, const Folder* folders);

// Lines of one City, text ("City 5: CommMode Silent") or one JSON object each.
class CityLines {
public:
    CityLines(uint8_t address, bool json) : address(address), json(json) {}

    // Every line in which `now` differs from `before`, in the window's order: labels, base number,
    // folder rows, groups.
    std::vector<std::string> Changes(const CityDisplay& before, const CityDisplay& now) const;
    // The whole display.
    std::vector<std::string> Status(const CityDisplay& display) const;

    std::string Comm(const std::string& mode) const;
    std::string Action(const std::string& mode) const;
    std::string Base(int32_t baseNo) const;
    std::string FolderLine(int folder, const FolderRow& row) const;
    std::string Groups(const std::vector<int>& groups) const;
    // The value of the show document on bar `progressBar` (1 or 2), of the sensor on slider `trackBar`.
    std::string Show(int progressBar, int value) const;
    std::string Sensor(int trackBar, int value) const;
    std::string Message(const std::string& text, const std::string& caption) const;
    std::string DriverError(const std::string& operation, int status, const std::string& text) const;

private:
    std::string Prefix() const;
    std::string Object(const std::string& kind, const std::string& fields) const;

    uint8_t address;
    bool json;
};

// JSON helpers: a quoted, escaped string; `"key":value` pairs.
std::string JsonString(const std::string& text);
std::string JsonField(const std::string& key, const std::string& jsonValue);
std::string JsonField(const std::string& key, long value);
