/*
 * Shows the statistics window: a summary line, four charts in a two-by-two grid, and a Close
 * button. The constructor builds empty charts, and showStatistics fills them from one Statistics
 * value. Before drawing, it clears each chart's series and axes, so it can be called again on the
 * same window. Each chart is a FigureList, which is also a one-column grid of text figures: the
 * arrow keys move a current figure, which is outlined and read out in a tooltip. Hovering a bar or
 * point shows the same kind of text through showTip. The charts' labels and numbers use a fixed UK
 * English locale.
 */
#include "learning/statistics_window.h"

#include "access/accessible.h"
#include "access/keyboard.h"
#include "access/windows.h"

#include <QBarCategoryAxis>
#include <QBarSeries>
#include <QBarSet>
#include <QChart>
#include <QChartView>
#include <QCursor>
#include <QDateTime>
#include <QGraphicsScene>
#include <QGraphicsView>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHorizontalStackedBarSeries>
#include <QKeyEvent>
#include <QLabel>
#include <QLineSeries>
#include <QLocale>
#include <QPushButton>
#include <QScatterSeries>
#include <QToolTip>
#include <QVBoxLayout>
#include <QValueAxis>

namespace parlova::learning {

namespace {

// The locale is fixed so that day labels and percentages read the same whatever the system locale
// is.
const QLocale kEnglish(QLocale::English, QLocale::UnitedKingdom);

QString dayLabel(const QDate &date)
{
    // "d MMM" writes a date such as 3 March as "3 Mar", with no leading zero.
    return kEnglish.toString(date, QStringLiteral("d MMM"));
}

// Tooltips and axis labels may be read as rich text: whatever came from a
// bank is escaped so it shows as typed.
QString plain(const QString &text)
{
    return text.toHtmlEscaped();
}

// The hovered bar's or point's numbers. They are the chart's own tooltip
// too: the scene answers the pointer's rest with the tooltip of the item
// under it, and would otherwise hide the tip shown here.
void showTip(QChart *chart, const QString &text)
{
    chart->setToolTip(text);
    // The tooltip is tied to the first view of the chart's scene; when the chart is not in a
    // scene, it is shown with no widget.
    QWidget *view
        = chart->scene() && !chart->scene()->views().isEmpty() ? chart->scene()->views().front() : nullptr;
    QToolTip::showText(QCursor::pos(), text, view);
}

void hideTip(QChart *chart)
{
    // The chart's own tooltip is cleared too, so the scene cannot bring back a stale tip once the
    // pointer leaves.
    chart->setToolTip(QString());
    QToolTip::hideText();
}

// A chart that is also the list of its figures, one per bar, point or
// section, in the chart's order along its category axis.
class FigureList final : public QChartView, public access::CellGrid {
public:
    FigureList(QChart *chart, QWidget *parent)
        : QChartView(chart, parent)
    {
        // StrongFocus lets both Tab and a click reach the chart, so the arrow keys can then walk
        // its figures.
        setFocusPolicy(Qt::StrongFocus);
        access::showFocusRing(this);
    }

    // The figures, and whether they stand side by side (bars and points
    // along the bottom axis) or one above the other (sections).
    void setFigures(QStringList figures, Qt::Orientation along)
    {
        figures_ = std::move(figures);
        along_ = along;
        // The current figure survives only if it is still in range. A shorter list resets it to
        // -1, and from -1 any arrow key lands on figure 0.
        if (current_ >= int(figures_.size()))
            current_ = -1;
    }

    int cellCount() const override { return int(figures_.size()); }
    // One column makes the figures a flat sequence, whichever way the chart runs.
    int columns() const override { return 1; }
    QString cellName(int index) const override
    {
        // An index out of range, such as -1 when nothing is current, gives an empty name.
        return index >= 0 && index < figures_.size() ? figures_[index] : QString();
    }
    // The figure's slot of the plot area.
    QRect cellRect(int index) const override
    {
        // The plot area is in chart coordinates; it is mapped through the scene into view pixels,
        // the same space the outline and tooltip use.
        const QRectF plot = chart()->mapToScene(chart()->plotArea()).boundingRect();
        const QRect area = mapFromScene(plot).boundingRect();
        // Taking at least 1 avoids dividing by zero while the list is still empty.
        const int n = std::max(1, cellCount());
        if (along_ == Qt::Horizontal) {
            const double step = area.width() / double(n);
            // Example: a plot 300 pixels wide with 30 figures gives a step of 10, so figure 4
            // starts at left+40 and is 10 wide.
            return QRect(int(area.left() + index * step), area.top(), std::max(1, int(step)), area.height());
        }
        // The first section is drawn at the bottom.
        const double step = area.height() / double(n);
        // Example: a plot 200 pixels high with 4 sections gives a step of 50, so section 0 is the
        // bottom strip, from bottom-50 to bottom.
        return QRect(
            area.left(), int(area.bottom() - (index + 1) * step), area.width(), std::max(1, int(step)));
    }
    int currentCell() const override { return current_; }
    void setCurrentCell(int index) override
    {
        // An index out of range leaves the current figure unchanged and sends no notification.
        if (index < 0 || index >= cellCount())
            return;
        current_ = index;
        viewport()->update();
        showCurrent();
        access::notifyCurrentCell(this, index);
    }
    void activateCell(int index) override { setCurrentCell(index); }

protected:
    void drawForeground(QPainter *painter, const QRectF &rect) override
    {
        QChartView::drawForeground(painter, rect);
        // The outline appears only while the chart has the focus and a figure is current;
        // focusOutEvent repaints to erase it.
        if (!hasFocus() || current_ < 0)
            return;
        // The current figure's slot, outlined while the chart has the focus.
        const QRect slot = cellRect(current_);
        painter->save();
        // drawForeground's painter works in scene coordinates, and cellRect gives view pixels, so
        // the transform is dropped before drawing.
        painter->resetTransform();
        painter->setBrush(Qt::NoBrush);
        painter->setPen(QPen(QColor(0, 0, 0), 1, Qt::DashLine));
        // The rectangle is shrunk by one pixel so the 1-pixel pen stays inside the slot.
        painter->drawRect(slot.adjusted(0, 0, -1, -1));
        painter->restore();
    }
    // A list: the arrows move by one figure, whichever way the chart runs;
    // Home and End go to the first and last, Page Up and Page Down by a week.
    void keyPressEvent(QKeyEvent *event) override
    {
        const int last = cellCount() - 1;
        int next = -1;
        switch (event->key()) {
        case Qt::Key_Left:
        case Qt::Key_Up:
            next = std::max(0, current_ - 1);
            break;
        case Qt::Key_Right:
        case Qt::Key_Down:
            next = std::min(last, current_ + 1);
            break;
        case Qt::Key_Home:
            next = 0;
            break;
        case Qt::Key_End:
            next = last;
            break;
        case Qt::Key_PageUp:
            // Page Up and Page Down move 7 figures, which is a week on the day charts. They are
            // clamped to the first and last figure.
            next = std::max(0, current_ - 7);
            break;
        case Qt::Key_PageDown:
            next = std::min(last, current_ + 7);
            break;
        default:
            // Other keys, Tab among them, go to the base view unhandled here.
            QChartView::keyPressEvent(event);
            return;
        }
        // With no figures, last is -1 and nothing is selected, but the key is still accepted.
        if (last >= 0)
            setCurrentCell(next);
        event->accept();
    }
    void focusInEvent(QFocusEvent *event) override
    {
        // The list is told first; the first arrow goes to the first figure.
        QChartView::focusInEvent(event);
        // Nothing is shown until a figure has been chosen; a figure chosen earlier is read out
        // again.
        if (current_ >= 0)
            showCurrent();
    }
    void focusOutEvent(QFocusEvent *event) override
    {
        QChartView::focusOutEvent(event);
        // The tooltip is hidden and the viewport repainted, and drawForeground then skips the
        // outline because the focus is gone.
        QToolTip::hideText();
        viewport()->update();
    }

private:
    void showCurrent()
    {
        // The tooltip appears only while focused, so hover tips are not covered by a figure chosen
        // without the focus.
        if (!hasFocus())
            return;
        const QRect slot = cellRect(current_);
        // The figure's text is shown at the slot's centre, converted to screen coordinates.
        QToolTip::showText(viewport()->mapToGlobal(slot.center()), cellName(current_), this);
    }

    QStringList figures_;
    Qt::Orientation along_ { Qt::Horizontal };
    int current_ { -1 };
};

QChartView *makeView(QWidget *parent, const QString &title)
{
    auto *chart = new QChart;
    chart->setTitle(title);
    // The legend is hidden by default; the retention and section charts turn it back on.
    chart->legend()->setVisible(false);
    // With no animation, a chart is drawn at its final place at once, and slots match the bars as
    // soon as they appear.
    chart->setAnimationOptions(QChart::NoAnimation);
    chart->setMargins(QMargins(4, 4, 4, 4));
    // listFigures relies on every view coming from here being a FigureList.
    auto *view = new FigureList(chart, parent);
    view->setRenderHint(QPainter::Antialiasing);
    view->setMinimumSize(380, 240);
    return view;
}

// Names the chart after its title and lists its figures.
void listFigures(QChartView *view, const QStringList &figures, Qt::Orientation along)
{
    // The accessible name is read from the chart's title at this moment, so callers set the title
    // before listing the figures.
    view->setAccessibleName(view->chart()->title());
    view->setAccessibleDescription(
        QStringLiteral("%1 figures; the arrow keys read them one by one").arg(figures.size()));
    // The cast is valid only for views made by makeView.
    static_cast<FigureList *>(view)->setFigures(figures, along);
}

void resetChart(QChart *chart)
{
    // Every series and axis is cleared before a chart is redrawn, so a second showStatistics does
    // not stack new ones on the old.
    chart->removeAllSeries();
    for (QAbstractAxis *axis : chart->axes()) {
        // removeAxis releases the chart's ownership of the axis, so the axis is deleted here.
        chart->removeAxis(axis);
        delete axis;
    }
}

// Whole-number axis from 0 to at least max (and at least 4), in round steps.
QValueAxis *countAxis(int max)
{
    auto *axis = new QValueAxis;
    // The range never falls below 0 to 4, so a chart whose counts are all zero still has a visible
    // scale.
    axis->setRange(0, std::max(4, max));
    axis->setLabelFormat(QStringLiteral("%d"));
    axis->applyNiceNumbers();
    return axis;
}

// A bar per day, every fifth labelled.
void dayBars(QChartView *view, const QString &title, const std::vector<int> &counts, const QDate &first,
    const QString &what, const QColor &colour)
{
    QChart *chart = view->chart();
    resetChart(chart);
    auto *set = new QBarSet(what);
    set->setColor(colour);
    QStringList days;
    int max = 0;
    for (std::size_t i = 0; i < counts.size(); ++i) {
        *set << counts[i];
        max = std::max(max, counts[i]);
        // Each bar's label is the first date plus its index, so bar 29 of a run starting 1 Mar is
        // "30 Mar".
        days << dayLabel(first.addDays(qint64(i)));
    }
    auto *series = new QBarSeries;
    series->append(set);
    // A width of 0.9 leaves a small gap between the 30 bars.
    series->setBarWidth(0.9);
    chart->addSeries(series);
    // Thirty labels do not fit under thirty narrow bars: the title names the
    // first and last day, and each bar's tooltip its own.
    auto *x = new QBarCategoryAxis;
    x->append(days);
    x->setLabelsVisible(false);
    // Example title: "Grades per day, 1 Mar to 30 Mar". This needs a non-empty counts vector.
    chart->setTitle(QStringLiteral("%1, %2 to %3").arg(title, days.front(), days.back()));
    chart->addAxis(x, Qt::AlignBottom);
    series->attachAxis(x);
    QValueAxis *y = countAxis(max);
    chart->addAxis(y, Qt::AlignLeft);
    series->attachAxis(y);
    QStringList figures;
    for (std::size_t i = 0; i < counts.size(); ++i)
        figures << QStringLiteral("%1: %2 %3").arg(days[qsizetype(i)]).arg(counts[i]).arg(what);
    listFigures(view, figures, Qt::Horizontal);
    // The lambda keeps its own copies of the labels and counts, so it does not depend on this
    // call's locals. The chart is the context, so the connection ends with the chart.
    QObject::connect(set, &QBarSet::hovered, chart, [chart, days, counts, what](bool on, int index) {
        // Leaving the bar, or an index outside the labels, hides the tip.
        if (on && index >= 0 && index < days.size())
            showTip(chart,
                QStringLiteral("%1: %2 %3").arg(days[index]).arg(counts[std::size_t(index)]).arg(what));
        else
            hideTip(chart);
    });
}

} // namespace

StatisticsWindow::StatisticsWindow(QWidget *parent)
    : QWidget(parent, Qt::Window)
{
    setObjectName(QStringLiteral("statistics"));
    // Closing the window destroys it.
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowTitle(QStringLiteral("Statistics - Talking Parlova 1.0"));
    auto *layout = new QVBoxLayout(this);
    summary = new QLabel(this);
    summary->setObjectName(QStringLiteral("summary"));
    // PlainText makes a bank name appear exactly as typed.
    summary->setTextFormat(Qt::PlainText);
    summary->setWordWrap(true);
    // The first stop of the keyboard: a screen reader reads it as the window opens.
    summary->setFocusPolicy(Qt::StrongFocus);
    layout->addWidget(summary);
    auto *grid = new QGridLayout;
    // The titles given here stay until showStatistics replaces them on the day and retention
    // charts; the sections chart keeps its title.
    chartReviews = makeView(this, QStringLiteral("Grades per day, last 30 days"));
    chartDue = makeView(this, QStringLiteral("Questions due per day, next 30 days"));
    chartRetention = makeView(this, QStringLiteral("Retention by week, % recalled"));
    chartSections = makeView(this, QStringLiteral("Questions per section"));
    chartReviews->setObjectName(QStringLiteral("chartReviews"));
    chartDue->setObjectName(QStringLiteral("chartDue"));
    chartRetention->setObjectName(QStringLiteral("chartRetention"));
    chartSections->setObjectName(QStringLiteral("chartSections"));
    grid->addWidget(chartReviews, 0, 0);
    grid->addWidget(chartDue, 0, 1);
    grid->addWidget(chartRetention, 1, 0);
    grid->addWidget(chartSections, 1, 1);
    layout->addLayout(grid, 1);
    auto *buttons = new QHBoxLayout;
    buttons->addStretch(1);
    closeButton = new QPushButton(QStringLiteral("Close"), this);
    closeButton->setObjectName(QStringLiteral("closeButton"));
    closeButton->setAutoDefault(false);
    connect(closeButton, &QPushButton::clicked, this, &QWidget::close);
    buttons->addWidget(closeButton);
    layout->addLayout(buttons);
    resize(900, 680);
    // The summary holds the focus at opening, ahead of the charts.
    summary->setFocus();
    // Names, tab order, Esc and Ctrl+W.
    access::prepareWindow(this);
}

void StatisticsWindow::showStatistics(const Statistics &s, const QString &bankName)
{
    setWindowTitle(QStringLiteral("Statistics: %1 - Talking Parlova 1.0").arg(bankName));
    // The local date of the learner day's start names the day, so the bars end on that date even
    // if the day begins after midnight.
    const QDate today = QDateTime::fromMSecsSinceEpoch(s.todayStartMs).date();

    // The first date is today minus 29 for 30 entries, matching reviewsPerDay, which is ordered
    // oldest first and ends with today.
    dayBars(chartReviews, QStringLiteral("Grades per day"), s.reviewsPerDay,
        today.addDays(1 - qint64(s.reviewsPerDay.size())), QStringLiteral("grades"),
        QColor(0x33, 0x66, 0xCC));
    // The due chart starts today, and duePerDay[0] includes overdue questions.
    dayBars(chartDue, QStringLiteral("Questions due per day"), s.duePerDay, today, QStringLiteral("due"),
        QColor(0xE0, 0x8A, 0x1E));

    // Retention: the share of Hard, Good and Easy among the grades of
    // questions known (stability of three weeks or more) and of those still
    // being learnt, a point per week that had any.
    {
        QChart *chart = chartRetention->chart();
        resetChart(chart);
        chart->legend()->setVisible(true);
        chart->legend()->setAlignment(Qt::AlignBottom);
        QStringList weeks;
        for (const Statistics::Week &w : s.weeks)
            weeks << dayLabel(QDateTime::fromMSecsSinceEpoch(w.startMs).date());
        auto *x = new QValueAxis;
        // With 12 weeks the range is -0.5 to 11.5, so point i sits at x=i, centred in the same
        // equal slot that cellRect gives figure i.
        x->setRange(-0.5, double(s.weeks.size()) - 0.5);
        // With 12 weeks, (12 + 1) / 2 + 1 gives 7 ticks.
        x->setTickCount(int(s.weeks.size() + 1) / 2 + 1);
        x->setLabelsVisible(false);
        // weeks.front() requires at least one week.
        chart->setTitle(QStringLiteral("Retention by week from %1, % recalled").arg(weeks.front()));
        auto *y = new QValueAxis;
        y->setRange(0, 100);
        // "%d%%" gives labels such as "80%".
        y->setLabelFormat(QStringLiteral("%d%%"));
        chart->addAxis(x, Qt::AlignBottom);
        chart->addAxis(y, Qt::AlignLeft);
        const auto addLine = [&](const QString &name, bool known, const QColor &colour) {
            auto *line = new QLineSeries;
            line->setName(name);
            line->setColor(colour);
            line->setPointsVisible(true);
            std::vector<QString> tips;
            for (std::size_t i = 0; i < s.weeks.size(); ++i) {
                const Statistics::Week &w = s.weeks[i];
                const int reviews = known ? w.knownReviews : w.learningReviews;
                const int recalled = known ? w.knownRecalled : w.learningRecalled;
                // A week with no grades of that kind adds no point, so the line joins its
                // neighbours. tips skips the same weeks, so tips[k] belongs to point k.
                if (reviews == 0)
                    continue;
                // Example: 18 recalled of 24 gives a point at 75.0.
                line->append(double(i), 100.0 * recalled / reviews);
                tips.push_back(QStringLiteral("%1, week of %2: %3 of %4 recalled (%5%)")
                                   .arg(name, weeks[qsizetype(i)])
                                   .arg(recalled)
                                   .arg(reviews)
                                   .arg(kEnglish.toString(100.0 * recalled / reviews, 'f', 1)));
            }
            chart->addSeries(line);
            line->attachAxis(x);
            line->attachAxis(y);
            QObject::connect(
                line, &QLineSeries::hovered, chart, [chart, line, tips](const QPointF &p, bool on) {
                    if (!on)
                        return hideTip(chart);
                    // The nearest point of the line.
                    const QList<QPointF> points = line->points();
                    // The nearest point is judged by horizontal distance only, because the x value
                    // alone identifies the week.
                    qsizetype best = -1;
                    for (qsizetype i = 0; i < points.size(); ++i)
                        if (best < 0 || std::abs(points[i].x() - p.x()) < std::abs(points[best].x() - p.x()))
                            best = i;
                    if (best >= 0)
                        showTip(chart, tips[std::size_t(best)]);
                });
        };
        addLine(QStringLiteral("Known questions"), true, QColor(0x2E, 0x8B, 0x57));
        addLine(QStringLiteral("Questions being learnt"), false, QColor(0x99, 0x99, 0x99));
        QStringList figures;
        // Unlike the line, the figures keep a week with no grades, marked "no grades", so figure i
        // is always week i.
        for (std::size_t i = 0; i < s.weeks.size(); ++i) {
            const Statistics::Week &w = s.weeks[i];
            QStringList parts;
            const auto part = [&parts](const QString &name, int recalled, int reviews) {
                if (reviews > 0)
                    parts << QStringLiteral("%1 %2 of %3 recalled (%4%)")
                                 .arg(name)
                                 .arg(recalled)
                                 .arg(reviews)
                                 .arg(kEnglish.toString(100.0 * recalled / reviews, 'f', 1));
            };
            // Example figure: "Week of 3 Mar: known questions 18 of 24 recalled (75.0%)".
            part(QStringLiteral("known questions"), w.knownRecalled, w.knownReviews);
            part(QStringLiteral("questions being learnt"), w.learningRecalled, w.learningReviews);
            figures << QStringLiteral("Week of %1: %2")
                           .arg(weeks[qsizetype(i)],
                               parts.isEmpty() ? QStringLiteral("no grades")
                                               : parts.join(QStringLiteral(", ")));
        }
        listFigures(chartRetention, figures, Qt::Horizontal);
    }

    // New, learning and known per section: one stacked bar each.
    {
        QChart *chart = chartSections->chart();
        resetChart(chart);
        chart->legend()->setVisible(true);
        chart->legend()->setAlignment(Qt::AlignBottom);
        auto *fresh = new QBarSet(QStringLiteral("New"));
        auto *learning = new QBarSet(QStringLiteral("Learning"));
        auto *known = new QBarSet(QStringLiteral("Known"));
        fresh->setColor(QColor(0x99, 0xBB, 0xEE));
        learning->setColor(QColor(0xE0, 0x8A, 0x1E));
        known->setColor(QColor(0x2E, 0x8B, 0x57));
        QStringList titles;
        int max = 0;
        for (const Statistics::Section &section : s.sections) {
            *fresh << section.fresh;
            *learning << section.learning;
            *known << section.known;
            // Axis labels are escaped because they may be read as rich text.
            titles << plain(section.title);
            // The axis must reach the longest stacked bar, so it uses each section's total of all
            // three counts.
            max = std::max(max, section.fresh + section.learning + section.known);
        }
        auto *series = new QHorizontalStackedBarSeries;
        // The sets stack in the order new, learning, known, starting from the axis.
        series->append({ fresh, learning, known });
        chart->addSeries(series);
        auto *y = new QBarCategoryAxis;
        y->append(titles);
        chart->addAxis(y, Qt::AlignLeft);
        series->attachAxis(y);
        QValueAxis *x = countAxis(max);
        chart->addAxis(x, Qt::AlignBottom);
        series->attachAxis(x);
        // A copy is made for the hover lambda to keep after this call returns.
        const std::vector<Statistics::Section> sections = s.sections;
        QStringList figures;
        for (const Statistics::Section &c : sections)
            figures << QStringLiteral("%1: %2 new, %3 learning, %4 known")
                           .arg(c.title)
                           .arg(c.fresh)
                           .arg(c.learning)
                           .arg(c.known);
        // Vertical matches the category axis on the left, which draws the first section at the
        // bottom.
        listFigures(chartSections, figures, Qt::Vertical);
        QObject::connect(series, &QHorizontalStackedBarSeries::hovered, chart,
            [chart, sections](bool on, int index, QBarSet *) {
                // The hovered index is the section's row, whichever of the three sets is under the
                // pointer.
                if (!on || index < 0 || index >= int(sections.size()))
                    return hideTip(chart);
                const Statistics::Section &c = sections[std::size_t(index)];
                showTip(chart,
                    QStringLiteral("%1: %2 new, %3 learning, %4 known")
                        .arg(plain(c.title))
                        .arg(c.fresh)
                        .arg(c.learning)
                        .arg(c.known));
            });
    }

    // The total counts every present question once, whatever its stage.
    int total = 0, knownCount = 0;
    for (const Statistics::Section &section : s.sections) {
        total += section.fresh + section.learning + section.known;
        knownCount += section.known;
    }
    // Example: "Spanish: graded today 12, due today 30, known 140 of 500 questions." Today's
    // grades are the last entry of reviewsPerDay and today's dues the first entry of duePerDay; an
    // empty vector gives 0.
    summary->setText(QStringLiteral("%1: graded today %2, due today %3, known %4 of %5 questions.")
                         .arg(bankName)
                         .arg(s.reviewsPerDay.empty() ? 0 : s.reviewsPerDay.back())
                         .arg(s.duePerDay.empty() ? 0 : s.duePerDay.front())
                         .arg(knownCount)
                         .arg(total));
}

} // namespace parlova::learning
