#pragma once
#include <vector>

// The line protocol between the benchmark driver (bench.py) and the client
// programs it starts. A client connects and warms up, prints "ready", waits
// for a line on stdin (the driver takes its first CPU reading in between),
// runs its timed loop and prints "done TRANSACTIONS WALL_SECONDS". A client
// of the transaction rounds runs its timed loop again for each further line
// and ends when stdin ends; the other rounds run once. A failure is one
// "error ..." line and a non-zero exit code.

// Seconds from an arbitrary start, from the monotonic clock.
double benchSeconds();
void printReady();
// False when stdin ended before a line came.
bool waitForGo();
void printDone(long transactions, double seconds);
// The same with further figures after the seconds.
void printDone(long transactions, double seconds, const std::vector<long>& details);
void printError(const char* what, long code);
// A positive decimal argument; 0 when the text is not one.
long parseCount(const char* text);
double parseSeconds(const char* text);
