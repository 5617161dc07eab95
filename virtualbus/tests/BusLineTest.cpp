// The virtual bus's line protocol: every line the wire may carry, good and bad, and the splitter that
// keeps a bound on what it holds.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "virtualbus/BusLine.h"

namespace {

using BusLine::ClientLineKind;
using BusLine::ServerLineKind;

// Formats a frame as the server writes it and keeps exactly the size FormatFrame returns, which
// includes the trailing newline, as the rows show.
std::string ServerText(const BusLine::Frame& frame)
{
    char text[BusLine::MaxFrameText];
    return std::string(text, BusLine::FormatFrame(frame, text));
}

TEST(BusLine, ClientLinesOfEveryKind)
{
    struct Row {
        const char* line;
        ClientLineKind kind;
        const char* name;
        const char* canonical;  // the server's line for a frame
    };
    // Ids are decimal: 291 is 0x123, 2047 is 0x7FF and 536870911 is 0x1FFFFFFF. The canonical text
    // shows the normal form. Leading zeros are dropped (0291 becomes 291), hex data is lowercased,
    // and flags are written in a fixed order (XR becomes RX, BF becomes FB). Leading blanks and a
    // trailing carriage return do not change the kind.
    const Row rows[] = {
        {"connect:can0", ClientLineKind::Connect, "can0", ""},
        {"disconnect:can1", ClientLineKind::Disconnect, "can1", ""},
        {"  connect:can0\r", ClientLineKind::Connect, "can0", ""},
        {"can0:291##0102", ClientLineKind::Frame, "can0", "291##0102\n"},
        {"can0:2047##0102030405060708", ClientLineKind::Frame, "can0", "2047##0102030405060708\n"},
        {"can0:0##", ClientLineKind::Frame, "can0", "0##\n"},
        {"can0:536870911#X#FF", ClientLineKind::Frame, "can0", "536870911#X#ff\n"},
        {"can0:0291#R#000000", ClientLineKind::Frame, "can0", "291#R#000000\n"},
        {"can1:5#XR#", ClientLineKind::Frame, "can1", "5#RX#\n"},
        {"can0:5#BF#000102030405060708090A0B", ClientLineKind::Frame, "can0",
         "5#FB#000102030405060708090a0b\n"},
        {"vexprobe12n3:0##", ClientLineKind::Frame, "vexprobe12n3", "0##\n"},
        {"vex:hello 1", ClientLineKind::Hello, "", ""},
        {"vex:ping 4294967295", ClientLineKind::Ping, "", ""},
        {"vex:stats", ClientLineKind::Stats, "", ""},
        {"", ClientLineKind::Blank, "", ""},
        {" \t ", ClientLineKind::Blank, "", ""},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.line);
        const BusLine::ClientLine line = BusLine::ParseClientLine(row.line);
        EXPECT_EQ(line.kind, row.kind);
        // Lines that name no interface, such as hello, ping, stats and blanks, must give an empty
        // name, not leftover text.
        EXPECT_EQ(std::string(line.name), row.name);
        // Only a frame has a server line to compare, so the canonical text is checked for frames
        // alone.
        if (row.kind == ClientLineKind::Frame) {
            EXPECT_EQ(ServerText(line.frame), row.canonical);
        }
    }
}

// What a hostile or broken peer writes: each is dropped, none is read as a frame.
TEST(BusLine, MalformedClientLines)
{
    // Built by concatenation, because a string literal would end at the NUL. A NUL inside the id
    // must make the line malformed rather than be skipped.
    const std::string nul = std::string("can0:1") + '\0' + "##";
    // Among these: 2048 exceeds an 11-bit id, 536870912 exceeds a 29-bit extended id, and
    // 4294967296 exceeds 32 bits. An odd number of hex digits is refused. Eighteen zeros are nine
    // bytes, too many for a classic frame, and 130 zeros are 65 bytes, too many even with F. Flags
    // must be known, uppercase and not repeated. Thirty-three letters are too long for a name, and
    // vex is no interface.
    const std::vector<std::string> lines = {
        "can0:12",
        "can0",
        "can0:",
        "can0:#R",
        "can0:15#X",
        "can0:12##zz",
        nul,
        std::string(4, '\0'),
        "can0:abc##01",
        "can0:-1##01",
        "can0:2048##01",
        "can0:536870912#X#01",
        "can0:4294967296#X#01",
        "can0:99999999999#X#",
        "can0:+5##",
        "can0: 5##",
        "can0:5 ##",
        "can0:5##0",
        "can0:5##010",
        "can0:5##010203040506070809",
        "can0:5#F#" + std::string(18, '0'),
        "can0:5#F#" + std::string(130, '0'),
        "can0:5#RF#",
        "can0:5#B#",
        "can0:5#E#",
        "can0:5#RR#",
        "can0:5#Q#",
        "can0:5#r#",
        "can0:5##01#02",
        "can0:5:##",
        ":5##",
        "vex:5##",
        "c an0:5##",
        std::string(33, 'a') + ":5##",
        "connect:",
        "connect:vex",
        "connect:can0:x",
        "connect: can0",
        "disconnect:",
        "vex:hello",
        "vex:hello x",
        "vex:hello 4294967296",
        "vex:ping",
        "vex:ping -1",
        "vex:stats now",
        "vex:welcome 1",
        "SSH-2.0-OpenSSH_9.2",
        "HTTP/1.0 200 OK",
        "hello",
        "5##01",
    };
    for (const std::string& text : lines) {
        // PrintToString shows NULs and other unprintable bytes in the trace, where the plain
        // string would cut the text short.
        SCOPED_TRACE(testing::PrintToString(text));
        EXPECT_EQ(BusLine::ParseClientLine(text).kind, ClientLineKind::Malformed);
    }
}

TEST(BusLine, ServerLinesOfEveryKind)
{
    struct Row {
        std::string line;
        ServerLineKind kind;
        uint32_t number;
    };
    const Row rows[] = {
        {"291##0102", ServerLineKind::Frame, 0},
        {"536870911#RX#0000", ServerLineKind::Frame, 0},
        {"vex:welcome 1", ServerLineKind::Welcome, 1},
        {"vex:pong 7", ServerLineKind::Pong, 7},
        {"vex:ack 4294967295", ServerLineKind::Ack, 4294967295u},
        {"vex:lost 12", ServerLineKind::Lost, 12},
        {"vex:stats clients=3", ServerLineKind::Stats, 0},
        {"", ServerLineKind::Blank, 0},
        // A plain Qt server forwards what any client wrote, after the interface.
        {"12", ServerLineKind::Malformed, 0},
        {"#R", ServerLineKind::Malformed, 0},
        {"15#X", ServerLineKind::Malformed, 0},
        {"12##zz", ServerLineKind::Malformed, 0},
        {"abc##01", ServerLineKind::Malformed, 0},
        {"4294967296#X#01", ServerLineKind::Malformed, 0},
        {"SSH-2.0-OpenSSH_9.2p1 Debian-2", ServerLineKind::Malformed, 0},
        {"HTTP/1.0 400 Bad request", ServerLineKind::Malformed, 0},
        {"hello", ServerLineKind::Malformed, 0},
        {"disconnect:can0", ServerLineKind::Malformed, 0},
        {"vex:lost", ServerLineKind::Malformed, 0},
        {"can0:5##", ServerLineKind::Malformed, 0},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.line);
        const BusLine::ServerLine line = BusLine::ParseServerLine(row.line);
        EXPECT_EQ(line.kind, row.kind);
        // Frames and stats lines carry no number, so the number is compared only for the other
        // kinds.
        if (row.kind != ServerLineKind::Frame && row.kind != ServerLineKind::Stats) {
            EXPECT_EQ(line.number, row.number);
        }
    }
    // A stats line keeps its text after the prefix, in its original form, so that all its counters
    // reach the reader.
    EXPECT_EQ(std::string(BusLine::ParseServerLine("vex:stats clients=3 lost=0").text), "clients=3 lost=0");
}

TEST(BusLine, FramesReadBackAsWritten)
{
    BusLine::Frame frame;
    // 536870911 is the largest 29-bit id. A remote frame of length 8 is written with eight zero
    // bytes, as the expected text shows.
    frame.id = 0x1FFFFFFF;
    frame.flags = BusLine::Extended | BusLine::Remote;
    frame.length = 8;
    char text[BusLine::MaxFrameText];
    const size_t size = BusLine::FormatClientFrame("can1", frame, text);
    EXPECT_EQ(std::string(text, size), "can1:536870911#RX#0000000000000000\n");
    const BusLine::ClientLine line = BusLine::ParseClientLine(std::string_view(text, size));
    ASSERT_EQ(line.kind, ClientLineKind::Frame);
    EXPECT_EQ(line.frame.id, frame.id);
    EXPECT_EQ(line.frame.flags, frame.flags);
    EXPECT_EQ(line.frame.length, 8);
}

// The driver's letters cross the line as frames: every classic letter comes back as it went, and a
// frame that is no classic letter is refused rather than cut down to one.
TEST(BusLine, LettersCrossAsFramesAndBack)
{
    const uint8_t bytes[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    std::vector<can::Letter> letters = {can::MakeLetter(0x123, bytes, 2),
                                        can::MakeLetter(0x1FFFFFFF, bytes, 8), can::MakeLetter(0, bytes, 0)};
    // A remote request carries a length but no bytes: length 5 with null data must come back as
    // length 5.
    can::Letter request = can::MakeLetter(0x7FF, nullptr, 0);
    request.remote = true;
    request.length = 5;
    letters.push_back(request);
    for (const can::Letter& letter : letters) {
        SCOPED_TRACE(::testing::PrintToString(letter));
        char text[BusLine::MaxFrameText];
        const size_t size = BusLine::FormatFrame(BusLine::FrameOf(letter), text);
        // size - 1 drops the trailing newline, because server lines are parsed without it.
        const BusLine::ServerLine line = BusLine::ParseServerLine(std::string_view(text, size - 1));
        ASSERT_EQ(line.kind, ServerLineKind::Frame);
        can::Letter back;
        ASSERT_TRUE(BusLine::LetterOf(line.frame, back));
        EXPECT_EQ(back, letter);
    }

    struct Row {
        const char* name;
        const char* line;
    };
    // Each of these parses as a frame, but LetterOf must refuse it: the flexible data rate flag,
    // twelve bytes, or the error state flag.
    const Row notLetters[] = {
        {"flexible data rate", "291#F#0102"},
        {"twelve bytes", "291#F#000102030405060708090a0b"},
        {"error state", "291#FE#01"},
    };
    for (const Row& row : notLetters) {
        SCOPED_TRACE(row.name);
        const BusLine::ServerLine line = BusLine::ParseServerLine(row.line);
        ASSERT_EQ(line.kind, ServerLineKind::Frame);
        can::Letter letter;
        EXPECT_FALSE(BusLine::LetterOf(line.frame, letter));
    }
}

// Feeds every chunk in order to one splitter and copies each line it hands back into a string.
std::vector<std::string> Split(const std::vector<std::string>& chunks, BusLine::LineSplitter& splitter)
{
    std::vector<std::string> lines;
    for (const std::string& chunk : chunks)
        splitter.Feed(chunk.data(), chunk.size(), [&](std::string_view line) { lines.emplace_back(line); });
    return lines;
}

TEST(LineSplitter, LinesAcrossChunksAndOverlongLinesDroppedWhole)
{
    struct Row {
        const char* name;
        std::vector<std::string> chunks;
        std::vector<std::string> lines;
        uint64_t overlong;
    };
    // A line of exactly MaxLine bytes is kept. One more byte makes tooLong, which is dropped whole
    // up to its newline and counted once in overlong.
    const std::string longest(BusLine::MaxLine, 'a');
    const std::string tooLong(BusLine::MaxLine + 1, 'b');
    const Row rows[] = {
        {"whole lines in one chunk", {"a\nb\n\nc\n"}, {"a", "b", "", "c"}, 0},
        {"a line in pieces", {"ab", "c", "d\ne"}, {"abcd"}, 0},
        {"the longest line kept", {longest.substr(0, 100), longest.substr(100) + "\nx\n"}, {longest, "x"}, 0},
        {"one byte too long, in one chunk", {tooLong + "\nnext\n"}, {"next"}, 1},
        {"too long across chunks",
         {tooLong.substr(0, 300), tooLong.substr(300), "more", "\nnext\n"},
         {"next"},
         1},
        {"no newline ever", {tooLong, tooLong, tooLong}, {}, 1},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        BusLine::LineSplitter splitter;
        EXPECT_EQ(Split(row.chunks, splitter), row.lines);
        EXPECT_EQ(splitter.overlong(), row.overlong);
        // Whatever is fed, the splitter never holds more than one line's worth.
        EXPECT_LE(splitter.pending(), BusLine::MaxLine);
    }
}

TEST(LineSplitter, AGigabyteWithoutNewlineHoldsNoMoreThanOneLine)
{
    BusLine::LineSplitter splitter;
    // 16384 chunks of 64 KiB make 1 GiB, far past MaxLine.
    const std::string chunk(1 << 16, 'x');
    int lines = 0;
    for (int i = 0; i < (1 << 14); ++i)  // 1 GiB
        splitter.Feed(chunk.data(), chunk.size(), [&](std::string_view) { ++lines; });
    EXPECT_EQ(lines, 0);
    EXPECT_EQ(splitter.overlong(), 1u);
    // Nothing is pending: once the line is past the bound, the splitter discards the bytes instead
    // of holding them.
    EXPECT_EQ(splitter.pending(), 0u);
    // The first newline only ends the dropped line and yields nothing, so "ok" is the single line
    // that arrives.
    splitter.Feed("\nok\n", 4, [&](std::string_view line) {
        EXPECT_EQ(line, "ok");
        ++lines;
    });
    EXPECT_EQ(lines, 1);
}

}  // namespace
