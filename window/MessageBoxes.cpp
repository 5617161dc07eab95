#include "MessageBoxes.h"

#include <QEventLoop>
#include <QPointer>
#include <algorithm>
#include <vector>

#include "Application.h"

namespace {

BoxShower& CurrentShower()
{
    static BoxShower shower;
    return shower;
}

bool boxesClosed = false;
// The real boxes open now, innermost last; each waits in a loop of its own further up the stack.
std::vector<QMessageBox*> openBoxes;

}  // namespace

int ShowBox(const BoxRequest& request)
{
    if (boxesClosed)
        return QMessageBox::Cancel;
    // A copy: the shower may be replaced while its box is open.
    const BoxShower shower = CurrentShower();
    return shower ? shower(request) : ShowRealBox(request);
}

BoxShower SetBoxShower(BoxShower shower)
{
    BoxShower previous = std::move(CurrentShower());
    CurrentShower() = std::move(shower);
    return previous;
}

void SetBoxesClosed(bool closed)
{
    boxesClosed = closed;
    if (!closed)
        return;
    // Each box leaves the list only when its loop has returned, further up the stack.
    for (QMessageBox* box : std::vector<QMessageBox*>(openBoxes))
        box->done(QMessageBox::Cancel);
}

int ShowRealBox(const BoxRequest& request)
{
    // The platform titles a window with an empty title after the program; a space shows as nothing.
    const QString title = request.caption.isEmpty() ? QStringLiteral(" ") : request.caption;
    QMessageBox box(request.icon, title, request.text, request.buttons, request.owner);
    struct Listed {
        QMessageBox* box;
        explicit Listed(QMessageBox* box) : box(box) { openBoxes.push_back(box); }
        ~Listed() { openBoxes.erase(std::find(openBoxes.begin(), openBoxes.end(), box)); }
    } listed(&box);
    if (request.kind != BoxKind::Protocol) {
        box.setWindowModality(request.owner ? Qt::WindowModal : Qt::ApplicationModal);
        return box.exec();
    }
    // A QMessageBox is modal to the whole application, and exec() makes it so; an unowned box leaves
    // the City window usable, so it is made modeless and waits in a loop of its own.
    box.setWindowModality(Qt::NonModal);
    QPointer<QMessageBox> guard(&box);
    QEventLoop loop;
    QObject::connect(&box, &QDialog::finished, &loop, &QEventLoop::quit);
    box.show();
    loop.exec(QEventLoop::DialogExec);
    return guard ? box.result() : int(QMessageBox::Cancel);
}

BoxRequest ProtocolBox(const QString& text, const QString& caption)
{
    return {BoxKind::Protocol,  nullptr, caption, text, QMessageBox::Ok | QMessageBox::Cancel,
            QMessageBox::NoIcon};
}

BoxRequest DriverErrorBox(QWidget* owner, const QString& text)
{
    return {BoxKind::DriverError,
            owner,
            QStringLiteral("VEX Library Error"),
            text,
            QMessageBox::Ok | QMessageBox::Cancel,
            QMessageBox::NoIcon};
}

BoxRequest ApplicationErrorBox(const QString& text)
{
    return {BoxKind::ApplicationError, nullptr, QString::fromLatin1(ApplicationTitle), text, QMessageBox::Ok,
            QMessageBox::Critical};
}
