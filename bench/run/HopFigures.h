// The hop analysis in bench-run's terms: the King's side's trace and the bus host's stamps (JSON, from
// bench-ping and bench-bus-host) made into HopStamps (Hops.h), and the hops back into the results' JSON
// and the table's words.
#pragma once

#include <QJsonArray>
#include <QJsonObject>
#include <QString>

#include <vector>

#include "Hops.h"

namespace bench {

// The King's side's stamps and the host's, put together: the host names clients by port, and the
// answering program is the other client that sent frames (the one that sent the most, should the
// driver's probe have sent some too).
HopStamps HopStampsOf(const QJsonObject& kingTrace, const QJsonObject& hostStamps);

// Each round as [total, to server, through answerer, to King, in server], nanoseconds.
QJsonArray HopsJson(const std::vector<Hops>& rounds);
std::vector<Hops> HopsFromJson(const QJsonArray& a);
QJsonObject HopSummaryJson(const HopSummary& s);

// "28 / 2,104 / 41 us (server 4 us); the City's hop longest in 46 of 50"
QString HopsText(const QJsonObject& late, const QString& answerer);

}  // namespace bench
