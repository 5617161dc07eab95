/*
 * Formats figures and prints the rows as a pipe-separated table whose columns are as wide as their
 * widest cell or header, with a dashed rule under the headers.
 */
#include "Table.h"

#include <QLocale>
#include <QStringList>

#include <algorithm>
#include <cstdio>

namespace bench {

QString Number(double value, int decimals)
{
    // The English locale groups thousands with commas whatever the system's locale, and 'f' fixes
    // the decimals: 1234.5 with 1 gives "1,234.5".
    return QLocale(QLocale::English).toString(value, 'f', decimals);
}

QString Latencies(const QJsonObject& o)
{
    // Absent keys read as 0, and each figure is rounded to whole microseconds.
    return QString("%1/%2/%3/%4 us")
        .arg(Number(o["min_us"].toDouble()), Number(o["median_us"].toDouble()),
             Number(o["p99_us"].toDouble()), Number(o["max_us"].toDouble()));
}

void PrintTable(const std::vector<Row>& rows)
{
    const QStringList headers{"figure", "City", "bare baseline", "ratio", "target", "result"};
    std::vector<int> widths;
    for (const QString& h : headers)
        widths.push_back(int(h.size()));
    for (const Row& r : rows) {
        const QStringList cells{r.figure, r.city, r.baseline, r.ratio, r.target, r.verdict};
        for (int i = 0; i < cells.size(); ++i)
            widths[size_t(i)] = std::max(widths[size_t(i)], int(cells[i].size()));
    }
    // leftJustified pads without cutting, so the pass above must first find each column's widest
    // cell.
    auto line = [&](const QStringList& cells) {
        QString text = "|";
        for (int i = 0; i < cells.size(); ++i)
            text += " " + cells[i].leftJustified(widths[size_t(i)]) + " |";
        std::printf("%s\n", qPrintable(text));
    };
    line(headers);
    QStringList rule;
    for (int w : widths)
        rule << QString(w, '-');
    line(rule);
    for (const Row& r : rows)
        line({r.figure, r.city, r.baseline, r.ratio, r.target, r.verdict});
}

QString Verdict(bool pass) { return pass ? "pass" : "MISS"; }

}  // namespace bench
