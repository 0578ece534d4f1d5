#pragma once
// The program's life from start to exit, on the calling thread: the
// environment, the device host, the main window with the configuration, the
// message loop, and the orderly stop of every connection.

// buildStamp, as "Oct 30 2023 12:47:45", names the program's build in the
// application log. Returns the exit code.
int runApplication(const char* buildStamp);
