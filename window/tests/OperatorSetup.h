// Tests that run the real City window on a virtual bus (tests/e2e, tests/robustness) set it up the way
// an operator does.
#pragma once

#include <QString>
#include <QTest>

#include "TCity.h"

// Shows the window, picks `channelName` in the channel list, types `address` and clicks Setup. Returns
// what went wrong, or an empty text once Setup has disabled its button.
inline QString SetUpAsOperator(TCity& city, const QString& channelName, const QString& address)
{
    city.show();
    if (!QTest::qWaitForWindowExposed(&city))
        return QStringLiteral("the City window was never shown");
    const int channel = city.ChannelCombo->findText(channelName);
    if (channel < 0)
        return QStringLiteral("the driver does not list ") + channelName;
    city.ChannelCombo->setCurrentIndex(channel);
    city.Edit1->setText(address);
    QTest::mouseClick(city.setupButton, Qt::LeftButton);
    if (city.setupButton->isEnabled())
        return QStringLiteral("Setup did not put the City on the bus");
    return {};
}
