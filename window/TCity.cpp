/*
 * Builds the City window's fixed layout of group boxes, labels, grids, track bars and progress
 * bars, and runs its handlers through RunGuarded. The constructor reserves the driver's event type
 * as letterEvent, and event() routes events of that type to OnMVLetter, which drains postMaster
 * with a bound on nesting. FormShow lists the channels on the first show only. setupButtonClick
 * opens postMaster on the chosen channel and address, then locks the setup controls.
 * UpDateStringGrid1 rewrites the folder grid, the labels and the group grid from folders, mayor
 * and postMaster. Closing the window closes the channel, closes every box and quits the
 * application.
 */
#include "TCity.h"

#include <charconv>

#include <QCloseEvent>
#include <QCommonStyle>
#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QKeyEvent>
#include <QScreen>
#include <QStyledItemDelegate>
#include <cstdio>
#include <iterator>
#include <limits>
#include <utility>

#include "Application.h"
#include "Desktop.h"
#include "MessageBoxes.h"
#include "channel/vexlib.h"
#include "driver/DriverEvent.h"

namespace {

// The City's fonts, at the layout's character heights: a narrow family, since at 11 pixels even
// DejaVu Sans Condensed is too wide for most labels and for three digits in a group cell.
QFont DialogFont(int pixelSize)
{
    QFont font;
    // Qt takes the first of these families that is installed; the sans-serif style hint decides if
    // none is.
    font.setFamilies({QStringLiteral("Liberation Sans Narrow"), QStringLiteral("DejaVu Sans Condensed"),
                      QStringLiteral("DejaVu Sans")});
    font.setStyleHint(QFont::SansSerif);
    font.setPixelSize(pixelSize);
    // Latin text needs no shaping; without it, measuring a label's new caption after a King's page
    // costs a third of what it did.
    font.setStyleStrategy(QFont::PreferNoShaping);
    return font;
}

// Pixel sizes, not point sizes, so the text keeps to the layout's fixed pixel geometry whatever
// the screen's dots per inch.
constexpr int WindowFontPixels = 11;  // about 8 points at 96 pixels per inch
constexpr int EditFontPixels = 13;    // about 10 points

// Height in pixels of each entry in the channel drop-down list.
constexpr int ChannelItemHeight = 13;

// The channel list's entries, each a fixed number of pixels high.
class FixedHeightDelegate : public QStyledItemDelegate {
public:
    FixedHeightDelegate(int height, QObject* parent) : QStyledItemDelegate(parent), height(height) {}
    // Keeps the width the style computes and replaces only the height.
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override
    {
        return {QStyledItemDelegate::sizeHint(option, index).width(), height};
    }

private:
    int height;
};

QEvent::Type ReserveLetterEvent()
{
    // QEvent::None means the driver's event type could not be reserved; the constructor lets the
    // exception pass.
    const QEvent::Type reserved = ReserveDriverEvent();
    if (reserved == QEvent::None)
        throw std::runtime_error("The driver's notification event type 17378 is already in use");
    return reserved;
}

// The standard text-to-integer conversion: an optional sign, then decimal digits or hex digits after
// 0x (as marvale-king takes an address), nothing else, within the signed 32-bit range.
int32_t TextToInteger(const QString& text)
{
    const std::string digits = text.toStdString();
    const auto invalid = [&] { return ApplicationError("'" + digits + "' is not a valid integer value"); };
    size_t at = 0;
    bool negative = false;
    // A sign alone, as in '-', leaves nothing to read and throws below.
    if (at < digits.size() && (digits[at] == '+' || digits[at] == '-'))
        negative = digits[at++] == '-';
    int base = 10;
    // The prefix needs two characters after the sign: a lone '0' stays decimal, and '0x' with no
    // digits after it throws below.
    if (digits.size() - at > 1 && digits[at] == '0' && (digits[at + 1] == 'x' || digits[at + 1] == 'X')) {
        base = 16;
        at += 2;
    }
    // Empty text, a bare sign or a bare prefix ends up here.
    if (at == digits.size())
        throw invalid();
    int64_t value = 0;
    for (; at < digits.size(); ++at) {
        const char c = digits[at];
        int digit;
        if (c >= '0' && c <= '9')
            digit = c - '0';
        else if (base == 16 && c >= 'a' && c <= 'f')
            digit = c - 'a' + 10;
        else if (base == 16 && c >= 'A' && c <= 'F')
            digit = c - 'A' + 10;
        else
            throw invalid();
        value = value * base + digit;
        // The bound is one above the int32 maximum so that the magnitude of the minimum survives:
        // '-0x80000000' reaches 2147483648, is negated to -2147483648 and returned, while
        // '2147483648' passes here and is refused below. Since value is at most 2^31 before each
        // step, value * 16 + 15 fits in int64.
        if (value > int64_t(std::numeric_limits<int32_t>::max()) + 1)
            throw invalid();
    }
    if (negative)
        value = -value;
    if (value > std::numeric_limits<int32_t>::max())
        throw invalid();
    return int32_t(value);
}

uint8_t CityAddressFromText(const QString& text)
{
    // Any form TextToInteger takes is accepted: '0xFF' gives 255, while '-1' and '256' throw.
    const int32_t address = TextToInteger(text);
    if (address < 0 || address > 255)
        throw ApplicationError("'" + text.toStdString() +
                               "' is not a valid City address: it must lie between 0 and 255");
    return uint8_t(address);
}

// A new QString, for the places that keep or concatenate the text.
QString Decimal(int64_t value) { return QString::number(value); }

// Plain decimal text of a number, valid until the next call.
class DecimalText {
public:
    QLatin1StringView operator()(int64_t value)
    {
        // The longest int64, '-9223372036854775808', is 20 characters, so the 24-byte buffer
        // always holds the result.
        const auto end = std::to_chars(text, text + sizeof text, value).ptr;
        // The view points into this object's buffer: each SetCell finishes with it before number
        // is called again.
        return QLatin1StringView(text, end - text);
    }

private:
    char text[24];
};

}  // namespace

// Set by the constructor and cleared by the destructor only if it still names that window.
TCity* City = nullptr;

TCity::TCity()
    : QDialog(nullptr,
              Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                  Qt::WindowCloseButtonHint),
      ChannelCity(this)
{
    City = this;
    letterEvent = ReserveLetterEvent();
    // BuildControls must come before AttachControls, which takes the bars it creates; the grid
    // gets its headers before the first update fills the other cells.
    BuildControls();
    AttachControls(*TrackBar1, *TrackBar2, *ProgressBar1, *ProgressBar2);
    InitiateStringGrid1();
    UpDateStringGrid1();
}

TCity::~TCity()
{
    // The channel is closed first; SetBoxesClosed(false) undoes what closeEvent set, so boxes can
    // open again after this window.
    postMaster.Close();
    SetBoxesClosed(false);
    if (City == this)
        City = nullptr;
}

void TCity::BuildControls()
{
    setWindowTitle(QStringLiteral("The Simulated City"));
    // The window cannot be resized: every control stands at fixed pixel coordinates.
    setFixedSize(352, 487);
    setSizeGripEnabled(false);
    setFont(DialogFont(WindowFontPixels));
    // The window background takes the button-face colour.
    QPalette face = palette();
    face.setColor(QPalette::Window, face.color(QPalette::Button));
    setPalette(face);

    const auto place = [](QWidget* widget, int left, int top, int width, int height) {
        widget->setGeometry(left, top, width, height);
        return widget;
    };
    const auto groupBox = [&](const char* title, int top, int height) {
        auto* box = new QGroupBox(QString::fromLatin1(title), this);
        // Group boxes take no focus; all share left 8 and width 340, only top and height vary.
        box->setFocusPolicy(Qt::NoFocus);
        place(box, 8, top, 340, height);
        return box;
    };
    const auto label = [&](QWidget* parent, const char* caption, int left, int top, int width,
                           bool autoSize = true, bool showHint = true) {
        auto* text = new TLabel(QString::fromLatin1(caption), parent, autoSize, showHint);
        // Every label is 13 pixels high.
        place(text, left, top, width, 13);
        return text;
    };
    const auto button = [&](QWidget* parent, const char* caption, int left, int top) {
        auto* push = new QPushButton(QString::fromLatin1(caption), parent);
        // Not auto-default, so no button becomes the dialog's default that Enter presses.
        push->setAutoDefault(false);
        push->setFocusPolicy(Qt::StrongFocus);
        place(push, left, top, 75, 29);
        return push;
    };

    // Built in the order of the members; each group box holds its controls at frame coordinates.
    GroupBox1 = groupBox("City Setup", 404, 81);
    Label1 = label(GroupBox1, "City Address:", 8, 48, 61);
    Label2 = label(GroupBox1, "CAN Channel:", 8, 20, 67);
    setupButton = button(GroupBox1, "Setup", 172, 44);
    // The City address field starts at 5 and uses the larger edit font.
    Edit1 = new QLineEdit(QStringLiteral("5"), GroupBox1);
    Edit1->setFont(DialogFont(EditFontPixels));
    place(Edit1, 100, 44, 61, 21);
    ChannelCombo = new QComboBox(GroupBox1);
    // Parented to the combo box, so it is deleted with it.
    ChannelCombo->setItemDelegate(new FixedHeightDelegate(ChannelItemHeight, ChannelCombo));
    ChannelCombo->setEditable(false);
    ChannelCombo->setInsertPolicy(QComboBox::NoInsert);
    place(ChannelCombo, 100, 16, 185, 21);

    GroupBox2 = groupBox("Folders", 240, 161);
    // Six columns by seven rows, keeping the default single fixed header row and column.
    TStringGrid::Options folderGrid;
    folderGrid.colCount = 6;
    folderGrid.rowCount = 7;
    folderGrid.defaultColWidth = 51;
    folderGrid.defaultRowHeight = 17;
    StringGrid1 = new TStringGrid(folderGrid, GroupBox2);
    place(StringGrid1, 8, 16, 320, 129);

    GroupBox3 = groupBox("Simulated I/O", 100, 137);
    Label7 = label(GroupBox3, "SensorDoc1", 8, 20, 59, true, false);
    Label7->setToolTip(QStringLiteral("Document 1"));
    Label8 = label(GroupBox3, "SensorDoc2", 8, 56, 59);
    Label9 = label(GroupBox3, "ShowDoc1", 8, 88, 53);
    Label10 = label(GroupBox3, "ShowDoc2", 8, 112, 53);
    TrackBar1 = new TTrackBar(GroupBox3);
    TrackBar1->setToolTip(QStringLiteral("TX Document 1"));
    place(TrackBar1, 100, 16, 230, 25);
    TrackBar2 = new TTrackBar(GroupBox3);
    TrackBar2->setToolTip(QStringLiteral("TX Document 2"));
    place(TrackBar2, 100, 52, 230, 25);
    ProgressBar1 = new TProgressBar(GroupBox3);
    ProgressBar1->setToolTip(QStringLiteral("RX Document 1"));
    place(ProgressBar1, 104, 88, 225, 17);
    ProgressBar2 = new TProgressBar(GroupBox3);
    ProgressBar2->setToolTip(QStringLiteral("RX Document 2"));
    place(ProgressBar2, 104, 112, 226, 17);
    // The second bar is the segmented kind: Qt's common style draws a bar in blocks.
    auto* segmented = new QCommonStyle;
    // QWidget::setStyle takes no ownership; parenting the style to the bar deletes it with the
    // bar.
    segmented->setParent(ProgressBar2);
    ProgressBar2->setStyle(segmented);

    GroupBox4 = groupBox("Current Settings", 4, 93);
    CommLabel = label(GroupBox4, "CommLabel", 91, 20, 55);
    ActionLabel = label(GroupBox4, "ActionLabel", 91, 40, 56);
    Label3 = label(GroupBox4, "CommMode:", 8, 20, 59);
    Label4 = label(GroupBox4, "ActionMode:", 8, 40, 60);
    // Not auto-sized: it keeps its 37 pixels.
    Label11 = label(GroupBox4, "Groups:", 8, 64, 37, false);
    // One row of six cells and no header cells.
    TStringGrid::Options groupGrid;
    groupGrid.colCount = 6;
    groupGrid.rowCount = 1;
    groupGrid.fixedCols = 0;
    groupGrid.fixedRows = 0;
    groupGrid.defaultColWidth = 15;
    groupGrid.defaultRowHeight = 24;
    groupGrid.horizontalLines = false;
    groupGrid.rangeSelect = true;
    StringGrid2 = new TStringGrid(groupGrid, GroupBox4);
    place(StringGrid2, 92, 60, 113, 27);
    // Placeholder caption; the constructor's first UpDateStringGrid1 replaces it.
    BaseNoLabel = label(GroupBox4, "BaseNo undefined", 228, 20, 88);

    // Built last, though it sits in GroupBox1 beside Setup.
    Button1 = button(GroupBox1, "Help", 256, 44);

    const std::pair<QObject*, const char*> names[] = {{GroupBox1, "GroupBox1"},
                                                      {Label1, "Label1"},
                                                      {Label2, "Label2"},
                                                      {setupButton, "setupButton"},
                                                      {Edit1, "Edit1"},
                                                      {ChannelCombo, "ChannelCombo"},
                                                      {GroupBox2, "GroupBox2"},
                                                      {StringGrid1, "StringGrid1"},
                                                      {GroupBox3, "GroupBox3"},
                                                      {Label7, "Label7"},
                                                      {Label8, "Label8"},
                                                      {Label9, "Label9"},
                                                      {Label10, "Label10"},
                                                      {TrackBar1, "TrackBar1"},
                                                      {TrackBar2, "TrackBar2"},
                                                      {ProgressBar1, "ProgressBar1"},
                                                      {ProgressBar2, "ProgressBar2"},
                                                      {GroupBox4, "GroupBox4"},
                                                      {CommLabel, "CommLabel"},
                                                      {ActionLabel, "ActionLabel"},
                                                      {Label3, "Label3"},
                                                      {Label4, "Label4"},
                                                      {Label11, "Label11"},
                                                      {StringGrid2, "StringGrid2"},
                                                      {BaseNoLabel, "BaseNoLabel"},
                                                      {Button1, "Button1"}};
    // The object names let each control be found with findChild.
    for (const auto& [control, name] : names)
        control->setObjectName(QString::fromLatin1(name));

    // Tab order: the group boxes from the bottom up, and within each its own order.
    QWidget* const tabOrder[] = {setupButton, Edit1,     ChannelCombo, Button1,
                                 StringGrid1, TrackBar1, TrackBar2,    StringGrid2};
    // Chains consecutive pairs: setupButton to Edit1, Edit1 to ChannelCombo, and so on to
    // StringGrid2.
    for (size_t i = 1; i < std::size(tabOrder); ++i)
        setTabOrder(tabOrder[i - 1], tabOrder[i]);
    // Before the window is shown, this only chooses which widget gets the focus then.
    setupButton->setFocus();

    connect(setupButton, &QPushButton::clicked, this, [this] { RunGuarded([this] { setupButtonClick(); }); });
    connect(Button1, &QPushButton::clicked, this, [this] { RunGuarded([this] { Button1Click(); }); });
    // Change comes for every scroll notification, also when the position stayed, so
    // TrackBarChanged sees each one.
    connect(TrackBar1, &TTrackBar::Change, this, [this] { RunGuarded([this] { TrackBar1Change(); }); });
    connect(TrackBar2, &TTrackBar::Change, this, [this] { RunGuarded([this] { TrackBar2Change(); }); });
}

void TCity::InitiateStringGrid1()
{
    // Column 0 numbers the folders from 0, one below their row: folder 0 is row 1.
    for (int folder = 0; folder < MaxFolders; ++folder)
        StringGrid1->SetCell(0, folder + 1, Decimal(folder));
    const char* const headers[] = {"Folder", "Enable", "Doc", "RTR", "Env", "Env Enab."};
    const int widths[] = {45, 50, 65, 30, 55, 70};
    for (int col = 0; col < 6; ++col) {
        StringGrid1->SetCell(col, 0, QString::fromLatin1(headers[col]));
        // Widths count the cell's own pixels; SetColWidth adds the grid line, so 45 makes a column
        // 46 wide.
        StringGrid1->SetColWidth(col, widths[col]);
    }
}

void TCity::UpDateStringGrid1()
{
    // Called after every King's page: numbers are written into a buffer on the stack and compared
    // with what the cells show, so only the cells that changed get a new string.
    DecimalText number;
    // A baseNo of 3 shows 'BaseNo = 3'; zero or a negative value shows it as undefined.
    BaseNoLabel->SetCaption(mayor.baseNo > 0 ? QStringLiteral("BaseNo = ") + Decimal(mayor.baseNo)
                                             : QStringLiteral("BaseNo undefined"));
    for (int i = 0; i < MaxFolders; ++i) {
        const Folder& folder = folders[i];
        const int row = i + 1;
        StringGrid1->SetCell(1, row, number(folder.enable));
        StringGrid1->SetCell(3, row, number(folder.rtr));
        StringGrid1->SetCell(5, row, number(folder.envelopeEnable));
        // NoEnvelope shows as an empty cell.
        StringGrid1->SetCell(4, row,
                             folder.envelope == NoEnvelope ? QLatin1StringView() : number(folder.envelope));
        // A folder without a document shows an empty cell.
        StringGrid1->SetCell(2, row, QLatin1StringView(folder.document ? folder.document->name : ""));
    }
    // A mode without a name leaves the label's last caption.
    if (const char* name = CommModeName(postMaster.CurrentCommMode()))
        CommLabel->SetCaption(QString::fromLatin1(name));
    if (const char* name = ActionModeName(mayor.actionMode))
        ActionLabel->SetCaption(QString::fromLatin1(name));
    // Cells past the group count are cleared: with two members, cells 0 and 1 show them and the
    // rest are empty.
    for (int c = 0; c < MaxGroups; ++c)
        StringGrid2->SetCell(c, 0,
                             c < mayor.groups.count ? number(mayor.groups.members[c]) : QLatin1StringView());
}

int TCity::ShowError(const char* name, int8_t status)
{
    // Zeroed, and its last byte set to zero after the call, so the text ends within the buffer
    // even if the driver fills it completely.
    char text[vexErrorTextSize] = {};
    vexGetErrorText(status, text, sizeof text);
    text[sizeof text - 1] = '\0';
    // The box reads as the failing call's name, a space, then the driver's text; the pressed
    // button is returned.
    return ShowBox(
        DriverErrorBox(this, QString::fromLatin1(name) + QLatin1Char(' ') + QString::fromUtf8(text)));
}

void TCity::ShowMessage(const char* text, const char* caption)
{
    // A null caption becomes empty, which the real box shows as a blank title.
    ShowBox(ProtocolBox(QString::fromLatin1(text), QString::fromLatin1(caption ? caption : "")));
}

void TCity::OnMVLetter()
{
    // Each box opened while letters are handled runs a nested loop in which the next notification
    // drains again; a flood of faulty pages would stack box on box without end. Beyond the bound the
    // letters wait in the driver and the drain is owed.
    if (drainDepth >= MaxNestedDrains) {
        // At the bound a notification only records that a drain is owed and returns at once.
        drainOwed = true;
        return;
    }
    // Lowers the depth again also when ReadAll throws out of the drain.
    struct Depth {
        int& depth;
        explicit Depth(int& depth) : depth(depth) { ++depth; }
        ~Depth() { --depth; }
    };
    {
        Depth nested(drainDepth);
        postMaster.ReadAll();
    }
    // The drain that returns while one is owed posts a single new letter event, so the waiting
    // letters are read again once the event loop runs.
    if (drainOwed) {
        drainOwed = false;
        QCoreApplication::postEvent(this, new QEvent(letterEvent));
    }
}

void TCity::setupButtonClick()
{
    // No channel listed gives index -1 and channel -1; otherwise the item's data holds the
    // driver's channel number, which need not equal the index.
    const int index = ChannelCombo->currentIndex();
    postMaster.SetChannel(index < 0 ? -1 : ChannelCombo->itemData(index).toInt());
    // A bad address throws here, after the channel is chosen and before anything is opened, so
    // every control stays enabled.
    mayor.cityAddress = CityAddressFromText(Edit1->text());
    // A failed Open leaves the controls enabled for another attempt; only an open channel locks
    // them.
    if (!postMaster.Open(static_cast<QObject*>(this), vexBITRATE_125K, 0, 0, 0, 0, 0))
        return;
    Edit1->setEnabled(false);
    ChannelCombo->setEnabled(false);
    setupButton->setEnabled(false);
}

// Both bars lead to TrackBarChanged, with document number 1 or 2.
void TCity::TrackBar1Change() { TrackBarChanged(1); }

void TCity::TrackBar2Change() { TrackBarChanged(2); }

void TCity::FormShow()
{
    vexInitializeLibrary();
    int count = 0;
    // A failed or negative count lists no channel; the combo box then stays empty with index -1.
    if (vexGetNumberOfChannels(&count) != vexOK || count < 0)
        count = 0;
    ChannelCombo->clear();
    const auto list = [&](int channel) {
        char name[vexChannelNameSize] = {};
        // A channel whose name cannot be read is listed as 'Channel N'.
        if (vexGetChannelData(channel, vexCHANNELDATA_NAME, name, sizeof name) != vexOK)
            std::snprintf(name, sizeof name, "Channel %d", channel);
        name[sizeof name - 1] = '\0';
        ChannelCombo->addItem(QString::fromUtf8(name), channel);
    };
    // Local hardware first, then every other channel; each group in the driver's order.
    for (const bool localPass : {true, false}) {
        for (int channel = 0; channel < count; ++channel) {
            int32_t local = 0;
            // A channel whose locality cannot be read is left out of both passes, and any value
            // but 1 counts as not local: with three channels and only channel 1 local, the list
            // reads 1, 0, 2.
            if (vexGetChannelData(channel, vexCHANNELDATA_IS_LOCAL_HARDWARE, &local, sizeof local) != vexOK)
                continue;
            if ((local == 1) == localPass)
                list(channel);
        }
    }
    ChannelCombo->setCurrentIndex(ChannelCombo->count() > 0 ? 0 : -1);
    // These captions stand until a later update writes the modes' names.
    CommLabel->SetCaption(QStringLiteral("(Not set up yet)"));
    ActionLabel->SetCaption(QStringLiteral("(Not set up yet)"));
}

void TCity::Button1Click()
{
    // What goes wrong is said in a box: the desktop's own complaint goes to standard error, which an
    // operator at the window does not see.
    const QString page = QDir::current().absoluteFilePath(QString::fromLatin1(HelpPage));
    // The page is looked for in the current directory, and a missing file is reported before the
    // desktop is asked.
    if (!QFileInfo::exists(page))
        throw ApplicationError("The help page " + page.toStdString() +
                               " is not there; start the City from the folder that holds it");
    // OpenDocument goes through the replaceable opener, so a test can make this answer false.
    if (!OpenDocument(QUrl::fromLocalFile(page)))
        throw ApplicationError("This desktop has no program that opens the help page " + page.toStdString());
}

bool TCity::event(QEvent* event)
{
    // letterEvent is known only at run time, so it is compared here rather than used as a case
    // label.
    if (event->type() == letterEvent) {
        RunGuarded([this] { OnMVLetter(); });
        return true;
    }
    return QDialog::event(event);
}

void TCity::setVisible(bool visible)
{
    // Centred on the screen each time it is shown: the client area, since the frame that the window
    // system adds is not known before the window is.
    if (visible && !isVisible()) {
        // Only on the change from hidden to shown, so calling it on a visible window does not move
        // it; a window without a screen keeps its place.
        if (const QScreen* screen = this->screen())
            setGeometry(
                QStyle::alignedRect(Qt::LeftToRight, Qt::AlignCenter, size(), screen->availableGeometry()));
    }
    QDialog::setVisible(visible);
}

void TCity::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    // FormShow runs on the first show only, after the base class has handled the event.
    if (!formShown) {
        formShown = true;
        RunGuarded([this] { FormShow(); });
    }
}

void TCity::closeEvent(QCloseEvent* event)
{
    QDialog::closeEvent(event);
    // A refused close changes nothing.
    if (!event->isAccepted())
        return;
    // A box's loop may be running below this call, inside a drain: closing the channel first ends that
    // drain at its next read once the box returns, and no box opens after this.
    postMaster.Close();
    SetBoxesClosed(true);
    // The application ends with this window.
    QCoreApplication::quit();
}

void TCity::keyPressEvent(QKeyEvent* event)
{
    // Escape is swallowed, so it does not reach QDialog, which would reject and close the window.
    if (event->key() == Qt::Key_Escape) {
        event->accept();
        return;
    }
    QDialog::keyPressEvent(event);
}
