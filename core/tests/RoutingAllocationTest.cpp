// Routing allocates nothing: the global operator new is replaced here to count, and each case routes
// letters between two readings of the count. The window and PostMaster stand-ins only count too, so
// every allocation seen is the core's own.
#include <cstdlib>
#include <new>
#include <string>

#include <gtest/gtest.h>

#include "core/MVCode.h"

namespace {
// Both counting forms of operator new add to this, and the array forms forward to them, so each
// allocation is counted exactly once. It also counts gtest's and the fixture's allocations, so
// only a difference across one call means anything.
long allocations = 0;
}

// Replaces the throwing global new for the whole test binary. A zero-byte request asks malloc for
// one byte, so a non-null pointer comes back as operator new must return; on failure it throws
// rather than returning null.
void* operator new(std::size_t size)
{
    ++allocations;
    if (void* p = std::malloc(size ? size : 1))
        return p;
    throw std::bad_alloc();
}
// Forwards to the scalar form so an array allocation is counted once, not twice.
void* operator new[](std::size_t size) { return ::operator new(size); }
// Counts on its own and returns null on failure, since the nothrow form may not throw.
void* operator new(std::size_t size, const std::nothrow_t&) noexcept
{
    ++allocations;
    return std::malloc(size ? size : 1);
}
void* operator new[](std::size_t size, const std::nothrow_t& tag) noexcept
{
    return ::operator new(size, tag);
}
// Every delete form frees with free to match the malloc above; the sized forms ignore the size.
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }

namespace {

// Counts calls only, so a redraw or message during routing adds no allocation of its own.
class CountingWindow : public CityObserver {
public:
    void UpDateStringGrid1() override { ++redraws; }
    void ShowMessage(const char*, const char*) override { ++messages; }
    int ShowError(const char*, int8_t) override { return 0; }
    int redraws = 0;
    int messages = 0;
};

// Keeps only a count and the last envelope, so a test can check an answer's envelope without
// storing letters.
class CountingPostMaster : public PostMasterLink {
public:
    void SetCommMode(uint8_t) override { ++modeCalls; }
    SendStatus Send(MVLetter letter) override
    {
        ++sent;
        lastEnvelope = letter.envelope;
        return {SendOutcome::Written, 0};
    }
    int modeCalls = 0;
    int sent = 0;
    int32_t lastEnvelope = 0;
};

// One type serves as both track bar and progress bar; the four fill the City's four control slots
// in the order AttachControls takes them.
class Bar : public TrackBarControl, public ProgressBarControl {
public:
    int Position() const override { return position; }
    void SetPosition(int value) override { position = value; }
    int position = 0;
};

class RoutingAllocationTest : public ::testing::Test {
protected:
    // The scene is City 5 in Run, folder 2 a receive folder on 0x100 holding showDocument1, and
    // folder 3 a transmit folder on 0x200 holding sensorDocument1.
    RoutingAllocationTest()
    {
        city.AttachControls(bars[0], bars[1], bars[2], bars[3]);
        mayor.cityAddress = 5;
        mayor.actionMode = ActionMode::Run;
        folders[2].envelope = city.showDocument1.envelope = 0x100;
        folders[2].document = &city.showDocument1;
        folders[2].envelopeEnable = 1;
        folders[3].envelope = city.sensorDocument1.envelope = 0x200;
        folders[3].document = &city.sensorDocument1;
        folders[3].envelopeEnable = 1;
        folders[3].direction = 1;
        bars[0].position = 7;
    }

    // Allocations made while routing `letter`.
    long AllocationsFor(const MVLetter& letter)
    {
        // Read immediately before and after Distribute so nothing else the test does falls between
        // the two readings.
        const long before = allocations;
        mayor.Distribute(letter);
        return allocations - before;
    }

    // Only the listed bytes are set and the length is always 8; the envelope keeps MVLetter's
    // default, and later data bytes keep theirs.
    static MVLetter Page(std::initializer_list<uint8_t> bytes)
    {
        MVLetter letter;
        int i = 0;
        for (uint8_t b : bytes)
            letter.data[i++] = b;
        letter.length = 8;
        return letter;
    }

    CountingWindow window;
    BasicCity<CountingPostMaster> city{&window};
    Mayor& mayor = city.mayor;
    CountingPostMaster& postMaster = city.postMaster;
    // A reference to the City's own array, so setup edits the very folders that Distribute reads.
    Folder (&folders)[MaxFolders] = city.folders;
    Bar bars[4];
};

TEST_F(RoutingAllocationTest, CountingSeesAnAllocation)
{
    const long before = allocations;
    // Proves the counter works: without it, a zero in the other tests could mean that nothing was
    // counted rather than that nothing was allocated.
    std::string* volatile kept = new std::string(100, 'x');  // volatile: the pair may not be optimised away
    delete kept;
    EXPECT_GE(allocations - before, 1);
}

TEST_F(RoutingAllocationTest, KingsPageThatChangesNothingAllocatesNothing)
{
    // Page 16 in its RTR-only form with byte 3 zero: the folder and document are looked up, nothing else.
    EXPECT_EQ(AllocationsFor(Page({5, 16, 2, 0, 0, 0, 0, 0})), 0);
    // The page changes nothing yet still leads to exactly one redraw.
    EXPECT_EQ(window.redraws, 1);
}

TEST_F(RoutingAllocationTest, PagesWithMessagesAnswersAndResetsAllocateNothing)
{
    EXPECT_EQ(AllocationsFor(Page({5, 17})), 0);                      // a message
    EXPECT_EQ(AllocationsFor(Page({5, 1, 0, 0, 0x64, 0, 0, 0})), 0);  // a new base and an answer
    EXPECT_EQ(AllocationsFor(Page({5, 3, 1, 2, 3, 4, 5, 6})), 0);     // six groups
    EXPECT_EQ(AllocationsFor(Page({5, 3, 7})), 0);                    // a seventh, refused
    EXPECT_EQ(AllocationsFor(Page({6, 0, 3, 3})), 0);                 // for another City
    // Across these five pages, two messages were shown and one letter was sent, all without an
    // allocation.
    EXPECT_EQ(window.messages, 2);
    EXPECT_EQ(postMaster.sent, 1);
    EXPECT_EQ(postMaster.lastEnvelope, 105);
    // A Reset page for City 5 leaves it in Freeze, as the next line checks.
    EXPECT_EQ(AllocationsFor(Page({5, 0, 3, 3})), 0);  // Reset
    EXPECT_EQ(mayor.actionMode, ActionMode::Freeze);
}

TEST_F(RoutingAllocationTest, RoutedLettersAndLettersForNobodyAllocateNothing)
{
    // One byte, 4, on folder 2's envelope reaches showDocument1, which moves bars[2], the first
    // progress bar, to 4.
    MVLetter show;
    show.envelope = 0x100;
    show.data[0] = 4;
    show.length = 1;
    EXPECT_EQ(AllocationsFor(show), 0);
    EXPECT_EQ(bars[2].position, 4);

    // A local request on folder 3's envelope makes the transmit folder send exactly one letter.
    MVLetter request;
    request.direction = 1;
    request.envelope = 0x200;
    EXPECT_EQ(AllocationsFor(request), 0);
    EXPECT_EQ(postMaster.sent, 1);

    // No folder holds 0x555, and NoEnvelope is stopped by the gate, so neither letter may allocate
    // on its way to being dropped.
    MVLetter nobody;
    nobody.envelope = 0x555;
    EXPECT_EQ(AllocationsFor(nobody), 0);
    nobody.envelope = NoEnvelope;
    EXPECT_EQ(AllocationsFor(nobody), 0);
}

}  // namespace
