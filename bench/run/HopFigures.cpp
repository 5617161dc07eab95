/*
 * Turns the King side's trace and the bus host's per-port stamps into HopStamps, and turns rounds
 * of Hops into and back from five-number arrays. It also writes a HopSummary as JSON and as the
 * table's text. HopsJson and HopsFromJson must keep the same field order.
 */
#include "HopFigures.h"

#include "Table.h"

namespace bench {

namespace {

// A value that is not an array gives an empty list.
std::vector<int64_t> StampList(const QJsonValue& value)
{
    std::vector<int64_t> ns;
    for (const QJsonValue& v : value.toArray())
        ns.push_back(v.toInteger());
    return ns;
}

}  // namespace

HopStamps HopStampsOf(const QJsonObject& kingTrace, const QJsonObject& hostStamps)
{
    HopStamps stamps;
    stamps.kingWrites = StampList(kingTrace["writes_ns"]);
    stamps.kingReads = StampList(kingTrace["reads_ns"]);
    // The host keys its stamps by client port as text, so the King's port is turned into a string
    // to find its entry.
    const QString kingPort = QString::number(kingTrace["port"].toInt());
    const QJsonObject king = hostStamps[kingPort].toObject();
    stamps.takenFromKing = StampList(king["taken"]);
    stamps.sentToKing = StampList(king["sent"]);
    qsizetype most = 0;
    for (auto it = hostStamps.begin(); it != hostStamps.end(); ++it) {
        const QJsonArray taken = it.value().toObject()["taken"].toArray();
        // The strict comparison keeps the first of two equal counts, in the object's key order. If
        // no other client took anything, the answerer's lists stay empty.
        if (it.key() == kingPort || taken.size() <= most)
            continue;
        most = taken.size();
        stamps.takenFromAnswerer = StampList(taken);
        stamps.sentToAnswerer = StampList(it.value().toObject()["sent"]);
    }
    return stamps;
}

QJsonArray HopsJson(const std::vector<Hops>& rounds)
{
    QJsonArray a;
    for (const Hops& h : rounds)
        a.append(QJsonArray{qint64(h.total), qint64(h.toServer), qint64(h.throughAnswerer), qint64(h.toKing),
                            qint64(h.inServer)});
    return a;
}

std::vector<Hops> HopsFromJson(const QJsonArray& a)
{
    std::vector<Hops> rounds;
    for (const QJsonValue& v : a) {
        const QJsonArray h = v.toArray();
        // The positions match HopsJson: total, to server, through answerer, to King, in server.
        rounds.push_back(
            {h[0].toInteger(), h[1].toInteger(), h[2].toInteger(), h[3].toInteger(), h[4].toInteger()});
    }
    return rounds;
}

QJsonObject HopSummaryJson(const HopSummary& s)
{
    QJsonObject o;
    o["rounds"] = s.rounds;
    o["total_us"] = s.totalUs;
    o["to_server_us"] = s.toServerUs;
    o["through_answerer_us"] = s.throughAnswererUs;
    o["to_king_us"] = s.toKingUs;
    o["in_server_us"] = s.inServerUs;
    o["answerer_longest"] = s.answererLongest;
    return o;
}

QString HopsText(const QJsonObject& late, const QString& answerer)
{
    if (late["rounds"].toInt() == 0)
        return "no stamps";
    // The five strings fill %1 to %5 in one call; the two counts are ints, so they fill %6 and
    // then %7 in later calls.
    return QString("%1 / %2 / %3 us (server %4 us); %5 longest in %6 of %7")
        .arg(Number(late["to_server_us"].toDouble()), Number(late["through_answerer_us"].toDouble()),
             Number(late["to_king_us"].toDouble()), Number(late["in_server_us"].toDouble()), answerer)
        .arg(late["answerer_longest"].toInt())
        .arg(late["rounds"].toInt());
}

}  // namespace bench
