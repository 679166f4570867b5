#pragma once
// AnimationPlayer: plays one animation of a character file at a time, frame
// by frame with the frames' durations, taking probability branches while it
// plays and the exit branches (or the return animation) when it is left.
// It only keeps time and says which frame shows; the character draws it.

#include "character/acs/acs_file.h"

#include <QtGlobal>
#include <functional>
#include <limits>

namespace parlova {

class AnimationPlayer {
public:
    static constexpr qint64 kNever = std::numeric_limits<qint64>::max();

    enum class Phase {
        Stopped, // nothing started, or left completely
        Playing, // running through its frames
        Holding, // ran to its end; its last shown frame stays
        Leaving, // following exit branches or the return animation
    };

    // `random` returns a whole number in 1..100 for the branch draws.
    explicit AnimationPlayer(const acs::CharacterFile *file, std::function<int()> random);

    // Starts `animation` at its first frame at time `now`, dropping whatever
    // played before without its exit path.
    void play(const acs::Animation *animation, qint64 now);
    // Leaves the current animation the way it asks to be left: its exit
    // branches from the shown frame, its return animation, or at once.
    void leave(qint64 now);
    // Runs the clock to `now`; true when the shown frame changed.
    bool advance(qint64 now);

    Phase phase() const { return phase_; }
    bool isBusy() const { return phase_ == Phase::Playing || phase_ == Phase::Leaving; }
    // When advance() next has work to do, kNever when it has none.
    qint64 nextDue() const { return isBusy() ? due_ : kNever; }

    const acs::Animation *animation() const { return animation_; }
    // The frame on screen (also after the animation ended), or nullptr.
    const acs::Frame *shownFrame() const { return shown_; }

    // Called with each frame as it comes on screen and the time it was due
    // to (its sound starts then). When the player catches up with a clock
    // that moved on by several frames, that time lies before the clock's.
    std::function<void(const acs::Frame &, qint64 shownAt)> onFrameShown;

private:
    // Shows frame `index` of the current animation, or walks on past
    // image-less frames; false when the animation ends there.
    bool enter(std::size_t index, qint64 now);
    std::size_t nextByBranches(const acs::Frame &frame);
    void finishLeaving();

    const acs::CharacterFile *file_;
    std::function<int()> random_;
    Phase phase_ { Phase::Stopped };
    const acs::Animation *animation_ { nullptr };
    std::size_t index_ { 0 };
    const acs::Frame *shown_ { nullptr };
    std::size_t shownIndex_ { 0 };
    qint64 due_ { kNever };
    bool exitPath_ { false }; // leaving by exit branches
    bool returning_ { false }; // leaving by the return animation
};

} // namespace parlova
