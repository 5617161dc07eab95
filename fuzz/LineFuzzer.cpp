// The virtual bus's line protocol under arbitrary bytes: the splitter that cuts a socket's stream into
// lines, and both parsers, as the driver and its bus server run them on whatever a peer sends.
//
// Input: byte 0 picks the chunk sizes the stream is fed in (as reads from a socket would cut it); the
// rest is the stream. Checks: the splitter gives exactly the stream's lines of at most MaxLine bytes,
// in order, and never holds more than MaxLine bytes; every frame a parser accepts is within the
// limits of its kind and reads back unchanged from the line the driver or the server writes for it.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "virtualbus/BusLine.h"

namespace {

[[noreturn]] void Violation(const char* what)
{
    std::fprintf(stderr, "line fuzzer: %s\n", what);
    std::abort();
}

bool SameFrame(const BusLine::Frame& a, const BusLine::Frame& b)
{
    return a.id == b.id && a.flags == b.flags && a.length == b.length &&
        std::memcmp(a.data, b.data, a.length) == 0;
}

void CheckFrame(const BusLine::Frame& frame, std::string_view name)
{
    const bool extended = frame.flags & BusLine::Extended;
    const bool fd = frame.flags & BusLine::FlexibleDataRate;
    if (frame.id > (extended ? 0x1FFFFFFFu : 0x7FFu))
        Violation("an envelope outside its frame kind was accepted");
    if (frame.length > (fd ? 64 : 8) || frame.flags >= 64)
        Violation("a payload or flag out of range was accepted");
    if (fd && (frame.flags & BusLine::Remote))
        Violation("a remote request with flexible data rate was accepted");

    char text[BusLine::MaxFrameText];
    const size_t size = BusLine::FormatFrame(frame, text);
    if (size > BusLine::MaxFrameText || text[size - 1] != '\n')
        Violation("the server's line does not fit or does not end");
    const BusLine::ServerLine back = BusLine::ParseServerLine(std::string_view(text, size - 1));
    if (back.kind != BusLine::ServerLineKind::Frame || !SameFrame(back.frame, frame))
        Violation("the server's line does not read back as the frame");

    if (name.empty())
        return;
    const size_t clientSize = BusLine::FormatClientFrame(name, frame, text);
    if (clientSize > BusLine::MaxFrameText)
        Violation("the client's line does not fit");
    const BusLine::ClientLine client = BusLine::ParseClientLine(std::string_view(text, clientSize - 1));
    if (client.kind != BusLine::ClientLineKind::Frame || client.name != name ||
        !SameFrame(client.frame, frame))
        Violation("the client's line does not read back as the frame");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1)
        return 0;
    const uint8_t chunking = data[0];
    const char* stream = reinterpret_cast<const char*>(data + 1);
    const size_t streamSize = size - 1;

    // What the splitter must give: every '\n'-ended line of at most MaxLine bytes.
    std::vector<std::string> expected;
    size_t start = 0;
    for (size_t i = 0; i < streamSize; ++i) {
        if (stream[i] != '\n')
            continue;
        if (i - start <= BusLine::MaxLine)
            expected.emplace_back(stream + start, i - start);
        start = i + 1;
    }

    std::vector<std::string> lines;
    BusLine::LineSplitter splitter;
    size_t at = 0;
    unsigned step = 0;
    while (at < streamSize) {
        const size_t chunk = 1 + (size_t(chunking) * 131 + step++ * 17) % (chunking % 64 + 1);
        const size_t take = chunk < streamSize - at ? chunk : streamSize - at;
        splitter.Feed(stream + at, take, [&](std::string_view line) {
            if (line.size() > BusLine::MaxLine)
                Violation("a line longer than the bound was given");
            lines.emplace_back(line);
            const BusLine::ClientLine client = BusLine::ParseClientLine(line);
            if (client.kind == BusLine::ClientLineKind::Frame)
                CheckFrame(client.frame, client.name);
            if ((client.kind == BusLine::ClientLineKind::Connect ||
                 client.kind == BusLine::ClientLineKind::Disconnect) &&
                !BusLine::IsName(client.name))
                Violation("a connect with a bad name was accepted");
            const BusLine::ServerLine server = BusLine::ParseServerLine(line);
            if (server.kind == BusLine::ServerLineKind::Frame)
                CheckFrame(server.frame, "can0");
        });
        if (splitter.pending() > BusLine::MaxLine)
            Violation("the splitter holds more than one line");
        at += take;
    }
    if (lines != expected)
        Violation("the splitter's lines are not the stream's lines");
    return 0;
}
