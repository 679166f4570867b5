#pragma once
// The statistics window: four charts of one bank's progress (grades per
// day, questions due per day, retention by week, and new, learning and
// known questions per section), each bar or point with its numbers in a
// tooltip. It only shows what computeStatistics() worked out.
//
// From the keyboard every chart is also a list of its figures ("13 Dec: 5
// grades"): Tab reaches it, the arrow keys move from figure to figure, each
// shown in its tooltip and read by a screen reader. Esc, Ctrl+W and Close
// close the window.

#include "learning/statistics.h"

#include <QWidget>

class QChartView;
class QLabel;
class QPushButton;

namespace parlova::learning {

class StatisticsWindow : public QWidget {
    Q_OBJECT

public:
    explicit StatisticsWindow(QWidget *parent = nullptr);

    // Shows the figures; bankName names the bank in the caption.
    void showStatistics(const Statistics &statistics, const QString &bankName);

    QChartView *chartReviews { nullptr };
    QChartView *chartDue { nullptr };
    QChartView *chartRetention { nullptr };
    QChartView *chartSections { nullptr };
    QLabel *summary { nullptr };
    QPushButton *closeButton { nullptr };
};

} // namespace parlova::learning
