// What the City window's tests share: a recorder for message boxes and documents opened, the scripted
// driver, and ways to put King's pages on the City's (scripted) bus.
#pragma once

#include <QApplication>
#include <QMessageBox>
#include <QTest>
#include <QTimer>
#include <array>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "Application.h"
#include "Desktop.h"
#include "Letters.h"
#include "MessageBoxes.h"
#include "ScriptedDriver.h"
#include "TCity.h"
#include "channel/vexlib.h"

// Records every box instead of opening it; `onBox` may act as the open box would (run a loop).
class BoxRecorder {
public:
    BoxRecorder()
    {
        previous = SetBoxShower([this](const BoxRequest& request) {
            boxes.push_back(request);
            if (onBox)
                onBox(request);
            return answer;
        });
    }
    ~BoxRecorder() { SetBoxShower(previous); }
    BoxRecorder(const BoxRecorder&) = delete;
    BoxRecorder& operator=(const BoxRecorder&) = delete;

    QStringList Texts() const
    {
        QStringList texts;
        for (const BoxRequest& box : boxes)
            texts << box.text;
        return texts;
    }

    std::vector<BoxRequest> boxes;
    std::function<void(const BoxRequest&)> onBox;
    int answer = QMessageBox::Ok;

private:
    BoxShower previous;
};

class OpenRecorder {
public:
    OpenRecorder()
    {
        previous = SetDocumentOpener([this](const QUrl& url) {
            opened.push_back(url);
            return opens;
        });
    }
    ~OpenRecorder() { SetDocumentOpener(previous); }
    OpenRecorder(const OpenRecorder&) = delete;
    OpenRecorder& operator=(const OpenRecorder&) = delete;

    std::vector<QUrl> opened;
    bool opens = true;  // false: as a desktop with no program for the document

private:
    DocumentOpener previous;
};

// Closes the real box that opens next: polls for a visible QMessageBox, records what it showed, then
// presses `button`. Start it before the code that opens the box.
class RealBoxCloser : public QObject {
public:
    explicit RealBoxCloser(QMessageBox::StandardButton button = QMessageBox::Ok) : button(button)
    {
        connect(&timer, &QTimer::timeout, this, &RealBoxCloser::Poll);
        timer.start(10);
    }

    bool seen = false;
    QString title;
    QString text;
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    QMessageBox::StandardButtons buttons;
    QWidget* owner = nullptr;
    Qt::WindowModality modality = Qt::NonModal;
    bool wasActiveModal = false;
    std::function<void()> whileOpen;  // runs once while the box is still open

private:
    void Poll()
    {
        for (QWidget* widget : QApplication::topLevelWidgets()) {
            auto* box = qobject_cast<QMessageBox*>(widget);
            if (!box || !box->isVisible())
                continue;
            timer.stop();
            seen = true;
            title = box->windowTitle();
            text = box->text();
            icon = box->icon();
            buttons = box->standardButtons();
            owner = box->parentWidget();
            modality = box->windowModality();
            wasActiveModal = QApplication::activeModalWidget() == box;
            if (whileOpen)
                whileOpen();
            box->button(button)->click();
            return;
        }
    }

    QTimer timer;
    QMessageBox::StandardButton button;
};

inline ScriptedDriver::Letter PageLetter(const Page& page)
{
    ScriptedDriver::Letter letter;
    letter.envelope = KingsEnvelope;
    letter.data.assign(page.begin(), page.end());
    letter.length = 8;
    letter.flags = vexMSG_STD;
    return letter;
}

// Puts the pages on the scripted bus, posts the driver's notification as the driver would, and waits
// until every page was read.
inline bool SendPages(TCity& city, const std::vector<Page>& pages)
{
    for (const Page& page : pages)
        ScriptedDriver::script().pending.push_back(PageLetter(page));
    QCoreApplication::postEvent(&city, new QEvent(QEvent::Type(vexNotifyEventType)));
    return QTest::qWaitFor([] { return ScriptedDriver::script().pending.empty(); }, 5000);
}

inline int CountCalls(const std::string& prefix)
{
    int count = 0;
    for (const std::string& call : ScriptedDriver::Calls())
        count += call.compare(0, prefix.size(), prefix) == 0;
    return count;
}

// Calls made after the first `from`.
inline std::vector<std::string> CallsSince(size_t from)
{
    const auto& calls = ScriptedDriver::Calls();
    return {calls.begin() + std::min(from, calls.size()), calls.end()};
}

// A virtual-bus channel and a local one, as the real driver would list them.
inline void ScriptTwoChannels()
{
    ScriptedDriver::script().channels = {{0, 0, "Virtual can0"}, {0, 1, "can0 (local)"}};
}

// A City window, shown and exposed, with the scripted driver fresh.
inline std::unique_ptr<TCity> ShowCity()
{
    auto city = std::make_unique<TCity>();
    city->show();
    if (!QTest::qWaitForWindowExposed(city.get()))
        return nullptr;
    return city;
}

// Presses Setup as the operator would; true if the City went on the bus.
inline bool PressSetup(TCity& city)
{
    QTest::mouseClick(city.setupButton, Qt::LeftButton);
    return !city.setupButton->isEnabled();
}

// Every test leaves no window behind.
inline bool NoWindowLeft()
{
    return QTest::qWaitFor([] { return QApplication::topLevelWidgets().isEmpty(); }, 5000);
}
