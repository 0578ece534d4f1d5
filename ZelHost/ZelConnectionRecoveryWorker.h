#pragma once
#include <cstdint>
#include <set>

#include "ZelHost/ZelConnectionWorker.h"
#include "qv4/core/Stopwatch.h"

// Notices a silent or confused bus and asks its connection for a reload
// ("LOAD"): after 3 s without any reply, and again every 3 s while the
// silence lasts (every 10 s from the fifth reload on); and, once replies
// have come, when a device's header turns invalid (checked every 5.5 s;
// a header read but not accepted, as an old model's, is reloaded once).
// At the same checks it asks a device that answered since the last one for
// the blocks a failed write left unread, until they are read.
class ZelConnectionRecoveryWorker : public ZelConnectionWorker
{
public:
    static constexpr std::int32_t kPeriodMs = 500;
    static constexpr std::int32_t kSilenceMs = 3000;
    static constexpr std::int32_t kLongSilenceMs = 10000;
    // Reloads after which the silence period grows to kLongSilenceMs.
    static constexpr std::int32_t kShortReloads = 5;
    // 5.5 s in Stopwatch ticks.
    static constexpr std::int32_t kRecheckTicks = 55000;

    ZelConnectionRecoveryWorker();

    void tick() override;
    void onReply(std::uint8_t address, ByteCursor reply) override;

    std::int32_t reloadCount() const { return m_reloadCount; }

private:
    bool anyHeaderInvalid(const ZelConnection& connection);
    void rereadUnwrittenBlocks(ZelConnection& connection);

    qv4::Stopwatch m_replyTimer;
    qv4::Stopwatch m_recheckTimer;
    std::int32_t m_reloadCount = 0;
    // The devices that answered since the last check, by Modbus address.
    std::set<std::uint8_t> m_answered;
    // The devices whose header, read but not accepted, had its one reload.
    std::set<std::uint8_t> m_reloadedFor;
};
