// The cost of one letter through the Mayor's Distribute in a fully wired City, with the window and the
// PostMaster replaced by recorders that do nothing but count. Each case reports the time per letter and
// `allocs_per_letter`, the heap allocations counted while the letters ran (routing must make none).

#include <benchmark/benchmark.h>

#include <cstdio>

#include "AllocationCounter.h"
#include "core/MVCode.h"

namespace {

class NullPostMaster : public PostMasterLink {
public:
    void SetCommMode(uint8_t mode) override
    {
        if (mode >= CommMode::Silent && mode <= CommMode::Communicate)
            commMode = mode;
    }
    SendStatus Send(MVLetter) override
    {
        ++sent;
        return {SendOutcome::Written, 0};
    }
    uint8_t commMode = CommMode::NotSetUp;
    uint64_t sent = 0;
};

class NullWindow : public CityObserver {
public:
    void UpDateStringGrid1() override { ++redraws; }
    void ShowMessage(const char*, const char*) override { ++messages; }
    int ShowError(const char*, int8_t) override
    {
        ++messages;
        return 0;
    }
    uint64_t redraws = 0;
    uint64_t messages = 0;
};

class NullTrackBar : public TrackBarControl {
public:
    int Position() const override { return 3; }
};

class NullProgressBar : public ProgressBarControl {
public:
    void SetPosition(int value) override
    {
        position = value;
        ++updates;
    }
    int position = 0;
    uint64_t updates = 0;
};

constexpr uint8_t CityAddress = 5;
constexpr int32_t ShowEnvelope = 0x123;

// The City as the window owns it, set up as after Setup: Silent and Freeze, address 5.
struct WiredCity : BasicCity<NullPostMaster> {
    NullTrackBar trackBar1, trackBar2;
    NullProgressBar progressBar1, progressBar2;
    NullWindow window;

    WiredCity() : BasicCity(&window)
    {
        AttachControls(trackBar1, trackBar2, progressBar1, progressBar2);
        mayor.cityAddress = CityAddress;
        postMaster.SetCommMode(CommMode::Silent);
        mayor.SetActionMode(ActionMode::Freeze);
    }

    // Run, with show document 1 in receive folder 2 on ShowEnvelope.
    void RouteToShowDocument()
    {
        mayor.SetActionMode(ActionMode::Run);
        Folder& folder = folders[2];
        folder.envelope = ShowEnvelope;
        folder.document = &showDocument1;
        folder.enable = 1;
        folder.envelopeEnable = 1;
        folder.direction = 0;
    }
};

MVLetter Letter(int32_t envelope, std::initializer_list<uint8_t> bytes)
{
    MVLetter letter;
    letter.direction = 0;
    letter.envelope = envelope;
    int i = 0;
    for (uint8_t byte : bytes)
        letter.data[i++] = byte;
    letter.length = 8;
    letter.flags = StandardFrameFlags;
    return letter;
}

// Runs `letter` through Distribute for every iteration and reports the allocations per letter.
template <typename Check>
void RunLetters(benchmark::State& state, WiredCity& city, const MVLetter& letter, Check check)
{
    const uint64_t allocationsBefore = AllocationCount();
    for (auto _ : state) {
        city.mayor.Distribute(letter);
        benchmark::ClobberMemory();
    }
    const uint64_t allocations = AllocationCount() - allocationsBefore;
    state.counters["allocs_per_letter"] = double(allocations) / double(state.iterations());
    state.SetItemsProcessed(state.iterations());
    if (const char* fault = check(uint64_t(state.iterations())))
        state.SkipWithError(fault);
}

// Page 0 at the City's own address asking for the modes it already has: interpreted, redrawn, no change.
void KingsPageNoChange(benchmark::State& state)
{
    WiredCity city;
    const uint64_t redrawsBefore = city.window.redraws;
    RunLetters(state, city,
               Letter(KingsEnvelope, {CityAddress, KingsPage::Modes, ActionMode::Freeze, CommMode::Silent}),
               [&](uint64_t letters) -> const char* {
                   if (city.window.redraws - redrawsBefore != letters)
                       return "the page did not reach the interpreter once per letter";
                   if (city.mayor.actionMode != ActionMode::Freeze ||
                       city.postMaster.commMode != CommMode::Silent)
                       return "the page changed the modes";
                   return city.window.messages ? "the page showed a message" : nullptr;
               });
}

// A letter on the envelope of a receive folder holding show document 1, in Run.
void LetterToShowDocument(benchmark::State& state)
{
    WiredCity city;
    city.RouteToShowDocument();
    RunLetters(state, city, Letter(ShowEnvelope, {7}), [&](uint64_t letters) -> const char* {
        if (city.progressBar1.updates != letters || city.progressBar1.position != 7)
            return "the letter did not reach the show document once per letter";
        return nullptr;
    });
}

// A letter in Run on an envelope that no folder carries.
void LetterMatchingNothing(benchmark::State& state)
{
    WiredCity city;
    city.RouteToShowDocument();
    RunLetters(state, city, Letter(0x456, {7}), [&](uint64_t) -> const char* {
        if (city.progressBar1.updates || city.window.redraws || city.postMaster.sent)
            return "the letter reached something";
        return nullptr;
    });
}

}  // namespace

BENCHMARK(KingsPageNoChange);
BENCHMARK(LetterToShowDocument);
BENCHMARK(LetterMatchingNothing);

int main(int argc, char** argv)
{
    // A zero from a counter that never counts would pass for a clean result: prove it counts first.
    const uint64_t before = AllocationCount();
    delete new volatile int(1);
    if (AllocationCount() == before) {
        std::fprintf(stderr, "bench-core: the allocation counter is not in use\n");
        return 1;
    }
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
