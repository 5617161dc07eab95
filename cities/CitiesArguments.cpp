/*
 * Parses the command line and the standard-input commands of the windowless Cities program, and
 * holds their help texts. ParseCitiesArguments reads the options through the cli helpers, then
 * passes the one positional word to ParseAddresses, which expands numbers and ranges into the list
 * of City addresses in the order given. Every argument error comes back as a message in the result
 * with ok left unset. ParseCitiesCommand checks a set command's CITY against that address list, so
 * it needs the addresses parsed first.
 */
#include "CitiesArguments.h"

#include <algorithm>
#include <sstream>

namespace {

// The longest --ramp interval: 86,400,000 ms is 24 hours, and it also fits in the int that rampMs
// holds.
constexpr int LongestRampMs = 86400000;

using cli::Quoted;

// A whole decimal number from `low` to `high`; false for anything else.
bool Decimal(const std::string& text, long low, long high, long& value)
{
    // A parse failure and an out-of-range number both give false; callers read value only after a
    // true result.
    const auto number = cli::Number(text, cli::Digits::ShortDecimal);
    if (!number)
        return false;
    value = long(*number);
    return value >= low && value <= high;
}

std::vector<std::string> Split(const std::string& text, char separator)
{
    std::vector<std::string> parts;
    std::string part;
    std::istringstream in(text);
    while (std::getline(in, part, separator))
        parts.push_back(part);
    // getline yields no field after a trailing separator, so one is added: "1,5," gives "1", "5",
    // "" and the empty last part is then reported as not allowed, as a leading "," already is.
    if (!text.empty() && text.back() == separator)
        parts.push_back("");
    return parts;
}

// A short description of this process's addresses for messages: "1-32", "1, 5, 9-12".
std::string AddressList(const std::vector<uint8_t>& addresses)
{
    std::vector<uint8_t> sorted = addresses;
    std::sort(sorted.begin(), sorted.end());
    std::string text;
    // Groups runs of consecutive addresses: {12,1,9,10,5,11} sorts to 1,5,9,10,11,12 and becomes
    // "1,5,9-12". The uint8_t plus 1 is computed as an int, so 255 is never followed by 0.
    for (size_t i = 0; i < sorted.size();) {
        size_t j = i;
        while (j + 1 < sorted.size() && sorted[j + 1] == sorted[j] + 1)
            ++j;
        text += (text.empty() ? "" : ",") + std::to_string(sorted[i]);
        if (j > i)
            text += "-" + std::to_string(sorted[j]);
        i = j + 1;
    }
    return text;
}

}  // namespace

bool ParseAddresses(const std::string& text, std::vector<uint8_t>& addresses, std::string& error)
{
    const std::string allowed = "; use addresses 0 to 255 as 5, 1-32 or 1,5,9-12, each once";
    addresses.clear();
    // One flag per address, shared by all parts, so an overlap such as "1-5,3" fails at 3, the
    // first address seen twice.
    bool seen[256] = {};
    // Checked here because Split of an empty text gives no parts, and the loop would accept it
    // with no Cities.
    if (text.empty()) {
        error = "ADDRESSES \"\" is not allowed" + allowed;
        return false;
    }
    for (const std::string& part : Split(text, ',')) {
        const size_t dash = part.find('-');
        long first = 0;
        long last = 0;
        // A part without a dash is one address (last = first). With a dash, both sides must be 0
        // to 255, so "5-" and "-5" fail on their empty side.
        const bool ok = dash == std::string::npos
            ? Decimal(part, 0, 255, first) && (last = first, true)
            : Decimal(part.substr(0, dash), 0, 255, first) && Decimal(part.substr(dash + 1), 0, 255, last);
        if (!ok) {
            error = "ADDRESSES " + Quoted(text) + ": " + Quoted(part) + " is not allowed" + allowed;
            return false;
        }
        // For example "9-5"; an equal pair such as "7-7" is one address.
        if (last < first) {
            error = "ADDRESSES " + Quoted(text) + ": the range " + Quoted(part) + " runs backwards" + allowed;
            return false;
        }
        // first and last are within 0 to 255 here, so seen[a] stays inside the array and the
        // uint8_t cast keeps the value.
        for (long a = first; a <= last; ++a) {
            if (seen[a]) {
                error =
                    "ADDRESSES " + Quoted(text) + ": City " + std::to_string(a) + " is given twice" + allowed;
                return false;
            }
            seen[a] = true;
            addresses.push_back(uint8_t(a));
        }
    }
    return true;
}

ParsedCitiesArguments ParseCitiesArguments(const std::vector<std::string>& words)
{
    ParsedCitiesArguments parsed;
    CitiesArguments& a = parsed.arguments;
    std::vector<std::string> positionals;
    cli::OptionRules rules;
    // Tells the cli reader which names take a value, so that "--channel 3" consumes the 3 and it
    // is not taken as a positional.
    rules.kind = [](const std::string& name) {
        if (name == "--json")
            return cli::OptionKind::Flag;
        return name == "--channel" || name == "--ramp" ? cli::OptionKind::Valued : cli::OptionKind::Unknown;
    };
    rules.unknownHint = "options: --channel N|NAME, --json, --ramp MS, --help";
    rules.bareDashesArePositional = true;
    try {
        // Each option is checked as it comes, so the first wrong word is the one named.
        cli::ReadWords(
            words, rules,
            [&](const std::string& name, const std::string& value) {
                if (name == "--help")
                    a.help = true;
                else if (name == "--json")
                    a.json = true;
                else if (name == "--channel")
                    a.channel = cli::ChannelValue(
                        value, "a channel's number or name (marvale-king channels lists them)");
                else
                    a.rampMs = int(cli::NumberIn("--ramp", value,
                                                 "milliseconds, 1 to " + std::to_string(LongestRampMs), 1,
                                                 LongestRampMs, cli::Digits::ShortDecimal));
            },
            [&](const std::string& word) { positionals.push_back(word); });
        // With --help no ADDRESSES are needed, and any given are not checked.
        if (!a.help) {
            if (positionals.empty())
                cli::Fail("no ADDRESSES given; use addresses 0 to 255 as 5, 1-32 or 1,5,9-12 (see --help)");
            if (positionals.size() > 1)
                cli::Fail("one ADDRESSES argument only, as 1,5,9-12; " + cli::Quoted(positionals[1]) +
                          " is one too many");
            std::string error;
            if (!ParseAddresses(positionals.front(), a.addresses, error))
                cli::Fail(error);
        }
    } catch (const cli::ArgumentError& error) {
        // A failure from an option callback or from the checks above ends here. Only a run that
        // reaches the end sets ok.
        parsed.error = error.message;
        return parsed;
    }
    parsed.ok = true;
    return parsed;
}

CitiesCommand ParseCitiesCommand(const std::string& line, const std::vector<uint8_t>& cities)
{
    CitiesCommand command;
    std::istringstream in(line);
    std::vector<std::string> words;
    // Any whitespace separates words, so "set  5 1\t7" reads like "set 5 1 7".
    for (std::string word; in >> word;)
        words.push_back(word);
    // Returns a copy of command marked Bad. Later fields stay unset, so the caller should act on
    // kind alone.
    auto bad = [&](const std::string& message) {
        command.kind = CitiesCommand::Kind::Bad;
        command.error = message;
        return command;
    };
    // A blank line gives the command as constructed, with none of the fields above set.
    if (words.empty())
        return command;
    const std::string& verb = words.front();
    if (verb == "status" || verb == "quit" || verb == "help") {
        if (words.size() > 1)
            return bad(verb + " takes no arguments");
        command.kind = verb == "status" ? CitiesCommand::Kind::Status
            : verb == "quit"            ? CitiesCommand::Kind::Quit
                                        : CitiesCommand::Kind::Help;
        return command;
    }
    if (verb != "set")
        return bad("unknown command " + Quoted(verb) +
                   "; commands: status, set CITY SENSOR VALUE, quit, help");
    if (words.size() != 4)
        return bad("set needs CITY SENSOR VALUE, e.g. set 5 1 7");
    long city = 0;
    long sensor = 0;
    long value = 0;
    // The 0 to 255 check comes before the uint8_t cast, so 261 is refused instead of wrapping to
    // City 5.
    const bool known = Decimal(words[1], 0, 255, city) &&
        std::find(cities.begin(), cities.end(), uint8_t(city)) != cities.end();
    if (!known)
        return bad("set: CITY " + Quoted(words[1]) + " is not allowed; this process runs Cities " +
                   AddressList(cities));
    // The ranges match the sliders (1 or 2) and the 0 to 10 positions that the help texts promise.
    if (!Decimal(words[2], 1, 2, sensor))
        return bad("set: SENSOR " + Quoted(words[2]) + " is not allowed; use 1 or 2");
    if (!Decimal(words[3], 0, 10, value))
        return bad("set: VALUE " + Quoted(words[3]) + " is not allowed; use 0 to 10");
    command.kind = CitiesCommand::Kind::Set;
    command.city = uint8_t(city);
    command.sensor = int(sensor);
    command.value = int(value);
    return command;
}

const char* CitiesCommandHelp()
{
    return R"(Commands on standard input:
  status                  every City's whole display
  set CITY SENSOR VALUE   moves slider SENSOR (1 or 2) of City CITY to VALUE (0 to 10), as the
                          operator would: e.g. set 5 1 7
  quit                    every City leaves the bus; the program ends with 0
  help                    this list
)";
}

const char* CitiesHelpText()
{
    // Two adjacent raw string literals, joined into one text; the command list here adds the
    // signals, which CitiesCommandHelp leaves out.
    return R"(marvale-cities: Cities with no window, one or many, on one CAN channel. Each City does what the
City window's Setup does (opens the channel, Silent and Freeze, sliders at 0) and then obeys the King
exactly as the window's City does. What the window would show is printed, one line each, prefixed with
the City's address; a message never waits for anyone.

Usage: marvale-cities ADDRESSES [--channel N|NAME] [--json] [--ramp MS]

  ADDRESSES         the Cities' addresses, 0 to 255, each once: 5, 1-32, 1,5,9-12
  --channel N|NAME  the driver channel, by number or by name as `marvale-king channels` lists it
                    ("Virtual bus can1", vcan0); default: the first virtual bus channel. The virtual
                    bus server comes from VEX_VIRTUAL_SERVER, e.g. VEX_VIRTUAL_SERVER=tcp://127.0.0.1:35470
  --json            one JSON object per line (address, kind, fields) instead of text
  --ramp MS         steps every City's sensors through 0..10, one step every MS milliseconds
  --help, -h        this text

The Cities of one process are nodes of one bus: a letter one of them sends reaches the others, and
every other program on the bus.

)"
           R"(Commands on standard input (its end does not end the program):
  status                  every City's whole display (SIGUSR1 does the same)
  set CITY SENSOR VALUE   moves slider SENSOR (1 or 2) of City CITY to VALUE (0 to 10)
  quit                    every City leaves the bus; exit 0 (so do SIGINT and SIGTERM)

Examples:
  marvale-cities 5                          one City at address 5, as the window after Setup
  marvale-cities 1-32 --json > cities.log & 32 Cities in the background, for a King's tests
  marvale-cities 1,5,9-12 --ramp 100        six Cities whose sensors make traffic
  mkfifo ctl; marvale-cities 1-4 < ctl & exec 3> ctl; echo 'set 2 1 7' >&3
                                            commands to Cities running in the background

Exit codes: 0 done (quit, SIGINT, SIGTERM), 1 the channel could not be opened or put on the bus,
2 bad arguments (the message names the argument and what is allowed; nothing was opened).
)";
}
