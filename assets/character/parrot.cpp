#include "parrot.h"

#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QRadialGradient>
#include <QTransform>

#include <cmath>

namespace parlova::charmaker {

namespace {

const QColor Outline(0x1c, 0x33, 0x1a);
const QColor GreenLight(0x9b, 0xe8, 0x6a);
const QColor Green(0x45, 0xbd, 0x3f);
const QColor GreenDark(0x1f, 0x7a, 0x2c);
const QColor BellyLight(0xd9, 0xf0, 0x7a);
const QColor Belly(0x9c, 0xd6, 0x45);
const QColor Yellow(0xff, 0xde, 0x45);
const QColor YellowDark(0xf2, 0xa9, 0x22);
const QColor Red(0xe5, 0x3a, 0x32);
const QColor RedDark(0xa8, 0x1f, 0x22);
const QColor Blue(0x36, 0x7c, 0xe0);
const QColor BlueDark(0x1d, 0x48, 0xa6);
const QColor BeakLight(0xff, 0xe0, 0x8a);
const QColor Beak(0xf5, 0xa6, 0x3a);
const QColor BeakDark(0xc7, 0x6d, 0x1e);
const QColor BeakLine(0x5e, 0x33, 0x10);
const QColor Mouth(0x6e, 0x16, 0x1c);
const QColor Tongue(0xf0, 0x7a, 0x86);
const QColor Foot(0xa8, 0x94, 0x8c);
const QColor FootDark(0x6e, 0x5c, 0x56);

const QPointF FeetBase(62, 116);
const QPointF Neck(62, 60);
const QPointF Shoulder(52, 66);
const QPointF BeakHinge(80, 51);

QPen outlinePen(double width = 1.8, QColor c = Outline)
{
    return QPen(c, width, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
}

// A long feather from base to tip, `width` wide at its widest.
QPainterPath feather(QPointF base, QPointF tip, double width)
{
    const QPointF d = tip - base;
    const double len = std::hypot(d.x(), d.y());
    const QPointF n(-d.y() / len * width / 2, d.x() / len * width / 2);
    QPainterPath p(base);
    p.cubicTo(base + n * 1.1 + d * 0.2, tip + n * 0.9 - d * 0.25, tip);
    p.cubicTo(tip - n * 0.9 - d * 0.25, base - n * 1.1 + d * 0.2, base);
    return p;
}

void drawTail(QPainter &p, const Pose &pose)
{
    p.save();
    p.translate(48, 102);
    p.rotate(pose.tail);
    p.translate(-48, -102);
    struct T {
        QPointF tip;
        double width;
        QColor a, b;
    };
    const T feathers[] = {
        { { 22, 124 }, 9, Green, GreenDark },
        { { 30, 130 }, 10, Blue, BlueDark },
        { { 40, 132 }, 10, Red, RedDark },
    };
    for (const auto &f : feathers) {
        const QPainterPath path = feather({ 50, 100 }, f.tip, f.width);
        QLinearGradient g(QPointF(50, 100), f.tip);
        g.setColorAt(0, f.a.lighter(115));
        g.setColorAt(1, f.b);
        p.setBrush(g);
        p.setPen(outlinePen(1.6));
        p.drawPath(path);
        p.setPen(QPen(f.b.darker(130), 0.9));
        p.drawLine(
            QPointF(50, 100) + (f.tip - QPointF(50, 100)) * 0.25, f.tip - (f.tip - QPointF(50, 100)) * 0.08);
    }
    p.restore();
}

QPainterPath bodyPath()
{
    QPainterPath b(QPointF(72, 58));
    b.cubicTo(88, 66, 90, 96, 78, 108);
    b.cubicTo(70, 117, 50, 117, 44, 106);
    b.cubicTo(34, 92, 36, 68, 48, 58);
    b.cubicTo(56, 52, 64, 52, 72, 58);
    return b;
}

void drawBody(QPainter &p)
{
    const QPainterPath body = bodyPath();
    QRadialGradient g(QPointF(66, 72), 46, QPointF(70, 70));
    g.setColorAt(0, GreenLight);
    g.setColorAt(0.55, Green);
    g.setColorAt(1, GreenDark);
    p.setBrush(g);
    p.setPen(Qt::NoPen);
    p.drawPath(body);

    // Belly, with a few soft feather scallops.
    p.save();
    p.setClipPath(body);
    QRadialGradient bg(QPointF(72, 80), 26, QPointF(74, 76));
    bg.setColorAt(0, BellyLight);
    bg.setColorAt(1, Belly);
    p.setBrush(bg);
    p.drawEllipse(QPointF(73, 88), 14, 21);
    p.setBrush(Qt::NoBrush);
    p.setPen(QPen(QColor(0x7f, 0xb8, 0x36), 1.0, Qt::SolidLine, Qt::RoundCap));
    for (int row = 0; row < 3; ++row)
        for (int i = 0; i < 2; ++i) {
            const QPointF c(68 + i * 8 + (row % 2) * 4, 80 + row * 8);
            p.drawArc(QRectF(c.x() - 3, c.y() - 2, 6, 4), 200 * 16, 140 * 16);
        }
    // Shade along the back and under the head.
    QRadialGradient shade(QPointF(62, 60), 18);
    shade.setColorAt(0, QColor(0, 40, 0, 90));
    shade.setColorAt(1, QColor(0, 40, 0, 0));
    p.setPen(Qt::NoPen);
    p.setBrush(shade);
    p.drawEllipse(QPointF(62, 60), 18, 18);
    p.restore();

    p.setBrush(Qt::NoBrush);
    p.setPen(outlinePen());
    p.drawPath(body);
}

void drawFeet(QPainter &p)
{
    for (double x : { 57.0, 71.0 }) {
        for (double angle : { -28.0, 8.0, 34.0 }) {
            p.save();
            p.translate(x, 110);
            p.rotate(angle);
            QLinearGradient g(QPointF(-2.5, 0), QPointF(2.5, 0));
            g.setColorAt(0, Foot.lighter(118));
            g.setColorAt(1, Foot.darker(108));
            p.setBrush(g);
            p.setPen(outlinePen(1.2, FootDark.darker(150)));
            p.drawRoundedRect(QRectF(-2.4, -1, 4.8, 8.5), 2.4, 2.4);
            p.setPen(Qt::NoPen);
            p.setBrush(FootDark.darker(130));
            p.drawEllipse(QPointF(0, 7.6), 1.4, 1.2);
            p.restore();
        }
    }
}

void drawWing(QPainter &p, const Pose &pose)
{
    p.save();
    p.translate(Shoulder);
    p.rotate(pose.wing * 140);
    const double spread = pose.wing; // primaries fan out as the wing lifts

    // Primaries: four blue feathers at the tip.
    for (int i = 3; i >= 0; --i) {
        const double a = (-14 + i * 9) * (0.4 + spread) * M_PI / 180.0;
        const QPointF base(-2 + i * 1.5, 24);
        const QPointF tip = base + QPointF(std::sin(a) * -1, std::cos(a)) * (28 - i * 2.5);
        const QPainterPath f = feather(base, tip, 8);
        QLinearGradient g(base, tip);
        g.setColorAt(0, Blue.lighter(110));
        g.setColorAt(1, BlueDark);
        p.setBrush(g);
        p.setPen(outlinePen(1.4));
        p.drawPath(f);
    }
    // Coverts: the green upper wing.
    QPainterPath w(QPointF(0, -2));
    w.cubicTo(12, -2, 15, 14, 11, 28);
    w.cubicTo(9, 36, 2, 40, -4, 38);
    w.cubicTo(-11, 34, -11, 16, -8, 6);
    w.cubicTo(-6, 0, -3, -2, 0, -2);
    QLinearGradient g(QPointF(-8, 0), QPointF(12, 30));
    g.setColorAt(0, Green.lighter(110));
    g.setColorAt(1, GreenDark);
    p.setBrush(g);
    p.setPen(outlinePen(1.6));
    p.drawPath(w);
    // Scalloped feather rows on the wing.
    p.setBrush(Qt::NoBrush);
    p.setPen(QPen(GreenDark.darker(120), 1.0, Qt::SolidLine, Qt::RoundCap));
    for (int row = 0; row < 2; ++row)
        for (int i = 0; i < 3; ++i) {
            const QPointF c(-6 + i * 5.5, 18 + row * 8);
            p.drawArc(QRectF(c.x() - 3, c.y() - 2.5, 6, 5), 200 * 16, 140 * 16);
        }
    // Red shoulder patch.
    p.setPen(Qt::NoPen);
    QRadialGradient r(QPointF(2, 2), 7);
    r.setColorAt(0, Yellow);
    r.setColorAt(0.6, QColor(Yellow.red(), Yellow.green(), Yellow.blue(), 200));
    r.setColorAt(1, QColor(Yellow.red(), Yellow.green(), Yellow.blue(), 0));
    p.setBrush(r);
    p.drawEllipse(QPointF(2, 3), 7, 5);
    p.restore();
}

void drawCrest(QPainter &p)
{
    struct C {
        QPointF base, tip;
        double width;
    };
    const C crest[] = {
        { { 58, 28 }, { 40, 10 }, 8 },
        { { 62, 26 }, { 50, 4 }, 9 },
        { { 66, 25 }, { 63, 5 }, 8 },
    };
    for (const auto &c : crest) {
        const QPainterPath f = feather(c.base, c.tip, c.width);
        QLinearGradient g(c.base, c.tip);
        g.setColorAt(0, Green);
        g.setColorAt(0.55, Yellow);
        g.setColorAt(1, Red);
        p.setBrush(g);
        p.setPen(outlinePen(1.5));
        p.drawPath(f);
    }
}

void drawEye(QPainter &p, const Pose &pose)
{
    const QPointF c(75, 40);
    const QRectF ring(c.x() - 9, c.y() - 10, 18, 20);
    // Bare skin ring around the eye.
    p.setPen(outlinePen(1.0, GreenDark));
    QRadialGradient rg(c + QPointF(-2, -3), 12);
    rg.setColorAt(0, QColor(0xfb, 0xfa, 0xee));
    rg.setColorAt(1, QColor(0xd8, 0xe0, 0xc4));
    p.setBrush(rg);
    p.drawEllipse(ring);

    QPainterPath eyeball;
    eyeball.addEllipse(c, 7.0, 8.0);
    p.save();
    p.setClipPath(eyeball);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0xff, 0xff, 0xff));
    p.drawPath(eyeball);
    const QPointF pupil = c + QPointF(1.2 + pose.look.x() * 2.8, 0.8 + pose.look.y() * 2.8);
    QRadialGradient iris(pupil, 5);
    iris.setColorAt(0, QColor(0x20, 0x20, 0x28));
    iris.setColorAt(0.75, QColor(0x20, 0x20, 0x28));
    iris.setColorAt(1, QColor(0x60, 0x38, 0x10));
    p.setBrush(iris);
    p.drawEllipse(pupil, 5.0, 5.6);
    p.setBrush(QColor(0xff, 0xff, 0xff));
    p.drawEllipse(pupil + QPointF(-1.5, -1.9), 1.6, 1.6);
    p.drawEllipse(pupil + QPointF(1.6, 1.8), 0.7, 0.7);

    // Eyelid: head-coloured skin coming down from the top.
    if (pose.eyeOpen < 1.0) {
        const double top = c.y() - 8.5;
        const double lidY = top + (1.0 - pose.eyeOpen) * 17.0;
        QPainterPath lid;
        lid.moveTo(c.x() - 10, top - 2);
        lid.lineTo(c.x() + 10, top - 2);
        lid.lineTo(c.x() + 10, lidY - 2);
        lid.quadTo(c.x(), lidY + 2.5, c.x() - 10, lidY - 2);
        lid.closeSubpath();
        QLinearGradient lg(QPointF(0, top), QPointF(0, lidY));
        lg.setColorAt(0, GreenLight);
        lg.setColorAt(1, Green);
        p.setBrush(lg);
        p.drawPath(lid);
        p.setBrush(Qt::NoBrush);
        p.setPen(outlinePen(1.4));
        QPainterPath edge;
        edge.moveTo(c.x() - 7, lidY - 1.4);
        edge.quadTo(c.x(), lidY + 2.2, c.x() + 7, lidY - 1.4);
        p.drawPath(edge);
    }
    p.restore();
    p.setBrush(Qt::NoBrush);
    p.setPen(outlinePen(1.2));
    p.drawPath(eyeball);
}

void drawBeak(QPainter &p, const Pose &pose)
{
    const double open = pose.beakOpen;
    // Lower beak, turned about the hinge and, for rounded mouth shapes,
    // pushed forward.
    QTransform lower;
    lower.translate(BeakHinge.x(), BeakHinge.y() + open * 0.22);
    lower.rotate(open);
    lower.translate(-BeakHinge.x() + pose.beakNarrow * 2.5, -BeakHinge.y());
    QPainterPath lowerBeak(QPointF(80, 53));
    lowerBeak.cubicTo(88, 52.5, 96, 54.5, 96, 58);
    lowerBeak.cubicTo(95, 63, 87, 65, 81, 62);
    lowerBeak.cubicTo(78.5, 59, 78.5, 55, 80, 53);
    lowerBeak = lower.map(lowerBeak);

    if (open > 0.5) {
        // Inside of the mouth, from under the upper beak to the lower one,
        // and the tongue.
        QPainterPath mouth(QPointF(78, 50));
        mouth.lineTo(QPointF(90, 53));
        mouth.lineTo(QPointF(97, 56.5));
        mouth.lineTo(lower.map(QPointF(96, 58)));
        mouth.lineTo(lower.map(QPointF(88, 55)));
        mouth.lineTo(lower.map(QPointF(80, 54)));
        mouth.closeSubpath();
        p.setPen(outlinePen(1.2, BeakLine));
        p.setBrush(Mouth);
        p.drawPath(mouth);
        p.setPen(Qt::NoPen);
        p.setBrush(Tongue);
        const QPointF tongue = lower.map(QPointF(88 + pose.beakNarrow, 53.5));
        p.drawEllipse(tongue, 4.5 - 1.5 * pose.beakNarrow, 2.4);
    }

    QLinearGradient lg(QPointF(84, 53), QPointF(88, 65));
    lg.setColorAt(0, Beak);
    lg.setColorAt(1, BeakDark);
    p.setBrush(lg);
    p.setPen(outlinePen(1.5, BeakLine));
    p.drawPath(lowerBeak);

    // Upper beak with its hooked tip.
    QPainterPath upper(QPointF(81, 33));
    upper.cubicTo(94, 30, 105, 41, 102, 57);
    upper.cubicTo(101, 62, 96.5, 62, 96.5, 57.5);
    upper.cubicTo(95, 53.5, 90, 52.5, 82, 54);
    upper.cubicTo(78, 48, 77, 39, 81, 33);
    QLinearGradient ug(QPointF(84, 34), QPointF(100, 58));
    ug.setColorAt(0, BeakLight);
    ug.setColorAt(0.5, Beak);
    ug.setColorAt(1, BeakDark);
    p.setBrush(ug);
    p.drawPath(upper);
    // Nostril and a shine.
    p.setPen(Qt::NoPen);
    p.setBrush(BeakLine);
    p.drawEllipse(QPointF(86, 37.5), 1.2, 1.0);
    p.setBrush(QColor(255, 255, 255, 150));
    p.drawEllipse(QPointF(91, 39), 3.0, 1.6);
}

void drawHead(QPainter &p, const Pose &pose)
{
    p.save();
    p.translate(Neck);
    p.rotate(pose.headTilt);
    p.translate(-Neck);

    drawCrest(p);
    QPainterPath head;
    head.addEllipse(QPointF(67, 44), 23, 21);
    QRadialGradient g(QPointF(62, 38), 30, QPointF(58, 30));
    g.setColorAt(0, GreenLight);
    g.setColorAt(0.6, Green);
    g.setColorAt(1, GreenDark);
    p.setBrush(g);
    p.setPen(Qt::NoPen);
    p.drawPath(head);
    p.save();
    p.setClipPath(head);
    // Yellow forehead and a warm cheek.
    QRadialGradient fg(QPointF(74, 26), 14);
    fg.setColorAt(0, Yellow);
    fg.setColorAt(0.6, Yellow);
    fg.setColorAt(1, QColor(Yellow.red(), Yellow.green(), Yellow.blue(), 0));
    p.setBrush(fg);
    p.drawEllipse(QPointF(74, 26), 14, 10);
    p.restore();
    p.setBrush(Qt::NoBrush);
    p.setPen(outlinePen());
    p.drawPath(head);

    drawEye(p, pose);
    drawBeak(p, pose);
    p.restore();
}

} // namespace

QImage drawParrot(const Pose &pose)
{
    QImage img(FrameSize, FrameSize, QImage::Format_ARGB32_Premultiplied);
    img.fill(Qt::transparent);
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    p.translate(FeetBase + pose.shift);
    p.rotate(pose.lean);
    p.scale(pose.scale, pose.scale);
    p.translate(-FeetBase);

    drawTail(p, pose);
    drawBody(p);
    drawFeet(p);
    drawWing(p, pose);
    drawHead(p, pose);
    return img;
}

QRect headRect()
{
    return QRect(34, 2, 74, 76);
}

QPoint mouthCentre()
{
    return QPoint(90, 56);
}

} // namespace parlova::charmaker
