// bench-run's table: one row per figure, with the City's value, its baseline from the same run, their
// ratio, the target and whether it is met; and how the figures are written in it.
#pragma once

#include <QJsonObject>
#include <QString>

#include <vector>

namespace bench {

struct Row {
    QString figure, city, baseline, ratio, target, verdict;
};

void PrintTable(const std::vector<Row>& rows);

// "1,234" or, with decimals, "1,234.56".
QString Number(double value, int decimals = 0);

// "min/median/p99/max us" of an object with min_us, median_us, p99_us and max_us.
QString Latencies(const QJsonObject& o);

QString Verdict(bool pass);

}  // namespace bench
