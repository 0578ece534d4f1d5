#pragma once
// Access protection, holding registers from 1800.
#include "ZelHost/ByteBlock.h"
#include "ZelHost/DeviceModel.h"

class SecBlock : public ByteBlock<SecBlock, 12> {
public:
    static constexpr std::uint16_t kRegister = 1800;

    // What a protection flag guards. The first three live in the word at
    // byte 6, Reset in the word at byte 8.
    enum class Guard { Coils, Configuration, Clock, Reset };

    SecBlock();

    bool isProtected(Guard guard) const;
    void setProtected(Guard guard, bool on);

    // 0 .. 3 (0: all three bits set), bits 8-10 of the word at byte 6.
    int tcpAccessLevel() const;
    // Levels outside 0..3 are ignored.
    void setTcpAccessLevel(int level);
    // 0 .. 2 (0: both bits set), bits 13-14 of the word at byte 8.
    int hardwareAccessLevel() const;
    // Levels outside 0..2 are ignored.
    void setHardwareAccessLevel(int level);

    // Bytes 0-3 each at most 0x7E.
    bool isLoaded() const;
    static bool appliesTo(const DeviceModel& model);
};

static_assert(sizeof(SecBlock) == 12);
