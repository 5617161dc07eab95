// The Session that marvale-king's commands run on: Qt's event loop for the timers and the end, our
// driver library (through KingBus) for the channels and the bus, standard output and a candump log.
#pragma once

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTimer>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "Command.h"
#include "KingBus.h"

class KingSession : public king::Session {
public:
    // `channel` is the value of --channel; the driver is not touched until a command asks for it.
    KingSession(QCoreApplication& application, std::string channel);
    ~KingSession() override;

    std::vector<ChannelInfo> Channels() override;
    int GoOnBus(const std::string& logFile) override;
    const ChannelInfo& Channel() const override { return bus->Channel(); }
    bool Write(const can::Letter& letter) override;
    bool Log(const std::string& line) override;
    bool Print(const std::string& line) override;
    void After(int ms, std::function<void()> what) override;
    void Every(int ms, std::function<void()> what) override;
    int64_t NowUs() const override { return clock.nsecsElapsed() / 1000; }
    void Finish(int code) override;
    bool Finishing() const override { return finishing; }
    int Loop() override { return application.exec(); }

private:
    KingBus& Bus();

    QCoreApplication& application;
    const std::string channel;
    std::unique_ptr<KingBus> bus;
    std::string logFile;
    std::FILE* log = nullptr;
    bool finishing = false;
    QElapsedTimer clock;
    std::vector<std::unique_ptr<QTimer>> tickers;
};
