/*
 * Starts the City and keeps errors on screen rather than fatal. PrepareApplication names and
 * styles the application object, and RunCity builds the `TCity` window, runs the event loop and
 * destroys the window. If building the window throws, the error box is shown instead and the run
 * ends with status 0. RunGuarded gives event handlers the same treatment: a std::exception that
 * escapes one is shown in the box and the loop carries on.
 */
#include "Application.h"

#include <QApplication>
#include <QStyleFactory>
#include <memory>

#include "MessageBoxes.h"
#include "TCity.h"

std::string ApplicationErrorText(const std::string& message)
{
    // The cast makes bytes above 127 count as sorting after '.', so text ending in one gets a full
    // stop too; "Port busy" becomes "Port busy.", while "Done." and "Stop!" stay as they are.
    if (!message.empty() && static_cast<unsigned char>(message.back()) > '.')
        return message + '.';
    return message;
}

void ShowApplicationError(const std::string& message)
{
    ShowBox(ApplicationErrorBox(QString::fromStdString(ApplicationErrorText(message))));
}

void RunGuarded(const std::function<void()>& handler)
{
    try {
        handler();
    } catch (const std::exception& error) {
        ShowApplicationError(error.what());
    }
}

void PrepareApplication()
{
    QCoreApplication::setApplicationName(QString::fromLatin1(ApplicationTitle));
    // One look on every desktop; the City's layout is drawn for it.
    if (QStyle* fusion = QStyleFactory::create(QStringLiteral("Fusion")))
        QApplication::setStyle(fusion);
}

int RunCity()
{
    PrepareApplication();
    std::unique_ptr<TCity> window;
    try {
        window = std::make_unique<TCity>();
    } catch (const std::exception& error) {
        // The window was never built, so `City` is cleared and no later code reaches a half-made
        // window.
        City = nullptr;
        ShowApplicationError(error.what());
        return 0;
    }
    window->show();
    QApplication::exec();
    // The window is destroyed once the loop has ended, while the application object still exists.
    window.reset();
    return 0;
}
