#include "character/agent_clock.h"

namespace parlova {

namespace {
std::shared_ptr<AgentClock> &installedClock()
{
    static std::shared_ptr<AgentClock> clock;
    return clock;
}
} // namespace

std::shared_ptr<AgentClock> defaultAgentClock()
{
    auto &clock = installedClock();
    if (!clock)
        clock = std::make_shared<SteadyClock>();
    return clock;
}

void setDefaultAgentClock(std::shared_ptr<AgentClock> clock)
{
    installedClock() = std::move(clock);
}

} // namespace parlova
