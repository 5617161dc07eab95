// The City window "The Simulated City": the one dialog of the program. It owns the whole City, draws its
// state, turns the operator's actions into calls on the City and the driver's notifications into
// drains of the PostMaster.
#pragma once

#include <QComboBox>
#include <QDialog>
#include <QEvent>
#include <QGroupBox>
#include <QLineEdit>
#include <QPushButton>

#include "Controls.h"
#include "channel/PostMaster.h"
#include "core/MVCode.h"

class TCity : public QDialog, public CityObserver, public ChannelCity {
    Q_OBJECT
public:
    // The City (its Mayor, PostMaster, documents and folders, the base ChannelCity) is built and wired
    // first, with this window as its observer; then the controls, which the documents are given, and the
    // status display is drawn. Sets the global `City`; makes no driver call. Throws std::runtime_error if the
    // driver's notification event type cannot be reserved.
    TCity();
    // Resets `City`; a City still on the bus leaves it. The City's objects go before the controls they
    // refer to.
    ~TCity() override;

    // The controls, owned by the window through their Qt parents.
    QGroupBox* GroupBox1 = nullptr;
    TLabel* Label1 = nullptr;
    TLabel* Label2 = nullptr;
    QPushButton* setupButton = nullptr;
    QLineEdit* Edit1 = nullptr;
    QComboBox* ChannelCombo = nullptr;
    QGroupBox* GroupBox2 = nullptr;
    TStringGrid* StringGrid1 = nullptr;
    QGroupBox* GroupBox3 = nullptr;
    TLabel* Label7 = nullptr;
    TLabel* Label8 = nullptr;
    TLabel* Label9 = nullptr;
    TLabel* Label10 = nullptr;
    TTrackBar* TrackBar1 = nullptr;
    TTrackBar* TrackBar2 = nullptr;
    TProgressBar* ProgressBar1 = nullptr;
    TProgressBar* ProgressBar2 = nullptr;
    QGroupBox* GroupBox4 = nullptr;
    TLabel* CommLabel = nullptr;
    TLabel* ActionLabel = nullptr;
    TLabel* Label3 = nullptr;
    TLabel* Label4 = nullptr;
    TLabel* Label11 = nullptr;
    TStringGrid* StringGrid2 = nullptr;
    TLabel* BaseNoLabel = nullptr;
    QPushButton* Button1 = nullptr;

    // Writes the folder grid's headers, folder numbers and column widths; once, at construction.
    void InitiateStringGrid1();
    // Redraws both grids and the three labels from the City's state.
    void UpDateStringGrid1() override;
    // The driver error box: "<name> <driver's text>", "VEX Library Error", OK and Cancel, owned by the
    // window. Returns the button pressed.
    int ShowError(const char* name, int8_t status) override;
    // The driver's notification: one ReadAll. Nested notifications deeper than MaxNestedDrains are
    // held back and handled once the drains above them return.
    void OnMVLetter();
    // Stores the chosen channel and the typed City address (0 to 255, decimal or 0x hex) and opens the
    // channel; on success the three setup controls are disabled for good. Bad address text throws
    // ApplicationError, before anything is opened.
    void setupButtonClick();
    // The slider's change: a transmit request for the sensor document of slider 1 (2), through the
    // City's TrackBarChanged (direction 1, the document's envelope).
    void TrackBar1Change();
    void TrackBar2Change();
    // On the first showing: initialises the driver, lists its channels (local hardware first), and sets
    // both mode labels to "(Not set up yet)".
    void FormShow();
    // Asks the desktop to open the help page "zerarorareza.rov" in the current folder. A page that is not
    // there, or a desktop with no program for it, throws ApplicationError naming the file.
    void Button1Click();

    // A protocol message: an unowned box with OK and Cancel.
    void ShowMessage(const char* text, const char* caption) override;

    static constexpr int MaxNestedDrains = 4;
    static constexpr char HelpPage[] = "zerarorareza.rov";

protected:
    // The window's dispatch: the driver's notification goes to OnMVLetter, every other event on to
    // QDialog unchanged.
    bool event(QEvent* event) override;
    void setVisible(bool visible) override;
    void showEvent(QShowEvent* event) override;
    // Escape does not close the City; only the window's close command does.
    void keyPressEvent(QKeyEvent* event) override;
    // Closing the window ends the program: the City leaves the bus, every open box closes and the
    // application's loop ends, also when boxes hold loops of their own.
    void closeEvent(QCloseEvent* event) override;

private:
    void BuildControls();

    QEvent::Type letterEvent;
    bool formShown = false;
    int drainDepth = 0;
    bool drainOwed = false;
};

// The program's one City window, through which its entry and its tests reach it; null while there is
// none. The City itself calls out only through its observer, so that other programs can hold many.
extern TCity* City;
