#pragma once
#include <cstdint>
#include <vector>

// Faults a test switches on for one Modbus address; each holds until the
// faults of that address are set again.
struct SimFaults
{
    bool silent = false; // requests go unanswered and change nothing
    bool replyLost = false; // requests are taken, but their replies are lost
    int delayMs = 0;     // every reply goes out this much later
    // > 0: every lateEvery-th reply of the address (counted from the
    // faults' setting) goes out lateByMs later than the others.
    int lateEvery = 0;
    int lateByMs = 0;
    // > 0: each reply of the address goes out lateByMs later by a chance of
    // one in lateOneIn, drawn from a generator seeded with lateSeed (so a
    // run can be repeated).
    int lateOneIn = 0;
    unsigned lateSeed = 1;
    // A late reply lets the replies to later requests go out before it, as
    // on a serial line where a device answers in its own time. Otherwise
    // they wait behind it.
    bool lateOutOfOrder = false;
    // Every reply is held back until the next request to the address and
    // goes out just before the answer to it (so the master sees the answer
    // to its previous request first). Switching it off drops a reply still
    // held.
    bool lateReply = false;
    // > 0: every reply goes out in two pieces, the first of this many bytes,
    // the second splitGapMs later.
    int splitAt = 0;
    int splitGapMs = 30;
    std::vector<std::uint8_t> garbage; // sent in front of every reply
    // Non-zero: requests are refused with this exception code (only those of
    // exceptionFunction when that is not 0) and change nothing.
    std::uint8_t exceptionCode = 0;
    std::uint8_t exceptionFunction = 0;
    // >= 0: silent, replyLost, exceptionCode, delayMs and the late replies
    // hold only for the requests that begin at this register.
    int onlyRegister = -1;
    // > 0: silent, replyLost and exceptionCode hold only for this many of the
    // requests they concern, and end after the last of them.
    int onlyFirst = 0;
};
