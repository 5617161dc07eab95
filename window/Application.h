// The program's life: its title, the application's error box and the run from start to exit.
#pragma once

#include <functional>
#include <stdexcept>
#include <string>

constexpr char ApplicationTitle[] = "CAN Marvale Demo City";

// An error the operator caused, shown in the application's error box; the program goes on.
class ApplicationError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The application's error box text: the message with a full stop appended when its last character
// sorts after '.' (letters and digits do).
std::string ApplicationErrorText(const std::string& message);
void ShowApplicationError(const std::string& message);

// Runs an event handler; a std::exception that escapes it is shown in the application's error box, and
// the program goes on.
void RunGuarded(const std::function<void()>& handler);

// Sets up the application object that exists already: title and style.
void PrepareApplication();

// From the application object to the end: builds the window `City`, runs the event loop until the
// window is closed, destroys the window. An error while building shows the error box instead.
// Returns the program's exit status, 0.
int RunCity();
