// The answers' round trips: bench-ping against one answering program with the bus host stamping every
// frame, in three modes (strict: one page at a time; paced at 1,000 and 9,000 pages a second), and the
// runs of one program taken together.
#pragma once

#include <QJsonObject>
#include <QString>
#include <QStringList>

#include <vector>

#include "Child.h"

namespace bench {

// The modes of bench-ping, as its result names them.
extern const QStringList AnswerModes;
// "strict", "paced 1,000/s", "paced 9,000/s".
QString ModeLabel(const QString& mode);

// One bench-ping run against `answerer`, which says `ready` once it can be measured: the figures of each
// mode, the hops of its slowest 1 % of rounds and the median hops of all of them.
QJsonObject Answers(Child& host, const QString& answerer, const QStringList& answererArgs,
                    const QStringList& environment, int port, int rounds, const QString& ready = "ready");

// Runs of bench-ping against one program, taken together: the median of the runs' medians and p99s,
// the smallest minimum, the largest maximum and every lost answer, and the hops of the slowest 1 % of
// every run's rounds; the runs themselves are kept.
QJsonObject CombineAnswers(const std::vector<QJsonObject>& runs);

// The median over runs of one program's p99 divided by another's in the same run.
double MedianP99Ratio(const std::vector<QJsonObject>& runs, const std::vector<QJsonObject>& baselineRuns,
                      const QString& mode);

}  // namespace bench
