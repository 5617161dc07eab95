// Every message box of the program goes through ShowBox, so tests can see the boxes without opening
// any. The three kinds differ in owner, buttons, icon and in how they block:
//  - Protocol: a King's page or document list error. No owner window, OK and Cancel, no icon. It waits
//    for its answer, but the City window stays usable meanwhile.
//  - DriverError: "VEX Library Error", owned by the City window, OK and Cancel, no icon; modal to it.
//  - ApplicationError: the application's error box, captioned with the title, error icon, OK; modal.
// While any box waits, posted events keep flowing, so a driver notification is handled meanwhile.
#pragma once

#include <QMessageBox>
#include <QString>
#include <functional>

class QWidget;

enum class BoxKind { Protocol, DriverError, ApplicationError };

struct BoxRequest {
    BoxKind kind = BoxKind::Protocol;
    QWidget* owner = nullptr;
    QString caption;
    QString text;
    QMessageBox::StandardButtons buttons = QMessageBox::Ok;
    QMessageBox::Icon icon = QMessageBox::NoIcon;
};

// Shows a box and returns the button pressed (a QMessageBox::StandardButton).
using BoxShower = std::function<int(const BoxRequest&)>;

int ShowBox(const BoxRequest& request);
// true: every real box that is open closes, answering Cancel, and no box opens any more (ShowBox answers
// Cancel at once); false lets boxes open again. For the end of the program.
void SetBoxesClosed(bool closed);
// Replaces the way boxes are shown; an empty shower brings back the real boxes. Returns the previous one.
BoxShower SetBoxShower(BoxShower shower);
// The real box, as a QMessageBox.
int ShowRealBox(const BoxRequest& request);

BoxRequest ProtocolBox(const QString& text, const QString& caption);
BoxRequest DriverErrorBox(QWidget* owner, const QString& text);
BoxRequest ApplicationErrorBox(const QString& text);
