/*
 * Turns one City's state into display rows and prints them as text lines or one-line JSON objects.
 * ReadDisplay copies the Mayor's base number, groups and mode names, and each of the MaxFolders
 * folders, into a CityDisplay. CityLines then prints either the whole display (Status) or only the
 * parts that differ between two displays (Changes), using one formatter for each kind of line.
 * Every formatter branches on the json flag: JSON lines are built by Object, which starts with the
 * address and a kind field, and text lines start with Prefix. String values in JSON are quoted
 * through JsonString.
 */
#include "CityDisplay.h"

#include <cstdio>

namespace {

// Decimal text of an envelope, or an empty string when it is NoEnvelope.
std::string Cell(int32_t envelope)
{
    return envelope == NoEnvelope ? std::string() : std::to_string(envelope);
}

// The name of the document that this control sends or shows.
std::string NameOf(ControlKind kind, int number)
{
    // RowWith may return null, and then the control is named by its number, e.g. "control 3".
    const DocumentRow* row = RowWith(kind, number);
    return row ? row->name : "control " + std::to_string(number);
}

}  // namespace

std::string JsonString(const std::string& text)
{
    std::string out = "\"";
    // Escapes the quote, the backslash and three control characters by their short forms. Bytes at
    // 0x80 and above are copied unchanged, so UTF-8 text passes through.
    for (const char c : text) {
        switch (c) {
        case '"': out += "\\\""; break;
        case '\\': out += "\\\\"; break;
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        case '\t': out += "\\t"; break;
        default:
            if (static_cast<unsigned char>(c) < 0x20) {
                char escaped[8];
                std::snprintf(escaped, sizeof escaped, "\\u%04x", unsigned(c));
                out += escaped;
            } else {
                out += c;
            }
        }
    }
    return out + "\"";
}

std::string JsonField(const std::string& key, const std::string& jsonValue)
{
    // The leading comma assumes something already comes before the pair, as the address does in
    // Object, so fields can be joined one after another.
    return "," + JsonString(key) + ":" + jsonValue;
}

std::string JsonField(const std::string& key, long value) { return JsonField(key, std::to_string(value)); }

// Only the base number, folders, mode labels and groups are written; shows and sensors keep their
// previous values. `folders` must point at MaxFolders entries.
void ReadDisplay(CityDisplay& display, const Mayor& mayor, uint8_t commMode, const Folder* folders)
{
    display.baseNo = mayor.baseNo;
    for (int n = 0; n < MaxFolders; ++n) {
        const Folder& folder = folders[n];
        FolderRow& row = display.folders[size_t(n)];
        row.enable = folder.enable;
        // A folder without a document gets an empty name, which FolderLine prints as "-" in text
        // or null in JSON.
        row.doc = folder.document ? folder.document->name : "";
        row.rtr = folder.rtr;
        row.env = folder.envelope;
        row.envEnable = folder.envelopeEnable;
    }
    if (const char* name = CommModeName(commMode))
        display.comm = name;
    if (const char* name = ActionModeName(mayor.actionMode))
        display.action = name;
    // Only the first `count` members are copied, so slots past the count never show.
    display.groups.assign(mayor.groups.members, mayor.groups.members + mayor.groups.count);
}

std::string CityLines::Prefix() const { return "City " + std::to_string(address) + ": "; }

std::string CityLines::Object(const std::string& kind, const std::string& fields) const
{
    // For example, address 5 with kind "comm" and mode Silent gives
    // {"address":5,"kind":"comm","mode":"Silent"}.
    return "{" + JsonString("address") + ":" + std::to_string(address) + JsonField("kind", JsonString(kind)) +
        fields + "}";
}

std::string CityLines::Comm(const std::string& mode) const
{
    return json ? Object("comm", JsonField("mode", JsonString(mode))) : Prefix() + "CommMode " + mode;
}

std::string CityLines::Action(const std::string& mode) const
{
    return json ? Object("action", JsonField("mode", JsonString(mode))) : Prefix() + "ActionMode " + mode;
}

std::string CityLines::Base(int32_t baseNo) const
{
    // Zero or a negative number counts as undefined: JSON gets null and text gets "BaseNo
    // undefined".
    const bool defined = baseNo > 0;
    if (json)
        return Object("base", JsonField("baseNo", defined ? std::to_string(baseNo) : std::string("null")));
    return Prefix() + (defined ? "BaseNo = " + std::to_string(baseNo) : std::string("BaseNo undefined"));
}

std::string CityLines::FolderLine(int folder, const FolderRow& row) const
{
    const bool noEnv = row.env == NoEnvelope;
    if (json)
        return Object("folder",
                      JsonField("folder", folder) + JsonField("enable", row.enable) +
                          JsonField("doc", row.doc.empty() ? "null" : JsonString(row.doc)) +
                          JsonField("rtr", row.rtr) +
                          JsonField("env", noEnv ? "null" : std::to_string(row.env)) +
                          JsonField("envEnable", row.envEnable));
    return Prefix() + "Folder " + std::to_string(folder) + ": Enable " + std::to_string(row.enable) +
        ", Doc " + (row.doc.empty() ? "-" : row.doc) + ", RTR " + std::to_string(row.rtr) + ", Env " +
        (noEnv ? "-" : Cell(row.env)) + ", Env Enab. " + std::to_string(row.envEnable);
}

std::string CityLines::Groups(const std::vector<int>& groups) const
{
    std::string list;
    // The separator goes before every element except the first: a comma inside the JSON array, a
    // blank in text. Groups {3, 9} give "3,9" or "3 9".
    for (const int g : groups)
        list += (list.empty() ? "" : json ? "," : " ") + std::to_string(g);
    if (json)
        return Object("groups", JsonField("groups", "[" + list + "]"));
    return Prefix() + "Groups " + (list.empty() ? "-" : list);
}

std::string CityLines::Show(int progressBar, int value) const
{
    const std::string name = NameOf(ControlKind::ProgressBar, progressBar);
    if (json)
        return Object("show", JsonField("document", JsonString(name)) + JsonField("value", value));
    return Prefix() + name + " = " + std::to_string(value);
}

std::string CityLines::Sensor(int trackBar, int value) const
{
    const std::string name = NameOf(ControlKind::TrackBar, trackBar);
    if (json)
        return Object("sensor", JsonField("document", JsonString(name)) + JsonField("value", value));
    return Prefix() + name + " = " + std::to_string(value);
}

std::string CityLines::Message(const std::string& text, const std::string& caption) const
{
    if (json)
        return Object("message",
                      JsonField("text", JsonString(text)) + JsonField("caption", JsonString(caption)));
    // Text lines also quote through JsonString, so quotes or line breaks inside a message keep it
    // on one line.
    return Prefix() + "message " + JsonString(text) +
        (caption.empty() ? "" : " caption " + JsonString(caption));
}

std::string CityLines::DriverError(const std::string& operation, int status, const std::string& text) const
{
    if (json)
        return Object("driverError",
                      JsonField("operation", JsonString(operation)) + JsonField("status", status) +
                          JsonField("text", JsonString(text)));
    return Prefix() + "VEX Library Error: " + operation + " " + text + " (" + std::to_string(status) + ")";
}

std::vector<std::string> CityLines::Changes(const CityDisplay& before, const CityDisplay& now) const
{
    std::vector<std::string> lines;
    if (now.comm != before.comm)
        lines.push_back(Comm(now.comm));
    if (now.action != before.action)
        lines.push_back(Action(now.action));
    // A base number that stays undefined, e.g. 0 becoming -1, prints nothing; only a change to or
    // from a defined number is reported.
    if ((now.baseNo > 0 || before.baseNo > 0) && now.baseNo != before.baseNo)
        lines.push_back(Base(now.baseNo));
    // Rows are compared with FolderRow's operator!=, so a change in any of the five fields
    // reprints the whole row. Sensors and shows are not compared here.
    for (int n = 0; n < MaxFolders; ++n)
        if (now.folders[size_t(n)] != before.folders[size_t(n)])
            lines.push_back(FolderLine(n, now.folders[size_t(n)]));
    if (now.groups != before.groups)
        lines.push_back(Groups(now.groups));
    return lines;
}

std::vector<std::string> CityLines::Status(const CityDisplay& display) const
{
    // Folders are numbered from 0. Sliders and bars are passed as index plus one, because Sensor
    // and Show take numbers starting at 1: sensors[0] is printed as trackBar 1.
    std::vector<std::string> lines = {Comm(display.comm), Action(display.action), Base(display.baseNo)};
    for (int n = 0; n < MaxFolders; ++n)
        lines.push_back(FolderLine(n, display.folders[size_t(n)]));
    lines.push_back(Groups(display.groups));
    for (size_t n = 0; n < display.sensors.size(); ++n)
        lines.push_back(Sensor(int(n + 1), display.sensors[n]));
    for (size_t n = 0; n < display.shows.size(); ++n)
        lines.push_back(Show(int(n + 1), display.shows[n]));
    return lines;
}
