#pragma once
// Parla the parrot, drawn with QPainter in any pose. The character's frame
// is 128 x 128 pixels; poses are combinations of a few parameters so that
// every animation is a sequence of poses.

#include <QImage>
#include <QPointF>

namespace parlova::charmaker {

inline constexpr int FrameSize = 128;

struct Pose {
    double scale { 1.0 }; // whole bird, about the point between its feet
    QPointF shift { 0, 0 }; // whole bird, in pixels
    double lean { 0 }; // whole bird, degrees about the feet (positive: forwards)
    double headTilt { 0 }; // head, degrees about the neck (positive: chin down)
    QPointF look { 0, 0 }; // pupils, -1..1 in x and y
    double eyeOpen { 1.0 }; // 0 closed .. 1 open
    double beakOpen { 0 }; // lower beak, degrees down
    double beakNarrow { 0 }; // 0 wide .. 1 rounded small opening (for "oo")
    double wing { 0 }; // 0 folded .. 1 raised high
    double tail { 0 }; // tail swing, degrees
};

// Draws the bird in `pose` on a transparent 128 x 128 picture
// (QImage::Format_ARGB32_Premultiplied), anti-aliased.
QImage drawParrot(const Pose &pose);

// The part of the frame that holds the head and beak in the rest pose; the
// mouth pictures replace this rectangle.
QRect headRect();

// Mouth centre in frame pixels (informative, stored with the overlays).
QPoint mouthCentre();

} // namespace parlova::charmaker
