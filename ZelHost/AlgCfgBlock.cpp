/*
 * Gives an alarm rule its default bytes, decides whether it counts as loaded for a model, and
 * renders it as a trace line.
 */
#include "ZelHost/AlgCfgBlock.h"

// No pause, no output, action code 1.
AlgCfgBlock::AlgCfgBlock() : ByteBlock({0x00, 0xFF, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xFF, 0x01, 0, 0}) {}

bool AlgCfgBlock::isLoaded(int index, const DeviceModel& model) const
{
    // A default-built rule (input key 0, action byte 1) passes both field checks.
    return index >= 0 && index < model.m_algorithmCount && inputKey() != kNoInput && action() != kActionNotSet;
}

std::string AlgCfgBlock::traceText() const
{
    using std::to_string;
    return "[" + to_string(condition()) + ";r" + to_string(inputKey()) + ";on:v=" + to_string(onValue()) +
           ",t=" + to_string(minOnTime()) + ";off:v=" + to_string(offValue()) + ",t=" + to_string(minOffTime()) +
           ";o" + to_string(output()) + ";a=" + to_string(action()) + ";" + to_string(strobe()) + "]";
}
