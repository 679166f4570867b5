#include "character/animation_player.h"

namespace parlova {

namespace {
// A file whose frames loop without showing anything for this many steps is
// taken as ended, so a damaged animation cannot hang the character.
constexpr int kMaxEmptySteps = 256;
} // namespace

AnimationPlayer::AnimationPlayer(const acs::CharacterFile *file, std::function<int()> random)
    : file_(file)
    , random_(std::move(random))
{
}

void AnimationPlayer::play(const acs::Animation *animation, qint64 now)
{
    animation_ = animation;
    exitPath_ = false;
    returning_ = false;
    if (!animation || animation->frames.empty()) {
        phase_ = shown_ ? Phase::Holding : Phase::Stopped;
        return;
    }
    phase_ = Phase::Playing;
    if (!enter(0, now))
        phase_ = Phase::Holding;
}

std::size_t AnimationPlayer::nextByBranches(const acs::Frame &frame)
{
    if (frame.branches.empty())
        return index_ + 1;
    int r = random_();
    for (const acs::Branch &b : frame.branches) {
        if (r <= int(b.probability))
            return b.targetFrame;
        r -= int(b.probability);
    }
    return index_ + 1;
}

bool AnimationPlayer::enter(std::size_t index, qint64 now)
{
    const auto &frames = animation_->frames;
    for (int steps = 0; steps < kMaxEmptySteps; ++steps) {
        if (index >= frames.size())
            return false;
        const acs::Frame &frame = frames[index];
        index_ = index;
        if (!frame.images.empty()) {
            shown_ = &frame;
            shownIndex_ = index;
            due_ = now + qint64(frame.duration) * 10;
            if (onFrameShown)
                onFrameShown(frame, now);
            if (frame.duration > 0)
                return true;
        } else if (exitPath_ && frame.exitFrame == acs::Frame::ExitEnd) {
            return false;
        }
        // Nothing to wait for on this frame: go straight on.
        if (exitPath_) {
            if (frame.exitFrame == acs::Frame::ExitEnd)
                return false;
            index = frame.exitFrame >= 0 ? std::size_t(frame.exitFrame) : index + 1;
        } else {
            index = nextByBranches(frame);
        }
    }
    return false;
}

bool AnimationPlayer::advance(qint64 now)
{
    const acs::Frame *before = shown_;
    for (int steps = 0; isBusy() && due_ <= now && steps < kMaxEmptySteps; ++steps) {
        const acs::Frame &frame = animation_->frames[index_];
        const qint64 at = due_;
        bool more = false;
        if (exitPath_) {
            if (frame.exitFrame != acs::Frame::ExitEnd)
                more = enter(frame.exitFrame >= 0 ? std::size_t(frame.exitFrame) : index_ + 1, at);
        } else {
            more = enter(nextByBranches(frame), at);
        }
        if (!more) {
            if (phase_ == Phase::Leaving)
                finishLeaving();
            else
                phase_ = Phase::Holding;
        }
    }
    return shown_ != before;
}

void AnimationPlayer::leave(qint64 now)
{
    if (phase_ == Phase::Stopped || phase_ == Phase::Leaving || !animation_)
        return;
    switch (animation_->transition) {
    case acs::Transition::ExitBranches: {
        if (!shown_) {
            finishLeaving();
            return;
        }
        // From the frame on screen, not from an image-less end marker.
        index_ = shownIndex_;
        const acs::Frame &frame = *shown_;
        phase_ = Phase::Leaving;
        exitPath_ = true;
        if (frame.exitFrame == acs::Frame::ExitEnd) {
            finishLeaving();
            return;
        }
        const std::size_t next = frame.exitFrame >= 0 ? std::size_t(frame.exitFrame) : index_ + 1;
        if (!enter(next, now))
            finishLeaving();
        return;
    }
    case acs::Transition::ReturnAnimation: {
        const acs::Animation *back = file_->findAnimation(animation_->returnAnimation);
        if (!back || back == animation_ || back->frames.empty()) {
            finishLeaving();
            return;
        }
        animation_ = back;
        exitPath_ = false;
        returning_ = true;
        phase_ = Phase::Leaving;
        if (!enter(0, now))
            finishLeaving();
        return;
    }
    case acs::Transition::None:
        finishLeaving();
        return;
    }
}

void AnimationPlayer::finishLeaving()
{
    phase_ = Phase::Stopped;
    exitPath_ = false;
    returning_ = false;
    due_ = kNever;
}

} // namespace parlova
